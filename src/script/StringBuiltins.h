// The string builtins that need more than a module call: thin adapters over
// StringOps, registered by InitMathFunctions in its order (the others are
// made there straight from StringOps with Adapted).
#pragma once
#include "core/BuiltinArgs.h"

KILN_BUILTIN(string_);  // "string"
KILN_BUILTIN(string_format);
KILN_BUILTIN(string_set_byte_at);
KILN_BUILTIN(string_repeat);
KILN_BUILTIN(string_hash_to_newline);
