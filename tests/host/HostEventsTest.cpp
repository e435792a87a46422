// The window's events as the messages its window procedure receives.
#include "host/HostEvents.h"

#include "support/SdlEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sdlevents;

// Filled by Record, the window procedure the fixture installs. Each check clears it before a pump
// so it holds just that drain's messages.
std::vector<HostWindowMessage> s_received;

void Record(const HostWindowMessage& m) { s_received.push_back(m); }

class HostEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events left by earlier tests are flushed, and the modifier state is saved and set to Num
        // Lock alone, so each case starts from the same modifiers. ClearQuit keeps a quit posted
        // by an earlier test from ending this test's first drain.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_mod = SDL_GetModState();
        SDL_SetModState(KMOD_NUM);
        s_received.clear();
        HostEvents_SetWindowProc(&Record);
        HostEvents_ClearQuit();
    }
    void TearDown() override
    {
        // The procedure is removed before the event subsystem goes down, and the saved modifiers
        // are put back for later tests.
        HostEvents_SetWindowProc(nullptr);
        SDL_SetModState(m_mod);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    static void Push(SDL_Event e) { SDL_PushEvent(&e); }

    // The kinds received, with the key of each that has one.
    static std::vector<std::pair<HostMessageKind, int32_t>> Drained()
    {
        s_received.clear();
        EXPECT_FALSE(HostEvents_Pump());
        std::vector<std::pair<HostMessageKind, int32_t>> out;
        for (const HostWindowMessage& m : s_received)
            out.emplace_back(m.kind, m.key);
        return out;
    }

private:
    SDL_Keymod m_mod = KMOD_NONE;
};

using K = HostMessageKind;
using Row = std::vector<std::pair<HostMessageKind, int32_t>>;

TEST_F(HostEventsTest, KeysArriveAsVirtualKeysWithTheirSide)
{
    struct Case {
        SDL_Scancode scancode;
        int32_t vk;
        bool extended;
    };
    // Left and right forms of a key share one virtual key. The right Ctrl and Alt, the arrow and
    // the back key are flagged extended, while neither Shift is.
    const Case cases[] = {
        {SDL_SCANCODE_RCTRL, 17, true},    {SDL_SCANCODE_LCTRL, 17, false},  {SDL_SCANCODE_RALT, 18, true},
        {SDL_SCANCODE_LSHIFT, 16, false},  {SDL_SCANCODE_RSHIFT, 16, false}, {SDL_SCANCODE_A, 65, false},
        {SDL_SCANCODE_F4, 115, false},     {SDL_SCANCODE_UP, 38, true},      {SDL_SCANCODE_KP_4, 100, false},
        {SDL_SCANCODE_AC_BACK, 166, true},
    };
    // Each scan code sends a press and a release, and both messages must carry the same key and
    // flag.
    for (const Case& c : cases) {
        Key(SDL_KEYDOWN, c.scancode);
        Key(SDL_KEYUP, c.scancode);
        s_received.clear();
        ASSERT_FALSE(HostEvents_Pump());
        ASSERT_EQ(s_received.size(), 2u) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(s_received[0].kind, K::KeyDown);
        EXPECT_EQ(s_received[1].kind, K::KeyUp);
        for (const HostWindowMessage& m : s_received) {
            EXPECT_EQ(m.key, c.vk) << SDL_GetScancodeName(c.scancode);
            EXPECT_EQ(m.extended, c.extended) << SDL_GetScancodeName(c.scancode);
            EXPECT_FALSE(m.system);
        }
    }
    // A key SDL cannot name sends nothing.
    Key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN);
    EXPECT_TRUE(Drained().empty());
}

TEST_F(HostEventsTest, RepeatAndTheSystemFormComeFromTheEvent)
{
    // The last argument marks the press as a repeat. Left Alt alone gives the system form, while
    // Alt with Ctrl counts as AltGr and does not.
    Key(SDL_KEYDOWN, SDL_SCANCODE_B, KMOD_NONE, true);
    Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT);
    Key(SDL_KEYDOWN, SDL_SCANCODE_B, KMOD_LALT | KMOD_LCTRL);  // AltGr: not the system form
    s_received.clear();
    HostEvents_Pump();
    ASSERT_EQ(s_received.size(), 3u);
    EXPECT_TRUE(s_received[0].repeat);
    EXPECT_FALSE(s_received[0].system);
    EXPECT_TRUE(s_received[1].system);
    EXPECT_EQ(s_received[1].key, 115);
    EXPECT_FALSE(s_received[2].system);
}

