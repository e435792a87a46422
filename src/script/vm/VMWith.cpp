// With-blocks: pushenv enters a block once for every instance that its target
// names (or for a struct), switching self and other; popenv moves on to the
// next instance or leaves the block, giving self and other back.
//
// The state sits on the VM stack in 8-byte entries above the saved self and
// other (top first):
//   single or done  0; saved other; saved self
//   next            next instance; 0; saved other; saved self
//   array           -1; cursor; array base; saved other; saved self
// The array holds, for each collected instance in order, the one before it
// (null first): the cursor walks it down from the end, so the last instance
// (self when the block starts) is visited first. Two instances use the next
// form and are visited in order.
#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/RuntimeError.h"
#include "script/WithState.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMOperands.h"
#include "script/vm/VMTargets.h"

#include <cstdint>

namespace {

constexpr int32_t kEntry = 8;
constexpr intptr_t kArrayMark = -1;

intptr_t Entry(const uint8_t* p) { return VM_Load<intptr_t>(p); }
void SetEntry(uint8_t* p, intptr_t value) { VM_Store<intptr_t>(p, value); }
void SetEntry(uint8_t* p, const void* pointer) { SetEntry(p, reinterpret_cast<intptr_t>(pointer)); }

uint8_t* PushSaved(uint8_t* sp, CInstance* savedSelf, CInstance* savedOther)
{
    sp -= 2 * kEntry;
    SetEntry(sp, savedOther);
    SetEntry(sp + kEntry, savedSelf);
    return sp;
}

// The single form: the block runs once (or, skipped, not at all).
uint8_t* PushSingle(uint8_t* sp, CInstance* savedSelf, CInstance* savedOther)
{
    sp = PushSaved(sp, savedSelf, savedOther);
    sp -= kEntry;
    SetEntry(sp, intptr_t(0));
    return sp;
}

uint8_t* Skip(uint8_t* sp, VMExec* exec, int32_t target)
{
    sp = PushSingle(sp, exec->self, exec->other);
    VM_Jump(exec, target);
    return sp;
}

// Enters the block once with self = the object and other = the old self.
uint8_t* Once(uint8_t* sp, VMExec* exec, CInstance* self)
{
    sp = PushSingle(sp, exec->self, exec->other);
    exec->other = exec->self;
    exec->self = self;
    return sp;
}

// Enters the block for the instances gathered in order.
uint8_t* Visit(uint8_t* sp, VMExec* exec, CInstance** gathered, int32_t n, int32_t skip)
{
    if (n <= 0) return Skip(sp, exec, skip);
    CInstance* const savedSelf = exec->self;
    CInstance* const savedOther = exec->other;
    if (n <= 2) {
        sp = PushSingle(sp, savedSelf, savedOther);
        if (n == 2) {
            sp -= kEntry;
            SetEntry(sp, gathered[1]);
        }
    } else {
        auto* array = static_cast<CInstance**>(
            MemoryManager::Alloc(static_cast<uint64_t>(n) * sizeof(CInstance*), __FILE__, __LINE__, true));
        array[0] = nullptr;
        for (int32_t i = 1; i < n; ++i)
            array[i] = gathered[i - 1];
        sp = PushSaved(sp, savedSelf, savedOther);
        sp -= 3 * kEntry;
        SetEntry(sp, kArrayMark);
        SetEntry(sp + kEntry, array + n);
        SetEntry(sp + 2 * kEntry, array);
    }
    exec->other = savedSelf;
    exec->self = n <= 2 ? gathered[0] : gathered[n - 1];
    return sp;
}

uint8_t* EnterTarget(uint8_t* sp, VMExec* exec, int32_t code, int32_t skip)
{
    switch (code) {
    case VM_CODE_SELF:
    case VM_CODE_BUILTIN: return Once(sp, exec, exec->self);
    case VM_CODE_OTHER: {
        CInstance* const other = exec->other;
        sp = PushSingle(sp, exec->self, exec->other);
        exec->other = exec->self;
        exec->self = other;
        return sp;
    }
    case VM_CODE_GLOBAL: VM_Error(exec, "Cannot use global in with statement"); return sp;
    case VM_CODE_LOCAL: VM_Error(exec, "Cannot use local in with statement"); return sp;
    case VM_CODE_ALL: break;
    default:
        if (code < 0) return Skip(sp, exec, skip);
        if (code < INSTANCE_ID_BASE && !InstanceRef_ObjectExists(code)) return Skip(sp, exec, skip);
        break;
    }
    constexpr int32_t kOnStack = 64;
    CInstance* onStack[kOnStack];
    CInstance** gathered = onStack;
    const int32_t n = WithList_Gather(code, onStack, kOnStack, &gathered);
    sp = Visit(sp, exec, gathered, n, skip);
    if (gathered != onStack) MemoryManager::Free(gathered);
    return sp;
}

// Gives back the self and other saved under the entries at sp; returns the
// stack without them.
uint8_t* Restore(uint8_t* sp, VMExec* exec)
{
    exec->other = reinterpret_cast<CInstance*>(Entry(sp));
    exec->self = reinterpret_cast<CInstance*>(Entry(sp + kEntry));
    return sp + 2 * kEntry;
}

void FreeArray(const uint8_t* entries) { MemoryManager::Free(reinterpret_cast<void*>(Entry(entries + 2 * kEntry))); }

}  // namespace

