// Runs of the same game one after another in one process, as the program's
// restart loop makes them: whatever a run leaves in a module's state after
// shutdown must be what the first run left, or the next game starts from
// another place than the first did.
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"

#include "core/GCState.h"
#include "core/GameRules.h"
#include "data/DsPool.h"
#include "graphics/Font.h"
#include "runner/CommandLine.h"
#include "runner/Entry.h"
#include "runner/FrameLoop.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Language.h"
#include "runner/Options.h"
#include "script/Function.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "world/AsyncEvent.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Path.h"
#include "world/RoomRun.h"
#include "world/RoomTable.h"
#include "world/RunCommand.h"
#include "world/TimeLine.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

RValue Call(CInstance* self, const char* name, std::vector<RValue> args = {})
{
    return testsupport::CallByName(name, static_cast<int>(args.size()), args.data(), self, self);
}

using Snapshot = std::map<std::string, double>;

// What each module holds between runs, as numbers.
Snapshot TakeSnapshot()
{
    Snapshot s;
    // The world.
    s["world.room"] = g_World.room != nullptr;
    s["world.roomIndex"] = g_World.roomIndex;
    s["world.runningRooms"] = double(g_World.runningRooms.size());
    s["world.carried"] = double(g_World.carried.size());
    s["world.ids"] = g_World.ids != nullptr ? g_World.ids->Count() : 0;
    s["world.pendingDestroy"] = g_World.pendingDestroyCount;
    s["world.changes"] = g_World.activationChanges.Count() + g_World.objectChanges.Count() +
                         g_World.depthChanges.Count();
    s["world.collisionTree"] = g_World.collisionTree != nullptr;
    s["world.allInTree"] = g_World.allInstancesInTree;
    s["world.searchDepth"] = g_World.collisionSearchDepth;
    s["world.event.object"] = g_World.event.object;
    s["world.event.type"] = g_World.event.type;
    s["world.event.number"] = g_World.event.number;
    s["world.event.depth"] = g_World.event.depth;
    s["world.score"] = g_World.globals.score;
    s["world.lives"] = g_World.globals.lives;
    s["world.health"] = g_World.globals.health;
    s["world.stepCounter"] = g_World.globals.stepCounter;
    // The game's tables.
    s["objects"] = Object_Count();
    s["paths"] = Path_Count();
    s["timelines"] = TimeLine_Count();
    s["rooms"] = Room_Count();
    s["sprites"] = Sprite_Count();
    s["backgrounds"] = Background_Count();
    s["fonts"] = Font_Count();
    s["scripts"] = Script_Count();
    s["functions"] = Function_Count();
    s["globalVariables"] = Variable_GlobalVariableCount();
    s["languages"] = Language_Count();
    s["optionConstants"] = Option_ConstantCount();
    s["asyncEvents"] = AsyncEvent_Count();
    // Data structures and collectable objects.
    int32_t used = 0;
    DS_CountMaps(&used);
    s["ds.maps"] = used;
    DS_CountLists(&used);
    s["ds.lists"] = used;
    s["gc.live"] = g_GCState.table.live;
    // The runner.
    s["runner.exitCode"] = g_ExitCode;
    s["runner.running"] = g_Running;
    s["runner.quitSeen"] = g_QuitSeen;
    s["runner.pendingRoom"] = PendingRoom;
    s["runner.header"] = g_GameHeader != nullptr;
    s["runner.image"] = g_GameImageState.image != nullptr;
    s["runner.parameters"] = Parameter_Count();
    s["runner.schedulerResolution"] = Timing_GetSchedulerResolution();
    s["runner.debuggerPaused"] = g_FrameLoop.debuggerPaused;
    return s;
}

// Every key whose value differs, with both values.
std::string Differences(const Snapshot& first, const Snapshot& now)
{
    std::string out;
    for (const auto& [key, value] : first) {
        const double later = now.at(key);
        if (later != value) out += key + ": " + std::to_string(value) + " then " + std::to_string(later) + "\n";
    }
    return out;
}

// A game that touches most of the model: two rooms, the second persistent,
// a persistent instance carried across, instances made and destroyed, a map
// left alive, the score changed.
HarnessGame BusyGame()
{
    HarnessGame game;
    game.objects = {kiln::test::Object("oPlayer", {On(EVENT_CREATE, 0, 0), On(EVENT_STEP, 0, 1)}),
                    kiln::test::Object("oShot", {On(EVENT_STEP, 0, 2)})};
    game.objects[0]->persistent = true;
    HarnessRoom first;
    first.instances = {HarnessInstance{0, 16, 16}};
    HarnessRoom second;
    second.persistent = true;
    second.instances = {HarnessInstance{1, 32, 32}};
    game.rooms = {first, second};
    return game;
}

TEST(RestartStateTest, SixRestartsLeaveEveryModuleAsTheFirstRunLeftIt)
{
    Snapshot first;
    for (int run = 0; run < 7; ++run) {
        RunHarness harness;
        harness.Set(0, [](CInstance* self, CInstance*) {
            Call(self, "ds_map_create");
            g_World.globals.score += 10;
        });
        harness.Set(1, [](CInstance*, CInstance*) {
            if (g_World.globals.stepCounter == 0) {
                Command_RoomGotoNext();
            }
            ++g_World.globals.stepCounter;
        });
        harness.Set(2, [](CInstance* self, CInstance*) {
            if (g_World.globals.stepCounter > 3) Call(self, "instance_destroy");
        });
        ASSERT_TRUE(harness.Start(BusyGame())) << "run " << run;
        harness.Step(6);
        EXPECT_EQ(g_World.roomIndex, 1) << "run " << run;
        harness.End();
        const Snapshot now = TakeSnapshot();
        if (run == 0)
            first = now;
        else
            EXPECT_EQ(Differences(first, now), "") << "restart " << run;
    }
}

}  // namespace
