// The game's pictures as the runner sees them, without a display: the
// packed file loaded in this process on a recording GPU device, each sprite
// frame and a few glyphs read back from the decoded texture page.
#include "GameRecipe.h"

#include "core/MemoryManager.h"
#include "graphics/D3DTexture.h"
#include "graphics/Font.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RecordingDevice.h"
#include "graphics/Text.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFileTestUtil.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace kiln::pack;

namespace {

using Texel = std::array<uint8_t, 4>;
constexpr Texel kWhite{255, 255, 255, 255};
constexpr Texel kBlack{0, 0, 0, 255};
constexpr Texel kGrey{128, 128, 128, 255};

// The pixels of one page entry, rows top first.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Texel At(int32_t x, int32_t y) const
    {
        // Texels are stored row-major at four bytes each. Traced for width 24: x = 2, y = 1 starts
        // at (24 + 2) × 4 = 104.
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    uint8_t Alpha(int32_t x, int32_t y) const { return At(x, y)[3]; }
};

std::string Show(const Texel& t)
{
    // Formats a texel so a failed comparison prints all four channels.
    return "(" + std::to_string(t[0]) + ", " + std::to_string(t[1]) + ", " + std::to_string(t[2]) + ", " +
        std::to_string(t[3]) + ")";
}

class GamePicturesTest : public ::testing::Test {
protected:
    // The runner calls this factory, so graphics go to a recording device rather than a real GPU.
    static IGpuDevice* MakeDevice(HostWindow*) { return new CRecordingDevice; }
    static void SetUpTestSuite()
    {
        // The recipe and image are built once for the suite. The recipe is kept because the font
        // tests compare the load against it.
        s_recipe = new GameRecipe(MakeGameRecipe());
        s_image = new std::vector<uint8_t>(BuildGameFile(*s_recipe));
    }
    static void TearDownTestSuite()
    {
        delete s_image;
        delete s_recipe;
        s_image = nullptr;
        s_recipe = nullptr;
    }
    void SetUp() override
    {
        // Each test registers the readers, sets a headless recording device and starts graphics at
        // 64 × 48 before loading the game. TearDown undoes these steps in reverse.
        GameFile_RegisterChunkReaders();
        GR_SetDeviceFactory(MakeDevice);
        GR_SetHeadless(true);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
        game = std::make_unique<LoadedGame>(*s_image);
        ASSERT_TRUE(game->loaded);
    }
    void TearDown() override
    {
        game.reset();
        GR_Shutdown();
        GR_SetDeviceFactory(nullptr);
        GameFile_ClearChunkReaders();
    }

    // Reads back the rectangle an entry covers on its texture page. It returns an empty picture
    // when the entry is null, its page is not found or the read fails.
    static Picture Read(const TPageEntry* entry)
    {
        Picture picture;
        const TexturePage* page = entry ? GR_Texture_Get(entry->page) : nullptr;
        if (page == nullptr) return picture;
        D3DTexture_Prefetch(page->texture);
        uint8_t* texels = GR_D3D_ReadTexturePixels(page->texture, entry->srcX, entry->srcY, entry->srcW, entry->srcH);
        if (texels == nullptr) return picture;
        picture.width = entry->srcW;
        picture.height = entry->srcH;
        picture.rgba.assign(texels, texels + size_t(entry->srcW) * size_t(entry->srcH) * 4);
        // The texels came from the runner's reader and are handed back through MemoryManager once
        // copied.
        MemoryManager::Free(texels);
        return picture;
    }
    static Picture Frame(int32_t sprite, int32_t frame)
    {
        const CSprite* s = Sprite_Data(sprite);
        // An unknown sprite, an out-of-range frame or missing entries all yield an empty picture.
        if (s == nullptr || frame >= s->frameCount || s->tpageEntries == nullptr) return {};
        return Read(s->tpageEntries[frame]);
    }
    // Entry n of the loaded "TPAG" (its page already the runner's page index).
    TPageEntry* EntryAt(int32_t n)
    {
        const size_t payload = game->PayloadOf("TPAG");
        // Past the chunk payload's first word, word n holds the file offset of entry n.
        return reinterpret_cast<TPageEntry*>(game->data() + game->U32At(payload + 4 + 4 * size_t(n)));
    }

