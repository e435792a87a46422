// The room builtins: room changes through the room-change commands, the
// room order's neighbours, and the room-asset builtins, which change the
// templates in the room table and never the running room.
#include "world/RunningRoomTestUtil.h"
#include "BuiltinValues.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/RoomBuiltins.h"

#include <string>
#include <vector>

namespace {
namespace room_builtins_test {

using testsupport::ErrorOf;
using namespace builtinvalues;

// The fixture adds the room builtins to the running-room setup, and it restores the world's room
// state that the tests change.
class RoomBuiltinsTest : public RunningRoomTest {
protected:
    // Rooms 0..9; the room order 2, 0, 1, 1 (the last room listed twice).
    void SetUp() override
    {
        // The base setup comes first, since Load below needs the running-room fixture ready.
        RunningRoomTest::SetUp();
        // Another list may have registered some of these names before (the
        // resource list holds room_instance_add): the room list goes in
        // unless every name the tests call is there.
        static const char* const kCalled[] = {
            "room_add",           "room_assign",         "room_duplicate",        "room_exists",
            "room_get_camera",    "room_get_name",       "room_get_viewport",     "room_goto",
            "room_goto_next",     "room_goto_previous",  "room_instance_add",     "room_instance_clear",
            "room_next",          "room_previous",       "room_restart",          "room_set_background_colour",
            "room_set_camera",    "room_set_caption",    "room_set_height",       "room_set_persistent",
            "room_set_view_enabled", "room_set_viewport", "room_set_width"};
        // One missing name is enough to register the whole room list, and the loop stops there so
        // the list is registered once.
        for (const char* name : kCalled)
            if (testsupport::BuiltinIndex(name) < 0) {
                InitRoomFunctions();
                break;
            }
        datafile::Header header;
        header.roomOrder = {2, 0, 1, 1};
        // Ten empty rooms; room 3 alone gets one visible view at xport 4, yport 0, 320 by 200,
        // which room_get_viewport reports as {1, 4, 0, 320, 200}.
        std::vector<std::optional<datafile::RoomRecord>> rooms(10, datafile::RoomRecord{});
        rooms[3]->views.resize(1);
        rooms[3]->views[0].visible = true;
        rooms[3]->views[0].xport = 4;
        rooms[3]->views[0].wport = 320;
        rooms[3]->views[0].hport = 200;
        ASSERT_TRUE(Load({Type("o")}, rooms, {}, header));
        // The tests set g_World.roomIndex directly, so the index after loading is kept for
        // TearDown to put back.
        m_roomIndex = g_World.roomIndex;
    }
    void TearDown() override
    {
        g_World.roomIndex = m_roomIndex;
        // The pending room and transition kind are cleared so that a change requested here does
        // not carry into the next test.
        PendingRoom = ROOM_PENDING_NONE;
        g_World.globals.transitionKind = 0;
        RunningRoomTest::TearDown();
    }

private:
    int32_t m_roomIndex = -1;
};

TEST_F(RoomBuiltinsTest, RoomChangesGoThroughTheCommandsWithTheirTexts)
{
    struct Case {
        const char* builtin;
        double room;  // the argument of room_goto
        int32_t current;
        int32_t pendingBefore;
        int32_t pendingAfter;  // with the error suppressed
        std::string error;
        std::string console;
    };
    // Room_Add makes a room that is not in the room order, so room_goto_next from it looks up -1.
    const int32_t added = Room_Add();
    // room_goto 12 is past the rooms and asks to quit; goto_next from room 1, last in the order,
    // fails too; goto_previous from 0 reaches 2; restart from 5 asks for 5 again. When a quit is
    // already pending, room_goto only logs a line and the quit stays.
    const Case cases[] = {
        {"room_goto", 12, 0, ROOM_PENDING_NONE, ROOM_PENDING_QUIT, "Unexisting room number: 12", ""},
        {"room_goto", 3, 0, ROOM_PENDING_NONE, 3, "", ""},
        {"room_goto_next", 0, 1, ROOM_PENDING_NONE, ROOM_PENDING_QUIT, "Moving to next room after the last room.", ""},
        {"room_goto_next", 0, added, ROOM_PENDING_NONE, ROOM_PENDING_QUIT, "Unexisting room number: -1", ""},
        {"room_goto_previous", 0, 0, ROOM_PENDING_NONE, 2, "", ""},
        {"room_restart", 0, 5, ROOM_PENDING_NONE, 5, "", ""},
        {"room_goto", 3, 0, ROOM_PENDING_QUIT, ROOM_PENDING_QUIT, "",
         "Unable to change room when exiting the game\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " from " + std::to_string(c.current));
        g_World.roomIndex = c.current;
        auto call = [&] {
            if (std::string(c.builtin) == "room_goto")
                Call(c.builtin, {N(c.room)});
            else
                Call(c.builtin);
        };
        ConsoleCapture log;
        // Each case runs twice, first for the error text and then with errors suppressed for the
        // pending room, so PendingRoom is reset before each call.
        PendingRoom = c.pendingBefore;
        EXPECT_EQ(ErrorOf(call), c.error);
        PendingRoom = c.pendingBefore;
        {
            RuntimeErrorSuppressor suppressed;
            call();
        }
        EXPECT_EQ(PendingRoom, c.pendingAfter);
        // Both calls log, so a case with a console line expects it twice.
        EXPECT_EQ(log.debug.Text(), c.console + c.console) << "once for each call";
    }
}

TEST_F(RoomBuiltinsTest, NeighboursInTheRoomOrderAndTransitions)
{
    // With the order 2, 0, 1, 1, room 2 is followed by 0, room 0 is preceded by 2, and room 2 has
    // nothing before it.
    EXPECT_EQ(Real("room_next", {N(2)}), 0);
    EXPECT_EQ(Real("room_next", {N(1)}), -1) << "the last room, though listed twice";
    EXPECT_EQ(Real("room_previous", {N(0)}), 2);
    EXPECT_EQ(Real("room_previous", {N(2)}), -1);
    EXPECT_EQ(Real("room_next", {N(42)}), -1);
    // The transition builtins return -1 and must not touch the transition kind set here.
    g_World.globals.transitionKind = 3;
    EXPECT_EQ(Real("transition_define", {N(1), N(2)}), -1);
    EXPECT_EQ(Real("transition_exists", {N(1)}), -1);
    EXPECT_EQ(g_World.globals.transitionKind, 3) << "unchanged";
}

TEST_F(RoomBuiltinsTest, TemplateChangesShowOnTheNextEntryOnly)
{
    CRoom* running = Enter(4);
    const int32_t width = running->width;
    // The width 999.7 is stored as 999, and a colour flag of 0 leaves showColour false.
    Call("room_set_width", {N(4), N(999.7)});
    Call("room_set_height", {N(4), N(77)});
    Call("room_set_persistent", {N(4), N(1)});
    Call("room_set_background_colour", {N(4), N(0x123456), N(0)});
    Call("room_set_view_enabled", {N(4), N(1)});
    RValue caption = RValue_Undefined();
    RValue_SetString(&caption, "Cave");
    Call("room_set_caption", {N(4), caption});
    EXPECT_EQ(running->width, width) << "the running room is not resized";
    const CRoom* tmpl = Room_Data(4);
    EXPECT_EQ(tmpl->width, 999);
    EXPECT_EQ(tmpl->height, 77);
    EXPECT_TRUE(tmpl->persistent);
    EXPECT_EQ(tmpl->colour, 0x123456u);
    EXPECT_FALSE(tmpl->showColour);
    EXPECT_TRUE(tmpl->viewsEnabled);
    EXPECT_EQ(tmpl->caption.value_or(""), "Cave");
    EXPECT_EQ(Enter(4)->width, 999) << "the next entry uses it";
    // Rooms that do not exist are passed over.
    Call("room_set_width", {N(-1), N(5)});
    Call("room_set_width", {N(42), N(5)});
    EXPECT_EQ(Real("room_exists", {N(42)}), 0);
    EXPECT_EQ(Real("room_exists", {N(9)}), 1);
}

TEST_F(RoomBuiltinsTest, ViewportsAndCamerasOfGoodViewsOnly)
{
    // Each viewport comes as visible, x, y, width, height; views 8 and -1 and room 42 all give
    // zeros.
    EXPECT_EQ(Reals("room_get_viewport", {N(3), N(0)}), (std::vector<double>{1, 4, 0, 320, 200}));
    for (double view : {8.0, -1.0})
        EXPECT_EQ(Reals("room_get_viewport", {N(3), N(view)}), (std::vector<double>{0, 0, 0, 0, 0})) << view;
    EXPECT_EQ(Reals("room_get_viewport", {N(42), N(0)}), (std::vector<double>{0, 0, 0, 0, 0}));
    // View 1 can be set even though room 3's record listed a single view, while view 8 is passed
    // over.
    Call("room_set_viewport", {N(3), N(1), N(1), N(10), N(20), N(30), N(40)});
    EXPECT_EQ(Reals("room_get_viewport", {N(3), N(1)}), (std::vector<double>{1, 10, 20, 30, 40}));
    Call("room_set_viewport", {N(3), N(8), N(1), N(1), N(1), N(1), N(1)});
    Call("room_set_camera", {N(3), N(2), N(77)});
    EXPECT_EQ(Real("room_get_camera", {N(3), N(2)}), 77) << "not checked against the cameras";
    EXPECT_EQ(Real("room_get_camera", {N(3), N(-1)}), -1);
    EXPECT_EQ(Real("room_get_camera", {N(42), N(0)}), -1);
}

TEST_F(RoomBuiltinsTest, InstanceRecordsTakeIdsAfterTheLargestGiven)
{
    // New records take ids after the world's last instance id, one apart.
    const int32_t last = g_World.lastInstanceId;
    const auto first = int32_t(Real("room_instance_add", {N(5), N(10.9), N(-3.7), N(0)}));
    const auto second = int32_t(Real("room_instance_add", {N(5), N(20), N(30), N(0)}));
    EXPECT_EQ(first, last + 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(Real("room_instance_add", {N(42), N(0), N(0), N(0)}), -1);
    ASSERT_NE(Room_Data(5)->creationList, nullptr);
    EXPECT_EQ(Room_Data(5)->creationList->Count(), 2);
    Call("room_instance_clear", {N(5)});
    // room_instance_clear leaves the creation list with both records.
    EXPECT_EQ(Room_Data(5)->creationList->Count(), 2) << "clear leaves the list";

    // A copy made now and the room itself make both instances when entered.
    const auto copy = int32_t(Real("room_duplicate", {N(5)}));
    // Rooms 0 to 9 already exist, so a copy's index is at least 10.
    ASSERT_GE(copy, 10);
    Enter(5);
    const CInstance* made = Instance_FindById(first);
    ASSERT_NE(made, nullptr);
    // The record stored 10.9 and -3.7; the made instance has 10 and -3.
    EXPECT_EQ(made->x, 10.0f) << "truncated toward zero";
    EXPECT_EQ(made->y, -3.0f);
    EXPECT_EQ(made->image_xscale, 1.0f);
    EXPECT_EQ(made->image_alpha, 1.0f);
    EXPECT_NE(Instance_FindById(second), nullptr);
    Leave();
    EXPECT_EQ(Room_Data(copy)->creationList->Count(), 2);
}

TEST_F(RoomBuiltinsTest, AddedDuplicatedAndAssignedRooms)
{
    const auto added = int32_t(Real("room_add"));
    RValue name = Call("room_get_name", {N(added)});
    // An added room is named __newroom followed by its index, and index -5 gives <undefined>.
    EXPECT_EQ(std::string(VTGetString(&name, 0)), "__newroom" + std::to_string(added));
    RValue_Free(&name);
    RValue bad = Call("room_get_name", {N(-5)});
    EXPECT_STREQ(VTGetString(&bad, 0), "<undefined>");
    RValue_Free(&bad);

    // The copy's view camera outlives a room end: it is the template's now.
    const auto copy = int32_t(Real("room_duplicate", {N(3)}));
    const CCamera* camera = CCameraManager::GetCamera(int32_t(Real("room_get_camera", {N(copy), N(0)})));
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->roomOwned);
    EXPECT_EQ(Real("room_duplicate", {N(42)}), -1);

    // Assigning room 3 to the added room copies room 3's view, so the viewport matches; an
    // assignment to room 42 raises an error.
    Call("room_assign", {N(added), N(3)});
    EXPECT_EQ(Reals("room_get_viewport", {N(added), N(0)}), (std::vector<double>{1, 4, 0, 320, 200}));
    EXPECT_EQ(ErrorOf([] { Call("room_assign", {N(42), N(3)}); }), "Error assigning a room.");
}

}  // namespace room_builtins_test
}  // namespace
