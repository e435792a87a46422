// The global builtin variables: the running script's arguments, constants,
// the room families with and without a room, score, lives and health with
// their events, input state, the clock and calendar, directories and the
// last error.
#include "BuiltinVariableTestUtil.h"
#include "support/EnvScope.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"

#include "core/ErrorShow.h"
#include "core/GameRules.h"
#include "graphics/Font.h"
#include "graphics/GraphicsView.h"
#include "input/IO.h"
#include "world/Room.h"
#include "world/BuiltinVariables.h"
#include "world/Event.h"
#include "runner/FrameLoop.h"
#include "world/Instance.h"
#include "world/RoomRun.h"
#include "script/Date.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ctime>
#include <string>

using namespace bvtest;
using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;
using testsupport::ErrorOf;

namespace {

// The registry filled as the runner fills it, no room running.
class GlobalVariablesTest : public ::testing::Test {
protected:
    // Each test starts from a full registry and no room: Init, then RegisterAll, so every name
    // read or written below resolves, and a null room sends the room families down their no-room
    // path.
    void SetUp() override
    {
        // Saved because RoomSpeedBelowOneIsRefused switches g_NewerRules both ways; TearDown puts
        // it back so later tests see the rule they started with.
        m_savedRules = g_NewerRules;
        Variable_BuiltIn_Init();
        Variable_BuiltIn_RegisterAll();
        // Tests that need a room point g_World.room at a local CRoom themselves.
        g_World.room = nullptr;
    }
    // Clears the room pointer before anything else, because tests aim it at a stack CRoom that is
    // gone once the test body returns.
    void TearDown() override
    {
        g_World.room = nullptr;
        g_NewerRules = m_savedRules;
        // Cleared here as well as in ~ArgumentScope, so no later test can reach a scope's
        // destroyed array through the global.
        g_ScriptState.args = nullptr;
        g_ScriptState.argCount = 0;
        Variable_BuiltIn_Free();
    }

    // Holds g_NewerRules from SetUp until TearDown restores it.
    bool m_savedRules = false;
};

// Arguments of a script call: n values 10, 20, ... for the scope.
class ArgumentScope {
public:
    // Sets n values and publishes them as the running script's arguments; with n = 2, argument0
    // reads 10, argument1 reads 20 and argument_count reads 2. n must not exceed the 16 slots.
    explicit ArgumentScope(int n) : m_count(n)
    {
        for (int i = 0; i < n; ++i)
            m_values[i] = RValue_Real(10.0 * (i + 1));
        // The global points into this object, so the scope must outlive every read and write of an
        // argument variable in the test.
        g_ScriptState.args = m_values;
        g_ScriptState.argCount = n;
    }
    ~ArgumentScope()
    {
        // Frees only the n values it set; the remaining slots were never filled.
        for (int i = 0; i < m_count; ++i)
            RValue_Free(&m_values[i]);
        g_ScriptState.args = nullptr;
        g_ScriptState.argCount = 0;
    }
    // Gives a test direct access to the values, so writes through the argument variables can be
    // checked without reading them back through the registry.
    RValue* Values() { return m_values; }

private:
    // Sixteen slots, one for each index 0..15 that the indexed argument variable accepts.
    RValue m_values[16] = {};
    int m_count;
};

// The message expected for every out-of-range argument access, whether read or write.
constexpr const char* kArgumentError = "illegal access of argument, argument is not provided to script";

}  // namespace

TEST_F(GlobalVariablesTest, ArgumentsReadAndWriteOnlyWhatTheScriptReceived)
{
    ArgumentScope arguments(2);
    EXPECT_EQ(Real(nullptr, "argument_count"), 2);
    EXPECT_EQ(Real(nullptr, "argument0"), 10);
    EXPECT_EQ(Real(nullptr, "argument", 1), 20);
    // A named argument past the count reads undefined without an error; only the indexed form and
    // writes raise one.
    RValue missing = Read(nullptr, "argument2");
    EXPECT_EQ(missing.Kind(), KIND_UNDEFINED);
    // 2 and 3 are past the two arguments received, and -1 is below zero; each one raises the same
    // error.
    for (int32_t index : {2, 3, -1}) {
        EXPECT_EQ(ErrorOf([&] {
                      RValue v = Read(nullptr, "argument", index);
                      RValue_Free(&v);
                  }),
                  kArgumentError)
            << index;
    }

    Write(nullptr, "argument1", 5);
    EXPECT_EQ(arguments.Values()[1].val, 5);
    Write(nullptr, "argument", 6, 16);  // beyond 0..15: argument 0
    EXPECT_EQ(arguments.Values()[0].val, 6);
    // Writes beyond what the script received have nowhere to go.
    EXPECT_EQ(ErrorOf([&] { Write(nullptr, "argument", 1, 2); }), kArgumentError);
    // argument5 is a valid name, but with only two arguments received, writing it raises the
    // error.
    EXPECT_EQ(ErrorOf([&] { Write(nullptr, "argument5", 1); }), kArgumentError);
    // Even argument15 with index 0 fails: the slot exists in the array but was not received.
    EXPECT_EQ(ErrorOf([&] { Write(nullptr, "argument15", 1, 0); }), kArgumentError);
    // None of the writes, failed or not, changes the count.
    EXPECT_EQ(Real(nullptr, "argument_count"), 2);
}

