// The controller's play loop in the packed game: the chosen mode's
// confirmation and the start of play, one wall at a time, the wall speed,
// and the back button.
#include "PlayRun.h"

#include "graphics/Surface.h"
#include "world/Instance.h"
#include "support/RunHarness.h"

#include <algorithm>

namespace {

using namespace kiln::game;
using namespace kiln::test;

TEST(ControllerPlayTest, PlayBeginsOnceTheTitleIsGoneAndNoConfirmShapeRemains)
{
    for (double mode : {0.0, 1.0}) {
        PlayRun run;
        // Each mode runs in a fresh PlayRun, so nothing carries over from the mode 0 pass into the
        // mode 1 pass.
        ASSERT_TRUE(run.Started());
        CInstance* controller = run.Controller();
        run.ChooseMode(mode);
        // Alarm 4 is armed with 1 so that it fires on the very next Step. That Step is counted as
        // the first of the 54 that titleAlpha needs.
        SetInstanceBuiltin(controller, var::alarm, 4, Real(1));
        run.Step();
        ASSERT_TRUE(Flag(controller, var::menuFadeOut));
        // The confirm shape stands where the chosen polygon stops.
        const std::vector<CInstance*> shapes = InstancesOf(kObj_oShapeGet);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_TRUE(Flag(shapes[0], var::correct));
        // The confirm shape's side count grows with the mode: mode 0 gives 4 and mode 1 gives 6.
        EXPECT_EQ(Var(shapes[0], var::num), 4 + 2 * mode);
        EXPECT_EQ(Var(shapes[0], var::size), 80);
        EXPECT_EQ(Var(shapes[0], var::angle), 90);
        Value x, y, depth;
        GetInstanceBuiltin(shapes[0], var::x, ARRAY_INDEX_NONE, x);
        GetInstanceBuiltin(shapes[0], var::y, ARRAY_INDEX_NONE, y);
        GetInstanceBuiltin(shapes[0], var::depth, ARRAY_INDEX_NONE, depth);
        EXPECT_EQ(Number(x), 640);
        EXPECT_EQ(Number(y), 560);
        EXPECT_EQ(Number(depth), -10000);

        // titleAlpha reaches 0 on the 54th Step counted from alarm 4's step;
        // a feedback shape still playing then holds the start of play back.
        run.Step(52);
        EXPECT_TRUE(Flag(controller, var::title));
        // A second oShapeGet is made by hand at 100,100, with the confirm shape's values. Until it
        // goes, title stays set even though titleAlpha has reached 0.
        const double held = CreateAtDepth(controller, controller, 100, 100, -10000, kObj_oShapeGet);
        CInstance* holding = Instance_FindById(int32_t(held));
        ASSERT_NE(holding, nullptr);
        SetSelf(holding, var::num, Real(4));
        SetSelf(holding, var::size, Real(80));
        SetSelf(holding, var::angle, Real(90));
        SetSelf(holding, var::correct, Bool(true));
        run.Step();
        EXPECT_NEAR(Var(controller, var::titleAlpha), 0, 1e-5);
        EXPECT_TRUE(Flag(controller, var::title)) << "a shape remains";
        EXPECT_TRUE(InstancesOf(kObj_oPlayer).empty());
        // The sound list is cleared here, so the count at the end only sees sounds played once
        // play starts.
        PlayedSounds().clear();
        // The 600-step guard bounds the wait, so a title that never clears fails the assertion
        // below instead of hanging the test.
        for (int guard = 0; guard < 600 && Flag(controller, var::title); ++guard)
            run.Step();
        ASSERT_FALSE(Flag(controller, var::title));
        EXPECT_TRUE(InstancesOf(kObj_oShapeGet).empty());
        EXPECT_FALSE(Flag(controller, var::newrecord));
        EXPECT_FALSE(Flag(controller, var::menuFadeOut));
        const std::vector<CInstance*> players = InstancesOf(kObj_oPlayer);
        ASSERT_EQ(players.size(), 1u);
        GetInstanceBuiltin(players[0], var::xstart, ARRAY_INDEX_NONE, x);
        GetInstanceBuiltin(players[0], var::ystart, ARRAY_INDEX_NONE, y);
        EXPECT_EQ(Number(x), 640);
        // 720 + 64 = 784, which puts the player 64 below the room's bottom edge.
        EXPECT_EQ(Number(y), 720 + 64) << "the marker starts below the room";
        EXPECT_EQ(Alarm(run.Gui(), 0), 15) << "the countdown is armed";
        // Sound 8 must play exactly once as play starts, not once per step of the wait.
        EXPECT_EQ(std::count(PlayedSounds().begin(), PlayedSounds().end(), 8), 1);
        EXPECT_TRUE(InstancesOf(kObj_oWall).empty()) << "walls wait for alarm 1";
    }
}

TEST(ControllerPlayTest, TitleAlphaFallsToZeroOnThe54thStep)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    run.ChooseMode(0);
    SetInstanceBuiltin(controller, var::alarm, 4, Real(1));
    // 53 Steps after arming alarm 4 with 1 leave titleAlpha just above zero. The next Step brings
    // it to 0.
    run.Step(53);
    EXPECT_GT(Var(controller, var::titleAlpha), 1e-5);
    run.Step();
    EXPECT_NEAR(Var(controller, var::titleAlpha), 0, 1e-5);
}

