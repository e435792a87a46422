// Instances on the layers of a running room, through the runner's own hooks:
// an element attaches its instance, and an instance that leaves the room
// leaves its layer first, so that no element points at a deleted instance.
#include "RoomTestUtil.h"
#include "support/GCTestWorld.h"

#include "core/GameRules.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/Instance.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace room_instances_test {

class RoomInstancesTest : public RoomFixture {};

TEST_F(RoomInstancesTest, InstancesLeaveTheirLayersWhenTheRoomLetsThemGo)
{
    auto room = std::make_unique<CRoom>();
    CLayer* dynamic = CLayerManager::AddDynamicLayer(room.get(), 0);
    CLayer* named = CLayerManager::AddLayer(room.get(), 10, "Instances");
    CInstance* a = new CInstance(0, 0, 100700, -1, false);
    CInstance* b = new CInstance(0, 0, 100701, -1, false);
    room->AddInstance(a);
    room->AddInstance(b);
    for (auto [layer, instance] : {std::pair{dynamic, a}, std::pair{named, b}}) {
        CLayerInstanceElement* element = CLayerManager::Pools().instances.Take();
        element->instanceID = instance->id;
        CLayerManager::AddNewElement(room.get(), layer, element, true);
        EXPECT_EQ(element->instance, instance);
        EXPECT_NE(instance->instanceFlags & INSTANCE_ON_LAYER, 0u);
        EXPECT_EQ(instance->layer, layer->id);
    }
    room->DeleteActiveInstances();
    EXPECT_EQ(room->active.count, 0);
    EXPECT_EQ(Instance_FindById(100700), nullptr);
    EXPECT_EQ(room->layers.count, 1) << "the emptied dynamic layer went";
    EXPECT_EQ(named->elements.count, 0);
    room.reset();  // nothing left that points at the deleted instances
}

// A room's instances all leave at once, for good: each way empties both
// lists, the layers, the id map and the roots alike; only a room about to
// be refilled keeps the root set's size. Unrooted, they are collected.
class RoomInstancesLeavingTest : public gctest::GCWorldTest {};

TEST_F(RoomInstancesLeavingTest, EveryWayOfLettingAllGoTakesTheSameOut)
{
    struct Case {
        const char* name;
        void (*letGo)(CRoom&);
        bool rootSetKept;
    };
    const Case cases[] = {
        {"active then deactivated",
         [](CRoom& room) {
             room.DeleteActiveInstances();
             room.DeleteDeactivatedInstances();
         },
         false},
        {"for replacement", [](CRoom& room) { room.DeleteInstancesForReplacement(); }, true},
    };
    constexpr int kActive = 60;
    constexpr int kDeactivated = 20;
    const bool newerRules = g_NewerRules;
    g_NewerRules = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRoom room;
        CLayer* named = CLayerManager::AddLayer(&room, 10, "Instances");
        std::vector<CInstance*> made;
        std::vector<CWeakRef*> watched;
        for (int i = 0; i < kActive + kDeactivated; ++i) {
            auto* instance = new CInstance(0, 0, 100800 + i, -1, false);
            made.push_back(instance);
            watched.push_back(gctest::Watch(instance));
            // Half on the named layer, the rest on a dynamic one made for them.
            instance->layer = i % 2 == 0 ? named->id : -1;
            if (i < kActive) {
                room.AddInstance(instance);
            } else {
                instance->instanceFlags |= INSTANCE_DEACTIVATED | INSTANCE_DETACHED;
                GC_AddRoot(instance);
                room.deactivated.Append(instance);
                InstanceIdMap().Insert(instance->id, instance);
                CLayerManager::AddInstance(&room, instance);
            }
            ASSERT_NE(instance->instanceFlags & INSTANCE_ON_LAYER, 0u);
        }
        ASSERT_EQ(room.layers.count, 2);
        const int32_t rootCapacity = g_VTObjectState.rootContainer->Capacity();

        c.letGo(room);
        EXPECT_EQ(room.active.first, nullptr);
        EXPECT_EQ(room.active.count, 0);
        EXPECT_EQ(room.deactivated.first, nullptr);
        EXPECT_EQ(room.layers.count, 1) << "the emptied dynamic layer went";
        EXPECT_EQ(named->elements.count, 0);
        EXPECT_EQ(room.instanceElementMap.Count(), 0);
        EXPECT_EQ(room.elementIdMap.Count(), 0);
        for (CInstance* instance : made) {
            EXPECT_EQ(Instance_FindById(instance->id), nullptr) << instance->id;
            EXPECT_FALSE(g_VTObjectState.rootContainer->Contains(instance)) << instance->id;
            EXPECT_EQ(instance->instanceFlags & INSTANCE_ON_LAYER, 0u) << instance->id;
        }
        if (c.rootSetKept)
            EXPECT_EQ(g_VTObjectState.rootContainer->Capacity(), rootCapacity);
        else
            EXPECT_LT(g_VTObjectState.rootContainer->Capacity(), rootCapacity);

        GC_CollectAll();
        GC_CollectAll();
        for (CWeakRef* ref : watched)
            EXPECT_EQ(ref->target, nullptr) << "an instance let go was kept";
        for (CWeakRef* ref : watched)
            GC_RemoveRoot(ref);
    }
    g_NewerRules = newerRules;
}

}  // namespace room_instances_test
}  // namespace
