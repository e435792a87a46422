// Turns a method value back into the function id it runs: 100000 + the
// script's index for a game script, the row of the builtin table for a
// builtin, -1 otherwise (not a method, or a method of something else).
#pragma once
#include "core/RValue.h"

#include <cstdint>

int32_t Function_IndexOfMethod(const RValue* method);