TEST_F(HostEventsTest, KeysWithoutTextMakeTheirCharacters)
{
    struct Case {
        SDL_Scancode scancode;
        uint16_t mod;
        bool repeat;
        Row expected;
    };
    // Backspace, Tab, Return, keypad Enter and Escape each make a character of their key code,
    // repeats included. With Ctrl, Backspace makes 127, Return makes 10 and Tab makes none.
    const Case cases[] = {
        {SDL_SCANCODE_BACKSPACE, KMOD_NONE, false, {{K::KeyDown, 8}, {K::Char, 8}}},
        {SDL_SCANCODE_BACKSPACE, KMOD_NONE, true, {{K::KeyDown, 8}, {K::Char, 8}}},
        {SDL_SCANCODE_TAB, KMOD_NONE, false, {{K::KeyDown, 9}, {K::Char, 9}}},
        {SDL_SCANCODE_RETURN, KMOD_NONE, false, {{K::KeyDown, 13}, {K::Char, 13}}},
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, false, {{K::KeyDown, 13}, {K::Char, 13}}},
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, false, {{K::KeyDown, 27}, {K::Char, 27}}},
        {SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, false, {{K::KeyDown, 8}, {K::Char, 127}}},
        {SDL_SCANCODE_RETURN, KMOD_RCTRL, false, {{K::KeyDown, 13}, {K::Char, 10}}},
        {SDL_SCANCODE_TAB, KMOD_LCTRL, false, {{K::KeyDown, 9}}},
        // Alt+Return is the fullscreen command, once per press, and no character.
        {SDL_SCANCODE_RETURN, KMOD_LALT, false, {{K::KeyDown, 13}, {K::KeyMenuEnter, 0}}},
        {SDL_SCANCODE_RETURN, KMOD_LALT, true, {{K::KeyDown, 13}}},
        {SDL_SCANCODE_A, KMOD_NONE, false, {{K::KeyDown, 65}}},  // its text comes as text
    };
    for (const Case& c : cases) {
        Key(SDL_KEYDOWN, c.scancode, c.mod, c.repeat);
        EXPECT_EQ(Drained(), c.expected) << SDL_GetScancodeName(c.scancode) << " mod " << c.mod;
    }
    // A release makes no character.
    Key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(Drained(), (Row{{K::KeyUp, 8}}));
}

TEST_F(HostEventsTest, TextArrivesAsUtf16Units)
{
    struct Case {
        const char* utf8;
        Row expected;
    };
    // Each UTF-16 unit arrives as one character, and a code point above 0xFFFF is split into a
    // high and a low surrogate. A malformed sequence turns into 0xFFFD: once per byte for the
    // overlong pair, and once for the whole encoded surrogate.
    const Case cases[] = {
        {"a", {{K::Char, 'a'}}},
        {"h\xC3\xA9", {{K::Char, 'h'}, {K::Char, 0xE9}}},
        {"\xE2\x82\xAC", {{K::Char, 0x20AC}}},
        {"\xF0\x9F\x98\x80", {{K::Char, 0xD83D}, {K::Char, 0xDE00}}},  // outside the first plane: a pair
        {"\xC3", {{K::Char, 0xFFFD}}},                                 // cut short
        {"\xC0\xAF", {{K::Char, 0xFFFD}, {K::Char, 0xFFFD}}},          // overlong
        {"\xED\xA0\x80", {{K::Char, 0xFFFD}}},                         // a lone surrogate
    };
    for (const Case& c : cases) {
        Text(c.utf8);
        EXPECT_EQ(Drained(), c.expected) << c.utf8;
    }
}

TEST_F(HostEventsTest, MouseButtonsMovesAndTheWheel)
{
    // x and y are passed on as sent, negative values included.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 30;
    e.motion.y = -4;
    Push(e);
    // Buttons are numbered in key, X2 as 5 and right as 2, and carry the place of the click.
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X2, 7, 9);
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 7, 9);
    // Reset so that no motion fields are left in the wheel events.
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    // Each wheel step counts 120. Two steps up give 240, a flipped step gives −120, and a
    // sideways-only turn still sends a message with 0.
    e.wheel.y = 2;
    Push(e);
    e.wheel.y = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    Push(e);
    e.wheel.y = 0;
    e.wheel.x = 3;  // sideways only
    Push(e);
    s_received.clear();
    HostEvents_Pump();
    ASSERT_EQ(s_received.size(), 6u);
    EXPECT_EQ(s_received[0].kind, K::MouseMove);
    EXPECT_EQ(s_received[0].x, 30);
    EXPECT_EQ(s_received[0].y, -4);
    EXPECT_EQ(s_received[1].kind, K::ButtonDown);
    EXPECT_EQ(s_received[1].key, 5);
    EXPECT_EQ(s_received[1].x, 7);
    EXPECT_EQ(s_received[1].y, 9);
    EXPECT_EQ(s_received[2].kind, K::ButtonUp);
    EXPECT_EQ(s_received[2].key, 2);
    EXPECT_EQ(s_received[3].key, 240);
    EXPECT_EQ(s_received[4].key, -120);
    EXPECT_EQ(s_received[5].key, 0);
}

