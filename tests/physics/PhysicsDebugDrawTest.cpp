// Debug drawing on the recording device: the library's drawing of a world
// under each debug flag, its colours, body frames, and one body's outline
// with its joints.
#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsTestUtil.h"

#include "graphics/DrawTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace physics_debug_draw_test {

constexpr float kScale = 0.1f;
constexpr float kOffset = 1.0f;  // where the primitives put a pixel's centre

class PhysicsDebugDrawTest : public DrawRecordingTest {
protected:
    CPhysicsWorld world{kScale, 60};

    b2Body* Box(b2BodyType type, float x, float y, float half) { return physicstest::Box(world, type, x, y, half); }
    // The vertices of every draw of one primitive kind.
    std::vector<EmittedVertex> Of(const std::vector<CRecordingDevice::DrawRecord>& draws, int32_t kind)
    {
        std::vector<EmittedVertex> out;
        for (const auto& d : draws)
            if (d.call.kind == kind) {
                std::vector<EmittedVertex> v = VerticesOf(d);
                out.insert(out.end(), v.begin(), v.end());
            }
        return out;
    }
};

// Flag 1 draws the shapes, 9 adds their bounding boxes, 16 and 32 select
// nothing; a 1 x 1 m box at (5, 5) m is 20 pixels wide around (50, 50).
TEST_F(PhysicsDebugDrawTest, FlagsSelectWhatTheWorldDraws)
{
    Box(b2_staticBody, 5, 5, 1);
    const struct {
        uint32_t flags;
        size_t triangles;  // vertices of the filled shapes
        size_t lines;      // vertices of outlines
    } cases[] = {{1, 6, 0}, {9, 6, 8}, {8, 0, 8}, {16, 0, 0}, {32, 0, 0}, {48, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        world.DrawDebug(c.flags);
        const auto draws = Flushed();
        const std::vector<EmittedVertex> filled = Of(draws, PRIM_TRIANGLELIST);
        EXPECT_EQ(filled.size(), c.triangles) << c.flags;
        EXPECT_EQ(Of(draws, PRIM_LINELIST).size(), c.lines) << c.flags;
        if (!filled.empty()) {
            const Extent e = ExtentOf(filled);
            EXPECT_NEAR(e.left, 40 + kOffset, 1e-3f);
            EXPECT_NEAR(e.right, 60 + kOffset, 1e-3f);
            EXPECT_NEAR(e.top, 40 + kOffset, 1e-3f);
            EXPECT_NEAR(e.bottom, 60 + kOffset, 1e-3f);
        }
    }
}

// Flag 4 draws each body's frame: red 0.4 m along its x axis, blue along
// its y axis (down the room at angle 0). Drawing keeps the draw alpha.
TEST_F(PhysicsDebugDrawTest, BodyFramesAreRedAndBlue)
{
    Box(b2_dynamicBody, 5, 5, 1);
    Draw_SetAlpha(0.5f);
    world.DrawDebug(4);
    const std::vector<EmittedVertex> v = Of(Flushed(), PRIM_LINELIST);
    ASSERT_EQ(v.size(), 4u);
    const uint32_t alpha = uint32_t(Draw_GetAlphaByte()) << 24;
    EXPECT_EQ(v[0].colour, alpha | 0x0000FFu);
    EXPECT_NEAR(v[0].x, 50 + kOffset, 1e-3f);
    EXPECT_NEAR(v[1].x, 54 + kOffset, 1e-3f);
    EXPECT_NEAR(v[1].y, 50 + kOffset, 1e-3f);
    EXPECT_EQ(v[2].colour, alpha | 0xFF0000u);
    EXPECT_NEAR(v[3].x, 50 + kOffset, 1e-3f);
    EXPECT_NEAR(v[3].y, 54 + kOffset, 1e-3f);
}

// Library colour components become bytes; 1.0 is 255, not 0.
TEST(PhysicsDebugColour, ComponentsBecomeBytes)
{
    const struct {
        b2Color colour;
        uint32_t word;
    } cases[] = {
        {b2Color(1, 1, 1), 0xFFFFFFu},     {b2Color(0.5f, 0.25f, 0), 0x004080u},
        {b2Color(0.999f, 0, 0), 0x0000FFu}, {b2Color(-0.5f, 2.0f, 0.9f), 0xE6FF00u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhysicsDebugRender::ColourOf(c.colour), c.word) << c.colour.r << " " << c.colour.g;
}

// One body: a circle around the body's position whatever its offset, the
// polygon turned with the body, a cross on a revolute anchor and the lines
// of a pulley, all in the current colour.
TEST_F(PhysicsDebugDrawTest, OneBodyWithItsJoints)
{
    b2Body* ground = Box(b2_staticBody, 0, 0, 0.5f);
    b2Body* body = Box(b2_dynamicBody, 5, 5, 1);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    circle.m_p.Set(2, 0);
    body->CreateFixture(&circle, 1.0f);
    body->SetTransform(body->GetPosition(), kPhysicsPi / 4);
    CPhysicsObject object(&world, body);
    Draw_SetColour(0x123456u);

    object.DebugDraw(1.0f / kScale);
    auto draws = Flushed();
    std::vector<EmittedVertex> lines = Of(draws, PRIM_LINELIST);
    ASSERT_EQ(lines.size(), 8u) << "the box's four sides";
    const Extent box = ExtentOf(lines);
    const float half = 10.0f * std::sqrt(2.0f);  // the box's corners stand on its diagonals
    EXPECT_NEAR(box.left, 50 - half + kOffset, 1e-2f);
    EXPECT_NEAR(box.top, 50 - half + kOffset, 1e-2f);
    std::vector<EmittedVertex> all;
    for (const auto& d : draws) {
        std::vector<EmittedVertex> v = VerticesOf(d);
        all.insert(all.end(), v.begin(), v.end());
    }
    std::vector<EmittedVertex> ring;
    for (const EmittedVertex& v : all) {
        EXPECT_EQ(v.colour & 0xFFFFFFu, 0x123456u);
        const float dx = v.x - 50 - kOffset, dy = v.y - 50 - kOffset;
        if (std::fabs(std::sqrt(dx * dx + dy * dy) - 5.0f) < 0.6f) ring.push_back(v);
    }
    EXPECT_GT(ring.size(), 8u) << "the circle around the body's position";

    world.CreateRevoluteJoint(ground, body, 60, 40, 0, 0, false, 0, 0, false, false);
    world.CreatePulleyJoint(body, ground, 50, 0, 100, 0, 0, 0, 0, 0, 1, false);
    body->DestroyFixture(body->GetFixtureList());  // the circle (fixtures list newest first)
    body->DestroyFixture(body->GetFixtureList());
    object.DebugDrawJoints(1.0f / kScale);
    lines = Of(Flushed(), PRIM_LINELIST);
    // Newest joint first: the pulley from this body's anchor to its ground
    // anchor and between the ground anchors, then the cross.
    ASSERT_EQ(lines.size(), 8u);
    const float expected[8][2] = {{50, 50}, {50, 0}, {50, 0}, {100, 0}, {58, 38}, {62, 42}, {58, 42}, {62, 38}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(lines[size_t(i)].x, expected[i][0] + kOffset, 1e-3f) << i;
        EXPECT_NEAR(lines[size_t(i)].y, expected[i][1] + kOffset, 1e-3f) << i;
    }
}

// Soft-body particles (no debug flag selects them): an outlined circle each,
// in its own colour.
TEST_F(PhysicsDebugDrawTest, ParticlesAreCirclesInTheirOwnColours)
{
    PhysicsDebugRender render(&world);
    const b2Vec2 centres[] = {b2Vec2(1, 1), b2Vec2(3, 2)};
    const uint32_t colours[] = {0x0000FFu, 0x00FF00u};
    render.DrawParticles(centres, 0.5f, colours, 2);
    const std::vector<EmittedVertex> all = AllVertices();
    ASSERT_FALSE(all.empty());
    for (const EmittedVertex& v : all) {
        const bool first = v.x < 20 + kOffset;
        const float cx = first ? 10 : 30, cy = first ? 10 : 20;
        EXPECT_NEAR(std::hypot(v.x - cx - kOffset, v.y - cy - kOffset), 5.0f, 0.1f);
        EXPECT_EQ(v.colour & 0xFFFFFFu, first ? 0x0000FFu : 0x00FF00u);
    }
}

}  // namespace physics_debug_draw_test
}  // namespace
