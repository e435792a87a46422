// Sprite frames made at run time: strips cut from images, image and skeleton
// files, damaged input, frames added and merged, alpha from another sprite,
// the state every change rebuilds, frame bounds, and frames read back from
// texture pages (stored at a reduced size, or with entries that reach past
// their frame).
#include "SpriteTestUtil.h"
#include "VectorFixtures.h"
#include "data/FileTestUtil.h"
#include "graphics/GraphicsFixtures.h"
#include "support/BoxSprites.h"
#include "support/ConsoleCapture.h"
#include "support/JpegEncode.h"
#include "support/RuntimeErrorCapture.h"
#include "support/SkeletonRigs.h"

#include "core/MemoryManager.h"
#include "datafile/PageEncoders.h"
#include "datafile/SkeletonWriter.h"
#include "graphics/GraphicsTexture.h"
#include "image/Bitmap32.h"
#include "image/TBitmap.h"
#include "sprites/Sprite.h"
#include "sprites/VectorSprite.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace sprite_frames_test {

using namespace filetest;
using testsupport::ErrorOf;

// Pixels as words red | green << 8 | blue << 16 | alpha << 24.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A w x h image whose red channel is the column and green the row, opaque.
std::vector<uint32_t> Gradient(int32_t w, int32_t h)
{
    // Rows are pushed top to bottom and each row left to right, so pixel (x, y) sits at index y *
    // w + x. Channels are masked to a byte, so columns past 255 wrap round; for example,
    // Gradient(100, 2) has Rgba(66, 1, 0, 255) at (66, 1).
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            pixels.push_back(Rgba(uint32_t(x) & 0xFF, uint32_t(y) & 0xFF, 0, 255));
    return pixels;
}

uint32_t PixelOf(const CSprite& s, int32_t frame, int32_t x, int32_t y)
{
    // There is no range check, so frame must be below bitmapCount and (x, y) inside that frame's
    // bitmap.
    const CBitmap32* b = s.bitmaps[frame];
    // Rows are read with a stride of the bitmap's width, so this relies on its pixels being packed
    // with no row padding.
    return b->Pixels()[y * b->GetWidth() + x];
}

// A 32-bit bitmap of one colour.
std::unique_ptr<TBitmap> Plain(int32_t w, int32_t h, uint32_t pixel)
{
    std::unique_ptr<TBitmap> b(TBitmap_Create());
    // The format is set before the size, so the size applies to a 32-bit surface.
    b->SetFormat(BITMAP_32BIT);
    b->SetWidth(w);
    b->SetHeight(h);
    int32_t stride = 0;
    // Rows are written through the stride the lock returns, which can be more than w * 4 bytes.
    uint8_t* p = b->Lock(0, nullptr, &stride);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(p + y * stride + x * 4, &pixel, 4);
    return b;
}

std::unique_ptr<CSprite> FromPixels(const std::vector<uint32_t>& pixels, int32_t w, int32_t h, int32_t frames,
                                    bool removeback = false)
{
    auto s = std::make_unique<CSprite>();
    // Only removeback varies between callers; the flag at the end is always its opposite, and
    // every other argument is fixed.
    s->LoadFromPixels(pixels.data(), w, h, frames, true, removeback, false, 0, 0, !removeback);
    return s;
}

// Copies the bytes one for one into a string, which is the form Put takes for file contents.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// What every change of bitmaps leaves behind: a texture and an owned entry
// per frame (the entry on that texture), the box of the opaque pixels and,
// for precise sprites with transparency, a mask per frame.
void ExpectRebuilt(const CSprite& s, const char* what)
{
    // Every expectation below is labelled with what, so a failure shows which change left the
    // sprite incomplete.
    SCOPED_TRACE(what);
    // This stops the check at once when there are no frames, before the loop reads any per-frame
    // arrays.
    ASSERT_GT(s.frameCount, 0);
    EXPECT_EQ(s.bitmapCount, s.frameCount);
    // This is an ASSERT because the loop indexes textures and tpageEntries up to frameCount.
    ASSERT_EQ(s.textureCount, s.frameCount);
    EXPECT_TRUE(s.ownsEntries);
    ASSERT_EQ(s.ownedEntryCount, s.frameCount);
    for (int32_t i = 0; i < s.frameCount; ++i) {
        EXPECT_GE(s.textures[i], 0);
        EXPECT_EQ(s.tpageEntries[i]->page, s.textures[i]);
        // The entry's bounding width must match the rebuilt bitmap, so a stretched or cut frame
        // has to produce an entry of its new size.
        EXPECT_EQ(s.tpageEntries[i]->boundingW, s.bitmaps[i]->GetWidth());
        EXPECT_TRUE(TPageEntry_IsRegistered(s.tpageEntries[i]));
    }
    // Masks are checked only for sprites that are both precise and transparent; other sprites may
    // have none.
    if (s.precise && s.transparent) {
        EXPECT_TRUE(s.masksBuilt);
        EXPECT_EQ(s.maskCount, s.frameCount);
    }
}

