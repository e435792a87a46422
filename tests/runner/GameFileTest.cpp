// The container walk: what is logged, which chunks reach which reader, and how
// unknown tags, size mismatches and damaged chunks end the load.
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/RunHarness.h"
#include "support/TestPaths.h"

#include "datafile/ChunkWriters.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Options.h"
#include "script/ErrStreamConsole.h"
#include "script/vm/VMDisassemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace datafile;

namespace {

// Builds without canonical ordering or validation. Chunks keep the order they were added in, and
// an unknown tag such as "ZZZZ" gets into the image.
std::vector<uint8_t> Kept(DataFile& df)
{
    BuildOptions kept;
    kept.canonicalOrder = false;
    kept.validate = false;
    return df.Build(kept);
}

// Counts the chunks handed to a registered reader.
int s_spriteCalls = 0;
// Payload length of the last SPRT chunk passed to the reader.
uint32_t s_spriteLength = 0;
// Returning true reports the chunk as read successfully.
bool CountSprites(ChunkReader& chunk)
{
    ++s_spriteCalls;
    s_spriteLength = chunk.Length();
    return true;
}
int s_spriteResets = 0;
// Counts resets; the walk test expects one per load even when no SPRT chunk is read.
void ResetSprites() { ++s_spriteResets; }

int s_groupCalls = 0;
bool CountGroups(ChunkReader&)
{
    ++s_groupCalls;
    return true;
}

// The counters and registrations are process globals: SetUp zeroes the counters and TearDown
// removes the two readers so nothing leaks into the next test.
class GameFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_spriteCalls = s_groupCalls = s_spriteResets = 0;
        s_spriteLength = 0;
    }
    void TearDown() override
    {
        GameFile_RegisterChunkReader("SPRT", nullptr, nullptr);
        GameFile_RegisterChunkReader("AGRP", nullptr, nullptr);
    }
};

}  // namespace

TEST_F(GameFileTest, WalkLogsEveryChunkAndDispatchesInFileOrder)
{
    DataFile df;
    WriteHeader(df, {});
    WriteOptions(df, {});
    // An unread chunk kind: it is logged, and it also writes one debug line.
    df.AddChunk("NINE").U32(0);
    WriteCodeIdList(df, "GLOB", {3, 1});
    df.AddChunk("SPRT");  // empty: logged, never read
    WriteCodeIdList(df, "KNEN", {7});
    // Kept preserves this order, so the logged walk can be compared line by line.
    std::vector<uint8_t> image = Kept(df);

    ConsoleCapture log;
    GameFile_RegisterChunkReader("SPRT", CountSprites, ResetSprites);
    LoadedGame game(image);
    ASSERT_TRUE(game.headerPass);
    EXPECT_TRUE(game.loaded);
    EXPECT_EQ(s_spriteCalls, 0);
    // The reset hook runs once even though the empty SPRT chunk never reaches the reader.
    EXPECT_EQ(s_spriteResets, 1);

    std::vector<std::string> walk;
    for (const std::string& line : log.startup.lines)
        if (line.rfind("Process Chunk", 0) == 0 || line == "initialise everything!\n") walk.push_back(line);
    // GLOB's 12 bytes are a count plus two ids and KNEN's 8 are a count plus one id. STRG, which
    // the build adds, comes last.
    EXPECT_EQ(walk,
              (std::vector<std::string>{
                  "initialise everything!\n",
                  "Process Chunk: GEN8   176  (0.00MB)\n",
                  "Process Chunk: OPTN   64  (0.00MB)\n",
                  "Process Chunk: NINE   4  (0.00MB)\n",
                  "Process Chunk: GLOB   12  (0.00MB)\n",
                  "Process Chunk: SPRT   0  (0.00MB)\n",
                  "Process Chunk: KNEN   8  (0.00MB)\n",
                  "Process Chunk: STRG   33  (0.00MB)\n",
              }));
    EXPECT_EQ(log.debug.Text(), "Nine-slice resource type not handled yet\n");
    ASSERT_EQ(GameFile_GlobalScriptCount(), 2);
    EXPECT_EQ(GameFile_GlobalScript(0), 3);
    EXPECT_EQ(GameFile_GlobalScript(1), 1);
    // An index past the list returns -1 rather than failing.
    EXPECT_EQ(GameFile_GlobalScript(2), -1);
    ASSERT_EQ(GameFile_GameEndScriptCount(), 1);
    EXPECT_EQ(GameFile_GameEndScript(0), 7);
}