TEST_F(GlobalVariablesTest, IndexedArgumentsReachElementsOfAnArrayArgument)
{
    // One argument; writing it at index 2 turns argument0 itself into an array, whose elements the
    // indexed form then reaches.
    ArgumentScope arguments(1);
    RValue three = RValue_Real(3);
    Write(nullptr, "argument0", 7, 2);  // the argument becomes an array
    ASSERT_EQ(arguments.Values()[0].Kind(), KIND_ARRAY);
    EXPECT_EQ(Real(nullptr, "argument0", 2), 7);
    // Element 0 of the same array takes the RValue as given; element 2 stays 7.
    WriteValue(nullptr, "argument0", three, 0);
    EXPECT_EQ(Real(nullptr, "argument0", 0), 3);
}

TEST_F(GlobalVariablesTest, ConstantsReadTheirValues)
{
    const double nan = Real(nullptr, "NaN");
    EXPECT_TRUE(std::isnan(nan));
    // Compares the exact bits, so a NaN with any other sign or payload would fail.
    EXPECT_EQ(std::bit_cast<uint64_t>(nan), 0xFFF8000000000000u);
    EXPECT_EQ(Real(nullptr, "infinity"), INFINITY);
    RValue value = Read(nullptr, "undefined");
    EXPECT_EQ(value.Kind(), KIND_UNDEFINED);
    value = Read(nullptr, "pointer_null");
    EXPECT_EQ(value.Kind(), KIND_PTR);
    EXPECT_EQ(value.ptr, nullptr);
    value = Read(nullptr, "pointer_invalid");
    EXPECT_EQ(value.Kind(), KIND_PTR);
    // pointer_invalid is the pointer whose integer value is -1.
    EXPECT_EQ(reinterpret_cast<intptr_t>(value.ptr), -1);
    EXPECT_EQ(Real(nullptr, "event_action"), 0);
    EXPECT_EQ(Real(nullptr, "transition_steps"), 0);
}

TEST_F(GlobalVariablesTest, WithoutARoomTheRoomFamiliesReadMinusOneAndIgnoreWrites)
{
    // One row per variable: its name, the index (ARRAY_INDEX_NONE reads the plain variable) and
    // the value expected with no room. Most read -1, but instance_id reads -4 and background_width
    // and view_camera read 0.
    const struct {
        const char* name;
        int32_t index;
        double read;
    } reads[] = {{"room_width", ARRAY_INDEX_NONE, -1},
                 {"room_persistent", ARRAY_INDEX_NONE, -1},
                 {"instance_count", ARRAY_INDEX_NONE, -1},
                 {"instance_id", 0, -4},
                 {"background_color", ARRAY_INDEX_NONE, -1},
                 {"background_x", 3, -1},
                 {"background_width", 0, 0},
                 {"view_xview", 0, -1},
                 {"view_enabled", ARRAY_INDEX_NONE, -1},
                 {"view_camera", 2, 0},
                 {"view_current", ARRAY_INDEX_NONE, -1}};
    for (const auto& r : reads)
        EXPECT_EQ(Real(nullptr, r.name, r.index), r.read) << r.name;
    EXPECT_EQ(Text(nullptr, "room_caption"), "");
    // ErrorOf yields an empty message, so the writes are dropped silently rather than raising.
    EXPECT_EQ(ErrorOf([] {
                  Write(nullptr, "room_width", 100);
                  Write(nullptr, "background_x", 5, 1);
                  WriteText(nullptr, "room_caption", "Hello");
              }),
              "");
    // A view write marks the view state dirty, room or not.
    g_ViewState.viewDirty = false;
    // Index 9 is outside the views, yet the write still sets the flag.
    Write(nullptr, "view_xview", 100, 9);
    EXPECT_TRUE(g_ViewState.viewDirty);
}

