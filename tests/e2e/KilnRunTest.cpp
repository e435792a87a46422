// The kiln program itself, run on data files written here, without a display.
#include "support/BuildPaths.h"
#include "support/BytecodeGame.h"
#include "support/ChildEnvironment.h"
#include "support/ModuleLogLines.h"
#include "support/RawInputStream.h"
#include "support/TestPaths.h"

#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"
#include "datafile/DataFileWriter.h"
#include "datafile/ExtensionWriter.h"
#include "datafile/RoomWriter.h"
#include "datafile/SequenceWriters.h"
#include "world/Event.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output, then standard error
    std::string errors;  // standard error alone
    double seconds = 0;
    bool timedOut = false;  // killed at the deadline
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

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A passing test's scratch files go when it ends: the runs copy the program
// (about 55 MB) and the arcade game's data beside their games, and a run of
// the suite would otherwise leave hundreds of megabytes behind. A failing
// test's files stay for diagnosis.
class ScratchCleaner : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { m_before = Entries(); }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        if (info.result()->Failed()) return;
        for (const std::filesystem::path& entry : Entries()) {
            std::error_code ignored;
            if (m_before.count(entry) == 0) std::filesystem::remove_all(entry, ignored);
        }
    }

private:
    // This process's entries (ScratchPath prefixes each name with the pid).
    static std::set<std::filesystem::path> Entries()
    {
        std::set<std::filesystem::path> out;
        const std::string prefix = std::to_string(getpid()) + "-";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(kiln::test::ScratchDir(), error)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) out.insert(entry.path());
        }
        return out;
    }

    std::set<std::filesystem::path> m_before;
};

[[maybe_unused]] const bool kScratchCleanerAdded = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
    return true;
}();

using Clock = std::chrono::steady_clock;

// No run may hold the suite: one still going at its deadline is killed and
// its test fails, however loaded the machine.
constexpr double kRunDeadline = 180;

// Whether the child has ended (without reaping it).
bool Ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// What a test does while the program runs (send it signals, read its log);
// it returns when the program has ended or the deadline has passed.
using Drive = std::function<void(pid_t pid, Clock::time_point deadline)>;

// Runs the program with the arguments and changes to the environment, its
// standard output and error kept apart; `drive` runs beside it.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}, const Drive& drive = {},
                   double deadlineSeconds = kRunDeadline)
{
    const std::string out = kiln::test::ScratchPath("kiln-output.txt");
    const std::string err = kiln::test::ScratchPath("kiln-errors.txt");
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // Each entry "NAME=value" replaces NAME; a bare "NAME" removes it.
    kiln::test::ChildEnvironment env;
    for (const std::string& entry : environment)
        env.Change(entry);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadlineSeconds));
    pid_t pid = 0;
    Outcome outcome;
    // The program starts with the close signals in their default state,
    // whatever this test was started with (a shell's background ignores SIGINT).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), env.Pointers());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return outcome;
    if (drive) drive(pid, deadline);
    while (!Ended(pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Ended(pid)) {
        kill(pid, SIGKILL);
        outcome.timedOut = true;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.errors = ReadFile(err);
    outcome.output = ReadFile(out) + outcome.errors;
    EXPECT_FALSE(outcome.timedOut) << program << " still ran after " << deadlineSeconds << " s:\n" << outcome.output;
    return outcome;
}

Outcome Kiln(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
             const Drive& drive = {}, double deadlineSeconds = kRunDeadline)
{
    return RunProgram(buildpaths::kKiln, arguments, environment, drive, deadlineSeconds);
}

// A game of one room, holding one code-less instance of a code-less object;
// `assets` may write further chunks before the room.
std::vector<uint8_t> OneRoomGame(uint32_t majorVersion = 1,
                                 const std::function<void(datafile::DataFile&)>& assets = {})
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
    if (assets) assets(file);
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

// Drives a run whose start-up log ("-debugoutput") is a named pipe. The
// program opens the pipe for every line and cannot write the next line until
// this end has read the last: a signal sent at the end of a batch arrives
// after its last line and before the next line is written. The signal goes
// once the phase `target` or a later one has been read (a line can be lost,
// below); `*seen` gets the latest phase read by then. With `target` past the
// phases it goes once the frames run (`frames` on standard output).
//
// The program may open the pipe again between this end's end of a batch and
// its close: that line then finds no reader. The program runs with SIGPIPE
// ignored, so the line is lost rather than the program.
Drive SignalAtPhase(const std::string& fifo, const std::vector<std::string>& phases, size_t target,
                    const std::string& stdoutFile, const std::string& frames, int number, size_t* seen)
{
    return [=](pid_t pid, Clock::time_point deadline) {
        bool sent = false;
        size_t latest = std::string::npos;
        auto send = [&] {
            if (!sent) kill(pid, number);
            sent = true;
            *seen = latest;
        };
        while (!Ended(pid) && Clock::now() < deadline) {
            // One batch: from the program's open of the pipe to its close.
            const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd < 0) return;
            std::string text;
            bool closed = false;
            while (!closed && !Ended(pid) && Clock::now() < deadline) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) {
                    if (!sent && target >= phases.size() && Contains(ReadFile(stdoutFile), frames)) send();
                    continue;
                }
                char buffer[4096];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0)
                    text.append(buffer, size_t(n));
                else
                    closed = true;
            }
            close(fd);
            for (const std::string& line : Lines(text)) {
                const size_t phase = size_t(std::find(phases.begin(), phases.end(), line) - phases.begin());
                if (phase < phases.size() && (latest == std::string::npos || phase > latest)) latest = phase;
            }
            if (!sent && latest != std::string::npos && latest >= target && target < phases.size()) send();
        }
    };
}

