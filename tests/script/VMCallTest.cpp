// The interpreter's runs and calls: results, builtin and script calls with
// their argument rules, the indirect script call, method values.
#include "VMTestUtil.h"

#include "core/Array.h"
#include "core/MethodBuiltins.h"
#include "core/ScriptRef.h"
#include "script/Method.h"
#include "script/vm/VMExec.h"

using namespace vmtest;

namespace {
namespace vm_call_test {

using Calls = std::vector<std::vector<std::string>>;

// Trailing bytes short of a whole word are dropped.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

VarRef Arg(int n) { return datafile::Var("argument" + std::to_string(n), vmcode::Argument); }

// Pushes the int32 as a real value.
Assembler& PushReal(Assembler& a, int16_t n) { return a.PushI(n).Conv(VmType::I, VmType::V); }

TEST_F(VMTest, ReturnOnePlusTwoGivesTheRealThree)
{
    Assembler& a = NewCode();
    a.PushI(1).PushI(2).Add(VmType::I, VmType::I).Conv(VmType::I, VmType::V).Ret(VmType::V);
    // The exact words pin the Assembler's encoding, so an encoding change fails here before
    // anything runs.
    EXPECT_EQ(Words(a.Code()), (std::vector<uint32_t>{0x84020001, 0x84020002, 0x0C220000, 0x07520000, 0x9C050000}));
    const int f = Function("ksn_Script_three", a);
    Load();
    RValue result = Run(f);
    // Though the add works on ints, the conversion to V makes the returned value a real.
    EXPECT_EQ(result.Kind(), KIND_REAL);
    EXPECT_EQ(result.val, 3.0);
}

TEST_F(VMTest, BuiltinResultsReplaceTheirArgumentsOrArePushed)
{
    Assembler& a = NewCode();
    PushReal(a, 7);  // below everything the calls do
    PushReal(a, 3);
    PushReal(a, 2);
    PushReal(a, 1);
    a.Call("vm_test_log", 3).Popz(VmType::V);
    a.Call("vm_test_log", 0).Popz(VmType::V);
    // A builtin declaring three arguments called with one reads undefined for the others.
    PushReal(a, 4);
    a.Call("vm_test_three", 1).Popz(VmType::V);
    a.Ret(VmType::V);
    const int f = Function("ksn_Script_calls", a);
    Load();
    RValue result = Run(f);
    EXPECT_EQ(result.val, 7.0);
    // The last value pushed before a call is argument 0, so pushing 3, 2, 1 logs (1, 2, 3). Each
    // result is popped, leaving the 7 as the returned value.
    EXPECT_EQ(Log().calls, (Calls{{"1", "2", "3"}, {}, {"4", "undefined", "undefined"}}));
}

TEST_F(VMTest, ScriptCallsArePaddedToTheDeclaredCountAndTheIndirectCallDropsTheId)
{
    // count(a, b, c): logs its arguments, returns argument_count.
    Assembler& count = NewCode();
    // Pushing argument2, argument1, argument0 in that order logs them first to last.
    count.Push(Arg(2)).Push(Arg(1)).Push(Arg(0)).Call("vm_test_log", 3).Popz(VmType::V);
    count.Push(datafile::Var("argument_count", vmcode::Builtin)).Ret(VmType::V);
    Function("count", count, 3, 0, "ksn_Script_count");

    Assembler& caller = NewCode();
    PushReal(caller, 5);
    // This result stays on the stack for the final add.
    caller.Call("ksn_Script_count", 1);  // padded: (5, undefined, undefined)
    PushReal(caller, 30);
    PushReal(caller, 20);
    PushReal(caller, 10);
    caller.PushInt(100000).Conv(VmType::I, VmType::V);  // script 0 by id
    // The id and three values make four stack entries; the call removes the id, so count receives
    // only (10, 20, 30).
    caller.CallId(499999, 4);                           // count(10, 20, 30)
    caller.Add(VmType::V, VmType::V).Ret(VmType::V);
    const int f = Function("caller", caller);
    Load();
    RValue result = Run(f);
    // Both calls return argument_count, which is 3 each time because the first call is padded to
    // the declared three.
    EXPECT_EQ(result.val, 6.0);  // 3 + 3
    EXPECT_EQ(Log().calls, (Calls{{"5", "undefined", "undefined"}, {"10", "20", "30"}}));
}

TEST_F(VMTest, ExitGivesUndefinedTheEndOfTheCodeTheRealZeroAndRetByItsSize)
{
    Assembler& leave = NewCode();
    leave.PushI(1).Popz(VmType::I).Exit();
    Function("leave", leave, 0, 0, "ksn_Script_leave");
    Assembler& fallOff = NewCode();
    fallOff.PushI(1).Popz(VmType::I);
    Function("fallOff", fallOff, 0, 0, "ksn_Script_fallOff");
    Assembler& retE = NewCode();
    retE.Ret(VmType::E);
    Function("retE", retE, 0, 0, "ksn_Script_retE");
    // A 4-byte result takes 4 bytes of the caller's stack.
    Assembler& retI = NewCode();
    retI.PushI(5).Ret(VmType::I);
    Function("retI", retI, 0, 0, "ksn_Script_retI");

    Assembler& caller = NewCode();
    for (const char* script : {"ksn_Script_leave", "ksn_Script_fallOff", "ksn_Script_retE"})
        caller.Call(script, 0).Call("vm_test_log", 1).Popz(VmType::V);
    PushReal(caller, 9);
    // retI's int is converted to a real and added to the 9 below it: 9 + 5 = 14.
    caller.Call("ksn_Script_retI", 0).Conv(VmType::I, VmType::V).Add(VmType::V, VmType::V).Ret(VmType::V);
    const int f = Function("caller", caller);
    Load();
    RValue result = Run(f);
    EXPECT_EQ(result.val, 14.0);
    EXPECT_EQ(Log().calls, (Calls{{"undefined"}, {"0"}, {"undefined"}}));
}

TEST_F(VMTest, TheBottomFunctionsResultAndArguments)
{
    struct Case {
        const char* what;
        std::function<void(Assembler&)> body;
        RValue expected;
    };
    Assembler& d = NewCode();
    d.PushD(2.5).Ret(VmType::D);
    const int retD = Function("retD", d);
    Assembler& i = NewCode();
    i.PushI(-4).Ret(VmType::I);
    const int retI = Function("retI", i);
    Assembler& b = NewCode();
    b.PushI(3).Conv(VmType::I, VmType::B).Ret(VmType::B);
    const int retB = Function("retB", b);
    Assembler& none = NewCode();
    none.PushI(1).Popz(VmType::I);
    const int empty = Function("empty", none);
    // Writes "changed" into argument0; reads argument1, which pads the call.
    Assembler& writes = NewCode();
    writes.PushS("changed").Conv(VmType::S, VmType::V).Pop(Arg(0), VmType::V);
    writes.Push(Arg(1)).Ret(VmType::V);
    const int writer = Function("writes", writes, 2);
    Load();

    // A double and an int both come back as reals; a bool stays a bool, with 1 for the nonzero
    // int.
    RValue r = Run(retD);
    EXPECT_EQ(r.Kind(), KIND_REAL);
    EXPECT_EQ(r.val, 2.5);
    r = Run(retI);
    EXPECT_EQ(r.Kind(), KIND_REAL);
    EXPECT_EQ(r.val, -4.0);
    r = Run(retB);
    EXPECT_EQ(r.Kind(), KIND_BOOL);
    EXPECT_EQ(r.val, 1.0);
    // Without a value left on the stack the result slot is untouched.
    RValue untouched = RValue_Real(42);
    VM_Exec(CodeOf(empty), nullptr, nullptr, &untouched, nullptr, 0, nullptr);
    EXPECT_EQ(untouched.val, 42.0);

    RValue args[1] = {String("original")};
    RValue padded = RValue_Real(1);
    // One argument for a function declaring two: argument1 reads as undefined, and the write to
    // argument0 lands in the caller's array, which must then be freed.
    VM_Exec(CodeOf(writer), nullptr, nullptr, &padded, nullptr, 1, args);
    EXPECT_EQ(padded.Kind(), KIND_UNDEFINED);
    EXPECT_STREQ(RValue_GetCString(&args[0]), "changed");
    RValue_Free(&args[0]);
}

// ---------------------------------------------------------------- method values

class VMMethodTest : public VMTest {
protected:
    // who(a, b, c) (script 0): logs its arguments and its self; count()
    // (script 1): logs its self. Both return argument_count.
    void LoadWithScripts()
    {
        Assembler& who = NewCode();
        who.Push(Arg(2)).Push(Arg(1)).Push(Arg(0)).Call("vm_test_log", 3).Popz(VmType::V);
        who.Push(datafile::Var("argument_count", vmcode::Builtin)).Ret(VmType::V);
        Function("who", who, 3, 0, "ksn_Script_who");
        Assembler& count = NewCode();
        count.Call("vm_test_log", 0).Popz(VmType::V);
        count.Push(datafile::Var("argument_count", vmcode::Builtin)).Ret(VmType::V);
        Function("count", count, 0, 0, "ksn_Script_count");
        // callv(callee = argument0, self value = argument1, arguments 2.. as given in count)
        for (int argc = 0; argc <= 1; ++argc) {
            // callers[0] calls with no arguments; callers[1] passes argument2 as its one argument.
            Assembler& c = NewCode();
            if (argc == 1) c.Push(Arg(2));
            c.Push(Arg(1)).Push(Arg(0)).CallV(argc).Ret(VmType::V);
            callers[argc] = Function("callv" + std::to_string(argc), c, 3);
        }
        Load();
        MakeWorld();
    }

