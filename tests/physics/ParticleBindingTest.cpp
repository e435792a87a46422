// Particles bound to one another: springs and elastic triangles made with
// their group, viscous, powder, tensile and colour-mixing neighbours, and
// solid and rigid groups, each in a scene stepped at 60 Hz.
#include "physics/Physics.h"
#include "physics/particles/ParticleSystem.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace particle_binding_test {

struct Scene {
    CPhysicsWorld world{1.0f, 60};
    b2ParticleSystem& ps = *world.ParticleSystem();
    explicit Scene(bool gravity = true)
    {
        // Turning gravity off leaves the particles reacting only to each other and to the
        // velocities a test gives them.
        if (!gravity) world.SetGravity(0.0f, 0.0f);
        // The group shapes in these tests are sized against this spacing; the two-point box in the
        // spring test, for example, only holds two grid points at it.
        ps.SetRadius(0.05f);  // stride 0.075
    }
    void Frames(int n)
    {
        // Each frame is one call of world.Step(60), so 60 frames stand for one second.
        for (int i = 0; i < n; ++i)
            world.Step(60);
    }
    // Reads the position buffer at the moment of the call and does no range check, so callers keep
    // i below the particle count.
    b2Vec2 P(int32_t i) const { return ps.GetPositionBuffer()[i]; }
    b2ParticleGroup* Group(const b2Shape& shape, float x, float y, uint32_t flags, uint32_t groupFlags = 0,
                           b2ParticleColor color = {})
    {
        // The def holds only a pointer to the shape, so the shape must outlive this call; Box
        // keeps its shape on its own stack until Group returns.
        b2ParticleGroupDef def;
        def.flags = flags;
        def.groupFlags = groupFlags;
        def.position.Set(x, y);
        def.shape = &shape;
        def.color = color;
        return ps.CreateParticleGroup(def);
    }
    b2ParticleGroup* Box(float x, float y, float halfW, float halfH, uint32_t flags, uint32_t groupFlags = 0,
                         b2ParticleColor color = {})
    {
        // The box is centred on the local origin, so x and y give the centre of the group and
        // halfW and halfH its half extents.
        b2PolygonShape shape;
        shape.SetAsBox(halfW, halfH);
        return Group(shape, x, y, flags, groupFlags, color);
    }
    // A static floor with its top at y = 0 (y grows downward).
    void Floor(float angle = 0.0f)
    {
        b2BodyDef bd;
        b2PolygonShape shape;
        // Half height 0.5 shifted down by 0.5 spans y 0 to 1, which puts the top face at y = 0; a
        // non-zero angle tilts the whole body about its origin.
        shape.SetAsBox(20.0f, 0.5f, b2Vec2(0.0f, 0.5f), 0.0f);
        bd.angle = angle;
        world.LibraryWorld()->CreateBody(&bd)->CreateFixture(&shape, 0.0f);
    }
};

// With y growing downward, top holds the least y and bottom the greatest, so Height is bottom
// minus top.
struct Extent {
    float left, right, top, bottom;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
};

Extent ExtentOf(const Scene& s, const b2ParticleGroup* g)
{
    // Starts inside out so the first particle sets all four sides; a group with no particles
    // returns these values unchanged, with a negative width and height.
    Extent e{1e9f, -1e9f, 1e9f, -1e9f};
    // Relies on each group's particles filling one contiguous run of the buffer, from
    // GetBufferIndex for GetParticleCount entries.
    for (int32_t i = g->GetBufferIndex(); i < g->GetBufferIndex() + g->GetParticleCount(); ++i) {
        e.left = std::min(e.left, s.P(i).x);
        e.right = std::max(e.right, s.P(i).x);
        e.top = std::min(e.top, s.P(i).y);
        e.bottom = std::max(e.bottom, s.P(i).y);
    }
    return e;
}

