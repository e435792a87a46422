#include "script/vm/VMBreakpoints.h"

#include "core/BuiltinArgs.h"
#include "core/GameRules.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMExec.h"

#include <cstring>

namespace {

struct Breakpoint {
    uint8_t* address;
    VMBuffer* buffer;
    int32_t offset;
    uint32_t replaced;
    CCode* condition;
};

struct VMBreakpointsState {
    Breakpoint table[VM_MAX_BREAKPOINTS];
    int count = 0;
    bool rearm = true;
    VMPausedLoop pausedLoop = nullptr;
};
VMBreakpointsState s_state;

void Write(uint8_t* address, uint32_t word) { std::memcpy(address, &word, 4); }

Breakpoint* Find(const uint8_t* address)
{
    for (int i = 0; i < s_state.count; ++i)
        if (s_state.table[i].address == address) return &s_state.table[i];
    return nullptr;
}

void RestoreAll()
{
    for (int i = 0; i < s_state.count; ++i)
        Write(s_state.table[i].address, s_state.table[i].replaced);
}

void ArmAll()
{
    for (int i = 0; i < s_state.count; ++i)
        Write(s_state.table[i].address, VM_BREAK_WORD);
}

// The instruction's handler follows its word (the break word goes to the break).
void Rehandle(const Breakpoint& b) { b.buffer->ResolveHandlerAt(b.offset); }

// Whether a condition holds: its result exceeds 0.5, or it failed (the
// failure is forgotten).
bool ConditionHolds(CCode* condition, VMExec* exec)
{
    const bool savedSuppressed = g_RuntimeErrorState.suppressed;
    g_RuntimeErrorState.suppressed = true;
    g_RuntimeErrorState.pending = false;
    RValue result = RValue_Real(0);
    VM_Exec(condition, exec->self, exec->other, &result, nullptr, 0, nullptr);
    const bool failed = g_RuntimeErrorState.pending;
    g_RuntimeErrorState.pending = false;
    g_RuntimeErrorState.suppressed = savedSuppressed;
    const bool holds = failed || RValue_ToReal(&result) > 0.5;
    RValue_Free(&result);
    return holds;
}

}  // namespace

bool VM_ArmBreakpoint(VMBuffer* buffer, int32_t offset, CCode* condition)
{
    if (buffer == nullptr || !buffer->PrepareHandlers() || offset < 0 || offset + 4 > buffer->length ||
        offset % 4 != 0 || buffer->offsetMap[offset / 4] < 0)
        return false;
    uint8_t* address = buffer->code + offset;
    if (Breakpoint* existing = Find(address)) {
        existing->condition = condition;
        return true;
    }
    if (s_state.count >= VM_MAX_BREAKPOINTS) return false;
    uint32_t word;
    std::memcpy(&word, address, 4);
    s_state.table[s_state.count] = Breakpoint{address, buffer, offset, word, condition};
    Write(address, VM_BREAK_WORD);
    Rehandle(s_state.table[s_state.count++]);
    return true;
}

bool VM_DisarmBreakpoint(VMBuffer* buffer, int32_t offset)
{
    Breakpoint* entry = buffer != nullptr ? Find(buffer->code + offset) : nullptr;
    if (entry == nullptr) return false;
    Write(entry->address, entry->replaced);
    Rehandle(*entry);
    *entry = s_state.table[--s_state.count];
    return true;
}

void VM_DisarmAllBreakpoints()
{
    RestoreAll();
    for (int i = 0; i < s_state.count; ++i)
        Rehandle(s_state.table[i]);
    s_state.count = 0;
}

int VM_BreakpointCount() { return s_state.count; }
void VM_SetBreakpointRearm(bool rearm) { s_state.rearm = rearm; }
void VM_SetPausedLoop(VMPausedLoop loop) { s_state.pausedLoop = loop; }

uint8_t* VM_Breakpoint(uint8_t* sp, VMExec* exec)
{
    uint8_t* const at = const_cast<uint8_t*>(VM_CodeBytes(exec)) + exec->currentPc;
    Breakpoint* entry = Find(at);
    const bool pause =
        !g_NewerRules || entry == nullptr || entry->condition == nullptr || ConditionHolds(entry->condition, exec);
    if (pause && s_state.pausedLoop != nullptr) s_state.pausedLoop(exec);
    // A break word nobody armed (compiled into the code) has no instruction
    // under it: the run goes on after it.
    if (entry == nullptr) return sp;
    RestoreAll();
    const int32_t pc = exec->currentPc;
    const uint32_t word = VM_Load<uint32_t>(at);
    exec->pc = pc + VM_InstructionLength(word);
    sp = VM_HandlerTable[VM_Opcode(word) & 0x1F](word, sp, at + 4, exec);
    if (s_state.rearm) ArmAll();
    return sp;
}
