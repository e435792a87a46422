// Rooms changing in whole runs: persistent instances carried from room to
// room on the layers of their layers' names, persistent rooms kept between
// visits, and the room the game starts in laid out on its layers.
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"

#include "core/GC.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/RoomRun.h"
#include "world/RunCommand.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {
namespace room_change_test {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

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
    if (instance == nullptr || !(instance->instanceFlags & INSTANCE_ON_LAYER)) return nullptr;
    return CLayerManager::GetLayerFromID(g_World.room, instance->layer);
}

// A game of a persistent hero (type 0), whose Create events are counted,
// and rocks (type 1); its rooms are the test's.
HarnessGame HeroAndRocks(RunHarness& run, int* creates)
{
    run.Set(0, [creates](CInstance*, CInstance*) { ++*creates; });
    HarnessGame game;
    game.objects = {kiln::test::Object("oHero", {On(EVENT_CREATE, 0, 0)}), kiln::test::Object("oRock")};
    game.objects[0]->persistent = true;
    return game;
}

TEST(RoomChangeTest, APersistentInstanceTravelsOnTheLayersOfItsLayersName)
{
    RunHarness run;
    int creates = 0;
    HarnessGame game = HeroAndRocks(run, &creates);
    HarnessRoom first;
    first.layers = {Layer("Player", 1, 100), Layer("Rocks", 2, 300)};
    first.instances = {HarnessInstance{0, 10, 20, -1, -1, 0}, HarnessInstance{1, 0, 0, -1, -1, 1}};
    HarnessRoom second;  // a layer of the name in other letters, at another depth
    second.layers = {Layer("pLAYER", 5, 50)};
    HarnessRoom third;  // no such layer
    third.layers = {Layer("Other", 9, 10)};
    game.rooms = {first, second, third};
    ASSERT_TRUE(run.Start(game));

    ASSERT_NE(g_World.room, nullptr);
    CInstance* hero = nullptr;
    for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext)
        if (i->object_index == 0) hero = i;
    ASSERT_NE(hero, nullptr);
    const int32_t heroId = hero->id;
    ASSERT_NE(LayerOf(hero), nullptr);
    EXPECT_STREQ(LayerOf(hero)->name, "Player");
    EXPECT_EQ(hero->depth, 100.0f);

    Command_RoomGoto(1);
    run.Step();
    ASSERT_EQ(g_World.roomIndex, 1);
    hero = Instance_FindById(heroId);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(LayerOf(hero), nullptr);
    EXPECT_STREQ(LayerOf(hero)->name, "pLAYER");
    EXPECT_EQ(hero->depth, 50.0f);
    EXPECT_EQ(g_World.room->active.count, 1) << "the rock stayed behind";
    EXPECT_EQ(g_World.room->layers.count, 1);

    Command_RoomGoto(2);
    run.Step();
    ASSERT_EQ(g_World.roomIndex, 2);
    hero = Instance_FindById(heroId);
    ASSERT_NE(hero, nullptr);
    const CLayer* made = LayerOf(hero);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "pLAYER") << "a layer of the name is made";
    EXPECT_FALSE(made->dynamic);
    EXPECT_EQ(made->depth, 50);
    EXPECT_EQ(g_World.room->layers.count, 2);
    EXPECT_EQ(creates, 1) << "a carried instance is not created again";
    EXPECT_EQ(run.End(), 0);
}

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
    kept.instances = {HarnessInstance{0, 1, 1, -1, -1, 0}, HarnessInstance{0, 2, 2, -1, -1, -1}};
    game.rooms = {kept, HarnessRoom{}};
    ASSERT_TRUE(run.Start(game));
    const CRoom* room = g_World.room;
    ASSERT_EQ(room->active.count, 2);

    Command_RoomGoto(1);
    run.Step();
    EXPECT_EQ(Run_RunningRoom(0), room) << "the persistent room waits";
    EXPECT_EQ(g_World.room->active.count, 0);
    Command_RoomGoto(0);
    run.Step();
    ASSERT_EQ(g_World.room, room);
    EXPECT_EQ(room->active.count, 2);
    EXPECT_EQ(creates, 2) << "no Create events on a revisit";
    const CLayer* rocks = CLayerManager::GetLayerFromName(g_World.room, "Rocks");
    ASSERT_NE(rocks, nullptr);
    for (const CInstance* i = room->active.first; i != nullptr; i = i->roomNext) {
        ASSERT_NE(LayerOf(i), nullptr);
        EXPECT_EQ(Instance_FindById(i->id), i);
    }
    EXPECT_EQ(rocks->elements.count, 1);
    EXPECT_EQ(run.End(), 0);
}

