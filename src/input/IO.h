// The keyboard and mouse state that game code sees during a step.
//
// Window messages arrive between steps, at any time; their handlers
// (IO_OnKeyDown and the rest, called by the window's event layer) write a
// pending copy of the state. Once per step IO_Update turns the pending copy
// into the step state that the event stages, the input builtins, the builtin
// variables and the gesture recogniser read, so a step's view stays still
// while messages keep coming. Everything runs on the main thread.
//
// One keyboard, ten mouse devices: device 0 is the system mouse; devices 1 to
// 9 stand for touches and change only through recorded input.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

constexpr int32_t IO_KEY_COUNT = 256;
constexpr int32_t IO_DEVICE_COUNT = 10;
constexpr int32_t IO_BUTTON_COUNT = 5;  // 1 left, 2 right, 3 middle, 4 and 5 the extra buttons
// Elements of a typed-text buffer: one code unit each, zero-terminated.
constexpr int32_t IO_TEXT_CAPACITY = 1025;
// Typed characters stop growing the text here (see IO_OnChar).
constexpr int32_t IO_TEXT_TYPED_LIMIT = 1023;

// The keyboard, once as the step sees it and once as the handlers write it.
// Flags are 0 or 1.
struct IOKeyboard {
    uint8_t down[IO_KEY_COUNT];
    uint8_t pressed[IO_KEY_COUNT];    // went down during the last step
    uint8_t released[IO_KEY_COUNT];   // went up during the last step
    int32_t key;                      // keyboard_key: the key held, 0 for none
    int32_t lastKey;                  // keyboard_lastkey
    int32_t lastChar;                 // keyboard_lastchar
    uint32_t text[IO_TEXT_CAPACITY];  // keyboard_string
};
KILN_STATE_TYPE(IOKeyboard, down, pressed, released, key, lastKey, lastChar, text)

// One mouse device; buttons are stored at button - 1.
struct IOMouseDevice {
    uint8_t down[IO_BUTTON_COUNT];
    uint8_t pressed[IO_BUTTON_COUNT];
    uint8_t released[IO_BUTTON_COUNT];
    int32_t button;      // mouse_button: the button held, 0 for none
    int32_t lastButton;  // mouse_lastbutton
    uint8_t wheelUp;
    uint8_t wheelDown;
    int32_t x;  // window client coordinates
    int32_t y;
};
KILN_STATE_TYPE(IOMouseDevice, down, pressed, released, button, lastButton, wheelUp, wheelDown, x, y)

struct InputState {
    IOKeyboard step;
    IOKeyboard pending;
    // The key held before the newest one, to come back to when the newest is
    // released (pending side only).
    int32_t previousKey;
    // The length of the typed text, shared by both copies.
    int32_t textLength;
    // Any-key flags: only recorded input sets them; the keyboard event stage
    // treats each as a reason to fire the any-key row of its kind.
    uint8_t anyKeyPressed;
    uint8_t anyKeyReleased;
    uint8_t anyKeyHeld;
    // Entry k: the code under which physical key k is recorded.
    int32_t keyMap[IO_KEY_COUNT];
    IOMouseDevice mouse[IO_DEVICE_COUNT];
    IOMouseDevice pendingMouse;  // device 0's pending copy
    // The cursor on the screen, read once per step.
    int32_t cursorX;
    int32_t cursorY;
    // Device 0's window position as the debug overlay reads it.
    int32_t overlayX;
    int32_t overlayY;
};

extern InputState g_InputState;

// ---- life cycle ----

// Clears the state and the touch points, makes the key map the identity,
// gives the update back its real neighbours (the input recorder, the raw
// stream and the controllers' poll, Gamepad.h), opens the raw stream the
// command line named (InputRaw.h), and creates the virtual-key table.
void IO_Init();
// The state part of IO_Init alone: keys, buttons, text and touch points
// cleared, the key map the identity, the update's real neighbours back. The
// raw stream and the virtual-key table are left as they are.
void IO_Reset();
// Closes the raw stream, frees the virtual-key table and shuts the
// controllers down.
void IO_Shutdown();
// The per-step update (stage 2 of the step).
void IO_Update();
// The pending state into the step state (part of IO_Update).
void IO_StartStep();

