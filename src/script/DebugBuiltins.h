// Builtins that report to the developer: the script call stack and
// show_debug_message.
#pragma once
#include "script/Function.h"

// An array of "name" / "name:line" texts of the call stack, innermost first,
// at most the first argument (100 by default) of them, then the real 0.
void debug_get_callstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Prints the value's text on the game console (in pieces of 1,023 bytes when long).
void show_debug_message(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ShowDebugMessage(const RValue* value);
