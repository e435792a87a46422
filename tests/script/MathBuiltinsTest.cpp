// The maths builtins as game code calls them: snapping, precision, domains,
// rounding, geometry, aggregates, the epsilon, the random draws, and the
// registration list that fixes every id.
#include "script/MathBuiltins.h"
#include "MathTestUtil.h"
#include "core/Random.h"
#include "script/Function.h"
#include "script/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using mathtest::Calls;
using mathtest::EpsilonScope;
using mathtest::R;

namespace {

// The double nearest pi, so sin(kPi) leaves a residue of about 1.2246e-16 instead of zero; the
// snapping and epsilon checks below depend on that residue.
constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Calls of builtins with real arguments and the real each must give exactly.
struct RealCase {
    const char* name;
    std::vector<double> args;
    double expected;
};

void ExpectReals(Calls& c, const std::vector<RealCase>& cases)
{
    for (const RealCase& k : cases) {
        std::vector<RValue> args;
        std::string call = std::string(k.name) + "(";
        for (double d : k.args) {
            args.push_back(R(d));
            call += std::to_string(d) + " ";
        }
        // Exact equality means an expected NaN could never match, so NaN results are checked
        // separately with std::isnan.
        EXPECT_EQ(c.Real(k.name, args), k.expected) << call << ")";
    }
}

// The registration order fixes each builtin's id: after a fresh table, the row at index i must
// carry the i-th name below.
TEST(MathBuiltinsTest, RegistrationListOrderCountAndSharedHandlers)
{
    const char* const expected[] = {
        "is_bool",
        "is_real",
        "is_numeric",
        "is_string",
        "is_array",
        "is_undefined",
        "is_int32",
        "is_int64",
        "is_ptr",
        "is_vec3",
        "is_vec4",
        "is_matrix",
        "is_struct",
        "vtAsm",
        "method",
        "method_get_index",
        "method_get_self",
        "is_method",
        "is_nan",
        "is_infinity",
        "typeof",
        "instanceof",
        "array_length",
        "array_length_1d",
        "array_length_2d",
        "array_height_2d",
        "array_get",
        "array_set",
        "array_set_pre",
        "array_set_post",
        "array_get_2D",
        "array_set_2D",
        "array_set_2D_pre",
        "array_set_2D_post",
        "array_equals",
        "array_create",
        "array_copy",
        "array_resize",
        "array_push",
        "array_pop",
        "array_insert",
        "array_delete",
        "array_sort",
        "@@array_set_owner@@",
        "random",
        "random_range",
        "irandom",
        "irandom_range",
        "random_set_seed",
        "random_get_seed",
        "randomize",
        "randomise",
        "abs",
        "round",
        "floor",
        "ceil",
        "sign",
        "frac",
        "sqrt",
        "sqr",
        "exp",
        "ln",
        "log2",
        "log10",
        "sin",
        "cos",
        "tan",
        "arcsin",
        "arccos",
        "arctan",
        "arctan2",
        "dsin",
        "dcos",
        "dtan",
        "darcsin",
        "darccos",
        "darctan",
        "darctan2",
        "degtorad",
        "radtodeg",
        "power",
        "logn",
        "min",
        "max",
        "mean",
        "median",
        "choose",
        "clamp",
        "lerp",
        "real",
        "bool",
        "string",
        "int64",
        "ptr",
        "string_format",
        "chr",
        "ansi_char",
        "ord",
        "string_length",
        "string_pos",
        "string_pos_ext",
        "string_last_pos",
        "string_last_pos_ext",
        "string_copy",
        "string_char_at",
        "string_ord_at",
        "string_byte_length",
        "string_byte_at",
        "string_set_byte_at",
        "string_delete",
        "string_insert",
        "string_lower",
        "string_upper",
        "string_repeat",
        "string_letters",
        "string_digits",
        "string_lettersdigits",
        "string_replace",
        "string_replace_all",
        "string_count",
        "string_hash_to_newline",
        "point_distance",
        "point_direction",
        "lengthdir_x",
        "lengthdir_y",
        "point_distance_3d",
        "dot_product",
        "dot_product_normalised",
        "dot_product_normalized",
        "dot_product_3d",
        "dot_product_3d_normalised",
        "dot_product_3d_normalized",
        "math_set_epsilon",
        "math_get_epsilon",
        "angle_difference",
        "weak_ref_create",
        "weak_ref_alive",
        "weak_ref_any_alive",
    };
    // Emptying the table first makes ids start at 0 and leaves only InitMathFunctions' rows to
    // count.
    Function_Free();
    InitMathFunctions();
    // The table and the expected list must both hold 138 names before the loop compares them by
    // index, so an added or dropped registration fails here.
    ASSERT_EQ(Function_Count(), 138);
    ASSERT_EQ(std::size(expected), 138u);
    for (int i = 0; i < 138; ++i)
        EXPECT_STREQ(Function_Row(i)->name, expected[i]) << i;

    // Each name must resolve through Function_Find; the row it returns is then checked for its
    // declared count or handler.
    auto row = [](const char* name) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        return Function_Row(id);
    };
    // These are declared argument counts, not counts seen at a call; -1 marks the rows declared
    // without a fixed count, such as choose and array_create.
    struct Declared {
        const char* name;
        int argc;
    } declared[] = {
        {"random_get_seed", 0},  {"math_get_epsilon", 0},    {"array_get_2D", 2}, {"array_set_2D", 3},
        {"angle_difference", 1}, {"string_format", 3},       {"array_copy", 5},   {"point_distance_3d", 6},
        {"choose", -1},          {"weak_ref_any_alive", -1}, {"lengthdir_y", 2},  {"array_create", -1},
    };
    for (const Declared& d : declared)
        EXPECT_EQ(row(d.name)->argc, d.argc) << d.name;
    // Alternative spellings are registered with one shared handler pointer, while distinct
    // builtins such as sin and cos must have different handlers.
    EXPECT_EQ(row("array_length")->handler, row("array_length_1d")->handler);
    EXPECT_EQ(row("randomize")->handler, row("randomise")->handler);
    EXPECT_EQ(row("dot_product_normalised")->handler, row("dot_product_normalized")->handler);
    EXPECT_EQ(row("dot_product_3d_normalised")->handler, row("dot_product_3d_normalized")->handler);
    EXPECT_NE(row("sin")->handler, row("cos")->handler);
}

