// Thousands of deterministic mutations of valid SPRT, BGND and TAGS chunks
// (flipped bytes, boundary values in counts and offsets, truncated files)
// must each load or fail with a message naming the chunk, and whatever
// loaded must be usable: none may read or write outside the image (the test
// build runs under AddressSanitizer).
#include "SpriteTestUtil.h"
#include "support/AssetFixtures.h"
#include "support/AssetTouch.h"
#include "support/GCTestWorld.h"
#include "support/XorShift.h"

#include "core/MemoryManager.h"
#include "sprites/Asset.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace datafile;
using namespace spritetest;

namespace {

using testsupport::XorShift;

// Every form the readers know, in one file.
std::vector<uint8_t> RichFile(bool newer)
{
    DataFile df;
    StartFile(df, newer);
    std::vector<Label> pages = WriteTexturePageEntries(
        df, {{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}, {16, 0, 16, 16, 2, 2, 12, 12, 16, 16, 0}});
    testsupport::WriteRichAssets(df, pages);
    return df.Build();
}

void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

struct Region {
    char tag[5];
    size_t begin, end;  // payload bytes of one of the three chunks
};

std::vector<Region> AssetPayloads(Image& image)
{
    std::vector<Region> regions;
    for (const char* tag : {"SPRT", "BGND", "TAGS"}) {
        GameChunk c = image.Chunk(tag);
        const size_t begin = static_cast<size_t>(c.payload - image.bytes.data());
        Region r{};
        std::memcpy(r.tag, tag, 5);
        r.begin = begin;
        r.end = begin + c.length;
        regions.push_back(r);
    }
    return regions;
}

// The chunk of a region in an image of `size` bytes (a cut file ends its chunks).
GameChunk ChunkAt(const Region& r, uint8_t* image, uint32_t size)
{
    GameChunk c;
    std::memcpy(c.tag, r.tag, 5);
    std::memcpy(&c.tagValue, r.tag, 4);
    c.offset = static_cast<uint32_t>(r.begin - 8);
    c.image = image;
    c.imageSize = size;
    c.payload = image + std::min<size_t>(r.begin, size);
    c.length = r.begin >= size ? 0 : static_cast<uint32_t>(std::min<size_t>(r.end, size) - r.begin);
    return c;
}

// Mutates inside the three chunks' payloads, where their records lie; a
// truncation cuts the file (the chunks then end with it). Returns the size
// the readers may see.
uint32_t Mutate(std::vector<uint8_t>& image, const std::vector<Region>& regions, XorShift& rng)
{
    const uint32_t size = static_cast<uint32_t>(image.size());
    const Region& r = regions[rng.Below(static_cast<uint32_t>(regions.size()))];
    const uint32_t span = static_cast<uint32_t>(r.end - r.begin);
    const uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, size - 1, size, size - 4,
                               size - 22,   0x10000u,    0x01000000u, 0,           1,        2,    3};
    switch (rng.Below(5)) {
    case 0:  // flip a few bytes
        for (uint32_t n = 1 + rng.Below(6); n > 0; --n)
            image[r.begin + rng.Below(span)] ^= static_cast<uint8_t>(1 + rng.Below(255));
        break;
    case 1:  // a boundary value in an aligned word (counts, offsets, sizes, versions)
        PutU32(image, r.begin + 4 * rng.Below(span / 4), values[rng.Below(std::size(values))]);
        break;
    case 2:  // a small change of a word (an offset moved a little, a count off by a few)
    {
        const size_t at = r.begin + 4 * rng.Below(span / 4);
        uint32_t v;
        std::memcpy(&v, image.data() + at, 4);
        PutU32(image, at, v + rng.Below(9) - 4);
        break;
    }
    case 3:  // two words at once
        for (int n = 0; n < 2; ++n)
            PutU32(image, r.begin + 4 * rng.Below(span / 4), rng.Below(2) ? values[rng.Below(14)] : rng.Next());
        break;
    default:  // the file ends early
        return static_cast<uint32_t>(r.begin + rng.Below(static_cast<uint32_t>(size - r.begin)));
    }
    return size;
}

class AssetMutationTest : public gctest::GCWorldTest {};

TEST_F(AssetMutationTest, EveryMutationLoadsOrFailsCleanly)
{
    XorShift rng(0xA55E7u);
    int loaded = 0, failed = 0;
    for (bool newer : {true, false}) {
        RulesScope rules(newer);
        const std::vector<uint8_t> base = RichFile(newer);
        {
            Image clean(base);
            ConsoleCapture quiet;
            ASSERT_TRUE(ReadChunk(clean, "SPRT", Sprite_Load));
            ASSERT_TRUE(ReadChunk(clean, "BGND", Background_Load));
            ASSERT_TRUE(ReadChunk(clean, "TAGS", TagManager::Load));
            Sprite_FreeAll();
        }
        Image layout(base);
        const std::vector<Region> regions = AssetPayloads(layout);
        for (int i = 0; i < 3000; ++i) {
            std::vector<uint8_t> image = base;
            const uint32_t size = Mutate(image, regions, rng);
            // A cut file is really cut: reading past it is caught by the sanitizer.
            image.resize(size);
            image.shrink_to_fit();
            ConsoleCapture log;
            bool ok = true;
            bool (*const readers[])(ChunkReader&) = {Sprite_Load, Background_Load, TagManager::Load};
            for (size_t k = 0; k < regions.size(); ++k) {
                ChunkReader c(ChunkAt(regions[k], image.data(), size));
                if (readers[k](c)) continue;
                ok = false;
                EXPECT_TRUE(log.debug.Contains(std::string("Bad game data in chunk \"") + regions[k].tag + "\""))
                    << "mutation " << i << " failed without naming " << regions[k].tag << ": " << log.debug.Text();
            }
            volatile size_t sink = testsupport::TouchImageAssets();
            (void)sink;
            ok ? ++loaded : ++failed;
            Sprite_FreeAll();
            Background_Free();
            TagManager::Reset();
            if (i % 256 == 0) GC_CollectAll();
        }
    }
    EXPECT_GT(loaded, 500);
    EXPECT_GT(failed, 500);
}

}  // namespace
