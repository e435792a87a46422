// The soft-body particle system of a physics world: storage and its
// parameters, marking and removal with renumbering, groups, and scenes
// stepped at 60 Hz (water in a cup, a wall ring, a floating box).
#include "physics/Physics.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/particles/ParticleSystem.h"

#include "support/RuntimeErrorCapture.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using physicstest::DebugChecks;
using testsupport::ErrorOf;

namespace {
namespace particle_system_test {

// Used to feed NaN and infinity to the setters and to particle and group creation.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A destruction listener that records each reported group and particle, and tries to create a
// particle from inside each particle report so the test can see what creation returns during
// removal.
struct Recorder final : b2ParticleDestructionListener {
    std::vector<int32_t> particles;
    std::vector<b2ParticleGroup*> groups;
    std::vector<int32_t> madeMeanwhile;  // what creating from inside the removal gave
    void SayGoodbye(b2ParticleGroup* group) override { groups.push_back(group); }
    void SayGoodbye(b2ParticleSystem* system, int32_t index) override
    {
        particles.push_back(index);
        b2ParticleDef def;
        // A default def; madeMeanwhile keeps the returned index, which the test expects to be -1
        // while the step runs.
        madeMeanwhile.push_back(system->CreateParticle(def));
    }
};

// A world at 60 steps a second whose frames are one library step each.
struct Scene {
    CPhysicsWorld world{1.0f, 60};
    b2ParticleSystem& ps = *world.ParticleSystem();
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            world.Step(60);
    }
    // Reads the position buffer at call time with no range check.
    b2Vec2 Position(int32_t i) const { return ps.GetPositionBuffer()[i]; }
};

// Creates one particle with the given flags and user-data tag and returns its index, or -1 if
// creation is refused.
int32_t Make(b2ParticleSystem& ps, float x, float y, uint32_t flags = 0, intptr_t tag = 0)
{
    b2ParticleDef def;
    def.flags = flags;
    def.position.Set(x, y);
    def.userData = tag;
    return ps.CreateParticle(def);
}

// Creates a box group centred at (x, y); the def points to the local shape, which lives until
// CreateParticleGroup returns.
b2ParticleGroup* BoxGroup(b2ParticleSystem& ps, float x, float y, float halfW, float halfH, intptr_t tag = 0,
                          uint32_t flags = 0)
{
    b2PolygonShape shape;
    shape.SetAsBox(halfW, halfH);
    b2ParticleGroupDef def;
    def.flags = flags;
    def.position.Set(x, y);
    def.shape = &shape;
    def.userData = tag;
    return ps.CreateParticleGroup(def);
}

// A static cup open at the top: inside x in (-1, 1), floor at y = 0 (y grows downward).
b2Body* Cup(CPhysicsWorld& world)
{
    b2BodyDef bd;
    b2Body* cup = world.LibraryWorld()->CreateBody(&bd);
    b2PolygonShape part;
    // The floor spans y 0 to 0.2 and x -1.2 to 1.2.
    part.SetAsBox(1.2f, 0.1f, b2Vec2(0.0f, 0.1f), 0.0f);
    cup->CreateFixture(&part, 0.0f);
    // Each wall is 0.2 wide and centred at x ±1.1, so its inner face is at ±1.0; it rises from y 0
    // to y -4.
    part.SetAsBox(0.1f, 2.0f, b2Vec2(-1.1f, -2.0f), 0.0f);
    cup->CreateFixture(&part, 0.0f);
    part.SetAsBox(0.1f, 2.0f, b2Vec2(1.1f, -2.0f), 0.0f);
    cup->CreateFixture(&part, 0.0f);
    return cup;
}

float MinPairDistance(const b2ParticleSystem& ps, uint32_t skipFlags = 0)
{
    // With fewer than two counted particles the result stays at the float maximum.
    float best = std::numeric_limits<float>::max();
    const b2Vec2* p = ps.GetPositionBuffer();
    const uint32_t* f = ps.GetFlagsBuffer();
    for (int32_t i = 0; i < ps.GetParticleCount(); ++i)
        for (int32_t j = i + 1; j < ps.GetParticleCount(); ++j)
            if (!((f[i] | f[j]) & skipFlags)) best = std::min(best, b2Distance(p[i], p[j]));
    return best;
}

// The highest particle (least y) of each column of the given width that holds any.
std::vector<float> SurfaceTops(const b2ParticleSystem& ps, float left, float right, float width)
{
    std::map<int, float> tops;
    for (int32_t i = 0; i < ps.GetParticleCount(); ++i) {
        const b2Vec2 p = ps.GetPositionBuffer()[i];
        if (p.x < left || p.x > right) continue;
        // Columns are counted from left: with left -1 and width 0.2, x -0.95 is column 0 and x
        // 0.95 is column 9; a particle exactly at right falls into one extra column.
        const int column = int(std::floor((p.x - left) / width));
        auto it = tops.find(column);
        if (it == tops.end() || p.y < it->second) tops[column] = p.y;
    }
    std::vector<float> out;
    // std::map iterates in ascending column order, so the output runs left to right, and empty
    // columns are left out instead of given a value.
    for (auto& [column, top] : tops)
        out.push_back(top);
    return out;
}

TEST(ParticleSystem, ParametersDefaultAndRefuseValuesThatWouldBreakTheSolver)
{
    Scene s;
    // A maximum of 0 sets no limit, as the creation test shows by lifting a limit with 0.
    EXPECT_EQ(s.ps.GetMaxParticleCount(), 0);
    EXPECT_EQ(s.ps.GetRadius(), 1.0f);
    EXPECT_EQ(s.ps.GetDensity(), 1.0f);
    EXPECT_EQ(s.ps.GetDamping(), 1.0f);
    EXPECT_EQ(s.ps.GetGravityScale(), 1.0f);
    // Particle mass is density times the squared spacing: radius 1 gives spacing 1.5 and mass
    // 2.25, and radius 0.1 gives the 0.0225 used in the group test.
    EXPECT_FLOAT_EQ(s.ps.GetParticleMass(), 1.5f * 1.5f);

    s.ps.SetRadius(0.25f);
    s.ps.SetDensity(2.0f);
    s.ps.SetDamping(0.5f);
    s.ps.SetGravityScale(-3.0f);
    s.ps.SetMaxParticleCount(7);
    // Each case pairs a call with an invalid value and the check text expected when debug checks
    // are on.
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* check;
    };
    const Case cases[] = {
        {"zero radius", [&] { s.ps.SetRadius(0.0f); }, "b2IsValid(radius) && radius > 0.0f "},
        {"negative radius", [&] { s.ps.SetRadius(-1.0f); }, "b2IsValid(radius) && radius > 0.0f "},
        {"NaN radius", [&] { s.ps.SetRadius(kNaN); }, "b2IsValid(radius) && radius > 0.0f "},
        {"infinite radius", [&] { s.ps.SetRadius(kInf); }, "b2IsValid(radius) && radius > 0.0f "},
        {"negative density", [&] { s.ps.SetDensity(-0.5f); }, "b2IsValid(density) && density >= 0.0f "},
        {"NaN density", [&] { s.ps.SetDensity(kNaN); }, "b2IsValid(density) && density >= 0.0f "},
        {"negative damping", [&] { s.ps.SetDamping(-1.0f); }, "b2IsValid(damping) && damping >= 0.0f "},
        {"infinite damping", [&] { s.ps.SetDamping(kInf); }, "b2IsValid(damping) && damping >= 0.0f "},
        {"NaN gravity scale", [&] { s.ps.SetGravityScale(kNaN); }, "b2IsValid(gravityScale) "},
        {"negative maximum count", [&] { s.ps.SetMaxParticleCount(-1); }, "count >= 0 "},
    };
    for (const Case& c : cases) {
        // The same call is made twice: first without checks, expecting no message, then inside the
        // DebugChecks scope, which lasts only to the end of this pass of the loop.
        EXPECT_EQ(ErrorOf(c.call), "") << c.what << ": silent outside debug mode";
        DebugChecks debug;
        EXPECT_EQ(ErrorOf(c.call), c.check) << c.what;
    }
    // No refused value changed a setting, so the values set before the cases still hold.
    EXPECT_EQ(s.ps.GetRadius(), 0.25f);
    EXPECT_EQ(s.ps.GetDensity(), 2.0f);
    EXPECT_EQ(s.ps.GetDamping(), 0.5f);
    EXPECT_EQ(s.ps.GetGravityScale(), -3.0f);
    EXPECT_EQ(s.ps.GetMaxParticleCount(), 7);
    // Density 0 is allowed: massless particles still move and keep off fixtures.
    s.ps.SetDensity(0.0f);
    Cup(s.world);
    Make(s.ps, 0.0f, -0.5f);
    s.Frames(60);
    EXPECT_TRUE(std::isfinite(s.Position(0).y));
    // A y below 0 means the particle still sits above the cup floor after a second.
    EXPECT_LT(s.Position(0).y, 0.0f);
}

