// Whole runs of a game whose code is bytecode, in process: the loader patches
// the names in its code, the interpreter runs its Create event during the
// start-up, and the event ends the game, fails, or recurses without end.
#include "support/BytecodeGame.h"
#include "support/RunHarness.h"

#include "datafile/Assembler.h"

#include "core/ErrorShow.h"
#include "core/GC.h"
#include "core/VTObject.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kiln::test::CreateEnding;
using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

HarnessGame BytecodeGame(CreateEnding ending)
{
    HarnessGame game;
    game.writeOptions = true;
    game.objects.push_back(kiln::test::Object(kiln::test::kBytecodeObject, {On(EVENT_CREATE, 0, 0)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 32, 48});
    game.bytecode = [ending](datafile::DataFile& file) { kiln::test::WriteCreateEnding(file, ending); };
    return game;
}

// The debug console's lines that name running bytecode.
std::vector<std::string> ScriptLines(RunHarness& run)
{
    std::vector<std::string> lines;
    for (const std::string& line : run.Console().debug.lines)
        if (line.rfind("script", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(BytecodeRunTest, ACreateEventInBytecodeEndsTheGameWithItsExitCode)
{
    const struct {
        CreateEnding ending;
        int exitCode;
        const char* line;
    } cases[] = {
        {CreateEnding::GameEnd, 0, "###game_end###0\n"},
        {CreateEnding::GameEndInScript, 3, "###game_end###3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunHarness run;
        ASSERT_TRUE(run.Start(BytecodeGame(c.ending)));
        EXPECT_EQ(run.Step(5), 1);  // the frame of the game end, then the run stops
        EXPECT_FALSE(run.Running());
        EXPECT_EQ(run.End(), c.exitCode);
        EXPECT_TRUE(run.Console().output.Contains(c.line)) << run.Console().output.Text();
        EXPECT_FALSE(run.Console().output.Contains("ERROR")) << run.Console().output.Text();
        EXPECT_TRUE(ScriptLines(run).empty());  // no trace without "-trace"
    }
}

TEST(BytecodeRunTest, TraceLogsEveryBytecodeRunAndScriptCall)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(BytecodeGame(CreateEnding::GameEndInScript), {"-trace"}));
    EXPECT_EQ(
        ScriptLines(run),
        (std::vector<std::string>{"script = ksn_Object_oBytecode_Create_0\n", "script call = ksn_Script_finish\n"}));
    run.Step(5);
    EXPECT_EQ(run.End(), 3);
}

// Code reached through the code table (creation code of rooms and
// instances, the game-end list) is bytecode as well, as is every event.
TEST(BytecodeRunTest, EveryKindOfGameCodeRunsFromTheCodeChunk)
{
    RunHarness run;
    HarnessGame game;
    game.objects.push_back(kiln::test::Object("oAll", {On(EVENT_CREATE, 0, 0), On(EVENT_STEP, 0, 4)}));
    HarnessRoom room;
    room.creationCode = 1;
    room.instances.push_back(HarnessInstance{0, 0, 0, 2});
    game.rooms.push_back(room);
    game.gameEndCodes = {3};
    game.bytecode = [](datafile::DataFile& file) {
        using datafile::VmType;
        datafile::Assembler create(file), roomCode(file), instanceCode(file), gameEnd(file), step(file);
        auto say = [](datafile::Assembler& a, const char* text) {
            a.PushS(text).Conv(VmType::S, VmType::V).Call("show_debug_message", 1).Popz(VmType::V).Exit();
        };
        say(create, "create");
        say(roomCode, "room creation code");
        say(instanceCode, "instance creation code");
        say(gameEnd, "game-end code");
        step.PushI(7).Conv(VmType::I, VmType::V).Call("game_end", 1).Popz(VmType::V).Exit();
        datafile::BytecodeProgram program;
        program.maxLocals = 1;
        program.functions = {{"ksn_Object_oAll_Create_0", &create},
                             {"ksn_Room_room0_Create", &roomCode},
                             {"ksn_RoomCC_room0_0", &instanceCode},
                             {"ksn_GameEnd_0", &gameEnd},
                             {"ksn_Object_oAll_Step_0", &step}};
        datafile::WriteBytecode(file, program);
    };
    ASSERT_TRUE(run.Start(game));
    run.Step(5);
    EXPECT_EQ(run.End(), 7);
    std::vector<std::string> said;
    for (const std::string& line : run.Console().output.lines)
        if (line.find(" code\n") != std::string::npos || line == "create\n" || line.rfind("###", 0) == 0)
            said.push_back(line);
    EXPECT_EQ(said,
              (std::vector<std::string>{"create\n", "instance creation code\n", "room creation code\n",
                                        "###game_end###7\n", "game-end code\n"}));
}

// Runs the game in this (forked) process with the game console on standard
// error, and ends the process with the run's exit code; a dialog would end it
// with code 7.
void RunToTheEnd(CreateEnding ending, std::vector<std::string> arguments)
{
    static StderrConsole s_stderr;
    Error_SetDialogPresenter([](const char*, bool) -> int { std::_Exit(7); });
    RunHarness run;
    g_OutputConsole = &s_stderr;
    g_DebugConsole = &s_stderr;
    if (run.Start(BytecodeGame(ending), arguments)) run.Step(5);
    const int code = run.End();
    std::fflush(nullptr);
    std::_Exit(code);
}

TEST(BytecodeRunDeathTest, AnUncaughtErrorInBytecodeReportsItsLocationAndExitsWithOne)
{
    EXPECT_EXIT(RunToTheEnd(CreateEnding::UncaughtError, {"-headless"}), ::testing::ExitedWithCode(1),
                "ERROR!!! :: #{92}\nERROR in\naction number 1\nof Create Event\nfor object oBytecode:\n"
                "\n\nPush :: Execution Error - Variable Get 100001\\.never_set\\(.*\nat "
                "ksn_Object_oBytecode_Create_0\n\n#{92}\n");
}

TEST(BytecodeRunDeathTest, RunawayRecursionReportsAStackOverflowTheHeadlessWay)
{
    EXPECT_EXIT(RunToTheEnd(CreateEnding::RunawayRecursion, {"-headless"}), ::testing::ExitedWithCode(1),
                "Stack overflow detected - ksn_Script_deeper\n");
    // With a window the report goes to the debug console (there is no
    // display to show it on).
    EXPECT_EXIT(RunToTheEnd(CreateEnding::RunawayRecursion, {}), ::testing::ExitedWithCode(1),
                "Stack overflow\\.\\.\\. ksn_Script_deeper\n");
}

}  // namespace

// The builtin variables in bytecode: the Create event calls move(42), whose
// code reads argument0 through the builtin-variable table, adds it to the
// instance's x (32) through the same table, writes x and ends the game with
// it.
TEST(BytecodeRunTest, BytecodeReadsAndWritesBuiltinVariablesBySlot)
{
    namespace vmcode = datafile::vmcode;
    using datafile::VmType;
    RunHarness run;
    HarnessGame game;
    game.objects.push_back(kiln::test::Object("oMover", {On(EVENT_CREATE, 0, 0)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 32, 48});
    game.bytecode = [](datafile::DataFile& file) {
        datafile::Assembler create(file), move(file);
        create.PushI(42).Conv(VmType::I, VmType::V).Call("ksn_Script_move", 1).Popz(VmType::V).Exit();
        const datafile::VarRef x = datafile::Var("x", vmcode::Self);
        move.Push(x).Push(datafile::Var("argument0", vmcode::Builtin)).Add(VmType::V, VmType::V).Pop(x, VmType::V);
        move.Push(x).Call("game_end", 1).Popz(VmType::V).Exit();
        datafile::BytecodeProgram program;
        program.maxLocals = 1;
        program.functions = {{"ksn_Object_oMover_Create_0", &create}, {"ksn_Script_move", &move}};
        program.scripts.push_back(datafile::ScriptRecord{"ksn_Script_move", 1});
        datafile::WriteBytecode(file, program);
    };
    ASSERT_TRUE(run.Start(game));
    run.Step(5);
    EXPECT_EQ(run.End(), 74);
    EXPECT_TRUE(run.Console().output.Contains("###game_end###74\n")) << run.Console().output.Text();
}

// The global struct holds the collector's root container as its member
// "ObjectContainer"; a game may have a global of that name and write it,
// which replaces the member. The container stays a root all the same: a full
// collection keeps it and every instance it roots.
TEST(BytecodeRunTest, AGlobalWrittenOverTheRootContainersMemberLeavesEveryInstanceRooted)
{
    namespace vmcode = datafile::vmcode;
    using datafile::VmType;
    RunHarness run;
    HarnessGame game;
    game.objects.push_back(kiln::test::Object("oSetter", {On(EVENT_CREATE, 0, 0)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances = {HarnessInstance{0, 8, 8}, HarnessInstance{0, 24, 8}, HarnessInstance{0, 40, 8}};
    game.bytecode = [](datafile::DataFile& file) {
        datafile::Assembler create(file);
        create.PushI(7).Conv(VmType::I, VmType::V).Pop(datafile::Var("ObjectContainer", vmcode::Global), VmType::V);
        create.Exit();
        datafile::BytecodeProgram program;
        program.maxLocals = 1;
        program.functions = {{"ksn_Object_oSetter_Create_0", &create}};
        datafile::WriteBytecode(file, program);
    };
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    const RValue* member = g_GlobalStruct->FindMemberByName("ObjectContainer");
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(member->Kind(), uint32_t(KIND_REAL)) << "the game's global did not replace the member";
    EXPECT_EQ(member->val, 7);

    GCObjectContainer* container = g_VTObjectState.rootContainer;
    ASSERT_NE(container, nullptr);
    GC_CollectAll();
    ASSERT_EQ(g_VTObjectState.rootContainer, container) << "the root container was collected";
    int32_t instances = 0;
    for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = instance->roomNext) {
        EXPECT_TRUE(container->Contains(instance)) << instance->id;
        ++instances;
    }
    EXPECT_EQ(instances, 3);
    run.Step(2);
    EXPECT_TRUE(run.Running());
    EXPECT_EQ(g_World.ids != nullptr ? g_World.ids->Count() : 0, 3);
}
