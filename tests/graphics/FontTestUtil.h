// Fonts for the text tests: a "FONT" record made with the data-file writer
// over an atlas page of the recording device, read by the font table's
// reader; and the DejaVu font files the system ships. Text is drawn through
// sprites/TextDraw.h.
#pragma once
#include "DrawTestUtil.h"

#include "core/GameChunk.h"
#include "datafile/AssetWriters.h"
#include "graphics/Font.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Text.h"
#include "sprites/Sprite.h"
#include "sprites/TextDraw.h"
#include "support/FontFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace fonttest {

using testsupport::CodeOfEvenQuad;
using testsupport::EvenFont;
using testsupport::Glyph;
using testsupport::TestFont;

constexpr char kDejaVu[] = "DejaVuSans.ttf";
constexpr char kDejaVuPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A data file whose fonts lie on an atlas entry at (srcX, srcY) of a page;
// the entry names `page` (a page index of the test's device).
inline std::vector<uint8_t> FontFile(const std::vector<std::optional<datafile::FontRecord>>& fonts, int32_t page,
                                     int formatVersion = 17, int16_t srcX = 16, int16_t srcY = 8, int16_t width = 64)
{
    datafile::DataFile df;
    datafile::Header h;
    h.formatVersion = uint8_t(formatVersion);
    datafile::WriteHeader(df, h);
    const std::vector<datafile::Label> entries =
        datafile::WriteTexturePageEntries(df, {{srcX, srcY, width, 32, 0, 0, width, 32, width, 32, int16_t(page)}});
    std::vector<std::optional<datafile::FontRecord>> placed = fonts;
    for (auto& f : placed)
        if (f) f->entry = entries[0];
    datafile::WriteFonts(df, placed);
    return df.Build();
}

inline GameChunk FindChunk(std::vector<uint8_t>& image, const char* tag)
{
    GameChunk found;
    GameFile_WalkChunks(image.data(), uint32_t(image.size()), [&](GameChunk& chunk) {
        if (std::memcmp(chunk.tag, tag, 4) == 0 && found.payload == nullptr) found = chunk;
        return true;
    });
    return found;
}

// EvenFont on an atlas entry wide enough for all its glyphs.
inline std::vector<uint8_t> EvenFile(int32_t page) { return FontFile({EvenFont()}, page, 17, 16, 8, 112); }

// Sprite 0, "spr_glyphs": five 16 x 20 frames on `page`, frame i's image at
// (16 i, 0) trimmed to 10 wide at x 2. Returns the file the sprite uses.
inline std::vector<uint8_t> LoadGlyphSprite(int32_t page, int32_t kind = 0)
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    std::vector<datafile::TexturePageEntry> entries;
    for (int16_t i = 0; i < 5; ++i)
        entries.push_back({int16_t(16 * i), 0, 10, 20, 2, 0, 10, 20, 16, 20, int16_t(page)});
    const std::vector<datafile::Label> labels = datafile::WriteTexturePageEntries(df, entries);
    datafile::SpriteRecord s;
    s.name = "spr_glyphs";
    s.width = 16;
    s.height = 20;
    s.frames = labels;
    if (kind != 0) {
        s.versioned = true;
        s.kind = kind;
        s.vector.entries = {labels[0]};
        s.skeleton.version = 2;
        s.skeleton.json = "{}";
        s.skeleton.atlas = "a";
        s.skeleton.textures = {{1, 1, {4}}};
    }
    datafile::WriteSprites(df, {s});
    std::vector<uint8_t> image = df.Build();
    ChunkReader c(FindChunk(image, "SPRT"));
    EXPECT_TRUE(Sprite_Load(c));
    return image;
}

// Empties the table and reads the file's "FONT" chunk into it.
inline bool LoadFonts(std::vector<uint8_t>& image, int formatVersion = 17)
{
    Font_Init();
    ChunkReader c(FindChunk(image, "FONT"));
    return Font_Load(c, formatVersion);
}

// A frame on the recording device with an atlas page of 128 x 64 texels and
// the text state fresh.
class FontRecordingTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        DrawRecordingTest::SetUp();
        std::vector<uint32_t> texels(128 * 64, 0xFFFFFFFFu);
        page = GR_Texture_Create(128, 64, texels.data(), 128 * 64 * 4);
        ASSERT_GE(page, 0);
        Text_Reset();
    }
    void TearDown() override
    {
        Font_Shutdown();
        Text_Shutdown();
        DrawRecordingTest::TearDown();
    }
    int32_t page = -1;
    std::vector<uint8_t> image;  // the loaded file; fonts point into it
};

// The same with the EvenFont loaded as font 0 and drawn with.
class EvenFontTest : public FontRecordingTest {
protected:
    void SetUp() override
    {
        FontRecordingTest::SetUp();
        image = EvenFile(page);
        ASSERT_TRUE(LoadFonts(image));
        Text_SetFont(0);
    }
};

}  // namespace fonttest
