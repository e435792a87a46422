// The window, display and clipboard builtins in a run.
#include "WindowTestUtil.h"

#include "support/BuiltinCall.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Timing.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/WindowViews.h"
#include "host/HostDesktop.h"
#include "host/HostWindow.h"
#include "input/IO.h"
#include "world/Gesture.h"
#include "world/Room.h"
#include "world/ViewUpdate.h"
#include "runner/Entry.h"
#include "runner/FrameLoop.h"
#include "runner/MainWindow.h"
#include "runner/Options.h"
#include "runner/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace window_builtins_test {

using kiln::test::HarnessGame;
using kiln::test::RunHarness;
using namespace windowtest;

RValue Str(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// The builtin's result; the arguments are released after the call.
RValue Call(const char* name, std::vector<RValue> args = {})
{
    // The builtin gets the argument count and a pointer to the vector's storage; every argument is
    // freed afterwards, and the result belongs to the caller.
    RValue r = testsupport::CallByName(name, static_cast<int>(args.size()), args.data());
    for (RValue& a : args)
        RValue_Free(&a);
    return r;
}

// The builtin's result as a number (NaN when it gives none).
double Real(const char* name, std::vector<RValue> args = {})
{
    RValue r = Call(name, std::move(args));
    // NaN never compares equal, so any EXPECT_EQ on a builtin that gave undefined fails.
    const double d = r.Kind() == KIND_UNDEFINED ? std::nan("") : RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
}

std::string Text(const char* name)
{
    RValue r = Call(name);
    // A non-string result becomes a marker text that no expected value uses.
    std::string s = r.Kind() == KIND_STRING ? RValue_GetCString(&r) : "<not a string>";
    RValue_Free(&r);
    return s;
}

// Takes ownership of the array and frees it. A non-array gives an empty vector.
std::vector<double> Reals(RValue array)
{
    std::vector<double> out;
    if (array.Kind() == KIND_ARRAY)
        for (int32_t i = 0; i < array.arr->Length(); ++i)
            out.push_back(RValue_ToReal(array.arr->Element(i)));
    RValue_Free(&array);
    return out;
}

// The harness sits in an optional so a test can destroy the running one and start another game
// with its own options or header.
class WindowBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override { Begin(EmptyGame()); }
    void Begin(const HarnessGame& game)
    {
        m_game = game;
        // emplace builds a new harness; tests that switch games reset the old one first, so two
        // runs never exist at once.
        m_run.emplace();
        ASSERT_TRUE(m_run->Start(m_game));
    }

    HarnessGame m_game;
    std::optional<RunHarness> m_run;
};

TEST_F(WindowBuiltinsTest, CursorCodesSelectTheirShapes)
{
    struct Case {
        int32_t code;
        // -1 means the cursor must stay the cross that each round starts from.
        int32_t shape;  // -1: no change
    };
    const Case cases[] = {
        {0, HOST_CURSOR_ARROW},
        {-1, HOST_CURSOR_NONE},
        {-2, HOST_CURSOR_ARROW},
        {-3, HOST_CURSOR_CROSS},
        {-4, HOST_CURSOR_IBEAM},
        {-5, HOST_CURSOR_NONE},
        {-6, HOST_CURSOR_SIZE_NESW},
        {-7, HOST_CURSOR_SIZE_NS},
        {-8, HOST_CURSOR_SIZE_NWSE},
        {-9, HOST_CURSOR_SIZE_WE},
        {-10, HOST_CURSOR_UP_ARROW},
        {-11, HOST_CURSOR_WAIT},
        {-12, HOST_CURSOR_HAND},
        {-13, HOST_CURSOR_NO},
        {-18, HOST_CURSOR_NO},
        {-19, HOST_CURSOR_APP_STARTING},
        {-20, -1},
        {-21, HOST_CURSOR_HAND},
        {-22, HOST_CURSOR_SIZE_ALL},
        {-23, -1},
        {1, -1},
        {7, -1},
    };
    for (const Case& c : cases) {
        // Every round first selects the cross (code -3), so a code that changes nothing shows up
        // as the cross remaining.
        Real("window_set_cursor", {RValue_Real(-3)});
        ASSERT_EQ(HostCursor_Current(), HOST_CURSOR_CROSS);
        Real("window_set_cursor", {RValue_Real(c.code)});
        // The code is stored as given even when no shape follows from it, as with 7 or -20.
        EXPECT_EQ(Real("window_get_cursor"), c.code);
        EXPECT_EQ(HostCursor_Current(), c.shape >= 0 ? c.shape : HOST_CURSOR_CROSS) << c.code;
    }
}

