// The script builtins: running a script or builtin by id, with its arguments
// given one by one or in an array, and asking whether a script exists and
// what it is called.
#pragma once
#include "script/Function.h"

// Registers the script builtins in their table order (part of the resource
// module's registration).
void Script_AddFunctions();

void script_execute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void script_execute_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void script_exists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void script_get_name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
