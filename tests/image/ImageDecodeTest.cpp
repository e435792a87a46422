/*
 * Checks the image decoders through their public entry points: format detection from leading
 * bytes, PNG decoding of every colour type and depth into 8-bit RGBA, halving by the process-wide
 * texture scale, JPEG and GIF decoding, the debug lines failures leave, and box resampling. Test
 * images are built with the fixture encoders, decoded, and compared as packed 32-bit pixels made
 * by Rgba. ReadPNG lends its pixels from a single slot that ReadPNG_Release empties, so each PNG
 * decode must be released before the next one can decode a different image. ReadJPEG and ReadGIF
 * hand the pixels to the caller, who frees them through MemoryManager.
 */
#include "ImageFixtures.h"

#include "core/MemoryManager.h"
#include "graphics/D3DTexture.h"
#include "image/ImageDecode.h"
#include "support/ConsoleCapture.h"

#include <string>

namespace {

using namespace imagetest;

// Every failing PNG decode ends with this exact line, after any more specific line such as the
// signature message, and the expected lines are compared whole, newline included.
constexpr char kPngError[] = "ReadPNG :: a PNG error occured\n";
constexpr char kGifError[] = "ReadGIF :: a GIF error occured\n";

// The texture scale is process-wide: each test that sets it puts it back.
struct TextureScale {
    // The current scale is saved before it is overwritten, so the destructor restores it however
    // the scope is left.
    explicit TextureScale(int32_t scale) : saved(g_ImageDecodeState.textureScale) { g_ImageDecodeState.textureScale = scale; }
    ~TextureScale() { g_ImageDecodeState.textureScale = saved; }
    int32_t saved;
};

// Copies the pixels out of the PNG slot and releases it before returning, so every call leaves the
// slot empty for the next. A failed decode gives an empty vector and whatever sizes the decoder
// wrote.
std::vector<uint32_t> DecodedPng(const std::vector<uint8_t>& png, int32_t* w, int32_t* h, bool halve = false)
{
    uint8_t* pixels = ReadPNG(png.data(), int32_t(png.size()), w, h, halve);
    std::vector<uint32_t> out;
    if (pixels != nullptr) {
        out.resize(size_t(*w) * *h);
        // The slot holds 8-bit RGBA, so on a little-endian host each four bytes read as one
        // uint32_t match the Rgba packing.
        std::memcpy(out.data(), pixels, out.size() * 4);
    }
    ReadPNG_Release();
    return out;
}

TEST(ImageDecodeTest, FormatsAreRecognisedByTheirFirstBytes)
{
    struct Case {
        std::vector<uint8_t> bytes;
        ImageFormat expected;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::JPEG},
        {{0xFF, 0xD8, 0xFF}, ImageFormat::JPEG},
        {{'G', 'I', 'F', '8', '9', 'a'}, ImageFormat::GIF},
        {{0x89, 'P', 'N', 'G', 13, 10}, ImageFormat::PNG},
        {{0xFF, 0xD8}, ImageFormat::Unknown},
        {{'G', 'I', 'F', '7'}, ImageFormat::Unknown},
        {{0x88, 'P', 'N', 'G'}, ImageFormat::Unknown},
        {{}, ImageFormat::Unknown},
    };
    // Three bytes are enough for JPEG but two are not, four bytes of a GIF header are not enough,
    // a PNG with a wrong first byte is rejected, and an empty buffer is Unknown. The size is
    // streamed so that a failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(Image_DetectFormat(c.bytes.data(), int64_t(c.bytes.size())), c.expected) << c.bytes.size();
}