// Room 0 (persistent) holds a walker that moves and counts an alarm down, a
// sleeper deactivated at its creation and one destroyed in its first step;
// room 1 holds a walker of its own. The kept room's clocks stop while the
// game is away, and it comes back as it was left.
TEST(RoomChangeTest, APersistentRoomComesBackAsItWasLeft)
{
    RunHarness run;
    static std::vector<std::string> s_fired;
    s_fired.clear();
    int creates = 0;
    run.Set(0, [&](CInstance* self, CInstance*) {
        ++creates;
        self->SetAlarm(0, 3);
    });
    run.Set(1, [](CInstance* self, CInstance*) { self->x += 1; });
    run.Set(2, [](CInstance* self, CInstance*) {
        s_fired.push_back(std::to_string(self->id) + "@" + std::to_string(g_World.roomIndex));
    });
    run.Set(3, [](CInstance* self, CInstance*) { self->Deactivate(); });
    run.Set(4, [](CInstance* self, CInstance*) { Command_DestroyInstance(self); });
    HarnessGame game;
    game.objects = {
        kiln::test::Object("oWalker", {On(EVENT_CREATE, 0, 0), On(EVENT_STEP, 0, 1), On(EVENT_ALARM, 0, 2)}),
        kiln::test::Object("oSleeper", {On(EVENT_CREATE, 0, 3)}),
        kiln::test::Object("oDoomed", {On(EVENT_STEP, 0, 4)})};
    HarnessRoom kept;
    kept.persistent = true;
    kept.instances = {HarnessInstance{0, 0, 0}, HarnessInstance{1, 0, 0}, HarnessInstance{2, 0, 0}};
    HarnessRoom other;
    other.instances = {HarnessInstance{0, 100, 0}};
    game.rooms = {kept, other};
    ASSERT_TRUE(run.Start(game));
    CRoom* room = g_World.room;
    CInstance* walker = Instance_FindById(100001);
    CInstance* sleeper = Instance_FindById(100002);
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(sleeper, nullptr);
    walker->AddReal("hp", 42, 0);

    run.Step();  // the walker moves, its alarm goes to 2, the doomed one goes
    Command_RoomGoto(1);
    run.Step();  // the step stops at once for the switch
    ASSERT_EQ(g_World.roomIndex, 1);
    const float leftAt = walker->x;
    const int32_t alarmLeft = walker->GetAlarm(0);
    EXPECT_EQ(leftAt, 1.0f);
    EXPECT_EQ(alarmLeft, 2);
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "the kept walker is out of the id map";
    EXPECT_EQ(Object_Data(0)->instances.count, 1) << "only room 1's walker is of its type";
    run.Step(3);
    EXPECT_EQ(walker->x, leftAt) << "nothing of a kept room steps while the game is away";
    EXPECT_EQ(walker->GetAlarm(0), alarmLeft);

    Command_RoomGoto(0);
    run.Step();
    ASSERT_EQ(g_World.room, room);
    EXPECT_EQ(Instance_FindById(100001), walker);
    EXPECT_EQ(walker->x, leftAt);
    ASSERT_NE(walker->FindMemberByName("hp"), nullptr);
    EXPECT_EQ(walker->FindMemberByName("hp")->val, 42);
    EXPECT_EQ(Object_Data(0)->instances.count, 1) << "room 1's walker went with its room";
    EXPECT_EQ(Object_Data(1)->instances.count, 0) << "the sleeper stays out of its type's lists";
    EXPECT_EQ(room->active.count, 1);
    ASSERT_EQ(room->deactivated.count, 1);
    EXPECT_EQ(room->deactivated.first, sleeper);
    EXPECT_NE(sleeper->instanceFlags & INSTANCE_DEACTIVATED, 0u);
    EXPECT_EQ(Instance_FindById(100003), nullptr) << "the destroyed one does not come back";
    EXPECT_EQ(creates, 2) << "the two walkers' own Create events only";

    s_fired.clear();
    run.Step(2);
    EXPECT_EQ(walker->x, leftAt + 2);
    EXPECT_EQ(s_fired, (std::vector<std::string>{"100001@0"})) << "the alarm goes on from where it stood";
    EXPECT_EQ(run.End(), 0);
}

