// The machine's keys in the numbers game code uses, and keys injected into
// the event queue.
#include "host/HostInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test starts with Num Lock on in SDL's modifier state and an empty event queue, and the
// earlier modifier state is restored afterwards.
class HostInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_mod = SDL_GetModState();
        SDL_SetModState(KMOD_NUM);
        // The queue is flushed only while the events subsystem is running, so events left by
        // earlier tests cannot reach Drain.
        if (SDL_WasInit(SDL_INIT_EVENTS) != 0) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { SDL_SetModState(m_mod); }

    // Keeps only key events, in queue order; any other event polled is dropped.
    static std::vector<SDL_Event> Drain()
    {
        std::vector<SDL_Event> events;
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0)
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) events.push_back(e);
        return events;
    }

private:
    SDL_Keymod m_mod = KMOD_NONE;
};

TEST_F(HostInputTest, ScancodesTranslateToTheVirtualKeysOfAUsLayout)
{
    struct Case {
        SDL_Scancode scancode;
        int32_t vk;
        bool extended;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 65, false},         {SDL_SCANCODE_Z, 90, false},
        {SDL_SCANCODE_0, 48, false},         {SDL_SCANCODE_9, 57, false},
        {SDL_SCANCODE_F1, 112, false},       {SDL_SCANCODE_F12, 123, false},
        {SDL_SCANCODE_F24, 135, false},      {SDL_SCANCODE_ESCAPE, 27, false},
        {SDL_SCANCODE_RETURN, 13, false},    {SDL_SCANCODE_KP_ENTER, 13, true},
        {SDL_SCANCODE_SPACE, 32, false},     {SDL_SCANCODE_LEFT, 37, true},
        {SDL_SCANCODE_UP, 38, true},         {SDL_SCANCODE_KP_7, 103, false},
        {SDL_SCANCODE_KP_0, 96, false},      {SDL_SCANCODE_KP_PERIOD, 110, false},
        {SDL_SCANCODE_KP_DIVIDE, 111, true}, {SDL_SCANCODE_SEMICOLON, 186, false},
        {SDL_SCANCODE_GRAVE, 192, false},    {SDL_SCANCODE_LCTRL, 17, false},
        {SDL_SCANCODE_RCTRL, 17, true},      {SDL_SCANCODE_LALT, 18, false},
        {SDL_SCANCODE_RALT, 18, true},       {SDL_SCANCODE_LSHIFT, 16, false},
        {SDL_SCANCODE_RSHIFT, 16, false},    {SDL_SCANCODE_NUMLOCKCLEAR, 144, true},
        {SDL_SCANCODE_CLEAR, 12, false},     {SDL_SCANCODE_LANG1, 21, false},
        {SDL_SCANCODE_AC_BACK, 166, true},   {SDL_SCANCODE_AC_HOME, 172, true},
        {SDL_SCANCODE_MAIL, 180, true},      {SDL_SCANCODE_CALCULATOR, 183, true},
        {SDL_SCANCODE_UNKNOWN, 0, false},
    };
    for (const Case& c : cases) {
        // The flag starts opposite to the expected value, so the check below fails if TranslateKey
        // leaves it unwritten.
        bool extended = !c.extended;
        EXPECT_EQ(HostInput_TranslateKey(c.scancode, 0, &extended), c.vk) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(extended, c.extended) << SDL_GetScancodeName(c.scancode);
    }
    // With Num Lock off the keypad's digits are the navigation keys.
    SDL_SetModState(KMOD_NONE);
    // A null pointer for the extended flag is accepted.
    EXPECT_EQ(HostInput_TranslateKey(SDL_SCANCODE_KP_7, 0, nullptr), 36);
    EXPECT_EQ(HostInput_TranslateKey(SDL_SCANCODE_KP_5, 0, nullptr), 12);
    EXPECT_EQ(HostInput_TranslateKey(SDL_SCANCODE_KP_PERIOD, 0, nullptr), 46);
    EXPECT_EQ(HostInput_TranslateKey(SDL_SCANCODE_KP_PLUS, 0, nullptr), 107);
}

