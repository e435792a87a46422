// Instances on the layers of a running room, through the runner's own hooks:
// an element attaches its instance, and an instance that leaves the room
// leaves its layer first, so that no element points at a deleted instance.
#include "RoomTestUtil.h"

#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/Instance.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