// The activation builtins walk lists of the current room's instances made
// on demand. Room 0 (persistent) has one built while its sleeper is
// deactivated; in room 1, made afresh, instance_activate_all must reach room
// 1's instances only: the sleeper waits in room 0, deactivated.
TEST(RoomChangeTest, ActivationInTheNextRoomLeavesAKeptRoomsInstancesAlone)
{
    RunHarness run;
    run.Set(0, [](CInstance* self, CInstance*) { self->Deactivate(); });
    run.Set(1, [](CInstance*, CInstance*) {
        RValue type = RValue_Real(2);  // a type with no instance: nothing changes
        testsupport::CallByName("instance_activate_object", 1, &type);
    });
    run.Set(2, [](CInstance*, CInstance*) { testsupport::CallByName("instance_activate_all", 0, nullptr); });
    HarnessGame game;
    game.objects = {kiln::test::Object("oSleeper", {On(EVENT_CREATE, 0, 0)}),
                    kiln::test::Object("oCaller", {On(EVENT_STEP, 0, 1)}), kiln::test::Object("oAbsent"),
                    kiln::test::Object("oWaker", {On(EVENT_CREATE, 0, 2)})};
    HarnessRoom kept;
    kept.persistent = true;
    kept.instances = {HarnessInstance{0, 0, 0}, HarnessInstance{1, 0, 0}};
    HarnessRoom next;
    next.instances = {HarnessInstance{3, 0, 0}};
    game.rooms = {kept, next};
    ASSERT_TRUE(run.Start(game));
    CRoom* room = g_World.room;
    CInstance* sleeper = Instance_FindById(100001);
    ASSERT_NE(sleeper, nullptr);
    run.Step();
    ASSERT_NE(sleeper->instanceFlags & INSTANCE_DEACTIVATED, 0u);

    Command_RoomGoto(1);
    run.Step();
    ASSERT_EQ(g_World.roomIndex, 1);
    EXPECT_NE(sleeper->instanceFlags & INSTANCE_DEACTIVATED, 0u) << "room 1 woke an instance of room 0";

    Command_RoomGoto(0);
    run.Step();
    ASSERT_EQ(g_World.room, room);
    EXPECT_EQ(room->deactivated.first, sleeper);
    testsupport::CallByName("instance_activate_all", 0, nullptr);
    run.Step();
    EXPECT_EQ(room->deactivated.count, 0);
    EXPECT_EQ(room->active.count, 2) << "back in room 0, the sleeper wakes";
    EXPECT_EQ(run.End(), 0);
}

// What a run holds at one point: collectable objects, instance ids, heroes,
// and the layer pools' free layers and instance elements.
struct Snapshot {
    int objects, ids, heroes, layersFree, elementsFree;
    bool operator==(const Snapshot&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Snapshot& s)
    {
        return out << s.objects << " collectable objects, " << s.ids << " ids, " << s.heroes << " heroes, "
                   << s.layersFree << " free layers, " << s.elementsFree << " free instance elements";
    }
};

// Restarting a game drops the rooms kept between visits and the persistent
// instances on their way: whatever a restart leaves for the next one adds up
// cycle after cycle.
TEST(RoomChangeTest, RestartingTheGameLeavesNothingOfTheRunBefore)
{
    RunHarness run;
    int creates = 0;
    HarnessGame game = HeroAndRocks(run, &creates);
    HarnessRoom kept;
    kept.persistent = true;
    kept.layers = {Layer("Player", 1, 10), Layer("Rocks", 2, 20)};
    kept.instances = {HarnessInstance{0, 0, 0, -1, -1, 0}, HarnessInstance{1, 0, 0, -1, -1, 1},
                      HarnessInstance{1, 8, 8}};
    HarnessRoom next;
    next.layers = {Layer("Rocks", 3, 5)};
    next.instances = {HarnessInstance{1, 0, 0, -1, -1, 0}, HarnessInstance{1, 4, 4}};
    game.rooms = {kept, next};
    ASSERT_TRUE(run.Start(game));

    auto snapshot = [] {
        GC_CollectAll();
        GC_WaitForThread();
        LayerPools& pools = CLayerManager::Pools();
        return Snapshot{GCObjectTable::LiveCount(), InstanceIdMap().Count(), Object_Data(0)->instances.count,
                        pools.layers.FreeCount(), pools.instances.FreeCount()};
    };
    std::vector<Snapshot> seen;
    for (int cycle = 0; cycle < 6; ++cycle) {
        SCOPED_TRACE(cycle);
        // Every other restart comes from room 1, with room 0 kept waiting
        // and the hero carried; the rest from room 0 itself.
        if (cycle % 2 == 0) {
            Command_RoomGoto(1);
            run.Step();
            ASSERT_EQ(g_World.roomIndex, 1);
            ASSERT_NE(Run_RunningRoom(0), nullptr);
        }
        Command_GameRestart();
        run.Step();
        ASSERT_TRUE(run.Running());
        ASSERT_EQ(g_World.roomIndex, 0);
        EXPECT_EQ(Run_RunningRoom(1), nullptr);
        EXPECT_EQ(g_World.room->active.count, 3) << "room 0 made afresh";
        seen.push_back(snapshot());
        EXPECT_EQ(seen.back().heroes, 1) << "the carried hero did not outlive the restart";
        EXPECT_EQ(seen.back().ids, 3);
        if (cycle > 0) {
            EXPECT_EQ(seen.back(), seen.front()) << "a restart left something behind";
        }
    }
    EXPECT_EQ(creates, 7);
    EXPECT_EQ(run.End(), 0);
}

}  // namespace room_change_test
}  // namespace
