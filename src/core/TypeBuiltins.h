// The type-test builtins of the maths module.
#pragma once
#include "script/Function.h"

// Sets the result to the name of the argument's kind; an unset argument is a runtime error.
void typeof_(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives "instance", "accessor", "function", "weakref", or a struct's class name without its
// "ksn_Script_" prefix. Anonymous structs give "struct", and non-objects leave the result
// unchanged.
void instanceof (RValue & result, CInstance* self, CInstance* other, int argc, RValue* args);
// Converts the argument with RValue_ToInt64 and returns it as a 64-bit integer.
void int64(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// is_<kind>: whether the argument's whole kind word is that kind.
void is_array(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_bool(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_int32(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_int64(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_ptr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_real(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_undefined(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_vec3(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_vec4(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// True for every object kind except instances.
void is_struct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// True for objects that are callable.
void is_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reals, 32- and 64-bit integers and booleans count as numeric.
void is_numeric(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// True for a 4x4 vector value or a 16-element array of numeric elements.
void is_matrix(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Both read the argument through VTGetReal with errors suppressed; an unconvertible value reads as
// 0.
void is_nan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void is_infinity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
