// The gamepad builtins as game code calls them, on controllers and joysticks
// the tests plug in.
#include "input/GamepadBuiltins.h"
#include "data/FileTestUtil.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"
#include "support/RuntimeErrorCapture.h"
#include "support/VirtualPads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using filetest::Arg;
using valuetest::Owned;

// Masks the flag bits off a value's kind so that it compares with a plain KIND_ constant.
uint32_t KindOf(const Owned& value) { return value.v.kind & KIND_MASK; }

// Builds on the file-builtin fixture so that tests can write save and game files with Save, Game
// and filetest::Put.
class GamepadBuiltinsTest : public filetest::FileBuiltinsTest {
protected:
    void SetUp() override
    {
        filetest::FileBuiltinsTest::SetUp();
        // Unsets SDL_GAMECONTROLLERCONFIG for the test through env.
        env.Set("SDL_GAMECONTROLLERCONFIG", nullptr);
        int id = -1;
        // Registers the gamepad builtins once only: when gamepad_get_option is already found, the
        // registration from an earlier test is reused.
        if (!Function_Find("gamepad_get_option", &id)) InitGamepadFunctions();
    }
    void TearDown() override
    {
        // Shuts the gamepads down before the base teardown, so the next test's Start begins from
        // nothing.
        Gamepad_Shutdown();
        filetest::FileBuiltinsTest::TearDown();
    }
    // The run's start: the mapping sources and controllers (the builtins'
    // registration), then the window's creation.
    static void Start(bool noDirectInput = false)
    {
        Gamepad_LoadMappingSources();
        XInput_Load();
        Gamepad_CreateDInputPads();
        GamepadStartOptions options;
        // noDirectInput reaches only DInput_Init; the XInput slots are set up whatever its value.
        options.noDirectInput = noDirectInput;
        DInput_Init(options);
    }

    // Tests plug virtual controllers and joysticks into pads before calling Start, and read
    // printed lines from console's output and debug captures.
    kiln::test::EnvScope env;
    ConsoleCapture console;
    kiln::test::VirtualPads pads;
};

TEST_F(GamepadBuiltinsTest, TheDeviceCountIsTheTableSize)
{
    Start();
    // With DirectInput the device table has 12 slots; indices 0 to 3 are XInput pads and joysticks
    // are handed out from index 4.
    EXPECT_EQ(Number("gamepad_get_device_count"), 12);
    EXPECT_EQ(Number("gamepad_is_supported"), 1);
    // Shuts down between the two runs so that Start(true) rebuilds the table from scratch.
    Gamepad_Shutdown();
    Start(true);
    // Without DirectInput only the four XInput slots remain, so index 4 is out of range and reads
    // as not connected.
    EXPECT_EQ(Number("gamepad_get_device_count"), 4);
    EXPECT_EQ(Number("gamepad_is_connected", {4}), 0);
}

TEST_F(GamepadBuiltinsTest, DevicesOutsideTheTableAnswerThePresetAndChangeNothing)
{
    const int controller = pads.Controller();
    Start();
    Gamepad_Update();
    console.output.lines.clear();
    // 12 is one past the last slot; the remaining values are negative, large or not finite.
    const std::vector<Arg> devices = {12, -1, 65535, NAN, INFINITY, -INFINITY};
    const struct {
        const char* name;
        std::vector<Arg> rest;
    } calls[] = {
        {"gamepad_is_connected", {}},
        {"gamepad_get_button_threshold", {}},
        {"gamepad_set_button_threshold", {2.0}},
        {"gamepad_get_axis_deadzone", {}},
        {"gamepad_set_axis_deadzone", {2.0}},
        {"gamepad_button_count", {}},
        {"gamepad_button_check", {32769}},
        {"gamepad_button_check_pressed", {32769}},
        {"gamepad_button_check_released", {32769}},
        {"gamepad_button_value", {32769}},
        {"gamepad_axis_count", {}},
        {"gamepad_axis_value", {32785}},
        {"gamepad_hat_value", {0}},
        {"gamepad_hat_count", {}},
        {"gamepad_remove_mapping", {}},
        {"gamepad_test_mapping", {"g,n,a:b0"}},
        {"gamepad_set_vibration", {1, 1}},
        {"gamepad_set_color", {255}},
        {"gamepad_set_colour", {255}},
        {"gamepad_set_option", {"x", 1}},
        {"gamepad_get_option", {"x"}},
    };
    for (const Arg& device : devices) {
        SCOPED_TRACE(device.number);
        for (const auto& c : calls) {
            std::vector<Arg> args = {device};
            args.insert(args.end(), c.rest.begin(), c.rest.end());
            const Owned a = Call(c.name, args);
            // Every call on an out-of-range device answers a real 0, getters and setters alike.
            EXPECT_EQ(KindOf(a), uint32_t(KIND_REAL)) << c.name;
            EXPECT_EQ(a.v.val, 0) << c.name;
        }
        EXPECT_EQ(Text("gamepad_get_description", {device}), "");
        // The mapping and GUID builtins answer with a message instead of an empty string.
        EXPECT_EQ(Text("gamepad_get_mapping", {device}), "device index out of range");
        EXPECT_EQ(Text("gamepad_get_guid", {device}), "device index out of range");
    }
    // None of the refused calls prints anything.
    EXPECT_TRUE(console.output.lines.empty());
    // Pad 0, which the integer form of NaN would name, is untouched.
    const GamepadDevice* pad0 = Gamepad_Get(0);
    EXPECT_EQ(pad0->VibrationLeft(), 0.0f);
    EXPECT_EQ(pad0->ButtonThreshold(), 0.5f);
    EXPECT_EQ(pad0->Mapping(), nullptr);
    // An update after all the refused set_vibration calls shows that no rumble reached the
    // controller.
    Gamepad_Update();
    EXPECT_TRUE(pads.Rumbles(controller).empty());
}

