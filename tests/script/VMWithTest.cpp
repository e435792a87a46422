// With-blocks of bytecode: the instances an object, all, an id, a struct or
// a stacktop value name, the visit order (two instances in order, three or
// more from the last), skipped blocks, nesting, leaving a block early, and
// the refused targets; and the branch counter that handles the window's
// messages once in 4096 branches.
#include "VMTestUtil.h"

#include "core/Timing.h"
#include "world/Instance.h"
#include "script/WithState.h"
#include "script/vm/VMExec.h"

using namespace vmtest;

namespace {

using V = VmType;

class VMWithTest : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        MakeWorld();
    }

    // with (target) { vm_test_log() } vm_test_log(); the target pushed by `push`.
    int With(const std::function<void(Assembler&)>& push, bool valueForm = false,
             const std::function<void(Assembler&)>& body = nullptr)
    {
        Assembler& a = NewCode();
        Assembler::Label start = a.NewLabel(), end = a.NewLabel();
        push(a);
        if (valueForm)
            a.PushEnvValue(end);
        else
            a.PushEnv(end);
        a.Bind(start);
        if (body)
            body(a);
        else
            a.Call("vm_test_log", 0).Popz(V::V);
        a.Bind(end);
        a.PopEnv(start);
        a.Call("vm_test_log", 0).Popz(V::V);
        a.PushI(0).Conv(V::I, V::V).Ret(V::V);
        return Function("with" + std::to_string(m_program.functions.size()), a);
    }

    static std::function<void(Assembler&)> Code(int32_t code)
    {
        return [=](Assembler& a) { a.PushInt(code); };
    }

    // Runs with the self and other given; the selves of the body's calls
    // (the last call is the one after the block).
    std::vector<CInstance*> Visits(int f, CInstance* self, CInstance* other)
    {
        Log() = BuiltinLog{};
        RValue r = Run(f, self, other);
        RValue_Free(&r);
        EXPECT_FALSE(Log().selves.empty());
        if (Log().selves.empty()) return {};
        // After the block self and other are given back.
        EXPECT_EQ(Log().selves.back(), self);
        EXPECT_EQ(Log().others.back(), other);
        std::vector<CInstance*> body(Log().selves.begin(), Log().selves.end() - 1);
        for (size_t i = 0; i + 1 < Log().others.size(); ++i)
            EXPECT_EQ(Log().others[i], self) << "other is the self that ran the statement";
        return body;
    }
};

TEST_F(VMWithTest, ObjectsAllAndIdsInTheirOrder)
{
    CInstance* a = Make(parent);
    CInstance* b = Make(child);
    CInstance* c = Make(parent);
    CInstance* d = Make(otherType);
    CInstance* e = Make(otherType);
    // The code runs for a struct, so that obj_empty keeps no instance.
    CInstance* runner = AsInstance(NewStruct());
    const int withParent = With(Code(parent));
    const int withOther = With(Code(otherType));
    const int withAll = With(Code(vmcode::All));
    const int withId = With(Code(b->id));
    const int withEmpty = With(Code(emptyType));
    const int withMissing = With(Code(9999));
    const int withNoone = With(Code(vmcode::Noone));
    Load();

    using List = std::vector<CInstance*>;
    // Three or more: from the last to the first.
    EXPECT_EQ(Visits(withParent, runner, d), (List{c, b, a}));
    EXPECT_EQ(Visits(withAll, runner, d), (List{e, d, c, b, a}));
    // Two: the first, then the second.
    EXPECT_EQ(Visits(withOther, runner, a), (List{d, e}));
    EXPECT_EQ(Visits(withId, runner, a), (List{b}));
    // Nothing to visit: the block is skipped.
    EXPECT_EQ(Visits(withEmpty, runner, a), (List{}));
    EXPECT_EQ(Visits(withMissing, runner, a), (List{}));
    EXPECT_EQ(Visits(withNoone, runner, a), (List{}));

    // An instance that is no longer live is left out; two remain.
    c->instanceFlags |= INSTANCE_DESTROYED;
    EXPECT_EQ(Visits(withParent, runner, d), (List{a, b}));
    b->instanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(Visits(withId, runner, d), (List{}));

    // Compiled code's with visits the last of two first; both orders stay.
    WithState state;
    CInstance* self = runner;
    CInstance* other = nullptr;
    const RValue target = RValue_Real(otherType);
    ASSERT_EQ(WithState_Begin(&state, &self, &other, &target), 2);
    EXPECT_EQ(self, e);
    ASSERT_TRUE(WithState_Next(&state, &self));
    EXPECT_EQ(self, d);
    WithState_End(&state, &self, &other);
}

