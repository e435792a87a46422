// Drawing vector sprites on the recording device: masks through the
// stencil, the states given back, fringes, colour transforms, textures of
// fills, oversize subshapes, frames and tiling.
#include "SpriteDrawUtil.h"
#include "VectorFixtures.h"

#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "sprites/VectorSprite.h"
#include "support/ConsoleCapture.h"

#include <deque>

namespace {
namespace vector_draw_test {

using namespace spritetest;
using namespace vectortest;

class VectorDrawTest : public SpriteDrawTest {
public:
    // One draw as the stencil sees it, or a run of consecutive draws with the same settings. The
    // stencil fields are zeroed when the stencil is off, so unstencilled draws compare equal
    // whatever the device left in them.
    struct StencilDraw {
        bool enable;
        int32_t func, pass;
        uint32_t ref;
        uint32_t writeMask;
        size_t vertices;
        // Defaulted equality also compares vertices. StencilDraws therefore copies the new draw's
        // count into the entry it compares against, so only the state decides whether two draws
        // merge.
        bool operator==(const StencilDraw&) const = default;
    };

protected:
    // Puts back the global switches the tests change (fringes, their level and the game-shader
    // flag) before the base fixture tears down, so no test's settings reach the next.
    void TearDown() override
    {
        VectorSprite_SetAAEnabled(false);
        VectorSprite_SetAALevel(1.0f);
        GR_SetUserShaderActive(false);
        SpriteDrawTest::TearDown();
    }
    // Writes the record with the data-file writer and loads it into a new 1 x 1 sprite marked as
    // vector. A failed load is reported but the sprite is still returned, so the test goes on and
    // shows later failures as well.
    CSprite* Vector(const VectorRecord& v)
    {
        const std::vector<uint8_t> block = VectorBlock(v);
        CSprite* s = NewSprite(1, 1, 0, 0);
        s->kind = SPRITE_VECTOR;
        EXPECT_TRUE(s->LoadVectorData(block.data(), block.size(), 0, 0));
        return s;
    }
    // Gives the sprite one page entry (its fills' or its white texel's) on a
    // new page of w x h; returns the page.
    int32_t OneEntry(CSprite* s, TPageEntry entry, int32_t w, int32_t h)
    {
        // The page index is narrowed to the entry's 16-bit field.
        entry.page = int16_t(Page(w, h));
        // entries is a deque, so push_back leaves the earlier elements where they are. The pointer
        // stored in the sprite below stays valid as more entries are added.
        entries.push_back(entry);
        // A table of one pointer, allocated through the memory manager. Only the pointer lives in
        // the table; the entry it points at lives in entries.
        s->tpageEntries =
            static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
        s->tpageEntries[0] = &entries.back();
        // With a count of 1 the sprite uses tpageEntries[0]. A test can set the count back to 0 to
        // take the entry away again.
        s->vectorEntryCount = 1;
        return entry.page;
    }
    // A white square of 10 x 10 pixels (200 twips) at the shape's origin.
    static VectorItemRecord WhiteSquare() { return Shape(1, {Solid(0xFFFFFFFFu)}, {Square(0, 0, 200)}); }

    // The draws by their stencil state; consecutive draws of one state are
    // one (the batch may split a run as it grows).
    std::vector<StencilDraw> StencilDraws()
    {
        // Built draw by draw in the order the device recorded them.
        std::vector<StencilDraw> out;
        for (const auto& d : Flushed()) {
            const GpuDepthStencilDesc& s = d.depthStencil;
            // The stencil fields are kept only when the stencil is on, so unstencilled draws all
            // look alike. The write mask and the vertex count are always kept.
            StencilDraw draw{s.stencilEnable,
                             s.stencilEnable ? s.stencilFunc : 0,
                             s.stencilEnable ? s.passOp : 0,
                             s.stencilEnable ? s.stencilRef : 0,
                             d.blend.writeMask,
                             VerticesOf(d).size()};
            // The previous entry is compared with its vertex count replaced by this draw's, so
            // only the state is tested. For example, the four clipped squares of 6 vertices each
            // become one entry of 24 in the first mask test, however the batch split them.
            StencilDraw last = out.empty() ? StencilDraw{} : out.back();
            last.vertices = draw.vertices;
            if (!out.empty() && last == draw)
                out.back().vertices += draw.vertices;
            else
                out.push_back(draw);
        }
        return out;
    }