TEST(MathBuiltinsTest, TrigonometrySnapsTinyResultsAndKeepsItsPrecision)
{
    EpsilonScope epsilon;
    Calls c;
    // A result within the epsilon of an integer snaps to it. cos follows single precision while
    // sin(1.0) matches the double result. arcsin(1.000001) exceeds 1 by 1e-6, which is inside the
    // default epsilon of 0.00001, so it is clamped to 1 and gives pi/2.
    ExpectReals(c,
                {
                    {"sin", {kPi}, 0.0},
                    {"tan", {kPi}, 0.0},
                    {"cos", {kPi / 2}, 0.0},  // -4.37e-8 in single precision, snapped
                    {"cos", {1.0}, static_cast<double>(std::cos(1.0f))},
                    {"sin", {1.0}, std::sin(1.0)},
                    {"dsin", {180}, 0.0},
                    {"dcos", {90}, 0.0},
                    {"dcos", {60}, std::cos(60 * kPi / 180)},
                    {"dtan", {45}, std::tan(45 * kPi / 180)},
                    {"arctan2", {1, 1}, kPi / 4},
                    {"darctan2", {-1, 0}, -90},
                    {"darctan", {1}, 45},
                    {"degtorad", {180}, kPi},
                    {"radtodeg", {kPi}, 180},
                    {"degtorad", {1e-10}, 1e-10 * kPi / 180},  // no snapping
                    {"arcsin", {1.000001}, kPi / 2},           // within the epsilon: clamped
                    {"arccos", {-1.000001}, kPi},
                    {"arcsin", {0.1}, std::asin(static_cast<double>(0.1f))},  // a float argument
                    {"darcsin", {0.1}, std::asin(0.1) * 180 / kPi},           // a real one
                    {"darccos", {0.5}, std::acos(0.5) * 180 / kPi},
                });

    // Out of the domain (NaN too): the builtin's error, and 0 when errors go on.
    struct Bad {
        const char* name;
        double x;
        const char* error;
    } bad[] = {
        {"arcsin", 1.1, "Error in function arcsin()."},        {"darcsin", -1.01, "Error in function arcsin()."},
        {"arccos", 2, "Error in function arccos()."},          {"darccos", kNaN, "Error in function arccos()."},
        {"sqrt", -1, "Cannot apply sqrt to negative number."}, {"sqrt", kNaN, "Cannot apply sqrt to NaN"},
    };
    // Each bad input is checked twice. The first call must report the builtin's error text. The
    // second, under RuntimeErrorSuppressor, must return 0 while the suppressor still records that
    // an error occurred.
    for (const Bad& b : bad) {
        EXPECT_EQ(c.Error(b.name, {R(b.x)}), b.error) << b.name;
        RuntimeErrorSuppressor quiet;
        EXPECT_EQ(c.Real(b.name, {R(b.x)}), 0.0) << b.name;
        EXPECT_TRUE(quiet.ErrorOccurred());
    }

    // A smaller epsilon snaps less: sin(pi) shows its rounding error, and
    // the arc domains narrow.
    c.Call("math_set_epsilon", {R(1e-20)});
    // With an epsilon of 1e-20, the sin(pi) residue is no longer covered. arcsin(1.000001) also
    // falls outside the domain, because 1e-6 exceeds 1e-20.
    EXPECT_NEAR(c.Real("sin", {R(kPi)}), 1.2246e-16, 1e-19);
    EXPECT_EQ(c.Error("arcsin", {R(1.000001)}), "Error in function arcsin().");
    // Setting 0 yields an epsilon of 1e-11, as EpsilonLimits shows, which still covers the
    // 1.2246e-16 residue.
    c.Call("math_set_epsilon", {R(0)});
    EXPECT_EQ(c.Real("sin", {R(kPi)}), 0.0);  // 1e-11 still covers it
}

