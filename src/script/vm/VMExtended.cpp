// The extended instructions (opcode 0xFF): array-index checks, the helpers of
// arrays of arrays, the owner and static markers, the null test, and the
// breakpoint the debugger arms over instructions.
#include "core/Array.h"
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMOperands.h"
#include "script/vm/VMTargets.h"

#include <cstring>

namespace {

constexpr int32_t kItem = static_cast<int32_t>(sizeof(RValue));
// The member of a function's static struct that marks its statics as set up.
constexpr int kStaticsReadyId = 99999;

struct VMExtendedState {
    // The nested array saved by savearef for restorearef.
    RefDynamicArrayOfRValue* savedNestedArray = nullptr;
};
VMExtendedState s_state;
KILN_STATE_TYPE(VMExtendedState, savedNestedArray)

// The array value an item holds, directly or through a reference; null when
// it holds neither.
RValue* ArrayHolder(RValue* item)
{
    if (item->Kind() == KIND_ARRAY) return item;
    if (item->Kind() == KIND_PTR && item->ptr != nullptr) {
        auto* target = static_cast<RValue*>(item->ptr);
        if (target->Kind() == KIND_ARRAY) return target;
    }
    return nullptr;
}

// [int32 index][array value or reference]: the element replaces the array item.
uint8_t* PushArrayElement(uint8_t* sp, VMExec* exec)
{
    const int32_t index = VM_Load<int32_t>(sp);
    uint8_t* itemAt = sp + 4;
    RValue item = VM_LoadValue(itemAt);
    RValue* holder = item.Kind() == KIND_PTR && item.ptr != nullptr ? static_cast<RValue*>(item.ptr) : &item;
    RValue element = RValue_Unset();
    g_ArrayState.indexError.indexError = 0;
    bool ok;
    {
        VMOperandRelease release{VM_TYPE_VARIABLE, itemAt, 0, nullptr};
        ok = Array_GetElement(&element, holder, AsObject(exec->self), index, false, false);
    }
    if (!ok) {
        RValue_Free(&element);
        VM_StoreValue(itemAt, RValue_Undefined());
        RuntimeError("Variable Index [%d] out of range [%d]", g_ArrayState.indexError.index,
                     g_ArrayState.indexError.length);
        return itemAt;
    }
    VM_StoreValue(itemAt, element);
    return itemAt;
}

// [int32 index][reference to an element][value]: the value goes into element
// index of the array the reference designates.
uint8_t* PopArrayElement(uint8_t* sp, VMExec* exec)
{
    const int32_t index = VM_Load<int32_t>(sp);
    uint8_t* referenceAt = sp + 4;
    uint8_t* valueAt = referenceAt + kItem;
    uint8_t* end = valueAt + kItem;
    VMOperandRelease release{VM_TYPE_VARIABLE, referenceAt, VM_TYPE_VARIABLE, valueAt};
    const RValue reference = VM_LoadValue(referenceAt);
    if (reference.Kind() != KIND_PTR || reference.ptr == nullptr) {
        RuntimeError("Array setup incorrect");
        return end;
    }
    RValue value = VM_LoadValue(valueAt);
    g_ArrayState.indexError.indexError = 0;
    {
        GCRootScope root(g_ArrayState.nestedArray);
        Array_SetElement(static_cast<RValue*>(reference.ptr), &value, AsObject(exec->self), index);
    }
    g_ArrayState.nestedArray = nullptr;
    if (g_ArrayState.indexError.indexError != 0)
        RuntimeError("Variable Index [%d] out of range [%d]", g_ArrayState.indexError.index,
                     g_ArrayState.indexError.length);
    return end;
}

// [int32 index][array value or reference]: element index becomes an array
// (growing the outer one to hold it) and the item a reference to it.
uint8_t* PushArrayContainer(uint8_t* sp, VMExec* exec)
{
    (void)exec;
    const int32_t index = VM_Load<int32_t>(sp);
    uint8_t* itemAt = sp + 4;
    RValue item = VM_LoadValue(itemAt);
    RValue* holder = ArrayHolder(&item);
    if (holder == nullptr) {
        VM_ReleaseItem(itemAt);
        RuntimeError("variable is not an array");
        return itemAt;
    }
    RefDynamicArrayOfRValue* array = holder->arr;
    if (array != nullptr) array->ClaimOwner();
    if (index < 0) {
        const int32_t length = array != nullptr ? array->length : 0;
        VM_ReleaseItem(itemAt);
        RuntimeError("Variable Index [%d] out of range [%d]", index, length);
        return itemAt;
    }
    if (array == nullptr) return itemAt;
    if (index >= array->length && !array->Grow(static_cast<int64_t>(index) + 1)) {
        const int32_t length = array->length;
        VM_ReleaseItem(itemAt);
        RuntimeError("Variable Index [%d] out of range [%d]", index, length);
        return itemAt;
    }
    RValue* element = &array->items[index];
    if (element->Kind() != KIND_ARRAY) {
        RValue_Free(element);
        RValue inner = RValue_Undefined();
        inner.arr = Array_New();
        inner.kind = KIND_ARRAY;
        std::memcpy(static_cast<void*>(element), &inner, sizeof(RValue));
        GC_WriteBarrier(array, inner.arr);
    }
    VM_ReleaseItem(itemAt);
    VM_StoreValue(itemAt, RValue_Ptr(element));
    g_ArrayState.nestedArray = array;
    return itemAt;
}

// Whether the function's static struct exists and is marked set up.
bool StaticsReady(VMExec* exec)
{
    VTObjectBase* statics = VM_StaticStruct(exec);
    const RValue* ready = statics != nullptr ? statics->FindOwnMember(kStaticsReadyId) : nullptr;
    return ready != nullptr && ready->Kind() != KIND_UNSET;
}

}  // namespace

