// The interaction builtins, called as game code calls them.
#include "InputFixture.h"

#include "core/GameRules.h"
#include "input/InteractionBuiltins.h"
#include "runner/DialogBuiltins.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {
namespace interaction_builtins_test {

using inputtest::InputTest;
using testsupport::CallBuiltin;

// Runs a builtin by name the way game code would and hands back its real value. An undefined
// result becomes -999, so a builtin that returns nothing, such as show_info, reads as -999 and
// never as 0 or 1.
double Call(const char* name, std::vector<RValue> args = {})
{
    RValue r = CallBuiltin(name, std::move(args));
    // Only the kind bits under KIND_MASK decide whether the result is undefined; any other bits in
    // kind are ignored.
    const double v = (r.kind & KIND_MASK) == KIND_UNDEFINED ? -999.0 : r.val;
    // The result is freed once its number has been read, so no test needs to free anything itself.
    RValue_Free(&r);
    return v;
}
RValue N(double v) { return RValue_Real(v); }

// The per-device rows, as the platform module registers them.
const BuiltinRow kDeviceMouseRows[] = {
    {"device_mouse_check_button", device_mouse_check_button, 2},
    {"device_mouse_check_button_pressed", device_mouse_check_button_pressed, 2},
    {"device_mouse_check_button_released", device_mouse_check_button_released, 2},
    {"device_mouse_x", device_mouse_x, 1},
    {"device_mouse_y", device_mouse_y, 1},
};

// Registers the interaction builtins once per process. A later fixture finds keyboard_check and
// returns early.
void EnsureRegistered()
{
    int id = -1;
    // A name counts as registered only when it is found and its id lies inside the current table.
    if (Function_Find("keyboard_check", &id) && id >= 0 && id < Function_Count()) return;
    const bool newer = g_NewerRules;
    // Registration runs under the newer rules so that the virtual keyboard and gesture rows exist
    // for the tests that call them. The caller's setting is put back afterwards.
    g_NewerRules = true;
    InitInteractionFunctions();
    g_NewerRules = newer;
    // The per-device mouse rows are not part of InitInteractionFunctions (the table count test
    // excludes them), so they are added separately.
    Builtin_AddRows(kDeviceMouseRows);
}

// The window's event layer, as far as injected keys need it: waiting key
// events into the key handlers.
void PumpKeyEvents()
{
    // Drains the whole SDL queue in one call. Events other than key down and key up are dropped.
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) continue;
        bool extended = false;
        // The scancode and key symbol become the game's key code, and the extended flag is
        // reported through the pointer.
        const int32_t vk = HostInput_TranslateKey(e.key.keysym.scancode, e.key.keysym.sym, &extended);
        // On key down the SDL repeat count is passed on as a bool. Key up carries no repeat.
        if (e.type == SDL_KEYDOWN)
            IO_WindowKeyDown(vk, e.key.repeat != 0, extended);
        else
            IO_WindowKeyUp(vk, extended);
    }
}

// Every test starts from the input fixture's state with the builtins registered.
class InteractionBuiltinsTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        EnsureRegistered();
        // Flushing clears key events a previous test injected but never pumped, so they cannot
        // arrive in this test. It runs only when SDL's event subsystem is up.
        if (SDL_WasInit(SDL_INIT_EVENTS) != 0) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
};