TEST_F(GlobalVariablesTest, RoomFamiliesReadAndWriteTheRunningRoom)
{
    // A default CRoom; TearDown clears g_World.room before it goes out of scope.
    CRoom room;
    g_World.room = &room;
    Write(nullptr, "room_width", 800.5);  // ties to even
    EXPECT_EQ(room.width, 800);
    // Any nonzero value, even 0.7, is taken as true.
    Write(nullptr, "room_persistent", 0.7);
    EXPECT_TRUE(room.persistent);
    WriteText(nullptr, "room_caption", "Level 1");
    EXPECT_EQ(Text(nullptr, "room_caption"), "Level 1");
    Write(nullptr, "room_caption", 3);  // not a string: no caption
    EXPECT_FALSE(room.caption.has_value());

    // The colour spelling writes the same field the color spelling reads.
    Write(nullptr, "background_colour", 255);
    EXPECT_EQ(Real(nullptr, "background_color"), 255);
    Write(nullptr, "background_visible", 1, 7);
    EXPECT_TRUE(room.backgrounds[7].visible);
    Write(nullptr, "background_alpha", 0.25, 8);  // out of range: background 0
    EXPECT_EQ(room.backgrounds[0].alpha, 0.25f);
    // Index -1 also falls back to background 0, which holds the 0.25 written at index 8.
    EXPECT_EQ(Real(nullptr, "background_alpha", -1), 0.25);

    // The dirty column records which view writes set viewDirty: position, port and angle do;
    // border, followed object and visibility do not.
    const struct {
        const char* name;
        double written;
        bool dirty;
    } views[] = {{"view_xview", 12.5, true}, {"view_wport", 300, true}, {"view_angle", 45, true},
                 {"view_hborder", 8, false}, {"view_object", 3, false}, {"view_visible", 1, false}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        // Reset before each row so only that row's write can set the flag.
        g_ViewState.viewDirty = false;
        Write(nullptr, v.name, v.written, 2);
        EXPECT_EQ(Real(nullptr, v.name, 2), v.written);
        EXPECT_EQ(g_ViewState.viewDirty, v.dirty);
    }
    // As with backgrounds, an index past the views lands on view 0.
    Write(nullptr, "view_xview", 100, 9);
    EXPECT_EQ(room.views[0].xview, 100.0f);
    // The port is an integer: 2.5 is stored as 2.
    Write(nullptr, "view_xport", 2.5, 1);
    EXPECT_EQ(room.views[1].xport, 2);
    // Set directly on the room so that the read alone is tested.
    room.views[4].cameraId = 6;
    EXPECT_EQ(Real(nullptr, "view_camera", 4), 6);
}

TEST_F(GlobalVariablesTest, RoomSpeedBelowOneIsRefused)
{
    CRoom room;
    g_World.room = &room;
    // Older rules: the speed is an integer and values rounding to 0 or below are refused.
    g_NewerRules = false;
    // 0.4 and 0.5 both round to 0 (ties go to even) and -3 is negative; each write errors and
    // leaves the default 30.
    for (double speed : {0.0, 0.4, 0.5, -3.0}) {
        EXPECT_EQ(ErrorOf([&] { Write(nullptr, "room_speed", speed); }),
                  "Trying to set the room speed to a value <= 0.")
            << speed;
        EXPECT_EQ(room.speed, 30);
    }
    // 30.7 stores 30, with the fraction dropped, and reads back as 30.
    Write(nullptr, "room_speed", 30.7);
    EXPECT_EQ(room.speed, 30);
    EXPECT_EQ(Real(nullptr, "room_speed"), 30);
    Write(nullptr, "room_speed", 0.7);  // passes the check (0.5 does not: ties go to even), runs at 1
    EXPECT_EQ(room.speed, 1);

    // Newer rules: the fractional rate goes to the frame timer unrounded, and room_speed reads it
    // from there.
    g_NewerRules = true;
    // Saved so the timer's rate can be restored after the write.
    const FrameTimer saved = g_FrameTimer;
    Write(nullptr, "room_speed", 45.5);
    EXPECT_EQ(g_FrameTimer.rate, 45.5);
    EXPECT_EQ(Real(nullptr, "room_speed"), 45.5);
    g_FrameTimer = saved;
}

