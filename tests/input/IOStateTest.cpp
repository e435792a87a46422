// Window events between steps, and what each step then sees.
#include "InputFixture.h"
#include "support/Repeated.h"

#include <string>
#include <vector>

namespace {

using inputtest::InputTest;

// A key message: down, auto-repeated down, or up.
struct KeyEvent {
    char kind;  // 'd' down, 'r' repeat, 'u' up
    int32_t key;
};

void Send(const std::vector<KeyEvent>& events)
{
    for (const KeyEvent& e : events) {
        if (e.kind == 'u')
            IO_OnKeyUp(e.key);
        else
            IO_OnKeyDown(e.key, e.kind == 'r');
    }
}

class IOStateTest : public InputTest {};

// Each step's events and the flags of key 65 in that step.
TEST_F(IOStateTest, KeyFlagsFollowTheEventsBetweenSteps)
{
    struct Case {
        const char* name;
        std::vector<std::vector<KeyEvent>> steps;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {"press and release within one step", {{{'d', 65}, {'u', 65}}, {}}, {"PR", "-"}},
        {"held over steps", {{{'d', 65}}, {}, {{'u', 65}}, {}}, {"DP", "D", "R", "-"}},
        {"auto-repeat never presses again", {{{'d', 65}}, {{'r', 65}, {'r', 65}}, {{'r', 65}}}, {"DP", "D", "D"}},
        {"a repeat alone is down without a press", {{{'r', 65}}}, {"D"}},
        {"release and press again within one step", {{{'d', 65}}, {{'u', 65}, {'d', 65}}}, {"DP", "DPR"}},
        {"codes outside 0..255 change nothing", {{{'d', 321}, {'d', -1}}}, {"-"}},
    };
    for (const Case& c : cases) {
        Restart();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Step([&] { Send(c.steps[i]); });
            EXPECT_EQ(KeyFlags(65), c.flags[i]) << c.name << ", step " << i;
        }
    }
}

// keyboard_key remembers one earlier key, to come back to when the newest
// one is released while the earlier one is still held.
TEST_F(IOStateTest, KeyboardKeyComesBackToThePreviousHeldKey)
{
    struct Case {
        const char* name;
        std::vector<std::vector<KeyEvent>> steps;
        std::vector<int32_t> key;
    };
    const Case cases[] = {
        {"B released first, then A", {{{'d', 65}}, {{'d', 66}}, {{'u', 66}}, {{'u', 65}}}, {65, 66, 65, 0}},
        {"B auto-repeated before its release", {{{'d', 65}}, {{'d', 66}, {'r', 66}}, {{'u', 66}}}, {65, 66, 0}},
        {"A released while B is newest", {{{'d', 65}}, {{'d', 66}}, {{'u', 65}}, {{'u', 66}}}, {65, 66, 66, 0}},
        {"auto-repeat makes the key newest again", {{{'d', 65}, {'d', 66}}, {{'r', 65}}}, {66, 65}},
    };
    for (const Case& c : cases) {
        Restart();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Step([&] { Send(c.steps[i]); });
            EXPECT_EQ(IO_GetKeyboardKey(), c.key[i]) << c.name << ", step " << i;
        }
    }
}

TEST_F(IOStateTest, LastKeyIsTheNewestKeyDownAndStaysAfterRelease)
{
    Step([] {
        IO_OnKeyDown(65, false);
        IO_OnKeyDown(66, false);
        IO_OnKeyUp(66);
    });
    EXPECT_EQ(IO_GetLastKey(), 66);
    EXPECT_EQ(IO_GetKeyboardKey(), 65);
}