VM_HANDLER(DoPushEnv)
{
    (void)operand;
    const int32_t skip = VM_BranchTarget(word, exec->currentPc);
    if ((word & 0x00800000u) != 0) {
        // The struct form: the value's 16 bytes become the saved self and other.
        const RValue value = VM_LoadValue(sp);
        if (value.Kind() != KIND_OBJECT || value.obj == nullptr) {
            VM_ReleaseItem(sp);
            VM_Error(exec, "FOo");
            return sp + 16;
        }
        sp = PushSingle(sp + 16, exec->self, exec->other);
        exec->other = exec->self;
        exec->self = AsInstance(value.obj);
        return sp;
    }
    int32_t code = VM_Load<int32_t>(sp);
    sp += 4;
    if (code == VM_CODE_STACKTOP) {
        VMOperandRelease release{VM_TYPE_VARIABLE, sp, 0, nullptr};
        const RValue value = VM_LoadValue(sp);
        switch (value.Kind()) {
        case KIND_REAL:
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: code = RValue_ToInt32(&value); break;
        case KIND_OBJECT:
            if (value.obj != nullptr) {
                release.consumed = true;
                return Once(sp + 16, exec, AsInstance(value.obj));
            }
            [[fallthrough]];
        default:
            release.consumed = true;
            VM_ReleaseItem(sp);
            RuntimeError("invalid with reference");
            return Skip(sp + 16, exec, skip);
        }
        release.consumed = true;
        VM_ReleaseItem(sp);
        sp += 16;
    }
    return EnterTarget(sp, exec, code, skip);
}

VM_HANDLER(DoPopEnv)
{
    (void)operand;
    if (!VM_StackHolds(exec, sp, 3 * kEntry)) {
        VM_Error(exec, "DoPopEnv :: no with statement to leave");
        return sp;
    }
    const intptr_t top = Entry(sp);
    if (((word >> 16) & 0xFF) == 0xF0) {
        // Leaving the block early.
        if (top == kArrayMark) {
            FreeArray(sp);
            sp += 3 * kEntry;
        } else {
            while (Entry(sp) != 0 && VM_StackHolds(exec, sp, 3 * kEntry))
                sp += kEntry;
            sp += kEntry;
        }
        return Restore(sp, exec);
    }
    const int32_t body = VM_BranchTarget(word, exec->currentPc);
    if (top == kArrayMark) {
        auto* cursor = reinterpret_cast<CInstance**>(Entry(sp + kEntry)) - 1;
        if (CInstance* next = *cursor) {
            SetEntry(sp + kEntry, cursor);
            exec->self = next;
            VM_Jump(exec, body);
            return sp;
        }
        FreeArray(sp);
        return Restore(sp + 3 * kEntry, exec);
    }
    sp += kEntry;
    if (top != 0) {
        exec->self = reinterpret_cast<CInstance*>(top);
        VM_Jump(exec, body);
        return sp;
    }
    return Restore(sp, exec);
}