TEST(ParticleSystem, CreationStopsAtTheMaximumCountAndRefusesNonFiniteValues)
{
    Scene s;
    s.ps.SetMaxParticleCount(3);
    b2ParticleDef def;
    def.flags = 0x8000u;  // bits without a meaning are kept
    def.color = {10, 20, 30, 40};
    def.userData = -5;
    def.position.Set(1.0f, 2.0f);
    def.velocity.Set(3.0f, 4.0f);
    // Every field of the def is stored, including flag bits with no meaning; a single particle has
    // no group.
    EXPECT_EQ(s.ps.CreateParticle(def), 0);
    EXPECT_EQ(s.ps.GetFlagsBuffer()[0], 0x8000u);
    EXPECT_EQ(s.ps.GetColorBuffer()[0].b, 30);
    EXPECT_EQ(s.ps.GetUserDataBuffer()[0], -5);
    EXPECT_EQ(s.ps.GetVelocityBuffer()[0], b2Vec2(3.0f, 4.0f));
    EXPECT_EQ(s.ps.GetGroupBuffer()[0], nullptr);
    def.position.Set(kNaN, 0.0f);
    // A non-finite position or velocity is refused with -1 and uses no index, so the next particle
    // still gets 1.
    EXPECT_EQ(s.ps.CreateParticle(def), -1);
    def.position.Set(0.0f, 0.0f);
    def.velocity.Set(0.0f, kInf);
    EXPECT_EQ(s.ps.CreateParticle(def), -1);
    EXPECT_EQ(Make(s.ps, 0, 0), 1);
    EXPECT_EQ(Make(s.ps, 0, 0), 2);
    // The fourth particle would pass the maximum of 3 and is refused.
    EXPECT_EQ(Make(s.ps, 0, 0), -1);
    EXPECT_EQ(s.ps.GetParticleCount(), 3);
    s.ps.SetMaxParticleCount(0);
    // Lifting the limit with 0 lets creation go on at the next index.
    EXPECT_EQ(Make(s.ps, 0, 0), 3);
}