TEST_F(GamepadBuiltinsTest, ButtonsThroughStandardAndRawCodes)
{
    const int controller = pads.Controller();
    Start();
    pads.Button(controller, SDL_CONTROLLER_BUTTON_A, true);
    Gamepad_Update();
    // 32769 is the standard code for button A in these tests; raw code 12 reads the same button on
    // the XInput pad.
    EXPECT_EQ(Number("gamepad_button_check", {0, 32769}), 1);
    EXPECT_EQ(Number("gamepad_button_check", {0, 12}), 1);
    EXPECT_EQ(Number("gamepad_button_check", {0, 32770}), 0);
    EXPECT_EQ(Number("gamepad_button_check_pressed", {0, 32769}), 1);
    // An XInput pad reports 16 buttons, 4 axes and no hats.
    EXPECT_EQ(Number("gamepad_button_count", {0}), 16);
    EXPECT_EQ(Number("gamepad_axis_count", {0}), 4);
    EXPECT_EQ(Number("gamepad_hat_count", {0}), 0);
    EXPECT_EQ(Text("gamepad_get_description", {0}), "XInput STANDARD GAMEPAD");

    // Only the poll that crosses the threshold reports it.
    Gamepad_Update();
    EXPECT_EQ(Number("gamepad_button_check_pressed", {0, 32769}), 0);
    EXPECT_EQ(Number("gamepad_button_check", {0, 32769}), 1);
    // A release is reported only on the first poll after the button goes up, just as a press is.
    pads.Button(controller, SDL_CONTROLLER_BUTTON_A, false);
    Gamepad_Update();
    EXPECT_EQ(Number("gamepad_button_check_released", {0, 32769}), 1);
    EXPECT_EQ(Number("gamepad_button_check", {0, 32769}), 0);
    Gamepad_Update();
    EXPECT_EQ(Number("gamepad_button_check_released", {0, 32769}), 0);

    // Hostile codes read nothing.
    for (const Arg& code : std::vector<Arg>{-1, -32769, NAN, INFINITY, 1e12})
        for (const char* name : {"gamepad_button_check", "gamepad_button_value", "gamepad_axis_value"})
            EXPECT_EQ(Number(name, {0, code}), 0) << name << " " << code.number;
}

