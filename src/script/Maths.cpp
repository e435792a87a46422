/*
 * Numeric work for the builtins. The comparison epsilon lives in g_RValueOpsState and is shared
 * with every real comparison of the runtime; trigonometry snaps tiny results to 0 through it.
 * Inverse sine and cosine pass through ArcDomain, which clamps near-domain inputs and otherwise
 * raises the builtin's error, after which the caller returns 0. Integer draws join two generator
 * outputs into a 63-bit value and reduce it modulo an unsigned span, so no int64 range overflows.
 * Geometry works in degrees with y growing downwards.
 */
#include "script/Maths.h"

#include "core/RValueOps.h"
#include "core/Random.h"
#include "host/HostClock.h"
#include "script/RuntimeError.h"
#include "script/UnstableSort.h"

#include <cmath>

namespace {

// Accepts x within the epsilon of [-1, 1] and clamps it there; anything else
// (NaN too) raises the builtin's error.
bool ArcDomain(double* x, const char* message)
{
    double e = g_RValueOpsState.compareEpsilon;
    // With the starting epsilon 0.00001, 1.000005 passes and is clamped to 1 so asin stays
    // defined, while 1.1 raises the error. The negated test also sends NaN to the error, because
    // every comparison with NaN is false.
    if (!(*x >= -1.0 - e && *x <= 1.0 + e)) {
        RuntimeError("%s", message);
        return false;
    }
    if (*x > 1.0) *x = 1.0;
    if (*x < -1.0) *x = -1.0;
    return true;
}

constexpr const char* kArcSinError = "Error in function arcsin().";
constexpr const char* kArcCosError = "Error in function arccos().";

// A value below 2^63 from two draws: the first gives the low 32 bits, the
// second the high ones, the top bit cleared.
uint64_t Draw63()
{
    uint64_t low = Random_Next();
    uint64_t high = Random_Next();
    // The first draw is always the low half. Swapping the two draws would change every value a
    // given seed produces.
    return ((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull;
}

// A draw modulo the magnitude; 0 stands for 2^64 (the whole range).
uint64_t DrawBelow(uint64_t magnitude)
{
    uint64_t v = Draw63();
    // A magnitude of 6 gives 0..5. A magnitude of 0 only comes from a span that wraps to 2^64, and
    // then the 63-bit value is returned whole.
    return magnitude == 0 ? v : v % magnitude;
}

// Keeps the integer part of v when the fraction is negligible, so that
// directions on the axes give whole lengths.
float SnapToInteger(float v)
{
    float whole = std::trunc(v);
    // lengthdir_x(10, 90): the float cosine of 90 degrees is about -4.4e-8, times 10 about
    // -4.4e-7, which is within 0.0001 of its truncation and so snaps to zero.
    return std::fabs(v - whole) < 0.0001f ? whole : v;
}

}  // namespace

double Math_GetEpsilon() { return g_RValueOpsState.compareEpsilon; }

void Math_SetEpsilon(double e)
{
    if (!(e >= 0.0 && e < 1.0)) return;
    // The epsilon is process state, so a new value changes every real comparison of the runtime as
    // well as Math_Snap here.
    g_RValueOpsState.compareEpsilon = e == 0.0 ? 0.00000000001 : e;
}

// sin(kMathPi) is about 1.2e-16, below 0.00001, so Math_Sin returns exactly 0.
double Math_Snap(double r) { return std::fabs(r) < g_RValueOpsState.compareEpsilon ? 0.0 : r; }

double Math_DegToRad(double x) { return x * kMathPi / 180.0; }
double Math_RadToDeg(double x) { return x * 180.0 / kMathPi; }

double Math_Sin(double x) { return Math_Snap(std::sin(x)); }
double Math_Cos(double x) { return Math_Snap(static_cast<double>(std::cos(static_cast<float>(x)))); }
double Math_Tan(double x) { return Math_Snap(std::tan(x)); }

double Math_ArcSin(double x)
{
    // Out of domain, the error has already been raised and 0 is returned; in domain, x has already
    // been clamped to [-1, 1].
    if (!ArcDomain(&x, kArcSinError)) return 0.0;
    return Math_Snap(std::asin(x));
}

double Math_ArcCos(double x)
{
    if (!ArcDomain(&x, kArcCosError)) return 0.0;
    return Math_Snap(std::acos(x));
}

double Math_ArcTan(double x) { return Math_Snap(std::atan(x)); }
double Math_ArcTan2(double y, double x) { return Math_Snap(std::atan2(y, x)); }

double Math_DSin(double x) { return Math_Snap(std::sin(Math_DegToRad(x))); }
double Math_DCos(double x) { return Math_Snap(std::cos(Math_DegToRad(x))); }
double Math_DTan(double x) { return Math_Snap(std::tan(Math_DegToRad(x))); }

double Math_DArcSin(double x)
{
    if (!ArcDomain(&x, kArcSinError)) return 0.0;
    // Snapping comes after the conversion to degrees, so the epsilon is measured in degrees here.
    return Math_Snap(Math_RadToDeg(std::asin(x)));
}

double Math_DArcCos(double x)
{
    if (!ArcDomain(&x, kArcCosError)) return 0.0;
    return Math_Snap(Math_RadToDeg(std::acos(x)));
}

double Math_DArcTan(double x) { return Math_Snap(Math_RadToDeg(std::atan(x))); }
double Math_DArcTan2(double y, double x) { return Math_Snap(Math_RadToDeg(std::atan2(y, x))); }

double Math_Abs(double x) { return std::fabs(x); }
// NaN fails both tests and gives -1.
double Math_Sign(double x) { return x > 0.0 ? 1.0 : (x == 0.0 ? 0.0 : -1.0); }
double Math_Floor(double x) { return std::floor(x); }
double Math_Ceil(double x) { return std::ceil(x); }
// The fraction keeps the sign of x: frac(-2.75) is -0.75.
double Math_Frac(double x) { return x - std::trunc(x); }

double Math_Round(double x)
{
    // nearbyint rounds in the current rounding mode, to nearest with ties to even by default: 2.5
    // gives 2 and 3.5 gives 4.
    double r = std::nearbyint(x);
    // The negated range test also catches NaN and infinities, so the int64 cast below only ever
    // sees values it can hold.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0.0;
    return static_cast<double>(static_cast<int64_t>(r));
}

double Math_Sqr(double x) { return x * x; }

double Math_Sqrt(double x)
{
    // NaN is checked first so it gets its own message; NaN < 0.0 is false and would slip past the
    // next test.
    if (std::isnan(x)) {
        RuntimeError("Cannot apply sqrt to NaN");
        return 0.0;
    }
    if (x < 0.0) {
        RuntimeError("Cannot apply sqrt to negative number.");
        return 0.0;
    }
    return std::sqrt(x);
}

double Math_Exp(double x) { return std::exp(x); }
double Math_Ln(double x) { return std::log(x); }
// log2 as a ratio of natural logs: log2(8) is 2.0794 / 0.6931, which is 3 up to rounding.
double Math_Log2(double x) { return std::log(x) / std::log(2.0); }
double Math_Log10(double x) { return std::log10(x); }
double Math_Power(double x, double n) { return std::pow(x, n); }
// The base comes first: logn(2, 8) is 3.
double Math_LogN(double n, double x) { return std::log(x) / std::log(n); }

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    float dx = x2 - x1;
    float dy = y2 - y1;
    if (dx != 0.0f) {
        float a = std::atan2(dy, dx) * 180.0f / kMathPiF;
        // atan2 gives counterclockwise angles with y up. Negating them, and taking 360 minus the
        // positive ones, gives 0..360 with y down: dx 1, dy 1 gives 45, returned as 315.
        return a <= 0.0f ? -a : 360.0f - a;
    }
    // With dx 0, straight down (dy > 0) is 270 and straight up is 90; equal points give 0.
    if (dy > 0.0f) return 270.0f;
    if (dy < 0.0f) return 90.0f;
    return 0.0f;
}

float Math_PointDistance(float x1, float y1, float x2, float y2)
{
    float dx = x2 - x1;
    float dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2)
{
    float dx = x2 - x1;
    float dy = y2 - y1;
    float dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Math_LengthDirX(float length, float direction)
{
    return SnapToInteger(length * std::cos(direction * kMathPiF / 180.0f));
}

float Math_LengthDirY(float length, float direction)
{
    // The sine is negated because y grows downwards: lengthdir_y(10, 90) is -10.
    return SnapToInteger(-(length * std::sin(direction * kMathPiF / 180.0f)));
}

double Math_DotProduct(double x1, double y1, double x2, double y2) { return x1 * x2 + y1 * y2; }

double Math_DotProduct3D(double x1, double y1, double z1, double x2, double y2, double z2)
{
    return x1 * x2 + y1 * y2 + z1 * z2;
}

float Math_DotProductNormalised(float x1, float y1, float x2, float y2)
{
    float lengths = std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1);
    return (x1 * x2 + y1 * y2) / lengths;
}

float Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2)
{
    float lengths = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    return (x1 * x2 + y1 * y2 + z1 * z2) / lengths;
}

