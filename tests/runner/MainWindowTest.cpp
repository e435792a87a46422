// The main window in whole runs: its creation, and the window's events as the
// runner's pump hands them to the window procedure.
#include "WindowTestUtil.h"

#include "core/Timing.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostClock.h"
#include "host/HostDesktop.h"
#include "host/HostWindow.h"
#include "input/IO.h"
#include "platform/OS.h"
#include "runner/Entry.h"
#include "runner/FrameLoop.h"
#include "runner/MainWindow.h"
#include "runner/Options.h"
#include "runner/Window.h"

#include <gtest/gtest.h>

namespace {

using kiln::test::HarnessGame;
using kiln::test::RunHarness;
using namespace windowtest;

// Counts only whole lines that match exactly, with their newline, so a test can require a line to
// appear exactly once rather than merely be present.
int CountOf(const CapturedConsole& console, const std::string& line)
{
    int n = 0;
    for (const std::string& l : console.lines)
        n += l == line ? 1 : 0;
    return n;
}

// Each case traces one path through the fit. For "too tall only", 800 x 2000 must fit 1080 less
// the 38 allowance, so the height is 1042 and the width is 800 * 1042 / 2000 = 416.8, truncated to
// 416. Borderless ignores the allowance: 4000 x 3000 becomes 1920 x 1440 and then 1080 high, 1920
// * 1080 / 1440 = 1440 wide.
TEST(MainWindowTest, FitsTheClientAreaToTheScreen)
{
    struct Case {
        const char* what;
        int32_t w, h, screenW, screenH;
        bool keepAspect, borderless;
        int32_t allowance;
        // The expected client size; with keepAspect false only the axis that overflows is cut, so
        // "too wide and tall" keeps the full 1920 width.
        ClientSize fitted;
    };
    const Case cases[] = {
        // 4000 x 3000 first becomes 1920 x 1440, then 1042 high (1080 less a
        // 30-pixel caption and two 4-pixel frames) and 1920 * 1042 / 1440 wide.
        {"too wide and tall, keep aspect", 4000, 3000, 1920, 1080, true, false, 38, {1389, 1042}},
        {"too wide and tall", 4000, 3000, 1920, 1080, false, false, 38, {1920, 1042}},
        {"borderless: no frame", 4000, 3000, 1920, 1080, true, true, 38, {1440, 1080}},
        {"too tall only", 800, 2000, 1920, 1080, true, false, 38, {416, 1042}},
        {"too wide only", 2400, 600, 1920, 1080, true, false, 38, {1920, 480}},
        {"fits", 640, 480, 1920, 1080, true, false, 38, {640, 480}},
        {"the screen's size with no frame known", 1920, 1080, 1920, 1080, true, false, 0, {1920, 1080}},
        {"the screen's size with a frame", 1920, 1080, 1920, 1080, false, false, 38, {1920, 1042}},
        {"no screen known", 4000, 3000, 0, 0, true, false, 38, {4000, 3000}},
    };
    for (const Case& c : cases) {
        // A screen of 0 x 0 leaves the requested size untouched, as the last case shows.
        const ClientSize got =
            MainWindow_FitToScreen(c.w, c.h, c.screenW, c.screenH, c.keepAspect, c.borderless, c.allowance);
        EXPECT_EQ(got.width, c.fitted.width) << c.what;
        EXPECT_EQ(got.height, c.fitted.height) << c.what;
    }
}

// Runs once with the cursor option kept and once with it cleared, checking the caption through the
// runner and through SDL, the cursor state, and the order of the creation steps in the startup
// log.
TEST(MainWindowTest, CreationGivesTheCaptionIconAndCursor)
{
    for (const bool showCursor : {true, false}) {
        RunHarness run;
        HarnessGame game = EmptyGame();
        game.header.displayName = "Kiln Window";
        game.header.infoFlags = 0x20;  // show the cursor
        game.writeOptions = true;
        // With options written, clearing this bit hides the cursor even though infoFlags still
        // asks to show it, so the options file is what decides here.
        if (!showCursor) game.options.flags &= ~uint64_t(kOptionShowCursor);
        ASSERT_TRUE(run.Start(game));
        ASSERT_NE(g_MainWindow, nullptr);
        EXPECT_STREQ(Window_GetCaption(), "Kiln Window");
        EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(HostWindow_NativeHandle(g_MainWindow))),
                     "Kiln Window");
        EXPECT_FALSE(run.Console().output.Contains("Unable to load icon"));
        // The runner reports 0 for a shown cursor and -1 for none, while the host reports the
        // matching arrow or none.
        EXPECT_EQ(Window_GetCursor(), showCursor ? 0 : -1) << showCursor;
        EXPECT_EQ(HostCursor_Current(), showCursor ? HOST_CURSOR_ARROW : HOST_CURSOR_NONE) << showCursor;
        const std::string& log = run.Console().startup.Text();
        // Positions in the startup log: the window rect is adjusted before the class is
        // registered, and the class is registered before the window is created.
        const size_t adjust = log.find("AdjustWindowRectEx\n"), create = log.find("CreateWindowEx\n");
        EXPECT_NE(adjust, std::string::npos);
        EXPECT_LT(adjust, log.find("RegisterClassEx\n"));
        EXPECT_LT(log.find("RegisterClassEx\n"), create);
        EXPECT_NE(create, std::string::npos);
    }
}