TEST_F(GamepadBuiltinsTest, TriggersAndSticksThroughTheirCodes)
{
    const int controller = pads.Controller();
    Start();
    pads.Axis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);  // just past half travel
    pads.Axis(controller, SDL_CONTROLLER_AXIS_LEFTY, -32768);   // pushed up
    pads.Axis(controller, SDL_CONTROLLER_AXIS_LEFTX, 19661);    // 0.6 right
    Gamepad_Update();
    // A left-trigger value of 1 reads as about 0.5, and that meets the default button threshold of
    // 0.5.
    EXPECT_NEAR(Number("gamepad_button_value", {0, 32775}), 0.5, 1e-4);
    EXPECT_EQ(Number("gamepad_button_check", {0, 32775}), 1);
    // 32786 is the vertical left-stick code, and -32768 pushes it to -1.
    EXPECT_LT(Number("gamepad_axis_value", {0, 32786}), -0.999);
    // 19661 / 32767 is about 0.6 on the horizontal code 32785.
    EXPECT_NEAR(Number("gamepad_axis_value", {0, 32785}), 0.6, 1e-4);
    EXPECT_EQ(Number("gamepad_set_axis_deadzone", {0, 0.2}), 0);
    EXPECT_NEAR(Number("gamepad_get_axis_deadzone", {0}), 0.2, 1e-6);
    // With a dead zone of 0.2, the 0.6 reading rescales to (0.6 − 0.2) / (1 − 0.2) = 0.5, with no
    // further update needed.
    EXPECT_NEAR(Number("gamepad_axis_value", {0, 32785}), 0.5, 1e-4);
    EXPECT_EQ(Number("gamepad_set_button_threshold", {0, 0.75}), 0);
    // A threshold of 0.75 lies above the trigger's 0.5, so the same reading no longer counts as
    // pressed.
    EXPECT_EQ(Number("gamepad_button_check", {0, 32775}), 0);
}

TEST_F(GamepadBuiltinsTest, ThresholdsAndDeadZonesOutsideZeroToOneAreRefused)
{
    Start();
    const struct {
        const char* set;
        const char* get;
        const char* error;
    } settings[] = {
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold",
         "Button threshold is outside the accepted range"},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", "Axis dead zone is outside the accepted range"},
    };
    for (const auto& s : settings) {
        // Kept so that each refused value can be shown to leave the setting as it was.
        const double before = Number(s.get, {3});
        for (const Arg& bad : std::vector<Arg>{1.5, -0.01, NAN, INFINITY}) {
            EXPECT_NE(ErrorOf(s.set, {3, bad}).find(s.error), std::string::npos) << s.set << " " << bad.number;
            EXPECT_EQ(Number(s.get, {3}), before) << s.set;
        }
        // Both ends of the range, 0 and 1, are accepted and read back exactly.
        for (double good : {0.0, 1.0, 0.25}) {
            EXPECT_EQ(ErrorOf(s.set, {3, good}), "");
            EXPECT_EQ(Number(s.get, {3}), good);
        }
    }
}