    // A deque so that addresses handed to sprites stay put as more entries arrive. The fixture
    // owns the entries and they go when it does.
    std::deque<TPageEntry> entries;  // the sprites' entries, not theirs to free
};

// Lets gtest print a StencilDraw field by field, in declaration order, in failure messages.
std::ostream& operator<<(std::ostream& os, const VectorDrawTest::StencilDraw& d)
{
    return os << "{" << d.enable << " " << d.func << " " << d.pass << " " << d.ref << " " << d.writeMask << " "
              << d.vertices << "}";
}

TEST_F(VectorDrawTest, AMaskClipsTheObjectsUpToItsDepth)
{
    // A mask clipping depths up to 5, then objects at depths 2 to 6.
    CSprite* s = Vector(OneFrame(
        {WhiteSquare()}, {Placed(0, 1, 5), Placed(0, 2), Placed(0, 3), Placed(0, 4), Placed(0, 5), Placed(0, 6)}));
    // Frame 0, with origin (0, 0), at (20, 20), scale 1, angle 0, in white at full alpha.
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // The mask is written with colour writes off (write mask 0) both when it goes on and when it
    // comes off; only the pass op differs between the two. The clipped squares at depths 2 to 5
    // merge into one entry of 24 vertices. The object at depth 6 draws with the stencil off.
    const std::vector<StencilDraw> expected = {
        {true, 8, 7, 0, 0, 6},    // the mask adds itself to the stencil, drawing nothing
        {true, 3, 1, 1, 15, 24},  // depths 2..5 where the stencil equals 1
        {true, 8, 8, 1, 0, 6},    // before depth 6 the mask takes itself away
        {false, 0, 0, 0, 15, 6},  // depth 6, unclipped
    };
    EXPECT_EQ(StencilDraws(), expected);
}

TEST_F(VectorDrawTest, NestedMasksAndAMaskStillInForceAtTheEnd)
{
    // Two masks that both clip up to depth 10 and one object at depth 3. Neither mask's range ends
    // inside the frame, so both are still on when the last object has been drawn.
    CSprite* s = Vector(OneFrame({WhiteSquare()}, {Placed(0, 1, 10), Placed(0, 2, 10), Placed(0, 3)}));
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // The reference rises by one for each mask in force: the second mask is written at ref 1, and
    // the object is drawn at ref 2. Both removals use ref 2, so they merge into one entry of 12
    // vertices.
    const std::vector<StencilDraw> expected = {
        {true, 8, 7, 0, 0, 6},   // the first mask
        {true, 8, 7, 1, 0, 6},   // the second, inside the first
        {true, 3, 1, 2, 15, 6},  // drawn where both cover
        {true, 8, 8, 2, 0, 12},  // both come off again: the stencil ends as it began
    };
    EXPECT_EQ(StencilDraws(), expected);
}

TEST_F(VectorDrawTest, EveryStateTheFrameChangesIsGivenBack)
{
    // Item 1 is a gradient square and item 0 a white one. The gradient at depth 1 is a mask
    // clipping up to depth 5, and it covers the white square at depth 2. The last gradient at
    // depth 3 brings a textured draw into the frame.
    CSprite* s = Vector(
        OneFrame({Shape(1, {Gradient(0, {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}})}, {Square(0, 0, 200)}), WhiteSquare()},
                 {Placed(1, 1, 5), Placed(0, 2), Placed(1, 3)}));
    // Values are set on purpose before the draw, so that the states can only read back equal if
    // the draw restores what it found rather than setting defaults.
    const int states[6] = {GPU_RS_STENCILREF,  GPU_RS_STENCILENABLE,    GPU_RS_STENCILFUNC,
                           GPU_RS_STENCILPASS, GPU_RS_COLORWRITEENABLE, GPU_RS_ZWRITEENABLE};
    const uint32_t values[6] = {9, 0, 5, 2, 7, 1};
    for (int i = 0; i < 6; ++i)
        GPUState_SetRenderState(states[i], values[i]);
    // Sampler addressing is set too and checked after the draw, because texture fills change the
    // addressing of stage 0.
    GPUState_SetSamplerState(0, GPU_SS_ADDRESSU, 0);
    GPUState_SetSamplerState(0, GPU_SS_ADDRESSV, 0);
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    ASSERT_GE(draws.size(), 3u);
    for (const auto& d : draws) {
        // A draw counts as a mask draw when its pass op is not 1, the pass op the clipped object
        // used in the mask test.
        const bool mask = d.depthStencil.passOp != 1;
        // The saved depth write was 1. Mask draws turn depth writes off, and every other draw
        // keeps the saved value.
        EXPECT_EQ(d.depthStencil.depthWrite, !mask) << "masks leave the depth alone, the rest keeps the saved write";
        // The saved colour write mask was 7. Masks write no colour, and the other draws use the
        // saved 7, not all four channels.
        EXPECT_EQ(d.blend.writeMask, mask ? 0u : 7u) << "the saved colour write mask inside";
    }
    // After the frame every render state reads back the value set before it.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GPUState_GetRenderState(states[i]), values[i]) << "render state " << states[i];
    EXPECT_EQ(GPUState_GetSamplerState(0, GPU_SS_ADDRESSU), 0u);
    EXPECT_EQ(GPUState_GetSamplerState(0, GPU_SS_ADDRESSV), 0u);
}

TEST_F(VectorDrawTest, FringesFollowTheSwitchAndAreAboutALevelOfPixelsWide)
{
    VectorSubshapeRecord square = Square(0, 0, 200);
    AddFringe(square);
    // A fringed red square used twice: as a mask at depth 1 clipping depth 2, and as the object at
    // depth 2.
    CSprite* s = Vector(OneFrame({Shape(1, {Solid(0xFF0000FFu)}, {square})}, {Placed(0, 1, 2), Placed(0, 2)}));
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // Total vertices over every draw of the frame.
    size_t off = 0;
    for (const StencilDraw& d : StencilDraws())
        off += d.vertices;
    // Three plain squares of 6 vertices: the mask going on, the clipped object, and the mask
    // coming off.
    EXPECT_EQ(off, 6u + 6u + 6u) << "no fringes with the switch off";

    VectorSprite_SetAAEnabled(true);
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<StencilDraw> on = StencilDraws();
    // With fringes on, the three stencil states stay three entries, and only the object's entry
    // grows.
    ASSERT_EQ(on.size(), 3u);
    EXPECT_EQ(on[0].vertices, 6u) << "masks never get a fringe";
    // Each of the four edges is a quad of 6 vertices: 24 for the fringe, then 6 for the fill.
    EXPECT_EQ(on[1].vertices, 4u * 6u + 6u) << "four fringe edges, then the triangles";
    EXPECT_EQ(on[2].vertices, 6u);

    // Drawn once more to read the raw vertices. draws[1] is the clipped object, the only draw with
    // a fringe.
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    // The square spans 0 to 200 twips, which is 10 pixels. Drawn at (20, 20), its top edge runs
    // from (20, 20) to (30, 20).
    const std::vector<EmittedVertex> v = VerticesOf(draws[1]);
    // The first edge runs from the top-left to the top-right corner; its
    // fringe points lie one pixel out along (-1, -1) and (1, -1).
    EXPECT_FLOAT_EQ(v[0].x, 20);
    // The edge's inner end is the top-left corner itself.
    EXPECT_FLOAT_EQ(v[0].y, 20);
    // The top-left offset is (-1, -1) at level 1, which puts the outer point at (19, 19).
    EXPECT_NEAR(v[2].x, 19, 1e-3);
    EXPECT_NEAR(v[2].y, 19, 1e-3);
    // The top-right corner (30, 20) moves by (1, -1) to (31, 19).
    EXPECT_NEAR(v[5].x, 31, 1e-3);
    EXPECT_NEAR(v[5].y, 19, 1e-3);
    // Under a white draw colour each byte of 0xFF becomes 0xFF x 255 >> 8 = 0xFE, alpha included.
    EXPECT_EQ(v[0].colour, 0xFE0000FEu) << "(byte x 255) >> 8";
    // The fringe keeps the colour bytes but has alpha 0, so it fades out across its width.
    EXPECT_EQ(v[2].colour, 0x000000FEu) << "the fringe fades to nothing";

    // Twice the scale: still about a pixel on screen.
    VectorSprite_SetAALevel(0.5f);
    // At scale 2 with level 0.5 the outer point lies at 19.5, half a pixel out. The scale does not
    // widen the fringe; the level sets its width in pixels.
    s->DrawVector(0, 0, 0, 20, 20, 2, 2, 0, 0xFFFFFF, 1);
    const std::vector<EmittedVertex> scaled = VerticesOf(Flushed()[1]);
    EXPECT_NEAR(scaled[2].x, 19.5f, 1e-3);
}

TEST_F(VectorDrawTest, ASubshapeTooLargeForTheTablesIsSkippedAndTheRestDrawn)
{
    VectorSubshapeRecord big = Square(0, 0, 100);
    // 70000 vertex pairs, far past what one subshape is allowed to hold.
    big.vertices.resize(70000 * 2, 1.0f);
    // Fill -1: this subshape is drawn only by its line, which gets the oversize line vertex list.
    VectorSubshapeRecord bigLine = Square(0, 0, 100, -1);
    bigLine.line = 0;
    bigLine.lineVertices.assign(70000 * 2, 1.0f);
    bigLine.lineTriangles = {0, 1, 2};
    // Only the fringe is oversize here: the offsets are grown to 70000 pairs, and the vertices are
    // grown and then cut back to their 8 floats, the square's four corners.
    VectorSubshapeRecord bigFringe = Square(0, 0, 100);
    AddFringe(bigFringe);
    bigFringe.fringeOffsets.resize(70000 * 2, 0.0f);
    bigFringe.vertices.resize(70000 * 2, 1.0f);
    bigFringe.vertices.resize(8);
    // All four subshapes share one group, together with a plain square of 50 twips and one line
    // colour.
    CSprite* s = Vector(OneFrame(
        {Shape(1, {Solid(0xFFFFFFFFu)}, {big, Square(0, 0, 50), bigLine, bigFringe}, {0xFFFFFFFFu})}, {Placed(0, 1)}));
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias);
        VectorSprite_SetAAEnabled(antialias);
        // Debug output is captured separately for each pass.
        ConsoleCapture console;
        s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        // Without fringes, the oversize fill and the oversize line each log once. The fringe
        // message comes only when fringes are wanted.
        std::vector<std::string> expected = {"SWF subshape has too many verts!!", "SWF subshape has too many verts!!"};
        if (antialias) expected.push_back("SWF subshape has too many aa verts!!");
        // With fringes on, the fringed square is skipped along with its fringe, which leaves only
        // the small square's 6 vertices.
        EXPECT_EQ(console.debug.lines, expected);
        // The small square, and the fringed one while its fringe is not wanted.
        EXPECT_EQ(AllVertices().size(), antialias ? 6u : 12u);
    }
}

