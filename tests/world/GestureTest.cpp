// The gesture recogniser on a fake clock with recorded devices.
#include "GestureFixture.h"

#include "support/BuiltinCall.h"

#include <cmath>

namespace {
namespace gesture_test {

using inputtest::GestureTest;
using Names = std::vector<std::string>;

class GestureRecogniserTest : public GestureTest {
protected:
    void SetUp() override
    {
        GestureTest::SetUp();
        ListenEverywhere();
    }
};

TEST_F(GestureRecogniserTest, ClickGivesOneTapWhenReleased)
{
    Finger(0, true, 100, 100);
    EXPECT_EQ(StageAt(0), Names{});
    Finger(0, false, 100, 100);
    EXPECT_EQ(StageAt(50), Names{"Tap"});
    EXPECT_EQ(Data(GESTURE_TAP, "tapcount"), 1);
    EXPECT_EQ(Data(GESTURE_TAP, "touch"), 0);
    EXPECT_EQ(Data(GESTURE_TAP, "rawposX"), 100);
    EXPECT_EQ(Data(GESTURE_TAP, "rawdiffX"), 0);
    EXPECT_EQ(DataSize(GESTURE_TAP), 21);
    EXPECT_EQ(StageAt(100), Names{});
    EXPECT_EQ(StageAt(300), Names{});  // the tap ends quietly
}

TEST_F(GestureRecogniserTest, WithoutTapCountingTheTapWaitsForTheDoubleTapTime)
{
    g_GestureSettingsState.settings.tapCounting = false;
    Finger(0, true, 100, 100);
    StageAt(0);
    Finger(0, false, 100, 100);
    EXPECT_EQ(StageAt(20), Names{});
    EXPECT_EQ(StageAt(120), Names{});  // 100 ms: not yet past
    EXPECT_EQ(StageAt(140), Names{"Tap"});
    EXPECT_EQ(Data(GESTURE_TAP, "tapcount"), 1);
}

TEST_F(GestureRecogniserTest, TwoQuickClicksCountTapsAndDoubleTap)
{
    struct Case {
        bool counting;
        Names firstRelease;
        Names secondRelease;
    };
    const Case cases[] = {{true, {"Tap"}, {"Tap", "DoubleTap"}}, {false, {}, {"DoubleTap"}}};
    for (const Case& c : cases) {
        Gesture_Reset();
        g_GestureSettingsState.settings.tapCounting = c.counting;
        Finger(0, true, 100, 100);
        StageAt(1000);
        Finger(0, false, 100, 100);
        EXPECT_EQ(StageAt(1020), c.firstRelease) << c.counting;
        Finger(0, true, 104, 100);  // within the double-tap distance
        EXPECT_EQ(StageAt(1040), Names{}) << c.counting;
        Finger(0, false, 104, 100);
        EXPECT_EQ(StageAt(1060), c.secondRelease) << c.counting;
        if (c.counting) {
            EXPECT_EQ(Data(GESTURE_TAP, "tapcount"), 2);
        }
        EXPECT_EQ(Data(GESTURE_DOUBLE_TAP, "rawposX"), 104);
        EXPECT_EQ(StageAt(1400), Names{}) << c.counting;
    }
}

TEST_F(GestureRecogniserTest, FarSecondTouchEndsTheTapAndStartsAfresh)
{
    Finger(0, true, 100, 100);
    StageAt(0);
    Finger(0, false, 100, 100);
    StageAt(20);
    const double first = Data(GESTURE_TAP, "gesture");
    Finger(0, true, 200, 100);  // about an inch away
    EXPECT_EQ(StageAt(40), Names{});
    Finger(0, false, 200, 100);
    EXPECT_EQ(StageAt(60), Names{"Tap"});
    EXPECT_EQ(Data(GESTURE_TAP, "tapcount"), 1);
    EXPECT_EQ(Data(GESTURE_TAP, "rawposX"), 200);
    EXPECT_NE(Data(GESTURE_TAP, "gesture"), first);
}

TEST_F(GestureRecogniserTest, HoldingStillPastTheDragTimeStartsADrag)
{
    Finger(0, true, 100, 100);
    StageAt(0);
    EXPECT_EQ(StageAt(160), Names{});  // not past 160 ms yet
    EXPECT_EQ(StageAt(180), Names{"DragStart"});
    EXPECT_EQ(StageAt(200), Names{});
    Finger(0, false, 100, 100);
    EXPECT_EQ(StageAt(220), Names{"DragEnd"});
    EXPECT_EQ(Data(GESTURE_DRAG_END, "isflick"), 0);
}

TEST_F(GestureRecogniserTest, DragFollowsTheFingerAndAFastReleaseFlicks)
{
    Finger(0, true, 100, 100);
    StageAt(0);
    Finger(0, true, 120, 100);  // 20 px: past the drag distance of 0.1 inch
    EXPECT_EQ(StageAt(20), Names{"DragStart"});
    EXPECT_EQ(Data(GESTURE_DRAG_START, "rawposX"), 100);
    EXPECT_EQ(Data(GESTURE_DRAG_START, "rawdiffX"), 0);
    Finger(0, true, 140, 110);
    EXPECT_EQ(StageAt(40), Names{"Dragging"});
    EXPECT_EQ(Data(GESTURE_DRAGGING, "rawposX"), 140);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "rawdiffX"), 20);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "rawdiffY"), 10);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "rawstartposX"), 100);
    EXPECT_EQ(StageAt(60), Names{});  // no movement, no Dragging
    Finger(0, true, 200, 110);
    EXPECT_EQ(StageAt(80), Names{"Dragging"});
    Finger(0, false, 200, 110);
    // 60 px in the last 20 ms: far above 2 inches per second.
    EXPECT_EQ(StageAt(100), (Names{"DragEnd", "Flick"}));
    EXPECT_EQ(Data(GESTURE_DRAG_END, "isflick"), 1);
    EXPECT_EQ(Data(GESTURE_FLICK, "rawposX"), 200);
    EXPECT_EQ(StageAt(120), Names{});
}

