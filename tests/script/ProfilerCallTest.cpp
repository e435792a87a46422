// The profiler on the call paths of game code: bytecode scripts and builtins
// called by the interpreter, builtins called by compiled code, and the calls
// that a script exception or a native error leaves, each ending its node.
#include "VMTestUtil.h"

#include "core/BuiltinArgs.h"
#include "core/Profiler.h"
#include "core/ProfilerState.h"
#include "script/vm/VMExec.h"

#include <stdexcept>

using namespace vmtest;
using datafile::Var;

namespace {

// Pushes a 16-bit integer and converts it to the variant type, so the callee receives a real; main
// pushes 2 then 1 before calling vm_test_add, whose result is 3.
Assembler& PushReal(Assembler& a, int16_t n) { return a.PushI(n).Conv(VmType::I, VmType::V); }

class ProfilerCallTest : public VMTest {
protected:
    // Shutdown runs before the VM fixture's own teardown, so the profiler started by a test is
    // ended before the VM goes away.
    void TearDown() override
    {
        Profiler::Shutdown();
        VMTest::TearDown();
    }
    // Starts the profiler in the order Init, Enable, BeginFrame; afterwards g_ProfilerActive must
    // read 1, or the helper records a fatal failure.
    static void StartProfiledFrame()
    {
        Profiler::Init(nullptr, 0, false);
        Profiler::Enable(true);
        Profiler::BeginFrame();
        ASSERT_EQ(g_ProfilerActive, 1);
    }
    // at() is used, so a Child result of -1 turns into the largest size_t and throws
    // std::out_of_range instead of reading outside the node array.
    static const ProfilerNode& Node(int32_t n) { return g_Profiler.nodes.at(static_cast<size_t>(n)); }
    static int32_t Child(int32_t parent, uint32_t kind, int32_t id)
    {
        // Walks the parent's children through firstChild and nextSibling until a negative index,
        // comparing each key with Profiler_Key(kind, id); the first match is returned, otherwise
        // -1.
        for (int32_t n = Node(parent).firstChild; n >= 0; n = Node(n).nextSibling)
            if (Node(n).key == Profiler_Key(kind, static_cast<uint32_t>(id))) return n;
        return -1;
    }
    static int32_t BuiltinId(const char* name)
    {
        // The return value of Function_Find is ignored; id stays -1 if the lookup leaves it
        // unwritten.
        int id = -1;
        Function_Find(name, &id);
        return id;
    }
    // Every node but the root was left as many times as it was entered.
    static void ExpectEveryCallEnded()
    {
        EXPECT_TRUE(g_Profiler.stack.empty());
        EXPECT_EQ(g_Profiler.current, 0);
        // Node 0 is the root, where current rests outside any call, so the loop starts at 1; the
        // streamed i names the failing node's index.
        for (size_t i = 1; i < g_Profiler.nodes.size(); ++i)
            EXPECT_GE(g_Profiler.nodes[i].calls, 1u) << i;
    }
};

TEST_F(ProfilerCallTest, ScriptsAndBuiltinsOfBytecodeMakeTheCallTree)
{
    Assembler& leaf = NewCode();
    PushReal(leaf, 1).Ret(VmType::V);
    const int fLeaf = Function("leaf", leaf, 0, 0, "ksn_Script_leaf");
    Assembler& mid = NewCode();
    // mid calls leaf, so leaf also appears as a child of mid's node and not only under the root.
    mid.Call("ksn_Script_leaf", 0).Ret(VmType::V);
    const int fMid = Function("mid", mid, 0, 0, "ksn_Script_mid");
    // main(): leaf() twice (the second call takes the loop's own path), mid(),
    // vm_test_add(1, 2).
    Assembler& main = NewCode();
    main.Call("ksn_Script_leaf", 0).Popz(VmType::V);
    main.Call("ksn_Script_leaf", 0).Popz(VmType::V);
    main.Call("ksn_Script_mid", 0).Popz(VmType::V);
    PushReal(main, 2);
    PushReal(main, 1).Call("vm_test_add", 2).Ret(VmType::V);
    const int fMain = Function("main", main);
    Load();

    // Idle: nothing recorded.
    Profiler::Init(nullptr, 0, false);
    RValue idle = Run(fMain);
    RValue_Free(&idle);
    EXPECT_EQ(g_Profiler.nodes.size(), 1u);

    StartProfiledFrame();
    RValue result = Run(fMain);
    EXPECT_EQ(RValue_ToReal(&result), 3);
    RValue_Free(&result);

    // Scripts are keyed by PROFILER_CODE and their function index, builtins by PROFILER_BUILTIN
    // and their table id, all looked up under root 0.
    const int32_t leafNode = Child(0, PROFILER_CODE, fLeaf);
    const int32_t midNode = Child(0, PROFILER_CODE, fMid);
    const int32_t addNode = Child(0, PROFILER_BUILTIN, BuiltinId("vm_test_add"));
    ASSERT_GE(leafNode, 0);
    ASSERT_GE(midNode, 0);
    ASSERT_GE(addNode, 0);
    // Both direct calls from main share one node, giving 2; the call made from mid is counted on
    // the separate node under midNode.
    EXPECT_EQ(Node(leafNode).calls, 2u);
    EXPECT_EQ(Node(midNode).calls, 1u);
    EXPECT_EQ(Node(addNode).calls, 1u);
    const int32_t leafUnderMid = Child(midNode, PROFILER_CODE, fLeaf);
    ASSERT_GE(leafUnderMid, 0);
    EXPECT_EQ(Node(leafUnderMid).calls, 1u);
    // Root, leaf, mid, vm_test_add and the leaf under mid make five; a call recorded under the
    // wrong parent would add a node and fail this count.
    EXPECT_EQ(g_Profiler.nodes.size(), 5u);
    ExpectEveryCallEnded();
}

// try { body } catch (e) { return e }.
void TryCatch(Assembler& a, const std::function<void(Assembler&)>& body)
{
    Assembler::Label handler = a.NewLabel();
    // The hook receives -1 and the handler label's offset, both converted to variants.
    a.PushI(-1).Conv(VmType::I, VmType::V);
    a.PushOffset(handler).Conv(VmType::I, VmType::V);
    a.Call("@@try_hook@@", 2).Popz(VmType::V);
    body(a);
    // On the normal path the body's value stays on the stack under the unhook result, which Popz
    // drops, so Ret returns the body's value.
    a.Call("@@try_unhook@@", 0).Popz(VmType::V);
    a.Ret(VmType::V);
    a.Bind(handler);
    // On the handler path the thrown value is stored in local e, the hook is removed and the catch
    // finished before e is pushed and returned.
    a.Pop(Var("e", vmcode::Local), VmType::V);
    a.Call("@@try_unhook@@", 0).Popz(VmType::V);
    a.Call("@@finish_catch@@", 0).Popz(VmType::V);
    a.Push(Var("e", vmcode::Local)).Ret(VmType::V);
}

TEST_F(ProfilerCallTest, CallsThatAnExceptionLeavesEndTheirNodes)
{
    // thrower() throws from a builtin; relay() calls it.
    Assembler& thrower = NewCode();
    // The string "deep" is passed as a variant to @@throw@@, so the value that reaches a catch is
    // that string.
    thrower.PushS("deep").Conv(VmType::S, VmType::V).Call("@@throw@@", 1).Ret(VmType::V);
    const int fThrower = Function("thrower", thrower, 0, 0, "ksn_Script_thrower");
    Assembler& relay = NewCode();
    relay.Call("ksn_Script_thrower", 0).Ret(VmType::V);
    const int fRelay = Function("relay", relay, 0, 0, "ksn_Script_relay");
    // Caught two calls up in the same run, and across a run that
    // script_execute starts.
    Assembler& caller = NewCode();
    // No Popz follows the call, so relay's value is what the try returns when nothing is thrown.
    TryCatch(caller, [](Assembler& a) { a.Call("ksn_Script_relay", 0); });
    const int fCaller = Function("caller", caller);
    Assembler& nested = NewCode();
    TryCatch(nested,
             [](Assembler& a) { a.PushInt(100001).Conv(VmType::I, VmType::V).Call("script_execute", 1); });
    const int fNested = Function("nested", nested);
    // Nobody catches a native error two runs deep.
    Assembler& failing = NewCode();
    // vm_test_fail receives "x"; the uncaught run below expects its error text "test failure x".
    failing.PushS("x").Conv(VmType::S, VmType::V).Call("vm_test_fail", 1).Ret(VmType::V);
    Function("failing", failing, 0, 0, "ksn_Script_failing");
    Assembler& uncaught = NewCode();
    uncaught.PushInt(100002).Conv(VmType::I, VmType::V).Call("script_execute", 1).Ret(VmType::V);
    const int fUncaught = Function("uncaught", uncaught);
    Load();

    // One profiled frame spans all three runs, so nodes accumulate across them and each check
    // looks up only its own child.
    StartProfiledFrame();
    RValue r = Run(fCaller);
    EXPECT_STREQ(RValue_GetCString(&r), "deep");
    RValue_Free(&r);
    const int32_t relayNode = Child(0, PROFILER_CODE, fRelay);
    // When relay's node is absent, thrower's lookup is skipped and -1 makes the ASSERT end the
    // test before Node(-1) is read.
    const int32_t throwerNode = relayNode >= 0 ? Child(relayNode, PROFILER_CODE, fThrower) : -1;
    ASSERT_GE(throwerNode, 0);
    EXPECT_EQ(Node(relayNode).calls, 1u);
    EXPECT_EQ(Node(throwerNode).calls, 1u);
    // The builtin that threw has its own node under thrower's node, counted once and ended even
    // though the call left by an exception.
    EXPECT_EQ(Node(Child(throwerNode, PROFILER_BUILTIN, BuiltinId("@@throw@@"))).calls, 1u);
    ExpectEveryCallEnded();

    RValue n = Run(fNested);
    EXPECT_STREQ(RValue_GetCString(&n), "deep");
    RValue_Free(&n);
    // script_execute is called directly from nested's bytecode, so its node sits under the root.
    const int32_t executeNode = Child(0, PROFILER_BUILTIN, BuiltinId("script_execute"));
    ASSERT_GE(executeNode, 0);
    EXPECT_EQ(Node(executeNode).calls, 1u);
    ExpectEveryCallEnded();

    EXPECT_EQ(RunError(fUncaught), "test failure x");
    // After the native error unwound through both runs, no execution remains marked as current.
    EXPECT_EQ(g_VMExecState.currentExec, nullptr);
    // The script_execute node from the nested run already exists; this only requires that it is
    // still present.
    EXPECT_GE(Child(0, PROFILER_BUILTIN, BuiltinId("script_execute")), 0);
    ExpectEveryCallEnded();
}

// Throws a C++ exception from native code, so the builtin's node must be ended while the call
// unwinds.
void ThrowingBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) { throw std::runtime_error("native"); }
// Returns the argument count as a real, so the result shows how many arguments arrived: 1 or 12.
void PlainBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue*) { result = RValue_Real(argc); }

