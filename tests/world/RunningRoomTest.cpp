// The running room's instances: the depth order of the active list, the
// instances a room makes when it is entered, activation, destruction by
// mark then remove, and the room's tear-down.
#include "RunningRoomTestUtil.h"

#include <cstring>
#include <limits>
#include <random>

namespace {
namespace running_room_test {

using eventtest::On;

// The instances carried into the next room, as the runner's carry list.
std::vector<CInstance*> s_carried;

// Hands the current contents of s_carried to the runner. The tests call it again after clearing
// s_carried, so the runner is left with an empty carry list.
void CarryThese() { Run_SetCarried(s_carried.data(), static_cast<int32_t>(s_carried.size())); }

// A linear walk over the object's own instance list.
bool InTypeList(const CInstance* instance)
{
    for (const ObjectInstanceNode* n = instance->object->instances.first; n != nullptr; n = n->next)
        if (n->instance == instance) return true;
    return false;
}

TEST_F(RunningRoomTest, InstancesStandInTheActiveListByDepthAfterThoseOfTheirDepth)
{
    ASSERT_TRUE(Load({Type("o")}));
    std::vector<int32_t> made;
    for (int32_t depth : {0, 10, 0, -5})
        made.push_back(world->Create(0, 0, 0, depth)->id);
    // Depths 0, 10, 0, -5 give the order -5, 0, the later 0, then 10: an instance goes after every
    // earlier one of its own depth.
    EXPECT_EQ(Ids(Room().active), (std::vector<int32_t>{made[3], made[0], made[2], made[1]}));
}

// The list finds an insertion point through the ends of its depth runs; the
// order must be the one a walk from the tail gives, whatever came before.
TEST(RoomInstanceListTest, InsertionByDepthMatchesAWalkFromTheTail)
{
    std::mt19937 rng(15);
    // -0.0f compares equal to 0, so it joins the 0 run. 2 appears twice to make equal-depth runs
    // more common.
    const float depths[] = {-3, -1, 0, -0.0f, 0.5f, 2, 2, 7, 100};
    RoomInstanceList list;
    std::vector<CInstance*> model;  // the expected order
    std::vector<std::unique_ptr<CInstance>> owned;
    auto insert = [&](float depth) {
        owned.push_back(std::make_unique<CInstance>(0.0f, 0.0f, 0, -1, false));
        CInstance* instance = owned.back().get();
        instance->depth = depth;
        // The model steps back from the tail past every instance of greater sort depth; equal
        // depths stay ahead of the new one.
        size_t at = model.size();
        while (at > 0 && model[at - 1]->sortDepth > depth)
            --at;
        list.InsertByDepth(instance);
        model.insert(model.begin() + static_cast<ptrdiff_t>(at), instance);
    };
    auto order = [&] {
        std::vector<CInstance*> seen;
        for (CInstance* i = list.first; i != nullptr; i = i->roomNext)
            seen.push_back(i);
        return seen;
    };
    for (int round = 0; round < 2000; ++round) {
        // When any instances exist, about one round in three unlinks a random one instead of
        // inserting.
        if (!model.empty() && rng() % 3 == 0) {
            const size_t at = rng() % model.size();
            list.Unlink(model[at]);
            model.erase(model.begin() + static_cast<ptrdiff_t>(at));
        } else {
            insert(depths[rng() % std::size(depths)]);
        }
        // The ASSERT stops at the first round whose list order differs from the model.
        ASSERT_EQ(order(), model) << "round " << round;
        ASSERT_EQ(list.count, static_cast<int32_t>(model.size()));
    }
    // A depth that is not a number stops at the tail and leaves the walk to
    // the comparisons from then on.
    insert(std::numeric_limits<float>::quiet_NaN());
    insert(1.0f);
    insert(-50.0f);
    EXPECT_EQ(order(), model);
    // Unlinking from the tail until none remain must leave an empty list with a zero count.
    while (!model.empty()) {
        list.Unlink(model.back());
        model.pop_back();
    }
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.count, 0);
}

TEST_F(RunningRoomTest, EnteringARoomMakesTheInstancesOfItsCreationList)
{
    datafile::RoomRecord room;
    datafile::RoomInstanceRecord shaped = Record(0, 100010, 5, 6);
    shaped.xscale = 2.0f;
    shaped.yscale = 0.5f;
    shaped.imageSpeed = 0.25f;
    shaped.imageIndex = 3;
    // The top byte 0x80 becomes the alpha 128/255, and the low 24 bits 0x336699 become the blend
    // colour, as checked below.
    shaped.colour = 0x80336699;
    shaped.angle = 45.0f;
    // The second record's object is -1, the third's id belongs to the carried instance, and the
    // fourth places an instance of object 1 at 7, 8.
    room.instances = {shaped, Record(-1, 100011), Record(1, 100012), Record(1, 100013, 7, 8)};
    datafile::RoomTileRecord tile;
    tile.x = 3;
    tile.y = 4;
    tile.depth = 20;
    tile.background = 2;
    // The alpha 0x40 gives 64/255, and the blend is 0xFF0000.
    tile.colour = 0x40FF0000;
    room.tiles = {tile, datafile::RoomTileRecord{}};
    ASSERT_TRUE(Load({Type("a"), Type("b")}, {room}));

    // The carried instance of id 100012 stands in for its record.
    auto* carried = new CInstance(0, 0, 100012, 1, false);
    s_carried = {carried};
    CarryThese();
    CRoom* r = Enter(0);
    // The carry list is cleared right after entering, so nothing is carried into any later room.
    s_carried.clear();
    CarryThese();

    // createdIds lists only the instances actually made, in record order.
    EXPECT_EQ(r->createdIds, (std::vector<int32_t>{100010, 100013}));
    EXPECT_EQ(Ids(r->active), (std::vector<int32_t>{100010, 100013}));
    EXPECT_EQ(Instance_FindById(100011), nullptr) << "a negative object makes nothing";
    EXPECT_EQ(Instance_FindById(100012), nullptr) << "the carried instance is not made again";
    CInstance* a = Instance_FindById(100010);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 5.0f);
    EXPECT_EQ(a->y, 6.0f);
    EXPECT_EQ(a->image_xscale, 2.0f);
    EXPECT_EQ(a->image_yscale, 0.5f);
    EXPECT_EQ(a->image_speed, 0.25f);
    EXPECT_EQ(a->image_index, 3.0f);
    // The image index also sets sequenceHead.
    EXPECT_EQ(a->sequenceHead, 3.0f);
    EXPECT_EQ(a->image_blend, 0x336699u);
    EXPECT_FLOAT_EQ(a->image_alpha, 128.0f / 255.0f);
    EXPECT_EQ(a->image_angle, 45.0f);
    EXPECT_EQ(a->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    // The entered room and the room template are distinct; only the entered one receives
    // instances.
    EXPECT_EQ(Room_Data(0)->active.count, 0) << "the template holds no instances";

    ASSERT_EQ(r->tileCount, 2);
    ASSERT_EQ(r->tiles.size(), 2u);
    EXPECT_EQ(r->tiles[0].x, 3.0f);
    EXPECT_EQ(r->tiles[0].y, 4.0f);
    EXPECT_EQ(r->tiles[0].depth, 20.0f);
    EXPECT_EQ(r->tiles[0].background, 2);
    EXPECT_EQ(r->tiles[0].blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(r->tiles[0].alpha, 64.0f / 255.0f);
    EXPECT_TRUE(r->tiles[0].visible);
    // The room never made the carried instance, so the test deletes it itself.
    delete carried;
}

TEST_F(RunningRoomTest, ReactivationPutsAnInstanceBackByDepthAndItsElementBackAtTheHead)
{
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    // The three middle instances go on this depth-0 layer; the other two are made at depths -10
    // and 10.
    CLayer* shared = CLayerManager::AddLayer(&room, 0, "Shared");
    CInstance* front = world->Create(0, 0, 0, -10);
    std::vector<CInstance*> mid;
    for (int i = 0; i < 3; ++i)
        mid.push_back(room.CreateInstanceOnLayer(0, 0, shared, 0));
    CInstance* back = world->Create(0, 0, 0, 10);
    ASSERT_EQ(Ids(room.active), (std::vector<int32_t>{front->id, mid[0]->id, mid[1]->id, mid[2]->id, back->id}));
    // Each new element goes to the layer's head, so the newest comes first.
    ASSERT_EQ(ElementIds(shared), (std::vector<int32_t>{mid[2]->id, mid[1]->id, mid[0]->id}));

    for (CInstance* i : mid)
        i->Deactivate();
    // Deactivate only marks the instance; UpdateActivation moves it between the lists, and the
    // recorded changes are then cleared.
    room.UpdateActivation();
    g_World.activationChanges.Clear();
    EXPECT_EQ(Ids(room.active), (std::vector<int32_t>{front->id, back->id}));
    EXPECT_EQ(Ids(room.deactivated), (std::vector<int32_t>{mid[0]->id, mid[1]->id, mid[2]->id}));
    EXPECT_EQ(ElementIds(shared), (std::vector<int32_t>{mid[0]->id, mid[1]->id, mid[2]->id}))
        << "each deactivated element moved to the tail in turn";
    for (CInstance* i : mid) {
        EXPECT_NE(i->instanceFlags & INSTANCE_DETACHED, 0u);
        EXPECT_FALSE(InTypeList(i));
    }

    // Reactivation puts mid[1] back by depth between front and back, and puts its element at the
    // head of the layer.
    mid[1]->Activate();
    room.UpdateActivation();
    g_World.activationChanges.Clear();
    EXPECT_EQ(Ids(room.active), (std::vector<int32_t>{front->id, mid[1]->id, back->id}));
    EXPECT_EQ(Ids(room.deactivated), (std::vector<int32_t>{mid[0]->id, mid[2]->id}));
    EXPECT_EQ(ElementIds(shared), (std::vector<int32_t>{mid[1]->id, mid[0]->id, mid[2]->id}));
    EXPECT_EQ(mid[1]->instanceFlags & INSTANCE_DETACHED, 0u);
    EXPECT_TRUE(InTypeList(mid[1]));
}

// Above the threshold the tree is dropped and rebuilt once; at or below it
// each instance leaves the tree on its own.
TEST_F(RunningRoomTest, MassDestructionRebuildsTheCollisionTreeOnce)
{
    // Solid instances with a sprite stand in the tree.
    std::vector<std::optional<datafile::ObjectType>> types = {Type("o")};
    types[0]->solid = true;
    types[0]->spriteIndex = 0;
    ASSERT_TRUE(Load(types));
    // Sprite 0 with one frame gives the instances a sprite, so they enter the collision tree.
    ASSERT_EQ(Sprite_AddEmpty(), 0);
    Sprite_Data(0)->frameCount = 1;
    struct Case {
        int count;
        int64_t removed, destroyed, rebuilt;
    };
    // At the threshold each instance is removed from the tree on its own (removed equals count).
    // One more than the threshold removes none individually: the tree is destroyed and rebuilt
    // once. Three instances give three removals.
    for (const Case& c : {Case{ROOM_MASS_DESTRUCTION, ROOM_MASS_DESTRUCTION, 0, 0},
                          Case{ROOM_MASS_DESTRUCTION + 1, 0, 1, 1}, Case{3, 3, 0, 0}}) {
        SCOPED_TRACE(c.count);
        std::vector<CInstance*> made;
        for (int i = 0; i < c.count + 2; ++i)
            made.push_back(world->Create(0, 0, 0, i % 7));
        // The counts are reset after the instances are made, so only the removal is counted.
        CollisionTree_ResetCounts();
        for (int i = 0; i < c.count; ++i)
            Command_DestroyInstance(made[size_t(i)]);
        EXPECT_EQ(g_World.pendingDestroyCount, c.count);
        Room().RemoveMarkedInstances();
        EXPECT_EQ(g_World.pendingDestroyCount, 0);
        EXPECT_EQ(Room().active.count, 2);
        EXPECT_EQ(CollisionTree_Counts().removed, c.removed);
        EXPECT_EQ(CollisionTree_Counts().destroyed, c.destroyed);
        EXPECT_EQ(CollisionTree_Counts().rebuilt, c.rebuilt);
        for (int i = c.count; i < c.count + 2; ++i)
            EXPECT_NE(made[size_t(i)]->instanceFlags & INSTANCE_IN_COLLISION_TREE, 0u) << "the survivors stay";
        // Clears the survivors before the next case.
        Room().DeleteActiveInstances();
    }
}

TEST_F(RunningRoomTest, DestroyedDeactivatedInstancesGoWhileDestructionsRemainToBeAccountedFor)
{
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    CInstance* a = world->Create(0);
    CInstance* b = world->Create(0);
    CInstance* c = world->Create(0);
    const int32_t aId = a->id, bId = b->id;
    // b and c are deactivated; a stays active.
    b->Deactivate();
    c->Deactivate();
    room.UpdateActivation();
    g_World.activationChanges.Clear();

    // Counted: the deactivated list is walked after the active one.
    Command_DestroyInstance(b);
    room.RemoveMarkedInstances();
    EXPECT_EQ(Instance_FindById(bId), nullptr);
    EXPECT_EQ(Ids(room.deactivated), (std::vector<int32_t>{c->id}));

    // A mark the counter does not know of waits while the active list used
    // the count up.
    c->instanceFlags |= INSTANCE_DESTROYED;
    Command_DestroyInstance(a);
    room.RemoveMarkedInstances();
    EXPECT_EQ(Instance_FindById(aId), nullptr);
    EXPECT_EQ(Ids(room.deactivated), (std::vector<int32_t>{c->id}));
    EXPECT_EQ(g_World.pendingDestroyCount, 0);
}

TEST_F(RunningRoomTest, RemovedInstancesLeaveEveryListButStayReadableUntilCollected)
{
    ASSERT_TRUE(Load({Type("o")}));
    CInstance* a = world->Create(0, 0, 0, 5);
    // This member is read back after the removal to show the instance's data is still readable.
    a->AddReal("score", 9, 0);
    const int32_t id = a->id;
    CObject* type = a->object;
    Command_DestroyInstance(a);
    Room().RemoveMarkedInstances();
    EXPECT_EQ(Instance_FindById(id), nullptr);
    EXPECT_EQ(Room().active.count, 0);
    EXPECT_EQ(type->instances.count, 0);
    EXPECT_EQ(a->object, nullptr) << "no type is reached from an instance left to the collector";
    ASSERT_NE(a->FindMemberByName("score"), nullptr);
    EXPECT_EQ(a->FindMemberByName("score")->val, 9);
    EXPECT_EQ(Room().layers.count, 0) << "its emptied dynamic layer went";
}

// Clean Up at tear-down: in games of the newer rules only, for live
// instances that are not persistent.
TEST_F(RunningRoomTest, TearDownCleansUpLiveInstancesThatAreNotPersistent)
{
    std::vector<std::optional<datafile::ObjectType>> types = {Type("plain", -1, {On(12, 0, 0)}),
                                                              Type("kept", -1, {On(12, 0, 0)})};
    types[1]->persistent = true;
    for (bool newer : {true, false}) {
        SCOPED_TRACE(newer);
        ASSERT_TRUE(Load(types, {datafile::RoomRecord{}}));
        g_NewerRules = newer;
        CRoom* room = Enter(0);
        std::vector<int32_t> cleaned;
        // The handler checks that self and other are the same instance, and that the current room
        // is the one being torn down.
        world->Set(0, [&](CInstance* self, CInstance* other) {
            EXPECT_EQ(self, other);
            EXPECT_EQ(g_World.room, room);
            cleaned.push_back(self->id);
        });
        // live stays live, gone is destroyed first, and asleep is deactivated; under the newer
        // rules only live should get its Clean Up.
        CInstance* live = world->Create(0);
        world->Create(1);  // persistent
        CInstance* gone = world->Create(0);
        CInstance* asleep = world->Create(0);
        Command_DestroyInstance(gone);
        asleep->Deactivate();
        room->UpdateActivation();
        g_World.activationChanges.Clear();
        cleaned.clear();

        Leave();
        EXPECT_EQ(cleaned, newer ? std::vector<int32_t>{live->id} : std::vector<int32_t>{});
        // Leaving the room leaves no instance ids registered.
        EXPECT_EQ(InstanceIdMap().Count(), 0);
        // Resets the run commands before the next iteration loads again.
        RunCommand_Reset();
    }
}

TEST_F(RunningRoomTest, CarriedInstancesSurviveTheTearDownOfTheRoomTheyLeave)
{
    std::vector<std::optional<datafile::ObjectType>> types = {Type("hero")};
    types[0]->persistent = true;
    ASSERT_TRUE(Load(types, {datafile::RoomRecord{}}));
    Enter(0);
    CInstance* hero = world->Create(0);
    CInstance* other = world->Create(0);
    s_carried = {hero};
    CarryThese();
    // The carried hero must keep its type and be unlinked from the room, while other goes with the
    // room.
    Leave();
    s_carried.clear();
    CarryThese();
    EXPECT_EQ(hero->object, Object_Data(0)) << "the carried instance keeps its type";
    EXPECT_EQ(hero->roomNext, nullptr);
    EXPECT_EQ(hero->roomPrev, nullptr);
    EXPECT_EQ(other->object, nullptr) << "the other one left for good";
    // After the tear-down the test owns the carried hero and deletes it.
    delete hero;
}

TEST_F(RunningRoomTest, GameEndCleansUpPersistentInstancesOnceEach)
{
    std::vector<std::optional<datafile::ObjectType>> types = {Type("kept", -1, {On(1, 0, 1), On(12, 0, 0)}),
                                                              Type("plain", -1, {On(12, 0, 0)})};
    types[0]->persistent = true;
    ASSERT_TRUE(Load(types));
    std::vector<int32_t> cleaned;
    world->Set(0, [&](CInstance* self, CInstance*) { cleaned.push_back(self->id); });
    CInstance* a = world->Create(0);
    CInstance* b = world->Create(0);
    world->Create(1);
    Command_DestroyInstance(b);  // Destroy, then its Clean Up
    ASSERT_EQ(cleaned, (std::vector<int32_t>{b->id}));
    cleaned.clear();
    // Only a is cleaned up: b had its Clean Up when it was destroyed, and the third instance's
    // type is not persistent.
    Room().CleanUpPersistentInstances();
    EXPECT_EQ(cleaned, (std::vector<int32_t>{a->id})) << "the destroyed one had its Clean Up already";
}

TEST_F(RunningRoomTest, AssignedTemplatesHoldNoInstancesAndShareTheirSourcesLists)
{
    datafile::RoomRecord source;
    source.name = "rSource";
    source.width = 900;
    source.instances = {Record(0, 100020), Record(0, 100021)};
    datafile::RoomRecord target;
    target.name = "rTarget";
    ASSERT_TRUE(Load({Type("o")}, {source, target}));
    const CRoom* from = Room_Data(0);

    // Assigning from a source index with no room (7) fails, and so does assigning to index -1.
    EXPECT_FALSE(Room_Assign(1, 7));
    EXPECT_FALSE(Room_Assign(-1, 0));
    ASSERT_TRUE(Room_Assign(1, 0));
    const CRoom* assigned = Room_Data(1);
    EXPECT_EQ(assigned->active.count, 0);
    EXPECT_EQ(InstanceIdMap().Count(), 0) << "no instance was made in a template";
    EXPECT_EQ(assigned->width, 900);
    // The assigned room shares the source's creation list pointer instead of copying it.
    EXPECT_EQ(assigned->creationList, from->creationList);
    EXPECT_STREQ(Room_Name(1), "rTarget");

    const int32_t copy = Room_Duplicate(0);
    // The duplicate takes the next index, 2, and gets a generated name.
    EXPECT_EQ(copy, 2);
    EXPECT_STREQ(Room_Name(copy), "__newroom2");
    const CRoom* duplicate = Room_Data(copy);
    ASSERT_NE(duplicate->creationList, nullptr);
    EXPECT_NE(duplicate->creationList, from->creationList) << "a duplicate owns copies";
    ASSERT_EQ(duplicate->creationList->Count(), 2);
    EXPECT_EQ(
        std::memcmp(duplicate->creationList->records[1], from->creationList->records[1], ROOM_INSTANCE_RECORD_BYTES),
        0);
    // Duplicating a bad index returns -1 and adds no room, so the count stays 3.
    EXPECT_EQ(Room_Duplicate(-1), -1);
    EXPECT_EQ(Room_Duplicate(99), -1);
    EXPECT_EQ(Room_Number(), 3);

    // Entering the assigned room makes the instances once.
    CRoom* entered = Enter(1);
    EXPECT_EQ(entered->createdIds, (std::vector<int32_t>{100020, 100021}));
}

}  // namespace running_room_test
}  // namespace
