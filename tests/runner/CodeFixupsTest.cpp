// The code chunk at load: older bytecode renumbered in place, newer bytecode
// checked and left as it is.
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"

#include "datafile/ChunkWriters.h"
#include "runner/CodeFixups.h"

#include <gtest/gtest.h>

using namespace datafile;

namespace {

std::vector<uint8_t> Words(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

std::vector<uint32_t> CodeWords(LoadedGame& game, size_t at, size_t count)
{
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), game.data() + at, count * 4);
    return words;
}

} // namespace

TEST(CodeFixups, OlderOpcodesMapToTheCurrentOnes)
{
    struct Case { uint32_t before; uint32_t after; };
    const Case cases[] = {
        {0x00000000, 0x00000000},
        {0x01550000, 0x05550000},   // 1 -> 5, types kept
        {0x10000000, 0x14000000},
        {0x11000000, 0x15000100},   // comparisons get their kind
        {0x13000000, 0x15000300},
        {0x16000000, 0x15000600},
        {0x17000000, 0x16000000},
        {0x9A00FFFF, 0x9900FFFF},   // top bits kept
        {0x1E000000, 0x1D000000},
        {0x1F000000, 0x1F000000},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(Code_TranslateOlderWord(tc.before), tc.after) << std::hex << tc.before;
    EXPECT_EQ(Code_OperandBytes(0x40000000), 8u);   // .d
    EXPECT_EQ(Code_OperandBytes(0x40050000), 4u);   // .v
    EXPECT_EQ(Code_OperandBytes(0x40080000), 0u);   // .~ and above
    EXPECT_EQ(Code_OperandBytes(0x40F30000), 8u);   // only the low 4 bits of the type count
}

TEST(CodeFixups, OlderCodeIsRenumberedOperandsAreSkipped)
{
    DataFile df;
    Header h;
    h.formatVersion = 14;
    WriteHeader(df, h);
    // push.d with an 8-byte operand that looks like opcodes, a comparison, a
    // word with an operand of type 8 (no operand bytes), a push.i.
    std::vector<uint32_t> code = {0x40000000, 0x13131313, 0x13131313, 0x13000000, 0x40080000, 0x84000005};
    WriteCode(df, {{"old", Words(code)}});
    LoadedGame game(df.Build());
    ASSERT_TRUE(game.loaded);
    size_t record = game.U32At(game.PayloadOf("CODE") + 4);
    EXPECT_EQ(CodeWords(game, record + 8, code.size()),
              (std::vector<uint32_t>{0x40000000, 0x13131313, 0x13131313, 0x15000300, 0x40080000, 0x88000005}));
    EXPECT_NE(GameFile_KeptChunk("CODE"), nullptr);
}

TEST(CodeFixups, NewerCodeIsLeftAsItIs)
{
    DataFile df;
    WriteHeader(df, {});
    std::vector<uint32_t> code = {0x13000000, 0x40000000, 1, 2};
    WriteCode(df, {{"main", Words(code)}, {"nested", {}, 0, 0, 4, 0}});
    LoadedGame game(df.Build());
    ASSERT_TRUE(game.loaded);
    size_t record = game.U32At(game.PayloadOf("CODE") + 4);
    int32_t position;
    std::memcpy(&position, game.data() + record + 12, 4);
    EXPECT_EQ(CodeWords(game, record + 12 + position, code.size()), code);
}

TEST(CodeFixups, RecordsAndInstructionsOutsideTheirBoundsFailTheLoad)
{
    struct Case {
        const char* what;
        uint8_t version;
        std::vector<uint32_t> code;
        size_t field;       // record field to overwrite (0: none)
        uint32_t value;
    };
    const Case cases[] = {
        {"operand past the end (older)", 14, {0x40000000, 1}, 0, 0},
        {"operand past the end (newer)", 17, {0x40000000, 1}, 0, 0},
        {"length past the file (older)", 14, {0}, 4, 0x7FFFFFFF},
        {"code position before the file", 17, {0}, 12, 0x80000000},
        {"code position past the file", 17, {0}, 12, 0x7FFFFFF0},
        {"half a word left", 17, {0}, 4, 3},
    };
    for (const Case& tc : cases) {
        DataFile df;
        Header h;
        h.formatVersion = tc.version;
        WriteHeader(df, h);
        WriteCode(df, {{"f", Words(tc.code)}});
        std::vector<uint8_t> image = df.Build();
        if (tc.field) {
            LoadedGame probe(image);
            size_t record = probe.U32At(probe.PayloadOf("CODE") + 4);
            std::memcpy(image.data() + record + tc.field, &tc.value, 4);
        }
        ConsoleCapture log;
        LoadedGame game(image);
        EXPECT_FALSE(game.loaded) << tc.what;
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"CODE\"")) << tc.what << ": " << log.debug.Text();
    }
}

