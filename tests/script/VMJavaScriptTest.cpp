// The JavaScript rules of the operator instructions: the mode that selects
// them per opcode, full and numeric addition, the ECMAScript remainder, the
// 32-bit bitwise forms, relational, 'in' and equality kinds, the conversions,
// and the reference and conversion errors as script exceptions.
#include "VMCaseTable.h"

#include <cmath>

using namespace vmtest;
using datafile::Var;
namespace vmop = datafile::vmop;

namespace {

using V = VmType;

// Checks the JavaScript-mode operator rules by building small instruction sequences. Each case is
// a generator that writes to an Assembler, and Check runs it and compares the printed result,
// "type:value", or the error text. Mode puts a rule mode into the high byte of the 16-bit
// instruction flags, so Mode(1) is 0x0100 and Mode(2) is 0x0200. The low byte stays free, and the
// unsigned shift case ORs in 0x8000 on top of the mode. The last test runs one such error inside a
// script try block and reads the caught error object.
uint16_t Mode(int mode) { return static_cast<uint16_t>(mode << 8); }

// Mode 1 keeps text: "1" + 2 gives "string:12". Mode 2 converts both sides, so the same operands
// give 3. A shift count of 33 is taken as 33 & 31 = 1, so 1 << 33 gives 2.
TEST_F(VMCaseTest, TheModeSelectsTheRulesPerOpcode)
{
    // The bitwise cases truncate to 32-bit integers first. 5.5 & "3" is 5 & 3 = 1, -1 ^ 1 = -2,
    // and bitwise not of 5.7 is ~5 = -6. For the unsigned shift, -8 is 0xFFFFFFF8, and shifting it
    // right by 28 leaves 15.
    Check({
        {"add mode 1 joins a text and a number", Binary(vmop::Add, S("1"), I(2), V::V, Mode(1)), "string:12"},
        {"add mode 1 of a number and a text", Binary(vmop::Add, D(1.5), S("x"), V::V, Mode(1)), "string:1.5x"},
        {"add mode 1 of numbers", Binary(vmop::Add, I(1), D(2.5), V::V, Mode(1)), "number:3.50"},
        {"add mode 2 adds numbers", Binary(vmop::Add, S("1"), I(2), V::V, Mode(2)), "number:3"},
        {"add mode 3 keeps the typed rules", Binary(vmop::Add, I(1), I(2), V::I, Mode(3)), "number:3"},
        {"sub mode 1", Binary(vmop::Sub, S("5"), B(1), V::V, Mode(1)), "number:4"},
        {"sub mode 2 keeps the typed rules", Binary(vmop::Sub, I(5), I(1), V::I, Mode(2)), "number:4"},
        {"mul mode 1", Binary(vmop::Mul, S("3"), S("4"), V::V, Mode(1)), "number:12"},
        {"div mode 1 by zero", Binary(vmop::Div, I(1), I(0), V::V, Mode(1)), "number:inf"},
        {"rem never reads the mode", Binary(vmop::Rem, I(7), I(2), V::I, Mode(1)), "number:3"},
        {"and with any mode", Binary(vmop::And, D(5.5), S("3"), V::V, Mode(7)), "number:1"},
        {"or", Binary(vmop::Or, I(4), I(1), V::V, Mode(1)), "number:5"},
        {"xor", Binary(vmop::Xor, D(-1), I(1), V::V, Mode(1)), "number:-2"},
        {"shl masks the count", Binary(vmop::Shl, I(1), I(33), V::V, Mode(1)), "number:2"},
        {"shl gives a signed result", Binary(vmop::Shl, I(1), I(31), V::V, Mode(1)), "number:-2147483648"},
        {"shr is arithmetic", Binary(vmop::Shr, I(-8), I(1), V::V, Mode(1)), "number:-4"},
        {"unsigned shr of -1 by 0", Binary(vmop::Shr, I(-1), I(0), V::V, uint16_t(Mode(1) | 0x8000)),
         "number:4294967295"},
        {"unsigned shr is logical", Binary(vmop::Shr, I(-8), I(28), V::V, uint16_t(Mode(1) | 0x8000)), "number:15"},
        {"neg mode 1", Unary(vmop::Neg, S("2"), V::V, Mode(1)), "number:-2"},
        {"neg mode 2 converts", Unary(vmop::Neg, S("2"), V::V, Mode(2)), "number:2"},
        {"not mode 1 is logical", Unary(vmop::Not, S(""), V::B, Mode(1)), "bool:1"},
        {"not mode 2 is bitwise", Unary(vmop::Not, D(5.7), V::V, Mode(2)), "number:-6"},
        {"a struct without valueOf is no number", Binary(vmop::Sub, VStruct(), I(1), V::V, Mode(1)),
         "Could not convert left-hand-side of subtraction operator to a number"},
        {"on either side", Binary(vmop::Mul, I(1), VStruct(), V::V, Mode(1)),
         "Could not convert right-hand-side of '*' operator to a number"},
    });
}

TEST_F(VMCaseTest, TheRemainderAndNaNResults)
{
    // 1 / (a remainder) shows the sign of a zero.
    auto reciprocal = [](Operand dividend, Operand divisor) {
        // Pushes 1 before the remainder, so the following Div divides 1 by the remainder's result.
        // A zero's sign cannot be seen in printed text, but its reciprocal shows it: 1 / -0 prints
        // as -inf.
        return [=](Assembler& a) {
            a.PushD(1);
            Binary(vmop::Mod, dividend, divisor, V::V, Mode(1))(a);
            a.Div(V::V, V::D, 1);
        };
    };
    // A zero divisor or an infinite dividend gives NaN. An infinite divisor returns the dividend
    // unchanged. The result takes the sign of the dividend: -5.5 % 2 is -1.5, not 0.5.
    Check({
        {"5 % 0 is NaN", Binary(vmop::Mod, I(5), I(0), V::V, Mode(1)), "number:NaN"},
        {"inf % 2 is NaN", Binary(vmop::Mod, D(INFINITY), I(2), V::V, Mode(1)), "number:NaN"},
        {"5 % inf is 5", Binary(vmop::Mod, I(5), D(INFINITY), V::V, Mode(1)), "number:5"},
        {"-0 % 5 is -0", reciprocal(D(-0.0), I(5)), "number:-inf"},
        {"-5.5 % 2", Binary(vmop::Mod, D(-5.5), I(2), V::V, Mode(1)), "number:-1.50"},
        {"neg of NaN", Unary(vmop::Neg, S("x"), V::V, Mode(1)), "number:NaN"},
        {"a text that is no number", Binary(vmop::Add, S("x"), I(1), V::V, Mode(2)), "number:NaN"},
    });
}

TEST_F(VMCaseTest, ComparisonKindsAndConversions)
{
    // The kind sits in the high byte of the Set flags: 7 to 10 are <, >, <=, >=, 11 is 'in', and
    // 12 to 15 are ==, !=, ===, !==. The result is typed as a boolean.
    auto compare = [](int kind, Operand left, Operand right) {
        return Binary(vmop::Set, left, right, V::B, static_cast<uint16_t>(kind << 8));
    };
    // Converts the operand to a variant with the given mode. Modes 1 and 3 yield a boolean, which
    // is then turned into a variant so it prints as "bool:". Mode 2 yields a number.
    auto conv = [](int mode, Operand source) {
        return [=](Assembler& a) {
            source.push(a);
            a.Conv(source.type, V::V, mode);
            if (mode & 1) a.Conv(V::B, V::V);
        };
    };
    // { a: 1 } with a prototype-less lookup of "a" and "b".
    auto member = [](const char* name) {
        // The key is pushed before the struct is built. That makes the key the left side of 'in'
        // and the struct the right side.
        return [=](Assembler& a) {
            a.PushS(name).Conv(V::S, V::V);
            a.PushD(1).Conv(V::D, V::V).Call("vm_test_struct", 1);
            // Kind 11 is 'in'. Its boolean result is converted to a variant for printing.
            a.Set(11, V::V, V::V).Conv(V::B, V::V);
        };
    };
    Check({
        {"1 < 2", compare(7, I(1), I(2)), "bool:1"},
        {"1 > 2", compare(8, I(1), I(2)), "bool:0"},
        {"1 <= 1", compare(9, I(1), I(1)), "bool:1"},
        {"1 >= 2", compare(10, I(1), I(2)), "bool:0"},
        {"2 <= NaN", compare(9, I(2), D(NAN)), "bool:0"},
        {"2 >= NaN", compare(10, I(2), D(NAN)), "bool:0"},
        {"texts order by their code units", compare(7, S("a"), S("b")), "bool:1"},
        {"text 1 == real 1", compare(12, S("1"), D(1)), "bool:1"},
        {"text 1 != real 1", compare(13, S("1"), D(1)), "bool:0"},
        {"text 1 === real 1", compare(14, S("1"), D(1)), "bool:0"},
        {"text 1 !== real 1", compare(15, S("1"), D(1)), "bool:1"},
        {"undefined == undefined", compare(12, VUndefined(), VUndefined()), "bool:1"},
        {"a in { a }", member("a"), "bool:1"},
        {"b in { a }", member("b"), "bool:0"},
        {"in a number", compare(11, S("a"), I(1)), "right-hand side of in operator must be an object"},
        {"a non-empty text is true", conv(1, S("0")), "bool:1"},
        {"the empty text is false", conv(3, S("")), "bool:0"},
        {"a text to a number", conv(2, S("0")), "number:0"},
        {"a struct to a number", conv(2, VStruct()), "DoConv - could not convert expr to a number"},
    });
}

TEST_F(VMCaseTest, UnsetOperandsAreReferenceErrors)
{
    // No handler is installed, so each error reaches the top as an unhandled exception. The
    // expected text is that wrapper plus the message, which names the operator and, for some
    // operators, the side.
    auto expect = [](const char* text) {
        return std::string("Unable to find a handler for exception ReferenceError: ") + text + "\n\n";
    };
    // Nothing catches it: the error object goes up as an unhandled exception.
    std::vector<VMCase> cases = {
        {"add mode 1, left", Binary(vmop::Add, VUnset(), I(1), V::V, Mode(1)),
         expect("could not find variable before '+' operator")},
        {"add mode 1, right", Binary(vmop::Add, I(1), VUnset(), V::V, Mode(1)),
         expect("could not find variable after '+' operator")},
        {"add mode 2", Binary(vmop::Add, I(1), VUnset(), V::V, Mode(2)), expect("could not find variable after '+'")},
        {"sub", Binary(vmop::Sub, VUnset(), I(1), V::V, Mode(1)), expect("could not find variable before '-'")},
        {"mul", Binary(vmop::Mul, I(1), VUnset(), V::V, Mode(1)), expect("could not find lhs variable on multiply")},
        {"div", Binary(vmop::Div, I(1), VUnset(), V::V, Mode(1)), expect("could not find lhs variable on div")},
        {"mod", Binary(vmop::Mod, VUnset(), I(1), V::V, Mode(1)), expect("could not find lhs variable on mod")},
        {"an unused data type reads as unset",
         Binary(vmop::And, I(1), Operand{[](Assembler&) {}, V::Delete}, V::V, Mode(1)),
         expect("could not find variable after '&'")},
        {"shr", Binary(vmop::Shr, VUnset(), I(1), V::V, Mode(1)), expect("could not find variable before '>>'")},
        {"neg", Unary(vmop::Neg, VUnset(), V::V, Mode(1)), expect("could not find lhs variable in unary-")},
        {"neg mode 2", Unary(vmop::Neg, VUnset(), V::V, Mode(2)), expect("could not find lhs variable in unary - #2")},
        {"not mode 1", Unary(vmop::Not, VUnset(), V::V, Mode(1)), expect("could not find lhs variable in logical not")},
        {"relational", Binary(vmop::Set, I(1), VUnset(), V::B, 7 << 8),
         expect("could not find lhs variable on assignment")},
        {"in", Binary(vmop::Set, VUnset(), VStruct(), V::B, 11 << 8), expect("could not find variable before 'in'")},
        {"equality", Binary(vmop::Set, I(1), VUnset(), V::B, 12 << 8),
         expect("could not find variable after comparison")},
        {"strict equality", Binary(vmop::Set, VUnset(), I(1), V::B, 14 << 8),
         expect("could not find variable before '==='/'!=='")},
        {"conv",
         [](Assembler& a) {
             // Pushes an unset value and converts it with mode 2, the number conversion. The
             // conversion itself raises the ReferenceError.
             VUnset().push(a);
             a.Conv(V::V, V::V, 2);
         },
         expect("could not find lhs variable on conv")},
    };
    Check(cases);
}

TEST_F(VMTest, AScriptTryBlockCatchesTheErrorsOfTheseRules)
{
    // try { return undefined_thing - 1 } catch (e) { return e.message }
    Assembler& a = NewCode();
    Assembler::Label handler = a.NewLabel();
    // Passes -1 and the handler's offset, each as a variant, to the try hook. Its return value is
    // dropped, so the stack is as it was before the try began.
    a.PushI(-1).Conv(V::I, V::V).PushOffset(handler).Conv(V::I, V::V).Call("@@try_hook@@", 2).Popz(V::V);
    // The unset value minus 1 raises a ReferenceError. Control then goes to the handler, so the
    // Ret on the next line is not reached.
    VUnset().push(a);
    a.PushI(1).Sub(V::I, V::V, 1).Ret(V::V);
    a.Bind(handler);
    // At the handler, the error object is on the stack and is popped into the local e.
    a.Pop(Var("e", vmcode::Local), V::V);
    // The try is unhooked and then the catch is finished before e is used. Each call's result is
    // dropped.
    a.Call("@@try_unhook@@", 0).Popz(V::V).Call("@@finish_catch@@", 0).Popz(V::V);
    a.Push(Var("e", vmcode::Local)).Ret(V::V);
    const int f = Function("f", a);
    Load();
    RValue caught = Run(f);
    // The caught value must be an object. Its message and name come from the same error text as
    // the unhandled case for subtraction.
    ASSERT_EQ(caught.Kind(), KIND_OBJECT);
    EXPECT_STREQ(RValue_GetCString(caught.obj->FindMemberByName("message")), "could not find variable before '-'");
    EXPECT_STREQ(RValue_GetCString(caught.obj->FindMemberByName("name")), "ReferenceError");
    // The returned value is released once the checks have read its members.
    RValue_Free(&caught);
}

}  // namespace
