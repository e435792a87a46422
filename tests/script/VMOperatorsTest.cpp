// The arithmetic and bitwise instructions under the typed rules: result types
// over the type pairs, integer wrap, the zero-divisor rules with their
// thresholds, the most negative integer divided by -1, string add and mul,
// shifts past the width, unsigned shr, neg and not per type, and the error
// texts of refused pairs and variable kinds.
#include "VMCaseTable.h"

#include <climits>
#include <cmath>

using namespace vmtest;
namespace vmop = datafile::vmop;

namespace {

using V = VmType;

// Each row gives a case name, a builder and the expected text, which is either "kind:value" or an
// error text matched as written. So "DoSub::" with no space before the colons differs from "DoAdd
// :: ". Worked wraps: INT32_MAX + 1 gives -2147483648, and 65536 * 65536 is 2^32, whose low 32
// bits are 0. Text operands are parsed and then truncated before use, so 1.5 + "2.9" counts "2.9"
// as 2 and gives 3.50.
TEST_F(VMCaseTest, AddSubAndMulResultTypesAndStrings)
{
    // For string repetition the count is truncated, so 2.9 repeats "ab" twice, and a zero or
    // negative count yields an empty string. INT32_MAX repeats of a two-character string pass the
    // int32 range and are refused as too long, not truncated.
    Check({
        {"i + i wraps in 32 bits", Binary(vmop::Add, VInt(INT32_MAX), I(1), V::V), "int32:-2147483648"},
        {"raw i + i stays an int32 item", Binary(vmop::Add, I(2), I(3), V::I), "number:5"},
        {"l + i sign-extends the int32", Binary(vmop::Add, L(5), I(-1), V::L), "int64:4"},
        {"i + l gives an int64", Binary(vmop::Add, VInt(-1), L(5), V::V), "int64:4"},
        {"l + l wraps in 64 bits", Binary(vmop::Add, L(INT64_MAX), L(1), V::L), "int64:-9223372036854775808"},
        {"d + i gives a double", Binary(vmop::Add, D(1.5), I(2), V::D), "number:3.50"},
        {"a bool value counts as a double", Binary(vmop::Add, VBool(true), I(1), V::V), "number:2"},
        {"v - i of an int32 value stays int32", Binary(vmop::Sub, VInt(3), I(1), V::V), "int32:2"},
        {"int64 value * i", Binary(vmop::Mul, VLong(5), I(3), V::V), "int64:15"},
        {"i * i wraps", Binary(vmop::Mul, I(65536), I(65536), V::I), "number:0"},
        {"d + s truncates the parsed text", Binary(vmop::Add, D(1.5), S("2.9"), V::D), "number:3.50"},
        {"i + s parses an integer prefix", Binary(vmop::Add, I(1), S("12abc"), V::I), "number:13"},
        {"l + s", Binary(vmop::Add, L(1), S("-3"), V::L), "int64:-2"},
        {"s + s joins", Binary(vmop::Add, S("ab"), S("cd"), V::S), "string:abcd"},
        {"a missing string joins as empty", Binary(vmop::Add, NullString(), S("cd"), V::S), "string:cd"},
        {"string values join into a value", Binary(vmop::Add, VString("ab"), VString("cd"), V::V), "string:abcd"},
        {"s + d is refused", Binary(vmop::Add, S("ab"), D(1), V::V), "DoAdd :: Execution Error"},
        {"f takes part in no arithmetic", Binary(vmop::Add, F(1), I(1), V::V), "DoAdd :: Execution Error"},
        {"b takes part in no arithmetic", Binary(vmop::Sub, B(1), I(1), V::V), "DoSub:: Execution Error"},
        {"i + s that is no number", Binary(vmop::Add, I(1), S("x"), V::I), "unable to convert string \"x\" to int64"},
        {"i * s repeats", Binary(vmop::Mul, I(3), S("ab"), V::S), "string:ababab"},
        {"d * s truncates the count", Binary(vmop::Mul, D(2.9), S("ab"), V::S), "string:abab"},
        {"a zero count repeats nothing", Binary(vmop::Mul, I(0), S("ab"), V::S), "string:"},
        {"a negative count repeats nothing", Binary(vmop::Mul, I(-2), S("ab"), V::S), "string:"},
        {"l * s is refused", Binary(vmop::Mul, L(2), S("ab"), V::S), "DoMul :: Execution Error"},
        {"a repetition beyond the int32 range is refused", Binary(vmop::Mul, I(INT32_MAX), S("ab"), V::S),
         "DoMul :: string too long"},
        {"s - v parses the text", Binary(vmop::Sub, S("3"), VReal(1), V::V), "number:2"},
        {"a text that is no number", Binary(vmop::Sub, S("x"), D(1), V::D), "unable to convert string \"x\" to float"},
    });
}

// The zero-divisor rules differ by instruction and type. A double div by zero is never checked and
// yields ±inf. An integer div or mod by zero is refused. A double mod refuses any divisor below
// 1e-10, so 1e-11 fails while exactly 1e-10 passes and 1e-10 mod 1e-10 gives 0. A double rem
// truncates both sides first, so 7.9 rem 2.5 becomes 7 / 2 = 3, and 0.5 truncates to 0 and is
// refused. The most negative integer divided by -1 comes back unchanged, and its mod or rem by -1
// gives 0.
TEST_F(VMCaseTest, DivisionRemainderAndIntegerDivision)
{
    // The result type follows the wider operand. In "rem d/l" 7.5 truncates to 7 and 7 / 2 gives
    // the int64 3, while "rem i/d" stays a double and gives number:3. Division of two strings
    // parses both texts, so "9" / "2" gives 4.50. Remainders keep the dividend's sign: -5 mod 3 is
    // -2.
    Check({
        {"div i/i truncates", Binary(vmop::Div, VInt(7), I(2), V::V), "int32:3"},
        {"div truncates toward zero", Binary(vmop::Div, I(-7), I(2), V::I), "number:-3"},
        {"div d/i", Binary(vmop::Div, D(7), I(2), V::D), "number:3.50"},
        {"div d/d by zero is an infinity", Binary(vmop::Div, D(1), D(0), V::D), "number:inf"},
        {"div d/i by zero is not checked", Binary(vmop::Div, D(-1), I(0), V::D), "number:-inf"},
        {"div i/i by zero", Binary(vmop::Div, I(1), I(0), V::I), "DoDiv :: Divide by zero"},
        {"div l/i by zero", Binary(vmop::Div, L(1), I(0), V::L), "DoDiv :: Divide by zero"},
        {"div INT_MIN / -1", Binary(vmop::Div, VInt(INT32_MIN), I(-1), V::V), "int32:-2147483648"},
        {"div INT64_MIN / -1", Binary(vmop::Div, L(INT64_MIN), L(-1), V::L), "int64:-9223372036854775808"},
        {"mod keeps the dividend's sign", Binary(vmop::Mod, I(-5), I(3), V::I), "number:-2"},
        {"mod i/i by zero", Binary(vmop::Mod, I(5), I(0), V::I), "DoMod :: Divide by zero"},
        {"mod l/l by zero", Binary(vmop::Mod, L(5), L(0), V::L), "DoMod :: Divide by zero"},
        {"mod d/i by an int32 zero", Binary(vmop::Mod, D(5), I(0), V::D), "DoMod :: Divide by zero"},
        {"mod d/d", Binary(vmop::Mod, D(5.5), D(2), V::D), "number:1.50"},
        {"mod d/d negative dividend", Binary(vmop::Mod, D(-5.5), D(2), V::D), "number:-1.50"},
        {"mod by a double below 1e-10", Binary(vmop::Mod, D(5), D(1e-11), V::D), "DoMod :: Divide by zero"},
        {"mod by exactly 1e-10", Binary(vmop::Mod, D(1e-10), D(1e-10), V::D), "number:0"},
        {"mod INT_MIN by -1", Binary(vmop::Mod, VInt(INT32_MIN), I(-1), V::V), "int32:0"},
        {"mod INT64_MIN by -1", Binary(vmop::Mod, L(INT64_MIN), L(-1), V::L), "int64:0"},
        {"rem d/d divides the truncations", Binary(vmop::Rem, D(7.9), D(2.5), V::D), "number:3"},
        {"rem by a double below 1", Binary(vmop::Rem, D(7), D(0.5), V::D), "DoRem :: Divide by zero"},
        {"rem by -1.0 is no zero", Binary(vmop::Rem, D(7), D(-1), V::D), "number:-7"},
        {"rem d/l gives an int64", Binary(vmop::Rem, D(7.5), L(2), V::L), "int64:3"},
        {"rem l/i gives an int64", Binary(vmop::Rem, L(7), I(2), V::L), "int64:3"},
        {"rem i/d gives a double", Binary(vmop::Rem, I(7), D(2.9), V::D), "number:3"},
        {"rem i/i", Binary(vmop::Rem, VInt(-7), I(2), V::V), "int32:-3"},
        {"rem by an int32 zero", Binary(vmop::Rem, I(7), I(0), V::I), "DoRem :: Divide by zero"},
        {"rem INT_MIN by -1", Binary(vmop::Rem, VInt(INT32_MIN), I(-1), V::V), "int32:0"},
        {"div of strings parses them", Binary(vmop::Div, S("9"), S("2"), V::D), "number:4.50"},
    });
}

TEST_F(VMCaseTest, BitwiseAndShifts)
{
    // This flag is passed as the extra Binary argument on the two unsigned shr rows only. Those
    // rows show a shift followed by a cleared sign bit. For -8 >> 2 the arithmetic shift gives -2
    // (0xFFFFFFFE), and clearing bit 31 gives 0x7FFFFFFE = 2147483646. The 64-bit row does the
    // same and gives 9223372036854775806.
    constexpr uint16_t kUnsigned = 0x8000;
    // The shr rows without the flag stay arithmetic, so -8 >> 1 keeps its sign and gives -4.
    // Shifting a bool or shifting by a float is refused outright, unlike and/or with a bool on a
    // double.
    Check({
        {"and d/d truncates both", Binary(vmop::And, D(5.9), D(3.2), V::D), "number:1"},
        {"and d/i sign-extends", Binary(vmop::And, D(-1.5), I(255), V::D), "number:255"},
        {"and d/b counts the bool", Binary(vmop::And, D(3), B(1), V::D), "number:1"},
        {"or b/d counts the bool", Binary(vmop::Or, B(1), D(2), V::D), "number:3"},
        {"xor d/b is refused", Binary(vmop::Xor, D(1), B(1), V::D), "DoXor :: Execution Error"},
        {"xor b/d is refused", Binary(vmop::Xor, B(1), D(1), V::D), "DoXor :: Execution Error"},
        {"and i/b is refused", Binary(vmop::And, I(1), B(1), V::I), "DoAnd :: Execution Error"},
        {"or l/b is refused", Binary(vmop::Or, L(1), B(1), V::L), "DoOr :: Execution Error"},
        {"and i/i", Binary(vmop::And, VInt(6), I(3), V::V), "int32:2"},
        {"or i/l gives an int64", Binary(vmop::Or, I(1), L(6), V::L), "int64:7"},
        {"xor of an int32 value", Binary(vmop::Xor, VInt(-1), I(5), V::V), "int32:-6"},
        {"and b/b", Binary(vmop::And, B(1), B(2), V::B), "bool:1"},
        {"or b/b", Binary(vmop::Or, B(0), B(0), V::B), "bool:0"},
        {"xor b/b", Binary(vmop::Xor, B(3), B(1), V::B), "bool:0"},
        {"and of a string parses it", Binary(vmop::And, S("7"), I(3), V::D), "number:3"},
        {"shl counts modulo 32", Binary(vmop::Shl, I(1), I(33), V::I), "number:2"},
        {"shl of an int64 counts modulo 64", Binary(vmop::Shl, L(1), I(33), V::L), "int64:8589934592"},
        {"shl i/l widens the value", Binary(vmop::Shl, I(1), L(33), V::L), "int64:8589934592"},
        {"shl i/d shifts the 32-bit value", Binary(vmop::Shl, I(1), D(33), V::D), "number:2"},
        {"shl by a negative count is masked", Binary(vmop::Shl, I(1), I(-1), V::I), "number:-2147483648"},
        {"shr is arithmetic", Binary(vmop::Shr, I(-8), I(1), V::I), "number:-4"},
        {"shr d/i", Binary(vmop::Shr, D(-8), I(1), V::D), "number:-4"},
        {"unsigned shr clears the sign bit", Binary(vmop::Shr, I(-8), I(2), V::I, kUnsigned), "number:2147483646"},
        {"unsigned shr of an int64", Binary(vmop::Shr, L(-8), I(2), V::L, kUnsigned), "int64:9223372036854775806"},
        {"shl of a bool is refused", Binary(vmop::Shl, B(1), I(1), V::I), "DoShl :: Execution Error"},
        {"shr of a float is refused", Binary(vmop::Shr, I(1), F(1), V::I), "DoShr :: Execution Error"},
    });
}

// The error text marks which operand was refused. ":2:" means the left operand and ":1:" the
// right, so an array on the left of sub reads "DoSub :2:" and on the right of add "DoAdd :1:".
// Struct and vec3 kinds both report "Malformed variable". Mul's texts carry no instruction name at
// all. Shl marks its right operand with "::" instead of ":1:", but its left operand still uses
// ":2:".
TEST_F(VMCaseTest, VariableKindsThatNoOperatorTakes)
{
    // Each row pairs one variable kind with a number, so the refusal comes from the kind alone and
    // not from the pairing of numeric types.
    Check({
        {"array on the left", Binary(vmop::Sub, VArray(), I(1), V::V), "DoSub :2: illegal array use"},
        {"array on the right", Binary(vmop::Add, I(1), VArray(), V::V), "DoAdd :1: illegal array use"},
        {"undefined", Binary(vmop::Mod, VUndefined(), I(1), V::V), "DoMod :2: undefined value"},
        {"pointer", Binary(vmop::Div, I(1), VPointer(), V::V), "DoDiv :1: illegal pointer use"},
        {"struct", Binary(vmop::And, VStruct(), I(1), V::V), "DoAnd :2: Malformed variable"},
        {"vec3", Binary(vmop::Rem, I(1), VMalformed(), V::V), "DoRem :1: Malformed variable"},
        {"mul names no operand", Binary(vmop::Mul, I(2), VUndefined(), V::V), "undefined value"},
        {"mul's left array is malformed", Binary(vmop::Mul, VArray(), I(2), V::V), "Variable is malformed"},
        {"mul's right array", Binary(vmop::Mul, I(2), VArray(), V::V), "illegal array use"},
        {"shl marks its right operand with ::", Binary(vmop::Shl, I(1), VPointer(), V::V),
         "DoShl :: illegal pointer use"},
        {"shl's left operand", Binary(vmop::Shl, VUndefined(), I(1), V::V), "DoShl :2: undefined value"},
        {"shr", Binary(vmop::Shr, I(1), VMalformed(), V::V), "DoShr :1: Malformed variable"},
        {"xor", Binary(vmop::Xor, VArray(), I(1), V::V), "DoXor :2: illegal array use"},
        {"or", Binary(vmop::Or, I(1), VUndefined(), V::V), "DoOr :1: undefined value"},
    });
}

// Not on numbers complements the truncated value, so 2.9 becomes 2 and ~2 gives -3, and the text
// "5" becomes ~5 = -6. Not on a bool is logical instead: 5 gives 0 and 0 gives 1. Neg on a bool
// negates the stored number, leaving -1, which still reads as bool:1.
TEST_F(VMCaseTest, NegAndNotPerType)
{
    // neg.b of 1 leaves -1 in the bool item: compared with the int32 -1.
    auto negBool = [](Assembler& a) { a.PushInt(1).Neg(V::B).PushInt(-1).Set(3, V::I, V::B).Conv(V::B, V::V); };
    // Neg of a string yields a real value, and unparseable text reports the float conversion
    // error. Not reports array use separately but gives "Malformed variable" for undefined and
    // pointer operands, and its texts carry no operand marker. In the last row a raw instruction
    // word follows the conversion, and the expected number:4 shows the value passing through
    // unchanged.
    Check({
        {"neg d", Unary(vmop::Neg, D(2.5), V::D), "number:-2.50"},
        {"neg f", Unary(vmop::Neg, F(1.5f), V::F), "number:-1.50"},
        {"neg i wraps", Unary(vmop::Neg, VInt(INT32_MIN), V::V), "int32:-2147483648"},
        {"neg l", Unary(vmop::Neg, L(5), V::L), "int64:-5"},
        {"neg b gives -1", negBool, "bool:1"},
        {"neg of a bool value keeps the kind", Unary(vmop::Neg, VBool(true), V::V), "bool:1"},
        {"and holds -1",
         [](Assembler& a) {
             // The builder that Unary returns is a callable, so it is invoked on this assembler to
             // emit the negation first and then append the comparison.
             Unary(vmop::Neg, VBool(true), V::V)(a);
             // Like negBool, but for a bool value. The negated value is set against the double -1
             // and converted back to a value, so bool:1 shows that the negation stored -1 rather
             // than flipping the bool to 0.
             a.PushD(-1).Set(3, V::D, V::V).Conv(V::B, V::V);
         },
         "bool:1"},
        {"neg of an int32 value", Unary(vmop::Neg, VInt(5), V::V), "int32:-5"},
        {"neg s becomes a real value", Unary(vmop::Neg, S("2"), V::V), "number:-2"},
        {"neg of a string value", Unary(vmop::Neg, VString("3.5"), V::V), "number:-3.50"},
        {"neg of a text that is no number", Unary(vmop::Neg, S("x"), V::V), "unable to convert string \"x\" to float"},
        {"neg of an array", Unary(vmop::Neg, VArray(), V::V), "DoNeg :1: illegal array use"},
        {"neg of a pointer", Unary(vmop::Neg, VPointer(), V::V), "DoNeg :1: illegal pointer use"},
        {"neg of undefined", Unary(vmop::Neg, VUndefined(), V::V), "DoNeg :1: undefined value"},
        {"neg of a struct", Unary(vmop::Neg, VStruct(), V::V), "DoNeg :1: Malformed variable"},
        {"not d complements the truncation", Unary(vmop::Not, D(2.9), V::D), "number:-3"},
        {"not f", Unary(vmop::Not, F(2.5f), V::F), "number:-3"},
        {"not i", Unary(vmop::Not, I(0), V::I), "number:-1"},
        {"not l", Unary(vmop::Not, L(0), V::L), "int64:-1"},
        {"not b is logical", Unary(vmop::Not, B(5), V::B), "bool:0"},
        {"not b of 0", Unary(vmop::Not, B(0), V::B), "bool:1"},
        {"not of a real value", Unary(vmop::Not, VReal(2.9), V::V), "number:-3"},
        {"not of an int64 value", Unary(vmop::Not, VLong(7), V::V), "int64:-8"},
        {"not s becomes a real value", Unary(vmop::Not, S("5"), V::V), "number:-6"},
        {"not of an array", Unary(vmop::Not, VArray(), V::V), "DoNot :: illegal array use"},
        {"not of undefined", Unary(vmop::Not, VUndefined(), V::V), "DoNot :: Malformed variable"},
        {"not of a pointer", Unary(vmop::Not, VPointer(), V::V), "DoNot :: Malformed variable"},
        {"neg of an unused type does nothing", [](Assembler& a) { a.PushD(4).Conv(V::D, V::V).Word(0x110F0000u); },
         "number:4"},
    });
}

}  // namespace
