// The numeric work of game code: the comparison epsilon that every real
// comparison of the script runtime uses, trigonometry with its snapping of
// tiny results, rounding, geometry in degrees with y growing downwards,
// aggregates and the random draws over the core generator.
//
// Functions named after a builtin compute exactly what it returns; those that
// can fail raise the builtin's runtime error and give 0.
#pragma once
#include <cstdint>

constexpr double kMathPi = 3.141592653589793;
constexpr float kMathPiF = 3.1415927f;

// The comparison epsilon (0.00001 at start; the process keeps it across
// game restarts). Setting accepts 0 <= e < 1 only (0 is stored as 1e-11) and
// ignores everything else.
double Math_GetEpsilon();
void Math_SetEpsilon(double e);
// r, or exactly 0 when |r| is below the epsilon.
double Math_Snap(double r);

double Math_DegToRad(double x);
double Math_RadToDeg(double x);

// Trigonometry in radians (sin, cos, tan snapped; cos in single precision).
double Math_Sin(double x);
double Math_Cos(double x);
double Math_Tan(double x);
double Math_ArcSin(double x);
double Math_ArcCos(double x);
double Math_ArcTan(double x);
double Math_ArcTan2(double y, double x);
// The same in degrees.
double Math_DSin(double x);
double Math_DCos(double x);
double Math_DTan(double x);
double Math_DArcSin(double x);
double Math_DArcCos(double x);
double Math_DArcTan(double x);
double Math_DArcTan2(double y, double x);

// Rounding, powers and logarithms.
double Math_Abs(double x);
double Math_Sign(double x);
double Math_Floor(double x);
double Math_Ceil(double x);
double Math_Frac(double x);
// To the nearest integer, ties to even; NaN, infinities and values beyond
// the 64-bit range give 0.
double Math_Round(double x);
double Math_Sqr(double x);
double Math_Sqrt(double x);
double Math_Exp(double x);
double Math_Ln(double x);
double Math_Log2(double x);
double Math_Log10(double x);
double Math_Power(double x, double n);
double Math_LogN(double n, double x);

// Geometry (single precision where the builtins compute in it).
float Math_PointDirection(float x1, float y1, float x2, float y2);
float Math_PointDistance(float x1, float y1, float x2, float y2);
float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2);
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
double Math_DotProduct(double x1, double y1, double x2, double y2);
double Math_DotProduct3D(double x1, double y1, double z1, double x2, double y2, double z2);
float Math_DotProductNormalised(float x1, float y1, float x2, float y2);
float Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2);
float Math_AngleDifference(float a, float b);
double Math_Clamp(double value, double lo, double hi);
double Math_Lerp(double a, double b, double t);

// The upper middle of the values (sorted in place); 0 for none.
double Math_Median(double* values, int count);

// Random draws over the core generator.
// Two draws as a 63-bit value taken modulo |n| with the sign of n (0 for 0).
int64_t Random_Int64(int64_t n);
double Math_Random(double x);
double Math_RandomRange(double a, double b);
// 0..n inclusive (n..0 for a negative n).
double Math_IRandom(int64_t n);
// min(a, b)..max(a, b) inclusive.
double Math_IRandomRange(int64_t a, int64_t b);
// An index 0..count-1 drawn uniformly (0 for no choice).
int Math_ChooseIndex(int count);
// Seeds the generator from the clock and returns the seed.
uint32_t Math_Randomise();