TEST(ParticleSystem, MarkedParticlesGoAtTheNextStepAndTheListenerHearsOfThoseThatAskIt)
{
    Scene s;
    s.world.SetGravity(0.0f, 0.0f);
    s.ps.SetRadius(0.1f);
    Recorder recorder;
    s.ps.SetDestructionListener(&recorder);
    // Twelve particles 1 m apart, tagged by their first index.
    for (int i = 0; i < 12; ++i)
        Make(s.ps, float(i), 0.0f, 0, 100 + i);
    // Particles 1, 4 and 6 are marked for removal and for a report; 2 and 9 are only marked, so
    // they go without one.
    for (int i : {1, 4, 6})
        s.ps.GetFlagsBuffer()[i] |= b2_zombieParticle | b2_destructionListener;
    for (int i : {2, 9})
        s.ps.GetFlagsBuffer()[i] |= b2_zombieParticle;
    s.ps.DestroyParticle(99);  // out of range: ignored
    s.ps.DestroyParticle(-1);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    // The circle at x = 11 covers only particle 11, and true asks for its removal to be reported.
    EXPECT_EQ(s.ps.DestroyParticlesInShape(circle, b2Transform(b2Vec2(11.0f, 0.0f), b2Rot(0.0f)), true), 1);
    // A polygon of fewer than three points covers nothing.
    b2PolygonShape empty;
    EXPECT_EQ(s.ps.DestroyParticlesInShape(empty, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)), true), 0);

    // Marking removes nothing yet; all twelve stay until the next step.
    EXPECT_EQ(s.ps.GetParticleCount(), 12);
    s.Frames(1);
    // Removing 1, 2, 4, 6, 9 and 11 leaves six.
    EXPECT_EQ(s.ps.GetParticleCount(), 6);
    // Only particles flagged for a report or destroyed with true are reported, in index order.
    EXPECT_EQ(recorder.particles, (std::vector<int32_t>{1, 4, 6, 11}));
    EXPECT_EQ(recorder.madeMeanwhile, (std::vector<int32_t>{-1, -1, -1, -1})) << "refused inside the step";
    std::vector<intptr_t> kept(s.ps.GetUserDataBuffer(), s.ps.GetUserDataBuffer() + 6);
    // The survivors close up in their old order, so their tags give their former indices.
    EXPECT_EQ(kept, (std::vector<intptr_t>{100, 103, 105, 107, 108, 110}));
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(s.Position(i).x, float(kept[size_t(i)] - 100)) << i;
    s.Frames(1);
    // A second step reports nothing again.
    EXPECT_EQ(recorder.particles.size(), 4u);
}

