// The instance's collision shape: bounding boxes in both box conventions,
// and the point, rectangle, line, ellipse and instance tests with their
// edges, rotated rectangles, mask sprites and instances without a sprite.
#include "CollisionTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace instance_collision_test {

using namespace collisiontest;

class InstanceCollision : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(world.Load({Type("oThing")})); }
    bool Integer() const { return GetParam(); }

    BoxConvention convention{GetParam()};
    CollisionWorld world;
};

INSTANTIATE_TEST_SUITE_P(BothConventions, InstanceCollision, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("IntegerBoxes") : std::string("FractionalBoxes");
                         });

TEST_P(InstanceCollision, BoxesFollowOriginScaleAndAngle)
{
    struct Case {
        const char* what;
        int32_t w, h, ox, oy;
        float x, y, xscale, yscale, angle;
        Box4 fractional, integer;
    };
    const Case cases[] = {
        {"plain", 16, 16, 0, 0, 10, 10, 1, 1, 0, {10, 10, 26, 26}, {10, 10, 25, 25}},
        {"centred origin", 16, 16, 8, 8, 10, 10, 1, 1, 0, {2, 2, 18, 18}, {2, 2, 17, 17}},
        {"mirrored in x", 16, 16, 4, 0, 10, 10, -1, 1, 0, {-2, 10, 14, 26}, {-2, 10, 13, 25}},
        {"mirrored in both", 16, 8, 0, 0, 0, 0, -1, -2, 0, {-16, -16, 0, 0}, {-16, -16, -1, -1}},
        {"scaled", 16, 16, 0, 0, 0, 0, 2, 0.5f, 0, {0, 0, 32, 8}, {0, 0, 31, 7}},
        {"half pixels round to even", 3, 3, 0, 0, 0.5f, 1.5f, 1, 1, 0, {0.5f, 1.5f, 3.5f, 4.5f}, {0, 2, 3, 3}},
        // Whole-pixel boxes without width end one pixel before they start.
        {"zero scale", 16, 16, 0, 0, 5, 5, 0, 1, 0, {5, 5, 5, 21}, {5, 5, 4, 20}},
        // A quarter turn: 16 wide and 32 high, above the position.
        {"angle 90", 32, 16, 0, 0, 100, 100, 1, 1, 90, {100, 68, 116, 100}, {100, 68, 115, 99}},
        {"angle 45", 10, 10, 0, 0, 0, 0, 1, 1, 45, {0, -7.0710678f, 14.142136f, 7.0710678f}, {0, -7, 13, 6}},
    };
    for (const Case& c : cases) {
        CInstance* i = world.Make(0, c.x, c.y, AddBoxSprite(c.w, c.h, c.ox, c.oy));
        i->SetImageXScale(c.xscale);
        i->SetImageYScale(c.yscale);
        i->SetImageAngle(c.angle);
        const Box4 want = Integer() ? c.integer : c.fractional;
        const Box4 got = BoxOf(i);
        EXPECT_NEAR(got.l, want.l, 1e-4) << c.what;
        EXPECT_NEAR(got.t, want.t, 1e-4) << c.what;
        EXPECT_NEAR(got.r, want.r, 1e-4) << c.what;
        EXPECT_NEAR(got.b, want.b, 1e-4) << c.what;
        if (c.xscale != 0) {
            EXPECT_LE(got.l, got.r) << c.what;
        }
        EXPECT_FALSE(i->instanceFlags & INSTANCE_BBOX_DIRTY);
    }
}