TEST_F(GestureRecogniserTest, DragReleasedAfterAStillUpdateDoesNotFlick)
{
    Finger(0, true, 100, 100);
    StageAt(0);
    Finger(0, true, 200, 100);
    StageAt(20);
    StageAt(40);  // held still in the last update
    Finger(0, false, 200, 100);
    EXPECT_EQ(StageAt(60), Names{"DragEnd"});
    EXPECT_EQ(Data(GESTURE_DRAG_END, "isflick"), 0);
}

// Positions reach the maps as window pixels, GUI coordinates through the
// window-to-GUI transform, and room coordinates through the port under the
// finger at the gesture's first update (the topmost port without one).
TEST_F(GestureRecogniserTest, EventDataMapsPositionsIntoGuiAndRoom)
{
    float halved[16];
    for (int i = 0; i < 16; ++i)
        halved[i] = i % 5 == 0 ? 0.5f : 0.0f;
    halved[15] = 1.0f;
    Input_SetWindowToGuiMatrix(halved);
    struct TwoPorts : GestureViews {
        int32_t PortAt(float x, float) override { return x < 150.0f ? 3 : -1; }
        void MapToRoom(float x, float y, float* rx, float* ry) override
        {
            *rx = x + 1000.0f;
            *ry = y + 1000.0f;
        }
        void MapToRoomThroughPort(int32_t port, float x, float y, float* rx, float* ry) override
        {
            *rx = x * 2.0f + static_cast<float>(port);
            *ry = y * 2.0f;
        }
    } views;
    Gesture_SetViews(&views);

    Finger(0, true, 100, 40);
    StageAt(0);
    Finger(0, true, 130, 40);
    StageAt(20);
    Finger(0, true, 170, 60);
    ASSERT_EQ(StageAt(40), Names{"Dragging"});
    EXPECT_EQ(Data(GESTURE_DRAGGING, "posX"), 170 * 2 + 3);  // the drag's port, taken at its start
    EXPECT_EQ(Data(GESTURE_DRAGGING, "posY"), 120);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "diffX"), 80);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "guiposX"), 85);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "guidiffY"), 10);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "guistartposX"), 50);
    EXPECT_EQ(Data(GESTURE_DRAGGING, "viewstartposX"), 203);
    EXPECT_EQ(DataSize(GESTURE_DRAGGING), 20);

    // A tap has no port (its finger is up at its first update): the topmost.
    Gesture_Reset();
    Finger(0, true, 100, 40);
    StageAt(100);
    Finger(0, false, 100, 40);
    ASSERT_EQ(StageAt(120), Names{"Tap"});
    EXPECT_EQ(Data(GESTURE_TAP, "posX"), 1100);
}

