/*
 * Checks the texture-page drawing routines by the vertices and draw calls they emit on the
 * recording base fixture. Each test draws through a GR_Texture_* or GR_TPageEntry_* routine, then
 * reads back the recorded vertices with AllVertices or the flushed draws with Flushed, and
 * compares positions, texture coordinates, colours and counts. SetUp makes one 64 x 64 white page
 * before each test and TearDown frees it. Every TPageEntry built here points at that page through
 * int16_t(page). The cases cover rotation thresholds, empty sizes, clipping to the trimmed region,
 * alpha rounding, tiling, the run split, slot reuse, value resolution and the white page.
 */
#include "DrawTestUtil.h"

#include "graphics/Draw.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureDraw.h"

#include <cmath>

namespace {

class TexturePageDrawTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        DrawRecordingTest::SetUp();
        // Opaque white texels; the last argument to GR_Texture_Create is the byte size, four bytes
        // per texel, so 64 * 64 * 4.
        std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
        page = GR_Texture_Create(64, 64, pixels.data(), 64 * 64 * 4);
    }
    void TearDown() override
    {
        GR_Texture_Free(page);
        DrawRecordingTest::TearDown();
    }
    // -1 until SetUp stores the new page's index; the entries below narrow it to int16_t.
    int32_t page = -1;
};

