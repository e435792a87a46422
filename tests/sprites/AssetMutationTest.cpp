// Thousands of deterministic mutations of valid SPRT, BGND and TAGS chunks
// (flipped bytes, boundary values in counts and offsets, truncated files)
// must each load or fail with a message naming the chunk, and whatever
// loaded must be usable: none may read or write outside the image (the test
// build runs under AddressSanitizer).
#include "SpriteTestUtil.h"
#include "support/AssetFixtures.h"
#include "support/AssetTouch.h"
#include "support/ChunkMutation.h"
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

namespace {
namespace asset_mutation_test {

using namespace datafile;
using namespace spritetest;

using testsupport::PayloadRegion;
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
        std::vector<uint8_t> layout = base;
        const std::vector<PayloadRegion> regions = testsupport::PayloadRegions(layout, {"SPRT", "BGND", "TAGS"});
        for (int i = 0; i < 3000; ++i) {
            std::vector<uint8_t> image = base;
            const uint32_t size = testsupport::MutatePayloads(image, regions, rng);
            // A cut file is really cut: reading past it is caught by the sanitizer.
            image.resize(size);
            image.shrink_to_fit();
            ConsoleCapture log;
            bool ok = true;
            bool (*const readers[])(ChunkReader&) = {Sprite_Load, Background_Load, TagManager::Load};
            for (size_t k = 0; k < regions.size(); ++k) {
                ChunkReader c(testsupport::ChunkAt(regions[k], image.data(), size));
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

}  // namespace asset_mutation_test
}  // namespace
