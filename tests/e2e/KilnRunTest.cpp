// The kiln program itself, run on data files written here, without a display.
#include "support/BytecodeGame.h"
#include "support/ModuleLogLines.h"
#include "support/RawInputStream.h"
#include "support/TestPaths.h"

#include "datafile/ChunkWriters.h"
#include "datafile/DataFileWriter.h"
#include "datafile/RoomWriter.h"
#include "world/Event.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output and error
    double seconds = 0;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs the program with the arguments and extra environment; with stopAfter
// above 0 it is sent SIGTERM (as a window manager's close) after that many
// seconds.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}, double stopAfter = 0)
{
    const std::string log = kiln::test::ScratchPath("kiln-output.txt");
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0) return outcome;
    posix_spawn_file_actions_destroy(&actions);
    if (stopAfter > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(stopAfter));
        kill(pid, SIGTERM);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.output = ReadFile(log);
    return outcome;
}

Outcome Kiln(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
             double stopAfter = 0)
{
    return RunProgram(KILN_BINARY, arguments, environment, stopAfter);
}

// A game of one room, holding one code-less instance of a code-less object.
std::vector<uint8_t> OneRoomGame(uint32_t majorVersion = 1)
{
    datafile::DataFile file;
    datafile::Header header;
    header.majorVersion = majorVersion;
    header.name = "E2EGame";
    header.roomOrder = {0};
    datafile::WriteHeader(file, header);
    datafile::ObjectType object;
    object.name = "oStill";
    datafile::WriteObjects(file, {object});
    datafile::RoomRecord room;
    room.name = "rStill";
    room.instances.push_back(datafile::RoomInstanceRecord{});
    datafile::WriteRooms(file, {room});
    return file.Build();
}

