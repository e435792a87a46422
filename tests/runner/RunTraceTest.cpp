// Traces of whole runs: which events run, in which order, in which step.
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"

#include "core/GameRules.h"
#include "graphics/RecordingDevice.h"
#include "host/HostEvents.h"
#include "input/IO.h"
#include "world/Room.h"
#include "world/Event.h"
#include "runner/FrameLoop.h"
#include "world/Instance.h"
#include "world/PerformEvent.h"
#include "world/RoomRun.h"
#include "world/RunCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::Object;
using kiln::test::On;
using kiln::test::RunHarness;

// Shared by every handler in this file. The fixture's SetUp clears it, and tests that only care
// about later steps clear it again after start-up.
std::vector<std::string> g_trace;

// The step a handler runs in (0 during start-up).
std::string Step() { return std::to_string(g_FrameLoop.frameCounter + 1); }

// A handler that appends "name:id" to the trace.
RunHarness::Handler Note(const std::string& name)
{
    // The name is captured by value so the handler outlives the caller's string. self->id tells
    // which instance ran, for example "create:100001".
    return [name](CInstance* self, CInstance*) { g_trace.push_back(name + ":" + std::to_string(self->id)); };
}

// A handler that appends "name@step".
RunHarness::Handler NoteStep(const std::string& name)
{
    // Records the step instead of the instance: a handler running during frameCounter 2 writes
    // "name@3".
    return [name](CInstance*, CInstance*) { g_trace.push_back(name + "@" + Step()); };
}

// A new RunHarness is built for each test, and SetUp empties the global trace before the test body
// registers handlers.
class RunTraceTest : public ::testing::Test {
protected:
    void SetUp() override { g_trace.clear(); }
    RunHarness run;
};

TEST_F(RunTraceTest, InstancesAreCreatedThenTheGameAndTheRoomStart)
{
    run.Set(0, Note("precreate"));
    run.Set(1, Note("create"));
    run.Set(2, Note("gamestart"));
    run.Set(3, Note("roomstart"));
    run.Set(4, Note("precode"));
    run.Set(5, Note("code"));
    // Handler 6 is the room's creation code. It records the event type seen while it runs, which
    // the expected trace shows as -2.
    run.Set(6,
            [](CInstance*, CInstance*) { g_trace.push_back("roomcode type " + std::to_string(g_World.event.type)); });
    HarnessGame game;
    game.objects.push_back(Object(
        "oThing", {On(EVENT_PRE_CREATE, 0, 0), On(EVENT_CREATE, 0, 1), On(EVENT_OTHER, 2, 2), On(EVENT_OTHER, 4, 3)}));
    HarnessRoom room;
    room.creationCode = 6;
    // The fourth and fifth values name handlers 5 and 4. By the expected trace, 4 ("precode") runs
    // before Create and 5 ("code") after it.
    room.instances.push_back(HarnessInstance{0, 10, 10, 5, 4});
    room.instances.push_back(HarnessInstance{0, 20, 20, 5, 4});
    game.rooms.push_back(room);
    ASSERT_TRUE(run.Start(game));
    // Each instance runs Pre-Create, pre-code, Create and code before the next instance is made.
    // Game Start then reaches both instances, then the room creation code runs, then Room Start.
    // Ids count up from 100001.
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"precreate:100001", "precode:100001", "create:100001", "code:100001",
                                        "precreate:100002", "precode:100002", "create:100002", "code:100002",
                                        "gamestart:100001", "gamestart:100002", "roomcode type -2", "roomstart:100001",
                                        "roomstart:100002"}));
    EXPECT_TRUE(run.Console().output.Contains("Entering main loop.\n"));
}

