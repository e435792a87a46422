// Line splitting and measuring: line breaks (a CR LF or LF CR pair counts
// once), the older rules' '#', wrapping at spaces with a width limit, and the
// line for a first character too wide to fit.
#include "FontTestUtil.h"

#include "core/GameRules.h"
#include "script/UTF8.h"
#include "support/ConsoleCapture.h"

using namespace fonttest;

namespace {

using Lines = std::vector<std::string>;

class TextSplitTest : public EvenFontTest {
protected:
    void SetUp() override { EvenFontTest::SetUp(); }
    void TearDown() override
    {
        GameRules_Reset();
        EvenFontTest::TearDown();
    }
    std::vector<std::string> Split(const char* text, int32_t width)
    {
        TStringList list;
        Text_SplitLines(text, width, list);
        std::vector<std::string> out;
        for (int32_t i = 0; i < list.Count(); ++i) {
            std::string line;
            for (const uint32_t* c = list.Text(i); *c != 0; ++c) {
                char bytes[8];
                char* cursor = bytes;
                UTF8_PutChar(cursor, *c);
                line.append(bytes, size_t(cursor - bytes));
            }
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(TextSplitTest, LineBreaks)
{
    struct Case {
        const char* text;
        Lines lines;
    };
    const Case cases[] = {
        {"A\r\nB", {"A", "B"}},         {"A\n\rB", {"A", "B"}}, {"A\n\nB", {"A", "", "B"}}, {"A\r\rB", {"A", "", "B"}},
        {"A\r\n\r\nB", {"A", "", "B"}}, {"A\n", {"A"}},         {"\nA", {"", "A"}},         {"", {}},
        {"one line", {"one line"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Split(k.text, -1), k.lines) << k.text;
}

TEST_F(TextSplitTest, HashIsALineBreakOnlyUnderTheOlderRules)
{
    g_NewerStringRules = false;
    EXPECT_EQ(Split("a#b", -1), (Lines{"a", "b"}));
    EXPECT_EQ(Split("a\\#b", -1), (Lines{"a#b"}));
    g_NewerStringRules = true;
    EXPECT_EQ(Split("a#b", -1), (Lines{"a#b"}));
}

TEST_F(TextSplitTest, WrappingAtSpaces)
{
    struct Case {
        const char* text;
        int32_t width;
        Lines lines;
    };
    const Case cases[] = {
        // Cut inside "def": back to the space, which is trimmed.
        {"abc def", 50, {"abc", "def"}},
        {"abc def", 70, {"abc def"}},
        // A word longer than the limit stays whole.
        {"abc", 25, {"abc"}},
        {"a toolong b", 35, {"a", "toolong", "b"}},
        // Spaces leading a line are kept and not measured; spaces ending one are trimmed.
        {"ab   cd", 35, {"ab", " cd"}},
        {"   abc", 30, {"   abc"}},
        {"ab \ncd", 100, {"ab", "cd"}},
        // Every break space is trimmed from a line's end; no-break spaces are kept.
        {"ab\t\v", 100, {"ab"}},
        {"ab\xE3\x80\x80\xE2\x80\x8B", 100, {"ab"}},                          // U+3000, U+200B
        {"ab\xC2\xA0", 100, {"ab\xC2\xA0"}},                                  // U+00A0
        {"ab\xE2\x80\x87\xE2\x80\xAF", 100, {"ab\xE2\x80\x87\xE2\x80\xAF"}},  // U+2007, U+202F
        // Without a limit nothing is trimmed.
        {"ab \t", -1, {"ab \t"}},
        // A width of exactly the text fits it.
        {"abcd", 40, {"abcd"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Split(k.text, k.width), k.lines) << k.text << " in " << k.width;
}

TEST_F(TextSplitTest, AFirstCharacterWiderThanTheLimitEndsTheSplitWithAConsoleLine)
{
    struct Case {
        const char* text;
        int32_t width;
        Lines lines;
    };
    for (const Case& k : {Case{"abc", 0, {}}, Case{"ab\nWx\ncd", 25, {"ab"}}, Case{"ab W", 25, {"ab"}}}) {
        ConsoleCapture console;
        EXPECT_EQ(Split(k.text, k.width), k.lines) << k.text;
        const std::string line =
            "string \"" + std::string(k.text) + "\" with width " + std::to_string(k.width) + " - unable to fit\n";
        EXPECT_EQ(console.output.Text(), line + "callstack - \n");
    }
}

TEST_F(TextSplitTest, MeasuresCountLinesAndTheWidestLine)
{
    struct Case {
        const char* text;
        int32_t separation, width;
        int32_t height, measuredWidth;
    };
    // The line height is the tallest glyph: 12 ('W').
    const Case cases[] = {
        {"", -1, -1, 0, 0},         {"abc", 30, -1, 12, 30},     {"abc\nz", -1, -1, 24, 30},
        {"abc\nz", 30, -1, 42, 30}, {"abc def", 20, 50, 32, 30}, {"W\nab", -1, -1, 24, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(Text_Height(k.text, k.separation, k.width), k.height);
        EXPECT_EQ(Text_Width(k.text, k.width), k.measuredWidth);
    }
}

}  // namespace