// The expected size is computed from the real screen, so it holds on any display narrower than
// 8000 pixels.
TEST(MainWindowTest, AWindowLargerThanTheScreenIsFittedToIt)
{
    RunHarness run;
    HarnessGame game = EmptyGame();
    game.header.windowWidth = 8000;
    game.header.windowHeight = 6000;
    game.header.infoFlags = 0x10;  // keep the aspect ratio
    ASSERT_TRUE(run.Start(game));
    int32_t screenW = 0, screenH = 0;
    ASSERT_TRUE(Host_GetScreenSize(&screenW, &screenH));
    ASSERT_LT(screenW, 8000);
    // The offscreen window tells no frame: only the screen limits it.
    const int32_t w = screenW, h = 6000 * screenW / 8000;
    // On a 1920 x 1080 screen: w = 1920 and h = 6000 * 1920 / 8000 = 1440, which exceeds 1080, so
    // fittedW = 1920 * 1080 / 1440 = 1440 and fittedH = 1080.
    const int32_t fittedW = h > screenH ? w * screenH / h : w, fittedH = h > screenH ? screenH : h;
    EXPECT_EQ(Window_GetClientWidth(), fittedW);
    EXPECT_EQ(Window_GetClientHeight(), fittedH);
    // The window state must agree with what Window_GetClientWidth reports.
    EXPECT_EQ(g_MainWindowState.clientWidth, fittedW);
}

TEST(MainWindowTest, RightControlIsSentGenericAndSidedLeftShiftOnlyGeneric)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    // Events are queued in SDL and only reach the pending keyboard when ProcessMessages drains
    // them.
    Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL);
    Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    Key(SDL_KEYDOWN, SDL_SCANCODE_RALT, KMOD_RALT);
    ProcessMessages();
    const IOKeyboard& pending = g_InputState.pending;
    // Per the test name, right control sets both its generic slot and its sided slot, left shift
    // only its generic slot, and right Alt likewise both of its slots.
    EXPECT_TRUE(pending.down[17] && pending.down[163]);
    EXPECT_FALSE(pending.down[162]);
    EXPECT_TRUE(pending.down[16]);
    EXPECT_FALSE(pending.down[160] || pending.down[161]);
    EXPECT_TRUE(pending.down[18] && pending.down[165]);
    EXPECT_FALSE(pending.down[164]);
    run.Step(1);
    // After a step the pending keys become this step's presses; the sided left-shift slot was
    // never set, so it is not down.
    EXPECT_TRUE(IO_Key_Pressed(17) && IO_Key_Pressed(163) && IO_Key_Pressed(16));
    EXPECT_FALSE(IO_Key_Down(160));  // the machine does not hold it

    Key(SDL_KEYUP, SDL_SCANCODE_RCTRL);
    ProcessMessages();
    // Releasing clears the down slots and marks both the generic and the sided slot released.
    EXPECT_FALSE(pending.down[17] || pending.down[163]);
    EXPECT_TRUE(pending.released[17] && pending.released[163]);
    // A repeat keeps the key held without a new press.
    run.Step(1);
    // The final true marks the event as a repeat.
    Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, true);
    ProcessMessages();
    EXPECT_FALSE(pending.pressed[16]);
}

