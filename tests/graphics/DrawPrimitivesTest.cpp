/*
 * Tests the primitive drawing routines against a recording device. The shapes covered are circles
 * and their precision, rectangles with their edge nudging, health bars, arrows, wide lines and
 * rounded rectangles. Quad colours with corner ids and user primitives built vertex by vertex are
 * checked too. Each test draws, then reads the flushed draw records and their vertices through
 * Flushed, VerticesOf and ExtentOf. Most positions read back are shifted by a draw offset of 1 on
 * each axis.
 */
#include "DrawTestUtil.h"

#include "graphics/Colour.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsTexture.h"
#include "support/RuntimeErrorCapture.h"

namespace {

using DrawPrimitivesTest = DrawRecordingTest;

TEST_F(DrawPrimitivesTest, CirclePrecisionIsClampedToMultiplesOfFour)
{
    // Each pair is a requested precision and the one kept. Values round down to a multiple of four
    // within 4 to 64, so 30 gives 28, 63 gives 60, 100 gives 64, and -7 or 2 give 4.
    const int32_t cases[][2] = {{2, 4}, {30, 28}, {64, 64}, {100, 64}, {-7, 4}, {4, 4}, {63, 60}};
    for (const auto& c : cases) {
        Draw_SetCirclePrecision(c[0]);
        EXPECT_EQ(Draw_GetCirclePrecision(), c[1]) << c[0];
    }
}

TEST_F(DrawPrimitivesTest, CirclesAreTrianglesAroundTheCentreAndOutlinesCloseTheLoop)
{
    for (int32_t precision : {4, 24, 64}) {
        Draw_SetCirclePrecision(precision);
        Draw_CircleColour(50, 40, 10, 0x0000FF, 0x00FF00, 0);
        auto draws = Flushed();
        ASSERT_EQ(draws.size(), 1u) << precision;
        EXPECT_EQ(draws[0].call.kind, PRIM_TRIANGLELIST);
        std::vector<EmittedVertex> v = VerticesOf(draws[0]);
        // A filled circle is one triangle list of `precision` triangles with 3 vertices each, so
        // 24 gives 72 vertices.
        ASSERT_EQ(v.size(), size_t(3 * precision));
        // Every triangle starts at the centre (offset by the draw offset 1, 1).
        for (size_t i = 0; i < v.size(); i += 3) {
            EXPECT_EQ(v[i].x, 51.0f);
            EXPECT_EQ(v[i].y, 41.0f);
            // The centre takes the first colour and the rim the second; with full alpha, 0x0000FF
            // reads 0xFF0000FF.
            EXPECT_EQ(v[i].colour, 0xFF0000FFu);
            EXPECT_EQ(v[i + 1].colour, 0xFF00FF00u);
        }
        // Point 0 sits 10 right of the shifted centre, 51 + 10 = 61, and the last triangle closes
        // back onto it.
        EXPECT_FLOAT_EQ(v[1].x, 61.0f);  // point 0 lies at angle 0
        EXPECT_FLOAT_EQ(v[v.size() - 1].x, 61.0f);

        Draw_Circle(50, 40, 10, 1);
        draws = Flushed();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].call.kind, PRIM_LINESTRIP);
        v = VerticesOf(draws[0]);
        // The outline repeats point 0 at its end to close the loop, so it has precision + 1
        // points.
        ASSERT_EQ(v.size(), size_t(precision + 1));
        EXPECT_FLOAT_EQ(v.front().x, v.back().x);
        EXPECT_NEAR(v.front().y, v.back().y, 1e-4);
    }
}

