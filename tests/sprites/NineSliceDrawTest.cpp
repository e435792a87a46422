// Nine-slice sprites on the recording device: the all-stretch grid written
// straight into the batch, and the cached geometry of tiled parts.
#include "SpriteDrawUtil.h"

#include <set>

namespace {
namespace nine_slice_draw_test {

using namespace spritetest;

class NineSliceDrawTest : public SpriteDrawTest {
protected:
    // A 48 x 48 frame (on a 64 x 64 page) with all insets 16.
    CSprite* Framed(std::array<int32_t, 5> modes = {})
    {
        CSprite* s = Bitmap(1, 48, 48);
        NineSlice(s, 16, 16, 16, 16, modes);
        return s;
    }
    static std::vector<float> Distinct(const std::vector<EmittedVertex>& v, bool xs)
    {
        std::set<float> values;
        for (const EmittedVertex& e : v)
            values.insert(xs ? e.x : e.y);
        return {values.begin(), values.end()};
    }
    // Twice the signed area of the triangle starting at vertex i.
    static float Winding(const std::vector<EmittedVertex>& v, size_t i)
    {
        return (v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) - (v[i + 2].x - v[i].x) * (v[i + 1].y - v[i].y);
    }
    static constexpr float kTexel = 1.0f / 64.0f;
};

TEST_F(NineSliceDrawTest, AllStretchedTheGridGoesStraightIntoTheBatch)
{
    CSprite* s = Framed();
    s->Draw(0, 10, 5, 100.0f / 48.0f, 60.0f / 48.0f, 0, 0x00FF00, 0.5f);
    const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<EmittedVertex> v = VerticesOf(draws[0]);
    ASSERT_EQ(v.size(), 54u);
    EXPECT_EQ(Distinct(v, true), std::vector<float>({10, 26, 94, 110}));
    EXPECT_EQ(Distinct(v, false), std::vector<float>({5, 21, 49, 65}));
    // The centre cell (the fifth) samples the inner 16 x 16.
    float uLow = 1, uHigh = 0;
    for (size_t i = 24; i < 30; ++i) {
        uLow = std::min(uLow, v[i].u);
        uHigh = std::max(uHigh, v[i].u);
    }
    EXPECT_FLOAT_EQ(uLow, 16 * kTexel);
    EXPECT_FLOAT_EQ(uHigh, 32 * kTexel);
    EXPECT_EQ(v[0].colour, 0x7F00FF00u);
    EXPECT_TRUE(s->nineSlice->geometry.dirty) << "the cache is neither read nor built";
    EXPECT_EQ(s->nineSlice->geometry.count, 0);
}

TEST_F(NineSliceDrawTest, DrawnSmallerThanTheInsetsTheBordersAreCutNotSqueezed)
{
    struct Case {
        float width;
        std::vector<float> columns;
        float rightU0, rightU1;  // the right column's source span
    };
    const Case cases[] = {
        {20, {0, 16, 20}, 32, 36},  // the right border shows its first 4 pixels
        {10, {0, 10}, 26, 26},      // only the left 10 pixels of the left column; nothing on the right
        {32, {0, 16, 32}, 32, 48},  // both borders whole, no centre
    };
    CSprite* s = Framed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        s->DrawStretched(0, 0, 0, c.width, 48, 0xFFFFFF, 1);
        const std::vector<EmittedVertex> v = AllVertices();
        ASSERT_EQ(v.size(), 54u);
        EXPECT_EQ(Distinct(v, true), c.columns);
        // Cell 2 is the top row's right corner.
        float u0 = 1, u1 = 0;
        for (size_t i = 12; i < 18; ++i) {
            u0 = std::min(u0, v[i].u);
            u1 = std::max(u1, v[i].u);
        }
        EXPECT_FLOAT_EQ(u0, c.rightU0 * kTexel);
        EXPECT_FLOAT_EQ(u1, c.rightU1 * kTexel);
    }
}

TEST_F(NineSliceDrawTest, ATrimmedFrameSamplesOnlyItsStoredPixels)
{
    // Stored 40 wide from frame x 4 (at page x 8); left and right insets 2
    // lie wholly in the trimmed margins.
    for (int32_t centreMode : {0, 3}) {
        SCOPED_TRACE(centreMode);
        CSprite* s = Bitmap(1, 48, 48);
        TPageEntry& e = *s->tpageEntries[0];
        e.srcX = 8;
        e.targetX = 4;
        e.targetW = e.srcW = 40;
        NineSlice(s, 2, 2, 2, 2, {0, 0, 0, 0, centreMode});
        s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<EmittedVertex> v = AllVertices();
        float uLow = 1, uHigh = 0, xLow = 1e9f, xHigh = -1e9f;
        for (const EmittedVertex& p : v) {
            uLow = std::min(uLow, p.u);
            uHigh = std::max(uHigh, p.u);
            xLow = std::min(xLow, p.x);
            xHigh = std::max(xHigh, p.x);
        }
        EXPECT_GE(uLow, 8 * kTexel);
        EXPECT_LE(uHigh, 48 * kTexel);
        EXPECT_FLOAT_EQ(xLow, 4);
        EXPECT_FLOAT_EQ(xHigh, 44);
        // The cache skips the columns before the stored region and the
        // cells clipped to nothing: the middle column's three cells remain.
        if (centreMode != 0) {
            EXPECT_EQ(v.size(), 18u);
        }
    }
}

TEST_F(NineSliceDrawTest, EveryTileModeThroughTheCache)
{
    struct Case {
        std::array<int32_t, 5> modes;
        size_t quads;  // drawn at 80 x 80: edges and centre 48 long, three copies of 16
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 1}, 8 + 9},  // repeat
        {{0, 0, 0, 0, 2}, 8 + 9},  // mirror
        {{0, 0, 0, 0, 3}, 8 + 1},  // once
        {{0, 0, 0, 0, 4}, 8},      // hidden
        {{0, 0, 0, 0, 9}, 8 + 1},  // no mode of the list: once
        {{1, 1, 1, 1, 0}, 4 + 4 * 3 + 1},
        {{4, 4, 4, 4, 4}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes[0] * 10000 + c.modes[4]);
        CSprite* s = Framed(c.modes);
        s->DrawStretched(0, 0, 0, 80, 80, 0xFFFFFF, 1);
        const std::vector<EmittedVertex> v = AllVertices();
        EXPECT_EQ(v.size(), c.quads * 6);
        EXPECT_EQ(s->nineSlice->geometry.count, int32_t(c.quads * 6));
        if (c.modes[4] != 2) continue;
        // Mirrored: the second copy of the centre's first row runs its texels backwards.
        for (size_t q = 0; q < v.size(); q += 6) {
            const Extent e = ExtentOf({v.begin() + ptrdiff_t(q), v.begin() + ptrdiff_t(q + 6)});
            if (e.left != 32 || e.top != 16) continue;
            float uAtLeft = 0, uAtRight = 0;
            for (size_t i = q; i < q + 6; ++i)
                (v[i].x == 32 ? uAtLeft : uAtRight) = v[i].u;
            EXPECT_GT(uAtLeft, uAtRight);
        }
    }
}

