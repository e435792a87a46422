// The stack items' types worked out from bytecode: what each kind of
// instruction leaves, where paths meet, what the walk refuses to guess, and
// the run that an error abandons while errors are suppressed, which gives
// back what its functions had on the stack.
#include "VMTestUtil.h"

#include "core/Array.h"
#include "script/RuntimeError.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMStackTypes.h"

#include <functional>

// Named, so that the short names below stay apart from the other files
// compiled together with this one.
namespace vmstacktypes {

using namespace vmtest;
using datafile::Var;

namespace {

constexpr uint8_t D = 0, F = 1, I = 2, L = 3, B = 4, V = 5, S = 6;

struct TypesCase {
    const char* name;
    // Writes the program, binding `at` where the types are asked for.
    std::function<void(Assembler&, Assembler::Label at)> body;
    bool after;
    bool known;
    std::vector<uint8_t> types;  // bottom first
};

VarRef Arg(int n) { return Var("argument" + std::to_string(n), vmcode::Argument); }

TEST_F(VMTest, StackTypesFollowEachKindOfInstruction)
{
    const std::vector<TypesCase> cases = {
        {"constants of every type",
         [](Assembler& a, Assembler::Label at) {
             a.PushD(1).PushF(2).PushInt(3).PushL(4).PushB(true).PushS("s").PushE(5).PushI(6).Bind(at).Exit();
         },
         false, true, {D, F, I, L, B, S, I, I}},
        {"conversions and typed arithmetic",
         [](Assembler& a, Assembler::Label at) {
             a.PushI(1).PushD(2).Add(VmType::D, VmType::I);                      // double
             a.PushI(1).PushI(2).Add(VmType::I, VmType::I);                      // int
             a.PushL(1).PushI(2).Mul(VmType::I, VmType::L);                      // long
             a.PushD(1).PushI(2).Rem(VmType::I, VmType::D);                      // double
             a.PushI(3).Conv(VmType::I, VmType::V).PushD(1).Sub(VmType::D, VmType::V);  // value
             a.PushI(1).Neg(VmType::I).Bind(at).Exit();
         },
         false, true, {D, I, L, D, V, I}},
        {"a comparison and its branch",
         [](Assembler& a, Assembler::Label at) {
             Assembler::Label skip = a.NewLabel();
             a.PushD(7).PushI(1).PushI(2).Set(1, VmType::I, VmType::I).Bt(skip);
             a.PushI(4).Popz(VmType::I);
             a.Bind(skip).Bind(at).Exit();
         },
         false, true, {D}},
        {"calls take their arguments and leave a value",
         [](Assembler& a, Assembler::Label at) {
             a.PushS("kept").PushI(1).Conv(VmType::I, VmType::V).PushI(2).Conv(VmType::I, VmType::V);
             a.Call("vm_test_add", 2);
             a.Push(Arg(0)).Push(Arg(0)).Push(Arg(0)).CallV(1).Bind(at).Exit();
         },
         false, true, {S, V, V}},
        {"the instance code of a variable comes from the stack",
         [](Assembler& a, Assembler::Label at) {
             VarRef onTop = Var("field", vmcode::Self);
             onTop.codeInWord = false;
             a.Push(Arg(0)).PushI(vmcode::Stacktop).Push(onTop);  // the target value goes, the field comes
             a.PushI(vmcode::Self).Push(onTop).Bind(at).Exit();
         },
         false, true, {V, V}},
        {"duplicates and swaps",
         [](Assembler& a, Assembler::Label at) {
             a.PushS("a").PushI(1).PushI(2).Dup(VmType::I, 2);  // two int32s copied
             a.Push(Arg(0)).PushI(1).Conv(VmType::I, VmType::V).DupSwap(VmType::V, 1, 1).Bind(at).Exit();
         },
         false, true, {S, I, I, I, I, V, V}},
        {"an instruction's own effect, asked for after it",
         [](Assembler& a, Assembler::Label at) { a.PushD(1).Bind(at).Conv(VmType::D, VmType::S).Exit(); },
         true, true, {S}},
        {"stores take the value and the target",
         [](Assembler& a, Assembler::Label at) {
             a.PushI(1).Pop(Var("kept", vmcode::Self), VmType::I, true);
             a.PushD(2).Push(Arg(0)).Pop(Var("x", vmcode::Local), VmType::V).Bind(at).Exit();
         },
         false, true, {D}},
        {"a with-block's entries stand between the items",
         [](Assembler& a, Assembler::Label at) {
             Assembler::Label body = a.NewLabel(), end = a.NewLabel();
             a.PushS("below").PushI(vmcode::Self).PushEnv(end).Bind(body).PushD(1).Bind(at).Popz(VmType::D);
             a.PopEnv(body).Bind(end).Exit();
         },
         false, true, {S, VM_STACK_ENV, D}},
        {"past the with-block its entries are gone",
         [](Assembler& a, Assembler::Label at) {
             Assembler::Label body = a.NewLabel(), end = a.NewLabel();
             a.PushS("below").Push(Arg(0)).PushI(vmcode::Stacktop).PushEnv(end).Bind(body).PopEnv(body);
             a.Bind(end).Bind(at).Exit();
         },
         false, true, {S}},
        {"operators under the JavaScript rules",
         [](Assembler& a, Assembler::Label at) {
             a.Push(Arg(0)).Push(Arg(0)).Add(VmType::V, VmType::V, 1).PushD(1).Bind(at).Exit();
         },
         false, false, {}},
        {"two paths that meet with different items",
         [](Assembler& a, Assembler::Label at) {
             Assembler::Label other = a.NewLabel(), join = a.NewLabel();
             a.PushB(true).Bt(other).PushD(1).B(join);
             a.Bind(other).PushI(1);
             a.Bind(join).Bind(at).Exit();
         },
         false, false, {}},
        {"code no path reaches",
         [](Assembler& a, Assembler::Label at) { a.Exit().Bind(at).PushD(1).Exit(); },
         false, false, {}},
    };
    std::vector<int> functions;
    std::vector<Assembler::Label> labels;
    std::vector<Assembler*> code;
    for (const TypesCase& c : cases) {
        Assembler& a = NewCode();
        Assembler::Label at = a.NewLabel();
        c.body(a, at);
        labels.push_back(at);
        code.push_back(&a);
        functions.push_back(Function(std::string("types_") + std::to_string(functions.size()), a, 1));
    }
    Load();
    for (size_t i = 0; i < cases.size(); ++i) {
        CCode* c = CodeOf(functions[i]);
        std::vector<uint8_t> types{99};
        const bool known = VM_StackTypesAt(c->vmBuffer, c->isScriptOrStart, int32_t(code[i]->OffsetOf(labels[i])),
                                           cases[i].after, &types);
        EXPECT_EQ(known, cases[i].known) << cases[i].name;
        EXPECT_EQ(types, cases[i].types) << cases[i].name;
    }
}

TEST_F(VMTest, StackTypesReadTheWordABreakpointReplaced)
{
    Assembler& a = NewCode();
    Assembler::Label at = a.NewLabel(), brk = a.NewLabel();
    a.PushD(1).Bind(brk).PushS("s").Bind(at).Exit();
    const int f = Function("f", a);
    Load();
    CCode* code = CodeOf(f);
    ASSERT_TRUE(code->vmBuffer->PrepareHandlers());
    ASSERT_TRUE(VM_ArmBreakpoint(code->vmBuffer, int32_t(a.OffsetOf(brk)), nullptr));
    std::vector<uint8_t> types;
    EXPECT_TRUE(VM_StackTypesAt(code->vmBuffer, 0, int32_t(a.OffsetOf(at)), false, &types));
    EXPECT_EQ(types, (std::vector<uint8_t>{D, S}));
    VM_DisarmAllBreakpoints();
}

// A run abandoned by a failing call, with references on the stack of the
// failing function and of its caller (around the entries of the caller's
// with-block): the array's count is back where it was.
TEST_F(VMTest, AnAbandonedRunGivesBackWhatItsStackHeld)
{
    MakeWorld();
    CInstance* self = Make(parent);
    Assembler& inner = NewCode();
    // A call to a builtin that does not exist ends the run with its argument
    // still on the stack.
    inner.Push(Arg(0)).PushS("left below").PushS("argument").Conv(VmType::S, VmType::V);
    inner.CallId(99990, 1).Ret(VmType::V);
    Function("inner", inner, 1, 0, "inner");
    Assembler& outer = NewCode();
    Assembler::Label body = outer.NewLabel(), end = outer.NewLabel();
    outer.Push(Arg(0)).PushS("held").PushI(vmcode::Self).PushEnv(end);
    outer.Bind(body).Push(Arg(0)).Call("inner", 1).Popz(VmType::V).PopEnv(body);
    outer.Bind(end).Popz(VmType::S).Ret(VmType::V);
    const int f = Function("outer", outer, 1);
    Load();

    RValue array = RValue_Undefined();
    array.kind = KIND_ARRAY;
    array.arr = Array_New();
    RefDynamicArrayOfRValue* record = array.arr;
    ASSERT_EQ(record->refCount, 1);
    RValue args[1];
    RValue_CopyConstruct(&args[0], &array);
    {
        RuntimeErrorSuppressor suppress;
        RValue result = RValue_Real(5);
        VM_Exec(CodeOf(f), self, self, &result, nullptr, 1, args);
        EXPECT_TRUE(suppress.ErrorOccurred());
        EXPECT_EQ(result.val, 5.0) << "an abandoned run gives no result";
    }
    RValue_Free(&args[0]);
    // Only the test's own reference is left: the copies each function
    // pushed went with the run (the string copies too, which the leak
    // checker of the sanitizer build watches).
    EXPECT_EQ(record->refCount, 1);
    RValue_Free(&array);
}

}  // namespace
}  // namespace vmstacktypes
