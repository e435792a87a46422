// Frame timing: the wait, the present interval, the sleep margin, the game
// speed and its builtins, on the harness's clock that moves on instead of
// sleeping.
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Timing.h"
#include "runner/FrameLoop.h"
#include "runner/GameBuiltins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::RunHarness;

TEST(FrameTimingTest, TheWaitIsOnePeriodLessTheTimeSpentClampedToASecond)
{
    struct Case {
        int32_t rate;
        int64_t elapsed;
        int64_t wait;
    };
    const Case cases[] = {
        {60, 0, 16666},    {60, 6666, 10000}, {60, 16666, 0},        {60, 50000, 0},
        {30, 3333, 30000}, {1, 0, 1000000},   {1, -500000, 1000000},  // a clock that went back never waits longer than a second
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run_FrameWait(c.rate, c.elapsed), c.wait) << c.rate << " " << c.elapsed;
}

TEST(FrameTimingTest, APresentIntervalIsChosenForNearWholeMultiples)
{
    struct Case {
        float refresh;
        int32_t rate;
        bool pace;
        bool vsync;
        int32_t interval;
        bool presentPaces;
    };
    const Case cases[] = {
        {60.0f, 60, true, true, 1, true},     // one refresh per frame: the present paces it
        {60.0f, 60, true, false, 1, true},    // with or without vertical sync
        {120.0f, 60, true, true, 2, false},   // two refreshes: more than the window system honours
        {144.0f, 60, true, true, 1, false},   // 2.4 is no whole multiple: the frame sleeps
        {144.0f, 60, true, false, 0, false},  //
        {59.95f, 60, true, false, 1, true},   // within 0.1
        {300.0f, 60, true, true, 1, false},   // 5 is too many
        {0.0f, 60, true, false, 0, false},    // a display rate not known
        {120.0f, 60, false, false, 0, false}  // no pacing: only the vertical sync
    };
    for (const Case& c : cases) {
        bool paces = !c.presentPaces;
        EXPECT_EQ(Run_ChoosePresentInterval(c.refresh, c.rate, c.pace, c.vsync, &paces), c.interval)
            << c.refresh << "/" << c.rate;
        EXPECT_EQ(paces, c.presentPaces) << c.refresh << "/" << c.rate;
    }
}

TEST(FrameTimingTest, TheFrameTimerTicksByItsPeriodAndReportsItsRate)
{
    FrameTimer timer;
    EXPECT_EQ(timer.GetFPS(), 30.0);  // no rate, no frame yet
    timer.SetRate(50.0);
    const int64_t start = timer.lastTick;
    EXPECT_EQ(timer.Tick(), 20000);
    EXPECT_EQ(timer.lastTick, start + 20000);
    EXPECT_EQ(timer.accumulated, 20000);
    timer.paused = true;
    timer.Tick();
    EXPECT_EQ(timer.accumulated, 20000);  // a paused timer keeps its time
    EXPECT_EQ(timer.GetFPS(), 50.0);
    timer.SetRate(0.0);
    timer.lastFrameTime = 25000;
    EXPECT_EQ(timer.GetFPS(), 40.0);
}

double GameSpeed(int kind)
{
    RValue args[2] = {RValue_Real(kind), RValue_Real(0)};
    RValue result = testsupport::CallByName("game_get_speed", 2, args);
    return result.val;
}

void SetGameSpeed(double value, int kind)
{
    RValue args[2] = {RValue_Real(value), RValue_Real(kind)};
    testsupport::CallByName("game_set_speed", 2, args);
}

TEST(FrameTimingTest, TheSpeedBuiltinsSetAndReadTheFrameTimer)
{
    InitRunnerMiscFunctions();
    const FrameTimer saved = g_FrameTimer;
    SetGameSpeed(50, 0);
    EXPECT_EQ(GameSpeed(0), 50.0);
    EXPECT_EQ(GameSpeed(1), 20000.0);
    SetGameSpeed(16666, 1);
    EXPECT_NEAR(GameSpeed(0), 60.0, 0.01);
    SetGameSpeed(30, 2);  // no such kind: nothing changes
    EXPECT_NEAR(GameSpeed(0), 60.0, 0.01);
    EXPECT_EQ(testsupport::ErrorOf([] { SetGameSpeed(-1, 0); }), "game_set_speed() - game time can't run backwards");
    EXPECT_NEAR(GameSpeed(0), 60.0, 0.01);
    SetGameSpeed(0, 0);
    EXPECT_EQ(GameSpeed(0), 0.0);
    g_FrameTimer = saved;
}