TEST_F(GameFileTest, HeaderPassLogsItsStepsAndKeepsTheStringTable)
{
    DataFile df;
    Header h;
    h.name = "Walls";
    WriteHeader(df, h);
    std::vector<Label> code = WriteCode(df, {{"main", {0, 0, 0, 0}}});
    WriteVariables(df, {1, 2, 3, {}});
    uint32_t index = df.StringIndex("hello");
    std::vector<uint8_t> image = df.Build();

    ConsoleCapture log;
    LoadedGame game(image);
    ASSERT_TRUE(game.headerPass);
    std::vector<std::string> expected = {"Get Header Information\n", "Code_Load()\n", "VARI_Load()\n", "ID_STRG\n"};
    // The header pass logs its steps first, so only the first four startup lines are compared.
    std::vector<std::string> pass(log.startup.lines.begin(), log.startup.lines.begin() + 4);
    EXPECT_EQ(pass, expected);
    EXPECT_STREQ(GameFile_String(index), "hello");
    EXPECT_EQ(GameFile_StringLength(index), 5u);
    // An index equal to the count is already past the table and gives nullptr.
    EXPECT_EQ(GameFile_String(GameFile_StringCount()), nullptr);
    EXPECT_TRUE(GameFile_HasCode());
    EXPECT_EQ(GameFile_CodeCount(), 1u);
    // The word 4 bytes into the code record equals 4, the size of the 4-byte body written above.
    EXPECT_EQ(game.U32At(GameFile_CodeRecord(0) + 4), 4u);
    EXPECT_EQ(GameFile_VariableWords(), 3u);
    EXPECT_STREQ(g_GameInfo.name, "Walls");
}

TEST_F(GameFileTest, UnknownTagIsLoggedTheWalkGoesOnAndTheLoadFails)
{
    DataFile df;
    WriteHeader(df, {});
    df.AddChunk("ZZZZ").U32(1);
    WriteCodeIdList(df, "GLOB", {5});
    ConsoleCapture log;
    LoadedGame game(Kept(df));
    EXPECT_TRUE(game.headerPass);
    EXPECT_FALSE(game.loaded);
    // The number is the tag's four bytes read as one word: 'Z' is 0x5A, so 0x5A5A5A5A =
    // 1515870810.
    EXPECT_EQ(log.debug.Text(), "unknown Chunk ZZZZ:1515870810\n");
    EXPECT_EQ(GameFile_GlobalScriptCount(), 1) << "chunks after the unknown one are still read";
}

TEST_F(GameFileTest, SizeMismatchReadsNoChunkButSucceeds)
{
    DataFile df;
    WriteHeader(df, {});
    WriteCodeIdList(df, "GLOB", {5});
    std::vector<uint8_t> image = df.Build();
    // The total length field no longer matches the image size. The load reports success, but it
    // processes no chunk and leaves no header.
    image.push_back(0);  // one byte more than the length field says
    ConsoleCapture log;
    LoadedGame game(image);
    EXPECT_TRUE(game.headerPass);
    EXPECT_TRUE(game.loaded);
    EXPECT_FALSE(log.startup.Contains("Process Chunk"));
    EXPECT_FALSE(log.startup.Contains("Get Header Information"));
    EXPECT_EQ(GameFile_GlobalScriptCount(), 0);
    EXPECT_EQ(g_GameHeader, nullptr);
}

TEST_F(GameFileTest, FormTagIsNotRequired)
{
    DataFile df;
    WriteHeader(df, {});
    std::vector<uint8_t> image = df.Build();
    EXPECT_TRUE(GameFile_HasFormTag(image.data(), static_cast<uint32_t>(image.size())));
    // The tag check accepts the built image's tag and the reversed "MROF" but rejects "WXYZ". The
    // load below still succeeds with the rejected tag, because loading does not depend on this
    // check.
    std::memcpy(image.data(), "MROF", 4);
    EXPECT_TRUE(GameFile_HasFormTag(image.data(), static_cast<uint32_t>(image.size())));
    std::memcpy(image.data(), "WXYZ", 4);
    EXPECT_FALSE(GameFile_HasFormTag(image.data(), static_cast<uint32_t>(image.size())));
    LoadedGame game(image);
    EXPECT_TRUE(game.loaded);
    EXPECT_NE(g_GameHeader, nullptr);
}

