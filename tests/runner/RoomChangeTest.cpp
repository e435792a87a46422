// Rooms changing in whole runs: persistent instances carried from room to
// room on the layers of their layers' names, persistent rooms kept between
// visits, and the room the game starts in laid out on its layers.
#include "support/RunHarness.h"

#include "rooms/LayerManager.h"
#include "rooms/Room.h"
#include "runner/Event.h"
#include "runner/Instance.h"
#include "runner/RoomRun.h"
#include "runner/RunCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

// Fills in only a layer record's name, id and depth; every other field keeps its default.
datafile::RoomLayerRecord Layer(const char* name, int32_t id, int32_t depth)
{
    datafile::RoomLayerRecord layer;
    layer.name = name;
    layer.id = id;
    layer.depth = depth;
    return layer;
}

// The layer the instance is on in the current room, or null.
const CLayer* LayerOf(const CInstance* instance)
{
    // Null for a null instance or one without INSTANCE_ON_LAYER. Otherwise the instance's layer id
    // is looked up in Run_Room, so the answer always concerns the room running now.
    if (instance == nullptr || !(instance->instanceFlags & INSTANCE_ON_LAYER)) return nullptr;
    return CLayerManager::GetLayerFromID(Run_Room, instance->layer);
}

// In room 0 the hero sits on "Player" at depth 100. Room 1's "pLAYER" matches that name in other
// letters, so the hero moves onto it and takes its depth of 50. Room 2 has no layer of that name,
// so one is made from the layer the hero last stood on.
TEST(RoomChangeTest, APersistentInstanceTravelsOnTheLayersOfItsLayersName)
{
    RunHarness run;
    int creates = 0;
    // Only oHero has a Create event, so this count tells whether the carried hero is ever created
    // again.
    run.Set(0, [&](CInstance*, CInstance*) { ++creates; });
    HarnessGame game;
    game.objects = {kiln::test::Object("oHero", {On(EVENT_CREATE, 0, 0)}), kiln::test::Object("oRock")};
    game.objects[0]->persistent = true;
    HarnessRoom first;
    first.layers = {Layer("Player", 1, 100), Layer("Rocks", 2, 300)};
    first.instances = {HarnessInstance{0, 10, 20, -1, -1, 0}, HarnessInstance{1, 0, 0, -1, -1, 1}};
    HarnessRoom second;  // a layer of the name in other letters, at another depth
    second.layers = {Layer("pLAYER", 5, 50)};
    HarnessRoom third;  // no such layer
    third.layers = {Layer("Other", 9, 10)};
    game.rooms = {first, second, third};
    ASSERT_TRUE(run.Start(game));

    ASSERT_NE(Run_Room, nullptr);
    CInstance* hero = nullptr;
    // Walks the active list of the room. Only object 0 is the hero; the rock is object 1.
    for (CInstance* i = Run_Room->active.first; i != nullptr; i = i->roomNext)
        if (i->object_index == 0) hero = i;
    ASSERT_NE(hero, nullptr);
    // The id is kept and the instance is found again after each switch, so the test never relies
    // on the old pointer.
    const int32_t heroId = hero->id;
    ASSERT_NE(LayerOf(hero), nullptr);
    EXPECT_STREQ(LayerOf(hero)->name, "Player");
    EXPECT_EQ(hero->depth, 100.0f);

    // The goto only requests the change. The switch happens inside the next step, so the room
    // index is checked after run.Step.
    Command_RoomGoto(1);
    run.Step();
    ASSERT_EQ(g_CurrentRoomIndex, 1);
    hero = Instance_FindById(heroId);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(LayerOf(hero), nullptr);
    EXPECT_STREQ(LayerOf(hero)->name, "pLAYER");
    EXPECT_EQ(hero->depth, 50.0f);
    // The rock is not persistent, so the hero is the only active instance in room 1.
    EXPECT_EQ(Run_Room->active.count, 1) << "the rock stayed behind";
    // The existing "pLAYER" layer was reused, so no layer was added next to it.
    EXPECT_EQ(Run_Room->layers.count, 1);

    Command_RoomGoto(2);
    run.Step();
    ASSERT_EQ(g_CurrentRoomIndex, 2);
    hero = Instance_FindById(heroId);
    ASSERT_NE(hero, nullptr);
    const CLayer* made = LayerOf(hero);
    ASSERT_NE(made, nullptr);
    // The made layer copies the name and depth of the hero's last layer ("pLAYER", 50), not
    // "Player". Beside "Other" it brings the room's layer count to 2.
    EXPECT_STREQ(made->name, "pLAYER") << "a layer of the name is made";
    EXPECT_FALSE(made->dynamic);
    EXPECT_EQ(made->depth, 50);
    EXPECT_EQ(Run_Room->layers.count, 2);
    EXPECT_EQ(creates, 1) << "a carried instance is not created again";
    EXPECT_EQ(run.End(), 0);
}

// Two rocks, each with a Create event. Leaving room 0 and coming back must bring back the same
// room object with both rocks, their layers and their ids.
TEST(RoomChangeTest, APersistentRoomKeepsItsInstancesOnTheirLayersBetweenVisits)
{
    RunHarness run;
    int creates = 0;
    run.Set(0, [&](CInstance*, CInstance*) { ++creates; });
    HarnessGame game;
    game.objects = {kiln::test::Object("oRock", {On(EVENT_CREATE, 0, 0)})};
    HarnessRoom kept;
    kept.persistent = true;
    kept.layers = {Layer("Rocks", 1, 40)};
    // By the checks below, every active instance ends up on some layer, while "Rocks" holds one
    // element. The record given -1 therefore lands on a layer other than "Rocks".
    kept.instances = {HarnessInstance{0, 1, 1, -1, -1, 0}, HarnessInstance{0, 2, 2, -1, -1, -1}};
    game.rooms = {kept, HarnessRoom{}};
    ASSERT_TRUE(run.Start(game));
    // The pointer is kept so that identity can be compared after the room is left and entered
    // again.
    const CRoom* room = Run_Room;
    ASSERT_EQ(room->active.count, 2);

    Command_RoomGoto(1);
    run.Step();
    // The persistent room stays stored under index 0 as the same object while room 1 runs.
    EXPECT_EQ(Run_RunningRoom(0), room) << "the persistent room waits";
    EXPECT_EQ(Run_Room->active.count, 0);
    Command_RoomGoto(0);
    run.Step();
    ASSERT_EQ(Run_Room, room);
    EXPECT_EQ(room->active.count, 2);
    // Both counts come from the first visit; entering the room again runs no Create.
    EXPECT_EQ(creates, 2) << "no Create events on a revisit";
    const CLayer* rocks = CLayerManager::GetLayerFromName(Run_Room, "Rocks");
    ASSERT_NE(rocks, nullptr);
    for (const CInstance* i = room->active.first; i != nullptr; i = i->roomNext) {
        ASSERT_NE(LayerOf(i), nullptr);
        // The id lookup must still map each id to the very instance the revisited room holds.
        EXPECT_EQ(Instance_FindById(i->id), i);
    }
    EXPECT_EQ(rocks->elements.count, 1);
    EXPECT_EQ(run.End(), 0);
}

}  // namespace