TEST(ControllerPlayTest, OneWallAtATimeOnlyWhileLivesRemainStartIsSetAndNothingHoldsIt)
{
    struct Case {
        const char* what;
        double lives;
        bool start, tempStop;
        size_t walls;
    };
    // Only the "play" row keeps all three conditions true. Each other row breaks one of them, and
    // none of those rows may make a wall.
    const Case cases[] = {
        {"play", 6, true, false, 1},
        {"no lives", 0, true, false, 0},
        {"not started", 6, false, false, 0},
        {"held", 6, true, true, 0},
    };
    for (const Case& c : cases) {
        PlayRun run;
        ASSERT_TRUE(run.Started());
        run.BeginPlay(0);
        SetGlobal(var::lives, Real(c.lives));
        SetSelf(run.Controller(), var::start, Bool(c.start));
        SetSelf(run.Controller(), var::tempStop, Bool(c.tempStop));
        // Three Steps are taken, but a running game must still hold just one wall.
        run.Step(3);
        EXPECT_EQ(InstancesOf(kObj_oWall).size(), c.walls) << c.what;
    }
}

TEST(ControllerPlayTest, TheWallSpeedFollowsModeAndScore)
{
    struct Case {
        double mode, score, speed;
    };
    // Each row is {mode, score, expected speed}. The two scored rows each sit 0.001 per 1000
    // points above their mode's zero-score row: 0.001 becomes 0.002 at 1000, and 0.007 becomes
    // 0.0095 at 2500.
    const Case cases[] = {
        {-1, 0, -0.005}, {0, 0, 0.001}, {1, 0, 0.007}, {0, 1000, 0.002}, {1, 2500, 0.0095},
    };
    // One run is shared by all rows. Each row sets its own mode and score before its single Step,
    // so earlier rows don't change the result.
    PlayRun run;
    ASSERT_TRUE(run.Started());
    for (const Case& c : cases) {
        run.ChooseMode(c.mode);
        SetGlobal(var::score, Real(c.score));
        run.Step();
        EXPECT_NEAR(run.GlobalNumber(var::expandSpeed), c.speed, 1e-15) << c.mode << " " << c.score;
    }
}

TEST(ControllerPlayTest, TheBackButtonReturnsToTheTitleAndFreesTheWallsPicture)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    run.BeginPlay(1, 700);
    CInstance* wall = run.MakeWall();
    ASSERT_NE(wall, nullptr);
    // These values are set away from their reset state: tempStop, three controller alarms, two GUI
    // alarms, the GUI start and menuPercent. That way the back button's reset of each one can be
    // seen.
    SetSelf(controller, var::tempStop, Bool(true));
    for (int alarm : {1, 2, 4})
        SetInstanceBuiltin(controller, var::alarm, alarm, Real(30));
    SetTargetElement(kObj_oGUI, var::alarm, 0, Real(9));
    SetTargetElement(kObj_oGUI, var::alarm, 1, Real(9));
    SetTarget(kObj_oGUI, var::start, Real(3));
    SetNumbers(controller, var::menuPercent, {1, 0.5});
    // This Step runs the wall's first Draw, and that Draw makes the surface whose freeing is
    // checked below.
    run.Step();
    const int32_t picture = int32_t(Var(wall, var::surface));
    ASSERT_TRUE(Surface_Exists(picture)) << "the wall's first Draw builds its picture";

    // A click outside the square changes nothing.
    run.Click(60, 690);
    EXPECT_FALSE(Flag(controller, var::title));
    EXPECT_EQ(InstancesOf(kObj_oWall).size(), 1u);

    // Live surfaces are counted just before the click. A drop of exactly one then shows that only
    // the wall's picture was freed.
    const int32_t pictures = Surface_CountLive();
    run.Click(20, 700);
    EXPECT_TRUE(Flag(controller, var::title));
    EXPECT_FALSE(Flag(controller, var::menuFadeOut));
    EXPECT_FALSE(Flag(controller, var::tempStop));
    EXPECT_FALSE(Flag(controller, var::start));
    EXPECT_EQ(run.GlobalNumber(var::hardMode), -1);
    EXPECT_EQ(run.GlobalNumber(var::score), 0);
    EXPECT_EQ(Numbers(controller, var::menuPercent), (std::vector<double>{0, 0}));
    for (int alarm : {1, 2, 4})
        EXPECT_EQ(Alarm(controller, alarm), -1) << alarm;
    EXPECT_EQ(Alarm(run.Gui(), 0), -1);
    EXPECT_EQ(Alarm(run.Gui(), 1), -1);
    // The back button leaves the GUI's start at 8, not at the 3 set above.
    EXPECT_EQ(Var(run.Gui(), var::start), 8);
    EXPECT_TRUE(InstancesOf(kObj_oWall).empty());
    EXPECT_TRUE(InstancesOf(kObj_oPlayer).empty());
    EXPECT_FALSE(Surface_Exists(picture));
    EXPECT_EQ(Surface_CountLive(), pictures - 1);
    // Lives stay at 6, so the back button resets score and mode but not lives.
    EXPECT_EQ(run.GlobalNumber(var::lives), 6) << "lives are left as they are";
}