TEST(ParticleSystem, GroupsSampleTheirShapeAndReportMassCentreAndVelocities)
{
    Scene s;
    s.world.SetGravity(0.0f, 0.0f);
    s.ps.SetRadius(0.1f);  // stride 0.15
    b2PolygonShape shape;
    shape.SetAsBox(0.3f, 0.15f);  // grid points -0.3..0.3 by -0.15..0.15: 5 x 3
    b2ParticleGroupDef def;
    // Flag bits without a meaning are passed to every particle, and the group flags are kept as
    // given.
    def.flags = b2_wallParticle | 0x10000u;
    def.groupFlags = 0x80u;
    def.position.Set(5.0f, 2.0f);
    def.angle = 0.5f * b2_pi;
    def.linearVelocity.Set(1.0f, 0.0f);
    def.angularVelocity = 2.0f;
    def.color = {1, 2, 3, 4};
    def.userData = 7;
    def.shape = &shape;
    b2ParticleGroup* group = s.ps.CreateParticleGroup(def);
    ASSERT_NE(group, nullptr);
    // The 5 × 3 grid gives 15 particles, placed first in the buffer.
    ASSERT_EQ(group->GetParticleCount(), 15);
    EXPECT_EQ(group->GetBufferIndex(), 0);
    EXPECT_EQ(group->GetGroupFlags(), 0x80u);
    EXPECT_FLOAT_EQ(group->GetAngle(), 0.5f * b2_pi);
    for (int32_t i = 0; i < 15; ++i) {
        const b2Vec2 p = s.Position(i);
        const b2Vec2 r = p - def.position;
        // Turned a quarter: the box's long side now runs along y.
        EXPECT_LE(std::fabs(r.x), 0.15f + 1e-4f);
        EXPECT_LE(std::fabs(r.y), 0.3f + 1e-4f);
        const b2Vec2 v = s.ps.GetVelocityBuffer()[i];
        // Each velocity is the linear velocity plus ω × r, which in 2D is (-ω r.y, ω r.x); with ω
        // = 2 that gives (1 - 2 r.y, 2 r.x).
        EXPECT_NEAR(v.x, 1.0f - 2.0f * r.y, 1e-5f);
        EXPECT_NEAR(v.y, 2.0f * r.x, 1e-5f);
        EXPECT_EQ(s.ps.GetFlagsBuffer()[i], b2_wallParticle | 0x10000u);
        EXPECT_EQ(s.ps.GetColorBuffer()[i].a, 4);
        EXPECT_EQ(s.ps.GetUserDataBuffer()[i], 7);
        EXPECT_EQ(s.ps.GetGroupBuffer()[i], group);
    }
    // 15 particles of mass 0.0225 each: 0.3375.
    EXPECT_FLOAT_EQ(group->GetMass(), 15.0f * 0.15f * 0.15f);
    EXPECT_NEAR(group->GetCenter().x, 5.0f, 1e-5f);
    EXPECT_NEAR(group->GetCenter().y, 2.0f, 1e-5f);
    EXPECT_NEAR(group->GetLinearVelocity().x, 1.0f, 1e-5f);
    EXPECT_NEAR(group->GetAngularVelocity(), 2.0f, 1e-4f);
    // Inertia about the centre: 3 rows of 5 at 0.15 spacing.
    float inertia = 0.0f;
    // The sum of c² + r² over the grid is 30 + 10 = 40, so the loop yields 0.9, and times the
    // particle mass 0.0225 gives 0.02025.
    for (int c = -2; c <= 2; ++c)
        for (int r = -1; r <= 1; ++r)
            inertia += 0.0225f * float(c * c + r * r);
    EXPECT_NEAR(group->GetInertia(), inertia * 0.0225f, 1e-5f);

    // A circle, and shapes that cover nothing.
    b2CircleShape circle;
    circle.m_radius = 0.31f;  // grid points with i^2 + j^2 <= 4.27
    def.shape = &circle;
    def.flags = 0;
    // Radius over spacing is 0.31 / 0.15, about 2.07: the centre, 4 at distance 1, 4 diagonals and
    // 4 at distance 2 make 13.
    EXPECT_EQ(s.ps.CreateParticleGroup(def)->GetParticleCount(), 13);
    // A polygon with no vertices covers nothing, yet a group is still returned with no particles.
    b2PolygonShape two;
    def.shape = &two;
    b2ParticleGroup* none = s.ps.CreateParticleGroup(def);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetParticleCount(), 0);
    def.shape = nullptr;
    // A null shape also gives an empty group instead of null.
    EXPECT_EQ(s.ps.CreateParticleGroup(def)->GetParticleCount(), 0);
    // 15 from the box plus 13 from the circle.
    EXPECT_EQ(s.ps.GetParticleCount(), 28);
    // A group that never had particles is not dropped for being empty.
    s.Frames(1);
    // All four groups survive the step, including the two that are empty.
    EXPECT_EQ(s.ps.GetParticleGroupCount(), 4);

    def.shape = &circle;
    // A non-finite angle or linear velocity makes creation return null, and no group is added.
    for (float bad : {kNaN, kInf}) {
        def.angle = bad;
        EXPECT_EQ(s.ps.CreateParticleGroup(def), nullptr);
        def.angle = 0.0f;
        def.linearVelocity.Set(bad, 0.0f);
        EXPECT_EQ(s.ps.CreateParticleGroup(def), nullptr);
        def.linearVelocity.SetZero();
    }
    EXPECT_EQ(s.ps.GetParticleGroupCount(), 4);
}

