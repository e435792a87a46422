// Whole runs in process: start-up, frames, game end and shutdown, through
// the harness.
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"

#include "core/MemoryManager.h"
#include "core/VTObject.h"
#include "graphics/RecordingDevice.h"
#include "image/PngWrite.h"
#include "world/Event.h"
#include "runner/GameBuiltins.h"
#include "world/Instance.h"

#include <gtest/gtest.h>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

// Builds a game with a single room and one instance at (0, 0) for each listed object index. An
// empty list gives an empty room.
HarnessGame OneRoom(std::vector<std::optional<datafile::ObjectType>> objects, std::vector<int32_t> instances)
{
    HarnessGame game;
    game.objects = std::move(objects);
    HarnessRoom room;
    for (int32_t object : instances)
        room.instances.push_back({object, 0, 0});
    game.rooms.push_back(room);
    return game;
}

// Forwards to the by-name builtin call. The argument count is taken from the vector, so an empty
// call passes a count of zero.
RValue Call(const char* name, std::vector<RValue> args = {})
{
    return testsupport::CallByName(name, static_cast<int>(args.size()), args.data());
}

TEST(RunLifecycleTest, GameEndInCreatePrintsTheLineAndExitsWithZero)
{
    RunHarness run;
    // game_end is called from Create, that is during start-up, before any frame runs.
    run.Set(0, [](CInstance*, CInstance*) { Call("game_end"); });
    HarnessGame game = OneRoom({kiln::test::Object("oEnd", {On(EVENT_CREATE, 0, 0)})}, {0});
    ASSERT_TRUE(run.Start(game));
    // Step returns the number of frames actually run: one, even though five were asked for.
    EXPECT_EQ(run.Step(5), 1);  // the frame of the game end presents, then the run stops
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(run.End(), 0);
    // The game-end line carries the exit code, here 0 because game_end got no argument.
    EXPECT_TRUE(run.Console().output.Contains("###game_end###0\n"));
}

TEST(RunLifecycleTest, GlobalScriptsRunOnceInTheirOrderOnTheGlobalStructBeforeTheRoom)
{
    // The vector is static so the handlers can reach it without capturing it. It is cleared
    // because a static keeps its contents across repeated runs of the test.
    static std::vector<std::string> s_order;
    s_order.clear();
    RunHarness run;
    for (int handler : {0, 1, 2})
        run.Set(handler, [handler](CInstance* self, CInstance* other) {
            EXPECT_EQ(AsObject(self), g_GlobalStruct);
            EXPECT_EQ(AsObject(other), g_GlobalStruct);
            s_order.push_back("global" + std::to_string(handler));
        });
    run.Set(3, [](CInstance*, CInstance*) { s_order.push_back("create"); });
    HarnessGame game = OneRoom({kiln::test::Object("oFirst", {On(EVENT_CREATE, 0, 3)})}, {0});
    // The scripts run in the listed order 2, 0, 1, not in index order. Each gets the global struct
    // as self and as other, and all of them finish before the room's Create.
    game.globalScripts = {2, 0, 1};
    ASSERT_TRUE(run.Start(game));
    run.Step(3);
    EXPECT_EQ(s_order, (std::vector<std::string>{"global2", "global0", "global1", "create"}));
}

TEST(RunLifecycleTest, ASplashBesideTheGameShowsForFiveFramesAtStartUp)
{
    // An 8 by 4 image at 4 bytes a pixel: 128 bytes, all 0xFF.
    std::vector<uint8_t> pixels(4 * 8 * 4, 0xFF);
    int32_t size = 0;
    uint8_t* png = PNG_WriteToMemory(pixels.data(), 8, 4, &size);
    ASSERT_NE(png, nullptr);
    HarnessGame game = OneRoom({}, {});
    game.files.emplace_back("splash.png", std::vector<uint8_t>(png, png + size));
    // The encoded PNG has already been copied into the game's file list, so its buffer can be
    // freed here.
    MemoryManager::Free(png);
    {
        RunHarness run;
        run.UseRecordingDevice();
        ASSERT_TRUE(run.Start(game));
        // Five presented splash frames with four 500000 sleeps between them. Any other sleep value
        // is not counted.
        EXPECT_EQ(run.Device()->presents, 5);
        int waits = 0;
        for (int64_t sleep : run.Sleeps())
            if (sleep == 500000) ++waits;
        EXPECT_EQ(waits, 4);  // between the five frames
    }
    {
        RunHarness run;
        run.UseRecordingDevice();
        // Start's result is not asserted here; only the absence of presents is checked.
        run.Start(game, {"-headless"});
        EXPECT_EQ(run.Device()->presents, 0);  // never under "-headless"
    }
}

}  // namespace
