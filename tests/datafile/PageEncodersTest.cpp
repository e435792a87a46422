// The texture-page encoders of the data-file writer, checked byte for byte on
// small images and against the runtime's decoders on larger ones.
#include "datafile/PageEncoders.h"
#include "datafile/DataFileWriter.h"
#include "image/ImageDecode.h"
#include "image/TexturePage.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Pixels = std::vector<uint8_t>;

// Builds count copies of one pixel laid end to end; for example, 33 copies of {0, 0, 0, 255} give
// 132 bytes, a row 33 pixels wide.
Pixels Repeat(std::initializer_list<uint8_t> pixel, size_t count)
{
    Pixels out;
    for (size_t i = 0; i < count; ++i)
        out.insert(out.end(), pixel);
    return out;
}

// Concatenates pixel runs in order, for images whose pixels differ from one to the next.
Pixels Join(std::initializer_list<Pixels> parts)
{
    Pixels out;
    for (const Pixels& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Drops the 12-byte page header (a 4-byte tag, two 2-byte sides and a 4-byte stream length, as the
// checks below read it) and keeps the encoded stream alone.
std::vector<uint8_t> Stream(const std::vector<uint8_t>& page) { return {page.begin() + 12, page.end()}; }

TEST(PageEncodersTest, QoiOpsForEachKindOfChange)
{
    const Pixels start = {0, 0, 0, 255};
    struct Case {
        const char* name;
        Pixels rgba;
        std::vector<uint8_t> ops;
    } cases[] = {
        {"the start pixel is a run", start, {0x40}},
        {"transparent black is in the empty table", {0, 0, 0, 0}, {0x00}},
        {"small difference", {1, 0, 255, 255}, {0x93}},
        {"medium difference", {10, 3, 254, 255}, {0xCA, 0x3E}},
        {"differences with alpha", {5, 5, 5, 250}, {0xE2, 0x94, 0xBB}},
        {"literal red", {20, 0, 0, 255}, {0xF8, 20}},
        {"literal everything", {200, 100, 50, 25}, {0xFF, 200, 100, 50, 25}},
        {"index of an earlier pixel",
         Join({{9, 9, 9, 9}, start, {9, 9, 9, 9}}),
         {0xE4, 0xA5, 0x2A, 0xEB, 0xDE, 0xF6, 0x00}},
        {"short run limit", Repeat({0, 0, 0, 255}, 32), {0x5F}},
        {"long run", Repeat({0, 0, 0, 255}, 33), {0x60, 0x00}},
        {"longest run and one more", Repeat({0, 0, 0, 255}, 8225), {0x7F, 0xFF, 0x40}},
    };
    // Each case must give exactly its ops after the header, and a header that matches its sides.
    for (const Case& c : cases) {
        // Each case is a single row at four bytes per pixel, so the longest run case is 8225 wide,
        // which still fits the 2-byte width field.
        const int32_t width = int32_t(c.rgba.size() / 4);
        std::vector<uint8_t> page = datafile::QoiPage(width, 1, c.rgba);
        EXPECT_EQ(Stream(page), c.ops) << c.name;
        // Header: tag, width, height, stream length.
        EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "fioq");
        // The width is read as a little-endian 16-bit value from bytes 4 and 5; shift binds
        // tighter than |, so this is page[4] + 256 * page[5].
        EXPECT_EQ(page[4] | page[5] << 8, width) << c.name;
        EXPECT_EQ(page[6] | page[7] << 8, 1) << c.name;
        uint32_t length;
        // memcpy avoids an unaligned read; the length must equal everything after the header, so
        // no bytes may follow the stream.
        std::memcpy(&length, &page[8], 4);
        EXPECT_EQ(length, page.size() - 12) << c.name;
    }
}

// Images that use every op: gradients, noise, flat areas and repeats.
Pixels TestImage(int32_t w, int32_t h)
{
    // Cuts the image into 16-pixel tiles that cycle diagonally through four patterns by (x/16 +
    // y/16) % 4; for example, x=20, y=5 gives (1+0) % 4 = 1, the smooth gradient.
    Pixels rgba(size_t(w) * h * 4);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[size_t(y * w + x) * 4];
            // The generator steps once per pixel whatever the region, so the same sides always
            // give the same image.
            seed = seed * 1103515245u + 12345u;
            const int region = (x / 16 + y / 16) % 4;
            if (region == 0) {
                p[0] = p[1] = p[2] = 40;  // flat
                p[3] = 255;
            } else if (region == 1) {
                p[0] = uint8_t(x * 3);  // smooth
                p[1] = uint8_t(y * 2);
                p[2] = uint8_t(x + y);
                // Alpha steps down from 255 to 248 across each 8 pixels, so the gradient varies
                // alpha as well as colour.
                p[3] = uint8_t(255 - (x & 7));
            } else if (region == 2) {
                for (int c = 0; c < 4; ++c)  // noise
                    p[c] = uint8_t(seed >> (8 * c));
            } else {
                const uint8_t palette[3][4] = {{255, 0, 0, 255}, {0, 0, 255, 128}, {0, 0, 0, 0}};
                // (seed >> 16) % 3 picks among three colours, one of them fully transparent, so
                // the same few values keep coming back.
                std::memcpy(p, palette[(seed >> 16) % 3], 4);  // a few colours over and over
            }
        }
    return rgba;
}

TEST(PageEncodersTest, EveryEncodingDecodesToItsPixels)
{
    // 1x1 is the smallest image, 67x45 leaves partial tiles at its edges, and 256 is the first
    // width whose high byte is not zero.
    for (auto [w, h] : {std::pair{1, 1}, {67, 45}, {256, 130}}) {
        const Pixels rgba = TestImage(w, h);
        int32_t dw = 0, dh = 0;
        // The plain page and the compressed page both go to the same runtime decoder, which must
        // give back the original sides and pixels.
        for (const auto& page : {datafile::QoiPage(w, h, rgba), datafile::Bz2QoiPage(w, h, rgba)}) {
            uint8_t* pixels = TexturePage_DecodeQOI(page.data(), int32_t(page.size()), &dw, &dh);
            ASSERT_NE(pixels, nullptr) << w;
            EXPECT_EQ(dw, w);
            EXPECT_EQ(dh, h);
            // On a mismatch, the message names the page's 4-byte tag, which tells the two
            // encodings apart.
            EXPECT_EQ(0, std::memcmp(pixels, rgba.data(), rgba.size())) << std::string(page.begin(), page.begin() + 4);
            TexturePage_FreePixels(pixels);
        }
        const std::vector<uint8_t> png = datafile::PngPage(w, h, rgba);
        uint8_t* pixels = ReadPNG(png.data(), int32_t(png.size()), &dw, &dh, false);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(dw, w);
        EXPECT_EQ(0, std::memcmp(pixels, rgba.data(), rgba.size()));
        // The PNG pixels are handed back through ReadPNG_Release, not TexturePage_FreePixels.
        ReadPNG_Release();
    }
}

TEST(PageEncodersTest, CompressedPageHoldsTheWholeQoiPage)
{
    const Pixels rgba = TestImage(40, 20);
    const std::vector<uint8_t> inner = datafile::QoiPage(40, 20, rgba);
    const std::vector<uint8_t> page = datafile::Bz2QoiPage(40, 20, rgba);
    // The compressed page keeps the width and height at the same offsets as the plain page, but it
    // has no length word: its bzip2 data starts at byte 8.
    EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "2zoq");
    EXPECT_EQ(page[4] | page[5] << 8, 40);
    EXPECT_EQ(page[6] | page[7] << 8, 20);
    // The 100 spare bytes leave room beyond the expected size, so a longer output shows up as a
    // mismatch below instead of a failed call.
    std::vector<char> unpacked(inner.size() + 100);
    // On the way in, this is the buffer's capacity; on the way out, it is the number of bytes
    // decompressed, which is used below to cut the buffer.
    unsigned int size = unsigned(unpacked.size());
    // The last two arguments ask for the normal decompression mode and no diagnostic output; the
    // const_cast is there because the library's source pointer is not const.
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(unpacked.data(), &size,
                                         const_cast<char*>(reinterpret_cast<const char*>(page.data() + 8)),
                                         unsigned(page.size() - 8), 0, 0),
              BZ_OK);
    EXPECT_EQ(std::vector<uint8_t>(unpacked.begin(), unpacked.begin() + size), inner);
}

TEST(PageEncodersTest, SizesTheEncodingCannotHoldAreRefused)
{
    const Pixels one = {1, 2, 3, 4};
    // Two pixels need 8 bytes, but only 4 are given.
    EXPECT_THROW(datafile::QoiPage(2, 1, one), datafile::Error);
    // Zero sides are refused even though the empty buffer matches their size.
    EXPECT_THROW(datafile::QoiPage(0, 0, {}), datafile::Error);
    EXPECT_THROW(datafile::Bz2QoiPage(1, 2, one), datafile::Error);
    EXPECT_THROW(datafile::PngPage(1, 0, {}), datafile::Error);
    // 70000 is above 65535, the largest side the 2-byte fields can hold.
    EXPECT_THROW(datafile::QoiPage(70000, 1, Pixels(70000 * 4)), datafile::Error);  // u16 sides
}

}  // namespace