// The +540 keeps the second fmod's dividend positive, so the result lands in [-180, 180): a 10, b
// 350 gives -340, then 200, then 20.
float Math_AngleDifference(float a, float b) { return std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f; }

double Math_Clamp(double value, double lo, double hi)
{
    double v = value < lo ? lo : value;
    // lo is applied first and hi last, so when lo > hi the result is hi: clamp(5, 10, 0) gives 0.
    return hi < v ? hi : v;
}

// t is not limited to 0..1: lerp(0, 10, 1.5) is 15.
double Math_Lerp(double a, double b, double t) { return a + t * (b - a); }

double Math_Median(double* values, int count)
{
    if (values == nullptr || count <= 0) return 0.0;
    Sort_Unstable(values, static_cast<size_t>(count), [](double a, double b) {
        double d = a - b;
        return d < 0.0 ? -1 : (d == 0.0 ? 0 : 1);
    });
    // For an even count the upper middle is taken: 9, 1, 3, 2 sort to 1, 2, 3, 9, and index 2
    // gives 3.
    return values[count / 2];
}

int64_t Random_Int64(int64_t n)
{
    if (n == 0) return 0;
    // Negating through uint64 means INT64_MIN gets the magnitude 2^63 without overflow.
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    auto r = static_cast<int64_t>(DrawBelow(magnitude));
    // The draw is below the magnitude and takes the sign of n, so Random_Int64(-5) gives -4..0.
    return n < 0 ? -r : r;
}