TEST_P(InstanceCollision, AnInstanceWithoutSpriteIsAPointThatMeetsNothing)
{
    CInstance* bare = world.Make(0, 40, 50);
    const Box4 box = BoxOf(bare);
    EXPECT_EQ(box.l, 40);
    EXPECT_EQ(box.r, 40);
    EXPECT_EQ(box.t, 50);
    EXPECT_EQ(box.b, 50);
    EXPECT_FALSE(bare->Collision_Point(40, 50, false));
    EXPECT_FALSE(bare->Collision_Rectangle(0, 0, 100, 100, false));
    EXPECT_FALSE(bare->Collision_Line(0, 50, 100, 50, false));
    EXPECT_FALSE(bare->Collision_Ellipse(0, 0, 100, 100, false));
    CInstance* other = world.Make(0, 30, 40, AddBoxSprite(32, 32));
    EXPECT_FALSE(bare->Collision_Instance(other, true));
    EXPECT_FALSE(other->Collision_Instance(bare, true));
    // A sprite without frames meets nothing either.
    const int32_t frameless = AddBoxSprite(32, 32, 0, 0, BOX_RECTANGLE, 0);
    other->SetSpriteIndex(frameless);
    EXPECT_FALSE(other->Collision_Point(40, 50, false));
}

TEST_P(InstanceCollision, TheMaskSpriteDecidesTheShape)
{
    CInstance* i = world.Make(0, 100, 100, AddBoxSprite(8, 8));
    i->SetMaskIndex(AddBoxSprite(40, 20, 20, 10, BOX_ROTATED));
    const Box4 box = BoxOf(i);
    EXPECT_EQ(box.l, 80);
    EXPECT_EQ(box.t, 90);
    EXPECT_TRUE(i->Collision_Point(115, 105, false));
    // A mask that names no sprite: nothing, not the sprite.
    i->SetMaskIndex(999);
    EXPECT_FALSE(i->Collision_Point(101, 101, false));
}

