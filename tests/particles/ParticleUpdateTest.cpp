// One update of a system: ageing, dying and spawning, motion with gravity and
// increments, streams, the automatic-update flag, and the cap that ends
// spawners feeding each other.
#include "ParticleTestUtil.h"

#include "support/RuntimeErrorCapture.h"

#include <cmath>

namespace {

// A system with one particle of a fresh type set up by the caller.
struct One {
    double system, type;
};

class ParticleUpdateTest : public ParticleTest {
protected:
    One Make(std::initializer_list<std::pair<const char*, std::vector<double>>> settings)
    {
        One o{Call("part_system_create"), Call("part_type_create")};
        for (const auto& [name, values] : settings) {
            std::vector<RValue> args{RValue_Real(o.type)};
            for (double v : values)
                args.push_back(RValue_Real(v));
            RValue r = testsupport::CallByName(name, int(args.size()), args.data());
            RValue_Free(&r);
        }
        Call("part_particles_create", {o.system, 0, 0, o.type, 1});
        return o;
    }
    void Update(const One& o, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Call("part_system_update", {o.system});
    }
    const Particle& First(const One& o) { return P(int32_t(o.system), 0); }
};

TEST_F(ParticleUpdateTest, AParticleOfLifeTenMovesNineTimesAndGoesAtTheTenth)
{
    One o = Make({{"part_type_life", {10, 10}}, {"part_type_speed", {1, 1, 0, 0}}});
    Update(o, 9);
    ASSERT_EQ(Call("part_particles_count", {o.system}), 1);
    EXPECT_EQ(First(o).age, 9);
    EXPECT_FLOAT_EQ(First(o).x, 9);
    EXPECT_FLOAT_EQ(First(o).xprevious, 8);
    Update(o);
    EXPECT_EQ(Call("part_particles_count", {o.system}), 0);

    // Life 0 or less: removed by the first update, never moved.
    One brief = Make({{"part_type_life", {0, 0}}, {"part_type_speed", {5, 5, 0, 0}}});
    Update(brief);
    EXPECT_EQ(Call("part_particles_count", {brief.system}), 0);
}

TEST_F(ParticleUpdateTest, GravityRecombinesTheMotionAndNormalisesTheDirection)
{
    One o = Make({{"part_type_speed", {3, 3, 0, 0}}, {"part_type_gravity", {0.5, 270}}});
    Update(o);
    EXPECT_NEAR(First(o).speed, std::sqrt(9.25), 1e-4);
    EXPECT_NEAR(First(o).direction, 350.5377, 1e-3);
    EXPECT_NEAR(First(o).x, 3, 1e-4);
    EXPECT_NEAR(First(o).y, 0.5, 1e-4);  // down the screen

    struct Case {
        const char* what;
        double speed, direction, gravity, gravityDirection;
        float wantDirection, wantSpeed;
    };
    for (const Case& c : {Case{"normalised with gravity", 1, 400, 0.5, 40, 40, 1.5f},
                          Case{"kept without gravity", 1, 400, 0, 40, 400, 1},
                          Case{"straight down", 0, 0, 2, 270, 270, 2},
                          Case{"straight up", 0, 0, 2, 90, 90, 2},
                          Case{"no motion left keeps the direction", 1, 0, -1, 0, 0, 0}}) {
        SCOPED_TRACE(c.what);
        One g = Make({{"part_type_speed", {c.speed, c.speed, 0, 0}},
                      {"part_type_direction", {c.direction, c.direction, 0, 0}},
                      {"part_type_gravity", {c.gravity, c.gravityDirection}}});
        Update(g);
        EXPECT_NEAR(First(g).direction, c.wantDirection, 1e-3);
        EXPECT_NEAR(First(g).speed, c.wantSpeed, 1e-5);
    }
}

TEST_F(ParticleUpdateTest, IncrementsApplyEveryUpdateAndSpeedStopsAtZero)
{
    One o = Make({{"part_type_speed", {1, 1, -0.4, 0}},
                  {"part_type_direction", {0, 0, 10, 0}},
                  {"part_type_orientation", {0, 0, 5, 0, 0}},
                  {"part_type_size", {1, 1, -0.3, 0}}});
    const float speeds[] = {0.6f, 0.2f, 0, 0};
    for (int i = 0; i < 4; ++i) {
        Update(o);
        EXPECT_NEAR(First(o).speed, speeds[i], 1e-6) << "update " << i + 1;
    }
    EXPECT_FLOAT_EQ(First(o).direction, 40);
    EXPECT_FLOAT_EQ(First(o).angle, 20);
    EXPECT_EQ(First(o).size, 0.0f);
}

// The wiggles bend the path by the particle's own phase without touching
// its stored direction and speed.
TEST_F(ParticleUpdateTest, WigglesBendThePathByThePhaseOfTheSeed)
{
    One o = Make({{"part_type_speed", {2, 2, 0, 0}}, {"part_type_direction", {0, 0, 0, 90}}});
    const int64_t seed = First(o).seed;
    Update(o);
    const auto tri = [](float f) { return (f > 2 ? 4 - f : f) - 1; };
    const float wd = tri(float((1 + 3 * seed) % 24) / 6.0f);
    const float m = wd * 90 * 3.1415927f / 180.0f;
    EXPECT_FLOAT_EQ(First(o).x, std::cos(m) * 2);
    EXPECT_FLOAT_EQ(First(o).y, -std::sin(m) * 2);
    EXPECT_EQ(First(o).direction, 0.0f);
    EXPECT_EQ(First(o).speed, 2.0f);
}

TEST_F(ParticleUpdateTest, SpawningOnStepAndOnDeath)
{
    One o = Make({{"part_type_life", {3, 3}}});
    const double child = Call("part_type_create");
    Call("part_type_life", {child, 100, 100});
    Call("part_type_step", {o.type, 2, child});
    Call("part_type_death", {o.type, 4, child});
    Update(o);  // two children, aged in the same pass
    EXPECT_EQ(Call("part_particles_count", {o.system}), 3);
    EXPECT_EQ(P(0, 1).age, 1);
    EXPECT_EQ(P(0, 1).type, child);
    Update(o, 2);  // 2 + 2 step children, then the parent dies with 4 more
    EXPECT_EQ(Call("part_particles_count", {o.system}), 2 + 2 + 4);
    EXPECT_EQ(P(0, 0).type, child);  // the parent is gone and the order kept

    // A step spawn of its own type is an error and makes nothing; on death
    // the own type is allowed.
    One self = Make({{"part_type_life", {2, 2}}});
    Call("part_type_step", {self.type, 1, self.type});
    EXPECT_EQ(testsupport::ErrorOf([&] { Update(self); }), "Error: a particle cannot spawn another of the same type");
    EXPECT_EQ(Call("part_particles_count", {self.system}), 1);
    Call("part_type_step", {self.type, 0, self.type});
    Call("part_type_death", {self.type, 1, self.type});
    Update(self);  // dies at age 2, replaced by one of its type, aged in the same pass
    ASSERT_EQ(Call("part_particles_count", {self.system}), 1);
    EXPECT_EQ(P(int32_t(self.system), 0).age, 1);

    // A missing spawn type writes the creation message for every spawn.
    Call("part_type_step", {self.type, 1, 77});
    Update(self);
    EXPECT_EQ(Lines("part_particles_create :: particle type does not exist!\n"), 1);
}

TEST_F(ParticleUpdateTest, ARuntimeErrorInThePassStillRemovesTheDead)
{
    // The first particle dies and spawns; the second raises the error.
    One o = Make({{"part_type_life", {1, 1}}});
    const double child = Call("part_type_create");
    Call("part_type_death", {o.type, 1, child});
    const double loop = Call("part_type_create");
    Call("part_type_step", {loop, 1, loop});
    Call("part_particles_create", {o.system, 0, 0, loop, 1});
    EXPECT_FALSE(testsupport::ErrorOf([&] { Update(o); }).empty());
    // No dead particle is left to die (and spawn) again.
    ASSERT_EQ(Call("part_particles_count", {o.system}), 2);
    EXPECT_EQ(P(0, 0).type, loop);
    EXPECT_EQ(P(0, 1).type, child);
}

TEST_F(ParticleUpdateTest, AParticleOfADestroyedTypeAgesAndDiesButNeverMoves)
{
    One o = Make({{"part_type_life", {2, 2}}, {"part_type_speed", {1, 1, 0, 0}}});
    Call("part_type_death", {o.type, 3, o.type});
    Call("part_type_destroy", {o.type});
    Update(o);
    EXPECT_EQ(First(o).x, 0.0f);
    EXPECT_EQ(First(o).age, 1);
    Update(o);
    EXPECT_EQ(Call("part_particles_count", {o.system}), 0);
}

TEST_F(ParticleUpdateTest, TheStepUpdatesOnlyAutomaticSystemsAndStreamsAfterTheMotion)
{
    One frozen = Make({{"part_type_speed", {1, 1, 0, 0}}});
    Call("part_system_automatic_update", {frozen.system, 0});
    ParticleSystem_UpdateAll();
    EXPECT_EQ(First(frozen).age, 0);
    Update(frozen);
    EXPECT_EQ(First(frozen).age, 1);

    // A stream of 3 with life 1: three new particles after every update, at
    // their birth positions, gone by the next one.
    const double s = Call("part_system_create");
    const double t = Call("part_type_create");
    Call("part_type_life", {t, 1, 1});
    Call("part_type_speed", {t, 4, 4, 0, 0});
    const double e = Call("part_emitter_create", {s});
    Call("part_emitter_region", {s, e, 10, 10, 20, 20, 0, 0});
    Call("part_emitter_stream", {s, e, t, 3});
    for (int step = 0; step < 3; ++step) {
        ParticleSystem_UpdateAll();
        ASSERT_EQ(Call("part_particles_count", {s}), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(P(int32_t(s), i).age, 0);
            EXPECT_EQ(P(int32_t(s), i).x, 10.0f);
        }
    }
    EXPECT_EQ(First(frozen).age, 1);
}

// Spawners feeding each other in one pass, and a type of life 1 spawning
// itself on death, stop at the cap with one line for the update.
TEST_F(ParticleUpdateTest, EndlessSpawnChainsStopAtTheCap)
{
    const double s = Call("part_system_create");
    const double a = Call("part_type_create");
    const double b = Call("part_type_create");
    Call("part_type_step", {a, 1, b});
    Call("part_type_step", {b, 1, a});
    Call("part_particles_create", {s, 0, 0, a, 1});
    Call("part_system_update", {s});
    EXPECT_EQ(Call("part_particles_count", {s}), double(kParticleSystemCap));
    ASSERT_EQ(console.debug.lines.size(), 1u);
    EXPECT_NE(console.debug.lines[0].find("not created"), std::string::npos);

    Call("part_system_clear", {s});
    const double phoenix = Call("part_type_create");
    Call("part_type_life", {phoenix, 1, 1});
    Call("part_type_death", {phoenix, 1, phoenix});
    Call("part_particles_create", {s, 0, 0, phoenix, 1});
    Call("part_system_update", {s});
    EXPECT_EQ(console.debug.lines.size(), 2u);
    EXPECT_LE(Call("part_particles_count", {s}), double(kParticleSystemCap));
}

// Script numbers at and past the int32 range: no overflow, the cap holds,
// and values within range keep the ordinary results.
TEST_F(ParticleUpdateTest, HugeAndNonFiniteArgumentsAreHandledSafely)
{
    const double s = Call("part_system_create");
    const double t = Call("part_type_create");
    Call("part_type_life", {t, 5, 5});
    struct Case {
        const char* what;
        double number;
        double count;  // particles after the call
        size_t lines;  // cap lines written
    };
    for (const Case& c : {Case{"int32 max", 2147483647.0, double(kParticleSystemCap), 1},
                          Case{"beyond int32", 1e12, 0, 0},  // the low 32 bits of 1e12 are negative
                          Case{"NaN", NAN, 0, 0},
                          Case{"infinite", INFINITY, 0, 0},
                          Case{"negative infinite", -INFINITY, 0, 0}}) {
        SCOPED_TRACE(c.what);
        Call("part_particles_clear", {s});
        console.debug.lines.clear();
        Call("part_particles_create", {s, 0, 0, t, c.number});
        EXPECT_EQ(Call("part_particles_count", {s}), c.count);
        EXPECT_EQ(console.debug.lines.size(), c.lines);
    }

    // Bursts and spawns of the least int32: a chance of one in 2^31.
    Call("part_particles_clear", {s});
    const double e = Call("part_emitter_create", {s});
    Call("part_emitter_burst", {s, e, t, -2147483648.0});
    Call("part_type_step", {t, -2147483648.0, 0});
    Call("part_type_death", {t, -2147483648.0, 0});
    Call("part_particles_create", {s, 0, 0, t, 3});
    Call("part_system_update", {s});
    EXPECT_LE(Call("part_particles_count", {s}), 4);

    // Non-finite motion and lives at the ends of the range.
    const double wild = Call("part_type_create");
    Call("part_type_speed", {wild, NAN, INFINITY, 1e38, 1e38});
    Call("part_type_direction", {wild, -INFINITY, 1e38, NAN, 1e30});
    Call("part_type_gravity", {wild, NAN, INFINITY});
    Call("part_type_life", {wild, -2147483648.0, 2147483647.0});
    Call("part_type_size", {wild, 1e38, INFINITY, -INFINITY, NAN});
    Call("part_type_colour3", {wild, -1, 2147483647.0, 1e20});
    Call("part_particles_create", {s, 1e38, -1e38, wild, 5});
    Call("part_system_update", {s});
    Call("part_system_depth", {s, 1e30});
    ParticleSystem_ApplyPendingDepthChanges();
    Call("part_system_depth", {s, NAN});
    ParticleSystem_ApplyPendingDepthChanges();
    EXPECT_TRUE(ParticleSystem_Exists(int32_t(s)));
}

}  // namespace
