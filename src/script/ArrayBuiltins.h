// The array builtins: thin adapters over ArrayOps and the core's element
// access, registered by InitMathFunctions in its order; and the direct form
// of array_get that compiled game code calls.
#pragma once
#include "core/BuiltinArgs.h"

KILN_BUILTIN(array_length);
KILN_BUILTIN(array_length_2d);
KILN_BUILTIN(array_height_2d);
KILN_BUILTIN(array_get);
KILN_BUILTIN(array_set);
KILN_BUILTIN(array_set_pre);
KILN_BUILTIN(array_set_post);
KILN_BUILTIN(array_get_2D);
KILN_BUILTIN(array_set_2D);
KILN_BUILTIN(array_set_2D_pre);
KILN_BUILTIN(array_set_2D_post);
KILN_BUILTIN(array_equals);
KILN_BUILTIN(array_create);
KILN_BUILTIN(array_copy);
KILN_BUILTIN(array_resize);
KILN_BUILTIN(array_push);
KILN_BUILTIN(array_pop);
KILN_BUILTIN(array_insert);
KILN_BUILTIN(array_delete);
KILN_BUILTIN(array_sort);
KILN_BUILTIN(array_set_owner);  // "@@array_set_owner@@"

// array_get for compiled code: value may be a pointer to the variable that
// holds the array; anything but an array gives undefined without an error.
// With create, the element is made (growing the array) and result becomes a
// pointer to it.
RValue& DirectCall_ArrayGet(RValue& result, RValue* value, int32_t index, bool create);