TEST_F(VectorDrawTest, SolidColoursGoThroughTheDrawColourAndTheObjectsTransform)
{
    VectorSubshapeRecord square = Square(0, 0, 200);
    AddFringe(square);
    VectorObjectRecord o = Placed(0, 1);
    // Channels in red, green, blue, alpha order: red x 1, green x 2, blue x 0.5, alpha x 1, with
    // 10 added to red and 20 taken from blue.
    o.multipliers = {256, 512, 128, 256};
    o.adds = {10, 0, -20, 0};
    // 0xFF8040C0 holds red 0xC0, green 0x40, blue 0x80 and alpha 0xFF, with red in the low byte.
    CSprite* s = Vector(OneFrame({Shape(1, {Solid(0xFF8040C0u)}, {square})}, {o}));
    VectorSprite_SetAAEnabled(true);
    // Each channel of the draw colour 0x808080 first halves the fill: blue 0x80 becomes 0x40, then
    // x 128 >> 8 gives 0x20, then less 20 gives 0x0C. Alpha 0xFF becomes 0xFE.
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0x808080, 1);
    const std::vector<EmittedVertex> v = AllVertices();
    // 24 fringe vertices and 6 fill vertices.
    ASSERT_EQ(v.size(), 30u);
    // Red: (0xC0 x 128 >> 8) x 256 >> 8 + 10; green doubled; blue halved less 20.
    EXPECT_EQ(v[0].colour, 0xFE0C406Au);
    // Red stays at 0x60 because the fringe skips the red add, and alpha is 0.
    EXPECT_EQ(v[2].colour, 0x000C4060u) << "the fringe: no alpha, and no red add";
}

