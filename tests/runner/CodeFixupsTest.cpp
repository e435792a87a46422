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
