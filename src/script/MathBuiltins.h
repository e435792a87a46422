// InitMathFunctions: the maths module's registration of its builtins (maths,
// strings, arrays, and the type-test, method and weak-reference builtins of
// the core) in the order that fixes their table ids; and the plain entries
// that compiled game code calls instead of the builtin table.
#pragma once
#include "core/RValue.h"

#include <cstdint>

void InitMathFunctions();

// Direct-call forms: each computes what its builtin computes.
double DirectCall_Random(double x);
double DirectCall_IRandom(int64_t n);
double DirectCall_IRandomRange(int64_t a, int64_t b);
float DirectCall_LengthDirX(float length, float direction);
float DirectCall_LengthDirY(float length, float direction);
// result becomes a counted copy of the largest (smallest) of the values read
// as reals, the earliest on ties; the Real 0 for none.
RValue& DirectCall_Max(RValue& result, int count, RValue** values);
RValue& DirectCall_Min(RValue& result, int count, RValue** values);
