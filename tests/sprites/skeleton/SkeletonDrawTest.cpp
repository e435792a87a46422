// Skeleton drawing on the recording device: vertex colours and region
// indices, per-slot blend modes and their restoration, clipping, slots that
// cannot be drawn, bounds as lines, and the drawing forms' animation, time
// and instance rules.
#include "SkeletonDrawUtil.h"

#include "graphics/DrawBuiltins.h"
#include "graphics/GPUState.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelBounds.h"
#include "sprites/skeleton/SkelData.h"

#include <cmath>

namespace {
namespace skeleton_draw_test {

using namespace skeldraw;

// Every draw in these tests places the skeleton at this point, so expected coordinates are written
// as offsets from it.
constexpr float kX = 100.0f, kY = 50.0f;

// A rig with one slot "s" on bone "root" showing region "head", 20 x 10 and centred on the bone.
// The optional argument fills the slot's blend-mode field.
RigRecord OneRegion(const std::string& blend = "")
{
    return SlotRig({{"s", "root", "", "", "head", blend}}, {RegionOn("s", "head")});
}

// Translates "root" from 0 to 30 between key times 0 and 1. At 30 frames a second each frame moves
// the skeleton one unit, which the DrawTime test relies on.
RigAnimation Move()
{
    RigAnimation move;
    move.name = "move";
    // Only the translate timeline is filled; the other three stay empty.
    RigBoneTimelines root{"root", {}, {}, {}, {}};
    root.translate = {testsupport::Key(0, {0, 0}), testsupport::Key(1, {30, 0})};
    move.bones.push_back(root);
    return move;
}

// An animation with no timelines, which gives a rig an animation without moving anything.
RigAnimation Still(const std::string& name)
{
    RigAnimation a;
    a.name = name;
    return a;
}

class SkeletonSlotDrawTest : public SkeletonDrawTest {
protected:
    // Draws with no animation name, time zero, unit scale, no rotation and no instance state, so
    // the setup pose is shown.
    void DrawAt(CSkeletonSprite* s, uint32_t colour = 0xFFFFFF, float alpha = 1.0f)
    {
        s->DrawSkeleton(nullptr, nullptr, 0.0f, kX, kY, 1.0f, 1.0f, 0.0f, colour, alpha, nullptr);
    }
};

TEST_F(SkeletonSlotDrawTest, ARegionIsTwoTrianglesOfItsCornersInTheDrawColour)
{
    CSkeletonSprite* s = Load(OneRegion());
    DrawAt(s, 0x0000FF, 0.5f);
    const std::vector<EmittedVertex> v = AllVertices();
    // A region is drawn as a plain triangle list, six vertices with no index buffer.
    ASSERT_EQ(v.size(), 6u);
    // Half alpha becomes 0x7F in the top byte, since 127.5 is rounded down. The colour's low 24
    // bits pass through unchanged.
    for (const EmittedVertex& e : v)
        EXPECT_EQ(e.colour, 0x7F0000FFu);
    // Indices 0, 1, 2, 2, 3, 0 of the four corners.
    EXPECT_EQ(v[2].x, v[3].x);
    EXPECT_EQ(v[2].y, v[3].y);
    EXPECT_EQ(v[5].x, v[0].x);
    EXPECT_EQ(v[5].y, v[0].y);
    const Extent e = ExtentOf(v);
    EXPECT_NEAR(e.left, kX - 10, 1e-3);
    EXPECT_NEAR(e.right, kX + 10, 1e-3);
    EXPECT_NEAR(e.top, kY - 5, 1e-3);
    EXPECT_NEAR(e.bottom, kY + 5, 1e-3);
    // "head" is the page's 20 x 10 top-left corner of 128 x 64.
    float maxU = 0, maxV = 0;
    for (const EmittedVertex& e2 : v) {
        maxU = std::max(maxU, e2.u);
        maxV = std::max(maxV, e2.v);
    }
    EXPECT_NEAR(maxU, 20.0f / 128.0f, 1e-5);
    EXPECT_NEAR(maxV, 10.0f / 64.0f, 1e-5);
}

TEST_F(SkeletonSlotDrawTest, SlotAndAttachmentColoursMultiplyIn)
{
    // The slot's colour is red 0x80, green 0xff, blue 0 and alpha 0xff. The attachment's colour
    // only halves alpha.
    RigRecord rig = SlotRig({{"s", "root", "80ff00ff", "", "head", ""}}, {RegionOn("s", "head")});
    rig.skins[0].attachments[0].color = "ffffff80";
    CSkeletonSprite* s = Load(rig);
    DrawAt(s);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_FALSE(v.empty());
    // red 0x80, green 0xff, blue 0, alpha 0x80 / 255 of the slot's 0xff.
    EXPECT_EQ(v[0].colour, 0x8000FF80u);
}

// A slot blend-mode name and the colour source and destination factors expected for it while blend
// modes are on.
struct BlendCase {
    const char* blend;
    int32_t source, destination;
};

TEST_F(SkeletonSlotDrawTest, BlendModesSetBothFactorPairsWhileOnAndAreRestored)
{
    const BlendCase cases[] = {{"", 5, 6}, {"additive", 5, 2}, {"multiply", 9, 6}, {"screen", 2, 4}};
    std::vector<RigSlot> slots;
    std::vector<RigAttachment> attachments;
    // One slot per case, all showing "head". Slots are drawn in this order, so drawn[i] lines up
    // with cases[i].
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = "s" + std::to_string(i);
        slots.push_back({name, "root", "", "", "head", cases[i].blend});
        attachments.push_back(RegionOn(name, "head"));
    }
    CSkeletonSprite* s = Load(SlotRig(slots, attachments));
    // Values no slot uses, to see them kept or restored.
    const uint32_t earlier[4] = {3, 8, 7, 10};
    const int states[4] = {GPU_RS_SRCBLEND, GPU_RS_DESTBLEND, GPU_RS_SRCBLENDALPHA, GPU_RS_DESTBLENDALPHA};
    for (int i = 0; i < 4; ++i)
        GPUState_SetRenderState(states[i], earlier[i]);