TEST(SpriteFrames, StripsAreCutIntoWholeFramesOfTheImage)
{
    struct Case {
        int32_t imageWidth, count;
        int32_t frames, frameWidth;
    };
    // Each frame is imageWidth / count wide, rounded down. So 100 / 3 gives 33, and column 99 is
    // left out. A count below 1 means one whole-image frame, and a count above the width is capped
    // at one column per frame.
    const Case cases[] = {
        {100, 3, 3, 33},                      // the last column is unused
        {100, 0, 1, 100},                     // below 1: one frame
        {100, -4, 1, 100},     {4, 9, 4, 1},  // never a frame without width
        {8, 2147483647, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Each image is two rows high, so row 1 can be checked in the last frame.
        auto s = FromPixels(Gradient(c.imageWidth, 2), c.imageWidth, 2, c.count);
        EXPECT_EQ(s->frameCount, c.frames);
        EXPECT_EQ(s->width, c.frameWidth);
        EXPECT_EQ(s->height, 2);
        ASSERT_EQ(s->bitmapCount, c.frames);
        const int32_t last = c.frames - 1;
        // The last frame's first column comes from image column last * frameWidth. For 100 / 3
        // that is 2 * 33 = 66, which gives Rgba(66, 1, 0, 255).
        EXPECT_EQ(PixelOf(*s, last, 0, 1), Rgba(uint32_t(last * c.frameWidth), 1, 0, 255));
        EXPECT_EQ(s->bitmaps[last]->GetWidth(), c.frameWidth);
    }
}

TEST(SpriteFrames, ALoaderWithoutAnImageLeavesTheSpriteCleared)
{
    auto s = FromPixels(Gradient(4, 4), 4, 4, 2);
    ConsoleCapture log;
    // A null loader fails the load, and the sprite's two earlier frames are still cleared. It is
    // not left as it was.
    EXPECT_FALSE(s->LoadStrip(nullptr, false, false, 1, true));
    EXPECT_TRUE(log.debug.Contains("CSprite::LoadStrip :: Unable to load sprite data\n"));
    EXPECT_EQ(s->frameCount, 0);
    EXPECT_EQ(s->bitmapCount, 0);
    EXPECT_EQ(s->tpageEntries, nullptr);
}

TEST(SpriteFrames, RemovebackClearsTheBottomLeftColourAndBuildsMasks)
{
    std::vector<uint32_t> pixels(16, Rgba(9, 9, 9, 255));
    // Index 5 in a 4-wide image is column 1, row 1. It is the only pixel that differs from the
    // bottom-left colour.
    pixels[5] = Rgba(200, 0, 0, 255);  // (1, 1)
    auto s = FromPixels(pixels, 4, 4, 1, /*removeback=*/true);
    ExpectRebuilt(*s, "removeback");
    // (0, 0) has the same grey as the bottom-left pixel, so removeback makes it fully transparent.
    EXPECT_EQ(PixelOf(*s, 0, 0, 0) >> 24, 0u);
    EXPECT_EQ(PixelOf(*s, 0, 1, 1) >> 24, 255u);
    // Only (1, 1) stays opaque, so the box's left and right are both 1.
    EXPECT_EQ(s->bbox[0], 1.0f);
    EXPECT_EQ(s->bbox[2], 1.0f);
    const SpriteMask* mask = s->MaskForFrame(0);
    ASSERT_NE(mask, nullptr);
    // The mask is laid out like the pixels, so byte 5 stands for (1, 1).
    EXPECT_EQ(mask->bytes[5], 1);
    EXPECT_EQ(mask->bytes[0], 0);
}

TEST(SpriteFrames, AddedFramesTakeOrKeepTheSpritesSize)
{
    CSprite empty;
    const auto wide = Plain(20, 10, Rgba(1, 2, 3, 255));
    // With no frames yet, the first added frame sets the sprite's size.
    ASSERT_TRUE(empty.AddFrame(wide.get(), false, false, true));
    EXPECT_EQ(empty.width, 20);
    EXPECT_EQ(empty.height, 10);
    ExpectRebuilt(empty, "into an empty sprite");

    auto square = FromPixels(Gradient(32, 32), 32, 32, 1);
    ASSERT_TRUE(square->AddFrame(wide.get(), false, false, true));
    EXPECT_EQ(square->frameCount, 2);
    // Once the sprite has a size, a 20 x 10 frame added to it is stretched to 32 x 32.
    EXPECT_EQ(square->bitmaps[1]->GetWidth(), 32);
    EXPECT_EQ(square->bitmaps[1]->GetHeight(), 32);
    // The frame is one colour, so its far corner proves the stretch covers the whole 32 x 32 area.
    EXPECT_EQ(PixelOf(*square, 1, 31, 31), Rgba(1, 2, 3, 255));
    ExpectRebuilt(*square, "into a 32 x 32 sprite");
}

TEST(SpriteFrames, SurfacesAndOtherSpritesGiveWholeSprites)
{
    // One frame from a surface's pixels: the name stays, the rest is new.
    auto s = FromPixels(Gradient(8, 4), 8, 4, 2);
    s->name = "kept";
    const auto surface = Plain(20, 10, Rgba(7, 8, 9, 128));
    // The sprite had two 4 x 4 frames before this. Afterwards it has one 20 x 10 frame and an x
    // origin of 3, taken from the arguments.
    s->LoadFromBitmap(surface.get(), true, false, false, true, 3, 4, true);
    EXPECT_STREQ(s->name, "kept");
    EXPECT_EQ(s->frameCount, 1);
    EXPECT_EQ(s->width, 20);
    EXPECT_EQ(s->xOrigin, 3);
    EXPECT_EQ(PixelOf(*s, 0, 19, 9), Rgba(7, 8, 9, 128));
    ExpectRebuilt(*s, "from a surface");

    // A copy has bitmaps, textures and entries of its own.
    CSprite copy;
    copy.Assign(*s);
    EXPECT_EQ(copy.frameCount, 1);
    EXPECT_EQ(copy.xOrigin, 3);
    ExpectRebuilt(copy, "assigned");
    // Distinct pointers show that Assign built its own bitmap, texture and entry, not shared ones.
    EXPECT_NE(copy.bitmaps[0], s->bitmaps[0]);
    EXPECT_NE(copy.textures[0], s->textures[0]);
    EXPECT_NE(copy.tpageEntries[0], s->tpageEntries[0]);
    EXPECT_EQ(PixelOf(copy, 0, 19, 9), Rgba(7, 8, 9, 128));

    // Nothing is copied from a sprite of another kind.
    CSprite vector;
    vector.kind = SPRITE_VECTOR;
    vector.frameCount = 4;
    // The source is of the vector kind, so Assign leaves copy with the one frame it already had.
    copy.Assign(vector);
    EXPECT_EQ(copy.frameCount, 1);
}

TEST(SpriteFrames, MergedFramesAreStretchedToTheDestination)
{
    // Source frames 16 x 16: left half red, right half blue.
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 32; ++x)
            pixels.push_back(x % 16 < 8 ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 255, 255));
    auto source = FromPixels(pixels, 32, 16, 2);
    auto dest = FromPixels(Gradient(96, 32), 96, 32, 3);
    // The destination frames are 96 / 3 = 32 wide, so the two 16 x 16 source frames are stretched
    // by 2 and appended as frames 3 and 4.
    dest->Merge(*source);
    EXPECT_EQ(dest->frameCount, 5);
    ExpectRebuilt(*dest, "merged");
    for (int32_t f = 3; f < 5; ++f) {
        EXPECT_EQ(dest->bitmaps[f]->GetWidth(), 32);
        EXPECT_EQ(dest->bitmaps[f]->GetHeight(), 32);
        // After a 2x stretch, destination column 15 comes from source column 7 (red) and column 16
        // from source column 8 (blue).
        EXPECT_EQ(PixelOf(*dest, f, 15, 31), Rgba(255, 0, 0, 255));
        EXPECT_EQ(PixelOf(*dest, f, 16, 0), Rgba(0, 0, 255, 255));
    }
    // Frame 2 column 31 is image column 2 * 32 + 31 = 95, unchanged by the merge.
    EXPECT_EQ(PixelOf(*dest, 2, 31, 0), Rgba(95, 0, 0, 255)) << "own frames untouched";
}