TEST(MathBuiltinsTest, RoundingPowersAndLogarithms)
{
    Calls c;
    // round sends halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. NaN,
    // infinity and 1e300 give 0. As a double, -1e18 - 0.5 is already -1e18, since doubles near
    // 1e18 are 128 apart. frac keeps the sign, lerp extrapolates (0 + 10 * 1.5 = 15), and clamp
    // with its low bound above its high bound gives 0.
    ExpectReals(c,
                {
                    {"round", {2.5}, 2},
                    {"round", {3.5}, 4},
                    {"round", {-2.5}, -2},
                    {"round", {0.49999999999999994}, 0},
                    {"round", {kNaN}, 0},
                    {"round", {kInf}, 0},
                    {"round", {1e300}, 0},
                    {"round", {-1e18 - 0.5}, -1e18},
                    {"sign", {kNaN}, -1},
                    {"sign", {-0.0}, 0},
                    {"sign", {0.1}, 1},
                    {"frac", {-1.25}, -0.25},
                    {"frac", {3.75}, 0.75},
                    {"floor", {-1.5}, -2},
                    {"ceil", {-1.5}, -1},
                    {"abs", {-3}, 3},
                    {"sqr", {-3}, 9},
                    {"sqrt", {16}, 4},
                    {"exp", {0}, 1},
                    {"ln", {1}, 0},
                    {"log2", {8}, 3},
                    {"log10", {1000}, 3},
                    {"power", {2, 10}, 1024},
                    {"logn", {2, 8}, 3},
                    {"clamp", {5, 10, 0}, 0},
                    {"clamp", {-1, 0, 10}, 0},
                    {"clamp", {4, 0, 10}, 4},
                    {"lerp", {0, 10, 1.5}, 15},
                    {"dot_product", {1, 2, 3, 4}, 11},
                    {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
                });
    // Outside their domains the library's NaN and infinity come back quietly.
    EXPECT_TRUE(std::isnan(c.Real("ln", {R(-1)})));
    // These outputs come straight from the standard library: log10(0) is negative infinity, and a
    // negative base with exponent 1/3 is NaN.
    EXPECT_EQ(c.Real("log10", {R(0)}), -kInf);
    EXPECT_TRUE(std::isnan(c.Real("power", {R(-8), R(1.0 / 3)})));
}

TEST(MathBuiltinsTest, DirectionsDistancesAndAngleDifferences)
{
    Calls c;
    // Directions are counterclockwise with y growing downward, so (0,0) to (0,-1) gives 90 and
    // (0,0) to (1,1) gives 315. Identical points give 0. For point_distance_3d, the offsets 2, 3
    // and 6 give sqrt(4 + 9 + 36) = 7. angle_difference wraps the difference: for 720 and -45 the
    // raw 765 reduces to 45.
    ExpectReals(c,
                {
                    {"point_direction", {0, 0, 1, 0}, 0},
                    {"point_direction", {0, 0, 0, -1}, 90},
                    {"point_direction", {0, 0, -1, 0}, 180},
                    {"point_direction", {0, 0, 0, 1}, 270},
                    {"point_direction", {0, 0, 1, 1}, 315},
                    {"point_direction", {0, 0, 1, -1}, 45},
                    {"point_direction", {5, 5, 5, 5}, 0},
                    {"point_distance", {0, 0, 3, 4}, 5},
                    {"point_distance_3d", {1, 1, 1, 3, 4, 7}, 7},
                    {"lengthdir_x", {10, 60}, static_cast<double>(4.9999995f)},  // just below 5: kept
                    {"lengthdir_x", {10, 0}, 10},
                    {"lengthdir_y", {10, 90}, -10},
                    {"lengthdir_y", {10, 270}, 10},
                    {"angle_difference", {0, 350}, 10},
                    {"angle_difference", {350, 0}, -10},
                    {"angle_difference", {180, 0}, -180},
                    {"angle_difference", {720, -45}, 45},
                    {"dot_product_normalised", {1, 0, 0, 1}, 0},
                    {"dot_product_normalized", {2, 0, 5, 0}, 1},
                    {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -3}, -1},
                });
    // The tiny negative product of lengthdir_x(10, 90) snaps to its integer part.
    double x = c.Real("lengthdir_x", {R(10), R(90)});
    EXPECT_EQ(x, 0.0);
    // The sign bit survives the snap, so the result is -0.0 rather than +0.0.
    EXPECT_TRUE(std::signbit(x));
    // A zero-length second vector gives a non-finite result; the test accepts either infinity or
    // NaN.
    EXPECT_TRUE(std::isinf(c.Real("dot_product_normalised", {R(1), R(0), R(0), R(0)})) ||
                std::isnan(c.Real("dot_product_normalised", {R(1), R(0), R(0), R(0)})));
    // The direct forms return floats, hence the comparison with a float literal rather than a
    // double.
    EXPECT_EQ(DirectCall_LengthDirX(10, 60), 4.9999995f);
    EXPECT_EQ(DirectCall_LengthDirY(10, 90), -10.0f);
    EXPECT_EQ(Math_DegToRad(90), kPi / 2);
}