TEST_F(WindowBuiltinsTest, WithoutTheShowCursorOptionCodesAreOnlyStored)
{
    HarnessGame game = EmptyGame();
    game.writeOptions = true;
    // With the show-cursor option cleared and the options written into the game, the cursor starts
    // hidden.
    game.options.flags &= ~uint64_t(kOptionShowCursor);
    m_run.reset();
    Begin(game);
    ASSERT_EQ(HostCursor_Current(), HOST_CURSOR_NONE);
    Real("window_set_cursor", {RValue_Real(-3)});
    EXPECT_EQ(Real("window_get_cursor"), -3);
    // The stored code changes, but the shape stays hidden.
    EXPECT_EQ(HostCursor_Current(), HOST_CURSOR_NONE);
}

TEST_F(WindowBuiltinsTest, SetSizeArmsAResetOnlyForANewSize)
{
    struct Case {
        const char* what;
        int32_t w, h;
        bool fullscreen;
        int32_t countdownBefore;
        // A requestedW of -1 means the request was left untouched; countdownAfter is the
        // display-reset countdown after the call.
        int32_t requestedW, countdownAfter;
    };
    const Case cases[] = {
        {"no width", 0, 300, false, 0, -1, 0},
        {"no height", 300, -2, false, 0, -1, 0},
        {"the current size", 640, 480, false, 0, 640, 0},
        {"a new size", 800, 600, false, 0, 800, 10},
        {"a reset due next frame stays", 800, 600, false, 1, 800, 1},
        {"a farther reset stays", 800, 600, false, 12, 800, 12},
        {"a nearer reset waits again", 800, 600, false, 4, 800, 10},
        {"fullscreen: only requested", 800, 600, true, 0, 800, 0},
    };
    for (const Case& c : cases) {
        // Resetting the request to -1 each round shows whether this case wrote a size at all.
        GR_D3D_SetRequestedWindowSize(-1, -1);
        GR_D3D_SetFullscreenRequested(c.fullscreen);
        g_FrameLoop.pendingDisplayReset = c.countdownBefore;
        // From these cases: a zero or negative side changes nothing, and the current 640 x 480 is
        // requested without arming. A new size arms a countdown of 10 over 0 or 4, but keeps 1 and
        // 12. In fullscreen the size is only requested.
        Real("window_set_size", {RValue_Real(c.w), RValue_Real(c.h)});
        int32_t w = 0, h = 0;
        GR_D3D_GetRequestedWindowSize(&w, &h);
        EXPECT_EQ(w, c.requestedW) << c.what;
        EXPECT_EQ(g_FrameLoop.pendingDisplayReset, c.countdownAfter) << c.what;
    }
    // Puts back the globals the cases changed, so later steps of the run do not act on a leftover
    // request.
    GR_D3D_SetFullscreenRequested(false);
    g_FrameLoop.pendingDisplayReset = 0;
}

TEST_F(WindowBuiltinsTest, FullscreenSwitchesThroughAReset)
{
    EXPECT_EQ(Real("window_get_fullscreen"), 0.0);
    Real("window_set_fullscreen", {RValue_Bool(false)});
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 0);  // already windowed
    Real("window_set_fullscreen", {RValue_Bool(true)});
    EXPECT_EQ(Real("window_get_fullscreen"), 1.0);
    // Switching arms the same 10-frame countdown as a new size; ten steps run it down to 0, and
    // the switch is then active.
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 10);
    m_run->Step(10);
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 0);
    EXPECT_TRUE(GR_D3D_IsFullscreenActive());
}

TEST_F(WindowBuiltinsTest, TimingMethodTakesZeroOrOne)
{
    struct Case {
        int32_t set;
        int32_t got;
        bool sleeps;
    };
    // The values 0 and 2 read back as 0 with sleep timing; 1 and -1 read back as 1 without it. The
    // last case shows that switching back to 0 works after 1.
    const Case cases[] = {{0, 0, true}, {2, 0, true}, {1, 1, false}, {-1, 1, false}, {0, 0, true}};
    EXPECT_EQ(Real("display_get_timing_method"), 1.0);
    for (const Case& c : cases) {
        Real("display_set_timing_method", {RValue_Real(c.set)});
        EXPECT_EQ(Real("display_get_timing_method"), c.got) << c.set;
        EXPECT_EQ(g_GraphicsDisplayState.frameLoop.sleepTimingSelected, c.sleeps) << c.set;
    }
    Real("display_set_sleep_margin", {RValue_Real(4)});
    EXPECT_EQ(Real("display_get_sleep_margin"), 4.0);
    // The margin is the same global the frame loop uses.
    EXPECT_EQ(g_SleepMargin, 4);
}

