/*
 * Exercises the image layer: TBitmap's pixel block with its 52-byte header, BitmapLoader frames
 * built from RGBA data, and CBitmap32's fills, imports, key-colour removal, smoothing, crops,
 * stretching, opaque bounds, alpha masks and conversion back. MakeTBitmap builds a source the way
 * read-back pixels arrive, row by row through Lock with no header filled in, and PixelsOf copies a
 * CBitmap32's pixels out for comparison. The expected pixels in most tests are built with
 * imagetest::Rgba, so they don't depend on how channels are packed.
 */
#include "ImageFixtures.h"

#include "core/MemoryManager.h"
#include "image/Bitmap32.h"
#include "image/TBitmap.h"

#include <array>
#include <memory>

namespace {

using imagetest::Rgba;

// memcpy reads the 4 bytes in native order without needing an aligned pointer into the block.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A 32-bit TBitmap filled through Lock with the given pixels.
std::unique_ptr<TBitmap> MakeTBitmap(int32_t w, int32_t h, const std::vector<uint32_t>& pixels,
                                     int32_t format = BITMAP_32BIT)
{
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    // The format is set before the size and the first Lock, because the stride checked below
    // depends on both.
    bitmap->SetFormat(format);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    // 24-bit rows take 3 bytes per pixel; any other format given here is treated as 4.
    const int32_t bytes = format == BITMAP_24BIT ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int32_t stride = 0;
        // Each Lock returns row y's address and the stride; the first one makes the block.
        bitmap->Lock(y, &row, &stride);
        // Rows must be packed with no padding, e.g. 2 pixels at 4 bytes give a stride of 8.
        EXPECT_EQ(stride, w * bytes);
        // Only the first `bytes` bytes of each stored value are copied, so a 24-bit row drops each
        // value's last byte in memory.
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(row + x * bytes, &pixels[size_t(y * w + x)], size_t(bytes));
    }
    return bitmap;
}

std::vector<uint32_t> PixelsOf(const CBitmap32& bitmap)
{
    // GetData gives the byte count first, so the pixel count is bytes / 4.
    auto [bytes, pixels] = bitmap.GetData();
    return std::vector<uint32_t>(pixels, pixels + bytes / 4);
}

TEST(BitmapTest, StrideFollowsFormatAndWidth)
{
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    // A new bitmap starts as 32-bit with width 0.
    EXPECT_EQ(bitmap->GetFormat(), BITMAP_32BIT);
    EXPECT_EQ(bitmap->GetWidth(), 0);
    struct Case {
        int32_t format, stride;
    } cases[] = {{1, 2}, {2, 8}, {3, 17}, {4, 34}, {5, 34}, {6, 51}, {7, 68}, {0, 68}, {42, 68}};
    bitmap->SetWidth(17);
    for (const Case& c : cases) {
        bitmap->SetFormat(c.format);
        EXPECT_EQ(bitmap->Stride(), c.stride) << c.format;
    }
}

