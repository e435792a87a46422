// Script calls and returns the loop makes itself (a callee called before,
// taking its arguments as they come) behave as the handlers' calls: each call
// has locals of its own, whose cells outlive the calls it makes and the
// growth of the stack; arguments are released at the return; and every call
// the loop leaves to the handlers (padding, a constructor's prototype, a
// return inside a try block, a misaligned argument area, the trace) still
// takes them, however often it is made. Also the prepared forms that compare
// and branch in one step, for every comparison kind and both branches, and
// remainders after a whole constant.
#include "VMTestUtil.h"

#include "core/RValueOps.h"
#include "script/Code.h"
#include "script/Method.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMStack.h"

#include <cmath>
#include <cstring>

using namespace vmtest;
using datafile::Var;

namespace {
namespace vm_loop_call_test {

using V = VmType;
using Calls = std::vector<std::vector<std::string>>;

VarRef Arg(int n) { return Var("argument" + std::to_string(n), vmcode::Argument); }
Assembler& PushReal(Assembler& a, int16_t n) { return a.PushI(n).Conv(V::I, V::V); }

// Code flag bit 2: the function gets no locals struct.
constexpr uint8_t kNoLocals = 4;

TEST_F(VMTest, RepeatedCallsKeepEachCallsLocalsAndArguments)
{
    const auto t = Var("t", vmcode::Local), acc = Var("acc", vmcode::Local), i = Var("i", vmcode::Local);
    // sum3(a, b, c): t = a + b; t = t + c; return t (a local of its own)
    Assembler& sum3 = NewCode();
    sum3.Push(Arg(0)).Push(Arg(1)).Add(V::V, V::V).Pop(t, V::V);
    sum3.PushLocal(t).Push(Arg(2)).Add(V::V, V::V).Pop(t, V::V).PushLocal(t).Ret(V::V);
    Function("sum3", sum3, 3, 1, "ksn_Script_sum3");
    // twice(x): x + x, without locals
    Assembler& twice = NewCode();
    twice.Push(Arg(0)).Push(Arg(0)).Add(V::V, V::V).Ret(V::V);
    Function("twice", twice, 1, 0, "ksn_Script_twice", kNoLocals);
    // acc = 0; for (i = 0; i < 5; i++) acc = acc + sum3(i, twice(i), 1); return acc
    Assembler& loop = NewCode();
    Assembler::Label top = loop.NewLabel();
    PushReal(loop, 0).Pop(acc, V::V);
    PushReal(loop, 0).Pop(i, V::V);
    loop.Bind(top).PushLocal(acc);
    PushReal(loop, 1).PushLocal(i).Call("ksn_Script_twice", 1).PushLocal(i);  // the first argument on top
    loop.Call("ksn_Script_sum3", 3).Add(V::V, V::V).Pop(acc, V::V);
    loop.PushLocal(i).PushI(1).Add(V::I, V::V).Pop(i, V::V);
    loop.PushLocal(i).PushI(5).Set(1, V::I, V::V).Bt(top);
    loop.PushLocal(acc).Ret(V::V);
    const int f = Function("loop", loop, 0, 2);

    // deep(n): k = n; r = n > 0 ? deep(n - 1) : grow(); return k + r — a local
    // in every level, read after the deeper levels grew the stack. At the
    // bottom the stack grows under a running loop: 20000 items pushed, j
    // counting them, then r = j - 20000.
    const auto k = Var("k", vmcode::Local), r = Var("r", vmcode::Local), j = Var("j", vmcode::Local);
    Assembler& deep = NewCode();
    Assembler::Label leaf = deep.NewLabel(), push = deep.NewLabel(), sum = deep.NewLabel();
    deep.Push(Arg(0)).Pop(k, V::V);
    deep.Push(Arg(0)).PushI(0).Set(6, V::I, V::V).Bf(leaf);
    deep.Push(Arg(0)).PushI(1).Sub(V::I, V::V).Call("ksn_Script_deep", 1).Pop(r, V::V).B(sum);
    PushReal(deep.Bind(leaf), 0).Pop(j, V::V);
    PushReal(deep.Bind(push), 0);
    deep.PushLocal(j).PushI(1).Add(V::I, V::V).Pop(j, V::V);
    deep.PushLocal(j).PushInt(20000).Set(1, V::I, V::V).Bt(push);
    deep.PushLocal(j).PushInt(20000).Sub(V::I, V::V).Pop(r, V::V);
    deep.Bind(sum).PushLocal(k).PushLocal(r).Add(V::V, V::V).Ret(V::V);
    const int d = Function("deep", deep, 1, 3, "ksn_Script_deep");

    // keep(s): 1; called three times with a text local, which keeps one reference.
    Assembler& keep = NewCode();
    PushReal(keep, 1).Ret(V::V);
    Function("keep", keep, 1, 0, "ksn_Script_keep", kNoLocals);
    Assembler& texts = NewCode();
    texts.PushS("abc").Conv(V::S, V::V).Pop(t, V::V);
    for (int n = 0; n < 3; ++n)
        texts.PushLocal(t).Call("ksn_Script_keep", 1).Popz(V::V);
    texts.PushLocal(t).Ret(V::V);
    const int s = Function("texts", texts, 0, 1);
    Load();

    // The sum over i of i + 2i + 1.
    EXPECT_EQ(Run(f).val, 35.0);
    const int32_t blockBefore = VMStack_BlocksInUse();
    EXPECT_EQ(Run(d, nullptr, nullptr, {Real(3000)}).val, 3000.0 * 3001 / 2);
    EXPECT_EQ(VMStack_BlocksInUse(), blockBefore);
    RValue text = Run(s);
    ASSERT_EQ(text.Kind(), KIND_STRING);
    EXPECT_EQ(TextOf(text), "abc");
    EXPECT_EQ(text.str->refCount, 1);
    RValue_Free(&text);
}

TEST_F(VMTest, BuiltinsSeeTheRunningCallsArgumentsAcrossTheLoopsCallsAndReturns)
{
    const auto count = Var("argument_count", vmcode::Builtin);
    // count1(a): argument_count
    Assembler& inner = NewCode();
    inner.Push(count).Ret(V::V);
    Function("count1", inner, 1, 0, "ksn_Script_count1", kNoLocals);
    // outer(a, b, c): count1(a); return count1(a) * 10 + argument_count — the
    // second call and its return are the loop's own; a builtin reads the
    // count inside the call and after it
    Assembler& outer = NewCode();
    outer.Push(Arg(0)).Call("ksn_Script_count1", 1).Popz(V::V);
    outer.Push(Arg(0)).Call("ksn_Script_count1", 1).PushI(10).Mul(V::I, V::V);
    outer.Push(count).Add(V::V, V::V).Ret(V::V);
    const int f = Function("outer", outer, 3, 0, "ksn_Script_outer", kNoLocals);
    // twice(a, b): outer(a, b, 1) + outer(a, b, 1), the second laid by the loop
    Assembler& twice = NewCode();
    twice.Push(Arg(0)).Push(Arg(1)).PushI(1).Conv(V::I, V::V).Call("ksn_Script_outer", 3);
    twice.Push(Arg(0)).Push(Arg(1)).PushI(1).Conv(V::I, V::V).Call("ksn_Script_outer", 3);
    twice.Add(V::V, V::V).Push(count).Add(V::V, V::V).Ret(V::V);
    const int g = Function("twice", twice, 2, 0, "ksn_Script_twice2", kNoLocals);
    Load();
    EXPECT_EQ(Run(f, nullptr, nullptr, {Real(1), Real(2), Real(3)}).val, 13.0);
    EXPECT_EQ(Run(g, nullptr, nullptr, {Real(1), Real(2)}).val, 28.0);
}

TEST_F(VMTest, ALocalBeyondTheCellsAFunctionKeepsIsStillItsOwn)
{
    // Seventy locals v0..v69 in one function: v_n = n, then the sum of all,
    // twice over in a loop, then the same again in a callee called twice.
    Assembler& a = NewCode();
    const int count = 70;
    const auto total = Var("total", vmcode::Local), round = Var("round", vmcode::Local);
    Assembler::Label top = a.NewLabel();
    PushReal(a, 0).Pop(total, V::V);
    PushReal(a, 0).Pop(round, V::V);
    a.Bind(top);
    for (int n = 0; n < count; ++n)
        PushReal(a, static_cast<int16_t>(n)).Pop(Var("v" + std::to_string(n), vmcode::Local), V::V);
    for (int n = 0; n < count; ++n)
        a.PushLocal(total).PushLocal(Var("v" + std::to_string(n), vmcode::Local)).Add(V::V, V::V).Pop(total, V::V);
    a.PushLocal(round).PushI(1).Add(V::I, V::V).Pop(round, V::V);
    a.PushLocal(round).PushI(2).Set(1, V::I, V::V).Bt(top);
    a.PushLocal(total).Ret(V::V);
    const int f = Function("many", a, 0, count + 2, "ksn_Script_many");
    Assembler& caller = NewCode();
    caller.Call("ksn_Script_many", 0).Call("ksn_Script_many", 0).Add(V::V, V::V).Ret(V::V);
    const int c = Function("caller", caller);
    Load();
    const double once = 2.0 * count * (count - 1) / 2;
    EXPECT_EQ(Run(f).val, once);
    EXPECT_EQ(Run(c).val, 2 * once);
}

TEST_F(VMTest, CallsTheLoopLeavesToTheHandlersTakeThemEveryTime)
{
    // pad(a, b, c) called with one argument: padded with undefined.
    Assembler& pad = NewCode();
    pad.Push(Arg(2)).Push(Arg(1)).Push(Arg(0)).Call("vm_test_log", 3).Ret(V::V);
    Function("pad", pad, 3, 0, "ksn_Script_pad", kNoLocals);
    // twice(x) called with an int32 item below its argument (the argument
    // area sits 4 bytes off and is moved to align it).
    Assembler& twice = NewCode();
    twice.Push(Arg(0)).Push(Arg(0)).Add(V::V, V::V).Ret(V::V);
    Function("twice", twice, 1, 0, "ksn_Script_twice", kNoLocals);
    // inside(): try { return 7 } — the return leaves a try record behind.
    Assembler& inside = NewCode();
    Assembler::Label handler = inside.NewLabel();
    PushReal(inside, -1);
    inside.PushOffset(handler).Conv(V::I, V::V).Call("@@try_hook@@", 2).Popz(V::V);
    PushReal(inside, 7).Ret(V::V);
    PushReal(inside.Bind(handler), 0).Ret(V::V);
    Function("inside", inside, 0, 0, "ksn_Script_inside");

    Assembler& caller = NewCode();
    for (int n = 0; n < 3; ++n) {
        PushReal(caller, 5).Call("ksn_Script_pad", 1).Popz(V::V);
        caller.PushI(100);
        PushReal(caller, static_cast<int16_t>(n)).Call("ksn_Script_twice", 1).Add(V::V, V::I).Popz(V::V);
        caller.Call("ksn_Script_inside", 0).Popz(V::V);
    }
    caller.PushI(100);
    PushReal(caller, 21).Call("ksn_Script_twice", 1).Add(V::V, V::I);
    caller.Call("ksn_Script_inside", 0).Add(V::V, V::V).Ret(V::V);
    const int f = Function("caller", caller);
    Load();

    for (bool trace : {false, true}) {
        g_VMExecState.trace = trace;
        RValue r = Run(f);
        g_VMExecState.trace = false;
        EXPECT_EQ(r.val, 142 + 7);
    }
    const std::vector<std::string> padded{"5", "undefined", "undefined"};
    EXPECT_EQ(Log().calls, Calls(6, padded));
    // The traced run names every call, the ones the first run made in the loop too.
    const std::string traced = console.debug.Text();
    size_t named = 0;
    for (size_t at = traced.find("script call = inside\n"); at != std::string::npos;
         at = traced.find("script call = inside\n", at + 1))
        ++named;
    EXPECT_EQ(named, 4u) << traced;
}

TEST_F(VMTest, ACallMakesItsLocalsStructOnlyWhenItFirstNamesALocal)
{
    const auto t = Var("t", vmcode::Local), u = Var("u", vmcode::Local);
    // leaf(x): x + x, with locals it never names.
    Assembler& leaf = NewCode();
    leaf.Push(Arg(0)).Push(Arg(0)).Add(V::V, V::V).Ret(V::V);
    Function("leaf", leaf, 1, 0, "ksn_Script_leaf");
    // late(x, y): logs the objects registered, calls leaf, logs again, then
    // t = leaf(x), logs, and returns t: its struct comes at the first store,
    // after a call made and returned without one.
    Assembler& late = NewCode();
    late.Call("vm_test_objects", 0).Call("vm_test_log", 1).Popz(V::V);
    late.Push(Arg(0)).Call("ksn_Script_leaf", 1).Popz(V::V);
    late.Call("vm_test_objects", 0).Call("vm_test_log", 1).Popz(V::V);
    late.Push(Arg(0)).Call("ksn_Script_leaf", 1).Pop(t, V::V);
    late.Call("vm_test_objects", 0).Call("vm_test_log", 1).Popz(V::V);
    late.PushLocal(t).Ret(V::V);
    Function("late", late, 2, 1, "ksn_Script_late");
    // main: u = 0; u = u + late(3, 1) + late(2, 1) (the second through the
    // loop's own call) + late(4) (padded: the handlers' call). The caller's
    // locals, made before the calls, are its own again after each.
    Assembler& main = NewCode();
    PushReal(main, 0).Pop(u, V::V);
    PushReal(main, 1);
    PushReal(main, 3).Call("ksn_Script_late", 2);
    PushReal(main, 1);
    PushReal(main, 2).Call("ksn_Script_late", 2).Add(V::V, V::V);
    PushReal(main, 4).Call("ksn_Script_late", 1).Add(V::V, V::V);
    main.PushLocal(u).Add(V::V, V::V).Pop(u, V::V).PushLocal(u).Ret(V::V);
    const int f = Function("main", main, 0, 1);
    Load();

    EXPECT_EQ(Run(f).val, 6.0 + 4.0 + 8.0);
    ASSERT_EQ(Log().calls.size(), 9u);
    for (int call = 0; call < 3; ++call) {
        const double before = std::stod(Log().calls[3 * call][0]);
        EXPECT_EQ(std::stod(Log().calls[3 * call + 1][0]), before) << "call " << call;
        EXPECT_EQ(std::stod(Log().calls[3 * call + 2][0]), before + 1) << "call " << call;
    }
}

// The prototype the constructor saw as its self's, call by call.
std::vector<VTObjectBase*>& Seen()
{
    static std::vector<VTObjectBase*> seen;
    return seen;
}

void vm_test_prototype(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Seen().push_back(self != nullptr ? AsObject(self)->prototype : nullptr);
    result = RValue_Undefined();
}

TEST_F(VMTest, AConstructorsSelfHasItsPrototypeOnlyDuringEachCall)
{
    int32_t id = 0;
    if (!Function_Find("vm_test_prototype", &id)) Function_Add("vm_test_prototype", vm_test_prototype, 0, true);
    Assembler& make = NewCode();
    make.Call("vm_test_prototype", 0).Ret(V::V);
    const int index = Function("make", make, 0, 0);
    m_program.scripts.push_back(datafile::ScriptRecord{"ksn_Script_make", index, true});
    Assembler& caller = NewCode();
    caller.Call("ksn_Script_make", 0).Popz(V::V).Call("ksn_Script_make", 0).Popz(V::V);
    caller.Call("vm_test_prototype", 0).Ret(V::V);
    const int f = Function("caller", caller);
    Load();
    MakeWorld();
    CInstance* self = Make(parent);
    VTObjectBase* const before = AsObject(self)->prototype;
    Seen().clear();
    Run(f, self);
    Run(f, self);
    CCode* constructor = Script_Data(0)->code;
    ASSERT_NE(constructor, nullptr);
    VTObjectBase* const during = Code_GetMethodPrototype(constructor);
    EXPECT_EQ(Seen(), (std::vector<VTObjectBase*>{during, during, before, during, during, before}));
    EXPECT_EQ(AsObject(self)->prototype, before);
}

// Whether a comparison kind holds for a difference of operands, the epsilon
// counting as equal.
bool KindHolds(int kind, double diff)
{
    const bool less = diff<-g_RValueOpsState.compareEpsilon, greater = diff> g_RValueOpsState.compareEpsilon,
               equal = !less && !greater;
    switch (kind) {
    case 1: return less;
    case 2: return less || equal;
    case 3: return equal;
    case 4: return !equal;
    case 5: return equal || greater;
    default: return greater;
    }
}

TEST_F(VMTest, CompareAndBranchGroupsTakeTheBranchOfEveryKind)
{
    // For kind k and the branch taken when true (bt) or false (bf): the
    // comparison of argument0 with 5 as a group with its constant, the same
    // of a local holding argument0, as a group over two arguments
    // (argument1 = 5), and as a bool value.
    struct Forms {
        int kind;
        bool whenTrue;
        int constant, local, operands, value;
    };
    enum class Operand {
        Constant,
        Local,
        Argument
    };
    const auto x = Var("x", vmcode::Local);
    std::vector<Forms> forms;
    auto branching = [&](int kind, bool whenTrue, Operand right) {
        Assembler& a = NewCode();
        Assembler::Label yes = a.NewLabel();
        if (right == Operand::Local)
            a.Push(Arg(0)).Pop(x, V::V).PushLocal(x);
        else
            a.Push(Arg(0));
        if (right == Operand::Argument)
            a.Push(Arg(1)).Set(kind, V::V, V::V);
        else
            a.PushI(5).Set(kind, V::I, V::V);
        whenTrue ? a.Bt(yes) : a.Bf(yes);
        PushReal(a, 0).Ret(V::V);
        PushReal(a.Bind(yes), 1).Ret(V::V);
        return Function("branch" + std::to_string(m_program.functions.size()), a, 2, 1);
    };
    for (int kind = 1; kind <= 6; ++kind) {
        for (bool whenTrue : {true, false}) {
            Assembler& v = NewCode();
            v.Push(Arg(0)).PushI(5).Set(kind, V::I, V::V).Conv(V::B, V::V).Ret(V::V);
            const int value = Function("value" + std::to_string(m_program.functions.size()), v, 1, 0);
            forms.push_back({kind, whenTrue, branching(kind, whenTrue, Operand::Constant),
                             branching(kind, whenTrue, Operand::Local), branching(kind, whenTrue, Operand::Argument),
                             value});
        }
    }
    Load();
    for (const Forms& form : forms) {
        for (double x : {4.0, 5 - 1e-7, 5.0, 5 + 1e-7, 6.0, double(NAN)}) {
            SCOPED_TRACE("kind " + std::to_string(form.kind) + (form.whenTrue ? " bt " : " bf ") + std::to_string(x));
            // A NaN goes the typed rules' way: the bool value is the reference.
            RValue value = Run(form.value, nullptr, nullptr, {Real(x)});
            const bool holds = std::isnan(x) ? value.val != 0 : KindHolds(form.kind, x - 5);
            if (!std::isnan(x)) {
                EXPECT_EQ(value.val != 0, holds);
            }
            const double taken = holds == form.whenTrue ? 1 : 0;
            EXPECT_EQ(Run(form.constant, nullptr, nullptr, {Real(x), Real(5)}).val, taken);
            EXPECT_EQ(Run(form.local, nullptr, nullptr, {Real(x), Real(5)}).val, taken);
            EXPECT_EQ(Run(form.operands, nullptr, nullptr, {Real(x), Real(5)}).val, taken);
        }
    }
}

TEST_F(VMTest, LoopEndsOfEveryKindStopWhereTheirComparisonSays)
{
    // i = start; do { i += 1 (or i -= 1) } while ((i <kind> 5) == whenTrue); return i
    const auto i = Var("i", vmcode::Local);
    struct Loop {
        int kind;
        bool whenTrue;
        bool down;
        int function;
    };
    std::vector<Loop> loops;
    for (int kind = 1; kind <= 6; ++kind) {
        for (bool whenTrue : {true, false}) {
            for (bool down : {false, true}) {
                Assembler& a = NewCode();
                Assembler::Label top = a.NewLabel();
                PushReal(a, down ? 10 : 0).Pop(i, V::V);
                a.Bind(top).PushLocal(i).PushI(1);
                down ? a.Sub(V::I, V::V) : a.Add(V::I, V::V);
                a.Pop(i, V::V);
                a.PushLocal(i).PushI(5).Set(kind, V::I, V::V);
                whenTrue ? a.Bt(top) : a.Bf(top);
                a.PushLocal(i).Ret(V::V);
                loops.push_back({kind, whenTrue, down, Function("loop" + std::to_string(loops.size()), a, 0, 1)});
            }
        }
    }
    Load();
    for (const Loop& loop : loops) {
        double expected = loop.down ? 10 : 0;
        do {
            expected += loop.down ? -1 : 1;
        } while (KindHolds(loop.kind, expected - 5) == loop.whenTrue);
        EXPECT_EQ(Run(loop.function).val, expected)
            << "kind " << loop.kind << (loop.whenTrue ? " bt" : " bf") << (loop.down ? " down" : " up");
    }
}

TEST_F(VMTest, RemaindersAfterAWholeConstantAreFmods)
{
    // y = x mod K; return y, for K a pushed int32 or double.
    const auto x = Var("x", vmcode::Local), y = Var("y", vmcode::Local);
    struct Divisor {
        double value;
        int function;
    };
    std::vector<Divisor> divisors;
    for (double k : {7.0, -7.0, 2.0, 1023.0, 1024.0, 1.0, 3.5, 40000.0}) {
        Assembler& a = NewCode();
        a.Push(Arg(0)).Pop(x, V::V).PushLocal(x);
        if (k == std::trunc(k) && std::fabs(k) < 32768)
            a.PushI(static_cast<int16_t>(k)).Mod(V::I, V::V);
        else if (k == std::trunc(k))
            a.PushInt(static_cast<int32_t>(k)).Mod(V::I, V::V);
        else
            a.PushD(k).Mod(V::D, V::V);
        a.Pop(y, V::V).PushLocal(y).Ret(V::V);
        divisors.push_back({k, Function("mod" + std::to_string(divisors.size()), a, 1, 2)});
    }
    Load();
    for (const Divisor& divisor : divisors) {
        for (double dividend : {0.0, -0.0, 9.0, -9.0, 14.0, -14.0, 1023.0, 2147483647.0, -2147483648.0, 2147483648.0,
                                -4294967296.0, 7.5, -7.5, 1e15, double(INFINITY)}) {
            const double expected = std::fmod(dividend, divisor.value);
            const double got = Run(divisor.function, nullptr, nullptr, {Real(dividend)}).val;
            SCOPED_TRACE(std::to_string(dividend) + " mod " + std::to_string(divisor.value));
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(got, expected);
                EXPECT_EQ(std::signbit(got), std::signbit(expected));
            }
        }
    }
}

TEST_F(VMTest, ReturnsOfAnArgumentOrAnArithmeticResultKeepTheHandlersRules)
{
    // first(a): return a — the argument push and the return run as one.
    Assembler& first = NewCode();
    first.Push(Arg(0)).Ret(V::V);
    Function("first", first, 1, 0, "ksn_Script_first", kNoLocals);
    // sum(a, b): return first(a) + first(b); rem(a, b): return first(a) mod
    // first(b) — the arithmetic and the return run as one, as in fib.
    auto binary = [&](const char* name, const std::string& script, bool mod) {
        Assembler& a = NewCode();
        a.Push(Arg(0)).Call("ksn_Script_first", 1).Push(Arg(1)).Call("ksn_Script_first", 1);
        (mod ? a.Mod(V::V, V::V) : a.Add(V::V, V::V)).Ret(V::V);
        Function(name, a, 2, 0, script, kNoLocals);
    };
    binary("sum", "ksn_Script_sum", false);
    binary("rem", "ksn_Script_rem", true);
    // inside(a): try { return a } — the return leaves a try record behind.
    Assembler& inside = NewCode();
    Assembler::Label handler = inside.NewLabel();
    PushReal(inside, -1);
    inside.PushOffset(handler).Conv(V::I, V::V).Call("@@try_hook@@", 2).Popz(V::V);
    inside.Push(Arg(0)).Ret(V::V);
    PushReal(inside.Bind(handler), 0).Ret(V::V);
    Function("inside", inside, 1, 0, "ksn_Script_inside");
    // Each caller makes its call twice (the second one in the loop) and
    // gives the second result.
    auto caller = [&](const char* name, const char* script, int argc) {
        Assembler& a = NewCode();
        for (int n = 0; n < 2; ++n) {
            for (int k = argc - 1; k >= 0; --k)
                a.Push(Arg(k));
            a.Call(script, argc);
            if (n == 0) a.Popz(V::V);
        }
        a.Ret(V::V);
        return Function(name, a, static_cast<uint16_t>(argc), 0);
    };
    const int callFirst = caller("call_first", "ksn_Script_first", 1);
    const int callSum = caller("call_sum", "ksn_Script_sum", 2);
    const int callRem = caller("call_rem", "ksn_Script_rem", 2);
    const int callInside = caller("call_inside", "ksn_Script_inside", 1);
    Load();

    EXPECT_EQ(Run(callFirst, nullptr, nullptr, {Real(2.5)}).val, 2.5);
    RValue whole = Run(callFirst, nullptr, nullptr, {RValue_Int64(5)});
    EXPECT_EQ(whole.Kind(), KIND_INT64);
    EXPECT_EQ(whole.v64, 5);
    RValue text = Run(callFirst, nullptr, nullptr, {String("abc")});
    ASSERT_EQ(text.Kind(), KIND_STRING);
    EXPECT_EQ(TextOf(text), "abc");
    RValue_Free(&text);
    EXPECT_EQ(Run(callSum, nullptr, nullptr, {Real(2), Real(3.5)}).val, 5.5);
    RValue joined = Run(callSum, nullptr, nullptr, {String("ab"), String("cd")});
    EXPECT_EQ(TextOf(joined), "abcd");
    RValue_Free(&joined);
    EXPECT_EQ(Run(callRem, nullptr, nullptr, {Real(-7), Real(4)}).val, -3);
    EXPECT_NE(RunError(callRem, nullptr, nullptr, {Real(7), Real(0)}).find("DoMod :: Divide by zero"),
              std::string::npos);
    EXPECT_EQ(Run(callInside, nullptr, nullptr, {Real(7)}).val, 7);
    RValue kept = Run(callInside, nullptr, nullptr, {String("t")});
    EXPECT_EQ(TextOf(kept), "t");
    RValue_Free(&kept);
}


// The index of a script by name, after Load.
int32_t ScriptIndex(const char* name)
{
    const int32_t index = Script_FindByName(name);
    EXPECT_GE(index, 0) << name;
    return index;
}

// Makes a script run another code entry from now on, as a new load of the
// game's scripts would: a new code object replaces the one calls resolved to.
void Redefine(const char* script, int codeIndex)
{
    CScript* s = Script_Data(ScriptIndex(script));
    ASSERT_NE(s, nullptr);
    s->codeIndex = codeIndex;
    ASSERT_TRUE(s->Prepare());
}

TEST_F(VMTest, ACallKeepsItsCalleeOnlyUntilTheScriptsChange)
{
    // one() = 1, two() = 2; caller() = one() * 10 + one(): the first call
    // finds the callee's start, the second is the loop's own. The caller's
    // code object stays between runs, so its calls keep what they resolved.
    Assembler& one = NewCode();
    PushReal(one, 1).Ret(V::V);
    Function("one", one, 0, 0, "ksn_Script_one", kNoLocals);
    Assembler& two = NewCode();
    PushReal(two, 2).Ret(V::V);
    const int twoCode = Function("two", two, 0, 0, "ksn_Script_two", kNoLocals);
    Assembler& caller = NewCode();
    caller.Call("ksn_Script_one", 0).PushI(10).Mul(V::I, V::V);
    caller.Call("ksn_Script_one", 0).Add(V::V, V::V).Ret(V::V);
    const int f = Function("caller", caller);
    Load();
    CCode* const code = CodeOf(f);
    auto run = [&] {
        RValue result = RValue_Undefined();
        VM_Exec(code, nullptr, nullptr, &result, nullptr, 0, nullptr);
        return result;
    };

    EXPECT_EQ(run().val, 11.0);
    EXPECT_EQ(run().val, 11.0);
    // The callee's prepared ops are let go (their start with them): the
    // calls find the start again.
    Script_Data(ScriptIndex("ksn_Script_one"))->code->vmBuffer->ReleaseHandlers();
    EXPECT_EQ(run().val, 11.0);
    EXPECT_EQ(run().val, 11.0);
    // one is redefined as two's code.
    Redefine("ksn_Script_one", twoCode);
    EXPECT_EQ(run().val, 22.0);
    EXPECT_EQ(run().val, 22.0);
    // The scripts are gone.
    const std::string error = testsupport::ErrorOf([&] {
        Script_Free();
        RValue result = run();
        RValue_Free(&result);
    });
    EXPECT_EQ(error, "call to non-existent script\n");
}

TEST_F(VMTest, DirectCallsMethodValuesAndScriptExecuteRunTheSameCodeAcrossARedefinition)
{
    // plus(x) = x + 1, doubled(x) = x * 2; caller(m), m a method value of
    // plus: plus(5) * 1000 + m(5) * 100 + script_execute(plus, 5) * 10 + plus(5).
    Assembler& plus = NewCode();
    plus.Push(Arg(0)).PushI(1).Add(V::I, V::V).Ret(V::V);
    Function("plus", plus, 1, 0, "ksn_Script_plus", kNoLocals);
    Assembler& doubled = NewCode();
    doubled.Push(Arg(0)).PushI(2).Mul(V::I, V::V).Ret(V::V);
    const int doubledCode = Function("doubled", doubled, 1, 0, "ksn_Script_doubled", kNoLocals);
    Assembler& caller = NewCode();
    PushReal(caller, 5).Call("ksn_Script_plus", 1).PushI(1000).Mul(V::I, V::V);
    PushReal(caller, 5);
    PushReal(caller, -1).Push(Arg(0)).CallV(1).PushI(100).Mul(V::I, V::V).Add(V::V, V::V);
    PushReal(caller, 5);
    caller.PushInt(100000).Conv(V::I, V::V).Call("script_execute", 2).PushI(10).Mul(V::I, V::V).Add(V::V, V::V);
    PushReal(caller, 5).Call("ksn_Script_plus", 1).Add(V::V, V::V).Ret(V::V);
    const int f = Function("caller", caller);
    Load();
    ASSERT_EQ(ScriptIndex("ksn_Script_plus"), 0);
    CCode* const code = CodeOf(f);
    auto run = [&] {
        RValue method = RValue_Undefined();
        RValue noSelf = RValue_Undefined();
        RValue id = RValue_Real(100000);
        Method_Bind(&method, nullptr, nullptr, &noSelf, &id);
        RValue result = RValue_Undefined();
        VM_Exec(code, nullptr, nullptr, &result, nullptr, 1, &method);
        RValue_Free(&method);
        return result.val;
    };

    EXPECT_EQ(run(), 6666.0);
    EXPECT_EQ(run(), 6666.0);
    Redefine("ksn_Script_plus", doubledCode);
    EXPECT_EQ(run(), 11110.0);
    EXPECT_EQ(run(), 11110.0);
}

TEST_F(VMTest, ACalleeThatFailsReportsTheSameWhicheverCallReachedIt)
{
    // check(x): x > 0 ? x : vm_test_fail(x); caller(a) = check(1) + check(a)
    // + check(a): the second call and the third are the loop's own once the
    // first found the callee's start. The error leaves the run from inside
    // the loop's frames; the next run starts from a clean context.
    Assembler& check = NewCode();
    Assembler::Label fail = check.NewLabel();
    check.Push(Arg(0)).PushI(0).Set(6, V::I, V::V).Bf(fail);
    check.Push(Arg(0)).Ret(V::V);
    check.Bind(fail).Push(Arg(0)).Call("vm_test_fail", 1).Ret(V::V);
    Function("check", check, 1, 1, "ksn_Script_check");
    Assembler& caller = NewCode();
    PushReal(caller, 1).Call("ksn_Script_check", 1);
    caller.Push(Arg(0)).Call("ksn_Script_check", 1).Add(V::V, V::V);
    caller.Push(Arg(0)).Call("ksn_Script_check", 1).Add(V::V, V::V).Ret(V::V);
    const int f = Function("caller", caller, 1, 0);
    Load();

    const std::string first = RunError(f, nullptr, nullptr, {Real(0)});
    EXPECT_EQ(first, "test failure 0");
    EXPECT_EQ(Run(f, nullptr, nullptr, {Real(4)}).val, 9.0);
    EXPECT_EQ(RunError(f, nullptr, nullptr, {Real(-2)}), "test failure -2");
    EXPECT_EQ(Run(f, nullptr, nullptr, {Real(3)}).val, 7.0);
}

TEST_F(VMTest, HandlersInACallTheLoopLaidRunOnTheCalleesCodeAndArguments)
{
    // where(s, n): what a builtin finds in the running context (the function's
    // name, its argument count and first argument, its buffer); echo(s): s (a
    // text argument: its push takes the handlers); drop(s): its code ends
    // without a return, which the handlers make. caller(s) calls each twice
    // with texts of its own, the second time an item deeper, the second call
    // the loop's own; the handlers inside it must find the callee's context,
    // and the caller's again after the return.
    Assembler& where = NewCode();
    where.Call("vm_test_where", 0).Ret(V::V);
    Function("where", where, 2, 0, "ksn_Script_where", kNoLocals);
    Assembler& echo = NewCode();
    echo.Push(Arg(0)).Ret(V::V);
    Function("echo", echo, 1, 0, "ksn_Script_echo", kNoLocals);
    Assembler& drop = NewCode();
    drop.Push(Arg(0)).Popz(V::V);
    Function("drop", drop, 1, 0, "ksn_Script_drop", kNoLocals);
    Assembler& caller = NewCode();
    caller.PushS("[").Conv(V::S, V::V);
    for (int n = 0; n < 2; ++n) {
        if (n > 0) caller.PushS("").Conv(V::S, V::V);
        PushReal(caller, 2).PushS(n == 0 ? "r0" : "r1").Conv(V::S, V::V).Call("ksn_Script_where", 2).Add(V::V, V::V);
        caller.PushS("xyz").Conv(V::S, V::V).Call("ksn_Script_echo", 1).Add(V::V, V::V);
        caller.PushS("dropped").Conv(V::S, V::V).Call("ksn_Script_drop", 1).Popz(V::V);
        caller.Call("vm_test_where", 0).Add(V::V, V::V);
        if (n > 0) caller.Add(V::V, V::V);
    }
    caller.Ret(V::V);
    const int f = Function("caller", caller, 1, 0, "ksn_Script_caller", kNoLocals);
    Load();

    RValue result = Run(f, nullptr, nullptr, {String("abc")});
    EXPECT_EQ(TextOf(result), "[where:2:r0xyzcaller:1:abcwhere:2:r1xyzcaller:1:abc");
    RValue_Free(&result);
}

}  // namespace vm_loop_call_test
}  // namespace