VM_HANDLER(DoBreak)
{
    (void)operand;
    const int32_t sub = VM_Field16(word);
    switch (sub) {
    case 0: return VM_Breakpoint(sp, exec);
    case -1: {  // chkindex
        const int32_t index = VM_Load<int32_t>(sp);
        if (index < 0)
            VM_Error(exec, "Array index must be positive");
        else if (index > 31999)
            VM_Error(exec, "Array index must be < %d", 32000);
        return sp;
    }
    case -2: return PushArrayElement(sp, exec);
    case -3: return PopArrayElement(sp, exec);
    case -4: return PushArrayContainer(sp, exec);
    case -5:  // setowner
        g_ArrayState.owner = VM_Load<int32_t>(sp);
        return sp + 4;
    case -6:  // isstaticok
        sp -= 4;
        VM_Store<int32_t>(sp, StaticsReady(exec) ? 1 : 0);
        return sp;
    case -7:  // setstatic
        if (VTObjectBase* statics = VM_StaticStruct(exec)) {
            RValue* ready = statics->GetOwnMember(kStaticsReadyId);
            RValue_Free(ready);
            const RValue one = RValue_Real(1);
            std::memcpy(static_cast<void*>(ready), &one, sizeof(RValue));
        }
        return sp;
    case -8:  // savearef
        s_state.savedNestedArray = g_ArrayState.nestedArray;
        return sp;
    case -9:  // restorearef
        g_ArrayState.nestedArray = s_state.savedNestedArray;
        s_state.savedNestedArray = nullptr;
        return sp;
    case -10: {  // null test
        const RValue top = VM_LoadValue(sp);
        const bool nullish = top.Kind() == KIND_UNDEFINED || (top.Kind() == KIND_PTR && top.ptr == nullptr);
        sp -= 4;
        VM_Store<int32_t>(sp, nullish ? 1 : 0);
        return sp;
    }
    default: VM_Error(exec, "Unhandled break instruction %08x", word & 0xFFFF); return sp;
    }
}

void VMExtended_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