TEST(BitmapTest, LockMakesAZeroedBlockWithThePixelOffset)
{
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    bitmap->SetWidth(3);
    bitmap->SetHeight(2);
    uint8_t* row1 = nullptr;
    int32_t stride = 0;
    // Locking row 1 of a bitmap that has no block yet allocates it and returns the start of the
    // pixels.
    uint8_t* pixels = bitmap->Lock(1, &row1, &stride);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(row1, pixels + 12);
    // The block is the 52-byte header plus 3 x 2 pixels at 4 bytes: 24 + 52 = 76.
    EXPECT_EQ(bitmap->BlockSize(), 3 * 2 * 4 + 52);
    EXPECT_EQ(pixels, bitmap->Block() + 52);
    // The header stores the pixel offset, 52, at byte 8.
    EXPECT_EQ(ReadU32(bitmap->Block() + 8), 52u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(pixels[i], 0) << i;
    // A later Lock reuses the block rather than making a new one, and it accepts null row and
    // stride pointers.
    EXPECT_EQ(bitmap->Lock(0, nullptr, nullptr), pixels);  // the same block afterwards
    EXPECT_EQ(bitmap->GetAuxData(), nullptr);
}

TEST(BitmapTest, LoaderBuildsOneFrameWithAFullHeader)
{
    const std::vector<uint32_t> pixels = {Rgba(1, 2, 3, 4),     Rgba(5, 6, 7, 8),     Rgba(9, 10, 11, 12),
                                          Rgba(13, 14, 15, 16), Rgba(17, 18, 19, 20), Rgba(21, 22, 23, 24)};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromRGBA(pixels.data(), 3, 2));
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->IsMultiFrame());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    // Only frame 0 exists; indexes 1 and -1 both return null instead of a bitmap.
    EXPECT_EQ(loader->CreateFrameBitmap(1), nullptr);
    EXPECT_EQ(loader->CreateFrameBitmap(-1), nullptr);
    std::unique_ptr<IBitmap> frame(loader->CreateFrameBitmap(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    EXPECT_EQ(frame->GetFormat(), BITMAP_32BIT);
    // The cast relies on the loader's frames being TBitmaps, which lets the test read the header
    // bytes.
    const uint8_t* block = static_cast<TBitmap*>(frame.get())->Block();
    const uint32_t header[] = {52, 40, 3, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadU32(block + 8 + 4 * i), header[i]) << i;
    // Two 16-bit fields follow, 1 and 32, then a zero word at byte 28.
    EXPECT_EQ(block[24] | block[25] << 8, 1);
    EXPECT_EQ(block[26] | block[27] << 8, 32);
    EXPECT_EQ(ReadU32(block + 28), 0u);
    // The RGBA input is copied unchanged: 6 pixels x 4 bytes = 24.
    EXPECT_EQ(0, std::memcmp(frame->Lock(0, nullptr, nullptr), pixels.data(), 24));
    // Every frame bitmap owns its copy.
    std::unique_ptr<IBitmap> again(loader->CreateFrameBitmap(0));
    EXPECT_NE(static_cast<TBitmap*>(again.get())->Block(), block);
    // A zero width makes the loader fail and return null.
    EXPECT_EQ(BitmapLoader_FromRGBA(pixels.data(), 0, 2), nullptr);
}

TEST(BitmapTest, CopyFromTakesTheHeaderOrKeepsTheSizeOfALockedBlock)
{
    const std::vector<uint32_t> pixels = {Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8)};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromRGBA(pixels.data(), 2, 1));
    std::unique_ptr<IBitmap> frame(loader->CreateFrameBitmap(0));
    std::unique_ptr<TBitmap> copy(TBitmap_Create());
    copy->SetFormat(BITMAP_24BIT);
    // The copy takes its size and format from the source's header, so the 24-bit format set just
    // before is replaced by 32-bit.
    copy->CopyFrom(frame.get());
    EXPECT_EQ(copy->GetWidth(), 2);
    EXPECT_EQ(copy->GetHeight(), 1);
    EXPECT_EQ(copy->GetFormat(), BITMAP_32BIT);
    EXPECT_EQ(0, std::memcmp(copy->Lock(0, nullptr, nullptr), pixels.data(), 8));

    // A read-back bitmap (filled through Lock) has no header: its copy keeps
    // its size instead of becoming 0 x 0.
    std::unique_ptr<TBitmap> locked = MakeTBitmap(2, 1, pixels);
    std::unique_ptr<TBitmap> second(TBitmap_Create());
    // The locked source has a zeroed header, so the copy keeps the source's own width and height.
    second->CopyFrom(locked.get());
    EXPECT_EQ(second->GetWidth(), 2);
    EXPECT_EQ(second->GetHeight(), 1);
    // A stride of 8 shows the 2 x 1 size and the 32-bit format were kept.
    EXPECT_EQ(second->Stride(), 8);
    EXPECT_EQ(0, std::memcmp(second->Lock(0, nullptr, nullptr), pixels.data(), 8));

    // Copying a bitmap without pixels leaves none.
    std::unique_ptr<TBitmap> empty(TBitmap_Create());
    empty->SetWidth(5);
    // The source was never locked and has no block, so the copy drops its own block but still
    // takes the width of 5.
    second->CopyFrom(empty.get());
    EXPECT_EQ(second->Block(), nullptr);
    EXPECT_EQ(second->GetWidth(), 5);
}

