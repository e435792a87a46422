// The texture chunks against their writers: pages handed to the texture
// table, page entries rewritten and registered, texture groups and embedded
// images, the texture builtins on them, and damaged chunks.
#include "GameFileTestUtil.h"

#include "core/Array.h"
#include "core/MemoryManager.h"
#include "datafile/ChunkWriters.h"
#include "datafile/PageEncoders.h"
#include "graphics/D3DTexture.h"
#include "image/ImageDecode.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RecordingDevice.h"
#include "graphics/TextureBuiltins.h"
#include "graphics/TextureGroup.h"
#include "runner/GameFile.h"
#include "runner/TextureChunks.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace datafile;

namespace {

// Builds a w by h RGBA buffer with every byte 0x80; the size_t cast makes the multiplication run
// in size_t, not int.
std::vector<uint8_t> Pixels(int32_t w, int32_t h) { return std::vector<uint8_t>(size_t(w) * h * 4, 0x80); }

// Version words for the group and embedded-image chunks. The version test shows group version 0
// still loads while 2 is skipped, and image version 0 is skipped while 1 loads.
struct TextureFile {
    uint32_t groupVersion = 1;
    uint32_t imageVersion = 1;
};

// Two 16 x 8 and 4 x 4 pages, three entries (the last names a texture the
// file lacks), two groups and two embedded images.
std::vector<uint8_t> MakeFile(const TextureFile& options = {})
{
    DataFile df;
    WriteHeader(df, {});
    // The returned labels point at the written entries; entries[0] and entries[1] are reused below
    // as the embedded images' targets. The last field of each entry is its texture index, so the
    // third entry's 5 names no texture.
    std::vector<Label> entries = WriteTexturePageEntries(
        df, {{2, 1, 6, 4, 1, 2, 8, 4, 10, 8, 0}, {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 5}});
    // The second page's 3 is the value the first test reads back as that page's mipLimit.
    WriteTextures(df, {{1, 0, RawPage(16, 8, Pixels(16, 8))}, {0, 3, RawPage(4, 4, Pixels(4, 4))}});
    // The tests read these lists back in this order: Default has texture 0, sprites 0 and 1 and
    // font 2; Level2 has textures 1 and 7 (7 names no page) and tilesets 3 and 4; Empty has
    // nothing.
    WriteTextureGroups(
        df,
        {{"Default", {0}, {0, 1}, {}, {2}, {}}, {"Level2", {1, 7}, {}, {}, {}, {3, 4}}, {"Empty", {}, {}, {}, {}, {}}},
        options.groupVersion);
    // The first test finds "pt_shape_pixel_custom" by looking up "pt_shape_pixel" with true, while
    // the same lookup with false finds nothing.
    WriteEmbeddedImages(df, {{"pt_shape_pixel_custom", entries[1]}, {"logo", entries[0]}}, options.imageVersion);
    return df.Build();
}

class TextureChunksTest : public ::testing::Test {
protected:
    // The texture builtins are registered only when "texture_get_uvs" is not yet known, so a
    // second registration is avoided if it was already done.
    static void SetUpTestSuite()
    {
        TextureChunks_RegisterReaders();
        int id = -1;
        if (!Function_Find("texture_get_uvs", &id)) {
            InitTextureFunctions();
            InitTextureResourceFunctions();
        }
    }
    // Clears the three chunk readers registered in SetUpTestSuite, so later suites' files are not
    // read by them.
    static void TearDownTestSuite()
    {
        for (const char* tag : {"EMBI", "TGIN", "TXTR"})
            GameFile_RegisterChunkReader(tag, nullptr, nullptr);
    }
    // Takes its arguments by value and frees them along with the builtin's result, so callers can
    // pass temporary RValues such as Text(...) without freeing them.
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = testsupport::CallBuiltin(name, args);
        const double v = r.val;
        RValue_Free(&r);
        for (RValue& a : args)
            RValue_Free(&a);
        return v;
    }
    // A result that is not an array gives an empty vector, which is how the unknown group
    // "Nowhere" shows up in the tests.
    static std::vector<double> Reals(const char* name, std::vector<RValue> args)
    {
        RValue r = testsupport::CallBuiltin(name, args);
        std::vector<double> out;
        if (r.Kind() == KIND_ARRAY)
            for (int i = 0; i < r.arr->Length(); ++i)
                out.push_back(r.arr->Element(i)->val);
        RValue_Free(&r);
        for (RValue& a : args)
            RValue_Free(&a);
        return out;
    }
    static RValue Text(const char* text)
    {
        RValue v = RValue_Undefined();
        RValue_SetString(&v, text);
        return v;
    }
    // Skips the first TPAG payload word; the word at payload + 4 + 4n is the file offset of entry
    // n. The pointer refers to the loaded image itself, so it shows the rewritten page and is
    // valid only while the game lives.
    static TPageEntry* EntryAt(LoadedGame& game, int n)
    {
        const size_t payload = game.PayloadOf("TPAG");
        return reinterpret_cast<TPageEntry*>(game.data() + game.U32At(payload + 4 + 4 * size_t(n)));
    }
};

