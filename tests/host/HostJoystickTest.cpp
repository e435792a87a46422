// Controllers and joysticks as the host layer reads them from devices the
// tests plug in and out.
#include "host/HostJoystick.h"
#include "host/HostEvents.h"

#include "support/VirtualPads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// SetUp starts controller and joystick support, and TearDown stops them in the reverse order.
// Devices are plugged in and driven through pads, and the tests call HostJoystick_Update before
// reading input state so the reads see what was set.
class HostJoystickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HostJoystick_StartControllers());
        ASSERT_TRUE(HostJoystick_StartJoysticks());
    }
    void TearDown() override
    {
        HostJoystick_StopJoysticks();
        HostJoystick_StopControllers();
    }
    static std::vector<std::string> Listed()
    {
        HostJoystickInfo list[4];
        std::vector<std::string> names;
        const int32_t n = HostJoystick_List(list, 4);
        for (int32_t i = 0; i < n; ++i)
            names.push_back(list[i].name);
        return names;
    }

    kiln::test::VirtualPads pads;
};

TEST_F(HostJoystickTest, ControllersAreNotListedAmongJoysticks)
{
    // A controller sits between the two joysticks; the listing skips it and keeps the other two in
    // order.
    pads.Joystick("First", 0x1111, 0x2222, 1, 1, 0);
    pads.Controller("Pad");
    pads.Joystick("Second", 3, 4, 1, 1, 0);
    HostJoystickInfo list[4];
    ASSERT_EQ(HostJoystick_List(list, 4), 2);
    EXPECT_EQ(std::string(list[0].name), "First");
    EXPECT_EQ(list[0].vendor, 0x1111);
    EXPECT_EQ(list[0].product, 0x2222);
    EXPECT_EQ(std::string(list[1].name), "Second");
    EXPECT_NE(list[0].id, list[1].id);
    // List fills at most the given count and returns how many entries it wrote.
    EXPECT_EQ(HostJoystick_List(list, 1), 1);
    EXPECT_EQ(HostJoystick_List(list, 0), 0);
}

TEST_F(HostJoystickTest, AJoystickReadsRawUntilItIsUnplugged)
{
    // This device has more inputs than the state can hold; the checks below expect the counts
    // capped at 128 buttons, 8 axes and 4 hats.
    const int device = pads.Joystick("Stick", 1, 2, 200, 12, 9);
    HostJoystickInfo info;
    ASSERT_EQ(HostJoystick_List(&info, 1), 1);
    HostJoystick* stick = HostJoystick_Open(info.id);
    ASSERT_NE(stick, nullptr);
    pads.Axis(device, 0, -32768);
    pads.Axis(device, 7, 32767);
    pads.Button(device, 127, true);
    pads.Button(device, 199, true);
    // hats[0] is the centred position, so only entries 1 to 4 are set, one on each hat.
    const uint8_t hats[] = {SDL_HAT_CENTERED, SDL_HAT_UP, SDL_HAT_RIGHTUP, SDL_HAT_RIGHT, SDL_HAT_RIGHTDOWN};
    for (int i = 0; i < 4; ++i)
        pads.Hat(device, i, hats[i + 1]);
    // Changes made through pads are read only after Update.
    HostJoystick_Update();
    HostJoystickState state;
    // Read returns 0 while the device is present.
    ASSERT_EQ(HostJoystick_Read(stick, &state), 0u);
    // The counts stop at what the state can hold.
    EXPECT_EQ(state.buttonCount, 128);
    EXPECT_EQ(state.axisCount, 8);
    EXPECT_EQ(state.hatCount, 4);
    EXPECT_EQ(state.axes[0], -32768);
    EXPECT_EQ(state.axes[7], 32767);
    EXPECT_EQ(state.buttons[127], 1);
    EXPECT_EQ(state.buttons[0], 0);
    // Hat positions read in hundredths of a degree clockwise from up: up 0, right-up 4500, right
    // 9000, right-down 13500.
    EXPECT_EQ(std::vector<uint32_t>(state.hats, state.hats + 4), (std::vector<uint32_t>{0, 4500, 9000, 13500}));

    const struct {
        uint8_t hat;
        uint32_t pov;
    } views[] = {{SDL_HAT_DOWN, 18000},
                 {SDL_HAT_LEFTDOWN, 22500},
                 {SDL_HAT_LEFT, 27000},
                 {SDL_HAT_LEFTUP, 31500},
                 {SDL_HAT_CENTERED, HOST_HAT_CENTRED},
                 {SDL_HAT_UP | SDL_HAT_DOWN, HOST_HAT_CENTRED}};
    for (const auto& v : views) {
        pads.Hat(device, 0, v.hat);
        HostJoystick_Update();
        HostJoystick_Read(stick, &state);
        EXPECT_EQ(state.hats[0], v.pov) << int(v.hat);
    }

    // After the unplug, Read reports it and clears the state: no buttons, axes at 0 and hats
    // centred. The handle still has to be closed, and its id no longer opens.
    pads.Unplug(device);
    HostJoystick_Update();
    EXPECT_EQ(HostJoystick_Read(stick, &state), HOST_JOYSTICK_UNPLUGGED);
    EXPECT_EQ(state.buttonCount, 0);
    EXPECT_EQ(state.axes[0], 0);
    EXPECT_EQ(state.hats[0], HOST_HAT_CENTRED);
    HostJoystick_Close(stick);
    EXPECT_EQ(HostJoystick_Open(info.id), nullptr);
    // A null handle reads as unplugged.
    EXPECT_EQ(HostJoystick_Read(nullptr, &state), HOST_JOYSTICK_UNPLUGGED);
}

