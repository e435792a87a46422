#include "ImageFixtures.h"

#include "datafile/PageEncoders.h"
#include "image/TexturePage.h"

#include <bzlib.h>

#include <string>

namespace {

using imagetest::Rgba;

// A "fioq" page of the given size around an op stream (byte 8: its length).
std::vector<uint8_t> Qoi(int width, int height, const std::vector<uint8_t>& ops)
{
    std::vector<uint8_t> page = {
        'f', 'i', 'o', 'q', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)};
    const uint32_t length = uint32_t(ops.size());
    for (int i = 0; i < 4; ++i)
        page.push_back(uint8_t(length >> (8 * i)));
    page.insert(page.end(), ops.begin(), ops.end());
    return page;
}

// A "2zoq" page with the given outer size around the bzip2 stream of inner.
std::vector<uint8_t> Bz2(int width, int height, const std::vector<uint8_t>& inner)
{
    unsigned int size = unsigned(inner.size() * 2 + 600);
    std::vector<uint8_t> page(8 + size);
    std::memcpy(page.data(), "2zoq", 4);
    page[4] = uint8_t(width);
    page[5] = uint8_t(width >> 8);
    page[6] = uint8_t(height);
    page[7] = uint8_t(height >> 8);
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(page.data() + 8), &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(inner.data())),
                                       unsigned(inner.size()), 9, 0, 0),
              BZ_OK);
    page.resize(8 + size);
    return page;
}

// The pixels of a page, or nothing when it does not decode.
std::vector<uint32_t> Decode(const std::vector<uint8_t>& page, int32_t* w = nullptr, int32_t* h = nullptr)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = TexturePage_DecodeQOI(page.data(), int32_t(page.size()), &width, &height);
    if (w != nullptr) *w = width;
    if (h != nullptr) *h = height;
    if (pixels == nullptr) return {};
    std::vector<uint32_t> out(size_t(width) * height);
    std::memcpy(out.data(), pixels, out.size() * 4);
    TexturePage_FreePixels(pixels);
    return out;
}

constexpr uint32_t kStart = 0xFF000000u;  // (0, 0, 0, 255)

struct OpCase {
    const char* name;
    int width;
    std::vector<uint8_t> ops;
    std::vector<uint32_t> pixels;  // the whole page, row 0 only
};

TEST(TexturePageTest, OpStreamTable)
{
    const uint32_t lit = Rgba(0x11, 0x22, 0x33, 0x44);
    const OpCase cases[] = {
        // The current pixel starts opaque black and the table empty.
        {"run 0 writes one start pixel; the table stays empty", 2, {0x40, 0x3F}, {kStart, 0}},
        {"short run", 4, {0x42, 0x80}, {kStart, kStart, kStart, kStart}},
        {"long run", 40, {0x60, 0x07}, std::vector<uint32_t>(40, kStart)},
        // 10aabbcc: 2 bits a channel, 2 and 3 mean -2 and -1.
        {"small differences", 2, {0xAA, 0x9F}, {Rgba(254, 254, 254, 255), Rgba(255, 253, 253, 255)}},
        {"zero difference writes the pixel", 2, {0x80, 0x40}, {kStart, kStart}},
        // 110aaaaa bbbbcccc: 5, 4 and 4 bits.
        {"medium differences", 1, {0xCF, 0x7F}, {Rgba(15, 7, 255, 255)}},
        {"medium negative", 1, {0xD0, 0x88}, {Rgba(240, 248, 248, 255)}},
        // 1110xxxx b2 b3: four 5-bit differences, alpha among them.
        {"large differences", 1, {0xE7, 0xBC, 0x1F}, {Rgba(15, 15, 0, 254)}},
        {"large negative", 1, {0xE8, 0x42, 0x11}, {Rgba(240, 240, 240, 240)}},
        // 1111wxyz: literal channels in the order of the set bits.
        {"all literal", 1, {0xFF, 0x11, 0x22, 0x33, 0x44}, {lit}},
        {"green and alpha literal", 1, {0xF5, 0x99, 0x07}, {Rgba(0, 0x99, 0, 0x07)}},
        {"no literal repeats the pixel", 1, {0xF0}, {kStart}},
        // Pixels of ops with the top bit set are stored at (r ^ g ^ b ^ a) & 63.
        {"index after literal", 3, {0xFF, 0x11, 0x22, 0x33, 0x44, 0x80, 0x04}, {lit, lit, lit}},
        {"start pixel hashes to 63 once stored", 3, {0x80, 0xFF, 1, 2, 3, 4, 0x3F}, {kStart, Rgba(1, 2, 3, 4), kStart}},
        // Slot 63 still holds the empty entry, whose hash is 0: were it stored
        // again it would replace (1, 1, 0, 0) in slot 0.
        {"index ops do not store", 3, {0xFF, 1, 1, 0, 0, 0x3F, 0x00}, {Rgba(1, 1, 0, 0), 0, Rgba(1, 1, 0, 0)}},
        {"runs copy an indexed pixel",
         4,
         {0xFF, 5, 0, 0, 0, 0x80, 0x05, 0x41},
         {Rgba(5, 0, 0, 0), Rgba(5, 0, 0, 0), Rgba(5, 0, 0, 0), Rgba(5, 0, 0, 0)}},
        {"differences wrap", 2, {0xFB, 0xFF, 0xFF, 0xFF, 0x95}, {Rgba(255, 0, 255, 255), Rgba(0, 1, 0, 255)}},
        // The stream ends before the pixels do: the rest stays transparent black.
        {"short stream", 3, {0x80}, {kStart, 0, 0}},
        {"op cut off by the end", 2, {0x80, 0xFF, 0x11, 0x22}, {kStart, 0}},
        {"long run cut off", 2, {0x80, 0x61}, {kStart, 0}},
        // Runs never pass the last pixel.
        {"run clamped", 3, {0x5F}, {kStart, kStart, kStart}},
        {"ops after the last pixel are ignored", 1, {0x80, 0xFF, 1, 2, 3, 4}, {kStart}},
    };
    for (const OpCase& c : cases) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Decode(Qoi(c.width, 1, c.ops), &w, &h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, 1) << c.name;
        EXPECT_EQ(pixels, c.pixels) << c.name;
    }
}

