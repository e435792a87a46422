// Fonts of the game data: both record layouts, the table's names and empty
// slots, the quads of a glyph, kerning, the stand-in for missing codes, and
// damaged records refused with a message naming the chunk.
#include "FontTestUtil.h"

#include "core/GameRules.h"
#include "graphics/Draw.h"
#include "support/ConsoleCapture.h"

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace fonttest;

namespace {

class FontLoadTest : public FontRecordingTest {
protected:
    CFontKN* Load(std::vector<std::optional<datafile::FontRecord>> fonts, int version = 17)
    {
        image = FontFile(fonts, page, version);
        EXPECT_TRUE(LoadFonts(image, version));
        return Font_Get(0);
    }
    // The vertices of drawing the codes with font 0 at (100, 50) in white.
    std::vector<EmittedVertex> DrawCodes(const std::vector<uint32_t>& codes)
    {
        std::vector<uint32_t> line = codes;
        line.push_back(0);
        Font_Draw(*Font_Get(0), 100.0f, 50.0f, line.data(), 0xFFFFFF, 1.0f);
        return AllVertices();
    }
};

TEST_F(FontLoadTest, BothRecordLayoutsLoad)
{
    struct Case {
        int version;
        float size;
        float expectedSize;
        int32_t ascender, ascenderOffset;
    };
    for (const Case& k : {Case{17, -12.5f, 12.5f, 9, 2}, Case{17, 14.0f, 14.0f, 0, 0}, Case{16, -11.0f, 11.0f, 0, 0}}) {
        SCOPED_TRACE(k.version);
        datafile::FontRecord f = TestFont(false);
        f.size = k.size;
        f.bold = true;
        f.first = 0xFFFF;
        f.charset = 3;
        f.antiAlias = 2;
        f.last = 300;
        f.scaleX = 2.0f;
        f.scaleY = 0.5f;
        f.ascender = k.ascender;
        f.ascenderOffset = k.ascenderOffset;
        f.glyphs[2].h = 14;
        CFontKN* font = Load({f}, k.version);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->name, "Test Sans");
        EXPECT_FLOAT_EQ(font->size, k.expectedSize);
        EXPECT_TRUE(font->bold);
        EXPECT_FALSE(font->italic);
        EXPECT_EQ(font->first, 0xFFFF);
        EXPECT_EQ(font->charset, 3);
        EXPECT_EQ(font->antiAlias, 2);
        EXPECT_EQ(font->last, 300);
        EXPECT_FLOAT_EQ(font->scaleX, 2.0f);
        EXPECT_FLOAT_EQ(font->scaleY, 0.5f);
        EXPECT_EQ(font->ascender, k.ascender);
        EXPECT_EQ(font->ascenderOffset, k.ascenderOffset);
        EXPECT_EQ(font->GlyphCount(), 4);
        EXPECT_EQ(font->lineHeight, 14);  // the tallest glyph
        EXPECT_EQ(font->LineHeight(), 7);
        EXPECT_EQ(font->atlasWidth, 64);
        EXPECT_EQ(font->atlasHeight, 32);
    }
}

TEST_F(FontLoadTest, EmptySlotsHaveNoNameAndNamesAreFoundExactly)
{
    datafile::FontRecord second = TestFont(false);
    second.name = "fnt_second";
    image = FontFile({TestFont(false), std::nullopt, second}, page);
    ASSERT_TRUE(LoadFonts(image));
    EXPECT_EQ(Font_Count(), 3);
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    EXPECT_STREQ(Font_GetName(2), "fnt_second");
    EXPECT_EQ(Font_Find("fnt_second"), 2);
    EXPECT_EQ(Font_Find("FNT_SECOND"), -1);
    EXPECT_TRUE(Font_Delete(2));
    EXPECT_FALSE(Font_Delete(2));
    EXPECT_EQ(Font_Find("fnt_second"), -1);
}