// Ctrl and Alt messages record the generic code and the sided one.
TEST_F(IOStateTest, CtrlAndAltAreRecordedGenericAndSided)
{
    struct Case {
        int32_t key;
        bool extended;
        int32_t sided;
        int32_t otherSide;
    };
    const Case cases[] = {{17, false, 162, 163}, {17, true, 163, 162}, {18, false, 164, 165}, {18, true, 165, 164}};
    for (const Case& c : cases) {
        Restart();
        Step([&] { IO_WindowKeyDown(c.key, false, c.extended); });
        EXPECT_EQ(KeyFlags(c.key), "DP") << c.key << " " << c.extended;
        EXPECT_EQ(KeyFlags(c.sided), "DP") << c.key << " " << c.extended;
        EXPECT_EQ(KeyFlags(c.otherSide), "-") << c.key << " " << c.extended;
        Step([&] { IO_WindowKeyUp(c.key, c.extended); });
        EXPECT_EQ(KeyFlags(c.key), "R");
        EXPECT_EQ(KeyFlags(c.sided), "R");
    }
    // Other keys, Shift among them, only under their own code.
    Restart();
    Step([] { IO_WindowKeyDown(16, false, false); });
    EXPECT_EQ(KeyFlags(16), "DP");
    EXPECT_EQ(KeyFlags(160), "-");
}

// Left and right Shift are polled from the machine, and count only while
// the generic Shift is down in the pending state.
TEST_F(IOStateTest, SidedShiftIsPolledAndNeedsTheGenericKey)
{
    bool* machine = inputtest::MachineKeys();
    machine[160] = true;
    Step([] { IO_OnKeyDown(16, false); });
    EXPECT_EQ(KeyFlags(160), "DP");
    EXPECT_EQ(KeyFlags(161), "-");
    Step();
    EXPECT_EQ(KeyFlags(160), "D");
    machine[160] = false;
    Step();
    EXPECT_EQ(KeyFlags(160), "R");
    EXPECT_EQ(KeyFlags(16), "D");

    // The generic key mapped away: the left key held reports nothing at all.
    Restart();
    machine[160] = true;
    IO_SetKeyMap(16, 200);
    Step([] { IO_OnKeyDown(16, false); });
    EXPECT_EQ(KeyFlags(200), "DP");
    EXPECT_EQ(KeyFlags(160), "-");
    EXPECT_EQ(KeyFlags(16), "-");
}

TEST_F(IOStateTest, TypedTextKeepsControlCharactersOutAndCutsAtTheLimit)
{
    Step([] {
        IO_OnChar(8);  // backspace on empty text
        IO_OnChar('a');
        IO_OnChar(9);  // control characters are not text
        IO_OnChar('b');
        IO_OnChar('c');
        IO_OnChar(8);
    });
    EXPECT_STREQ(IO_GetKeyboardString(), "ab");
    EXPECT_EQ(IO_GetLastChar(), 8);

    Step([] { IO_OnChar(27); });
    EXPECT_STREQ(IO_GetKeyboardString(), "ab");
    EXPECT_EQ(IO_GetLastChar(), 27);

    // 1023 units fill the text; the 1024th keeps only the 1023rd and itself.
    Restart();
    Step([] {
        for (int i = 0; i < 1022; ++i)
            IO_OnChar('x');
        IO_OnChar('y');
    });
    EXPECT_EQ(std::string(IO_GetKeyboardString()), kiln::test::Repeated(1022, 'x', "y"));
    Step([] { IO_OnChar('z'); });
    EXPECT_STREQ(IO_GetKeyboardString(), "yz");
}