TEST_F(TextureChunksTest, PagesAreMadeAndEntriesPointAtThem)
{
    ConsoleCapture console;
    // Texture slots that exist before the load; the closing loop checks that every slot added
    // since is gone.
    const int32_t before = GR_Texture_Count();
    {
        // The inner scope destroys the game before the checks on what unloading leaves behind.
        LoadedGame game(MakeFile());
        ASSERT_TRUE(game.loaded) << console.debug.Text();
        TPageEntry* first = EntryAt(game, 0);
        TPageEntry* second = EntryAt(game, 1);
        TPageEntry* stray = EntryAt(game, 2);
        ASSERT_TRUE(GR_Texture_Exists(first->page));
        ASSERT_TRUE(GR_Texture_Exists(second->page));
        EXPECT_NE(first->page, second->page);
        EXPECT_EQ(GR_Texture_Get(first->page)->width, 16);
        EXPECT_EQ(GR_Texture_Get(second->page)->height, 4);
        EXPECT_EQ(GR_Texture_GetD3D(second->page)->mipLimit, 3);  // its mip setting
        EXPECT_NE(GR_Texture_GetD3D(second->page)->flags & TEXTURE_WANT_MIPS, 0u);
        // The stray entry keeps 5 because no texture 5 was loaded, rather than being remapped.
        EXPECT_EQ(stray->page, 5);  // a texture the file lacks: left as it was
        EXPECT_TRUE(console.debug.Contains("what!!!!\n"));
        EXPECT_TRUE(TPageEntry_IsRegistered(first));
        // Resolving the entry's address gives the Entry kind only because loading registered the
        // entry.
        EXPECT_EQ(GR_Texture_Resolve(reinterpret_cast<intptr_t>(second)).kind, TextureValueKind::Entry);

        // Groups carry page indexes now; the number the file lacks stays.
        const TextureGroup* level2 = TextureGroup_Find("Level2");
        ASSERT_NE(level2, nullptr);
        // Index 1 becomes the second page's id, while 7 is kept as written.
        EXPECT_EQ(level2->textures, (std::vector<int32_t>{second->page, 7}));
        EXPECT_EQ(level2->tilesets, (std::vector<int32_t>{3, 4}));
        EXPECT_EQ(TextureGroup_FindByTexture(first->page)->name, "Default");
        EXPECT_EQ(TextureGroup_Find("default"), nullptr);  // names match exactly
        EXPECT_EQ(TextureGroup_Find(nullptr), nullptr);

        // The true flag makes "pt_shape_pixel" match the entry written as "pt_shape_pixel_custom",
        // which is entries[1], the second page's entry.
        const EmbeddedImage* pixel = EmbeddedImage_Find("pt_shape_pixel", true);
        ASSERT_NE(pixel, nullptr);
        EXPECT_EQ(pixel->entry, second);
        EXPECT_EQ(EmbeddedImage_Find("pt_shape_pixel", false), nullptr);
        ASSERT_NE(EmbeddedImage_Find("logo", false), nullptr);
        EXPECT_EQ(EmbeddedImage_Find("logo", false)->entry, first);
        EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
    }
    // Everything made from the file goes with it; the slots stay for reuse.
    EXPECT_EQ(TextureGroup_Count(), 0);
    // Groups and images are dropped at unload. Texture slots are not removed, so the count can
    // only stay or grow.
    EXPECT_EQ(EmbeddedImage_Count(), 0);
    EXPECT_GE(GR_Texture_Count(), before);
    for (int32_t i = before; i < GR_Texture_Count(); ++i)
        EXPECT_FALSE(GR_Texture_Exists(i)) << i;
}