TEST(ParticleSystem, AHugeGroupStopsAtTheParticleLimit)
{
    Scene s;
    b2PolygonShape huge;
    huge.SetAsBox(1e12f, 1e12f);
    b2ParticleGroupDef def;
    def.shape = &huge;
    // The one particle made first leaves room for 999 more under the maximum of 1000.
    s.ps.SetMaxParticleCount(1000);
    Make(s.ps, 0.0f, 0.0f);
    EXPECT_EQ(s.ps.CreateParticleGroup(def)->GetParticleCount(), 999);
    EXPECT_EQ(s.ps.GetParticleCount(), 1000);
    // When full, a group is still returned but holds no particles.
    EXPECT_EQ(s.ps.CreateParticleGroup(def)->GetParticleCount(), 0);

    // Without a maximum count the system stops at its own limit.
    Scene t;
    // Without a maximum, the group fills up to kGroupParticleCap, and after that even a single
    // particle is refused.
    EXPECT_EQ(t.ps.CreateParticleGroup(def)->GetParticleCount(), b2ParticleSystem::kGroupParticleCap);
    EXPECT_EQ(Make(t.ps, 0.0f, 0.0f), -1);
}

TEST(ParticleSystem, RemovalKeepsEveryGroupContiguousAndJoinKeepsBothSets)
{
    Scene s;
    s.world.SetGravity(0.0f, 0.0f);
    s.ps.SetRadius(0.1f);
    Recorder recorder;
    s.ps.SetDestructionListener(&recorder);
    b2ParticleGroup* g[3];
    for (int i = 0; i < 3; ++i)
        g[i] = BoxGroup(s.ps, 10.0f * float(i), 0.0f, 0.3f, 0.3f, 1 + i);  // 5 x 5 each, far apart
    Make(s.ps, 50.0f, 0.0f, 0, 99);  // one alone after the groups
    ASSERT_EQ(g[1]->GetParticleCount(), 25);
    // The middle row of the middle group.
    for (int32_t i = g[1]->GetBufferIndex() + 10; i < g[1]->GetBufferIndex() + 15; ++i)
        s.ps.DestroyParticle(i);
    s.Frames(1);
    // After the step the groups stay contiguous and in order: 0 to 24, 25 to 44 and 45 to 69, with
    // the lone particle at 70.
    const int counts[3] = {25, 20, 25};
    int32_t next = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g[i]->GetBufferIndex(), next) << i;
        EXPECT_EQ(g[i]->GetParticleCount(), counts[i]) << i;
        for (int32_t k = g[i]->GetBufferIndex(); k < g[i]->GetBufferIndex() + g[i]->GetParticleCount(); ++k) {
            EXPECT_EQ(s.ps.GetGroupBuffer()[k], g[i]);
            EXPECT_EQ(s.ps.GetUserDataBuffer()[k], 1 + i);
        }
        next += counts[i];
    }
    EXPECT_EQ(s.ps.GetUserDataBuffer()[next], 99);
    // Shrinking a group without emptying it reports no group.
    EXPECT_TRUE(recorder.groups.empty());

    // Join 2 into 0: the middle group and the lone particle move aside.
    auto positionsOf = [&](b2ParticleGroup* group) {
        std::vector<std::pair<float, float>> out;
        for (int32_t k = group->GetBufferIndex(); k < group->GetBufferIndex() + group->GetParticleCount(); ++k)
            out.emplace_back(s.Position(k).x, s.Position(k).y);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto expected = positionsOf(g[0]);
    const auto second = positionsOf(g[2]);
    expected.insert(expected.end(), second.begin(), second.end());
    std::sort(expected.begin(), expected.end());
    const auto middle = positionsOf(g[1]);
    // g[2] moves into g[0], which then holds 50 particles; the middle group moves to 50 to 69 and
    // the lone particle to 70.
    s.ps.JoinParticleGroups(g[0], g[2]);
    // Joining a group with itself changes nothing, and the group count stays at two.
    s.ps.JoinParticleGroups(g[0], g[0]);  // with itself: nothing
    ASSERT_EQ(s.ps.GetParticleGroupCount(), 2);
    EXPECT_EQ(g[0]->GetParticleCount(), 50);
    EXPECT_EQ(positionsOf(g[0]), expected);
    EXPECT_EQ(positionsOf(g[1]), middle);
    EXPECT_EQ(g[1]->GetBufferIndex(), 50);
    EXPECT_EQ(s.ps.GetUserDataBuffer()[70], 99);
    // Joining reports no destroyed group through the listener.
    EXPECT_TRUE(recorder.groups.empty());

    // Joining a later group into an earlier one's place works the other way round too.
    b2ParticleGroup* last = BoxGroup(s.ps, 30.0f, 0.0f, 0.15f, 0.15f, 5);  // 3 x 3
    // g[1]'s 20 particles move into the later group, making 29; the lone particle moves to 50 and
    // the joined group starts at 51.
    s.ps.JoinParticleGroups(last, g[1]);
    EXPECT_EQ(last->GetParticleCount(), 29);
    EXPECT_EQ(g[0]->GetBufferIndex(), 0);
    EXPECT_EQ(g[0]->GetParticleCount(), 50);
    EXPECT_EQ(s.ps.GetUserDataBuffer()[50], 99);
    EXPECT_EQ(last->GetBufferIndex(), 51);
    s.Frames(1);
    // The step keeps all 50 + 1 + 29 = 80 particles.
    EXPECT_EQ(s.ps.GetParticleCount(), 80);
}

