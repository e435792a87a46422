// The variable instructions: push and pop through every instance code,
// array elements, the stacktop and container forms, delete and clear, dup,
// popz, and the reports of each failure.
#include "VMTestUtil.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "world/Instance.h"
#include "script/Method.h"
#include "script/vm/VMExec.h"

using namespace vmtest;
using datafile::Var;

namespace {
namespace vm_variables_test {

Assembler& PushReal(Assembler& a, int16_t n) { return a.PushI(n).Conv(VmType::I, VmType::V); }

// Returns a copy with the indexed flag set. Callers push the element index just before the Push or
// Pop that uses it, and after any value being stored, as in arr[1] = 5 below.
VarRef Indexed(VarRef ref)
{
    ref.indexed = true;
    return ref;
}

// Only the offset from 100000 is kept in the 16-bit code, and plusBase is set. For example, id
// 100003 becomes code 3. Ids whose offset does not fit in int16 cannot be expressed this way.
VarRef InstanceId(const std::string& name, int32_t id)
{
    VarRef ref = Var(name, static_cast<int16_t>(id - 100000));
    ref.plusBase = true;
    return ref;
}

// Gives -1 for a null object, a missing member or a non-numeric member, so the tests read -1.0 as
// "not written here".
double Member(VTObjectBase* object, const char* name)
{
    const RValue* v = object != nullptr ? object->FindMemberByName(name) : nullptr;
    return v != nullptr && RValue_IsNumericKind(v->kind) ? RValue_ToReal(v) : -1;
}

// Each test gets two fresh structs, which are passed in as the running self and other through
// AsInstance.
class VMVariableTest : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        self = NewStruct();
        other = NewStruct();
    }
    VTObjectBase* self = nullptr;
    VTObjectBase* other = nullptr;
};

