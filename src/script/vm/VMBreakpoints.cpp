/*
 * Keeps a fixed table of armed breakpoints, each holding its address, its buffer and offset, the
 * instruction word it overwrote and an optional condition. Arming writes the break word and
 * re-resolves that instruction's handler, so dispatch reaches VM_Breakpoint; disarming writes the
 * saved word back and re-resolves again. At a break, VM_Breakpoint decides whether to pause and
 * hand the run to the paused loop, then RunUnderBreak restores every saved word, runs the original
 * instruction and re-arms when rearm is set. VM_RunDebug steps one instruction at a time and asks
 * the debug check before each. The whole state is listed with KILN_STATE_TYPE and written out by
 * VMBreakpoints_WriteState.
 */
#include "script/vm/VMBreakpoints.h"

#include "core/BuiltinArgs.h"
#include "core/GameRules.h"
#include "core/JSException.h"
#include "core/ModuleStates.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMOps.h"
#include "script/vm/VMTry.h"

#include <cstring>

namespace {

// The offset is relative to buffer->code and is used to re-resolve that instruction's handler.
struct Breakpoint {
    uint8_t* address;
    VMBuffer* buffer;
    int32_t offset;
    uint32_t replaced;
    CCode* condition;
};
KILN_STATE_TYPE(Breakpoint, address, buffer, offset, replaced, condition)

struct VMBreakpointsState {
    Breakpoint table[VM_MAX_BREAKPOINTS];
    // Only table[0, count) is live.
    int count = 0;
    bool rearm = true;
    VMPausedLoop pausedLoop = nullptr;
    VMDebugCheck debugCheck = nullptr;
};
VMBreakpointsState s_state;
KILN_STATE_TYPE(VMBreakpointsState, table, count, rearm, pausedLoop, debugCheck)

void Write(uint8_t* address, uint32_t word) { std::memcpy(address, &word, 4); }

// The search is linear and by address, so buffers that share one code block also share its
// breakpoints.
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
    // Errors are suppressed during the evaluation, and pending is cleared first so that only this
    // evaluation's failure counts.
    const bool savedSuppressed = g_RuntimeErrorState.suppressed;
    g_RuntimeErrorState.suppressed = true;
    g_RuntimeErrorState.pending = false;
    RValue result = RValue_Real(0);
    VM_Exec(condition, exec->self, exec->other, &result, nullptr, 0, nullptr);
    const bool failed = g_RuntimeErrorState.pending;
    g_RuntimeErrorState.pending = false;
    g_RuntimeErrorState.suppressed = savedSuppressed;
    // A result of 0.5 does not pause, but 0.6 does.
    const bool holds = failed || RValue_ToReal(&result) > 0.5;
    RValue_Free(&result);
    return holds;
}

}  // namespace

bool VM_ArmBreakpoint(VMBuffer* buffer, int32_t offset, CCode* condition)
{
    // The offset must be word-aligned and start an instruction. For example, offset 8 fails when
    // the instruction at 4 carries an 8-byte operand, because offsetMap[2] is -1.
    if (buffer == nullptr || !buffer->PrepareHandlers() || offset < 0 || offset + 4 > buffer->length ||
        offset % 4 != 0 || buffer->offsetMap[offset / 4] < 0)
        return false;
    uint8_t* address = buffer->code + offset;
    // Arming an address again only swaps the condition, so the word kept in replaced stays the
    // original instruction and never becomes the break word.
    if (Breakpoint* existing = Find(address)) {
        existing->condition = condition;
        return true;
    }
    if (s_state.count >= VM_MAX_BREAKPOINTS) return false;
    uint32_t word;
    // The original word is saved before the break word overwrites it.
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
    // Every word is written back before any handler is re-resolved, so each one resolves from its
    // original instruction.
    RestoreAll();
    for (int i = 0; i < s_state.count; ++i)
        Rehandle(s_state.table[i]);
    s_state.count = 0;
}

int VM_BreakpointCount() { return s_state.count; }

uint32_t VM_WordUnderBreak(const uint8_t* address, uint32_t word)
{
    // Any word other than the break word is returned without a search.
    if (word != VM_BREAK_WORD) return word;
    const Breakpoint* entry = Find(address);
    return entry != nullptr ? entry->replaced : word;
}
void VM_SetBreakpointRearm(bool rearm) { s_state.rearm = rearm; }
void VM_SetPausedLoop(VMPausedLoop loop) { s_state.pausedLoop = loop; }

void VM_SetDebugCheck(VMDebugCheck check) { s_state.debugCheck = check; }
VMDebugCheck VM_GetDebugCheck() { return s_state.debugCheck; }