TEST_F(TextureChunksTest, LaterVersionsAreSkippedWithoutFailingTheLoad)
{
    TextureFile options;
    options.groupVersion = 2;
    options.imageVersion = 0;
    // Both chunks are skipped, yet the game still loads.
    LoadedGame game(MakeFile(options));
    ASSERT_TRUE(game.loaded);
    EXPECT_EQ(TextureGroup_Count(), 0);
    EXPECT_EQ(EmbeddedImage_Count(), 0);
    options.groupVersion = 0;
    options.imageVersion = 1;
    // The first game is still alive, but it added no groups or images, so these counts come from
    // this load alone.
    LoadedGame again(MakeFile(options));
    EXPECT_EQ(TextureGroup_Count(), 3);
    EXPECT_EQ(EmbeddedImage_Count(), 2);
}

TEST_F(TextureChunksTest, OffsetsAndCountsOutsideTheFileFailTheLoad)
{
    const std::vector<uint8_t> base = MakeFile();
    struct Damage {
        const char* tag;
        size_t at;  // payload-relative word
        uint32_t value;
        const char* what;
    } cases[] = {
        {"TGIN", 4, 0x40000000u, "a group count past the chunk"},
        {"TGIN", 8, 0xFFFFFFF0u, "a group record outside the file"},
        {"EMBI", 4, 0x10000000u, "an image count past the chunk"},
        {"EMBI", 12, 0x7FFFFFFFu, "an entry outside the file"},
        {"EMBI", 8, 0xFFFFFFFFu, "a name outside the file"},
        {"TXTR", 0, 0x01000000u, "a texture count past the chunk"},
        {"TXTR", 4, 0x7FFFFFF0u, "a texture record outside the file"},
    };
    // Each case damages a fresh copy of the base file. An undamaged probe load finds the chunk's
    // payload offset, then four bytes at payload + at are overwritten in host byte order. The load
    // must fail and log "Bad game data".
    for (const Damage& d : cases) {
        std::vector<uint8_t> image = base;
        LoadedGame probe(image);
        const size_t payload = probe.PayloadOf(d.tag);
        ASSERT_NE(payload, 0u) << d.what;
        std::memcpy(image.data() + payload + d.at, &d.value, 4);
        ConsoleCapture console;
        LoadedGame game(image);
        EXPECT_FALSE(game.loaded) << d.what;
        EXPECT_TRUE(console.debug.Contains("Bad game data")) << d.what << ": " << console.debug.Text();
    }
    // Groups that all name one list cannot make more ids than the chunk holds.
    {
        // 200 groups, each with a 300-id texture list. Each group's four other lists start empty,
        // so the chunk stores 60000 ids.
        DataFile df;
        WriteHeader(df, {});
        std::vector<TextureGroupRecord> many(200,
                                             TextureGroupRecord{"g", std::vector<int32_t>(300, 1), {}, {}, {}, {}});
        WriteTextureGroups(df, many);
        std::vector<uint8_t> shared = df.Build();
        LoadedGame layout(shared);
        ASSERT_TRUE(layout.loaded);
        const size_t tgin = layout.PayloadOf("TGIN");
        // The word at TGIN + 8 is the first group record's offset; the word four bytes into that
        // record is its first list's offset.
        const uint32_t firstList = layout.U32At(layout.U32At(tgin + 8) + 4);
        for (size_t g = 0; g < 200; ++g) {
            // The five words after each record's first word are its list offsets. Pointing all of
            // them at one 300-id list makes 200 × 5 × 300 = 300000 ids to read from 60000 ids of
            // storage, which the reader must refuse.
            const uint32_t record = layout.U32At(tgin + 8 + 4 * g);
            for (int k = 0; k < 5; ++k)
                std::memcpy(shared.data() + record + 4 + 4 * k, &firstList, 4);
        }
        ConsoleCapture quiet;
        LoadedGame game(shared);
        EXPECT_FALSE(game.loaded);
        EXPECT_TRUE(quiet.debug.Contains("does not fit the chunk")) << quiet.debug.Text();
    }
    // A group's list whose count runs past the file.
    std::vector<uint8_t> image = base;
    LoadedGame probe(image);
    const uint32_t record = probe.U32At(probe.PayloadOf("TGIN") + 8);
    // The first word of the list is overwritten with a count of 0x3FFFFFFF ids, far more than the
    // file holds.
    const uint32_t list = probe.U32At(record + 4);
    const uint32_t huge = 0x3FFFFFFFu;
    std::memcpy(image.data() + list, &huge, 4);
    ConsoleCapture console;
    LoadedGame game(image);
    EXPECT_FALSE(game.loaded);
}

