// The profiler's report file: its lines for a known tree, the rows merged
// and ordered, names that cannot be found, a report with nothing counted,
// cut lines; and whole runs with "-profiledump": the periodic rewrite, the
// report at exit, a file that cannot be opened, a name without a directory,
// and a game that is no debug run.
#include "support/EnvScope.h"
#include "support/RunHarness.h"
#include "support/TestPaths.h"

#include "datafile/Assembler.h"

#include "core/Profiler.h"
#include "core/ProfilerState.h"
#include "data/FileSandbox.h"
#include "host/HostClock.h"
#include "host/HostFile.h"
#include "runner/ProfilerReport.h"
#include "script/Code.h"
#include "script/Function.h"
#include "world/Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::string Pad(const std::string& text, size_t width) { return text + std::string(width > text.size() ? width - text.size() : 0, ' '); }

// A report row: the name in 50 columns, then MS/FRAME and MS/CALL in 12.
std::string Row(const std::string& name, const char* perFrame, const char* perCall, const char* callsPerFrame)
{
    return Pad(name, 50) + " " + Pad(perFrame, 12) + " " + Pad(perCall, 12) + " " + callsPerFrame;
}

// A game of one room whose instance runs bytecode: its Step event calls
// alpha() and beta(), and beta() calls alpha().
HarnessGame ScriptGame(uint8_t debugByte)
{
    HarnessGame game;
    game.header.debugByte = debugByte;
    // 30 frames a second, each waited for on the run's clock (a speed the
    // display's refresh could pace would not wait).
    game.header.gameSpeed = 30.0f;
    game.objects.push_back(kiln::test::Object("oGame", {On(EVENT_STEP, 0, 0)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 10, 10});
    game.bytecode = [](datafile::DataFile& file) {
        using datafile::VmType;
        datafile::Assembler step(file), alpha(file), beta(file);
        step.Call("ksn_Script_alpha", 0).Popz(VmType::V).Call("ksn_Script_beta", 0).Popz(VmType::V).Exit();
        alpha.PushI(1).Conv(VmType::I, VmType::V).Ret(VmType::V);
        beta.Call("ksn_Script_alpha", 0).Ret(VmType::V);
        datafile::BytecodeProgram program;
        program.maxLocals = 1;
        program.functions = {{"ksn_Object_oGame_Step_0", &step}, {"ksn_Script_alpha", &alpha}, {"ksn_Script_beta", &beta}};
        program.scripts.emplace_back(datafile::ScriptRecord{"ksn_Script_alpha", 1});
        program.scripts.emplace_back(datafile::ScriptRecord{"ksn_Script_beta", 2});
        datafile::WriteBytecode(file, program);
    };
    return game;
}

// The clock of the report tests: set by hand, far from 0.
int64_t s_now = 0;
int64_t HandClock() { return s_now; }

class ProfilerReportTest : public ::testing::Test {
protected:
    void TearDown() override { Profiler::Shutdown(); }
};

TEST_F(ProfilerReportTest, TheReportListsTheRunsTotalsAndItsCallsMergedDearestFirst)
{
    RunHarness run;
    run.Start(ScriptGame(1), {"-headless"});  // the code objects, without frames
    const std::string path = kiln::test::ScratchPath("profile.txt");
    int builtin = -1;
    ASSERT_TRUE(Function_Find("show_debug_message", &builtin));
    constexpr uint32_t kAlpha = 1, kBeta = 2, kUnknown = 999;

    Host_SetClockSource(&HandClock);
    auto at = [](int64_t micros) { s_now = 5000000000 + micros; };
    auto call = [&](uint32_t kind, uint32_t id, int64_t from, int64_t to) {
        at(from);
        Profiler::Push(kind, id);
        at(to);
        Profiler::Pop();
    };
    Profiler::Init(path.c_str(), 0, false);
    // Frame 1: in the step alpha() (2 ms), beta() calling alpha() (2 ms, 1
    // of them alpha's), a builtin (0.5 ms); the frame wait (5 ms).
    at(0);
    Profiler::BeginFrame();
    Profiler::BeginStep();
    call(PROFILER_CODE, kAlpha, 0, 2000);
    at(2000);
    Profiler::Push(PROFILER_CODE, kBeta);
    call(PROFILER_CODE, kAlpha, 2000, 3000);
    at(4000);
    Profiler::Pop();
    call(PROFILER_BUILTIN, static_cast<uint32_t>(builtin), 4000, 4500);
    at(5000);
    Profiler::EndStep();
    call(PROFILER_STAGE, PROFILER_STAGE_ROOM_SPEED_SYNC, 5000, 10000);
    at(10000);
    Profiler::EndFrame();
    // Frame 2: alpha() again (1 ms) and a code object nobody knows (0.25 ms).
    Profiler::BeginFrame();
    Profiler::BeginStep();
    call(PROFILER_CODE, kAlpha, 10000, 11000);
    call(PROFILER_CODE, kUnknown, 11000, 11250);
    at(12000);
    Profiler::EndStep();
    at(20000);
    Profiler::EndFrame();
    Profiler::DumpToFile();
    Host_SetClockSource(nullptr);

    const std::vector<std::string> expected = {
        run.GamePath() + " (Win32)",
        "",
        "Frame Count:                   2",
        "Frame total ms:                20",
        "Average frame time(ms):        10.00",
        "Average step time(ms):         3.50",
        "",
        Pad("CALL", 50) + " " + Pad("MS/FRAME", 12) + " " + Pad("MS/CALL", 12) + " CALLS/FRAME",
        Row("[DoAStep]", "3.500", "3.500", "1.000"),
        Row("[RoomSpeedSync]", "2.500", "5.000", "0.500"),
        Row("ksn_Script_alpha", "2.000", "1.333", "1.500"),  // three calls under two parents
        Row("ksn_Script_beta", "1.000", "2.000", "0.500"),
        Row("show_debug_message", "0.250", "0.500", "0.500"),
        Row("<?>", "0.125", "0.250", "0.500"),
    };
    EXPECT_EQ(Lines(path), expected);
    EXPECT_TRUE(run.Console().debug.Contains("Dumping profile data to " + path + "\n"));

    // Each report covers the run so far: nothing was reset.
    Profiler::DumpToFile();
    EXPECT_EQ(Lines(path), expected);
    run.End();
}

TEST_F(ProfilerReportTest, ARunWithNothingCountedReportsZerosRatherThanNaN)
{
    RunHarness run;
    run.Start(ScriptGame(1), {"-headless"});
    const std::string path = kiln::test::ScratchPath("empty-profile.txt");
    Profiler::Init(path.c_str(), 0, false);
    // A call begun in a frame the profiler then stopped counting: a node with
    // no call and no counted frame.
    Profiler::BeginFrame();
    Profiler::Push(PROFILER_CODE, 1);
    Profiler::SetPaused(true);
    Profiler::EndFrame();
    Profiler::DumpToFile();
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[2], "Frame Count:                   0");
    EXPECT_EQ(lines[4], "Average frame time(ms):        0.00");
    EXPECT_EQ(lines[5], "Average step time(ms):         0.00");
    EXPECT_EQ(lines[8], Row("ksn_Script_alpha", "0.000", "0.000", "0.000"));
    run.End();
}