    static inline GameRecipe* s_recipe = nullptr;
    static inline std::vector<uint8_t>* s_image = nullptr;
    std::unique_ptr<LoadedGame> game;
};

TEST_F(GamePicturesTest, SpriteFramesAreDrawnAsDescribed)
{
    struct Probe {
        int32_t sprite, frame, x, y;
        Texel expected;
        const char* what;
    };
    constexpr Texel kClear{0, 0, 0, 0};
    // Each probe gives a sprite, a frame, a texel position, the texel expected there and what it
    // shows.
    const Probe probes[] = {
        {0, 0, 12, 12, kWhite, "the marker's white face"},
        {0, 0, 17, 12, kWhite, "the marker's face at radius 5.5"},
        {0, 0, 21, 12, kBlack, "the marker's rim at radius 9.5"},
        {0, 0, 12, 1, kBlack, "the marker's rim at its top"},
        {0, 0, 0, 0, kClear, "outside the marker"},
        {0, 0, 23, 23, kClear, "outside the marker"},
        {1, 0, 16, 16, kClear, "a lost life is empty inside"},
        {1, 0, 26, 16, kGrey, "a lost life's grey ring"},
        {1, 0, 5, 16, kGrey, "a lost life's grey ring"},
        {1, 0, 29, 16, kClear, "outside a lost life"},
        {1, 1, 16, 16, kWhite, "a held life's white face"},
        {1, 1, 28, 16, kBlack, "a held life's rim"},
        {1, 1, 30, 16, kClear, "outside a held life"},
        {2, 0, 4, 4, kWhite, "the K's top-left block"},
        {2, 0, 5, 5, kWhite, "the K's top-left block"},
        {2, 0, 6, 4, kClear, "beside the K's stem"},
        {2, 0, 3, 3, kClear, "the title's margin"},
        {2, 1, 2, 2, kWhite, "the outline grown 2 pixels"},
        {2, 1, 137, 21, kWhite, "the outline's shadow, 2 pixels down and right"},
        {2, 1, 1, 1, kClear, "outside the outline"},
        {2, 1, 0, 21, kClear, "outside the outline"},
        {3, 0, 22, 16, kWhite, "the arrow's shaft"},
        {3, 0, 10, 16, kWhite, "the arrow's head"},
        {3, 0, 22, 10, kBlack, "the shaft's rim"},
        {3, 0, 22, 21, kBlack, "the shaft's rim"},
        {3, 0, 31, 0, kClear, "beside the arrow"},
        {3, 0, 0, 31, kClear, "beside the arrow"},
    };
    for (const Probe& p : probes) {
        const Picture picture = Frame(p.sprite, p.frame);
        // A fatal check, so At is never called on an empty picture.
        ASSERT_FALSE(picture.rgba.empty()) << p.sprite << "/" << p.frame;
        const Texel t = picture.At(p.x, p.y);
        // Clear texels may keep any colour; only their alpha counts.
        if (p.expected[3] == 0)
            EXPECT_EQ(t[3], 0) << p.what << " at " << p.x << "," << p.y;
        else
            EXPECT_EQ(Show(t), Show(p.expected)) << p.what << " at " << p.x << "," << p.y;
    }
}

TEST_F(GamePicturesTest, EdgesAreSmoothExceptTheTitles)
{
    // The shapes' coverage becomes alpha: some texels are partly covered.
    // The title is pixel art: every texel is clear or opaque white.
    for (int32_t sprite = 0; sprite < 4; ++sprite) {
        for (int32_t frame = 0; frame < Sprite_Data(sprite)->frameCount; ++frame) {
            const Picture picture = Frame(sprite, frame);
            ASSERT_FALSE(picture.rgba.empty());
            int partial = 0;
            // Starting at byte 3 and stepping by four visits only the alpha bytes.
            for (size_t i = 3; i < picture.rgba.size(); i += 4)
                partial += picture.rgba[i] != 0 && picture.rgba[i] != 255;
            if (sprite == 2)
                EXPECT_EQ(partial, 0) << "title frame " << frame;
            else
                EXPECT_GT(partial, 8) << "sprite " << sprite << " frame " << frame;
        }
    }
    // Frame 1 of the title covers frame 0, so the white face drawn over the
    // tinted outline never shows the background through it.
    const Picture face = Frame(2, 0), outline = Frame(2, 1);
    // Wherever frame 0 has any ink, frame 1 must be fully opaque.
    for (int32_t y = 0; y < face.height; ++y)
        for (int32_t x = 0; x < face.width; ++x)
            if (face.Alpha(x, y) != 0) {
                EXPECT_EQ(outline.Alpha(x, y), 255) << x << "," << y;
            }
}

TEST_F(GamePicturesTest, GlyphsAreWhiteCoverageStandingOnTheBaseline)
{
    const RecipeFont& font = s_recipe->font;
    const Picture atlas = Read(EntryAt(font.atlasEntry));
    ASSERT_FALSE(atlas.rgba.empty());
    // A lookup that finds no glyph throws, which fails the test with the missing code.
    auto glyph = [&](uint32_t code) -> const RecipeGlyph& {
        for (const RecipeGlyph& g : font.glyphs)
            if (g.code == code) return g;
        throw std::logic_error("no glyph " + std::to_string(code));
    };
    // Rows of a glyph's cell holding ink, counted from the cell's top.
    auto inkRows = [&](const RecipeGlyph& g) {
        std::vector<int32_t> rows;
        for (int32_t r = 0; r < g.h; ++r)
            for (int32_t c = 0; c < g.w; ++c)
                if (atlas.Alpha(g.x + c, g.y + r) != 0) {
                    // Only the first inked column is needed; the break records each row once.
                    rows.push_back(r);
                    break;
                }
        return rows;
    };
    const int32_t baseline = font.ascender;  // the first row below the ink of capitals
    for (uint32_t code : {'H', 'E', 'I', 'T'}) {
        const std::vector<int32_t> rows = inkRows(glyph(code));
        ASSERT_FALSE(rows.empty()) << char(code);
        // Capitals end exactly on the row above the baseline and span more than ten rows.
        EXPECT_EQ(rows.back(), baseline - 1) << char(code) << " stands on the baseline";
        EXPECT_GT(rows.back() - rows.front(), 10) << char(code) << " is drawn at 20 pixels";
    }
    for (uint32_t code : {'g', 'p'}) {
        const std::vector<int32_t> rows = inkRows(glyph(code));
        ASSERT_FALSE(rows.empty());
        // Descenders must have ink on rows past the baseline.
        EXPECT_GT(rows.back(), baseline) << char(code) << " reaches below the baseline";
    }
    EXPECT_TRUE(inkRows(glyph(' ')).empty());
    EXPECT_FALSE(inkRows(glyph(0x25AF)).empty()) << "the stand-in for missing characters is drawn";
    // Every glyph's ink is white; its coverage is in the alpha, and the
    // stem of a bold I is solid.
    for (const RecipeGlyph& g : font.glyphs)
        for (int32_t r = 0; r < g.h; ++r)
            for (int32_t c = 0; c < g.w; ++c) {
                const Texel t = atlas.At(g.x + c, g.y + r);
                if (t[3] != 0) {
                    // Alpha is forced to 255 before comparing, so a partly covered texel must
                    // still be pure white in colour.
                    ASSERT_EQ(Show({t[0], t[1], t[2], 255}), Show(kWhite)) << g.code;
                }
            }
    const RecipeGlyph& i = glyph('I');
    // Samples the middle column of the I, five rows above the baseline.
    EXPECT_EQ(atlas.Alpha(i.x + i.w / 2, i.y + baseline - 5), 255);
}

// Font 0 comes back through the runner's font reader as the recipe made
// it: every glyph's cell, advance, bearing and kerning, on the atlas entry.
TEST_F(GamePicturesTest, FontZeroLoadsAsTheRecipeMadeIt)
{
    const RecipeFont& recipe = s_recipe->font;
    ASSERT_EQ(Font_Count(), 1);
    EXPECT_EQ(Font_Find("fntMain"), 0);
    CFontKN* font = Font_Get(0);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(Font_GetName(0), "fntMain");
    EXPECT_EQ(font->Name(), recipe.typeface);
    EXPECT_FLOAT_EQ(font->Size(), 20.0f);
    EXPECT_TRUE(font->IsBold());
    EXPECT_NE(font->antiAlias, 0);
    EXPECT_EQ(font->First(), 32);
    EXPECT_EQ(font->Last(), 0x25AF);
    EXPECT_EQ(font->ascender, recipe.ascender);
    // The font must point at the same entry record in the loaded TPAG chunk as the recipe's atlas
    // entry.
    EXPECT_EQ(font->atlasEntry, EntryAt(recipe.atlasEntry));
    ASSERT_EQ(font->GlyphCount(), int32_t(recipe.glyphs.size()));
    int32_t pairs = 0;
    for (int32_t i = 0; i < font->GlyphCount(); ++i) {
        const FontGlyph* g = font->Glyph(i);
        const RecipeGlyph& r = recipe.glyphs[size_t(i)];
        ASSERT_EQ(g->code, r.code) << i;
        EXPECT_EQ(font->GetGlyph(r.code), g) << r.code;
        // Six fields are compared at once: the cell's position and size, then the advance and the
        // bearing.
        const int16_t loaded[6] = {g->x, g->y, g->w, g->h, g->shift, g->offset};
        const int16_t made[6] = {r.x, r.y, r.w, r.h, r.shift, r.offset};
        EXPECT_TRUE(std::equal(loaded, loaded + 6, made)) << r.code;
        ASSERT_EQ(g->kerningCount, int16_t(r.kerning.size())) << r.code;
        for (const auto& [other, amount] : r.kerning) {
            // Looks up the kerning for glyph g when it follows the other character.
            const FontKerning* k = CFontKN::FindKerning(uint32_t(other), g);
            ASSERT_NE(k, nullptr) << r.code << " after " << other;
            EXPECT_EQ(k->amount, amount) << r.code << " after " << other;
        }
        pairs += g->kerningCount;
    }
    EXPECT_GT(pairs, 0) << "DejaVu kerns some pairs";
    // A character the font lacks measures as the stand-in box.
    EXPECT_EQ(font->CharWidth(0x4E00), font->CharWidth(0x25AF));
    EXPECT_GT(font->LineHeight(), 20);

    // Text drawn in font 0 is measured with its glyphs, not the built-in font's.
    Text_Reset();
    Text_SetFont(0);
    // The width of "HI" must be the sum of the two glyphs' own widths in font 0.
    EXPECT_EQ(Text_Width("HI", -1), font->CharWidth('H') + font->CharWidth('I'));
    Text_Shutdown();
}

}  // namespace
