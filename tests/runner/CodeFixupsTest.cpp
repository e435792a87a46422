// The code chunk at load: older bytecode renumbered in place, newer bytecode
// checked and left as it is.
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"

#include "datafile/ChunkWriters.h"
#include "runner/CodeFixups.h"
#include "script/Function.h"
#include "script/NativeCode.h"
#include "script/Variable.h"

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

}  // namespace

TEST(CodeFixups, OlderOpcodesMapToTheCurrentOnes)
{
    struct Case {
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {
        {0x00000000, 0x00000000}, {0x01550000, 0x05550000},  // 1 -> 5, types kept
        {0x10000000, 0x14000000}, {0x11000000, 0x15000100},  // comparisons get their kind
        {0x13000000, 0x15000300}, {0x16000000, 0x15000600},
        {0x17000000, 0x16000000}, {0x9A00FFFF, 0x9900FFFF},  // top bits kept
        {0x1E000000, 0x1D000000}, {0x1F000000, 0x1F000000},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(Code_TranslateOlderWord(tc.before), tc.after) << std::hex << tc.before;
    EXPECT_EQ(Code_OperandBytes(0x40000000), 8u);  // .d
    EXPECT_EQ(Code_OperandBytes(0x40050000), 4u);  // .v
    EXPECT_EQ(Code_OperandBytes(0x40080000), 0u);  // .~ and above
    EXPECT_EQ(Code_OperandBytes(0x40F30000), 8u);  // only the low 4 bits of the type count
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
        size_t field;  // record field to overwrite (0: none)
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

// Where the first code record's bytecode starts in the loaded file: 8 bytes
// into an older record, at its relative position in a newer one.
size_t FirstCodeBlock(LoadedGame& game, bool newer)
{
    const size_t record = game.U32At(game.PayloadOf("CODE") + 4);
    if (!newer) return record + 8;
    int32_t position;
    std::memcpy(&position, game.data() + record + 12, 4);
    return record + 12 + position;
}

uint32_t WordAt(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

}  // namespace

namespace {

void NoBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) {}

// A builtin the fixtures call; registered once per process.
int TestBuiltinId()
{
    int id = -1;
    if (!Function_Find("fixup_test_builtin", &id)) {
        Function_Add("fixup_test_builtin", NoBuiltin, 0, false);
        Function_Find("fixup_test_builtin", &id);
    }
    return id;
}

}  // namespace

TEST(CodeFixups, LoadPatchesVariableAndFunctionOccurrences)
{
    const int builtin = TestBuiltinId();
    for (uint8_t version : {uint8_t(14), uint8_t(17)}) {
        SCOPED_TRACE(int(version));
        const bool newer = version >= 15;
        DataFile df;
        Header h;
        h.formatVersion = version;
        WriteHeader(df, h);
        // Operands preset with flag bits the variable patch must keep. The
        // words are older-format opcode 0 (no operand), so the renumbering
        // of older code leaves them.
        std::vector<uint32_t> words(12, 0);
        for (size_t i = 1; i < words.size(); i += 2)
            words[i] = 0xA0000000u;
        std::vector<Label> code = WriteCode(df, {{"f", Words(words)}});
        WriteVariables(df,
                       {1,
                        1,
                        1,
                        {{"fixup_v", -1, 0, {{code[0], 0}, {code[0], 24}, {code[0], 40}}},
                         {"fixup_w", -1, 0, {{code[0], 16}}},
                         {"fixup_unused", -1, 0, {}}}});  // a name no code uses
        WriteFunctions(df, {{"fixup_test_builtin", {{code[0], 8}, {code[0], 32}}}},
                       newer ? std::vector<CodeLocals>{{"f", {"local_a"}}} : std::vector<CodeLocals>{});
        LoadedGame game(df.Build());
        ASSERT_TRUE(game.loaded);
        const size_t block = FirstCodeBlock(game, newer);
        // Older games name their variables through the global name list.
        const int v = newer ? Variable_FindName("fixup_v") : Variable_FindOrAddGlobal("fixup_v");
        const int w = newer ? Variable_FindName("fixup_w") : Variable_FindOrAddGlobal("fixup_w");
        ASSERT_GE(v, 100000);
        ASSERT_GE(w, 100000);
        EXPECT_NE(v, w);
        EXPECT_STREQ(Variable_GetName(0, v), "fixup_v");
        for (size_t at : {0, 24, 40})
            EXPECT_EQ(game.U32At(block + at + 4), 0xA0000000u | uint32_t(v)) << at;
        EXPECT_EQ(game.U32At(block + 16 + 4), 0xA0000000u | uint32_t(w));
        EXPECT_EQ(game.U32At(block + 8 + 4), uint32_t(builtin));
        EXPECT_EQ(game.U32At(block + 32 + 4), uint32_t(builtin));
        if (newer) {
            ASSERT_EQ(Code_LocalsEntryCount(), 1);
            EXPECT_STREQ(Code_LocalName(0, 0), "local_a");
        }
    }
}

// A variable table is whole from the newer layout's head or one older
// record on, however few its records; one cut shorter fails the load.
TEST(CodeFixups, EveryWholeVariableTableLoadsACutOneFailsTheLoad)
{
    struct Case {
        const char* what;
        uint8_t version;
        size_t records;  // of cut_a, cut_b
        size_t cutTo;    // 0: the chunk as written; else its bytes by hand
    };
    const Case cases[] = {
        {"older, one record", 14, 1, 0},     {"older, two records", 14, 2, 0}, {"newer, the head alone", 17, 0, 0},
        {"newer, the head and one record", 17, 1, 0}, {"older, cut inside its record", 14, 0, 8},
        {"newer, cut inside its head", 17, 0, 8},
    };
    const char* names[] = {"cut_a", "cut_b"};
    const size_t uses[] = {0, 16};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        const bool newer = tc.version >= 15;
        DataFile df;
        Header h;
        h.formatVersion = tc.version;
        WriteHeader(df, h);
        std::vector<uint32_t> words(8, 0);
        for (size_t i = 1; i < words.size(); i += 2)
            words[i] = 0xA0000000u;
        std::vector<Label> code = WriteCode(df, {{"f", Words(words)}});
        if (tc.cutTo == 0) {
            VariableTable table{1, 1, 5, {}};
            for (size_t r = 0; r < tc.records; ++r)
                table.variables.push_back({names[r], -1, 0, {{code[0], int32_t(uses[r])}}});
            WriteVariables(df, table);
        } else {
            Chunk& cut = df.AddChunk("VARI");
            for (size_t at = 0; at < tc.cutTo; at += 4)
                cut.U32(1);
        }
        Variable_SetMaxLocals(0);
        ConsoleCapture log;
        LoadedGame game(df.Build());
        if (tc.cutTo != 0) {
            EXPECT_FALSE(game.loaded);
            EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"VARI\": the variable table is 8 bytes long"))
                << log.debug.Text();
            continue;
        }
        ASSERT_TRUE(game.loaded) << log.debug.Text();
        const size_t block = FirstCodeBlock(game, newer);
        for (size_t r = 0; r < 2; ++r) {
            const int id = r >= tc.records ? -1 : newer ? Variable_FindName(names[r]) : Variable_FindOrAddGlobal(names[r]);
            const uint32_t word = game.U32At(block + uses[r] + 4);
            if (r < tc.records) {
                ASSERT_GE(id, 100000) << names[r];
                EXPECT_EQ(word, 0xA0000000u | uint32_t(id)) << names[r];
            } else {
                EXPECT_EQ(word, 0xA0000000u) << names[r] << " is in no record";
            }
        }
        if (newer) {
            EXPECT_EQ(Variable_MaxLocals(), 5);
        }
    }
}

