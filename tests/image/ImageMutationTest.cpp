// Damaged images decode or fail cleanly: thousands of mutated PNG, JPEG, GIF,
// "fioq" and "2zoq" blobs, each in a buffer of exactly its size, so that the
// sanitizer build sees any read past the data or write past the pixels.
#include "ImageFixtures.h"

#include "core/MemoryManager.h"
#include "datafile/PageEncoders.h"
#include "graphics/D3DTexture.h"
#include "image/ImageDecode.h"
#include "image/TexturePage.h"
#include "support/ConsoleCapture.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace imagetest;

constexpr int kMutations = 2000;

// A copy with one to four bytes replaced, sometimes cut short or grown by a
// few random bytes.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& blob, std::mt19937& random)
{
    std::vector<uint8_t> out = blob;
    const int edits = 1 + int(random() % 4);
    for (int i = 0; i < edits; ++i)
        out[random() % out.size()] = uint8_t(random());
    switch (random() % 8) {
    case 0: out.resize(1 + random() % out.size()); break;
    case 1:
        for (int i = 0; i < 3; ++i)
            out.insert(out.begin() + long(random() % out.size()), uint8_t(random()));
        break;
    default: break;
    }
    return out;
}

// Decodes the blob; the pixels (when there are any) are read in full and
// released. Returns whether it decoded.
using Decoder = std::function<bool(const uint8_t* data, int32_t size)>;

volatile uint32_t s_sink;

bool Consume(uint8_t* pixels, int32_t w, int32_t h, void (*release)(uint8_t*))
{
    if (pixels == nullptr) return false;
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    const size_t bytes = size_t(w) * size_t(h) * 4;
    uint32_t sum = pixels[bytes - 1];
    for (size_t i = 0; i < bytes; i += 61)
        sum += pixels[i];
    s_sink = sum;
    release(pixels);
    return true;
}

void FreePixels(uint8_t* pixels) { MemoryManager::Free(pixels); }
void ReleasePng(uint8_t*) { ReadPNG_Release(); }

struct Counts {
    int decoded = 0, failed = 0;
};

// Applied to each mutated blob before it is decoded.
using Repair = std::function<std::vector<uint8_t>(std::vector<uint8_t>)>;

// Recomputes the checksum of every whole chunk, so that the damage reaches
// the header checks, the inflater and the row filters behind them.
std::vector<uint8_t> FixPngChecksums(std::vector<uint8_t> png)
{
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12) break;
        const uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return png;
}

// bzip2's work memory for making the pages below, kept from one page to the
// next: a compression asks for about 1 MB in three blocks, each of which the
// address sanitizer maps afresh and unmaps again (stopping every core to flush
// its address cache), 2,000 times in this test. Which memory the work is done
// in changes no byte of the stream.
struct Bz2WorkMemory {
    struct Block {
        size_t bytes;
        void* memory;
        bool used;
    };
    std::vector<Block> blocks;
    ~Bz2WorkMemory()
    {
        for (const Block& b : blocks)
            std::free(b.memory);
    }
    static void* Take(void* opaque, int items, int size)
    {
        auto* self = static_cast<Bz2WorkMemory*>(opaque);
        const size_t bytes = size_t(items) * size_t(size);
        for (Block& b : self->blocks)
            if (!b.used && b.bytes == bytes) {
                b.used = true;
                return b.memory;
            }
        void* memory = std::malloc(bytes);
        if (memory != nullptr) self->blocks.push_back({bytes, memory, true});
        return memory;
    }
    static void Give(void* opaque, void* memory)
    {
        for (Block& b : static_cast<Bz2WorkMemory*>(opaque)->blocks)
            if (b.memory == memory) b.used = false;
    }
};

// A "2zoq" page of 24 x 16 around the (damaged) "fioq" page, so that the
// damage gets through bzip2's own checks. Blocks of 100k, the smallest: the
// page is far smaller, and bzip2 sizes its work memory by the block size the
// stream names (3.6 MB to decode at 900k, 7.6 MB to encode), which under the
// address sanitizer costs a fresh mapping per call, thousands of times here.
std::vector<uint8_t> WrapInBz2(std::vector<uint8_t> inner)
{
    static Bz2WorkMemory work;
    const unsigned int room = unsigned(inner.size() * 2 + 600);
    std::vector<uint8_t> page(8 + room);
    const uint8_t header[8] = {'2', 'z', 'o', 'q', 24, 0, 16, 0};
    std::memcpy(page.data(), header, 8);
    bz_stream stream{};
    stream.bzalloc = &Bz2WorkMemory::Take;
    stream.bzfree = &Bz2WorkMemory::Give;
    stream.opaque = &work;
    EXPECT_EQ(BZ2_bzCompressInit(&stream, 1, 0, 0), BZ_OK);
    stream.next_in = reinterpret_cast<char*>(inner.data());
    stream.avail_in = unsigned(inner.size());
    stream.next_out = reinterpret_cast<char*>(page.data() + 8);
    stream.avail_out = room;
    EXPECT_EQ(BZ2_bzCompress(&stream, BZ_FINISH), BZ_STREAM_END);
    page.resize(8 + room - stream.avail_out);
    BZ2_bzCompressEnd(&stream);
    return page;
}

