// The interpreter's entry as method calls use it. This is the seam where the
// bytecode interpreter plugs in: until it exists, a code object runs through
// its compiled function and bytecode runs nothing.
#pragma once
#include "core/RValue.h"

class CCode;
class CInstance;
class VTObjectBase;

// Runs the code object with its locals and arguments; the arguments object
// is passed on to code that asks for one. False when nothing could run.
bool VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, VTObjectBase* locals, int argc,
             RValue* args, int flags, VTObjectBase* arguments);

// Try blocks of bytecode: a try record hung on the current interpreter call
// frame, and the search for the innermost handler when a value is thrown.
// Without interpreter frames there is nothing to hook and no handler.
void VM_TryHook(int32_t catchOffset, int32_t finallyOffset);
void VM_TryUnhook();
// Transfers control to the innermost interpreter frame with a catch or
// finally target (setting the unwinding state); false when none has one.
bool VM_UnwindToHandler();