TEST(CodeFixups, UnknownFunctionFailsTheLoadAnEmptyVariableTableEmptiesTheTables)
{
    DataFile df;
    WriteHeader(df, {});
    std::vector<Label> code = WriteCode(df, {{"f", Words({0, 0})}});
    WriteFunctions(df, {{"no_such_function", {{code[0], 0}}}});
    {
        ConsoleCapture log;
        LoadedGame game(df.Build());
        EXPECT_FALSE(game.loaded);
        EXPECT_TRUE(log.debug.Contains("Error on load\nUnable to find function no_such_function\n"))
            << log.debug.Text();
    }
    // A variable chunk of the head alone: the tables are made afresh, empty,
    // and the load goes on.
    DataFile shortVariables;
    WriteHeader(shortVariables, {});
    WriteVariables(shortVariables, {3, 3, 3, {}});
    Variable_FindOrAddName("left_from_before");
    LoadedGame game(shortVariables.Build());
    EXPECT_TRUE(game.loaded);
    EXPECT_EQ(Variable_FindName("left_from_before"), -1);
}

TEST(CodeFixups, LinkTableReferencesAreResolvedByName)
{
    const int builtin = TestBuiltinId();
    VariableRef instanceVar{"link_instance_var", -1};
    VariableRef globalVar{"link_global_var", -1};
    VariableRef fixedVar{"link_fixed_var", 100007};
    VariableRef* variables[] = {&instanceVar, &globalVar, &fixedVar, nullptr};
    FunctionRef call{"fixup_test_builtin", -1};
    FunctionRef missing{"link_missing_function", 5};
    FunctionRef* functions[] = {&call, &missing, nullptr};
    FunctionRef self{"fixup_test_builtin", -1};
    NativeCodeEntry entries[] = {{"fixup_test_builtin", nullptr, &self}};
    NativeCodeLink link{};
    link.ownVariableCount = 1;  // the first reference is an instance variable
    link.variableTableSize = 16;
    link.codeEntryCount = 1;
    link.variableRefs = variables;
    link.functionRefs = functions;
    link.codeEntries = entries;
    NativeCode_SetLink(&link);
    {
        DataFile df;
        WriteHeader(df, {});
        LoadedGame game(df.Build());
        EXPECT_TRUE(game.loaded);
    }
    NativeCode_SetLink(nullptr);
    EXPECT_GE(instanceVar.id, 100000);
    EXPECT_EQ(Variable_FindName("link_instance_var"), instanceVar.id);
    EXPECT_GE(globalVar.id, 100000);
    EXPECT_NE(globalVar.id, instanceVar.id);
    EXPECT_EQ(fixedVar.id, 100007);
    EXPECT_EQ(Variable_FindName("link_fixed_var"), 100007);
    EXPECT_STREQ(Variable_GetName(0, 100007), "link_fixed_var");
    EXPECT_EQ(call.id, builtin);
    EXPECT_EQ(missing.id, -1);
    if (builtin > 0) {
        EXPECT_EQ(self.id, builtin);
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
    const CodeSpans whole{{{0, 64}}};  // the image is all bytecode

    // Newer variables: a word of 16 patched with 5 becomes 5, the next occurrence is 16 further.
    put(4, 16);
    put(20, 0x08000000u | (0x0FFFFFFFu & uint32_t(-16)));  // bit 27 set: a negative distance, back to 0
    {
        ChunkReader c(chunk);
        ASSERT_TRUE(Code_PatchOccurrences(c, whole, 0, 3, 5, OccurrenceChain::VariableNewer));
        EXPECT_EQ(WordAt(image, 4), 5u);
        EXPECT_EQ(WordAt(image, 20), 0x08000005u) << "the top 5 bits stay";
    }
    // Functions whose old word is 0 patch the same word again: the count ends the chain.
    image.assign(64, 0);
    {
        ChunkReader c(chunk);
        ASSERT_TRUE(Code_PatchOccurrences(c, whole, 8, 4, 0, OccurrenceChain::FunctionNewer));
        EXPECT_EQ(WordAt(image, 8), 0u);
    }
    // Chains that leave the file, or are longer than it, fail the reader.
    struct Case {
        uint32_t first;
        uint32_t count;
        uint32_t word;
        OccurrenceChain layout;
    };
    const Case bad[] = {
        {60, 1, 0, OccurrenceChain::VariableNewer},  // the word would be at 64
        {0xFFFFFFF0u, 1, 0, OccurrenceChain::FunctionNewer},
        {0, 2, 0x7FFFFFFu, OccurrenceChain::VariableNewer},   // jumps far past the end
        {0, 2, 0xFFFFFFF0u, OccurrenceChain::FunctionOlder},  // jumps before the start
        {0, 17, 0, OccurrenceChain::FunctionNewer},           // more occurrences than words
    };
    for (const Case& tc : bad) {
        image.assign(64, 0);
        put(4, tc.word);
        put(0, tc.word);
        ConsoleCapture log;
        ChunkReader c(chunk);
        EXPECT_FALSE(Code_PatchOccurrences(c, whole, tc.first, tc.count, 1, tc.layout)) << tc.first << " " << tc.count;
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"VARI\"")) << log.debug.Text();
    }
    // Inside the file but outside (or across the end of) the bytecode: the word is left alone.
    const CodeSpans split{{{0, 16}, {32, 48}}};
    {
        ChunkReader c(chunk);
        image.assign(64, 0);
        EXPECT_TRUE(Code_PatchOccurrences(c, split, 40, 1, 7, OccurrenceChain::VariableOlder));
        EXPECT_EQ(WordAt(image, 44), 7u);
    }
    for (uint32_t first : {10u, 12u, 16u, 24u, 44u}) {
        image.assign(64, 0);
        ConsoleCapture log;
        ChunkReader c(chunk);
        EXPECT_FALSE(Code_PatchOccurrences(c, split, first, 1, 7, OccurrenceChain::VariableOlder)) << first;
        EXPECT_EQ(image, std::vector<uint8_t>(64, 0)) << first;
        EXPECT_TRUE(log.debug.Contains("lies outside the code")) << log.debug.Text();
    }
}