TEST_F(DrawPrimitivesTest, RectanglesNudgeWholeFarEdgesAndOutlinesCoverTheirCorners)
{
    struct Case {
        float x1, y1, x2, y2;
        Extent expected;
    } cases[] = {
        {10, 10, 20, 20, {10, 10, 21.01f, 21.01f}},
        {10.5f, 10.5f, 20.5f, 20.5f, {10.5f, 10.5f, 21.5f, 21.5f}},
        {20, 20, 10, 10, {11, 11, 20.01f, 20.01f}},  // reversed: the offset stays with the second corner
    };
    // A whole far edge gets 0.01 added, and the second corner gets the draw offset of 1. So (10,
    // 10, 20, 20) spans 10 to 21.01, and the half-pixel case gets no nudge and spans 10.5 to 21.5.
    // The reversed case puts the offset on its second corner, 10, giving 11, and nudges the far
    // edge 20 to 20.01.
    for (const Case& c : cases) {
        Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, 0);
        auto draws = Flushed();
        ASSERT_EQ(draws.size(), 1u);
        Extent e = ExtentOf(VerticesOf(draws[0]));
        EXPECT_FLOAT_EQ(e.left, c.expected.left);
        EXPECT_FLOAT_EQ(e.top, c.expected.top);
        EXPECT_FLOAT_EQ(e.right, c.expected.right);
        EXPECT_FLOAT_EQ(e.bottom, c.expected.bottom);
    }
    // Colours stay with their corner positions; an outline adds its corner points.
    Draw_SetAlpha(0.5f);
    Draw_RectangleColour(0, 0, 9, 9, 1, 2, 3, 4, 1);
    auto draws = Flushed();
    // An outline is drawn as a closed line strip of 5 points plus a point list of the 4 corners,
    // so the corner pixels are covered.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].call.kind, PRIM_LINESTRIP);
    EXPECT_EQ(draws[1].call.kind, PRIM_POINTLIST);
    std::vector<EmittedVertex> strip = VerticesOf(draws[0]), points = VerticesOf(draws[1]);
    ASSERT_EQ(strip.size(), 5u);
    ASSERT_EQ(points.size(), 4u);
    // For (0, 0, 9, 9) the second corner gets the offset 1 and the nudge 0.01, so 9 becomes 10.01.
    const float xs[4] = {0, 10.01f, 10.01f, 0}, ys[4] = {0, 0, 10.01f, 10.01f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(points[i].x, xs[i]);
        EXPECT_FLOAT_EQ(points[i].y, ys[i]);
        // Corner i keeps colour i + 1 with alpha 0x7F, in both the strip and the points.
        EXPECT_EQ(points[i].colour, 0x7F000000u | uint32_t(i + 1));
        EXPECT_EQ(strip[i].colour, points[i].colour);
    }
    EXPECT_EQ(strip[4].x, strip[0].x);
}