TEST_F(IOStateTest, TypedTextReadsAsUtf8WithSurrogatePairsJoined)
{
    Step([] {
        IO_OnChar(0xE9);
        IO_OnChar(0xD83D);  // a surrogate pair: U+1F600
        IO_OnChar(0xDE00);
        IO_OnChar(0xDC00);  // a lone low surrogate
    });
    EXPECT_STREQ(IO_GetKeyboardString(), "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");

    IO_SetKeyboardString("h\xC3\xA9llo");
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo");
    Step([] { IO_OnChar('!'); });
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo!");
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(IOStateTest, ClickBetweenTwoStepsIsSeenPressedAndReleased)
{
    Step([] {
        IO_OnMouseMove(40, 30);
        IO_OnMouseDown(1, 40, 30);
        IO_OnMouseUp(1, 40, 30);
    });
    EXPECT_EQ(ButtonFlags(1), "PR");
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetLastButton(0), 1);
    EXPECT_EQ(IO_GetDeviceRawX(0), 40);
    EXPECT_EQ(IO_GetDeviceRawY(0), 30);
    Step();
    EXPECT_EQ(ButtonFlags(1), "-");

    // Held over steps, with a second button on top.
    Step([] {
        IO_OnMouseDown(1, 0, 0);
        IO_OnMouseDown(2, 0, 0);
    });
    EXPECT_EQ(ButtonFlags(1), "DP");
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    Step([] { IO_OnMouseUp(2, 0, 0); });
    EXPECT_EQ(ButtonFlags(1), "D");
    EXPECT_EQ(ButtonFlags(2), "R");
}

TEST_F(IOStateTest, WheelFlagsLastOneStep)
{
    Step([] { IO_OnWheelUp(); });
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    Step();
    EXPECT_FALSE(IO_WheelUp(0));
}

// Losing or gaining activation clears keys and device 0, not the typed text.
TEST_F(IOStateTest, ActivationChangeClearsKeysButNotText)
{
    Step([] {
        IO_OnKeyDown(65, false);
        IO_OnChar('a');
        IO_OnMouseDown(1, 5, 5);
    });
    IO_OnActivateApp();
    Step();
    EXPECT_EQ(KeyFlags(65), "-");
    EXPECT_EQ(ButtonFlags(1), "-");
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
}

TEST_F(IOStateTest, IoClearEmptiesTextAndDeviceZeroButKeepsTouchDevices)
{
    g_InputState.mouse[3].down[0] = 1;
    Step([] {
        IO_OnChar('a');
        IO_OnMouseDown(1, 5, 5);
        IO_OnKeyDown(65, false);
    });
    IO_Clear();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_FALSE(IO_Button_Down(1, 0));
    EXPECT_FALSE(IO_Key_Down(65));
    EXPECT_TRUE(IO_Button_Down(1, 3));
    Step();
    EXPECT_EQ(ButtonFlags(1), "-");
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

// Script writes: keyboard_key for this step only; the others in range only.
TEST_F(IOStateTest, SettersChangeWhatTheirVariablesSay)
{
    Step([] { IO_OnKeyDown(65, false); });
    IO_SetKeyboardKey(70);
    EXPECT_EQ(IO_GetKeyboardKey(), 70);
    IO_SetKeyboardKey(300);
    EXPECT_EQ(IO_GetKeyboardKey(), 70);
    Step();
    EXPECT_EQ(IO_GetKeyboardKey(), 65);

    IO_SetLastKey(90);
    EXPECT_EQ(IO_GetLastKey(), 90);
    Step();
    EXPECT_EQ(IO_GetLastKey(), 90);
    EXPECT_EQ(IO_GetKeyboardKey(), 0);  // the pending key was cleared

    IO_SetLastChar('q');
    Step();
    EXPECT_EQ(IO_GetLastChar(), 'q');

    IO_SetMouseButton(7, 0);
    IO_SetLastButton(3, 0);
    IO_SetMouseButton(2, 10);
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetLastButton(0), 3);
    IO_SetMouseButton(2, 4);
    EXPECT_EQ(IO_GetMouseButton(4), 2);
}

TEST_F(IOStateTest, QueriesOutsideTheirRangesAnswerNothing)
{
    for (IOMouseDevice& d : g_InputState.mouse)
        d.down[0] = d.pressed[0] = d.released[0] = d.wheelUp = 1;
    for (int32_t device : {-1, 10}) {
        EXPECT_FALSE(IO_Button_Down(1, device));
        EXPECT_FALSE(IO_WheelUp(device));
        EXPECT_EQ(IO_GetDeviceRawX(device), 0);
    }
    for (int32_t button : {0, 6})
        EXPECT_FALSE(IO_Button_Pressed(button, 0));
    EXPECT_FALSE(IO_Key_Down(256));
    EXPECT_FALSE(IO_Key_Released(-1));
    EXPECT_EQ(IO_MapKey(500), 500);
    IO_SetKeyMap(500, 1);
    IO_ClearKey(300);
    IO_ClearButton(9, 0);
    IO_ClearDevice(12);
}