// The report names code objects from the run-wide list: the creation code of
// a run's instances leaves it with the run, before its game's names go.
TEST_F(ProfilerReportTest, AReportNamesNoCodeOfAnEndedRun)
{
    {
        HarnessGame game = ScriptGame(1);
        game.rooms[0].instances[0].creationCode = 1;
        RunHarness run;
        ASSERT_TRUE(run.Start(game));
        run.Step(2);
        run.End();
    }
    EXPECT_EQ(Code_ListCount(), 0);
    RunHarness run;
    run.Start(ScriptGame(1), {"-headless"});
    const std::string path = kiln::test::ScratchPath("second-run.txt");
    Profiler::Init(path.c_str(), 0, false);
    Profiler::BeginFrame();
    Profiler::Push(PROFILER_CODE, 1);
    Profiler::Pop();
    Profiler::EndFrame();
    Profiler::DumpToFile();
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[8].substr(0, 17), "ksn_Script_alpha ");
    run.End();
}

TEST_F(ProfilerReportTest, ALineLongerThanTheLimitIsCut)
{
    const std::string path = kiln::test::ScratchPath("printf.txt");
    const size_t lengths[] = {0, 10, 1021, 1022, 1023, 5000};
    HostFile* file = HostFile_Open(path.c_str(), HostFileMode::Write);
    ASSERT_NE(file, nullptr);
    for (size_t length : lengths)
        Profiler_Printf(file, "%s", std::string(length, 'x').c_str());
    HostFile_Close(file);
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), std::size(lengths));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], std::string(std::min<size_t>(lengths[i], 1022), 'x')) << lengths[i];
}

TEST_F(ProfilerReportTest, PlatformNamesFollowThePlatformType)
{
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "Win32"}, {6, "Linux"}, {10, "WiiU"}, {18, "Windows UWP"}, {19, "?"}, {-1, "?"}};
    for (const auto& c : cases)
        EXPECT_STREQ(Profiler_PlatformName(c.type), c.name) << c.type;
}