    // Each drawn slot (6 vertices) with the blend factors it was drawn with.
    struct Factors {
        int32_t source, destination, sourceAlpha, destinationAlpha;
    };
    // Turns the flushed records into one entry per slot by counting six vertices a slot. A record
    // covering several slots repeats its factors for each of them.
    auto perSlot = [&] {
        std::vector<Factors> slotsDrawn;
        for (const auto& d : Flushed())
            for (int32_t v = 0; v < d.call.vertexCount; v += 6)
                slotsDrawn.push_back({d.blend.srcColour, d.blend.dstColour, d.blend.srcAlpha, d.blend.dstAlpha});
        return slotsDrawn;
    };

    // With blend modes off, every slot draws with the factors already set (3 and 8), whatever its
    // mode.
    g_DrawBuiltinsState.skeletonBlendModes = false;
    // Drains anything recorded before the draw, so perSlot sees only this draw's records.
    Flushed();
    DrawAt(s);
    std::vector<Factors> drawn = perSlot();
    ASSERT_EQ(drawn.size(), 4u);
    for (const Factors& f : drawn) {
        EXPECT_EQ(f.source, 3);
        EXPECT_EQ(f.destination, 8);
    }
    // Drawing leaves all four render states as they were before it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GPUState_GetRenderState(states[i]), earlier[i]);

    // With blend modes on, each slot's factors come from its own mode.
    g_DrawBuiltinsState.skeletonBlendModes = true;
    DrawAt(s);
    drawn = perSlot();
    ASSERT_EQ(drawn.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].blend);
        EXPECT_EQ(drawn[i].source, cases[i].source);
        EXPECT_EQ(drawn[i].destination, cases[i].destination);
    }
    // Alpha factors follow: additive's one stays one.
    EXPECT_EQ(drawn[1].sourceAlpha, 5);
    EXPECT_EQ(drawn[1].destinationAlpha, 2);
    // The earlier values come back even though the factors changed from slot to slot.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GPUState_GetRenderState(states[i]), earlier[i]);
}