TEST(MathBuiltinsTest, AggregatesKeepTheKindOfTheChosenArgument)
{
    Calls c;
    RValue seven = c.S("7");
    // (Values are read as raw copies: RValue's assignment operator counts.)
    RValue least = c.Call("min", {seven, R(3)});
    EXPECT_EQ(least.Kind(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(least.val, 3);
    RValue most = c.Call("max", {seven, R(3)});
    ASSERT_EQ(most.Kind(), static_cast<uint32_t>(KIND_STRING));
    EXPECT_STREQ(RValue_GetCString(&most), "7");
    // One reference belongs to seven and one to most, the copy that max returned.
    EXPECT_EQ(seven.str->refCount, 2) << "the result holds its own reference";
    // Ties: the earliest wins, with its kind.
    EXPECT_EQ(c.Call("max", {RValue_Int64(3), R(3), RValue_Int32(3)}).Kind(), static_cast<uint32_t>(KIND_INT64));
    EXPECT_EQ(c.Call("min", {R(2), RValue_Int32(1), RValue_Int64(1)}).Kind(), static_cast<uint32_t>(KIND_INT32));
    // NaN never replaces, and a NaN first stays.
    EXPECT_TRUE(std::isnan(c.Real("max", {R(kNaN), R(5)})));
    // A NaN that comes later is skipped, so 6 is still the maximum here.
    EXPECT_EQ(c.Real("max", {R(5), R(kNaN), R(6)}), 6);

    // With no arguments, each of the five aggregates gives 0.
    EXPECT_EQ(c.Real("min"), 0);
    EXPECT_EQ(c.Real("max"), 0);
    EXPECT_EQ(c.Real("mean"), 0);
    EXPECT_EQ(c.Real("median"), 0);
    EXPECT_EQ(c.Real("choose"), 0);
    // mean(1,2,3,4) is 10 / 4 = 2.5. With an even count, median takes the upper middle of the
    // sorted values: 1,2,3,4 gives 3. With three values, 5,1,3 sorts to 1,3,5 and gives 3.
    EXPECT_EQ(c.Real("mean", {R(1), R(2), R(3), R(4)}), 2.5);
    EXPECT_EQ(c.Real("median", {R(1), R(2), R(3), R(4)}), 3);
    EXPECT_EQ(c.Real("median", {R(5), R(1), R(3)}), 3);

    // The direct forms of compiled code pick the same argument.
    RValue values[] = {R(1), seven, R(2)};
    RValue* pointers[] = {&values[0], &values[1], &values[2]};
    RValue out = c.Keep(RValue_Undefined());
    // The direct forms take a count and an array of pointers. out is freed before reuse because it
    // holds the string that max chose.
    DirectCall_Max(out, 3, pointers);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_STRING));
    RValue_Free(&out);
    DirectCall_Min(out, 3, pointers);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(out.val, 1);
    // A count of 0 with a null array gives 0.
    DirectCall_Min(out, 0, nullptr);
    EXPECT_EQ(out.val, 0);
}