// The number after "Frame Count:" in a report, -1 without one.
int FrameCountIn(const std::string& path)
{
    for (const std::string& line : Lines(path))
        if (line.rfind("Frame Count:", 0) == 0) return std::stoi(line.substr(30));
    return -1;
}

bool HasRow(const std::string& path, const std::string& name)
{
    for (const std::string& line : Lines(path))
        if (line.rfind(Pad(name, 50) + " ", 0) == 0) return true;
    return false;
}

TEST_F(ProfilerReportTest, ADumpRunRewritesTheReportEachIntervalAndOnceMoreAtExit)
{
    const std::string path = kiln::test::ScratchPath("interval.txt");
    RunHarness run;
    ASSERT_TRUE(run.Start(ScriptGame(0), {"-profiledump", path, "5"}));
    EXPECT_EQ(g_Profiler.dumpFile, path);
    const int64_t start = run.Now();
    int frames = 0;
    while (!Exists(path) && frames < 400)
        frames += run.Step();
    ASSERT_TRUE(Exists(path));
    // The first report comes after more than 5 s of frames (30 a second).
    EXPECT_GT(run.Now() - start, 5000000);
    EXPECT_GE(frames, 150);
    EXPECT_EQ(FrameCountIn(path), frames);
    for (const char* name : {"[DoAStep]", "[RoomSpeedSync]", "[HandleStep]", "ksn_Object_oGame_Step_0",
                             "ksn_Script_alpha", "ksn_Script_beta"})
        EXPECT_TRUE(HasRow(path, name)) << name;
    const std::vector<std::string> first = Lines(path);
    frames += run.Step(10);
    EXPECT_EQ(Lines(path), first);  // not before the next interval
    run.End();
    EXPECT_EQ(FrameCountIn(path), frames);
}

TEST_F(ProfilerReportTest, AnIntervalOfZeroWritesOnlyAtExit)
{
    const std::string path = kiln::test::ScratchPath("at-exit.txt");
    RunHarness run;
    ASSERT_TRUE(run.Start(ScriptGame(0), {"-profiledump", path, "0"}));
    EXPECT_EQ(run.Step(200), 200);
    EXPECT_FALSE(Exists(path));
    run.End();
    EXPECT_EQ(FrameCountIn(path), 200);
}

TEST_F(ProfilerReportTest, AFileThatCannotBeOpenedIsSaidAndProfilingGoesOn)
{
    const std::string path = kiln::test::ScratchDir() + "/no-such-directory/profile.txt";
    RunHarness run;
    ASSERT_TRUE(run.Start(ScriptGame(0), {"-profiledump", path, "1"}));
    EXPECT_EQ(run.Step(80), 80);  // more than two seconds
    EXPECT_EQ(g_Profiler.frameCount, 80);
    EXPECT_EQ(run.End(), 0);
    int failures = 0;
    const std::vector<std::string>& lines = run.Console().debug.lines;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "Dumping profile data to " + path + "\n" && lines[i + 1] == "...FAILED to open file\n")
            ++failures;
    EXPECT_GE(failures, 3);  // two intervals and the exit
    EXPECT_FALSE(Exists(path));
}

TEST_F(ProfilerReportTest, ANameWithoutADirectoryGoesToTheSaveArea)
{
    kiln::test::EnvScope env;
    const std::string dataHome = kiln::test::ScratchPath("profile-data-home");
    env.Set("XDG_DATA_HOME", dataHome.c_str());
    RunHarness run;
    ASSERT_TRUE(run.Start(ScriptGame(0), {"-profiledump", "bare-profile.txt", "0"}));
    std::string saved;
    ASSERT_EQ(LoadSave_GetSavePath(saved, "bare-profile.txt"), 0);
    ASSERT_EQ(saved.rfind(dataHome, 0), 0u) << saved;
    EXPECT_EQ(g_Profiler.dumpFile, saved);
    run.Step(3);
    run.End();
    EXPECT_EQ(FrameCountIn(saved), 3);
}

TEST_F(ProfilerReportTest, AGameThatIsNoDebugRunIsNotProfiled)
{
    const std::string path = kiln::test::ScratchPath("not-debug.txt");
    RunHarness run;
    ASSERT_TRUE(run.Start(ScriptGame(1), {"-profiledump", path, "1"}));
    EXPECT_FALSE(g_Profiler.initialised);
    run.Step(5);
    EXPECT_EQ(g_ProfilerActive, 0);
    EXPECT_TRUE(g_Profiler.nodes.empty());
    run.End();
    EXPECT_FALSE(Exists(path));
}

}  // namespace