TEST_F(HostEventsTest, WindowEventsArriveInTheDesktopsOrder)
{
    // Gaining focus sends activation in app, frame, window order and then the focus. Losing it
    // sends frame and window first, the app after, then the loss of focus. In both cases, active
    // follows the event.
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(Drained(), (Row{{K::ActivateApp, 0}, {K::NcActivate, 0}, {K::Activate, 0}, {K::SetFocus, 0}}));
    EXPECT_TRUE(s_received[0].active && s_received[1].active && s_received[2].active);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(Drained(), (Row{{K::NcActivate, 0}, {K::Activate, 0}, {K::ActivateApp, 0}, {K::KillFocus, 0}}));
    EXPECT_FALSE(s_received[0].active || s_received[1].active || s_received[2].active);

    Window(SDL_WINDOWEVENT_RESIZED, 800, 600);
    Window(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);  // the window's own resizes say nothing
    // Resizing reports the new size as a restored size, and minimizing reports the minimized kind.
    Window(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_EQ(Drained(), (Row{{K::Size, 0}, {K::Size, 0}}));
    EXPECT_EQ(s_received[0].sizeKind, HOST_SIZE_RESTORED);
    EXPECT_EQ(s_received[0].x, 800);
    EXPECT_EQ(s_received[0].y, 600);
    EXPECT_EQ(s_received[1].sizeKind, HOST_SIZE_MINIMIZED);

    SDL_Event e{};
    // A controller arriving and a joystick leaving both become a device change.
    e.type = SDL_CONTROLLERDEVICEADDED;
    Push(e);
    e.type = SDL_JOYDEVICEREMOVED;
    Push(e);
    Window(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(Drained(), (Row{{K::DeviceChange, 0}, {K::DeviceChange, 0}, {K::Close, 0}}));
}

// A quit posted while the queue drains (by a close handled in it) ends that
// drain; one posted before ends the next.
TEST_F(HostEventsTest, AQuitPostedDuringTheDrainEndsIt)
{
    // Once reported, the quit is used up, so the pump after it returns false. ClearQuit withdraws
    // a posted quit before any drain sees it.
    HostEvents_SetWindowProc([](const HostWindowMessage& m) {
        if (m.kind == K::Close) HostEvents_PostQuit();
    });
    Window(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(HostEvents_Pump());
    EXPECT_FALSE(HostEvents_Pump());
    HostEvents_PostQuit();
    EXPECT_TRUE(HostEvents_Pump());
    HostEvents_PostQuit();
    HostEvents_ClearQuit();
    EXPECT_FALSE(HostEvents_Pump());
}

// SIGTERM and SIGINT caught from the start: every later drain reports the
// close, with or without the event queue, and a new run does not forget it.
// Each case runs in a child of its own (the request lasts for the process).
void CloseBy(int number)
{
    std::signal(number, SIG_DFL);  // whatever the test itself was started with
    // Each exit code from 10 to 14 names the step that failed, and 0 means every step passed.
    HostEvents_CatchCloseSignals();
    HostEvents_SetWindowProc(nullptr);
    // Shutting the event subsystem down makes the next pumps run with no queue.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    // Nothing may be reported before the signal is raised.
    if (HostEvents_CloseSignalled() || HostEvents_Pump()) std::_Exit(10);
    // With the handler installed, the raise is caught and the child goes on.
    std::raise(number);
    if (!HostEvents_CloseSignalled()) std::_Exit(11);
    if (!HostEvents_Pump() || !HostEvents_Pump()) std::_Exit(12);  // no queue yet
    // ClearQuit does not clear the signal: after the queue is restarted, the pump still reports
    // it.
    HostEvents_ClearQuit();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) std::_Exit(13);
    if (!HostEvents_Pump()) std::_Exit(14);  // through the queue
    std::_Exit(0);
}

TEST_F(HostEventsTest, ACloseSignalIsReportedByEveryLaterDrain)
{
    EXPECT_EXIT(CloseBy(SIGTERM), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(CloseBy(SIGINT), ::testing::ExitedWithCode(0), "");
}

// A program started with SIGINT ignored (in the background of a shell) keeps
// it ignored.
TEST_F(HostEventsTest, AnIgnoredInterruptStaysIgnored)
{
    // With SIGINT ignored, the raise is discarded. Exit 0 shows it was not recorded, and 1 would
    // show that catching replaced the ignore.
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_IGN);
            HostEvents_CatchCloseSignals();
            std::raise(SIGINT);
            std::_Exit(HostEvents_CloseSignalled() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
