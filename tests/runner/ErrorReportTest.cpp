// Showing errors: the dialog's text and when it is offered, the fatal path,
// the report of an uncaught error ending a run, crash dumps, and the
// debug_event builtin with its resource report.
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/FontFixtures.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "support/TestPaths.h"

#include "core/BuiltinArgs.h"
#include "core/ErrorShow.h"
#include "core/GC.h"
#include "core/GameChunk.h"
#include "core/GameRules.h"
#include "core/VTObject.h"
#include "data/DsPool.h"
#include "datafile/AssetWriters.h"
#include "graphics/Font.h"
#include "host/HostCrash.h"
#include "particles/Particles.h"
#include "runner/ErrorReport.h"
#include "runner/HighScore.h"
#include "runner/ProgramPaths.h"
#include "script/DebugBuiltins.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "script/vm/VMExec.h"
#include "world/CameraManager.h"
#include "world/Event.h"
#include "world/LayerManager.h"
#include "world/MotionGrid.h"
#include "world/ParticleElements.h"
#include "world/PerformEvent.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::Object;
using kiln::test::On;
using kiln::test::RunHarness;

// Every dialog text starts with a CRLF, 43 underscores and another CRLF. A tab after "a" becomes
// seven spaces. A CR and an LF in either order, or two of the same, make one CRLF.
TEST(ErrorReportTest, TheDialogTextFoldsTabsAndLineBreaks)
{
    const std::string head = "\r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* message;
        std::string shown;
    };
    const Case cases[] = {
        {"a\tb\n\nc", "a       b\r\nc"},  // two LF are one break
        {"one\r\ntwo", "one\r\ntwo"},    {"one\n\rtwo", "one\r\ntwo"},
        {"one\r\rtwo", "one\r\ntwo"},    {"one\n\n\ntwo", "one\r\n\r\ntwo"},  // a third starts the next break
        {"trailing\n", "trailing\r\n"},  {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Error_DialogText(c.message), head + c.shown) << c.message;
}

// What the presenter was handed: the text and whether the Ignore button was offered.
struct DialogCall {
    std::string text;
    bool ignoreOffered;
};
// These are globals because RecordDialog is installed as a plain function and captures nothing.
std::vector<DialogCall> g_dialogs;
// Returned by RecordDialog: 0 lets the run go on, and 1 is Abort.
int g_answer = 0;
int g_inputClears = 0;

int RecordDialog(const char* text, bool showIgnore)
{
    g_dialogs.push_back({text, showIgnore});
    return g_answer;
}

class ErrorShowTest : public ::testing::Test {
protected:
    // Each test starts with a reset run and with dialogs and input clears routed to the counters.
    // TearDown puts headless, dialogs and all-fatal back to their defaults.
    void SetUp() override
    {
        g_dialogs.clear();
        g_answer = 0;
        g_inputClears = 0;
        Error_ResetRun();
        Error_SetDialogPresenter(&RecordDialog);
        Error_SetInputClearHook([] { ++g_inputClears; });
    }
    void TearDown() override
    {
        Error_SetDialogPresenter(nullptr);
        Error_SetInputClearHook(nullptr);
        Error_SetHeadless(false);
        Error_SetDialogEnabled(true);
        Error_SetAllFatal(false);
        Error_ResetRun();
        // Abort and fatal cases set PendingRoom to quit, so it is reset for the next test.
        PendingRoom = ROOM_PENDING_NONE;
    }
    ConsoleCapture console;
};

TEST_F(ErrorShowTest, AnIgnoredErrorLetsTheRunGoOnAndAbortEndsIt)
{
    // A non-fatal error offers Ignore, and with answer 0 the run goes on. The message is logged,
    // kept as the last error, and input is cleared once.
    Error_Show("first", false);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_TRUE(g_dialogs[0].ignoreOffered);
    EXPECT_FALSE(g_ErrorShowState.fatalLatch);
    EXPECT_EQ(PendingRoom, ROOM_PENDING_NONE);
    EXPECT_EQ(console.output.lines, std::vector<std::string>{"ERROR!!! :: first\n"});
    EXPECT_STREQ(RValue_GetCString(&g_ErrorShowState.last), "first");
    EXPECT_TRUE(g_ErrorShowState.occurred);
    EXPECT_EQ(g_inputClears, 1);

    // Abort latches the run as ended and requests the quit through PendingRoom.
    g_answer = 1;  // Abort
    Error_Show("second", false);
    EXPECT_TRUE(g_ErrorShowState.fatalLatch);
    EXPECT_EQ(PendingRoom, ROOM_PENDING_QUIT);
    // Latched: later errors are dropped.
    Error_Show("third", true);
    EXPECT_EQ(g_dialogs.size(), 2u);
    EXPECT_STREQ(RValue_GetCString(&g_ErrorShowState.last), "second");
}