TEST_P(InstanceCollision, PointEdgesFollowTheConvention)
{
    CInstance* i = world.Make(0, 10, 10, AddBoxSprite(16, 16));
    struct Case {
        float x, y;
        bool fractional, integer;
    };
    const Case cases[] = {
        {10, 10, true, true},        // left and top edges are inside
        {9.99f, 10, false, false},   // before the left edge
        {25.5f, 25.5f, true, true},  // the last pixel
        {26, 20, false, false},      // the right edge: outside, and one past the last pixel
        {25.99f, 20, true, true},    // just before it
        {20, 26, false, false},     {25, 25, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(i->Collision_Point(c.x, c.y, true), Integer() ? c.integer : c.fractional) << c.x << "," << c.y;
}

TEST_P(InstanceCollision, RectanglesLinesAndEllipsesMeetTheBox)
{
    CInstance* i = world.Make(0, 10, 10, AddBoxSprite(16, 16));  // 10..26 (10..25 whole pixels)
    struct Case {
        const char* what;
        char shape;  // 'r' rectangle, 'l' line, 'e' ellipse
        float x1, y1, x2, y2;
        bool fractional, integer;
    };
    const Case cases[] = {
        {"rectangle touching the top left", 'r', 0, 0, 10, 10, true, true},
        {"rectangle given backwards", 'r', 10, 10, 0, 0, true, true},
        {"rectangle at the right edge", 'r', 26, 12, 30, 14, false, false},
        {"rectangle on the last whole pixel", 'r', 25.5f, 12, 30, 14, true, true},
        {"line into the left edge", 'l', 0, 15, 10, 15, true, true},
        {"line short of the box", 'l', 0, 15, 9.5f, 15, false, false},
        {"line across both ranges but past the corner", 'l', 0, 18, 18, 0, false, false},
        {"diagonal through", 'l', 30, 0, 0, 30, true, true},
        {"vertical through", 'l', 20, 0, 20, 40, true, true},
        {"ellipse reaching the corner", 'e', -3, -3, 17, 17, true, true},
        {"ellipse whose box only overlaps", 'e', -10, -10, 11, 11, false, false},
        {"thin ellipse is its rectangle", 'e', 20, 0, 20.2f, 40, true, true},
    };
    for (const Case& c : cases) {
        bool met = false;
        switch (c.shape) {
        case 'r': met = i->Collision_Rectangle(c.x1, c.y1, c.x2, c.y2, false); break;
        case 'l': met = i->Collision_Line(c.x1, c.y1, c.x2, c.y2, false); break;
        default: met = i->Collision_Ellipse(c.x1, c.y1, c.x2, c.y2, false); break;
        }
        EXPECT_EQ(met, Integer() ? c.integer : c.fractional) << c.what;
    }
}

TEST_P(InstanceCollision, InstancesThatOnlyTouchDoNotMeet)
{
    const int32_t square = AddBoxSprite(16, 16);
    CInstance* a = world.Make(0, 0, 0, square);
    CInstance* b = world.Make(0, 16, 0, square);  // boxes 0..16 and 16..32 (0..15 and 16..31)
    EXPECT_FALSE(a->Collision_Instance(b, true));
    b->SetPosition(15, 0);  // one pixel of overlap
    EXPECT_TRUE(a->Collision_Instance(b, true));
    EXPECT_TRUE(b->Collision_Instance(a, true));
    b->SetPosition(15.5f, 0);
    // Half a pixel over: whole-pixel boxes round it to 16 (even), apart.
    EXPECT_EQ(a->Collision_Instance(b, true), !Integer());
    EXPECT_FALSE(a->Collision_Instance(a, true));
    // A mirrored instance meets on its mirrored side.
    CInstance* m = world.Make(0, 40, 0, square);
    m->SetImageXScale(-1);  // box 24..40
    EXPECT_TRUE(m->Collision_Instance(world.Make(0, 30, 0, square), true));
    EXPECT_FALSE(m->Collision_Instance(world.Make(0, 42, 0, square), true));
    // A destroyed instance meets nothing.
    b->instanceFlags |= INSTANCE_DESTROYED;
    EXPECT_FALSE(a->Collision_Instance(b, true));
    EXPECT_FALSE(b->Collision_Point(20, 5, false));
    b->instanceFlags &= ~INSTANCE_DESTROYED;
}

TEST_P(InstanceCollision, RotatedRectanglesAreTestedByTheirOrientedBox)
{
    // A 20 by 20 square centred on its position, turned 45 degrees: a
    // diamond whose corners reach about 14 pixels from the centre.
    const int32_t rotated = AddBoxSprite(20, 20, 10, 10, BOX_ROTATED);
    const int32_t plain = AddBoxSprite(20, 20, 10, 10);
    CInstance* diamond = world.Make(0, 50, 50, rotated);
    diamond->SetImageAngle(45);
    CInstance* square = world.Make(0, 50, 50, plain);
    square->SetImageAngle(45);
    // Inside the box but beyond the diamond's edge.
    EXPECT_TRUE(square->Collision_Point(61, 61, false));
    EXPECT_FALSE(diamond->Collision_Point(61, 61, false));
    EXPECT_TRUE(diamond->Collision_Point(50, 50, false));
    EXPECT_FALSE(diamond->Collision_Rectangle(60, 60, 63, 63, false));
    EXPECT_TRUE(square->Collision_Rectangle(60, 60, 63, 63, false));
    EXPECT_TRUE(diamond->Collision_Rectangle(52, 52, 63, 63, false));
    EXPECT_FALSE(diamond->Collision_Line(58, 63, 63, 58, false));
    EXPECT_TRUE(diamond->Collision_Line(50, 63, 63, 50, false));
    EXPECT_FALSE(diamond->Collision_Ellipse(59, 59, 64, 64, false));
    EXPECT_TRUE(diamond->Collision_Ellipse(54, 54, 64, 64, false));
    // Two diamonds whose boxes overlap at the corners but whose shapes do not.
    CInstance* other = world.Make(0, 74, 74, rotated);
    other->SetImageAngle(45);
    EXPECT_FALSE(diamond->Collision_Instance(other, true));
    other->SetPosition(60, 60);
    EXPECT_TRUE(diamond->Collision_Instance(other, true));
    // Against a plain square, the diamond's own shape still decides.
    CInstance* block = world.Make(0, 64, 64, AddBoxSprite(6, 6));
    EXPECT_FALSE(diamond->Collision_Instance(block, true));
    EXPECT_FALSE(block->Collision_Instance(diamond, true));
}

TEST_P(InstanceCollision, PreciseSpritesMeetByTheirMasks)
{
    // A 10 x 10 ring: the 4 x 4 middle (columns and rows 3..6) is empty.
    std::vector<std::string> ring(10, std::string(10, '#'));
    for (int y = 3; y <= 6; ++y)
        ring[size_t(y)].replace(3, 4, "....");
    const int32_t ringSprite = AddBoxSprite(10, 10, 0, 0, BOX_PRECISE);
    testsupport::SetMaskPictures(Sprite_Data(ringSprite), {ring});
    CInstance* i = world.Make(0, 0, 0, ringSprite);
    EXPECT_FALSE(i->Collision_Point(5, 5, true));
    EXPECT_TRUE(i->Collision_Point(5, 5, false)) << "the box alone";
    EXPECT_TRUE(i->Collision_Point(1.4f, 1, true));
    EXPECT_FALSE(i->Collision_Rectangle(4, 4, 5, 5, true));
    EXPECT_TRUE(i->Collision_Rectangle(5, 5, 0, 4, true));
    EXPECT_FALSE(i->Collision_Line(4, 4, 5, 5, true));
    EXPECT_TRUE(i->Collision_Line(9, 5, 0, 5, true));
    EXPECT_FALSE(i->Collision_Ellipse(4, 4, 6, 6, true));
    EXPECT_TRUE(i->Collision_Ellipse(4, 4, 6, 6, false));

    const int32_t solid = AddBoxSprite(2, 2, 0, 0, BOX_PRECISE);
    testsupport::SetMaskPictures(Sprite_Data(solid), {{"##", "##"}});
    CInstance* inHole = world.Make(0, 4, 4, solid);
    CInstance* onRing = world.Make(0, 1, 1, solid);
    EXPECT_FALSE(i->Collision_Instance(inHole, true));
    EXPECT_FALSE(inHole->Collision_Instance(i, true));
    EXPECT_TRUE(i->Collision_Instance(onRing, true));
    // A plain box in the hole meets the ring's mask only where the ring is solid.
    CInstance* box = world.Make(0, 4, 4, AddBoxSprite(2, 2));
    EXPECT_FALSE(box->Collision_Instance(i, true));
    box->SetPosition(2, 4);
    EXPECT_TRUE(box->Collision_Instance(i, true));

    // The precise flag follows the sprite's kind.
    EXPECT_TRUE(i->instanceFlags & INSTANCE_PRECISE_MASK);
    i->SetSpriteIndex(AddBoxSprite(10, 10));
    i->RefreshBoundingBox();
    EXPECT_FALSE(i->instanceFlags & INSTANCE_PRECISE_MASK);
    EXPECT_TRUE(i->Collision_Point(5, 5, true));
}

TEST(InstanceCollisionCoordinates, WholeNumbersGoThroughTheCheckedConversion)
{
    EXPECT_EQ(Coord_Round(2.5), 2);
    EXPECT_EQ(Coord_Round(3.5), 4);
    EXPECT_EQ(Coord_Round(-2.5), -2);
    EXPECT_EQ(Coord_Trunc(-2.7), -2);
    EXPECT_EQ(Coord_Round(std::nan("")), INT32_MIN);
    EXPECT_EQ(Coord_Trunc(1e20), INT32_MIN);
    EXPECT_EQ(Coord_Round(-3e9), INT32_MIN);
}

TEST(InstanceCollisionCoordinates, EllipsesBeyondTheIntegerRangeAreTheirRectangle)
{
    CollisionWorld world;
    ASSERT_TRUE(world.Load({Type("oThing")}));
    CInstance* i = world.Make(0, 10, 10, AddBoxSprite(16, 16));
    // Both sides round to the lowest int32: no width, so the rectangle test.
    EXPECT_TRUE(i->Collision_Ellipse(-1e30f, -1e30f, 1e30f, 1e30f, false));
    EXPECT_FALSE(i->Collision_Ellipse(-1e30f, 30, 1e30f, 40, false));
}

}  // namespace instance_collision_test
}  // namespace
