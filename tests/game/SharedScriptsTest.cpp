// The shared scripts of the unit Scripts, and the conventions every compiled
// function keeps (frames and lines, unwinding, arguments, comparisons,
// array errors, struct literals), run in the packed game.
#include "GameRun.h"

#include "core/Array.h"
#include "graphics/Draw.h"
#include "script/BuiltinVariable.h"
#include "script/RuntimeError.h"

#include <cmath>
#include <vector>

namespace {

using namespace kiln::game;
using kiln::test::GameRun;
using kiln::test::StandIn;

class SharedScriptsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_run.Started()); }

    // Calls a compiled script with numbers; its result as a number.
    static double Run(CompiledScriptFunction script, std::vector<double> numbers, CInstance* self = nullptr)
    {
        std::vector<RValue> values;
        for (double n : numbers)
            values.push_back(RValue_Real(n));
        std::vector<RValue*> pointers;
        for (RValue& v : values)
            pointers.push_back(&v);
        Value result(RValue_Undefined());
        script(self, self, result, static_cast<int>(pointers.size()), pointers.data());
        return Number(result);
    }

    GameRun m_run;
};

TEST_F(SharedScriptsTest, EasingNeverOvershootsClampsItsStepAndTurnsTheShortWay)
{
    struct Case {
        CompiledScriptFunction script;
        std::vector<double> arguments;
        double expected;
    };
    const Case cases[] = {
        {Script_Approach, {5, 5, 1}, 5},
        {Script_Approach, {0, 10, 3}, 3},
        {Script_Approach, {9, 10, 3}, 10},  // no overshoot upward
        {Script_Approach, {10, 0, 3}, 7},
        {Script_Approach, {1, 0, 3}, 0},              // nor downward
        {Script_ApproachFade, {0, 100, 5, 0.75}, 5},  // the step 25 clamped to 5
        {Script_ApproachFade, {0, 8, 5, 0.75}, 2},
        {Script_ApproachFade, {100, 0, 5, 0.75}, 95},
        {Script_ApproachCircleEase, {350, 10, 100, 0}, 370},  // 20 degrees the short way, not normalised
        {Script_ApproachCircleEase, {10, 350, 100, 0}, -10},
        {Script_ApproachCircleEase, {0, 90, 5, 0.5}, 5},
    };
    // The failure message names the script through its kGameCode entry, picked by matching the
    // function pointer, and shows the first two arguments.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Run(c.script, c.arguments), c.expected) << kGameCode[c.script == Script_Approach           ? 1
                                                                                  : c.script == Script_ApproachFade ? 2
                                                                                                                    : 3]
                                                                        .name
                                                                 << " of " << c.arguments[0] << ", " << c.arguments[1];
}

TEST_F(SharedScriptsTest, ScriptsThatAssignToParametersLeaveTheCallersValuesAlone)
{
    Value a(RValue_Real(0)), b(RValue_Real(10)), amount(RValue_Real(3));
    Value result(RValue_Undefined());
    // Approach gets the caller's own Values as arguments; its result of 3 shows it moved its start
    // from 0 to 3, yet a must still read 0 afterwards.
    CallDirect(Script_Approach, nullptr, nullptr, result, a, b, amount);
    EXPECT_EQ(Number(result), 3);
    EXPECT_EQ(Number(a), 0);
}