TEST_F(TextureChunksTest, RawPagesClaimingHugeSizesGiveNoTexture)
{
    // A "RAW " header of 0x7FFFFFFF x 0x7FFFFFFF texels followed by 8 bytes.
    std::vector<uint8_t> page = RawPage(1, 1, {1, 2, 3, 4});
    // Bytes 4 and 8 of the page header are overwritten with its width and height.
    for (int at : {4, 8}) {
        const uint32_t huge = 0x7FFFFFFFu;
        std::memcpy(page.data() + at, &huge, 4);
    }
    // Four more bytes give the 8 pixel bytes; the load still succeeds, but the page is too short
    // for the size it claims, so no texture is made.
    page.resize(page.size() + 4);
    DataFile df;
    WriteHeader(df, {});
    WriteTexturePageEntries(df, {{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}});
    WriteTextures(df, {{0, 0, page}});
    ConsoleCapture console;
    LoadedGame game(df.Build());
    ASSERT_TRUE(game.loaded);
    EXPECT_FALSE(GR_Texture_Exists(EntryAt(game, 0)->page));
    EXPECT_TRUE(console.debug.Contains("Texture page is too short for its size"));
}

TEST_F(TextureChunksTest, TextureBuiltinsNameGroupsPagesAndEntries)
{
    LoadedGame game(MakeFile());
    ASSERT_TRUE(game.loaded);
    TPageEntry* first = EntryAt(game, 0);
    // An entry: its source over the texture, the drawn size for the far edges.
    RValue entryValue = RValue_Ptr(first);
    // On the 16 × 8 page, left 2/16 and top 1/8 run to right 10/16 and bottom 5/8, that is 8 and 4
    // texels on.
    EXPECT_EQ(Reals("texture_get_uvs", {entryValue}),
              (std::vector<double>{2.0 / 16, 1.0 / 8, 10.0 / 16, 5.0 / 8, 1, 2, 0.6, 0.5}));
    const std::vector<double> whole{0, 0, 1, 1, 0, 0, 1, 1};
    // A page number, an out-of-range number and a number beyond int range all give the
    // whole-texture uvs 0 to 1.
    EXPECT_EQ(Reals("texture_get_uvs", {RValue_Real(first->page)}), whole);
    EXPECT_EQ(Reals("texture_get_uvs", {RValue_Real(-1)}), whole);
    EXPECT_EQ(Reals("texture_get_uvs", {RValue_Real(1e12)}), whole);  // unknown: no texture, never read
    EXPECT_EQ(Real("texture_get_width", {RValue_Real(first->page)}), 1.0);
    // An unknown page still reports width 1.
    EXPECT_EQ(Real("texture_get_width", {RValue_Real(9999)}), 1.0);

    EXPECT_EQ(Reals("texturegroup_get_textures", {Text("Level2")}),
              (std::vector<double>{double(EntryAt(game, 1)->page), 7}));
    EXPECT_EQ(Reals("texturegroup_get_sprites", {Text("Default")}), (std::vector<double>{0, 1}));
    EXPECT_EQ(Reals("texturegroup_get_fonts", {Text("Default")}), (std::vector<double>{2}));
    EXPECT_TRUE(Reals("texturegroup_get_sprites", {Text("Nowhere")}).empty());
    EXPECT_EQ(testsupport::ErrorOf([] { testsupport::CallBuiltin("texturegroup_get_tilesets", {}); }),
              "texturegroup_get_tilesets() - needs the name of the texture group");

    ConsoleCapture console;
    // Empty lists no pages, so there is nothing to wait for and it reads as ready.
    EXPECT_EQ(Real("texture_is_ready", {Text("Empty")}), 1.0);
    EXPECT_EQ(Real("texture_is_ready", {Text("Default")}), 0.0);  // not resident without a device
    EXPECT_EQ(Real("texture_is_ready", {Text("Nowhere")}), 0.0);
    // Unknown groups and out-of-range pages give -1 from texture_flush and texture_prefetch.
    EXPECT_EQ(Real("texture_flush", {Text("Nowhere")}), -1.0);
    EXPECT_EQ(Real("texture_prefetch", {RValue_Real(-7)}), -1.0);  // an invalid page does nothing
    EXPECT_EQ(Real("texture_flush", {RValue_Real(1e9)}), -1.0);
    EXPECT_EQ(Real("texture_is_ready", {RValue_Real(12345)}), 0.0);
    EXPECT_TRUE(console.debug.Contains("texture_is_ready(): Texture group Nowhere not found\n"));
    EXPECT_TRUE(console.debug.Contains("texture_flush(): Texture group Nowhere not found\n"));

    // The scale is saved first because each rejected value must leave it unchanged. 4 is accepted,
    // and the saved value is restored at the end.
    const int32_t scale = g_ImageDecodeState.textureScale;
    for (double bad : {3.0, 0.0, -2.0})
        EXPECT_EQ(testsupport::ErrorOf([bad] { testsupport::CallBuiltin("texture_global_scale", {RValue_Real(bad)}); }),
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)")
            << bad;
    EXPECT_EQ(g_ImageDecodeState.textureScale, scale);
    Real("texture_global_scale", {RValue_Real(4)});
    EXPECT_EQ(g_ImageDecodeState.textureScale, 4);
    g_ImageDecodeState.textureScale = scale;
}