// A sprite in the game-data form: entries it does not own, no bitmaps.
struct GameDataSprite {
    // The sprite gets one frame, a 4 x 4 entry and no bitmaps, so it looks like data that points
    // at entries rather than owning them.
    GameDataSprite()
    {
        entry.srcW = entry.srcH = entry.targetW = entry.targetH = entry.boundingW = entry.boundingH = 4;
        sprite.width = sprite.height = 4;
        sprite.frameCount = 1;
        sprite.tpageEntries =
            static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
        // The sprite points at this object's own member. Copying or moving the object would leave
        // the copy pointing at the old entry.
        sprite.tpageEntries[0] = &entry;
    }
    // entry is declared before sprite, so it is built first and destroyed after the sprite's
    // destructor has run.
    TPageEntry entry{};
    CSprite sprite;
};

TEST(SpriteFrames, GameDataSpritesNeitherMergeNorLendAlphaUntilDuplicated)
{
    auto runtime = FromPixels(Gradient(8, 4), 8, 4, 2);
    GameDataSprite data;
    const struct {
        const char* text;
        std::function<void()> call;
    } cases[] = {
        {"sprite_merge() requires the destination sprite to have been duplicated",
         [&] { data.sprite.Merge(*runtime); }},
        {"sprite_merge() requires the source sprite to have been duplicated", [&] { runtime->Merge(data.sprite); }},
        {"sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
         [&] { data.sprite.SetAlphaFromSprite(*runtime); }},
        {"sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated",
         [&] { runtime->SetAlphaFromSprite(data.sprite); }},
    };
    for (const auto& c : cases) {
        // Only a substring is matched, so extra text around the message does not fail the test.
        EXPECT_NE(ErrorOf(c.call).find(c.text), std::string::npos) << c.text;
        EXPECT_EQ(runtime->frameCount, 2);
        // Frames are 8 / 2 = 4 wide, so frame 1's first pixel is image column 4, giving Rgba(4, 0,
        // 0, 255).
        EXPECT_EQ(PixelOf(*runtime, 1, 0, 0), Rgba(4, 0, 0, 255));
        EXPECT_EQ(data.sprite.frameCount, 1);
        EXPECT_EQ(data.sprite.bitmapCount, 0);
    }
    const auto frame = Plain(4, 4, 0xFFFFFFFFu);
    // Adding a frame is refused as well, for the same sprite that has entries and no bitmaps.
    EXPECT_FALSE(data.sprite.AddFrame(frame.get(), false, false, true));
    EXPECT_EQ(data.sprite.frameCount, 1);
}