TEST_F(SkeletonSlotDrawTest, AClippedMeshEmitsOnlyTheTrianglesInsideTheClip)
{
    // The clip covers x from -20 to 0 and y from -20 to 20. Overlapping the 20 x 20 mesh leaves
    // only its left half, x from -10 to 0.
    RigAttachment clip = testsupport::Polygon("mask", "clip", "clip", {-20, -20, 0, -20, 0, 20, -20, 20});
    // Clipping stops after slot "body", so later slots are not clipped.
    clip.end = "body";
    RigAttachment mesh = testsupport::Polygon("body", "mesh", "mesh", {-10, -10, 10, -10, 10, 10, -10, 10});
    mesh.path = "skin";
    mesh.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    // Two triangles over the mesh's four corners.
    mesh.triangles = {0, 1, 2, 2, 3, 0};
    CSkeletonSprite* s = Load(SlotRig({{"mask", "root", "", "", "clip", ""}, {"body", "root", "", "", "mesh", ""},
                                       {"after", "root", "", "", "head", ""}},
                                      {clip, mesh, RegionOn("after", "head")}));
    DrawAt(s);
    const std::vector<EmittedVertex> v = AllVertices();
    // The clip ends with "body": "after" is whole again (its 6 vertices last).
    ASSERT_GT(v.size(), 6u);
    // Clipping re-triangulates, but the output is still a plain triangle list.
    ASSERT_EQ(v.size() % 3, 0u);
    // Everything except the last six vertices belongs to the clipped mesh.
    const std::vector<EmittedVertex> clipped(v.begin(), v.end() - 6);
    const Extent e = ExtentOf(clipped);
    EXPECT_NEAR(e.left, kX - 10, 1e-3);
    EXPECT_NEAR(e.right, kX, 1e-3) << "nothing right of the clip's edge";
    EXPECT_NEAR(e.top, kY - 10, 1e-3);
    EXPECT_NEAR(e.bottom, kY + 10, 1e-3);
    const Extent whole = ExtentOf(std::vector<EmittedVertex>(v.end() - 6, v.end()));
    EXPECT_NEAR(whole.right, kX + 10, 1e-3);
}

TEST_F(SkeletonSlotDrawTest, SlotsThatCannotBeDrawnAreSkippedAndTheRestDraws)
{
    RigAttachment mesh = testsupport::Polygon("bad", "mesh", "mesh", {-10, -10, 10, -10, 10, 10});
    mesh.path = "skin";
    mesh.uvs = {0, 1, 1, 1, 1, 0};
    mesh.triangles = {0, 1, 2};
    // With secondPage false, "gem" is left without a live page, so slot "gone" has nothing to
    // draw.
    CSkeletonSprite* s = Load(SlotRig({{"gone", "root", "", "", "gem", ""}, {"bad", "root", "", "", "mesh", ""},
                                       {"ok", "root", "", "", "head", ""}},
                                      {RegionOn("gone", "gem"), mesh, RegionOn("ok", "head")}),
                              /*secondPage=*/false);
    // A triangle index past the mesh's vertices: its counts disagree.
    auto* bad = static_cast<skel::MeshAttachment*>(s->Data()->DefaultSkin()->Get(1, "mesh"));
    ASSERT_NE(bad, nullptr);
    bad->triangles = {0, 1, 9};
    DrawAt(s);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 6u) << "only the region on a live page";
    // Only "ok" remains, at its usual place.
    EXPECT_NEAR(ExtentOf(v).right, kX + 10, 1e-3);
    // Texture coordinates that disagree with the vertices skip it too.
    bad->triangles = {0, 1, 2};
    bad->regionUVs = {0, 1};
    bad->UpdateUVs();
    DrawAt(s);
    EXPECT_EQ(AllVertices().size(), 6u);
}

