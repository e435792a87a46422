// Pads: the values a pad answers for translated codes, the codes of each
// slot, and the pad table filled from controllers and joysticks that the
// tests plug in and out.
#include "input/Gamepad.h"
#include "core/RValue.h"
#include "data/AsyncRequest.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "host/HostInput.h"
#include "input/GamepadMapping.h"
#include "input/IO.h"
#include "support/ConsoleCapture.h"
#include "support/VirtualPads.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace gamepad_test {

// One captured post: the ds map id and its sub-type.
struct Posted {
    int32_t map;
    int32_t subType;
};
// Filled by the hooks below; emptied by Events and by SetUp.
std::vector<Posted> s_posted;
// Deletes the work at once and returns -1, so no asynchronous work runs.
int32_t StartWork(AsyncWork* work)
{
    delete work;
    return -1;
}
void Post(int32_t map, int32_t subType) { s_posted.push_back({map, subType}); }
// The middle argument is ignored; only the map and sub-type are kept.
void PostWithBuffer(int32_t map, int32_t, int32_t subType) { s_posted.push_back({map, subType}); }
// Installed through AsyncRequest_SetList, these hooks capture every event post into s_posted
// instead of delivering it.
const AsyncRequestList kCaptureList = {&StartWork, &Post, &PostWithBuffer, nullptr};

// Looks the key up in the ds map with that id and frees the temporary key string either way.
// Yields undefined when the map or the key is absent.
RValue MapValue(int32_t map, const char* key)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    CDS_Map* m = DsMap_Get(map);
    DsMapPair* pair = m != nullptr ? m->Find(&k) : nullptr;
    RValue_Free(&k);
    return pair != nullptr ? pair->value : RValue_Undefined();
}

// Raw counts of the DualShock device: 14 buttons (b0 to b13) and 6 axes (a0 to a5).
constexpr int kDs4Buttons = 14, kDs4Axes = 6;
// Ends in a newline so Gamepad_ParseMappings reads it as a one-row block.
const char* const kDs4Row =
    "4c05c405000000000000504944564944,Sony DualShock 4,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b13,"
    "leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,"
    "dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,platform:Windows,\n";

class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_posted.clear();
        // Installed before any pad can post, so every event of the test is captured.
        AsyncRequest_SetList(&kCaptureList);
    }
    void TearDown() override
    {
        // Shutting down can post events, so Events runs afterwards to destroy those maps before
        // the hooks are removed.
        Gamepad_Shutdown();
        Events();
        AsyncRequest_SetList(nullptr);
    }

    // The System events posted since the last call: "gamepad discovered 4".
    static std::vector<std::string> Events()
    {
        // Each captured map is read and then destroyed, so a second call returns only newer
        // events. Sub-type 75 is left out of the text; any other is appended.
        std::vector<std::string> events;
        for (const Posted& p : s_posted) {
            RValue type = MapValue(p.map, "event_type");
            events.push_back(std::string(RValue_GetCString(&type)) + " " +
                             std::to_string(static_cast<int>(MapValue(p.map, "pad_index").val)) +
                             (p.subType == 75 ? "" : " (sub-type " + std::to_string(p.subType) + ")"));
            DsMap_Destroy(p.map);
        }
        s_posted.clear();
        return events;
    }

    // The runner's order: the raw pads, then (once the builtins are
    // registered) controllers, then the devices and the table.
    static int32_t Start(GamepadStartOptions options = {})
    {
        // As the tests show, the result is the number of raw joysticks found, or -1 when
        // noDirectInput turns raw joysticks off.
        XInput_Load();
        Gamepad_CreateDInputPads();
        return DInput_Init(options);
    }
    static void DeviceChange()
    {
        // Devices plugged after Start are noticed only by these rescans.
        XInput_Rescan();
        DInput_Rescan();
    }

    // Holds console output for the whole test; tests that check messages open their own capture.
    ConsoleCapture quiet;
    // The virtual controllers and joysticks the pad code sees as plugged in.
    kiln::test::VirtualPads pads;
};

// ---------------------------------------------------------------- values of one pad

TEST_F(GamepadTest, TheHatTableTurnsPointsOfViewIntoMasks)
{
    const struct {
        uint32_t pov;
        int32_t mask;
    } cases[] = {
        {0, 1},          {2249, 1},    {2250, 3},  {4500, 3},  {9000, 2},       {13500, 6}, {18000, 4},
        {22500, 12},     {27000, 8},   {31500, 9}, {33749, 9}, {33750, 1},      {35999, 1}, {0xFFFF, 0},
        {0xFFFFFFFF, 0}, {0x1FFFF, 0}, {36000, 1}, {72000, 1}, {0xFFFEFFFF, 0},
    };
    // 0 is up (1), 9000 right (2), 18000 down (4) and 27000 left (8). Each direction reaches 2250
    // either side, so 2249 is still up and 2250 is up-right (3). Values from 36000 up wrap around.
    // Every case whose low 16 bits are 0xFFFF reads centred, 0.
    for (const auto& c : cases)
        EXPECT_EQ(Gamepad_PovToMask(c.pov), c.mask) << c.pov;
}

