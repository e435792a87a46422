// Comparison of values and the operator errors; the compound operators
// themselves are members of RValue.
#pragma once
#include "core/RValue.h"

#include <cmath>

struct RValueOpsState {
    // Two numbers compare equal when they differ by at most this (0.00001 at start).
    double compareEpsilon = 0.00001;
};
extern RValueOpsState g_RValueOpsState;

// -1 less, 0 equal, 1 greater (or unequal), -2 incomparable (undefined
// against a number or an object). With `report` set, unreadable texts and
// arrays used as numbers raise runtime errors.
int RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool report);

// The difference of two reals as comparisons take it: infinities of one sign
// differ by 0, any other NaN result by more than epsilon.
inline double RValue_RealDifference(double l, double r, double epsilon)
{
    double d = l - r;
    if (std::isnan(d)) d = (std::isinf(l) && std::isinf(r)) ? 0.0 : 2 * epsilon;
    return d;
}
// RValue_Compare of two reals (or bools), inline for callers that compare
// many numbers.
inline int RValue_CompareReals(double l, double r, double epsilon)
{
    const double d = RValue_RealDifference(l, r, epsilon);
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

// Reports "invalid type for <op> lhs=... rhs=..." as a runtime error.
void RValue_TypeError(const char* op, const RValue* left, const RValue* right);