TEST_F(InteractionBuiltinsTest, RegistersItsNamesInTableOrder)
{
    // The names every rule set registers, in registration order. There are 37 of them.
    const std::vector<std::string> common = {"show_message",
                                             "show_question",
                                             "show_message_async",
                                             "show_question_async",
                                             "show_error",
                                             "show_info",
                                             "load_info",
                                             "highscore_clear",
                                             "highscore_add",
                                             "highscore_value",
                                             "highscore_name",
                                             "draw_highscore",
                                             "get_integer",
                                             "get_integer_async",
                                             "get_string",
                                             "get_string_async",
                                             "get_login_async",
                                             "get_open_filename",
                                             "get_save_filename",
                                             "get_open_filename_ext",
                                             "get_save_filename_ext",
                                             "keyboard_get_numlock",
                                             "keyboard_set_numlock",
                                             "keyboard_key_press",
                                             "keyboard_key_release",
                                             "keyboard_set_map",
                                             "keyboard_get_map",
                                             "keyboard_unset_map",
                                             "keyboard_check",
                                             "keyboard_check_pressed",
                                             "keyboard_check_released",
                                             "keyboard_check_direct",
                                             "mouse_check_button",
                                             "mouse_check_button_pressed",
                                             "mouse_check_button_released",
                                             "mouse_wheel_up",
                                             "mouse_wheel_down"};
    // Registered only under the newer rules, between the common names and the clearing names.
    const std::vector<std::string> virtualKeyboard = {"keyboard_virtual_show", "keyboard_virtual_hide",
                                                      "keyboard_virtual_status", "keyboard_virtual_height"};
    // Registered last before the gesture rows, under both rule sets.
    const std::vector<std::string> clearing = {"keyboard_clear", "mouse_clear", "io_clear",
                                               "device_mouse_dbclick_enable", "browser_input_capture"};
    const bool newer = g_NewerRules;
    for (bool newerRules : {false, true}) {
        // Emptying the table first means the indices checked below come from this registration
        // alone.
        Function_Free();
        g_NewerRules = newerRules;
        InitInteractionFunctions();
        std::vector<std::string> expected = common;
        if (newerRules) expected.insert(expected.end(), virtualKeyboard.begin(), virtualKeyboard.end());
        expected.insert(expected.end(), clearing.begin(), clearing.end());
        // The old rules register 37 + 5 = 42 names. The newer rules register 37 + 4 + 5 = 46 names
        // plus 22 gesture rows, 68 in all.
        ASSERT_EQ(Function_Count(), static_cast<int>(expected.size() + (newerRules ? 22 : 0))) << newerRules;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(Function_Row(static_cast<int>(i))->name, expected[i]) << i;
        if (newerRules) {
            EXPECT_STREQ(Function_Row(static_cast<int>(expected.size()))->name, "gesture_drag_time");
            EXPECT_STREQ(Function_Row(Function_Count() - 1)->name, "gesture_get_tap_count");
        }
        // browser_input_capture sits at index 45 under the newer rules (37 + 4 + 4). Without the
        // four virtual keyboard names it sits at 41. Either way it takes one argument.
        EXPECT_EQ(Function_Row(45 - (newerRules ? 0 : 4))->argc, 1);  // browser_input_capture
    }
    // The loop left the newer-rules table without the device rows, so the flag is restored and the
    // rows are added back. This matches what EnsureRegistered sets up.
    g_NewerRules = newer;
    Builtin_AddRows(kDeviceMouseRows);
}