// A negative x gives results on the negative side of 0.
double Math_Random(double x) { return Random_Real(1.0) * x; }

double Math_RandomRange(double a, double b)
{
    double lo = b > a ? a : b;
    // The order of a and b does not matter: random_range(5, 2) starts at 2 and adds the draw times
    // 3.
    return lo + Random_Real(1.0) * std::fabs(a - b);
}

double Math_IRandom(int64_t n)
{
    // The span is |n| + 1 values, counted unsigned so that no n overflows.
    if (n >= 0) return static_cast<double>(static_cast<int64_t>(DrawBelow(static_cast<uint64_t>(n) + 1)));
    // irandom(-3) draws below 4 and negates the draw, giving -3..0; a zero draw comes back as
    // -0.0.
    uint64_t magnitude = 0 - static_cast<uint64_t>(n);
    return -static_cast<double>(DrawBelow(magnitude + 1));
}

double Math_IRandomRange(int64_t a, int64_t b)
{
    int64_t lo = a < b ? a : b;
    int64_t hi = a < b ? b : a;
    // Unsigned arithmetic keeps the span from overflowing. For INT64_MIN..INT64_MAX it wraps to 0,
    // which DrawBelow takes as the whole range. irandom_range(3, -2) has lo -2 and span 6, giving
    // -2..3.
    uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(lo) + DrawBelow(span)));
}

int Math_ChooseIndex(int count)
{
    if (count <= 0) return 0;
    int k = static_cast<int>(std::floor(static_cast<float>(Random_Int(count))));
    // Whatever Random_Int and the float round trip give, the clamp keeps k at most count - 1;
    // count 3 allows 0, 1 or 2.
    return k > count - 1 ? count - 1 : k;
}

uint32_t Math_Randomise()
{
    // The clock's raw reading: time since start plus the start itself.
    int64_t t = Host_ClockMicros();
    auto low = static_cast<uint32_t>(static_cast<uint64_t>(t));
    auto high = static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32);
    // The 64-bit reading is folded into 32 bits: the sum of its halves, xored with bits 16 to 31
    // and with the low half shifted left by 16.
    uint32_t seed = (high + low) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^ (low << 16);
    Random_SetSeed(seed);
    // The returned seed is the value random_set_seed would need to replay the same draws.
    return seed;
}
