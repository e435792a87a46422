// Drawing blocks of text: alignment, the rotated form, the four corner
// colours along a line, the draw_text builtins' text of numbers, and the
// overlay's "Text" mark.
#include "graphics/FontTestUtil.h"

#include "graphics/Colour.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"
#include "support/BuiltinCall.h"

#include <cstring>

namespace {
namespace text_draw_test {

using namespace fonttest;

class TextDrawTest : public EvenFontTest {
protected:
    void SetUp() override
    {
        EvenFontTest::SetUp();
        Draw_SetColour(0xFFFFFF);
        int id = -1;
        if (!Function_Find("draw_text", &id)) InitTextDrawFunctions();
    }
    // The top-left corner of each quad drawn.
    std::vector<EmittedVertex> Corners()
    {
        std::vector<EmittedVertex> all = AllVertices(), corners;
        for (size_t i = 0; i + 6 <= all.size(); i += 6)
            corners.push_back(all[i]);
        return corners;
    }
};

TEST_F(TextDrawTest, AlignmentMovesEachLineByItsOwnWidth)
{
    struct Case {
        int32_t halign, valign;
        float firstX, firstY;  // the first line's first quad
        float secondX;         // the second line's first quad
    };
    // Lines "abc" (30) and "a" (10), separation = line height 12; a quad's
    // corner is one pixel up and left of the pen.
    const Case cases[] = {
        {0, 0, 99, 49, 99}, {1, 0, 84, 49, 94}, {2, 0, 69, 49, 89},
        {0, 1, 99, 37, 99}, {0, 2, 99, 25, 99}, {2, 2, 69, 25, 89},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.halign << "," << k.valign);
        Text_SetHAlign(k.halign);
        Text_SetVAlign(k.valign);
        Text_Draw(100.0f, 50.0f, "abc\na", -1, -1);
        const std::vector<EmittedVertex> c = Corners();
        ASSERT_EQ(c.size(), 4u);
        EXPECT_FLOAT_EQ(c[0].x, k.firstX);
        EXPECT_FLOAT_EQ(c[0].y, k.firstY);
        EXPECT_FLOAT_EQ(c[3].x, k.secondX);
        EXPECT_FLOAT_EQ(c[3].y, k.firstY + 12.0f);
    }
}

TEST_F(TextDrawTest, TransformedTextRunsAlongTheTurnedLine)
{
    Text_SetHAlign(2);
    Text_DrawTransformed(100.0f, 100.0f, "ab\nab", -1, -1, 2.0f, 1.0f, 90.0f);
    const std::vector<EmittedVertex> c = Corners();
    ASSERT_EQ(c.size(), 4u);
    // Turned a quarter: the line runs up the screen, lines stack to the right.
    // Right aligned, each line starts its own width (20 x 2) below the point.
    EXPECT_NEAR(c[1].x - c[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(c[1].y - c[0].y, -20.0f, 1e-4f);
    EXPECT_NEAR(c[2].x - c[0].x, 12.0f, 1e-4f);
    EXPECT_NEAR(c[2].y - c[0].y, 0.0f, 1e-4f);
    // The first glyph's corner: pen (100, 140) plus (offset - 1, -1) scaled, turned.
    EXPECT_NEAR(c[0].x, 100.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(c[0].y, 140.0f + 2.0f, 1e-4f);
}

TEST_F(TextDrawTest, CornerColoursRunAlongTheLine)
{
    const uint32_t red = 0x0000FF, blue = 0xFF0000, green = 0x00FF00, white = 0xFFFFFF;
    Text_DrawColour(10.0f, 10.0f, "ab", -1, -1, red, blue, white, green, 1.0f);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 12u);
    const uint32_t top = Colour_Merge(red, blue, 0.5f), bottom = Colour_Merge(green, white, 0.5f);
    // a: from 0 to 10 of 20; b: from 10 to 20. Vertices TL, TR, BR, BR, BL, TL.
    EXPECT_EQ(v[0].colour & 0xFFFFFFu, red);
    EXPECT_EQ(v[1].colour & 0xFFFFFFu, top);
    EXPECT_EQ(v[2].colour & 0xFFFFFFu, bottom);
    EXPECT_EQ(v[4].colour & 0xFFFFFFu, green);
    EXPECT_EQ(v[6].colour & 0xFFFFFFu, top);
    EXPECT_EQ(v[7].colour & 0xFFFFFFu, blue);
    EXPECT_EQ(v[8].colour & 0xFFFFFFu, white);
    EXPECT_EQ(v[10].colour & 0xFFFFFFu, bottom);
    EXPECT_EQ(v[0].colour >> 24, 0xFFu);
}

TEST_F(TextDrawTest, DrawTextPrintsNumbersWithTheSharedFormatter)
{
    struct Case {
        RValue value;
        const char* text;
    };
    const Case cases[] = {
        {RValue_Real(3.0), "3"},
        {RValue_Real(2.5), "2.50"},
        {RValue_Real(-0.125), "-0.13"},
        {RValue_Bool(true), "1"},
    };
    for (const Case& k : cases) {
        RValue r = testsupport::CallBuiltin("draw_text", {RValue_Real(0), RValue_Real(0), k.value});
        RValue_Free(&r);
        std::string drawn;
        for (const EmittedVertex& corner : Corners())
            drawn += char(CodeOfEvenQuad(corner.u));
        EXPECT_EQ(drawn, std::string(k.text).substr(k.text[0] == '-' ? 1 : 0)) << k.text;
    }
}

TEST_F(TextDrawTest, DrawingTextIsTimedUnderTheTextMark)
{
    DebugOverlay_StartFrame();
    Text_Draw(0.0f, 0.0f, "ab", -1, -1);
    bool found = false;
    for (int32_t i = 0; i < DebugOverlay_MarkCount(); ++i) {
        const DebugOverlayMark* m = DebugOverlay_Mark(i);
        if (std::strcmp(m->name, "Text") == 0) {
            found = true;
            EXPECT_GE(m->end, m->start);
            EXPECT_EQ(m->colour, 0xFFFF00u);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(DebugOverlay_OpenMarks(), 1);  // "Total" only
}

}  // namespace text_draw_test
}  // namespace