TEST_F(ErrorShowTest, WhichErrorsShowTheDialogAndWithWhichButtons)
{
    struct Case {
        bool headless;
        bool dialogEnabled;
        bool allFatal;
        bool fatal;
        int dialogs;         // shown
        bool ignoreOffered;  // when shown
        bool endsTheRun;
    };
    const Case cases[] = {
        {false, true, false, false, 1, true, false},   {false, true, false, true, 1, false, true},
        {false, true, true, false, 1, false, true},     // every error fatal: no Ignore, and the run ends
        {false, false, false, false, 0, false, false},  // "-noerrors"
        {true, true, false, true, 0, false, true},      // "-headless": never a dialog
    };
    for (const Case& c : cases) {
        g_dialogs.clear();
        // Reset per case, or the latch from an earlier case would drop this one's error.
        Error_ResetRun();
        PendingRoom = ROOM_PENDING_NONE;
        Error_SetHeadless(c.headless);
        Error_SetDialogEnabled(c.dialogEnabled);
        Error_SetAllFatal(c.allFatal);
        Error_Show("message", c.fatal);
        // ASSERT rather than EXPECT, so g_dialogs[0] is never read when no dialog was shown.
        ASSERT_EQ(static_cast<int>(g_dialogs.size()), c.dialogs);
        if (c.dialogs > 0) {
            EXPECT_EQ(g_dialogs[0].ignoreOffered, c.ignoreOffered);
        }
        EXPECT_EQ(g_ErrorShowState.fatalLatch, c.endsTheRun);
        EXPECT_EQ(PendingRoom, c.endsTheRun ? ROOM_PENDING_QUIT : ROOM_PENDING_NONE);
    }
}

