/*
 * Builtins for maths, random draws, conversions and the epsilon are written here as handlers over
 * the argument array. kMathBuiltins lists them alongside type-test, method, array, string and
 * weak-reference handlers from other modules, and InitMathFunctions registers the whole list in
 * one go. Most rows hand a Maths function to Adapted; the few handlers written out here read their
 * arguments through BuiltinArgs or straight from the array. Extreme serves both the min/max
 * builtins over contiguous values and DirectCall_Max/Min over pointer arrays, so both paths pick
 * the same argument.
 */
#include "script/MathBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/MethodBuiltins.h"
#include "core/Random.h"
#include "core/TypeBuiltins.h"
#include "script/ArrayBuiltins.h"
#include "script/BuiltinAdapter.h"
#include "script/Maths.h"
#include "script/StringBuiltins.h"
#include "script/StringOps.h"

#include <vector>

namespace {

// arcsin reads its argument in single precision.
KILN_BUILTIN(arcsin)
{
    BuiltinArgs a(argc, args, 1);
    // The Float read narrows the argument to single precision before it is widened again, so
    // arcsin(0.1) reaches Math_ArcSin as about 0.100000001490116, and the domain check there sees
    // that value.
    Result_SetReal(result, Math_ArcSin(static_cast<double>(a.Float(0))));
}

// ---- aggregates ----

// A counted copy of the value whose real is the extreme, the earliest on
// ties; NaN never replaces (and a NaN first stays).
template <bool Larger, typename Get>
void Extreme(RValue& result, int count, Get get)
{
    // No arguments gives the real 0, not undefined, as mean, median and choose also do.
    if (count <= 0) {
        Result_SetReal(result, 0);
        return;
    }
    int best = 0;
    // VTGetReal(get(i), 0) reads the pointed value itself as a real; only this reading takes part
    // in the comparison.
    double extreme = VTGetReal(get(0), 0);
    for (int i = 1; i < count; ++i) {
        double v = VTGetReal(get(i), 0);
        // The comparison is strict, so the earliest of equal values wins: max(3, 5, 5) keeps index
        // 1. A NaN candidate fails both < and >, so it never wins, and a NaN at index 0 makes
        // every comparison false, so it stays the result.
        if (Larger ? v > extreme : v < extreme) {
            best = i;
            extreme = v;
        }
    }
    // The result copies the chosen argument itself rather than its real reading, so the argument
    // keeps its kind.
    Result_SetCopy(result, get(best));
}

KILN_BUILTIN(min)
{
    Extreme<false>(result, argc, [args](int i) { return &args[i]; });
}

KILN_BUILTIN(max)
{
    Extreme<true>(result, argc, [args](int i) { return &args[i]; });
}

KILN_BUILTIN(mean)
{
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += VTGetReal(args, i);
    // mean(1, 2, 6) sums 9 and divides by 3, giving 3; with no arguments the division is skipped
    // and the result is 0.
    Result_SetReal(result, argc > 0 ? sum / argc : 0.0);
}

KILN_BUILTIN(median)
{
    // The reals go into their own vector because Math_Median sorts in place, which leaves the
    // caller's arguments in their order. With argc 0 the vector's data may be null, and
    // Math_Median answers that with 0.
    std::vector<double> values;
    for (int i = 0; i < argc; ++i)
        values.push_back(VTGetReal(args, i));
    Result_SetReal(result, Math_Median(values.data(), argc));
}

KILN_BUILTIN(choose)
{
    // choose() with nothing to choose from gives the real 0.
    if (argc <= 0) {
        Result_SetReal(result, 0);
        return;
    }
    // Math_ChooseIndex gives 0..argc-1, so choose(a, b, c) copies one of the three arguments with
    // its kind intact.
    Result_SetCopy(result, &args[Math_ChooseIndex(argc)]);
}

// ---- random ----

KILN_BUILTIN(random_set_seed)
{
    BuiltinArgs a(argc, args, 1);
    // The seed is read as an unsigned 32-bit value, the same width that randomise reports.
    Random_SetSeed(a.Uint32(0));
    // The real 0 is set as the result instead of leaving it undefined.
    Result_SetReal(result, 0);
}

KILN_BUILTIN(random_get_seed) { Result_SetReal(result, Random_GetSeed()); }

// Both the "randomize" and "randomise" rows use this handler, and each returns the seed that
// Math_Randomise took from the clock.
KILN_BUILTIN(randomise) { Result_SetReal(result, Math_Randomise()); }

// ---- conversions, epsilon ----

KILN_BUILTIN(real_)
{
    BuiltinArgs a(argc, args, 1);
    const RValue* x = a.Value(0);
    // A real passes through exactly as stored; every other kind goes through RValue_ToReal.
    Result_SetReal(result, x->Kind() == KIND_REAL ? x->val : RValue_ToReal(x));
}

KILN_BUILTIN(bool_)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, RValue_ToBool(a.Value(0)));
}