// The pump the interpreter and precise sleeps call drains at most once a
// millisecond after the last drain of any kind; a clock that went back
// drains at once.
namespace main_window_test {
// Microseconds returned by PacedClock once it is installed as the host clock, so the test moves
// time by hand.
int64_t s_pacedNow = 0;
int64_t PacedClock() { return s_pacedNow; }
}  // namespace main_window_test

TEST(MainWindowTest, TheInterpretersPumpDrainsAMillisecondAfterTheLastDrain)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    // Puts the real clock back when the test leaves, including an early exit from a failed ASSERT.
    struct RealClockAgain {
        ~RealClockAgain() { Host_SetClockSource(nullptr); }
    } restore;
    using main_window_test::s_pacedNow;
    s_pacedNow = 50000000;
    Host_SetClockSource(&main_window_test::PacedClock);
    // This is the paced pump that the interpreter and precise sleeps call, not ProcessMessages.
    const TimingMessagePump pump = Timing_GetMessagePump();
    ASSERT_NE(pump, nullptr);
    const IOKeyboard& pending = g_InputState.pending;
    // A drain at 50000000 sets the last-drain time that the first case measures from.
    ProcessMessages();
    struct Case {
        const char* what;
        int64_t advance;  // microseconds before the pump
        bool drains;
    };
    const Case cases[] = {
        {"at once after a drain", 0, false},  {"just under a millisecond after it", kPacedDrainMicros - 1, false},
        {"a millisecond after it", 1, true},  {"again at once", 0, false},
        {"the clock went back", -5000, true}, {"later than a millisecond", kPacedDrainMicros + 700, true},
    };
    // A key of its own each case (A, B, ...): down once a drain took it.
    int k = 0;
    // Traced: A at +0 and B at kPacedDrainMicros - 1 stay queued; C at +1 is a full millisecond
    // after the drain, so it drains; D at +0 again waits; E after the clock moves back 5000 drains
    // at once; F later than a millisecond drains.
    for (const Case& c : cases) {
        Key(SDL_KEYDOWN, static_cast<SDL_Scancode>(SDL_SCANCODE_A + k));
        s_pacedNow += c.advance;
        pump();
        // Only this case's key is checked; earlier queued keys may also arrive in a later drain.
        EXPECT_EQ(pending.down[65 + k], c.drains) << c.what;
        ++k;
    }
}

TEST(MainWindowTest, TypedTextAndBackspaceReachTheKeyboardString)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    // Text events are added to the keyboard string as given.
    Text("h\xC3\xA9");
    Text("llo");
    // This backspace removes the last byte group of "llo", leaving "ll" before the next text
    // arrives.
    Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
    Text("\xF0\x9F\x98\x80");
    run.Step(2);
    // The multi-byte text is appended whole after "ll".
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9ll\xF0\x9F\x98\x80");
    Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
    Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);  // the pair's two units
    run.Step(2);
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9ll");
    // Backspace is recorded as both the last character and the last key, with value 8.
    EXPECT_EQ(IO_GetLastChar(), 8);
    EXPECT_EQ(IO_GetLastKey(), 8);
}