std::string WriteGame(const std::string& dir, const std::string& name, const std::vector<uint8_t>& image)
{
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    WriteFile(path, std::string(image.begin(), image.end()));
    return path;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KilnRunTest, HeadlessStartsUpAndExitsWithZero)
{
    const std::string game = WriteGame(kiln::test::ScratchPath("headless"), "data.win", OneRoomGame());
    const Outcome run = Kiln({"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "VTS Game launching. Game file: " + game + "\n")) << run.output;
    EXPECT_TRUE(Contains(run.output,
                         "**********************************.\nEntering main loop.\n"
                         "**********************************.\n"))
        << run.output;
}

TEST(KilnRunTest, FramesRunUntilTheFrameLimitAtTheRoomsSpeed)
{
    const std::string game = WriteGame(kiln::test::ScratchPath("frames"), "data.win", OneRoomGame());
    // Fifteen frames at 30 a second wait at least fourteen frame periods.
    const Outcome run = Kiln({"-game", game}, {"KILN_FRAME_LIMIT=15"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Entering main loop.")) << run.output;
    EXPECT_GE(run.seconds, 14 / 30.0 - 0.05);
}

TEST(KilnRunTest, ACloseRequestEndsTheRunCleanly)
{
    const std::string game = WriteGame(kiln::test::ScratchPath("close"), "data.win", OneRoomGame(2));
    const Outcome run = Kiln({"-game", game}, {}, 1.5);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Entering main loop.")) << run.output;
}

TEST(KilnRunTest, AMissingOrDamagedGameFileEndsWithExitCodeOne)
{
    const std::string dir = kiln::test::ScratchPath("broken");
    const std::string missing = dir + "/missing.win";
    Outcome run = Kiln({"-game", missing, "-headless"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, "Unable to find game!!: " + missing)) << run.output;
    EXPECT_FALSE(Contains(run.output, "Entering main loop.")) << run.output;

    // An unknown chunk after a sound header fails the walk.
    std::vector<uint8_t> image = OneRoomGame();
    const uint8_t unknown[] = {'Z', 'Z', 'Z', 'Z', 4, 0, 0, 0, 1, 2, 3, 4};
    image.insert(image.end(), unknown, unknown + sizeof unknown);
    const uint32_t length = static_cast<uint32_t>(image.size() - 8);
    std::memcpy(image.data() + 4, &length, 4);
    run = Kiln({"-game", WriteGame(dir, "unknown.win", image), "-headless"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "unknown Chunk ZZZZ")) << run.output;
    EXPECT_TRUE(Contains(run.output, "Failed to load the game")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Entering main loop.")) << run.output;

    // A header cut short fails the header pass.
    image = OneRoomGame();
    image.resize(40);
    const uint32_t cut = 32;
    std::memcpy(image.data() + 4, &cut, 4);
    std::memcpy(image.data() + 12, &cut, 4);
    run = Kiln({"-game", WriteGame(dir, "cut.win", image), "-headless"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Failed to load the game")) << run.output;
}

TEST(KilnRunTest, AGameWithoutRoomsSaysSoAndDoesNotRun)
{
    datafile::DataFile file;
    datafile::WriteHeader(file, datafile::Header{});
    const std::string game = WriteGame(kiln::test::ScratchPath("norooms"), "data.win", file.Build());
    const Outcome run = Kiln({"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "The game has no rooms in its room order")) << run.output;
}

// The lines of the text, in order.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Whether `wanted` appear in `lines` in this order (others may stand between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& want : wanted) {
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: \"" << want << "\"";
        ++at;
    }
    return ::testing::AssertionSuccess();
}

TEST(KilnRunTest, TheDebugLogHoldsTheStartUpStepsInOrder)
{
    const std::string dir = kiln::test::ScratchPath("debuglog");
    const std::string game = WriteGame(dir, "data.win", OneRoomGame());
    const std::string log = dir + "/debug.txt";
    const Outcome run = Kiln({"-game", game, "-headless", "-debugoutput", log});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = Lines(ReadFile(log));
    std::vector<std::string> wanted = {"Create Error Form", "*     Vanta Zazeda Runner v1.0(999)[r32908]    *",
                                       "RunnerLoadGame: " + game, "Reading File " + game, "Get Resolution"};
    const std::vector<std::string>& modules = kiln::test::ModuleLogLines();
    wanted.insert(wanted.end(), modules.begin(), modules.end());
    wanted.insert(wanted.end(),
                  {"Create Window",
                   "Init Graphics",
                   "GR_D3D_Init()",
                   "Background_InitTextures()",
                   "Sprite_InitTextures()",
                   "IO Init",
                   "Process Messages",
                   "Splash!",
                   "Start Frame",
                   "Part Create Textures",
                   "Debug Init Remote Interface",
                   "VM Init",
                   "Create Load Form",
                   "Do The Work",
                   "LoadGameData()",
                   "initialise everything!",
                   "PrepareGame()",
                   "Extension_Prepare() ",
                   "Script_Prepare() ",
                   "TimeLine_Prepare() ",
                   "Object_Prepare() ",
                   "Room_Prepare() ",
                   "InitGraphics() ",
                   "Finished PrepareGame() ",
                   "Run_Start"});
    EXPECT_TRUE(InOrder(lines, wanted));
    // Every group line once, then "Fini".
    for (const char* group : {"HighScore..", "InitPushFunctions...Vanta..", "Fini"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), group), 1) << group;
}

TEST(KilnRunTest, ExitRunsTheNamedGameInASecondPass)
{
    const std::string dir = kiln::test::ScratchPath("exit");
    const std::string first = WriteGame(dir, "first.win", OneRoomGame());
    const std::string second = WriteGame(dir, "second game.win", OneRoomGame());
    const Outcome run = Kiln({"-game", first, "-headless", "-exit", second});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const size_t one = run.output.find("VTS Game launching. Game file: " + first);
    const size_t two = run.output.find("VTS Game launching. Game file: " + second);
    ASSERT_NE(one, std::string::npos) << run.output;
    ASSERT_NE(two, std::string::npos) << run.output;
    EXPECT_LT(one, two);
    // The second pass names no further game: the process ends after it.
    EXPECT_EQ(run.output.find("VTS Game launching.", two + 1), std::string::npos);
}

TEST(KilnRunTest, OptionsIniCallsTheLibraryBesideTheGameOnly)
{
    const std::string dir = kiln::test::ScratchPath("pregraphics");
    const std::string game = WriteGame(dir, "data.win", OneRoomGame());
    WriteFile(dir + "/probe.so", ReadFile(KILN_PROBE_LIBRARY));
    const std::string called = dir + "/called.txt";
    const std::string refused = dir + "/refused.txt";
    WriteFile(dir + "/options.ini",
              "[Windows]\nPreGraphicsInitFile=probe.so\nPreGraphicsInitArg=" + called +
                  "\n[Other]\nPreGraphicsInitFile=" + std::string(KILN_PROBE_LIBRARY) +
                  "\nPreGraphicsInitArg=" + refused + "\n");
    const Outcome run = Kiln({"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(called), "called");
    EXPECT_FALSE(Exists(refused));
    EXPECT_TRUE(Contains(run.output, "PreGraphicsInitFile: refusing")) << run.output;
}

TEST(KilnRunTest, WithoutGameTheDataFileBesideTheProgramRunsAndAtFilesMove)
{
    const std::string dir = kiln::test::ScratchPath("beside");
    mkdir(dir.c_str(), 0755);
    const std::string program = dir + "/kiln";
    WriteFile(program, ReadFile(KILN_BINARY));
    chmod(program.c_str(), 0755);

    // Nothing to run: said when a window could have asked for a file, silent under "-headless".
    Outcome run = RunProgram(program, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, "No game data file")) << run.output;
    run = RunProgram(program, {"-headless"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(Contains(run.output, "No game data file")) << run.output;

    WriteGame(dir, "data.win", OneRoomGame());
    WriteFile(dir + "/sub@note.txt", "moved");
    run = RunProgram(program, {"-headless"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "VTS Game launching. Game file: " + dir + "/data.win")) << run.output;
    EXPECT_EQ(ReadFile(dir + "/sub/note.txt"), "moved");
}

// A game whose Create event is bytecode, run to its end: the program's exit
// code and what it wrote.
TEST(KilnRunTest, ABytecodeCreateEventEndsTheGame)
{
    using kiln::test::CreateEnding;
    const std::string rule(92, '#');
    const struct {
        CreateEnding ending;
        int exitCode;
        std::vector<std::string> output;
    } cases[] = {
        {CreateEnding::GameEnd, 0, {"###game_end###0\n"}},
        {CreateEnding::GameEndInScript, 3, {"###game_end###3\n"}},
        {CreateEnding::UncaughtError,
         1,
         {"ERROR!!! :: " + rule + "\nERROR in\naction number 1\nof Create Event\nfor object oBytecode:\n",
          "\nPush :: Execution Error - Variable Get 100001.never_set(", "\nat ksn_Object_oBytecode_Create_0\n",
          rule + "\n"}},
    };
    const std::string dir = kiln::test::ScratchPath("bytecode");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output[0]);
        const std::string game = WriteGame(dir, "data.win", kiln::test::CreateEndingGame(c.ending));
        // The frame limit only stops a run the game failed to end.
        const Outcome run = Kiln({"-game", game}, {"KILN_FRAME_LIMIT=300"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const std::string& part : c.output)
            EXPECT_TRUE(Contains(run.output, part)) << part << "\n" << run.output;
        EXPECT_FALSE(Contains(run.output, "script = ")) << run.output;  // traced only when asked
    }
}

TEST(KilnRunTest, TraceLogsEachBytecodeRunAndScriptCall)
{
    const std::string dir = kiln::test::ScratchPath("bytecode-trace");
    const std::string game =
        WriteGame(dir, "data.win", kiln::test::CreateEndingGame(kiln::test::CreateEnding::GameEndInScript));
    const std::vector<std::string> traced = {"script = ksn_Object_oBytecode_Create_0",
                                             "script call = ksn_Script_finish", "###game_end###3"};
    Outcome run = Kiln({"-game", game, "-trace"}, {"KILN_FRAME_LIMIT=300"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(InOrder(Lines(run.output), traced)) << run.output;
    // The "Trace" key of options.ini beside the game turns it on as well.
    WriteFile(dir + "/options.ini", "[DEFAULT]\nTrace=True\n");
    run = Kiln({"-game", game}, {"KILN_FRAME_LIMIT=300"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(InOrder(Lines(run.output), traced)) << run.output;
}

TEST(KilnRunTest, PlaybackStreamDrivesTheGameAndWinsOverRecording)
{
    const std::string dir = kiln::test::ScratchPath("playback");
    // The object ends the game in its Key Press event for Escape.
    const std::string game =
        WriteGame(dir, "data.win", kiln::test::EventEndingGame(EVENT_KEYPRESS, 27, kiln::test::CreateEnding::GameEnd));
    testsupport::RawInputScript script;
    script.MoveTo(10, 10).Steps(5).PressKey(27).Steps(1).ReleaseKey(27).Steps(5);
    ASSERT_TRUE(script.Save(dir + "/escape.raw"));
    const std::string recording = dir + "/recorded.raw";
    std::remove(recording.c_str());

    Outcome run =
        Kiln({"-game", game, "-record", recording, "-playback", dir + "/escape.raw"}, {"KILN_FRAME_LIMIT=300"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const size_t end = run.output.find("###game_end###0\n");
    EXPECT_NE(end, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("###game_end###", end + 1), std::string::npos) << run.output;  // once
    EXPECT_FALSE(Exists(recording));

    // Recorded alone, a run writes one record per step; a stream without
    // Escape leaves the game to the frame limit.
    testsupport::RawInputScript idle;
    idle.Steps(3);
    ASSERT_TRUE(idle.Save(dir + "/idle.raw"));
    run = Kiln({"-game", game, "-record", recording}, {"KILN_FRAME_LIMIT=20"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(Contains(run.output, "###game_end###")) << run.output;
    EXPECT_EQ(ReadFile(recording).size() % testsupport::kRawRecordSize, 0u);
    EXPECT_GE(ReadFile(recording).size(), size_t(10 * testsupport::kRawRecordSize));
    run = Kiln({"-game", game, "-playback", dir + "/idle.raw"}, {"KILN_FRAME_LIMIT=20"});
    EXPECT_FALSE(Contains(run.output, "###game_end###")) << run.output;
}

TEST(KilnRunTest, HeadlessReachesTheInterpretersStackOverflowReport)
{
    const std::string game = WriteGame(kiln::test::ScratchPath("bytecode-overflow"), "data.win",
                                       kiln::test::CreateEndingGame(kiln::test::CreateEnding::RunawayRecursion));
    Outcome run = Kiln({"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Stack Overflow detected!!! exiting...\n")) << run.output;
    EXPECT_TRUE(Contains(run.output, "Stack overflow detected - ksn_Script_deeper\n")) << run.output;
    // With a window (and no display to show a message box on) it goes to the debug console.
    run = Kiln({"-game", game}, {"KILN_FRAME_LIMIT=300"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Stack overflow... ksn_Script_deeper\n")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Stack overflow detected - ")) << run.output;
}

// The arcade game itself (the packed data file and the compiled code in
// kiln), played from a stream: the pointer picks HARD by resting on its
// polygon and stays there, so every wall misses it (walls keep their holes
// away from the pointer) until the game is over; then Escape.
TEST(KilnRunTest, TheArcadeGamePlaysToGameOverFromAStreamAndKeepsItsBestScore)
{
    // The offscreen display is 1024 x 768: the 1280 x 720 window shrinks to
    // 1024 x 576, so room points are 0.8 of themselves in the window. HARD's
    // hexagon is centred on room (790, 560).
    constexpr double kWindowScale = 1024.0 / 1280.0;
    // The sixth wall's miss ends the game about 1,850 steps in; Escape comes
    // during the game-over sequence that follows.
    testsupport::RawInputScript script;
    script.MoveTo(int32_t(790 * kWindowScale), int32_t(560 * kWindowScale)).Steps(2000);
    script.PressKey(27).Steps(1).ReleaseKey(27).Steps(5);
    const struct {
        const char* name;
        const char* before;  // "score.ini" before the run; null: none
        bool written;
    } cases[] = {
        {"hard best below zero", "[score]\nnormal=5.000000\nhard=-1.000000\n", true},
        {"no score file", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = kiln::test::ScratchPath(std::string("arcade-") + (c.before ? "best" : "none"));
        const std::string home = dir + "/data", area = home + "/KilnArcade", file = area + "/score.ini";
        mkdir(dir.c_str(), 0755);
        mkdir(home.c_str(), 0755);
        mkdir(area.c_str(), 0755);
        std::remove(file.c_str());
        if (c.before) WriteFile(file, c.before);
        ASSERT_TRUE(script.Save(dir + "/play.raw"));

        const Outcome run = Kiln({"-game", KILN_GAME_DATA, "-playback", dir + "/play.raw"},
                                 {"XDG_DATA_HOME=" + home, "KILN_FRAME_LIMIT=4000"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const size_t end = run.output.find("###game_end###0\n");
        EXPECT_NE(end, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("###game_end###", end + 1), std::string::npos) << "once";
        EXPECT_FALSE(Contains(run.output, "ERROR!!!")) << run.output;
        EXPECT_FALSE(Contains(run.output, "does not exist")) << "every reference resolves: " << run.output;
        if (c.written) {
            const std::string text = ReadFile(file);
            EXPECT_TRUE(Contains(text, "hard=\"0.000000\"")) << text;
            EXPECT_TRUE(Contains(text, "normal=\"5.000000\"")) << text;
        } else {
            EXPECT_FALSE(Exists(file)) << "a score of 0 beats no best of 0";
        }
    }
}

}  // namespace