TEST_F(VMWithTest, SelfOtherStructsAndStacktopValues)
{
    CInstance* a = Make(parent);
    CInstance* b = Make(otherType);
    const int withSelf = With(Code(vmcode::Self));
    const int withOther = With(Code(vmcode::Other));
    // with (self) { with (other) { log } }: the inner block swaps self and other.
    const int nested = With(Code(vmcode::Self), false, [&](Assembler& a) {
        Assembler::Label start = a.NewLabel(), end = a.NewLabel();
        a.PushInt(vmcode::Other).PushEnv(end).Bind(start).Call("vm_test_log", 0).Popz(V::V);
        a.Bind(end).PopEnv(start);
    });
    auto structValue = [](Assembler& a) { a.PushD(1).Conv(V::D, V::V).Call("vm_test_struct", 1); };
    const int withStruct = With(structValue, true);
    const int withStacktopStruct = With([&](Assembler& a) {
        structValue(a);
        a.PushInt(vmcode::Stacktop);
    });
    const int withStacktopNumber =
        With([&](Assembler& a) { a.PushS(std::to_string(otherType)).Conv(V::S, V::V).PushInt(vmcode::Stacktop); });
    Load();

    using List = std::vector<CInstance*>;
    EXPECT_EQ(Visits(withSelf, a, nullptr), (List{a}));
    Log() = BuiltinLog{};
    RValue r = Run(withOther, a, b);
    RValue_Free(&r);
    ASSERT_EQ(Log().selves.size(), 2u);
    EXPECT_EQ(Log().selves[0], b);
    EXPECT_EQ(Log().others[0], a);
    EXPECT_EQ(Log().selves[1], a);
    EXPECT_EQ(Log().others[1], b);

    Log() = BuiltinLog{};
    r = Run(nested, a, b);
    RValue_Free(&r);
    ASSERT_EQ(Log().selves.size(), 2u);
    // with (self) made other = a; with (other) then swaps: self a, other a.
    EXPECT_EQ(Log().selves[0], a);
    EXPECT_EQ(Log().others[0], a);
    EXPECT_EQ(Log().selves[1], a);
    EXPECT_EQ(Log().others[1], b);

    for (int f : {withStruct, withStacktopStruct}) {
        Log() = BuiltinLog{};
        r = Run(f, a, b);
        RValue_Free(&r);
        ASSERT_EQ(Log().selves.size(), 2u);
        auto* object = reinterpret_cast<VTObjectBase*>(Log().selves[0]);
        EXPECT_EQ(object->objectKind, OBJECT_KIND_STRUCT);
        EXPECT_EQ(Log().others[0], a);
        EXPECT_EQ(Log().selves[1], a);
        EXPECT_EQ(Log().others[1], b);
    }
    EXPECT_EQ(Visits(withStacktopNumber, a, nullptr), (List{b}));
}

TEST_F(VMWithTest, LeavingABlockEarlyAndRefusedTargets)
{
    std::vector<CInstance*> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(Make(parent));
    CInstance* runner = Make(emptyType);
    // with (obj_parent) { log; break } — over the array form and the next form.
    auto breakOut = [](Assembler& a, Assembler::Label after) {
        a.Call("vm_test_log", 0).Popz(V::V).PopEnvBreak().B(after);
    };
    auto withBreak = [&](int32_t code) {
        Assembler& a = NewCode();
        Assembler::Label start = a.NewLabel(), end = a.NewLabel(), after = a.NewLabel();
        a.PushInt(code).PushEnv(end).Bind(start);
        breakOut(a, after);
        a.Bind(end).PopEnv(start).Bind(after);
        a.Call("vm_test_log", 0).Popz(V::V).PushI(0).Conv(V::I, V::V).Ret(V::V);
        return Function("break" + std::to_string(code), a);
    };
    const int breakArray = withBreak(parent);
    const int breakSingle = withBreak(vmcode::Self);
    const int global = With(Code(vmcode::Global));
    const int local = With(Code(vmcode::Local));
    const int array = With([](Assembler& a) { a.Call("vm_test_array", 0).PushInt(vmcode::Stacktop); });
    const int notStruct = With([](Assembler& a) { a.PushD(3).Conv(V::D, V::V); }, true);
    Load();

    using List = std::vector<CInstance*>;
    EXPECT_EQ(Visits(breakArray, runner, nullptr), (List{made[3]}));
    EXPECT_EQ(Visits(breakSingle, runner, nullptr), (List{runner}));
    EXPECT_EQ(RunError(global, runner), "Cannot use global in with statement");
    EXPECT_EQ(RunError(local, runner), "Cannot use local in with statement");
    EXPECT_EQ(RunError(array, runner), "invalid with reference");
    EXPECT_EQ(RunError(notStruct, runner), "FOo");
}

TEST_F(VMTest, OnceIn4096BranchesTheWindowsMessagesAreHandled)
{
    static int s_pumped = 0;
    // i = 0; do { i += 1 } while (i < n): n branches.
    auto loop = [&](int32_t n) {
        Assembler& a = NewCode();
        const auto i = datafile::Var("i", vmcode::Local);
        Assembler::Label top = a.NewLabel();
        a.PushI(0).Conv(V::I, V::V).Pop(i, V::V);
        a.Bind(top).PushLocal(i).PushI(1).Add(V::I, V::V).Pop(i, V::V);
        a.PushLocal(i).PushInt(n).Set(1, V::I, V::V).Bt(top);
        a.PushLocal(i).Ret(V::V);
        return Function("loop" + std::to_string(n), a, 0, 1);
    };
    const int f4095 = loop(4095);
    const int f1 = loop(1);
    const int f8192 = loop(8192);
    Load();
    const TimingMessagePump saved = Timing_GetMessagePump();
    Timing_SetMessagePump([] { ++s_pumped; });
    g_VMExecState.branchCount = 0;
    s_pumped = 0;
    RValue r = Run(f4095);
    EXPECT_EQ(r.val, 4095);
    EXPECT_EQ(s_pumped, 0);
    r = Run(f1);  // the 4096th branch
    EXPECT_EQ(s_pumped, 1);
    r = Run(f8192);
    EXPECT_EQ(s_pumped, 3);
    // Without a pump (headless) branches only count.
    Timing_SetMessagePump(nullptr);
    r = Run(f8192);
    EXPECT_EQ(s_pumped, 3);
    Timing_SetMessagePump(saved);
}

}  // namespace