TEST_F(WindowBuiltinsTest, TheClipboardGivesBackItsText)
{
    // The UTF-8 bytes come back unchanged; setting an empty string then reports no text.
    Call("clipboard_set_text", {Str("h\xC3\xA9llo")});
    EXPECT_EQ(Real("clipboard_has_text"), 1.0);
    EXPECT_EQ(Text("clipboard_get_text"), "h\xC3\xA9llo");
    Call("clipboard_set_text", {Str("")});
    EXPECT_EQ(Real("clipboard_has_text"), 0.0);
    EXPECT_EQ(Text("clipboard_get_text"), "");
}

bool TwoDisplays(std::vector<HostRect>* rects)
{
    *rects = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    return true;
}

bool NoDisplays(std::vector<HostRect>* rects)
{
    rects->clear();
    return false;
}

TEST_F(WindowBuiltinsTest, VisibleRectsCoverEveryDisplay)
{
    HostDesktop_SetDisplaySource(&TwoDisplays);
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
        std::vector<double> numbers;
    };
    const Case cases[] = {
        {"on the second only",
         2000,
         100,
         2600,
         500,
         {0, 0, 0, 0, 0, 0, 1920, 1080, 2000, 100, 2600, 500, 1920, 0, 3200, 1024}},
        {"across both",
         1800,
         1000,
         2000,
         1100,
         {1800, 1000, 1920, 1080, 0, 0, 1920, 1080, 1920, 1000, 2000, 1024, 1920, 0, 3200, 1024}},
        {"touching the edge only",
         1000,
         1080,
         1200,
         1200,
         {0, 0, 0, 0, 0, 0, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3200, 1024}},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {RValue_Real(c.x1), RValue_Real(c.y1), RValue_Real(c.x2), RValue_Real(c.y2)};
        EXPECT_EQ(Reals(Call("window_get_visible_rects", args)), c.numbers) << c.what;
    }
    HostDesktop_SetDisplaySource(&NoDisplays);
    // When the display query fails, the result is still an array, just an empty one.
    RValue empty = Call("window_get_visible_rects", {RValue_Real(0), RValue_Real(0), RValue_Real(9), RValue_Real(9)});
    EXPECT_EQ(empty.Kind(), KIND_ARRAY);
    EXPECT_TRUE(Reals(empty).empty());
    HostDesktop_SetDisplaySource(nullptr);
}

TEST_F(WindowBuiltinsTest, TheWindowAnswersForItself)
{
    // EmptyGame's window is 640 x 480.
    EXPECT_EQ(Real("window_get_width"), 640.0);
    EXPECT_EQ(Real("window_get_height"), 480.0);
    Call("window_set_caption", {Str("Caption \xE2\x82\xAC")});
    EXPECT_EQ(Text("window_get_caption"), "Caption \xE2\x82\xAC");
    Call("window_set_colour", {RValue_Real(0x123456)});
    // The setter uses the spelling colour, the getter color; both reach the same stored value.
    EXPECT_EQ(Real("window_get_color"), double(0x123456));
    EXPECT_EQ(Window_GetColour(), 0x123456u);

    RValue handle = Call("window_handle");
    ASSERT_EQ(handle.Kind(), KIND_PTR);
    // Both handles are compared by SDL window id, since the builtin gives a raw pointer.
    EXPECT_EQ(SDL_GetWindowID(static_cast<SDL_Window*>(handle.ptr)),
              SDL_GetWindowID(static_cast<SDL_Window*>(HostWindow_NativeHandle(g_MainWindow))));
    RValue device = Call("window_device");
    ASSERT_EQ(device.Kind(), KIND_PTR);
    EXPECT_EQ(device.ptr, HostWindow_ContextHandle(g_MainWindow));
    EXPECT_NE(device.ptr, nullptr);

    // What the platform's window does not have.
    EXPECT_EQ(Real("window_get_visible"), 1.0);
    for (const char* name :
         {"window_get_showborder", "window_get_showicons", "window_get_sizeable", "window_get_stayontop"})
        EXPECT_EQ(Real(name), 0.0) << name;
    // Setting UI visibility answers 0 here.
    EXPECT_EQ(Real("display_set_ui_visibility", {RValue_Real(1)}), 0.0);
    EXPECT_EQ(Real("display_get_orientation"), 0.0);
    EXPECT_EQ(Real("display_get_width"), double(GR_D3D_GetScreenWidth()));

    Call("display_reset", {RValue_Real(0), RValue_Bool(true)});
    // This reset arms a countdown of only one frame and turns vsync on at once; a single step
    // carries it out.
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 1);
    EXPECT_TRUE(GR_D3D_GetVsync());
    m_run->Step(1);
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 0);

    Call("window_set_min_width", {RValue_Real(300)});
    Call("window_set_max_height", {RValue_Real(900)});
    // The limits are kept in the main window state and also applied to the SDL window, as the
    // minimum size check shows.
    EXPECT_EQ(g_MainWindowState.minWidth, 300);
    EXPECT_EQ(g_MainWindowState.maxHeight, 900);
    int minW = 0, minH = 0;
    SDL_GetWindowMinimumSize(static_cast<SDL_Window*>(HostWindow_NativeHandle(g_MainWindow)), &minW, &minH);
    EXPECT_EQ(minW, 300);
}

