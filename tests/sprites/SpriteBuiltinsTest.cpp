// The sprite builtins called as game code calls them, in a running game made
// with the data-file writer: queries, kind refusals and the order of their
// checks, frames taken from surfaces and files, PNG files written, texture
// pages flushed and prefetched, instance boxes following sprite changes,
// speeds through an embedded sequence, nine-slice settings, and hostile
// input leaving every sprite as it was.
#include "SpriteBuiltinsFixture.h"
#include "support/LoopbackHttp.h"
#include "support/SurfacePixel.h"

#include "core/Array.h"
#include "data/FileSandbox.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "image/Bitmap32.h"
#include "image/ImageDecode.h"
#include "image/TBitmap.h"
#include "sequences/Sequence.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/World.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace spritebuiltins {
namespace {
namespace sprite_builtins_test {

// A script array of reals.
RValue Indices(std::vector<double> values)
{
    // The caller owns the returned array; each value is appended in order as a real.
    RValue array = RValue_Undefined();
    Array_CreateReals(&array, 0);
    for (double v : values) {
        const RValue n = RValue_Real(v);
        Array_Append(&array, &n);
    }
    return array;
}

// Pixels of a PNG file of the save area, rows top first; empty when it is
// not there or does not decode.
std::vector<uint32_t> SavedPng(const char* name, int32_t* w, int32_t* h)
{
    std::vector<uint8_t> bytes;
    *w = *h = 0;
    // A file that cannot be read returns an empty vector with w and h left at 0.
    if (!LoadSave_ReadSaveFile(name, bytes)) return {};
    // The decoded pixels belong to the decoder, so they are copied out (4 bytes each) before
    // ReadPNG_Release, which runs even when decoding failed.
    const uint8_t* pixels = ReadPNG(bytes.data(), int32_t(bytes.size()), w, h, false);
    std::vector<uint32_t> out;
    if (pixels != nullptr) {
        out.resize(size_t(*w) * size_t(*h));
        std::memcpy(out.data(), pixels, out.size() * 4);
    }
    ReadPNG_Release();
    return out;
}

bool Resident(int32_t page)
{
    // A page with no texture counts as not resident, as does one without TEXTURE_RESIDENT set.
    const D3DTexture* t = GR_Texture_GetD3D(page);
    return t != nullptr && (t->flags & TEXTURE_RESIDENT) != 0;
}

TEST_F(SpriteBuiltinsTest, QueriesAnswerTheirFieldsAndMinusOneForMissingSprites)
{
    const struct {
        const char* call;
        int32_t sprite;
        double expected;
    } cases[] = {
        {"sprite_exists", kFrames, 1},
        {"sprite_exists", kMissing, 0},
        {"sprite_exists", -1, 0},
        {"sprite_get_number", kFrames, 4},
        {"sprite_get_number", kRig, 2147483647},
        {"sprite_get_number", kMissing, -1},
        {"sprite_get_width", kNine, 16},
        {"sprite_get_height", kMissing, -1},
        {"sprite_get_xoffset", kFrames, 0},
        {"sprite_get_bbox_mode", kFrames, 2},
        {"sprite_get_bbox_right", kFrames, 7},
        {"sprite_get_bbox_bottom", kMissing, -1},
    };
    // Each case calls the builtin with the sprite index alone; a missing index answers -1 except
    // for sprite_exists, which answers 0.
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.call, {N(c.sprite)}), c.expected) << c.call << " " << c.sprite;
    // A missing sprite's name reads back as "<undefined>", not as an error.
    EXPECT_EQ(String("sprite_get_name", {N(kSeq)}), "spr_seq");
    EXPECT_EQ(String("sprite_get_name", {N(kMissing)}), "<undefined>");
    // Both calls return 0 for an existing sprite, as does the three-argument cache size call
    // below.
    for (const char* kept : {"sprite_get_tpe", "sprite_set_cache_size"})
        EXPECT_EQ(Real(kept, {N(kFrames), N(4)}), 0) << kept;
    EXPECT_EQ(Real("sprite_set_cache_size_ext", {N(kFrames), N(4), N(4)}), 0);