// Every virtual key a scancode carries comes back from that scancode (the
// sided codes as their generic one).
TEST_F(HostInputTest, VirtualKeysRoundTripThroughTheirScancodes)
{
    int carried = 0;
    for (int32_t vk = 1; vk < 256; ++vk) {
        // 0 means that no scancode carries this value.
        const int32_t scancode = HostInput_ScancodeFromVirtualKey(vk);
        if (scancode == 0) continue;
        ++carried;
        // Num Lock is off only for 12, the value keypad 5 gives with Num Lock off, as checked
        // above; for the rest it stays on so the keypad digits read as digits.
        SDL_SetModState(vk == 12 ? KMOD_NONE : KMOD_NUM);
        bool extended = false;
        const int32_t back = HostInput_TranslateKey(scancode, 0, &extended);
        // 160 to 165 come back in pairs: (vk - 160) / 2 maps 160 and 161 to 16, 162 and 163 to 17,
        // and 164 and 165 to 18. Only 163 and 165 set the extended flag.
        if (vk >= 160 && vk <= 165) {
            EXPECT_EQ(back, 16 + (vk - 160) / 2) << vk;
            EXPECT_EQ(extended, vk == 163 || vk == 165) << vk;
        } else {
            EXPECT_EQ(back, vk) << vk;
        }
    }
    // More than 120 of the 255 values must have a scancode, so an almost empty table cannot pass.
    EXPECT_GT(carried, 120);
}

TEST_F(HostInputTest, MouseButtonsAreNumberedLeftRightMiddle)
{
    EXPECT_EQ(HostInput_MouseButton(SDL_BUTTON_LEFT), 1);
    EXPECT_EQ(HostInput_MouseButton(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(HostInput_MouseButton(SDL_BUTTON_MIDDLE), 3);
    EXPECT_EQ(HostInput_MouseButton(SDL_BUTTON_X1), 4);
    EXPECT_EQ(HostInput_MouseButton(SDL_BUTTON_X2), 5);
    EXPECT_EQ(HostInput_MouseButton(9), 0);
}

TEST_F(HostInputTest, InjectedKeysWaitInTheEventQueue)
{
    HostInput_InjectKey(65, true);
    HostInput_InjectKey(200, true);   // no scancode carries it
    HostInput_InjectKey(300, false);  // taken as one byte: 44, Print Screen
    HostInput_InjectKey(256, true);   // the byte 0: nothing
    const std::vector<SDL_Event> events = Drain();
    // Three events, because the zero byte queues nothing.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, SDL_KEYDOWN);
    EXPECT_EQ(events[0].key.keysym.scancode, SDL_SCANCODE_A);
    EXPECT_EQ(events[0].key.repeat, 0);
    // The sym is passed too, because no scancode carries 200.
    EXPECT_EQ(HostInput_TranslateKey(events[1].key.keysym.scancode, events[1].key.keysym.sym, nullptr), 200);
    EXPECT_EQ(events[2].type, SDL_KEYUP);
    EXPECT_EQ(HostInput_TranslateKey(events[2].key.keysym.scancode, events[2].key.keysym.sym, nullptr), 44);
}

TEST_F(HostInputTest, InjectedNumLockPressTogglesTheKeptLock)
{
    // A source that reports every key as up, so the lock state comes only from the lock the
    // injected presses keep.
    HostInput_SetKeyStateSource([](int32_t) { return false; });
    SDL_SetModState(KMOD_NONE);
    EXPECT_FALSE(HostInput_GetNumLock());
    // Pressing toggles the lock; the release below leaves it on.
    HostInput_InjectKey(144, true);
    EXPECT_TRUE(HostInput_GetNumLock());
    HostInput_InjectKey(144, false);
    EXPECT_TRUE(HostInput_GetNumLock());
    // Both injected events are still in the queue.
    EXPECT_EQ(Drain().size(), 2u);
    // Held down, the lock does not read as on.
    HostInput_SetKeyStateSource([](int32_t vk) { return vk == 144; });
    EXPECT_FALSE(HostInput_GetNumLock());
    // Passing null returns to the default source, so later tests do not see the replaced one.
    HostInput_SetKeyStateSource(nullptr);
}

TEST_F(HostInputTest, KeyStateSourceCanBeReplaced)
{
    HostInput_SetKeyStateSource([](int32_t vk) { return vk == 70; });
    EXPECT_TRUE(HostInput_KeyDown(70));
    EXPECT_FALSE(HostInput_KeyDown(71));
    HostInput_SetKeyStateSource(nullptr);
    EXPECT_FALSE(HostInput_KeyDown(70));  // nothing is held on the test machine
}

TEST_F(HostInputTest, DisplayDpiIs96WhenUnknown)
{
    // Starts at zero, so the positive checks show that both values were written.
    float x = 0.0f, y = 0.0f;
    HostInput_GetDisplayDpi(&x, &y);
    EXPECT_GT(x, 0.0f);
    EXPECT_GT(y, 0.0f);
    // The exact value of 96 is checked only when video is not initialised.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        EXPECT_EQ(x, 96.0f);
        EXPECT_EQ(y, 96.0f);
    }
}

}  // namespace