// Two fingers moving apart along the line between them pinch out; coming
// together they pinch in; a lifted finger ends the pinch.
TEST_F(GestureRecogniserTest, TwoFingersApartAndTogetherPinch)
{
    const std::initializer_list<int32_t> pinch = {GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_OUT,
                                                  GESTURE_PINCH_END};
    Finger(0, true, 100, 100);
    Finger(1, true, 200, 100);
    EXPECT_EQ(StageAt(0, pinch), Names{});
    Finger(0, true, 80, 100);
    Finger(1, true, 220, 100);
    EXPECT_EQ(StageAt(20, pinch), Names{});  // detected now, started next stage
    Finger(0, true, 60, 100);
    Finger(1, true, 240, 100);
    EXPECT_EQ(StageAt(40, pinch), Names{"PinchStart"});
    EXPECT_EQ(Data(GESTURE_PINCH_START, "relativescale"), 1);
    EXPECT_EQ(Data(GESTURE_PINCH_START, "rawmidpointX"), 150);
    EXPECT_EQ(Data(GESTURE_PINCH_START, "touch2"), 1);
    EXPECT_EQ(DataSize(GESTURE_PINCH_START), 23);
    Finger(0, true, 40, 100);
    Finger(1, true, 260, 100);
    EXPECT_EQ(StageAt(60, pinch), Names{"PinchOut"});
    EXPECT_NEAR(Data(GESTURE_PINCH_OUT, "relativescale"), 220.0 / 180.0, 1e-5);
    EXPECT_NEAR(Data(GESTURE_PINCH_OUT, "absolutescale"), 220.0 / 180.0, 1e-5);
    EXPECT_EQ(StageAt(80, pinch), Names{});  // nobody moved
    Finger(0, true, 50, 100);
    Finger(1, true, 250, 100);
    EXPECT_EQ(StageAt(100, pinch), Names{"PinchIn"});
    EXPECT_NEAR(Data(GESTURE_PINCH_IN, "relativescale"), 200.0 / 220.0, 1e-5);
    EXPECT_NEAR(Data(GESTURE_PINCH_IN, "absolutescale"), 200.0 / 180.0, 1e-5);
    EXPECT_EQ(Data(GESTURE_PINCH_IN, "rawmidpointX"), 150);  // fixed at the start
    Finger(1, false, 250, 100);
    EXPECT_EQ(StageAt(120, pinch), Names{"PinchEnd"});
    EXPECT_EQ(Data(GESTURE_PINCH_END, "absolutescale"), 1);
    EXPECT_EQ(StageAt(140, pinch), Names{});
}

// Fingers moving side by side are no pinch.
TEST_F(GestureRecogniserTest, FingersMovingTogetherDoNotPinch)
{
    const std::initializer_list<int32_t> pinch = {GESTURE_PINCH_START};
    for (int step = 0; step < 6; ++step) {
        Finger(0, true, 100 + step * 20, 100);
        Finger(1, true, 200 + step * 20, 100);
        EXPECT_EQ(StageAt(step * 20, pinch), Names{}) << step;
    }
}

// Two fingers turning around their midpoint, through the angle where the
// measure wraps from 360 back to 0 degrees.
TEST_F(GestureRecogniserTest, FingersTurningAcrossTheAngleWrapRotate)
{
    const std::initializer_list<int32_t> rotate = {GESTURE_ROTATE_START, GESTURE_ROTATING, GESTURE_ROTATE_END};
    auto place = [this](double degrees) {
        const double r = degrees / 57.29577951308232;
        const int32_t dx = static_cast<int32_t>(std::lround(100.0 * std::sin(r)));
        const int32_t dy = static_cast<int32_t>(std::lround(100.0 * std::cos(r)));
        Finger(0, true, 300 - dx, 300 - dy);
        Finger(1, true, 300 + dx, 300 + dy);
    };
    // 4 degrees a stage from 300: 160 ms of turning is seen at 160 ms.
    for (int t = 0; t <= 160; t += 20) {
        place(300 + t / 5);
        EXPECT_EQ(StageAt(t, rotate), Names{}) << t;
    }
    place(336);
    EXPECT_EQ(StageAt(180, rotate), Names{"RotateStart"});
    EXPECT_EQ(Data(GESTURE_ROTATE_START, "absoluteangle"), 0);
    EXPECT_EQ(Data(GESTURE_ROTATE_START, "rawpivotX"), 300);
    double total = 0;
    for (int t = 200; t <= 340; t += 20) {
        place(336 + (t - 180) / 5);  // 340 .. 368, past 360 at 300 ms
        ASSERT_EQ(StageAt(t, rotate), Names{"Rotating"}) << t;
        EXPECT_NEAR(Data(GESTURE_ROTATING, "relativeangle"), 4.0, 0.5) << t;
        total += Data(GESTURE_ROTATING, "relativeangle");
        EXPECT_NEAR(Data(GESTURE_ROTATING, "absoluteangle"), total, 1e-3) << t;
    }
    EXPECT_NEAR(total, 32.0, 1.0);
    Finger(0, false, 0, 0);
    EXPECT_EQ(StageAt(360, rotate), Names{"RotateEnd"});
    EXPECT_EQ(Data(GESTURE_ROTATE_END, "relativeangle"), 0);
    EXPECT_NEAR(Data(GESTURE_ROTATE_END, "absoluteangle"), total, 1e-3);
}