TEST_F(RunTraceTest, APersistentRoomIsRevisitedWithoutCreateAndAPersistentInstanceTravels)
{
    // Room 0 (persistent) holds a and the persistent p; room 1 holds b. Each
    // room's first Step event goes to the other room: 0, 1, 0.
    static int s_hops;
    // The counter is static so the captureless lambda can use it. It is reset because the static
    // outlives earlier runs. A limit of two hops gives the room sequence 0, 1, 0.
    s_hops = 0;
    run.Set(0, Note("create"));
    run.Set(1, Note("roomstart"));
    run.Set(2, [](CInstance* self, CInstance*) {
        // Only oHop (object 0) has a Step event, and each of its copies asks to hop. The counter
        // stops the requests after two, whichever instance makes them.
        if (self->object_index == 0 && s_hops < 2) {
            ++s_hops;
            PendingRoom = g_World.roomIndex == 0 ? 1 : 0;
        }
    });
    run.Set(3, Note("roomend"));
    HarnessGame game;
    game.objects.push_back(
        Object("oHop", {On(EVENT_CREATE, 0, 0), On(EVENT_OTHER, 4, 1), On(EVENT_STEP, 0, 2), On(EVENT_OTHER, 5, 3)}));
    datafile::ObjectType persistent =
        Object("oKeep", {On(EVENT_CREATE, 0, 0), On(EVENT_OTHER, 4, 1), On(EVENT_OTHER, 5, 3)});
    persistent.persistent = true;
    game.objects.push_back(persistent);
    HarnessRoom first;
    first.persistent = true;
    first.instances = {HarnessInstance{0, 0, 0}, HarnessInstance{1, 0, 0}};
    HarnessRoom second;
    second.instances = {HarnessInstance{0, 0, 0}};
    game.rooms = {first, second};
    ASSERT_TRUE(run.Start(game));
    run.Step(3);
    // a is 100001, p is 100002 and b is 100003. On the return to room 0, a and p get Room Start
    // but no Create.
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"create:100001", "create:100002", "roomstart:100001", "roomstart:100002",
                                        // to room 1: p travels along, b is made
                                        "roomend:100001", "roomend:100002", "create:100003", "roomstart:100003",
                                        "roomstart:100002",
                                        // back to room 0: a kept, no Create; p comes along again
                                        "roomend:100003", "roomend:100002", "roomstart:100001", "roomstart:100002"}));
    EXPECT_EQ(g_World.roomIndex, 0);
    EXPECT_NE(Instance_FindById(100001), nullptr);
    EXPECT_NE(Instance_FindById(100002), nullptr);
    // Leaving the non-persistent room 1 destroys b, so its id no longer resolves.
    EXPECT_EQ(Instance_FindById(100003), nullptr);  // room 1 was not persistent
}

// Leaving room 0 for room 1, whose creation list names the persistent p
// (100002) again beside a new instance n: the old room ends, the carried p is
// in the new room before n is made, stands in for its own record (no second
// Create), and Room Start reaches both; no Game Start outside the game's start.
TEST_F(RunTraceTest, ARoomSwitchEndsTheOldRoomThenMakesTheNewOnesInstancesWithTheCarriedOneInPlace)
{
    // Static so the captureless creation-code lambda can compare against it. It is reset because
    // the static persists between tests.
    static CInstance* s_keep;
    s_keep = nullptr;
    run.Set(0, [](CInstance*, CInstance*) {
        // Only oHop has the Step event that uses handler 0, and it asks for room 1 only while room
        // 0 runs, so there is a single switch.
        if (g_World.roomIndex == 0) PendingRoom = 1;
    });
    run.Set(1, Note("roomend"));
    run.Set(2, Note("roomstart"));
    run.Set(3, [](CInstance* self, CInstance*) {
        g_trace.push_back("create:" + std::to_string(self->id) +
                          (Instance_FindById(100002) != nullptr ? " with p" : " without p"));
    });
    run.Set(4, Note("precreate"));
    run.Set(5, Note("gamestart"));
    run.Set(6, Note("precode"));
    run.Set(7, Note("code"));
    run.Set(8, [](CInstance*, CInstance*) {
        g_trace.push_back(std::string("roomcode") + (Instance_FindById(100002) == s_keep ? " with p" : ""));
    });
    HarnessGame game;
    // Both objects share these handler numbers, so the trace tells events apart by name and
    // instances by id.
    const std::vector<datafile::ObjectEvent> events = {On(EVENT_PRE_CREATE, 0, 4), On(EVENT_CREATE, 0, 3),
                                                       On(EVENT_OTHER, 2, 5), On(EVENT_OTHER, 4, 2),
                                                       On(EVENT_OTHER, 5, 1)};
    std::vector<datafile::ObjectEvent> hop = events;
    hop.push_back(On(EVENT_STEP, 0, 0));
    game.objects.push_back(Object("oHop", hop));
    datafile::ObjectType keep = Object("oKeep", events);
    keep.persistent = true;
    game.objects.push_back(keep);
    HarnessRoom first;
    first.instances = {HarnessInstance{0, 0, 0}, HarnessInstance{1, 0, 0}};
    HarnessRoom second;
    second.creationCode = 8;
    // The first record repeats p's id 100002, which the carried p stands in for. By the expected
    // trace, neither pre-code nor code runs for p, and its record's position (5, 5) is not
    // applied.
    second.instances = {HarnessInstance{1, 5, 5, 7, 6, -1, 100002}, HarnessInstance{0, 0, 0, 7, 6}};
    game.rooms = {first, second};
    ASSERT_TRUE(run.Start(game));
    s_keep = Instance_FindById(100002);
    ASSERT_NE(s_keep, nullptr);
    // Start-up entries are dropped so the trace holds only the room switch.
    g_trace.clear();

    run.Step();
    ASSERT_EQ(g_World.roomIndex, 1);
    // Room End reaches a and p, then n (100003) is made, already able to find p. The room's
    // creation code sees the carried p, and Room Start reaches n before p. No Game Start appears.
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"roomend:100001", "roomend:100002", "precreate:100003", "precode:100003",
                                        "create:100003 with p", "code:100003", "roomcode with p", "roomstart:100003",
                                        "roomstart:100002"}));
    EXPECT_EQ(Instance_FindById(100002), s_keep) << "the carried instance, not one made from the record";
    // The carried p keeps room 0's x of 0 rather than its record's 5.
    EXPECT_EQ(s_keep->x, 0.0f);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    // Two active instances: n and the carried p. The non-persistent a was destroyed.
    EXPECT_EQ(g_World.room->active.count, 2);
}

