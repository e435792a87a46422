// The compare and convert instructions under the typed rules: reals with the
// epsilon, NaN and infinities, bools against reals, texts, references by
// address, undefined, strings parsed against numbers (reporting only for the
// ordering kinds), and the conversion table with its errors.
#include "VMCaseTable.h"

#include "core/RValueOps.h"
#include "script/Maths.h"

#include <cmath>

using namespace vmtest;
namespace vmop = datafile::vmop;

namespace {

using V = VmType;

// set.kind over two operands, the bool result returned as a value.
std::function<void(Assembler&)> Compare(int kind, Operand left, Operand right)
{
    // Binary puts the opcode in the top byte and the operand types in bits 20-23 and 16-19; the
    // kind goes in bits 8-15 of the low field. For example, kind 3 (==) gives the field 0x0300.
    // The bool result is converted to a value so that Check can read "bool:0" or "bool:1".
    return Binary(vmop::Set, left, right, V::B, static_cast<uint16_t>(kind << 8));
}

// The six typed kinds of one pair, as a string of 0s and 1s in the order
// <, <=, ==, !=, >=, >.
class VMCompareTest : public VMCaseTest {
protected:
    // Adds six cases, one for each kind 1 to 6, and each expects "bool:" followed by expected[kind
    // - 1]. So expected must hold at least six characters, and every kind shares the same what
    // text.
    void Kinds(const char* what, Operand left, Operand right, const char* expected)
    {
        for (int kind = 1; kind <= 6; ++kind) {
            const char bit = expected[kind - 1];
            m_cases.push_back({what, Compare(kind, left, right), std::string("bool:") + bit});
        }
    }
    // Kinds and the direct push_back calls both add to this vector until Check runs it. Each
    // TEST_F builds a new fixture, so every test starts with an empty list.
    std::vector<VMCase> m_cases;
};

TEST_F(VMCompareTest, NumbersAgainstTheEpsilon)
{
    //                                                                        < <= == != >= >
    Kinds("0.1 + 0.2 against 0.3", D(0.1 + 0.2), D(0.3), "011010");
    // 1 and 1.00002 differ by 2e-5 and are expected to order, while 1 and 1.000005 (a difference
    // of 5e-6) are expected to be equal. This puts the default epsilon between the two
    // differences.
    Kinds("1 against 1.00002", D(1), D(1.00002), "110100");
    Kinds("1 against 1.000005", D(1), D(1.000005), "011010");
    Kinds("NaN against 1", D(NAN), D(1), "000000");
    // Against itself, NaN is expected to satisfy !=, >= and >, but not <, <= or ==. Against 1, it
    // satisfies no kind at all.
    Kinds("NaN against NaN", D(NAN), D(NAN), "000111");
    Kinds("inf against inf", D(INFINITY), D(INFINITY), "011010");
    Kinds("-inf against inf", D(-INFINITY), D(INFINITY), "110100");
    Kinds("3 against 4 (int32)", I(3), I(4), "110100");
    Kinds("int64 against int32", L(5), I(5), "011010");
    // int64 1 and the real 1.000001 come out equal, so the int64 is compared as a real under the
    // epsilon.
    Kinds("int64 against double", L(1), D(1.000001), "011010");
    Kinds("0.5 against false", D(0.5), B(0), "011010");
    Kinds("1.7 against true", D(1.7), B(1), "011010");
    Kinds("a bool value against a real", VBool(true), D(1), "011010");
    // For these type pairs every kind is false except !=, which holds even for equal values.
    Kinds("bool against int64: no comparison", B(1), L(1), "000100");
    Kinds("float against float: no comparison", F(1), F(1), "000100");
    Check(m_cases);
}

// The cases are built first and the epsilon changes only around Check, so they run under 0.9. 3
// and 4 differ by 1, which is more than 0.9, so 3 is still less. 3.0 and 3.5 differ by 0.5, which
// is within 0.9, so they are equal.
TEST_F(VMCompareTest, TheEpsilonIsReadAtEveryComparison)
{
    Kinds("3 against 4 (int32)", I(3), I(4), "110100");
    Kinds("3.0 against 3.5", D(3), D(3.5), "011010");
    const double saved = g_RValueOpsState.compareEpsilon;
    Math_SetEpsilon(0.9);
    Check(m_cases);
    // Restoring the saved epsilon keeps later tests on the default value.
    Math_SetEpsilon(saved);
}

TEST_F(VMCompareTest, TextsReferencesAndUndefined)
{
    Kinds("abc against abd", S("abc"), S("abd"), "110100");
    // A missing string counts as equal to the empty text. Against "a" it gets the same 000111
    // pattern as NaN.
    Kinds("a missing string against the empty one", NullString(), S(""), "011010");
    Kinds("a missing string against a text", NullString(), S("a"), "000111");
    Kinds("undefined against undefined", VUndefined(), VUndefined(), "011010");
    Kinds("undefined against 0", VUndefined(), I(0), "000100");
    Kinds("a struct against a number", VStruct(), I(0), "000100");
    // The array is pushed once and then duplicated, so both operands of set are the same
    // reference. Kind 3 with value types on both sides finds them equal.
    m_cases.push_back({"one array against itself",
                       [](Assembler& a) {
                           VArray().push(a);
                           a.Dup(V::V).Set(3, V::V, V::V).Conv(V::B, V::V);
                       },
                       "bool:1"});
    // Two separate arrays with the same contents are not equal, because arrays compare by
    // reference.
    m_cases.push_back({"two arrays of equal contents", Compare(3, VArray(), VArray()), "bool:0"});
    m_cases.push_back({"an array == a number", Compare(3, VArray(), I(1)), "bool:0"});
    // == against an array gives false, but the ordering kinds raise this error whichever side the
    // array is on.
    m_cases.push_back({"an array < a number", Compare(1, VArray(), I(1)), "illegal array use"});
    m_cases.push_back({"a number > an array", Compare(6, D(1), VArray()), "illegal array use"});
    // Kind 0 is false even for two equal int32s.
    m_cases.push_back({"kind 0 compares nothing", Compare(0, I(1), I(1)), "bool:0"});
    // The number in the error text depends on the side: it is ":1:" when the bad value is the
    // right operand and ":2:" when it is the left one.
    m_cases.push_back({"a vec3 value", Compare(3, I(1), VMalformed()), "DoSet :1: Malformed variable"});
    m_cases.push_back({"a vec3 value on the left", Compare(3, VMalformed(), I(1)), "DoSet :2: Malformed variable"});
    Check(m_cases);
}

TEST_F(VMCompareTest, StringsParsedAgainstNumbers)
{
    // "5abc" parses to 5, so it equals the int32 5.
    Kinds("int32 5 against 5abc", I(5), S("5abc"), "011010");
    Kinds("int64 against a text", L(7), S("9"), "110100");
    Kinds("bool against true", B(1), S("true"), "011010");
    Kinds("a text against a real", S("2.5"), D(2), "000111");
    Kinds("float against a text", F(1.5f), S("1.5"), "011010");
    // For == and !=, a text that does not parse just counts as unequal. The ordering kinds raise
    // the conversion error instead, naming float when the number is a real and int64 when it is an
    // int32.
    m_cases.push_back({"5.0 == abc is false", Compare(3, D(5), S("abc")), "bool:0"});
    m_cases.push_back({"5.0 != abc is true", Compare(4, D(5), S("abc")), "bool:1"});
    m_cases.push_back({"5 == abc (int32) is false", Compare(3, I(5), S("abc")), "bool:0"});
    m_cases.push_back({"5.0 < abc reports", Compare(1, D(5), S("abc")), "unable to convert string \"abc\" to float"});
    m_cases.push_back({"abc >= 5 reports", Compare(5, S("abc"), I(5)), "unable to convert string \"abc\" to int64"});
    m_cases.push_back({"a string value against a real", Compare(3, VString("3"), VReal(3)), "bool:1"});
    Check(m_cases);
}

TEST_F(VMCaseTest, TypedConversions)
{
    // Converts the pushed item to the target type and then to a value, unless the target is
    // already V. This way every case returns exactly one value.
    auto conv = [](Operand source, V target) {
        return [=](Assembler& a) {
            source.push(a);
            a.Conv(source.type, target);
            if (target != V::V) a.Conv(target, V::V);
        };
    };
    // Worked expectations: 2.9 and -2.9 truncate toward zero. 1e10 and NaN become the minimum of
    // int32 and int64. 0.5 becomes false and 0.6 becomes true. 0x100000005 keeps its low 32 bits,
    // which give 5. A value converted to a value raises the execution error.
    Check({
        {"2.9 to int32", conv(D(2.9), V::I), "number:2"},
        {"-2.9 to int32", conv(D(-2.9), V::I), "number:-2"},
        {"1e10 to int32", conv(D(1e10), V::I), "number:-2147483648"},
        {"NaN to int64", conv(D(NAN), V::L), "int64:-9223372036854775808"},
        {"0.6 to bool", conv(D(0.6), V::B), "bool:1"},
        {"0.5 to bool", conv(D(0.5), V::B), "bool:0"},
        {"0.1 printed", conv(D(0.1), V::S), "string:0.1"},
        {"1234567 printed", conv(D(1234567.0), V::S), "string:1.23457e+06"},
        {"a float widened", conv(F(1.5f), V::D), "number:1.50"},
        {"an int32 becomes a real value", conv(I(5), V::V), "number:5"},
        {"an int32 printed", conv(I(-12), V::S), "string:-12"},
        {"an int64 keeps its low 32 bits", conv(L(0x100000005ll), V::I), "number:5"},
        {"an int64 value stays one", conv(L(-5), V::V), "int64:-5"},
        {"an int64 printed", conv(L(-9000000000ll), V::S), "string:-9000000000"},
        {"a bool value stays one", conv(B(2), V::V), "bool:1"},
        {"a bool printed", conv(B(0), V::S), "string:false"},
        {"TRUE to bool", conv(S("TRUE"), V::B), "bool:1"},
        {"0.7 to bool", conv(S("0.7"), V::B), "bool:1"},
        {"0.2 to bool", conv(S("0.2"), V::B), "bool:0"},
        {"maybe to bool", conv(S("maybe"), V::B), "unable to convert string \"maybe\" to bool"},
        {"a text to a real", conv(S("2.5"), V::D), "number:2.50"},
        {"a text to an int32", conv(S("12abc"), V::I), "number:12"},
        {"a text that is no integer", conv(S("x"), V::L), "unable to convert string \"x\" to int64"},
        {"a string value to a string item", conv(VString("hi"), V::S), "string:hi"},
        {"undefined to bool", conv(VUndefined(), V::B), "bool:0"},
        {"undefined to a real", conv(VUndefined(), V::D), "DoConv :1: illegal undefined/null use"},
        {"an array", conv(VArray(), V::D), "DoConv :1: illegal array use"},
        {"an unset value", conv(VUnset(), V::I), "DoConv :1: Could not find variable"},
        {"a vec3 value", conv(VMalformed(), V::I), "DoConv :1: Malformed variable"},
        {"v to v", conv(VReal(1), V::V), "DoConv :: Execution Error"},
        {"an unused type", [](Assembler& a) { a.PushI(1).Word(0x07F20000u); }, "DoConv :: Execution Error"},
    });
}

}  // namespace
