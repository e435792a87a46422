/*
 * Each builtin checks its argument count and array arguments, raises a runtime error with its own
 * fixed text when a check fails, and otherwise hands the work to the core element access or to the
 * ArrayOps functions. Arguments are first unwrapped with Referenced, because compiled code may
 * pass a pointer to the variable that holds the array. Out-of-range indices are found through the
 * global index-error record: IndexFailed clears it, runs the access, and then reads it. OwnerScope
 * swaps the global owner token to the array's own token around writes. The one- and
 * two-dimensional setters share SetElement and Access2D, which are steered by their text tables
 * and Mode2D.
 */
#include "script/ArrayBuiltins.h"

#include "core/Array.h"
#include "core/ScriptRef.h"
#include "script/ArrayOps.h"
#include "script/RuntimeError.h"

namespace {

// Compiled code passes arrays as a pointer to the variable that holds them.
RValue* Referenced(RValue* value)
{
    // Only one level is followed. A pointer whose target is null is returned unchanged, so the
    // caller then sees a non-array of pointer kind.
    return (value->Kind() == KIND_PTR && value->ptr != nullptr) ? static_cast<RValue*>(value->ptr) : value;
}

bool IsArray(const RValue* value) { return value->Kind() == KIND_ARRAY; }
// An array value with a null record passes IsArray but fails here. The builtins use this
// difference to choose between their "takes N arguments" text and their "not an array" text.
bool HasRecord(const RValue* value) { return IsArray(value) && value->arr != nullptr; }

// The builtin's argument-0 error unless the value is an array with a record.
RefDynamicArrayOfRValue* ArrayArgument(const RValue* value)
{
    if (HasRecord(value)) return value->arr;
    // Callers stop on the null return, so nothing is written after the error.
    RuntimeError("%s :: argument 0 is not an array", CurrentBuiltinName());
    return nullptr;
}

// The error of the resizing builtins for an immutable array.
bool Resizable(const RefDynamicArrayOfRValue* array)
{
    if ((array->arrayFlags & ARRAY_FLAG_IMMUTABLE) == 0) return true;
    RuntimeError("Unable to resize an immutable array");
    return false;
}

// Runs an element access with the index-error record cleared first; true
// when the access recorded an out-of-range index.
template <typename Access>
bool IndexFailed(Access access)
{
    // A flag left over from an earlier access would otherwise look like a failure of this one.
    g_ArrayState.indexError.indexError = 0;
    access();
    return g_ArrayState.indexError.indexError != 0;
}

// The index and length are the ones the failing access recorded, or the ones Row2D sets by hand.
void IndexError(const char* format)
{
    // The formats are the builtins' fixed texts with the index and length.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    RuntimeError(format, g_ArrayState.indexError.index, g_ArrayState.indexError.length);
#pragma GCC diagnostic pop
}

// Writes into the array's own record: the current owner token becomes the
// array's for the scope, so that no store clones it.
class OwnerScope {
public:
    explicit OwnerScope(const RefDynamicArrayOfRValue* array) : m_saved(g_ArrayState.owner)
    {
        // With a null array the token stays as it is, but the saved value is still put back when
        // the scope ends.
        if (array != nullptr) g_ArrayState.owner = array->owner;
    }
    ~OwnerScope() { g_ArrayState.owner = m_saved; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    int64_t m_saved;
};

// Element i of the holder into result: a copy, or with create a pointer to
// the element, made first when missing. False after an index error.
bool GetElement(RValue& result, RValue* holder, CInstance* self, int32_t i, bool create)
{
    RValue out = RValue_Undefined();
    bool failed = IndexFailed([&] {
        // Only the create form writes into the array, so only that form takes the array's owner
        // token.
        OwnerScope owner(create ? holder->arr : nullptr);
        Array_GetElement(&out, holder, AsObject(self), i, create, create);
    });
    // The result is set even when the access failed; it then holds undefined unless the access
    // wrote something first.
    Result_Set(result, out);
    return !failed;
}

// ---- the one-dimensional setters ----

struct Texts1D {
    const char* takes;
    const char* index;
    bool resultIsValue;  // the _pre form gives the value written
};

const Texts1D kSet = {"array_set :: takes 3 arguments", "array_set :: variable Index [%d] out of range [%d]", false};
const Texts1D kSetPre = {"array_set_pre :: takes 3 arguments", "array_set_pre :: variable Index [%d] out of range [%d]",
                         true};

// For example, an array value with argc 2, or one with a null record, gets the "takes 3 arguments"
// text. A Real passed with argc 3 falls through to the "not an array" text.
void SetElement(RValue& result, CInstance* self, int argc, RValue* args, const Texts1D& t)
{
    RValue* holder = Referenced(&args[0]);
    if (IsArray(holder) && (argc != 3 || holder->arr == nullptr)) {
        RuntimeError("%s", t.takes);
        return;
    }
    if (ArrayArgument(holder) == nullptr) return;
    BuiltinArgs a(argc, args, 3);
    if (IndexFailed([&] { Array_SetEntry(holder, a.Value(2), AsObject(self), a.Int(1)); })) {
        IndexError(t.index);
        return;
    }
    // array_set leaves the result as it was.
    if (t.resultIsValue) Result_SetCopy(result, a.Value(2));
}

// ---- the two-dimensional forms ----

struct Texts2D {
    const char* takes;
    const char* notArray;
    const char* firstEntry;
    const char* index;
};

// Get reads element [i][j]. Set writes it. SetPre also returns the value written, and SetPost
// returns the value that was there before.
enum class Mode2D {
    Get,
    Set,
    SetPre,
    SetPost
};

// Checks the count and the array; false after raising the form's error (or,
// for array_set_2D on an array without a record, quietly).
bool Check2D(const RValue* holder, int argc, int need, Mode2D mode, const Texts2D& t)
{
    bool array = IsArray(holder);
    // For example, array_get_2D given an array with a null record raises the takes text even when
    // argc is 3. array_set_2D with argc 4 and a null record raises nothing and returns false at
    // the final test.
    bool countWrong = argc != need || (array && holder->arr == nullptr && mode != Mode2D::Set);
    if (countWrong) {
        // A non-array with a wrong count gets the takes text only for array_set_2D; every other
        // form gets its not-array text.
        RuntimeError("%s", (array || mode == Mode2D::Set) ? t.takes : t.notArray);
        return false;
    }
    if (!array) {
        RuntimeError("%s", t.notArray);
        return false;
    }
    return holder->arr != nullptr;
}

// Row i of the array, which must already be an array (with a record), for
// reading, or for writing (the array grows to reach i). Null after the error.
RValue* Row2D(RValue* holder, CInstance* self, int32_t i, bool forWrite, RValue* scratch, const Texts2D& t)
{
    RefDynamicArrayOfRValue* array = holder->arr;
    OwnerScope owner(array);
    RValue* row = nullptr;
    if (forWrite) {
        // The sum is done in 64 bits, so that i = INT32_MAX cannot overflow. For example, i = 5
        // with length 3 grows the array to 6.
        if (i < 0 || (i >= array->length && !array->Grow(static_cast<int64_t>(i) + 1))) {
            // No core access ran here, so the index record is filled by hand before the error is
            // raised.
            g_ArrayState.indexError.index = i;
            g_ArrayState.indexError.length = array->length;
            IndexError(t.index);
            return nullptr;
        }
        // A row slot that holds a pointer is followed to the row it names.
        row = Referenced(&array->items[i]);
    } else {
        // A read copies the row into scratch, which the caller releases.
        if (IndexFailed([&] { Array_GetElement(scratch, holder, AsObject(self), i, false, false); })) {
            IndexError(t.index);
            return nullptr;
        }
        row = Referenced(scratch);
    }
    // An element that is not an array, or that has no record, stops both reads and writes here.
    if (!HasRecord(row)) {
        RuntimeError("%s", t.firstEntry);
        return nullptr;
    }
    return row;
}

void Access2D(RValue& result, CInstance* self, int argc, RValue* args, Mode2D mode, const Texts2D& t)
{
    // Get takes (array, i, j); the setters also take the value as argument 3.
    int need = mode == Mode2D::Get ? 3 : 4;
    RValue* holder = Referenced(&args[0]);
    if (!Check2D(holder, argc, need, mode, t)) return;
    BuiltinArgs a(argc, args, need);
    RValue scratch = RValue_Undefined();
    // Scratch is released on every return path below, including the error returns.
    RValueRelease releaseScratch(scratch);
    RValue* row = Row2D(holder, self, a.Int(1), mode != Mode2D::Get, &scratch, t);
    if (row == nullptr) return;
    int32_t j = a.Int(2);
    // SetPost reads the old value first; if that read fails, nothing is written.
    if (mode == Mode2D::Get || mode == Mode2D::SetPost) {
        RValue previous = RValue_Undefined();
        if (IndexFailed([&] { Array_GetElement(&previous, row, AsObject(self), j, false, false); })) {
            // The value never reaches the result, so it is freed here before the error.
            RValue_Free(&previous);
            IndexError(t.index);
            return;
        }
        Result_Set(result, previous);
        if (mode == Mode2D::Get) return;
    }
    if (IndexFailed([&] { Array_SetEntry(row, a.Value(3), AsObject(self), j); })) {
        IndexError(t.index);
        return;
    }
    if (mode == Mode2D::SetPre) Result_SetCopy(result, a.Value(3));
}

const Texts2D kGet2D = {"array_get_2D :: takes 3 arguments", "array_get_2D :: argument 0 is not an array",
                        "array_get_2D :: first referenced entry is not an array",
                        "array_get_2d :: variable Index [%d] out of range [%d]"};
const Texts2D kSet2D = {"array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
                        "array_set_2D :: first referenced entry is not an array",
                        "array_set_2d :: variable Index [%d] out of range [%d]"};
const Texts2D kSet2DPre = {"array_set_2d_pre :: takes 4 arguments", "array_set_2d_pre :: argument 0 is not an array",
                           "array_set_2D_pre :: first referenced entry is not an array",
                           "array_set_2d_pre :: variable Index [%d] out of range [%d]"};
const Texts2D kSet2DPost = {"array_set_2d_post :: takes 4 arguments", "array_set_2d_post :: argument 0 is not an array",
                            "array_set_2D_post :: first referenced entry is not an array",
                            "array_set_2d_post :: variable Index [%d] out of range [%d]"};

}  // namespace

// ---- lengths (never raise) ----

KILN_BUILTIN(array_length)
{
    // A non-array, a missing record or zero arguments leaves the result as the caller passed it.
    if (argc >= 1 && HasRecord(&args[0])) Result_SetReal(result, args[0].arr->length);
}

// Unlike array_length, this needs exactly one argument and gives 0 otherwise.
KILN_BUILTIN(array_height_2d) { Result_SetReal(result, (argc == 1 && HasRecord(&args[0])) ? args[0].arr->length : 0); }

KILN_BUILTIN(array_length_2d)
{
    Result_SetReal(result, 0);
    if (argc < 2 || !HasRecord(&args[0])) return;
    int32_t n = BuiltinArgs(argc, args, 2).Int(1);
    const RefDynamicArrayOfRValue* array = args[0].arr;
    // For example, with a length of 2, n = 2 gives 0; n = 1 gives the length of row 1 only when
    // that element is itself an array with a record.
    if (n >= 0 && n < array->length && HasRecord(&array->items[n])) Result_SetReal(result, array->items[n].arr->length);
}

// ---- elements ----

KILN_BUILTIN(array_get)
{
    BuiltinArgs a(argc, args, 2);
    RValue* holder = Referenced(&args[0]);
    if (!IsArray(holder)) {
        uint32_t kind = holder->Kind();
        // The kind is printed both in decimal and as eight hex digits.
        RuntimeError("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(kind), kind);
        return;
    }
    if (holder->arr == nullptr) {
        RuntimeError("array_get :: takes 2 arguments");
        return;
    }
    // The create form is used only when a third argument is given and is true.
    if (!GetElement(result, holder, self, a.Int(1), argc > 2 && a.Bool(2)))
        IndexError("array_get :: Index [%d] out of range [%d]");
}

RValue& DirectCall_ArrayGet(RValue& result, RValue* value, int32_t index, bool create)
{
    // The result is cleared first, so that a non-array value returns undefined; no instance is
    // passed as self.
    RValue_Clear(&result);
    RValue* holder = Referenced(value);
    if (!HasRecord(holder)) return result;
    if (!GetElement(result, holder, nullptr, index, create)) IndexError("array_get :: Index [%d] out of range [%d]");
    return result;
}

KILN_BUILTIN(array_set) { SetElement(result, self, argc, args, kSet); }
KILN_BUILTIN(array_set_pre) { SetElement(result, self, argc, args, kSetPre); }

KILN_BUILTIN(array_set_post)
{
    BuiltinArgs a(argc, args, 3);
    RValue* holder = Referenced(&args[0]);
    int32_t i = a.Int(1);
    RValue previous = RValue_Undefined();
    // The read comes before the write, so that the result holds the element as it was; an index
    // error stops before anything is written.
    if (IndexFailed([&] { Array_GetElement(&previous, holder, AsObject(self), i, false, false); })) {
        RValue_Free(&previous);
        IndexError("array_set_post :: variable Index [%d] out of range [%d]");
        return;
    }
    Result_Set(result, previous);
    Array_SetEntry(holder, a.Value(2), AsObject(self), i);
}

KILN_BUILTIN(array_get_2D) { Access2D(result, self, argc, args, Mode2D::Get, kGet2D); }
KILN_BUILTIN(array_set_2D) { Access2D(result, self, argc, args, Mode2D::Set, kSet2D); }
KILN_BUILTIN(array_set_2D_pre) { Access2D(result, self, argc, args, Mode2D::SetPre, kSet2DPre); }
KILN_BUILTIN(array_set_2D_post) { Access2D(result, self, argc, args, Mode2D::SetPost, kSet2DPost); }

// ---- whole arrays ----

KILN_BUILTIN(array_equals)
{
    if (argc != 2) {
        RuntimeError("array_equals :: takes 2 arguments");
        return;
    }
    if (!IsArray(&args[0])) {
        RuntimeError("array_equals :: argument 0 is not an array");
        return;
    }
    if (!IsArray(&args[1])) {
        RuntimeError("array_equals :: argument 1 is not an array");
        return;
    }
    // Array_Compare treats a null record as length 0, so two arrays without records count as
    // equal.
    Result_SetBool(result, Array_Compare(args[0].arr, args[1].arr) == 0);
}

KILN_BUILTIN(array_create)
{
    BuiltinArgs a(argc, args, 1);
    RValue out = RValue_Undefined();
    // With no arguments the array is empty. Without a value argument a null pointer is passed in
    // place of a fill value.
    Array_CreateFilled(&out, argc >= 1 ? a.Int(0) : 0, argc >= 2 ? a.Value(1) : nullptr);
    Result_Set(result, out);
}

KILN_BUILTIN(array_copy)
{
    if (argc != 5) {
        RuntimeError("array_copy :: takes 5 arguments");
        return;
    }
    // When both arguments fail, or only argument 0 does, the argument-0 text is raised.
    if (IsArray(&args[0]) && !IsArray(&args[2])) {
        RuntimeError("array_copy :: argument 2 is not an array");
        return;
    }
    if (!IsArray(&args[0]) || !IsArray(&args[2])) {
        RuntimeError("array_copy :: argument 0 is not an array");
        return;
    }
    BuiltinArgs a(argc, args, 5);
    // Argument 0 is the destination and argument 2 is the source; arguments 1, 3 and 4 are the
    // destination index, the source index and the count.
    Array_CopyRange(args[0].arr, a.Int(1), args[2].arr, a.Int(3), a.Int(4));
}

KILN_BUILTIN(array_resize)
{
    BuiltinArgs a(argc, args, 2);
    int32_t n = a.Int(1);
    RefDynamicArrayOfRValue* array = ArrayArgument(a.Value(0));
    // A missing array and immutability are checked before the sign of the size.
    if (array == nullptr || !Resizable(array)) return;
    if (n < 0) {
        RuntimeError("array_resize :: size cannot be negative");
        return;
    }
    Array_Resize(array, n);
}

KILN_BUILTIN(array_push)
{
    BuiltinArgs a(argc, args, 1);
    RefDynamicArrayOfRValue* array = ArrayArgument(a.Value(0));
    // The values are arguments 1 onward; a call with only the array changes nothing.
    if (array != nullptr && argc > 1) Array_PushValues(array, args + 1, argc - 1);
}

KILN_BUILTIN(array_pop)
{
    BuiltinArgs a(argc, args, 1);
    RefDynamicArrayOfRValue* array = ArrayArgument(a.Value(0));
    if (array == nullptr || !Resizable(array)) return;
    RValue last = RValue_Undefined();
    // An empty array leaves the result untouched.
    if (Array_PopValue(array, &last)) Result_Set(result, last);
}

KILN_BUILTIN(array_insert)
{
    BuiltinArgs a(argc, args, 2);
    // The index is checked before the array argument, so a negative index wins over a non-array.
    if (a.Int(1) < 0) {
        RuntimeError("array_insert :: base index cannot be negative");
        return;
    }
    RefDynamicArrayOfRValue* array = ArrayArgument(a.Value(0));
    if (array == nullptr || !Resizable(array)) return;
    // With only two arguments nothing is inserted.
    if (argc > 2) Array_InsertValues(array, a.Int(1), args + 2, argc - 2);
}

KILN_BUILTIN(array_delete)
{
    BuiltinArgs a(argc, args, 3);
    int32_t index = a.Int(1);
    int32_t count = a.Int(2);
    if (index < 0) {
        RuntimeError("array_delete :: base index cannot be negative");
        return;
    }
    if (count < 0) {
        RuntimeError("array_delete :: count delete cannot be negative");
        return;
    }
    RefDynamicArrayOfRValue* array = ArrayArgument(a.Value(0));
    if (array == nullptr || !Resizable(array)) return;
    // An index equal to the length is allowed. For example, index 3 of a 3-element array passes,
    // and Array_DeleteRange then removes nothing.
    if (index > array->length) {
        RuntimeError("array_delete :: index is not within the array bounds");
        return;
    }
    Array_DeleteRange(array, index, count);
}

KILN_BUILTIN(array_sort)
{
    BuiltinArgs a(argc, args, 2);
    RefDynamicArrayOfRValue* array = ArrayArgument(a.Value(0));
    if (array == nullptr) return;
    const RValue* order = a.Value(1);
    uint32_t kind = order->Kind();
    bool user =
        (kind == KIND_OBJECT && JS_IsCallable(order)) || kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64;
    bool ascending = !user && RValue_ToBool(order);
    // Immutability is checked only after the order argument has been read.
    if (!Resizable(array)) return;
    if (user)
        Array_SortWith(array, order, self, other);
    else
        Array_SortDefault(array, ascending);
}

KILN_BUILTIN(array_set_owner)
{
    BuiltinArgs a(argc, args, 1);
    // This sets the global owner token that Array_CreateFilled stamps on new arrays and that
    // OwnerScope saves and swaps.
    g_ArrayState.owner = a.Int64(0);
}