TEST_F(SkeletonSlotDrawTest, BoundsAreDrawnAsLinesRectangleFirstThenEachPolygonClosed)
{
    RigRecord rig =
        SlotRig({{"hit", "root", "", "", "box", ""}},
                {testsupport::Polygon("hit", "box", "box", {-10, -10, 10, -10, 10, 10, -10, 10})});
    CSkeletonSprite* empty = Load(rig);
    // A rig with no animations produces no lines at all.
    empty->DrawCollision(nullptr, 0, kX, kY, 1, 1, 0, 0, nullptr);
    EXPECT_TRUE(AllVertices().empty()) << "no animations: nothing";

    rig.animations.push_back(Still("idle"));
    CSkeletonSprite* s = Load(rig);
    s->DrawCollision(nullptr, 0, kX, kY, 1, 1, 0, 0x00FF00, nullptr);
    const std::vector<EmittedVertex> v = AllVertices();
    // Line-list endpoints in pairs: the bounding rectangle's four edges (8 vertices), then the
    // polygon's four edges (8 vertices), closed back to its start.
    ASSERT_EQ(v.size(), 16u);
    // y-down: bone-space y 10 is world y 40.
    const float expected[16][2] = {{90, 40}, {90, 60}, {90, 60}, {110, 60}, {110, 60}, {110, 40}, {110, 40},
                                   {90, 40}, {90, 60}, {110, 60}, {110, 60}, {110, 40}, {110, 40}, {90, 40},
                                   {90, 40}, {90, 60}};
    const float ox = v[0].x - 90, oy = v[0].y - 40;  // the line offset of the shape code
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(v[i].x - ox, expected[i][0], 1e-3) << i;
        EXPECT_NEAR(v[i].y - oy, expected[i][1], 1e-3) << i;
        EXPECT_EQ(v[i].colour, Draw_GetColour()) << "the current colour, not the argument";
    }
}