TEST(TexturePageTest, LongestRunFillsRowsAndIsClampedToThePage)
{
    // 0x7F 0xFF: 1 + 8191 + 32 pixels.
    std::vector<uint32_t> pixels = Decode(Qoi(100, 100, {0x7F, 0xFF, 0xFF, 9, 8, 7, 6}));
    ASSERT_EQ(pixels.size(), 10000u);
    EXPECT_EQ(pixels[8223], kStart);
    EXPECT_EQ(pixels[8224], Rgba(9, 8, 7, 6));
    EXPECT_EQ(pixels[8225], 0u);
    pixels = Decode(Qoi(90, 90, {0x7F, 0xFF, 0xFF, 9, 8, 7, 6}));
    ASSERT_EQ(pixels.size(), 8100u);
    EXPECT_EQ(pixels[8099], kStart);
}

TEST(TexturePageTest, CompressedPagesUnpackTheirInnerPage)
{
    const std::vector<uint8_t> inner = Qoi(2, 2, {0xFF, 1, 2, 3, 4, 0x40, 0xAA, 0x00 | 0x3F});
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels = Decode(Bz2(2, 2, inner), &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(pixels, Decode(inner));
    EXPECT_EQ(pixels[2], Rgba(255, 0, 1, 4));
}

TEST(TexturePageTest, CompressedPagesOfPixelsThatAllDifferDecode)
{
    // Every pixel differs from the one before in all four channels by more
    // than any difference op holds, and none repeats: each takes a literal op
    // of five bytes, more than four bytes a pixel.
    for (int side : {1, 3, 16, 61}) {
        SCOPED_TRACE(side);
        const size_t count = size_t(side) * size_t(side);
        std::vector<uint8_t> rgba(count * 4);
        for (size_t i = 0; i < count; ++i) {
            rgba[i * 4 + 0] = uint8_t(i * 37 + 1);
            rgba[i * 4 + 1] = uint8_t(i * 73 + 50);
            rgba[i * 4 + 2] = uint8_t(i * 101 + 100);
            rgba[i * 4 + 3] = uint8_t(i * 151 + 200);
        }
        ASSERT_EQ(datafile::QoiPage(side, side, rgba).size(), size_t(QOI_HEADER_BYTES) + count * 5);
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> pixels = Decode(datafile::Bz2QoiPage(side, side, rgba), &w, &h);
        ASSERT_EQ(pixels.size(), count);
        EXPECT_EQ(w, side);
        EXPECT_EQ(h, side);
        EXPECT_EQ(std::memcmp(pixels.data(), rgba.data(), rgba.size()), 0);
    }
}

TEST(TexturePageTest, RefusedPages)
{
    const std::vector<uint8_t> good = Qoi(2, 2, {0x43});
    std::vector<uint8_t> damaged = Bz2(2, 2, good);
    damaged[damaged.size() / 2] ^= 0x5A;
    const std::vector<uint8_t> bz2Whole = Bz2(2, 2, good);
    const std::vector<uint8_t> bz2Cut(bz2Whole.begin(), bz2Whole.end() - 3);
    std::vector<uint8_t> badTag = good;
    badTag[0] = 'g';
    std::vector<uint8_t> rawInner = good;
    std::memcpy(rawInner.data(), "RAW ", 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> page;
    } cases[] = {
        {"unknown tag", badTag},
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"zero width", Qoi(0, 5, {0x40})},
        {"zero height", Qoi(5, 0, {0x40})},
        {"damaged bzip2 stream", damaged},
        {"cut bzip2 stream", bz2Cut},
        {"compressed page too short for both headers", std::vector<uint8_t>(damaged.begin(), damaged.begin() + 11)},
        {"inner page of another size", Bz2(4, 4, good)},
        {"inner page larger than its room", Bz2(1, 1, Qoi(1, 1, std::vector<uint8_t>(64, 0x80)))},
        {"inner page not fioq", Bz2(2, 2, rawInner)},
        {"inner page compressed again", Bz2(2, 2, Bz2(2, 2, good))},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(TexturePage_DecodeQOI(c.page.data(), int32_t(c.page.size()), &w, &h), nullptr) << c.name;
    }
}

TEST(TexturePageTest, SizeComesFromTheHeaderOfEitherTag)
{
    const uint8_t page[8] = {'2', 'z', 'o', 'q', 0x34, 0x12, 0x02, 0x01};
    int32_t w = 0, h = 0;
    EXPECT_TRUE(TexturePage_GetQOISize(page, 8, &w, &h));
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(h, 0x0102);
    EXPECT_FALSE(TexturePage_GetQOISize(page, 7, &w, &h));
}

}  // namespace
