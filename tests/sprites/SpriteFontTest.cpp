// Fonts whose glyphs are a sprite's frames: the glyph records made from the
// sprite (the added space, proportional advances, consecutive codes), the
// font builtins' checks, and what such a font draws and reports while its
// sprite is moved, replaced and deleted after the font was made.
#include "graphics/FontTestUtil.h"

#include "core/VTObject.h"
#include "graphics/Draw.h"
#include "runner/BuiltinModules.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteFont.h"
#include "sprites/TextDraw.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <functional>

namespace {
namespace sprite_font_test {

using namespace fonttest;

RValue R(double v) { return RValue_Real(v); }

// Sprite 0 as LoadGlyphSprite makes it ("spr_glyphs", five 16 x 20 frames,
// frame i's image at (16 i, 0) trimmed to 10 wide at x 2), and sprite 1,
// "spr_other": two 16 x 20 frames, frame i's image at (16 i, 32) trimmed to
// 12 wide at x 1.
std::vector<uint8_t> LoadTwoSprites(int32_t page)
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    std::vector<datafile::TexturePageEntry> entries;
    for (int16_t i = 0; i < 5; ++i)
        entries.push_back({int16_t(16 * i), 0, 10, 20, 2, 0, 10, 20, 16, 20, int16_t(page)});
    for (int16_t i = 0; i < 2; ++i)
        entries.push_back({int16_t(16 * i), 32, 12, 20, 1, 0, 12, 20, 16, 20, int16_t(page)});
    const std::vector<datafile::Label> labels = datafile::WriteTexturePageEntries(df, entries);
    datafile::SpriteRecord glyphs;
    glyphs.name = "spr_glyphs";
    glyphs.width = 16;
    glyphs.height = 20;
    glyphs.frames.assign(labels.begin(), labels.begin() + 5);
    datafile::SpriteRecord other = glyphs;
    other.name = "spr_other";
    other.frames.assign(labels.begin() + 5, labels.end());
    datafile::WriteSprites(df, {glyphs, other});
    std::vector<uint8_t> image = df.Build();
    ChunkReader c(FindChunk(image, "SPRT"));
    EXPECT_TRUE(Sprite_Load(c));
    return image;
}

const RValue* Member(const RValue& holder, const char* name)
{
    if (holder.Kind() != KIND_OBJECT || !holder.obj->HasMember(name)) return nullptr;
    return holder.obj->FindMemberByName(name);
}

// One drawn glyph: its quad's least x and y, and the texel its image starts at.
struct DrawnGlyph {
    float left, top;
    int32_t u, v;
    bool operator==(const DrawnGlyph& o) const { return left == o.left && top == o.top && u == o.u && v == o.v; }
};

std::ostream& operator<<(std::ostream& os, const DrawnGlyph& g)
{
    return os << "{" << g.left << ", " << g.top << ", u " << g.u << ", v " << g.v << "}";
}

class SpriteFontTest : public FontRecordingTest {
protected:
    void SetUp() override
    {
        FontRecordingTest::SetUp();
        int id = -1;
        if (!Function_Find("font_add_sprite", &id)) InitResourceFunctions();
        if (!Function_Find("font_get_info", &id)) InitGraphicFunctions();
    }
    void TearDown() override
    {
        Font_Shutdown();
        Sprite_FreeAll();
        FontRecordingTest::TearDown();
    }
    // The glyphs the last draw emitted, six vertices each, in order.
    std::vector<DrawnGlyph> Drawn()
    {
        const std::vector<EmittedVertex> v = AllVertices();
        EXPECT_EQ(v.size() % 6, 0u);
        std::vector<DrawnGlyph> out;
        for (size_t at = 0; at + 6 <= v.size(); at += 6) {
            const std::vector<EmittedVertex> quad(v.begin() + long(at), v.begin() + long(at) + 6);
            const Extent e = ExtentOf(quad);
            float u = 1e9f, w = 1e9f;
            for (const EmittedVertex& q : quad) {
                u = std::min(u, q.u);
                w = std::min(w, q.v);
            }
            out.push_back({e.left, e.top, int32_t(std::lround(u * 128.0f)), int32_t(std::lround(w * 64.0f))});
        }
        return out;
    }
    std::vector<uint8_t> spriteImage;
};

TEST_F(SpriteFontTest, AMapWithoutASpaceGetsOneAsWideAsTheWidestGlyph)
{
    spriteImage = LoadGlyphSprite(page);
    CFontKN* font = Font_Get(Font_AddSpriteExt(0, "abc", false, 2));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->name, "spr_glyphs");
    EXPECT_EQ(font->spriteIndex, 0);
    ASSERT_EQ(font->GlyphCount(), 4);
    EXPECT_EQ(font->First(), 32);
    EXPECT_EQ(font->Last(), 36);
    EXPECT_EQ(font->lineHeight, 20);
    const FontGlyph* a = font->GetGlyph('a');
    EXPECT_EQ(a->w, 0);  // frame 0
    EXPECT_EQ(a->shift, 18);
    EXPECT_EQ(font->GetGlyph('c')->w, 2);
    EXPECT_EQ(font->GetGlyph(' ')->shift, 18);

