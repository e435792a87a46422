// Runs of the same game one after another in one process, as the program's
// restart loop makes them: whatever a run leaves in a module's state after
// shutdown must be what the first run left, or the next game starts from
// another place than the first did. Every module's state is read through the
// writers the start-up file lists, field by field.
#include "support/ChildEnvironment.h"
#include "support/RunHarness.h"
#include "support/TestPaths.h"

#include "datafile/Assembler.h"

#include "runner/Runner.h"
#include "script/RuntimeError.h"
#include "world/Event.h"
#include "world/MotionPlanning.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace restart_state_test {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

// "module: field" -> the field's value as text.
using States = std::map<std::string, std::string>;

States TakeStates()
{
    States states;
    for (const ModuleState& module : Runner_ModuleStates())
        for (const StateFields::Entry& entry : module.fields.Entries())
            states[module.module + ": " + entry.field] = entry.value;
    return states;
}

// A field is passed over when its key starts with one of `skip` (so that a
// named struct or array covers its members).
bool Skipped(const std::string& key, const std::set<std::string>& skip)
{
    for (const std::string& prefix : skip)
        if (key.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Every field whose value differs, with both values; a field only one side
// has is "(none)" on the other.
std::string Differences(const States& first, const States& now, const std::set<std::string>& skip = {})
{
    std::string out;
    auto report = [&](const std::string& key, const std::string& before, const std::string& after) {
        if (before != after && !Skipped(key, skip)) out += key + ": " + before + " then " + after + "\n";
    };
    for (const auto& [key, value] : first) {
        const auto later = now.find(key);
        report(key, value, later == now.end() ? "(none)" : later->second);
    }
    for (const auto& [key, value] : now)
        if (first.count(key) == 0) report(key, "(none)", value);
    return out;
}

// Fields that differ from run to run, by prefix, and why.
const std::set<std::string> kMovesOn = {
    // Clocks and the times read from them.
    "core/Timing: g_FrameTimer",
    "core/Timing: g_DeltaTime",
    "core/Timing: s_start",
    "runner/Step: g_StepStartTime",
    "runner/FrameLoop: g_FrameLoop",
    "runner/Entry: lastDrain",
    "graphics/GraphicsDisplay: display.lastMark",
    "graphics/GraphicsDisplay: display.previousMark",
    "graphics/GraphicsDisplay: display.lastPresentMicros",
    "graphics/DebugOverlay: overlay.frameStart",
    "graphics/DebugOverlay: overlay.marks",
    "graphics/DebugOverlay: overlay.lastFrameRate",
    "graphics/DebugOverlay: overlay.storedFrameRate",
    "core/GC: g_GCState.pacing.deadline",
    "core/GC: g_GCState.pacing.ceiling",
    // How long each generation's last collection took; the run's end
    // collects after the collector's reset, so a run ends with one measured.
    // (The reset's zeroing of them is the collector's own tests' matter.)
    "core/GC: g_GCState.generations[0].timeMicros",
    "core/GC: g_GCState.generations[1].timeMicros",
    "core/GC: g_GCState.generations[2].timeMicros",
    "core/GC: g_GCState.generations[3].timeMicros",
    "core/GC: g_GCState.generations[4].timeMicros",
    "audio/Audio: tickTime",
    "audio/mixer/ALContext: tickTime",
    "audio/mixer/ALu: lastMixTime",
    // Where the harness wrote this run's game: a new scratch directory a run.
    "data/FileSandbox: roots.gameDirectory",
    "data/FileSandbox: roots.workingDirectory",
    "runner/ProgramPaths: gameDirectory",
    "runner/ProgramPaths: gameFile",
    "runner/ProgramPaths: workingDirectory",
    "runner/CommandLine: g_RunSettings.gameFile",
    "platform/NativeLibrary: settings.bundleDirectory",
    // A crash dump is named afresh for each run.
    "host/HostCrash: uuid",
    "host/HostCrash: path",
    // Frame, pass and change counters and serials that count over the whole
    // process: they only order things or tell that something changed.
    "core/GC: g_GCState.epoch",
    "core/MemoryManager: frame",
    "graphics/FontTable: frame",
    "graphics/VertexBuilder: frameStamp",
    "world/ViewUpdate: cache",
    "world/World: g_World.eventPassCounter",
    "script/Variable: nameGeneration",
    "script/Script: g_ScriptState.callGeneration",
    "data/DsMap: nextSerial",
    // The heap: where the game image landed, and the system heap's totals,
    // which at a run's start are now and then one block off the last start's
    // (a block held for a moment; the ends agree).
    "core/MemoryManager: dataBegin",
    "core/MemoryManager: dataEnd",
    "core/MemoryManager: heapBytes",
    "core/MemoryManager: heapPeak",
    "core/MemoryManager: registry.count",
    // Layer and layer element ids count over the whole process and only
    // grow: the next run's first layer gets the id after the last run's.
    "world/LayerManager: lastLayerId",
    "world/LayerManager: nextElementId",
};

// A game in bytecode that touches most of the model: two rooms, the second
// persistent, a persistent instance carried across, instances made and
// destroyed, containers and cameras left alive, settings that live for the run.
HarnessGame BusyGame()
{
    HarnessGame game;
    game.objects = {kiln::test::Object("oPlayer", {On(EVENT_CREATE, 0, 0), On(EVENT_STEP, 0, 1)}),
                    kiln::test::Object("oShot", {On(EVENT_STEP, 0, 3)})};
    game.objects[0]->persistent = true;
    HarnessRoom first;
    first.creationCode = 2;
    first.instances = {HarnessInstance{0, 16, 16}};
    HarnessRoom second;
    second.persistent = true;
    second.instances = {HarnessInstance{1, 32, 32}, HarnessInstance{1, 48, 48}};
    game.rooms = {first, second};
    game.bytecode = [](datafile::DataFile& file) {
        using datafile::VmType;
        datafile::Assembler create(file), step(file), roomCode(file), shotStep(file);
        auto call = [](datafile::Assembler& a, const char* function) {
            a.Call(function, 0).Popz(VmType::V);
        };
        call(create, "ds_map_create");
        call(create, "ds_list_create");
        create.PushS("made").Conv(VmType::S, VmType::V).Call("show_debug_message", 1).Popz(VmType::V).Exit();
        for (int value : {0, 2, 5, 60})
            step.PushI(int16_t(value)).Conv(VmType::I, VmType::V);
        step.Call("mp_potential_settings", 4).Popz(VmType::V);
        // A setting changed from what the run finds: a run that found the
        // last run's colour would leave another colour than the last did.
        step.Call("draw_get_colour", 0).PushI(1).Conv(VmType::I, VmType::V).Add(VmType::V, VmType::V);
        step.Call("draw_set_colour", 1).Popz(VmType::V);
        // Cameras left to the run's end grow the camera table past what a
        // run starts with.
        for (int i = 0; i < 6; ++i)
            call(step, "camera_create");
        step.Exit();
        call(roomCode, "room_goto_next");
        roomCode.Exit();
        call(shotStep, "instance_destroy");
        shotStep.Exit();
        datafile::BytecodeProgram program;
        program.maxLocals = 1;
        program.functions = {{"ksn_Object_oPlayer_Create_0", &create},
                             {"ksn_Object_oPlayer_Step_0", &step},
                             {"ksn_Room_room0_Create", &roomCode},
                             {"ksn_Object_oShot_Step_0", &shotStep}};
        datafile::WriteBytecode(file, program);
    };
    return game;
}

TEST(RestartStateTest, SixRestartsLeaveEveryModuleAsTheFirstRunLeftIt)
{
    States first;
    States firstAtStart;
    for (int run = 0; run < 8; ++run) {
        RunHarness harness;
        ASSERT_TRUE(harness.Start(BusyGame())) << "run " << run;
        const States atStart = TakeStates();
        harness.Step(6);
        EXPECT_EQ(g_World.roomIndex, 1) << "run " << run;
        EXPECT_EQ(g_World.ids != nullptr ? g_World.ids->Count() : 0, 1) << "run " << run;
        harness.End();
        const States now = TakeStates();
        // Runs are compared from the first restart on: the first run starts
        // from whatever ran in this process before it (the frame timer, the
        // collector's objects, the container pools' sizes).
        if (run == 1) {
            first = now;
            firstAtStart = atStart;
        } else if (run > 1) {
            EXPECT_EQ(Differences(first, now, kMovesOn), "") << "end of restart " << run;
            EXPECT_EQ(Differences(firstAtStart, atStart, kMovesOn), "") << "start of restart " << run;
        }
    }
}

// The run's end collects once more after the collector's reset (what the
// shutdown left of the game's objects), so a run ends holding that
// collection's measured time, as a fresh process's run does: a restart whose
// clock ran slower at the end still ends where the first restart ended.
TEST(RestartStateTest, ARestartTimedSlowerAtItsEndEndsWhereTheFirstEnded)
{
    constexpr const char* kCollectionTime = "core/GC: g_GCState.generations[4].timeMicros";
    States ends[3];
    for (int run = 0; run < 3; ++run) {
        RunHarness harness;
        ASSERT_TRUE(harness.Start(BusyGame())) << "run " << run;
        harness.Step(6);
        if (run == 2) harness.SetClockStep(1000);
        harness.End();
        ends[run] = TakeStates();
    }
    // Run 0 starts from what ran in this process before it; 1 and 2 are restarts.
    ASSERT_EQ(ends[1].count(kCollectionTime), 1u);
    EXPECT_NE(ends[1].at(kCollectionTime), ends[2].at(kCollectionTime)) << "the slower clock timed no collection";
    EXPECT_EQ(Differences(ends[1], ends[2], kMovesOn), "");
}

// A handler exception_unhandled_handler set is a value of the game that set
// it: the collector frees it with the rest of the run, so a next run that
// still held it would call freed memory on its first unhandled exception.
TEST(RestartStateTest, TheUnhandledExceptionHandlerEndsWithItsRun)
{
    HarnessGame game;
    game.objects = {kiln::test::Object("oSetter", {On(EVENT_CREATE, 0, 0)})};
    HarnessRoom room;
    room.instances = {HarnessInstance{0, 0, 0}};
    game.rooms = {room};
    game.bytecode = [](datafile::DataFile& file) {
        using datafile::VmType;
        datafile::Assembler create(file);
        // Builtin 0 as the handler: the builtin makes a method of it.
        create.PushI(0).Conv(VmType::I, VmType::V).Call("exception_unhandled_handler", 1).Popz(VmType::V).Exit();
        datafile::BytecodeProgram program;
        program.functions = {{"ksn_Object_oSetter_Create_0", &create}};
        datafile::WriteBytecode(file, program);
    };
    RunHarness harness;
    ASSERT_TRUE(harness.Start(game));
    ASSERT_EQ(g_RuntimeErrorState.unhandledExceptionHandler.Kind(), KIND_OBJECT) << "the game set no handler";
    harness.End();
    EXPECT_EQ(g_RuntimeErrorState.unhandledExceptionHandler.Kind(), KIND_UNDEFINED);
}

// ---------------------------------------------------------------- a fresh process

// Runs compared with each other miss a reset that is missing in every run
// alike: each run then finds the same leftover. The process's first run
// starts from nothing left over, so a restart is compared with it, in a
// process of its own (here other tests ran before).

// Set in the child's environment: the file it writes its runs' states to.
constexpr const char* kChildOutput = "KILN_RESTART_STATE_CHILD";
constexpr const char* kFreshTest = "RestartStateTest.ARestartStartsWhereAFreshProcessStarted";

// Fields in which a process's first run differs from a restart, and why.
const std::set<std::string> kFirstRunDiffers = {
    // The allocator's pools and page table keep what the first run made them
    // grow to until the process ends; a restart finds them grown.
    "core/MemoryManager: pageTable",
    "core/MemoryManager: pageVersion",
    "core/MemoryManager: pool",
    // Graphics scratch that the run's end leaves as the last frame left it:
    // the state manager's saved copy of the render states and its dirty
    // switches, the GPU state stack's deeper levels, and the vertex batch the
    // first run's start-up made before the device did.
    "graphics/StateManager: g_StateManagerState.dirty",
    "graphics/StateManager: s_savedState",
    "graphics/GPUState: g_GPUState.stack[",
    "graphics/VertexBuilder: batch",
    "graphics/VertexBuilder: ring",
};

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

// The child's part: the process's first run and a restart, each read at its
// start and at its end, written as "== reading" followed by "key<tab>value" lines.
void RunTwiceAndWrite(const char* path)
{
    std::ofstream out(path);
    auto write = [&out](const std::string& reading) {
        out << "== " << reading << "\n";
        for (const auto& [key, value] : TakeStates())
            out << Escaped(key) << '\t' << Escaped(value) << '\n';
    };
    for (const char* run : {"first", "restart"}) {
        RunHarness harness;
        ASSERT_TRUE(harness.Start(BusyGame())) << run;
        write(std::string(run) + " start");
        harness.Step(6);
        harness.End();
        write(std::string(run) + " end");
    }
}

std::map<std::string, States> ReadChildStates(const std::string& path)
{
    std::map<std::string, States> readings;
    std::ifstream in(path);
    States* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            current = &readings[line.substr(3)];
        } else if (current != nullptr) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) (*current)[Unescaped(line.substr(0, tab))] = Unescaped(line.substr(tab + 1));
        }
    }
    return readings;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// This test binary again, running only the fresh-process test as the child;