// The neighbours of the per-step update are controller polling and the two
// input recorders. The runtime's own object calls the real ones; a test hands
// in its own, used until the next IO_Init (which goes back to the real ones).
class IOUpdateNeighbours {
public:
    virtual ~IOUpdateNeighbours() = default;
    // Reads this step's state from a raw recording; true while one plays,
    // which skips the live input for the step.
    virtual bool RawPlayback();
    virtual void PollControllers();
    // Records the step's state, or replaces it by a recorded frame.
    virtual void Recorder();
    // Appends the step's state to a raw recording.
    virtual void RawRecord();
};
// null: the runtime's own. The caller's object must outlive its use.
void IO_SetUpdateNeighbours(IOUpdateNeighbours* neighbours);

// ---- window handlers ----

// A key message: key is the virtual key, repeat whether it was already down
// (auto-repeat).
void IO_OnKeyDown(int32_t key, bool repeat);
void IO_OnKeyUp(int32_t key);
// The window procedure's key messages: Ctrl (17) and Alt (18) are recorded
// under the generic code and the sided one (162/164, plus 1 for the right,
// extended, key); every other key under its own code.
void IO_WindowKeyDown(int32_t key, bool repeat, bool extended);
void IO_WindowKeyUp(int32_t key, bool extended);
// One UTF-16 code unit of typed text (control characters included).
void IO_OnChar(int32_t code);
// Button 1..5 at a client position.
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnWheelUp();
void IO_OnWheelDown();
// The application gained or lost activation: IO_ClearKeyboard and
// IO_ClearDevice(0), so that no key or button stays held across it.
void IO_OnActivateApp();

// ---- queries: false or 0 outside key 0..255, button 1..5, device 0..9 ----

bool IO_Key_Down(int32_t key);
bool IO_Key_Pressed(int32_t key);
bool IO_Key_Released(int32_t key);
bool IO_Button_Down(int32_t button, int32_t device);
bool IO_Button_Pressed(int32_t button, int32_t device);
bool IO_Button_Released(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetLastButton(int32_t device);
// A device's window position.
int32_t IO_GetDeviceRawX(int32_t device);
int32_t IO_GetDeviceRawY(int32_t device);
int32_t IO_GetKeyboardKey();
int32_t IO_GetLastKey();
int32_t IO_GetLastChar();
// The step text as UTF-8, in a module buffer valid until the next call.
const char* IO_GetKeyboardString();

// ---- setters (the builtin variables) ----

// 0..255 only; the step value alone, so the next step shows the pending one.
void IO_SetKeyboardKey(int32_t key);
// Step and pending values; clears the pending keyboard_key.
void IO_SetLastKey(int32_t key);
// Step and pending values.
void IO_SetLastChar(int32_t code);
// The first 1024 code points of the UTF-8 text become both copies of the
// typed text; null empties it.
void IO_SetKeyboardString(const char* text);
// Button 1..5 and device 0..9 only; step values.
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetLastButton(int32_t button, int32_t device);

// ---- key map ----

// The code key 0..255 is recorded under; any other key unchanged.
int32_t IO_MapKey(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t value);
void IO_ResetKeyMap();

// ---- clearing ----

// The key's six flags (step and pending), for 0..255.
void IO_ClearKey(int32_t key);
// Every key flag, keyboard_key, keyboard_lastkey and keyboard_lastchar in
// both copies, and the any-key flags; the typed text stays.
void IO_ClearKeyboard();
// The button's step flags (and device 0's pending ones).
void IO_ClearButton(int32_t button, int32_t device);
// A device's button flags, button, last button and wheel flags (device 0's
// pending ones too).
void IO_ClearDevice(int32_t device);
// IO_ClearKeyboard, the typed text in both copies, and device 0's buttons
// and wheel in both copies; devices 1..9 stay.
void IO_Clear();