TEST_F(VectorDrawTest, SolidsAreTexturedOnlyForAGameShader)
{
    CSprite* s = Vector(OneFrame({WhiteSquare()}, {Placed(0, 1)}));
    // The entry is on a new 16 x 16 page and names the white texel at (4, 2).
    OneEntry(s, TPageEntry{4, 2, 1, 1, 0, 0, 1, 1, 1, 1, 0}, 16, 16);  // the white texel at (4, 2)
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    // A stride of 16 means untextured vertices. The textured stride is 24, which is 8 bytes more,
    // enough for u and v.
    EXPECT_EQ(draws[0].call.stride, 16) << "untextured without a game shader";
    GR_SetUserShaderActive(true);
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call.stride, 24);
    const std::vector<EmittedVertex> v = VerticesOf(draws[0]);
    // u and v are the texel's position over the page size: 4 / 16 and 2 / 16.
    EXPECT_FLOAT_EQ(v[0].u, 4.0f / 16.0f) << "the white texel";
    EXPECT_FLOAT_EQ(v[0].v, 2.0f / 16.0f);
    // With no entries the sprite falls back to untextured vertices, even though the game shader is
    // still on.
    s->vectorEntryCount = 0;  // no entries: untextured again
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Flushed()[0].call.stride, 16);
}

