// Breakpoints in bytecode: the debugger arms one by writing the break word
// 0xFFFF0000 over an instruction word and keeps the word it replaced. When the
// break runs, the interpreter decides whether to pause (hands the run to the
// debugger's paused loop), puts every replaced word back, runs the replaced
// instruction, and arms every breakpoint again.
#pragma once
#include <cstdint>

struct VMExec;
class CCode;
class VMBuffer;

constexpr uint32_t VM_BREAK_WORD = 0xFFFF0000u;
constexpr int VM_MAX_BREAKPOINTS = 256;

// Arms a breakpoint over the instruction that starts at `offset` of the
// buffer's code. With a condition (compiled watch code) it pauses only when
// the condition's result exceeds 0.5 or its evaluation fails. False when the
// offset starts no instruction or the table is full.
bool VM_ArmBreakpoint(VMBuffer* buffer, int32_t offset, CCode* condition);
// Puts the replaced word back and forgets the breakpoint.
bool VM_DisarmBreakpoint(VMBuffer* buffer, int32_t offset);
void VM_DisarmAllBreakpoints();
int VM_BreakpointCount();
// The instruction word a breakpoint armed at `address` replaced; `word` (what
// lies there) when none is armed there.
uint32_t VM_WordUnderBreak(const uint8_t* address, uint32_t word);
// Whether a break re-arms the breakpoints after running the replaced
// instruction (on unless the debugger steps).
void VM_SetBreakpointRearm(bool rearm);

// The debugger link's paused loop: it returns when the debugger resumes.
// Null while no link is active: a break then pauses nothing.
using VMPausedLoop = void (*)(VMExec* exec);
void VM_SetPausedLoop(VMPausedLoop loop);

// The debugger link's check before every instruction: while one is set,
// runs take the debug loop (VM_RunDebug), which asks it before each
// instruction; true pauses there (the paused loop runs, then the
// instruction). Null: the normal loop.
using VMDebugCheck = bool (*)(VMExec* exec);
void VM_SetDebugCheck(VMDebugCheck check);
VMDebugCheck VM_GetDebugCheck();

// The debug loop: the normal loop's work one instruction at a time through
// the handlers, with the check before each. Returns the stack top.
uint8_t* VM_RunDebug(VMExec* exec, uint8_t* sp);

// The break sub-operation: returns the new stack top.
uint8_t* VM_Breakpoint(uint8_t* sp, VMExec* exec);