TEST_F(GamepadTest, TheDeadZoneRescalesWhatIsLeftOfTheAxis)
{
    GamepadDevice pad(2, 1, 0);
    // Sets the dead zone, feeds one axis value with no buttons, and reads the code back through
    // AxisValue.
    const auto at = [&](float v, float d, int32_t code = 0) {
        pad.SetAxisDeadzone(d);
        const float axes[1] = {v};
        pad.SetValues({}, axes);
        return pad.AxisValue(code);
    };
    EXPECT_FLOAT_EQ(at(0.1f, 0.2f), 0.0f);
    // Past the dead zone the rest is rescaled to the full range: (0.6 - 0.2) / (1 - 0.2) = 0.5.
    // The sign is kept, and GP_CODE_NEGATE flips it.
    EXPECT_FLOAT_EQ(at(0.6f, 0.2f), 0.5f);
    EXPECT_FLOAT_EQ(at(-0.6f, 0.2f), -0.5f);
    EXPECT_FLOAT_EQ(at(-0.6f, 0.2f, GP_CODE_NEGATE), 0.5f);
    // With a dead zone of 1 only full deflection passes: 1 and -1 come through, while 0.999 reads
    // 0.
    EXPECT_FLOAT_EQ(at(1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(at(-1.0f, 1.0f), -1.0f);
    EXPECT_FLOAT_EQ(at(0.999f, 1.0f), 0.0f);
    // A zero or negative dead zone leaves values unchanged.
    EXPECT_FLOAT_EQ(at(0.3f, 0.0f), 0.3f);
    EXPECT_FLOAT_EQ(at(0.3f, -0.5f), 0.3f);
    EXPECT_FLOAT_EQ(at(0.3f, 0.0f, 1), 0.0f);  // past the axes
    // A negative code, or a negated code past the axes, also reads 0.
    EXPECT_FLOAT_EQ(at(0.3f, 0.0f, -1), 0.0f);
    EXPECT_FLOAT_EQ(at(0.3f, 0.0f, GP_CODE_NEGATE | 1), 0.0f);
}

TEST_F(GamepadTest, AxesReadAsButtonsAndButtonsAsAxes)
{
    GamepadDevice pad(2, 2, 0);
    const float buttons[2] = {0.0f, 0.75f}, axes[2] = {-0.8f, 0.6f};
    pad.SetValues(buttons, axes);
    // With GP_CODE_CROSS a button code reads an axis's positive side: axis 1 gives 0.6, and axis 0
    // at -0.8 gives 0.
    EXPECT_FLOAT_EQ(pad.ButtonValue(GP_CODE_CROSS | 1), 0.6f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(GP_CODE_CROSS | 0), 0.0f);
    // GP_CODE_CROSS_NEGATIVE reads the negative side's magnitude instead; adding GP_CODE_IGNORED
    // changes nothing.
    EXPECT_FLOAT_EQ(pad.ButtonValue(GP_CODE_CROSS | GP_CODE_CROSS_NEGATIVE | 0), 0.8f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(GP_CODE_CROSS | GP_CODE_CROSS_NEGATIVE | 1), 0.0f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(GP_CODE_CROSS | GP_CODE_IGNORED | 1), 0.6f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(GP_CODE_CROSS | 2), 0.0f);  // no axis 2
    // Read as buttons, 0.6 and 0.8 count as down, being over the 0.5 threshold of the press test.
    EXPECT_TRUE(pad.ButtonDown(GP_CODE_CROSS | 1));
    EXPECT_TRUE(pad.ButtonDown(GP_CODE_CROSS | GP_CODE_CROSS_NEGATIVE | 0));
    // The same bit on an axis code reads button 1's 0.75 as an axis.
    EXPECT_FLOAT_EQ(pad.AxisValue(GP_CODE_CROSS | 1), 0.75f);
    EXPECT_FLOAT_EQ(pad.AxisValue(GP_CODE_CROSS | 2), 0.0f);
    // Plain codes read buttons; a code past the buttons, a negative code or one carrying
    // GP_CODE_NEGATE reads 0.
    EXPECT_FLOAT_EQ(pad.ButtonValue(1), 0.75f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(2), 0.0f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(-1), 0.0f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(GP_CODE_NEGATE | 1), 0.0f);
}

TEST_F(GamepadTest, PressesAndReleasesCrossTheThresholdBetweenTwoPolls)
{
    GamepadDevice pad(1, 0, 0);
    std::string seen;
    // Each SetValues is one poll; pressed and released hold only on the poll that crosses the
    // threshold.
    for (float v : {0.0f, 0.4f, 0.5f, 0.9f, 0.49f, 0.0f}) {
        const float buttons[1] = {v};
        pad.SetValues(buttons, {});
        seen += std::string(pad.ButtonDown(0) ? "D" : "-") + (pad.ButtonPressed(0) ? "P" : "-") +
            (pad.ButtonReleased(0) ? "R" : "-") + " ";
    }
    // 0.5 counts as down and 0.49 as up, so the 0.5 threshold itself counts as down.
    EXPECT_EQ(seen, "--- --- DP- D-- --R --- ");
    pad.SetButtonThreshold(0.95f);
    EXPECT_FALSE(pad.ButtonDown(0));
}

TEST_F(GamepadTest, DisconnectingZeroesEveryValue)
{
    GamepadDevice pad(2, 1, 1);
    const float buttons[2] = {1, 1}, axes[1] = {0.5f};
    const int32_t hats[1] = {9};
    pad.SetConnected(true);
    pad.SetValues(buttons, axes, hats);
    // A second identical poll makes the previous values equal the current ones, so a release
    // reported after disconnecting could only come from stale state.
    pad.SetValues(buttons, axes, hats);
    EXPECT_EQ(pad.HatValue(0), 9);
    pad.SetConnected(false);
    EXPECT_EQ(pad.ButtonValue(1), 0.0f);
    EXPECT_EQ(pad.AxisValue(0), 0.0f);
    EXPECT_EQ(pad.HatValue(0), 0);
    EXPECT_FALSE(pad.ButtonReleased(1));  // the previous values are gone too
    // Outside the table the events name no slot.
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad discovered -1", "gamepad lost -1"}));
    // Disconnecting a pad that is already disconnected posts nothing.
    pad.SetConnected(false);
    EXPECT_TRUE(Events().empty());
}

TEST_F(GamepadTest, VibrationAndDescriptionsAreBounded)
{
    GamepadDevice pad(0, 0, 0);
    // Each motor is clamped to 0 to 1.
    pad.SetVibration(2.0f, -1.0f);
    EXPECT_EQ(pad.VibrationLeft(), 1.0f);
    EXPECT_EQ(pad.VibrationRight(), 0.0f);
    // With NaN given, left still reads 1 while right takes 0.25.
    pad.SetVibration(NAN, 0.25f);
    EXPECT_EQ(pad.VibrationLeft(), 1.0f);
    EXPECT_EQ(pad.VibrationRight(), 0.25f);
    pad.SetDescription(std::string(600, 'x').c_str());
    // Descriptions keep at most 511 bytes.
    EXPECT_EQ(pad.Description().size(), 511u);
    // Not cut inside a character.
    pad.SetDescription(kiln::test::Repeated(510, 'x', "\xc3\xa9").c_str());
    // 510 bytes of 'x' plus a two-byte character would make 512, so the whole character is dropped
    // instead of split.
    EXPECT_EQ(pad.Description(), std::string(510, 'x'));
    pad.SetDescription(nullptr);
    EXPECT_EQ(pad.Description(), "");
}

TEST_F(GamepadTest, CodesTranslatePerSlot)
{
    // standard code, slot 0, slot 4
    const struct {
        int32_t code;
        int32_t controller;
        int32_t raw;
    } buttons[] = {
        {32769, 12, 0},    {32770, 13, 1}, {32771, 14, 2},    {32772, 15, 3}, {32773, 8, 4},  {32774, 9, 5},
        {32775, 10, 6},    {32776, 11, 7}, {32777, 5, 8},     {32778, 4, 9},  {32779, 6, 10}, {32780, 7, 11},
        {32781, 0, 12},    {32782, 1, 13}, {32783, 2, 14},    {32784, 3, 15}, {12, 12, 12},   {32768, 0, 32768},
        {32785, 0, 32785}, {-5, -5, -5},   {65535, 0, 65535},
    };
    // Standard codes 32769 to 32784 become the listed controller indices in slots 0 to 3 and raw
    // buttons 0 to 15 from slot 4. Codes below 32768, negatives included, pass through unchanged
    // everywhere. Other codes from 32768 up read 0 in controller slots and pass unchanged in raw
    // slots.
    for (const auto& b : buttons) {
        EXPECT_EQ(Gamepad_TranslateButton(0, b.code), b.controller) << b.code;
        EXPECT_EQ(Gamepad_TranslateButton(3, b.code), b.controller) << b.code;
        EXPECT_EQ(Gamepad_TranslateButton(4, b.code), b.raw) << b.code;
    }
    const struct {
        int32_t code;
        int32_t controller;
        int32_t raw;
    } axes[] = {
        {32785, 0, 0}, {32786, 32769, 1}, {32787, 2, 2}, {32788, 32771, 3}, {3, 3, 3}, {32769, 0, 32769}, {-1, -1, -1},
    };
    // Axis codes 32785 to 32788 become 0, 32769, 2 and 32771 in controller slots; the controller
    // test reads 32769 as axis 1 negated. Raw slots, here 11, pass every code through.
    for (const auto& a : axes) {
        EXPECT_EQ(Gamepad_TranslateAxis(0, a.code), a.controller) << a.code;
        EXPECT_EQ(Gamepad_TranslateAxis(11, a.code), a.raw) << a.code;
    }
}

// ---------------------------------------------------------------- the table

TEST_F(GamepadTest, TwelveSlotsOrFourWithoutRawJoysticks)
{
    {
        ConsoleCapture console;
        // With no joystick plugged, Start returns 0 and still makes twelve disconnected pads.
        EXPECT_EQ(Start(), 0);
        EXPECT_EQ(Gamepad_Count(), 12);
        EXPECT_EQ(console.output.lines, std::vector<std::string>{"Attempting to set gamepadcount to 12\n"});
        for (int32_t slot = 0; slot < 12; ++slot) {
            ASSERT_NE(Gamepad_Get(slot), nullptr);
            EXPECT_FALSE(Gamepad_Get(slot)->Connected());
        }
        EXPECT_EQ(Gamepad_Get(12), nullptr);
        EXPECT_EQ(Gamepad_Get(-1), nullptr);
        // Controller slots 0 to 3 take 16 buttons and 4 axes; raw slots 4 to 11 take 128 buttons
        // and 40 axes until a device reports its own counts.
        EXPECT_EQ(Gamepad_Get(0)->ButtonCount(), 16);
        EXPECT_EQ(Gamepad_Get(0)->AxisCount(), 4);
        EXPECT_EQ(Gamepad_Get(4)->ButtonCount(), 128);
        EXPECT_EQ(Gamepad_Get(4)->AxisCount(), 40);
        Gamepad_Shutdown();
        EXPECT_EQ(console.output.lines.back(), "Attempting to set gamepadcount to 0\n");
        EXPECT_EQ(Gamepad_Count(), 0);
    }
    pads.Joystick("Stick", 1, 2, 4, 2, 0);
    GamepadStartOptions options;
    options.noDirectInput = true;
    // With raw input off, Start returns -1 and keeps only the four controller slots. A joystick
    // that is present then yields no event on polls or rescans.
    EXPECT_EQ(Start(options), -1);
    EXPECT_EQ(Gamepad_Count(), 4);
    Gamepad_Update();
    DeviceChange();
    Gamepad_Update();
    EXPECT_TRUE(Events().empty());
}

TEST_F(GamepadTest, AJoystickIsReadRawInTheFirstFreeSlot)
{
    const int stick = pads.Joystick("Raw Stick", 0x1234, 0x5678, 10, 3, 2);
    EXPECT_EQ(Start(), 1);
    GamepadDevice* pad = Gamepad_Get(4);
    // Vendor 0x1234 and product 0x5678 appear in the GUID text low byte first.
    EXPECT_EQ(pad->GUID(), "34127856000000000000504944564944");
    EXPECT_EQ(pad->Description(), "Raw Stick");
    EXPECT_EQ(pad->Mapping(), nullptr);
    EXPECT_FALSE(pad->Connected());  // until its first poll
    EXPECT_TRUE(Events().empty());

    pads.Axis(stick, 0, 32767);
    pads.Axis(stick, 1, -32768);
    pads.Axis(stick, 2, -16384);
    pads.Button(stick, 3, true);
    pads.Hat(stick, 1, SDL_HAT_LEFTUP);
    // The first poll connects the pad, posts its discovery and takes the device's own counts.
    Gamepad_Update();
    EXPECT_EQ(Events(), std::vector<std::string>{"gamepad discovered 4"});
    EXPECT_TRUE(pad->Connected());
    EXPECT_EQ(pad->ButtonCount(), 10);
    EXPECT_EQ(pad->AxisCount(), 3);
    EXPECT_EQ(pad->HatCount(), 2);
    // Raw axes scale to -1 to 1: 32767 reads 1, -32768 reads -1 and -16384 reads -0.5.
    EXPECT_EQ(pad->AxisValue(0), 1.0f);
    EXPECT_EQ(pad->AxisValue(1), -1.0f);
    EXPECT_EQ(pad->AxisValue(2), -0.5f);
    EXPECT_EQ(pad->ButtonValue(3), 1.0f);
    EXPECT_TRUE(pad->ButtonPressed(Gamepad_TranslateButton(4, 32772)));  // face button 4 is raw button 3
    EXPECT_EQ(pad->HatValue(0), 0);
    // SDL_HAT_LEFTUP reads 9, left (8) plus up (1) as in the hat table. Hat 2 is past the device's
    // two hats and reads 0.
    EXPECT_EQ(pad->HatValue(1), 9);
    EXPECT_EQ(pad->HatValue(2), 0);
    for (int32_t slot = 5; slot < 12; ++slot)
        EXPECT_FALSE(Gamepad_Get(slot)->Connected());
    // Not a controller: slots 0 to 3 stay empty.
    for (int32_t slot = 0; slot < 4; ++slot)
        EXPECT_FALSE(Gamepad_Get(slot)->Connected());
}

TEST_F(GamepadTest, UnpluggingLosesThePadAndTheNextDeviceTakesTheSlotFreedLast)
{
    EXPECT_EQ(Start(), 0);
    const int a = pads.Joystick("A", 1, 1, 2, 2, 0);
    Gamepad_Update();
    EXPECT_FALSE(Gamepad_Get(4)->Connected());  // not seen before the device change
    DeviceChange();
    Gamepad_Update();
    // After the rescan, the next poll connects A in slot 4.
    EXPECT_EQ(Events(), std::vector<std::string>{"gamepad discovered 4"});
    const int b = pads.Joystick("B", 2, 2, 2, 2, 0);
    DeviceChange();
    // B is seen at this rescan and takes slot 5; A's button, pressed afterwards, shows on the next
    // poll.
    pads.Button(a, 1, true);
    Gamepad_Update();
    EXPECT_EQ(Events(), std::vector<std::string>{"gamepad discovered 5"});
    EXPECT_EQ(Gamepad_Get(4)->ButtonValue(1), 1.0f);

    ConsoleCapture console;
    pads.Unplug(a);
    // Each of the two polls after unplugging logs the lost-device line with its error code, but
    // the lost event posts only once.
    Gamepad_Update();
    Gamepad_Update();
    // Each failed poll says so; the pad is lost once and reads nothing.
    EXPECT_EQ(console.output.lines,
              (std::vector<std::string>{"Lost device -> A - 80040209\n", "Lost device -> A - 80040209\n"}));
    EXPECT_EQ(Events(), std::vector<std::string>{"gamepad lost 4"});
    EXPECT_EQ(Gamepad_Get(4)->ButtonValue(1), 0.0f);
    DeviceChange();
    // The rescan clears the lost pad's description and leaves B connected in slot 5.
    EXPECT_EQ(Gamepad_Get(4)->Description(), "");
    EXPECT_TRUE(Gamepad_Get(5)->Connected());

    pads.Unplug(b);
    DeviceChange();
    // Unplugging B and rescanning posts its loss without a poll.
    EXPECT_EQ(Events(), std::vector<std::string>{"gamepad lost 5"});
    pads.Joystick("C", 3, 3, 2, 2, 0);
    pads.Joystick("D", 4, 4, 2, 2, 0);
    DeviceChange();
    Gamepad_Update();
    // The stack hands out the slot freed last (5) before the one freed first (4).
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad discovered 4", "gamepad discovered 5"}));
    EXPECT_EQ(Gamepad_Get(5)->Description(), "C");
    EXPECT_EQ(Gamepad_Get(4)->Description(), "D");
    // No further lost-device lines appear after the two above.
    EXPECT_EQ(console.output.lines.size(), 2u);
}

TEST_F(GamepadTest, NineJoysticksShareEightPads)
{
    std::vector<int> sticks;
    for (int i = 0; i < 9; ++i)
        sticks.push_back(pads.Joystick(("J" + std::to_string(i)).c_str(), static_cast<uint16_t>(i + 1), 0, 1, 1, 0));
    // Start counts all nine joysticks, but only the eight raw slots 4 to 11 take one, so eight
    // discoveries are posted.
    EXPECT_EQ(Start(), 9);
    Gamepad_Update();
    EXPECT_EQ(Events().size(), 8u);
    std::vector<std::string> names;
    for (int32_t slot = 4; slot < 12; ++slot)
        names.push_back(Gamepad_Get(slot)->Description());
    // The newest device is handed a pad first; the first one waits.
    EXPECT_EQ(names, (std::vector<std::string>{"J8", "J7", "J6", "J5", "J4", "J3", "J2", "J1"}));
    // J4 sits in slot 8; once it is gone, the rescan hands that slot to J0, which had waited.
    pads.Unplug(sticks[4]);
    DeviceChange();
    Gamepad_Update();
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad lost 8", "gamepad discovered 8"}));
    EXPECT_EQ(Gamepad_Get(8)->Description(), "J0");
}

TEST_F(GamepadTest, AControllerFillsSlotZeroInTheControllerLayout)
{
    const int pad = pads.Controller();
    pads.Button(pad, SDL_CONTROLLER_BUTTON_A, true);
    pads.Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);  // just past halfway
    pads.Axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);   // pushed up
    pads.Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    EXPECT_EQ(Start(), 0);  // no raw joystick
    GamepadDevice* p = Gamepad_Get(0);
    // A controller present at Start connects and posts its discovery at once, with a fixed
    // description and no GUID, unlike a raw joystick, which waits for its first poll.
    EXPECT_TRUE(p->Connected());
    EXPECT_EQ(p->Description(), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(p->GUID(), "");
    EXPECT_EQ(Events(), std::vector<std::string>{"gamepad discovered 0"});
    Gamepad_Update();
    // Face code 32769 translates to controller button 12, which A sets.
    EXPECT_EQ(p->ButtonValue(Gamepad_TranslateButton(0, 32769)), 1.0f);
    EXPECT_EQ(p->ButtonValue(12), 1.0f);
    // The trigger value of 1 reads as 0.5 on button 10, exactly the threshold, so it counts as
    // down.
    EXPECT_EQ(p->ButtonValue(10), 0.5f);
    EXPECT_TRUE(p->ButtonDown(Gamepad_TranslateButton(0, 32775)));  // left trigger at the 0.5 threshold
    EXPECT_NEAR(p->AxisValue(1), 32767.0f / 32768.0f, 1e-6f);       // up positive in the layout
    // 32786 translates to 32769, axis 1 negated, so it reads about -1. 32787 is axis 2, right X at
    // 16384, about 0.5.
    EXPECT_NEAR(p->AxisValue(Gamepad_TranslateAxis(0, 32786)), -1.0f, 0.001f);
    EXPECT_NEAR(p->AxisValue(Gamepad_TranslateAxis(0, 32787)), 0.5f, 0.001f);
    // The stick's axis read as a button, and bit 13 for its other side.
    EXPECT_NEAR(p->ButtonValue(GP_CODE_CROSS | 1), 1.0f, 0.001f);
    EXPECT_EQ(p->ButtonValue(GP_CODE_CROSS | GP_CODE_CROSS_NEGATIVE | 1), 0.0f);
    // A raw joystick slot never shows it.
    EXPECT_FALSE(Gamepad_Get(4)->Connected());

    pads.Unplug(pad);
    // The unplug is noticed on the next poll: the pad disconnects, its description empties and its
    // values read 0.
    Gamepad_Update();
    EXPECT_FALSE(p->Connected());
    EXPECT_EQ(p->Description(), "");
    EXPECT_EQ(p->ButtonValue(12), 0.0f);
    EXPECT_EQ(p->AxisValue(1), 0.0f);
    EXPECT_EQ(Events(), std::vector<std::string>{"gamepad lost 0"});
}

TEST_F(GamepadTest, ControllersArriveAtTheDeviceChangeAndRumbleEachPoll)
{
    EXPECT_EQ(Start(), 0);
    const int first = pads.Controller("One");
    const int second = pads.Controller("Two");
    // Controllers plugged after Start are not read until the rescan, which itself posts their
    // discoveries in slots 0 and 1.
    Gamepad_Update();
    EXPECT_FALSE(Gamepad_Get(0)->Connected());
    DeviceChange();
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad discovered 0", "gamepad discovered 1"}));

    // The clamped vibration is sent on the next poll, scaled to 0 to 65535: 2 gives 65535 and -1
    // gives 0.
    Gamepad_Get(1)->SetVibration(2.0f, -1.0f);
    Gamepad_Update();
    ASSERT_FALSE(pads.Rumbles(second).empty());
    EXPECT_EQ(pads.Rumbles(second).back().left, 65535);
    EXPECT_EQ(pads.Rumbles(second).back().right, 0);
    Gamepad_Get(1)->SetVibration(0.5f, 0.25f);
    Gamepad_Update();
    // 0.5 * 65535 = 32767.5 and 0.25 * 65535 = 16383.75 are sent as 32767 and 16383.
    EXPECT_EQ(pads.Rumbles(second).back().left, 32767);
    EXPECT_EQ(pads.Rumbles(second).back().right, 16383);
    // The first controller, whose vibration was never set, was sent none.
    EXPECT_TRUE(pads.Rumbles(first).empty());

    // The first place empties; a new controller takes it.
    pads.Unplug(first);
    Gamepad_Update();
    pads.Controller("Three");
    DeviceChange();
    // The loss is posted at the poll and the new controller's discovery at the rescan; slot 1
    // stays connected.
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad lost 0", "gamepad discovered 0"}));
    EXPECT_TRUE(Gamepad_Get(1)->Connected());
}

TEST_F(GamepadTest, ControllersAreReadOnlyWhenTheGameAsksAndTheWindowIsActive)
{
    const int pad = pads.Controller();
    GamepadStartOptions off;
    off.controllers = false;
    // With controllers off, the controller is read neither in slot 0 nor as a raw joystick.
    Start(off);
    Gamepad_Update();
    EXPECT_FALSE(Gamepad_Get(0)->Connected());
    EXPECT_FALSE(Gamepad_Get(4)->Connected());  // nor as a raw joystick
    Gamepad_Shutdown();

    // Static because Start keeps the pointer, and later polls read through it.
    static bool s_active = true;
    GamepadStartOptions options;
    options.mainWindowActive = &s_active;
    Start(options);
    pads.Button(pad, SDL_CONTROLLER_BUTTON_B, true);
    Gamepad_Update();
    EXPECT_EQ(Gamepad_Get(0)->ButtonValue(13), 1.0f);
    s_active = false;
    pads.Button(pad, SDL_CONTROLLER_BUTTON_B, false);
    // While the flag is false a poll keeps controller values as last read; the release shows once
    // it is true again.
    Gamepad_Update();
    EXPECT_EQ(Gamepad_Get(0)->ButtonValue(13), 1.0f);  // kept as last read
    s_active = true;
    Gamepad_Update();
    EXPECT_EQ(Gamepad_Get(0)->ButtonValue(13), 0.0f);
}

TEST_F(GamepadTest, AMappedJoystickReadsInTheStandardOrder)
{
    // The row is added before Start, so the joystick with the matching vendor and product finds it
    // when handed a pad.
    Gamepad_ParseMappings(kDs4Row, std::strlen(kDs4Row));
    const int ds4 = pads.Joystick("Wireless Controller", 0x054c, 0x05c4, kDs4Buttons, kDs4Axes, 1);
    EXPECT_EQ(Start(), 1);
    GamepadDevice* pad = Gamepad_Get(4);
    ASSERT_NE(pad->Mapping(), nullptr);
    // A mapped pad takes its description from the row's name, not the device name.
    EXPECT_EQ(pad->Description(), "Sony DualShock 4");
    for (int axis = 0; axis < kDs4Axes; ++axis)
        pads.Axis(ds4, axis, -32768);
    pads.Axis(ds4, 3, 32767);   // left trigger fully pressed
    pads.Button(ds4, 1, true);  // a
    pads.Button(ds4, 7, true);  // named by no target
    pads.Hat(ds4, 0, SDL_HAT_DOWN);
    Gamepad_Update();
    // The mapped layout replaces the raw one: 17 buttons plus raw b6, b7 and b8; 4 axes plus a3
    // and a4. The hat is read into the pad directions and not exposed.
    EXPECT_EQ(pad->ButtonCount(), 17 + 3);
    EXPECT_EQ(pad->AxisCount(), 4 + 2);
    EXPECT_EQ(pad->HatCount(), 0);
    EXPECT_EQ(pad->ButtonValue(Gamepad_TranslateButton(4, 32775)), 1.0f);  // left trigger
    EXPECT_EQ(pad->ButtonValue(Gamepad_TranslateButton(4, 32776)), 0.0f);  // right trigger at rest
    EXPECT_EQ(pad->ButtonValue(Gamepad_TranslateButton(4, 32769)), 1.0f);
    EXPECT_EQ(pad->ButtonValue(Gamepad_TranslateButton(4, 32782)), 1.0f);  // pad down from the hat
    EXPECT_EQ(pad->ButtonValue(18), 1.0f);                                 // raw b7 after b6
    EXPECT_EQ(pad->AxisValue(4), 1.0f);                                    // raw a3
    EXPECT_EQ(pad->AxisValue(5), -1.0f);                                   // raw a4
}

TEST_F(GamepadTest, AMappingAddedLaterReachesOnlyPadsHandedOutLater)
{
    const int stick = pads.Joystick("Plain", 0x0a0b, 0x0c0d, 4, 2, 0);
    // The pad is handed out before the row exists, so it has no mapping.
    Start();
    Gamepad_Update();
    EXPECT_EQ(Gamepad_Get(4)->Mapping(), nullptr);
    // A damaged line adds nothing and changes no pad.
    const std::string damaged = "0b0a0d0c000000000000504944564944,Mapped Plain";
    // With no second comma the line makes no record, and the list stays empty.
    EXPECT_EQ(Gamepad_ParseMappings(damaged.data(), damaged.size()), 0);
    EXPECT_EQ(Gamepad_FirstMapping(), nullptr);
    // Vendor 0x0a0b and product 0x0c0d give this GUID, low byte first as in the raw joystick test.
    const std::string row = "0b0a0d0c000000000000504944564944,Mapped Plain,a:b3,\n";
    Gamepad_ParseMappings(row.data(), row.size());
    Gamepad_Update();
    // A pad already handed out keeps its unmapped layout after the row is added.
    EXPECT_EQ(Gamepad_Get(4)->Mapping(), nullptr);
    EXPECT_EQ(Gamepad_Get(4)->Description(), "Plain");
    EXPECT_EQ(Gamepad_Get(4)->ButtonCount(), 4);

    // Unplugging and replugging hands out a pad anew, and this time it finds the row.
    pads.Unplug(stick);
    DeviceChange();
    pads.Joystick("Plain", 0x0a0b, 0x0c0d, 4, 2, 0);
    DeviceChange();
    Gamepad_Update();
    ASSERT_NE(Gamepad_Get(4)->Mapping(), nullptr);
    EXPECT_EQ(Gamepad_Get(4)->Description(), "Mapped Plain");
    // a:b3 names one of the four buttons, so b0, b1 and b2 follow the 17 mapped slots.
    EXPECT_EQ(Gamepad_Get(4)->ButtonCount(), 17 + 3);
}

TEST_F(GamepadTest, EmptyingTheListLeavesPadsWithoutItsMappings)
{
    Gamepad_ParseMappings(kDs4Row, std::strlen(kDs4Row));
    pads.Joystick("DS4", 0x054c, 0x05c4, kDs4Buttons, kDs4Axes, 1);
    Start();
    // Gamepad_ParseMapping returns a record outside the list; the slot 5 pad takes ownership of
    // it.
    std::unique_ptr<GamepadMapping> own = Gamepad_ParseMapping("x,Own,a:b0");
    Gamepad_Get(5)->SetPrivateMapping(std::move(own));
    ASSERT_NE(Gamepad_Get(4)->Mapping(), nullptr);
    // Freeing the list clears pads that point at its records but leaves a pad's own mapping.
    Gamepad_FreeMappings();
    EXPECT_EQ(Gamepad_Get(4)->Mapping(), nullptr);
    ASSERT_NE(Gamepad_Get(5)->Mapping(), nullptr);
    EXPECT_EQ(Gamepad_Get(5)->Mapping()->name, "Own");
    Gamepad_Update();
    // The next poll reads the pad raw again, with the device's 14 buttons.
    EXPECT_EQ(Gamepad_Get(4)->ButtonCount(), kDs4Buttons);
}

TEST_F(GamepadTest, ARestartAnnouncesEveryConnectedPadInSlotOrder)
{
    pads.Joystick("Stick", 7, 7, 2, 2, 0);
    pads.Controller();
    Start();
    Gamepad_Update();
    // The poll connects the joystick; draining the events leaves only what the report posts.
    Events();
    // Posts a discovery for each connected pad in slot order: controller slot 0 before raw slot 4.
    Gamepad_ReportConnected();
    EXPECT_EQ(Events(), (std::vector<std::string>{"gamepad discovered 0", "gamepad discovered 4"}));
}

TEST_F(GamepadTest, TheInputUpdatePollsUnlessRawInputPlaysBack)
{
    const int stick = pads.Joystick("Stick", 7, 7, 2, 2, 0);
    Start();
    // Every key reads as up, so IO_Update has keyboard state to read.
    HostInput_SetKeyStateSource([](int32_t) { return false; });
    IO_Init();
    pads.Button(stick, 0, true);
    // IO_Update polls the pads.
    IO_Update();
    EXPECT_EQ(Gamepad_Get(4)->ButtonValue(0), 1.0f);
    // A raw recording plays back: the step's input comes from it alone.
    struct PlayingBack : IOUpdateNeighbours {
        bool RawPlayback() override { return true; }
        void RawRecord() override {}
    } playingBack;
    // With RawPlayback true, IO_Update skips the poll, so the released button still reads 1.
    IO_SetUpdateNeighbours(&playingBack);
    pads.Button(stick, 0, false);
    IO_Update();
    EXPECT_EQ(Gamepad_Get(4)->ButtonValue(0), 1.0f);
    IO_SetUpdateNeighbours(nullptr);
    IO_Shutdown();  // shuts the pads down with it
    HostInput_SetKeyStateSource(nullptr);
    EXPECT_EQ(Gamepad_Count(), 0);
}

}  // namespace gamepad_test
}  // namespace
