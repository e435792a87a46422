// Try blocks of bytecode: the records hung on call frames, the search for the
// innermost handler across the running contexts, and the resumption there.
// (The throw itself and the pending value live in core/JSException.)
#pragma once
#include <cstdint>

struct VMCallFrame;
struct VMExec;

// A frame whose marker is wrong means the stack is corrupt: the program stops.
void VM_CheckFrame(const VMCallFrame* frame);
// Places the pending exception value below the handler's stack position,
// clears the unwinding flag and restores the argument state; returns the
// stack pointer to continue at.
uint8_t* VM_ResumeAtHandler(VMExec* exec);