TEST(MainWindowTest, TheMouseStaysCapturedWhileAnyButtonIsHeld)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20);
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 12, 22);
    ProcessMessages();
    EXPECT_TRUE(HostWindow_MouseCaptured());
    // captureCount counts buttons still held, so with right still held after left is released the
    // count is 1 and capture stays.
    EXPECT_EQ(g_MainWindowState.captureCount, 1);
    EXPECT_TRUE(g_InputState.pendingMouse.down[1]);
    EXPECT_FALSE(g_InputState.pendingMouse.down[0]);
    // A release outside the client area, at negative x, still ends the capture.
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, -5, 30);  // released outside the window
    ProcessMessages();
    EXPECT_FALSE(HostWindow_MouseCaptured());
    EXPECT_EQ(g_MainWindowState.captureCount, 0);
    // A release the window saw no press for leaves the count at 0.
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE);
    ProcessMessages();
    EXPECT_EQ(g_MainWindowState.captureCount, 0);
    run.Step(1);
    // The unmatched release still reaches the game as a release after the step.
    EXPECT_TRUE(IO_Button_Released(2, 0));
}

TEST(MainWindowTest, WheelAndMovesReachTheMouse)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    // These events are pushed directly and drained by run.Step, not by an explicit
    // ProcessMessages.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 123;
    e.motion.y = 45;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -1;
    SDL_PushEvent(&e);
    run.Step(2);
    // Raw device coordinates are the motion's x and y unchanged; a negative wheel y counts as
    // wheel down only.
    EXPECT_EQ(IO_GetDeviceRawX(0), 123);
    EXPECT_EQ(IO_GetDeviceRawY(0), 45);
    EXPECT_TRUE(IO_WheelDown(0));
    EXPECT_FALSE(IO_WheelUp(0));
}

// Both ways of asking to close must end the run after the current frame, printing the game-end
// line once.
TEST(MainWindowTest, ACloseRequestPrintsTheLineAndEndsTheRunAfterTheFrame)
{
    struct Case {
        const char* what;
        void (*send)();
    };
    const Case cases[] = {
        {"the close button", [] { Window(SDL_WINDOWEVENT_CLOSE); }},
        {"Alt+F4", [] { Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT); }},
    };
    for (const Case& c : cases) {
        RunHarness run;
        ASSERT_TRUE(run.Start(EmptyGame()));
        run.Step(1);
        c.send();
        // Step(5) returns 1: only one of the five asked-for frames ran before the close took
        // effect.
        EXPECT_EQ(run.Step(5), 1) << c.what;
        EXPECT_FALSE(run.Running()) << c.what;
        EXPECT_EQ(CountOf(run.Console().output, "###game_end###254\n"), 1) << c.what;
        EXPECT_FALSE(g_InputState.pending.down[115]) << c.what;  // Alt+F4 is the window's, not the game's
        // Ending the run reports exit code 0.
        EXPECT_EQ(run.End(), 0) << c.what;
    }
}

// A minimize does not arm the reset; a resize arms a 10-frame countdown and records the requested
// size.
TEST(MainWindowTest, AResizeArmsTheDisplayResetTheFrameLoopApplies)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    Window(SDL_WINDOWEVENT_MINIMIZED);
    ProcessMessages();
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 0);

    Window(SDL_WINDOWEVENT_RESIZED, 800, 600);
    ProcessMessages();
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 10);
    int32_t w = 0, h = 0;
    GR_D3D_GetRequestedWindowSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // While the reset waits, further sizes wait with it.
    Window(SDL_WINDOWEVENT_RESIZED, 900, 700);
    ProcessMessages();
    GR_D3D_GetRequestedWindowSize(&w, &h);
    EXPECT_EQ(w, 800);

    // Nine steps bring the countdown from 10 to 1; the client size already follows the request in
    // these frames.
    run.Step(9);
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 1);
    EXPECT_EQ(Window_GetClientWidth(), 800);  // sized on the waiting frames
    EXPECT_EQ(Window_GetClientHeight(), 600);
    // The tenth step applies the reset: the countdown reaches 0, the request is cleared to -1 and
    // the swap-chain line is logged.
    run.Step(1);
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 0);
    GR_D3D_GetRequestedWindowSize(&w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_TRUE(run.Console().debug.Contains("Resizing swap chain...\n"));

    // A client area with no size asks for no particular size.
    Window(SDL_WINDOWEVENT_RESIZED, 0, 600);
    ProcessMessages();
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 10);
    GR_D3D_GetRequestedWindowSize(&w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
}

