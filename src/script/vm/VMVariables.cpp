// The variable instructions: push loads constants and variables, pop stores
// into variables (or swaps stack items, deletes or clears), popz discards the
// top item and dup duplicates or swaps items. Where a variable lives is the
// instance code's business (VMTargets.cpp); this file decodes the operands,
// moves the stack items and reports what failed.
#include "core/Array.h"
#include "core/GC.h"
#include "core/JSConvert.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/BuiltinVariable.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMTargets.h"

#include <cstring>
#include <vector>

namespace {

// Variable stack items take this many bytes; int, bool and float items take 4, double, long and
// string items 8.
constexpr int32_t kItem = static_cast<int32_t>(sizeof(RValue));

// The operands of a variable access: the reference word, then what it takes
// from the stack (the array index on top, then the instance code).
struct Operands {
    VMVariableAccess access;
    // The raw reference word; it stays zero in the older forms, which have none.
    uint32_t ref;
    uint8_t* rest;  // the stack below the index and instance items
};

Operands Decode(uint32_t word, uint8_t* sp, const uint8_t* operand)
{
    Operands d{};
    // The older forms take nothing from the stack, so rest is sp and the id is -1.
    if ((word & VM_WORD_HAS_OPERAND) == 0) {
        // The older forms: the instance code in the word and no variable.
        d.access = VMVariableAccess{VM_Field16(word), -1, ARRAY_INDEX_NONE, false, false};
        d.rest = sp;
        return d;
    }
    const uint32_t ref = VM_Load<uint32_t>(operand);
    d.ref = ref;
    d.access.id = static_cast<int>(ref & VM_VARREF_ID_MASK);
    d.access.index = ARRAY_INDEX_NONE;
    const bool nested = (ref & VM_VARREF_NESTED) != 0;
    const bool noIndex = (ref & VM_VARREF_NO_INDEX) != 0;
    // A nested access takes an index item even with the no-index flag set.
    if (!noIndex || nested) {
        d.access.index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    if ((ref & VM_VARREF_CODE_IN_WORD) != 0) {
        d.access.code = VM_Field16(word);
    } else {
        // Without the code-in-word flag the code is the next stack item; with neither flag set,
        // the index is at sp, the code at sp+4 and rest is sp+8.
        d.access.code = VM_Load<int32_t>(sp);
        sp += 4;
    }
    if ((ref & VM_VARREF_CODE_PLUS_BASE) != 0) d.access.code += 100000;
    d.access.forWrite = nested;
    // Only nested accesses set these flags, and grow only when no index came with the reference.
    d.access.grow = nested && noIndex;
    d.rest = sp;
    return d;
}

const char* NameOf(const VMVariableAccess& a)
{
    const char* name = Variable_GetName(a.code, a.id);
    // The fallback keeps the error formats from receiving a null string.
    return name != nullptr ? name : "(null)";
}

// The reports of a push: a value that was never set (the read succeeded),
// or a read that failed.
void ReportPushFailure(VMExec* exec, const VMVariableAccess& a, bool readOk)
{
    if (readOk) {
        const char* target = Variable_GetTargetName(exec->self, exec->other, a.code);
        VM_Error(exec, "Variable %s.%s(%d, %d) not set before reading it.", target, NameOf(a), a.id, a.index);
        return;
    }
    // The failed read left its cause in g_ArrayState.indexError: an index error is reported first,
    // then a missing instance, then a generic failure.
    if (g_ArrayState.indexError.indexError != 0) {
        VM_Error(exec, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                 g_ArrayState.indexError.index, g_ArrayState.indexError.length, a.code, NameOf(a), a.id, a.index);
    } else if (g_ArrayState.indexError.missingInstance != 0) {
        const char* object = InstanceRef_ObjectName(a.code);
        VM_Error(exec, "Unable to find any instance for object index '%d' name '%s'", a.code,
                 object != nullptr ? object : "<undefined>");
    } else {
        // For self the instance id is shown instead of the code -1.
        const int32_t shown = a.code == VM_CODE_SELF ? Instance_GetId(exec->self) : a.code;
        VM_Error(exec, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, NameOf(a), a.id, a.index);
    }
}

// A value that holds no reference and is no property (numbers, bools,
// undefined): it can be copied as bytes.
inline bool IsPlain(const RValue& v)
{
    const uint32_t k = v.Kind();
    // Unset counts as plain, so callers that must not pass an unset value check for it apart.
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_UNDEFINED ||
        k == KIND_UNSET;
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const Operands d = Decode(word, sp, operand);
    const VMVariableAccess& a = d.access;
    // Arguments and locals holding numbers: a plain copy.
    if (a.index == ARRAY_INDEX_NONE && !a.forWrite) {
        // The fast path takes only argument and local codes with no index and no nested access;
        // plain values hold no references, so no count changes.
        const RValue* plain = a.code == VM_CODE_ARGUMENT ? VM_ArgumentSlot(exec, a.id)
            : a.code == VM_CODE_LOCAL                    ? VM_LocalCell(exec, a.id, false)
                                                         : nullptr;
        // An unset value skips the fast path so the slow path reports it.
        if (plain != nullptr && IsPlain(*plain) && plain->Kind() != KIND_UNSET) {
            uint8_t* dest = d.rest - kItem;
            std::memcpy(dest, plain, sizeof(RValue));
            return dest;
        }
    }
    // Copies onto the stack report no container to the write barrier.
    GCRootScope placeholder(nullptr);
    RValue out = RValue_Unset();
    bool ok = false;
    bool reported = false;  // the failure was reported where it was found
    bool ignored = false;   // a bad reference while they are ignored: undefined
    uint8_t* dest;
    if (a.code == VM_CODE_STACKTOP) {
        // The target item is consumed and the result takes its slot, so the index and code items
        // go and one item replaces the target.
        const RValue target = VM_LoadValue(d.rest);
        VTObjectBase* object = VM_ResolveTargetValue(exec, target, a, false, &ignored);
        // A failed resolution has either been reported already or set ignored, so no second report
        // is made.
        reported = object == nullptr;
        if (object != nullptr) ok = Variable_GetValue_Direct(object, a.id, a.index, &out, a.forWrite, a.grow);
        VM_ReleaseItem(d.rest);
        dest = d.rest;
    } else if (a.code == VM_CODE_CONTAINER) {
        const RValue container = VM_LoadValue(d.rest);
        const RValue key = VM_LoadValue(d.rest + kItem);
        // Both error fields are cleared first so a stale cause from an earlier access is not
        // reported for this read.
        g_ArrayState.indexError.indexError = 0;
        g_ArrayState.indexError.missingInstance = 0;
        ok = VM_ReadKeyed(exec, container, key, a, &out, &ignored);
        reported = ignored;
        VM_ReleaseItems(d.rest, 2);
        // The container and key items are replaced by one result item in the key's slot.
        dest = d.rest + kItem;
    } else {
        ok = VM_ReadVariable(exec, a, &out, &reported);
        dest = d.rest - kItem;
    }
    if (ignored) {
        VM_ReplaceValue(&out, RValue_Undefined());
    } else if (!ok) {
        if (!reported) ReportPushFailure(exec, a, false);
    } else if (out.Kind() == KIND_UNSET && a.code != VM_CODE_UNSET) {
        ReportPushFailure(exec, a, true);
    }
    // The result is stored even after an error, so the stack layout stays as the next instruction
    // expects.
    VM_StoreValue(dest, out);
    return dest;
}

// The value a pop stores, made from the value item of data type `type` at p
// (a string or variable item's reference stays the item's).
RValue PopValue(int type, const uint8_t* p, bool valueFirst)
{
    switch (type) {
    // Only the variable-first form keeps a long as a 64-bit integer; int and value-first longs
    // become reals, so long 3 becomes 3.0.
    case VM_TYPE_DOUBLE: return RValue_Real(VM_Load<double>(p));
    case VM_TYPE_INT: return RValue_Real(VM_Load<int32_t>(p));
    case VM_TYPE_LONG:
        return valueFirst ? RValue_Real(static_cast<double>(VM_Load<int64_t>(p))) : RValue_Int64(VM_Load<int64_t>(p));
    case VM_TYPE_BOOL: return RValue_Bool(VM_Load<int32_t>(p) != 0);
    case VM_TYPE_VARIABLE: return VM_LoadValue(p);
    case VM_TYPE_STRING: {
        RValue value = RValue_Undefined();
        // The string reference is not counted here; the item still owns it until ReleasePopped.
        value.str = VM_Load<RefString*>(p);
        value.kind = KIND_STRING;
        return value;
    }
    default: return RValue_Undefined();
    }
}

// Releases the value item of a pop (its reference moved into the variable as a copy).
void ReleasePopped(int type, uint8_t* p)
{
    if (type == VM_TYPE_VARIABLE) {
        VM_ReleaseItem(p);
    } else if (type == VM_TYPE_STRING) {
        // The slot is nulled after the release so it no longer names the string; DoPop calls this
        // only after the write succeeded.
        if (RefString* s = VM_Load<RefString*>(p)) s->Release();
        VM_Store<RefString*>(p, nullptr);
    }
}

uint8_t* PushBool(uint8_t* sp, bool b) { return VM_PushValue(sp, RValue_Bool(b)); }

// pop.v.~: delete a variable and push whether it went.
uint8_t* PopDelete(VMExec* exec, const Operands& d)
{
    const VMVariableAccess& a = d.access;
    uint8_t* sp = d.rest;
    switch (a.code) {
    case VM_CODE_STACKTOP:
    case VM_CODE_CONTAINER: {
        const int items = a.code == VM_CODE_STACKTOP ? 1 : 2;
        const RValue target = VM_LoadValue(sp);
        // An unset target throws a ReferenceError and leaves the items on the stack.
        if (target.Kind() == KIND_UNSET) {
            JS_ThrowReferenceError("Cannot find variable to delete");
            return sp;
        }
        RValue result = RValue_Bool(false);
        // Only a container holding an object gets a real delete, with the key converted to a
        // string; every other target yields false.
        if (a.code == VM_CODE_CONTAINER && (target.Kind() == KIND_OBJECT) && target.obj != nullptr) {
            const RValue key = VM_LoadValue(sp + kItem);
            RValue name = RValue_Unset();
            if (JS_ToString(&name, &key) == JS_STATUS_OK && name.Kind() == KIND_STRING) {
                result = RValue_Undefined();
                JS_DeleteProperty(target.obj, &result, RValue_GetCString(&name), false);
            }
            RValue_Free(&name);
        }
        VM_ReleaseItems(sp, items);
        // The target items are replaced by the single result.
        sp += kItem * items;
        return VM_PushValue(sp, result);
    }
    case VM_CODE_ENCLOSING_LOCALS: {
        VTObjectBase* scope = VM_EnclosingLocalsWith(exec, a.id);
        // When no enclosing scope has the variable, deleting it counts as done.
        if (scope == nullptr) return PushBool(sp, true);
        RValue* member = scope->FindOwnMember(a.id);
        if ((member->flags & RVFLAG_CONFIGURABLE) == 0) return PushBool(sp, false);
        RValue_Clear(member);
        return PushBool(sp, true);
    }
    case VM_CODE_GLOBAL_SCOPE: return PushBool(sp, Variable_GlobalScope_Delete(a.id, a.index));
    case VM_CODE_LOCAL: {
        const RValue* member = exec->locals != nullptr ? exec->locals->FindOwnMember(a.id) : nullptr;
        // True only when locals exist and the member is absent or undefined.
        return PushBool(sp, VM_HasLocals(exec) && (member == nullptr || member->Kind() == KIND_UNDEFINED));
    }
    default: return PushBool(sp, false);
    }
}

// pop.e.T: the top item of type T goes (bits 0-7) words deeper; then the
// stack pointer moves by (bits 8-15) words.
uint8_t* PopSwap(uint32_t word, uint8_t* sp)
{
    const int size = VM_StackItemSize(VM_Type2(word));
    // Both bytes are signed counts of 4-byte words; a low byte of 0xFE gives -8, so no swap is
    // made but the move still applies.
    const int32_t k = static_cast<int8_t>(word & 0xFF) * 4;
    const int32_t move = static_cast<int8_t>((word >> 8) & 0xFF) * 4;
    if (size > 0 && k > 0) {
        uint8_t saved[16];
        std::memcpy(saved, sp, static_cast<size_t>(size));
        std::memmove(sp + k - size, sp + k, static_cast<size_t>(k));
        std::memcpy(sp + k, saved, static_cast<size_t>(size));
    }
    return sp + move;
}

void ReportPopFailure(VMExec* exec, const VMVariableAccess& a)
{
    if (g_ArrayState.indexError.indexError != 0)
        VM_Error(exec, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                 g_ArrayState.indexError.index, g_ArrayState.indexError.length, a.code, NameOf(a), a.id, a.index);
    else
        VM_Error(exec, "Pop :: Execution Error - Variable set failed %s - read only variable?", NameOf(a));
}

bool IsInvalidPopTarget(int32_t code)
{
    // Allows object indices, -1 to -13, -15 and -16, and refuses all, noone, unset and any code
    // below -16.
    return code == VM_CODE_ALL || code == VM_CODE_NOONE || code == VM_CODE_UNSET || code < VM_CODE_STATIC;
}

}  // namespace

VM_HANDLER(DoPush)
{
    // Constants are copied raw from the operand; immediates come from the word's 16-bit field.
    switch (VM_Type1(word)) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case VM_TYPE_IMMEDIATE:
        sp -= 4;
        VM_Store<int32_t>(sp, VM_Field16(word));
        return sp;
    case VM_TYPE_STRING:
        sp -= 8;
        VM_Store<RefString*>(sp, VM_GameString(VM_Load<uint32_t>(operand)));
        return sp;
    case VM_TYPE_DEBUG_STRING:
        sp -= 8;
        VM_Store<RefString*>(sp, VM_WatchString(VM_Load<uint32_t>(operand)));
        return sp;
    case VM_TYPE_VARIABLE: return PushVariable(word, sp, operand, exec);
    default: return sp;
    }
}