// What counts is the turn within the rotate time: a slow turn never rotates,
// however far it goes.
TEST_F(GestureRecogniserTest, SlowTurningDoesNotRotate)
{
    const std::initializer_list<int32_t> rotate = {GESTURE_ROTATE_START};
    for (int t = 0; t <= 2000; t += 20) {
        const double r = (t / 20) * 0.5 / 57.29577951308232;  // 4 degrees per 160 ms
        const int32_t dx = static_cast<int32_t>(std::lround(1000.0 * std::sin(r)));
        const int32_t dy = static_cast<int32_t>(std::lround(1000.0 * std::cos(r)));
        Finger(0, true, 1500 - dx, 1500 - dy);
        Finger(1, true, 1500 + dx, 1500 + dy);
        EXPECT_EQ(StageAt(t, rotate), Names{}) << t;
    }
}

class GestureStageTest : public GestureTest {};

// Without a listening object type, or in a game of the older rules, the
// recogniser never runs.
TEST_F(GestureStageTest, NothingRunsWithoutListenersOrNewerRules)
{
    Finger(0, true, 100, 100);
    StageAt(0);
    Finger(0, false, 100, 100);
    EXPECT_EQ(StageAt(20), Names{});

    // The count is taken once: listeners that appear later are not seen.
    ListenEverywhere();
    Finger(0, true, 100, 100);
    StageAt(40);
    Finger(0, false, 100, 100);
    EXPECT_EQ(StageAt(60), Names{});

    Gesture_Reset();
    g_NewerRules = false;
    Finger(0, true, 100, 100);
    StageAt(80);
    Finger(0, false, 100, 100);
    EXPECT_EQ(StageAt(100), Names{});
    g_NewerRules = true;
    Finger(0, true, 100, 100);
    StageAt(120);
    Finger(0, false, 100, 100);
    EXPECT_EQ(StageAt(140), Names{"Tap"});
}

// A stage frees the previous stage's event maps.
TEST_F(GestureStageTest, EventMapsLiveUntilTheNextStage)
{
    ListenEverywhere();
    Finger(0, true, 100, 100);
    StageAt(0);
    Finger(0, false, 100, 100);
    StageAt(20);
    ASSERT_EQ(Gesture_Events().size(), 1u);
    const int32_t map = Gesture_Events()[0].map;
    EXPECT_NE(DsMap_Get(map), nullptr);
    StageAt(40);
    EXPECT_EQ(DsMap_Get(map), nullptr);
}

TEST_F(GestureStageTest, SettingsBuiltinsKeepSecondsAsMicroseconds)
{
    int id = -1;
    if (!Function_Find("gesture_drag_time", &id) || id >= Function_Count()) InitGestureFunctions();
    struct Case {
        const char* setter;
        double value;
        const char* getter;
        double expected;
    };
    const Case cases[] = {
        {"gesture_drag_time", 0.5, "gesture_get_drag_time", 0.5},
        {"gesture_double_tap_time", 0.25, "gesture_get_double_tap_time", 0.25},
        {"gesture_rotate_time", 0.0000015, "gesture_get_rotate_time", 0.000001},  // truncated to whole microseconds
        {"gesture_drag_distance", 0.25, "gesture_get_drag_distance", 0.25},
        {"gesture_flick_speed", 3, "gesture_get_flick_speed", 3},
        {"gesture_double_tap_distance", -1, "gesture_get_double_tap_distance", -1},
        {"gesture_pinch_distance", 0.5, "gesture_get_pinch_distance", 0.5},
        {"gesture_pinch_angle_towards", 30, "gesture_get_pinch_angle_towards", 30},
        {"gesture_pinch_angle_away", 60, "gesture_get_pinch_angle_away", 60},
        {"gesture_rotate_angle", 10, "gesture_get_rotate_angle", 10},
        {"gesture_tap_count", 0, "gesture_get_tap_count", 0},
        {"gesture_tap_count", 1, "gesture_get_tap_count", 1},
    };
    for (const Case& c : cases) {
        RValue none = testsupport::CallBuiltin(c.setter, {RValue_Real(c.value)});
        EXPECT_EQ(none.kind & KIND_MASK, static_cast<uint32_t>(KIND_UNDEFINED)) << c.setter;
        RValue got = testsupport::CallBuiltin(c.getter);
        EXPECT_DOUBLE_EQ(got.val, c.expected) << c.setter;
    }
    EXPECT_EQ(g_GestureSettingsState.settings.dragTime, 500000);
    EXPECT_EQ(g_GestureSettingsState.settings.rotateTime, 1);
    // A time beyond any count of microseconds is stored as the lowest one,
    // never as undefined behaviour.
    testsupport::CallBuiltin("gesture_drag_time", {RValue_Real(NAN)});
    EXPECT_EQ(g_GestureSettingsState.settings.dragTime, INT64_MIN);
}

}  // namespace gesture_test
}  // namespace
