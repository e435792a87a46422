// Game controllers and joysticks as the machine reports them, in the three
// shapes the input layer reads:
//  - controllers: devices the machine knows as game controllers, each given
//    one of four player places (0..3) and read in one fixed layout: sixteen
//    button bits, two triggers, two sticks, and two rumble motors;
//  - joysticks: every other device, read raw, its buttons, axes and hats
//    numbered as the device numbers them;
//  - legacy joysticks: the first two devices of either kind read as a plain
//    stick, a position on 0..65535 and a button mask.
// A device's state moves on at HostJoystick_Update and at every drain of the
// window's events; arrivals and removals reach the window procedure as
// DeviceChange messages (HostEvents.h). Main thread only.
#pragma once
#include <cstdint>

// ---- controllers ----

constexpr int32_t HOST_CONTROLLER_PLACES = 4;

// The bits of HostControllerState::buttons. Bits 10 and 11 are never set.
enum HostControllerButton : uint16_t {
    HOST_PAD_UP = 0x0001,
    HOST_PAD_DOWN = 0x0002,
    HOST_PAD_LEFT = 0x0004,
    HOST_PAD_RIGHT = 0x0008,
    HOST_PAD_START = 0x0010,
    HOST_PAD_BACK = 0x0020,
    HOST_PAD_LEFT_STICK = 0x0040,
    HOST_PAD_RIGHT_STICK = 0x0080,
    HOST_PAD_LEFT_SHOULDER = 0x0100,
    HOST_PAD_RIGHT_SHOULDER = 0x0200,
    HOST_PAD_A = 0x1000,  // the bottom face button
    HOST_PAD_B = 0x2000,  // right
    HOST_PAD_X = 0x4000,  // left
    HOST_PAD_Y = 0x8000,  // top
};

struct HostControllerState {
    uint16_t buttons = 0;
    // 0 released .. 32767 fully pressed.
    int16_t leftTrigger = 0;
    int16_t rightTrigger = 0;
    // -32768 .. 32767, right and up positive.
    int16_t leftX = 0;
    int16_t leftY = 0;
    int16_t rightX = 0;
    int16_t rightY = 0;
};

// What kind of controller sits at a place.
enum HostControllerKind : int32_t {
    HOST_CONTROLLER_OTHER = 0,
    HOST_CONTROLLER_GAMEPAD = 1,
    HOST_CONTROLLER_WHEEL = 2,
    HOST_CONTROLLER_ARCADE_STICK = 3,
    HOST_CONTROLLER_FLIGHT_STICK = 4,
    HOST_CONTROLLER_DANCE_PAD = 5,
    HOST_CONTROLLER_GUITAR = 6,
    HOST_CONTROLLER_DRUM_KIT = 8,
    HOST_CONTROLLER_ARCADE_PAD = 19,
};

// Starts the machine's controller support (and its joystick support with
// it); false when it cannot start. Starting again does nothing.
bool HostJoystick_StartControllers();
// Stops it after closing every controller and the legacy joysticks;
// nothing when not started.
void HostJoystick_StopControllers();
bool HostJoystick_ControllersStarted();
// The state of the controller at the place. An empty place is first given
// the controllers attached since (in device order, each the first free
// place); false when the place stays empty, or when its controller was
// detached, which empties it.
bool HostJoystick_ControllerState(int32_t place, HostControllerState* state);
// The kind of the controller at the place (HOST_CONTROLLER_OTHER when none).
int32_t HostJoystick_ControllerKind(int32_t place);
// Runs the two rumble motors (0 stops one) until the next call, or for about
// a second when no call follows; nothing when the place is empty.
void HostJoystick_SetControllerRumble(int32_t place, uint16_t left, uint16_t right);

// ---- joysticks ----

constexpr int32_t HOST_JOYSTICK_BUTTONS = 128;
constexpr int32_t HOST_JOYSTICK_AXES = 8;
constexpr int32_t HOST_JOYSTICK_HATS = 4;
constexpr int32_t HOST_JOYSTICK_NAME_BYTES = 260;
// The read result of a joystick that was unplugged.
constexpr uint32_t HOST_JOYSTICK_UNPLUGGED = 0x80040209u;
// A hat's point of view when it is centred.
constexpr uint32_t HOST_HAT_CENTRED = 0xFFFFFFFFu;

struct HostJoystickInfo {
    int32_t id = -1;  // the device's while it stays attached, never reused
    uint16_t vendor = 0;
    uint16_t product = 0;
    char name[HOST_JOYSTICK_NAME_BYTES] = {};  // UTF-8, cut to fit
};

struct HostJoystickState {
    // The device's counts, capped at the arrays' sizes.
    int32_t buttonCount = 0;
    int32_t axisCount = 0;
    int32_t hatCount = 0;
    uint8_t buttons[HOST_JOYSTICK_BUTTONS] = {};  // 1 pressed
    int16_t axes[HOST_JOYSTICK_AXES] = {};        // -32768 .. 32767
    // Points of view in hundredths of a degree clockwise from up (0 up,
    // 9000 right, ..., 31500 up-left), HOST_HAT_CENTRED when centred.
    uint32_t hats[HOST_JOYSTICK_HATS] = {};
};

struct HostJoystick;

// Starts the machine's joystick support; false when it cannot start.
// Starting again does nothing.
bool HostJoystick_StartJoysticks();
// Stops it after closing the legacy joysticks; the joysticks opened with
// HostJoystick_Open are the caller's to close first.
void HostJoystick_StopJoysticks();
// Moves every open device's state on to what the machine reports now.
void HostJoystick_Update();
// Fills `list` with the attached devices that are not game controllers, in
// device order, at most `capacity` of them; returns how many. 0 while
// joystick support is not running.
int32_t HostJoystick_List(HostJoystickInfo* list, int32_t capacity);
// Opens the attached device with the id; null when it is gone.
HostJoystick* HostJoystick_Open(int32_t id);
void HostJoystick_Close(HostJoystick* joystick);
// Reads the device's state; 0 on success, HOST_JOYSTICK_UNPLUGGED (the
// state zeroed) when it was detached.
uint32_t HostJoystick_Read(HostJoystick* joystick, HostJoystickState* state);

// ---- legacy joysticks ----

struct HostLegacyJoystick {
    uint32_t x = 32768;    // 0 left .. 65535 right
    uint32_t y = 32768;    // 0 up .. 65535 down
    uint32_t buttons = 0;  // bit i: button i + 1
};

// Reads joystick 0 or 1: the first or second attached device; false when
// there is none (or joystick support is not running).
bool HostJoystick_LegacyRead(int32_t number, HostLegacyJoystick* joystick);
