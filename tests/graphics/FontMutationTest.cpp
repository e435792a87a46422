// Thousands of deterministic mutations of valid "FONT" chunks of both record
// layouts (flipped bytes, boundary values in counts and offsets, a file that
// ends early) must each load or fail with a message naming the chunk, and
// whatever loaded must read and draw inside the file: the test build runs
// under AddressSanitizer.
#include "FontTestUtil.h"

#include "support/ConsoleCapture.h"
#include "support/FontTouch.h"
#include "support/XorShift.h"

using namespace fonttest;

namespace {

using testsupport::XorShift;

void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

class FontMutationTest : public FontRecordingTest {};

TEST_F(FontMutationTest, EveryMutationLoadsOrFailsCleanly)
{
    // A fixed seed gives the same mutation sequence on every run, so the mutation number printed
    // by a failure points to the same mutation next time.
    XorShift rng(0xF0E7u);
    int loaded = 0, failed = 0;
    for (int version : {17, 16}) {
        // The rich fonts sit on a 112-wide atlas entry at (16, 8), as in EvenFile, and the file is
        // built once for each record layout.
        const std::vector<uint8_t> base = FontFile(testsupport::RichFonts({}), page, version, 16, 8, 112);
        std::vector<uint8_t> layout = base;
        const GameChunk font = FindChunk(layout, "FONT");
        // begin is the payload's offset in the file and span is its length. Each mutated image is
        // a copy of base, so both hold for every iteration.
        const size_t begin = size_t(font.payload - layout.data()), span = font.length;
        {
            // The unmutated file must load, so any refusal counted later comes from a mutation.
            std::vector<uint8_t> clean = base;
            ASSERT_TRUE(LoadFonts(clean, version));
        }
        const uint32_t size = uint32_t(base.size());
        // These are boundary values: all ones, the signed 32-bit extremes, a sign-extended -32768,
        // offsets at and just before the file's end, the chunk's start, 16 bytes before its end,
        // and small counts.
        const uint32_t values[] = {0xFFFFFFFFu,
                                   0x7FFFFFFFu,
                                   0x80000000u,
                                   0xFFFF8000u,
                                   size - 1,
                                   size,
                                   size - 16,
                                   uint32_t(begin + span - 16),
                                   uint32_t(begin),
                                   0x10000u,
                                   0,
                                   1,
                                   2,
                                   0x7FFF};
        for (int i = 0; i < 3000; ++i) {
            std::vector<uint8_t> image = base;
            uint32_t cut = size;
            // There are five kinds of mutation. Case 0 xors one or more payload bytes with a
            // nonzero mask, case 1 writes a boundary value at an even offset, case 2 nudges an
            // aligned word, and case 3 overwrites two aligned words. The default case truncates
            // the file at or after the chunk's start.
            switch (rng.Below(5)) {
            case 0:
                for (uint32_t n = 1 + rng.Below(6); n > 0; --n)
                    image[begin + rng.Below(uint32_t(span))] ^= uint8_t(1 + rng.Below(255));
                break;
            case 1: PutU32(image, begin + 2 * rng.Below(uint32_t(span / 2 - 1)), values[rng.Below(14)]); break;
            case 2: {
                const size_t at = begin + 4 * rng.Below(uint32_t(span / 4));
                uint32_t v;
                std::memcpy(&v, image.data() + at, 4);
                // The sum wraps as unsigned, so nudging a 0 down by 3 gives 0xFFFFFFFD.
                PutU32(image, at, v + rng.Below(33) - 16);
                break;
            }
            case 3:
                for (int n = 0; n < 2; ++n)
                    PutU32(image, begin + 4 * rng.Below(uint32_t(span / 4)),
                           rng.Below(2) ? values[rng.Below(14)] : rng.Next());
                break;
            default: cut = uint32_t(begin + rng.Below(uint32_t(size - begin))); break;
            }
            image.resize(cut);
            // After the shrink, a read past the cut leaves the allocation instead of landing in
            // spare capacity. shrink_to_fit is only a request.
            image.shrink_to_fit();
            GameChunk chunk = font;
            chunk.image = image.data();
            chunk.imageSize = cut;
            chunk.payload = image.data() + std::min<size_t>(begin, cut);
            // The chunk is re-aimed at the copy and clipped to the cut. With begin 100, span 200
            // and cut 150, length is 50. With cut 80, the payload points at the image's end and
            // length is 0.
            chunk.length = begin >= cut ? 0 : uint32_t(std::min<size_t>(begin + span, cut) - begin);
            ConsoleCapture log;
            Font_Init();
            ChunkReader c(chunk);
            if (Font_Load(c, version)) {
                ++loaded;
                volatile size_t sink = testsupport::TouchFonts();
                (void)sink;
                for (int32_t f = 0; f < Font_Count(); ++f) {
                    if (CFontKN* loadedFont = Font_Get(f)) {
                        // The codes form a zero-terminated line. It has a kerned pair, a
                        // lower-case letter, a code above 255 and 'Z'.
                        const uint32_t line[] = {'A', 'V', 'b', 9647, 'Z', 0};
                        Font_Draw(*loadedFont, 0.0f, 0.0f, line, 0xFFFFFF, 1.0f);
                        Font_DrawColour(*loadedFont, 0.0f, 0.0f, line, 1, 2, 3, 4, 1.0f);
                    }
                }
                VertexBuilder_Flush();
                // Flushing and clearing the log each time keeps recorded draws from piling up over
                // thousands of iterations.
                device->ClearLog();
            } else {
                ++failed;
                EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"FONT\""))
                    << "mutation " << i << " failed without naming the chunk: " << log.debug.Text();
            }
            // The table is emptied before image goes out of scope, because loaded fonts point into
            // it.
            Font_Init();
        }
    }
    // Both outcomes must be common, so that the run exercises the loading and drawing paths as
    // well as the refusing path.
    EXPECT_GT(loaded, 500);
    EXPECT_GT(failed, 500);
}

}  // namespace