TEST_F(ProfilerCallTest, BuiltinsCalledByIndexAreTimedOnlyWhileActiveAndEndedWhenTheyThrow)
{
    Load();
    Function_Add("profiler_test_plain", PlainBuiltin, 0, false);
    Function_Add("profiler_test_throwing", ThrowingBuiltin, 0, false);
    const int plain = BuiltinId("profiler_test_plain");
    const int throwing = BuiltinId("profiler_test_throwing");
    RValue a = RValue_Real(1);
    RValue* args[] = {&a};
    RValue result = RValue_Undefined();

    // Profiler initialised but not enabled: this call by index leaves only the root node.
    Profiler::Init(nullptr, 0, false);
    Function_CallByIndex(nullptr, nullptr, result, 1, plain, args);
    EXPECT_EQ(g_Profiler.nodes.size(), 1u);

    StartProfiledFrame();
    Function_CallByIndex(nullptr, nullptr, result, 1, plain, args);
    EXPECT_EQ(RValue_ToReal(&result), 1);
    // The exception passes out of Function_CallByIndex to the test; its node is still counted and
    // ended.
    EXPECT_THROW(Function_CallByIndex(nullptr, nullptr, result, 1, throwing, args), std::runtime_error);
    // More arguments than fit the call's own copies take the other path.
    RValue* many[12];
    for (RValue*& p : many)
        p = &a;
    Function_CallByIndex(nullptr, nullptr, result, 12, plain, many);
    EXPECT_EQ(RValue_ToReal(&result), 12);
    // The idle call before the frame is not counted; the two profiled calls share one node, giving
    // 2.
    EXPECT_EQ(Node(Child(0, PROFILER_BUILTIN, plain)).calls, 2u);
    EXPECT_EQ(Node(Child(0, PROFILER_BUILTIN, throwing)).calls, 1u);
    ExpectEveryCallEnded();
    RValue_Free(&result);
}

}  // namespace
