// The room commands behind room_goto, room_goto_next, room_goto_previous and
// room_restart, and the creation of instances on a layer.
#include "world/RunningRoomTestUtil.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include "world/InstanceBuiltins.h"
#include "world/RoomRun.h"

#include <string>

namespace {
namespace room_commands_test {

using eventtest::On;
using testsupport::ErrorOf;

// Runs a room command both ways a runtime error can go: raised (the game's
// code may catch it: the pending room is left as it was) and suppressed (the
// game quits at the end of the frame). The error text, or "".
template <typename F>
std::string CommandError(int32_t pendingBefore, int32_t expected, F&& command)
{
    // The pending room is set before the first run so that a raised error can be checked against
    // this starting value.
    PendingRoom = pendingBefore;
    // ErrorOf runs the command with errors raised and returns their text, so an empty string means
    // the command succeeded.
    const std::string error = ErrorOf(command);
    // On success the command must already have set the expected pending room, and the suppressed
    // run is skipped: there is no error to suppress.
    if (error.empty()) {
        EXPECT_EQ(PendingRoom, expected);
        return error;
    }
    EXPECT_EQ(PendingRoom, pendingBefore) << "a caught error changes no room";
    // Restored even if the expectation above failed, so that the suppressed run starts from the
    // same state as the raised one.
    PendingRoom = pendingBefore;
    // With suppression on, the same call must not throw. It must flag a pending error and still
    // leave `expected` as the pending room, for example ROOM_PENDING_QUIT for room 12.
    g_RuntimeErrorState.suppressed = true;
    command();
    g_RuntimeErrorState.suppressed = false;
    EXPECT_TRUE(g_RuntimeErrorState.pending);
    // The flag is cleared so that the next case or test does not start with an error already
    // pending.
    g_RuntimeErrorState.pending = false;
    EXPECT_EQ(PendingRoom, expected);
    return error;
}

// Three empty rooms and one object type "o" whose create event runs handler 0, as the instance
// tests below rely on.
class RoomCommandsTest : public RunningRoomTest {
protected:
    void SetUp() override
    {
        RunningRoomTest::SetUp();
        // Room order 2, 0, 1 over three rooms.
        datafile::Header header;
        // Order 2, 0, 1 makes room 2 the first and room 1 the last, so "next" from 2 is 0 and
        // "next" from 1 runs past the end.
        header.roomOrder = {2, 0, 1};
        ASSERT_TRUE(Load({Type("o", -1, {On(EVENT_CREATE, 0, 0)})},
                         {datafile::RoomRecord{}, datafile::RoomRecord{}, datafile::RoomRecord{}}, {}, header));
        // The tests overwrite g_World.roomIndex, and TearDown puts this value back.
        m_savedRoomIndex = g_World.roomIndex;
    }
    void TearDown() override
    {
        g_World.roomIndex = m_savedRoomIndex;
        // A goto or quit left pending by a case must not leak into the next test.
        PendingRoom = ROOM_PENDING_NONE;
        RunningRoomTest::TearDown();
    }

private:
    int32_t m_savedRoomIndex = -1;
};

TEST_F(RoomCommandsTest, GotoAsksForTheRoomUnlessTheGameEndsOrTheRoomIsMissing)
{
    // Pending room before the call, target room, pending room expected after it, error text, debug
    // console text, and transitionKind afterwards.
    struct Case {
        int32_t pending;
        int32_t room;
        int32_t expected;
        std::string error;
        std::string console;
        int32_t transition;
    };
    const std::string refused = "Unable to change room when exiting the game\n";
    // A goto replaces NONE or RESTART with the room. With QUIT or END pending it is refused with a
    // console line and transitionKind stays 5. Rooms 12 and -1 lie outside 0..2, so they error and
    // end in QUIT when the error is suppressed.
    for (const Case& c : {
             Case{ROOM_PENDING_NONE, 1, 1, "", "", 0},
             Case{ROOM_PENDING_RESTART, 2, 2, "", "", 0},
             Case{ROOM_PENDING_QUIT, 1, ROOM_PENDING_QUIT, "", refused, 5},
             Case{ROOM_PENDING_END, 1, ROOM_PENDING_END, "", refused, 5},
             Case{ROOM_PENDING_NONE, 12, ROOM_PENDING_QUIT, "Unexisting room number: 12", "", 0},
             Case{ROOM_PENDING_NONE, -1, ROOM_PENDING_QUIT, "Unexisting room number: -1", "", 0},
         }) {
        SCOPED_TRACE(c.room);
        ConsoleCapture console;
        // Set to 5 before every case, so that the table shows which outcomes reset it to 0 (a goto
        // and an unknown room) and which keep it (a refusal).
        g_World.globals.transitionKind = 5;
        EXPECT_EQ(CommandError(c.pending, c.expected, [&] { Command_RoomGoto(c.room); }), c.error);
        EXPECT_EQ(console.debug.Text(), c.console);
        EXPECT_EQ(g_World.globals.transitionKind, c.transition);
    }
}

TEST_F(RoomCommandsTest, NextAndPreviousFollowTheRoomOrderAndStopAtItsEnds)
{
    struct Case {
        bool next;
        int32_t current;
        int32_t expected;
        std::string error;
    };
    // The new room is absent from roomOrder, so stepping from it reports room number -1, as the
    // last case expects.
    const int32_t added = Room_Add();  // not in the room order
    // The cases walk order {2, 0, 1}: next from 2 gives 0 and from 0 gives 1, while next from the
    // last room (1) or previous from the first room (2) quits with an error.
    for (const Case& c : {
             Case{true, 2, 0, ""},
             Case{true, 0, 1, ""},
             Case{true, 1, ROOM_PENDING_QUIT, "Moving to next room after the last room."},
             Case{false, 1, 0, ""},
             Case{false, 0, 2, ""},
             Case{false, 2, ROOM_PENDING_QUIT, "Moving to previous room before the first room."},
             Case{true, added, ROOM_PENDING_QUIT, "Unexisting room number: -1"},
         }) {
        SCOPED_TRACE(std::to_string(c.current) + (c.next ? " next" : " previous"));
        g_World.roomIndex = c.current;
        EXPECT_EQ(CommandError(ROOM_PENDING_NONE, c.expected,
                               [&] { c.next ? Command_RoomGotoNext() : Command_RoomGotoPrevious(); }),
                  c.error);
    }
    // Restart asks for the current room again: with roomIndex 0 the pending room becomes 0.
    g_World.roomIndex = 0;
    PendingRoom = ROOM_PENDING_NONE;
    Command_RoomRestart();
    EXPECT_EQ(PendingRoom, 0);
}

TEST_F(RoomCommandsTest, InstancesAreCreatedOnALayerByIdOrByName)
{
    CRoom* room = Enter(0);
    CLayer* layer = CLayerManager::AddLayer(room, 30, "Walls");
    int creates = 0;
    world->Set(0, [&](CInstance*, CInstance*) { ++creates; });

    CInstance* byName = Command_CreateInstanceOnLayerName(0, 4, 5, "walls", nullptr);
    ASSERT_NE(byName, nullptr);
    CInstance* byId = Command_CreateInstanceOnLayerId(0, 0, 0, layer->id, nullptr);
    ASSERT_NE(byId, nullptr);
    for (CInstance* i : {byName, byId}) {
        EXPECT_EQ(i->layer, layer->id);
        EXPECT_EQ(i->depth, 30.0f);
        EXPECT_NE(i->instanceFlags & INSTANCE_CREATE_DONE, 0u);
    }
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{byId->id, byName->id}));

