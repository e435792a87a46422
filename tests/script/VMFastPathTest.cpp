// The loop's prepared forms behave as the instructions they stand for: the
// fused groups (loop steps, accumulations, constant operations,
// compare-and-branch, x = x + text) give the same results and errors as the
// plain instructions when their values are not plain numbers, a jump into
// the middle of a group runs the rest of it, a breakpoint inside a group
// stops there, a text shared with another variable is never appended to in
// place, and locals are read from the running call's own locals after a
// call returns.
#include "VMCaseTable.h"

#include "core/RValueOps.h"
#include "core/Timing.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMExec.h"

#include <cmath>

using namespace vmtest;
using datafile::Var;

namespace {

using V = VmType;

const auto kX = Var("x", vmcode::Local);
const auto kY = Var("y", vmcode::Local);
const auto kI = Var("i", vmcode::Local);

// Stores the operand's value into a local.
Assembler& Store(Assembler& a, const Operand& value, const datafile::VarRef& local)
{
    value.push(a);
    if (value.type != V::V) a.Conv(value.type, V::V);
    return a.Pop(local, V::V);
}

// The operation ('+', '-', '*', '/', else mod) of the int32 constant on top
// and the value below it.
Assembler& ConstantOperation(Assembler& a, char op)
{
    switch (op) {
    case '+': return a.Add(V::I, V::V);
    case '-': return a.Sub(V::I, V::V);
    case '*': return a.Mul(V::I, V::V);
    case '/': return a.Div(V::I, V::V);
    default: return a.Mod(V::I, V::V);
    }
}

TEST_F(VMCaseTest, FusedGroupsFollowTheTypedRulesForEveryValue)
{
    // x = start; x = x + 1 (a loop step) ; return x
    auto step = [](Operand start) {
        return [=](Assembler& a) {
            Store(a, start, kX).PushLocal(kX).PushI(1).Add(V::I, V::V).Pop(kX, V::V).PushLocal(kX);
        };
    };
    // x = start; y = 2; x = y + (x * 3) ; return x
    auto accumulate = [](Operand start) {
        return [=](Assembler& a) {
            Store(a, start, kX);
            a.PushI(2).Conv(V::I, V::V).Pop(kY, V::V);
            a.PushLocal(kY).PushLocal(kX).PushI(3).Mul(V::I, V::V).Add(V::V, V::V).Pop(kX, V::V).PushLocal(kX);
        };
    };
    // x = start; y = 2; x = x + (y op 3) ; return x
    auto accumulateSelf = [](Operand start, char op) {
        return [=](Assembler& a) {
            Store(a, start, kX);
            a.PushI(2).Conv(V::I, V::V).Pop(kY, V::V);
            ConstantOperation(a.PushLocal(kX).PushLocal(kY).PushI(3), op);
            a.Add(V::V, V::V).Pop(kX, V::V).PushLocal(kX);
        };
    };
    // x = start; y = 2; x = x op (y * 3) ; return x: an outer operation
    // other than a sum
    auto accumulateOuter = [](Operand start, char op) {
        return [=](Assembler& a) {
            Store(a, start, kX);
            a.PushI(2).Conv(V::I, V::V).Pop(kY, V::V);
            a.PushLocal(kX).PushLocal(kY).PushI(3).Mul(V::I, V::V);
            (op == '-' ? a.Sub(V::V, V::V) : a.Mul(V::V, V::V)).Pop(kX, V::V).PushLocal(kX);
        };
    };
    // x = start; y = x mod 7; return y
    auto remainder = [](Operand start, int16_t divisor) {
        return [=](Assembler& a) {
            Store(a, start, kX).PushLocal(kX).PushI(divisor).Mod(V::I, V::V).Pop(kY, V::V).PushLocal(kY);
        };
    };
    // x = start; if (x < 5) return 1 else return 0
    auto branch = [](Operand start) {
        return [=](Assembler& a) {
            Assembler::Label no = a.NewLabel();
            Store(a, start, kX).PushLocal(kX).PushI(5).Set(1, V::I, V::V).Bf(no);
            a.PushI(1).Conv(V::I, V::V).Ret(V::V).Bind(no).PushI(0).Conv(V::I, V::V);
        };
    };
    // x = start; return x op k (a constant operation as a value)
    auto constant = [](Operand start, char op, int16_t k) {
        return [=](Assembler& a) { ConstantOperation(Store(a, start, kX).PushLocal(kX).PushI(k), op); };
    };
    // x = start; y = pass(x op k); return pass(x op k): the argument made in
    // the call's group, whose second call the loop lays itself
    auto passed = [](Operand start, char op, int16_t k) {
        return [=](Assembler& a) {
            ConstantOperation(Store(a, start, kX).PushLocal(kX).PushI(k), op).Call("ksn_pass", 1).Pop(kY, V::V);
            ConstantOperation(a.PushLocal(kX).PushI(k), op).Call("ksn_pass", 1);
        };
    };
    // fib(start), recursive: the argument op k as the argument of a call
    auto fib = [](Operand start) {
        return [=](Assembler& a) {
            start.push(a);
            a.Call("ksn_fib", 1);
        };
    };
    // accumulate_op(b): x = 1.5; x = x + (b op 3); return x — the same group
    // with an argument for y
    auto accumulateArgument = [](Operand b, char op) {
        return [=](Assembler& a) {
            b.push(a);
            if (b.type != V::V) a.Conv(b.type, V::V);
            a.Call(std::string("ksn_accumulate_") + (op == '%' ? 'm' : op), 1);
        };
    };
    for (char op : {'+', '-', '*', '/', '%'}) {
        Assembler& code = NewCode();
        code.PushD(1.5).Conv(V::D, V::V).Pop(kX, V::V);
        ConstantOperation(code.PushLocal(kX).Push(Var("argument0", vmcode::Argument)).PushI(3), op);
        code.Add(V::V, V::V).Pop(kX, V::V).PushLocal(kX).Ret(V::V);
        const std::string name = std::string("accumulate_") + (op == '%' ? 'm' : op);
        Function(name, code, 1, 1, "ksn_" + name);
    }
    // binary_op(a, b): return a op pass(b), the operation and the return as
    // one group (the call keeps the two pushes from fusing with the
    // operation); the left operand is the first argument
    auto binary = [](Operand left, char op, Operand right) {
        return [=](Assembler& a) {
            right.push(a);
            if (right.type != V::V) a.Conv(right.type, V::V);
            left.push(a);
            if (left.type != V::V) a.Conv(left.type, V::V);
            a.Call(std::string("ksn_binary_") + (op == '%' ? 'm' : op), 2);
        };
    };
    for (char op : {'+', '-', '*', '/', '%'}) {
        Assembler& code = NewCode();
        code.Push(Var("argument0", vmcode::Argument)).Push(Var("argument1", vmcode::Argument)).Call("ksn_pass", 1);
        const Assembler& operation = op == '+' ? code.Add(V::V, V::V)
            : op == '-'                        ? code.Sub(V::V, V::V)
            : op == '*'                        ? code.Mul(V::V, V::V)
            : op == '/'                        ? code.Div(V::V, V::V)
                                               : code.Mod(V::V, V::V);
        (void)operation;
        code.Ret(V::V);
        const std::string name = std::string("binary_") + (op == '%' ? 'm' : op);
        Function(name, code, 2, 0, "ksn_" + name, 4);
    }
    Assembler& pass = NewCode();
    pass.Push(Var("argument0", vmcode::Argument)).Ret(V::V);
    Function("pass", pass, 1, 0, "ksn_pass", 4);
    Assembler& fibCode = NewCode();
    {
        const auto arg0 = Var("argument0", vmcode::Argument);
        Assembler::Label recurse = fibCode.NewLabel();
        fibCode.Push(arg0).PushI(2).Set(1, V::I, V::V).Bf(recurse).Push(arg0).Ret(V::V).Bind(recurse);
        fibCode.Push(arg0).PushI(1).Sub(V::I, V::V).Call("ksn_fib", 1);
        fibCode.Push(arg0).PushI(2).Sub(V::I, V::V).Call("ksn_fib", 1).Add(V::V, V::V).Ret(V::V);
    }
    Function("fib", fibCode, 1, 0, "ksn_fib");
    // 1 / (x mod 7): the sign of a zero remainder
    auto reciprocal = [](Operand start) {
        return
            [=](Assembler& a) { Store(a, start, kX).PushD(1).PushLocal(kX).PushI(7).Mod(V::I, V::V).Div(V::V, V::D); };
    };
    Check({
        {"a real steps", step(D(2.5)), "number:3.50"},
        {"a bool steps into a real", step(VBool(true)), "number:2"},
        {"an int32 keeps its kind", step(VInt(2)), "int32:3"},
        {"an int64 keeps its kind", step(L(5)), "int64:6"},
        {"a text cannot take a number", step(S("a")), "DoAdd :: Execution Error"},
        {"undefined", step(VUndefined()), "DoAdd :2: undefined value"},
        {"accumulate reals", accumulate(D(1.5)), "number:6.50"},
        {"accumulate an int32", accumulate(VInt(4)), "number:14"},
        {"accumulate an array", accumulate(VArray()), "Variable is malformed"},
        {"x = x + (y + k)", accumulateSelf(D(1.5), '+'), "number:6.50"},
        {"x = x + (y - k)", accumulateSelf(D(1.5), '-'), "number:0.50"},
        {"x = x + (y * k)", accumulateSelf(D(1.5), '*'), "number:7.50"},
        {"x = x + (y / k)", accumulateSelf(D(-1.5), '/'), "number:-0.83"},
        {"x = x + (y mod k)", accumulateSelf(D(1.5), '%'), "number:3.50"},
        {"x = x + (y * k) of an int32", accumulateSelf(VInt(4), '*'), "number:10"},
        {"x = x + (y * k) of a text", accumulateSelf(S("a"), '*'), "DoAdd :: Execution Error"},
        {"x = x - (y * k)", accumulateOuter(D(1.5), '-'), "number:-4.50"},
        {"x = x * (y * k)", accumulateOuter(D(1.5), '*'), "number:9"},
        {"x = x - (y * k) of a text", accumulateOuter(S("a"), '-'), "unable to convert string \"a\" to float"},
        {"x = x + (argument + k)", accumulateArgument(D(2), '+'), "number:6.50"},
        {"x = x + (argument - k)", accumulateArgument(D(2), '-'), "number:0.50"},
        {"x = x + (argument * k)", accumulateArgument(D(2), '*'), "number:7.50"},
        {"x = x + (argument / k)", accumulateArgument(D(-6), '/'), "number:-0.50"},
        {"x = x + (argument mod k)", accumulateArgument(D(2), '%'), "number:3.50"},
        {"x = x + (argument * k) of an int32", accumulateArgument(VInt(4), '*'), "number:13.50"},
        {"x = x + (argument * k) of a text", accumulateArgument(S("a"), '*'), "DoMul :: Execution Error"},
        {"mod of a real", remainder(D(-9), 7), "number:-2"},
        {"mod of a fraction", remainder(D(7.5), 2), "number:1.50"},
        {"mod by zero", remainder(D(9), 0), "DoMod :: Divide by zero"},
        {"-7 mod 7 is -0", reciprocal(D(-7)), "number:-inf"},
        {"7 mod 7 is +0", reciprocal(D(7)), "number:inf"},
        {"x + k", constant(D(2.5), '+', 4), "number:6.50"},
        {"x - k", constant(D(2.5), '-', 1), "number:1.50"},
        {"x * k", constant(D(2.5), '*', 3), "number:7.50"},
        {"x / k", constant(D(3), '/', 4), "number:0.75"},
        {"a real over 0 is infinite", constant(D(-1), '/', 0), "number:-inf"},
        {"x mod k", constant(D(-9), '%', 4), "number:-1"},
        {"x mod 0", constant(D(9), '%', 0), "DoMod :: Divide by zero"},
        {"a bool takes k as a real", constant(VBool(true), '*', 3), "number:3"},
        {"an int32 minus k keeps its kind", constant(VInt(2), '-', 1), "int32:1"},
        {"an int64 times k keeps its kind", constant(L(5), '*', 3), "int64:15"},
        {"a text that is no number", constant(S("a"), '/', 2), "unable to convert string \"a\" to float"},
        {"undefined less k", constant(VUndefined(), '-', 1), "DoSub :2: undefined value"},
        {"pass(x + k)", passed(D(2.5), '+', 4), "number:6.50"},
        {"pass(x - k)", passed(D(2.5), '-', 1), "number:1.50"},
        {"pass(x * k)", passed(D(2.5), '*', 3), "number:7.50"},
        {"pass(x / k)", passed(D(3), '/', 4), "number:0.75"},
        {"pass(x mod k)", passed(D(-9), '%', 4), "number:-1"},
        {"pass(x mod 0)", passed(D(9), '%', 0), "DoMod :: Divide by zero"},
        {"pass(a bool * k)", passed(VBool(true), '*', 3), "number:3"},
        {"pass(an int32 - k) keeps its kind", passed(VInt(2), '-', 1), "int32:1"},
        {"pass(a text / k)", passed(S("a"), '/', 2), "unable to convert string \"a\" to float"},
        {"pass(undefined - k)", passed(VUndefined(), '-', 1), "DoSub :2: undefined value"},
        {"fib(15) of a real", fib(VReal(15)), "number:610"},
        {"fib(15) of an int32 keeps its kind", fib(VInt(15)), "int32:610"},
        {"fib of a text", fib(VString("a")), "unable to convert string \"a\" to int64"},
        {"return a + b", binary(D(2.5), '+', D(4)), "number:6.50"},
        {"return a - b", binary(D(2.5), '-', D(4)), "number:-1.50"},
        {"return a * b", binary(D(2.5), '*', D(4)), "number:10"},
        {"return a / b", binary(D(3), '/', D(4)), "number:0.75"},
        {"return a mod b", binary(D(-9), '%', D(4)), "number:-1"},
        {"return a mod 0", binary(D(9), '%', D(0)), "DoMod :: Divide by zero"},
        {"return a bool + b", binary(VBool(true), '+', D(4)), "number:5"},
        {"return an int32 * an int32", binary(VInt(3), '*', VInt(4)), "int32:12"},
        {"return a text + a text", binary(VString("ab"), '+', VString("cd")), "string:abcd"},
        {"return undefined - b", binary(VUndefined(), '-', D(1)), "DoSub :2: undefined value"},
        {"a real compares", branch(D(4.9999)), "number:1"},
        {"within the epsilon", branch(D(4.999999)), "number:0"},
        {"NaN compares false", branch(D(NAN)), "number:0"},
        {"a text parses for the comparison", branch(VString("3")), "number:1"},
    });
}

TEST_F(VMTest, LoopsAndJumpsIntoFusedGroups)
{
    // for (i = 0; i < limit; i += 1) {} return i — with a NaN limit the loop
    // stops after one step.
    auto loop = [&](double limit) {
        Assembler& a = NewCode();
        Assembler::Label top = a.NewLabel();
        a.PushI(0).Conv(V::I, V::V).Pop(kI, V::V);
        a.Bind(top).PushLocal(kI).PushI(1).Add(V::I, V::V).Pop(kI, V::V);
        a.PushLocal(kI).PushD(limit).Set(1, V::D, V::V).Bt(top);
        a.PushLocal(kI).Ret(V::V);
        return Function("loop" + std::to_string(m_program.functions.size()), a, 0, 1);
    };
    const int thousand = loop(1000);
    const int nan = loop(NAN);
    // x = 5; y = 1; goto middle; [push.l x; push.i 3; sub] middle: pop y;
    // return y — the jump lands on the store of a fused group with the
    // value it expects pushed by the jumping code.
    Assembler& j = NewCode();
    Assembler::Label middle = j.NewLabel();
    j.PushI(5).Conv(V::I, V::V).Pop(kX, V::V);
    j.PushI(1).Conv(V::I, V::V).Pop(kY, V::V);
    j.PushI(42).Conv(V::I, V::V).B(middle);
    j.PushLocal(kX).PushI(3).Sub(V::I, V::V).Bind(middle).Pop(kY, V::V);
    j.PushLocal(kY).Ret(V::V);
    const int jump = Function("jump", j, 0, 2);
    Load();
    RValue r = Run(thousand);
    EXPECT_EQ(r.val, 1000);
    r = Run(nan);
    EXPECT_EQ(r.val, 1);
    r = Run(jump);
    EXPECT_EQ(r.val, 42);
}

TEST_F(VMTest, TextsAppendInPlaceOnlyWhenNothingElseHoldsThem)
{
    // t = ""; for (i = 0; i < 5; i++) t = t + "ab"; return t
    Assembler& a = NewCode();
    Assembler::Label top = a.NewLabel();
    a.PushS("").Conv(V::S, V::V).Pop(kX, V::V).PushI(0).Conv(V::I, V::V).Pop(kI, V::V);
    a.Bind(top).PushLocal(kX).PushS("ab").Conv(V::S, V::V).Add(V::V, V::V).Pop(kX, V::V);
    a.PushLocal(kI).PushI(1).Add(V::I, V::V).Pop(kI, V::V);
    a.PushLocal(kI).PushI(5).Set(1, V::I, V::V).Bt(top);
    a.PushLocal(kX).Ret(V::V);
    const int append = Function("append", a, 0, 2);
    // t = "ab"; u = t; t = t + "cd"; return [t, u]
    Assembler& b = NewCode();
    b.PushS("ab").Conv(V::S, V::V).Pop(kX, V::V);
    b.PushLocal(kX).Pop(kY, V::V);
    b.PushLocal(kX).PushS("cd").Conv(V::S, V::V).Add(V::V, V::V).Pop(kX, V::V);
    b.PushLocal(kY).PushLocal(kX).Call("vm_test_log", 2).Ret(V::V);
    const int shared = Function("shared", b, 0, 2);
    // t = "ab"; t = t + t: the same text on both sides
    Assembler& c = NewCode();
    c.PushS("ab").Conv(V::S, V::V).Pop(kX, V::V);
    c.PushLocal(kX).PushLocal(kX).Add(V::V, V::V).Pop(kX, V::V).PushLocal(kX).Ret(V::V);
    const int twice = Function("twice", c, 0, 1);
    Load();

    RValue appended = Run(append);
    EXPECT_EQ(TextOf(appended), "ababababab");
    ASSERT_EQ(appended.Kind(), KIND_STRING);
    EXPECT_EQ(appended.str->refCount, 1);
    EXPECT_EQ(appended.str->length, 10);
    RValue_Free(&appended);
    RValue logged = Run(shared);
    RValue_Free(&logged);
    EXPECT_EQ(Log().calls.back(), (std::vector<std::string>{"abcd", "ab"}));
    RValue doubled = Run(twice);
    EXPECT_EQ(TextOf(doubled), "abab");
    EXPECT_EQ(doubled.str->refCount, 1);
    RValue_Free(&doubled);
}

TEST_F(VMTest, LocalsAreTheRunningCallsOwnAfterACallReturns)
{
    // inner(): x = 7, a local of its own with the same id.
    Assembler& inner = NewCode();
    inner.PushI(7).Conv(V::I, V::V).Pop(kX, V::V).PushLocal(kX).Ret(V::V);
    Function("inner", inner, 0, 1, "ksn_inner");
    // outer(): x = 1; inner(); x = x + 1; return x
    Assembler& outer = NewCode();
    outer.PushI(1).Conv(V::I, V::V).Pop(kX, V::V);
    outer.PushLocal(kX).PushI(0).Add(V::I, V::V).Pop(kX, V::V);
    outer.Call("ksn_inner", 0).Popz(V::V);
    outer.PushLocal(kX).PushI(1).Add(V::I, V::V).Pop(kX, V::V).PushLocal(kX).Ret(V::V);
    const int f = Function("outer", outer, 0, 1);
    Load();
    RValue r = Run(f);
    EXPECT_EQ(r.val, 2);
}

TEST_F(VMTest, ABreakpointInsideAFusedGroupStopsThere)
{
    static std::vector<int32_t> s_pauses;
    struct Case {
        const char* what;
        int function;
        int32_t offset;  // where the breakpoint lies
        double expected;
        size_t pauses = 1;
    };
    std::vector<Case> cases;
    // x = 1; x = x + 2 (a fused step); return x: on the constant
    Assembler& a = NewCode();
    Assembler::Label constant = a.NewLabel();
    a.PushI(1).Conv(V::I, V::V).Pop(kX, V::V);
    a.PushLocal(kX).Bind(constant).PushI(2).Add(V::I, V::V).Pop(kX, V::V).PushLocal(kX).Ret(V::V);
    cases.push_back({"a loop step", Function("f", a, 0, 1), 0, 3});
    // x = 5; y = pass(x - 1); return pass(x - 1): on the second call, the
    // end of a group the loop runs with the call
    Assembler& pass = NewCode();
    pass.Push(Var("argument0", vmcode::Argument)).Ret(V::V);
    Function("pass", pass, 1, 0, "ksn_pass", 4);
    Assembler& b = NewCode();
    Assembler::Label secondCall = b.NewLabel();
    b.PushI(5).Conv(V::I, V::V).Pop(kX, V::V);
    b.PushLocal(kX).PushI(1).Sub(V::I, V::V).Call("ksn_pass", 1).Pop(kY, V::V);
    b.PushLocal(kX).PushI(1).Sub(V::I, V::V).Bind(secondCall).Call("ksn_pass", 1).Ret(V::V);
    cases.push_back({"the call after an argument's operation", Function("g", b, 0, 2), 0, 4});
    // x = 0; y = 0; do { x = x + (y * 2); y += 1 } while (y < 3); return x:
    // on the loop end's limit, inside the loop of one accumulation (three
    // passes, a pause in each)
    Assembler& c = NewCode();
    Assembler::Label top = c.NewLabel(), limit = c.NewLabel();
    c.PushI(0).Conv(V::I, V::V).Pop(kX, V::V).PushI(0).Conv(V::I, V::V).Pop(kY, V::V);
    c.Bind(top).PushLocal(kX).PushLocal(kY).PushI(2).Mul(V::I, V::V).Add(V::V, V::V).Pop(kX, V::V);
    c.PushLocal(kY).PushI(1).Add(V::I, V::V).Pop(kY, V::V);
    c.PushLocal(kY).Bind(limit).PushI(3).Set(1, V::I, V::V).Bt(top).PushLocal(kX).Ret(V::V);
    cases.push_back({"the limit of a loop of one accumulation", Function("h", c, 0, 2), 0, 6, 3});
    Load();
    cases[0].offset = static_cast<int32_t>(a.OffsetOf(constant));
    cases[1].offset = static_cast<int32_t>(b.OffsetOf(secondCall));
    cases[2].offset = static_cast<int32_t>(c.OffsetOf(limit));
    VM_SetPausedLoop([](VMExec* exec) { s_pauses.push_back(exec->currentPc); });
    for (const Case& c : cases) {
        s_pauses.clear();
        CCode* code = CodeOf(c.function);
        ASSERT_TRUE(VM_ArmBreakpoint(code->vmBuffer, c.offset, nullptr)) << c.what;
        RValue r = RValue_Undefined();
        VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
        EXPECT_EQ(r.val, c.expected) << c.what;
        EXPECT_EQ(s_pauses, std::vector<int32_t>(c.pauses, c.offset)) << c.what;
        VM_DisarmAllBreakpoints();
        VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
        EXPECT_EQ(r.val, c.expected) << c.what;
        EXPECT_EQ(s_pauses.size(), c.pauses) << c.what;
    }
    VM_SetPausedLoop(nullptr);
}


// The operations of the fused arithmetic, in VMArithOp's order.
constexpr uint8_t kArithOpcodes[5] = {vmop::Add, vmop::Sub, vmop::Mul, vmop::Div, vmop::Mod};

TEST_F(VMTest, ALoopOfOneAccumulationRunsAsItsInstructionsDo)
{
    // x = X0; i = I0; y = 2.5; do { x = x + (B op K); i += S (or -= S) }
    // while ((i <kind> N) == whenTrue); return x * 1000 + i, B being i, y,
    // argument0 (1.5) or x itself. Each program runs as prepared (the loop's
    // passes in registers) and then with a breakpoint armed on the loop
    // end's limit, which runs every instruction on its own: the results, the
    // errors, the branches counted and the window's pumps must be the same.
    enum class Source { I, Y, Argument, X };
    enum class Start { Real, Bool, Text };
    struct Row {
        std::string what;
        Source b = Source::I;
        uint8_t arith = 2;  // VMArithOp
        double k = 3;       // an int16 pushed as an int32 item, else a double
        Start xStart = Start::Real;
        double x0 = 0;
        Start iStart = Start::Real;
        double i0 = 0;
        bool down = false;
        double step = 1;
        int kind = 1;
        bool whenTrue = true;
        double limit = 40;
        bool xIsI = false;    // the loop's variable is x itself
        double epsilon = 0.00001;  // the comparisons' epsilon while it runs
        double expected = NAN;  // the result, where it is checked by hand too
        int pumps = -1;         // the same of the window's pumps
        int function = -1;
        Assembler* code = nullptr;
        Assembler::Label limitLabel{};
    };
    std::vector<Row> rows;
    for (uint8_t arith = 0; arith < 5; ++arith) {
        Row row{"i op 3, op " + std::to_string(arith)};
        row.arith = arith;
        row.i0 = 1;
        rows.push_back(row);
    }
    for (int kind = 1; kind <= 6; ++kind)
        for (bool whenTrue : {true, false})
            for (bool down : {false, true}) {
                Row row{"kind " + std::to_string(kind) + (whenTrue ? " bt" : " bf") + (down ? " down" : " up")};
                row.kind = kind;
                row.whenTrue = whenTrue;
                row.down = down;
                row.i0 = down ? 10 : 0;
                row.limit = 5;
                rows.push_back(row);
            }
    for (uint8_t arith = 0; arith < 5; ++arith) {
        Row row{"y op 3, op " + std::to_string(arith)};
        row.b = Source::Y;
        row.arith = arith;
        rows.push_back(row);
    }
    // Ends at and near the limit under each epsilon: a comparison that
    // holds within the epsilon, a strict one that does not, none at all (an
    // infinite epsilon; only the comparisons that then never hold take the
    // branch, so that every loop ends).
    for (double epsilon : {0.0, 0.00001, 0.5, double(INFINITY)})
        for (double limit : {5.1, 5.000004, 4.999996, 5.0})
            for (int kind = 1; kind <= 6; ++kind)
                for (bool down : {false, true}) {
                    Row row{"epsilon " + std::to_string(epsilon) + " limit " + std::to_string(limit) + " kind " +
                            std::to_string(kind) + (down ? " down" : " up")};
                    row.kind = kind;
                    row.whenTrue = std::isinf(epsilon) ? (kind == 1 || kind == 4 || kind == 6) : kind != 4;
                    row.down = down;
                    row.i0 = down ? 10 : 0;
                    row.step = 0.25;
                    row.limit = limit;
                    row.epsilon = epsilon;
                    rows.push_back(row);
                }
    Row row{"s = s + i * 0.5 over 10000 passes: the window pumped twice on the way"};
    row.k = 0.5;
    row.limit = 10000;
    row.expected = 0.5 * 10000.0 * 9999.0 / 2 * 1000 + 10000;
    row.pumps = 2;
    rows.push_back(row);
    row = Row{"a step of a quarter"};
    row.step = 0.25;
    row.limit = 3;
    rows.push_back(row);
    row = Row{"B another local"};
    row.b = Source::Y;
    row.expected = 40 * 2.5 * 3 * 1000 + 40;
    rows.push_back(row);
    row = Row{"B an argument"};
    row.b = Source::Argument;
    row.arith = 0;
    rows.push_back(row);
    row = Row{"B x itself"};
    row.b = Source::X;
    row.k = 1;
    row.x0 = 1;
    row.limit = 10;
    rows.push_back(row);
    row = Row{"x the loop's variable"};
    row.b = Source::Y;
    row.xIsI = true;
    row.limit = 100;
    rows.push_back(row);
    row = Row{"x a bool"};
    row.xStart = Start::Bool;
    row.x0 = 1;
    rows.push_back(row);
    row = Row{"x a text"};
    row.xStart = Start::Text;
    rows.push_back(row);
    row = Row{"i a text"};
    row.iStart = Start::Text;
    rows.push_back(row);
    row = Row{"i mod 0"};
    row.arith = 4;
    row.k = 0;
    rows.push_back(row);
    row = Row{"a limit of NaN"};
    row.limit = NAN;
    rows.push_back(row);
    row = Row{"a step to an infinite limit (their difference NaN)"};
    row.i0 = 1e308;
    row.step = 1e308;
    row.limit = INFINITY;
    rows.push_back(row);

    const auto i = Var("i", vmcode::Local), x = Var("x", vmcode::Local), y = Var("y", vmcode::Local);
    auto push = [](Assembler& a, Start start, double value) -> Assembler& {
        switch (start) {
        case Start::Bool: return a.PushB(value != 0).Conv(V::B, V::V);
        case Start::Text: return a.PushS("t").Conv(V::S, V::V);
        default: return a.PushD(value).Conv(V::D, V::V);
        }
    };
    auto constant = [](Assembler& a, double value) {
        const bool whole = value == std::floor(value) && std::fabs(value) < 32768;
        whole ? a.PushI(static_cast<int16_t>(value)) : a.PushD(value);
        return whole ? V::I : V::D;
    };
    for (Row& r : rows) {
        Assembler& a = NewCode();
        r.code = &a;
        const VarRef& loopVariable = r.xIsI ? x : i;
        Assembler::Label top = a.NewLabel();
        r.limitLabel = a.NewLabel();
        push(a, r.xStart, r.x0).Pop(x, V::V);
        if (!r.xIsI) push(a, r.iStart, r.i0).Pop(i, V::V);
        a.PushD(2.5).Conv(V::D, V::V).Pop(y, V::V);
        a.Bind(top).PushLocal(x);
        switch (r.b) {
        case Source::I: a.PushLocal(i); break;
        case Source::Y: a.PushLocal(y); break;
        case Source::Argument: a.Push(Var("argument0", vmcode::Argument)); break;
        case Source::X: a.PushLocal(x); break;
        }
        a.Op(kArithOpcodes[r.arith], constant(a, r.k), V::V).Add(V::V, V::V).Pop(x, V::V);
        a.PushLocal(loopVariable);
        const VmType stepType = constant(a, r.step);
        r.down ? a.Sub(stepType, V::V) : a.Add(stepType, V::V);
        a.Pop(loopVariable, V::V).PushLocal(loopVariable).Bind(r.limitLabel);
        a.Set(r.kind, constant(a, r.limit), V::V);
        r.whenTrue ? a.Bt(top) : a.Bf(top);
        a.PushLocal(x).PushI(1000).Mul(V::I, V::V).PushLocal(i).Add(V::V, V::V).Ret(V::V);
        r.function = Function("accumulate" + std::to_string(&r - rows.data()), a, 1, 3);
    }
    Load();

    struct Outcome {
        std::string text;  // the result's text, or the error's
        double value = 0;
        uint32_t branches = 0;
        int pumps = 0;
    };
    static int s_pumps = 0;
    const TimingMessagePump saved = Timing_GetMessagePump();
    Timing_SetMessagePump([] { ++s_pumps; });
    VM_SetPausedLoop([](VMExec*) {});
    auto run = [&](CCode* code) {
        Outcome out;
        s_pumps = 0;
        g_VMExecState.branchCount = 0;
        const std::string error = testsupport::ErrorOf([&] {
            RValue argument = Real(1.5);
            RValue result = RValue_Undefined();
            VM_Exec(code, nullptr, nullptr, &result, nullptr, 1, &argument);
            out.text = TextOf(result);
            out.value = result.Kind() == KIND_REAL ? result.val : NAN;
            RValue_Free(&result);
        });
        if (!error.empty()) out.text = "error: " + error;
        out.branches = g_VMExecState.branchCount;
        out.pumps = s_pumps;
        return out;
    };
    struct EpsilonRestore {
        double saved = g_RValueOpsState.compareEpsilon;
        ~EpsilonRestore() { g_RValueOpsState.compareEpsilon = saved; }
    } epsilonRestore;
    for (const Row& r : rows) {
        CCode* const code = CodeOf(r.function);
        g_RValueOpsState.compareEpsilon = r.epsilon;
        const Outcome prepared = run(code);
        ASSERT_TRUE(VM_ArmBreakpoint(code->vmBuffer, static_cast<int32_t>(r.code->OffsetOf(r.limitLabel)), nullptr))
            << r.what;
        const Outcome alone = run(code);
        VM_DisarmAllBreakpoints();
        EXPECT_EQ(prepared.text, alone.text) << r.what;
        EXPECT_EQ(prepared.branches, alone.branches) << r.what;
        EXPECT_EQ(prepared.pumps, alone.pumps) << r.what;
        if (!std::isnan(r.expected)) {
            EXPECT_EQ(prepared.value, r.expected) << r.what;
        }
        if (r.pumps >= 0) {
            EXPECT_EQ(prepared.pumps, r.pumps) << r.what;
        }
    }
    VM_SetPausedLoop(nullptr);
    Timing_SetMessagePump(saved);
}

}  // namespace