TEST(ParticleSystem, AGroupEmptiedByDeletesIsDroppedAtTheNextStepWithOneNotice)
{
    Scene s;
    s.ps.SetRadius(0.1f);
    Recorder recorder;
    s.ps.SetDestructionListener(&recorder);
    b2ParticleGroup* automatic = BoxGroup(s.ps, 0.0f, 0.0f, 0.3f, 0.3f);
    b2PolygonShape shape;
    shape.SetAsBox(0.3f, 0.3f);
    b2ParticleGroupDef def;
    def.position.Set(5.0f, 0.0f);
    def.shape = &shape;
    def.destroyAutomatically = false;
    b2ParticleGroup* kept = s.ps.CreateParticleGroup(def);
    // The automatic group was created first, so indices 0 to 24 are its particles; they are
    // removed without a report.
    for (int32_t i = 0; i < automatic->GetParticleCount(); ++i)
        s.ps.DestroyParticle(i);
    // true reports each of kept's 25 particles, which are the 25 counted below.
    s.ps.DestroyParticlesInGroup(kept, true);
    s.Frames(1);
    // Only the group that is destroyed automatically is dropped and reported; the other stays,
    // though empty.
    EXPECT_EQ(recorder.groups, (std::vector<b2ParticleGroup*>{automatic}));
    EXPECT_EQ(recorder.particles.size(), 25u);
    ASSERT_EQ(s.ps.GetParticleGroupCount(), 1);
    EXPECT_EQ(s.ps.GetParticleGroup(0), kept);
    // Indices outside 0 to count - 1 give null.
    EXPECT_EQ(s.ps.GetParticleGroup(1), nullptr);
    EXPECT_EQ(s.ps.GetParticleGroup(-1), nullptr);
    EXPECT_EQ(kept->GetParticleCount(), 0);
    s.Frames(1);
    // A second step does not report the dropped group again.
    EXPECT_EQ(recorder.groups.size(), 1u);
}

TEST(ParticleSystem, WaterSettlesLevelInACup)
{
    Scene s;
    s.ps.SetRadius(0.05f);
    Cup(s.world);
    // The block spans x -0.9 to 0.1 and y -1.8 to -0.6, off to one side of the cup.
    BoxGroup(s.ps, -0.4f, -1.2f, 0.5f, 0.6f);  // a block to one side, well above the floor
    const int32_t count = s.ps.GetParticleCount();
    ASSERT_GT(count, 200);
    // 600 frames are ten seconds of settling.
    s.Frames(600);
    ASSERT_EQ(s.ps.GetParticleCount(), count);
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 p = s.Position(i);
        // Every particle must stay inside the cup: between the inner walls at ±1, above the floor
        // at 0 and below the wall tops at -4.
        ASSERT_TRUE(p.x > -1.0f && p.x < 1.0f && p.y < 0.0f && p.y > -4.0f) << i << ": " << p.x << ", " << p.y;
    }
    // No two particles may come closer than half the 0.1 diameter.
    EXPECT_GE(MinPairDistance(s.ps), 0.5f * 0.1f);
    const std::vector<float> tops = SurfaceTops(s.ps, -1.0f, 1.0f, 0.2f);
    // Ten 0.2-wide columns across x -1 to 1 must all hold water.
    ASSERT_EQ(tops.size(), 10u);  // spread over the whole floor
    const auto [low, high] = std::minmax_element(tops.begin(), tops.end());
    // The highest and lowest surface columns may differ by under 0.15.
    EXPECT_LT(*high - *low, 0.15f);
    float speed = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        speed = std::max(speed, s.ps.GetVelocityBuffer()[i].Length());
    EXPECT_LT(speed, 0.5f);
}