TEST(ImageDecodeTest, PngColourTypesAndDepthsComeBackAsEightBitRgba)
{
    const png_color palette[2] = {{10, 20, 30}, {200, 150, 100}};
    struct Case {
        const char* name;
        PngSpec spec;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"grey 8",
         {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0x40, 0xC0}, {}, {}},
         {Rgba(0x40, 0x40, 0x40, 255), Rgba(0xC0, 0xC0, 0xC0, 255)}},
        {"grey 2",
         {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {0x1B}, {}, {}},
         {Rgba(0, 0, 0, 255), Rgba(85, 85, 85, 255), Rgba(170, 170, 170, 255), Rgba(255, 255, 255, 255)}},
        {"grey alpha",
         {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {0x10, 0x80}, {}, {}},
         {Rgba(0x10, 0x10, 0x10, 0x80)}},
        {"grey 16", {1, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0xAB, 0xCD}, {}, {}}, {Rgba(0xAB, 0xAB, 0xAB, 255)}},
        {"rgb", {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}, {}, {}}, {Rgba(1, 2, 3, 255)}},
        {"rgb 16",
         {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {}, {}},
         {Rgba(0x12, 0x56, 0x9A, 255)}},
        {"rgba 16",
         {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, {}, {}},
         {Rgba(0x12, 0x56, 0x9A, 0xDE)}},
        {"palette",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 1, false, {0x40}, {palette[0], palette[1]}, {}},
         {Rgba(10, 20, 30, 255), Rgba(200, 150, 100, 255)}},
        {"palette with transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1}, {palette[0], palette[1]}, {0}},
         {Rgba(10, 20, 30, 0), Rgba(200, 150, 100, 255)}},
    };
    // Worked cases: grey 2 packs the samples 0, 1, 2, 3 into 0x1B and each is scaled by 85. 16-bit
    // samples keep only their high byte, so 0xABCD gives 0xAB. At 1 bit, 0x40 holds the palette
    // indexes 0 then 1. A tRNS entry of 0 makes index 0 transparent, while index 1, past the tRNS
    // table, stays opaque.
    for (const Case& c : cases) {
        std::vector<uint8_t> png = EncodePng(c.spec);
        int32_t w = 0, h = 0;
        // DecodedPng releases the slot, so each case decodes its own image rather than the
        // previous one.
        EXPECT_EQ(DecodedPng(png, &w, &h), c.expected) << c.name;
        EXPECT_EQ(w, c.spec.width) << c.name;
        EXPECT_EQ(h, c.spec.height) << c.name;
    }
}

TEST(ImageDecodeTest, InterlacedPngMatchesItsSource)
{
    // Neither size is a multiple of the 8 x 8 Adam7 block, so the last block in each direction is
    // partial.
    const int w = 13, h = 11;
    std::vector<uint8_t> rgba = Gradient(w, h);
    PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.interlaced = true;
    // PngSpec defaults to 8-bit RGBA, so the gradient bytes serve as the rows directly.
    spec.samples = rgba;
    int32_t dw = 0, dh = 0;
    std::vector<uint32_t> decoded = DecodedPng(EncodePng(spec), &dw, &dh);
    ASSERT_EQ(decoded.size(), size_t(w * h));
    // Deinterlacing must put every pixel back in its place, alpha included.
    EXPECT_EQ(0, std::memcmp(decoded.data(), rgba.data(), rgba.size()));
}