// its exit status (-1 when it could not be started). What it prints goes to `log`.
int RunChild(const std::string& output, const std::string& log)
{
    std::string program = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + kFreshTest;
    char* args[] = {program.data(), filter.data(), nullptr};
    // The parent's own test settings (its report file, shuffling, repeats) are not the child's.
    kiln::test::ChildEnvironment env;
    env.DropPrefix("GTEST_").Change(std::string(kChildOutput) + "=" + output);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, env.Pointers());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RestartStateTest, ARestartStartsWhereAFreshProcessStarted)
{
    if (const char* path = std::getenv(kChildOutput)) {
        RunTwiceAndWrite(path);
        return;
    }
    const std::string output = kiln::test::ScratchPath("restart-states.txt");
    const std::string log = kiln::test::ScratchPath("restart-states.log");
    ASSERT_EQ(RunChild(output, log), 0) << ReadText(log);
    std::map<std::string, States> readings = ReadChildStates(output);
    ASSERT_EQ(readings.size(), 4u) << ReadText(log);

    std::set<std::string> skip = kMovesOn;
    skip.insert(kFirstRunDiffers.begin(), kFirstRunDiffers.end());
    EXPECT_EQ(Differences(readings["first start"], readings["restart start"], skip), "");
    EXPECT_EQ(Differences(readings["first end"], readings["restart end"], skip), "");
}