TEST_F(RunTraceTest, AlarmsCountDownAndFireOnReachingZero)
{
    run.Set(0, [](CInstance* self, CInstance*) {
        self->SetAlarm(0, 2);
        self->SetAlarm(1, 0);  // set to 0: never fires
        self->SetAlarm(2, 5);  // no Alarm 2 event: never counts
    });
    run.Set(1, NoteStep("alarm0"));
    run.Set(2, NoteStep("alarm1"));
    HarnessGame game;
    game.objects.push_back(Object("oAlarm", {On(EVENT_CREATE, 0, 0), On(EVENT_ALARM, 0, 1), On(EVENT_ALARM, 1, 2)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    ASSERT_TRUE(run.Start(game));
    run.Step(4);
    // Alarm 0 is set to 2 during start-up. Step 1 counts it down to 1 and step 2 to 0, where it
    // fires: "alarm0@2" and nothing else.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"alarm0@2"}));
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    // A fired alarm is left at -1.
    EXPECT_EQ(instance->GetAlarm(0), -1);
    // Set to 0 it reads -1 afterwards, yet no "alarm1" entry was traced.
    EXPECT_EQ(instance->GetAlarm(1), -1);
    // Without an Alarm 2 event the value is never counted down, so it stays at 5.
    EXPECT_EQ(instance->GetAlarm(2), 5);
}

TEST_F(RunTraceTest, HoldingAKeyFiresItsRowsAndTheAnyAndNoKeyRows)
{
    run.Set(0, NoteStep("kb65"));
    run.Set(1, NoteStep("press65"));
    run.Set(2, NoteStep("release65"));
    run.Set(3, NoteStep("kb-any"));
    run.Set(4, NoteStep("kb-none"));
    run.Set(5, NoteStep("press-none"));
    run.Set(6, NoteStep("release-none"));
    run.Set(7, NoteStep("kb160"));
    HarnessGame game;
    // By the expected counts, code 1 fires while any key is held and code 0 fires while none is.
    // Press 0 and release 0 fire in steps without a press or a release respectively.
    game.objects.push_back(Object("oKeys",
                                  {On(EVENT_KEYBOARD, 65, 0), On(EVENT_KEYPRESS, 65, 1), On(EVENT_KEYRELEASE, 65, 2),
                                   On(EVENT_KEYBOARD, 1, 3), On(EVENT_KEYBOARD, 0, 4), On(EVENT_KEYPRESS, 0, 5),
                                   On(EVENT_KEYRELEASE, 0, 6), On(EVENT_KEYBOARD, 160, 7)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    ASSERT_TRUE(run.Start(game));
    run.Step(1);  // input reaches the runner from its first step on
    g_trace.clear();
    // The key is held through steps 2, 3 and 4 and released before step 5.
    run.KeyDown(65);
    run.Step(3);
    run.KeyUp(65);
    run.Step(2);
    // Collects the step numbers of the entries for one name. Matching on name plus "@" keeps the
    // names apart.
    auto count = [](const std::string& name) {
        std::vector<std::string> steps;
        for (const std::string& line : g_trace)
            if (line.rfind(name + "@", 0) == 0) steps.push_back(line.substr(name.size() + 1));
        return steps;
    };
    using Steps = std::vector<std::string>;
    // One Keyboard event for each step the key is held.
    EXPECT_EQ(count("kb65"), (Steps{"2", "3", "4"}));
    EXPECT_EQ(count("press65"), (Steps{"2"}));
    // The release shows in the first step after KeyUp.
    EXPECT_EQ(count("release65"), (Steps{"5"}));
    EXPECT_EQ(count("kb-any"), (Steps{"2", "3", "4"}));
    EXPECT_EQ(count("kb-none"), (Steps{"5", "6"}));
    // Press 0 fires in every step except step 2, the only step with a press.
    EXPECT_EQ(count("press-none"), (Steps{"3", "4", "5", "6"}));
    // Release 0 fires in every step except step 5, the only step with a release.
    EXPECT_EQ(count("release-none"), (Steps{"2", "3", "4", "6"}));
    EXPECT_EQ(count("kb160"), Steps{});  // codes above 128 have no rows of their own
}

TEST_F(RunTraceTest, OutsideRoomFiresOnLeavingAndIntersectBoundaryWhileOutside)
{
    // A point instance (no sprite) moving right across the room's edge at
    // 640, then put back inside on step 4 and moving out again.
    run.Set(0, [](CInstance* self, CInstance*) { self->SetHSpeed(10.0f); });
    run.Set(1, NoteStep("outside"));
    run.Set(2, NoteStep("boundary"));
    run.Set(3, [](CInstance* self, CInstance*) {
        // frameCounter 3 is step 4, whose Step event puts the instance back at 625 before the move
        // takes it to 635.
        if (g_FrameLoop.frameCounter == 3) self->SetPosition(625.0f, self->y);
    });
    HarnessGame game;
    game.objects.push_back(
        Object("oMover", {On(EVENT_CREATE, 0, 0), On(EVENT_OTHER, 0, 1), On(EVENT_OTHER, 1, 2), On(EVENT_STEP, 0, 3)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 615, 100});
    ASSERT_TRUE(run.Start(game));
    run.Step(7);
    // Positions after each step's move: 625, 635, 645, 635 (put back to 625,
    // then moved), 645, 655, 665.
    EXPECT_EQ(
        g_trace,
        (std::vector<std::string>{"outside@3", "boundary@3", "outside@5", "boundary@5", "boundary@6", "boundary@7"}));
}

TEST(RunTraceMouseTest, TheMouseButtonRowsFireWhileHeldOnPressAndOnRelease)
{
    // The held row comes before the pressed row under the older rules and
    // after it under the newer ones; "no button" goes to instances under the
    // mouse (here at 0, 0, on the instance's sprite).
    struct Case {
        // The game header's major version, which picks the rule set for this case.
        uint32_t majorVersion;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {1, {"held-left@2", "pressed-any@2", "pressed-left@2", "held-left@3", "no-button@4", "released-left@4"}},
        {2, {"pressed-any@2", "pressed-left@2", "held-left@2", "held-left@3", "no-button@4", "released-left@4"}},
    };
    for (const Case& c : cases) {
        RunHarness run;
        run.Set(0, NoteStep("held-left"));
        run.Set(1, NoteStep("pressed-any"));
        run.Set(2, NoteStep("pressed-left"));
        run.Set(3, NoteStep("released-left"));
        run.Set(4, NoteStep("no-button"));
        HarnessGame game;
        game.header.majorVersion = c.majorVersion;
        game.objects.push_back(Object("oMouse",
                                      {On(EVENT_MOUSE, 50, 0), On(EVENT_MOUSE, 12, 1), On(EVENT_MOUSE, 53, 2),
                                       On(EVENT_MOUSE, 56, 3), On(EVENT_MOUSE, 3, 4)}));
        datafile::SpriteRecord square;
        square.name = "sSquare";
        // A sprite with one default frame, so the instance at (0, 0) has a sprite that can lie
        // under the mouse.
        square.frames = {datafile::Label{}};
        game.sprites.push_back(square);
        game.objects.back()->spriteIndex = 0;
        game.rooms.push_back(HarnessRoom{});
        game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
        ASSERT_TRUE(run.Start(game));
        run.Step(1);  // input reaches the runner from its first step on
        g_trace.clear();
        // The button is held through steps 2 and 3 and released before step 4.
        run.MouseDown(1);
        run.Step(2);
        run.MouseUp(1);
        run.Step(1);
        EXPECT_EQ(g_trace, c.trace) << c.majorVersion;
    }
}

TEST_F(RunTraceTest, EndOfPathGoesOnlyToInstancesOlderThanTheMovement)
{
    // Every instance starts a path it ends in its first move. The first one
    // to end makes another, placed by its depth behind the second room
    // instance, so the movement pass reaches it and ends its path too, but
    // without End Of Path: it is younger than the pass.
    run.Set(0, [](CInstance* self, CInstance*) { self->StartPath(0, 1000.0f, 1.0f, 0.0f, true, PATH_STOP); });
    // The first instance to reach End Of Path creates object 1 at depth 30, which places it behind
    // the second instance (depth 20) in the depth-ordered active list.
    run.Set(1, [](CInstance* self, CInstance*) {
        g_trace.push_back("endofpath:" + std::to_string(self->id) + "@" + Step());
        if (self->id == 100001) Command_CreateInstanceAtDepth(1, 0, 0, 30, nullptr);
    });
    HarnessGame game;
    game.header.majorVersion = 1;  // the active list in depth order
    datafile::PathRecord path;
    path.closed = false;
    // Two points 10 apart at a speed of 1000, so every path ends within the first move.
    path.points = {{0, 0, 100}, {10, 0, 100}};
    game.paths.push_back(path);
    game.objects.push_back(Object("oPath", {On(EVENT_CREATE, 0, 0), On(EVENT_OTHER, 8, 1)}));
    datafile::ObjectType deeper = Object("oPathDeeper", {}, 0);  // inherits both events
    deeper.depth = 20;
    game.objects.push_back(deeper);
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances = {HarnessInstance{0, 0, 0}, HarnessInstance{1, 0, 0}};
    ASSERT_TRUE(run.Start(game));
    run.Step(2);
    // Only the two room instances get End Of Path; 100003 gets none.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"endofpath:100001@1", "endofpath:100002@1"}));
    CInstance* made = Instance_FindById(100003);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->pathTimeline, nullptr);
    // The made instance still had its path ended in step 1, which shows as a path index of -1.
    EXPECT_EQ(made->pathTimeline->pathIndex, -1);  // its path did end, in the first step
}

TEST_F(RunTraceTest, ARoomSwitchIsNotPresentedAndAGameEndIsPresentedThenStops)
{
    run.UseRecordingDevice();
    run.Set(0, [](CInstance*, CInstance*) {
        // frameCounter 1 is the second frame. oGo exists only in room 0, so the switch is
        // requested once.
        if (g_FrameLoop.frameCounter == 1) PendingRoom = 1;  // in the second frame
    });
    run.Set(1, [](CInstance*, CInstance*) {
        // oEnd exists only in room 1. frameCounter 3 is the fourth frame, and game_end is called
        // there.
        if (g_FrameLoop.frameCounter == 3) testsupport::CallByName("game_end", 0, nullptr);
    });
    HarnessGame game;
    game.objects.push_back(Object("oGo", {On(EVENT_STEP, 0, 0)}));
    game.objects.push_back(Object("oEnd", {On(EVENT_STEP, 0, 1)}));
    game.rooms.resize(2);
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    game.rooms[1].instances.push_back(HarnessInstance{1, 0, 0});
    ASSERT_TRUE(run.Start(game));
    ASSERT_NE(run.Device(), nullptr);
    std::vector<int32_t> presents;
    // Loops until the run stops, with at most six frames, recording the present count after each
    // frame.
    for (int frame = 0; frame < 6 && run.Running(); ++frame) {
        run.Step(1);
        presents.push_back(run.Device()->presents);
    }
    // Frame 2 switches rooms without presenting; frame 4 ends the game,
    // presents and is the last.
    EXPECT_EQ(presents, (std::vector<int32_t>{1, 1, 2, 3}));
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(run.End(), 0);
}

TEST_F(RunTraceTest, GameEndRunsGameEndEventsOnceAndAnArgumentSetsTheExitCode)
{
    run.Set(0, [](CInstance*, CInstance*) {
        RValue code = RValue_Real(3);
        // The first call sets exit code 3. The second call, without an argument, does not reset
        // it: both printed lines show 3.
        testsupport::CallByName("game_end", 1, &code);
        testsupport::CallByName("game_end", 0, nullptr);
    });
    run.Set(1, Note("gameend"));
    run.Set(2, Note("roomend"));
    HarnessGame game;
    game.objects.push_back(Object("oEnd", {On(EVENT_STEP, 0, 0), On(EVENT_OTHER, 3, 1), On(EVENT_OTHER, 5, 2)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    ASSERT_TRUE(run.Start(game));
    run.Step(3);
    EXPECT_EQ(run.End(), 3);
    // Room End runs before Game End, each once, even though game_end was called twice.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"roomend:100001", "gameend:100001"}));
    EXPECT_EQ(run.Console().output.lines.size() >= 2, true);
    std::vector<std::string> ends;
    for (const std::string& line : run.Console().output.lines)
        if (line.rfind("###game_end###", 0) == 0) ends.push_back(line);
    EXPECT_EQ(ends, (std::vector<std::string>{"###game_end###3\n", "###game_end###3\n"}));
}

TEST_F(RunTraceTest, GameRestartStartsTheFirstRoomAgainWithGameStartAndCreate)
{
    run.Set(0, Note("create"));
    run.Set(1, Note("gamestart"));
    run.Set(2, [](CInstance*, CInstance*) {
        // frameCounter 0 is step 1, so the restart is requested from the first step.
        if (g_FrameLoop.frameCounter == 0) testsupport::CallByName("game_restart", 0, nullptr);
    });
    run.Set(3, Note("gameend"));
    HarnessGame game;
    game.objects.push_back(Object(
        "oRestart", {On(EVENT_CREATE, 0, 0), On(EVENT_OTHER, 2, 1), On(EVENT_STEP, 0, 2), On(EVENT_OTHER, 3, 3)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    ASSERT_TRUE(run.Start(game));
    run.Step(2);
    // The restart runs Game End, then Create and Game Start again for the instance, which gets the
    // same id 100001.
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"create:100001", "gamestart:100001", "gameend:100001", "create:100001",
                                        "gamestart:100001"}));
    // A restart keeps the run going, unlike game_end.
    EXPECT_TRUE(run.Running());
}

TEST_F(RunTraceTest, AQuitRequestEndsTheRunAfterItsFrame)
{
    run.Set(0, [](CInstance*, CInstance*) {
        // frameCounter 1 is the second step. The quit takes effect after that frame, so Step(10)
        // returns 2.
        if (g_FrameLoop.frameCounter == 1) HostEvents_PostQuit();
    });
    run.Set(1, Note("gameend"));
    HarnessGame game;
    game.objects.push_back(Object("oQuit", {On(EVENT_STEP, 0, 0), On(EVENT_OTHER, 3, 1)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    ASSERT_TRUE(run.Start(game));
    EXPECT_EQ(run.Step(10), 2);
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(run.End(), 0);
    // Quitting still runs the Game End event, once.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"gameend:100001"}));
}

TEST_F(RunTraceTest, HeadlessStartsUpRunsNoFrameAndDoesNotEndTheGame)
{
    run.Set(0, Note("create"));
    run.Set(1, Note("gameend"));
    HarnessGame game;
    game.objects.push_back(Object("oHeadless", {On(EVENT_CREATE, 0, 0), On(EVENT_OTHER, 3, 1)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    // Under "-headless" start-up still runs Create and prints the main-loop line, but no frame
    // runs and End runs no Game End event.
    run.Start(game, {"-headless"});
    EXPECT_TRUE(run.Console().output.Contains("Entering main loop.\n"));
    EXPECT_EQ(run.End(), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"create:100001"}));
}

}  // namespace