    // Proportional: the frame's trimmed image decides the advance.
    CFontKN* tight = Font_Get(Font_AddSpriteExt(0, "ab c", true, 2));
    ASSERT_NE(tight, nullptr);
    EXPECT_EQ(tight->GlyphCount(), 4);  // the map's own space
    EXPECT_EQ(tight->GetGlyph('a')->shift, 12);
    EXPECT_EQ(tight->GetGlyph('a')->offset, -2);
}

TEST_F(SpriteFontTest, GlyphsAreDrawnAsTheSpritesFramesAndSpacesOnlyAdvance)
{
    spriteImage = LoadGlyphSprite(page);
    Text_SetFont(Font_AddSpriteExt(0, "ab c", false, 2));
    Draw_SetColour(0x00FF00);
    Text_Draw(10.0f, 5.0f, "ab c", -1, -1);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 18u);
    // Each frame's image sits 2 in from its left; every glyph advances 18.
    const float lefts[3] = {12, 30, 66};
    const float us[3] = {0, 16, 48};  // frames 0, 1 and 3 (the space is frame 2)
    for (int i = 0; i < 3; ++i) {
        float left = 1e9f;
        for (int k = 0; k < 6; ++k)
            left = std::min(left, v[size_t(i) * 6 + size_t(k)].x);
        EXPECT_FLOAT_EQ(left, lefts[i]);
        EXPECT_FLOAT_EQ(std::min(v[size_t(i) * 6].u, v[size_t(i) * 6 + 1].u) * 128.0f, us[i]);
        EXPECT_EQ(v[size_t(i) * 6].colour & 0xFFFFFFu, 0x00FF00u);
    }
}

TEST_F(SpriteFontTest, ConsecutiveCodesOnePerFrameAndTheAddedSpaceAfterThem)
{
    spriteImage = LoadGlyphSprite(page);
    CFontKN* font = Font_Get(Font_AddSprite(0, 'A', false, 0));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GlyphCount(), 6);
    EXPECT_EQ(font->GetGlyph('E')->w, 4);
    EXPECT_EQ(font->GetGlyph('F'), nullptr);
    // A longer map than frames: only the first codes get glyphs, and the space still comes.
    CFontKN* cut = Font_Get(Font_AddSpriteExt(0, "abcdefgh", false, 0));
    ASSERT_EQ(cut->GlyphCount(), 6);
    EXPECT_NE(cut->GetGlyph(' '), nullptr);
    EXPECT_EQ(cut->GetGlyph('f'), nullptr);
}

TEST_F(SpriteFontTest, TheFontBuiltinsReportMissingFontsAndSprites)
{
    using testsupport::CallBuiltin;
    using testsupport::ErrorOf;
    spriteImage = LoadGlyphSprite(page);
    EXPECT_EQ(ErrorOf([] {
                  CallBuiltin("font_add_sprite", {RValue_Real(7), RValue_Real(65), RValue_Real(0), RValue_Real(0)});
              }),
              "Trying to create font from non-existing sprite.");
    EXPECT_EQ(ErrorOf([] { CallBuiltin("font_delete", {RValue_Real(3)}); }), "Trying to delete non-existing font.");
    ASSERT_EQ(Font_AddSpriteExt(0, "ab", false, 0), 0);
    ASSERT_TRUE(Font_Delete(0));
    EXPECT_EQ(ErrorOf([] {
                  CallBuiltin("font_replace_sprite",
                              {RValue_Real(0), RValue_Real(0), RValue_Real(65), RValue_Real(0), RValue_Real(0)});
              }),
              "Trying to replace non-existing font.");
    // While errors are suppressed the replacement goes on: the empty slot
    // inside the table takes the new font; an index outside it does not.
    g_RuntimeErrorState.suppressed = true;
    RValue r = CallBuiltin("font_replace_sprite",
                           {RValue_Real(0), RValue_Real(0), RValue_Real(65), RValue_Real(0), RValue_Real(0)});
    EXPECT_EQ(r.val, 1.0);
    EXPECT_TRUE(Font_Exists(0));
    r = CallBuiltin("font_replace_sprite",
                    {RValue_Real(4), RValue_Real(0), RValue_Real(65), RValue_Real(0), RValue_Real(0)});
    EXPECT_EQ(r.val, 0.0);
    r = CallBuiltin("font_get_first", {RValue_Real(9)});
    EXPECT_EQ(r.val, -1.0);
    g_RuntimeErrorState.suppressed = false;
    g_RuntimeErrorState.pending = false;
    // The next added font takes a new index.
    EXPECT_EQ(Font_AddSpriteExt(0, "ab", false, 0), 1);
}