// A game of the older rules, whose views need no camera.
TEST_F(WindowBuiltinsTest, TheMouseThroughTheViews)
{
    HarnessGame game = EmptyGame();
    // Major version 1 selects the older rules whose views need no camera.
    game.header.majorVersion = 1;
    m_run.reset();
    Begin(game);
    // One step before the event lets the room come up; the next two steps deliver the motion to
    // input.
    m_run->Step(1);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100;
    e.motion.y = 60;
    SDL_PushEvent(&e);
    m_run->Step(2);
    ASSERT_NE(g_World.room, nullptr);
    EXPECT_EQ(Real("window_mouse_get_x"), 100.0);
    EXPECT_EQ(Real("window_mouse_get_y"), 60.0);
    // Port 3 is no view of the room: through it, yet never on the screen.
    WindowViewPort_Set(3, 0, 0, 320, 240, 1000, 0, 640, 480, 0, -1, -1);
    EXPECT_EQ(Real("window_view_mouse_get_x", {RValue_Real(3)}), 1200.0);
    EXPECT_EQ(Real("window_view_mouse_get_y", {RValue_Real(3)}), 120.0);
    // For a port that was never set, the point is the window point, unscaled.
    EXPECT_EQ(Real("window_view_mouse_get_x", {RValue_Real(4)}), 100.0);  // no such port: the window point
    // The gesture recogniser reads the same views.
    float rx = 0, ry = 0;
    Gesture_MapToRoomThroughPort(3, 100, 60, &rx, &ry);
    EXPECT_EQ(rx, 1200.0f);
    EXPECT_EQ(ry, 120.0f);
    Gesture_MapToRoomThroughPort(4, 100, 60, &rx, &ry);
    EXPECT_EQ(rx, 100.0f);
    // No view on the screen: the window scaled to the 640 x 480 room.
    EXPECT_EQ(Real("window_views_mouse_get_x"), 100.0);
    g_World.room->views[0].visible = true;
    g_World.room->views[0].surfaceId = -1;
    // View 0, now visible, maps window 0..320 x 0..240 onto room 0..160 x 0..120. That is half
    // scale: 100,60 becomes 50,30.
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 160, 120, 0, -1, -1);
    EXPECT_EQ(Real("window_views_mouse_get_x"), 50.0);
    EXPECT_EQ(Real("window_views_mouse_get_y"), 30.0);
    EXPECT_EQ(Mouse_GetRoomX(0), 50);
    EXPECT_EQ(Gesture_PortAt(100, 60), 0);
    // Window x 400 lies outside port 0's 320-wide area, so no port is hit.
    EXPECT_EQ(Gesture_PortAt(400, 60), -1);
    Gesture_MapToRoom(100, 60, &rx, &ry);
    EXPECT_EQ(rx, 50.0f);
    EXPECT_EQ(ry, 30.0f);
    // Hides the view again after this test changed it.
    g_World.room->views[0].visible = false;
}

}  // namespace window_builtins_test
}  // namespace