TEST(BitmapTest, CreateFilledSwapsTheColourBytesAndIsAtLeastOnePixel)
{
    // Both sizes are raised to 1, and the colour 0x00332211 is stored as Rgba(0x33, 0x22, 0x11)
    // with its top byte ignored and alpha set to 255.
    std::unique_ptr<CBitmap32> bitmap(CBitmap32::CreateFilled(0, -5, 0x00332211));
    ASSERT_TRUE(bitmap->IsValid());
    EXPECT_EQ(bitmap->GetWidth(), 1);
    EXPECT_EQ(bitmap->GetHeight(), 1);
    EXPECT_EQ(PixelsOf(*bitmap), std::vector<uint32_t>{Rgba(0x33, 0x22, 0x11, 0xFF)});
}

TEST(BitmapTest, ImportsDropOrKeepAlphaByFormat)
{
    const std::vector<uint32_t> pixels = {Rgba(10, 20, 30, 0), Rgba(40, 50, 60, 128)};
    std::unique_ptr<TBitmap> source = MakeTBitmap(2, 1, pixels);
    // The last argument of Import chooses whether alpha is kept; false forces every pixel's alpha
    // to 255.
    std::unique_ptr<CBitmap32> opaque(CBitmap32::Import(source.get(), false, false, false));
    EXPECT_EQ(PixelsOf(*opaque), (std::vector<uint32_t>{Rgba(10, 20, 30, 255), Rgba(40, 50, 60, 255)}));
    std::unique_ptr<CBitmap32> alpha(CBitmap32::Import(source.get(), false, false, true));
    EXPECT_EQ(PixelsOf(*alpha), pixels);

    std::unique_ptr<TBitmap> rgb = MakeTBitmap(2, 1, pixels, BITMAP_24BIT);
    // ImportOpaque accepts 24-bit data and fills in alpha 255.
    std::unique_ptr<CBitmap32> fromRgb(CBitmap32::ImportOpaque(rgb.get(), false, false));
    EXPECT_EQ(PixelsOf(*fromRgb), (std::vector<uint32_t>{Rgba(10, 20, 30, 255), Rgba(40, 50, 60, 255)}));
    // ImportWithAlpha refuses a 24-bit source and returns an invalid bitmap with width 0.
    std::unique_ptr<CBitmap32> refused(CBitmap32::ImportWithAlpha(rgb.get(), false, false));
    EXPECT_FALSE(refused->IsValid());
    EXPECT_EQ(refused->GetWidth(), 0);
    // Changing the format on the existing block to 8-bit is enough for ImportOpaque to refuse it
    // as well.
    rgb->SetFormat(BITMAP_8BIT);
    std::unique_ptr<CBitmap32> eightBit(CBitmap32::ImportOpaque(rgb.get(), false, false));
    EXPECT_FALSE(eightBit->IsValid());
}

