// The instruction handlers, one family per file:
//   VMVariables.cpp  push, push.l, push.g, push.b, push.i, pop, dup, popz
//   VMCall.cpp       call (builtin, script, extension, method values)
//   VM_Exec.cpp      ret, exit (with the run and the frames; VMLoop.cpp: the loop)
//   VMArithmetic.cpp the arithmetic and bitwise instructions (typed rules)
//   VMCompare.cpp    compare and convert (typed rules)
//   VMJavaScript.cpp the JavaScript rules of all of them
//   VMBranch.cpp     b, bt, bf (and the message pump of long loops)
//   VMWith.cpp       pushenv, popenv
//   VMExtended.cpp   the extended instructions (VMBreakpoints.cpp: the break)
// VMHandlerTable.cpp puts them in the 32 slots and picks the pre-resolved
// forms.
#pragma once
#include "script/vm/VMBuffer.h"

#define VM_HANDLER(name) uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)

VM_HANDLER(DoPush);
VM_HANDLER(DoPushLocal);
VM_HANDLER(DoPushGlobal);
VM_HANDLER(DoPushBuiltin);
VM_HANDLER(DoPushI);
VM_HANDLER(DoPop);
VM_HANDLER(DoDup);
VM_HANDLER(DoConv);
VM_HANDLER(DoMul);
VM_HANDLER(DoDiv);
VM_HANDLER(DoRem);
VM_HANDLER(DoMod);
VM_HANDLER(DoAdd);
VM_HANDLER(DoSub);
VM_HANDLER(DoAnd);
VM_HANDLER(DoOr);
VM_HANDLER(DoXor);
VM_HANDLER(DoNeg);
VM_HANDLER(DoNot);
VM_HANDLER(DoShl);
VM_HANDLER(DoShr);
VM_HANDLER(DoSet);
VM_HANDLER(DoB);
VM_HANDLER(DoBT);
VM_HANDLER(DoBF);
VM_HANDLER(DoCall);
VM_HANDLER(DoPushEnv);
VM_HANDLER(DoPopEnv);
VM_HANDLER(DoRet);
VM_HANDLER(DoExit);
VM_HANDLER(DoPopNull);
VM_HANDLER(DoBreak);

// Pre-resolved forms (same behaviour as the general handler's path).
VM_HANDLER(VM_FastPopLocal);
VM_HANDLER(VM_FastConvIntToVar);
VM_HANDLER(VM_FastCallBuiltin);
VM_HANDLER(VM_FastCallScript);