TEST(ParticleBinding, ASpringPairPulledApartReturnsTowardItsRestLength)
{
    // Pushes the two particles apart at 1 m/s each, records the largest gap over 90 frames and the
    // final gap, and returns how many pairs the system built for the given flags.
    auto run = [](uint32_t flags, float* farthest, float* last) {
        Scene s(false);
        b2PolygonShape two;
        // Shifting the box by half the spacing makes it span x from -0.0625 to 0.1375, which holds
        // exactly two grid points.
        two.SetAsBox(0.1f, 0.01f, b2Vec2(0.0375f, 0.0f), 0.0f);  // grid points x = 0 and 0.075
        b2ParticleGroup* g = s.Group(two, 0.0f, 0.0f, flags);
        EXPECT_EQ(g->GetParticleCount(), 2);
        s.ps.GetVelocityBuffer()[0].Set(-1.0f, 0.0f);
        s.ps.GetVelocityBuffer()[1].Set(1.0f, 0.0f);
        *farthest = 0.0f;
        for (int frame = 0; frame < 90; ++frame) {
            s.Frames(1);
            *farthest = std::max(*farthest, b2Distance(s.P(0), s.P(1)));
        }
        *last = b2Distance(s.P(0), s.P(1));
        return s.ps.GetPairCount();
    };
    float farthest = 0.0f, last = 0.0f;
    // The spring flag gives the pair one bond; a peak above 0.085 means it stretched more than
    // 0.01 past the 0.075 rest length.
    EXPECT_EQ(run(b2_springParticle, &farthest, &last), 1);
    EXPECT_GT(farthest, 0.085f);
    // The final gap must sit within half the peak stretch of rest: with a peak of 0.1, |last -
    // 0.075| has to stay below 0.0125.
    EXPECT_LT(std::fabs(last - 0.075f), 0.5f * (farthest - 0.075f));
    float loose = 0.0f;
    // The water flag builds no pair, and farthest is reused here but not checked again.
    EXPECT_EQ(run(b2_waterParticle, &farthest, &loose), 0);
    EXPECT_GT(loose, 1.0f) << "without a spring they fly apart";
}

TEST(ParticleBinding, AnElasticBoxDroppedOnAFloorBouncesAndRegainsItsSquare)
{
    Scene s;
    s.Floor();
    // A 0.4 box centred 0.6 above the floor top has its lower edge about 0.4 above it.
    b2ParticleGroup* g = s.Box(0.0f, -0.6f, 0.2f, 0.2f, b2_elasticParticle);
    // The elastic flag builds its triangles when the group is created, before any step.
    EXPECT_GT(s.ps.GetTriadCount(), 0);
    const Extent before = ExtentOf(s, g);
    // Down onto the floor, squashed, back up, then at rest.
    bool landed = false, bounced = false;
    float flattest = 1.0f;
    for (int frame = 0; frame < 240; ++frame) {
        s.Frames(1);
        // A bottom within 1 cm of the floor top at y = 0 counts as landed.
        if (ExtentOf(s, g).bottom > -0.01f) landed = true;
        // A negative y velocity means moving up, and it only counts as a bounce once the box has
        // landed.
        if (landed && g->GetLinearVelocity().y < -0.05f) bounced = true;
        // The first value of 1.0 exceeds this box's height, so the first frame replaces it.
        flattest = std::min(flattest, ExtentOf(s, g).Height());
    }
    EXPECT_TRUE(bounced);
    EXPECT_LT(flattest, 0.8f * before.Height()) << "the landing squashes it";
    const Extent after = ExtentOf(s, g);
    // After 240 frames, or four seconds, width and height must be back within 5% of where they
    // started.
    EXPECT_NEAR(after.Width(), before.Width(), 0.05f * before.Width());
    EXPECT_NEAR(after.Height(), before.Height(), 0.05f * before.Height());
    EXPECT_LE(after.bottom, 0.0f);
}

TEST(ParticleBinding, ViscousWaterRunsDownASlopeSlowerThanPlainWater)
{
    auto front = [](uint32_t flags) {
        Scene s;
        // A rotation of 0.3 rad about the body origin makes the floor fall away to the right.
        s.Floor(0.3f);  // falls to the right
        b2ParticleGroup* g = s.Box(-1.0f, -0.6f, 0.2f, 0.2f, flags);
        s.Frames(90);
        // The right edge of the group serves as the front of the flow after 1.5 s.
        return ExtentOf(s, g).right;
    };
    EXPECT_LT(front(b2_viscousParticle), front(b2_waterParticle) - 0.1f);
}

