/*
 * Implements script array records and the accessors compiled code uses on the RValues that hold
 * them. Writes go through the holder: a non-array holder is turned into a fresh array, and an
 * array made by another owner may first be cloned into the holder, depending on g_ArrayState.owner
 * and copyOnWrite. Elements that are property objects are read and written through their getter
 * and setter. Bad indexes fill g_ArrayState.indexError, and arrays are kept as collector roots
 * while values are copied into them.
 */
#include "core/Array.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

#include <cstdarg>
#include <cstring>

// Every accessor here shares this state. Array_ResetState restores its defaults, and
// Array_WriteState records it.
ArrayState g_ArrayState;

namespace {

// Property objects keep their bound self, getter and setter as pointer
// values in slots (or member keys) 0, 1 and 2.
constexpr int kPropertySelf = 0;
constexpr int kPropertyGetter = 1;
constexpr int kPropertySetter = 2;

// This is true only for a non-null object whose objectKind marks it as a property.
bool IsPropertyValue(const RValue* v)
{
    return (v->kind & KIND_MASK) == KIND_OBJECT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_PROPERTY;
}

// A key is read from the slot array when slots exist and the key is in range, and otherwise from
// the own members. The result is null when the member is missing or is not a pointer.
void* PropertyPointer(VTObjectBase* property, int key)
{
    RValue* member = property->slots != nullptr && key < property->slotCount ? &property->slots[key]
                                                                             : property->FindOwnMember(key);
    return (member != nullptr && (member->kind & KIND_MASK) == KIND_PTR) ? member->ptr : nullptr;
}

// Calls the getter of a property object into out (released first).
void CallPropertyGetter(RValue* out, VTObjectBase* property, VTObjectBase* self, int32_t index)
{
    // A bound self stored in the property overrides the caller's self. The getter receives self
    // twice, out as its result, and the index as one Int64 argument.
    auto getter = reinterpret_cast<CompiledScriptFunction>(PropertyPointer(property, kPropertyGetter));
    auto* bound = static_cast<VTObjectBase*>(PropertyPointer(property, kPropertySelf));
    if (bound != nullptr) self = bound;
    RValue_Clear(out);
    if (getter == nullptr) {
        RuntimeError("Unable to get property");
        return;
    }
    if (self == nullptr) {
        RuntimeError("Dynamically bound property called with NULL self");
        return;
    }
    RValue arg = RValue_Int64(index);
    RValue* args[1] = {&arg};
    getter(AsInstance(self), AsInstance(self), *out, 1, args);
}

void CallPropertySetter(VTObjectBase* property, VTObjectBase* self, const RValue* value, int32_t index)
{
    // As with the getter, a bound self wins over the caller's self.
    auto setter = reinterpret_cast<CompiledScriptFunction>(PropertyPointer(property, kPropertySetter));
    auto* bound = static_cast<VTObjectBase*>(PropertyPointer(property, kPropertySelf));
    if (bound != nullptr) self = bound;
    if (setter == nullptr) {
        RuntimeError("Unable to set property");
        return;
    }
    if (self == nullptr) {
        RuntimeError("Dynamically bound property called with NULL self");
        return;
    }
    // The setter gets its own copy of the value with the index after it. Its result is discarded
    // and freed whether it returns or throws.
    RValue argValue(*value);
    RValue argIndex = RValue_Int64(index);
    RValue* args[2] = {&argValue, &argIndex};
    RValue result = RValue_Undefined();
    try {
        setter(AsInstance(self), AsInstance(self), result, 1, args);
    } catch (...) {
        RValue_Free(&result);
        throw;
    }
    RValue_Free(&result);
}

// This is the collector's current top root, or the global struct when no root is pushed.
VTObjectBase* TopRootOrGlobal()
{
    VTObjectBase* top = GC_GetTopRoot();
    return top != nullptr ? top : g_GlobalStruct;
}

// This is the object whose variable is being accessed, or the global struct when none is set.
VTObjectBase* HolderOrGlobal()
{
    return g_ArrayState.currentVariableHolder != nullptr ? g_ArrayState.currentVariableHolder : g_GlobalStruct;
}

// index2 is always 0 and length2 is always -1 here. length is 0 when there is no array to report.
void SetIndexError(int32_t index, const RefDynamicArrayOfRValue* array)
{
    g_ArrayState.indexError.indexError = 1;
    g_ArrayState.indexError.index = index;
    g_ArrayState.indexError.index2 = 0;
    g_ArrayState.indexError.length = array != nullptr ? array->length : 0;
    g_ArrayState.indexError.length2 = -1;
}

// Makes `holder` an Array value holding a new record.
RefDynamicArrayOfRValue* MakeHolderArray(RValue* holder, int64_t owner)
{
    // The holder's old value is released first. v64 is zeroed before arr is set so that no stale
    // bits remain, and the record comes from Array_New with refCount 1.
    RValue_Free(holder);
    RefDynamicArrayOfRValue* array = Array_New();
    array->owner = owner;
    holder->v64 = 0;
    holder->arr = array;
    holder->flags = 0;
    holder->kind = KIND_ARRAY;
    return array;
}

// The holder takes a copy of its array made for the current owner.
RefDynamicArrayOfRValue* CloneIntoHolder(RValue* holder, VTObjectBase* container)
{
    // Array_Clone drops one reference from the old record. The write barrier tells the collector
    // that the container now reaches the copy.
    RefDynamicArrayOfRValue* copy = Array_Clone(holder->arr, g_ArrayState.owner);
    holder->arr = copy;
    GC_WriteBarrier(container, copy);
    return copy;
}

void CopyValueInto(RValue* dst, const RValue* src)
{
    // The value is copied bitwise and then counted for reference kinds. dst's previous contents
    // are not released, so callers clear it first or pass fresh storage.
    std::memcpy(static_cast<void*>(dst), src, sizeof(RValue));
    if (RValue_IsRefKind(src->kind)) RValue_CopyRef(dst, src);
}

}  // namespace

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : VTObjectBase(0, KIND_UNSET)
{
    objectKind = OBJECT_KIND_ARRAY;
    // The record is registered with the collector as soon as it is built, so only the collector
    // frees it.
    RegisterWithCollector();
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue()
{
    for (int32_t i = 0; i < length; ++i)
        RValue_Clear(&items[i]);
    MemoryManager::Free(items);
    items = nullptr;
    length = 0;
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitmap, int bitmapSize)
{
    // Elements are walked only when the base Mark returns true.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    for (int32_t i = 0; i < length; ++i)
        GC_MarkRValue(&items[i]);
    return true;
}

// keepMap is ignored, and the record is freed and deleted at once with no hand-back record.
void RefDynamicArrayOfRValue::Free(bool /*keepMap*/) { FreeAndDelete(false, nullptr); }

// When a record is given, String and Array elements are handed back to it instead of being
// cleared. Without a record the object deletes itself; with one it appends itself, so `this` must
// not be used after the call.
void RefDynamicArrayOfRValue::FreeDeferred(bool keepMap, GCHandBackRecord* record)
{
    FreeMembers(keepMap, record);
    for (int32_t i = 0; i < length; ++i) {
        uint32_t k = items[i].kind & KIND_MASK;
        if (record != nullptr && (k == KIND_STRING || k == KIND_ARRAY))
            GCHandBack_AppendValue(record, &items[i], false);
        else
            RValue_Clear(&items[i]);
    }
    length = 0;
    if (record == nullptr)
        delete this;
    else
        GCHandBack_AppendArray(record, this);
}

void RefDynamicArrayOfRValue::ClaimOwner()
{
    if (owner == 0) owner = g_ArrayState.owner;
}

// Growing is done by reallocation to exactly newLength values. For example, with length 3, Grow(5)
// gives 5 values and Grow(2) returns true with nothing changed.
bool RefDynamicArrayOfRValue::Grow(int64_t newLength)
{
    if (newLength <= length) return true;
    if (newLength > INT32_MAX) return false;
    auto* block = static_cast<RValue*>(
        MemoryManager::ReAlloc(items, static_cast<uint64_t>(newLength) * sizeof(RValue), __FILE__, __LINE__));
    if (block == nullptr) return false;
    items = block;
    length = static_cast<int32_t>(newLength);
    return true;
}

void RefDynamicArrayOfRValue::Append(const RValue* value)
{
    // The value may be one of this array's own elements: find it again in
    // the new block.
    ptrdiff_t inside = (items != nullptr && value >= items && value < items + length) ? value - items : -1;
    if (!Grow(static_cast<int64_t>(length) + 1)) return;
    if (inside >= 0) value = items + inside;
    RValue* last = &items[length - 1];
    *last = RValue_Undefined();
    // The record stays a collector root for as long as the copy takes.
    GC_PushRoot(this);
    CopyValueInto(last, value);
    GC_PopRoots(1);
}

RefDynamicArrayOfRValue* Array_New()
{
    auto* array = new RefDynamicArrayOfRValue();
    // The new record starts counted once, for the Array value the caller stores it in.
    array->refCount = 1;
    return array;
}

RefDynamicArrayOfRValue* Array_Clone(RefDynamicArrayOfRValue* source, int64_t owner)
{
    if (source == nullptr) return nullptr;
    RefDynamicArrayOfRValue* copy = Array_New();
    copy->owner = owner;
    // The copy is rooted while it is filled. If Grow fails, the copy is returned empty.
    GC_PushRoot(copy);
    if (source->length > 0 && copy->Grow(source->length)) {
        for (int32_t i = 0; i < source->length; ++i)
            CopyValueInto(&copy->items[i], &source->items[i]);
    }
    GC_PopRoots(1);
    // The copy replaces the source for the caller, so the source loses the holder's reference.
    --source->refCount;
    return copy;
}

// A negative index gives null. A non-array holder becomes a new array owned by the current owner.
// An array made by another owner is cloned when copy-on-write is on and the array has more than
// one reference. For example, i = 4 on a length-2 array grows it to 5 and returns items[4].
RValue* Array_PrepareWrite(RValue* holder, int32_t i)
{
    if (i < 0) return nullptr;
    RefDynamicArrayOfRValue* array;
    if (holder->Kind() != KIND_ARRAY || holder->arr == nullptr) {
        array = MakeHolderArray(holder, g_ArrayState.owner);
        GC_WriteBarrier(TopRootOrGlobal(), array);
    } else {
        array = holder->arr;
        if (g_ArrayState.copyOnWrite && array->owner != g_ArrayState.owner && array->refCount != 1)
            array = CloneIntoHolder(holder, TopRootOrGlobal());
    }
    if ((array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0) RuntimeError("Unable to write to immutable array");
    // When Grow fails, the bad index is recorded and null is returned.
    if (i >= array->length && !array->Grow(static_cast<int64_t>(i) + 1)) {
        SetIndexError(i, array);
        return nullptr;
    }
    return &array->items[i];
}

// For a non-array holder, a write with an index turns the holder into an empty array with no owner
// and carries on. A read calls a property's getter or copies the whole value, and raises an error
// if an index was given.
bool Array_GetElement(RValue* out, RValue* holder, VTObjectBase* self, int32_t i, bool forWrite, bool grow)
{
    if (holder->Kind() != KIND_ARRAY) {
        if (i != ARRAY_INDEX_NONE && forWrite) {
            RefDynamicArrayOfRValue* array = MakeHolderArray(holder, 0);
            GC_WriteBarrier(HolderOrGlobal(), array);
        } else {
            if (IsPropertyValue(holder)) {
                CallPropertyGetter(out, holder->obj, self, i);
                return true;
            }
            if (i != ARRAY_INDEX_NONE) RuntimeError("trying to index a variable which is not an array");
            if (out != holder) RValue_Copy(out, holder);
            return true;
        }
    }

    RefDynamicArrayOfRValue* array = holder->arr;
    // A record with no owner yet adopts the current one.
    if (array != nullptr) array->ClaimOwner();
    if (i == ARRAY_INDEX_NONE) {
        if (out != holder) RValue_Copy(out, holder);
        return true;
    }
    if (i >= 0 && array != nullptr) {
        bool reachable = true;
        // Cloning and growing happen only for a write that may grow. Unlike the other write paths,
        // the clone here does not check refCount.
        if (forWrite && grow) {
            if (g_ArrayState.copyOnWrite && array->owner != g_ArrayState.owner)
                array = CloneIntoHolder(holder, HolderOrGlobal());
            reachable = array->Grow(static_cast<int64_t>(i) + 1);
        }
        if (reachable && i < array->length) {
            RValue* element = &array->items[i];
            if (!forWrite) {
                // A getter's Array, object or accessor result is barriered from the top root,
                // since it may be a newly made object.
                if (IsPropertyValue(element)) {
                    CallPropertyGetter(out, element->obj, self, i);
                    uint32_t k = out->kind & KIND_MASK;
                    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && out->obj != nullptr)
                        GC_WriteBarrier(GC_GetTopRoot(), out->obj);
                } else if (out != element) {
                    RValue_Copy(out, element);
                }
                // A read clears nestedArray, since no element is handed out for writing.
                g_ArrayState.nestedArray = nullptr;
                return true;
            }
            // A write access first makes the element an array, so a chained write such as a[i][j]
            // has an array to reach. out then points at the element, and nestedArray records its
            // parent.
            if (element->Kind() != KIND_ARRAY) {
                RefDynamicArrayOfRValue* inner = MakeHolderArray(element, 0);
                GC_WriteBarrier(array, inner);
            }
            RValue_Clear(out);
            *out = RValue_Ptr(element);
            g_ArrayState.nestedArray = array;
            return true;
        }
    }
    // This is reached for a negative index, a null record, or an index at or past the length that
    // was not grown.
    SetIndexError(i, array);
    RValue_Clear(out);
    *out = RValue_Real(0);
    return false;
}

void Array_StoreValue(RValue* element, const RValue* value, VTObjectBase* self, int32_t i)
{
    // A property element is never overwritten; its setter receives the value and index instead.
    if (IsPropertyValue(element)) {
        CallPropertySetter(element->obj, self, value, i);
        return;
    }
    // Storing an element into itself is skipped, since clearing it first would destroy the value
    // being copied.
    if (element == value) return;
    RValue_Clear(element);
    CopyValueInto(element, value);
}

void Array_SetEntry(RValue* holder, const RValue* value, VTObjectBase* self, int32_t i)
{
    // A holder without an array record is left alone with no error.
    if (holder->Kind() != KIND_ARRAY || holder->arr == nullptr) return;
    RefDynamicArrayOfRValue* array = holder->arr;
    if ((array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0) RuntimeError("Unable to write to immutable array");
    if (i < 0) {
        SetIndexError(i, array);
        return;
    }
    if (i >= array->length) {
        RValue* oldItems = array->items;
        // Grow may move the block, so a value that lives in this array is found again by its
        // offset.
        ptrdiff_t inside =
            (oldItems != nullptr && value >= oldItems && value < oldItems + array->length) ? value - oldItems : -1;
        if (!array->Grow(static_cast<int64_t>(i) + 1)) {
            SetIndexError(i, array);
            return;
        }
        if (inside >= 0) value = array->items + inside;
    }
    // The array is rooted while the value is stored, and the root is popped on both the normal and
    // the exception path.
    GC_PushRoot(array);
    try {
        Array_StoreValue(&array->items[i], value, self, i);
    } catch (...) {
        GC_PopRoots(1);
        throw;
    }
    GC_PopRoots(1);
}

void Array_SetElement(RValue* holder, const RValue* value, VTObjectBase* self, int32_t i)
{
    // A whole-value store into a non-array, or any store into a holder that is itself a property,
    // goes straight to Array_StoreValue.
    if ((holder->Kind() != KIND_ARRAY && i == ARRAY_INDEX_NONE) ||
        (holder->kind == KIND_OBJECT && IsPropertyValue(holder))) {
        Array_StoreValue(holder, value, self, i);
        return;
    }
    if (holder->Kind() != KIND_ARRAY) {
        RefDynamicArrayOfRValue* array = MakeHolderArray(holder, 0);
        GC_WriteBarrier(GC_GetTopRoot(), array);
    } else if (i == ARRAY_INDEX_NONE) {
        if (holder == value) return;
        // A whole-array assignment lets the incoming array adopt the current owner if it has none,
        // and then replaces the holder's value.
        if (value->Kind() == KIND_ARRAY && value->arr != nullptr) value->arr->ClaimOwner();
        RValue_Clear(holder);
        CopyValueInto(holder, value);
        return;
    } else if (holder->arr == nullptr) {
        RefDynamicArrayOfRValue* array = MakeHolderArray(holder, 0);
        GC_WriteBarrier(GC_GetTopRoot(), array);
    } else {
        RefDynamicArrayOfRValue* array = holder->arr;
        // A shared array made by another owner is cloned into the holder before the write.
        if (g_ArrayState.copyOnWrite && array->owner != g_ArrayState.owner && array->refCount != 1)
            CloneIntoHolder(holder, TopRootOrGlobal());
    }
    // New holder arrays are made with owner 0, so this gives them the current owner.
    holder->arr->ClaimOwner();
    Array_SetEntry(holder, value, self, i);
}

RValue* Array_ElementOrNull(const RValue* value, int32_t i)
{
    // An unset argument raises an error. Any other non-array, a null record, or an out-of-range
    // index gives null.
    if (value->Kind() == KIND_UNSET) {
        RuntimeError("ARRAY argument is unset");
        return nullptr;
    }
    if (value->Kind() != KIND_ARRAY || value->arr == nullptr) return nullptr;
    if (i < 0 || i >= value->arr->length) return nullptr;
    return &value->arr->items[i];
}

RValue* RValue_ArrayIndex(RValue* value, int32_t i)
{
    // Returned when an error is raised while errors are suppressed; reset on
    // every use so a caller that wrote into it leaves nothing behind.
    static RValue s_undefined;
    if (value->Kind() == KIND_ARRAY && value->arr != nullptr) {
        RefDynamicArrayOfRValue* array = value->arr;
        array->ClaimOwner();
        // An out-of-range index raises an error. If that returns, the reset static undefined is
        // handed out instead.
        if (i >= 0 && i < array->length) return &array->items[i];
        RuntimeError("index out of bounds request %d maximum size is %d", i, array->length);
        s_undefined = RValue_Undefined();
        return &s_undefined;
    }
    RuntimeError("trying to index variable that is not an array");
    // When the value is not an array, the value itself is returned after the error.
    return value;
}

void Array_Append(RValue* holder, const RValue* value)
{
    // Nothing happens when the holder has no array record or when value is null.
    if (holder->Kind() != KIND_ARRAY || holder->arr == nullptr || value == nullptr) return;
    holder->arr->Append(value);
}

void Array_CreateReals(RValue* out, int n, ...)
{
    RefDynamicArrayOfRValue* array = Array_New();
    va_list args;
    va_start(args, n);
    // When n is 0 or less, or Grow fails, the array stays empty and no variadic arguments are
    // read. Each argument is read as a double.
    if (n > 0 && array->Grow(n)) {
        for (int i = 0; i < n; ++i)
            array->items[i] = RValue_Real(va_arg(args, double));
    }
    va_end(args);
    // out's previous contents are not released, which is why out must be fresh storage.
    out->v64 = 0;
    out->arr = array;
    out->flags = 0;
    out->kind = KIND_ARRAY;
}

void Array_CreateMixed(RValue* out, int n, ...)
{
    RefDynamicArrayOfRValue* array = Array_New();
    va_list args;
    va_start(args, n);
    if (n > 0 && array->Grow(n)) {
        for (int i = 0; i < n; ++i) {
            // Each element reads a double and then a text pointer, so both members of every pair
            // must be passed.
            double d = va_arg(args, double);
            const char* text = va_arg(args, const char*);
            if (text != nullptr)
                RValue_SetStringNoFree(&array->items[i], text);
            else
                array->items[i] = RValue_Real(d);
        }
    }
    va_end(args);
    out->v64 = 0;
    out->arr = array;
    out->flags = 0;
    out->kind = KIND_ARRAY;
}

// Assigning a default-built ArrayState restores the start values its members declare.
void Array_ResetState() { g_ArrayState = ArrayState{}; }

KILN_STATE_TYPE(ArrayState, owner, copyOnWrite, currentVariableHolder, indexError, nestedArray)

void Array_WriteState(StateFields& out)
{
    out.Add("g_ArrayState", g_ArrayState);
}