// After the fullscreen request, the first size is recorded and the second ignored, and neither
// arms a reset.
TEST(MainWindowTest, TheFirstSizeAfterAFullscreenSwitchIsTheSwitchsOwn)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    GR_D3D_SetFullscreenRequested(true);
    for (int i = 0; i < 2; ++i) {  // recorded, then ignored while fullscreen
        Window(SDL_WINDOWEVENT_RESIZED, 1024, 768);
        ProcessMessages();
        EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 0);
    }
    // Leaving fullscreen, the first 700 x 500 is taken as the switch's own size and arms nothing;
    // only the next resize arms the 10-frame reset.
    GR_D3D_SetFullscreenRequested(false);
    Window(SDL_WINDOWEVENT_RESIZED, 700, 500);
    ProcessMessages();
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 0);
    Window(SDL_WINDOWEVENT_RESIZED, 700, 500);
    ProcessMessages();
    EXPECT_EQ(g_FrameLoop.pendingDisplayReset, 10);
}

TEST(MainWindowTest, AltEnterSwitchesFullscreenOnlyWithTheOption)
{
    // Runs with the Alt+Enter option both kept and cleared.
    for (const bool option : {true, false}) {
        RunHarness run;
        HarnessGame game = EmptyGame();
        game.writeOptions = true;
        if (!option) game.options.flags &= ~uint64_t(kOptionAltEnterSwitches);
        ASSERT_TRUE(run.Start(game));
        run.Step(1);
        Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
        ProcessMessages();
        // With the option on, Alt+Enter toggles fullscreen and arms the 10-frame display reset;
        // with it off, neither happens.
        EXPECT_EQ(Window_GetFullscreen(), option) << option;
        EXPECT_EQ(g_FrameLoop.pendingDisplayReset, option ? 10 : 0) << option;
        EXPECT_TRUE(g_InputState.pending.down[13]) << option;  // the game still sees Return
        // Return with Alt adds nothing to the typed text.
        EXPECT_EQ(g_InputState.textLength, 0) << option;
        // Held, the keys repeat without switching back.
        Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, true);
        ProcessMessages();
        EXPECT_EQ(Window_GetFullscreen(), option) << option;
    }
}

// Counts the pause and device-change notifications that the window would otherwise handle itself.
struct CountingWindowServices : MainWindowServices {
    void PauseEvent() override { ++pauses; }
    void DevicesChanged() override { ++deviceChanges; }
    int pauses = 0;
    int deviceChanges = 0;
};

TEST(MainWindowTest, LosingFocusLetsGoOfKeysAndButtons)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    CountingWindowServices counts;
    // Installed after Start, so only events from here on are counted.
    MainWindow_SetServices(&counts);
    run.Step(1);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    ProcessMessages();
    EXPECT_TRUE(g_MainWindowState.hasFocus);
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    ProcessMessages();
    EXPECT_TRUE(g_InputState.pending.down[65]);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    // Losing focus releases held keys and mouse buttons and sends one pause.
    ProcessMessages();
    EXPECT_FALSE(g_MainWindowState.hasFocus);
    EXPECT_FALSE(g_InputState.pending.down[65]);
    EXPECT_FALSE(g_InputState.pendingMouse.down[0]);
    EXPECT_EQ(counts.pauses, 1);

    // A controller being added is passed on as a device change.
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEADDED;
    SDL_PushEvent(&e);
    ProcessMessages();
    EXPECT_EQ(counts.deviceChanges, 1);
    // Clears the global services so later runs register pauses themselves again.
    MainWindow_SetServices(nullptr);
}

