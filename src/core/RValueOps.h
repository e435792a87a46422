// Comparison of values and the operator errors; the compound operators
// themselves are members of RValue.
#pragma once
#include "core/RValue.h"

struct RValueOpsState {
    // Two numbers compare equal when they differ by at most this (0.00001 at start).
    double compareEpsilon = 0.00001;
};
extern RValueOpsState g_RValueOpsState;

// -1 less, 0 equal, 1 greater (or unequal), -2 incomparable (undefined
// against a number or an object). With `report` set, unreadable texts and
// arrays used as numbers raise runtime errors.
int RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool report);

// Reports "invalid type for <op> lhs=... rhs=..." as a runtime error.
void RValue_TypeError(const char* op, const RValue* left, const RValue* right);