// The first sleep of the next frame, the frame's own wait.
int64_t FirstFrameSleep(RunHarness& run)
{
    run.ClearSleeps();
    run.Step(1);
    return run.Sleeps().empty() ? 0 : run.Sleeps().front();
}

HarnessGame Game(uint32_t majorVersion, float gameSpeed, int32_t roomSpeed)
{
    HarnessGame game;
    game.header.majorVersion = majorVersion;
    game.header.gameSpeed = gameSpeed;
    HarnessRoom room;
    room.speed = roomSpeed;
    game.rooms.push_back(room);
    return game;
}

TEST(FrameTimingTest, AFrameSleepsItsWaitLessTheSleepMarginThenSpins)
{
    // Each run begins with the scheduler's smallest period (1 ms) in force,
    // which lowers the margin to 1 ms; a game that sets a period of its own
    // gets the margin back, lowered to that period at most.
    struct Case {
        uint32_t majorVersion;
        float gameSpeed;
        int32_t roomSpeed;
        std::vector<std::string> arguments;
        int32_t period;       // set by the game's Create event; 0: none
        int64_t coarseSleep;  // whole milliseconds
        const char* optionsIni = nullptr;
        const char* marginConstant = nullptr;  // the game's "@@SleepMargin"
    };
    const Case cases[] = {
        {1, 0.0f, 45, {}, 0, 21000},                      // 22222 less the 1 ms margin
        {1, 0.0f, 45, {}, 5, 17000},                      // the margin lowered to the 5 ms period
        {1, 0.0f, 45, {"-sleepmargin", "20"}, 30, 2000},  // a period above the margin keeps it
        {1, 0.0f, 0, {}, 0, 998000},                      // a room speed of 0 is 1 frame a second
        {2, 45.0f, 30, {}, 0, 21000},                     // newer rules: the game speed, not the room's
        {2, 0.0f, 30, {}, 0, 0},                          // newer rules without a speed: no wait
        // "options.ini" sets it after the period lowered it, unless the
        // command line gave one; the game's own constant wins over both.
        {1, 0.0f, 45, {}, 0, 2000, "[Windows]\nSleepMargin=20\n"},
        {1, 0.0f, 45, {"-sleepmargin", "4"}, 0, 21000, "[Windows]\nSleepMargin=20\n"},
        {1, 0.0f, 45, {"-sleepmargin", "4"}, 0, 16000, "[Windows]\nSleepMargin=20\n", "6"},
    };
    for (const Case& c : cases) {
        RunHarness run;
        static int32_t s_period;
        s_period = c.period;
        run.Set(0, [](CInstance*, CInstance*) {
            if (s_period == 0) return;
            RValue period = RValue_Real(s_period);
            testsupport::CallByName("scheduler_resolution_set", 1, &period);
        });
        HarnessGame game = Game(c.majorVersion, c.gameSpeed, c.roomSpeed);
        if (c.optionsIni != nullptr)
            game.files.emplace_back("options.ini",
                                    std::vector<uint8_t>(c.optionsIni, c.optionsIni + std::strlen(c.optionsIni)));
        if (c.marginConstant != nullptr) {
            game.writeOptions = true;
            game.options.constants = {{"@@SleepMargin", c.marginConstant}};
        }
        game.objects.push_back(kiln::test::Object("oTimer", {kiln::test::On(0, 0, 0)}));
        game.rooms[0].instances.push_back({0, 0, 0});
        ASSERT_TRUE(run.Start(game, c.arguments));
        EXPECT_EQ(FirstFrameSleep(run), c.coarseSleep) << c.majorVersion << " " << c.roomSpeed << " " << c.period;
    }
}

TEST(FrameTimingTest, TheGameSpeedBecomesTheFrameRate)
{
    RunHarness run;
    HarnessGame game = Game(2, 40.0f, 30);
    ASSERT_TRUE(run.Start(game));
    run.Step(3);
    EXPECT_EQ(g_FrameLoop.currentFrameRate, 40);
    EXPECT_EQ(g_FrameLoop.frameCounter, 3);
}

}  // namespace