TEST_F(GamepadBuiltinsTest, ADisconnectedPadCountsNothingAndReadsZero)
{
    const int controller = pads.Controller();
    Start();
    pads.Axis(controller, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Gamepad_Update();
    EXPECT_GT(Number("gamepad_axis_value", {0, 32785}), 0.99);
    pads.Unplug(controller);
    Gamepad_Update();
    EXPECT_EQ(Number("gamepad_is_connected", {0}), 0);
    // Once the pad is unplugged, its values and counts read zero, although the pad keeps its
    // arrays.
    EXPECT_EQ(Number("gamepad_axis_value", {0, 32785}), 0);
    EXPECT_EQ(Number("gamepad_axis_count", {0}), 0);
    EXPECT_EQ(Number("gamepad_button_count", {0}), 0);
    EXPECT_EQ(Gamepad_Get(0)->AxisCount(), 4);  // the arrays stay
    EXPECT_EQ(Text("gamepad_get_description", {0}), "");
}

TEST_F(GamepadBuiltinsTest, HatsOfARawJoystick)
{
    const int stick = pads.Joystick("Hat Stick", 0x4321, 0x8765, 4, 2, 1);
    Start();
    pads.Hat(stick, 0, SDL_HAT_RIGHTDOWN);
    Gamepad_Update();
    EXPECT_EQ(Number("gamepad_hat_count", {4}), 1);
    // SDL_HAT_RIGHTDOWN combines SDL's right (2) and down (4) bits, which gives 6.
    EXPECT_EQ(Number("gamepad_hat_value", {4, 0}), 6);
    // Hat indices beyond the count of 1 read 0.
    for (const Arg& hat : std::vector<Arg>{1, -1, 65535, NAN})
        EXPECT_EQ(Number("gamepad_hat_value", {4, hat}), 0) << hat.number;
    EXPECT_EQ(Text("gamepad_get_description", {4}), "Hat Stick");
    // The vendor 0x4321 and product 0x8765 appear byte-swapped in the first eight hex digits.
    EXPECT_EQ(Text("gamepad_get_guid", {4}), "21436587000000000000504944564944");
    // An XInput pad has no GUID and answers "none".
    EXPECT_EQ(Text("gamepad_get_guid", {0}), "none");
}

TEST_F(GamepadBuiltinsTest, TestingAndRemovingAPadsOwnMapping)
{
    const int stick = pads.Joystick("Plain", 1, 2, 4, 2, 0);
    Start();
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
    // The test mapping binds to pad 4 and returns undefined. Its stored form gains
    // platform:Windows, and leftx loses its sign prefix and ~ suffix.
    EXPECT_EQ(KindOf(Call("gamepad_test_mapping", {4, "abc,Tested,a:b3,leftx:-a1~"})), uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "abc,Tested,platform:Windows,a:b3,leftx:a1,");
    pads.Button(stick, 3, true);
    Gamepad_Update();
    // The mapping ties raw button 3 to a, so pressing it reads through code 32769.
    EXPECT_EQ(Number("gamepad_button_check", {4, 32769}), 1);
    EXPECT_EQ(Number("gamepad_button_count", {4}), 17 + 3);
    // Replacing it frees the first; a line that makes no record leaves none.
    Call("gamepad_test_mapping", {4, "def,Second,"});
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "def,Second,platform:Windows,");
    // A line with no commas parses to nothing, so the earlier test mapping is freed and none
    // remains.
    Call("gamepad_test_mapping", {4, "no commas"});
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
    Call("gamepad_test_mapping", {4, "ghi,Third,"});
    // Removing the mapping answers undefined and leaves the pad unmapped.
    EXPECT_EQ(KindOf(Call("gamepad_remove_mapping", {4})), uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
    // The mapping list never saw them.
    EXPECT_EQ(Text("gamepad_get_hardware_mappings").find("Tested"), std::string::npos);
}

TEST_F(GamepadBuiltinsTest, TheMappingListNewestFirst)
{
    // Start's Gamepad_LoadMappingSources reads this save-area file.
    filetest::Put(Save("gamecontrollerdb.txt"), "f1,File One,a:b1\nf2,File Two,\n");
    Start();
    // The list runs newest first, so the file's second line comes before its first, and both
    // appear ahead of the built-in table.
    std::string expected = "f2,File Two,platform:Windows,\nf1,File One,platform:Windows,a:b1,\n";
    std::vector<std::string> builtin;
    const std::string_view table = Gamepad_BuiltinMappingText();
    size_t start = table.find('\n') + 1;  // past the comment
    while (start < table.size()) {
        const size_t end = table.find('\n', start);
        // Each built-in line is inserted at the front to reverse the table, and it is parsed and
        // printed again to get the stored form.
        builtin.insert(builtin.begin(), Gamepad_ParseMapping(table.substr(start, end - start))->ToString() + "\n");
        start = end + 1;
    }
    ASSERT_EQ(builtin.size(), 47u);
    for (const std::string& line : builtin)
        expected += line;
    EXPECT_EQ(Text("gamepad_get_hardware_mappings"), expected);

    // A mapping added from a string goes to the front of the list.
    Call("gamepad_add_hardware_mapping_from_string", {"s1,From String,b:b2"});
    EXPECT_EQ(Text("gamepad_get_hardware_mappings").substr(0, 45), "s1,From String,platform:Windows,b:b2,\nf2,File");
    Call("gamepad_add_hardware_mapping_from_string", {"x"});
    // An unparsable string is reported on the console and adds nothing.
    EXPECT_EQ(console.output.lines.back(), "Unable to parse mapping string - x\n");

    filetest::Put(Game("more.txt"), "m1,More One,\r\n# note\r\nm2,More Two,\r\nbroken\r\n");
    // CRLF endings are accepted; the comment line and "broken" are skipped, so 2 mappings are
    // added. A missing file adds 0.
    EXPECT_EQ(Number("gamepad_add_hardware_mapping_from_file", {"more.txt"}), 2);
    EXPECT_EQ(Number("gamepad_add_hardware_mapping_from_file", {"missing.txt"}), 0);
    EXPECT_EQ(Text("gamepad_get_hardware_mappings").substr(0, 30), "m2,More Two,platform:Windows,\n");

    // Freeing the mappings empties the list that the builtin prints.
    Gamepad_FreeMappings();
    EXPECT_EQ(Text("gamepad_get_hardware_mappings"), "");
}

TEST_F(GamepadBuiltinsTest, AMappingAddedByTheGameReachesPadsHandedOutLater)
{
    Start();
    // The mapping is added after Start, before any pad carries its GUID.
    Call("gamepad_add_hardware_mapping_from_string", {"0b0a0d0c000000000000504944564944,Game Mapped,a:b1,"});
    pads.Joystick("Plain", 0x0a0b, 0x0c0d, 4, 2, 0);
    // Rescanning both backends hands the new joystick out at index 4, where it picks up the game's
    // mapping by GUID.
    XInput_Rescan();
    DInput_Rescan();
    EXPECT_EQ(Text("gamepad_get_description", {4}), "Game Mapped");
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "0b0a0d0c000000000000504944564944,Game Mapped,platform:Windows,a:b1,");
}

