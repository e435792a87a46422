// The method and weak-reference builtins: method, method_get_index,
// method_get_self, weak_ref_create, weak_ref_alive, weak_ref_any_alive;
// InitMathFunctions registers them.
#pragma once
#include "script/Function.h"

// The work of the method builtin: out (fresh storage) becomes a method for
// the function (a method value, a builtin index or a script id) bound to the
// self that selfSpec names (undefined: none). Out stays undefined when there
// is nothing to bind; an instance id that names nothing is a runtime error.
void Method_Bind(RValue* out, CInstance* self, CInstance* other, const RValue* selfSpec, const RValue* function);

void method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void method_get_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void method_get_self(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void weak_ref_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void weak_ref_alive(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void weak_ref_any_alive(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