// The clock read through current_time: the builtin's getter when the runner
// has one, else the global of that name.
class ClockStandIn {
public:
    // Swaps the clock for one scope: when the builtin slot has a getter it is replaced by one
    // returning s_now, otherwise the current_time global is set. A second live instance would
    // overwrite s_now for both.
    explicit ClockStandIn(double milliseconds)
    {
        // Set before the getter goes in; the lambda captures nothing, so it converts to the plain
        // getter pointer type and reads the time through this static instead.
        s_now = milliseconds;
        // The slot is handed out as const; the cast lets the test patch its getter in place.
        auto* slot = const_cast<BuiltinVariable*>(Variable_BuiltIn_Slot(var::current_time.id));
        if (slot != nullptr && slot->getter != nullptr) {
            m_slot = slot;
            // Kept so the destructor can put the runner's own getter back.
            m_saved = slot->getter;
            slot->getter = [](CInstance*, int32_t, RValue* out) {
                *out = RValue_Real(s_now);
                return true;
            };
        } else {
            // On this path m_slot stays null, so the destructor restores nothing and the global
            // keeps this value.
            SetGlobal(var::current_time, RValue_Real(milliseconds));
        }
    }
    ~ClockStandIn()
    {
        if (m_slot) m_slot->getter = m_saved;
    }

private:
    static inline double s_now = 0;
    BuiltinVariable* m_slot = nullptr;
    BuiltinVariableGetter m_saved = nullptr;
};

TEST_F(SharedScriptsTest, WaveRunsOverTheClockAndLeavesTheHalfRangeOnTheCaller)
{
    CInstance* controller = m_run.Controller();
    ASSERT_NE(controller, nullptr);
    struct Case {
        double now;  // milliseconds
        double offset;
        double expected;
    };
    // With range 0..10 and period 2 the cases fit a midpoint of 5 plus 5 times a sine of the
    // phase: 500 ms is a quarter cycle, giving 10, 1500 ms three quarters, giving 0, and offset
    // 0.25 adds a quarter cycle at time 0.
    const Case cases[] = {{0, 0, 5}, {500, 0, 10}, {1000, 0, 5}, {1500, 0, 0}, {0, 0.25, 10}};
    for (const Case& c : cases) {
        ClockStandIn clock(c.now);
        // The controller is self, so the script's instance variables land on it; the tolerance
        // absorbs sine rounding.
        EXPECT_NEAR(Run(Script_Wave, {0, 10, 2, c.offset}, controller), c.expected, 1e-9) << c.now;
        Value a4;
        // The half range, (10 - 0) / 2 = 5, is left in the caller's a4.
        GetSelf(controller, var::a4, a4);
        EXPECT_EQ(Number(a4), 5);
    }
}

TEST_F(SharedScriptsTest, TheOppositeHueWrapsAt255)
{
    CInstance* controller = m_run.Controller();
    ASSERT_NE(controller, nullptr);
    struct Case {
        double background;
        double expected;
    };
    // The opposite hue is the background's plus 128, less 255 when above 255: 200 gives 328 - 255
    // = 73, 127 gives 255 unchanged, 128 gives 256 - 255 = 1.
    for (const Case& c : {Case{200, 73}, Case{100, 228}, Case{127, 255}, Case{128, 1}}) {
        Value colour(RValue_Undefined());
        Call(fn::make_color_hsv, nullptr, nullptr, colour, RValue_Real(c.background), RValue_Real(255),
             RValue_Real(255));
        // The script reads the background from the controller's currentColor.
        SetSelf(controller, var::currentColor, colour);
        Value none(RValue_Undefined());
        CallDirect(Script_setColorOpposite, nullptr, nullptr, none);
        // Called with no arguments, it returns nothing.
        EXPECT_EQ(none.v.Kind(), KIND_UNDEFINED);
        // The expected colour is built the same way, full saturation and value, reusing colour.
        Call(fn::make_color_hsv, nullptr, nullptr, colour, RValue_Real(c.expected), RValue_Real(255), RValue_Real(255));
        // Only the low 24 bits are compared, so whatever the draw colour holds above them does not
        // count.
        EXPECT_EQ(Draw_GetColour() & 0xFFFFFF, static_cast<uint32_t>(Number(colour))) << c.background;
    }
}

// What draw_line_shadow drew: (width, colour or -1 for the draw colour) per line.
struct Stroke {
    // One recorded line: its first x, its width and its colour; the defaulted == lets whole
    // vectors be compared.
    double x1, width, colour;
    bool operator==(const Stroke&) const = default;
};
std::vector<Stroke> s_strokes;
std::vector<std::pair<std::string, int32_t>> s_frames;