namespace {

// A reader over the chunk with the tag, for calling the patcher directly.
GameChunk ChunkOf(std::vector<uint8_t>& image, const char* tag)
{
    GameChunk chunk;
    for (size_t at = 8; at + 8 <= image.size();) {
        uint32_t length;
        std::memcpy(&length, image.data() + at + 4, 4);
        if (std::memcmp(image.data() + at, tag, 4) == 0) {
            std::memcpy(chunk.tag, tag, 4);
            chunk.offset = static_cast<uint32_t>(at);
            chunk.payload = image.data() + at + 8;
            chunk.length = length;
            break;
        }
        at += 8 + length;
    }
    chunk.image = image.data();
    chunk.imageSize = static_cast<uint32_t>(image.size());
    return chunk;
}

uint32_t WordAt(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

} // namespace

TEST(CodeFixups, OccurrenceChainsFromTheWriterArePatched)
{
    for (uint8_t version : {uint8_t(14), uint8_t(17)}) {
        SCOPED_TRACE(int(version));
        const bool newer = version >= 15;
        DataFile df;
        Header h;
        h.formatVersion = version;
        WriteHeader(df, h);
        // Operands preset with flag bits the variable patch must keep.
        std::vector<uint32_t> words(12, 0);
        for (size_t i = 1; i < words.size(); i += 2)
            words[i] = 0xA0000000u;
        std::vector<Label> code = WriteCode(df, {{"f", Words(words)}});
        WriteVariables(df, {1, 1, 1, {{"v", -1, 0, {{code[0], 0}, {code[0], 24}, {code[0], 40}}}}});
        WriteFunctions(df, {{"g", {{code[0], 8}, {code[0], 32}}}});
        std::vector<uint8_t> image = df.Build();
        LoadedGame probe(image);   // finds the code block
        ASSERT_TRUE(probe.loaded);
        size_t record = probe.U32At(probe.PayloadOf("CODE") + 4);
        size_t block = record + 8;
        if (newer) {
            int32_t position;
            std::memcpy(&position, image.data() + record + 12, 4);
            block = record + 12 + position;
        }

        GameChunk vari = ChunkOf(image, "VARI");
        ChunkReader variables(vari);
        size_t v = newer ? 12 : 0;
        uint32_t count = variables.U32(v + (newer ? 12 : 4));
        uint32_t first = variables.U32(v + (newer ? 16 : 8));
        ASSERT_EQ(count, 3u);
        EXPECT_TRUE(Code_PatchOccurrences(variables, first, count, 5,
                                          newer ? OccurrenceChain::VariableNewer : OccurrenceChain::VariableOlder));
        for (size_t at : {0, 24, 40})
            EXPECT_EQ(WordAt(image, block + at + 4), 0xA0000005u) << at;

        GameChunk func = ChunkOf(image, "FUNC");
        ChunkReader functions(func);
        size_t f = newer ? 4 : 0;
        EXPECT_TRUE(Code_PatchOccurrences(functions, functions.U32(f + 8), functions.U32(f + 4), 100003,
                                          newer ? OccurrenceChain::FunctionNewer : OccurrenceChain::FunctionOlder));
        EXPECT_EQ(WordAt(image, block + 8 + 4), 100003u);
        EXPECT_EQ(WordAt(image, block + 32 + 4), 100003u);
        EXPECT_EQ(WordAt(image, block + 16 + 4), 0xA0000000u) << "words off the chain stay";
    }
}

TEST(CodeFixups, OccurrenceChainEdgeCases)
{
    // A bare image of 64 bytes of words, patched through a reader over it.
    std::vector<uint8_t> image(64, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    GameChunk chunk;
    std::memcpy(chunk.tag, "VARI", 4);
    chunk.payload = image.data();
    chunk.image = image.data();
    chunk.imageSize = 64;

    // Newer variables: a word of 16 patched with 5 becomes 5, the next occurrence is 16 further.
    put(4, 16);
    put(20, 0x08000000u | (0x0FFFFFFFu & uint32_t(-16)));   // bit 27 set: a negative distance, back to 0
    {
        ChunkReader c(chunk);
        ASSERT_TRUE(Code_PatchOccurrences(c, 0, 3, 5, OccurrenceChain::VariableNewer));
        EXPECT_EQ(WordAt(image, 4), 5u);
        EXPECT_EQ(WordAt(image, 20), 0x08000005u) << "the top 5 bits stay";
    }
    // Functions whose old word is 0 patch the same word again: the count ends the chain.
    image.assign(64, 0);
    {
        ChunkReader c(chunk);
        ASSERT_TRUE(Code_PatchOccurrences(c, 8, 4, 0, OccurrenceChain::FunctionNewer));
        EXPECT_EQ(WordAt(image, 8), 0u);
    }
    // Chains that leave the file, or are longer than it, fail the reader.
    struct Case { uint32_t first; uint32_t count; uint32_t word; OccurrenceChain layout; };
    const Case bad[] = {
        {60, 1, 0, OccurrenceChain::VariableNewer},            // the word would be at 64
        {0xFFFFFFF0u, 1, 0, OccurrenceChain::FunctionNewer},
        {0, 2, 0x7FFFFFFu, OccurrenceChain::VariableNewer},    // jumps far past the end
        {0, 2, 0xFFFFFFF0u, OccurrenceChain::FunctionOlder},   // jumps before the start
        {0, 17, 0, OccurrenceChain::FunctionNewer},            // more occurrences than words
    };
    for (const Case& tc : bad) {
        image.assign(64, 0);
        put(4, tc.word);
        put(0, tc.word);
        ConsoleCapture log;
        ChunkReader c(chunk);
        EXPECT_FALSE(Code_PatchOccurrences(c, tc.first, tc.count, 1, tc.layout)) << tc.first << " " << tc.count;
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"VARI\"")) << log.debug.Text();
    }
}
