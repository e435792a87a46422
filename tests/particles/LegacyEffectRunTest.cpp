// The legacy screen effects in a running game: the pace of a 60 frames a
// second game, the systems' depths with and without layers, rain over the
// room, and the effect particles a new room removes.
#include "ParticleTestUtil.h"
#include "support/RunHarness.h"

#include "runner/FrameLoop.h"
#include "world/ParticleElements.h"
#include "world/Room.h"
#include "world/World.h"

#include <gtest/gtest.h>

using namespace kiln::test;

namespace {

using particletest::Call;

// Reads the effect state from the global particle state on every call, so the tests see the
// systems and types as the latest effect call left them.
const LegacyEffectState& Effects() { return g_ParticleState.effects; }

class LegacyEffectRunTest : public ::testing::Test {
protected:
    // Builds a game of two rooms that all run at the given speed. Major version 2 with layers, or
    // 1 without, decides whether the newer rules are on, which the last assertion checks.
    void Start(bool layers, int32_t speed)
    {
        HarnessGame game;
        game.header.majorVersion = layers ? 2 : 1;
        game.header.gameSpeed = float(speed);
        // Two rooms, so the layer test can move to room 1 and see what a room change does to the
        // effect systems.
        game.rooms.resize(2);
        for (HarnessRoom& room : game.rooms)
            room.speed = speed;
        if (layers) {
            datafile::RoomLayerRecord layer;
            layer.name = "Base";
            layer.id = 5;
            layer.depth = 0;
            game.rooms[0].layers = game.rooms[1].layers = {layer};
        }
        ASSERT_TRUE(run.Start(game));
        ASSERT_EQ(g_NewerRules, layers);
    }
    // Returns the depth of the layer that holds the system's element, or INT32_MIN when the system
    // is missing or has no element layer, so that case fails every depth comparison.
    static int32_t LayerDepthOf(int32_t system)
    {
        ParticleLayerInfo info;
        const ParticleSystem* s = ParticleSystem_Get(system);
        if (s == nullptr || !ParticleSystem_ElementLayer(s->elementId, system, &info)) return INT32_MIN;
        return info.depth;
    }
    RunHarness run;
};

TEST_F(LegacyEffectRunTest, SixtyFramesASecondHalvesSpeedsAndDoublesLives)
{
    Start(false, 60);
    g_FrameLoop.fps = 60;
    // A game speed of 60 measured at 60 gives factor 0.5, as in the speed factor table of the
    // other effect tests.
    EXPECT_EQ(LegacyEffect_SpeedFactor(), 0.5f);
    Call("effect_create_above", {0, 100, 100, 1, 0xFFFFFF});
    // Slot 2 is a medium explosion's first type. At factor 0.5 its base speed 4 becomes 2, its
    // increments -0.18 and 0.1 become -0.09 and 0.05, and its lives 12..17 double to 24..34.
    const ParticleType& first = *ParticleType_Get(Effects().types[2]);
    EXPECT_FLOAT_EQ(first.speedMin, 2.0f);
    EXPECT_FLOAT_EQ(first.speedIncrement, -0.09f);
    EXPECT_FLOAT_EQ(first.sizeIncrement, 0.05f);
    EXPECT_EQ(first.lifeMin, 24);
    EXPECT_EQ(first.lifeMax, 34);

    // Measured at 30 or less: the tables as they are.
    g_FrameLoop.fps = 30;
    // The next effect call rewrites the same type with factor 1, so the values return to their
    // tables.
    Call("effect_create_above", {0, 100, 100, 1, 0xFFFFFF});
    EXPECT_FLOAT_EQ(first.speedMin, 4.0f);
    EXPECT_EQ(first.lifeMax, 17);

    // Rain falls from just above the room over its width and a fifth of its
    // height in steps; snow from a little further left.
    Call("effect_create_above", {10, 0, 0, 1, 0xFFFFFF});
    const ParticleSystem& above = *ParticleSystem_Get(Effects().aboveSystem);
    // The two medium explosions above put 21 particles each before the rain: 42, then 5 raindrops.
    ASSERT_EQ(above.count, 42 + 5);
    for (int i = 42; i < above.count; ++i) {
        const Particle& p = above.particles[size_t(i)];
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LT(p.x, 640.0f * 1.2f);
        EXPECT_GE(p.y, -30.0f);
        EXPECT_LT(p.y, -10.0f);
        EXPECT_EQ(p.life, 96);  // 480 x 0.2
        EXPECT_EQ(p.direction, 260.0f);
    }
    // Snow at size 2 goes on the below system, which until now has held nothing.
    Call("effect_create_below", {11, 0, 0, 2, 0xFFFFFF});
    const ParticleSystem& below = *ParticleSystem_Get(Effects().belowSystem);
    ASSERT_EQ(below.count, 7);
    for (int i = 0; i < below.count; ++i) {
        EXPECT_GE(below.particles[size_t(i)].x, -60.0f);
        EXPECT_EQ(below.particles[size_t(i)].life, 240);
    }
}

TEST_F(LegacyEffectRunTest, WithoutLayersBelowAndAboveSitAtTheFarDepths)
{
    Start(false, 30);
    Call("effect_create_below", {1, 10, 10, 0, 0});
    EXPECT_EQ(ParticleSystem_Get(Effects().belowSystem)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(Effects().aboveSystem)->depth, -100000.0f);
    // The below system is the deepest one, so the legacy depth walk starts at 100000.
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), 100000.0f);
}

TEST_F(LegacyEffectRunTest, LayerGamesPutTheSystemsOnDynamicLayersAndANewRoomEmptiesThem)
{
    Start(true, 60);
    Call("effect_create_below", {7, 10, 10, 0, 0});
    Call("effect_create_above", {8, 10, 10, 0, 0});
    const int32_t below = Effects().belowSystem, above = Effects().aboveSystem;
    run.Step(1);  // the deferred depth moves
    // The systems sit on layers of their own, at 50 and -15000, not on the room's Base layer at
    // depth 0.
    EXPECT_EQ(LayerDepthOf(below), 50);
    EXPECT_EQ(LayerDepthOf(above), -15000);
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 1);
    EXPECT_EQ(ParticleSystem_ParticleCount(above), 1);

    // Setting PendingRoom asks for the room change, and the next step carries it out.
    PendingRoom = 1;
    run.Step(1);
    ASSERT_EQ(g_World.roomIndex, 1);
    // The room change keeps both systems and their ids and clears only their particles. The above
    // system also stays on its layer.
    EXPECT_EQ(Effects().belowSystem, below);
    EXPECT_EQ(Effects().aboveSystem, above);
    EXPECT_TRUE(ParticleSystem_Exists(below));
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(above), 0);
    EXPECT_EQ(LayerDepthOf(above), -15000);
}

}  // namespace