TEST(SpriteFrames, AlphaComesFromTheOtherSpritesGreyFramesRepeating)
{
    // Destination: 3 frames, alpha 200. Source: 2 frames, grey 100 and 250.
    std::vector<uint32_t> dest(12, Rgba(10, 20, 30, 200)), source;
    for (int32_t x = 0; x < 4; ++x)
        source.push_back(x < 2 ? Rgba(90, 100, 110, 255) : Rgba(250, 250, 250, 255));
    // The destination is 6 x 2 in three frames of 2 x 2.
    auto d = FromPixels(dest, 6, 2, 3);
    auto s = FromPixels(source, 4, 1, 2);
    // The box and mask pointer are saved so the test can show that SetAlphaFromSprite leaves them
    // as they were.
    const float boxBefore[4] = {d->bbox[0], d->bbox[1], d->bbox[2], d->bbox[3]};
    const SpriteMask* maskBefore = d->masks;
    d->SetAlphaFromSprite(*s);
    // Frames 0 and 2 from source frame 0 (grey 100), frame 1 from frame 1 (250 > 200).
    EXPECT_EQ(PixelOf(*d, 0, 0, 0), Rgba(10, 20, 30, 100));
    // The results match keeping the lower of the two values: min(200, 100) = 100 for frame 0 and
    // min(200, 250) = 200 for frame 1.
    EXPECT_EQ(PixelOf(*d, 1, 0, 0), Rgba(10, 20, 30, 200));
    // Source frames repeat, so destination frame 2 uses source frame 2 mod 2 = 0.
    EXPECT_EQ(PixelOf(*d, 2, 0, 0), Rgba(10, 20, 30, 100));
    // The source has one row, so destination row 1 keeps its alpha of 200.
    EXPECT_EQ(PixelOf(*d, 0, 1, 1), Rgba(10, 20, 30, 200)) << "outside the source's rows";
    EXPECT_EQ(std::vector<float>(d->bbox, d->bbox + 4), std::vector<float>(boxBefore, boxBefore + 4));
    EXPECT_EQ(d->masks, maskBefore) << "masks are not rebuilt";
    // The textures are still one per frame, and the entries are still owned.
    EXPECT_EQ(d->textureCount, 3);
    EXPECT_TRUE(d->ownsEntries);
}

