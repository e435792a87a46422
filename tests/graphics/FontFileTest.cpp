// Fonts from font files (DejaVu, as the system ships it) and from sprites:
// where a file is looked for (the save area, the bundle, then the system's
// font directories by file name alone), the glyph records and kerning, the
// glyph cache filled by measuring as by drawing and overrun by more glyphs
// in a frame than it has cells.
#include "FontTestUtil.h"

#include "data/FileSandbox.h"
#include "data/FileTestUtil.h"
#include "datafile/AssetWriters.h"
#include "graphics/Draw.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"
#include "support/TestPaths.h"

#include <set>

using namespace fonttest;

namespace {

std::string ReadWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FontFileTest : public FontRecordingTest {
protected:
    void SetUp() override
    {
        FontRecordingTest::SetUp();
        root = kiln::test::RunScratchPath();
        filetest::RemoveTree(root);
        filetest::MakeDirs(root + "/game");
        filetest::MakeDirs(root + "/save");
        s_game = root + "/game/";
        s_save = root + "/save/";
        LoadSaveRoots roots;
        roots.gameDirectory = s_game;
        roots.workingDirectory = s_game;
        roots.saveArea = [] { return s_save.c_str(); };
        LoadSave_SetRoots(roots);
        Font_SetTexturePageSize(1024);
        Font_SetAddAntiAlias(true);
    }
    void TearDown() override
    {
        Font_SetTexturePageSize(1024);
        LoadSave_SetRoots(LoadSaveRoots{});
        filetest::RemoveTree(root);
        FontRecordingTest::TearDown();
    }
    std::string root;
    static inline std::string s_game, s_save;
};

TEST_F(FontFileTest, AFontFileIsFoundInTheSystemFontDirectoriesByName)
{
    const int32_t index = Font_Add(kDejaVu, 12.0f, true, false, -5, 1000);
    ASSERT_EQ(index, 0);
    const CFontKN* font = Font_Get(index);
    EXPECT_STREQ(Font_GetName(index), "__newfont0");
    EXPECT_EQ(font->name, kDejaVu);
    EXPECT_EQ(font->First(), 0);
    EXPECT_EQ(font->Last(), 255);
    EXPECT_TRUE(font->IsBold());
    EXPECT_TRUE(font->IsFontFile());
    // Every mapped code below 65536 has a record, plus the leading space.
    EXPECT_GT(font->GlyphCount(), 3000);
    EXPECT_EQ(font->Glyph(0)->code, 32);
    EXPECT_GT(font->lineHeight, 12);
    // Without ".ttf" the name is tried with it.
    EXPECT_EQ(Font_Add("DejaVuSans", 10.0f, false, false, 32, 127), 1);
}

TEST_F(FontFileTest, MissingFilesAndNamesReachingOutsideTheFontDirectoriesAreNotFound)
{
    // A font beside the scratch root, named by a path that climbs out of
    // the system's font directory: only the name's last part is looked for.
    const std::string escape = root + "/kiln-escape.ttf";
    filetest::Put(escape, ReadWhole(kDejaVuPath));
    std::string climb = "../../..";
    for (size_t i = 0; i < 8; ++i)
        climb += "/..";
    climb += escape;
    for (const std::string& name : {std::string("NoSuchFont.ttf"), climb, escape}) {
        ConsoleCapture console;
        EXPECT_EQ(Font_Add(name.c_str(), 12.0f, false, false, 32, 127), -1) << name;
        const std::string line = "FreeType :: unable to find font file " + name + "\n";
        const std::string text = console.debug.Text();
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), line.size())), line);
    }
    EXPECT_EQ(Font_Count(), 0);

    // The same file name in the user's font directory is found.
    kiln::test::EnvScope env;
    env.Set("XDG_DATA_HOME", (root + "/data").c_str());
    filetest::Put(root + "/data/fonts/sub/kiln-escape.ttf", ReadWhole(kDejaVuPath));
    EXPECT_EQ(Font_Add(climb.c_str(), 12.0f, false, false, 32, 127), 0);
}