// Holds the device most recently made by MakeDevice; the host window argument is ignored.
CRecordingDevice* s_device = nullptr;
IGpuDevice* MakeDevice(HostWindow*) { return s_device = new CRecordingDevice; }

TEST_F(TextureChunksTest, PrefetchMakesGroupsReadyAndDebugMessagesNameTheirGroup)
{
    // A headless 64 × 48 display on the recording device, so pages can be made resident without a
    // real GPU.
    GR_SetDeviceFactory(MakeDevice);
    GR_SetHeadless(true);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    {
        LoadedGame game(MakeFile());
        ASSERT_TRUE(game.loaded);
        Real("texture_prefetch", {Text("Default")});
        EXPECT_EQ(Real("texture_is_ready", {Text("Default")}), 1.0);
        // Prefetching Default does not touch Level2. Level2's 7 names no page, so it stays not
        // ready.
        EXPECT_EQ(Real("texture_is_ready", {Text("Level2")}), 0.0);  // number 7 names no page
        EXPECT_EQ(Real("texture_is_ready", {RValue_Real(EntryAt(game, 0)->page)}), 1.0);

        ConsoleCapture console;
        // At level 1 a flush logs the group name, the page id and the size to the output stream.
        Real("texture_debug_messages", {RValue_Real(1)});
        Real("texture_flush", {Text("Default")});
        const int32_t page = EntryAt(game, 0)->page;
        EXPECT_TRUE(console.output.Contains(
            "Texture flushed - Group: \"Default\", Texture ID: " + std::to_string(page) + ", Width: 16, Height 8\n"))
            << console.output.Text();
        // Flushing makes the group not ready again.
        EXPECT_EQ(Real("texture_is_ready", {Text("Default")}), 0.0);
        // A page in no group: silent at level 1, named "None" at level 2.
        std::vector<uint32_t> pixels(4, 0);
        const int32_t loose = GR_Texture_Create(2, 2, pixels.data(), 16);
        Real("texture_prefetch", {RValue_Real(loose)});
        // At level 1, prefetching a page that belongs to no group writes no "Group: None" line.
        EXPECT_FALSE(console.output.Contains("Group: None"));
        Real("texture_debug_messages", {RValue_Real(2)});
        Real("texture_flush", {RValue_Real(loose)});
        EXPECT_TRUE(console.output.Contains("Texture flushed - Group: None, Texture ID: " + std::to_string(loose) +
                                            ", Width: 2, Height 2\n"));
        // Messages are set back to level 0 and the loose texture is freed before the game and
        // device go away.
        Real("texture_debug_messages", {RValue_Real(0)});
        GR_Texture_Free(loose);
    }
    // Shutdown comes after the game's scope has ended, so its textures are released before the
    // device is shut down.
    GR_Shutdown();
    GR_SetDeviceFactory(nullptr);
}

}  // namespace