// A close request (SIGTERM or SIGINT, as from a window manager or Ctrl-C) at
// any moment of start-up, or once the frames run, ends the run cleanly:
// shutdown runs and the exit code is the game's, 0. Up to the last step of
// preparing the game, the first room is never entered.
TEST(KilnRunTest, ACloseRequestAtAnyMomentOfStartUpEndsTheRunCleanly)
{
    const std::string dir = kiln::test::ScratchPath("close");
    const std::string game = WriteGame(dir, "data.win", OneRoomGame(2));
    const std::string fifo = dir + "/startup.log";
    // Start-up log lines in their order; the check for a close request comes
    // after the last step of preparing the game ("Finished PrepareGame() ").
    const std::vector<std::string> phases = {"Setting scheduler resolution to 1",
                                             "Create Error Form",
                                             "RunnerLoadGame: " + game,
                                             "Get Resolution",
                                             "HighScore..",
                                             "Fini",
                                             "Create Window",
                                             "Init Graphics",
                                             "IO Init",
                                             "Splash!",
                                             "Start Frame",
                                             "LoadGameData()",
                                             "PrepareGame()",
                                             "Finished PrepareGame() ",
                                             "Run_Start"};
    const size_t lastBeforeTheCheck = 12;  // "PrepareGame()": later lines still come before it
    void (*const pipes)(int) = std::signal(SIGPIPE, SIG_IGN);
    for (size_t target = 0; target <= phases.size(); ++target) {
        const int number = target % 2 == 0 ? SIGTERM : SIGINT;
        SCOPED_TRACE((target < phases.size() ? phases[target] : "frames") +
                     (number == SIGTERM ? " (SIGTERM)" : " (SIGINT)"));
        std::remove(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        size_t seen = std::string::npos;
        const Outcome run = Kiln({"-game", game, "-debugoutput", fifo}, {},
                                 SignalAtPhase(fifo, phases, target, kiln::test::ScratchPath("kiln-output.txt"),
                                               "Entering main loop.", number, &seen));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        if (target == phases.size()) continue;
        ASSERT_NE(seen, std::string::npos) << run.output;
        if (seen <= lastBeforeTheCheck) {
            EXPECT_TRUE(Contains(run.output, "Closed during start-up: the game does not start\n")) << run.output;
            EXPECT_FALSE(Contains(run.output, "Entering main loop.")) << run.output;
        }
    }
    std::signal(SIGPIPE, pipes);
}

// A close request before main, while the libraries are still initialised (a
// library preloaded into the program raises it), is caught as well: the run
// ends cleanly with exit code 0 before the game is read, its window never made.
TEST(KilnRunTest, ACloseRequestBeforeMainEndsTheRunBeforeTheGameIsRead)
{
    const std::string dir = kiln::test::ScratchPath("close-at-load");
    const std::string game = WriteGame(dir, "data.win", OneRoomGame(2));
    const std::string log = dir + "/startup.log";
    // A sanitizer's runtime must otherwise come first among the libraries.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(sanitizer != nullptr && *sanitizer != '\0' ? sanitizer : "") +
                                (sanitizer != nullptr && *sanitizer != '\0' ? ":" : "") + "verify_asan_link_order=0";
    for (const int number : {SIGTERM, SIGINT}) {
        const std::string raise = number == SIGTERM ? "" : "KILN_CLOSE_AT_LOAD=INT";
        SCOPED_TRACE(number == SIGTERM ? "SIGTERM" : "SIGINT");
        const Outcome run = Kiln({"-game", game, "-debugoutput", log},
                                 {"LD_PRELOAD=" + std::string(buildpaths::kCloseAtLoadProbe), "ASAN_OPTIONS=" + options,
                                  raise.empty() ? "KILN_CLOSE_AT_LOAD" : raise});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string startUp = ReadFile(log);
        EXPECT_TRUE(Contains(run.output, "Closed during start-up: the game does not start\n")) << run.output;
        EXPECT_FALSE(Contains(startUp, "RunnerLoadGame")) << startUp;
        EXPECT_FALSE(Contains(startUp, "Create Window")) << startUp;
        EXPECT_FALSE(Contains(run.output, "Entering main loop.")) << run.output;
    }
}

// A close request that comes before any code of the program has run, while
// the loader still loads its libraries (an audit library of the loader sends
// it before the first one is mapped), ends the run as cleanly: `kiln` held it
// back, and the runner takes it as soon as its handlers are in place. A
// program started with SIGINT ignored (a shell's background job) keeps
// ignoring it: the game runs its frames.
TEST(KilnRunTest, ACloseRequestBeforeAnyCodeOfTheProgramRunsEndsTheRunCleanly)
{
    const std::string dir = kiln::test::ScratchPath("close-before-code");
    const std::string game = WriteGame(dir, "data.win", OneRoomGame(2));
    const std::string log = dir + "/startup.log";
    const std::string probe = "LD_AUDIT=" + std::string(buildpaths::kCloseAtLoadProbe);
    // Bounded whatever happens to the request.
    const std::string frames = "KILN_FRAME_LIMIT=30";
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number == SIGTERM ? "SIGTERM" : "SIGINT");
        std::remove(log.c_str());
        const Outcome run = Kiln({"-game", game, "-debugoutput", log},
                                 {probe, frames, number == SIGTERM ? "KILN_CLOSE_AT_LOAD" : "KILN_CLOSE_AT_LOAD=INT"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string startUp = ReadFile(log);
        EXPECT_TRUE(Contains(run.output, "Closed during start-up: the game does not start\n")) << run.output;
        EXPECT_FALSE(Contains(startUp, "RunnerLoadGame")) << startUp;
        EXPECT_FALSE(Contains(run.output, "Entering main loop.")) << run.output;
    }
    SCOPED_TRACE("SIGINT, started ignoring it");
    std::remove(log.c_str());
    // The shell runs without the audit library, which would stop it first.
    const Outcome ignoring = RunProgram(
        "/bin/sh",
        {"-c", "trap '' INT; LD_AUDIT=$1; export LD_AUDIT; shift; exec \"$@\"", "sh", buildpaths::kCloseAtLoadProbe,
         buildpaths::kKiln, "-game", game},
        {frames, "KILN_CLOSE_AT_LOAD=INT"});
    EXPECT_EQ(ignoring.exitCode, 0) << ignoring.output;
    EXPECT_FALSE(Contains(ignoring.output, "Closed during start-up")) << ignoring.output;
    EXPECT_TRUE(Contains(ignoring.output, "Entering main loop.")) << ignoring.output;
}

// The runner takes the launcher's place from its own file; the process still
// goes by the name it was started by, the one ps, top and killall show.
TEST(KilnRunTest, TheRunningGameGoesByTheNameItWasStartedBy)
{
    const std::string dir = kiln::test::ScratchPath("name");
    const std::string game = WriteGame(dir, "data.win", OneRoomGame());
    const std::string out = kiln::test::ScratchPath("kiln-output.txt");
    std::string name;
    std::string program;
    const Outcome run = Kiln({"-game", game, "-headless"}, {}, [&](pid_t pid, Clock::time_point deadline) {
        const std::string proc = "/proc/" + std::to_string(pid);
        while (Clock::now() < deadline && !Ended(pid) && !Contains(ReadFile(out), "Entering main loop."))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        name = ReadFile(proc + "/comm");
        std::error_code error;
        program = std::filesystem::read_symlink(proc + "/exe", error).filename().string();
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(program, "kiln-runner");
    EXPECT_EQ(name, "kiln\n");
}

// kiln starts the runner installed beside it, in its own place (the process
// keeps its id, its arguments and its environment); without it, it says which
// file it looked for, as a shell would (127).
TEST(KilnRunTest, KilnStartsTheRunnerBesideItAndSaysSoWhenItIsMissing)
{
    const std::string dir = kiln::test::ScratchPath("launcher");
    mkdir(dir.c_str(), 0755);
    const std::string program = dir + "/kiln";
    WriteFile(program, ReadFile(buildpaths::kKiln));
    chmod(program.c_str(), 0755);
    const std::string game = WriteGame(dir, "data.win", OneRoomGame(2));

    Outcome run = RunProgram(program, {"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 127) << run.output;
    EXPECT_EQ(run.errors, "kiln: cannot start the runner " + dir +
                              "/kiln-runner: No such file or directory (kiln runs the kiln-runner installed beside "
                              "it: copy or install both together)\n");

    // Through a link elsewhere, the runner beside the program itself runs.
    const std::string link = kiln::test::ScratchPath("kiln-link");
    ASSERT_EQ(symlink(buildpaths::kKiln, link.c_str()), 0);
    run = RunProgram(link, {"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "VTS Game launching. Game file: " + game)) << run.output;
}

// What keeps a game from starting is said on standard error as well, each
// cause in its own words, and the run ends with exit code 1.
TEST(KilnRunTest, AMissingOrDamagedGameFileIsSaidOnStandardErrorAndEndsWithExitCodeOne)
{
    const std::string dir = kiln::test::ScratchPath("broken");
    mkdir(dir.c_str(), 0755);
    const std::string empty = WriteGame(dir, "empty.win", {});
    const std::string folder = dir + "/folder.win";
    mkdir(folder.c_str(), 0755);
    // An unknown chunk after a sound header fails the walk.
    std::vector<uint8_t> image = OneRoomGame();
    const uint8_t unknown[] = {'Z', 'Z', 'Z', 'Z', 4, 0, 0, 0, 1, 2, 3, 4};
    image.insert(image.end(), unknown, unknown + sizeof unknown);
    const uint32_t length = static_cast<uint32_t>(image.size() - 8);
    std::memcpy(image.data() + 4, &length, 4);
    const std::string walk = WriteGame(dir, "unknown.win", image);
    // A header cut short fails the header pass.
    image = OneRoomGame();
    image.resize(40);
    const uint32_t cut = 32;
    std::memcpy(image.data() + 4, &cut, 4);
    std::memcpy(image.data() + 12, &cut, 4);
    const std::string header = WriteGame(dir, "cut.win", image);
    const std::string text = WriteGame(dir, "notes.win", {'h', 'e', 'l', 'l', 'o'});
    // A sequence whose track is of no known type fails its chunk.
    const std::string sequences = WriteGame(dir, "sequences.win", OneRoomGame(1, [](datafile::DataFile& df) {
        datafile::SequenceRecord sequence;
        sequence.tracks.emplace_back();
        sequence.tracks.back().type = "NoSuchTrack";
        datafile::WriteSequences(df, {sequence});
    }));

    const struct {
        std::string game;
        std::string said;  // on standard error
    } cases[] = {
        {dir + "/missing.win", "kiln: Unable to find game!!: " + dir + "/missing.win: no such file\n"},
        {folder, "kiln: Unable to find game!!: " + folder + ": is a directory, not a game data file\n"},
        {empty, "kiln: Unable to find game!!: " + empty + ": is empty: there is no game data to load\n"},
        {walk, "kiln: Failed to load the game: unknown chunk \"ZZZZ\""},
        {header, "kiln: Failed to load the game: "},
        {text, "kiln: Failed to load the game: it is no game data file (no \"FORM\" tag)\n"},
        {sequences, "kiln: Failed to load the game: Bad game data in chunk \"SEQN\": unknown track type"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"-headless", "-inawindow"}) {
            SCOPED_TRACE(c.game + " " + mode);
            const Outcome run = Kiln({"-game", c.game, mode});
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_TRUE(Contains(run.errors, c.said)) << run.errors;
            EXPECT_FALSE(Contains(run.output, "Entering main loop.")) << run.output;
        }
    }
    // The game console keeps its own lines.
    const Outcome run = Kiln({"-game", walk, "-headless"});
    EXPECT_TRUE(Contains(run.output, "unknown Chunk ZZZZ")) << run.output;
}

TEST(KilnRunTest, AGameWithoutRoomsSaysSoAndDoesNotRun)
{
    datafile::DataFile file;
    datafile::WriteHeader(file, datafile::Header{});
    const std::string game = WriteGame(kiln::test::ScratchPath("norooms"), "data.win", file.Build());
    const Outcome run = Kiln({"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(
        Contains(run.errors, "kiln: The game has no rooms in its room order: there is nothing to run.\n"))
        << run.errors;
}

// Skeletal sprites that cannot be read are reported one by one while the game
// loads, each report carrying the one before, and once more as a runtime
// error when start-up is done.
TEST(KilnRunTest, InvalidSkeletonSpritesAreReportedAndCountedAfterStartUp)
{
    const std::vector<uint8_t> image = OneRoomGame(1, [](datafile::DataFile& file) {
        datafile::SpriteRecord broken;
        broken.versioned = true;
        broken.kind = 2;
        broken.skeleton.version = 9;
        datafile::SpriteRecord a = broken, b = broken;
        a.name = "spr_a";
        b.name = "spr_b";
        datafile::WriteSprites(file, {a, b});
    });
    const std::string game = WriteGame(kiln::test::ScratchPath("skeletons"), "data.win", image);
    const Outcome run = Kiln({"-game", game, "-headless"});
    const std::string bars = std::string(77, '!') + "\n" + std::string(77, '!') + "\n";
    const std::string first = "Spine Error Detected: spr_a - \n";
    const std::string second = "Spine Error Detected: spr_b - " + first + "\n";
    EXPECT_TRUE(Contains(run.output, bars + first + bars)) << run.output;
    EXPECT_TRUE(Contains(run.output, bars + second + bars)) << run.output;
    EXPECT_TRUE(Contains(run.output, "Spine Errors Detected: 2 errors found - last error:\n" + second +
                                         "\n see console output for further errors"))
        << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
}

// Without a display to show the window on, the run does not go on unseen:
// it says so and ends, unless asked to run without one.
TEST(KilnRunTest, WithoutADisplayTheRunSaysSoUnlessAskedToRunWithoutOne)
{
    const std::string game = WriteGame(kiln::test::ScratchPath("nodisplay"), "data.win", OneRoomGame());
    // A display that cannot be reached, and none at all (a shell over SSH).
    for (const char* display : {"DISPLAY=:999", "DISPLAY"}) {
        SCOPED_TRACE(display);
        const Outcome run = Kiln({"-game", game}, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", display, "KILN_FRAME_LIMIT=5"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(Contains(run.errors, std::string("kiln: No display to show the game's window on (DISPLAY is ") +
                                             (display[7] == '=' ? "\":999\")" : "not set)")))
            << run.errors;
        EXPECT_FALSE(Contains(run.output, "Entering main loop.")) << run.output;
    }

    // (Without DISPLAY: a display that cannot be reached leaves the system's
    // message bus library holding memory the leak checker reports.)
    const std::vector<std::string> none = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY", "KILN_FRAME_LIMIT=5"};
    Outcome run = Kiln({"-game", game, "-headless"}, none);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> offscreen = none;
    offscreen.push_back("SDL_VIDEODRIVER=offscreen");
    run = Kiln({"-game", game}, offscreen);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Entering main loop.")) << run.output;
}

TEST(KilnRunTest, HelpListsTheOptionsAndUnknownWordsAreWarnedOf)
{
    for (const char* help : {"-help", "--help"}) {
        const Outcome run = Kiln({help, "-game", "never-read.win"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "Usage: kiln [options]")) << run.output;
        for (const char* option : {"-game FILE", "-headless", "-inawindow", "-noaudio", "-playback FILE"})
            EXPECT_TRUE(Contains(run.output, std::string("\n  ") + option + " ")) << option << "\n" << run.output;
        EXPECT_FALSE(Contains(run.output, "VTS Game launching")) << "nothing runs";
        EXPECT_TRUE(run.errors.empty()) << run.errors;
    }
    // A word the runner passes over is said, and the run goes on as given.
    const std::string game = WriteGame(kiln::test::ScratchPath("words"), "data.win", OneRoomGame());
    const Outcome run = Kiln({"-game", game, "--headles", "-headless", "other.win", "-dir", "-x"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Entering main loop.")) << run.output;
    EXPECT_EQ(run.errors, "kiln: unknown option \"--headles\" is ignored (kiln -help lists the options)\n"
                          "kiln: the argument \"other.win\" is ignored (a game data file is given as -game FILE)\n")
        << "-x is the value of -dir";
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
    WriteFile(dir + "/probe.so", ReadFile(buildpaths::kPreGraphicsProbe));
    const std::string called = dir + "/called.txt";
    const std::string refused = dir + "/refused.txt";
    WriteFile(dir + "/options.ini",
              "[Windows]\nPreGraphicsInitFile=probe.so\nPreGraphicsInitArg=" + called +
                  "\n[Other]\nPreGraphicsInitFile=" + std::string(buildpaths::kPreGraphicsProbe) +
                  "\nPreGraphicsInitArg=" + refused + "\n");
    const Outcome run = Kiln({"-game", game, "-headless"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(called), "called");
    EXPECT_FALSE(Exists(refused));
    EXPECT_TRUE(Contains(run.output, "PreGraphicsInitFile: refusing")) << run.output;
}

// A game's native extension beside it: its initialiser runs at the game's
// start and its finaliser at the end; a damaged extension chunk stops the load.
TEST(KilnRunTest, ExtensionsBesideTheGameRunAndADamagedChunkStopsTheLoad)
{
    const std::string dir = kiln::test::ScratchPath("extensions");
    auto game = [](std::optional<int32_t> argCount) {
        return OneRoomGame(1, [argCount](datafile::DataFile& file) {
            datafile::ExtensionFunctionRecord mark{"ext_mark", 1, 11, 2, "probe_mark", {}, argCount};
            datafile::ExtensionFileRecord library{"native.dll", "ext_mark", "ext_mark", 1, {mark}};
            datafile::WriteExtensions(file, {datafile::ExtensionPackageRecord{"Native", "", "", {library}}});
        });
    };
    const std::string good = WriteGame(dir, "data.win", game(std::nullopt));
    WriteFile(dir + "/native.so", ReadFile(buildpaths::kNativeProbe1));
    const std::string marks = dir + "/marks.txt";
    const Outcome run = Kiln({"-game", good, "-headless"}, {"KILN_PROBE_MARK=" + marks});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(marks), "mark\n") << "initialised once; -headless does not end the game";
    std::remove(marks.c_str());
    const Outcome frames = Kiln({"-game", good}, {"KILN_PROBE_MARK=" + marks, "KILN_FRAME_LIMIT=2"});
    EXPECT_EQ(frames.exitCode, 0) << frames.output;
    EXPECT_EQ(ReadFile(marks), "mark\nmark\n") << "initialised and finalised";

    const std::string damaged = WriteGame(dir, "damaged.win", game(0x7FFFFFFF));
    const Outcome refused = Kiln({"-game", damaged, "-headless"}, {"KILN_PROBE_MARK=" + marks});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_TRUE(Contains(refused.errors, "kiln: Failed to load the game: Bad game data in chunk \"EXTN\": "))
        << refused.errors;
}

TEST(KilnRunTest, WithoutGameTheDataFileBesideTheProgramRunsAndAtFilesMove)
{
    const std::string dir = kiln::test::ScratchPath("beside");
    mkdir(dir.c_str(), 0755);
    const std::string program = dir + "/kiln";
    for (const auto& [from, to] : {std::pair{buildpaths::kKiln, program},
                                   std::pair{buildpaths::kKilnRunner, dir + "/kiln-runner"}}) {
        WriteFile(to, ReadFile(from));
        chmod(to.c_str(), 0755);
    }

    // Nothing to run: said on the game console when a window could have
    // asked for a file, and on standard error either way.
    Outcome run = RunProgram(program, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output.substr(0, run.output.size() - run.errors.size()), "No game data file"))
        << run.output;
    EXPECT_TRUE(Contains(run.errors, "kiln: No game data file: ")) << run.errors;
    run = RunProgram(program, {"-headless"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(Contains(run.output.substr(0, run.output.size() - run.errors.size()), "No game data file"))
        << run.output;
    EXPECT_TRUE(Contains(run.errors, "kiln: No game data file: ")) << run.errors;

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

        // 4,000 frames at 60 a second: over a minute on any machine.
        const Outcome run = Kiln({"-game", buildpaths::kGameData, "-playback", dir + "/play.raw"},
                                 {"XDG_DATA_HOME=" + home, "KILN_FRAME_LIMIT=4000"}, {}, 400);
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