Counts MutateAndDecode(const std::vector<uint8_t>& blob, uint32_t seed, const Decoder& decode, const Repair& repair)
{
    ConsoleCapture quiet;
    std::mt19937 random(seed);
    Counts counts;
    for (int i = 0; i < kMutations; ++i) {
        const std::vector<uint8_t> mutated = repair ? repair(Mutate(blob, random)) : Mutate(blob, random);
        // An exact-size heap copy: a read one past the end is caught.
        auto* data = static_cast<uint8_t*>(std::malloc(mutated.size()));
        std::memcpy(data, mutated.data(), mutated.size());
        (decode(data, int32_t(mutated.size())) ? counts.decoded : counts.failed)++;
        std::free(data);
    }
    return counts;
}

std::vector<uint8_t> PaletteGif()
{
    GifSpec spec;
    spec.width = 24;
    spec.height = 16;
    for (int i = 0; i < 16; ++i)
        spec.colours.push_back({uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)});
    GifImageSpec image;
    image.left = 3;
    image.top = 2;
    image.width = 18;
    image.height = 12;
    for (int i = 0; i < 18 * 12; ++i)
        image.raster.push_back(uint8_t((i * 7 + i / 18) % 16));
    image.transparent = 5;
    spec.images = {image};
    return EncodeGif(spec);
}

TEST(ImageMutationTest, DamagedImagesDecodeOrFailCleanly)
{
    const int32_t savedScale = g_ImageDecodeState.textureScale;
    g_ImageDecodeState.textureScale = 2;
    const std::vector<uint8_t> rgba = Gradient(24, 16);
    PngSpec interlaced;
    interlaced.width = 24;
    interlaced.height = 16;
    interlaced.interlaced = true;
    interlaced.samples = rgba;
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});

    const Decoder png = [](const uint8_t* d, int32_t n) {
        int32_t w = 0, h = 0;
        if (ReadPNG_GetSize(d, n, &w, &h)) {
            EXPECT_GT(w, 0);
        }
        uint8_t* pixels = ReadPNG(d, n, &w, &h, true);
        return Consume(pixels, w, h, ReleasePng);
    };
    const Decoder jpeg = [](const uint8_t* d, int32_t n) {
        int32_t w = 0, h = 0;
        uint8_t* pixels = ReadJPEG(d, n, &w, &h);
        return Consume(pixels, w, h, FreePixels);
    };
    const Decoder gif = [](const uint8_t* d, int32_t n) {
        int32_t w = 0, h = 0;
        uint8_t* pixels = ReadGIF(d, n, &w, &h);
        return Consume(pixels, w, h, FreePixels);
    };
    const Decoder qoi = [](const uint8_t* d, int32_t n) {
        int32_t w = 0, h = 0;
        uint8_t* pixels = TexturePage_DecodeQOI(d, n, &w, &h);
        return Consume(pixels, w, h, TexturePage_FreePixels);
    };
    const struct {
        const char* name;
        std::vector<uint8_t> blob;
        const Decoder* decode;
        Repair repair;
        bool checksummed;  // every damaged stream is caught by a checksum
    } cases[] = {
        {"PNG", EncodeRgbaPng(24, 16, rgba), &png, nullptr, false},
        {"PNG with checksums", EncodeRgbaPng(24, 16, rgba), &png, FixPngChecksums, false},
        {"interlaced PNG with checksums", EncodePng(interlaced), &png, FixPngChecksums, false},
        {"JPEG", EncodeJpeg(24, 16, 3, rgb, 80), &jpeg, nullptr, false},
        {"GIF", PaletteGif(), &gif, nullptr, false},
        {"fioq", datafile::QoiPage(24, 16, rgba), &qoi, nullptr, false},
        {"2zoq", WrapInBz2(datafile::QoiPage(24, 16, rgba)), &qoi, nullptr, true},
        {"2zoq around a damaged fioq", datafile::QoiPage(24, 16, rgba), &qoi, WrapInBz2, false},
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts = MutateAndDecode(c.blob, seed++, *c.decode, c.repair);
        // Both outcomes occur: damage that the format cannot notice decodes.
        if (!c.checksummed) {
            EXPECT_GT(counts.decoded, 0) << c.name;
        }
        EXPECT_GT(counts.failed, 0) << c.name;
    }
    g_ImageDecodeState.textureScale = savedScale;
}

}  // namespace