TEST_F(DrawPrimitivesTest, HealthBarsGrowInTheirDirectionAndUseTheMidColour)
{
    // midC is the even blend of the min and max colours, used as the bar's middle colour.
    const uint32_t minC = 0x0000FF, maxC = 0x00FF00, midC = Colour_Merge(minC, maxC, 0.5f);
    struct Case {
        float amount;
        int32_t direction;
        Extent bar;
        uint32_t colour;
    } cases[] = {
        {150, 0, {0, 0, 101.01f, 11.01f}, maxC},  // clamped to full
        {50, 0, {0, 0, 51.01f, 11.01f}, midC},    // exactly the mid colour
        {40, 0, {0, 0, 41.01f, 11.01f}, Colour_Merge(minC, midC, 0.8f)},
        {40, 1, {60, 0, 101.01f, 11.01f}, Colour_Merge(minC, midC, 0.8f)},
        {40, 2, {0, 0, 101.01f, 5.01f}, Colour_Merge(minC, midC, 0.8f)},
        {40, 3, {0, 6, 101.01f, 11.01f}, Colour_Merge(minC, midC, 0.8f)},
        {40, 7, {0, 0, 41.01f, 11.01f}, Colour_Merge(minC, midC, 0.8f)},  // any other direction: from the left
    };
    // The bar fills amount percent of the box from one side. For 40, it gives right 40 + 1 + 0.01
    // = 41.01 from the left, left 60 from the right (direction 1), bottom 5.01 from the top (2)
    // and top 6 from the bottom (3). Below 50 the colour blends min toward mid by amount / 50, so
    // 40 gives 0.8, and amounts above 100 clamp to full.
    for (const Case& c : cases) {
        Draw_Healthbar(0, 0, 100, 10, c.amount, 0x808080, minC, midC, maxC, c.direction, false, false);
        auto draws = Flushed();
        ASSERT_EQ(draws.size(), 1u) << c.amount << " " << c.direction;
        std::vector<EmittedVertex> v = VerticesOf(draws[0]);
        Extent e = ExtentOf(v);
        EXPECT_FLOAT_EQ(e.left, c.bar.left) << c.direction;
        EXPECT_FLOAT_EQ(e.top, c.bar.top) << c.direction;
        EXPECT_FLOAT_EQ(e.right, c.bar.right) << c.direction;
        EXPECT_FLOAT_EQ(e.bottom, c.bar.bottom) << c.direction;
        // Only the colour bits are compared; the alpha byte is masked off.
        EXPECT_EQ(v[0].colour & 0xFFFFFFu, c.colour);
    }
    // With the back and the border: the box, its outline, the bar and an
    // outline around the bar's own rectangle.
    Draw_Healthbar(0, 0, 100, 10, 40, 0x808080, minC, midC, maxC, 0, true, true);
    auto draws = Flushed();
    // Six draws: the back box fill, its outline as strip and points, the bar fill, and the bar's
    // outline as strip and points, so draw 4 is the bar's outline strip.
    ASSERT_EQ(draws.size(), 6u);
    Extent border = ExtentOf(VerticesOf(draws[4]));
    EXPECT_EQ(draws[4].call.kind, PRIM_LINESTRIP);
    EXPECT_FLOAT_EQ(border.right, 41.01f);
    EXPECT_FLOAT_EQ(border.bottom, 11.01f);
    // An empty bar with the border alone draws nothing.
    Draw_Healthbar(0, 0, 100, 10, 0, 0, minC, midC, maxC, 0, false, true);
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(DrawPrimitivesTest, ArrowHeadsAreAsLongAsTheSizeOrTheLine)
{
    struct Case {
        float x2, size;
        float baseX;  // where the head's base lies
    } cases[] = {{100, 10, 90}, {50, 200, 0}};
    // The head is as long as the size unless the line is shorter: size 10 on a line of 100 puts
    // the base at 90, while size 200 on a line of 50 is cut to 50, with the base at 0.
    for (const Case& c : cases) {
        Draw_Arrow(0, 0, c.x2, 0, c.size);
        auto draws = Flushed();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].call.kind, PRIM_LINELIST);
        EXPECT_EQ(draws[1].call.kind, PRIM_TRIANGLELIST);
        std::vector<EmittedVertex> head = VerticesOf(draws[1]);
        ASSERT_EQ(head.size(), 3u);
        // s is the head length; the head's half-width is s / 3, and every coordinate carries the
        // offset of 1.
        const float s = c.x2 - c.baseX;
        EXPECT_FLOAT_EQ(head[0].x, c.baseX + 1);
        EXPECT_FLOAT_EQ(head[0].y, s / 3 + 1);
        EXPECT_FLOAT_EQ(head[1].x, c.x2 + 1);
        EXPECT_FLOAT_EQ(head[1].y, 1);
        EXPECT_FLOAT_EQ(head[2].y, -s / 3 + 1);
    }
    // A zero-length arrow has no direction, so nothing is drawn.
    Draw_Arrow(5, 5, 5, 5, 10);  // no length: nothing
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(DrawPrimitivesTest, WideLinesAreFansAcrossTheLine)
{
    // A width of 4 spreads 2 to each side of the line. That gives y from -2 to 2, shifted to -1 to
    // 3, while x from 0 to 10 becomes 1 to 11.
    Draw_LineWidthColour(0, 0, 10, 0, 4, 0x0000FF, 0x00FF00);
    auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    std::vector<EmittedVertex> v = VerticesOf(draws[0]);
    ASSERT_EQ(v.size(), 6u);  // the fan of 4 as two triangles
    Extent e = ExtentOf(v);
    EXPECT_FLOAT_EQ(e.left, 1);
    EXPECT_FLOAT_EQ(e.right, 11);
    EXPECT_FLOAT_EQ(e.top, -1);
    EXPECT_FLOAT_EQ(e.bottom, 3);
    // The start takes the first colour and the end the second.
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_EQ(v[1].colour, 0xFF00FF00u);
    // A zero-length wide line also draws nothing.
    Draw_LineWidth(3, 3, 3, 3, 4);
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(DrawPrimitivesTest, RoundedRectanglesWalkFourQuarters)
{
    Draw_SetCirclePrecision(8);
    Draw_RoundRect(0, 0, 40, 20, 10, 10, 0);
    auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    // A fan of n + 6 = 14 vertices becomes 12 triangles.
    EXPECT_EQ(VerticesOf(draws[0]).size(), 36u);
    // The outline walks the same 14 perimeter points as a line strip. It starts on the right edge
    // at 40 + 1 + 0.01 = 41.01 and ends where it started.
    Draw_RoundRect(0, 0, 40, 20, 10, 10, 1);
    draws = Flushed();
    std::vector<EmittedVertex> v = VerticesOf(draws[0]);
    ASSERT_EQ(v.size(), 14u);
    EXPECT_EQ(v[0].x, v[1].x);  // the outline starts and ends on the perimeter
    EXPECT_EQ(v[13].x, v[1].x);
    EXPECT_FLOAT_EQ(v[1].x, 41.01f);  // right edge, nudged and offset
}

TEST_F(DrawPrimitivesTest, QuadColoursCarryCornerIds)
{
    // Without corner ids, all four corners carry the colour with alpha 0xFF.
    const uint32_t* q = Draw_GetQuadColours(0xFFFFFF, 1.0f);
    EXPECT_EQ(q[0], 0xFFFFFFFFu);
    // Corner ids put the corner index into the lowest bits of the lowest and the third byte.
    // Corner 0 clears both, 1 clears only the third, 2 only the lowest, and 3 neither, so 0xFFFFFF
    // reads FEFFFE, FEFFFF, FFFFFE, FFFFFF.
    Draw_SetCornerIds(true);
    q = Draw_GetQuadColours(0xFFFFFF, 1.0f);
    EXPECT_EQ(q[0], 0xFFFEFFFEu);
    EXPECT_EQ(q[1], 0xFFFEFFFFu);
    EXPECT_EQ(q[2], 0xFFFFFFFEu);
    EXPECT_EQ(q[3], 0xFFFFFFFFu);
    q = Draw_GetQuadColours(0xFFFFFF, 0.5f);
    EXPECT_EQ(q[0], 0x7FFEFFFEu);
    // Alpha 2 clamps to 0xFF and -1 to 0; 0x102030 has both low bits clear, so only the set bits
    // show the corner, and corner 3 reads 0x112031.
    q = Draw_GetQuadColours(0x102030, 2.0f);
    EXPECT_EQ(q[0], 0xFF102030u);
    EXPECT_EQ(q[1], 0xFF102031u);
    EXPECT_EQ(q[2], 0xFF112030u);
    EXPECT_EQ(q[3], 0xFF112031u);
    q = Draw_GetQuadColours(0x102030, -1.0f);
    EXPECT_EQ(q[3] >> 24, 0u);
}

TEST_F(DrawPrimitivesTest, UserPrimitiveKeepsAThousandAndOneVertices)
{
    // A texture of -1 gives an untextured primitive.
    Draw_PrimitiveBegin(PRIM_POINTLIST, -1);
    for (int i = 0; i < 1002; ++i)
        Draw_Vertex(float(i), 0);
    // The 1002nd vertex is dropped, because a primitive holds at most 1001.
    EXPECT_EQ(Draw_PrimitiveVertexCount(), 1001);
    Draw_PrimitiveEnd();
    auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call.vertexCount, 1001);

    // Incomplete trailing primitives go with the rest; an end without a new
    // begin submits the same vertices again.
    Draw_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
    // Four vertices of a triangle list leave one trailing vertex, which goes with the rest. The
    // second end then submits all 4 again, giving 8 in one draw.
    for (int i = 0; i < 4; ++i)
        Draw_VertexColour(float(i), 1, 0x00FF00, 0.5f);
    Draw_PrimitiveEnd();
    Draw_PrimitiveEnd();
    draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call.vertexCount, 8);
    EXPECT_EQ(VerticesOf(draws[0])[0].colour, 0x7F00FF00u);

    // A line list with one vertex and an unknown kind 9 each submit nothing.
    Draw_PrimitiveBegin(PRIM_LINELIST, -1);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();  // no whole line
    Draw_PrimitiveBegin(9, -1);
    Draw_Vertex(0, 0);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();  // no such kind
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(DrawPrimitivesTest, UserPrimitiveTexturesArePagesOrRegisteredEntries)
{
    // 5 is neither a page nor a registered entry, so it is refused with an error.
    EXPECT_EQ(testsupport::ErrorOf([] { Draw_PrimitiveBegin(PRIM_TRIANGLELIST, 5); }), "Illegal texture supplied.");
    // A number that only looks like a reference is refused too, never read.
    EXPECT_EQ(testsupport::ErrorOf([] { Draw_PrimitiveBegin(PRIM_TRIANGLELIST, 0x7FFF12345678); }),
              "Illegal texture supplied.");
    // The refused begin still opens a primitive, so these three vertices make one draw.
    Draw_Vertex(0, 0);
    Draw_Vertex(1, 0);
    Draw_Vertex(0, 1);
    Draw_PrimitiveEnd();  // drawn untextured
    EXPECT_EQ(Flushed().size(), 1u);

    std::vector<uint32_t> pixels(64 * 32, 0xFFFFFFFFu);
    // A 64x32 white page for the entry below to point into.
    const int32_t page = GR_Texture_Create(64, 32, pixels.data(), 64 * 32 * 4);
    // The assertions below read the entry as an 8x8 area at (16, 8). So u = (16 + u × 8) / 64 and
    // v = (8 + v × 8) / 32, which makes u 0.5 give 20 / 64 and v 1 give 16 / 32.
    TPageEntry entry{16, 8, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    // Registration makes the entry's address accepted as a texture argument.
    TPageEntry_Register(&entry);
    Draw_PrimitiveBegin(PRIM_TRIANGLELIST, reinterpret_cast<intptr_t>(&entry));
    Draw_VertexTexture(0, 0, 0, 0);
    Draw_VertexTexture(1, 0, 1, 0);
    Draw_VertexTexture(0, 1, 0.5f, 1);
    Draw_PrimitiveEnd();
    auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    std::vector<EmittedVertex> v = VerticesOf(draws[0]);
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[1].u, 24.0f / 64);
    EXPECT_FLOAT_EQ(v[2].u, 20.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 16.0f / 32);
    // The draw samples the page's device texture.
    EXPECT_EQ(draws[0].stageTextures[0], GR_Texture_GetD3D(page)->gpu->texture);
    // The entry is unregistered before its page is freed.
    TPageEntry_Unregister(&entry);
    GR_Texture_Free(page);
}

}  // namespace