namespace {

// Where the writer put the parts of a small file, for damaging it by hand.
struct Layout {
    explicit Layout(const std::vector<uint8_t>& image) : image(image) {}
    size_t Payload(const char* tag) const
    {
        for (size_t at = 8; at + 8 <= image.size(); at += 8 + WordAt(image, at + 4))
            if (std::memcmp(image.data() + at, tag, 4) == 0) return at + 8;
        return 0;
    }
    size_t Record(size_t i) const { return WordAt(image, Payload("CODE") + 4 + 4 * i); }
    const std::vector<uint8_t>& image;
};

void PutWord(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

}  // namespace

TEST(CodeFixups, BytecodeMustLieInsideItsOwnRecordOfTheCodeChunk)
{
    // Each file is header, "CODE", "STRG" (in that order); the damage moves a
    // record's bytecode onto something else. The words it would cover are all
    // walkable instructions, so only the layout check can refuse them.
    struct Case {
        const char* what;
        uint8_t version;
        size_t records;
        void (*damage)(std::vector<uint8_t>& image, const Layout& at);
    };
    const Case cases[] = {
        {"older bytecode runs on over the string table", 14, 1,
         [](std::vector<uint8_t>& image, const Layout& at) {
             // Up to the end of the string offsets: the "STRG" head and the offsets are covered.
             const size_t end = at.Payload("STRG") + 4 + 4 * WordAt(image, at.Payload("STRG"));
             PutWord(image, at.Record(0) + 4, uint32_t(end - (at.Record(0) + 8)));
         }},
        {"two table entries name one older record", 14, 2,
         [](std::vector<uint8_t>& image, const Layout& at) {
             PutWord(image, at.Payload("CODE") + 8, uint32_t(at.Record(0)));
         }},
        {"older bytecode covers the next record", 14, 2,
         [](std::vector<uint8_t>& image, const Layout& at) {
             PutWord(image, at.Record(0) + 4, uint32_t(at.Record(1) + 16 - (at.Record(0) + 8)));
         }},
        {"newer bytecode in the string table", 17, 1,
         [](std::vector<uint8_t>& image, const Layout& at) {
             const size_t field = at.Record(0) + 12;
             PutWord(image, field, uint32_t(at.Payload("STRG") - field));
             PutWord(image, at.Record(0) + 4, 8);
         }},
        {"newer bytecode over the record table", 17, 1,
         [](std::vector<uint8_t>& image, const Layout& at) {
             const size_t field = at.Record(0) + 12;
             PutWord(image, field, uint32_t(at.Payload("CODE") - field));
             PutWord(image, at.Record(0) + 4, 8);
         }},
        {"newer bytecode over a record head", 17, 1,
         [](std::vector<uint8_t>& image, const Layout& at) {
             PutWord(image, at.Record(0) + 12, 0);  // the position field itself
             PutWord(image, at.Record(0) + 4, 8);
         }},
        {"a newer record head in the string table", 17, 1,
         [](std::vector<uint8_t>& image, const Layout& at) {
             PutWord(image, at.Payload("CODE") + 4, uint32_t(at.Payload("STRG")));
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        DataFile df;
        Header h;
        h.formatVersion = tc.version;
        WriteHeader(df, h);
        std::vector<CodeEntry> entries;
        for (size_t i = 0; i < tc.records; ++i)
            entries.push_back({"", Words({0x01000000u + uint32_t(i), 0x11000000u})});
        WriteCode(df, entries);
        std::vector<uint8_t> image = df.Build();
        tc.damage(image, Layout(image));
        const std::vector<uint8_t> damaged = image;
        ConsoleCapture log;
        LoadedGame game(image);
        EXPECT_FALSE(game.loaded);
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"CODE\"")) << log.debug.Text();
        // Nothing was rewritten: not the other chunks, and not the records' own bytecode.
        EXPECT_EQ(std::vector<uint8_t>(game.data(), game.data() + game.size()), damaged);
    }
}

TEST(CodeFixups, SharedAndEmptyBytecodeLoads)
{
    for (uint8_t version : {uint8_t(14), uint8_t(17)}) {
        SCOPED_TRACE(int(version));
        DataFile df;
        Header h;
        h.formatVersion = version;
        WriteHeader(df, h);
        std::vector<CodeEntry> entries = {{"main", Words({0x11000000u, 0x01000000u})}, {"empty", {}}};
        if (version >= 15) entries.push_back({"nested", {}, 0, 0, 4, 0});  // runs main's code from byte 4
        WriteCode(df, entries);
        LoadedGame game(df.Build());
        ASSERT_TRUE(game.loaded);
        const size_t record = game.U32At(game.PayloadOf("CODE") + 4);
        size_t block = record + 8;
        if (version >= 15) {
            int32_t position;
            std::memcpy(&position, game.data() + record + 12, 4);
            block = record + 12 + position;
        }
        // Translated once in the older layout, untouched in the newer.
        EXPECT_EQ(CodeWords(game, block, 2),
                  version >= 15 ? (std::vector<uint32_t>{0x11000000u, 0x01000000u})
                                : (std::vector<uint32_t>{0x15000100u, 0x05000000u}));
    }
}

TEST(CodeFixups, OccurrencesOutsideTheBytecodeFailTheLoad)
{
    // A chain whose first occurrence is moved onto the string offsets (read
    // long before the function chunk is walked) or onto a code record's head.
    TestBuiltinId();
    struct Case {
        const char* what;
        const char* tag;    // chunk whose first record's chain is moved
        size_t firstField;  // offset of its first-occurrence field in the payload
        bool toStrings;     // else onto the code record's position field
    };
    const Case cases[] = {
        {"a function occurrence in the string table", "FUNC", 12, true},
        {"a function occurrence on a code record", "FUNC", 12, false},
        {"a variable occurrence in the string table", "VARI", 12 + 16, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        DataFile df;
        WriteHeader(df, {});
        std::vector<Label> code = WriteCode(df, {{"f", Words({0, 0, 0, 0})}});
        df.AddChunk("STRG");  // before "VARI": its table is kept before any patch
        WriteVariables(df, {1, 1, 1, {{"fixup_stray", -1, 0, {{code[0], 0}}}}});
        WriteFunctions(df, {{"fixup_test_builtin", {{code[0], 8}}}});
        BuildOptions order;
        order.canonicalOrder = false;
        std::vector<uint8_t> image = df.Build(order);
        const Layout at(image);
        const size_t target = tc.toStrings ? at.Payload("STRG") + 4 : at.Record(0) + 12;
        // Newer functions patch the word at the occurrence, variables the word after it.
        const size_t occurrence = std::strcmp(tc.tag, "FUNC") == 0 ? target : target - 4;
        PutWord(image, at.Payload(tc.tag) + tc.firstField, uint32_t(occurrence));
        const uint32_t before = WordAt(image, target);
        ConsoleCapture log;
        LoadedGame game(image);
        EXPECT_FALSE(game.loaded);
        EXPECT_TRUE(log.debug.Contains(std::string("Bad game data in chunk \"") + tc.tag + "\"")) << log.debug.Text();
        EXPECT_EQ(game.U32At(target), before);
    }
}