    // Edges are truncated: 3.9 reads 3, -0.5 reads 0.
    RValue none = Call("sprite_set_bbox", {N(kFrames), N(3.9), N(-0.5), N(6.99), N(5)});
    RValue_Free(&none);
    // 6.99 reads 6 on the right edge, so truncation holds on both sides of the box.
    EXPECT_EQ(Real("sprite_get_bbox_left", {N(kFrames)}), 3);
    EXPECT_EQ(Real("sprite_get_bbox_top", {N(kFrames)}), 0);
    EXPECT_EQ(Real("sprite_get_bbox_right", {N(kFrames)}), 6);
}

TEST_F(SpriteBuiltinsTest, DuplicatesAreRefusedForVectorAndSkeletonSprites)
{
    // Vector and skeleton sprites raise a runtime error and leave the result undefined rather than
    // returning -1.
    bool undefined = false;
    EXPECT_EQ(ErrorOf("sprite_duplicate", {N(kVector)}, &undefined),
              "sprite_duplicate: not supported for vector sprites");
    EXPECT_TRUE(undefined);
    EXPECT_EQ(ErrorOf("sprite_duplicate", {N(kRig)}, &undefined),
              "sprite_duplicate: not supported for skeleton based sprites");
    EXPECT_TRUE(undefined);
    const int32_t before = Sprite_Count();
    // A missing sprite returns -1 and logs nothing.
    EXPECT_EQ(Real("sprite_duplicate", {N(kMissing)}), -1);
    EXPECT_TRUE(run.Console().debug.lines.empty()) << "quietly";
    // The copy takes the next index, the count before the call.
    const int32_t copy = int32_t(Real("sprite_duplicate", {N(kFrames)}));
    EXPECT_EQ(copy, before);
    EXPECT_EQ(Real("sprite_get_number", {N(copy)}), 4);
    // Deleting returns 1 once; a second delete of the same index returns -1 and the slot no longer
    // exists.
    EXPECT_EQ(Real("sprite_delete", {N(copy)}), 1);
    EXPECT_EQ(Real("sprite_delete", {N(copy)}), -1);
    EXPECT_EQ(Real("sprite_exists", {N(copy)}), 0);
}