TEST(BitmapTest, BackgroundRemovalKeysOnTheBottomLeftAndBleedsNeighbours)
{
    const uint32_t green = Rgba(0, 255, 0, 255), red = Rgba(255, 0, 0, 255), blue = Rgba(0, 0, 255, 255);
    // Row 0: red, green, blue; row 1: green, green, green (the key).
    std::unique_ptr<TBitmap> source = MakeTBitmap(3, 2, {red, green, blue, green, green, green});
    // The second argument turns on key-colour removal; the key is green, read from the bottom-left
    // pixel.
    std::unique_ptr<CBitmap32> bitmap(CBitmap32::ImportOpaque(source.get(), true, false));
    std::vector<uint32_t> pixels = PixelsOf(*bitmap);
    // The top middle pixel takes its left neighbour, the bottom corners what
    // is above them; the bottom middle pixel only has transparent neighbours
    // (the one above was bled in this pass) and keeps the key colour.
    EXPECT_EQ(pixels,
              (std::vector<uint32_t>{red, Rgba(255, 0, 0, 0), blue, Rgba(255, 0, 0, 0), Rgba(0, 255, 0, 0),
                                     Rgba(0, 0, 255, 0)}));
    // Bled pixels never serve as a source: a pixel whose only neighbours are
    // transparent keeps the key colour.
    std::unique_ptr<TBitmap> lone = MakeTBitmap(3, 1, {green, green, red});
    std::unique_ptr<CBitmap32> keyed(CBitmap32::ImportOpaque(lone.get(), true, false));
    // The first green pixel's only neighbour is the second green one, which is already
    // transparent, so it keeps green; the second takes red from its right.
    EXPECT_EQ(PixelsOf(*keyed), (std::vector<uint32_t>{Rgba(0, 255, 0, 0), Rgba(255, 0, 0, 0), red}));
}

TEST(BitmapTest, SmoothingLowersNeighboursOfTransparentPixelsOnceEach)
{
    std::unique_ptr<CBitmap32> bitmap(CBitmap32::CreateFilled(3, 1, 0));
    uint32_t* p = bitmap->Pixels();
    // CreateFilled with 0 gives opaque black pixels (alpha 255), so the neighbours are zeroed to
    // make them transparent.
    p[0] = 0;
    p[1] = Rgba(9, 9, 9, 40);
    p[2] = 0;
    bitmap->Smooth();
    // 40 - 32 = 8 after the left neighbour; the right neighbour doesn't lower it again because 8
    // is below 32.
    EXPECT_EQ(p[1], Rgba(9, 9, 9, 8));  // lowered by the left one, not again (below 32)
    p[1] = Rgba(9, 9, 9, 100);
    bitmap->Smooth();
    // With 100, each transparent neighbour takes off 32: 100 - 64 = 36.
    EXPECT_EQ(p[1], Rgba(9, 9, 9, 36));
    // A pixel lowered to 0 counts as transparent when the scan reaches it.
    std::unique_ptr<CBitmap32> chain(CBitmap32::CreateFilled(3, 1, 0));
    uint32_t* q = chain->Pixels();
    q[0] = 0;
    q[1] = Rgba(1, 1, 1, 32);
    q[2] = Rgba(1, 1, 1, 255);
    chain->Smooth();
    // 32 - 32 = 0, so when the scan reaches the third pixel its left neighbour is transparent, and
    // that pixel drops to 255 - 32 = 223.
    EXPECT_EQ(q[1], Rgba(1, 1, 1, 0));
    EXPECT_EQ(q[2], Rgba(1, 1, 1, 223));
}

