// Particles born at a point or over an emitter's region: the draw order of a
// particle's random values, the counts and chances of creation, the region
// shapes and distributions, emitter slots and the console's messages.
#include "ParticleTestUtil.h"

#include <cmath>

namespace {

const std::string kNoSystem = "part_particles_create :: particle system does not exist!\n";
const std::string kNoType = "part_particles_create :: particle type does not exist!\n";

TEST_F(ParticleTest, CreationCountsAndMessages)
{
    const double s = Call("part_system_create");
    const double t = Call("part_type_create");
    Call("part_particles_create", {s, 0, 0, t, 0});
    Call("part_particles_create", {s, 0, 0, t, -3});
    EXPECT_EQ(Call("part_particles_count", {s}), 0);
    EXPECT_TRUE(console.debug.lines.empty());

    Call("part_particles_create", {s + 5, 0, 0, t + 9, 2});  // the system is checked first
    Call("part_particles_create", {s, 0, 0, t + 9, 2});
    EXPECT_EQ(Lines(kNoSystem), 1);
    EXPECT_EQ(Lines(kNoType), 1);
    EXPECT_EQ(Call("part_particles_count", {s}), 0);

    Call("part_particles_create", {s, 3, 4, t, 250});
    EXPECT_EQ(Call("part_particles_count", {s}), 250);
    EXPECT_EQ(ParticleSystem_Get(0)->particles.size(), 300u);  // grown 100 slots at a time
    EXPECT_EQ(P(0, 249).x, 3.0f);
    EXPECT_EQ(P(0, 249).yprevious, 4.0f);
    EXPECT_EQ(Call("part_particles_count", {-1}), 0);
    EXPECT_EQ(Call("part_particles_count", {7}), 0);
}

// Speed and life ranges of zero width draw nothing, so the first number goes
// to the direction; then the seed is drawn.
TEST_F(ParticleTest, AParticlesValuesAreDrawnInTheirFixedOrder)
{
    const double s = Call("part_system_create");
    const double t = Call("part_type_create");
    Call("part_type_speed", {t, 2, 2, 0, 0});
    Call("part_type_life", {t, 30, 30});
    Call("part_type_direction", {t, 0, 10, 0, 0});
    Call("part_type_size", {t, 1, 3, 0, 0});
    Random_SetSeed(99);
    const double direction = Random_Real(1) * 10;
    const double size = 1 + Random_Real(1) * 2;
    const uint32_t seed = Random_Int(100000);
    Random_SetSeed(99);
    Call("part_particles_create", {s, 0, 0, t, 1});
    const Particle& p = P(0, 0);
    EXPECT_EQ(p.speed, 2.0f);
    EXPECT_EQ(p.life, 30);
    EXPECT_EQ(p.direction, static_cast<float>(direction));
    EXPECT_EQ(p.size, static_cast<float>(size));
    EXPECT_EQ(p.seed, static_cast<int32_t>(seed));
    EXPECT_EQ(p.imageOffset, 0);
}

TEST_F(ParticleTest, TheGivenColourReplacesTheRulesUntilTheFirstUpdate)
{
    const double s = Call("part_system_create");
    const double one = Call("part_type_create");
    const double two = Call("part_type_create");
    Call("part_type_colour2", {two, 0xFF, 0xFF0000});
    Call("part_particles_create_colour", {s, 0, 0, one, 0x123456, 1});
    Call("part_particles_create_color", {s, 0, 0, two, 0x123456, 1});
    EXPECT_EQ(P(0, 0).colour, 0x123456u);
    EXPECT_EQ(P(0, 1).colour, 0x123456u);
    Call("part_system_update", {s});
    EXPECT_EQ(P(0, 0).colour, 0x123456u);
    EXPECT_NE(P(0, 1).colour, 0x123456u);
}

TEST_F(ParticleTest, EmittersReuseFreedSlotsAndCountThoseInUse)
{
    const double s = Call("part_system_create");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Call("part_emitter_create", {s}), i);
    Call("part_emitter_destroy", {s, 1});
    EXPECT_EQ(Call("part_emitter_exists", {s, 1}), 0);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 2);
    EXPECT_EQ(Call("part_emitter_create", {s}), 1);
    EXPECT_EQ(Call("part_emitter_exists", {s, 1}), 1);
    EXPECT_EQ(Call("part_emitter_create", {s + 1}), -1);
    EXPECT_EQ(Call("part_emitter_exists", {s, 3}), 0);
    EXPECT_EQ(Call("part_emitter_exists", {s, -1}), 0);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 3);

    // A stream stored in a slot not in use waits for the slot's next emitter,
    // which clears it.
    Call("part_emitter_destroy", {s, 2});
    Call("part_emitter_stream", {s, 2, 0, 5});
    EXPECT_EQ(ParticleSystem_Get(0)->emitters[2].number, 5);
    EXPECT_EQ(Call("part_emitter_create", {s}), 2);
    EXPECT_EQ(ParticleSystem_Get(0)->emitters[2].number, 0);

    Call("part_emitter_stream", {s, 7, 0, 5});
    Call("part_emitter_stream", {s + 3, 0, 0, 5});
    EXPECT_EQ(Lines("part_emitter_stream :: specified emitter does not exist\n"), 1);
    EXPECT_EQ(Lines("part_emitter_stream :: particle system does not exist!\n"), 1);

    // A second system's emitters, the system's clear and its destruction.
    const double other = Call("part_system_create");
    Call("part_emitter_create", {other});
    Call("part_system_clear", {s});
    EXPECT_EQ(ParticleEmitter_CountInUse(), 1);
    EXPECT_EQ(Call("part_emitter_exists", {s, 0}), 0);
    Call("part_system_destroy", {other});
    EXPECT_EQ(ParticleEmitter_CountInUse(), 0);
}