// Each routine has its own smallest angle that counts as a rotation. Draw rotates at 0.001 and at
// -0.002 but not at 0.0005. DrawGeneral rotates already at 0.0005 but not at 0.00005. DrawPart
// does not rotate at 0.0009, and the entry form of DrawGeneral rotates at 0.0002.
TEST_F(TexturePageDrawTest, RotationStartsAtEachRoutinesThreshold)
{
    struct Case {
        const char* routine;
        float angle;
        bool rotated;
    } cases[] = {
        {"Draw", 0.0005f, false},        {"Draw", 0.001f, true},           {"Draw", -0.002f, true},
        {"DrawGeneral", 0.0005f, true},  {"DrawGeneral", 0.00005f, false}, {"DrawPart", 0.0009f, false},
        {"EntryGeneral", 0.0002f, true},
    };
    // A 32 x 32 entry at the page's top-left corner, used only by the EntryGeneral cases.
    TPageEntry entry{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
    for (const Case& c : cases) {
        const std::string name = c.routine;
        if (name == "Draw")
            GR_Texture_Draw(page, 0, 0, 100, 0, 1, 1, c.angle, 0xFFFFFF, 1);
        else if (name == "DrawGeneral")
            GR_Texture_DrawGeneral(page, 0, 0, 64, 64, 100, 0, 1, 1, c.angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                   1);
        else if (name == "DrawPart")
            GR_Texture_DrawPart(page, 0, 0, 64, 64, 100, 0, 1, 1, c.angle, 0xFFFFFF, 1);
        else
            GR_TPageEntry_DrawGeneral(&entry, 0, 0, 64, 64, 100, 0, 1, 1, c.angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                      0xFFFFFF, 1);
        std::vector<EmittedVertex> v = AllVertices();
        // One quad drawn as two triangles, so six vertices for every routine.
        ASSERT_EQ(v.size(), 6u);
        // The bottom-left corner leaves x = 100 only when rotated.
        EXPECT_EQ(v[4].x != 100.0f, c.rotated) << c.routine << " " << c.angle;
    }
}

TEST_F(TexturePageDrawTest, EmptyPagesAndEntriesTakeASizeAndKeepIt)
{
    TexturePage* p = GR_Texture_Get(page);
    // A page whose width is 0 is drawn as 8 wide. The quad reaches 8 across and down, and
    // afterwards the page keeps width 8 with invTexWidth 1 / 8 = 0.125.
    p->width = 0;
    EXPECT_TRUE(GR_Texture_Draw(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    Extent e = ExtentOf(AllVertices());
    EXPECT_EQ(e.right, 8.0f);
    EXPECT_EQ(e.bottom, 8.0f);
    EXPECT_EQ(p->width, 8);
    EXPECT_EQ(p->invTexWidth, 0.125f);

    // The seventh field, targetW, is 0 here. Drawing gives a quad 1 wide and leaves targetW at 1.
    TPageEntry entry{0, 0, 4, 4, 0, 0, 0, 4, 4, 4, int16_t(page)};
    EXPECT_TRUE(GR_TPageEntry_Draw(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(ExtentOf(AllVertices()).right, 1.0f);
    EXPECT_EQ(entry.targetW, 1);

    // A page index past the table, a null entry and an entry whose page is past the table each
    // return false and emit no vertices, as the final check shows.
    EXPECT_FALSE(GR_Texture_Draw(page + 100, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_TPageEntry_Draw(nullptr, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    entry.page = int16_t(page + 100);
    EXPECT_FALSE(GR_TPageEntry_DrawSimple(&entry, 0, 0));
    EXPECT_TRUE(AllVertices().empty());
}

TEST_F(TexturePageDrawTest, PartsOfEntriesAreClippedToTheTrimmedRegion)
{
    // A 20 x 20 image trimmed to the region 4..14 across, 2..12 down, kept
    // on the page at (10, 20).
    TPageEntry entry{10, 20, 10, 10, 4, 2, 10, 10, 20, 20, int16_t(page)};
    // Each case asks for a part of the 20 x 20 image. In the first, the quad starts at 100 + 4 * 2
    // = 108 across and 100 + 2 * 2 = 104 down and spans 10 * 2 = 20, and u runs over the page
    // columns 10..20 out of 64. In the second, the part starts 6 - 4 = 2 into the region, so u
    // starts at (10 + 2) / 64 and the quad starts at 100.
    struct Case {
        float left, top, width, height;
        bool drawn;
        // Expected left, top, right, bottom of the emitted quad.
        Extent quad;  // at x, y = 100, 100, scale 2
        float uL, uR;
    } cases[] = {
        {0, 0, 20, 20, true, {108, 104, 128, 124}, 10.0f / 64, 20.0f / 64},
        {6, 4, 4, 4, true, {100, 100, 108, 108}, 12.0f / 64, 16.0f / 64},
        {0, 0, 4, 20, false, {}, 0, 0},   // wholly left of the region
        {14, 0, 6, 20, false, {}, 0, 0},  // wholly right of it
    };
    for (const Case& c : cases) {
        // The call returns true even when the part misses the region and nothing is emitted.
        EXPECT_TRUE(GR_TPageEntry_DrawPart(&entry, c.left, c.top, c.width, c.height, 100, 100, 2, 2, 0, 0xFFFFFF, 1));
        std::vector<EmittedVertex> v = AllVertices();
        if (!c.drawn) {
            EXPECT_TRUE(v.empty()) << c.left;
            continue;
        }
        ASSERT_EQ(v.size(), 6u);
        Extent e = ExtentOf(v);
        EXPECT_FLOAT_EQ(e.left, c.quad.left) << c.left;
        EXPECT_FLOAT_EQ(e.top, c.quad.top) << c.left;
        EXPECT_FLOAT_EQ(e.right, c.quad.right) << c.left;
        EXPECT_FLOAT_EQ(e.bottom, c.quad.bottom) << c.left;
        // Vertex order TL, TR, BL, TR, BR, BL.
        EXPECT_FLOAT_EQ(v[0].u, c.uL);
        EXPECT_FLOAT_EQ(v[1].u, c.uR);
        // The two triangles share the bottom-left and top-right corners, so those vertex pairs
        // must match.
        EXPECT_EQ(v[2].x, v[5].x);
        EXPECT_EQ(v[1].x, v[3].x);
        EXPECT_FLOAT_EQ(v[4].x, c.quad.right);
        EXPECT_FLOAT_EQ(v[4].y, c.quad.bottom);
    }
}

// With corner ids on, the four corners all given 0xFFFFFF still come out as distinct colours, and
// the two triangles repeat BR and TL.
TEST_F(TexturePageDrawTest, GeneralEntriesRoundTheirAlphaAndCarryCornerIds)
{
    TPageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    Draw_SetCornerIds(true);
    GR_TPageEntry_DrawGeneral(&entry, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0.999f);
    std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    // TL, TR, BR, BR, BL, TL; alpha 0.999 rounds up to 255.
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu);
    // Only the low bits of the colour differ between corners; the alpha byte is 0xFF, rounded up
    // from 0.999 * 255.
    EXPECT_EQ(v[1].colour, 0xFFFEFFFFu);
    EXPECT_EQ(v[2].colour, 0xFFFFFFFEu);
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[5].colour, v[0].colour);
    // The page form truncates: 0.999 gives 254.
    Draw_SetCornerIds(false);
    // With corner ids off, the four corner colours 1..4 pass through and alpha 0.999 truncates to
    // 0xFE.
    GR_Texture_DrawGeneral(page, 0, 0, 8, 8, 0, 0, 1, 1, 0, 1, 2, 3, 4, 0.999f);
    v = AllVertices();
    EXPECT_EQ(v[0].colour, 0xFE000001u);
    EXPECT_EQ(v[4].colour, 0xFE000004u);
}

TEST_F(TexturePageDrawTest, TiledPagesCoverTheAreaTileByTile)
{
    // 64 x 64 page at scale 0.5: tiles of 32, the area 0..100 by 0..50.
    struct Case {
        // Worked case: 10 mod 32 is 10, so the first tile starts at 10 - 32 = -22, and tiles at
        // -22, 10, 42 and 74 cover 0..100. Down, tiles at -22, 10 and 42 cover 0..50, giving 4 *
        // 3. For -1000, fmod gives -1000 + 31 * 32 = -8, and tiles at -8, 24, 56 and 88 make 4.
        float x;
        bool across, down;
        int tiles;
        float firstLeft;
    } cases[] = {
        {10, true, true, 4 * 3, -22},  // starts one tile left of x mod 32
        {0, true, false, 4, 0},        // x mod 32 is 0: starts at 0
        {10, false, false, 1, 10},
        {-1000, true, false, 4, -8},  // the remainder keeps the sign of x
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(
            GR_Texture_DrawTiled(page, 0, 0, c.x, 10, 0.5f, 0.5f, c.across, c.down, 0, 0, 100, 50, 0xFFFFFF, 1));
        std::vector<EmittedVertex> v = AllVertices();
        ASSERT_EQ(v.size(), size_t(c.tiles) * 6) << c.x;  // each fan of four as two triangles
        EXPECT_EQ(v[0].x, c.firstLeft) << c.x;
    }
    // A scale of 0.01 makes 0.64-pixel tiles; the call refuses and returns false.
    EXPECT_FALSE(GR_Texture_DrawTiled(page, 0, 0, 0, 0, 0.01f, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1));
}

TEST_F(TexturePageDrawTest, TiledEntriesCountColumnsFromTheViewAndSplitRuns)
{
    // A 40 x 40 entry over a 100 x 100 view, tiled across only from x = 10.
    TPageEntry entry{0, 0, 40, 40, 0, 0, 40, 40, 40, 40, int16_t(page)};
    GR_SetViewArea(0, 0, 100, 100, 0);
    EXPECT_TRUE(GR_TPageEntry_DrawTiled(&entry, 0, 0, 10, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    std::vector<EmittedVertex> v = AllVertices();
    // Worked count: (101.998 + 39) / 40 + 2 = 5.52, truncated to 5 columns of six vertices.
    ASSERT_EQ(v.size(), 5u * 6);  // (int)((101.998 + 39) / 40 + 2) columns
    // Quads are BL, TL, TR, TR, BR, BL; the first starts one step left.
    EXPECT_FLOAT_EQ(v[1].x, std::fmod(10.0f + 0.999f, 40.0f) - 0.999f - 40.0f);
    // The first quad's top-left is at fmod(10.999, 40) - 0.999 - 40 = -30, one tile step left of
    // 10.
    EXPECT_FLOAT_EQ(v[1].y, 0.0f);
    EXPECT_FLOAT_EQ(v[0].y, 40.0f);

    // A near-zero or negative scale returns false, and with neither axis tiled the entry is drawn
    // just once.
    EXPECT_FALSE(GR_TPageEntry_DrawTiled(&entry, 0, 0, 0, 0, 0.00005f, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_TPageEntry_DrawTiled(&entry, 0, 0, 0, 0, -1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(GR_TPageEntry_DrawTiled(&entry, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_EQ(AllVertices().size(), 6u);  // drawn once

    // Tiny tiles over a large view: runs of at most 16384 vertices, whole quads each.
    GR_SetViewArea(0, 0, 1000, 1000, 0);
    // A 4 x 4 entry over a 1000 x 1000 view. Each flushed run must hold whole quads, so at most
    // 16380 = 2730 * 6 vertices, the largest multiple of 6 not above 16384.
    TPageEntry small{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)};
    EXPECT_TRUE(GR_TPageEntry_DrawTiled(&small, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    auto draws = Flushed();
    int64_t total = 0;
    ASSERT_GE(draws.size(), 2u);
    for (const auto& d : draws) {
        EXPECT_EQ(d.call.vertexCount % 6, 0);
        EXPECT_LE(d.call.vertexCount, 16380);
        total += d.call.vertexCount;
    }
    // (1001.998 + 3) / 4 + 2 = 253.25, so 253 columns and 253 rows. Summed over all runs, the
    // total must be 253 * 253 * 6 vertices.
    const int64_t across = int64_t((1001.998f + 3.0f) / 4.0f + 2.0f);
    EXPECT_EQ(total, across * across * 6);
}

TEST_F(TexturePageDrawTest, FreedSlotsAreReusedAndTheTableNeverShrinks)
{
    // The count is taken relative to whatever pages already exist, such as the fixture's page and
    // the white page.
    const int32_t count = GR_Texture_Count();
    std::vector<uint32_t> pixels(4, 0xFF0000FFu);
    const int32_t a = GR_Texture_Create(2, 2, pixels.data(), 16);
    const int32_t b = GR_Texture_Create(2, 2, pixels.data(), 16);
    EXPECT_EQ(GR_Texture_Count(), count + 2);
    GR_Texture_Free(a);
    EXPECT_FALSE(GR_Texture_Exists(a));
    // A freed slot still answers GR_Texture_GetWidthUV, with 1.0.
    EXPECT_EQ(GR_Texture_GetWidthUV(a), 1.0f);
    const int32_t c = GR_Texture_Create(2, 2, pixels.data(), 16);
    // The next create reuses the freed slot a, so the count stays at count + 2.
    EXPECT_EQ(c, a);
    EXPECT_EQ(GR_Texture_Count(), count + 2);
    EXPECT_EQ(GR_Texture_GetD3D(c)->pageIndex, c);
    // Padded to a power of two: the image's right edge is at u = 3 / 4.
    const int32_t odd = GR_Texture_Create(3, 1, std::vector<uint32_t>(3, 0).data(), 12);
    // Width 3 pads to 4, so the image's right edge sits at u = 3 / 4.
    EXPECT_FLOAT_EQ(GR_Texture_GetWidthUV(odd), 0.75f);
    GR_Texture_Free(b);
    GR_Texture_Free(c);
    GR_Texture_Free(odd);
}

// GR_Texture_Resolve classifies an integer value. -1 is None, an index in the table is Page, and
// an index past it is Unknown. A registered entry's exact address is Entry, and an address 2 bytes
// inside the entry is Unknown. After TPageEntry_Unregister, that same address is Unknown too.
TEST_F(TexturePageDrawTest, TextureValuesResolveThroughTheRegistry)
{
    TPageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    TPageEntry_Register(&entry);
    struct Case {
        intptr_t value;
        TextureValueKind kind;
    } cases[] = {
        {-1, TextureValueKind::None},
        {page, TextureValueKind::Page},
        {page + 50, TextureValueKind::Unknown},
        {reinterpret_cast<intptr_t>(&entry), TextureValueKind::Entry},
        {reinterpret_cast<intptr_t>(&entry) + 2, TextureValueKind::Unknown},
        {-2, TextureValueKind::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GR_Texture_Resolve(c.value).kind, c.kind) << c.value;
    // Resolving an entry also reports the page that the entry points at.
    EXPECT_EQ(GR_Texture_Resolve(reinterpret_cast<intptr_t>(&entry)).page, page);
    TPageEntry_Unregister(&entry);
    EXPECT_EQ(GR_Texture_Resolve(reinterpret_cast<intptr_t>(&entry)).kind, TextureValueKind::Unknown);
}

TEST_F(TexturePageDrawTest, StartUpMakesOneWhitePageThatPrimitivesUse)
{
    // Start-up leaves a white page of width 1 whose first texel is opaque white. Draw_Rectangle
    // binds that page's GPU texture to stage 0 in its single flushed draw.
    ASSERT_NE(g_GraphicsTextureState.whitePage, -1);
    ASSERT_NE(g_GraphicsTextureState.whitePageRecord, nullptr);
    EXPECT_EQ(g_GraphicsTextureState.whitePageRecord->width, 1);
    D3DTexture* white = g_GraphicsTextureState.whitePageRecord->texture;
    EXPECT_EQ(white->pixels[0], 0xFFFFFFFFu);
    Draw_Rectangle(0, 0, 4, 4, 0);
    auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stageTextures[0], white->gpu->texture);
}

}  // namespace