// Each write logs the BUG line and resets the kind to 0; two writes produce two lines and a read
// of 0.
TEST_F(GlobalVariablesTest, TransitionKindLogsItsLineAndGoesBackToZero)
{
    ConsoleCapture console;
    Write(nullptr, "transition_kind", 5);
    Write(nullptr, "transition_kind", 3);
    EXPECT_EQ(Real(nullptr, "transition_kind"), 0);
    int lines = 0;
    // Counts exact matches, trailing newline included.
    for (const std::string& line : console.debug.lines)
        if (line ==
            "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
            "SV_TransitionKind() .\n")
            ++lines;
    EXPECT_EQ(lines, 2);
}

TEST_F(GlobalVariablesTest, MouseAndKeyboardWritesAreTakenOnlyInRange)
{
    // Clears input state before and after the test, so neither earlier nor later tests see these
    // writes.
    IO_Clear();
    Write(nullptr, "mouse_button", 2);
    EXPECT_EQ(Real(nullptr, "mouse_button"), 2);
    // 7 is out of range and is ignored; keyboard_key likewise ignores 300 but takes 65.
    Write(nullptr, "mouse_button", 7);
    EXPECT_EQ(Real(nullptr, "mouse_button"), 2);
    Write(nullptr, "mouse_lastbutton", 0);
    EXPECT_EQ(Real(nullptr, "mouse_lastbutton"), IO_GetLastButton(0));
    Write(nullptr, "keyboard_key", 65);
    EXPECT_EQ(Real(nullptr, "keyboard_key"), 65);
    Write(nullptr, "keyboard_key", 300);
    EXPECT_EQ(Real(nullptr, "keyboard_key"), 65);
    // Taken as the integer 66.
    Write(nullptr, "keyboard_lastkey", 66.5);
    EXPECT_EQ(Real(nullptr, "keyboard_lastkey"), 66);

    // Only the first character of the UTF-8 string is kept, as code point 0xE9, and it reads back
    // as that character's UTF-8 bytes.
    WriteText(nullptr, "keyboard_lastchar", "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(IO_GetLastChar(), 0xE9);
    EXPECT_EQ(Text(nullptr, "keyboard_lastchar"), "\xC3\xA9");
    Write(nullptr, "keyboard_lastchar", 5);  // not a string: ignored
    EXPECT_EQ(IO_GetLastChar(), 0xE9);

    WriteText(nullptr, "keyboard_string", "typed");
    EXPECT_EQ(Text(nullptr, "keyboard_string"), "typed");
    // A non-string write empties keyboard_string, whereas keyboard_lastchar ignores one and
    // error_last keeps its text.
    Write(nullptr, "keyboard_string", 5);
    EXPECT_EQ(Text(nullptr, "keyboard_string"), "");
    IO_Clear();
}

TEST_F(GlobalVariablesTest, TheCalendarFollowsTheTimeZoneAndTheDateSwitch)
{
    kiln::test::EnvScope env;
    env.Set("TZ", "XYZ-5");  // five hours east of UTC, no daylight saving
    // Makes the C library reread TZ before the clock variables are read.
    tzset();
    // The switch is global and is restored after both passes.
    const uint8_t savedSwitch = g_DateState.useLocalTime;
    // 1 reads the calendar in local time, five hours ahead of UTC here; 0 reads it in UTC.
    for (uint8_t local : {1, 0}) {
        g_DateState.useLocalTime = local;
        // Read until the minute does not change under the reads.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::time_t before = std::time(nullptr);
            const double hour = Real(nullptr, "current_hour");
            const double minute = Real(nullptr, "current_minute");
            const double day = Real(nullptr, "current_day");
            const double month = Real(nullptr, "current_month");
            const double year = Real(nullptr, "current_year");
            const double weekday = Real(nullptr, "current_weekday");
            const std::time_t after = std::time(nullptr);
            if (before / 60 != after / 60) continue;
            // Adding the offset and then using gmtime_r gives the expected fields without
            // depending on the library's local conversion.
            const std::time_t shifted = before + (local ? 5 * 3600 : 0);
            std::tm expected{};
            gmtime_r(&shifted, &expected);
            EXPECT_EQ(hour, expected.tm_hour) << int(local);
            EXPECT_EQ(minute, expected.tm_min);
            EXPECT_EQ(day, expected.tm_mday);
            // tm_mon counts from 0 and tm_year from 1900, while the variables give the calendar
            // month and year.
            EXPECT_EQ(month, expected.tm_mon + 1);
            EXPECT_EQ(year, expected.tm_year + 1900);
            EXPECT_EQ(weekday, expected.tm_wday);
            break;
        }
    }
    g_DateState.useLocalTime = savedSwitch;
    // Only non-negative is checked, since the value changes between reads.
    EXPECT_GE(Real(nullptr, "current_time"), 0);
}