TEST_F(FontLoadTest, AGlyphIsOneQuadOfItsAtlasRectangleWithABorder)
{
    struct Case {
        float scaleX, scaleY;
        int32_t ascenderOffset;
        float left, top, right, bottom;
    };
    for (const Case& k :
         {Case{1, 1, 0, 99, 49, 109, 61}, Case{1, 1, 2, 99, 47, 109, 59}, Case{2, 0.5f, 2, 99, 48, 119, 54}}) {
        datafile::FontRecord f = TestFont(false);
        f.scaleX = k.scaleX;
        f.scaleY = k.scaleY;
        f.ascenderOffset = k.ascenderOffset;
        Load({f});
        const std::vector<EmittedVertex> v = DrawCodes({'A'});
        ASSERT_EQ(v.size(), 6u);
        // Top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
        const float xs[6] = {k.left, k.right, k.right, k.right, k.left, k.left};
        const float ys[6] = {k.top, k.top, k.bottom, k.bottom, k.bottom, k.top};
        // The glyph at (8, 0) of the atlas entry at (16, 8) on a 128 x 64 page, one texel around.
        const float us[6] = {23, 33, 33, 33, 23, 23}, vs[6] = {7, 7, 19, 19, 19, 7};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, xs[i]) << i;
            EXPECT_FLOAT_EQ(v[i].y, ys[i]) << i;
            EXPECT_FLOAT_EQ(v[i].u, us[i] / 128.0f) << i;
            EXPECT_FLOAT_EQ(v[i].v, vs[i] / 64.0f) << i;
            EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(FontLoadTest, KerningAppliesOnlyAfterTheListedCharacter)
{
    Load({TestFont(false)});
    struct Case {
        std::vector<uint32_t> codes;
        float secondLeft;  // the second quad's left edge
    };
    // Advance 10, border 1: an unkerned second glyph starts at 109.
    for (const Case& k :
         {Case{{'A', 'V'}, 106}, Case{{'B', 'V'}, 109}, Case{{'V', 'A'}, 109}, Case{{'A', 'Z', 'V'}, 109}}) {
        const std::vector<EmittedVertex> v = DrawCodes(k.codes);
        ASSERT_EQ(v.size(), 12u);
        EXPECT_FLOAT_EQ(v[6].x, k.secondLeft);
    }
}

TEST_F(FontLoadTest, AMissingCodeDrawsTheBoxWhenTheFontHasIt)
{
    for (bool withBox : {true, false}) {
        SCOPED_TRACE(withBox);
        CFontKN* font = Load({TestFont(withBox)});
        const std::vector<EmittedVertex> v = DrawCodes({'Z'});
        if (withBox) {
            ASSERT_EQ(v.size(), 6u);
            EXPECT_FLOAT_EQ(v[0].u, (16 + 32 - 1) / 128.0f);  // the box's place on the atlas
            EXPECT_EQ(font->CharWidth('Z'), 7);
        } else {
            EXPECT_TRUE(v.empty());
            EXPECT_EQ(font->CharWidth('Z'), 0);
        }
        EXPECT_EQ(font->GetGlyph(FONT_SUBSTITUTE_CODE) != nullptr, withBox);
    }
}

// A record's scales are floats of any value; the whole-number measures made
// from them hold at the ends of their range (NaN measures nothing), and
// aligned drawing of such a font goes through.
TEST_F(FontLoadTest, MeasuresOfExtremeScalesStayInRange)
{
    struct Case {
        float scale;
        int32_t width, height;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& k : {Case{1e30f, INT32_MAX, INT32_MAX}, Case{inf, INT32_MAX, INT32_MAX},
                          Case{-1e30f, 0, INT32_MIN}, Case{std::nanf(""), 0, 0}}) {
        SCOPED_TRACE(k.scale);
        datafile::FontRecord f = TestFont(false);
        f.scaleX = k.scale;
        f.scaleY = k.scale;
        Load({f});
        Text_SetFont(0);
        EXPECT_EQ(Text_Width("AB\nBA", -1), k.width);
        EXPECT_EQ(Text_Height("A\nB\nA", -1, -1), k.height);
        for (int32_t align : {TEXT_ALIGN_CENTRE, TEXT_ALIGN_RIGHT}) {
            Text_SetHAlign(align);
            Text_SetVAlign(align);
            Text_Draw(0.0f, 0.0f, "AB\nV", -1, -1);
        }
        Text_Reset();
    }
}

// Offsets of the first font record and its first glyph in a built file.
struct RecordPlaces {
    size_t record, glyphTable, firstGlyph;
};

RecordPlaces PlacesOf(std::vector<uint8_t>& image)
{
    const GameChunk c = FindChunk(image, "FONT");
    uint32_t record;
    std::memcpy(&record, c.payload + 4, 4);
    uint32_t glyph;
    std::memcpy(&glyph, image.data() + record + 0x34, 4);
    return {record, record + 0x34, glyph};
}

TEST_F(FontLoadTest, DamagedRecordsAreRefusedNamingTheChunk)
{
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>& image, const RecordPlaces& at);
    };
    const Case cases[] = {
        {"glyph count past the chunk",
         [](std::vector<uint8_t>& im, const RecordPlaces& at) {
             const uint32_t many = 0x40000000;
             std::memcpy(im.data() + at.record + 0x30, &many, 4);
         }},
        {"glyph outside the chunk",
         [](std::vector<uint8_t>& im, const RecordPlaces& at) {
             const uint32_t outside = 4;  // inside the file, in the header chunk
             std::memcpy(im.data() + at.glyphTable, &outside, 4);
         }},
        {"kerning past the chunk",
         [](std::vector<uint8_t>& im, const RecordPlaces& at) {
             const int16_t count = 0x7000;
             std::memcpy(im.data() + at.firstGlyph + 14, &count, 2);
         }},
        {"negative kerning count",
         [](std::vector<uint8_t>& im, const RecordPlaces& at) {
             const int16_t count = -1;
             std::memcpy(im.data() + at.firstGlyph + 14, &count, 2);
         }},
        {"atlas entry past the file",
         [](std::vector<uint8_t>& im, const RecordPlaces& at) {
             const uint32_t far = uint32_t(im.size()) - 4;
             std::memcpy(im.data() + at.record + 0x1C, &far, 4);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        image = FontFile({TestFont(true)}, page);
        k.damage(image, PlacesOf(image));
        ConsoleCapture console;
        EXPECT_FALSE(LoadFonts(image));
        EXPECT_TRUE(console.debug.Contains("Bad game data in chunk \"FONT\"")) << console.debug.Text();
    }
}

// A process that ends without the graphics shutdown (a fatal error's exit)
// still holds its fonts and the default font; the destruction of statics
// leaves them, instead of freeing their textures after the texture table.
using FontExitDeathTest = FontLoadTest;

TEST_F(FontExitDeathTest, FontsAliveAtExitEndTheProcessCleanly)
{
    EXPECT_EXIT(
        {
            const bool loaded = Load({TestFont(true)}) != nullptr;
            g_NewerRules = true;
            const bool made = Text_CreateDefaultFont() != nullptr;
            std::exit(loaded && made ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
