// The typed operator instructions the interpreter has so far: add, sub and
// mul over numbers and strings, the typed comparisons with the epsilon, and
// the typed conversions.
#include "VMTestUtil.h"

#include "script/Maths.h"

#include <cmath>

using namespace vmtest;

namespace {

struct Case {
    const char* what;
    std::function<void(Assembler&)> body;  // leaves one .v item
    std::string expected;                  // the result's text, or the error's
};

class VMOperatorTest : public VMTest {
protected:
    void Check(const std::vector<Case>& cases)
    {
        std::vector<int> functions;
        for (size_t i = 0; i < cases.size(); ++i) {
            Assembler& a = NewCode();
            cases[i].body(a);
            a.Ret(VmType::V);
            functions.push_back(Function("case" + std::to_string(i), a));
        }
        Load();
        for (size_t i = 0; i < cases.size(); ++i) {
            std::string text;
            const std::string error = testsupport::ErrorOf([&] {
                RValue r = Run(functions[i]);
                text = KindTagged(r);
                RValue_Free(&r);
            });
            EXPECT_EQ(error.empty() ? text : error, cases[i].expected) << cases[i].what;
        }
    }

    // "kind:text" of a result, so that kinds are checked with values.
    static std::string KindTagged(const RValue& r) { return std::string(RValue_KindName(&r)) + ":" + TextOf(r); }
};

Assembler& S(Assembler& a, const char* text) { return a.PushS(text); }

TEST_F(VMOperatorTest, AddSubAndMulByTheTypedRules)
{
    Check({
        {"i + i wraps",
         [](Assembler& a) {
             a.PushInt(2147483647)
                 .PushI(1)
                 .Add(VmType::I, VmType::I)
                 .Conv(VmType::I, VmType::L)
                 .Conv(VmType::L, VmType::V);
         },
         "int64:-2147483648"},
        {"v + v reals",
         [](Assembler& a) {
             a.PushD(1.5).Conv(VmType::D, VmType::V).PushD(2).Conv(VmType::D, VmType::V).Add(VmType::V, VmType::V);
         },
         "number:3.50"},
        {"v + i of an int64 value",
         [](Assembler& a) { a.PushL(5).Conv(VmType::L, VmType::V).PushI(2).Add(VmType::I, VmType::V); }, "int64:7"},
        {"d + s truncates the parsed text",
         [](Assembler& a) { S(a.PushD(1.5), "2.9").Add(VmType::S, VmType::D).Conv(VmType::D, VmType::V); },
         "number:3.50"},
        {"i + s parses an integer",
         [](Assembler& a) { S(a.PushI(1), "12abc").Add(VmType::S, VmType::I).Conv(VmType::I, VmType::V); },
         "number:13"},
        {"s + s joins", [](Assembler& a) { S(S(a, "ab"), "cd").Add(VmType::S, VmType::S).Conv(VmType::S, VmType::V); },
         "string:abcd"},
        {"s + d is refused", [](Assembler& a) { S(a, "ab").PushD(1).Add(VmType::D, VmType::S); },
         "DoAdd :: Execution Error"},
        {"i * s repeats",
         [](Assembler& a) { S(a.PushI(3), "ab").Mul(VmType::S, VmType::I).Conv(VmType::S, VmType::V); },
         "string:ababab"},
        {"a negative count repeats nothing",
         [](Assembler& a) { S(a.PushI(-2), "ab").Mul(VmType::S, VmType::I).Conv(VmType::S, VmType::V); }, "string:"},
        {"v - i", [](Assembler& a) { a.PushD(5).Conv(VmType::D, VmType::V).PushI(2).Sub(VmType::I, VmType::V); },
         "number:3"},
        {"s - v parses the text",
         [](Assembler& a) { S(a, "3").PushD(1).Conv(VmType::D, VmType::V).Sub(VmType::V, VmType::S); }, "number:2"},
        {"a text that is no number", [](Assembler& a) { S(a, "x").PushD(1).Sub(VmType::D, VmType::S); },
         "unable to convert string \"x\" to float"},
    });
}

TEST_F(VMOperatorTest, TypedComparisonsWithTheEpsilon)
{
    auto compare = [](int kind, std::function<void(Assembler&)> pushes, VmType right, VmType left) {
        return [=](Assembler& a) {
            pushes(a);
            a.Set(kind, right, left).Conv(VmType::B, VmType::V);
        };
    };
    auto reals = [](double l, double r) { return [=](Assembler& a) { a.PushD(l).PushD(r); }; };
    Check({
        {"0.1 + 0.2 == 0.3", compare(3, reals(0.1 + 0.2, 0.3), VmType::D, VmType::D), "bool:1"},
        {"1 != 1.00002", compare(4, reals(1, 1.00002), VmType::D, VmType::D), "bool:1"},
        {"1 < 1.000005 is false", compare(1, reals(1, 1.000005), VmType::D, VmType::D), "bool:0"},
        {"1 <= 1.000005", compare(2, reals(1, 1.000005), VmType::D, VmType::D), "bool:1"},
        {"NaN != NaN", compare(4, reals(NAN, NAN), VmType::D, VmType::D), "bool:1"},
        {"NaN == 1 is false", compare(3, reals(NAN, 1), VmType::D, VmType::D), "bool:0"},
        {"inf == inf", compare(3, reals(INFINITY, INFINITY), VmType::D, VmType::D), "bool:1"},
        {"3 != 4 (int32)",
         compare(
             4, [](Assembler& a) { a.PushI(3).PushI(4); }, VmType::I, VmType::I),
         "bool:1"},
        {"abc < abd",
         compare(
             1, [](Assembler& a) { S(S(a, "abc"), "abd"); }, VmType::S, VmType::S),
         "bool:1"},
        {"5 == 5abc (int parse)",
         compare(
             3, [](Assembler& a) { S(a.PushI(5), "5abc"); }, VmType::S, VmType::I),
         "bool:1"},
        {"5.0 == abc is false",
         compare(
             3, [](Assembler& a) { S(a.PushD(5), "abc"); }, VmType::S, VmType::D),
         "bool:0"},
        {"5.0 < abc reports",
         compare(
             1, [](Assembler& a) { S(a.PushD(5), "abc"); }, VmType::S, VmType::D),
         "unable to convert string \"abc\" to float"},
        {"0.5 == false",
         compare(
             3, [](Assembler& a) { a.PushD(0.5).PushI(0).Conv(VmType::I, VmType::B); }, VmType::B, VmType::D),
         "bool:1"},
    });
}

TEST_F(VMOperatorTest, TypedConversions)
{
    auto from = [](std::function<void(Assembler&)> push, VmType source, VmType target) {
        return [=](Assembler& a) {
            push(a);
            a.Conv(source, target);
            if (target != VmType::V) a.Conv(target, VmType::V);
        };
    };
    auto real = [](double d) { return [=](Assembler& a) { a.PushD(d); }; };
    auto text = [](const char* t) { return [=](Assembler& a) { S(a, t); }; };
    Check({
        {"2.9 to int32", from(real(2.9), VmType::D, VmType::I), "number:2"},
        {"-2.9 to int32", from(real(-2.9), VmType::D, VmType::I), "number:-2"},
        {"1e10 to int32", from(real(1e10), VmType::D, VmType::I), "number:-2147483648"},
        {"0.1 printed", from(real(0.1), VmType::D, VmType::S), "string:0.1"},
        {"1234567 printed", from(real(1234567.0), VmType::D, VmType::S), "string:1.23457e+06"},
        {"TRUE to bool", from(text("TRUE"), VmType::S, VmType::B), "bool:1"},
        {"0.7 to bool", from(text("0.7"), VmType::S, VmType::B), "bool:1"},
        {"0.2 to bool", from(text("0.2"), VmType::S, VmType::B), "bool:0"},
        {"maybe to bool", from(text("maybe"), VmType::S, VmType::B), "unable to convert string \"maybe\" to bool"},
        {"an int64 stays one", from([](Assembler& a) { a.PushL(-5); }, VmType::L, VmType::V), "int64:-5"},
        {"a bool stays one", from([](Assembler& a) { a.PushI(1).Conv(VmType::I, VmType::B); }, VmType::B, VmType::V),
         "bool:1"},
        {"a string to a real", from(text("2.5"), VmType::S, VmType::D), "number:2.50"},
    });
}

}  // namespace