// The font keeps the glyph records it was made with, but draws whatever its
// sprite index holds at the time of the draw: the sprite's origin and frames
// as they are now, nothing once the sprite is gone (a later sprite never
// takes the index back).
TEST_F(SpriteFontTest, TheFontDrawsItsSpriteAsItIsAtEachDrawAndKeepsItsGlyphs)
{
    using testsupport::CallBuiltin;
    spriteImage = LoadTwoSprites(page);
    const int32_t font = Font_AddSpriteExt(0, "abc", false, 2);
    ASSERT_EQ(font, 0);
    Text_SetFont(font);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<DrawnGlyph> plain;   // draw_text: quad corner and first texel per glyph
        std::vector<DrawnGlyph> turned;  // draw_text_transformed at scale 2, no angle
        size_t coloured;                 // draw_text_colour: glyphs drawn
    };
    const std::vector<Step> steps = {
        {"as made", [] {},
         {{12, 5, 0, 0}, {30, 5, 16, 0}, {48, 5, 32, 0}},
         {{14, 5, 0, 0}, {50, 5, 16, 0}, {86, 5, 32, 0}},
         3},
        {"origin moved", [] { CallBuiltin("sprite_set_offset", {R(0), R(4), R(3)}); },
         {{8, 2, 0, 0}, {26, 2, 16, 0}, {44, 2, 32, 0}},
         {{6, -1, 0, 0}, {42, -1, 16, 0}, {78, -1, 32, 0}},
         3},
        // Two frames now: the third glyph's frame wraps round to the first.
        {"frames replaced by another sprite's", [] { CallBuiltin("sprite_assign", {R(0), R(1)}); },
         {{11, 5, 0, 32}, {29, 5, 16, 32}, {47, 5, 0, 32}},
         {{12, 5, 0, 32}, {48, 5, 16, 32}, {84, 5, 0, 32}},
         3},
        {"sprite deleted", [] { CallBuiltin("sprite_delete", {R(0)}); }, {}, {}, 0},
        {"a later sprite added", [] { CallBuiltin("sprite_duplicate", {R(1)}); }, {}, {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        Text_Draw(10.0f, 5.0f, "abc", -1, -1);
        EXPECT_EQ(Drawn(), step.plain);
        Text_DrawTransformed(10.0f, 5.0f, "abc", -1, -1, 2.0f, 2.0f, 0.0f);
        EXPECT_EQ(Drawn(), step.turned);
        Text_DrawColour(10.0f, 5.0f, "abc", -1, -1, 0xFF, 0xFF, 0xFF, 0xFF, 1.0f);
        EXPECT_EQ(Drawn().size(), step.coloured);

        // What the font reports comes from its own glyphs throughout.
        EXPECT_TRUE(Font_Exists(font));
        EXPECT_EQ(Text_Width("abc", -1), 54);
        EXPECT_EQ(CallBuiltin("font_get_first", {R(font)}).val, 32.0);
        EXPECT_EQ(CallBuiltin("font_get_last", {R(font)}).val, 36.0);
        RValue fontName = CallBuiltin("font_get_fontname", {R(font)});
        EXPECT_STREQ(RValue_GetCString(&fontName), "spr_glyphs");
        RValue_Free(&fontName);
        RValue info = CallBuiltin("font_get_info", {R(font)});
        const RValue* sprite = Member(info, "spriteIndex");
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->val, 0.0);
        const RValue* glyphs = Member(info, "glyphs");
        ASSERT_NE(glyphs, nullptr);
        const RValue* c = Member(*glyphs, "c");
        ASSERT_NE(c, nullptr);
        const RValue* frame = Member(*c, "char");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->val, 2.0);
        RValue_Free(&info);
    }
}

}  // namespace sprite_font_test
}  // namespace