// Walks from the head, newest frame first, along previous links; clearing first keeps only the
// latest call's stack.
void RecordCallStack()
{
    s_frames.clear();
    for (ScriptFrame* frame = g_GameFrameHead; frame; frame = frame->previous)
        s_frames.emplace_back(frame->name, frame->line);
}

// Replaces both line-drawing builtins with recorders, so draw_line_shadow's output is checked as
// data rather than pixels.
class LineShadowTest : public SharedScriptsTest {
protected:
    void SetUp() override
    {
        SharedScriptsTest::SetUp();
        s_strokes.clear();
        StandIn(fn::draw_line_width_color, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
            ASSERT_EQ(argc, 7);
            EXPECT_EQ(Number(args[5]), Number(args[6]));
            s_strokes.push_back({Number(args[0]), Number(args[4]), Number(args[5])});
        });
        StandIn(fn::draw_line_width, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
            ASSERT_EQ(argc, 5);
            s_strokes.push_back({Number(args[0]), Number(args[4]), -1});
            // Only plain lines snapshot the stack, so s_frames shows the frames during the last
            // such draw.
            RecordCallStack();
        });
    }

    // [[x, 0, 1, 1] for x in xs]
    static void Segments(Value& lines, std::vector<double> xs)
    {
        // Set to undefined first, dropping any earlier array, so NewArray starts lines afresh; an
        // empty xs leaves an empty array.
        lines.Take(RValue_Undefined());
        NewArray(nullptr, nullptr, lines);
        for (size_t i = 0; i < xs.size(); ++i) {
            Value segment(RValue_Undefined());
            NewArray(nullptr, nullptr, segment, RValue_Real(xs[i]), RValue_Real(0), RValue_Real(1), RValue_Real(1));
            Array_SetElement(&lines.v, &segment.v, nullptr, static_cast<int32_t>(i));
        }
    }
};

TEST_F(LineShadowTest, OutlineShadowAndLineEachPassOverEverySegmentInTurn)
{
    Value lines, width(RValue_Real(3)), outline(RValue_Real(255)), result(RValue_Undefined());
    Segments(lines, {10, 20});
    CallDirect(Script_draw_line_shadow, nullptr, nullptr, result, lines, width, outline);
    // With width 3 and outline 255 each pass covers every segment before the next begins: outline
    // at 3 + 4 = 7 in colour 255, shadow at 3 + 2 = 5 in black, then the line at 3 in the draw
    // colour.
    const std::vector<Stroke> expected = {{10, 7, 255}, {20, 7, 255}, {10, 5, 0}, {20, 5, 0}, {10, 3, -1}, {20, 3, -1}};
    EXPECT_EQ(s_strokes, expected);
}

TEST_F(LineShadowTest, MissingArgumentsReadAsUndefinedAndTakeTheirDefaults)
{
    Value lines, result(RValue_Undefined());
    Segments(lines, {10});
    CallDirect(Script_draw_line_shadow, nullptr, nullptr, result, lines);
    // Without arguments the line pass uses width 2 and the shadow 2 + 2 = 4, with no outline pass.
    EXPECT_EQ(s_strokes, (std::vector<Stroke>{{10, 4, 0}, {10, 2, -1}})) << "outline 0 draws two passes";
    s_strokes.clear();
    Segments(lines, {});
    CallDirect(Script_draw_line_shadow, nullptr, nullptr, result, lines);
    EXPECT_TRUE(s_strokes.empty());
}

