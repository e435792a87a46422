// The nine-slice geometry cache: cells cut from the frame by the insets,
// stretched or tiled by their modes, clipped to the part of the frame its
// page entry stores.
#include "support/GCTestWorld.h"

#include "core/MemoryManager.h"
#include "graphics/GraphicsTexture.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"

#include <vector>

namespace {
namespace nine_slice_geometry_test {

// A quad of the cache as its drawn rectangle and texture rectangle (in page
// texels), with the texel at the quad's first vertex.
struct Quad {
    float left, top, right, bottom;
    float uFirst, vFirst;
};

std::vector<Quad> QuadsOf(const NineSliceGeometry& g, float pageSize)
{
    std::vector<Quad> quads;
    for (int32_t q = 0; q + 6 <= g.count; q += 6) {
        Quad quad{1e9f, 1e9f, -1e9f, -1e9f, g.uvs[2 * q] * pageSize, g.uvs[2 * q + 1] * pageSize};
        for (int32_t v = q; v < q + 6; ++v) {
            quad.left = std::min(quad.left, g.positions[2 * v]);
            quad.right = std::max(quad.right, g.positions[2 * v]);
            quad.top = std::min(quad.top, g.positions[2 * v + 1]);
            quad.bottom = std::max(quad.bottom, g.positions[2 * v + 1]);
        }
        quads.push_back(quad);
    }
    return quads;
}

void ExpectQuad(const Quad& q, float l, float t, float r, float b)
{
    EXPECT_FLOAT_EQ(q.left, l);
    EXPECT_FLOAT_EQ(q.top, t);
    EXPECT_FLOAT_EQ(q.right, r);
    EXPECT_FLOAT_EQ(q.bottom, b);
}

class NineSliceGeometryTest : public gctest::GCWorldTest {
protected:
    void SetUp() override
    {
        GCWorldTest::SetUp();
        std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
        page = GR_Texture_Create(64, 64, pixels.data(), 64 * 64 * 4);
        data = new CNineSliceData();
        GC_AddRoot(data);
    }
    void TearDown() override
    {
        sprite.tpageEntries = nullptr;  // the test's own entry
        GR_Texture_Free(page);
        GCWorldTest::TearDown();
    }
    // A one-frame sprite over the test's entry.
    void Frame(int32_t w, int32_t h, TPageEntry e)
    {
        entry = e;
        entry.page = static_cast<int16_t>(page);
        sprite.width = w;
        sprite.height = h;
        sprite.frameCount = 1;
        frames[0] = &entry;
        sprite.tpageEntries = frames;
    }
    void Insets(int32_t l, int32_t t, int32_t r, int32_t b, std::vector<int32_t> modes)
    {
        data->left = l, data->top = t, data->right = r, data->bottom = b;
        for (int i = 0; i < 5; ++i)
            data->tileMode[i] = modes[i];
    }