TEST_F(FontFileTest, TheSaveAreaComesBeforeTheBundleAndTheSystem)
{
    // A monospaced face in the save area under the proportional one's name.
    filetest::Put(s_save + kDejaVu, ReadWhole("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    CFontKN* saved = Font_Get(Font_Add(kDejaVu, 12.0f, false, false, 32, 127));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->CharWidth('i'), saved->CharWidth('W'));
    filetest::Put(s_game + "bundled.ttf", ReadWhole(kDejaVuPath));
    CFontKN* bundled = Font_Get(Font_Add("bundled.ttf", 12.0f, false, false, 32, 127));
    ASSERT_NE(bundled, nullptr);
    EXPECT_LT(bundled->CharWidth('i'), bundled->CharWidth('W'));
}

TEST_F(FontFileTest, KerningIsCollectedOnlyWithinTheFontsRange)
{
    struct Case {
        int32_t first, last;
        bool kerned;
    };
    for (const Case& k : {Case{32, 127, true}, Case{87, 127, false}, Case{32, 64, false}}) {
        Font_Init();
        CFontKN* font = Font_Get(Font_Add(kDejaVu, 24.0f, false, false, k.first, k.last));
        ASSERT_NE(font, nullptr);
        const FontGlyph* v = font->GetGlyph('V');
        ASSERT_NE(v, nullptr);
        const FontKerning* pair = CFontKN::FindKerning('A', v);
        EXPECT_EQ(pair != nullptr, k.kerned) << k.first << ".." << k.last;
        if (pair != nullptr) {
            EXPECT_LT(pair->amount, 0);
        }
        for (int32_t i = 0; i < font->GlyphCount(); ++i) {
            if (font->Glyph(i)->code > 255) {
                ASSERT_EQ(font->Glyph(i)->kerningCount, 0);
            }
        }
    }
}

TEST_F(FontFileTest, MeasuringFillsTheCacheAsDrawingDoes)
{
    CFontKN* font = Font_Get(Font_Add(kDejaVu, 12.0f, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    Text_SetFont(0);
    EXPECT_GT(Text_Width("abc", -1), 0);
    EXPECT_EQ(font->Cache().Renders(), 3);
    const FontGlyph* b = font->GetGlyph('b');
    EXPECT_NE(b->x, -1);
    EXPECT_GT(b->w, 0);
    Text_Draw(0.0f, 0.0f, "abc", -1, -1);
    EXPECT_EQ(font->Cache().Renders(), 3);
    EXPECT_EQ(AllVertices().size(), 18u);
    Text_Draw(0.0f, 0.0f, "abd", -1, -1);
    EXPECT_EQ(font->Cache().Renders(), 4);
}

TEST_F(FontFileTest, MoreDistinctGlyphsInAFrameThanCellsFlushesAndDrawsThemAll)
{
    Font_SetTexturePageSize(64);
    CFontKN* font = Font_Get(Font_Add(kDejaVu, 12.0f, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    const int32_t cells = font->Cache().CellCount();
    ASSERT_LT(cells, 20);
    Text_SetFont(0);
    const char* text = "abcdefghijklmnopqrst";
    Text_Draw(0.0f, 0.0f, text, -1, -1);
    const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    size_t quads = 0;
    for (const auto& d : draws)
        quads += VerticesOf(d).size() / 6;
    EXPECT_EQ(quads, 20u);
    EXPECT_EQ(font->Cache().Renders(), 20);
    // Each cell taken from a glyph queued in this frame forced the queue out first.
    EXPECT_GE(draws.size(), size_t(20 / cells));
    // In a later frame the cells are taken again without flushing first.
    Font_NextFrame();
    Text_Draw(0.0f, 0.0f, "uv", -1, -1);
    EXPECT_EQ(Flushed().size(), 1u);
}

TEST_F(FontFileTest, AntiAliasingSettingAppliesToFontsAddedLater)
{
    CFontKN* smooth = Font_Get(Font_Add(kDejaVu, 12.0f, false, false, 32, 127));
    Font_SetAddAntiAlias(false);
    EXPECT_NE(smooth->antiAlias, 0);
    CFontKN* sharp = Font_Get(Font_Add(kDejaVu, 12.0f, false, false, 32, 127));
    EXPECT_EQ(sharp->antiAlias, 0);
    // Monochrome glyphs hold only fully covered or empty texels.
    sharp->GetGlyph('a');
    const FontGlyph* a = sharp->GetGlyph('a');
    const D3DTexture* t = GR_Texture_GetD3D(sharp->Cache().Page());
    std::set<uint32_t> alphas;
    for (int32_t y = a->y; y < a->y + a->h; ++y)
        for (int32_t x = a->x; x < a->x + a->w; ++x)
            alphas.insert(t->pixels[size_t(y) * size_t(t->width) + size_t(x)] >> 24);
    EXPECT_EQ(alphas, (std::set<uint32_t>{0, 255}));
}

}  // namespace
