// Thousands of deterministic mutations of valid files (flipped bytes,
// truncations, huge lengths, offsets and counts) must each load or fail with
// a message; none may read or write outside the image (the test build runs
// under AddressSanitizer).
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/XorShift.h"

#include "datafile/ChunkWriters.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureGroup.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Language.h"
#include "runner/Options.h"
#include "runner/TextureChunks.h"
#include "script/Function.h"

#include <gtest/gtest.h>

#include <string>

using namespace datafile;

namespace {
namespace game_file_mutation_test {

using testsupport::XorShift;

// Builds one valid image that touches most chunk kinds. The texture groups, the embedded images
// and the variable and function references all point into other chunks, so a mutation in one chunk
// can break a link another chunk depends on. The local-variable list goes into the functions chunk
// only when the format version is 15 or higher, so the three bases (17, 14 and 8) take different
// paths through that chunk.
std::vector<uint8_t> RichFile(bool olderOptions, uint8_t version)
{
    DataFile df;
    Header h;
    h.formatVersion = version;
    h.name = "Mutant";
    h.displayName = "Mutant Display";
    h.roomOrder = {0, 2, 1};
    WriteHeader(df, h);
    Options o;
    o.olderLayout = olderOptions;
    o.text52 = "text";
    o.constants = {{"@@SleepMargin", "3"}, {"A", "1"}, {"@@DrawColour", "0x10"}, {"B", "2"}};
    WriteOptions(df, o);
    WriteLanguages(df, {0, {"e1", "e2"}, {{"L1", "R1", {"a", "b"}}, {"L2", "R2", {"c", "d"}}}});
    WriteCodeIdList(df, "GLOB", {0, 1});
    WriteCodeIdList(df, "KNEN", {1});
    std::vector<Label> entries =
        WriteTexturePageEntries(df, {{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0}, {1, 1, 2, 2, 0, 0, 2, 2, 2, 2, 0}});
    WriteTextureGroups(df, {{"Default", {0, 1}, {0}, {}, {1, 2}, {3}}, {"Other", {0}, {}, {5}, {}, {}}});
    WriteEmbeddedImages(df, {{"pt_shape_x", entries[1]}, {"logo", entries[0]}});
    std::vector<Label> code = WriteCode(df, {{"main", std::vector<uint8_t>(32, 0)}});
    WriteVariables(df, {1, 1, 1, {{"v", -1, 0, {{code[0], 0}, {code[0], 8}}}}});
    WriteFunctions(df, {{"mutation_builtin", {{code[0], 16}}}},
                   version >= 15 ? std::vector<CodeLocals>{{"main", {"x"}}} : std::vector<CodeLocals>{});
    WriteTextures(df, {{0, 0, RawPage(1, 1, {1, 2, 3, 4})}});
    df.AddChunk("NINE").U32(0);
    df.StringIndex("spare");
    return df.Build();
}

// Writes a 32-bit word in host byte order with no bounds check, so every caller must keep at + 4
// within the image.
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

// Chunk head offsets of a valid image.
std::vector<size_t> ChunkHeads(const std::vector<uint8_t>& image)
{
    std::vector<size_t> heads;
    // Starts past the 8-byte file head (form tag and total length) and steps by each 8-byte chunk
    // head plus its stated length. This is only meaningful on an unmutated image, which is why
    // Mutate always passes base.
    for (size_t at = 8; at + 8 <= image.size();) {
        heads.push_back(at);
        uint32_t length;
        std::memcpy(&length, image.data() + at + 4, 4);
        at += 8 + length;
    }
    return heads;
}

// Applies exactly one mutation, picked uniformly from six kinds. The first 8 bytes survive every
// kind except the two truncations, so the form check and total length stay meaningful for most
// mutations.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& base, XorShift& rng)
{
    std::vector<uint8_t> image = base;
    const uint32_t size = static_cast<uint32_t>(image.size());
    // Mixes absolute extremes with values near the image size, so offsets that land just inside,
    // exactly at or just past the end all get tried.
    const uint32_t hugeValues[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFCu, size - 1,
                                   size,        size + 1,    size - 4,    0x40000000u, 0x10000000u};
    switch (rng.Below(6)) {
    case 0: {  // flip a few bytes
        for (uint32_t n = 1 + rng.Below(8); n > 0; --n)
            image[8 + rng.Below(size - 8)] ^= static_cast<uint8_t>(1 + rng.Below(255));
        break;
    }
    case 1: {  // truncate, keeping the length field true so the chunks are walked
        // Keeps between 8 and size - 1 bytes, then rewrites the total so the walk proceeds into a
        // chunk that was cut short.
        image.resize(8 + rng.Below(size - 8));
        PutU32(image, 4, static_cast<uint32_t>(image.size() - 8));
        break;
    }
    case 2: {  // a huge or boundary value in some word (offsets, counts)
        // The largest offset is size - 5, so the 4-byte write always fits in the image.
        size_t at = 8 + rng.Below(size - 12);
        PutU32(image, at, hugeValues[rng.Below(std::size(hugeValues))]);
        break;
    }
    case 3: {  // a chunk length that lies
        std::vector<size_t> heads = ChunkHeads(base);
        size_t head = heads[rng.Below(static_cast<uint32_t>(heads.size()))];
        uint32_t length;
        std::memcpy(&length, image.data() + head + 4, 4);
        // Unsigned arithmetic wraps, so for a length of 0 the "length - 1" lie becomes 0xFFFFFFFF.
        uint32_t lies[] = {length + 1, length - 1, length + 4, length - 4, 0, 0xFFFFFFF8u, hugeValues[rng.Below(10)]};
        PutU32(image, head + 4, lies[rng.Below(std::size(lies))]);
        break;
    }
    case 4: {  // a word inside a payload near the chunk's start (counts, offsets, versions)
        std::vector<size_t> heads = ChunkHeads(base);
        size_t head = heads[rng.Below(static_cast<uint32_t>(heads.size()))];
        uint32_t length;
        std::memcpy(&length, image.data() + head + 4, 4);
        if (length >= 4) {
            // Limits the target to the first 32 words of the payload. For example, a 12-byte
            // payload gives length / 4 = 3, so the write lands at payload offset 0, 4 or 8.
            size_t at = head + 8 + 4 * rng.Below(std::min<uint32_t>(length / 4, 32));
            PutU32(image, at, rng.Below(2) ? hugeValues[rng.Below(10)] : rng.Next());
        }
        break;
    }
    default: {  // a plain truncation: the size no longer matches
        // May cut below 8 bytes, or to nothing, so the file head itself goes missing.
        image.resize(rng.Below(size));
        break;
    }
    }
    return image;
}

// Reads everything a later subsystem could ask for, so that the checks
// made at load also cover what is used afterwards.
void Touch()
{
    // Touch runs even after a failed load, so these accessors must stay in bounds whatever state
    // the load left behind.
    for (uint32_t i = 0; i < GameFile_StringCount(); ++i) {
        // A NUL ends every string where its length says (or earlier).
        if (const char* text = GameFile_String(i)) {
            // The stored length is an upper bound: the NUL may come earlier, but never later.
            EXPECT_LE(std::strlen(text), GameFile_StringLength(i));
        }
    }
    for (int l = 0; l < Language_Count(); ++l)
        for (int e = 0; e < Language_EntryCount(); ++e)
            if (const char* text = Language_String(l, e)) (void)std::strlen(text);
    for (uint32_t r = 0; r < g_GameInfo.roomCount; ++r)
        (void)Header_RoomOrderAt(r);
    if (g_GameInfo.displayName) (void)std::strlen(g_GameInfo.displayName);
    for (int i = 0; i < Option_ConstantCount(); ++i)
        (void)std::strlen(Option_ConstantValue(i));
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        const TextureGroup* g = TextureGroup_Get(i);
        for (int32_t page : g->textures)
            (void)GR_Texture_Exists(page);
        (void)g->name.size();
    }
    for (int32_t i = 0; i < EmbeddedImage_Count(); ++i) {
        const EmbeddedImage* image = EmbeddedImage_Get(i);
        if (image->name != nullptr) (void)std::strlen(image->name);
        (void)GR_Texture_Exists(image->entry->page);
    }
}

// Does nothing; it exists so that the name the functions chunk refers to can be resolved.
void NoBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST(GameFileMutation, EveryMutationLoadsOrFailsCleanly)
{
    int id;
    // Registers only when the name is missing, so running the test again in one process adds no
    // duplicate.
    if (!Function_Find("mutation_builtin", &id)) Function_Add("mutation_builtin", NoBuiltin, 0, false);
    TextureChunks_RegisterReaders();
    const std::vector<uint8_t> bases[] = {RichFile(false, 17), RichFile(true, 14), RichFile(false, 8)};
    // A fixed seed makes all 4500 mutations (1500 for each of three bases) the same on every run.
    XorShift rng(0x5EED1234ABCDull);
    int loadedCount = 0, failedCount = 0;
    for (const std::vector<uint8_t>& base : bases) {
        {
            // Each base must load cleanly first, so that any failure below is caused by the
            // mutation.
            ConsoleCapture quiet;
            LoadedGame clean(base);
            ASSERT_TRUE(clean.loaded);
        }
        for (int i = 0; i < 1500; ++i) {
            std::vector<uint8_t> image = Mutate(base, rng);
            ConsoleCapture log;
            LoadedGame game(image);
            Touch();
            // Counts a success only when both the header pass and the full load succeeded.
            if (game.headerPass && game.loaded) {
                ++loadedCount;
            } else {
                ++failedCount;
                // A failure must carry one of the loader's three messages; failing silently counts
                // as an error.
                EXPECT_TRUE(log.debug.Contains("Bad game data") || log.debug.Contains("unknown Chunk") ||
                            log.debug.Contains("Error on load"))
                    << "mutation " << i << " failed without saying why: " << log.debug.Text() << " header pass "
                    << game.headerPass << " startup " << log.startup.Text() << " output " << log.output.Text();
            }
        }
    }
    // Both roads were taken many times.
    EXPECT_GT(loadedCount, 500);
    EXPECT_GT(failedCount, 500);
    // Removes the texture readers registered above, so later tests in the process walk those
    // chunks without them.
    for (const char* tag : {"EMBI", "TGIN", "TXTR"})
        GameFile_RegisterChunkReader(tag, nullptr, nullptr);
}

}  // namespace game_file_mutation_test
}  // namespace