TEST(SpriteFrames, FrameBoundsComeFromVectorFramesEntriesOrBitmaps)
{
    CSprite vector;
    const std::vector<uint8_t> block = datafile::VectorBlock(vectortest::OneFrame({}, {}));
    ASSERT_TRUE(vector.LoadVectorData(block.data(), block.size(), 0, 0));
    vector.kind = SPRITE_VECTOR;
    // Vector bounds are stored as left, right, top, bottom. GetFrameBounds returns them as left,
    // top, right, bottom, which gives {1, 2, 7, 9}.
    vector.vectorFrames->frames[0].bounds[0] = 1;  // left, right, top, bottom
    vector.vectorFrames->frames[0].bounds[1] = 7;
    vector.vectorFrames->frames[0].bounds[2] = 2;
    vector.vectorFrames->frames[0].bounds[3] = 9;

    GameDataSprite entry;
    entry.entry.targetX = 3;
    entry.entry.targetY = 5;
    // For an entry, the bounds are the target position plus the source size: right is 3 + 6 = 9
    // and bottom is 5 + 2 = 7.
    entry.entry.srcW = 6;
    entry.entry.srcH = 2;

    CSprite bitmap;
    std::vector<uint32_t> pixels(16, 0);
    // In a 4-wide image, indices 6 and 9 are (2, 1) and (1, 2), so the opaque box runs from 1 to 2
    // on both axes.
    pixels[6] = pixels[9] = Rgba(1, 1, 1, 255);  // (2, 1) and (1, 2)
    bitmap.width = bitmap.height = 4;
    bitmap.frameCount = bitmap.bitmapCount = 1;
    // The bitmap array is built by hand, so this sprite has a bitmap but no textures or entries.
    bitmap.bitmaps = static_cast<CBitmap32**>(MemoryManager::Alloc(sizeof(CBitmap32*), __FILE__, __LINE__, true));
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromRGBA(pixels.data(), 4, 4));
    std::unique_ptr<IBitmap> image(loader->CreateFrameBitmap(0));
    bitmap.bitmaps[0] = CBitmap32::ImportWithAlpha(image.get(), false, false);

    const struct {
        const CSprite* sprite;
        int32_t frame;
        std::vector<float> bounds;
    } cases[] = {
        {&vector, 0, {1, 2, 7, 9}}, {&entry.sprite, 0, {3, 5, 9, 7}},  {&bitmap, 0, {1, 1, 2, 2}},
        {&vector, 1, {0, 0, 0, 0}}, {&entry.sprite, -1, {0, 0, 0, 0}}, {&bitmap, 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        float* b = c.sprite->GetFrameBounds(c.frame);
        EXPECT_EQ(std::vector<float>(b, b + 4), c.bounds) << c.frame;
        // The bounds are allocated with MemoryManager, so the caller must free them.
        MemoryManager::Free(b);
    }
    // A sprite with only entries has no bitmap to copy, so it gives null.
    EXPECT_EQ(entry.sprite.GetFrameBitmap(0), nullptr);
    // The returned bitmap is a new TBitmap owned by the caller.
    std::unique_ptr<TBitmap> copy(bitmap.GetFrameBitmap(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 4);
    EXPECT_EQ(bitmap.GetFrameBitmap(1), nullptr);
}

// ---------------------------------------------------------------- files

class SpriteFileTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // 48 bytes are 6 x 2 pixels of 4 bytes each, so the page is an opaque white image 6 wide.
        png = Bytes(datafile::PngPage(6, 2, std::vector<uint8_t>(48, 0xFF)));
    }
    // A sprite that already has two frames, to see that failures leave it so.
    std::unique_ptr<CSprite> Existing() { return FromPixels(Gradient(8, 4), 8, 4, 2); }
    bool Load(CSprite& s, const char* path, int32_t frames = 1)
    {
        // The flags are fixed for every file test, and only the path and frame count vary.
        return s.LoadFromFile(path, frames, false, false, false, true, 0, 0, true);
    }
    std::string png;
};

