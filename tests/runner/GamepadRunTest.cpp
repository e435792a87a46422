// Controllers and joysticks in whole runs: the legacy joystick events,
// devices arriving through the window's device changes, and the pads
// announced again after a game restart.
#include "support/RunHarness.h"
#include "support/VirtualPads.h"

#include "core/RValue.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "input/Gamepad.h"
#include "world/Event.h"
#include "world/RunCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

// One instance of a type with Mouse 16 (joystick 1 left, handler 0) and
// Mouse 23 (joystick 1 button 3, handler 1), and Mouse 31 (joystick 2 left,
// handler 2).
HarnessGame JoystickGame(RunHarness& run, std::vector<int>& counts)
{
    counts.assign(3, 0);
    for (int h = 0; h < 3; ++h)
        run.Set(h, [&counts, h](CInstance*, CInstance*) { ++counts[h]; });
    HarnessGame game;
    game.objects = {
        kiln::test::Object("oJoystick", {On(EVENT_MOUSE, 16, 0), On(EVENT_MOUSE, 23, 1), On(EVENT_MOUSE, 31, 2)})};
    HarnessRoom room;
    room.instances = {HarnessInstance{0, 10, 10}};
    game.rooms = {room};
    return game;
}

// Full left with button 3 held.
int PushedStick(kiln::test::VirtualPads& pads)
{
    const int stick = pads.Joystick("Old Stick", 0x0101, 0x0202, 8, 2, 0);
    pads.Axis(stick, 0, -32768);
    pads.Button(stick, 2, true);
    return stick;
}

TEST(GamepadRunTest, AJoystickHeldLeftFiresTheJoystickEventsEachStep)
{
    kiln::test::VirtualPads pads;
    PushedStick(pads);
    RunHarness run;
    std::vector<int> counts;
    ASSERT_TRUE(run.Start(JoystickGame(run, counts)));
    EXPECT_EQ(run.Step(3), 3);
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 0}));
    // The same device is a raw pad too.
    ASSERT_EQ(Gamepad_Count(), 12);
    EXPECT_TRUE(Gamepad_Get(4)->Connected());
    EXPECT_EQ(run.End(), 0);
}

TEST(GamepadRunTest, NoJoysticksWithoutDirectInput)
{
    kiln::test::VirtualPads pads;
    PushedStick(pads);
    RunHarness run;
    std::vector<int> counts;
    ASSERT_TRUE(run.Start(JoystickGame(run, counts), {"-nodirectinput"}));
    run.Step(3);
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Gamepad_Count(), 4);
    EXPECT_TRUE(run.Console().output.Contains("Attempting to set gamepadcount to 4\n"));
    EXPECT_EQ(run.End(), 0);
}

TEST(GamepadRunTest, AJoystickPluggedInLaterIsSeenAfterTheDeviceChange)
{
    kiln::test::VirtualPads pads;
    RunHarness run;
    std::vector<int> counts;
    ASSERT_TRUE(run.Start(JoystickGame(run, counts)));
    run.Step(2);
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(Gamepad_Get(4)->Connected());
    // The drain of the window's events after the next frame brings the
    // arrival; the frame after it reads the devices.
    pads.Joystick("Second", 5, 5, 1, 2, 0);
    const int stick = PushedStick(pads);
    run.Step(1);
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0}));
    run.Step(1);
    // Joystick 1 is the first device, at rest; joystick 2 is held left.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1}));
    EXPECT_TRUE(Gamepad_Get(4)->Connected());
    EXPECT_TRUE(Gamepad_Get(5)->Connected());
    pads.Unplug(stick);
    run.Step(2);
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(run.End(), 0);
}

TEST(GamepadRunTest, ARestartAnnouncesThePadsAgain)
{
    kiln::test::VirtualPads pads;
    pads.Joystick("Stick", 9, 9, 2, 2, 0);
    RunHarness run;
    std::vector<std::string> events;
    run.Set(0, [&events](CInstance*, CInstance*) {
        RValue key = RValue_Undefined();
        RValue_SetString(&key, "event_type");
        CDS_Map* map = DsMap_Get(g_DsPoolState.asyncLoadMapId);
        DsMapPair* type = map != nullptr ? map->Find(&key) : nullptr;
        RValue_SetString(&key, "pad_index");
        DsMapPair* pad = map != nullptr ? map->Find(&key) : nullptr;
        RValue_Free(&key);
        if (type != nullptr && pad != nullptr)
            events.push_back(std::string(RValue_GetCString(&type->value)) + " " +
                             std::to_string(static_cast<int>(pad->value.val)));
    });
    HarnessGame game;
    game.objects = {kiln::test::Object("oListener", {On(EVENT_OTHER, 75, 0)})};
    HarnessRoom room;
    room.instances = {HarnessInstance{0, 0, 0}};
    game.rooms = {room};
    ASSERT_TRUE(run.Start(game));
    run.Step(3);
    EXPECT_EQ(events, std::vector<std::string>{"gamepad discovered 4"});
    Command_GameRestart();
    run.Step(3);
    EXPECT_EQ(events, (std::vector<std::string>{"gamepad discovered 4", "gamepad discovered 4"}));
    EXPECT_EQ(run.End(), 0);
}

}  // namespace