TEST(ParticleBinding, PowderHeapsWhereWaterSpreads)
{
    auto shape = [](uint32_t flags, float* height, float* width) {
        Scene s;
        s.Floor();
        // A column 0.3 wide and 0.8 tall whose bottom sits 0.1 above the floor.
        b2ParticleGroup* g = s.Box(0.0f, -0.5f, 0.15f, 0.4f, flags);
        s.Frames(180);
        const Extent e = ExtentOf(s, g);
        *height = e.Height();
        *width = e.Width();
    };
    float powderHeight, powderWidth, waterHeight, waterWidth;
    shape(b2_powderParticle, &powderHeight, &powderWidth);
    shape(b2_waterParticle, &waterHeight, &waterWidth);
    // Powder must stand more than twice as tall as the water and end up narrower.
    EXPECT_GT(powderHeight, 2.0f * waterHeight);
    EXPECT_LT(powderWidth, waterWidth);
}

TEST(ParticleBinding, ATensileBlobWithoutGravityRoundsIntoADrop)
{
    // How far from the centre the outermost particle of each of 16 directions is.
    auto roundness = [](const Scene& s, const b2ParticleGroup* g) {
        // Splits the space around the group centre into 16 equal angular sectors, keeps the
        // farthest particle in each and returns farthest over nearest: about 1.41 for a square
        // (corner against mid-edge) and near 1 for a circle.
        const b2Vec2 c = g->GetCenter();
        std::vector<float> outer(16, 0.0f);
        for (int32_t i = g->GetBufferIndex(); i < g->GetBufferIndex() + g->GetParticleCount(); ++i) {
            const b2Vec2 d = s.P(i) - c;
            // atan2 gives -π to π, so adding π and scaling by 16 / 2π maps an angle to 0 to 16;
            // angle 0 lands in sector 8, and the min folds exactly π (16) into sector 15.
            const int sector = std::min(15, int((std::atan2(d.y, d.x) + b2_pi) / (2.0f * b2_pi) * 16.0f));
            outer[size_t(sector)] = std::max(outer[size_t(sector)], d.Length());
        }
        const auto [low, high] = std::minmax_element(outer.begin(), outer.end());
        // Every sector needs at least one particle, otherwise its entry stays 0 and the ratio
        // becomes infinite.
        return *high / *low;
    };
    Scene s(false);
    b2ParticleGroup* g = s.Box(0.0f, 0.0f, 0.4f, 0.4f, b2_tensileParticle);
    const float square = roundness(s, g);
    s.Frames(240);
    const float drop = roundness(s, g);
    EXPECT_GT(square, 1.3f);
    EXPECT_LT(drop, 1.15f);
    // The square starts about 0.8 wide, so the width limit checks that no particles break away.
    EXPECT_LT(ExtentOf(s, g).Width(), 1.2f) << "it holds together";
}

TEST(ParticleBinding, MixingNeighboursBlendColoursAndOthersKeepTheirs)
{
    // Two boxes meet near x = 0: red spans x -1 to 0, blue spans about -0.025 to 0.975; after 5
    // frames run counts particles holding both red and blue, and particles beyond |x| 0.5 whose
    // colour changed.
    auto run = [](uint32_t flags, int* purple, int* farChanged) {
        Scene s(false);
        b2ParticleGroup* red = s.Box(-0.5f, 0.0f, 0.5f, 0.2f, flags, 0, {255, 0, 0, 255});
        b2ParticleGroup* blue = s.Box(0.475f, 0.0f, 0.5f, 0.2f, flags, 0, {0, 0, 255, 128});
        s.Frames(5);
        *purple = 0;
        *farChanged = 0;
        for (const b2ParticleGroup* g : {red, blue})
            for (int32_t i = g->GetBufferIndex(); i < g->GetBufferIndex() + g->GetParticleCount(); ++i) {
                const b2ParticleColor c = s.ps.GetColorBuffer()[i];
                if (c.r > 0 && c.b > 0) ++*purple;
                const bool isRed = g == red;
                // Blue is recognised by its alpha of 128 as well, so a change in alpha also counts
                // as a change.
                const bool same = isRed ? (c.r == 255 && c.b == 0 && c.a == 255) : (c.r == 0 && c.b == 255 && c.a == 128);
                // Particles more than half a metre from the seam should not have touched the other
                // colour within 5 frames.
                if (std::fabs(s.P(i).x) > 0.5f && !same) ++*farChanged;
            }
    };
    int purple = 0, farChanged = 0;
    run(b2_colorMixingParticle, &purple, &farChanged);
    EXPECT_GT(purple, 10);
    EXPECT_EQ(farChanged, 0);
    // The variables from the first run are reused; only purple is checked for water.
    run(b2_waterParticle, &purple, &farChanged);
    EXPECT_EQ(purple, 0) << "without the flag colours stay";
}