TEST_F(VectorDrawTest, GradientAndBitmapFillsMapTheirTextures)
{
    VectorItemRecord bitmap;
    // A bitmap item with id 3: 4 x 4 pixels of 0xFF in encoding 9.
    bitmap.type = 2;
    bitmap.id = 3;
    bitmap.encoding = 9;
    bitmap.width = bitmap.height = 4;
    bitmap.data.assign(4 * 4 * 4, 0xFF);
    std::vector<VectorSubshapeRecord> squares;
    // Five squares that use fills 0 to 4 in turn.
    for (int32_t fill = 0; fill < 5; ++fill)
        squares.push_back(Square(0, 0, 200, fill));
    // Fill 0 is a gradient, and fills 1 to 4 are bitmap fills of item 3 in modes 0 to 3.
    VectorRecord v = OneFrame({bitmap,
                               Shape(1,
                                     {Gradient(0, {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}}), BitmapFill(3, 0),
                                      BitmapFill(3, 1), BitmapFill(3, 2), BitmapFill(3, 3)},
                                     squares)},
                              {Placed(1, 1)});
    CSprite* s = Vector(v);
    // The draw colour 0x80FF80 should reach texture fills unchanged, with alpha 0xFF.
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0x80FF80, 1);
    // Flushing first puts every call of the frame in the device log.
    VertexBuilder_Flush();
    // Whether stage 0 wraps at each draw, from the device's calls in order.
    std::vector<bool> wraps;
    // Tracking starts from stage 0's state before the frame. Each SetSampler line for stage 0
    // updates it, and each Draw line records it.
    bool wrapping = device->samplers[0].wrapU;
    for (const std::string& line : device->log) {
        if (line.rfind("SetSampler 0 ", 0) == 0) wrapping = line.find("wrapU=1") != std::string::npos;
        if (line.rfind("Draw", 0) == 0) wraps.push_back(wrapping);
    }
    const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    ASSERT_EQ(draws.size(), 5u) << "each fill with its texture or addressing";
    // Modes 0 and 2 wrap, while 1 and 3 clamp. Only bit 0 of the mode decides.
    EXPECT_EQ(wraps, std::vector<bool>({false, true, false, true, false}))
        << "gradients clamp; bitmaps repeat in modes 0 and 2 (bit 1 does not count)";
    // The gradient: u = x / 32768 + 0.5 across its ramp.
    const std::vector<EmittedVertex> g = VerticesOf(draws[0]);
    // At x = 0 the ramp starts at its middle, u = 0.5.
    EXPECT_FLOAT_EQ(g[0].u, 0.5f);
    // At x = 200 twips, u = 200 / 32768 + 0.5.
    EXPECT_FLOAT_EQ(g[1].u, 200.0f / 32768.0f + 0.5f);
    EXPECT_EQ(g[0].colour, 0xFF80FF80u) << "texture fills carry only the draw colour";
    // The gradient draws its ramp texture, not the bitmap's.
    EXPECT_NE(draws[0].stageTextures[0], draws[1].stageTextures[0]);
    // Bitmaps: a texel per twip of fill space over the bitmap's texture.
    const std::vector<EmittedVertex> b = VerticesOf(draws[1]);
    // 200 twips over a bitmap of 4 texels gives u = 50, so the bitmap repeats 50 times across the
    // square.
    EXPECT_FLOAT_EQ(b[1].u, 200.0f / 4.0f);
    EXPECT_FLOAT_EQ(b[2].v, 200.0f / 4.0f);
}