    RValue Method(VTObjectBase* bound, int32_t function)
    {
        RValue method = RValue_Undefined();
        RValue selfSpec = bound != nullptr ? RValue_Object(bound) : RValue_Undefined();
        RValue id = RValue_Real(function);
        // An undefined self spec leaves the method unbound, so the self comes from the call site.
        Method_Bind(&method, nullptr, nullptr, &selfSpec, &id);
        return method;
    }

    int callers[2] = {-1, -1};
};

TEST_F(VMMethodTest, BoundSelfBoundArgumentsAndTheDeclaredLength)
{
    LoadWithScripts();
    VTObjectBase* bound = NewStruct();
    VTObjectBase* passed = NewStruct();
    // A bound self wins over the self value on the stack.
    RValue result = Run(callers[0], nullptr, nullptr, {Method(bound, 100001), RValue_Object(passed)});
    // Log().self is the self of the most recent logged call.
    EXPECT_EQ(Log().self, AsInstance(bound));
    EXPECT_EQ(result.val, 0.0);
    // Unbound: the self value on the stack.
    result = Run(callers[0], nullptr, nullptr, {Method(nullptr, 100001), RValue_Object(passed)});
    EXPECT_EQ(Log().self, AsInstance(passed));
    // An instance id as self value; a number as callee (a script id).
    CInstance* instance = Make(parent);
    // A plain number as callee is taken as a script id, and an instance id as self value resolves
    // to that instance.
    result = Run(callers[0], nullptr, nullptr, {Real(100001), Real(instance->id)});
    EXPECT_EQ(Log().self, instance);

    // Bound arguments go in front of the call's own.
    RValue boundArgs = RValue_Undefined();
    boundArgs.arr = Array_New();
    boundArgs.kind = KIND_ARRAY;
    RValue x = String("x"), y = String("y");
    boundArgs.arr->Append(&x);
    boundArgs.arr->Append(&y);
    // The array stored under "[[BoundArgs]]" on the bound struct supplies the bound arguments.
    bound->AddRValue("[[BoundArgs]]", &boundArgs, MEMBER_FLAGS_ASSIGNED);
    RValue_Free(&boundArgs);
    RValue_Free(&x);
    RValue_Free(&y);
    result = Run(callers[1], nullptr, nullptr, {Method(bound, 100000), Real(-1), String("z")});
    // The bound x and y plus the call's z give who three arguments, so argument_count is 3.
    EXPECT_EQ(result.val, 3.0);
    EXPECT_EQ(Log().calls.back(), (std::vector<std::string>{"x", "y", "z"}));

    // A declared length beyond the arguments pads them with undefined.
    RValue method = Method(nullptr, 100001);
    // count declares no arguments; a length of 3 on the method pads the one argument to three.
    method.obj->AddReal("length", 3, MEMBER_FLAGS_ASSIGNED);
    result = Run(callers[1], nullptr, nullptr, {method, RValue_Object(passed), String("only")});
    EXPECT_EQ(result.val, 3.0);
}

TEST_F(VMMethodTest, NativeMethodsAndTheFailuresOfCallv)
{
    LoadWithScripts();
    int logIndex = -1;
    ASSERT_TRUE(Function_Find("vm_test_log", &logIndex));
    VTObjectBase* passed = NewStruct();
    // A builtin's index makes a native method; its self is the stack's.
    RValue result = Run(callers[1], nullptr, nullptr, {Real(logIndex), RValue_Object(passed), String("n")});
    EXPECT_EQ(result.val, 1.0);
    EXPECT_EQ(Log().self, AsInstance(passed));
    EXPECT_EQ(Log().calls.back(), (std::vector<std::string>{"n"}));

    RValue empty = RValue_Undefined();
    Method_CreateEmpty(&empty);
    struct Case {
        RValue callee;
        RValue self;
        const char* error;
    };
    const Case cases[] = {
        {Real(logIndex), Real(12345), "Unable to get object for index 12345\n"},
        {Real(99999999), Real(-1), "attempting to call invalid function with script index 99999999"},
        {String("nothing"), Real(-1), "Invalid callv target #2"},
        {empty, Real(-1), "Invalid callv target #1"},
    };
    // RunError returns the captured message of each failing callv.
    for (const Case& tc : cases)
        EXPECT_EQ(RunError(callers[0], nullptr, nullptr, {tc.callee, tc.self}), tc.error);

    // While bad references are ignored a wrong callee reads as undefined.
    g_VMExecState.badRefsIgnore = true;
    result = Run(callers[0], nullptr, nullptr, {String("nothing"), Real(-1)});
    // The flag is reset right after the run, before any expectation, so a failed check cannot
    // leave it set for later tests.
    g_VMExecState.badRefsIgnore = false;
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
}

TEST_F(VMTest, NativeCodeCallsABytecodeMethodWithItsOwnLocals)
{
    // twice(a): var t = a; return t + a
    Assembler& a = NewCode();
    a.Push(Arg(0)).Pop(datafile::Var("t", vmcode::Local), VmType::V);
    a.Push(datafile::Var("t", vmcode::Local)).Push(Arg(0)).Add(VmType::V, VmType::V).Ret(VmType::V);
    Function("twice", a, 1, 1, "ksn_Script_twice");
    Load();
    RValue method = RValue_Undefined();
    RValue noSelf = RValue_Undefined(), id = RValue_Real(100000);
    Method_Bind(&method, nullptr, nullptr, &noSelf, &id);
    RValue argument = RValue_Real(21);
    RValue* args[1] = {&argument};
    RValue result = RValue_Undefined();
    // Native code calls the bound bytecode method: 21 + 21 = 42. currentExec is null again
    // afterwards.
    Method_Call(nullptr, nullptr, result, 1, method, args);
    EXPECT_EQ(result.val, 42.0);
    EXPECT_EQ(g_VMExecState.currentExec, nullptr);
}

TEST_F(VMTest, CallFailuresOfTheCallInstruction)
{
    Assembler& missing = NewCode();
    missing.CallId(100000 + 42, 0).Ret(VmType::V);
    const int f1 = Function("missing", missing);
    Assembler& badType = NewCode();
    // Raw words give the call a type DoCall does not accept.
    badType.Word(0xD9000000).Word(0).Word(0).Ret(VmType::V);  // call.d
    const int f2 = Function("badType", badType);
    // An unset callee is a reference error, which nothing catches here.
    Assembler& unset = NewCode();
    unset.PushI(-1).Conv(VmType::I, VmType::V).Push(datafile::Var("nothing", vmcode::Unset)).CallV(0).Ret(VmType::V);
    const int f3 = Function("unset", unset);
    Load();
    // Id 100042 names no loaded script.
    EXPECT_EQ(RunError(f1), "call to non-existent script\n");
    EXPECT_EQ(RunError(f2), "DoCall :: Execution Engine type error");
    // Only the start of the message is checked.
    EXPECT_NE(RunError(f3).find("Invalid callv target"), std::string::npos);
}

}  // namespace vm_call_test
}  // namespace