TEST_F(GlobalVariablesTest, ErrorsCaptionsAndDirectories)
{
    // The globals and the last error are saved here and restored at the end, because the writes
    // below change them.
    const RunGlobals savedGlobals = g_World.globals;
    RValue savedError = RValue_Undefined();
    RValue_CopyConstruct(&savedError, &g_ErrorShowState.last);
    const bool savedOccurred = g_ErrorShowState.occurred;
    // 0.5 reads back as 1 and 0.4 as 0.
    Write(nullptr, "error_occurred", 0.5);
    EXPECT_EQ(Real(nullptr, "error_occurred"), 1);
    Write(nullptr, "error_occurred", 0.4);
    EXPECT_EQ(Real(nullptr, "error_occurred"), 0);
    g_ErrorShowState.occurred = savedOccurred;
    WriteText(nullptr, "error_last", "it broke");
    EXPECT_EQ(Text(nullptr, "error_last"), "it broke");
    Write(nullptr, "error_last", 1);  // not a string: kept
    EXPECT_EQ(Text(nullptr, "error_last"), "it broke");

    WriteText(nullptr, "caption_lives", "Ships: ");
    EXPECT_EQ(Text(nullptr, "caption_lives"), "Ships: ");
    // Cleared first so the check shows that the write sets it, even though 0.5 reads back as 0.
    g_World.globals.showScoreSet = false;
    Write(nullptr, "show_score", 0.5);
    EXPECT_EQ(Real(nullptr, "show_score"), 0);
    EXPECT_TRUE(g_World.globals.showScoreSet);

    // Each of these directories reads non-empty and ends in '/'.
    for (const char* name : {"working_directory", "temp_directory", "program_directory", "game_save_id"}) {
        const std::string directory = Text(nullptr, name);
        ASSERT_FALSE(directory.empty()) << name;
        EXPECT_EQ(directory.back(), '/') << name;
    }
    g_World.globals = savedGlobals;
    RValue_Copy(&g_ErrorShowState.last, &savedError);
    RValue_Free(&savedError);
}

// ---------------------------------------------------------------- in a run

namespace {

// Handler slots bound by run.Set; the watcher's lives event (other 6) calls slot 0 and its health
// event (other 9) calls slot 1.
constexpr int kNoMoreLives = 0;
constexpr int kNoMoreHealth = 1;

// A 320 by 200 room holding one watcher at x 1 and two plain instances at x 2 and 3.
HarnessGame WatchedGame()
{
    HarnessGame game;
    game.objects.push_back(
        kiln::test::Object("oWatcher", {On(EVENT_OTHER, 6, kNoMoreLives), On(EVENT_OTHER, 9, kNoMoreHealth)}));
    game.objects.push_back(kiln::test::Object("oPlain"));
    HarnessRoom room;
    room.width = 320;
    room.height = 200;
    room.instances = {HarnessInstance{0, 1, 0}, HarnessInstance{1, 2, 0}, HarnessInstance{1, 3, 0}};
    game.rooms.push_back(room);
    return game;
}

}  // namespace

TEST(GlobalVariablesRunTest, LivesAndHealthEventsFireOnceWhenTheyRunOut)
{
    RunHarness run;
    int lives = 0;
    int health = 0;
    run.Set(kNoMoreLives, [&](CInstance*, CInstance*) { ++lives; });
    run.Set(kNoMoreHealth, [&](CInstance*, CInstance*) { ++health; });
    ASSERT_TRUE(run.Start(WatchedGame()));

    Write(nullptr, "lives", 1);  // from -1: nothing
    // 1 to 0 runs out and fires once; going on to -1 does not fire again, as lives are already
    // out.
    Write(nullptr, "lives", 0);
    Write(nullptr, "lives", -1);
    EXPECT_EQ(lives, 1);
    Write(nullptr, "lives", 2.5);
    EXPECT_EQ(Real(nullptr, "lives"), 2);
    Write(nullptr, "lives", 0.4);  // rounds to 0
    // Refilled to 2, then 0.4 rounds to 0, so lives run out a second time.
    EXPECT_EQ(lives, 2);

    Write(nullptr, "health", 10);
    Write(nullptr, "health", 0);
    Write(nullptr, "health", -5);
    EXPECT_EQ(health, 1);
    // Health keeps fractions, so 0.25 counts as having health and -0.25 runs out again.
    Write(nullptr, "health", 0.25);
    Write(nullptr, "health", -0.25);
    EXPECT_EQ(health, 2);
    EXPECT_EQ(Real(nullptr, "health"), -0.25);
    run.End();
}