TEST_F(SkeletonSlotDrawTest, DrawTimeTakesTheNearestWholeFrame)
{
    RigRecord rig = OneRegion();
    rig.animations.push_back(Move());
    CSkeletonSprite* s = Load(rig);
    // 30 frames a second: 0.49 s is frame floor(14.7 + 0.5) = 15, 0.52 s frame 16.
    const struct {
        float seconds, left;
    } cases[] = {{0.49f, kX - 10 + 15}, {0.52f, kX - 10 + 16}, {0.0f, kX - 10}};
    for (const auto& c : cases) {
        s->DrawTime(nullptr, nullptr, c.seconds, kX, kY, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<EmittedVertex> v = AllVertices();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(ExtentOf(v).left, c.left, 1e-3) << c.seconds;
    }
    // Without animations, DrawTime draws nothing.
    CSkeletonSprite* none = Load(OneRegion());
    none->DrawTime(nullptr, nullptr, 0.5f, kX, kY, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(AllVertices().empty()) << "no animations: nothing";
}

TEST_F(SkeletonSlotDrawTest, AnEmptyAnimationNameKeepsTheStatesAnimationAndNullTakesTheFirst)
{
    RigRecord rig = OneRegion();
    rig.animations = {Move(), Still("other")};
    CSkeletonSprite* s = Load(rig);
    // An instance state for this sprite, switched to "other" before drawing.
    CSkeletonInstance state(s);
    state.SetAnimation("other");
    // An empty name draws with the state's current animation and leaves it selected.
    s->DrawSkeleton("", nullptr, 3, kX, kY, 1, 1, 0, 0xFFFFFF, 1, &state);
    EXPECT_EQ(state.GetAnimationName(0), "other");
    EXPECT_EQ(AllVertices().size(), 6u);
    // An unknown name also leaves the state's animation unchanged.
    s->DrawSkeleton("nosuch", nullptr, 4, kX, kY, 1, 1, 0, 0xFFFFFF, 1, &state);
    EXPECT_EQ(state.GetAnimationName(0), "other");
    // A null name selects the rig's first animation, "move".
    s->DrawSkeleton(nullptr, nullptr, 5, kX, kY, 1, 1, 0, 0xFFFFFF, 1, &state);
    EXPECT_EQ(state.GetAnimationName(0), "move");
}

TEST_F(SkeletonSlotDrawTest, DrawInstanceShowsTheRuntimeAttachmentsAndLeavesTheStateAlone)
{
    RigRecord rig = OneRegion();
    rig.animations = {Move(), Still("other")};
    CSkeletonSprite* s = Load(rig);
    CSkeletonInstance state(s);
    // Posing at frame 15 sets lastFrame and a track time, which the draw below must not change.
    ASSERT_NE(state.Pose(15, kX, kY, 1, 1, 0, nullptr, nullptr), nullptr);
    const int32_t page = Page(64, 64);
    // An 8 x 8 attachment on the 64 x 64 page, starting at texture coordinate 0.5. Its span of 8 /
    // 64 = 0.125 ends at 0.625.
    ASSERT_TRUE(state.CreateAttachment("mine", "spr", page, 8, 8, 0.5f, 0.5f, 0.625f, 0.625f, 0, 0, 1, 1, 0, 1, 1,
                                       1, 1));
    // Slot "s" shows the run-time attachment instead of "head".
    state.SetAttachment("s", "mine", true);
    // Recorded before drawing, to show that DrawInstance does not advance the track.
    const float trackTime = state.GetState()->GetCurrent(0)->trackTime;

    // The "other" name and frame 3 are passed, yet drawing must leave the state's animation, frame
    // and track time as they were.
    s->DrawInstance(&state, "other", nullptr, 3, kX, kY, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(ExtentOf(v).right - ExtentOf(v).left, 8.0f, 1e-3) << "the 8 x 8 run-time attachment";
    for (const EmittedVertex& e : v) {
        EXPECT_GE(e.u, 0.5f - 1e-6f);
        EXPECT_LE(e.u, 0.625f + 1e-6f);
    }

    // The state keeps the animation it had before the draw.
    EXPECT_EQ(state.GetAnimationName(0), "move");
    EXPECT_EQ(state.lastFrame, 15.0f);
    EXPECT_EQ(state.GetState()->GetCurrent(0)->trackTime, trackTime);
    EXPECT_EQ(state.GetAttachmentName("s"), "mine");
}

TEST_F(SkeletonSlotDrawTest, DrawingForAnInstancePosesItsOwnStateWithItsEvents)
{
    RigRecord rig =
        SlotRig({{"s", "root", "", "", "head", ""}, {"hit", "root", "", "", "box", ""}},
                {RegionOn("s", "head"), testsupport::Polygon("hit", "box", "box", {-10, -10, 10, -10, 10, 10})});
    rig.animations.push_back(Move());
    CSkeletonSprite* s = Load(rig);
    // Created with new and handed back through CSkeletonInstance::Release at the end of the test.
    auto* state = new CSkeletonInstance(s);
    static int token;
    // Ties Draw to this instance address and state, so Draw poses that state and fires its events.
    g_SpriteDrawState = SpriteDrawState{reinterpret_cast<CInstance*>(&token), state};
    s->Draw(0, kX, kY, 1, 1, 0, 0xFFFFFF, 1);
    // Exactly one event is performed: the animation update.
    EXPECT_EQ(Events::performed, std::vector<int32_t>{SKELETON_EVENT_ANIMATION_UPDATE});
    std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    // The region is one triangle-list draw; the bounding box slot adds no triangles.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call.kind, PRIM_TRIANGLELIST);

    // Turning on drawCollision adds a line-list draw after the triangles.
    state->drawCollision = true;
    s->Draw(0, kX, kY, 1, 1, 0, 0xFFFFFF, 1);
    draws = Flushed();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].call.kind, PRIM_LINELIST);
    EXPECT_EQ(draws[1].call.vertexCount, 14) << "four rectangle edges and three polygon edges";
    // Clears the global so later tests do not draw through this state, then releases the state.
    g_SpriteDrawState = SpriteDrawState{};
    CSkeletonInstance::Release(state);
}

}  // namespace skeleton_draw_test
}  // namespace