// Every listed module writes something, and no module is listed twice.
TEST(RestartStateTest, EveryModuleWritesItsStateOnce)
{
    std::set<std::string> seen;
    for (const ModuleState& module : Runner_ModuleStates()) {
        EXPECT_TRUE(seen.insert(module.module).second) << module.module << " is listed twice";
        EXPECT_FALSE(module.fields.Entries().empty()) << module.module << " writes no field";
    }
    // Modules of every layer, from the machine up to the runner.
    for (const char* module : {"host/HostClock", "core/GC", "script/Variable", "data/DsPool", "graphics/Surface",
                               "sprites/SpriteTable", "world/World", "runner/CommandLine"})
        EXPECT_EQ(seen.count(module), 1u) << module;
}

// A field changed between two readings is named by its module and field,
// with both values; a field passed over is not.
TEST(RestartStateTest, ADifferenceNamesItsModuleAndField)
{
    const States before = TakeStates();
    const double kept = g_MotionPlanningState.potential.maxRotation;
    g_MotionPlanningState.potential.maxRotation = kept + 7;
    const States after = TakeStates();
    g_MotionPlanningState.potential.maxRotation = kept;

    const std::string key = "world/MotionPlanning: g_MotionPlanningState.potential.maxRotation";
    ASSERT_EQ(before.count(key), 1u);
    EXPECT_EQ(Differences(before, after), key + ": " + before.at(key) + " then " + after.at(key) + "\n");
    EXPECT_EQ(Differences(before, after, {"world/MotionPlanning: g_MotionPlanningState.potential"}), "");
    EXPECT_EQ(Differences(before, TakeStates()), "");
}

}  // namespace restart_state_test
}  // namespace