TEST_F(ParticleTest, ANegativeBurstMakesOneParticleWithTheChanceOfItsInverse)
{
    const double s = Call("part_system_create");
    const double t = Call("part_type_create");
    const double e = Call("part_emitter_create", {s});
    int made = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Random_SetSeed(seed);
        const bool due = Random_Int(4) == 0;
        Random_SetSeed(seed);
        const double before = Call("part_particles_count", {s});
        Call("part_emitter_burst", {s, e, t, -4});
        EXPECT_EQ(Call("part_particles_count", {s}) - before, due ? 1 : 0) << "seed " << seed;
        made += due;
    }
    EXPECT_GT(made, 0);  // the seeds reach both outcomes
    EXPECT_LT(made, 40);
}

// The positions of n particles burst from a fresh emitter with the region.
std::vector<std::pair<float, float>> BurstPositions(double xmax, double ymax, double shape, double distribution,
                                                    int n)
{
    Particles_Reset();
    const double s = ParticleSystem_Create(-1, true);
    const double t = ParticleType_Create();
    const double e = ParticleEmitter_Create(static_cast<int32_t>(s));
    ParticleEmitter_Region(int32_t(s), int32_t(e), 0, float(xmax), 0, float(ymax), int32_t(shape),
                           int32_t(distribution));
    ParticleEmitter_Burst(int32_t(s), int32_t(e), int32_t(t), n);
    std::vector<std::pair<float, float>> at;
    const ParticleSystem& system = *ParticleSystem_Get(int32_t(s));
    for (int32_t i = 0; i < system.count; ++i)
        at.emplace_back(system.particles[size_t(i)].x, system.particles[size_t(i)].y);
    return at;
}

TEST_F(ParticleTest, RegionsPlaceParticlesByTheirShapeAndDistribution)
{
    // Ellipse: nothing outside the inscribed circle, so the corners stay empty.
    for (const auto& [x, y] : BurstPositions(100, 100, EMITTER_ELLIPSE, DISTRIBUTION_LINEAR, 500))
        EXPECT_LE((x - 50) * (x - 50) + (y - 50) * (y - 50), 2500.01f);
    // Diamond: inside |x - 50| + |y - 50| <= 50.
    for (const auto& [x, y] : BurstPositions(100, 100, EMITTER_DIAMOND, DISTRIBUTION_GAUSSIAN, 500))
        EXPECT_LE(std::fabs(x - 50) + std::fabs(y - 50), 50.01f);
    // Line: on the segment from (0, 0) to (100, 50), with any distribution.
    for (double distribution : {0, 1, 2})
        for (const auto& [x, y] : BurstPositions(100, 50, EMITTER_LINE, distribution, 200)) {
            EXPECT_NEAR(y, x / 2, 1e-3);
            EXPECT_GE(x, 0);
            EXPECT_LE(x, 100);
        }

    // Near an edge: within 20 of a side of the 100 x 100 square. A uniform
    // rectangle puts 64% there; the gaussian gathers in the middle, the
    // inverse gaussian along the edges.
    const auto nearEdge = [](const std::vector<std::pair<float, float>>& at) {
        int n = 0;
        for (const auto& [x, y] : at)
            n += std::min({x, y, 100 - x, 100 - y}) < 20;
        return double(n) / double(at.size());
    };
    EXPECT_NEAR(nearEdge(BurstPositions(100, 100, EMITTER_RECTANGLE, DISTRIBUTION_LINEAR, 4000)), 0.64, 0.04);
    EXPECT_LT(nearEdge(BurstPositions(100, 100, EMITTER_RECTANGLE, DISTRIBUTION_GAUSSIAN, 4000)), 0.45);
    EXPECT_GT(nearEdge(BurstPositions(100, 100, EMITTER_RECTANGLE, DISTRIBUTION_INVERSE, 4000)), 0.8);
    // Any other shape or distribution acts as the uniform rectangle.
    EXPECT_NEAR(nearEdge(BurstPositions(100, 100, 9, -4, 4000)), 0.64, 0.04);
}

TEST_F(ParticleTest, ABurstOfAMissingTypeWritesOneMessagePerParticle)
{
    const double s = Call("part_system_create");
    const double t = Call("part_type_create");
    const double e = Call("part_emitter_create", {s});
    Call("part_type_destroy", {t});
    Call("part_emitter_burst", {s, e, t, 5});
    EXPECT_EQ(Lines(kNoType), 5);
    EXPECT_EQ(Call("part_particles_count", {s}), 0);
    // A missing emitter or system: nothing, and nothing written.
    Call("part_emitter_burst", {s, e + 1, t, 5});
    Call("part_emitter_burst", {s + 1, e, t, 5});
    EXPECT_EQ(console.debug.lines.size(), 5u);
}

}  // namespace
