// Skeletal instances in the world's collision tests: their box comes from
// their posed skeleton's bounding polygons, their precise tests from the
// polygons, against bitmap instances through place_meeting and against other
// skeletal instances.
#include "CollisionTestUtil.h"
#include "support/SkeletonRigs.h"

#include "core/GameRules.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <gtest/gtest.h>

namespace {
namespace skeleton_collision_test {

using namespace collisiontest;
using eventtest::CallReal;
using eventtest::N;

enum Types : int32_t { SKELETAL = 0, BITMAP = 1 };

// One bounding polygon on the root (bone space, y up) and nothing to draw.
datafile::RigRecord PolygonRig(const std::vector<float>& polygon)
{
    datafile::RigRecord rig;
    rig.bones = {testsupport::Bone("root")};
    rig.slots.push_back({"hit", "root", "", "", "box", ""});
    rig.skins.push_back({"default", {testsupport::Polygon("hit", "box", "box", polygon)}});
    datafile::RigAnimation idle;
    idle.name = "idle";
    rig.animations.push_back(idle);
    return rig;
}

class SkeletonCollisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterQueryBuiltins();
        ASSERT_TRUE(world.Load({Type("oSkeletal"), Type("oBitmap")}));
        m_rules = g_NewerRules;
        g_NewerRules = false;
        m_yDown = skel::IsYDown();
        skel::SetYDown(true);  // as drawing leaves it
    }
    void TearDown() override
    {
        skel::SetYDown(m_yDown);
        g_NewerRules = m_rules;
    }

    int32_t Skeletal(const std::vector<float>& polygon)
    {
        blocks.push_back(testsupport::RigBlock(PolygonRig(polygon)));
        const int32_t index = Sprite_AddEmpty();
        CSprite* sprite = Sprite_Data(index);
        sprite->kind = SPRITE_SKELETON;
        sprite->frameCount = SPRITE_SKELETON_FRAMES;
        sprite->precise = true;
        sprite->skeleton = new CSkeletonSprite();
        sprite->skeleton->LoadFromChunk(blocks.back().data(), blocks.back().size());
        EXPECT_TRUE(sprite->skeleton->IsValid()) << sprite->skeleton->error;
        return index;
    }
    double Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        return CallReal(name, self, self, std::move(args));
    }

    CollisionWorld world;
    std::vector<std::vector<uint8_t>> blocks;
    bool m_rules = false, m_yDown = false;
};

// A 20 x 20 square and a triangle filling its lower-left half (in the room).
const std::vector<float> kSquare = {-10, -10, 10, -10, 10, 10, -10, 10};
const std::vector<float> kTriangle = {-10, -10, 10, -10, -10, 10};

TEST_F(SkeletonCollisionTest, TheBoxComesFromThePosedPolygons)
{
    CInstance* s = world.Make(SKELETAL, 100, 50, Skeletal(kSquare));
    EXPECT_TRUE(s->Collision_Point(105, 45, true));
    EXPECT_EQ(s->bbox_left, 90);
    EXPECT_EQ(s->bbox_top, 40);
    EXPECT_EQ(s->bbox_right, 110);
    EXPECT_EQ(s->bbox_bottom, 60);
    EXPECT_TRUE(s->instanceFlags & INSTANCE_PRECISE_MASK);
    EXPECT_FALSE(s->instanceFlags & INSTANCE_BBOX_DIRTY);
    EXPECT_FALSE(s->Collision_Point(111, 45, true));
    // Moving the instance moves the skeleton with the next test.
    s->x = 200;
    EXPECT_TRUE(s->Collision_Point(205, 45, true));
    EXPECT_EQ(s->bbox_left, 190);
}

TEST_F(SkeletonCollisionTest, PreciseShapeTestsFollowThePolygonNotTheBox)
{
    CInstance* s = world.Make(SKELETAL, 100, 50, Skeletal(kTriangle));
    // (106, 42) is inside the box but above the triangle's long edge.
    EXPECT_FALSE(s->Collision_Point(106, 42, true));
    EXPECT_TRUE(s->Collision_Point(106, 42, false)) << "the box alone";
    EXPECT_TRUE(s->Collision_Point(94, 56, true));
    EXPECT_TRUE(s->Collision_Line(80, 58, 120, 58, true));
    EXPECT_FALSE(s->Collision_Line(104, 41, 109, 46, true));
    EXPECT_FALSE(s->Collision_Rectangle(105, 41, 109, 44, true));
    EXPECT_TRUE(s->Collision_Rectangle(85, 55, 95, 65, true));
    EXPECT_TRUE(s->Collision_Ellipse(85, 50, 97, 62, true));
    EXPECT_FALSE(s->Collision_Ellipse(104, 40, 110, 46, true));
}

TEST_F(SkeletonCollisionTest, PlaceMeetingBetweenSkeletalAndBitmapInstances)
{
    world.Make(SKELETAL, 100, 50, Skeletal(kTriangle));
    CInstance* box = world.Make(BITMAP, 0, 0, AddBoxSprite(4, 4));
    // Overlapping the lower-left half: a hit.
    EXPECT_EQ(Call("place_meeting", box, {N(92), N(55), N(SKELETAL)}), 1);
    // Inside the skeleton's box but beside the triangle: none.
    EXPECT_EQ(Call("place_meeting", box, {N(105), N(41), N(SKELETAL)}), 0);
    // Beside the box: none.
    EXPECT_EQ(Call("place_meeting", box, {N(120), N(55), N(SKELETAL)}), 0);
    // And the other way round, the skeletal instance asking.
    CInstance* probe = world.Make(SKELETAL, 0, 0, Skeletal(kTriangle));
    box->x = 92;
    box->y = 55;
    box->MarkDirty();
    EXPECT_EQ(Call("place_meeting", probe, {N(100), N(50), N(BITMAP)}), 1);
    // Boxes overlapping, the box beyond the long edge.
    EXPECT_EQ(Call("place_meeting", probe, {N(90), N(62), N(BITMAP)}), 0);
}

TEST_F(SkeletonCollisionTest, SkeletalInstancesMeetWhereTheirPolygonsCross)
{
    const int32_t sprite = Skeletal(kSquare);
    CInstance* a = world.Make(SKELETAL, 100, 50, sprite);
    CInstance* b = world.Make(SKELETAL, 115, 50, sprite);
    EXPECT_TRUE(a->Collision_Instance(b, true));
    EXPECT_TRUE(b->Collision_Instance(a, true));
    b->x = 125;
    b->MarkDirty();
    EXPECT_FALSE(a->Collision_Instance(b, true));
}

}  // namespace skeleton_collision_test
}  // namespace