KILN_BUILTIN(ptr_)
{
    BuiltinArgs a(argc, args, 1);
    // The argument is read as a pointer and wrapped again, so ptr(x) always yields a pointer-kind
    // value.
    Result_Set(result, RValue_Ptr(RValue_ToPtr(a.Value(0))));
}

KILN_BUILTIN(math_set_epsilon)
{
    BuiltinArgs a(argc, args, 1);
    // No result is written, so the caller's undefined stays; Math_SetEpsilon drops values outside
    // [0, 1) without an error.
    Math_SetEpsilon(a.Real(0));
}

KILN_BUILTIN(math_get_epsilon) { Result_SetReal(result, Math_GetEpsilon()); }

// Reads its text and does nothing with it.
KILN_BUILTIN(vtAsm)
{
    BuiltinArgs a(argc, args, 1);
    a.Text(0);
}

// The order fixes the table ids that compiled code and data files resolve.
const BuiltinRow kMathBuiltins[] = {
    {"is_bool", is_bool, 1},
    {"is_real", is_real, 1},
    {"is_numeric", is_numeric, 1},
    {"is_string", is_string, 1},
    {"is_array", is_array, 1},
    {"is_undefined", is_undefined, 1},
    {"is_int32", is_int32, 1},
    {"is_int64", is_int64, 1},
    {"is_ptr", is_ptr, 1},
    {"is_vec3", is_vec3, 1},
    {"is_vec4", is_vec4, 1},
    {"is_matrix", is_matrix, 1},
    {"is_struct", is_struct, 1},
    {"vtAsm", vtAsm, 1},
    {"method", method, 2},
    {"method_get_index", method_get_index, 1},
    {"method_get_self", method_get_self, 1},
    {"is_method", is_method, 1},
    {"is_nan", is_nan, 1},
    {"is_infinity", is_infinity, 1},
    {"typeof", typeof_, 1},
    {"instanceof", instanceof, 1},
    {"array_length", array_length, 1},
    {"array_length_1d", array_length, 1},
    {"array_length_2d", array_length_2d, 2},
    {"array_height_2d", array_height_2d, 1},
    {"array_get", array_get, 2},
    {"array_set", array_set, 3},
    {"array_set_pre", array_set_pre, 3},
    {"array_set_post", array_set_post, 3},
    {"array_get_2D", array_get_2D, 2},
    {"array_set_2D", array_set_2D, 3},
    {"array_set_2D_pre", array_set_2D_pre, 3},
    {"array_set_2D_post", array_set_2D_post, 3},
    {"array_equals", array_equals, 2},
    {"array_create", array_create, -1},
    {"array_copy", array_copy, 5},
    {"array_resize", array_resize, 2},
    {"array_push", array_push, -1},
    {"array_pop", array_pop, 1},
    {"array_insert", array_insert, -1},
    {"array_delete", array_delete, 3},
    {"array_sort", array_sort, 2},
    {"@@array_set_owner@@", array_set_owner, 1},
    {"random", Adapted<Math_Random>, 1},
    {"random_range", Adapted<Math_RandomRange>, 2},
    {"irandom", Adapted<Math_IRandom>, 1},
    {"irandom_range", Adapted<Math_IRandomRange>, 2},
    {"random_set_seed", random_set_seed, 1},
    {"random_get_seed", random_get_seed, 0},
    {"randomize", randomise, 0},
    {"randomise", randomise, 0},
    {"abs", Adapted<Math_Abs>, 1},
    {"round", Adapted<Math_Round>, 1},
    {"floor", Adapted<Math_Floor>, 1},
    {"ceil", Adapted<Math_Ceil>, 1},
    {"sign", Adapted<Math_Sign>, 1},
    {"frac", Adapted<Math_Frac>, 1},
    {"sqrt", Adapted<Math_Sqrt>, 1},
    {"sqr", Adapted<Math_Sqr>, 1},
    {"exp", Adapted<Math_Exp>, 1},
    {"ln", Adapted<Math_Ln>, 1},
    {"log2", Adapted<Math_Log2>, 1},
    {"log10", Adapted<Math_Log10>, 1},
    {"sin", Adapted<Math_Sin>, 1},
    {"cos", Adapted<Math_Cos>, 1},
    {"tan", Adapted<Math_Tan>, 1},
    {"arcsin", arcsin, 1},
    {"arccos", Adapted<Math_ArcCos>, 1},
    {"arctan", Adapted<Math_ArcTan>, 1},
    {"arctan2", Adapted<Math_ArcTan2>, 2},
    {"dsin", Adapted<Math_DSin>, 1},
    {"dcos", Adapted<Math_DCos>, 1},
    {"dtan", Adapted<Math_DTan>, 1},
    {"darcsin", Adapted<Math_DArcSin>, 1},
    {"darccos", Adapted<Math_DArcCos>, 1},
    {"darctan", Adapted<Math_DArcTan>, 1},
    {"darctan2", Adapted<Math_DArcTan2>, 2},
    {"degtorad", Adapted<Math_DegToRad>, 1},
    {"radtodeg", Adapted<Math_RadToDeg>, 1},
    {"power", Adapted<Math_Power>, 2},
    {"logn", Adapted<Math_LogN>, 2},
    {"min", min, -1},
    {"max", max, -1},
    {"mean", mean, -1},
    {"median", median, -1},
    {"choose", choose, -1},
    {"clamp", Adapted<Math_Clamp>, 3},
    {"lerp", Adapted<Math_Lerp>, 3},
    {"real", real_, 1},
    {"bool", bool_, 1},
    {"string", string_, 1},
    {"int64", int64, 1},
    {"ptr", ptr_, 1},
    {"string_format", string_format, 3},
    {"chr", Adapted<String_Chr>, 1},
    {"ansi_char", Adapted<String_AnsiChar>, 1},
    {"ord", Adapted<String_Ord>, 1},
    {"string_length", Adapted<String_Length>, 1},
    {"string_pos", Adapted<String_Pos>, 2},
    {"string_pos_ext", Adapted<String_PosExt>, 3},
    {"string_last_pos", Adapted<String_LastPos>, 2},
    {"string_last_pos_ext", Adapted<String_LastPosExt>, 3},
    {"string_copy", Adapted<String_Copy>, 3},
    {"string_char_at", Adapted<String_CharAt>, 2},
    {"string_ord_at", Adapted<String_OrdAt>, 2},
    {"string_byte_length", Adapted<String_ByteLength>, 1},
    {"string_byte_at", Adapted<String_ByteAt>, 2},
    {"string_set_byte_at", string_set_byte_at, 3},
    {"string_delete", Adapted<String_DeleteChars>, 3},
    {"string_insert", Adapted<String_Insert>, 3},
    {"string_lower", Adapted<String_Lower>, 1},
    {"string_upper", Adapted<String_Upper>, 1},
    {"string_repeat", string_repeat, 2},
    {"string_letters", Adapted<String_Letters>, 1},
    {"string_digits", Adapted<String_Digits>, 1},
    {"string_lettersdigits", Adapted<String_LettersDigits>, 1},
    {"string_replace", Adapted<String_ReplaceFirst>, 3},
    {"string_replace_all", Adapted<String_ReplaceAll>, 3},
    {"string_count", Adapted<String_Count>, 2},
    {"string_hash_to_newline", string_hash_to_newline, 1},
    {"point_distance", Adapted<Math_PointDistance>, 4},
    {"point_direction", Adapted<Math_PointDirection>, 4},
    {"lengthdir_x", Adapted<Math_LengthDirX>, 2},
    {"lengthdir_y", Adapted<Math_LengthDirY>, 2},
    {"point_distance_3d", Adapted<Math_PointDistance3D>, 6},
    {"dot_product", Adapted<Math_DotProduct>, 4},
    {"dot_product_normalised", Adapted<Math_DotProductNormalised>, 4},
    {"dot_product_normalized", Adapted<Math_DotProductNormalised>, 4},
    {"dot_product_3d", Adapted<Math_DotProduct3D>, 6},
    {"dot_product_3d_normalised", Adapted<Math_DotProduct3DNormalised>, 6},
    {"dot_product_3d_normalized", Adapted<Math_DotProduct3DNormalised>, 6},
    {"math_set_epsilon", math_set_epsilon, 1},
    {"math_get_epsilon", math_get_epsilon, 0},
    {"angle_difference", Adapted<Math_AngleDifference>, 1},
    {"weak_ref_create", weak_ref_create, 1},
    {"weak_ref_alive", weak_ref_alive, 1},
    {"weak_ref_any_alive", weak_ref_any_alive, -1},
};

}  // namespace