TEST_F(IOStateTest, KeyMapRecordsAPhysicalKeyUnderItsMappedCode)
{
    IO_SetKeyMap(65, 66);
    Step([] { IO_OnKeyDown(65, false); });
    EXPECT_EQ(KeyFlags(66), "DP");
    EXPECT_EQ(KeyFlags(65), "-");
    EXPECT_EQ(IO_GetKeyboardKey(), 66);
    IO_SetKeyMap(67, 900);  // a mapping outside the codes drops the key
    Step([] { IO_OnKeyDown(67, false); });
    EXPECT_EQ(IO_GetKeyboardKey(), 66);
    IO_ResetKeyMap();
    EXPECT_EQ(IO_MapKey(65), 65);
}

// Recorded input can set the step state before the first step: the first
// update takes it as the pending state instead of wiping it.
TEST_F(IOStateTest, FirstStepKeepsAStepStateSetBeforeIt)
{
    IO_Init();
    g_InputState.step.down[65] = 1;
    g_InputState.mouse[0].down[1] = 1;
    Step();
    EXPECT_TRUE(IO_Key_Down(65));
    EXPECT_TRUE(IO_Button_Down(2, 0));
    g_InputState.step.down[66] = 1;
    Step();
    EXPECT_FALSE(IO_Key_Down(66));
}

TEST_F(IOStateTest, LeftButtonMirrorsTouchPointZero)
{
    Step([] {
        IO_OnMouseMove(12, 34);
        IO_OnMouseDown(1, 12, 34);
    });
    EXPECT_EQ(g_VirtualKeysState.rawTouchPoints[0].flags, TOUCH_POINT_MOUSE_DOWN);
    Step([] { IO_OnMouseMove(50, 60); });
    EXPECT_EQ(g_VirtualKeysState.rawTouchPoints[0].x, 50);
    EXPECT_EQ(g_VirtualKeysState.rawTouchPoints[0].y, 60);
    EXPECT_EQ(g_VirtualKeysState.rawTouchPoints[0].flags, TOUCH_POINT_MOUSE_DOWN);
    Step([] { IO_OnMouseUp(1, 50, 60); });
    EXPECT_EQ(g_VirtualKeysState.rawTouchPoints[0].flags, 0u);
    // The right button is no finger.
    Step([] { IO_OnMouseDown(2, 1, 1); });
    EXPECT_EQ(g_VirtualKeysState.rawTouchPoints[0].flags, 0u);
}

TEST_F(IOStateTest, UpdateHooksRunAroundTheLiveInput)
{
    struct Recorded : IOUpdateNeighbours {
        bool RawPlayback() override
        {
            calls.push_back("raw playback");
            return playing;
        }
        void PollControllers() override { calls.push_back("controllers"); }
        void Recorder() override { calls.push_back("recorder"); }
        void RawRecord() override { calls.push_back("raw record"); }
        std::vector<std::string> calls;
        bool playing = false;
    } neighbours;
    std::vector<std::string>& calls = neighbours.calls;
    bool& playing = neighbours.playing;
    IO_SetUpdateNeighbours(&neighbours);
    Step([] { IO_OnKeyDown(65, false); });
    EXPECT_EQ(calls, (std::vector<std::string>{"raw playback", "controllers", "recorder", "raw record"}));
    EXPECT_TRUE(IO_Key_Down(65));

    // A raw playback replaces the live input for the step.
    calls.clear();
    playing = true;
    Step([] { IO_OnKeyUp(65); });
    EXPECT_EQ(calls, (std::vector<std::string>{"raw playback", "raw record"}));
    EXPECT_EQ(KeyFlags(65), "D");
    IO_SetUpdateNeighbours(nullptr);
}

}  // namespace