TEST(BitmapTest, RectanglesStretchBoundsAndAlpha)
{
    std::unique_ptr<CBitmap32> bitmap(CBitmap32::CreateFilled(4, 3, 0));
    uint32_t* p = bitmap->Pixels();
    for (int i = 0; i < 12; ++i)
        p[i] = Rgba(uint8_t(i), 0, 0, 255);
    // The 3 x 2 region at (1, 1) starts at index 1 x 4 + 1 = 5, giving 5, 6, 7 and then 9, 10, 11
    // from the next row.
    std::unique_ptr<CBitmap32> rect(CBitmap32::CopyRect(*bitmap, 1, 1, 3, 2));
    EXPECT_EQ(PixelsOf(*rect),
              (std::vector<uint32_t>{Rgba(5, 0, 0, 255), Rgba(6, 0, 0, 255), Rgba(7, 0, 0, 255), Rgba(9, 0, 0, 255),
                                     Rgba(10, 0, 0, 255), Rgba(11, 0, 0, 255)}));
    // Invalid regions: past the right edge (2 + 3 > 4), past the bottom (2 + 2 > 3), a negative x,
    // and a zero width.
    for (auto [x, y, w, h] : {std::array{2, 1, 3, 2}, {0, 2, 1, 2}, {-1, 0, 2, 2}, {0, 0, 0, 1}})
        EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::CopyRect(*bitmap, x, y, w, h))->IsValid()) << x << y << w;

    std::unique_ptr<CBitmap32> row(CBitmap32::CopyRect(*bitmap, 0, 0, 4, 1));
    // Halving 4 pixels keeps every second source pixel, here 0 and 2.
    row->Stretch(2, 1);
    EXPECT_EQ(PixelsOf(*row), (std::vector<uint32_t>{Rgba(0, 0, 0, 255), Rgba(2, 0, 0, 255)}));
    // The data is resized to match: 2 pixels = 8 bytes.
    EXPECT_EQ(row->GetData().first, 8);

    std::unique_ptr<CBitmap32> clear(CBitmap32::CreateFilled(10, 5, 0));
    // Zeroing all 200 bytes makes every pixel transparent, since the fill colour 0 comes with
    // alpha 255.
    std::memset(clear->Pixels(), 0, 200);
    float* bounds = clear->GetOpaqueBounds();
    // With nothing opaque, the minimum stays at (width - 1, height - 1) = (9, 4) and the maximum
    // at (0, 0).
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{9, 4, 0, 0}));
    // The bounds array belongs to the caller and is freed through MemoryManager.
    MemoryManager::Free(bounds);
    clear->Pixels()[2 * 10 + 3] = Rgba(0, 0, 0, 1);
    clear->Pixels()[3 * 10 + 6] = Rgba(0, 0, 0, 1);
    bounds = clear->GetOpaqueBounds();
    // Pixels with alpha 1 at (3, 2) and (6, 3) give a minimum of (3, 2) and a maximum of (6, 3).
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{3, 2, 6, 3}));
    MemoryManager::Free(bounds);

    // Alpha becomes the smaller of its own and the other's grey level.
    std::unique_ptr<CBitmap32> mask(CBitmap32::CreateFilled(2, 1, 0));
    mask->Pixels()[0] = Rgba(30, 60, 91, 0);  // level 60
    mask->Pixels()[1] = Rgba(255, 255, 255, 0);
    std::unique_ptr<CBitmap32> target(CBitmap32::CreateFilled(3, 1, 0x123456));
    target->Pixels()[1] = Rgba(1, 2, 3, 100);
    target->SetAlphaFrom(*mask);
    // The mask is one pixel narrower than the target, so the third pixel keeps alpha 255; the
    // second keeps its own 100 because the white mask pixel is higher.
    EXPECT_EQ(PixelsOf(*target),
              (std::vector<uint32_t>{Rgba(0x12, 0x34, 0x56, 60), Rgba(1, 2, 3, 100), Rgba(0x12, 0x34, 0x56, 255)}));

    std::unique_ptr<TBitmap> back(target->ToTBitmap());
    EXPECT_EQ(back->GetWidth(), 3);
    // ToTBitmap copies the pixels byte for byte, while a default-constructed, invalid CBitmap32
    // gives null.
    EXPECT_EQ(0, std::memcmp(back->Lock(0, nullptr, nullptr), target->Pixels(), 12));
    CBitmap32 invalid;
    EXPECT_EQ(invalid.ToTBitmap(), nullptr);
    CBitmap32 copy(*target);
    EXPECT_EQ(PixelsOf(copy), PixelsOf(*target));
}

}  // namespace