TEST_F(GameFileTest, UnregisteredChunksAreKeptRegisteredOnesAreRead)
{
    DataFile df;
    WriteHeader(df, {});
    Options withGroups;
    withGroups.flags |= kOptionAudioGroups;
    df.AddChunk("SPRT").U32(42);
    df.AddChunk("SHDR").U64(9);
    df.AddChunk("AGRP").U32(1);
    {
        // This build has no options chunk, so the audio-groups flag is off and AGRP is neither
        // kept nor read.
        LoadedGame game(df.Build());
        ASSERT_TRUE(game.loaded);
        const GameChunk* shaders = GameFile_KeptChunk("SHDR");
        ASSERT_NE(shaders, nullptr);
        EXPECT_EQ(shaders->length, 8u);
        // The kept chunk points into the loaded image at the payload's own offset, not at a copy.
        EXPECT_EQ(shaders->payload, game.data() + game.PayloadOf("SHDR"));
        EXPECT_NE(GameFile_KeptChunk("SPRT"), nullptr);
        EXPECT_EQ(GameFile_KeptChunk("AGRP"), nullptr) << "audio groups are off";
        EXPECT_EQ(GameFile_KeptChunk("NOPE"), nullptr);
    }
    GameFile_RegisterChunkReader("SPRT", CountSprites, nullptr);
    GameFile_RegisterChunkReader("AGRP", CountGroups, nullptr);
    // Registration is refused for the header tag and for a tag the loader does not know.
    EXPECT_FALSE(GameFile_RegisterChunkReader("GEN8", CountSprites, nullptr)) << "the header has its own reader";
    EXPECT_FALSE(GameFile_RegisterChunkReader("XXXX", CountSprites, nullptr));
    // The options go in after the first build, so only the second image carries the audio-groups
    // flag.
    WriteOptions(df, withGroups);
    LoadedGame game(df.Build());
    ASSERT_TRUE(game.loaded);
    EXPECT_EQ(s_spriteCalls, 1);
    EXPECT_EQ(s_spriteLength, 4u);
    EXPECT_EQ(GameFile_KeptChunk("SPRT"), nullptr);
    EXPECT_EQ(s_groupCalls, 1);
}

TEST_F(GameFileTest, DamagedChunksFailTheLoadNamingTheChunk)
{
    auto build = [] {
        DataFile df;
        WriteHeader(df, {});
        WriteLanguages(df, {0, {"greeting"}, {{"English", "GB", {"Hello"}}}});
        WriteCodeIdList(df, "GLOB", {1, 2});
        WriteTexturePageEntries(df, {{}});
        return df.Build();
    };
    // Returns the payload offset of the first chunk with this tag, or 0 if there is none.
    auto payload = [](const std::vector<uint8_t>& image, const char* tag) {
        for (size_t at = 8; at + 8 <= image.size();) {
            uint32_t length;
            std::memcpy(&length, image.data() + at + 4, 4);
            if (std::memcmp(image.data() + at, tag, 4) == 0) return at + 8;
            at += 8 + length;
        }
        return size_t(0);
    };
    auto put = [](std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };

    std::vector<uint8_t> base = build();
    struct Damage {
        const char* what;
        const char* tag;
        size_t field;
        uint32_t value;
        const char* message;
    };
    const Damage damages[] = {
        {"language entry name outside the file", "LANG", 12, 0x7FFFFFF0,
         "Bad game data in chunk \"LANG\": a string offset"},
        {"language count too large", "LANG", 4, 0x40000000, "Bad game data in chunk \"LANG\": a count of"},
        {"script count too large", "GLOB", 0, 0xFFFFFFFF, "Bad game data in chunk \"GLOB\": a count of"},
        {"page entry outside the file", "TPAG", 4, 0xFFFFFFF0, "Bad game data in chunk \"TPAG\""},
        {"header name outside the file", "GEN8", 40, 0x80000000, "Bad game data in chunk \"GEN8\": a string offset"},
        {"string entry outside the file", "STRG", 4, 0xFFFFFFFC, "Bad game data in chunk \"STRG\""},
        {"chunk longer than the file", "GLOB", size_t(-4), 0x10000, "Bad game data: chunk \"GLOB\" at offset"},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> image = base;
        put(image, payload(image, d.tag) + d.field, d.value);
        ConsoleCapture log;
        LoadedGame game(image);
        // Depending on the chunk, the damage may be caught in the header pass or in the full load;
        // either one failing is enough.
        EXPECT_FALSE(game.headerPass && game.loaded) << d.what;
        EXPECT_TRUE(log.debug.Contains(d.message)) << d.what << ": " << log.debug.Text();
    }

    // A string whose text ends before its stated length is refused like one
    // that runs past it: the length and the C string must give one text.
    std::vector<uint8_t> image = base;
    const std::string text = "greeting";
    auto at = std::search(image.begin(), image.end(), text.begin(), text.end());
    ASSERT_NE(at, image.end());
    // Writing a NUL at index 3 leaves the C string "gre" (3 bytes) while the stated length stays
    // 8. STRG is read in the header pass, so that pass is what fails.
    at[3] = 0;
    ConsoleCapture log;
    LoadedGame game(image);
    EXPECT_FALSE(game.headerPass);
    EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"STRG\": string ")) << log.debug.Text();
    EXPECT_TRUE(log.debug.Contains(" does not end where its length says")) << log.debug.Text();
}

