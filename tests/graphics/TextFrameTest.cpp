// Paragraph frames: paragraphs at runs of line breaks, wrapping with
// spacings, justification that spares the last line of each paragraph and
// one-word lines, vertical alignment only with wrap, and a frame size of -1
// meaning no frame.
#include "FontTestUtil.h"

#include "graphics/Draw.h"

using namespace fonttest;

namespace {

class TextFrameTest : public EvenFontTest {
protected:
    void SetUp() override
    {
        EvenFontTest::SetUp();
        Text_PrepareFont();
    }
    struct Line {
        std::string text;
        float x, y, extra, width;
        bool ends;
        int32_t words;
    };
    std::vector<Line> Layout(const char* text, float w, float h, int32_t alignment, bool wrap, float cs, float ls,
                             float ps, float* outW = nullptr, float* outH = nullptr)
    {
        Text_LayoutBlock(text, list, w, h, alignment, wrap, cs, ls, ps, outW, outH);
        std::vector<Line> lines;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TStringLine& l = list.lines[size_t(i)];
            std::string s;
            for (const uint32_t* c = list.Text(i); *c != 0; ++c)
                s += char(*c);
            lines.push_back({s, l.x, l.y, l.extraSpacing, l.width, l.endsParagraph, l.wordCount});
        }
        return lines;
    }
    TStringList list;
};

TEST_F(TextFrameTest, WithoutWrapEachParagraphIsOneLine)
{
    float w = 0, h = 0;
    // Runs of breaks are one break; only the text's last line ends a paragraph.
    std::vector<Line> lines = Layout("ab\n\n\ncde", -1, -1, 0, false, 0, 3, 5, &w, &h);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ab");
    EXPECT_FLOAT_EQ(lines[0].y, 0.0f);
    EXPECT_FALSE(lines[0].ends);
    EXPECT_EQ(lines[1].text, "cde");
    EXPECT_FLOAT_EQ(lines[1].y, 15.0f);
    EXPECT_TRUE(lines[1].ends);
    EXPECT_FLOAT_EQ(w, 30.0f);
    // Two lines of 12 with 3 between; the spacings after the last do not count.
    EXPECT_FLOAT_EQ(h, 27.0f);

    lines = Layout("\nab\ncd", -1, -1, 0, false, 0, 0, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "");
    EXPECT_EQ(lines[2].text, "cd");
}

TEST_F(TextFrameTest, WrappedParagraphsOfSpacesTakeHeightButNoLine)
{
    float h = 0;
    const std::vector<Line> lines = Layout("ab\n   \ncd", 100, -1, 0, true, 0, 3, 5, nullptr, &h);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].y, 0.0f);
    EXPECT_FLOAT_EQ(lines[1].y, 40.0f);
    EXPECT_FLOAT_EQ(h, 52.0f);
}

TEST_F(TextFrameTest, WrappingCollapsesSpacesAndKeepsLongWordsWhole)
{
    const std::vector<Line> lines = Layout("aa   bb cc dd\nzzzzzzzzzz b", 85, -1, 0, true, 0, 0, 0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "aa bb cc");
    EXPECT_FLOAT_EQ(lines[0].width, 80.0f);
    EXPECT_EQ(lines[0].words, 3);
    EXPECT_EQ(lines[1].text, "dd");
    EXPECT_TRUE(lines[1].ends);
    EXPECT_EQ(lines[2].text, "zzzzzzzzzz");  // 100, wider than the frame: a line of its own
    EXPECT_FALSE(lines[2].ends);
    EXPECT_EQ(lines[3].text, "b");
}

TEST_F(TextFrameTest, JustificationSparesTheLastLineOfEachParagraphAndOneWordLines)
{
    const std::vector<Line> lines = Layout("aa bb cc dd\nzzzzzzzzzz b\nee ff", 85, -1, 3, true, 0, 0, 0);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_FLOAT_EQ(lines[0].extra, 2.5f);  // (85 - 80) over two gaps
    EXPECT_FLOAT_EQ(lines[1].extra, 0.0f);  // "dd" ends its paragraph
    EXPECT_FLOAT_EQ(lines[2].extra, 0.0f);  // one word
    EXPECT_FLOAT_EQ(lines[4].extra, 0.0f);  // "ee ff" ends its paragraph

    // Drawn, every space of the stretched line adds the extra spacing.
    Text_DrawFrame(0.0f, 0.0f, list, 0.0f);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_GE(v.size(), 8u * 6u);
    // "aa bb cc": a a ' ' b ...; b after one space: 30 + 2.5, one texel left.
    EXPECT_FLOAT_EQ(v[3 * 6].x, 31.5f);
    EXPECT_EQ(CodeOfEvenQuad(v[3 * 6].u), uint32_t('b'));
    // The pen starts a line height below the line's top.
    EXPECT_FLOAT_EQ(v[0].y, 11.0f);
}

TEST_F(TextFrameTest, HorizontalAlignmentUsesTheFrameWithWrapAndTheWidestLineWithout)
{
    std::vector<Line> lines = Layout("abcd\nab", 100, -1, 1, true, 0, 0, 0);
    EXPECT_FLOAT_EQ(lines[0].x, 30.0f);
    EXPECT_FLOAT_EQ(lines[1].x, 40.0f);
    lines = Layout("abcd\nab", 100, -1, 2, false, 0, 0, 0);
    EXPECT_FLOAT_EQ(lines[0].x, 0.0f);
    EXPECT_FLOAT_EQ(lines[1].x, 20.0f);
    // No frame (-1): nothing wraps, and the widest line is the reference.
    lines = Layout("abcd ab", -1, -1, 2, true, 0, 0, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].x, 0.0f);
}

TEST_F(TextFrameTest, VerticalAlignmentOnlyWithWrap)
{
    struct Case {
        bool wrap;
        int32_t valign;
        float frameHeight;
        float y;
    };
    for (const Case& k : {Case{true, 1, 100, 44}, Case{true, 2, 100, 88}, Case{false, 1, 100, 0},
                          Case{false, 2, 100, 0}, Case{true, 2, -1, 0}}) {
        const std::vector<Line> lines = Layout("ab", 100, k.frameHeight, k.valign << 8, k.wrap, 0, 0, 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FLOAT_EQ(lines[0].y, k.y) << k.wrap << " " << k.valign;
    }
}

TEST_F(TextFrameTest, CharacterSpacingWidensLinesAndNullTextKeepsTheList)
{
    std::vector<Line> lines = Layout("abc", 100, -1, 0, false, 2, 0, 0);
    EXPECT_FLOAT_EQ(lines[0].width, 34.0f);  // two gaps of 2
    const size_t before = list.lines.size();
    Text_LayoutFrame(nullptr, list, 100, 100, 0, true, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(list.lines.size(), before);
}

}  // namespace