    int32_t page = -1;
    CNineSliceData* data = nullptr;
    CSprite sprite;
    TPageEntry entry{};
    TPageEntry* frames[1] = {};
};

TEST_F(NineSliceGeometryTest, DrawnSmallerThanItsInsetsTheFarPartShowsTheStartOfItsInset)
{
    Frame(48, 48, {0, 0, 48, 48, 0, 0, 48, 48, 48, 48, 0});
    Insets(16, 16, 16, 16, {0, 0, 0, 0, NINESLICE_REPEAT});
    data->BuildGeometry(24, 24, 0, &sprite);
    EXPECT_FALSE(data->geometry.dirty);
    EXPECT_EQ(data->geometry.spriteIndex, sprite.index);
    const std::vector<Quad> quads = QuadsOf(data->geometry, 64);
    // Rows top, middle (drawn 0 high), bottom; the tiled centre has no room
    // for a copy, the stretched edges keep their degenerate quads.
    ASSERT_EQ(quads.size(), 8u);
    ExpectQuad(quads[0], 0, 0, 16, 16);
    ExpectQuad(quads[1], 16, 0, 16, 16);
    ExpectQuad(quads[2], 16, 0, 24, 16);
    EXPECT_FLOAT_EQ(quads[2].uFirst, 32) << "the right column starts at the right inset";
    ExpectQuad(quads[3], 0, 16, 16, 16);
    ExpectQuad(quads[5], 0, 16, 16, 24);
    ExpectQuad(quads[7], 16, 16, 24, 24);
    EXPECT_FLOAT_EQ(quads[7].vFirst, 32);
    EXPECT_FLOAT_EQ(data->geometry.xOrigin, 0.0f);
}

TEST_F(NineSliceGeometryTest, CellsBeforeATrimmedFramesStoredRegionAreSkipped)
{
    // A 16 x 16 frame stored from x 4 to 12, at page position (20, 30).
    Frame(16, 16, {20, 30, 8, 16, 4, 0, 8, 16, 16, 16, 0});
    Insets(2, 4, 2, 4, {0, 0, 0, 0, NINESLICE_REPEAT});
    sprite.xOrigin = 8;
    data->BuildGeometry(32, 16, 0, &sprite);
    const std::vector<Quad> quads = QuadsOf(data->geometry, 64);
    // Only the middle column holds stored pixels. Its stretched edges keep
    // the stored part's share of the drawn 28 pixels; the tiled centre lays
    // copies of 12 from the cell's corner, each showing its 8 stored pixels
    // at their own place, the last cut at the cell's edge.
    ASSERT_EQ(quads.size(), 5u);
    ExpectQuad(quads[0], 2 + 2 * 28 / 12.0f, 0, 2 + 10 * 28 / 12.0f, 4);
    EXPECT_FLOAT_EQ(quads[0].uFirst, 20);
    ExpectQuad(quads[1], 4, 4, 12, 12);
    EXPECT_FLOAT_EQ(quads[1].uFirst, 20);
    EXPECT_FLOAT_EQ(quads[1].vFirst, 34);
    ExpectQuad(quads[2], 16, 4, 24, 12);
    ExpectQuad(quads[3], 28, 4, 30, 12);
    ExpectQuad(quads[4], 2 + 2 * 28 / 12.0f, 12, 2 + 10 * 28 / 12.0f, 16);
    EXPECT_FLOAT_EQ(data->geometry.xOrigin, 16.0f) << "the origin scaled to the drawn width";
}

TEST_F(NineSliceGeometryTest, TileModesRepeatMirrorOnceAndHide)
{
    // A 12 x 4 frame with a 4-pixel centre column, drawn 14 wide: the centre
    // spans 6 pixels, one whole copy and half of another.
    Frame(12, 4, {0, 0, 12, 4, 0, 0, 12, 4, 12, 4, 0});
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<Quad> centre;  // drawn left, right and first texel of each copy
    } cases[] = {
        {"repeat", NINESLICE_REPEAT, {{4, 0, 8, 4, 4, 0}, {8, 0, 10, 4, 4, 0}}},
        {"mirror: the odd copy reversed", NINESLICE_MIRROR, {{4, 0, 8, 4, 4, 0}, {8, 0, 10, 4, 8, 0}}},
        {"once", NINESLICE_ONCE, {{4, 0, 8, 4, 4, 0}}},
        {"an unknown mode is tiled once", 9, {{4, 0, 8, 4, 4, 0}}},
        {"hide", NINESLICE_HIDE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Insets(4, 0, 4, 0, {0, 0, 0, 0, c.mode});
        data->BuildGeometry(14, 4, 0, &sprite);
        std::vector<Quad> quads = QuadsOf(data->geometry, 64);
        // Left column, the centre's copies, right column.
        ASSERT_EQ(quads.size(), 2 + c.centre.size());
        ExpectQuad(quads.front(), 0, 0, 4, 4);
        ExpectQuad(quads.back(), 10, 0, 14, 4);
        for (size_t i = 0; i < c.centre.size(); ++i) {
            ExpectQuad(quads[1 + i], c.centre[i].left, 0, c.centre[i].right, 4);
            EXPECT_FLOAT_EQ(quads[1 + i].uFirst, c.centre[i].uFirst) << i;
        }
    }
}

TEST_F(NineSliceGeometryTest, ASingleMirrorFlipsTheWindingAndTheSide)
{
    Frame(8, 8, {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    Insets(0, 0, 0, 0, {0, 0, 0, 0, NINESLICE_ONCE});
    data->BuildGeometry(8, 8, 0, &sprite);
    ASSERT_EQ(data->geometry.count, 6);
    const std::vector<float> plain(data->geometry.positions, data->geometry.positions + 12);
    EXPECT_EQ(plain, (std::vector<float>{0, 0, 8, 0, 0, 8, 0, 8, 8, 0, 8, 8}));
    data->BuildGeometry(-8, 8, 0, &sprite);
    const std::vector<float> mirrored(data->geometry.positions, data->geometry.positions + 12);
    EXPECT_EQ(mirrored, (std::vector<float>{-0.0f, 8, -8, 0, -0.0f, 0, -8, 8, -8, 0, -0.0f, 8}));
    data->BuildGeometry(-8, -8, 0, &sprite);
    const std::vector<float> both(data->geometry.positions, data->geometry.positions + 12);
    EXPECT_EQ(both, (std::vector<float>{-0.0f, -0.0f, -8, -0.0f, -0.0f, -8, -0.0f, -8, -8, -0.0f, -8, -8}));
}

TEST_F(NineSliceGeometryTest, AFrameWhosePageIsGoneLeavesTheCacheEmpty)
{
    Frame(8, 8, {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    entry.page = 999;
    Insets(2, 2, 2, 2, {1, 1, 1, 1, 1});
    data->geometry.AddVertex(1, 2, 3, 4);
    data->BuildGeometry(8, 8, 0, &sprite);
    EXPECT_EQ(data->geometry.count, 0);
    EXPECT_FALSE(data->geometry.dirty);
}

}  // namespace nine_slice_geometry_test
}  // namespace