TEST_F(LineShadowTest, ACallStackShowsTheScriptAboveTheEventWithTheirLines)
{
    Value lines, result(RValue_Undefined());
    Segments(lines, {10});
    {
        // The event's frame sits under the script's and is popped when the scope ends.
        FrameScope event(kController_KeyPress_115, nullptr);
        event.Line(7);
        CallDirect(Script_draw_line_shadow, nullptr, nullptr, result, lines);
    }
    const std::vector<std::pair<std::string, int32_t>> expected = {{"ksn_Script_draw_line_shadow", 50},
                                                                   {"ksn_Object_oGlobalController_KeyPress_115", 7}};
    EXPECT_EQ(s_frames, expected);
    EXPECT_EQ(g_GameFrameHead, nullptr);
}

TEST_F(LineShadowTest, ArrayErrorsLeaveTheFramesOfTheFunctionsTheyUnwind)
{
    struct Case {
        std::vector<double> segment;  // empty: the list holds a number, not a segment
        bool listIsNumber;
        const char* message;
    };
    // The first case stores the number 1 where a segment belongs; the second a three-element
    // segment, so the script's read of index 3 fails.
    const Case cases[] = {
        {{}, false, "trying to index variable that is not an array"},
        {{1, 2, 3}, false, "index out of bounds request 3 maximum size is 3"},
    };
    for (const Case& c : cases) {
        Value lines(RValue_Undefined()), result(RValue_Undefined());
        if (c.listIsNumber) {
            lines.Take(RValue_Real(4));
        } else {
            NewArray(nullptr, nullptr, lines);
            Value segment(RValue_Real(1));
            if (!c.segment.empty()) {
                segment.Take(RValue_Undefined());
                NewArray(nullptr, nullptr, segment, RValue_Real(c.segment[0]), RValue_Real(c.segment[1]),
                         RValue_Real(c.segment[2]));
            }
            Array_SetElement(&lines.v, &segment.v, nullptr, 0);
        }
        FrameScope event(kController_KeyPress_27, nullptr);
        std::string message;
        Try([&] { CallDirect(Script_draw_line_shadow, nullptr, nullptr, result, lines); },
            [&](RValue& caught) { message = VTKSNException(caught).what(); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Unwinding popped the script's frames, leaving the event frame that was current where the
        // catch ran.
        EXPECT_EQ(g_GameFrameHead, &event.Frame()) << "the catching function's frame is the head again";
    }
}

TEST_F(SharedScriptsTest, ComparisonsUseTheEpsilonAndUnorderedOperandsCompareUnequal)
{
    // 1.000001 differs from 1 by 1e-6 and 1.0001 by 1e-4, so the starting epsilon lies between the
    // two.
    const RValue one = RValue_Real(1), near = RValue_Real(1.000001), far = RValue_Real(1.0001);
    EXPECT_TRUE(Equal(one, near));
    EXPECT_FALSE(Equal(one, far));
    EXPECT_TRUE(Less(one, far));
    EXPECT_TRUE(LessEqual(one, near));
    EXPECT_TRUE(GreaterEqual(one, near));
    EXPECT_FALSE(Greater(near, one));
    int index = -1;
    ASSERT_TRUE(Function_Find("math_set_epsilon", &index));
    FunctionRef epsilon{"math_set_epsilon", index};
    Value ignored(RValue_Undefined());
    // At 0.01 the 1e-4 gap also counts as equal.
    Call(epsilon, nullptr, nullptr, ignored, RValue_Real(0.01));
    EXPECT_TRUE(Equal(one, far));
    // Set back to 0.00001, which again separates the two gaps as in the first checks.
    Call(epsilon, nullptr, nullptr, ignored, RValue_Real(0.00001));

    // Undefined is unordered against a number: every ordering is false, equality false, inequality
    // true.
    const RValue undefined = RValue_Undefined();
    EXPECT_FALSE(Less(undefined, one));
    EXPECT_FALSE(Greater(undefined, one));
    EXPECT_FALSE(LessEqual(undefined, one));
    EXPECT_FALSE(GreaterEqual(undefined, one));
    EXPECT_FALSE(Equal(undefined, one));
    EXPECT_TRUE(NotEqual(undefined, one));
}

TEST_F(SharedScriptsTest, AStructLiteralIsNamedAfterItsConstructorAndInheritsItsStatics)
{
    Value made(RValue_Undefined()), id;
    RValue_SetString(&id.v, "c1");
    VTObjectBase* statics = StaticsOf(kController_Create);
    // Runs the constructor with "c1" as its only argument under the controller Create's statics,
    // writing the new struct into made.
    NewStruct(statics, var::struct12, Struct12_normalOptions, nullptr, nullptr, made, id);
    ASSERT_EQ(made.v.Kind(), KIND_OBJECT);
    // The class name comes from the constructor's kGameCode entry, the prototype from the
    // constructor's own static struct.
    EXPECT_STREQ(made.v.obj->className, kGameCode[kStruct12_normalOptions].name);
    EXPECT_EQ(made.v.obj->prototype, StaticsOf(kStruct12_normalOptions));
    Value member;
    GetMember(made, var::challengeId, member);
    EXPECT_STREQ(RValue_GetCString(&member.v), "c1");
    Value kept;
    GetSelf(AsInstance(statics), var::struct12, kept);
    EXPECT_EQ(kept.v.Kind(), KIND_OBJECT) << "the constructor's method stays in the static struct";
    // A missing field is undefined.
    NewStruct(statics, var::struct13, Struct13_hardOptions, nullptr, nullptr, made);
    GetMember(made, var::challengeId, member);
    EXPECT_EQ(member.v.Kind(), KIND_UNDEFINED);
}

TEST_F(SharedScriptsTest, AScriptScopeClearsTheResultOwnsArraysAndHoldsItsStaticStruct)
{
    CInstance* self = m_run.Controller();
    ASSERT_NE(self, nullptr);
    // Saved to check that both are put back once the scopes end.
    const int64_t callerOwner = g_ArrayState.owner;
    ScriptFrame* callerHead = g_GameFrameHead;
    Value result;
    // A defined result shows that entering a scope resets it.
    RValue_SetString(&result.v, "stale");
    {
        ScriptScope scope(kScript_qbx_api, self, result);
        EXPECT_EQ(result.v.Kind(), KIND_UNDEFINED);
        // Inside a script scope the array owner is the self instance's address.
        EXPECT_EQ(g_ArrayState.owner, reinterpret_cast<intptr_t>(self));
        ASSERT_NE(scope.Statics(), nullptr);
        EXPECT_EQ(scope.Statics(), StaticsOf(kScript_qbx_api)) << "made on first request, then the same one";
        // A nested global scope pushes its frame above the first and sets the owner to 0.
        ScriptScope global(kGlobalScript_qbx_api, nullptr, result);
        EXPECT_EQ(global.Statics(), nullptr) << "global scripts have no static struct";
        EXPECT_EQ(g_ArrayState.owner, 0);
        EXPECT_STREQ(g_GameFrameHead->name, "ksn_GlobalScript_qbx_api");
        EXPECT_STREQ(g_GameFrameHead->previous->name, "ksn_Script_qbx_api");
    }
    // Both scopes ended in reverse order, restoring the caller's owner and head.
    EXPECT_EQ(g_ArrayState.owner, callerOwner);
    EXPECT_EQ(g_GameFrameHead, callerHead);

    // Left by a thrown value: the owner and the frame head are given back too.
    bool caught = false;
    Try(
        [&] {
            ScriptScope scope(kScript_qbx_api, self, result);
            // The throw leaves the scope by unwinding; the checks after Try show its destructor
            // still restored the state.
            Throw(RValue_Real(1));
        },
        [&](RValue&) { caught = true; });
    EXPECT_TRUE(caught);
    EXPECT_EQ(g_ArrayState.owner, callerOwner);
    EXPECT_EQ(g_GameFrameHead, callerHead);
}

}  // namespace