TEST(ControllerPlayTest, HoveringTheBackButtonEasesItsHighlight)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    // Pointing at 24,696 is on the back button. Like titleAlpha, the highlight takes 54 Steps to
    // go from one end to the other.
    run.Point(24, 696);
    run.Step(53);
    EXPECT_GT(1 - Var(controller, var::backAlpha), 1e-5);
    run.Step();
    EXPECT_NEAR(Var(controller, var::backAlpha), 1, 1e-5);
    run.Point(200, 200);
    // Moving the pointer away eases backAlpha back down to 0 over the same 54 Steps.
    run.Step(54);
    EXPECT_NEAR(Var(controller, var::backAlpha), 0, 1e-5);
}

TEST(ControllerPlayTest, AlarmsKeepTheirRectanglesBlinkAndStart)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    run.Step();  // alarm 0 was armed with 1 by the Create event
    EXPECT_EQ(Numbers(controller, var::rectangles).size(), 1u);
    EXPECT_EQ(Alarm(controller, 0), 40);
    run.Step(40);
    // Alarm 0 adds one rectangle each time it fires and rearms itself with 40. After 40 more Steps
    // there are two.
    EXPECT_EQ(Numbers(controller, var::rectangles).size(), 2u);

    SetInstanceBuiltin(controller, var::alarm, 2, Real(1));
    run.Step();
    Value blink;
    GetSelf(controller, var::blink, blink);
    // The kind is checked as well as the value: blink must be the real 1, not a bool.
    EXPECT_EQ(blink.v.Kind(), KIND_REAL);
    EXPECT_EQ(Number(blink), 1);
    EXPECT_EQ(Alarm(controller, 2), 5);
    run.Step(5);
    // Alarm 2 rearms itself with 5, and blink is back to 0 when it fires again.
    EXPECT_EQ(Var(controller, var::blink), 0);

    SetInstanceBuiltin(controller, var::alarm, 1, Real(1));
    run.Step();
    Value start;
    GetSelf(controller, var::start, start);
    // start, by contrast, must hold a bool, not a number.
    EXPECT_EQ(start.v.Kind(), KIND_BOOL);
    EXPECT_TRUE(Truth(start));
}

// Alarm i counts down only on objects with an Alarm i event, every alarm 0
// before any alarm 1: an alarm 1 armed by another instance's alarm 0 is
// lowered in that same stage and fires n - 1 steps later.
TEST(AlarmOrderTest, AnAlarmOneArmedDuringTheAlarmZeroPassIsCountedInTheSameStage)
{
    RunHarness harness;
    HarnessGame game;
    game.objects.push_back(Object("oArmer", {On(2, 0, 0)}));
    game.objects.push_back(Object("oWaiter", {On(2, 1, 1)}));
    game.objects.push_back(Object("oNoAlarmOne", {On(2, 0, 2)}));
    HarnessRoom room;
    room.instances = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    game.rooms.push_back(room);
    // The handlers are lambdas with no captures, so they can only reach statics. The statics are
    // reset here because they keep their values from any earlier run of this test.
    static int s_step = 0, s_fired = -1;
    s_step = 0;
    s_fired = -1;
    static CInstance* s_waiter = nullptr;
    static CInstance* s_bystander = nullptr;
    // The handler set under 0 arms alarm 1 with 60 on both the oWaiter and the oNoAlarmOne
    // instance.
    harness.Set(0, [](CInstance*, CInstance*) {
        s_waiter = Object_FindFirstInstance(1);
        s_bystander = Object_FindFirstInstance(2);
        s_waiter->SetAlarm(1, 60);
        s_bystander->SetAlarm(1, 60);
    });
    harness.Set(1, [](CInstance*, CInstance*) { s_fired = s_step; });
    harness.Set(2, [](CInstance*, CInstance*) {});
    ASSERT_TRUE(harness.Start(game));
    Object_FindFirstInstance(0)->SetAlarm(0, 1);
    // s_step counts from 1, so s_fired holds the number of the Step in which alarm 1 fired. The
    // loop ends there, or after 70 Steps.
    for (s_step = 1; s_step <= 70 && s_fired < 0; ++s_step)
        harness.Step();
    // Alarm 0 fires in Step 1 and arms alarm 1 with 60. That Step's alarm 1 stage already lowers
    // it to 59, so it fires in Step 1 + 59 = 60.
    EXPECT_EQ(s_fired, 1 + 59);
    EXPECT_EQ(s_bystander->GetAlarm(1), 60) << "no Alarm 1 event: never counted";
    // End runs after the checks on s_bystander, which still points at a live instance before that
    // call.
    harness.End();
}

}  // namespace