TEST(ParticleSystem, AWallRingHoldsWaterAndNeverMoves)
{
    Scene s;
    s.ps.SetRadius(0.05f);
    const float ring = 0.6f;
    // The circumference 2π × 0.6 ≈ 3.77 divided by the 0.075 spacing is about 50.3, so 51 wall
    // particles sit slightly closer than one spacing apart.
    const int wallCount = int(std::ceil(2.0f * b2_pi * ring / 0.075f));
    for (int k = 0; k < wallCount; ++k) {
        const float a = 2.0f * b2_pi * float(k) / float(wallCount);
        Make(s.ps, ring * std::cos(a), ring * std::sin(a), b2_wallParticle);
    }
    // The wall particles were made first, so indices 0 to wallCount - 1 are theirs.
    std::vector<b2Vec2> walls(s.ps.GetPositionBuffer(), s.ps.GetPositionBuffer() + wallCount);
    b2CircleShape blob;
    blob.m_radius = 0.4f;
    b2ParticleGroupDef def;
    def.shape = &blob;
    def.linearVelocity.Set(1.5f, 0.0f);  // thrown against the ring
    // The blob is centred on the origin, inside the ring, since def.position is left at its
    // default.
    s.ps.CreateParticleGroup(def);
    const int32_t count = s.ps.GetParticleCount();
    s.Frames(300);
    ASSERT_EQ(s.ps.GetParticleCount(), count);
    for (int k = 0; k < wallCount; ++k) {
        // Positions are compared exactly: wall particles must not move at all.
        EXPECT_EQ(s.Position(k), walls[size_t(k)]) << k;
        EXPECT_EQ(s.ps.GetVelocityBuffer()[k], b2Vec2(0.0f, 0.0f)) << k;
    }
    for (int32_t i = wallCount; i < count; ++i)
        ASSERT_LT(s.Position(i).Length(), ring) << i;
}

TEST(ParticleSystem, ABoxFloatsOnWaterAndTheWaterRises)
{
    // Fills the cup with a block of water spanning y -0.95 to -0.05, optionally drops a dynamic
    // box over its middle, and reports the water level and the box's lower edge after ten seconds.
    auto settle = [](bool withBox, float* level, float* boxBottom) {
        Scene s;
        s.ps.SetRadius(0.05f);
        Cup(s.world);
        BoxGroup(s.ps, 0.0f, -0.5f, 0.95f, 0.45f);
        b2Body* box = nullptr;
        if (withBox) box = physicstest::Box(s.world, b2_dynamicBody, 0.0f, -1.6f, 0.25f, 0.4f);
        s.Frames(600);
        const std::vector<float> tops = SurfaceTops(s.ps, -0.7f, 0.7f, 0.1f);
        // The level is the mean of the first and last occupied columns in x -0.7 to 0.7, the ones
        // farthest from a box at x = 0.
        float sum = 0.0f;
        for (float t : {tops.front(), tops.back()})
            sum += t;
        *level = sum / 2.0f;
        // The box's lower edge is taken as its position y plus 0.25.
        if (box != nullptr) *boxBottom = box->GetPosition().y + 0.25f;
    };
    float still = 0.0f, risen = 0.0f, bottom = 0.0f, unused = 0.0f;
    settle(false, &still, &unused);
    settle(true, &risen, &bottom);
    // A smaller y is higher, so a risen level must be at least 0.02 above the level without the
    // box.
    EXPECT_LT(risen, still - 0.02f) << "the water rises around the box";
    EXPECT_LT(bottom, -0.3f) << "the box floats well above the floor";
    EXPECT_GT(bottom, risen) << "and sits in the water";
}