// Without a stand-in the window registers the platform's pause itself.
TEST(MainWindowTest, LosingFocusToAnotherApplicationPausesTheNextStep)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(EmptyGame()));
    run.Step(1);
    // OS_Update applies what the window reported since the previous update.
    OS_Update();
    ASSERT_FALSE(OS_IsPaused());
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    ProcessMessages();
    OS_Update();
    // The pause holds for one OS_Update only and is cleared by the next.
    EXPECT_TRUE(OS_IsPaused());
    OS_Update();
    EXPECT_FALSE(OS_IsPaused());
}

// The step handler is a capture-free lambda, so it counts through this global and is reset before
// each phase.
int s_steps = 0;

// A window no one sees never gets the focus, so only a seen one freezes the
// game; the input stage still runs while it is frozen.
TEST(MainWindowTest, AGameThatFreezesWhileInactiveStopsOnlyWhileItsSeenWindowLacksTheFocus)
{
    struct Case {
        const char* what;
        bool freezeOption, seen, headless;
        int stepsWithoutFocus;
    };
    const Case cases[] = {
        {"seen window without focus: frozen", true, true, false, 0},
        {"offscreen window: counts as active", true, false, false, 3},
        {"headless run: counts as active", true, true, true, 3},
        {"option off: never frozen", false, true, false, 3},
    };
    // The seen pose is global, so it is put back after all cases, even on an early exit.
    struct PoseGuard {
        ~PoseGuard() { HostWindow_PoseAsSeen(false); }
    } guard;
    for (const Case& c : cases) {
        // Set before Start so the run creates its window under this pose.
        HostWindow_PoseAsSeen(c.seen);
        RunHarness run;
        // The focused phase expects 2 calls for 2 steps, so the handler runs once per step while
        // the game is not frozen.
        run.Set(0, [](CInstance*, CInstance*) { ++s_steps; });
        HarnessGame game = EmptyGame();
        game.writeOptions = true;
        if (c.freezeOption)
            game.options.flags |= uint64_t(kOptionFreezeInactive);
        else
            game.options.flags &= ~uint64_t(kOptionFreezeInactive);
        game.objects.push_back(kiln::test::Object("oCounter", {kiln::test::On(3, 0, 0)}));
        // Places one instance of the counter object in the first room so the handler has something
        // to run for.
        game.rooms[0].instances.push_back({0, 0, 0});
        std::vector<std::string> arguments;
        if (c.headless) arguments.push_back("-headless");
        ASSERT_TRUE(run.Start(game, arguments)) << c.what;

        Window(SDL_WINDOWEVENT_FOCUS_GAINED);
        ProcessMessages();
        s_steps = 0;
        run.Step(2);
        EXPECT_EQ(s_steps, 2) << c.what;

        Window(SDL_WINDOWEVENT_FOCUS_LOST);
        // The key pressed while unfocused must still appear in the step's keyboard, showing the
        // input stage ran even when the game was frozen.
        Key(SDL_KEYDOWN, SDL_SCANCODE_A);
        ProcessMessages();
        s_steps = 0;
        run.Step(3);
        // Only a seen window with the freeze option counts 0; offscreen, headless or option-off
        // runs count all 3 steps.
        EXPECT_EQ(s_steps, c.stepsWithoutFocus) << c.what;
        EXPECT_TRUE(g_InputState.step.down[65]) << c.what;  // the input stage ran

        Window(SDL_WINDOWEVENT_FOCUS_GAINED);
        ProcessMessages();
        s_steps = 0;
        run.Step(1);
        // Regaining focus resumes stepping at once.
        EXPECT_EQ(s_steps, 1) << c.what;
    }
}

}  // namespace