TEST(ImageDecodeTest, PngHalvesByTheTextureScaleOnlyWhenAsked)
{
    // 5 x 3 pixels whose red channel is 10 x column + 100 x row.
    std::vector<uint8_t> rgba(5 * 3 * 4, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            rgba[size_t(y * 5 + x) * 4] = uint8_t(10 * x + 100 * y);
    std::vector<uint8_t> png = EncodeRgbaPng(5, 3, rgba);
    struct Case {
        int32_t scale;
        bool halve;
        int32_t width, height;
    } cases[] = {{2, true, 2, 1}, {4, true, 2, 1}, {2, false, 5, 3}, {1, true, 5, 3}};
    for (const Case& c : cases) {
        // The guard restores the scale at the end of each iteration.
        TextureScale scale(c.scale);
        int32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = DecodedPng(png, &w, &h, c.halve);
        EXPECT_EQ(w, c.width) << c.scale << c.halve;
        EXPECT_EQ(h, c.height) << c.scale << c.halve;
        if (c.width == 2) {
            // Pixel (1, 0) averages columns 2 and 3 of rows 0 and 1: (20 + 30 + 120 + 130) / 4.
            EXPECT_EQ(pixels[1] & 0xFF, 75u);
            // (0 + 10 + 100 + 110) / 4 = 55.
            EXPECT_EQ(pixels[0] & 0xFF, (0u + 10 + 100 + 110) / 4);
        }
    }
}

TEST(ImageDecodeTest, PngSlotHoldsItsImageUntilReleased)
{
    std::vector<uint8_t> first = EncodeRgbaPng(2, 2, Gradient(2, 2));
    std::vector<uint8_t> second = EncodeRgbaPng(3, 1, Gradient(3, 1));
    int32_t w = 0, h = 0;
    // The pointer belongs to the slot and is never freed by the caller.
    uint8_t* a = ReadPNG(first.data(), int32_t(first.size()), &w, &h, false);
    ASSERT_NE(a, nullptr);
    // Without a release the slot's image comes back, whatever was asked.
    EXPECT_EQ(ReadPNG(second.data(), int32_t(second.size()), &w, &h, false), a);
    // The reported size is also the held image's width of 2, not the second file's 3.
    EXPECT_EQ(w, 2);
    // The size query reports the held image and empties the slot.
    EXPECT_TRUE(ReadPNG_GetSize(second.data(), int32_t(second.size()), &w, &h));
    EXPECT_EQ(w, 2);
    // With the slot now empty, the query parses the bytes it is given, and the second image is 3 x
    // 1.
    EXPECT_TRUE(ReadPNG_GetSize(second.data(), int32_t(second.size()), &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    // A fresh decode fills the slot with the second image.
    ASSERT_NE(ReadPNG(second.data(), int32_t(second.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, 3);
    ReadPNG_Release();
    ReadPNG_Release();  // an empty slot stays empty
}

TEST(ImageDecodeTest, BrokenPngsFailWithTheirLinesAndLeaveTheSlotEmpty)
{
    std::vector<uint8_t> good = EncodeRgbaPng(8, 8, Gradient(8, 8));
    // Cutting 30 bytes removes the 12-byte IEND chunk and reaches back into the chunk before it.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 30);
    std::vector<uint8_t> notPng = good;
    // Byte 1 is the P of the signature.
    notPng[1] = 'Q';
    std::vector<uint8_t> badCrc = good;
    // After the 8-byte signature, IHDR's length and type take bytes 8 to 15 and the width bytes 16
    // to 19, so byte 20 is the first byte of the height, and the stored CRC no longer matches.
    badCrc[20] ^= 0x40;  // inside IHDR
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int32_t size;
        std::vector<std::string> lines;
    } cases[] = {
        {"truncated", &truncated, int32_t(truncated.size()), {kPngError}},
        {"signature", &notPng, int32_t(notPng.size()), {"Not a PNG\n", kPngError}},
        {"header checksum", &badCrc, int32_t(badCrc.size()), {kPngError}},
        {"short", &good, 5, {"Not a PNG\n", kPngError}},
    };
    for (const Case& c : cases) {
        // Each case captures its own console, so no lines carry over from one case to the next.
        ConsoleCapture console;
        int32_t w = 0, h = 0;
        EXPECT_EQ(ReadPNG(c.bytes->data(), c.size, &w, &h, false), nullptr) << c.name;
        // A failed PNG decode writes -1 to both sizes.
        EXPECT_EQ(w, -1) << c.name;
        EXPECT_EQ(h, -1) << c.name;
        EXPECT_EQ(console.debug.lines, c.lines) << c.name;
    }
    // Nothing was left in the slot: the next image decodes.
    int32_t w = 0, h = 0;
    EXPECT_NE(ReadPNG(good.data(), int32_t(good.size()), &w, &h, false), nullptr);
    ReadPNG_Release();
    // GetSize also fails on a bad signature and writes -1.
    EXPECT_FALSE(ReadPNG_GetSize(notPng.data(), int32_t(notPng.size()), &w, &h));
    EXPECT_EQ(w, -1);
}

TEST(ImageDecodeTest, JpegGreyAndColourDecodeToOpaqueRgba)
{
    std::vector<uint8_t> grey(8 * 8, 0x40);
    // One component, so the JPEG is greyscale.
    std::vector<uint8_t> jpeg = EncodeJpeg(8, 8, 1, grey);
    int32_t w = 0, h = 0;
    uint8_t* pixels = ReadJPEG(jpeg.data(), int32_t(jpeg.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    // The grey value is copied into R, G and B, with alpha 255.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(PixelAt(pixels, 8, i % 8, i / 8), Rgba(0x40, 0x40, 0x40, 0xFF)) << i;
    MemoryManager::Free(pixels);

    std::vector<uint8_t> colour;
    for (int i = 0; i < 16 * 16; ++i)
        colour.insert(colour.end(), {200, 100, 50});
    jpeg = EncodeJpeg(16, 16, 3, colour);
    pixels = ReadJPEG(jpeg.data(), int32_t(jpeg.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    const uint8_t* p = pixels + (5 * 16 + 7) * 4;
    // The colour round trip through YCbCr and quantisation may shift each channel, hence the
    // tolerance of 2. Alpha is set, not coded, and so is exact.
    EXPECT_NEAR(p[0], 200, 2);
    EXPECT_NEAR(p[1], 100, 2);
    EXPECT_NEAR(p[2], 50, 2);
    EXPECT_EQ(p[3], 255);
    MemoryManager::Free(pixels);
}

TEST(ImageDecodeTest, TruncatedJpegEndsAtItsDataAndBrokenOnesGiveNull)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64 * 64; ++i)
        rgb.insert(rgb.end(), {uint8_t(i * 7), uint8_t(i * 3), uint8_t(i / 64)});
    // Varied pixels at quality 90 make the entropy-coded data long enough to cut in half
    // meaningfully.
    std::vector<uint8_t> jpeg = EncodeJpeg(64, 64, 3, rgb, 90);
    int32_t w = 0, h = 0;
    uint8_t* full = ReadJPEG(jpeg.data(), int32_t(jpeg.size()), &w, &h);
    ASSERT_NE(full, nullptr);
    // Half the entropy-coded data: the rest of the image comes from an end
    // marker, never from past the end of the buffer (the sanitizer build
    // would see it), and the top rows are those of the whole image.
    size_t scan = 0;
    // Finds the start-of-scan marker FF DA, and the cut is then placed halfway between it and the
    // end of the file.
    while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA))
        ++scan;
    std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + long((scan + jpeg.size()) / 2));
    uint8_t* pixels = ReadJPEG(half.data(), int32_t(half.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    // Only the first 8 rows (64 x 8 x 4 bytes) are compared.
    EXPECT_EQ(0, std::memcmp(pixels, full, 64 * 8 * 4));
    MemoryManager::Free(pixels);
    MemoryManager::Free(full);

    // A fatal library error is a null result and a line, never a throw.
    ConsoleCapture console;
    // A JPEG start marker followed by a malformed frame header.
    const uint8_t garbage[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x13, 0x37, 0x00};
    // The sizes are preset to 7 to show that a failed JPEG decode leaves them as they were, unlike
    // PNG's -1.
    w = h = 7;
    EXPECT_EQ(ReadJPEG(garbage, int32_t(sizeof garbage), &w, &h), nullptr);
    EXPECT_EQ(w, 7);
    ASSERT_EQ(console.debug.lines.size(), 1u);
    // rfind at position 0 checks that the line starts with the prefix.
    EXPECT_EQ(console.debug.lines[0].rfind("ReadJPEG :: ", 0), 0u) << console.debug.lines[0];
    const uint8_t onlyStart[] = {0xFF, 0xD8, 0xFF};
    // These three bytes pass format detection (as in the first test) but hold no image.
    EXPECT_EQ(ReadJPEG(onlyStart, 3, &w, &h), nullptr);
}

// A 4 x 2 screen covered exactly by one image that uses all four global colours, its second row
// mirroring the first.
GifSpec FourColourGif()
{
    GifSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    GifImageSpec image;
    image.width = 4;
    image.height = 2;
    image.raster = {0, 1, 2, 3, 3, 2, 1, 0};
    spec.images = {image};
    return spec;
}

// Unlike DecodedPng, the pixels are the caller's and are freed here. An empty vector means the
// decode failed.
std::vector<uint32_t> DecodedGif(const GifSpec& spec, int32_t* w, int32_t* h)
{
    std::vector<uint8_t> gif = EncodeGif(spec);
    uint8_t* pixels = ReadGIF(gif.data(), int32_t(gif.size()), w, h);
    std::vector<uint32_t> out;
    if (pixels == nullptr) return out;
    out.resize(size_t(*w) * *h);
    std::memcpy(out.data(), pixels, out.size() * 4);
    MemoryManager::Free(pixels);
    return out;
}

TEST(ImageDecodeTest, GifTransparentColourComesFromTheControlBlock)
{
    GifSpec spec = FourColourGif();
    int32_t w = 0, h = 0;
    std::vector<uint32_t> opaque = DecodedGif(spec, &w, &h);
    const uint32_t blue = Rgba(0, 0, 255, 255);
    EXPECT_EQ(opaque,
              (std::vector<uint32_t>{Rgba(0, 0, 0, 255), Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), blue, blue,
                                     Rgba(0, 255, 0, 255), Rgba(255, 0, 0, 255), Rgba(0, 0, 0, 255)}));
    // Writes a graphics control block naming index 3 as transparent before the image.
    spec.images[0].transparent = 3;
    std::vector<uint32_t> keyed = DecodedGif(spec, &w, &h);
    ASSERT_EQ(keyed.size(), 8u);
    // A transparent entry keeps its RGB but gets alpha 0.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(keyed[i], spec.images[0].raster[i] == 3 ? Rgba(0, 0, 255, 0) : opaque[i]) << i;
    // The image's own table wins over the global one.
    spec.images[0].localColours = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    std::vector<uint32_t> local = DecodedGif(spec, &w, &h);
    // Raster entry 1 is index 1, now looked up in the local table.
    EXPECT_EQ(local[1], Rgba(2, 2, 2, 255));
}

TEST(ImageDecodeTest, GifImageSmallerThanTheScreenIsPlacedAndClipped)
{
    GifSpec spec;
    spec.width = 5;
    spec.height = 4;
    spec.colours = {{0, 0, 0}, {9, 9, 9}};
    GifImageSpec image;
    image.left = 3;
    image.top = 2;
    image.width = 3;  // one column past the screen's right edge
    image.height = 2;
    // The raster rows are 1 1 1 and 1 0 1, and the third column falls off the screen.
    image.raster = {1, 1, 1, 1, 0, 1};
    spec.images = {image};
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels = DecodedGif(spec, &w, &h);
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 4);
    // The result takes the screen's size: pixels outside the image are zero, and the image column
    // at screen x = 5 is dropped. For example, (4, 3) reads raster index 1 * 3 + 1 = 4, which is
    // 0, so it is opaque black.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            uint32_t expected = 0;  // outside the image: transparent black
            if (x >= 3 && y >= 2)
                expected = image.raster[size_t((y - 2) * 3 + x - 3)] ? Rgba(9, 9, 9, 255) : Rgba(0, 0, 0, 255);
            EXPECT_EQ(pixels[size_t(y * 5 + x)], expected) << x << "," << y;
        }
}

TEST(ImageDecodeTest, BrokenGifsGiveNull)
{
    std::vector<uint8_t> gif = EncodeGif(FourColourGif());
    // Dropping 6 bytes cuts off the trailer and the tail of the image data.
    std::vector<uint8_t> truncated(gif.begin(), gif.end() - 6);
    GifSpec noImages = FourColourGif();
    noImages.images.clear();
    // A screen and colour table with no image at all.
    std::vector<uint8_t> empty = EncodeGif(noImages);
    for (const std::vector<uint8_t>* bytes : {&truncated, &empty}) {
        ConsoleCapture console;
        int32_t w = 0, h = 0;
        EXPECT_EQ(ReadGIF(bytes->data(), int32_t(bytes->size()), &w, &h), nullptr);
        // Both files open and then fail, so each leaves exactly one generic GIF line.
        EXPECT_EQ(console.debug.lines, std::vector<std::string>{kGifError});
    }
    ConsoleCapture console;
    int32_t w = 0, h = 0;
    EXPECT_EQ(ReadGIF(gif.data(), 5, &w, &h), nullptr);  // not even a screen: the open fails, silently
    EXPECT_TRUE(console.debug.lines.empty());
}

TEST(ImageDecodeTest, BoxResampleAveragesTwoByTwoAndStaysInsideWhenEnlarging)
{
    // 2 x 1 enlarged to 3 x 2: the neighbour column and row are clamped to the image.
    const uint8_t source[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    uint8_t dest[3 * 2 * 4];
    // The destination size and pixels come first, then the source's.
    Image_ResampleBox(3, 2, dest, 2, 1, source);
    // Red of pixel (0, 0): source pixel 0 and its right neighbour 50, with the row below clamped
    // back onto row 0, giving (10 + 50 + 10 + 50) / 4 = 30.
    EXPECT_EQ(dest[0], (10 + 50 + 10 + 50) / 4);
    EXPECT_EQ(dest[2 * 4], 50);  // last column: its right neighbour is itself
    // Alpha of pixel (2, 1), the bottom-right corner: every sample it averages clamps to source
    // pixel 1, so the result is 80.
    EXPECT_EQ(dest[(3 + 2) * 4 + 3], 80);
}

}  // namespace
