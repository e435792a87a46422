// Particle systems in a running layer game: their elements on the room's
// layers, depth changes applied at the deferred stage, layer moves, the
// hand-over from room to room, the step's particle stage and shutdown.
#include "ParticleTestUtil.h"
#include "support/RunHarness.h"

#include "core/GameRules.h"
#include "particles/ParticleRecords.h"
#include "world/Instance.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kiln::test;

namespace {

using particletest::Call;

datafile::RoomLayerRecord Layer(const char* name, int32_t id, int32_t depth)
{
    datafile::RoomLayerRecord layer;
    layer.name = name;
    layer.id = id;
    layer.depth = depth;
    return layer;
}

class ParticleRoomTest : public ::testing::Test {
protected:
    // Room 0: "Fx" (id 10, depth 300) and "Base" (id 11, depth 50); room 1:
    // "fx" (id 20, depth 40); room 2: no layer of that name.
    void Start()
    {
        HarnessGame game;
        game.rooms.resize(3);
        game.rooms[0].layers = {Layer("Fx", 10, 300), Layer("Base", 11, 50)};
        game.rooms[1].layers = {Layer("fx", 20, 40)};
        game.rooms[2].layers = {Layer("Other", 30, 7)};
        ASSERT_TRUE(run.Start(game));
        ASSERT_TRUE(g_NewerRules);
    }
    // Goes to the room at the next step.
    void Go(int32_t room)
    {
        PendingRoom = room;
        run.Step(1);
        ASSERT_EQ(g_World.roomIndex, room);
    }
    // The layer that holds the system's element in the current room.
    static CLayer* LayerOf(int32_t system)
    {
        CLayer* layer = nullptr;
        const ParticleSystem* s = ParticleSystem_Get(system);
        if (s == nullptr) return nullptr;
        CLayerElementBase* e = CLayerManager::GetElementFromID(g_World.room, s->elementId, &layer);
        if (e == nullptr || e->kind != LAYER_ELEMENT_PARTICLE_SYSTEM) return nullptr;
        EXPECT_EQ(static_cast<CLayerParticleElement*>(e)->particleSystem, system);
        return layer;
    }
    static int32_t CountLayersAt(int32_t depth)
    {
        int32_t n = 0;
        for (CLayer* l = g_World.room->layers.head; l != nullptr; l = l->next)
            n += l->depth == depth;
        return n;
    }

    RunHarness run;
};

TEST_F(ParticleRoomTest, DepthChangesMoveTheElementOnceAtTheDeferredStage)
{
    Start();
    const int32_t s = int32_t(Call("part_system_create"));
    CLayer* first = LayerOf(s);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->dynamic);
    EXPECT_EQ(first->depth, 0);
    EXPECT_EQ(Call("part_system_get_layer", {double(s)}), first->id);

    Call("part_system_depth", {double(s), 3});
    Call("part_system_depth", {double(s), 100.7});
    EXPECT_EQ(LayerOf(s), first);  // not before the deferred stage
    const int32_t nextElement = CLayerManager::NextElementID();
    UpdateActiveLists();
    EXPECT_EQ(CLayerManager::NextElementID(), nextElement + 1);  // moved once
    CLayer* moved = LayerOf(s);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->dynamic);
    EXPECT_EQ(moved->depth, 100);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(s)->depth, 100.7f);
    EXPECT_EQ(CountLayersAt(0), 0);  // the emptied dynamic layer went

    // Huge and non-finite depths land somewhere without fault.
    for (double depth : {1e30, -1e30, double(NAN)}) {
        Call("part_system_depth", {double(s), depth});
        UpdateActiveLists();
        EXPECT_NE(LayerOf(s), nullptr);
    }

    // A destroyed system's queued change does not move the slot's next system.
    Call("part_system_depth", {double(s), 60});
    Call("part_system_destroy", {double(s)});
    EXPECT_EQ(Call("part_system_create_layer", {"Base"}), s);
    UpdateActiveLists();
    ASSERT_NE(LayerOf(s), nullptr);
    EXPECT_STREQ(LayerOf(s)->name, "Base");
}