TEST(ErrorReportHeadlineTest, TheHeadlineNamesWhereTheCodeRan)
{
    char buffer[512];
    {
        // An object index of −1 names no object, so the headline shows "<undefined>".
        EventStateScope state(-1, EVENT_CREATE, 0);
        ErrorReport_Headline(buffer, sizeof buffer, "boom");
        EXPECT_STREQ(buffer, "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nboom");
    }
    {
        // Event −2 is reported as the room's creation code, and the report is fatal.
        EventStateScope state(-1, -2, -1);
        ErrorReport_Headline(buffer, sizeof buffer, "boom");
        EXPECT_STREQ(buffer, "FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n");
    }
    {
        // Read when the event is −1; it is reset afterwards so later headlines do not report a
        // shader.
        g_ShaderErrorState.name = "shWave";
        g_ShaderErrorState.fragmentStage = true;
        EventStateScope state(-1, -1, -1);
        ErrorReport_Headline(buffer, sizeof buffer, "bad");
        EXPECT_STREQ(buffer, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: shWave\n\n\nbad\n");
        g_ShaderErrorState = ShaderErrorState{};
    }
    // A report cut to the buffer, never past it.
    ErrorReport_Headline(buffer, 8, "boom");
    EXPECT_EQ(std::string(buffer).size(), 7u);
}

// A headless run whose Create event adds a high score and then raises an
// error it does not catch: the report and the console line, no dialog, exit
// code 1, and the run ended through its shutdown: the high-score table it
// changed is written, and the room and its instances are gone.
TEST(ErrorReportTest, AnUncaughtErrorEndsTheRunThroughItsShutdownWithExitCodeOne)
{
    // Statics, so that the captureless lambdas can reach them.
    static std::string s_saveArea;
    static int s_dialogs = 0;
    s_dialogs = 0;
    // Counts dialogs; the headless run must show none.
    Error_SetDialogPresenter([](const char*, bool) -> int {
        ++s_dialogs;
        return 0;
    });
    RunHarness run;
    // Code slot 0, which On(EVENT_CREATE, 0, 0) names as the Create action. The save prefix is
    // taken during the run so the file can be found after it.
    run.Set(0, [](CInstance*, CInstance*) {
        s_saveArea = GetSavePrePend();
        HighScore_Add("ended", 77);
        RuntimeError("the thing went %s", "wrong");
    });
    HarnessGame game;
    game.objects.push_back(Object("oBoom", {On(EVENT_CREATE, 0, 0)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    // Start reports failure because Create raised the error. End then gives the exit code, 1.
    EXPECT_FALSE(run.Start(game, {"-headless"}));
    EXPECT_EQ(run.End(), 1);
    Error_SetDialogPresenter(nullptr);
    EXPECT_EQ(s_dialogs, 0);
    // Ninety-two '#' frame the report on its console line.
    const std::string rule(92, '#');
    EXPECT_TRUE(run.Console().output.Contains("ERROR!!! :: " + rule +
                                              "\nERROR in\naction number 1\nof Create Event\nfor object oBoom:\n\n\nthe "
                                              "thing went wrong\n" + rule + "\n"))
        << run.Console().output.Text();
    EXPECT_EQ(g_World.room, nullptr);
    ASSERT_FALSE(s_saveArea.empty());
    const std::string scores = s_saveArea + "hiscore.dat";
    std::ifstream file(scores, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("ended"), std::string::npos) << "the table the run changed was saved at shutdown";
    // Removed so that no later run finds this score table.
    std::remove(scores.c_str());
}

// With frames to run, none runs after the error, and the run's end leaves
// runtime errors raised again for the next run in the same process.
TEST(ErrorReportTest, NoFrameRunsAfterAnUncaughtErrorAndTheNextRunRaisesErrorsAgain)
{
    // A thrown text, not an error struct: every copy the report made of it
    // is released as the run ends.
    static RValue s_text = RValue_Undefined();
    // Static so that the captureless lambda can throw it. Its own reference is the only one that
    // must be left after the run.
    RValue_SetString(&s_text, "thrown in Create");
    {
        RunHarness run;
        // A thrown string value rather than a RuntimeError.
        run.Set(0, [](CInstance*, CInstance*) { throw VTKSNException(s_text); });
        // Slot 1 is the Step action; reaching it fails the test.
        run.Set(1, [](CInstance*, CInstance*) { ADD_FAILURE() << "a step ran after the error"; });
        HarnessGame game;
        game.objects.push_back(Object("oBoom", {On(EVENT_CREATE, 0, 0), On(EVENT_STEP, 0, 1)}));
        game.rooms.push_back(HarnessRoom{});
        game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
        EXPECT_FALSE(run.Start(game));
        EXPECT_EQ(run.Step(3), 0);
        EXPECT_EQ(run.End(), 1);
        EXPECT_TRUE(run.Console().output.Contains("ERROR!!! :: thrown in Create\n")) << run.Console().output.Text();
    }
    // 1: only s_text's own reference remains, so every copy made by the report was released.
    EXPECT_EQ(s_text.str->refCount, 1);
    RValue_Free(&s_text);
    // In the next run, runtime errors are raised again and not swallowed.
    EXPECT_EQ(testsupport::ErrorOf([] { RuntimeError("raised"); }), "raised");
}

// The instances that run camera and layer scripts belong to the internal
// object type. A run ended by an error has no game end, which releases them
// with the room; left behind at shutdown they would outlive that type, and
// the next collection in the process would sweep them through freed memory.
TEST(ErrorReportTest, AnUncaughtErrorLeavesNoScriptHostBehindTheObjectTypes)
{
    {
        RunHarness run;
        run.Set(0, [](CInstance*, CInstance*) {
            // The layer script host is made during Create, just before the error ends the run.
            CLayerManager::EnsureScriptHost();
            RuntimeError("stop");
        });
        HarnessGame game;
        game.objects.push_back(Object("oBoom", {On(EVENT_CREATE, 0, 0)}));
        game.rooms.push_back(HarnessRoom{});
        game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
        EXPECT_FALSE(run.Start(game));
        // Both hosts exist before End, so their absence afterwards comes from the shutdown.
        ASSERT_NE(CCameraManager::ScriptInstance(), nullptr) << "made as the room started";
        ASSERT_NE(CLayerManager::ScriptHost(), nullptr);
        EXPECT_EQ(run.End(), 1);
    }
    EXPECT_EQ(CCameraManager::ScriptInstance(), nullptr);
    EXPECT_EQ(CLayerManager::ScriptHost(), nullptr);
    GC_CollectAll();
}

// The dump files of a directory.
std::vector<std::string> Dumps(const std::string& dir)
{
    // Collects the names ending in ".dmp" that have something before the suffix. A directory that
    // cannot be opened gives an empty list.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// Faults with a script frame on the stack, dumps going to the directory.
void CrashInto(const std::string& dir)
{
    static ScriptFrame frame{nullptr, "ksn_Script_crasher", 12};
    *g_NativeCodeState.frameChain = &frame;
    ErrorReport_Install();  // the runner writes the script stack
    // The trailing '/' is accepted; the dump path test shows a separator is never doubled.
    HostCrash_SetDumpDirectory((dir + "/").c_str());
    HostCrash_Install(true, false);
    // The fault is raised in the death-test child, and the handler ends that process.
    std::raise(SIGSEGV);
}

TEST(CrashDumpDeathTest, AFaultWritesOneDumpAndEndsWithExitCodeOne)
{
    // Old dumps are removed first so that exactly one new dump can be counted.
    const std::string dir = kiln::test::ScratchDir() + "/crash-dumps";
    mkdir(dir.c_str(), 0755);
    for (const std::string& name : Dumps(dir))
        std::remove((dir + "/" + name).c_str());
    EXPECT_EXIT(CrashInto(dir), ::testing::ExitedWithCode(1), "");
    const std::vector<std::string> dumps = Dumps(dir);
    ASSERT_EQ(dumps.size(), 1u);
    // 36 characters of name plus ".dmp".
    EXPECT_EQ(dumps[0].size(), 36u + 4u);  // <uuid>.dmp
    std::ifstream in(dir + "/" + dumps[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Signal: SIGSEGV"), std::string::npos);
    EXPECT_NE(text.find("Native backtrace:"), std::string::npos);
    EXPECT_NE(text.find("Script call stack:\nksn_Script_crasher (line 12)\n"), std::string::npos);
}

TEST(CrashDumpTest, TheDumpPathIgnoresATrailingSeparatorAndEachDumpGetsANewName)
{
    // All three spellings of the directory give the same prefix and a 40-character name, and each
    // call makes a new name.
    HostCrash_SetDumpDirectory("/var/tmp/dumps/");
    const std::string withSlash = HostCrash_DumpPath();
    HostCrash_SetDumpDirectory("/var/tmp/dumps\\");
    const std::string withBackslash = HostCrash_DumpPath();
    HostCrash_SetDumpDirectory("/var/tmp/dumps");
    const std::string without = HostCrash_DumpPath();
    const std::string prefix = "/var/tmp/dumps/";
    for (const std::string& path : {withSlash, withBackslash, without}) {
        EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        EXPECT_EQ(path.size(), prefix.size() + 40) << path;
    }
    EXPECT_NE(withSlash, without);
    // A long directory is kept whole.
    const std::string longDir = "/" + std::string(600, 'd');
    HostCrash_SetDumpDirectory(longDir.c_str());
    EXPECT_EQ(std::string(HostCrash_DumpPath()).compare(0, longDir.size(), longDir), 0);
    // Unsets the directory so later dumps use the default.
    HostCrash_SetDumpDirectory(nullptr);
}

// ---------------------------------------------------------------- debug_event

RValue DebugEvent(const char* command)
{
    // Wraps the command as a string argument and frees it after the call. The caller frees the
    // result.
    RValue text = RValue_Undefined();
    RValue_SetString(&text, command);
    RValue result = testsupport::CallByName("debug_event", 1, &text);
    RValue_Free(&text);
    return result;
}

class DebugEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registers the two builtins these tests call by name, and installs the runner's error
        // report.
        static const BuiltinRow rows[] = {{"debug_event", debug_event, 1},
                                          {"show_debug_overlay", show_debug_overlay, 1}};
        Builtin_AddRows(rows);
        ErrorReport_Install();
    }
    void TearDown() override
    {
        // Puts back the flags the commands change, so later tests start from the defaults.
        g_DebugBuiltinsState.vmTrace = false;
        g_VMExecState.badRefsIgnore = false;
        GC_RequestMultithreaded(true);
        Error_SetBreakOnError(false);
    }
};

TEST_F(DebugEventTest, CommandsMatchByTheirLeadingCharacters)
{
    struct Case {
        const char* text;
        bool* flag;
        bool expected;
    };
    const Case cases[] = {
        {"VMTraceOn", &g_DebugBuiltinsState.vmTrace, true},
        {"VMTraceOnAndMore", &g_DebugBuiltinsState.vmTrace, true},
        {"VMTraceOff", &g_DebugBuiltinsState.vmTrace, false},
        {"VMBadRefsIgnore", &g_VMExecState.badRefsIgnore, true},
        {"VMBadRefsCrash", &g_VMExecState.badRefsIgnore, false},
    };
    // Each flag is set to the opposite first, so only the command can bring it to the expected
    // value.
    for (const Case& c : cases) {
        *c.flag = !c.expected;
        RValue result = DebugEvent(c.text);
        EXPECT_EQ(*c.flag, c.expected) << c.text;
        RValue_Free(&result);
    }
    // "MultithreadGCOf" is as far as "MultithreadGCOff" is compared.
    RValue off = DebugEvent("MultithreadGCOf");
    RValue_Free(&off);
    RValue on = DebugEvent("MultithreadGCOn");
    RValue_Free(&on);
    RValue brk = DebugEvent("BreakOnError");
    EXPECT_TRUE(Error_BreakOnError());
    RValue_Free(&brk);
}

TEST_F(DebugEventTest, DumpMemoryMatchesOnSixCharactersAndFillsTheResult)
{
    ConsoleCapture console;
    // Six characters are enough for the memory dump, which returns an object with totalUsed and
    // logs the total.
    RValue result = DebugEvent("DumpMe");
    ASSERT_EQ(result.Kind(), KIND_OBJECT);
    const RValue* used = result.obj->FindOwnMember(Variable_FindName("totalUsed"));
    ASSERT_NE(used, nullptr);
    EXPECT_GT(used->val, 0);
    EXPECT_TRUE(console.output.Contains("Total memory used = "));
    RValue_Free(&result);

    // With too few characters no command runs, and the object has no totalUsed.
    RValue unknown = DebugEvent("DumpM");  // five characters: no command
    ASSERT_EQ(unknown.Kind(), KIND_OBJECT);
    EXPECT_EQ(unknown.obj->FindOwnMember(Variable_FindName("totalUsed")), nullptr);
    RValue_Free(&unknown);
}

TEST_F(DebugEventTest, ResourceCountsListsTheTablesAndLeavesInstancesOutWithoutARoom)
{
    ConsoleCapture console;
    // One map and one MP grid stay alive; the second grid leaves only an empty slot.
    const int32_t map = DsMap_CreateFromPairs(0);
    MPGrid_Create(0, 0, 2, 2, 8, 8);
    MPGrid_Destroy(MPGrid_Create(0, 0, 2, 2, 8, 8));  // an empty slot counts in the table size only
    RValue result = DebugEvent("ResourceCounts");
    const std::vector<std::string> expected = {"Resource Counts\n",
                                               "DS Lists: 0\n",
                                               "DS Maps: 1\n",
                                               "DS Queues: 0\n",
                                               "DS Grids: 0\n",
                                               "DS Priority: 0\n",
                                               "DS Stacks: 0\n",
                                               "MP Grids: 1\n",
                                               "Sprites: 0\n",
                                               "Surfaces: 0\n",
                                               "Paths: 0\n",
                                               "Buffers: 0\n",
                                               "Fonts: 0\n",
                                               "Rooms: 0\n",
                                               "Timelines: 0\n",
                                               "Audio Emitters: 0\n",
                                               "Particle Systems: 0\n",
                                               "Particle Types: 0\n",
                                               "Particle Emitters: 0\n"};
    // Without a room, no Instances line is printed.
    EXPECT_EQ(console.debug.lines, expected);
    ASSERT_EQ(result.Kind(), KIND_OBJECT);
    const RValue* maps = result.obj->FindOwnMember(Variable_FindName("mapCount"));
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->val, 1);
    EXPECT_NE(result.obj->FindOwnMember(Variable_FindName("mapMaxIndex")), nullptr);
    EXPECT_NE(result.obj->FindOwnMember(Variable_FindName("bufferCount")), nullptr);
    const RValue* grids = result.obj->FindOwnMember(Variable_FindName("mpGridCount"));
    const RValue* gridSlots = result.obj->FindOwnMember(Variable_FindName("mpGridMaxIndex"));
    ASSERT_NE(grids, nullptr);
    ASSERT_NE(gridSlots, nullptr);
    EXPECT_EQ(grids->val, 1);
    // The slot count, 2, includes the empty slot; the live count is 1.
    EXPECT_EQ(gridSlots->val, 2);
    MPGrid_FreeAll();
    RValue_Free(&result);
    DS_DestroyMap(map);
}

TEST_F(DebugEventTest, ResourceCountsCountsTheParticleSystemsTypesAndEmittersInUse)
{
    // Reset so that the counts start from none.
    Particles_Reset();
    const int32_t first = ParticleSystem_Create(-1, true);
    ParticleSystem_Create(-1, true);
    ParticleType_Create();
    for (int i = 0; i < 3; ++i)
        ParticleEmitter_Create(first);
    // Three emitters were made on the first system; after one is destroyed, two are left.
    ParticleEmitter_Destroy(first, 1);
    ConsoleCapture console;
    RValue result = DebugEvent("ResourceCounts");
    RValue_Free(&result);
    EXPECT_TRUE(console.debug.Contains("Particle Systems: 2\nParticle Types: 1\nParticle Emitters: 2\n"));
    Particles_Reset();
}

// The fonts line counts the fonts the table holds, not its slots: an empty
// slot of the game data and a deleted font are no fonts.
TEST_F(DebugEventTest, ResourceCountsCountsTheLiveFonts)
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    const std::vector<datafile::Label> entries =
        datafile::WriteTexturePageEntries(df, {{0, 0, 64, 32, 0, 0, 64, 32, 64, 32, 0}});
    datafile::FontRecord font = testsupport::TestFont(false);
    font.entry = entries[0];
    datafile::FontRecord other = font;
    other.name = "fnt_other";
    // Four font slots: the font, an empty slot, another font, and the font again.
    datafile::WriteFonts(df, {font, std::nullopt, other, font});
    std::vector<uint8_t> image = df.Build();
    GameChunk chunk;
    // The walk keeps the FONT chunk so that it alone can be loaded.
    GameFile_WalkChunks(image.data(), uint32_t(image.size()), [&](GameChunk& c) {
        if (std::memcmp(c.tag, "FONT", 4) == 0) chunk = c;
        return true;
    });
    Font_Init();
    ChunkReader reader(chunk);
    ASSERT_TRUE(Font_Load(reader, 17));
    // Deleting the fourth slot leaves two live fonts: the empty slot and the deleted font are not
    // counted.
    ASSERT_TRUE(Font_Delete(3));
    ConsoleCapture console;
    RValue result = DebugEvent("ResourceCounts");
    RValue_Free(&result);
    EXPECT_TRUE(console.debug.Contains("Fonts: 2\n"));
    Font_Shutdown();
}

TEST_F(DebugEventTest, ResourceCountsCountsTheRoomsInstances)
{
    RunHarness run;
    // Runs inside a Step action so that a room with its two instances exists.
    run.Set(0, [](CInstance*, CInstance*) {
        RValue result = DebugEvent("ResourceCounts");
        RValue_Free(&result);
    });
    HarnessGame game;
    game.objects.push_back(Object("oCount", {On(EVENT_STEP, 0, 0)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances = {HarnessInstance{0, 0, 0}, HarnessInstance{0, 0, 0}};
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    EXPECT_TRUE(run.Console().debug.Contains("Instances: 2\n"));
}

TEST_F(DebugEventTest, TheOverlayIsBitOneOfTheDebugFlags)
{
    // Bit 0x10 is another flag. Showing the overlay sets bit one (0x2) and hiding it clears only
    // that bit, so 0x10 is kept both times.
    g_DebugBuiltinsState.overlayFlags = 0x10;
    RValue on = RValue_Bool(true);
    testsupport::CallByName("show_debug_overlay", 1, &on);
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, 0x12u);
    RValue off = RValue_Bool(false);
    testsupport::CallByName("show_debug_overlay", 1, &off);
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, 0x10u);
    g_DebugBuiltinsState.overlayFlags = 0;
}

}  // namespace