namespace {

// Runs the instruction a breakpoint lies over, with every replaced word back
// in place meanwhile.
uint8_t* RunUnderBreak(uint8_t* sp, VMExec* exec, uint8_t* at)
{
    RestoreAll();
    const int32_t pc = exec->currentPc;
    const uint32_t word = VM_Load<uint32_t>(at);
    // pc is set past the original instruction before its handler runs, so a branch inside the
    // handler can still redirect it.
    exec->pc = pc + VM_InstructionLength(word);
    // The general table is used because the buffer's own handler slot was resolved for the break
    // word and would run the break again.
    sp = VM_HandlerTable[VM_Opcode(word) & 0x1F](word, sp, at + 4, exec);
    if (s_state.rearm) ArmAll();
    return sp;
}

}  // namespace

uint8_t* VM_Breakpoint(uint8_t* sp, VMExec* exec)
{
    uint8_t* const at = const_cast<uint8_t*>(VM_CodeBytes(exec)) + exec->currentPc;
    Breakpoint* entry = Find(at);
    const bool armed = entry != nullptr;
    // Under older rules a condition is ignored. A break word with no entry always pauses.
    const bool pause =
        !g_NewerRules || entry == nullptr || entry->condition == nullptr || ConditionHolds(entry->condition, exec);
    if (pause && s_state.pausedLoop != nullptr) {
        // heldSp gives the paused loop the stack top for the time of the pause.
        exec->heldSp = sp;
        s_state.pausedLoop(exec);
        exec->heldSp = nullptr;
    }
    // A break word nobody armed (compiled into the code) has no instruction
    // under it: the run goes on after it.
    if (!armed) return sp;
    // The table may have changed while paused: what lies at the address now
    // decides.
    if (Find(at) != nullptr) return RunUnderBreak(sp, exec, at);
    // Lifted while paused: the instruction is back in its place.
    const uint32_t word = VM_Load<uint32_t>(at);
    exec->pc = exec->currentPc + VM_InstructionLength(word);
    return VM_HandlerTable[VM_Opcode(word) & 0x1F](word, sp, at + 4, exec);
}

uint8_t* VM_RunDebug(VMExec* exec, uint8_t* sp)
{
    for (;;) {
        g_VMExecState.currentExec = exec;
        // The run ends at top level or when abandoned, and pc is clamped to the code length.
        if (exec->pc >= VM_Length(exec)) {
            if (exec->abandoned || exec->depth == 0) {
                exec->pc = VM_Length(exec);
                return sp;
            }
            // A function whose code ends without ret gives its caller the real 0.
            sp = VM_PopCallFrame(sp, exec);
            // The real 0 takes the slot just below the caller's stack top.
            sp -= sizeof(RValue);
            VM_StoreValue(sp, RValue_Real(0));
        } else {
            const int32_t index = exec->insn;
            const int32_t offset = exec->buffer->ops[index].offset;
            uint8_t* const at = exec->buffer->code + offset;
            // currentPc, insn and pc are set before the handler runs, because handlers read them
            // for branches and calls.
            exec->currentPc = offset;
            exec->insn = index + 1;
            uint32_t word = VM_Load<uint32_t>(at);
            exec->pc = offset + VM_InstructionLength(word);
            if (s_state.debugCheck != nullptr && s_state.debugCheck(exec)) {
                if (s_state.pausedLoop != nullptr) {
                    exec->heldSp = sp;
                    s_state.pausedLoop(exec);
                    exec->heldSp = nullptr;
                }
                // currentExec is set again here in case the paused loop changed it.
                g_VMExecState.currentExec = exec;
                // A breakpoint armed over this instruction meanwhile is not
                // a second pause: its instruction runs.
                word = VM_Load<uint32_t>(at);
                // Both tests are needed: the break word alone may be compiled into the code with
                // no entry behind it.
                if (word == VM_BREAK_WORD && Find(at) != nullptr)
                    sp = RunUnderBreak(sp, exec, at);
                else
                    sp = exec->buffer->handlers[index](word, sp, at + 4, exec);
            } else {
                sp = exec->buffer->handlers[index](word, sp, at + 4, exec);
            }
            g_VMExecState.currentExec = exec;
            // When the catching handler belongs to another context, control returns so that
            // context can unwind; otherwise the run resumes at its own handler.
            if (g_JSExceptionState.unwinding) {
                if (g_JSExceptionState.handlerContext != exec) return sp;
                sp = VM_ResumeAtHandler(exec);
            }
        }
        // Before the next instruction, the stack is grown once the top falls below stackLow.
        if (sp < exec->stackLow) sp = VM_EnsureStack(exec, sp, 0);
    }
}

void VMBreakpoints_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