TEST(ParticleSystem, MomentumIsKeptBetweenBodiesAndParticles)
{
    Scene s;
    s.world.SetGravity(0.0f, 0.0f);
    s.ps.SetRadius(0.05f);
    BoxGroup(s.ps, 0.0f, 0.0f, 0.5f, 0.5f);
    b2Body* box = physicstest::Box(s.world, b2_dynamicBody, -0.95f, 0.1f, 0.3f, 2.0f);
    box->SetLinearVelocity(b2Vec2(2.0f, 0.0f));
    // Total momentum is the box's mass times its velocity plus the summed particle velocities
    // times the single particle mass.
    auto momentum = [&] {
        b2Vec2 sum = box->GetMass() * box->GetLinearVelocity();
        for (int32_t i = 0; i < s.ps.GetParticleCount(); ++i)
            sum += s.ps.GetParticleMass() * s.ps.GetVelocityBuffer()[i];
        return sum;
    };
    const float start = momentum().x;
    for (int frame = 0; frame < 30; ++frame) {
        const b2Vec2 before = momentum();
        s.Frames(1);
        const b2Vec2 after = momentum();
        // Each frame may change either component by no more than 1% of the starting x momentum,
        // which is the box's alone since the water starts at rest.
        ASSERT_NEAR(after.x, before.x, 0.01f * std::fabs(start)) << frame;
        ASSERT_NEAR(after.y, before.y, 0.01f * std::fabs(start)) << frame;
    }
    // The box has pushed into the water and given it some of its speed.
    EXPECT_GT(s.ps.GetBodyContactCount(), 0);
    // The box started at 2 m/s and must have lost at least 0.1 of it to the water.
    EXPECT_LT(box->GetLinearVelocity().x, 1.9f);
}

TEST(ParticleSystem, ParticlesOnOneSpotPartWithoutNonFiniteValues)
{
    Scene s;
    s.world.SetGravity(0.0f, 0.0f);
    s.ps.SetRadius(0.1f);
    // Four particles on exactly the same spot give zero-length separations for the solver.
    for (int i = 0; i < 4; ++i)
        Make(s.ps, 1.0f, 1.0f);
    s.Frames(30);
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(std::isfinite(s.Position(i).x) && std::isfinite(s.Position(i).y));
    // After 30 frames all positions are finite and no two particles still coincide.
    EXPECT_GT(MinPairDistance(s.ps), 0.0f);
}

TEST(ParticleSystem, ParticlesRestOnEveryKindOfFixture)
{
    // Wide ground whose top is at y = 0 near x = 0, in each shape kind.
    struct Case {
        const char* what;
        std::function<void(b2Body*)> make;
    };
    // Each ground has its top at y = 0 near x = 0: a 200-radius circle centred at y = 200, and a
    // chain with ghost vertices beyond both ends.
    const Case cases[] = {
        {"polygon", [](b2Body* b) { b2PolygonShape s; s.SetAsBox(20.0f, 0.5f, b2Vec2(0.0f, 0.5f), 0.0f); b->CreateFixture(&s, 0.0f); }},
        {"circle", [](b2Body* b) { b2CircleShape s; s.m_radius = 200.0f; s.m_p.Set(0.0f, 200.0f); b->CreateFixture(&s, 0.0f); }},
        {"edge", [](b2Body* b) { b2EdgeShape s; s.SetTwoSided(b2Vec2(-20.0f, 0.0f), b2Vec2(20.0f, 0.0f)); b->CreateFixture(&s, 0.0f); }},
        {"chain", [](b2Body* b) {
             const b2Vec2 points[3] = {b2Vec2(-20.0f, 0.0f), b2Vec2(0.0f, 0.0f), b2Vec2(20.0f, 0.0f)};
             b2ChainShape s;
             s.CreateChain(points, 3, b2Vec2(-30.0f, 0.0f), b2Vec2(30.0f, 0.0f));
             b->CreateFixture(&s, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        Scene s;
        s.ps.SetRadius(0.05f);
        b2BodyDef bd;
        b2Body* ground = s.world.LibraryWorld()->CreateBody(&bd);
        c.make(ground);
        const b2Fixture* fixture = ground->GetFixtureList();
        // Polygons and circles have an inside that TestPoint can check; edges and chains have
        // none, so for them any particle below y = 0 counts as having gone through.
        const bool solid = fixture->GetType() == b2Shape::e_polygon || fixture->GetType() == b2Shape::e_circle;
        BoxGroup(s.ps, 0.0f, -0.5f, 0.2f, 0.2f);
        s.Frames(120);
        ASSERT_GT(s.ps.GetParticleCount(), 20) << c.what;
        // Starts above the block so the first particle near the middle replaces it; lowest ends as
        // the greatest y among particles with |x| under 0.5.
        float lowest = -1.0f;
        for (int32_t i = 0; i < s.ps.GetParticleCount(); ++i) {
            const b2Vec2 p = s.Position(i);
            EXPECT_FALSE(solid ? fixture->TestPoint(p) : p.y > 0.0f) << c.what << ": " << i << " went through";
            if (std::fabs(p.x) < 0.5f) lowest = std::max(lowest, p.y);
        }
        // The lowest middle particle must be within 0.1 of the ground top.
        EXPECT_GT(lowest, -0.1f) << c.what << ": the lowest rests on it";
        EXPECT_GT(s.ps.GetBodyContactCount(), 0) << c.what;
    }
}

}  // namespace particle_system_test
}  // namespace