TEST(ParticleBinding, ASolidGroupDroppedIntoAnotherKeepsItsParticlesOut)
{
    Scene s;
    s.Floor();
    // The pool rests on the floor, and the solid block is dropped into it from about 0.65 above
    // its surface.
    b2ParticleGroup* pool = s.Box(0.0f, -0.2f, 0.6f, 0.2f, b2_waterParticle);
    b2ParticleGroup* block = s.Box(0.0f, -1.0f, 0.15f, 0.15f, b2_waterParticle, b2_solidParticleGroup);
    s.Frames(180);
    float closest = 1e9f;
    for (int32_t i = pool->GetBufferIndex(); i < pool->GetBufferIndex() + pool->GetParticleCount(); ++i)
        for (int32_t j = block->GetBufferIndex(); j < block->GetBufferIndex() + block->GetParticleCount(); ++j)
            closest = std::min(closest, b2Distance(s.P(i), s.P(j)));
    // No pool particle may come nearer the block than half the 0.1 particle diameter.
    EXPECT_GT(closest, 0.5f * 0.1f);
    // Nothing of the pool sits inside the block's outline.
    const Extent e = ExtentOf(s, block);
    int inside = 0;
    for (int32_t i = pool->GetBufferIndex(); i < pool->GetBufferIndex() + pool->GetParticleCount(); ++i) {
        const b2Vec2 p = s.P(i);
        // The 0.05 margin leaves out pool particles that lie just at the block's edge.
        if (p.x > e.left + 0.05f && p.x < e.right - 0.05f && p.y > e.top + 0.05f && p.y < e.bottom - 0.05f) ++inside;
    }
    EXPECT_EQ(inside, 0);
}

TEST(ParticleBinding, ARigidBoxHittingAnEdgeKeepsItsShapeAndTurnsAsABody)
{
    Scene s;
    b2BodyDef bd;
    b2EdgeShape edge;
    // The box is centred over x = -0.1, so it lands on the end of the edge with nothing under its
    // left half.
    edge.SetTwoSided(b2Vec2(-0.1f, 0.0f), b2Vec2(3.0f, 0.0f));  // the box lands on its left end
    s.world.LibraryWorld()->CreateBody(&bd)->CreateFixture(&edge, 0.0f);
    b2ParticleGroup* g = s.Box(-0.1f, -0.5f, 0.2f, 0.2f, b2_waterParticle, b2_rigidParticleGroup);
    const int32_t n = g->GetParticleCount();
    // The rigid box is the only group, so buffer indices 0 to n-1 are its particles.
    std::vector<b2Vec2> start(s.ps.GetPositionBuffer(), s.ps.GetPositionBuffer() + n);
    s.Frames(90);
    float worst = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            worst = std::max(worst, std::fabs(b2Distance(s.P(i), s.P(j)) - b2Distance(start[size_t(i)], start[size_t(j)])));
    EXPECT_LT(worst, 0.01f) << "no deformation";
    // It tipped over the edge's end, and the group's angle says how far.
    const b2Vec2 was = start[size_t(n - 1)] - start[0], now = s.P(n - 1) - s.P(0);
    // Gives the signed angle from was to now: was (1, 0) and now (0, 1) give cross 1 and dot 0, so
    // π/2.
    const float turned = std::atan2(b2Cross(was, now), b2Dot(was, now));
    EXPECT_GT(std::fabs(turned), 0.1f);
    // The group's own angle must match the measured turn within 0.02 rad, and its position must
    // match its centre of mass.
    EXPECT_NEAR(g->GetAngle(), turned, 0.02f);
    EXPECT_NEAR(g->GetPosition().x, g->GetCenter().x, 0.02f);
}