// Table ids follow the array's order. Rows declaring -1 accept any count. Aliases such as
// array_length_1d, randomize and dot_product_normalized share a handler with another row but get
// their own ids.
void InitMathFunctions() { Builtin_AddRows(kMathBuiltins); }

// Each direct entry forwards to the same Maths function its row adapts, so compiled code that
// skips the table draws from the same generator and gets the same numbers.
double DirectCall_Random(double x) { return Math_Random(x); }
double DirectCall_IRandom(int64_t n) { return Math_IRandom(n); }
double DirectCall_IRandomRange(int64_t a, int64_t b) { return Math_IRandomRange(a, b); }
// The length and direction stay in single precision, as in Math_LengthDirX.
float DirectCall_LengthDirX(float length, float direction) { return Math_LengthDirX(length, direction); }
float DirectCall_LengthDirY(float length, float direction) { return Math_LengthDirY(length, direction); }

RValue& DirectCall_Max(RValue& result, int count, RValue** values)
{
    // This is the same selection as the max builtin, over an array of pointers instead of
    // contiguous values; a count of 0 gives the real 0.
    Extreme<true>(result, count, [values](int i) { return values[i]; });
    return result;
}

RValue& DirectCall_Min(RValue& result, int count, RValue** values)
{
    // Ties keep the earliest value here too, and a NaN first value stays the result.
    Extreme<false>(result, count, [values](int i) { return values[i]; });
    return result;
}