TEST_F(NineSliceDrawTest, ANegativeSizeMirrorsTheGridAndKeepsItsWinding)
{
    for (int32_t centreMode : {0, 1}) {
        SCOPED_TRACE(centreMode);
        CSprite* s = Framed({0, 0, 0, 0, centreMode});
        float reference = 0;
        for (auto [w, h] : {std::pair{100.0f, 60.0f}, {-100.0f, 60.0f}, {100.0f, -60.0f}, {-100.0f, -60.0f}}) {
            SCOPED_TRACE(w * h);
            s->Draw(0, 200, 100, w / 48.0f, h / 48.0f, 0, 0xFFFFFF, 1);
            const std::vector<EmittedVertex> v = AllVertices();
            ASSERT_GE(v.size(), 6u);
            const Extent e = ExtentOf(v);
            EXPECT_FLOAT_EQ(w < 0 ? e.left : e.right, w < 0 ? 100 : 300);
            EXPECT_FLOAT_EQ(h < 0 ? e.top : e.bottom, h < 0 ? 40 : 160);
            for (size_t i = 0; i < v.size(); i += 3) {
                const float winding = Winding(v, i);
                if (winding == 0) continue;  // an empty cell
                if (reference == 0) reference = winding;
                EXPECT_GT(winding * reference, 0) << "triangle " << i / 3;
            }
        }
    }
}

