// The legacy screen effects without a running room (f = 1): their two
// systems and 35 types made on first use, the tables of each kind, sizes,
// the speed factor's rule, and what game code may do to the shared systems
// and types.
#include "ParticleTestUtil.h"

#include <cmath>

namespace {
namespace legacy_effect_test {

const LegacyEffectState& Effects() { return g_ParticleState.effects; }
const ParticleType& EffectType(int slot) { return *ParticleType_Get(Effects().types[slot]); }
const ParticleSystem& Below() { return *ParticleSystem_Get(Effects().belowSystem); }
const ParticleSystem& Above() { return *ParticleSystem_Get(Effects().aboveSystem); }

TEST_F(ParticleTest, FirstEffectMakesTwoSystemsAndThirtyFiveTypesAfterTheGamesOwn)
{
    Call("part_system_create");
    Call("part_system_create");
    for (int i = 0; i < 3; ++i)
        Call("part_type_create");
    Call("effect_create_above", {12, 10, 10, 1, 0xFF});  // no such kind: only the preparation
    EXPECT_EQ(Effects().belowSystem, 2);
    EXPECT_EQ(Effects().aboveSystem, 3);
    EXPECT_EQ(ParticleType_Count(), 38);
    for (int i = 0; i < kLegacyEffectTypeCount; ++i)
        EXPECT_EQ(Effects().types[i], 3 + i);
    EXPECT_EQ(Below().count + Above().count, 0);
    // Games without layers: behind every instance above depth 100000, in
    // front of every one below -100000.
    EXPECT_EQ(Below().depth, 100000.0f);
    EXPECT_EQ(Above().depth, -100000.0f);

    // The next effect makes nothing new.
    Call("effect_create_below", {0, 50, 60, 0, 0x00FF00});
    EXPECT_EQ(ParticleSystem_Count(), 4);
    EXPECT_EQ(ParticleType_Count(), 38);
    // A small explosion: 20 particles in the colour of the call, one black,
    // on the below system.
    ASSERT_EQ(Below().count, 21);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(P(2, i).colour, 0x00FF00u);
    EXPECT_EQ(P(2, 20).colour, 0u);
    EXPECT_EQ(P(2, 20).type, 4);  // the small explosion's second type
    EXPECT_EQ(Above().count, 0);
}

TEST_F(ParticleTest, EffectTablesAtThirtyFramesAndSizesOutsideTheThreeAreMedium)
{
    EXPECT_EQ(LegacyEffect_SpeedFactor(), 1.0f);  // no room running
    Call("effect_create_above", {0, 0, 0, 5, 0xFFFFFF});  // size 5: medium
    const ParticleType& first = EffectType(2), &second = EffectType(3);
    EXPECT_EQ(first.shape, 10);
    EXPECT_FLOAT_EQ(first.sizeMin, 0.3f);
    EXPECT_FLOAT_EQ(first.sizeIncrement, 0.1f);
    EXPECT_FLOAT_EQ(first.speedMin, 4.0f);
    EXPECT_FLOAT_EQ(first.speedMax, 4.0f);
    EXPECT_FLOAT_EQ(first.speedIncrement, -0.18f);
    EXPECT_EQ(first.directionMax, 360.0f);
    EXPECT_EQ(first.orientationMax, 360.0f);
    EXPECT_FLOAT_EQ(first.alpha1, 0.6f);
    EXPECT_FLOAT_EQ(first.alpha2, 0.3f);
    EXPECT_EQ(first.alpha3, 0.0f);
    EXPECT_EQ(first.lifeMin, 12);
    EXPECT_EQ(first.lifeMax, 17);
    EXPECT_FLOAT_EQ(second.sizeIncrement, 0.2f);
    EXPECT_EQ(second.lifeMin, 17);
    EXPECT_EQ(second.speedMax, 0.0f);  // not named: kept
    EXPECT_EQ(Above().count, 21);

    // Ellipse, large: a ring half as high.
    Call("effect_create_above", {2, 0, 0, 2, 0});
    const ParticleType& ellipse = EffectType(11);
    EXPECT_EQ(ellipse.shape, 6);
    EXPECT_FLOAT_EQ(ellipse.sizeIncrement, 0.6f);
    EXPECT_EQ(ellipse.yscale, 0.5f);
    EXPECT_EQ(ellipse.lifeMin, 18);
    EXPECT_EQ(ellipse.lifeMax, 20);

    // A large firework uses the second of its three types.
    Call("part_particles_clear", {Effects().aboveSystem});
    Call("effect_create_above", {3, 0, 0, 2, 0});
    EXPECT_EQ(Above().count, 250);
    const ParticleType& firework = EffectType(13);
    EXPECT_EQ(firework.shape, 8);
    EXPECT_FLOAT_EQ(firework.speedMax, 8.0f);
    EXPECT_FLOAT_EQ(firework.gravity, 0.17f);
    EXPECT_EQ(firework.gravityDirection, 270.0f);
    EXPECT_EQ(EffectType(12).shape, 0);  // untouched
}

TEST_F(ParticleTest, MediumSmokeSpreadsFifteenLeftAndUpFourteenRightAndDown)
{
    Call("effect_create_below", {4, 100, 200, 1, 0x123456});
    ASSERT_EQ(Below().count, 11);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 11; ++i) {
        const Particle& p = P(Effects().belowSystem, i);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        EXPECT_EQ(p.x, std::floor(p.x));  // whole offsets
    }
    EXPECT_GE(minX, 85.0f);
    EXPECT_LE(maxX, 114.0f);
    EXPECT_GE(minY, 185.0f);
    EXPECT_LE(maxY, 214.0f);
    EXPECT_EQ(EffectType(16).speedMax, 0.0f);  // plain smoke does not move
    Call("effect_create_below", {5, 100, 200, 0, 0});
    EXPECT_EQ(Below().count, 11 + 6);
    EXPECT_EQ(EffectType(18).directionMin, 90.0f);
    EXPECT_FLOAT_EQ(EffectType(18).speedMin, 3.0f);
}

TEST_F(ParticleTest, RainAndSnowNeedARoomAndUnknownKindsMakeNothing)
{
    for (int kind : {10, 11, 12, -1})
        Call("effect_create_above", {kind, 10, 10, 2, 0});
    EXPECT_EQ(ParticleSystem_Count(), 2);
    EXPECT_EQ(ParticleType_Count(), 35);
    EXPECT_EQ(Above().count + Below().count, 0);
}

TEST_F(ParticleTest, SpeedFactorFollowsTheGameSpeedAndTheMeasuredRate)
{
    struct Row {
        int32_t game, measured;
        float f;
    };
    const Row rows[] = {
        {60, 60, 0.5f},        {30, 30, 1.0f},         {60, 30, 1.0f},  {30, 60, 1.0f},
        {66, 60, 30.0f / 66},  {72, 60, 0.5f},         {60, 45, 30.0f / 45}, {120, 118, 0.25f},
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(LegacyEffect_SpeedFactorOf(r.game, r.measured), r.f) << r.game << " " << r.measured;
}

TEST_F(ParticleTest, EffectsMakeAgainWhatGameCodeDestroyedAndLeaveTheGamesOwnAlone)
{
    Call("effect_create_below", {6, 0, 0, 0, 0});
    const int32_t below = Effects().belowSystem;
    const int32_t star = Effects().types[21];
    EXPECT_EQ(EffectType(21).shape, 4);

    // Game code destroys the below system and a type, then makes its own,
    // which take the freed slots.
    Call("part_system_destroy", {below});
    Call("part_type_destroy", {star});
    EXPECT_EQ(Call("part_system_create"), below);
    EXPECT_EQ(Call("part_type_create"), star);
    Call("part_particles_create", {below, 5, 5, star, 3});
    Call("part_type_size", {star, 2, 2, 0, 0});

    console.debug.lines.clear();
    Call("effect_create_below", {6, 0, 0, 0, 0});
    // A new below system; the game's system and type keep what they had.
    EXPECT_NE(Effects().belowSystem, below);
    EXPECT_EQ(Below().count, 0);
    EXPECT_EQ(ParticleSystem_Get(below)->count, 3);
    EXPECT_EQ(ParticleType_Get(star)->sizeMin, 2.0f);
    EXPECT_EQ(ParticleType_Get(star)->shape, 0);
    EXPECT_EQ(Lines("part_particles_create :: particle type does not exist!\n"), 1);
    Call("effect_clear");
    EXPECT_EQ(ParticleSystem_Get(below)->count, 3);

    // Other effect kinds still work; destroying every type makes them again.
    Call("effect_create_below", {7, 0, 0, 0, 0});
    EXPECT_EQ(Below().count, 1);
    ParticleType_DestroyAll();
    Call("effect_create_below", {6, 0, 0, 0, 0});
    EXPECT_EQ(ParticleType_Count(), 35);
    EXPECT_EQ(Below().count, 2);
    Call("effect_clear");
    EXPECT_EQ(Below().count, 0);
}

}  // namespace legacy_effect_test
}  // namespace
