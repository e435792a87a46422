// Script exceptions in bytecode: try records on frames, throws caught in the
// same function, in a calling script and across runs, native runtime errors
// caught as exception structs, finally blocks that pass the exception on, and
// what nobody catches.
#include "VMTestUtil.h"

#include "core/JSException.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMStack.h"
#include "support/RuntimeErrorCapture.h"

using namespace vmtest;
using datafile::Var;

namespace {
namespace vm_try_test {

Assembler& PushReal(Assembler& a, int16_t n) { return a.PushI(n).Conv(VmType::I, VmType::V); }

// try { body } catch (e) { return e } around a body; the body's own result
// (when it ends normally) is returned as well.
void TryCatch(Assembler& a, const std::function<void(Assembler&)>& body)
{
    Assembler::Label handler = a.NewLabel();
    a.PushI(-1).Conv(VmType::I, VmType::V);            // no finally
    a.PushOffset(handler).Conv(VmType::I, VmType::V);  // the catch code
    a.Call("@@try_hook@@", 2).Popz(VmType::V);
    body(a);
    a.Call("@@try_unhook@@", 0).Popz(VmType::V);
    a.Ret(VmType::V);
    a.Bind(handler);  // the thrown value is on top
    a.Pop(Var("e", vmcode::Local), VmType::V);
    a.Call("@@try_unhook@@", 0).Popz(VmType::V);
    a.Call("@@finish_catch@@", 0).Popz(VmType::V);
    a.Push(Var("e", vmcode::Local)).Ret(VmType::V);
}

Assembler& Throw(Assembler& a, const char* text)
{
    return a.PushS(text).Conv(VmType::S, VmType::V).Call("@@throw@@", 1);
}

std::string MessageOf(const RValue& exception)
{
    if (exception.Kind() != KIND_OBJECT) return "";
    const RValue* message = exception.obj->FindMemberByName("message");
    return message != nullptr ? RValue_GetCString(message) : "";
}

TEST_F(VMTest, ThrowsAreCaughtInTheFunctionByACallerAndAcrossRuns)
{
    // thrower(): throws "deep" from a callee with nothing to catch it.
    Assembler& thrower = NewCode();
    PushReal(thrower, 1).Pop(Var("junk", vmcode::Local), VmType::V);
    Throw(thrower, "deep").Ret(VmType::V);
    Function("thrower", thrower, 0, 0, "ksn_Script_thrower");
    // relay(): calls thrower() (so two functions are left by the unwind).
    Assembler& relay = NewCode();
    PushReal(relay, 2).Call("ksn_Script_thrower", 1).Ret(VmType::V);
    Function("relay", relay, 1, 0, "ksn_Script_relay");

    // Caught where it is thrown.
    Assembler& own = NewCode();
    TryCatch(own, [](Assembler& a) { Throw(a, "here"); });
    const int fOwn = Function("own", own);
    // Caught two calls up; a local and the argument count of the catching
    // function are as they were.
    Assembler& caller = NewCode();
    PushReal(caller, 7).Pop(Var("k", vmcode::Local), VmType::V);
    TryCatch(caller, [](Assembler& a) { a.Call("ksn_Script_relay", 0); });
    const int fCaller = Function("caller", caller, 1);
    Assembler& after = NewCode();
    TryCatch(after, [](Assembler& a) { a.Call("ksn_Script_relay", 0); });
    // Caught across a nested run: script_execute starts one for relay.
    Assembler& nested = NewCode();
    TryCatch(nested, [](Assembler& a) { a.PushInt(100001).Conv(VmType::I, VmType::V).Call("script_execute", 1); });
    const int fNested = Function("nested", nested);
    // A runtime error of a builtin arrives as an exception struct.
    Assembler& native = NewCode();
    TryCatch(native, [](Assembler& a) { a.PushS("x").Conv(VmType::S, VmType::V).Call("vm_test_fail", 1); });
    const int fNative = Function("native", native);
    Load();

    RValue r1 = Run(fOwn);
    EXPECT_STREQ(RValue_GetCString(&r1), "here");
    RValue_Free(&r1);
    RValue r2 = Run(fCaller, nullptr, nullptr, {Real(3)});
    EXPECT_STREQ(RValue_GetCString(&r2), "deep");
    RValue_Free(&r2);
    RValue r3 = Run(fNested);
    EXPECT_STREQ(RValue_GetCString(&r3), "deep");
    RValue_Free(&r3);
    RValue r4 = Run(fNative);
    EXPECT_EQ(MessageOf(r4), "test failure x");
    EXPECT_FALSE(g_JSExceptionState.unwinding);
    EXPECT_FALSE(g_JSExceptionState.pending);
    EXPECT_EQ(g_VMExecState.currentExec, nullptr);
}

TEST_F(VMTest, TheCatchingFunctionKeepsItsLocalsAndArguments)
{
    Assembler& thrower = NewCode();
    Throw(thrower, "x").Ret(VmType::V);
    Function("thrower", thrower, 0, 0, "ksn_Script_thrower");
    Assembler& caller = NewCode();
    PushReal(caller, 7).Pop(Var("k", vmcode::Local), VmType::V);
    Assembler::Label handler = caller.NewLabel();
    caller.PushI(-1).Conv(VmType::I, VmType::V).PushOffset(handler).Conv(VmType::I, VmType::V);
    caller.Call("@@try_hook@@", 2).Popz(VmType::V);
    caller.Call("ksn_Script_thrower", 0).Ret(VmType::V);
    caller.Bind(handler);
    caller.Popz(VmType::V).Call("@@try_unhook@@", 0).Popz(VmType::V).Call("@@finish_catch@@", 0).Popz(VmType::V);
    // k + argument0 + argument_count
    caller.Push(Var("k", vmcode::Local)).Push(Var("argument0", vmcode::Argument)).Add(VmType::V, VmType::V);
    caller.Push(Var("argument_count", vmcode::Builtin)).Add(VmType::V, VmType::V).Ret(VmType::V);
    const int f = Function("caller", caller, 1);
    Load();
    RValue r = Run(f, nullptr, nullptr, {Real(100)});
    EXPECT_EQ(r.val, 108.0);
}

TEST_F(VMTest, AFinallyBlockRunsAndPassesTheExceptionOn)
{
    // inner(): try { throw "passed" } finally { log("finally") }
    Assembler& inner = NewCode();
    Assembler::Label finally = inner.NewLabel();
    inner.PushOffset(finally).Conv(VmType::I, VmType::V).PushI(-1).Conv(VmType::I, VmType::V);
    inner.Call("@@try_hook@@", 2).Popz(VmType::V);
    Throw(inner, "passed").Ret(VmType::V);
    inner.Bind(finally);
    inner.Popz(VmType::V).Call("@@try_unhook@@", 0).Popz(VmType::V);
    inner.PushS("finally").Conv(VmType::S, VmType::V).Call("vm_test_log", 1).Popz(VmType::V);
    inner.Call("@@finish_finally@@", 0).Ret(VmType::V);
    Function("inner", inner, 0, 0, "ksn_Script_inner");
    Assembler& outer = NewCode();
    TryCatch(outer, [](Assembler& a) { a.Call("ksn_Script_inner", 0); });
    const int f = Function("outer", outer);
    Load();
    RValue r = Run(f);
    EXPECT_STREQ(RValue_GetCString(&r), "passed");
    RValue_Free(&r);
    EXPECT_EQ(Log().calls, (std::vector<std::vector<std::string>>{{"finally"}}));
}

TEST_F(VMTest, AnExceptionNobodyCatchesLeavesEveryRunAsANativeException)
{
    Assembler& thrower = NewCode();
    PushReal(thrower, 1).Pop(Var("junk", vmcode::Local), VmType::V);
    thrower.PushS("x").Conv(VmType::S, VmType::V).Call("vm_test_fail", 1).Ret(VmType::V);
    Function("thrower", thrower, 0, 0, "ksn_Script_thrower");
    Assembler& nested = NewCode();
    nested.PushInt(100000).Conv(VmType::I, VmType::V).Call("script_execute", 1).Ret(VmType::V);
    const int f = Function("nested", nested);
    Load();
    const int blocks = VMStack_BlocksInUse();
    EXPECT_EQ(RunError(f), "test failure x");
    // Both runs are gone: no context, no block, no argument area of theirs.
    EXPECT_EQ(g_VMExecState.currentExec, nullptr);
    EXPECT_EQ(VMStack_BlocksInUse(), blocks);
    EXPECT_EQ(g_ScriptState.args, nullptr);
}

using VMDeathTest = VMTest;

TEST_F(VMDeathTest, AnUncaughtThrowReachesTheUnhandledExceptionReport)
{
    Assembler& a = NewCode();
    Throw(a, "boom").Ret(VmType::V);
    const int f = Function("ksn_Script_boom", a);
    Load();
    EXPECT_EXIT(testsupport::ExitAsTheRunEnds([&] {
                    StderrConsole stderrConsole;
                    g_OutputConsole = &stderrConsole;
                    try {
                        RValue r = Run(f);
                        RValue_Free(&r);
                    } catch (const VTKSNException& e) {
                        ReportUnhandledException(e.Value());
                    }
                }),
        ::testing::ExitedWithCode(1), "Unable to find a handler for exception boom\n\nat ksn_Script_boom");
}

}  // namespace vm_try_test
}  // namespace