TEST(MathBuiltinsTest, EpsilonLimits)
{
    EpsilonScope epsilon;
    Calls c;
    // The default epsilon is 0.00001. Refused values make the setter return undefined and leave
    // the epsilon unchanged.
    EXPECT_EQ(c.Real("math_get_epsilon"), 0.00001);
    for (double refused : {1.0, -0.1, 2.0, kNaN, kInf}) {
        EXPECT_EQ(c.Call("math_set_epsilon", {R(refused)}).Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
        EXPECT_EQ(c.Real("math_get_epsilon"), 0.00001) << refused;
    }
    // A request of 0 is stored as 1e-11 rather than zero.
    c.Call("math_set_epsilon", {R(0)});
    EXPECT_EQ(c.Real("math_get_epsilon"), 1e-11);
    c.Call("math_set_epsilon", {R(0.5)});
    EXPECT_EQ(c.Real("math_get_epsilon"), 0.5);
    // Every real comparison of the runtime uses it.
    RValue a = R(1);
    RValue b = R(1.4);
    // With the epsilon at 0.5, 1 and 1.4 differ by 0.4, so RValue_Compare reports them equal.
    EXPECT_EQ(RValue_Compare(&a, &b, g_RValueOpsState.compareEpsilon, false), 0);
}

TEST(MathBuiltinsTest, SeedsReproduceDrawsAndRangesHoldTheirEnds)
{
    Calls c;
    RValue three = c.S("three");
    // Takes one draw from each random builtin and direct form in a fixed order. Reseeding must
    // reproduce the whole vector, so the order matters.
    auto draws = [&] {
        std::vector<double> d;
        d.push_back(c.Real("random", {R(10)}));
        // The bounds are reversed, and the range check later expects values in [1, 3).
        d.push_back(c.Real("random_range", {R(3), R(1)}));
        d.push_back(c.Real("irandom", {R(1000000)}));
        d.push_back(c.Real("irandom_range", {R(-5), R(5)}));
        // The kind is recorded instead of the value because one option is a string.
        d.push_back(c.Call("choose", {R(1), R(2), three}).Kind());
        d.push_back(DirectCall_IRandom(50));
        d.push_back(DirectCall_IRandomRange(7, 9));
        d.push_back(DirectCall_Random(2));
        return d;
    };
    EXPECT_EQ(c.Real("random_set_seed", {R(123456)}), 0);
    EXPECT_EQ(c.Real("random_get_seed"), 123456);
    std::vector<double> first = draws();
    c.Call("random_set_seed", {R(123456)});
    EXPECT_EQ(draws(), first);
    // A seed above the int32 range must read back unchanged.
    c.Call("random_set_seed", {R(4000000000.0)});
    EXPECT_EQ(c.Real("random_get_seed"), 4000000000.0);

    std::set<double> irandomNeg;
    std::set<double> range;
    // Over 400 draws, irandom(-3) is expected to hit every value from -3 to 0. irandom_range(5, 2)
    // is expected to hit both ends of 2 to 5.
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(c.Real("irandom", {R(0)}), 0);
        irandomNeg.insert(c.Real("irandom", {R(-3)}));
        range.insert(c.Real("irandom_range", {R(5), R(2)}));
        double r = c.Real("random", {R(2)});
        EXPECT_TRUE(r >= 0 && r < 2) << r;
        double rr = c.Real("random_range", {R(3), R(1)});
        EXPECT_TRUE(rr >= 1 && rr < 3) << rr;
        // Bounds near ±9e18 exercise the 64-bit draw.
        double big = c.Real("irandom_range", {R(-9e18), R(9e18)});
        EXPECT_TRUE(big >= -9e18 && big <= 9e18) << big;
    }
    EXPECT_EQ(irandomNeg, (std::set<double>{-3, -2, -1, 0}));
    EXPECT_EQ(range, (std::set<double>{2, 3, 4, 5}));

    // The 64-bit draw takes its low half first.
    Random_SetSeed(99);
    uint64_t low = Random_Next();
    uint64_t high = Random_Next();
    Random_SetSeed(99);
    EXPECT_EQ(Random_Int64(1000000007),
              static_cast<int64_t>((((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull) % 1000000007));
    // A negative bound gives a result no greater than 0, and a bound of 0 gives 0.
    EXPECT_LE(Random_Int64(-10), 0);
    EXPECT_EQ(Random_Int64(0), 0);

    // randomize returns the new seed, which random_get_seed then reports.
    double seed = c.Real("randomize");
    EXPECT_EQ(c.Real("random_get_seed"), seed);
    EXPECT_EQ(c.Real("randomise") >= 0, true);
}

TEST(MathBuiltinsTest, NumberConversions)
{
    Calls c;
    // real parses strings and converts int64 and bool values. For a string it cannot parse, it
    // reports an error with the string quoted.
    EXPECT_EQ(c.Real("real", {c.S("12.5")}), 12.5);
    EXPECT_EQ(c.Real("real", {RValue_Int64(7)}), 7);
    EXPECT_EQ(c.Real("real", {RValue_Bool(true)}), 1);
    EXPECT_EQ(c.Error("real", {c.S("abc")}), "unable to convert string \"abc\" to number");
    // bool is true only above 0.5: 0.6 gives 1 and 0.5 gives 0.
    RValue b = c.Call("bool", {R(0.6)});
    EXPECT_EQ(b.Kind(), static_cast<uint32_t>(KIND_BOOL));
    EXPECT_EQ(b.val, 1);
    EXPECT_EQ(c.Call("bool", {R(0.5)}).val, 0);
    // ptr turns the number into a pointer of that address.
    RValue p = c.Call("ptr", {R(4096)});
    EXPECT_EQ(p.Kind(), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(p.ptr, reinterpret_cast<void*>(4096));
    // vtAsm reads its text and nothing more.
    EXPECT_EQ(c.Call("vtAsm", {c.S("nop")}).Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
    EXPECT_EQ(c.Real("is_real", {R(1)}), 1);
    EXPECT_EQ(c.Real("is_string", {R(1)}), 0);
}

}  // namespace