TEST(ParticleBinding, FlagsWrittenLaterActFromTheNextStep)
{
    auto spread = [](bool viscous) {
        Scene s(false);
        b2ParticleGroup* g = s.Box(0.0f, 0.0f, 0.2f, 0.2f, b2_waterParticle);
        for (int32_t i = 0; i < g->GetParticleCount(); ++i)
            s.ps.GetVelocityBuffer()[i].Set(float(i % 2) - 0.5f, 0.0f);  // neighbours moving apart
        if (viscous)
            for (int32_t i = 0; i < g->GetParticleCount(); ++i)
                s.ps.GetFlagsBuffer()[i] |= b2_viscousParticle;
        s.Frames(1);
        float sum = 0.0f;
        for (int32_t i = 0; i < g->GetParticleCount(); ++i)
            sum += std::fabs(s.ps.GetVelocityBuffer()[i].x);
        return sum;
    };
    // One step with the flag must cut the summed horizontal speed by more than a fifth.
    EXPECT_LT(spread(true), 0.8f * spread(false));
}

TEST(ParticleBinding, RemovedParticlesTakeTheirSpringsAndTrianglesAlongThroughJoins)
{
    Scene s(false);
    // 3 x 3: 12 springs, 8 triangles; the middle particle is in 4 springs and 6 triangles.
    b2ParticleGroup* a = s.Box(0.0f, 0.0f, 0.08f, 0.08f, b2_springParticle | b2_elasticParticle);
    b2ParticleGroup* b = s.Box(2.0f, 0.0f, 0.08f, 0.08f, b2_springParticle | b2_elasticParticle);
    ASSERT_EQ(a->GetParticleCount(), 9);
    // Two identical groups give 2 × 12 springs and 2 × 8 triangles.
    EXPECT_EQ(s.ps.GetPairCount(), 24);
    EXPECT_EQ(s.ps.GetTriadCount(), 16);
    // Index 4 of a 3 × 3 block is its middle particle.
    s.ps.DestroyParticle(a->GetBufferIndex() + 4);
    s.ps.DestroyParticle(b->GetBufferIndex() + 0);  // a corner: 2 springs, 1 triangle
    // The marked particles and their springs and triangles only go during the step.
    s.Frames(1);
    // 24 - 4 - 2 = 18 springs and 16 - 6 - 1 = 9 triangles are left.
    EXPECT_EQ(s.ps.GetPairCount(), 24 - 4 - 2);
    EXPECT_EQ(s.ps.GetTriadCount(), 16 - 6 - 1);
    // Joining moves a's 8 remaining particles into b, making 16, without adding or dropping
    // springs.
    s.ps.JoinParticleGroups(b, a);
    EXPECT_EQ(s.ps.GetPairCount(), 18);
    EXPECT_EQ(b->GetParticleCount(), 16);
    // The bonds still hold the shapes after the renumbering: each part stays as it was made.
    const std::vector<b2Vec2> before(s.ps.GetPositionBuffer(), s.ps.GetPositionBuffer() + 16);
    s.Frames(60);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_LT(b2Distance(s.P(i), before[size_t(i)]), 0.01f) << i;
    for (int32_t i = 0; i < 16; ++i)
        s.ps.DestroyParticle(i);
    s.Frames(2);
    EXPECT_EQ(s.ps.GetPairCount(), 0);
    EXPECT_EQ(s.ps.GetTriadCount(), 0);
    EXPECT_EQ(s.ps.GetParticleCount(), 0);
}

}  // namespace particle_binding_test
}  // namespace