TEST(GlobalVariablesRunTest, RoomAndInstanceVariablesReadTheRunningRoom)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(WatchedGame()));
    // With a single room, room, room_first and room_last all read 0.
    EXPECT_EQ(Real(nullptr, "room"), 0);
    EXPECT_EQ(Real(nullptr, "room_first"), 0);
    EXPECT_EQ(Real(nullptr, "room_last"), 0);
    EXPECT_EQ(Real(nullptr, "room_width"), 320);
    EXPECT_EQ(Real(nullptr, "room_height"), 200);
    ASSERT_EQ(Real(nullptr, "instance_count"), 3);
    // In the order of the room's active list: the instances as placed.
    for (int32_t n = 0; n < 3; ++n) {
        // Each id found by instance_id resolves to a live instance, and their x values 1, 2 and 3
        // show the placed order.
        CInstance* instance = Instance_FindById(static_cast<int32_t>(Real(nullptr, "instance_id", n)));
        ASSERT_NE(instance, nullptr) << n;
        EXPECT_EQ(instance->x, static_cast<float>(n + 1));
    }
    // Past the end or below zero reads -4, the same as with no room.
    EXPECT_EQ(Real(nullptr, "instance_id", 3), -4);
    EXPECT_EQ(Real(nullptr, "instance_id", -1), -4);
    // Without an index, instance_id reads element 0.
    EXPECT_EQ(Real(nullptr, "instance_id"), Real(nullptr, "instance_id", 0));
    EXPECT_EQ(Text(nullptr, "game_display_name"), "Made with Kiln: Zazeda");
    run.End();
}

// layer names the instance's layer by id; a write moves the instance onto
// the room's layer of that id, or off every layer when there is none.
TEST(GlobalVariablesRunTest, TheLayerVariableMovesTheInstanceBetweenLayers)
{
    RunHarness run;
    HarnessGame game;
    game.objects.push_back(kiln::test::Object("oThing"));
    HarnessRoom room;
    datafile::RoomLayerRecord front, back;
    front.name = "Front";
    front.id = 4;
    front.depth = 100;
    back.name = "Back";
    back.id = 7;
    back.depth = 300;
    room.layers = {front, back};
    room.instances = {HarnessInstance{0, 0, 0, -1, -1, 0}};
    game.rooms.push_back(room);
    ASSERT_TRUE(run.Start(game));
    // The room's only instance, placed on the first layer, Front, with id 4.
    CInstance* thing = g_World.room->active.first;
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(Real(thing, "layer"), 4);
    Write(thing, "layer", 7.9);  // truncated
    EXPECT_EQ(Real(thing, "layer"), 7);
    // Moving layers also gives the instance the new layer's depth.
    EXPECT_EQ(thing->depth, 300.0f);
    Write(thing, "layer", 12);  // no such layer: on none
    EXPECT_EQ(Real(thing, "layer"), -1);
    // The on-layer flag is cleared when no layer has the written id.
    EXPECT_FALSE(thing->instanceFlags & INSTANCE_ON_LAYER);
    run.End();
}

TEST_F(GlobalVariablesTest, TheFontPageSideIsA64BitIntegerTheFontCacheKeeps)
{
    // The page size is global font cache state and is restored at the end.
    const int32_t saved = Font_GetTexturePageSize();
    RValue side = Read(nullptr, "font_texture_page_size");
    // Read as a 64-bit integer, not a real.
    EXPECT_EQ(side.Kind(), KIND_INT64);
    EXPECT_EQ(side.v64, saved);
    Write(nullptr, "font_texture_page_size", 2048.7);  // converted as an int32 argument is
    EXPECT_EQ(Font_GetTexturePageSize(), 2048);
    Font_SetTexturePageSize(saved);
}