VM_HANDLER(DoPushLocal)
{
    (void)word;
    // The local id comes from the operand alone; no index or instance code is taken from the
    // stack.
    const int id = static_cast<int>(VM_Load<uint32_t>(operand) & VM_VARREF_ID_MASK);
    const RValue* member = VM_LocalCell(exec, id, false);
    RValue value = RValue_Undefined();
    // An unset or absent local is reported and undefined is pushed in its place.
    if (member == nullptr || member->Kind() == KIND_UNSET) {
        const char* name = Variable_GetName(VM_CODE_LOCAL, id);
        VM_Error(exec, "local variable %s(%d) not set before reading it.", name != nullptr ? name : "(null)", id);
    } else if (!RValue_IsRefKind(member->kind)) {
        std::memcpy(static_cast<void*>(&value), member, sizeof(RValue));
    } else {
        GCRootScope placeholder(nullptr);
        RValue_CopyConstruct(&value, member);
    }
    return VM_PushValue(sp, value);
}

VM_HANDLER(DoPushGlobal)
{
    (void)word;
    const int id = static_cast<int>(VM_Load<uint32_t>(operand) & VM_VARREF_ID_MASK);
    const RValue* member = g_GlobalStruct != nullptr ? g_GlobalStruct->FindOwnMember(id) : nullptr;
    RValue value = RValue_Undefined();
    if (member == nullptr || member->Kind() == KIND_UNSET) {
        const char* name = Variable_GetName(VM_CODE_GLOBAL, id);
        VM_Error(exec, "global variable name '%s' index (%d) not set before reading it.",
                 name != nullptr ? name : "(null)", id);
    } else {
        GCRootScope placeholder(nullptr);
        // Every set global is copy-constructed, plain or not.
        RValue_CopyConstruct(&value, member);
    }
    return VM_PushValue(sp, value);
}