TEST_F(SpriteBuiltinsTest, AssignAndMergeRunTheirFiveChecksInOrder)
{
    // The cases follow the checks in order: existence (destination, then source), then vector,
    // then skeleton. kVector to kRig reports the vector destination, not the skeleton source,
    // which pins that order.
    const struct {
        int32_t destination, source;
        const char* text;  // after the builtin's name, or the whole text for a missing sprite
    } cases[] = {
        {kMissing, kVector, "Cannot %s to or from non-existing sprite"},
        {kFrames, kMissing, "Cannot %s to or from non-existing sprite"},
        {kVector, kRig, "sprite_%s: not supported for vector sprites - destination sprite is a vector sprite"},
        {kRig, kVector, "sprite_%s: not supported for vector sprites - source sprite is a vector sprite"},
        {kRig, kFrames,
         "sprite_%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {kFrames, kRig, "sprite_%s: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    for (const char* verb : {"assign", "merge"}) {
        const std::string builtin = std::string("sprite_") + verb;
        for (const auto& c : cases) {
            char expected[256];
            // The verb fills %s in every text, including the missing-sprite one ("Cannot assign to
            // or from ...").
            std::snprintf(expected, sizeof expected, c.text, verb);
            EXPECT_EQ(ErrorOf(builtin.c_str(), {N(c.destination), N(c.source)}), expected);
        }
    }
    // None of the twelve refused calls changed kFrames.
    EXPECT_EQ(Sprite_Data(kFrames)->frameCount, 4) << "nothing changed";

    // A game-data sprite takes no frames until it is duplicated.
    EXPECT_EQ(ErrorOf("sprite_merge", {N(kFrames), N(kSeq)}),
              "sprite_merge() requires the destination sprite to have been duplicated");
    const int32_t copy = int32_t(Real("sprite_duplicate", {N(kFrames)}));
    const int32_t other = int32_t(Real("sprite_duplicate", {N(kSeq)}));
    // Merging the 2-frame copy of kSeq into the 4-frame copy of kFrames gives 6 frames.
    EXPECT_EQ(ErrorOf("sprite_merge", {N(copy), N(other)}), "");
    EXPECT_EQ(Real("sprite_get_number", {N(copy)}), 6);
    // Assign then takes kNine's single 16-wide frame, leaving 1 frame and width 16 while the copy
    // keeps its own __newsprite name.
    EXPECT_EQ(ErrorOf("sprite_assign", {N(copy), N(kNine)}), "");
    EXPECT_EQ(Real("sprite_get_width", {N(copy)}), 16);
    EXPECT_EQ(Real("sprite_get_number", {N(copy)}), 1);
    EXPECT_STREQ(Sprite_GetName(copy), ("__newsprite" + std::to_string(copy)).c_str()) << "keeps its own name";
}

TEST_F(SpriteBuiltinsTest, FlushAndPrefetchHandleThePagesOfEachKind)
{
    // kFrames' frames sit on page 0 and kNine's on page 1, so flushing one of them can be checked
    // without touching the other.
    const int32_t page0 = Sprite_Data(kFrames)->tpageEntries[0]->page;
    const int32_t page1 = Sprite_Data(kNine)->tpageEntries[0]->page;
    const CSkeletonSprite* rig = Sprite_Data(kRig)->skeleton;
    ASSERT_NE(rig, nullptr);
    ASSERT_EQ(rig->GetAtlasTextureCount(), 2);
    // sprite_prefetch answers -1 for the skeleton sprite, yet its two atlas pages are still made
    // resident, as the last check here requires.
    auto prefetchAll = [&] {
        EXPECT_EQ(Real("sprite_prefetch_multi", {Indices({kFrames, kNine})}), 0);
        EXPECT_EQ(Real("sprite_prefetch", {N(kRig)}), -1);
        EXPECT_TRUE(Resident(page0) && Resident(page1));
        EXPECT_TRUE(Resident(rig->GetAtlasTexture(0)) && Resident(rig->GetAtlasTexture(1)));
    };

    prefetchAll();
    // Flushing kFrames evicts page 0 only; page 1 belongs to kNine.
    EXPECT_EQ(Real("sprite_flush", {N(kFrames)}), 0);
    EXPECT_FALSE(Resident(page0));
    EXPECT_TRUE(Resident(page1));
    // The skeleton flush returns -1 but still evicts both atlas pages, and like the flush before
    // it logs nothing.
    EXPECT_EQ(Real("sprite_flush", {N(kRig)}), -1);
    EXPECT_FALSE(Resident(rig->GetAtlasTexture(0)) || Resident(rig->GetAtlasTexture(1))) << "atlas pages flushed";
    EXPECT_TRUE(run.Console().debug.lines.empty());
    // A missing sprite returns 0 and logs one line; a vector sprite returns -1 and logs its own
    // line.
    EXPECT_EQ(Real("sprite_flush", {N(kMissing)}), 0);
    EXPECT_TRUE(Logged("sprite_flush: Sprite id 99 not found\n"));
    EXPECT_EQ(Real("sprite_prefetch", {N(kVector)}), -1);
    EXPECT_TRUE(Logged("sprite_prefetch: not supported for vector sprites (sprite id 1)\n"));

    // A vector sprite ends the walk: the sprite after it keeps its pages.
    prefetchAll();
    EXPECT_EQ(Real("sprite_flush_multi", {Indices({kFrames, kVector, kNine})}), -1);
    EXPECT_FALSE(Resident(page0));
    EXPECT_TRUE(Resident(page1));
    EXPECT_TRUE(Logged("sprite_flush_multi: not supported for vector sprites (sprite id 1)\n"));
    // A missing sprite does not.
    EXPECT_EQ(Real("sprite_flush_multi", {Indices({kMissing, kNine})}), 0);
    EXPECT_FALSE(Resident(page1));
    EXPECT_TRUE(Logged("sprite_flush_multi: Sprite id 99 not found\n"));
    EXPECT_EQ(Real("sprite_flush_multi", {Indices({})}), 0);

    // A number or a string in place of the array returns -1 and logs the same line for both multi
    // builtins.
    EXPECT_EQ(Real("sprite_flush_multi", {N(kFrames)}), -1);
    EXPECT_TRUE(Logged("sprite_flush_multi: parameter should be array of sprite indices\n"));
    EXPECT_EQ(Real("sprite_prefetch_multi", {Text("0")}), -1);
    EXPECT_TRUE(Logged("sprite_prefetch_multi: parameter should be array of sprite indices\n"));
}

TEST_F(SpriteBuiltinsTest, FramesAreSavedAsPngFilesOnlyWhenTheirPixelsAreThere)
{
    // A game-data sprite has no bitmaps of its own for a strip, but one frame
    // reads back from its page.
    RValue none = Call("sprite_save_strip", {N(kFrames), Text("strip.png")});
    RValue_Free(&none);
    EXPECT_TRUE(Logged("sprite_save_strip() failed - Missing bitmap data\n"));
    EXPECT_FALSE(LoadSave_SaveFileExists("strip.png"));
    // Frame 2 is columns 16 to 23 of page 0's top 8 rows, so both its first and its last pixel (0
    // and 63) are FrameColour(2).
    none = Call("sprite_save", {N(kFrames), N(2), Text("frame.png")});
    RValue_Free(&none);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels = SavedPng("frame.png", &w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 8);
    EXPECT_EQ(pixels[0], FrameColour(2));
    EXPECT_EQ(pixels[63], FrameColour(2));

    // A duplicate holds its frames: the strip is all four side by side.
    const int32_t copy = int32_t(Real("sprite_duplicate", {N(kFrames)}));
    none = Call("sprite_save_strip", {N(copy), Text("strip.png")});
    RValue_Free(&none);
    pixels = SavedPng("strip.png", &w, &h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 8);
    // Row 7, column 8k + 3 falls inside frame k; for k = 2 that is pixel 7 * 32 + 19 = 243.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pixels[size_t(7 * 32 + 8 * k + 3)], FrameColour(k)) << k;

    // Out of range frames, refused paths and refused kinds write nothing.
    none = Call("sprite_save", {N(kFrames), N(4), Text("none.png")});
    RValue_Free(&none);
    EXPECT_TRUE(Logged("sprite_save() failed - no bitmap data available\n"));
    EXPECT_FALSE(LoadSave_SaveFileExists("none.png"));
    // A path leading out of the save area and an absolute path are each tried with both builtins;
    // neither writes a file.
    for (const char* refused : {"../outside.png", "/tmp/kiln-f72-absolute.png"}) {
        none = Call("sprite_save", {N(kFrames), N(0), Text(refused)});
        RValue_Free(&none);
        none = Call("sprite_save_strip", {N(copy), Text(refused)});
        RValue_Free(&none);
    }
    EXPECT_FALSE(LoadSave_SaveFileExists("../outside.png"));
    EXPECT_FALSE(std::ifstream("/tmp/kiln-f72-absolute.png").good());
    // Refused kinds raise runtime errors rather than logging, and write nothing.
    EXPECT_EQ(ErrorOf("sprite_save", {N(kVector), N(0), Text("v.png")}),
              "sprite_save: not supported for vector sprites");
    EXPECT_EQ(ErrorOf("sprite_save_strip", {N(kRig), Text("v.png")}),
              "sprite_save_strip: not supported for vector sprites");
    EXPECT_FALSE(LoadSave_SaveFileExists("v.png"));
}

TEST_F(SpriteBuiltinsTest, AStripTooLargeToHoldIsRefusedWithTheMissingBitmapLine)
{
    // 2048 frames 2^20 pixels wide: 2^31 columns, more than 32 bits of bytes.
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    constexpr int32_t kFramesMany = 2048;
    s->width = 1 << 20;
    s->height = 1;
    s->frameCount = s->bitmapCount = kFramesMany;
    s->bitmaps =
        static_cast<CBitmap32**>(MemoryManager::Alloc(sizeof(CBitmap32*) * kFramesMany, __FILE__, __LINE__, true));
    const uint32_t one = FrameColour(0);
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromRGBA(&one, 1, 1));
    for (int32_t i = 0; i < kFramesMany; ++i) {
        std::unique_ptr<IBitmap> image(loader->CreateFrameBitmap(0));
        // Every frame holds a real 1 x 1 bitmap, so the frames are present and the refusal rests
        // on the declared width times 2048 frames.
        s->bitmaps[i] = CBitmap32::ImportWithAlpha(image.get(), false, false);
    }
    RValue none = Call("sprite_save_strip", {N(index), Text("huge.png")});
    RValue_Free(&none);
    EXPECT_TRUE(Logged("sprite_save_strip() failed - Missing bitmap data\n"));
    EXPECT_FALSE(LoadSave_SaveFileExists("huge.png"));
}

TEST_F(SpriteBuiltinsTest, SurfacesGiveSpritesTheirPixels)
{
    const int32_t surface = Surface_Create(16, 16, -1);
    ASSERT_EQ(Surface_PushTarget(0, surface), 1);
    // The surface is cleared to one colour, and the flush makes the clear reach the surface before
    // it is read from.
    Draw_ClearAlpha(0x3366CC, 1.0f);
    VertexBuilder_Flush();
    Surface_PopTarget();

    const int32_t made =
        int32_t(Real("sprite_create_from_surface", {N(surface), N(0), N(0), N(16), N(16), N(0), N(0), N(3), N(4)}));
    ASSERT_TRUE(Sprite_Exists(made));
    EXPECT_EQ(Sprite_Data(made)->index, made);
    EXPECT_EQ(Real("sprite_get_width", {N(made)}), 16);
    EXPECT_EQ(Real("sprite_get_xoffset", {N(made)}), 3);
    // Drawn back onto a cleared surface: the surface's colour.
    const std::vector<uint32_t> drawn = kiln::test::SurfacePixelsOf(32, [&] {
        RValue none = Call("draw_sprite", {N(made), N(0), N(8), N(8)});
        RValue_Free(&none);
    });
    // Drawn at (8, 8) with origin (3, 4), the sprite covers x 5 to 20 and y 4 to 19: (10, 10)
    // holds the clear colour, whose three low bytes come back unchanged with alpha 255, and (30,
    // 30) stays 0.
    EXPECT_EQ(drawn[size_t(10 * 32 + 10)], Rgba(0xCC, 0x66, 0x33, 255));
    EXPECT_EQ(drawn[size_t(30 * 32 + 30)], 0u);

    // Outside the surface, or of no size: still a new sprite, with nothing in it.
    const int32_t outside =
        int32_t(Real("sprite_create_from_surface", {N(surface), N(1000), N(1000), N(4), N(4), N(0), N(0), N(0), N(0)}));
    ASSERT_TRUE(Sprite_Exists(outside));
    std::unique_ptr<TBitmap> frame(Sprite_Data(outside)->GetFrameBitmap(0));
    ASSERT_NE(frame, nullptr);
    int32_t stride = 0;
    uint8_t* p = frame->Lock(0, nullptr, &stride);
    EXPECT_EQ(p[3], 0) << "transparent";
    frame->Unlock(p);
    const int32_t empty =
        int32_t(Real("sprite_create_from_surface", {N(surface), N(0), N(0), N(0), N(4), N(0), N(0), N(0), N(0)}));
    ASSERT_TRUE(Sprite_Exists(empty));
    EXPECT_EQ(Real("sprite_get_number", {N(empty)}), 0);

    // Frames are added to sprites made at run time only.
    RValue none = Call("sprite_add_from_surface", {N(made), N(surface), N(0), N(0), N(8), N(8), N(0), N(0)});
    RValue_Free(&none);
    EXPECT_EQ(Real("sprite_get_number", {N(made)}), 2);
    EXPECT_EQ(Real("sprite_get_width", {N(made)}), 16) << "the frame is stretched to the sprite";
    // The frameless sprite instead takes the added frame's 8-pixel width.
    none = Call("sprite_add_from_surface", {N(empty), N(surface), N(0), N(0), N(8), N(6), N(0), N(0)});
    RValue_Free(&none);
    EXPECT_EQ(Real("sprite_get_width", {N(empty)}), 8) << "an empty sprite takes the frame's size";
    EXPECT_EQ(ErrorOf("sprite_add_from_surface", {N(kFrames), N(surface), N(0), N(0), N(8), N(8), N(0), N(0)}),
              "sprite_add_from_surface() requires the destination sprite to have been duplicated");
    EXPECT_EQ(ErrorOf("sprite_add_from_surface", {N(kRig), N(surface), N(0), N(0), N(8), N(8), N(0), N(0)}),
              "sprite_add_from_surface: not supported with vector sprites");
    // The two refused calls left kFrames with its four frames.
    EXPECT_EQ(Sprite_Data(kFrames)->frameCount, 4);
    Surface_Free(surface, false);
}

TEST_F(SpriteBuiltinsTest, ReplacingLoadsAFileAtOnceAndAUrlThroughItsDownload)
{
    const std::vector<uint8_t> png = datafile::PngPage(6, 2, std::vector<uint8_t>(48, 0xFF));
    ASSERT_TRUE(LoadSave_WriteSaveFile("six.png", png.data(), png.size()));
    const int32_t copy = int32_t(Real("sprite_duplicate", {N(kFrames)}));
    // Two frames out of the 6-wide file: width 3; the call returns 1.
    EXPECT_EQ(Real("sprite_replace", {N(copy), Text("six.png"), N(2), N(0), N(0), N(1), N(1)}), 1);
    EXPECT_EQ(Real("sprite_get_width", {N(copy)}), 3);
    EXPECT_EQ(Real("sprite_get_number", {N(copy)}), 2);
    // A missing file returns 0 and a missing sprite -1; the latter does not create the sprite.
    EXPECT_EQ(Real("sprite_replace", {N(copy), Text("absent.png"), N(1), N(0), N(0), N(0), N(0)}), 0);
    EXPECT_EQ(Real("sprite_replace", {N(kMissing), Text("six.png"), N(1), N(0), N(0), N(0), N(0)}), -1);
    EXPECT_FALSE(Sprite_Exists(kMissing));

    testsupport::LoopbackHttpServer server([&](const testsupport::HttpRequestSeen&) {
        return testsupport::Reply(200, std::string(png.begin(), png.end()));
    });
    // A URL returns 0 at once, even for a game-data sprite; the frames change only when the
    // download completes.
    EXPECT_EQ(Real("sprite_replace", {N(kSeq), Text(server.Url("/six.png").c_str()), N(1), N(0), N(0), N(0), N(0)}), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The game is stepped until the download gives kSeq its single 6-wide frame, or 15 seconds
    // pass.
    while (Sprite_Data(kSeq)->width != 6 && std::chrono::steady_clock::now() < deadline) {
        run.Step(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Real("sprite_get_width", {N(kSeq)}), 6) << "the download replaced the frames";
}

TEST_F(SpriteBuiltinsTest, InstanceBoxesFollowTheSpritesOriginAndBox)
{
    // The instance stands at (100, 100); its sprite's box is 0..7 (manual).
    // Rectangle queries on all instances go through the collision tree.
    auto hitAt = [](double x, double y) {
        // A one-point rectangle over all instances; any answer other than -4 counts as a hit.
        return Real("collision_rectangle", {N(x), N(y), N(x), N(y), N(-3), N(0), N(0)}) != -4;
    };
    CInstance* shown = g_World.room->active.first;
    ASSERT_NE(shown, nullptr);
    // The instance's box spans 100 to 107, so 105 is inside and 97 outside.
    ASSERT_TRUE(hitAt(105, 105));
    ASSERT_FALSE(hitAt(97, 97));
    const struct {
        const char* call;
        std::vector<double> args;
        double x, y;
        bool hit;
    } steps[] = {
        {"sprite_set_bbox", {kFrames, 0, 0, 2, 2}, 105, 105, false},
        {"sprite_set_bbox_mode", {kFrames, 1}, 105, 105, true},
        {"sprite_set_offset", {kFrames, 4, 4}, 97, 97, true},
        {"sprite_set_offset", {kFrames, 0, 0}, 97, 97, false},
    };
    // Each call must mark the instance's box dirty; a box of 0..2 misses 105, mode 1 covers it
    // again, and an offset of (4, 4) moves the box back to cover 97.
    for (const auto& s : steps) {
        std::vector<RValue> args;
        for (double v : s.args)
            args.push_back(N(v));
        RValue none = Call(s.call, args);
        RValue_Free(&none);
        EXPECT_NE(shown->instanceFlags & INSTANCE_BBOX_DIRTY, 0u) << s.call;
        EXPECT_EQ(hitAt(s.x, s.y), s.hit) << s.call;
    }
    // A missing sprite changes nothing.
    RValue none = Call("sprite_set_offset", {N(kMissing), N(50), N(50)});
    RValue_Free(&none);
    EXPECT_TRUE(hitAt(100, 100));
}

TEST_F(SpriteBuiltinsTest, SpeedsAreTheEmbeddedSequencesWhenThereIsOne)
{
    // kSeq reads its sequence's speed (12, type 1); kFrames, with no sequence, reads 15 and type
    // 0.
    EXPECT_EQ(Real("sprite_get_speed", {N(kSeq)}), 12);
    EXPECT_EQ(Real("sprite_get_speed_type", {N(kSeq)}), 1);
    EXPECT_EQ(Real("sprite_get_speed", {N(kFrames)}), 15);
    EXPECT_EQ(Real("sprite_get_speed_type", {N(kFrames)}), 0);
    // Setting the speed writes both the sequence's fields and the sprite's own.
    RValue none = Call("sprite_set_speed", {N(kSeq), N(24), N(0)});
    RValue_Free(&none);
    const CSprite* s = Sprite_Data(kSeq);
    const auto* sequence = static_cast<const CSequence*>(s->sequence);
    EXPECT_EQ(sequence->playbackSpeed, 24.0f);
    EXPECT_EQ(sequence->playbackSpeedType, 0);
    EXPECT_EQ(s->frameSpeed, 24.0f);
    EXPECT_EQ(s->speedType, 0);
    EXPECT_EQ(Real("sprite_get_speed", {N(kSeq)}), 24);
    // A missing sprite reads -1 and logs its id.
    EXPECT_EQ(Real("sprite_get_speed", {N(kMissing)}), -1);
    EXPECT_TRUE(Logged("Sprite id 99 not found\n"));
}

TEST_F(SpriteBuiltinsTest, NineSliceSettingsAreMadeAttachedAndRemoved)
{
    CSprite* s = Sprite_Data(kFrames);
    ASSERT_EQ(s->nineSlice, nullptr);
    // Asking for a sprite's nine-slice when it has none makes one and attaches it.
    RValue got = Call("sprite_get_nineslice", {N(kFrames)});
    ASSERT_EQ(got.Kind(), KIND_OBJECT);
    EXPECT_EQ(got.obj, s->nineSlice) << "made and attached on first use";
    EXPECT_EQ(got.obj->objectKind, OBJECT_KIND_NINESLICE);
    RValue_Free(&got);

    // Setting -1 detaches the nine-slice; every call of sprite_set_nineslice here returns -1.
    EXPECT_EQ(Real("sprite_set_nineslice", {N(kFrames), N(-1)}), -1);
    EXPECT_EQ(s->nineSlice, nullptr);
    // A number other than -1, a string and an array are each refused with the same logged line.
    EXPECT_EQ(Real("sprite_set_nineslice", {N(kFrames), N(5)}), -1);
    EXPECT_TRUE(Logged("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"));
    EXPECT_EQ(Real("sprite_set_nineslice", {N(kFrames), Text("-1")}), -1);
    EXPECT_TRUE(Logged("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"));
    RValue made = Call("sprite_nineslice_create");
    ASSERT_EQ(made.Kind(), KIND_OBJECT);
    // Creating a nine-slice object attaches it to nothing until it is set.
    EXPECT_EQ(s->nineSlice, nullptr) << "not attached by itself";
    EXPECT_EQ(Real("sprite_set_nineslice", {N(kFrames), made}), -1);
    EXPECT_EQ(static_cast<VTObjectBase*>(s->nineSlice), made.obj);
    RValue other = Call("sprite_get_nineslice", {N(kRig)});
    EXPECT_EQ(Real("sprite_set_nineslice", {N(kFrames), Indices({1})}), -1);
    EXPECT_TRUE(Logged("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"));
    RValue_Free(&other);
    EXPECT_EQ(Real("sprite_set_nineslice", {N(kMissing), N(-1)}), -1);
    EXPECT_TRUE(Logged("Sprite id 99 not found\n"));

    // Wrong argument counts raise runtime errors instead of logging.
    EXPECT_EQ(ErrorOf("sprite_get_nineslice", {N(kFrames), N(0)}),
              "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    EXPECT_EQ(ErrorOf("sprite_set_nineslice", {N(kFrames)}),
              "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
}

TEST_F(SpriteBuiltinsTest, CollisionMaskToleranceIsAnAlphaFromZeroTo255)
{
    const int32_t copy = int32_t(Real("sprite_duplicate", {N(kFrames)}));
    auto solidAfter = [&](double tolerance) {
        RValue none =
            Call("sprite_collision_mask", {N(copy), N(1), N(1), N(0), N(0), N(7), N(7), N(MASK_PRECISE), N(tolerance)});
        RValue_Free(&none);
        const CSprite* s = Sprite_Data(copy);
        EXPECT_TRUE(s->precise);
        // The mask counts as solid when masks are built for all 4 frames and the first byte of
        // frame 0's mask is set.
        return s->masksBuilt && s->maskCount == 4 && s->masks[0].bytes[0] != 0;
    };
    // Every pixel is opaque: solid below 255 and at no tolerance above it.
    EXPECT_TRUE(solidAfter(0));
    EXPECT_TRUE(solidAfter(-5));
    EXPECT_TRUE(solidAfter(254));
    EXPECT_FALSE(solidAfter(255));
    EXPECT_FALSE(solidAfter(300)) << "not 300 << 24 wrapped";
    EXPECT_FALSE(solidAfter(4096 + 1));

    // A vector sprite raises an error for a mask, as for the other builtins.
    EXPECT_EQ(ErrorOf("sprite_collision_mask", {N(kVector), N(0), N(0), N(0), N(0), N(1), N(1), N(0), N(0)}),
              "sprite_collision_mask: not supported for vector sprites");
    RValue none = Call("sprite_collision_mask", {N(kMissing), N(0), N(0), N(0), N(0), N(1), N(1), N(0), N(0)});
    RValue_Free(&none);
}

TEST_F(SpriteBuiltinsTest, HostileArgumentsLeaveEverySpriteAsItWas)
{
    const int32_t count = Sprite_Count();
    const CSprite* s = Sprite_Data(kFrames);
    // The box is copied before the calls so it can be compared byte for byte at the end.
    const float box[4] = {s->bbox[0], s->bbox[1], s->bbox[2], s->bbox[3]};
    // Negative, far out of range and largest-int indices all fail: -1 from each query, except
    // sprite_flush, which returns 0.
    for (double index : {-1.0, 1e12, -1e12, 2147483647.0}) {
        for (const char* call : {"sprite_get_width", "sprite_get_bbox_left", "sprite_delete", "sprite_duplicate",
                                 "sprite_flush", "sprite_get_speed"})
            EXPECT_EQ(Real(call, {N(index)}), call == std::string("sprite_flush") ? 0 : -1) << call << index;
        EXPECT_EQ(Real("sprite_exists", {N(index)}), 0);
        RValue none = Call("sprite_set_bbox", {N(index), N(1), N(1), N(2), N(2)});
        RValue_Free(&none);
        none = Call("sprite_save", {N(index), N(0), Text("x.png")});
        RValue_Free(&none);
    }
    // Frames out of range raise no error and write no file.
    for (double frame : {-1.0, 4.0, 1e12})
        EXPECT_EQ(ErrorOf("sprite_save", {N(kFrames), N(frame), Text("x.png")}), "") << frame;
    EXPECT_FALSE(LoadSave_SaveFileExists("x.png"));
    // Sizes beyond any texture read nothing from the surface.
    const int32_t surface = Surface_Create(4, 4, -1);
    // A 2^30 x 2^30 region makes a sprite with no frames rather than reading from the 4 x 4
    // surface.
    const int32_t huge = int32_t(
        Real("sprite_create_from_surface", {N(surface), N(0), N(0), N(1 << 30), N(1 << 30), N(0), N(0), N(0), N(0)}));
    EXPECT_EQ(Real("sprite_get_number", {N(huge)}), 0);
    Surface_Free(surface, false);
    // A wrong kind of argument raises before anything is made.
    EXPECT_NE(ErrorOf("sprite_create_from_surface", {N(0), N(0), N(0), N(4), N(4), N(0), N(0), N(0), Indices({})}), "");
    EXPECT_EQ(Sprite_Count(), count + 1) << "only the huge one";
    // sprite_set_bbox with bad indices left kFrames' box and its four frames unchanged.
    EXPECT_EQ(std::memcmp(box, s->bbox, sizeof box), 0);
    EXPECT_EQ(s->frameCount, 4);
}

}  // namespace sprite_builtins_test
}  // namespace
}  // namespace spritebuiltins
