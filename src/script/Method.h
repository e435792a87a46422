// Method values: creating them for compiled functions, calling a method
// value (or a plain function id) from compiled code and the runtime, and the
// locals struct of a bytecode call.
#pragma once
#include "core/RValue.h"

class CInstance;
class CScriptRef;
class VTObjectBase;
using CompiledScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

// out (fresh storage) becomes an Object holding a new method object with no function.
CScriptRef* Method_CreateEmpty(RValue* out);
// out (fresh storage) becomes a method value for a compiled function, bound to
// selfStruct when given, linked to the script whose compiled entry it is
// (its static struct; the constructor flag of a constructor script).
CScriptRef* Method_Create(RValue* out, CompiledScriptFunction function, VTObjectBase* selfStruct);
// Calls a method value, or a number taken as a function id (a builtin index,
// or 100000 + a script index). The result is released and made undefined
// before the call; a value that cannot be called is a runtime error.
RValue& Method_Call(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& method, RValue** args);
// The locals struct of one bytecode call.
VTObjectBase* Locals_Create(int32_t slotCount);
// The scope a locals struct is nested in (a method's scope struct, or the
// locals of the function that made the method); null for none.
VTObjectBase* Locals_GetEnclosing(const VTObjectBase* locals);
void Locals_SetEnclosing(VTObjectBase* locals, VTObjectBase* enclosing);