// Key 0 asks for no key down, key 1 for any; both scans include codes 0 and 1.
TEST_F(InteractionBuiltinsTest, KeyChecksScanForNoneAndAny)
{
    // One step's key events and the builtin call that checks them. The keys in held stay down when
    // the check runs.
    struct Case {
        const char* name;
        std::vector<int32_t> pressedAndReleased;  // within the step
        std::vector<int32_t> held;
        const char* builtin;
        int32_t key;
        double expected;
    };
    // A tap is pressed and released within the step, so afterwards nothing is down (key 0 is
    // true), yet something was pressed (key 1 pressed is true). Codes 300 and -5 fall outside the
    // table and read 0.
    const Case cases[] = {
        {"no key down after a tap", {65}, {}, "keyboard_check", 0, 1},
        {"any key is false after a tap", {65}, {}, "keyboard_check", 1, 0},
        {"any key pressed after a tap", {65}, {}, "keyboard_check_pressed", 1, 1},
        {"no key released after a tap", {65}, {}, "keyboard_check_released", 0, 0},
        {"any key down", {}, {70}, "keyboard_check", 1, 1},
        {"code 0 itself held counts as a key", {}, {0}, "keyboard_check", 0, 0},
        {"code 1 itself held is any key", {}, {1}, "keyboard_check", 1, 1},
        {"one key", {}, {70}, "keyboard_check", 70, 1},
        {"another key", {}, {70}, "keyboard_check", 71, 0},
        {"above the codes", {300}, {}, "keyboard_check_pressed", 300, 0},
        {"below the codes", {}, {70}, "keyboard_check_pressed", -5, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh input state, so keys from an earlier case cannot leak in.
        Restart();
        Step([&] {
            for (int32_t k : c.pressedAndReleased) {
                IO_OnKeyDown(k, false);
                IO_OnKeyUp(k);
            }
            for (int32_t k : c.held)
                IO_OnKeyDown(k, false);
        });
        EXPECT_EQ(Call(c.builtin, {N(c.key)}), c.expected) << c.name;
    }
}

TEST_F(InteractionBuiltinsTest, ButtonChecksCoverNoneAnyAndDevices)
{
    // Button 2 is pressed on device 0 through the normal event path.
    Step([] { IO_OnMouseDown(2, 0, 0); });
    // Written after the step, straight into the state, so device 4 reads button 3 as pressed. The
    // case (4, 3) expects 1, which means the per-device arrays hold button n at index n - 1.
    g_InputState.mouse[4].pressed[2] = 1;
    struct Case {
        const char* builtin;
        std::vector<double> args;
        double expected;
    };
    // -1 asks whether any button is down and 0 whether none is. released(0) is 1 because nothing
    // was released. Device 10 and device -1 read 0.
    const Case cases[] = {
        {"mouse_check_button", {-1}, 1},
        {"mouse_check_button", {0}, 0},
        {"mouse_check_button", {2}, 1},
        {"mouse_check_button", {1}, 0},
        {"mouse_check_button", {6}, 0},
        {"mouse_check_button_pressed", {2}, 1},
        {"mouse_check_button_released", {-1}, 0},
        {"mouse_check_button_released", {0}, 1},
        {"device_mouse_check_button", {0, 2}, 1},
        {"device_mouse_check_button", {10, 1}, 0},
        {"device_mouse_check_button", {-1, -1}, 0},
        {"device_mouse_check_button_pressed", {4, 3}, 1},
        {"device_mouse_check_button_pressed", {4, -1}, 1},
        {"device_mouse_check_button_released", {4, 0}, 1},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        // The message names the builtin and its last argument, which is the button.
        EXPECT_EQ(Call(c.builtin, args), c.expected) << c.builtin << " " << c.args.back();
    }
}

TEST_F(InteractionBuiltinsTest, WheelAndDevicePositions)
{
    // The wheel and the move land in the same step, so both builtins read them together.
    Step([] {
        IO_OnWheelDown();
        IO_OnMouseMove(33, 44);
    });
    EXPECT_EQ(Call("mouse_wheel_down"), 1);
    EXPECT_EQ(Call("mouse_wheel_up"), 0);
    EXPECT_EQ(Call("device_mouse_x", {N(0)}), 33);
    EXPECT_EQ(Call("device_mouse_y", {N(0)}), 44);
    // Device 12 has no position and reads 0.
    EXPECT_EQ(Call("device_mouse_x", {N(12)}), 0);
    // Through the views once the window maps positions into the room.
    InputServices services{};
    // With a room-mapping service registered, device_mouse_x goes through it. Raw 33 becomes 33 *
    // 2 + 1 = 67.
    services.mouseRoomX = [](int32_t device) { return IO_GetDeviceRawX(device) * 2 + 1; };
    Input_RegisterServices(services);
    EXPECT_EQ(Call("device_mouse_x", {N(0)}), 67);
}

TEST_F(InteractionBuiltinsTest, KeyMapBuiltins)
{
    // Maps key 65 onto 90, so holding 65 is seen as 90.
    Call("keyboard_set_map", {N(65), N(90)});
    EXPECT_EQ(Call("keyboard_get_map", {N(65)}), 90);
    // An unmapped code, even one outside the key codes, maps to itself.
    EXPECT_EQ(Call("keyboard_get_map", {N(500)}), 500);
    Step([] { IO_OnKeyDown(65, false); });
    EXPECT_EQ(Call("keyboard_check", {N(90)}), 1);
    // Called without arguments, it drops the mapping, and 65 maps back to itself.
    Call("keyboard_unset_map");
    EXPECT_EQ(Call("keyboard_get_map", {N(65)}), 65);
}

// A key released just before the clear: without handling the waiting
// messages first, its release would arrive after the clear and show.
TEST_F(InteractionBuiltinsTest, ClearsHandleWaitingMessagesFirst)
{
    // Static, so the service lambda can reach them without capturing anything.
    static std::vector<int32_t> waitingKeyUps;
    static std::vector<int32_t> waitingButtonUps;
    InputServices services{};
    // Stands in for the window's message handling. It delivers the waiting releases and then
    // empties the queues, so each release arrives once.
    services.processMessages = [] {
        for (int32_t k : waitingKeyUps)
            IO_OnKeyUp(k);
        for (int32_t b : waitingButtonUps)
            IO_OnMouseUp(b, 0, 0);
        waitingKeyUps.clear();
        waitingButtonUps.clear();
    };
    Input_RegisterServices(services);

    Step([] {
        IO_OnKeyDown(65, false);
        IO_OnKeyDown(66, false);
        IO_OnMouseDown(1, 0, 0);
        IO_OnMouseDown(3, 0, 0);
    });
    waitingKeyUps = {65, 66};
    // The clear handles the waiting releases before it clears. Key 65 is cleared with its release
    // already in, while 66 keeps its release.
    Call("keyboard_clear", {N(65)});
    EXPECT_EQ(Call("keyboard_check", {N(65)}), 0);
    Step();
    EXPECT_EQ(KeyFlags(65), "-");
    // A lone "-" means no flag is set.
    EXPECT_EQ(KeyFlags(66), "R");  // not cleared, so its release shows

    waitingButtonUps = {1, 3};
    // -1 clears every button, so the releases of both 1 and 3 are dropped.
    Call("mouse_clear", {N(-1)});
    Step();
    EXPECT_EQ(ButtonFlags(1), "-");
    EXPECT_EQ(ButtonFlags(3), "-");

    Step([] {
        IO_OnKeyDown(67, false);
        IO_OnChar('x');
    });
    waitingKeyUps = {67};
    // io_clear also empties the typed string that IO_OnChar filled.
    Call("io_clear");
    Step();
    EXPECT_EQ(KeyFlags(67), "-");
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InteractionBuiltinsTest, InjectedKeysArriveAStepLater)
{
    // The injected key goes through the SDL event queue, so a step that does not pump sees
    // nothing.
    Call("keyboard_key_press", {N(65)});
    Step();
    EXPECT_EQ(KeyFlags(65), "-");
    Step([] { PumpKeyEvents(); });
    EXPECT_EQ(KeyFlags(65), "DP");
    Call("keyboard_key_release", {N(65)});
    Step();
    // The release is injected but not yet pumped, so the key is still down and no longer pressed.
    EXPECT_EQ(KeyFlags(65), "D");
    Step([] { PumpKeyEvents(); });
    EXPECT_EQ(KeyFlags(65), "R");

    // A code no key carries, and a right-hand Ctrl, come back as they went.
    Call("keyboard_key_press", {N(200)});
    Call("keyboard_key_press", {N(163)});
    Step([] { PumpKeyEvents(); });
    EXPECT_EQ(KeyFlags(200), "DP");
    EXPECT_EQ(KeyFlags(163), "DP");
    // The right-hand Ctrl (163) also sets the generic Ctrl code 17, but not the left-hand code
    // 162.
    EXPECT_EQ(KeyFlags(17), "DP");
    EXPECT_EQ(KeyFlags(162), "-");
}

TEST_F(InteractionBuiltinsTest, NumLockSetByInjectingItsKey)
{
    // Each step below is worked out relative to the current state, whichever it is.
    const bool before = Call("keyboard_get_numlock") != 0;
    Call("keyboard_set_numlock", {RValue_Bool(!before)});
    EXPECT_EQ(Call("keyboard_get_numlock") != 0, !before);
    Step([] { PumpKeyEvents(); });
    // Setting the opposite state injects a press and a release of key 144, and both land in one
    // pumped step.
    EXPECT_EQ(KeyFlags(144), "PR");
    // Already so: nothing is injected.
    Call("keyboard_set_numlock", {RValue_Bool(!before)});
    Step([] { PumpKeyEvents(); });
    EXPECT_EQ(KeyFlags(144), "-");
    // Held down it does not count as on.
    inputtest::MachineKeys()[144] = true;
    EXPECT_EQ(Call("keyboard_get_numlock"), 0);
    inputtest::MachineKeys()[144] = false;
    // The starting state is put back for later tests.
    Call("keyboard_set_numlock", {RValue_Bool(before)});
    EXPECT_EQ(Call("keyboard_get_numlock") != 0, before);
}

TEST_F(InteractionBuiltinsTest, DirectCheckAsksTheMachineNow)
{
    // keyboard_check_direct reads these machine keys, not the step state.
    bool* machine = inputtest::MachineKeys();
    EXPECT_EQ(Call("keyboard_check_direct", {N(1)}), 0);
    machine[7] = true;  // below the codes key 1 scans
    EXPECT_EQ(Call("keyboard_check_direct", {N(1)}), 0);
    // Code 254 lies inside the range key 1 scans, so "any key" becomes 1 and "no key" (0) reads 0.
    machine[254] = true;
    EXPECT_EQ(Call("keyboard_check_direct", {N(1)}), 1);
    EXPECT_EQ(Call("keyboard_check_direct", {N(254)}), 1);
    EXPECT_EQ(Call("keyboard_check_direct", {N(0)}), 0);
    // Not the step state: a key only in the step state is not down.
    Step([] { IO_OnKeyDown(65, false); });
    EXPECT_EQ(Call("keyboard_check_direct", {N(65)}), 0);
}

TEST_F(InteractionBuiltinsTest, InfoBuiltinsSayTheyAreUnsupported)
{
    ConsoleCapture console;
    Step([] { IO_OnKeyDown(65, false); });
    // show_info returns nothing. Afterwards the held key 65 is no longer down.
    EXPECT_EQ(Call("show_info"), -999);
    EXPECT_FALSE(IO_Key_Down(65));
    EXPECT_EQ(Call("load_info", {N(1)}), 0);
    // Both builtins write a "not supported" line to the debug console, in call order.
    EXPECT_EQ(console.debug.lines,
              (std::vector<std::string>{"show_info(str) not supported\n", "load_info(str) not supported\n"}));
}

TEST_F(InteractionBuiltinsTest, VirtualKeyboardBuiltinsDoNothing)
{
    Step([] { IO_OnKeyDown(65, false); });
    // Each of these returns nothing whatever arguments it gets and leaves the held key alone.
    for (const char* name : {"keyboard_virtual_show", "keyboard_virtual_hide", "keyboard_virtual_status",
                             "keyboard_virtual_height", "browser_input_capture"})
        EXPECT_EQ(Call(name, {N(1), N(2), N(3), N(4)}), -999) << name;
    EXPECT_TRUE(IO_Key_Down(65));
}

}  // namespace interaction_builtins_test
}  // namespace