TEST_F(VMVariableTest, StoreAndLoadThroughEveryInstanceCode)
{
    // Each case stores 42 into the variable "a" (or a builtin) and reads it
    // back; `target` pushes the stacktop or container items both times.
    struct Case {
        const char* what;
        VarRef ref;
        std::function<void(Assembler&)> target;
        std::function<double()> stored;  // where the value went, seen from outside
    };
    // Cases with no stored check are verified only through the returned value: local, enclosing
    // locals, static and argument. The stacktop case writes through argument0, which is `other`,
    // so its check looks at other.
    std::vector<Case> cases = {
        {"self", Var("a", vmcode::Self), nullptr, [&] { return Member(self, "a"); }},
        {"other", Var("a", vmcode::Other), nullptr, [&] { return Member(other, "a"); }},
        {"global", Var("a", vmcode::Global), nullptr, [&] { return Member(g_GlobalStruct, "a"); }},
        {"local", Var("a", vmcode::Local), nullptr, nullptr},
        {"builtin global", Var("test_value", vmcode::Builtin), nullptr, [] { return RValue_ToReal(&TestValue()); }},
        {"global scope", Var("a", vmcode::GlobalScope), nullptr, [&] { return Member(g_GlobalStruct, "a"); }},
        {"enclosing locals", Var("a", vmcode::EnclosingLocals), nullptr, nullptr},
        {"static", Var("a", vmcode::Static), nullptr, nullptr},
        {"argument", Var("argument1", vmcode::Argument), nullptr, nullptr},
        {"stacktop struct", Var("a", vmcode::Stacktop),
         [](Assembler& a) { a.Push(Var("argument0", vmcode::Argument)); }, [&] { return Member(other, "a"); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Assembler& a = NewCode();
        PushReal(a, 42);
        // The stacktop form consumes its container from the stack, so the target is pushed again
        // before the read.
        if (cases[i].target) cases[i].target(a);
        a.Pop(cases[i].ref, VmType::V);
        if (cases[i].target) cases[i].target(a);
        a.Push(cases[i].ref).Ret(VmType::V);
        // Each case is declared with two arguments so that argument1 exists for the argument case.
        // Run() later passes other and 0 as those two arguments.
        Function("case" + std::to_string(i), a, 2);
    }
    Load();
    for (size_t i = 0; i < cases.size(); ++i) {
        RValue result = RValue_Undefined();
        // A failing case is captured as an error string rather than ending the loop, and is
        // reported under its own name.
        const std::string error = testsupport::ErrorOf([&] {
            // The function index is i, because these are the first functions registered in this
            // test.
            result = Run(static_cast<int>(i), AsInstance(self), AsInstance(other), {RValue_Object(other), Real(0)});
        });
        EXPECT_EQ(error, "") << cases[i].what;
        EXPECT_EQ(result.val, 42.0) << cases[i].what;
        if (cases[i].stored) {
            EXPECT_EQ(cases[i].stored(), 42.0) << cases[i].what;
        }
        RValue_Free(&result);
    }
}

TEST_F(VMVariableTest, LocalOrSelfReadsTheLocalButWritesSelf)
{
    Assembler& a = NewCode();
    // The local is set to 5 first. The LocalOrSelf pop then writes self.a = 9, and the LocalOrSelf
    // push reads the local back, so the result is 5.
    PushReal(a, 5).Pop(Var("a", vmcode::Local), VmType::V);
    PushReal(a, 9).Pop(Var("a", vmcode::LocalOrSelf), VmType::V);
    a.Push(Var("a", vmcode::LocalOrSelf)).Ret(VmType::V);
    const int f = Function("localOrSelf", a);
    Load();
    RValue r = Run(f, AsInstance(self));
    EXPECT_EQ(r.val, 5.0);
    EXPECT_EQ(Member(self, "a"), 9.0);
}

TEST_F(VMVariableTest, InstancesObjectsAndBuiltinInstanceVariables)
{
    // The world comes first: the programs name its object indexes. (Loads
    // read no object chunk, so the table survives them.)
    MakeWorld();
    // Three instances are made: a is a parent, b is a child of parent, and c is of an unrelated
    // type.
    CInstance* a = Make(parent);
    CInstance* b = Make(child);
    CInstance* c = Make(otherType);
    Assembler& p0 = NewCode();
    PushReal(p0, 42).Pop(InstanceId("a", b->id), VmType::V).Push(InstanceId("a", b->id)).Ret(VmType::V);
    const int byId = Function("byId", p0);
    Assembler& p1 = NewCode();
    // An object index as the instance code writes to every instance of that object. That includes
    // the child b but not c, as checked at 329–331.
    PushReal(p1, 7).Pop(Var("a", static_cast<int16_t>(parent)), VmType::V);
    p1.Push(Var("a", static_cast<int16_t>(parent))).Ret(VmType::V);
    const int byObject = Function("byObject", p1);
    Assembler& p2 = NewCode();
    // The builtin x is the running instance's own x. Writing it and reading self.x gives back 12,
    // and a->x holds 12 as a float.
    PushReal(p2, 12).Pop(Var("x", vmcode::Builtin), VmType::V).Push(Var("x", vmcode::Self)).Ret(VmType::V);
    const int builtinX = Function("builtinX", p2);
    Assembler& p3 = NewCode();
    p3.PushBuiltin(Var("x", vmcode::Builtin)).Ret(VmType::V);
    const int pushB = Function("pushB", p3);
    Assembler& p4 = NewCode();
    // empty() names an object with no instances, so this read fails with the message checked at
    // 339.
    p4.Push(Var("a", static_cast<int16_t>(empty()))).Ret(VmType::V);
    const int noInstance = Function("noInstance", p4);
    Load();

    RValue r = Run(byId);
    EXPECT_EQ(r.val, 42.0);
    EXPECT_EQ(Member(AsObject(b), "a"), 42.0);
    r = Run(byObject);
    EXPECT_EQ(r.val, 7.0);
    EXPECT_EQ(Member(AsObject(a), "a"), 7.0);
    EXPECT_EQ(Member(AsObject(b), "a"), 7.0);  // a child is an instance of its parent
    EXPECT_EQ(Member(AsObject(c), "a"), -1.0);
    r = Run(builtinX, a);
    EXPECT_EQ(r.val, 12.0);
    EXPECT_EQ(a->x, 12.0f);
    // push.b of an instance variable reads the running self; without one it is out of reach.
    r = Run(pushB, a);
    EXPECT_EQ(r.val, 12.0);
    // With no self, the builtin index has no instance to read, which produces the range report.
    EXPECT_EQ(RunError(pushB), "DoPushBuiltin :: variable index is out of range 0 max is 22");
    EXPECT_EQ(RunError(noInstance), "Unable to find any instance for object index '3' name 'obj_empty'");
}

TEST_F(VMVariableTest, ArrayElementsAndContainers)
{
    // arr = [10, 20]; arr[1] = 5; arr[0] + arr[1] through self.
    Assembler& a = NewCode();
    // 20 is pushed first and 10 last. vm_test_array takes the top of the stack as its first
    // element, so arr = [10, 20].
    PushReal(a, 20);
    PushReal(a, 10);
    a.Call("vm_test_array", 2).Pop(Var("arr", vmcode::Self), VmType::V);
    PushReal(a, 5);
    // The value 5 is below the index 1, so this pop stores arr[1] = 5. The sum that follows is 10
    // + 5 = 15.
    a.PushI(1).Pop(Indexed(Var("arr", vmcode::Self)), VmType::V);
    a.PushI(0).Push(Indexed(Var("arr", vmcode::Self)));
    a.PushI(1).Push(Indexed(Var("arr", vmcode::Self)));
    a.Add(VmType::V, VmType::V).Ret(VmType::V);
    const int elements = Function("elements", a);
    // Container access: argument0[argument1] = 9, read back.
    Assembler& c = NewCode();
    PushReal(c, 9);
    // The container form expects the key first and the container on top. Here argument1 is the key
    // and argument0 is the container.
    c.Push(Var("argument1", vmcode::Argument)).Push(Var("argument0", vmcode::Argument));
    c.Pop(Var("", vmcode::Container), VmType::V);
    c.Push(Var("argument1", vmcode::Argument)).Push(Var("argument0", vmcode::Argument));
    c.Push(Var("", vmcode::Container)).Ret(VmType::V);
    const int container = Function("container", c, 2);
    // self.arr[3] of an array of two.
    Assembler& out = NewCode();
    out.PushI(3).Push(Indexed(Var("arr", vmcode::Self))).Ret(VmType::V);
    const int outOfRange = Function("outOfRange", out);
    Load();

    RValue r = Run(elements, AsInstance(self));
    EXPECT_EQ(r.val, 15.0);
    const RValue* arr = self->FindMemberByName("arr");
    ASSERT_EQ(arr->Kind(), KIND_ARRAY);
    EXPECT_EQ(arr->arr->items[1].val, 5.0);

    // An array container is written in place (the caller's array sees it).
    RValue array = RValue_Undefined();
    // A copy of the RValue is passed in. The write at index 0 shows up through self's own member,
    // so both refer to the same array storage.
    RValue_Copy(&array, arr);
    r = Run(container, AsInstance(self), nullptr, {array, Real(0)});
    EXPECT_EQ(r.val, 9.0);
    EXPECT_EQ(arr->arr->items[0].val, 9.0);
    // A struct container with a name key.
    r = Run(container, nullptr, nullptr, {RValue_Object(other), String("b")});
    EXPECT_EQ(r.val, 9.0);
    EXPECT_EQ(Member(other, "b"), 9.0);

    const int id = Variable_FindName("arr");
    // The report gives the self code -1, the member name, its variable id and the index 3, against
    // a size of 2.
    EXPECT_EQ(RunError(outOfRange, AsInstance(self)),
              "Push :: Execution Error - Variable Index [3] out of range [2] - -1.arr(" + std::to_string(id) + ",3)");
}

TEST_F(VMVariableTest, ConstantsDupSwapAndPopz)
{
    // push.e and push.i of 0xFFFF are -1; pop.v.i stores the real of an int.
    Assembler& e = NewCode();
    e.PushE(-1).Conv(VmType::I, VmType::V).Ret(VmType::V);
    const int pushE = Function("pushE", e);
    Assembler& p = NewCode();
    p.PushI(5).Pop(Var("a", vmcode::Self), VmType::I).Push(Var("a", vmcode::Self)).Ret(VmType::V);
    const int popVI = Function("popVI", p);
    // dup.v of two items keeps their order: (1 2) -> (1 2 1 2); 1*1000 + ...
    Assembler& d = NewCode();
    // With a then b pushed, dup of two items leaves a b a b with b on top. vm_test_concat joins
    // its arguments from the top down, which gives "baba".
    d.PushS("a").Conv(VmType::S, VmType::V).PushS("b").Conv(VmType::S, VmType::V).Dup(VmType::V, 2);
    d.Call("vm_test_concat", 4).Ret(VmType::V);
    const int dupV = Function("dupV", d);
    // dup.i swap: (top) 1 2 3 -> 2 3 1, stored top first into p0, p1, p2.
    Assembler& s = NewCode();
    // The stack, top first, goes from 1 2 3 to 2 3 1. Popping top first gives p0 = 2, p1 = 3, p2 =
    // 1. Pushing p2, p1, p0 leaves p0 on top, so the top-first concat yields "231".
    s.PushI(3).PushI(2).PushI(1).DupSwap(VmType::I, 1, 2);
    for (const char* local : {"p0", "p1", "p2"})
        s.Pop(Var(local, vmcode::Local), VmType::I, true);
    for (const char* local : {"p2", "p1", "p0"})
        s.Push(Var(local, vmcode::Local));
    s.Call("vm_test_concat", 3).Ret(VmType::V);
    const int dupSwap = Function("dupSwap", s);
    // popz.s of a null string removes 8 bytes; of a string releases it.
    Assembler& z = NewCode();
    PushReal(z, 4);
    // Each popz removes only the value just pushed, so the 4 underneath is what Ret returns.
    z.PushS("gone").Popz(VmType::S).PushI(1).Popz(VmType::I).Ret(VmType::V);
    const int popz = Function("popz", z);
    // pop.e.v: the top value swaps with the one below it.
    Assembler& w = NewCode();
    // y is on top before the swap and x after it. Concatenating from the top down gives "xy".
    w.PushS("x").Conv(VmType::S, VmType::V).PushS("y").Conv(VmType::S, VmType::V).PopSwap(VmType::V, 4, 0);
    w.Call("vm_test_concat", 2).Ret(VmType::V);
    const int swap = Function("swap", w);
    Load();

    RValue r = Run(pushE);
    EXPECT_EQ(r.val, -1.0);
    r = Run(popVI, AsInstance(self));
    EXPECT_EQ(r.Kind(), KIND_REAL);
    EXPECT_EQ(r.val, 5.0);
    RValue dup = Run(dupV);
    EXPECT_STREQ(RValue_GetCString(&dup), "baba");
    RValue_Free(&dup);
    RValue swapped = Run(dupSwap);
    EXPECT_STREQ(RValue_GetCString(&swapped), "231");
    RValue_Free(&swapped);
    r = Run(popz);
    EXPECT_EQ(r.val, 4.0);
    RValue exchanged = Run(swap);
    EXPECT_STREQ(RValue_GetCString(&exchanged), "xy");
    RValue_Free(&exchanged);
}

TEST_F(VMVariableTest, TheReportsOfFailedReadsAndWrites)
{
    struct Case {
        const char* what;
        std::function<void(Assembler&)> body;
        std::string error;  // a prefix of the message
    };
    const std::vector<Case> cases = {
        {"local not set (push.l)", [](Assembler& a) { a.PushLocal(Var("never", vmcode::Local)).Ret(VmType::V); },
         "local variable never("},
        {"local not set (push.v)", [](Assembler& a) { a.Push(Var("never", vmcode::Local)).Ret(VmType::V); },
         "Variable <unknown_object>.never("},
        {"global not set", [](Assembler& a) { a.PushGlobal(Var("nothing", vmcode::Global)).Ret(VmType::V); },
         "global variable name 'nothing' index ("},
        {"noone", [](Assembler& a) { a.Push(Var("a", vmcode::Noone)).Ret(VmType::V); },
         "Unable to find any instance for object index '-4'"},
        {"pop to all", [](Assembler& a) { PushReal(a, 1).Pop(Var("a", vmcode::All), VmType::V).Exit(); },
         "Pop :: Execution Error - Variable references invalid object (-3).a"},
        {"read-only builtin",
         [](Assembler& a) { PushReal(a, 1).Pop(Var("test_fixed", vmcode::Builtin), VmType::V).Exit(); },
         "unable to set built in variable test_fixed\n"},
        {"malformed pop", [](Assembler& a) { a.PushI(1).Word(0x45530000).Word(0xA0000000).Word(0).Exit(); },  // pop.l.v
         "Pop :: Execution Error - Instruction malformed"},
        {"pop of a float", [](Assembler& a) { a.PushF(1).Pop(Var("a", vmcode::Self), VmType::F).Exit(); },
         "Pop :: Execution Engine"},
        {"stacktop undefined",
         [](Assembler& a) {
             a.Push(Var("argument0", vmcode::Argument)).Push(Var("a", vmcode::Stacktop)).Ret(VmType::V);
         },
         "Variable undefined.a("},
        {"stacktop object without instances",
         [](Assembler& a) { PushReal(a, 3).Push(Var("a", vmcode::Stacktop)).Ret(VmType::V); },
         "Unable to find instance for object index 3"},
        {"argument beyond the count", [](Assembler& a) { a.Push(Var("argument5", vmcode::Argument)).Ret(VmType::V); },
         "Push :: Execution Error - Variable Get -15.argument5("},
        {"argument scope without a scope",
         [](Assembler& a) {
             VarRef scope = Var("scope", vmcode::ArgumentScope);
             scope.id = 0x100;  // argument 0 one level out
             a.Push(scope).Ret(VmType::V);
         },
         "Unable to find any instance for argument scope '0 / 1'"},
        {"argument scope beyond the count",
         [](Assembler& a) {
             VarRef scope = Var("scope", vmcode::ArgumentScope);
             scope.id = 5;  // argument 5 of this function
             a.Push(scope).Ret(VmType::V);
         },
         "Push :: Execution Error - Variable Get -13."},
        {"swap of doubles", [](Assembler& a) { a.PushD(1).PushD(2).DupSwap(VmType::D, 1, 1).Exit(); },
         "Argument type 0 currently unhandled by DoDup swap mode"},
        {"popz of unset", [](Assembler& a) { a.Push(Var("u", vmcode::Unset)).Popz(VmType::V).Exit(); },
         "Unable to find a handler for exception"},
    };
    std::vector<int> functions;
    // Every case is declared with no arguments, yet each is run with one undefined argument at
    // 506. Reads of argument5 and scope argument 5 therefore fall beyond the count.
    for (size_t i = 0; i < cases.size(); ++i) {
        Assembler& a = NewCode();
        cases[i].body(a);
        functions.push_back(Function("case" + std::to_string(i), a, 0));
    }
    Load();
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string error = RunError(functions[i], AsInstance(self), nullptr, {RValue_Undefined()});
        EXPECT_FALSE(error.empty()) << cases[i].what;
        // Only a prefix of the message is compared, because the tails carry variable ids and other
        // details that vary.
        EXPECT_EQ(error.substr(0, cases[i].error.size()), cases[i].error) << cases[i].what << ": " << error;
    }
}

TEST_F(VMVariableTest, DeleteAndClearModes)
{
    // Delete of a local that holds nothing: true.
    Assembler& a = NewCode();
    // A delete pop takes no value from the stack. Deleting a local that was never set still
    // returns true as a bool.
    a.Pop(Var("gone", vmcode::Local), VmType::Delete).Ret(VmType::V);
    const int deleteLocal = Function("deleteLocal", a);
    // Delete from the global scope: the member becomes unset.
    Assembler& g = NewCode();
    PushReal(g, 3).Pop(Var("doomed", vmcode::GlobalScope), VmType::V);
    g.Pop(Var("doomed", vmcode::GlobalScope), VmType::Delete).Ret(VmType::V);
    const int deleteGlobal = Function("deleteGlobal", g);
    Load();

    RValue r = Run(deleteLocal);
    EXPECT_EQ(r.Kind(), KIND_BOOL);
    EXPECT_EQ(r.val, 1.0);
    r = Run(deleteGlobal);
    EXPECT_EQ(r.Kind(), KIND_BOOL);
    EXPECT_EQ(r.val, 1.0);
    const RValue* doomed = g_GlobalStruct->FindMemberByName("doomed");
    // After the delete, the member may either be absent from the global struct or still present
    // but unset.
    EXPECT_TRUE(doomed == nullptr || doomed->Kind() == KIND_UNSET);
}

}  // namespace vm_variables_test
}  // namespace