TEST_F(ParticleRoomTest, ClearKeepsAnElementAtDepthZeroAndMovesOthersThere)
{
    Start();
    const int32_t s = int32_t(Call("part_system_create"));
    const int32_t element = ParticleSystem_Get(s)->elementId;
    Call("part_system_clear", {double(s)});
    EXPECT_EQ(ParticleSystem_Get(s)->elementId, element);

    Call("part_system_depth", {double(s), 5});
    UpdateActiveLists();
    ASSERT_EQ(LayerOf(s)->depth, 5);
    Call("part_system_clear", {double(s)});
    ASSERT_NE(LayerOf(s), nullptr);
    EXPECT_EQ(LayerOf(s)->depth, 0);
    EXPECT_TRUE(LayerOf(s)->dynamic);
    EXPECT_EQ(CountLayersAt(5), 0);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, 0.0f);
}

TEST_F(ParticleRoomTest, LayersByNameOrIdAndTheLayerMove)
{
    Start();
    EXPECT_EQ(Call("part_system_create_layer", {"Missing"}), -1);
    EXPECT_EQ(Call("part_system_create_layer", {999}), -1);
    EXPECT_EQ(ParticleSystem_Count(), 0);

    const int32_t s = int32_t(Call("part_system_create_layer", {"fX"}));
    ASSERT_GE(s, 0);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, 300.0f);
    EXPECT_EQ(Call("part_system_get_layer", {double(s)}), 10);
    const int32_t byId = int32_t(Call("part_system_create_layer", {11, 1}));
    EXPECT_EQ(ParticleSystem_Get(byId)->depth, 50.0f);
    EXPECT_FALSE(ParticleSystem_Get(byId)->destroyAtRoomEnd);
    EXPECT_TRUE(ParticleSystem_Get(s)->destroyAtRoomEnd);

    EXPECT_EQ(Call("part_system_layer", {double(s), "Base"}), -1);
    EXPECT_EQ(Call("part_system_get_layer", {double(s)}), 11);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, 50.0f);
    EXPECT_EQ(Call("part_system_layer", {double(s), "Nowhere"}), -1);  // nothing moves
    EXPECT_EQ(Call("part_system_get_layer", {double(s)}), 11);

    // The element removed behind the system's back: no layer.
    CLayerManager::RemoveElement(g_World.room, ParticleSystem_Get(s)->elementId, true, false);
    EXPECT_EQ(Call("part_system_get_layer", {double(s)}), -1);
    Call("part_system_destroy", {double(s)});  // its stale element id touches nothing
    EXPECT_EQ(Call("part_system_get_layer", {double(byId)}), 11);
}

TEST_F(ParticleRoomTest, SystemsFollowTheGameFromRoomToRoom)
{
    Start();
    const int32_t kept = int32_t(Call("part_system_create_layer", {"Fx", 1}));
    const int32_t local = int32_t(Call("part_system_create_layer", {"Fx"}));
    const int32_t roaming = int32_t(Call("part_system_create"));
    Call("part_system_depth", {double(roaming), 25});
    UpdateActiveLists();

    Go(1);
    EXPECT_FALSE(ParticleSystem_Exists(local));
    ASSERT_NE(LayerOf(kept), nullptr);
    EXPECT_EQ(LayerOf(kept)->id, 20);  // the layer of the same name, any case
    ASSERT_NE(LayerOf(roaming), nullptr);
    EXPECT_TRUE(LayerOf(roaming)->dynamic);
    EXPECT_EQ(LayerOf(roaming)->depth, 25);
    EXPECT_EQ(Call("part_system_create"), local);  // its index is free again
    Call("part_system_destroy", {double(local)});

    Go(2);  // no "Fx" here: made at the system's depth
    CLayer* made = LayerOf(kept);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "fx");
    EXPECT_FALSE(made->dynamic);
    EXPECT_EQ(made->depth, 300);
    EXPECT_TRUE(g_ParticleState.savedLayerNames.empty());
}

TEST_F(ParticleRoomTest, TheStepUpdatesSystemsAfterTheEndStepAndShutdownFreesThem)
{
    Start();
    const double s = Call("part_system_create");
    const double t = Call("part_type_create");
    Call("part_type_speed", {t, 2, 2, 0, 0});
    Call("part_emitter_create", {s});
    Call("part_particles_create", {s, 0, 0, t, 4});
    run.Step(2);
    ASSERT_EQ(Call("part_particles_count", {s}), 4);
    EXPECT_EQ(ParticleSystem_Get(0)->particles[0].age, 2);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(0)->particles[0].x, 4);
    run.End();
    EXPECT_EQ(ParticleSystem_Count(), 0);
    EXPECT_EQ(ParticleType_Count(), 0);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 0);
}

}  // namespace
