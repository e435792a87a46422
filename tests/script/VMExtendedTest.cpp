// The extended instructions: chkindex limits, the array-of-arrays helpers
// (pushaf, popaf, pushac) with their errors, setowner, the static markers,
// savearef and restorearef, the null test, unknown sub-operations, and
// breakpoints armed over instructions.
#include "VMCaseTable.h"

#include "core/Array.h"
#include "core/GameRules.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMExec.h"

using namespace vmtest;
using datafile::Var;

namespace {

using V = VmType;

// An array value of n reals 0..n-1.
Assembler& PushArray(Assembler& a, int n)
{
    // Pushed from n-1 down to 0. The pushaf case, which reads index 2 of a three-element array and
    // gets 2, shows that element i holds i. PushI takes an int16, so n must fit in one.
    for (int i = n - 1; i >= 0; --i)
        a.PushI(static_cast<int16_t>(i)).Conv(V::I, V::V);
    return a.Call("vm_test_array", n);
}

TEST_F(VMCaseTest, ExtendedInstructions)
{
    // chkindex passes the index on, unchanged, when it is accepted. 0 and 31999 pass, 32000 and -1
    // are refused.
    auto chkindex = [](int32_t index) { return [=](Assembler& a) { a.PushInt(index).ChkIndex().Conv(V::I, V::V); }; };
    // The null test leaves an int32 (1 or 0), which is converted to a value.
    auto nullTest = [](Operand value) {
        return [=](Assembler& a) {
            value.push(a);
            a.IsNullish().Conv(V::I, V::V);
        };
    };
    // The unknown sub-operation -11 is reported by its low 16 bits: -11 is 0xFFF5, printed as
    // 0000fff5.
    Check({
        {"chkindex 31999 passes", chkindex(31999), "number:31999"},
        {"chkindex 0 passes", chkindex(0), "number:0"},
        {"chkindex 32000", chkindex(32000), "Array index must be < 32000"},
        {"chkindex -1", chkindex(-1), "Array index must be positive"},
        {"pushaf reads an element", [](Assembler& a) { PushArray(a, 3).PushI(2).PushAF(); }, "number:2"},
        {"pushaf out of range", [](Assembler& a) { PushArray(a, 2).PushI(7).PushAF(); },
         "Variable Index [7] out of range [2]"},
        {"popaf without a reference",
         [](Assembler& a) { a.PushD(1).Conv(V::D, V::V).PushD(2).Conv(V::D, V::V).PushI(0).PopAF(); },
         "Array setup incorrect"},
        {"pushac on a number", [](Assembler& a) { a.PushD(1).Conv(V::D, V::V).PushI(0).PushAC(); },
         "variable is not an array"},
        {"pushac with a negative index", [](Assembler& a) { PushArray(a, 2).PushI(-1).PushAC(); },
         "Variable Index [-1] out of range [2]"},
        {"setowner sign-extends", [](Assembler& a) { a.PushInt(-5).SetOwner().Call("vm_test_owner", 0); }, "number:-5"},
        {"the null test of undefined", nullTest(VUndefined()), "number:1"},
        {"of a null pointer", nullTest(Made("nullptr")), "number:1"},
        {"of a pointer", nullTest(VPointer()), "number:0"},
        {"of a real", nullTest(VReal(0)), "number:0"},
        {"an unknown sub-operation", [](Assembler& a) { a.Extended(-11); }, "Unhandled break instruction 0000fff5"},
    });
}

TEST_F(VMTest, ArraysOfArraysThroughPushacAndPopaf)
{
    // arr = [0, 1]; arr[5][1] = 9 (pushac grows arr to 6 and makes element
    // 5 an array); savearef keeps the nested array across popaf.
    const auto arr = Var("arr", vmcode::Local);
    Assembler& a = NewCode();
    PushArray(a, 2).Pop(arr, V::V);
    a.PushD(9).Conv(V::D, V::V);
    // pushac at index 5 grows arr from 2 to 6 elements and makes element 5 an array. savearef is
    // needed because popaf clears the nested array, and restorearef brings it back.
    a.PushLocal(arr).PushI(5).PushAC().SaveARef();
    a.PushI(1).PopAF().RestoreARef();
    a.PushLocal(arr).Ret(V::V);
    const int f = Function("f", a, 0, 1);
    // isstaticok before and after setstatic.
    Assembler& s = NewCode();
    // The log is expected to read "1" then "0": isstaticok before setstatic, then after it.
    s.IsStaticOk().Conv(V::I, V::V).SetStatic().IsStaticOk().Conv(V::I, V::V).Call("vm_test_log", 2);
    s.Ret(V::V);
    const int statics = Function("statics", s);
    Load();

    // Cleared before the run, so the check that follows sees only what this run stored there.
    g_ArrayState.nestedArray = nullptr;
    RValue r = Run(f);
    ASSERT_EQ(r.Kind(), KIND_ARRAY);
    ASSERT_EQ(r.arr->length, 6);
    // Element 4, filled in by the growth, is a real. Element 5 has length 2 because index 1 was
    // written.
    EXPECT_EQ(r.arr->items[4].Kind(), KIND_REAL);
    ASSERT_EQ(r.arr->items[5].Kind(), KIND_ARRAY);
    RefDynamicArrayOfRValue* inner = r.arr->items[5].arr;
    ASSERT_EQ(inner->length, 2);
    EXPECT_EQ(inner->items[1].val, 9);
    // popaf cleared the nested array; restorearef gave back the saved one.
    EXPECT_EQ(g_ArrayState.nestedArray, r.arr);
    // Reset before freeing, so no later test sees a pointer into the freed array.
    g_ArrayState.nestedArray = nullptr;
    RValue_Free(&r);

    RValue logged = Run(statics);
    RValue_Free(&logged);
    EXPECT_EQ(Log().calls.back(), (std::vector<std::string>{"1", "0"}));
}

class VMBreakpointTest : public VMTest {
protected:
    void TearDown() override
    {
        // Disarms every breakpoint, clears the pause callback and resets the rules (this test sets
        // g_NewerRules) before the base teardown runs.
        VM_DisarmAllBreakpoints();
        VM_SetPausedLoop(nullptr);
        GameRules_Reset();
        VMTest::TearDown();
    }
    // Static so that the pause callback, a lambda that captures nothing, can record into it.
    static inline std::vector<int32_t> s_pauses;
};

TEST_F(VMBreakpointTest, ABreakPausesRunsTheReplacedInstructionAndRearms)
{
    // return 1 + 2 * 3 (loops twice through the armed push of 2).
    Assembler& a = NewCode();
    Assembler::Label at = a.NewLabel();
    // 1 + 2 * 3 gives 7. The label marks the push of 2, where the breakpoint is armed.
    a.PushI(1).Bind(at).PushD(2).PushI(3).Mul(V::I, V::D).Add(V::D, V::I).Conv(V::D, V::V).Ret(V::V);
    const int f = Function("f", a);
    // The condition: a function that returns 0.
    Assembler& c = NewCode();
    c.PushI(0).Conv(V::I, V::V).Ret(V::V);
    const int never = Function("never", c);
    // A break word compiled into the code, armed by nobody.
    Assembler& stray = NewCode();
    stray.PushI(4).Breakpoint().Conv(V::I, V::V).Ret(V::V);
    const int strayBreak = Function("stray", stray);
    Load();

    s_pauses.clear();
    VM_SetPausedLoop([](VMExec* exec) { s_pauses.push_back(exec->currentPc); });
    CCode* code = CodeOf(f);
    const int32_t offset = static_cast<int32_t>(a.OffsetOf(at));
    // Arming swaps the instruction word at the offset for VM_BREAK_WORD. offset + 4 lies inside
    // push.d's 8-byte operand, so arming there is refused.
    ASSERT_TRUE(VM_ArmBreakpoint(code->vmBuffer, offset, nullptr));
    EXPECT_FALSE(VM_ArmBreakpoint(code->vmBuffer, offset + 4, nullptr)) << "inside an operand";
    uint32_t word;
    std::memcpy(&word, code->vmBuffer->code + offset, 4);
    EXPECT_EQ(word, VM_BREAK_WORD);

    RValue r = RValue_Undefined();
    // The run pauses once at the offset, still runs the replaced push and returns 7. Afterwards
    // the break word is back in place.
    VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 7);
    EXPECT_EQ(s_pauses, (std::vector<int32_t>{offset}));
    std::memcpy(&word, code->vmBuffer->code + offset, 4);
    EXPECT_EQ(word, VM_BREAK_WORD) << "armed again";

    // Newer rules: a condition that does not hold runs on without a pause.
    g_NewerRules = true;
    ASSERT_TRUE(VM_ArmBreakpoint(code->vmBuffer, offset, CodeOf(never)));
    VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 7);
    EXPECT_EQ(s_pauses.size(), 1u);

    // Disarming puts back the original word and leaves no breakpoints, and the run still gives 7.
    ASSERT_TRUE(VM_DisarmBreakpoint(code->vmBuffer, offset));
    EXPECT_EQ(VM_BreakpointCount(), 0);
    std::memcpy(&word, code->vmBuffer->code + offset, 4);
    EXPECT_NE(word, VM_BREAK_WORD);
    VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 7);

    // A break word assembled into the code also calls the pause callback, so the count rises to
    // two. Execution then continues and returns 4.
    r = Run(strayBreak);
    EXPECT_EQ(r.val, 4);
    EXPECT_EQ(s_pauses.size(), 2u);
}

}  // namespace