VM_HANDLER(DoPushBuiltin)
{
    (void)word;
    const int id = static_cast<int>(VM_Load<uint32_t>(operand) & VM_VARREF_ID_MASK);
    // Instance variables are read from the running self; without one they
    // are out of reach like an unknown slot.
    const bool needsSelf = id < Variable_BuiltIn_Boundary();
    if (id >= Variable_BuiltIn_Count() || (needsSelf && exec->self == nullptr)) {
        VM_Error(exec, "DoPushBuiltin :: variable index is out of range %d max is %d", id, Variable_BuiltIn_Count());
        return VM_PushValue(sp, RValue_Undefined());
    }
    GCRootScope placeholder(nullptr);
    RValue value = RValue_Unset();
    Variable_BuiltIn_Get(exec->self, id, ARRAY_INDEX_NONE, &value);
    return VM_PushValue(sp, value);
}

VM_HANDLER(DoPushI)
{
    (void)operand;
    (void)exec;
    sp -= 4;
    VM_Store<int32_t>(sp, VM_Field16(word));
    return sp;
}

VM_HANDLER(DoPop)
{
    const int type1 = VM_Type1(word);
    const int type2 = VM_Type2(word);
    // An immediate first type makes the pop a stack swap, not a store.
    if (type1 == VM_TYPE_IMMEDIATE) return PopSwap(word, sp);
    if (type1 != VM_TYPE_INT && type1 != VM_TYPE_VARIABLE) {
        VM_Error(exec, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // An int first type marks the value-first form; a variable first type has the value below the
    // operands.
    const bool valueFirst = type1 == VM_TYPE_INT;
    // The value-first form has its value on top, above the index and instance code.
    const int valueSize = VM_StackItemSize(type2);
    uint8_t* valueAt = sp;
    // In the value-first form the value is at sp and the operands begin above it.
    if (valueFirst) sp += valueSize;
    Operands d = Decode(word, sp, operand);
    const VMVariableAccess& a = d.access;

    if (!valueFirst && type2 == VM_TYPE_DELETE) return PopDelete(exec, d);
    if (!valueFirst && type2 == VM_TYPE_CLEAR) {
        // A clear acts only on enclosing locals with an id other than the base and only when
        // locals exist; otherwise the operands are just dropped.
        if (a.code == VM_CODE_ENCLOSING_LOCALS && a.id != VARIABLE_ID_BASE && VM_HasLocals(exec))
            RValue_Clear(VM_Locals(exec)->GetOwnMember(a.id));
        return d.rest;
    }
    // Float values and types from the debug string upward are refused, leaving the stack as it
    // was.
    if (type2 == VM_TYPE_FLOAT || type2 >= VM_TYPE_DEBUG_STRING) {
        VM_Error(exec, "Pop :: Execution Engine");
        return sp;
    }
    // The target and container items (-9, -10) lie below the index and instance code.
    const int targetItems = a.code == VM_CODE_STACKTOP ? 1 : a.code == VM_CODE_CONTAINER ? 2 : 0;
    // In the variable-first form with a container code, the container is at rest, the key one item
    // above and the value at rest+2 items, with end just past it.
    uint8_t* end = d.rest + kItem * targetItems;
    if (!valueFirst) {
        valueAt = end;
        end += valueSize;
    }
    RValue value = PopValue(type2, valueAt, valueFirst);
    // A value stored through a nested reference loses its configurable flag.
    if ((d.ref & VM_VARREF_NESTED) != 0) value.flags &= ~RVFLAG_CONFIGURABLE;

    if (IsInvalidPopTarget(a.code)) {
        VM_Error(exec, "Pop :: Execution Error - Variable references invalid object (%d).%s", a.code, NameOf(a));
        return end;
    }
    // Clearing the error first lets the check below see only this write's cause.
    g_ArrayState.indexError.indexError = 0;
    bool ok;
    if (a.code == VM_CODE_STACKTOP) {
        const RValue target = VM_LoadValue(d.rest);
        bool ignored = false;
        VTObjectBase* object = VM_ResolveTargetValue(exec, target, a, true, &ignored);
        GCRootScope root(object);
        // A bad reference while they are ignored counts as a successful write.
        ok = object != nullptr ? Variable_SetValue_Direct(object, a.id, a.index, &value) : ignored;
    } else if (a.code == VM_CODE_CONTAINER) {
        ok = VM_WriteKeyed(exec, VM_LoadValue(d.rest), VM_LoadValue(d.rest + kItem), a, &value);
    } else {
        ok = VM_WriteVariable(exec, a, &value);
    }
    // A write that started unwinding returns at once, with no report and no release.
    if (g_JSExceptionState.unwinding) return end;
    if (!ok || g_ArrayState.indexError.indexError != 0) {
        ReportPopFailure(exec, a);
        return end;
    }
    ReleasePopped(type2, valueAt);
    // After the store the value item and the target items are released.
    VM_ReleaseItems(d.rest, targetItems);
    return end;
}

VM_HANDLER(VM_FastPopLocal)
{
    // Without locals the full pop takes over.
    if (!VM_HasLocals(exec)) return DoPop(word, sp, operand, exec);
    const uint32_t ref = VM_Load<uint32_t>(operand);
    int32_t index = ARRAY_INDEX_NONE;
    if ((ref & VM_VARREF_NO_INDEX) == 0) {
        index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    // The instance code item, when present, is only skipped; the value item lies above the index
    // and code.
    if ((ref & VM_VARREF_CODE_IN_WORD) == 0) sp += 4;
    RValue* member = VM_LocalCell(exec, static_cast<int>(ref & VM_VARREF_ID_MASK), true);
    VTObjectBase* locals = exec->locals;
    RValue value = VM_LoadValue(sp);
    // A number over a number is a plain store.
    if (index == ARRAY_INDEX_NONE && IsPlain(*member) && IsPlain(value)) {
        std::memcpy(static_cast<void*>(member), &value, sizeof(RValue));
        return sp + kItem;
    }
    {
        // The locals struct is rooted and marked as the holder while the element is set.
        GCRootScope root(locals);
        VariableHolderScope holder(locals);
        Array_SetElement(member, &value, locals, index);
    }
    // The stack item's own reference is released once the value is stored.
    RValue_Free(&value);
    return sp + kItem;
}

VM_HANDLER(DoPopNull)
{
    // Words from 0xFF000000 up are break instructions and go to DoBreak.
    if (word >= 0xFF000000u) return DoBreak(word, sp, operand, exec);
    switch (VM_Type1(word)) {
    case VM_TYPE_VARIABLE: {
        RValue value = VM_LoadValue(sp);
        // An unset item throws a ReferenceError and stays on the stack.
        if (value.Kind() == KIND_UNSET) {
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
            return sp;
        }
        RValue_Free(&value);
        return sp + kItem;
    }
    case VM_TYPE_STRING:
        if (RefString* s = VM_Load<RefString*>(sp)) s->Release();
        return sp + 8;
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG: return sp + 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL: return sp + 4;
    default: return sp;
    }
}

VM_HANDLER(DoDup)
{
    (void)operand;
    // Bits 16-23 hold the item type; bit 15 picks the swap mode.
    const int type = static_cast<int>((word >> 16) & 0xFF);
    if (type >= VM_TYPE_DEBUG_STRING) return sp;
    const int size = VM_StackItemSize(type);
    if ((word & 0x8000) == 0) {
        // The count is the low 15 bits plus one, so a field of 1 duplicates two items: 2*kItem
        // bytes for variable items.
        const int32_t count = static_cast<int32_t>(word & 0x7FFF) + 1;
        const int64_t bytes = static_cast<int64_t>(count) * size;
        if (!VM_StackHolds(exec, sp, bytes)) {
            VM_Error(exec, "DoDup :: Execution Error - stack holds fewer items than the instruction names");
            return sp;
        }
        // Ensuring room can move the stack, so the new sp is taken before the copy's address is
        // computed.
        sp = VM_EnsureStack(exec, sp, bytes);
        uint8_t* to = sp - bytes;
        std::memcpy(to, sp, static_cast<size_t>(bytes));
        if (type == VM_TYPE_VARIABLE) {
            GCRootScope placeholder(nullptr);
            for (int32_t i = 0; i < count; ++i) {
                RValue copy = VM_LoadValue(to + kItem * i);
                // Each duplicated reference-kind value takes its own reference, so both items may
                // be released.
                if (RValue_IsRefKind(copy.kind)) RValue_CopyRef(&copy, &copy);
            }
        } else if (type == VM_TYPE_STRING) {
            for (int32_t i = 0; i < count; ++i) {
                const RefString* s = VM_Load<RefString*>(to + 8 * i);
                // Each duplicate gets a new string made from the text, so the two items own
                // separate strings.
                VM_Store<RefString*>(to + 8 * i, s != nullptr ? RefString::Create(s->text) : nullptr);
            }
        }
        return to;
    }
    // Swap: the top m items go below the next n, the stack pointer unchanged.
    if (type != VM_TYPE_INT && type != VM_TYPE_VARIABLE) {
        RuntimeError("Argument type %d currently unhandled by DoDup swap mode", type);
        return sp;
    }
    // Bits 0-10 count the top items and bits 11-14 the items below them; 0x8801 gives one and one,
    // swapping the top two items.
    const size_t top = static_cast<size_t>(word & 0x7FF) * static_cast<size_t>(size);
    const size_t next = static_cast<size_t>((word >> 11) & 0xF) * static_cast<size_t>(size);
    // Zero items on either side make the swap do nothing.
    if (top == 0 || next == 0) return sp;
    if (!VM_StackHolds(exec, sp, static_cast<int64_t>(top + next))) {
        VM_Error(exec, "DoDup :: Execution Error - stack holds fewer items than the instruction names");
        return sp;
    }
    std::vector<uint8_t> saved(sp, sp + top);
    std::memmove(sp, sp + top, next);
    // The next items move up to sp and the saved top items go just below them.
    std::memcpy(sp + next, saved.data(), top);
    return sp;
}