TEST_F(VectorDrawTest, AFillOnAPageThatIsGoneEndsItsStyleGroup)
{
    // A gradient that takes its ramp from page entry 0.
    VectorFillRecord onPage = Gradient(0, {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}});
    onPage.pageEntry = 0;
    // Fill 0 is that gradient and fill 1 a solid. The three squares are solid, gradient, solid.
    VectorItemRecord shape =
        Shape(1, {onPage, Solid(0xFFFFFFFFu)}, {Square(0, 0, 200, 1), Square(0, 0, 200, 0), Square(0, 0, 200, 1)});
    // A second group with one solid square.
    shape.groups.push_back({{Solid(0xFFFFFFFFu)}, {}, {Square(0, 0, 100, 0)}});
    // Format version 8, so the fill's page entry is used.
    CSprite* s = Vector(OneFrame({shape}, {Placed(0, 1)}, 8));
    const int32_t page = OneEntry(s, TPageEntry{0, 0, 8, 1, 0, 0, 8, 1, 8, 1, 0}, 8, 8);
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // Four squares: all three of the first group and the one of the second.
    EXPECT_EQ(AllVertices().size(), 6u * 4) << "all of both groups";
    // Freeing the page takes away the gradient's texture.
    GR_Texture_Free(page);
    s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // The first group stops at the gradient square, so its third square is not drawn either. The
    // second group still draws.
    EXPECT_EQ(AllVertices().size(), 6u * 2) << "the first solid square, then the second group";
}

TEST_F(VectorDrawTest, FramesWrapAndTheSpriteIsPlacedScaledAndTurnedAboutItsOrigin)
{
    VectorRecord v;
    // Ten frames of one white square. Frame f places it f x 20 twips, which is f pixels, to the
    // right.
    v.formatVersion = 6;
    v.items = {WhiteSquare()};
    for (int32_t f = 0; f < 10; ++f)
        v.frameList.push_back({Placed(0, 1, 0, float(f) * 20.0f, 0)});  // frame f one pixel further right
    v.bounds = {0, 200, 0, 200};
    CSprite* s = Vector(v);
    // Frame -1 wraps to 9, so the left edge is 20 + 9 = 29.
    s->DrawVector(-1, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FLOAT_EQ(ExtentOf(AllVertices()).left, 29) << "frame 9";
    // Frame 12 of 10 wraps to 2, so the left edge is 20 + 2 = 22.
    s->DrawVector(12, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FLOAT_EQ(ExtentOf(AllVertices()).left, 22) << "frame 2";

    // Turned like a bitmap sprite of the same size and origin.
    CSprite* bitmap = Bitmap(1, 10, 10, 5, 5);
    // A bitmap of 10 x 10 with origin (5, 5), drawn at (30, 30), scaled 2 by 1 and turned 30
    // degrees.
    bitmap->Draw(0, 30, 30, 2, 1, 30, 0xFFFFFF, 1);
    const Extent b = ExtentOf(AllVertices());
    // The vector square has the same size and the same origin (5, 5), and is drawn with the same
    // placement; its extent should match within 1e-3.
    s->DrawVector(0, 5, 5, 30, 30, 2, 1, 30, 0xFFFFFF, 1);
    const Extent a = ExtentOf(AllVertices());
    EXPECT_NEAR(a.left, b.left, 1e-3);
    EXPECT_NEAR(a.top, b.top, 1e-3);
    EXPECT_NEAR(a.right, b.right, 1e-3);
    EXPECT_NEAR(a.bottom, b.bottom, 1e-3);
}

TEST_F(VectorDrawTest, TilingCoversTheAreaFromTheFirstCopyBeforeItsEdge)
{
    CSprite* s = Vector(OneFrame({WhiteSquare()}, {Placed(0, 1)}));  // 10 x 10 pixels
    // Tiled across only, from x 23 and y 7, over an area of 64 x 48.
    s->DrawTiled(0, 23, 7, 1, 1, true, false, 0, 0, 64, 48, 0xFFFFFF, 1);
    std::vector<EmittedVertex> v = AllVertices();
    // ceil(64 / 10) + 1 = 8 copies of 6 vertices.
    EXPECT_EQ(v.size(), 6u * 8) << "ceil(64 / 10) + 1 copies";
    Extent e = ExtentOf(v);
    // 23 mod 10 is 3, and the first copy starts a whole tile before that, at -7.
    EXPECT_FLOAT_EQ(e.left, -7) << "23 wrapped back before the edge";
    EXPECT_FLOAT_EQ(e.top, 7) << "the untiled axis stays where it was put";
    // Tiling both ways: 8 copies across times ceil(48 / 10) + 1 = 6 copies down.
    s->DrawTiled(0, 23, 7, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1);
    EXPECT_EQ(AllVertices().size(), 6u * 8 * 6);
    // An x scale of 0 draws nothing instead of tiling endlessly.
    s->DrawVectorTiled(0, 23, 7, 0, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1);
    EXPECT_TRUE(AllVertices().empty()) << "a scale of 0";
}

}  // namespace vector_draw_test
}  // namespace