namespace {

TEST_F(TextureChunksTest, EncodedPagesKeepTheirSizeAndDecodeOnFirstUse)
{
    GR_SetDeviceFactory(MakeDevice);
    GR_SetHeadless(true);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    // Each byte is seed + 7i modulo 256, so neighbouring bytes differ and a misplaced texel
    // changes the comparison.
    auto pixels = [](int32_t w, int32_t h, uint8_t seed) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t(seed + i * 7);
        return rgba;
    };
    const std::vector<uint8_t> png = pixels(4, 2, 1), qoi = pixels(3, 3, 50);
    // The unpacked "2zoq" stream must fit width x height x 4 + 16 bytes:
    // a page of literal pixels would not, so this one repeats its colours.
    std::vector<uint8_t> bz2(2 * 5 * 4, 0xFF);
    // Bytes 0, 8, 16, 24 and 32 take their own offset and every other byte stays 0xFF, so every
    // second pixel is all 0xFF.
    for (size_t i = 0; i < bz2.size(); i += 8)
        bz2[i] = uint8_t(i);
    DataFile df;
    WriteHeader(df, {});
    WriteTexturePageEntries(
        df, {{0, 0, 4, 2, 0, 0, 4, 2, 4, 2, 0}, {0, 0, 3, 3, 0, 0, 3, 3, 3, 3, 1}, {0, 0, 2, 5, 0, 0, 2, 5, 2, 5, 2}});
    WriteTextures(df, {{0, 0, PngPage(4, 2, png)}, {0, 0, QoiPage(3, 3, qoi)}, {0, 0, Bz2QoiPage(2, 5, bz2)}});
    {
        LoadedGame game(df.Build());
        ASSERT_TRUE(game.loaded);
        const std::vector<uint8_t>* expected[3] = {&png, &qoi, &bz2};
        const int32_t sizes[3][2] = {{4, 2}, {3, 3}, {2, 5}};
        for (int n = 0; n < 3; ++n) {
            const int32_t page = EntryAt(game, n)->page;
            const TexturePage* p = GR_Texture_Get(page);
            ASSERT_NE(p, nullptr) << n;
            EXPECT_EQ(p->width, sizes[n][0]) << n;
            EXPECT_EQ(p->height, sizes[n][1]) << n;
            EXPECT_EQ(p->texture->gpu, nullptr) << n;  // nothing decoded before it is used
            // Prefetch forces the decode. The whole page is then read back and compared byte for
            // byte with the source pixels.
            D3DTexture_Prefetch(p->texture);
            uint8_t* texels = GR_D3D_ReadTexturePixels(p->texture, 0, 0, sizes[n][0], sizes[n][1]);
            ASSERT_NE(texels, nullptr) << n;
            EXPECT_EQ(0, std::memcmp(texels, expected[n]->data(), expected[n]->size())) << n;
            // The read-back buffer is released through MemoryManager.
            MemoryManager::Free(texels);
        }
    }
    GR_Shutdown();
    GR_SetDeviceFactory(nullptr);
}

}  // namespace