TEST_F(GameFileTest, GameDataPointerBoundsAreInclusive)
{
    DataFile df;
    WriteHeader(df, {});
    LoadedGame game(df.Build());
    const uint8_t* base = game.data();
    EXPECT_TRUE(IsGameDataPointer(base));
    // The upper bound is inclusive: base + size, one past the last byte, still counts as game
    // data.
    EXPECT_TRUE(IsGameDataPointer(base + game.size()));
    EXPECT_FALSE(IsGameDataPointer(base + game.size() + 1));
    EXPECT_FALSE(IsGameDataPointer(base - 1));
    UnloadGameData();
    // Once the image is unloaded, even its old start address no longer counts.
    EXPECT_FALSE(IsGameDataPointer(base));
}

TEST_F(GameFileTest, ReadsTheFileFromDisk)
{
    std::string path = kiln::test::ScratchPath("gamefile.win");
    DataFile df;
    WriteHeader(df, {});
    std::vector<uint8_t> image = df.Build();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    ConsoleCapture log;
    // Only the read is checked here; the test then runs the header pass and the full load on the
    // read image itself.
    ASSERT_TRUE(GameFile_ReadFile(path.c_str()));
    EXPECT_EQ(log.startup.lines,
              (std::vector<std::string>{"Reading File " + path + "\n",
                                        "Loaded File " + path + "(" + std::to_string(image.size()) + ")\n",
                                        "IFF wad found\n"}));
    ASSERT_EQ(g_GameImageState.size, image.size());
    EXPECT_EQ(std::memcmp(g_GameImageState.image, image.data(), image.size()), 0);
    EXPECT_TRUE(HeaderPass(g_GameImageState.image, g_GameImageState.size));
    EXPECT_TRUE(LoadGameData());
    UnloadGameData();
    std::remove(path.c_str());

    // The file was removed above, so this read must fail and log to output rather than to startup.
    EXPECT_FALSE(GameFile_ReadFile(path.c_str()));
    EXPECT_TRUE(log.output.Contains("FAILED to load File " + path + "\n"));
}

