// The sprite drawing forms on the recording device: frame selection,
// culling, dispatch by kind, the quads of transformed frames, the failure
// lines and the refusals of nine-slice sprites.
#include "SpriteDrawUtil.h"

#include "core/GameRules.h"
#include "sprites/VectorSprite.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <functional>
#include <string>

namespace {
namespace sprite_draw_test {

using namespace spritetest;
using testsupport::ErrorOf;

class SpriteFrameTest : public SpriteDrawTest {};

// Stands in for an embedded sequence: drawing only asks whether there is one.
struct SequenceScope {
    // Stores the scope's own address as the sprite's sequence, so the sprite sees a non-null
    // sequence; the destructor clears it again, so the next case starts without one.
    explicit SequenceScope(CSprite* s) : sprite(s) { sprite->sequence = reinterpret_cast<VTObjectBase*>(this); }
    ~SequenceScope() { sprite->sequence = nullptr; }
    CSprite* sprite;
};

TEST_F(SpriteFrameTest, EachFormTurnsItsImageIndexIntoAFrame)
{
    struct Case {
        const char* form;
        float index;
        bool sequence;
        int32_t frame;  // -1: nothing drawn
    };
    const Case cases[] = {
        {"Draw", -0.5f, false, 3},  // floor
        {"Draw", 4.9f, false, 0},
        {"Draw", -4.5f, false, 3},  // floor -5, from the end
        {"Draw", 2.0f, false, 2},
        {"Draw", NAN, false, 0},
        {"Draw", -0.5f, true, -1},  // a sequence refuses negative indices
        {"Draw", 1.5f, true, 1},
        {"DrawInstance", -0.5f, false, 0},  // toward zero
        {"DrawInstance", -1.5f, false, 3},
        {"DrawInstance", 5.9f, false, 1},
        {"DrawInstance", -0.5f, true, 0},  // the instance forms draw whatever their sequence
        {"DrawInstanceSimple", -2.7f, false, 2},
        {"DrawInstanceSimple", -2.7f, true, 2},
        {"DrawSimple", -1.0f, false, 3},
        {"DrawSimple", -1.0f, true, -1},
        {"DrawSimple", 9.0f, false, 1},
        {"DrawSimple", -9.0f, false, 3},
        {"DrawPart", -1.0f, false, 3},
        {"DrawPart", -1.0f, true, -1},
        {"DrawStretched", 6.0f, false, 2},
        {"DrawGeneral", -2.0f, false, 2},
        {"DrawTiled", 5.0f, false, 1},
    };
    // The page is 32 x 8 with frame f at u = 8 f, so DrawnFrame can recover the frame from the
    // first vertex's u, e.g. u = 24 texels gives frame 3.
    CSprite* s = Bitmap(4, 8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + std::to_string(c.index) + (c.sequence ? " with a sequence" : ""));
        // The scope exists only when the case asks for a sequence. It is destroyed at the end of
        // the iteration, which resets the sprite's sequence to null.
        std::unique_ptr<SequenceScope> sequence(c.sequence ? new SequenceScope(s) : nullptr);
        SpriteInstanceView instance = InstanceAt(20, 20, c.index);
        const std::string form = c.form;
        // The integer forms get the index truncated toward zero, e.g. -9.0 gives -9, which wraps
        // to 3. Their table values are whole, so floor and truncation agree for them.
        const int32_t whole = int32_t(c.index);
        if (form == "Draw")
            s->Draw(c.index, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        else if (form == "DrawInstance")
            s->DrawInstance(AsInstance(&instance), instance);
        else if (form == "DrawInstanceSimple")
            s->DrawInstanceSimple(AsInstance(&instance), instance);
        else if (form == "DrawSimple")
            s->DrawSimple(whole, 20, 20);
        else if (form == "DrawPart")
            s->DrawPart(whole, 0, 0, 8, 8, 20, 20, 1, 1, 0xFFFFFF, 1);
        else if (form == "DrawStretched")
            s->DrawStretched(whole, 20, 20, 16, 16, 0xFFFFFF, 1);
        else if (form == "DrawGeneral")
            s->DrawGeneral(whole, 0, 0, 8, 8, 20, 20, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
        else if (form == "DrawTiled")
            s->DrawTiled(whole, 20, 20, 1, 1, false, false, 0, 0, 64, 48, 0xFFFFFF, 1);
        // DrawnFrame reads only what was drawn since the last vertex read and returns -1 for an
        // empty draw, which is the table's "nothing drawn" value.
        EXPECT_EQ(DrawnFrame(s), c.frame);
    }
}

// The entry table still holds one frame, yet frameCount 0 alone makes every form draw nothing.
// None of them writes the failure line that a bad frame produces.
TEST_F(SpriteFrameTest, ASpriteWithoutFramesDrawsNothing)
{
    CSprite* s = Bitmap(1, 8, 8);
    // frameCount is zeroed after Bitmap allocated and filled one entry; the entries themselves
    // stay.
    s->frameCount = 0;
    SpriteInstanceView instance = InstanceAt(20, 20);
    ConsoleCapture console;
    s->Draw(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawInstance(AsInstance(&instance), instance);
    s->DrawSimple(0, 20, 20);
    s->DrawStretched(0, 20, 20, 8, 8, 0xFFFFFF, 1);
    EXPECT_TRUE(AllVertices().empty());
    EXPECT_TRUE(console.debug.lines.empty());
}

// ---------------------------------------------------------------- culling

class SpriteCullTest : public SpriteDrawTest {};

// The radius grows with the magnitude of the scale. At xscale 2 it is 20, so x = -20 just touches
// the left edge. At yscale -3 it is 30, so y = 77 reaches 47 < 48, while 78.5 reaches 48.5 and is
// culled. A NaN position or scale fails every comparison and counts as outside. DrawInstanceSimple
// ignores the instance scale, and DrawPart and DrawStretched are never culled.
TEST_F(SpriteCullTest, TheCircleOfTheSpriteAgainstTheView)
{
    // The view is 0..64 x 0..48; the sprite's radius is 10 (a 6 x 8 frame
    // about its corner).
    struct Case {
        const char* form;
        float x, y, xscale, yscale;
        bool drawn;
    };
    const Case cases[] = {
        {"Draw", -10.0f, 20.0f, 1, 1, true},  // touching the left edge
        {"Draw", -10.5f, 20.0f, 1, 1, false},
        {"Draw", -20.0f, 20.0f, 2, 1, true},  // the scaled radius
        {"Draw", -20.5f, 20.0f, 2, 1, false},
        {"Draw", 20.0f, 77.0f, 1, -3, true},  // below, reached by |scale|
        {"Draw", 20.0f, 78.5f, 1, -3, false},
        {"Draw", 74.0f, 20.0f, 1, 1, true},  // right
        {"Draw", 75.5f, 20.0f, 1, 1, false},
        {"Draw", 20.0f, -10.5f, 1, 1, false},  // above
        {"Draw", NAN, 20.0f, 1, 1, false},     // no number: outside
        {"Draw", 20.0f, 20.0f, NAN, 1, false},
        {"DrawInstance", -20.0f, 20.0f, 2, 2, true},
        {"DrawInstance", -20.5f, 20.0f, 2, 2, false},
        {"DrawSimple", -10.0f, 20.0f, 1, 1, true},  // the plain radius
        {"DrawSimple", -10.5f, 20.0f, 1, 1, false},
        {"DrawInstanceSimple", -10.5f, 20.0f, 4, 4, false},  // scale not counted
        {"DrawInstanceSimple", -10.0f, 20.0f, 4, 4, true},
        {"DrawPart", -100.0f, 20.0f, 1, 1, true},  // never culled
        {"DrawStretched", -100.0f, 20.0f, 1, 1, true},
    };
    CSprite* s = Bitmap(1, 6, 8);
    // Sprite_CullRadius of a 6 x 8 frame with its origin at the corner: the far corner lies
    // sqrt(36 + 64) = 10 away.
    ASSERT_EQ(s->cullRadius, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        SpriteInstanceView instance = InstanceAt(c.x, c.y, 0, c.xscale, c.yscale);
        const std::string form = c.form;
        if (form == "Draw")
            s->Draw(0, c.x, c.y, c.xscale, c.yscale, 0, 0xFFFFFF, 1);
        else if (form == "DrawInstance")
            s->DrawInstance(AsInstance(&instance), instance);
        else if (form == "DrawSimple")
            s->DrawSimple(0, c.x, c.y);
        else if (form == "DrawInstanceSimple")
            s->DrawInstanceSimple(AsInstance(&instance), instance);
        else if (form == "DrawPart")
            s->DrawPart(0, 0, 0, 6, 8, c.x, c.y, 1, 1, 0xFFFFFF, 1);
        else if (form == "DrawStretched")
            s->DrawStretched(0, c.x, c.y, 6, 8, 0xFFFFFF, 1);
        // Only whether anything was emitted matters here, not where it went.
        EXPECT_EQ(!AllVertices().empty(), c.drawn);
    }
}

// The second draw is culled because it falls 0.2 further left than the first.
TEST_F(SpriteCullTest, TheGeneralFormCullsItsPartAboutItsCentre)
{
    CSprite* s = Bitmap(1, 32, 32);
    // A 10 x 10 part at scale 2: centre (x + 10, y + 10), radius sqrt(200).
    const float r = std::sqrt(200.0f);
    // Here x = -10 - r + 0.1, so the centre is at x + 10 = -r + 0.1 and the circle reaches 0.1
    // into the view.
    s->DrawGeneral(0, 0, 0, 10, 10, -10.0f - r + 0.1f, 20, 2, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_FALSE(AllVertices().empty());
    // With -0.1 instead, the circle ends at x = -0.1, just left of the view.
    s->DrawGeneral(0, 0, 0, 10, 10, -10.0f - r - 0.1f, 20, 2, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_TRUE(AllVertices().empty());
    // Turned half a turn the part lies on the other side of (x, y).
    s->DrawGeneral(0, 0, 0, 10, 10, 64.0f + 10.0f + r - 0.1f, 20, 2, 1, 180, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_FALSE(AllVertices().empty());
}

// Every draw sits at (-500, -500), far outside the view, so anything emitted means culling was
// skipped.
TEST_F(SpriteCullTest, NoCullingWhileSwitchedOffOrThroughACameraThatIsNotFlat)
{
    CSprite* s = Bitmap(1, 8, 8);
    g_ViewState.noCull = true;
    s->Draw(0, -500, -500, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(AllVertices().empty()) << "culling switched off";
    g_ViewState.noCull = false;

    g_ViewState.camera3D = true;
    s->Draw(0, -500, -500, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(AllVertices().empty()) << "a perspective camera in a game of the newer rules";
    // TearDown resets noCull and camera3D but not g_NewerRules, so the test restores it itself on
    // the next line.
    g_NewerRules = false;
    s->Draw(0, -500, -500, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(AllVertices().empty()) << "older rules know no cameras";
    g_NewerRules = true;
    g_ViewState.camera3D = false;
    s->Draw(0, -500, -500, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(AllVertices().empty()) << "a flat camera culls";
}

// The sprite at x = 150 lies outside the initial 0..64 view. After GR_SetViewArea moves the view
// to 100..164, the same call draws, so the cull rectangle is taken from the new view area.
TEST_F(SpriteCullTest, TheCullRectangleFollowsTheViewOnceMarkedDirty)
{
    CSprite* s = Bitmap(1, 8, 8);
    s->Draw(0, 150, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(AllVertices().empty());
    GR_SetViewArea(100.0f, 0.0f, 64.0f, 48.0f, 0.0f);
    s->Draw(0, 150, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(AllVertices().empty()) << "the view moved right";
}

// ---------------------------------------------------------------- dispatch

class SpriteDispatchTest : public SpriteDrawTest {};

// A plain bitmap emits one quad (6 vertices) and a 4/4/4/4 nine-slice emits nine quads (54), both
// with stride 24. The vector triangle emits 3 vertices with stride 16. A skeleton without a rig
// and an unknown kind (7) emit nothing. Each of the four forms must give the same result, and no
// form may write a console line.
TEST_F(SpriteDispatchTest, EachKindGoesToItsOwnDrawing)
{
    CSprite* bitmap = Bitmap(1, 16, 16);
    CSprite* nine = Bitmap(1, 16, 16);
    NineSlice(nine, 4, 4, 4, 4);
    // It has no entries or textures. Setting frameCount to SPRITE_SKELETON_FRAMES keeps the frame
    // checks from stopping the draw before it reaches the skeleton path.
    CSprite* skeleton = NewSprite(16, 16, 0, 0);
    skeleton->kind = SPRITE_SKELETON;
    skeleton->frameCount = SPRITE_SKELETON_FRAMES;
    CSprite* unknown = Bitmap(1, 16, 16);
    unknown->kind = 7;
    // A vector sprite: one solid triangle.
    datafile::VectorRecord v;
    datafile::VectorItemRecord shape;
    datafile::VectorSubshapeRecord sub;
    // The subshape fills with fill 0, the red fill listed first in its group, and its three
    // vertices (0,0), (200,0), (0,200) form one triangle.
    sub.fill = 0;
    sub.vertices = {0, 0, 200, 0, 0, 200};
    sub.triangles = {0, 1, 2};
    datafile::VectorFillRecord red;
    red.colour = 0xFF0000FFu;
    shape.groups = {{{red}, {}, {sub}}};
    v.items = {shape};
    v.frameList = {{datafile::VectorObjectRecord{}}};
    v.bounds = {0, 200, 0, 200};
    // The record is written out as a binary block and read back through LoadVectorData, the same
    // path loaded data takes.
    const std::vector<uint8_t> block = datafile::VectorBlock(v);
    CSprite* vector = NewSprite(1, 1, 0, 0);
    vector->kind = SPRITE_VECTOR;
    ASSERT_TRUE(vector->LoadVectorData(block.data(), block.size(), 0, 0));

    struct Case {
        CSprite* sprite;
        size_t vertices;
        int32_t stride;
    };
    const Case cases[] = {{bitmap, 6, 24}, {nine, 54, 24}, {skeleton, 0, 0}, {unknown, 0, 0}, {vector, 3, 16}};
    ConsoleCapture console;
    for (const Case& c : cases) {
        // Traces the index of the case within the table.
        SCOPED_TRACE(&c - cases);
        SpriteInstanceView instance = InstanceAt(20, 20);
        for (int form = 0; form < 4; ++form) {
            if (form == 0) c.sprite->Draw(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
            if (form == 1) c.sprite->DrawInstance(AsInstance(&instance), instance);
            if (form == 2) c.sprite->DrawSimple(0, 20, 20);
            if (form == 3) c.sprite->DrawInstanceSimple(AsInstance(&instance), instance);
            // Flushed returns the draw records; every record's stride must match the kind's vertex
            // layout.
            const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
            size_t n = 0;
            for (const auto& d : draws) {
                n += VerticesOf(d).size();
                EXPECT_EQ(d.call.stride, c.stride);
            }
            EXPECT_EQ(n, c.vertices) << "form " << form;
        }
    }
    EXPECT_TRUE(console.debug.lines.empty());

    // The part forms draw bitmaps only, and say nothing about the others.
    for (CSprite* other : {vector, skeleton}) {
        other->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, 0xFFFFFF, 1);
        other->DrawGeneral(0, 0, 0, 4, 4, 20, 20, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
        other->DrawPos(0, 0, 0, 4, 0, 4, 4, 0, 4, 0xFFFFFF, 1);
        EXPECT_TRUE(AllVertices().empty());
    }
    EXPECT_TRUE(console.debug.lines.empty());
}

// The skeleton is attached but empty. It is placed at (-900, -900) to show it is not culled, and
// after both forms the shared draw state no longer points at the instance.
TEST_F(SpriteDispatchTest, SkeletonsAreDrawnForTheirInstanceAndLetItGoAfterwards)
{
    CSprite* skeleton = NewSprite(16, 16, 0, 0);
    skeleton->kind = SPRITE_SKELETON;
    skeleton->frameCount = SPRITE_SKELETON_FRAMES;
    skeleton->skeleton = new CSkeletonSprite();
    SpriteInstanceView instance = InstanceAt(-900, -900);  // far outside: skeletons are never culled
    skeleton->DrawInstance(AsInstance(&instance), instance);
    skeleton->DrawInstanceSimple(AsInstance(&instance), instance);
    EXPECT_EQ(g_SpriteDrawState.instance, nullptr);
    EXPECT_TRUE(AllVertices().empty()) << "a skeleton without its rig draws nothing";
}

// Frame 1 of two, origin (4, 4), xscale 2: the quad spans 30 - 4 x 2 = 22 to 38, and the top is 20
// - 4 = 16 at yscale 1.
TEST_F(SpriteDispatchTest, TheInstanceFormsDrawWhatTheInstanceShows)
{
    CSprite* s = Bitmap(2, 8, 8, 4, 4);
    SpriteInstanceView instance = InstanceAt(30, 20, 1, 2, 1, 0);
    instance.blend = 0x00FF00;
    instance.alpha = 0.5f;
    s->DrawInstance(AsInstance(&instance), instance);
    std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    const Extent e = ExtentOf(v);
    EXPECT_FLOAT_EQ(e.left, 22);  // 30 - 4 x 2
    EXPECT_FLOAT_EQ(e.right, 38);
    EXPECT_FLOAT_EQ(e.top, 16);
    // An alpha of 0.5 becomes 0x7F in the top byte, above the instance's green blend.
    EXPECT_EQ(v[0].colour, 0x7F00FF00u);

    // The untransformed form: at the position less the origin, white, at the draw alpha.
    s->DrawInstanceSimple(AsInstance(&instance), instance);
    // The simple form ignores the instance's scale, blend and alpha: the quad spans 30 - 4 to 30 +
    // 4, and the colour is opaque white even though the instance alpha is 0.5.
    v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(ExtentOf(v).left, 26);
    EXPECT_FLOAT_EQ(ExtentOf(v).right, 34);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- quads

class SpriteQuadTest : public SpriteDrawTest {};

TEST_F(SpriteQuadTest, ARotatedTrimmedFrameGoesThroughItsStoredRectangle)
{
    // An 8 x 8 frame stored trimmed to 4 x 6 at (2, 1), origin (4, 4), at
    // scale 2 turned a quarter turn about (20, 20).
    CSprite* s = Bitmap(1, 8, 8, 4, 4);
    // targetX and targetY place the stored image inside the 8 x 8 frame; srcW and srcH give its
    // size on the page.
    TPageEntry& e = *s->tpageEntries[0];
    e.targetX = 2;
    e.targetY = 1;
    e.targetW = e.srcW = 4;
    e.targetH = e.srcH = 6;
    s->Draw(0, 20, 20, 2, 2, 90, 0xFFFFFF, 1);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    // Corners relative to the pivot: left (2 - 4) x 2, top (1 - 4) x 2, 8 wide
    // and 12 high; a quarter turn takes (dx, dy) to (dy, -dx).
    const float expected[6][2] = {{14, 24}, {14, 16}, {26, 16}, {26, 16}, {26, 24}, {14, 24}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[size_t(i)].x, expected[i][0], 1e-3) << i;
        EXPECT_NEAR(v[size_t(i)].y, expected[i][1], 1e-3) << i;
    }
    // The page is 8 texels wide, so the trimmed 4-texel source spans u from 0 to 4 / 8.
    const float texel = GR_Texture_Get(e.page)->invTexWidth;
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[2].u, 4 * texel);
}

TEST_F(SpriteQuadTest, StretchedDrawingPutsTheTopLeftCornerAtThePosition)
{
    CSprite* s = Bitmap(1, 8, 8, 4, 4);
    // The origin (4, 4) is ignored: the corner goes to (10, 12) and the quad is 24 x 16, ending at
    // (34, 28).
    s->DrawStretched(0, 10, 12, 24, 16, 0xFFFFFF, 1);
    Extent e = ExtentOf(AllVertices());
    EXPECT_FLOAT_EQ(e.left, 10);
    EXPECT_FLOAT_EQ(e.top, 12);
    EXPECT_FLOAT_EQ(e.right, 34);
    EXPECT_FLOAT_EQ(e.bottom, 28);
    // A zero, negative or NaN width or height draws nothing, as the empty check after the loop
    // shows.
    for (float size : {0.0f, -4.0f, NAN}) {
        s->DrawStretched(0, 10, 12, size, 16, 0xFFFFFF, 1);
        s->DrawStretched(0, 10, 12, 16, size, 0xFFFFFF, 1);
    }
    EXPECT_TRUE(AllVertices().empty());
}

// ---------------------------------------------------------------- failures

class SpriteFailureTest : public SpriteDrawTest {};

// Each form writes its own numbered line, and the line for a bad page entry differs from the one
// for a missing frame texture, except for Draw, which uses one unnumbered line for both. DrawPos
// on a texture-framed sprite writes nothing.
TEST_F(SpriteFailureTest, AFrameThatCannotBeDrawnWritesOneLineNamingTheSprite)
{
    CSprite* onEntry = Bitmap(1, 8, 8);
    onEntry->name = "spr_entry";
    // The entry points at page 999, a page no test created.
    onEntry->tpageEntries[0]->page = 999;  // no such page
    // Its single frame has texture -1, a frame without a texture.
    CSprite* onTexture = Textured({-1}, 8, 8);
    onTexture->name = "spr_texture";
    SpriteInstanceView instance = InstanceAt(20, 20);
    const uint32_t w = 0xFFFFFF;
    struct Case {
        std::function<void(CSprite*)> draw;
        const char* entryLine;
        const char* textureLine;
    };
    const Case cases[] = {
        {[&](CSprite* s) { s->Draw(0, 20, 20, 1, 1, 0, w, 1); }, "Error attempting to draw sprite %s\n",
         "Error attempting to draw sprite %s\n"},
        {[&](CSprite* s) { s->DrawInstance(AsInstance(&instance), instance); }, "Error attempting to draw sprite (3) %s\n",
         "Error attempting to draw sprite (4) %s\n"},
        {[&](CSprite* s) { s->DrawPos(0, 0, 0, 4, 0, 4, 4, 0, 4, w, 1); }, "Error attempting to draw sprite (5) %s\n",
         nullptr},
        {[&](CSprite* s) { s->DrawSimple(0, 20, 20); }, "Error attempting to draw sprite (7) %s\n",
         "Error attempting to draw sprite (6) %s\n"},
        {[&](CSprite* s) { s->DrawInstanceSimple(AsInstance(&instance), instance); }, "Error attempting to draw sprite (9) %s\n",
         "Error attempting to draw sprite (8) %s\n"},
        {[&](CSprite* s) { s->DrawStretched(0, 20, 20, 8, 8, w, 1); }, "Error attempting to draw sprite (10) %s\n",
         "Error attempting to draw sprite (11) %s\n"},
        {[&](CSprite* s) { s->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, w, 1); },
         "Error attempting to draw sprite (12) %s\n", "Error attempting to draw sprite (13) %s\n"},
        {[&](CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 20, 20, 1, 1, 0, w, w, w, w, 1); },
         "Error attempting to draw sprite (14) %s\n", "Error attempting to draw sprite (15) %s\n"},
        {[&](CSprite* s) { s->DrawTiled(0, 20, 20, 1, 1, true, true, 0, 0, 64, 48, w, 1); },
         "Error attempting to draw sprite (16) %s\n", "Error attempting to draw sprite (17) %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entryLine);
        for (CSprite* s : {onEntry, onTexture}) {
            const char* line = s == onEntry ? c.entryLine : c.textureLine;
            ConsoleCapture console;
            c.draw(s);
            if (line == nullptr) {
                EXPECT_TRUE(console.debug.lines.empty()) << "frame textures have no position form";
                continue;
            }
            char expected[128];
            // The expected line is the form's format with the sprite's name filled in, and the
            // next check requires exactly that one line.
            std::snprintf(expected, sizeof(expected), line, s->name);
            EXPECT_EQ(console.debug.lines, std::vector<std::string>({expected}));
        }
        // Checked after both sprites: no failing form emits any vertex.
        EXPECT_TRUE(AllVertices().empty());
    }
}

// DrawPart, DrawGeneral, DrawPos and DrawTiled raise the refusal as a runtime error. ErrorOf
// returns that message, or an empty string when no error was raised.
TEST_F(SpriteFailureTest, TheFormsThatCannotCutAGridRefuseNineSliceSprites)
{
    CSprite* s = Bitmap(1, 16, 16);
    NineSlice(s, 4, 4, 4, 4);
    const uint32_t w = 0xFFFFFF;
    const std::string refusal = "This function can't be used to draw sprites that have nine-slice drawing enabled";
    const std::function<void()> refused[] = {
        [&] { s->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, w, 1); },
        [&] { s->DrawGeneral(0, 0, 0, 4, 4, 20, 20, 1, 1, 0, w, w, w, w, 1); },
        [&] { s->DrawPos(0, 0, 0, 4, 0, 4, 4, 0, 4, w, 1); },
        [&] { s->DrawTiled(0, 20, 20, 1, 1, true, true, 0, 0, 64, 48, w, 1); },
    };
    for (const auto& draw : refused) {
        EXPECT_EQ(ErrorOf(draw), refusal);
        EXPECT_TRUE(AllVertices().empty());
    }
    // The general form culls first: a part far outside is not refused.
    EXPECT_EQ(ErrorOf([&] { s->DrawGeneral(0, 0, 0, 4, 4, -500, 20, 1, 1, 0, w, w, w, w, 1); }), "");
    // Disabled settings draw the plain frame.
    s->nineSlice->enabled = false;
    // refused[0] is DrawPart. With nine-slice disabled it raises no error and emits one plain
    // 6-vertex quad.
    EXPECT_EQ(ErrorOf(refused[0]), "");
    EXPECT_EQ(AllVertices().size(), 6u);
}

}  // namespace sprite_draw_test
}  // namespace