TEST_F(NineSliceDrawTest, BothRoadsPlaceAndTurnTheGridAlike)
{
    // At its own size a grid whose centre is tiled once is the stretched grid.
    CSprite* stretched = Framed();
    CSprite* cached = Framed({0, 0, 0, 0, 3});
    stretched->xOrigin = cached->xOrigin = 24;
    stretched->yOrigin = cached->yOrigin = 12;
    stretched->Draw(0, 30, 20, 1, 1, 30, 0xFFFFFF, 1);
    const Extent a = ExtentOf(AllVertices());
    cached->Draw(0, 30, 20, 1, 1, 30, 0xFFFFFF, 1);
    const Extent b = ExtentOf(AllVertices());
    EXPECT_NEAR(a.left, b.left, 1e-3);
    EXPECT_NEAR(a.top, b.top, 1e-3);
    EXPECT_NEAR(a.right, b.right, 1e-3);
    EXPECT_NEAR(a.bottom, b.bottom, 1e-3);
    // Stretched drawing ignores the origin in both.
    cached->DrawStretched(0, 30, 20, 48, 48, 0xFFFFFF, 1);
    const Extent c = ExtentOf(AllVertices());
    EXPECT_FLOAT_EQ(c.left, 30);
    EXPECT_FLOAT_EQ(c.top, 20);
}

TEST_F(NineSliceDrawTest, TheCacheIsRebuiltOnlyWhenWhatItWasBuiltForChanges)
{
    CSprite* s = Framed({0, 0, 0, 0, 1});
    NineSliceGeometry& g = s->nineSlice->geometry;
    s->DrawStretched(0, 0, 0, 80, 80, 0xFFFFFF, 1);
    ASSERT_GT(g.count, 0);
    EXPECT_FALSE(g.dirty);
    AllVertices();
    g.positions[0] = -777.0f;  // a mark a rebuild would overwrite
    s->DrawStretched(0, 0, 0, 80, 80, 0x0000FF, 0.25f);
    std::vector<EmittedVertex> v = AllVertices();
    EXPECT_FLOAT_EQ(v[0].x, -777.0f) << "colour and alpha alone keep the cache";
    EXPECT_EQ(v[0].colour, 0x3F0000FFu);
    s->DrawStretched(0, 5, 5, 80, 80, 0xFFFFFF, 1);
    EXPECT_FLOAT_EQ(AllVertices()[0].x, -777.0f + 5) << "so does the position";
    s->DrawStretched(0, 0, 0, 80.001f, 80, 0xFFFFFF, 1);
    EXPECT_NE(AllVertices()[0].x, -777.0f) << "any change of size rebuilds";
    g.positions[0] = -777.0f;
    s->nineSlice->left = 8;
    g.dirty = true;  // as the property setter leaves it
    s->DrawStretched(0, 0, 0, 80.001f, 80, 0xFFFFFF, 1);
    EXPECT_NE(AllVertices()[0].x, -777.0f) << "changed settings rebuild";
}

TEST_F(NineSliceDrawTest, ALargeTiledGridGoesOutInBatchSizedPieces)
{
    // A centre of 1000 x 1000 repeating 16 x 16: 63 x 63 copies.
    CSprite* s = Framed({0, 0, 0, 0, 1});
    s->DrawStretched(0, 0, 0, 1032, 1032, 0xFFFFFF, 1);
    const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    size_t total = 0;
    for (const auto& d : draws) {
        EXPECT_LE(d.call.vertexCount, VertexBuilder_MaxVertices());
        EXPECT_EQ(d.call.vertexCount % 3, 0);
        total += size_t(d.call.vertexCount);
    }
    EXPECT_GT(draws.size(), 1u);
    EXPECT_EQ(total, size_t(s->nineSlice->geometry.count));
    EXPECT_EQ(total, size_t(8 + 63 * 63) * 6);
}

TEST_F(NineSliceDrawTest, NothingForAnInvalidPage)
{
    for (int32_t mode : {0, 1}) {
        CSprite* s = Framed({0, 0, 0, 0, mode});
        GR_Texture_Free(s->tpageEntries[0]->page);
        s->DrawStretched(0, 0, 0, 80, 80, 0xFFFFFF, 1);
        EXPECT_TRUE(AllVertices().empty());
    }
}

}  // namespace nine_slice_draw_test
}  // namespace