    ConsoleCapture console;
    EXPECT_EQ(Command_CreateInstanceOnLayerId(0, 0, 0, 4242, nullptr), nullptr);
    EXPECT_EQ(console.debug.Text(), "Specified layer does not exist\n");
    CInstance* made = nullptr;
    EXPECT_EQ(ErrorOf([&] { made = Command_CreateInstanceOnLayerName(0, 0, 0, "Ceiling", nullptr); }),
              "instance_create_layer :: specified layer \"Ceiling\" does not exist");
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(ErrorOf([&] { made = Command_CreateInstanceOnLayerName(7, 0, 0, "Walls", nullptr); }),
              "Creating instance for non-existing object: 7");
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(room->active.count, 2);
}

TEST_F(RoomCommandsTest, InstanceCreateLayerTakesALayerNameOrIdAndGivesMinusFourForNone)
{
    CRoom* room = Enter(0);
    CLayer* layer = CLayerManager::AddLayer(room, 30, "Walls");
    world->Set(0, [](CInstance*, CInstance*) {});
    int id = -1;
    if (!Function_Find("instance_create_layer", &id) || id < 0) InitInstanceFunctions();
    RValue name = RValue_Undefined();
    RValue_SetStringNoFree(&name, "walls");
    struct Case {
        RValue layer;
        double object;
        bool made;
    };
    const Case cases[] = {
        {name, 0, true},
        {RValue_Real(layer->id), 0, true},
        {RValue_Real(4242), 0, false},
    };
    for (const Case& c : cases) {
        RValue made = RValue_Undefined();
        const std::string error = ErrorOf([&] {
            made = testsupport::CallBuiltin("instance_create_layer",
                                            {RValue_Real(3), RValue_Real(4), c.layer, RValue_Real(c.object)});
        });
        EXPECT_EQ(error, "");
        if (!c.made) {
            EXPECT_EQ(made.val, -4);
            continue;
        }
        CInstance* instance = Instance_FindById(int32_t(made.val));
        ASSERT_NE(instance, nullptr) << error;
        EXPECT_EQ(instance->layer, layer->id);
        EXPECT_EQ(instance->x, 3);
    }
    RValue_Free(&name);
}

}  // namespace room_commands_test
}  // namespace