TEST_F(GamepadBuiltinsTest, OptionsAndColoursDoNothing)
{
    Start();
    console.output.lines.clear();
    // Setting an option answers false and prints a failure line naming the option and the pad,
    // even when the option is a number.
    const Owned set = Call("gamepad_set_option", {0, "led", 1});
    EXPECT_EQ(KindOf(set), uint32_t(KIND_BOOL));
    EXPECT_EQ(set.v.val, 0);
    EXPECT_EQ(KindOf(Call("gamepad_set_option", {2, 5, 1})), uint32_t(KIND_BOOL));
    // Getting an option answers undefined and prints that it could not be read.
    EXPECT_EQ(KindOf(Call("gamepad_get_option", {1, "led"})), uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(console.output.lines,
              (std::vector<std::string>{"Failed to set option 'led' for gamepad 0.\n",
                                        "Failed to set option '5' for gamepad 2.\n",
                                        "Could not get option 'led' for gamepad 1.\n"}));
    // The colour builtins answer 0 for any pad and print nothing.
    EXPECT_EQ(Number("gamepad_set_colour", {0, 0xFF00FF}), 0);
    EXPECT_EQ(Number("gamepad_set_color", {5, 0xFF}), 0);
}

TEST_F(GamepadBuiltinsTest, VibrationReachesControllersOnly)
{
    const int controller = pads.Controller();
    const int stick = pads.Joystick("Plain", 1, 2, 4, 2, 0);
    Start();
    // Strengths are clamped: 2 sends the full 65535 and -1 sends 0.
    EXPECT_EQ(Number("gamepad_set_vibration", {0, 2, -1}), 0);
    // The joystick at index 4 accepts the call but never rumbles.
    EXPECT_EQ(Number("gamepad_set_vibration", {4, 1, 1}), 0);
    // Rumble reaches the device only when Gamepad_Update runs.
    Gamepad_Update();
    ASSERT_FALSE(pads.Rumbles(controller).empty());
    EXPECT_EQ(pads.Rumbles(controller).back().left, 65535);
    EXPECT_EQ(pads.Rumbles(controller).back().right, 0);
    EXPECT_TRUE(pads.Rumbles(stick).empty());
    // A NaN strength leaves the left motor at its earlier 65535, and 0.5 gives 32767.
    Call("gamepad_set_vibration", {0, NAN, 0.5});
    Gamepad_Update();
    EXPECT_EQ(pads.Rumbles(controller).back().left, 65535);
    EXPECT_EQ(pads.Rumbles(controller).back().right, 32767);
}

TEST_F(GamepadBuiltinsTest, WithoutControllerSupportTheReadingBuiltinsWarnOnce)
{
    Start();
    Gamepad_Shutdown();  // controllers no longer read
    EXPECT_EQ(Number("gamepad_is_supported"), 0);
    EXPECT_EQ(Number("gamepad_button_check", {0, 32769}), 0);
    EXPECT_EQ(Number("gamepad_axis_value", {0, 32785}), 0);
    EXPECT_EQ(Number("gamepad_get_device_count"), 0);
    // Four reading builtins ran, yet the missing-library warning appears only once.
    EXPECT_EQ(console.debug.lines, std::vector<std::string>{"!!!!! xinput1_3.dll not found. Gamepad support disabled"});
    // A new run warns again.
    XInput_Load();
    Gamepad_Shutdown();
    Number("gamepad_hat_value", {0, 0});
    EXPECT_EQ(console.debug.lines.size(), 2u);
}

}  // namespace