TEST_F(GameFileTest, DebugCompanionSitsBesideTheGameFile)
{
    char out[256];
    struct Case {
        const char* game;
        const char* companion;
    };
    const Case cases[] = {
        {"/g/data.win", "/g/data.vtdebug"},
        {"game.win", "game.vtdebug"},
        {"/g.d/game", "/g.vtdebug"},  // the last '.' of the whole path
    };
    for (const Case& tc : cases) {
        // Everything from the last '.' of the whole path is replaced. In "/g.d/game" that dot is
        // in the directory, so the file name is dropped.
        ASSERT_TRUE(GameFile_DebugCompanionPath(tc.game, out, sizeof(out))) << tc.game;
        EXPECT_STREQ(out, tc.companion);
    }
    EXPECT_FALSE(GameFile_DebugCompanionPath("/g/game", out, sizeof(out)));

    // A companion with a debug-entry map: code 0 -> entry 1, code 1 -> entry 0 (offset 0: none).
    std::string base = kiln::test::ScratchPath("companion");
    DataFile df;
    Chunk& dbgi = df.AddChunk("DBGI");
    // A map of 3 code indices (to entries 1, 0 and 9), then a list of 2 entry offsets: 0 for none,
    // and a reference to the marker placed right after. That gives 6 words + reference + marker =
    // 32 bytes, the logged length.
    dbgi.U32(3);
    dbgi.U32(1);
    dbgi.U32(0);
    dbgi.U32(9);  // outside the entry list
    dbgi.U32(2);
    dbgi.U32(0);
    Label entry = df.NewLabel();
    dbgi.Ref(entry);
    dbgi.Place(entry);
    dbgi.U32(0xC0DE);
    BuildOptions companion;
    // A companion has no header and its tag is not a game-chunk tag, so the builder has to be told
    // to accept both.
    companion.requireHeader = false;
    companion.allowUnknownTags = true;
    std::vector<uint8_t> image = df.Build(companion);
    FILE* f = std::fopen((base + ".vtdebug").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);

    ConsoleCapture log;
    // Given the game's path; the companion is found beside it by the path rule tested above.
    ASSERT_TRUE(GameFile_LoadDebugCompanion((base + ".win").c_str()));
    EXPECT_TRUE(log.startup.Contains("Process Chunk: DBGI   32\n"));
    const uint8_t* e = DebugInfo_GetCodeEntry(0);
    ASSERT_NE(e, nullptr);
    uint32_t marker;
    std::memcpy(&marker, e, 4);
    EXPECT_EQ(marker, 0xC0DEu);
    EXPECT_EQ(DebugInfo_GetCodeEntry(1), nullptr) << "offset 0";
    EXPECT_EQ(DebugInfo_GetCodeEntry(2), nullptr) << "entry index outside the list";
    EXPECT_EQ(DebugInfo_GetCodeEntry(3), nullptr) << "code index outside the map";
    EXPECT_EQ(DebugInfo_GetCodeEntry(-1), nullptr);
    UnloadGameData();
    // Unloading the game also clears the companion's map.
    EXPECT_EQ(DebugInfo_GetCodeEntry(0), nullptr);
    std::remove((base + ".vtdebug").c_str());
}

TEST_F(GameFileTest, LoadedStringsReachTheBytecodeListing)
{
    DataFile df;
    WriteHeader(df, Header{});
    uint32_t index = df.StringIndex("hello");
    LoadedGame game(df.Build());
    ASSERT_TRUE(game.headerPass);
    const uint32_t pushString[] = {0xC0060000u, index, 0xC0060000u, index + 100};  // push.s, twice
    TErrStreamConsole listing;
    // Returns the offset of the next instruction, where the second push.s begins.
    int32_t next =
        VM_DisassembleInstruction("test", reinterpret_cast<const uint8_t*>(pushString), sizeof pushString, 0, &listing);
    VM_DisassembleInstruction("test", reinterpret_cast<const uint8_t*>(pushString), sizeof pushString, next, &listing);
    const std::string text = listing.GetText();
    EXPECT_NE(text.find("push.s    \"hello\"\n"), std::string::npos) << text;
    // An index 100 past the table is shown as an empty string rather than refused.
    EXPECT_NE(text.find("push.s    \"\"\n"), std::string::npos) << "an index past the table: " << text;
}

// The global scripts a game lists are its own: a game that lists none runs
// none, whatever the game loaded before it listed.
TEST_F(GameFileTest, TheGlobalScriptsOfOneGameDoNotRunInTheNext)
{
    {
        DataFile df;
        WriteHeader(df, {});
        WriteCodeIdList(df, "GLOB", {1});
        // The earlier game lists 1 as its global script and is unloaded when this block ends.
        LoadedGame earlier(Kept(df));
        ASSERT_TRUE(earlier.loaded);
    }
    kiln::test::RunHarness run;
    int ran = 0;
    // The handler set under 1, the id the earlier game listed, must not run, because the harness
    // game lists no global scripts.
    run.Set(1, [&](CInstance*, CInstance*) { ++ran; });
    kiln::test::HarnessGame game;
    game.objects.push_back(kiln::test::Object("oThing"));
    game.rooms.push_back(kiln::test::HarnessRoom{});
    ASSERT_TRUE(run.Start(game));
    EXPECT_EQ(ran, 0);
    run.End();
}