TEST_F(SpriteFileTest, ImagesLoadFromTheSaveAreaBeforeTheBundle)
{
    Put(Game("art/a.png"), png);
    // 48 bytes are 4 x 4 pixels of 3 components. The size differs from the PNG so the test can
    // tell which file was read.
    const std::vector<uint8_t> jpeg = testsupport::EncodeJpeg(4, 4, 3, std::vector<uint8_t>(48, 0x80), 90);
    Put(Save("art/a.png"), Bytes(jpeg));
    CSprite s;
    ASSERT_TRUE(Load(s, "art/a.png"));
    // A width of 4 rather than 6 shows that the save-area copy was used before the game bundle's.
    EXPECT_EQ(s.width, 4) << "the save area's JPEG";
    Put(Game("b.png"), png);
    ASSERT_TRUE(Load(s, "b.png", 3));
    // The 6-wide PNG cut into 3 frames gives frames 2 wide.
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.frameCount, 3);
    ExpectRebuilt(s, "file");
}

TEST_F(SpriteFileTest, JsonNamesGoToTheSkeletonLoaderInAnyCase)
{
    const std::string atlas = datafile::AtlasText({{"rig.png", 1, 1, {testsupport::Region("a", 0, 0, 1, 1)}}});
    const std::string rig = "{\"bones\": [{\"name\": \"root\"}]}";
    for (const char* name : {"a.JSON", ".json"}) {
        SCOPED_TRACE(name);
        // Removing the last five characters gives the base: "a" for "a.JSON" and the empty string
        // for ".json".
        const std::string base = std::string(name).substr(0, std::string(name).size() - 5);
        // The rig text is read under the lower-case suffix.
        Put(Game(base + ".json"), rig);
        Put(Game(base + ".atlas"), atlas);
        // rig.png is the page that the atlas names, so the atlas's region has an image behind it.
        Put(Game("rig.png"), png);
        auto s = Existing();
        ConsoleCapture quiet;
        ASSERT_TRUE(Load(*s, name));
        EXPECT_EQ(s->kind, SPRITE_SKELETON);
        // A skeleton sprite has a fixed frame count and no bitmaps. Its two earlier frames are
        // replaced.
        EXPECT_EQ(s->frameCount, SPRITE_SKELETON_FRAMES);
        ASSERT_NE(s->skeleton, nullptr);
        EXPECT_EQ(s->bitmapCount, 0);
    }
    // Without the dot the name is an image's, and so is a ".json" whose rig
    // does not load but whose bytes are an image.
    Put(Game("json"), png);
    Put(Game("picture.json"), png);
    for (const char* name : {"json", "picture.json"}) {
        CSprite s;
        ConsoleCapture quiet;
        // Both names still load, as 6-wide bitmaps from the PNG bytes.
        ASSERT_TRUE(Load(s, name)) << name;
        EXPECT_EQ(s.kind, SPRITE_BITMAP);
        EXPECT_EQ(s.width, 6);
    }
}