TEST_F(HostJoystickTest, ControllersReadInTheFixedLayout)
{
    const int device = pads.Controller();
    const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, HOST_PAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HOST_PAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, HOST_PAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, HOST_PAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, HOST_PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, HOST_PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, HOST_PAD_LEFT_STICK},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, HOST_PAD_RIGHT_STICK},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HOST_PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, HOST_PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, HOST_PAD_A},
        {SDL_CONTROLLER_BUTTON_B, HOST_PAD_B},
        {SDL_CONTROLLER_BUTTON_X, HOST_PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, HOST_PAD_Y},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    HostControllerState state;
    // Each button is pressed alone and released before the next one, so the state holds exactly
    // one bit; Guide maps to no bit.
    for (const auto& b : buttons) {
        pads.Button(device, b.button, true);
        HostJoystick_Update();
        ASSERT_TRUE(HostJoystick_ControllerState(0, &state));
        EXPECT_EQ(state.buttons, b.bit) << b.button;
        pads.Button(device, b.button, false);
    }
    // The Y axes are inverted so that up is positive: -32768 would become 32768 and is capped at
    // 32767, and 32767 becomes -32767. X passes unchanged, and a trigger below zero reads as 0.
    pads.Axis(device, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pads.Axis(device, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    pads.Axis(device, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    pads.Axis(device, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    pads.Axis(device, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    HostJoystick_Update();
    ASSERT_TRUE(HostJoystick_ControllerState(0, &state));
    EXPECT_EQ(state.leftY, 32767);  // up, as far as it goes
    EXPECT_EQ(state.rightY, -32767);
    EXPECT_EQ(state.leftX, -32768);
    EXPECT_EQ(state.leftTrigger, 0);
    EXPECT_EQ(state.rightTrigger, 32767);
    EXPECT_EQ(HostJoystick_ControllerKind(0), HOST_CONTROLLER_GAMEPAD);
    // Only place 0 is filled; places 1 to 3 are empty, and 4 and -1 are out of range.
    for (int32_t place : {1, 2, 3, 4, -1})
        EXPECT_FALSE(HostJoystick_ControllerState(place, &state)) << place;
}

TEST_F(HostJoystickTest, ControllersTakeTheFirstFreePlace)
{
    std::vector<int> devices;
    // Five controllers for the four places 0 to 3.
    for (int i = 0; i < 5; ++i)
        devices.push_back(pads.Controller(("Pad " + std::to_string(i)).c_str()));
    HostControllerState state;
    for (int32_t place = 0; place < 4; ++place)
        EXPECT_TRUE(HostJoystick_ControllerState(place, &state)) << place;
    pads.Button(devices[1], SDL_CONTROLLER_BUTTON_A, true);
    pads.Button(devices[4], SDL_CONTROLLER_BUTTON_B, true);
    HostJoystick_Update();
    // The second controller holds place 1 and has A pressed.
    HostJoystick_ControllerState(1, &state);
    EXPECT_EQ(state.buttons, HOST_PAD_A);
    // The fifth waits for a place; the second's place goes to it.
    pads.Unplug(devices[1]);
    EXPECT_TRUE(HostJoystick_ControllerState(1, &state));
    EXPECT_EQ(state.buttons, HOST_PAD_B);
    // No controller is waiting by now, so place 2 stays empty and its kind reads as OTHER.
    pads.Unplug(devices[2]);
    EXPECT_FALSE(HostJoystick_ControllerState(2, &state));
    EXPECT_EQ(HostJoystick_ControllerKind(2), HOST_CONTROLLER_OTHER);
    HostJoystick_SetControllerRumble(2, 1, 1);  // nothing there: nothing happens
}

TEST_F(HostJoystickTest, LegacyJoysticksAreTheFirstTwoDevices)
{
    HostLegacyJoystick j;
    // With no devices plugged in, index 0 fails.
    EXPECT_FALSE(HostJoystick_LegacyRead(0, &j));
    const int first = pads.Joystick("One", 1, 1, 10, 2, 0);
    // A controller counts as a legacy device too, unlike in List.
    const int second = pads.Controller("Two");
    pads.Joystick("Three", 3, 3, 1, 1, 0);
    pads.Axis(first, 0, -32768);
    pads.Axis(first, 1, 32767);
    pads.Button(first, 0, true);
    pads.Button(first, 9, true);
    pads.Button(second, SDL_CONTROLLER_BUTTON_B, true);
    HostJoystick_Update();
    ASSERT_TRUE(HostJoystick_LegacyRead(0, &j));
    // x and y are the axis value plus 32768: -32768 gives 0 and 32767 gives 65535, and an
    // untouched axis gives 32768, as the controller shows below.
    EXPECT_EQ(j.x, 0u);
    EXPECT_EQ(j.y, 65535u);
    // Each pressed button sets the bit at its index, here bits 0 and 9.
    EXPECT_EQ(j.buttons, (1u << 0) | (1u << 9));
    ASSERT_TRUE(HostJoystick_LegacyRead(1, &j));
    EXPECT_EQ(j.x, 32768u);
    // The controller's bit is its SDL controller button number.
    EXPECT_EQ(j.buttons, 1u << SDL_CONTROLLER_BUTTON_B);
    // Only indices 0 and 1 are read, so the third device cannot be reached here.
    EXPECT_FALSE(HostJoystick_LegacyRead(2, &j));
    EXPECT_FALSE(HostJoystick_LegacyRead(-1, &j));
    // Numbers follow the device list: the second device becomes joystick 0.
    pads.Unplug(first);
    ASSERT_TRUE(HostJoystick_LegacyRead(0, &j));
    EXPECT_EQ(j.buttons, 1u << SDL_CONTROLLER_BUTTON_B);
    ASSERT_TRUE(HostJoystick_LegacyRead(1, &j));
    // The third device, with nothing pressed, is now index 1.
    EXPECT_EQ(j.buttons, 0u);
}

TEST_F(HostJoystickTest, ArrivalsAndRemovalsReachTheWindowAsDeviceChanges)
{
    // The callback captures nothing, so it counts through a static, which is reset at the start of
    // the test.
    static int s_changes = 0;
    s_changes = 0;
    // Flushed so that device events from earlier tests are not counted.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    HostEvents_SetWindowProc([](const HostWindowMessage& m) {
        if (m.kind == HostMessageKind::DeviceChange) ++s_changes;
    });
    const int stick = pads.Joystick("Stick", 1, 1, 1, 1, 0);
    HostEvents_Pump();
    // At least one, since a single arrival may produce more than one message.
    EXPECT_GE(s_changes, 1);
    s_changes = 0;
    pads.Unplug(stick);
    HostEvents_Pump();
    EXPECT_GE(s_changes, 1);
    // Removing the callback keeps later tests' pumping away from s_changes.
    HostEvents_SetWindowProc(nullptr);
}

}  // namespace
