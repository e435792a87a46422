// The interpreter's stack: blocks that grow with deep recursion and with
// every other way the stack can grow, the stack overflow of runaway
// recursion (bytecode and native), frames whose marker is damaged, the
// handler arrays shared by functions over one code block, and the run that
// an error ends while errors are suppressed.
#include "VMTestUtil.h"

#include "core/Array.h"
#include "core/MethodBuiltins.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMStack.h"

#include <pthread.h>

using namespace vmtest;
using datafile::Var;

namespace {
namespace vm_stack_test {

Assembler& PushReal(Assembler& a, int16_t n) { return a.PushI(n).Conv(VmType::I, VmType::V); }

VarRef Arg(int n) { return Var("argument" + std::to_string(n), vmcode::Argument); }

// rec(n): n <= 0 ? the stack block's size : rec(n - 1)
void Recursive(VMTest& t, Assembler& a, bool withBase)
{
    Assembler::Label deeper = a.NewLabel();
    if (withBase) {
        a.Push(Arg(0)).PushI(0).Set(2, VmType::I, VmType::V).Bf(deeper);
        a.Call("vm_test_block", 0).Ret(VmType::V);
    }
    a.Bind(deeper);
    a.Push(Arg(0)).PushI(1).Sub(VmType::I, VmType::V).Call("ksn_Script_rec", 1).Ret(VmType::V);
    (void)t;
}

TEST_F(VMTest, DeepRecursionGrowsTheBlockInSteps)
{
    Assembler& a = NewCode();
    Recursive(*this, a, true);
    const int rec = Function("rec", a, 1, 0, "ksn_Script_rec");
    Load();
    const int inUse = VMStack_BlocksInUse();
    const int free = VMStack_FreeBlocks();
    for (int depth : {10, 600, 3000}) {
        RValue size = Run(rec, nullptr, nullptr, {Real(depth)});
        if (depth == 10) {
            EXPECT_EQ(size.val, 32768.0);
        } else if (depth == 600) {
            // Below a quarter megabyte a block grows by 16 KB at a time.
            EXPECT_GT(size.val, 32768.0);
            EXPECT_EQ(static_cast<int64_t>(size.val) % 16384, 0);
        } else {
            EXPECT_GT(size.val, 256.0 * 1024);
        }
    }
    // Every block went back (a grown block is freed, the pool's own returned).
    EXPECT_EQ(VMStack_BlocksInUse(), inUse);
    EXPECT_EQ(VMStack_FreeBlocks(), free);
}

TEST_F(VMTest, EveryWayTheStackGrowsIsSizedToTheNeed)
{
    // A builtin call with 3000 arguments (48 KB of them).
    Assembler& many = NewCode();
    for (int i = 0; i < 3000; ++i)
        PushReal(many, static_cast<int16_t>(i));
    many.Call("vm_test_add", 3000).Ret(VmType::V);
    const int manyArgs = Function("many", many);
    // A script declaring 8000 arguments called with none.
    Assembler& count = NewCode();
    count.Push(Var("argument_count", vmcode::Builtin)).Ret(VmType::V);
    const int countCode = Function("count", count, 8000, 0, "ksn_Script_count");
    Function("count0", count, 0, 0, "ksn_Script_count0");  // script 1: no declared arguments
    Assembler& padded = NewCode();
    padded.Call("ksn_Script_count", 0).Ret(VmType::V);
    const int padding = Function("padded", padded);
    // 2000 values duplicated at once (32 KB more in one instruction).
    Assembler& dup = NewCode();
    for (int i = 0; i < 2000; ++i)
        PushReal(dup, 1);
    dup.Dup(VmType::V, 2000).Call("vm_test_add", 4000).Ret(VmType::V);
    const int dupMany = Function("dup", dup);
    // A method whose bound self brings 5000 bound arguments.
    Assembler& bound = NewCode();
    bound.PushI(-1).Conv(VmType::I, VmType::V).Push(Arg(0)).CallV(0).Ret(VmType::V);
    const int boundCall = Function("bound", bound, 1);
    Load();

    RValue r = Run(manyArgs);
    EXPECT_EQ(r.val, 2999.0 * 3000 / 2);
    r = Run(padding);
    EXPECT_EQ(r.val, 8000.0);
    r = Run(dupMany);
    EXPECT_EQ(r.val, 4000.0);

    VTObjectBase* self = NewStruct();
    RValue list = RValue_Undefined();
    list.arr = Array_New();
    list.kind = KIND_ARRAY;
    for (int i = 0; i < 5000; ++i) {
        RValue v = RValue_Real(1);
        list.arr->Append(&v);
    }
    self->AddRValue("[[BoundArgs]]", &list, MEMBER_FLAGS_ASSIGNED);
    RValue_Free(&list);
    RValue method = RValue_Undefined();
    RValue selfSpec = RValue_Object(self), id = RValue_Real(100001);
    Method_Bind(&method, nullptr, nullptr, &selfSpec, &id);
    r = Run(boundCall, nullptr, nullptr, {method});
    EXPECT_EQ(r.val, 5000.0);

    // A run handed 6000 arguments gets a block that holds them.
    std::vector<RValue> args(6000, RValue_Real(0));
    r = Run(countCode, nullptr, nullptr, args);
    EXPECT_EQ(r.val, 8000.0);
}

TEST_F(VMTest, FunctionsOverOneCodeBlockShareItsHandlerArrays)
{
    // parent: return 1; at `nested`: return 2.
    Assembler& a = NewCode();
    PushReal(a, 1).Ret(VmType::V);
    Assembler::Label start = a.NewLabel();
    a.Bind(start);
    PushReal(a, 2).Ret(VmType::V);
    const int parentCode = Function("parent", a);
    const int nestedCode = Nested("nested", parentCode, a.OffsetOf(start));
    Load();
    const int cached = VM_HandlerCacheCount();
    CCode* parentObject = CodeOf(parentCode);
    CCode* nestedObject = CodeOf(nestedCode);
    RValue r = RValue_Undefined();
    VM_Exec(nestedObject, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 2.0);
    VM_Exec(parentObject, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 1.0);
    EXPECT_EQ(parentObject->vmBuffer->handlers, nestedObject->vmBuffer->handlers);
    EXPECT_EQ(parentObject->vmBuffer->offsetMap, nestedObject->vmBuffer->offsetMap);
    EXPECT_EQ(VM_HandlerCacheCount(), cached + 1);
    EXPECT_EQ(nestedObject->vmBuffer->offsetMap[a.OffsetOf(start) / 4], 3);  // push.i, conv, ret, then here
    // The arrays outlive whichever buffer prepared them first.
    m_codeObjects.clear();
    EXPECT_EQ(VM_HandlerCacheCount(), cached);
}

TEST(VMHandlerCacheTest, CodeWhoseAddressesShareTheirLowHalfGetsArraysOfItsOwn)
{
    // Empty code is never read, so any address will do.
    VMBuffer first, second, sharer;
    first.code = reinterpret_cast<uint8_t*>(uintptr_t(0x100001000));
    second.code = reinterpret_cast<uint8_t*>(uintptr_t(0x200001000));
    sharer.code = first.code;
    const int cached = VM_HandlerCacheCount();
    ASSERT_TRUE(first.PrepareHandlers());
    ASSERT_TRUE(second.PrepareHandlers());
    ASSERT_TRUE(sharer.PrepareHandlers());
    EXPECT_NE(first.handlers, second.handlers);
    EXPECT_EQ(first.handlers, sharer.handlers);
    EXPECT_EQ(first.handlers[0], nullptr);  // only the terminator
    EXPECT_EQ(first.offsetMap[0], 0);
    EXPECT_EQ(VM_HandlerCacheCount(), cached + 2);
    first.ReleaseHandlers();
    EXPECT_NE(sharer.handlers[0], reinterpret_cast<VMHandler>(1));  // still readable
    sharer.ReleaseHandlers();
    second.ReleaseHandlers();
    EXPECT_EQ(VM_HandlerCacheCount(), cached);
}

TEST_F(VMTest, AnErrorWhileErrorsAreSuppressedEndsTheRun)
{
    Assembler& a = NewCode();
    a.PushLocal(Var("never", vmcode::Local));
    a.Call("vm_test_log", 1).Ret(VmType::V);  // never reached
    const int f = Function("f", a);
    Load();
    RuntimeErrorSuppressor suppress;
    RValue r = RValue_Real(5);
    VM_Exec(CodeOf(f), nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_TRUE(suppress.ErrorOccurred());
    EXPECT_TRUE(Log().calls.empty());
    EXPECT_EQ(r.val, 5.0);
    EXPECT_EQ(g_VMExecState.currentExec, nullptr);
}

TEST_F(VMTest, TraceNamesEveryRunAndScriptCall)
{
    Assembler& callee = NewCode();
    PushReal(callee, 1).Ret(VmType::V);
    Function("ksn_Script_callee", callee, 0, 0, "ksn_Script_callee");
    Assembler& a = NewCode();
    a.Call("ksn_Script_callee", 0).Ret(VmType::V);
    const int f = Function("ksn_Script_top", a);
    Load();
    g_VMExecState.trace = true;
    g_VMExecState.listingOnEntry = true;
    RValue r = Run(f);
    g_VMExecState.trace = false;
    g_VMExecState.listingOnEntry = false;
    EXPECT_EQ(r.val, 1.0);
    EXPECT_TRUE(console.debug.Contains("script = ksn_Script_top\n"));
    EXPECT_TRUE(console.debug.Contains("script call = ksn_Script_callee\n"));
    EXPECT_TRUE(console.debug.Contains("call.i    100000\n"));
}

using VMStackDeathTest = VMTest;

TEST_F(VMStackDeathTest, RunawayRecursionIsAStackOverflow)
{
    Assembler& a = NewCode();
    Recursive(*this, a, false);
    const int rec = Function("rec", a, 1, 0, "ksn_Script_rec");
    Load();
    VM_SetHeadless(true);
    EXPECT_EXIT(
        {
            StderrConsole stderrConsole;
            g_OutputConsole = &stderrConsole;
            RValue r = Run(rec, nullptr, nullptr, {Real(0)});
            RValue_Free(&r);
        },
        ::testing::ExitedWithCode(1), "Stack Overflow detected!!! exiting...\nStack overflow detected - rec\n");
    VM_SetHeadless(false);
}

void* RunOnSmallStack(void* argument)
{
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
}

TEST_F(VMStackDeathTest, RunawayNativeRecursionIsAStackOverflowToo)
{
    // r(): script_execute(r): every level is a run of its own, nested on the native stack.
    Assembler& a = NewCode();
    a.PushInt(100000).Conv(VmType::I, VmType::V).Call("script_execute", 1).Ret(VmType::V);
    const int r = Function("r", a, 0, 0, "ksn_Script_r");
    Load();
    VM_SetHeadless(true);
    EXPECT_EXIT(
        {
            StderrConsole stderrConsole;
            g_OutputConsole = &stderrConsole;
            std::function<void()> body = [&] {
                RValue result = Run(r);
                RValue_Free(&result);
            };
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, 2u << 20);
            pthread_t thread;
            pthread_create(&thread, &attributes, RunOnSmallStack, &body);
            pthread_join(thread, nullptr);
        },
        ::testing::ExitedWithCode(1), "Stack Overflow detected!!! exiting...\nStack overflow detected - r\n");
    VM_SetHeadless(false);
}

TEST_F(VMStackDeathTest, AFrameWhoseMarkerIsDamagedStopsTheProgram)
{
    Assembler& callee = NewCode();
    callee.Call("vm_test_corrupt", 0).Popz(VmType::V).Exit();
    Function("callee", callee, 0, 0, "ksn_Script_callee");
    Assembler& a = NewCode();
    a.Call("ksn_Script_callee", 0).Ret(VmType::V);
    const int f = Function("f", a);
    Load();
    EXPECT_EXIT(
        {
            StderrConsole stderrConsole;
            g_DebugConsole = &stderrConsole;
            RValue r = Run(f);
            RValue_Free(&r);
        },
        ::testing::ExitedWithCode(1), "VM call frame corrupted");
}

}  // namespace vm_stack_test
}  // namespace