TEST_F(SpriteFileTest, WhatDoesNotDecodeLeavesTheSpriteAsItWas)
{
    std::string truncated = png.substr(0, png.size() / 2);
    std::string mutated = png;
    // One byte in the middle of the PNG is flipped, so the data no longer decodes.
    mutated[png.size() / 2] = char(mutated[png.size() / 2] ^ 0x5A);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text.png", "neither JPEG, GIF nor PNG"},
        {"empty.png", ""},
        {"truncated.png", truncated},
        {"mutated.png", mutated},
        {"bad.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, 'j')},
        {"bad.gif", "GIF89a" + std::string(10, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(Game(c.name), c.bytes);
        auto s = Existing();
        ConsoleCapture quiet;
        EXPECT_FALSE(Load(*s, c.name));
        EXPECT_EQ(s->frameCount, 2);
        EXPECT_EQ(s->width, 4);
        // Column 5 of the 8-wide image is frame 1's column 1. This shows that the old pixels
        // survive each failure.
        EXPECT_EQ(PixelOf(*s, 1, 1, 0), Rgba(5, 0, 0, 255));
    }
    auto s = Existing();
    // A file that does not exist fails the same way and keeps the two frames.
    EXPECT_FALSE(Load(*s, "missing.png"));
    EXPECT_EQ(s->frameCount, 2);
}

TEST_F(SpriteFileTest, VectorFilesLoadIntoVectorSprites)
{
    const std::vector<uint8_t> block = datafile::VectorBlock(
        vectortest::OneFrame({vectortest::Shape(1, {vectortest::Solid(0xFF0000FFu)}, {{vectortest::Square(0, 0, 10)}})},
                             {vectortest::Placed(0, 1)}));
    // The vector file goes in the save area, and Sprite_LoadVectorFile finds it there.
    Put(Save("shape.vts"), Bytes(block));
    CSprite s;
    ASSERT_TRUE(Sprite_LoadVectorFile(&s, "shape.vts", 3, 4));
    EXPECT_EQ(s.kind, SPRITE_VECTOR);
    EXPECT_EQ(s.frameCount, 1);
    // The origin arguments 3 and 4 become the sprite's origin.
    EXPECT_EQ(s.xOrigin, 3);

    // A block cut in half must fail to load.
    std::vector<uint8_t> cut(block.begin(), block.begin() + long(block.size() / 2));
    Put(Save("cut.vts"), Bytes(cut));
    CSprite damaged;
    EXPECT_FALSE(Sprite_LoadVectorFile(&damaged, "cut.vts", 0, 0));
    EXPECT_FALSE(Sprite_LoadVectorFile(&damaged, "nowhere.vts", 0, 0));
    // Neither failure turns the sprite into a vector sprite.
    EXPECT_EQ(damaged.kind, SPRITE_BITMAP);
}

// ---------------------------------------------------------------- read-back

class SpriteReadBackTest : public RecordingGraphicsTest {
protected:
    // A page of 16 x 16 pixels, each its column in red and row in green.
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        const std::vector<uint32_t> pixels = Gradient(16, 16);
        // The length in bytes is 16 * 16 * 4. A negative handle means the texture failed.
        page = GR_Texture_Create(16, 16, pixels.data(), 16 * 16 * 4);
        ASSERT_GE(page, 0);
    }
    TPageEntry Entry(int16_t srcX, int16_t srcY, int16_t srcW, int16_t srcH, int16_t targetX, int16_t targetY,
                     int16_t targetW, int16_t targetH, int16_t bounding)
    {
        // Fields in order: source rect on the page, target rect in the frame, the same bounding
        // width and height, and this fixture's page.
        return TPageEntry{
            srcX, srcY, srcW, srcH, targetX, targetY, targetW, targetH, bounding, bounding, static_cast<int16_t>(page)};
    }
    int32_t page = -1;
};

TEST_F(SpriteReadBackTest, FramesStoredAtHalfSizeComeBackAtHalfSize)
{
    // A 16 x 16 frame whose 8 x 8 opaque part at (4, 4) is stored as 4 x 4 at (2, 3).
    GameDataSprite data;
    // The entry stores a 4 x 4 source at (2, 3) for an 8 x 8 target at (4, 4). This is half scale
    // in a 16 x 16 frame.
    data.entry = Entry(2, 3, 4, 4, 4, 4, 8, 8, 16);
    data.sprite.width = data.sprite.height = 16;
    ASSERT_TRUE(data.sprite.BitmapsFromTextures());
    ASSERT_EQ(data.sprite.bitmapCount, 1);
    const CBitmap32& b = *data.sprite.bitmaps[0];
    // The source is half the target's size, so the whole frame is read back at half size, 16 / 2 =
    // 8.
    EXPECT_EQ(b.GetWidth(), 8);
    EXPECT_EQ(b.GetHeight(), 8);
    // Target (4, 4) halves to (2, 2), which maps to source offset (0, 0) and so to page (2, 3).
    EXPECT_EQ(b.Pixels()[2 * 8 + 2], Rgba(2, 3, 0, 255)) << "the page's (2, 3) at (4, 4) / 2";
    // (5, 5) is source offset (3, 3), which is page (5, 6).
    EXPECT_EQ(b.Pixels()[5 * 8 + 5], Rgba(5, 6, 0, 255));
    EXPECT_EQ(b.Pixels()[0], 0u);
    // The halved target covers 2 to 5, so (0, 0) and (6, 6) lie outside it and stay empty.
    EXPECT_EQ(b.Pixels()[6 * 8 + 6], 0u);
}

TEST_F(SpriteReadBackTest, EntriesFromTheDataAreClippedToTheirFrame)
{
    const struct {
        const char* what;
        TPageEntry entry;
        int32_t size;
        uint32_t corner;  // the bitmap's last pixel
    } cases[] = {
        {"past the right and bottom", Entry(0, 0, 8, 8, 6, 6, 8, 8, 8), 8, Rgba(1, 1, 0, 255)},
        {"before the left and top", Entry(0, 0, 8, 8, -6, -6, 8, 8, 8), 8, 0u},
        {"no source width", Entry(0, 0, 0, 4, 0, 0, 4, 4, 4), 4, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameDataSprite data;
        data.entry = c.entry;
        ASSERT_TRUE(data.sprite.BitmapsFromTextures());
        const CBitmap32& b = *data.sprite.bitmaps[0];
        ASSERT_EQ(b.GetWidth(), c.size);
        EXPECT_EQ(b.Pixels()[c.size * c.size - 1], c.corner);
    }
    GameDataSprite before;
    before.entry = Entry(0, 0, 8, 8, -6, -6, 8, 8, 8);
    ASSERT_TRUE(before.sprite.BitmapsFromTextures());
    // With the target at -6, frame (0, 0) reads source offset (6, 6), which is page (6, 6).
    EXPECT_EQ(before.sprite.bitmaps[0]->Pixels()[0], Rgba(6, 6, 0, 255));
}

TEST_F(SpriteReadBackTest, DuplicatesOfReducedFramesDrawAtTheOriginalSize)
{
    // The scope removes the sprites this test adds to the global list.
    testsupport::SpriteScope scope;
    const int32_t original = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(original);
    // The entry is static so that it lives as long as any sprite in the list that points at it.
    static TPageEntry entry;
    // The 4 x 4 source fills an 8 x 8 target, so the frame is stored at half size.
    entry = Entry(0, 0, 4, 4, 0, 0, 8, 8, 8);
    s->width = s->height = 8;
    s->frameCount = 1;
    s->tpageEntries = static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
    s->tpageEntries[0] = &entry;

    const int32_t copyIndex = Sprite_Duplicate(original);
    // The duplicate goes in the next slot and is named after its index.
    ASSERT_EQ(copyIndex, original + 1);
    const CSprite* copy = Sprite_Data(copyIndex);
    EXPECT_STREQ(copy->name, ("__newsprite" + std::to_string(copyIndex)).c_str());
    ASSERT_EQ(copy->bitmapCount, 1);
    // The copy's bitmap stays at the stored 4 x 4, and its own entry records that it is drawn at
    // 8.
    EXPECT_EQ(copy->bitmaps[0]->GetWidth(), 4);
    ASSERT_TRUE(copy->ownsEntries);
    EXPECT_EQ(copy->tpageEntries[0]->srcW, 4);
    EXPECT_EQ(copy->tpageEntries[0]->targetW, 8);
    EXPECT_EQ(copy->tpageEntries[0]->boundingW, 8);
    EXPECT_EQ(copy->tpageEntries[0]->page, copy->textures[0]);
    EXPECT_EQ(s->tpageEntries[0], &entry) << "the original keeps its entries";
    // Duplicating an index with no sprite gives -1.
    EXPECT_EQ(Sprite_Duplicate(copyIndex + 5), -1);
}

}  // namespace sprite_frames_test
}  // namespace
