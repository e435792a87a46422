/*
 * Keeps the keyboard and mouse state in two copies. Window handlers write the pending copy (the
 * pending keyboard, and pendingMouse for device 0) whenever messages arrive. Once per step,
 * IO_StartStep copies it into the step copy that the queries read, adding the pending pressed and
 * released flags to the step's and then clearing them. IO_Update clears the step's edge flags for
 * the keyboard and all ten devices. It then lets the neighbours object run either raw playback, or
 * the fold, controllers, virtual keys and recorder, and calls RawRecord every time. Device 0's
 * left button is also mirrored into raw touch point 0.
 */
#include "input/IO.h"

#include "core/ModuleStates.h"
#include "host/HostInput.h"
#include "input/Gamepad.h"
#include "input/InputRaw.h"
#include "input/InputRecord.h"
#include "input/VirtualKeys.h"
#include "script/UTF8.h"

#include <cstring>
#include <initializer_list>

InputState g_InputState;

namespace {

struct IOState {
    // The update's neighbours: the runtime's own, or a test's until IO_Init.
    IOUpdateNeighbours ownNeighbours;
    IOUpdateNeighbours* neighbours = &ownNeighbours;
    // The first IO_StartStep after IO_Init seeds the pending state from the step state.
    bool seeded = false;
    // IO_GetKeyboardString's text: up to 1024 code points of at most 4 bytes.
    char textUtf8[IO_TEXT_CAPACITY * 4];
};
// Module-private; IO_Reset puts seeded and neighbours back but leaves textUtf8 alone.
IOState s_state;
// Names IOState's fields so that IO_WriteState can add s_state to a StateFields.
KILN_STATE_TYPE(IOState, ownNeighbours, neighbours, seeded, textUtf8)

bool KeyInRange(int32_t key) { return key >= 0 && key < IO_KEY_COUNT; }
// Buttons are 1-based while the flag arrays are 0-based, so every use indexes button - 1 (button 5
// is element 4).
bool ButtonInRange(int32_t button) { return button >= 1 && button <= IO_BUTTON_COUNT; }
bool DeviceInRange(int32_t device) { return device >= 0 && device < IO_DEVICE_COUNT; }

// Leaves text alone: IO_ClearKeyboard keeps the typed text, and ClearText empties it separately.
void ClearKeyboardCopy(IOKeyboard& k)
{
    std::memset(k.down, 0, sizeof k.down);
    std::memset(k.pressed, 0, sizeof k.pressed);
    std::memset(k.released, 0, sizeof k.released);
    k.key = k.lastKey = k.lastChar = 0;
}

// Keeps x and y, so a cleared device still reports its last position.
void ClearButtons(IOMouseDevice& d)
{
    std::memset(d.down, 0, sizeof d.down);
    std::memset(d.pressed, 0, sizeof d.pressed);
    std::memset(d.released, 0, sizeof d.released);
    d.button = d.lastButton = 0;
    d.wheelUp = d.wheelDown = 0;
}

// textLength is shared by both copies, so both texts are emptied together.
void ClearText()
{
    g_InputState.step.text[0] = 0;
    g_InputState.pending.text[0] = 0;
    g_InputState.textLength = 0;
}

// Left and right Shift come from polling, not from messages: each counts as
// down while the machine reports it down and the generic Shift is down in the
// pending state.
void PollSidedShift()
{
    IOKeyboard& pending = g_InputState.pending;
    const IOKeyboard& step = g_InputState.step;
    for (int32_t k : {HOST_VK_LSHIFT, HOST_VK_RSHIFT}) {
        // Both conditions must hold: if the machine reports left Shift down but the pending
        // generic Shift is up, left Shift counts as up, and is flagged released if the step had it
        // down.
        const bool down = HostInput_KeyDown(k) && pending.down[HOST_VK_SHIFT] != 0;
        if (down) {
            pending.down[k] = 1;
            pending.released[k] = 0;
            // Pressed and released are edges against the step copy, so a sided Shift held across
            // steps shows down without a new pressed flag. Each call overwrites whatever the
            // handlers wrote for these two keys.
            pending.pressed[k] = step.down[k] == 0 ? 1 : 0;
        } else {
            pending.down[k] = 0;
            pending.pressed[k] = 0;
            pending.released[k] = step.down[k] != 0 ? 1 : 0;
        }
    }
}

// Runs once, before the first fold. Without it, the first IO_StartStep would overwrite the step's
// keys, text and buttons with whatever the pending copy held. Positions are not copied; device 0's
// position always comes from pendingMouse.
void SeedPending()
{
    InputState& s = g_InputState;
    s.pending.lastChar = s.step.lastChar;
    std::memcpy(s.pending.text, s.step.text, sizeof s.pending.text);
    s.pending.lastKey = s.step.lastKey;
    s.pending.key = s.step.key;
    std::memcpy(s.pending.down, s.step.down, sizeof s.pending.down);
    std::memcpy(s.pending.pressed, s.step.pressed, sizeof s.pending.pressed);
    std::memcpy(s.pending.released, s.step.released, sizeof s.pending.released);
    const IOMouseDevice& step0 = s.mouse[0];
    IOMouseDevice& pending0 = s.pendingMouse;
    pending0.lastButton = step0.lastButton;
    pending0.button = step0.button;
    std::memcpy(pending0.down, step0.down, sizeof pending0.down);
    std::memcpy(pending0.pressed, step0.pressed, sizeof pending0.pressed);
    std::memcpy(pending0.released, step0.released, sizeof pending0.released);
    pending0.wheelUp = step0.wheelUp;
    pending0.wheelDown = step0.wheelDown;
}

// The touch entry that mirrors the left button of device 0.
void MirrorTouch(uint32_t flags, int32_t x, int32_t y)
{
    TouchPoint& t = g_VirtualKeysState.rawTouchPoints[0];
    t.flags = flags;
    t.x = x;
    t.y = y;
    // The point's other fields are left as they were.
    t.reserved1 = 0;
}

// Decodes one code point of the typed text; a pair of surrogate units is one
// code point, a lone surrogate the replacement character.
uint32_t NextCodePoint(const uint32_t* text, int32_t& i)
{
    const uint32_t u = text[i++];
    // Reading text[i] after a high surrogate relies on the zero terminator. Example: 0xD83D then
    // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i advances by two.
    if (u >= 0xD800 && u <= 0xDBFF && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((u - 0xD800) << 10) + (text[i++] - 0xDC00);
    // A lone high or low surrogate, or a value above 0x10FFFF, becomes U+FFFD and consumes a
    // single unit.
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return 0xFFFD;
    return u;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

void IO_Reset()
{
    // Value-initialises the whole state, which zeroes the key map; the next line makes it the
    // identity again.
    g_InputState = InputState{};
    IO_ResetKeyMap();
    std::memset(g_VirtualKeysState.rawTouchPoints, 0, sizeof g_VirtualKeysState.rawTouchPoints);
    std::memset(g_VirtualKeysState.frameTouchPoints, 0, sizeof g_VirtualKeysState.frameTouchPoints);
    s_state.seeded = false;
    s_state.neighbours = &s_state.ownNeighbours;
}

void IO_Init()
{
    // The state is cleared before the stream opens. InputRaw_Open closes any earlier stream
    // itself, so IO_Init can be called again.
    IO_Reset();
    InputRaw_Open();
    IO_CreateVirtualKeys();
}

void IO_Shutdown()
{
    InputRaw_Close();
    IO_FreeVirtualKeys();
    Gamepad_Shutdown();
}

bool IOUpdateNeighbours::RawPlayback() { return InputRaw_PlayStep(); }
void IOUpdateNeighbours::PollControllers() { Gamepad_Update(); }
void IOUpdateNeighbours::Recorder() { InputRecord_Step(); }
void IOUpdateNeighbours::RawRecord() { InputRaw_RecordStep(); }

void IO_SetUpdateNeighbours(IOUpdateNeighbours* neighbours)
{
    // Null restores the runtime's own object, so the pointer is never null.
    s_state.neighbours = neighbours != nullptr ? neighbours : &s_state.ownNeighbours;
}

void IO_Update()
{
    InputState& s = g_InputState;
    // Step edges last exactly one update. Devices 1 to 9 have no pending copy, so after this clear
    // their flags come only from recorded input.
    std::memset(s.step.pressed, 0, sizeof s.step.pressed);
    std::memset(s.step.released, 0, sizeof s.step.released);
    for (IOMouseDevice& d : s.mouse) {
        std::memset(d.pressed, 0, sizeof d.pressed);
        std::memset(d.released, 0, sizeof d.released);
        d.wheelUp = d.wheelDown = 0;
    }
    // Both recorders and the controllers take their turns in every update.
    IOUpdateNeighbours& n = *s_state.neighbours;
    // While raw playback runs, the fold, controller poll, virtual keys and recorder are all
    // skipped for the step.
    if (!n.RawPlayback()) {
        IO_StartStep();
        n.PollControllers();
        IO_UpdateVirtualKeys();
        n.Recorder();
    }
    // Runs last, so the record holds the step state after every other stage has changed it.
    n.RawRecord();
}

void IO_StartStep()
{
    InputState& s = g_InputState;
    // The seeded flag makes SeedPending happen on the first fold after a reset only.
    if (!s_state.seeded) {
        SeedPending();
        s_state.seeded = true;
    }
    HostInput_GetCursorScreenPos(&s.cursorX, &s.cursorY);

    IOMouseDevice& mouse0 = s.mouse[0];
    IOMouseDevice& pending0 = s.pendingMouse;
    mouse0.x = s.overlayX = pending0.x;
    mouse0.y = s.overlayY = pending0.y;
    // Keeps the touch point's current flags and moves only its position, so a held left button
    // stays down at the new place.
    MirrorTouch(g_VirtualKeysState.rawTouchPoints[0].flags, pending0.x, pending0.y);

    // Runs before the copy, so the sided Shift flags it writes reach this step.
    PollSidedShift();

    IOKeyboard& step = s.step;
    IOKeyboard& pending = s.pending;
    step.lastChar = pending.lastChar;
    std::memcpy(step.text, pending.text, sizeof step.text);
    step.lastKey = pending.lastKey;
    step.key = pending.key;
    std::memcpy(step.down, pending.down, sizeof step.down);
    // Edges are added to the step's flags, not copied over them. A key pressed and released
    // between two steps shows pressed and released but not down.
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        if (pending.pressed[k]) step.pressed[k] = 1;
        if (pending.released[k]) step.released[k] = 1;
    }

    mouse0.lastButton = pending0.lastButton;
    mouse0.button = pending0.button;
    std::memcpy(mouse0.down, pending0.down, sizeof mouse0.down);
    mouse0.wheelUp = pending0.wheelUp;
    mouse0.wheelDown = pending0.wheelDown;
    for (int32_t b = 0; b < IO_BUTTON_COUNT; ++b) {
        if (pending0.pressed[b]) mouse0.pressed[b] = 1;
        if (pending0.released[b]) mouse0.released[b] = 1;
    }

    // Pending edges are cleared after the fold so that each one counts in one step only; down
    // flags, keys and buttons persist.
    std::memset(pending.pressed, 0, sizeof pending.pressed);
    std::memset(pending.released, 0, sizeof pending.released);
    std::memset(pending0.pressed, 0, sizeof pending0.pressed);
    std::memset(pending0.released, 0, sizeof pending0.released);
    pending0.wheelUp = pending0.wheelDown = 0;
}

// ---------------------------------------------------------------- window handlers

void IO_OnKeyDown(int32_t key, bool repeat)
{
    const int32_t k = IO_MapKey(key);
    // The mapped code is what gets range-checked, so mapping a key outside 0..255 makes it
    // ignored.
    if (!KeyInRange(k)) return;
    IOKeyboard& pending = g_InputState.pending;
    // Auto-repeat of the held key sets previousKey to that key itself; IO_OnKeyUp's previous != k
    // test handles that.
    g_InputState.previousKey = pending.key;
    pending.key = pending.lastKey = k;
    // Pressed marks only a transition from up, and never an auto-repeat.
    if (!pending.down[k] && !repeat) pending.pressed[k] = 1;
    pending.down[k] = 1;
}

void IO_OnKeyUp(int32_t key)
{
    const int32_t k = IO_MapKey(key);
    if (!KeyInRange(k)) return;
    IOKeyboard& pending = g_InputState.pending;
    // Only releasing the newest key changes keyboard_key. Hold A, then B: releasing B returns to A
    // if A is still down. Releasing A first leaves B, and then releasing B gives 0.
    if (k == pending.key) {
        const int32_t previous = g_InputState.previousKey;
        pending.key = KeyInRange(previous) && pending.down[previous] && previous != k ? previous : 0;
    }
    pending.down[k] = 0;
    pending.released[k] = 1;
}

void IO_WindowKeyDown(int32_t key, bool repeat, bool extended)
{
    IO_OnKeyDown(key, repeat);
    // The generic code is recorded first, then the sided one: left for a non-extended key, left +
    // 1 for an extended one.
    if (key == HOST_VK_CONTROL) IO_OnKeyDown(HOST_VK_LCONTROL + (extended ? 1 : 0), repeat);
    if (key == HOST_VK_MENU) IO_OnKeyDown(HOST_VK_LMENU + (extended ? 1 : 0), repeat);
}

void IO_WindowKeyUp(int32_t key, bool extended)
{
    IO_OnKeyUp(key);
    if (key == HOST_VK_CONTROL) IO_OnKeyUp(HOST_VK_LCONTROL + (extended ? 1 : 0));
    if (key == HOST_VK_MENU) IO_OnKeyUp(HOST_VK_LMENU + (extended ? 1 : 0));
}

void IO_OnChar(int32_t code)
{
    InputState& s = g_InputState;
    uint32_t* text = s.pending.text;
    s.pending.lastChar = code;
    // A full text keeps only its last unit, so typing goes on at the end.
    if (s.textLength >= IO_TEXT_TYPED_LIMIT) {
        text[0] = text[s.textLength - 1];
        s.textLength = 1;
    }
    // Backspace removes one unit, so a surrogate pair needs two. Other codes below 32 only set
    // lastChar.
    if (code == 8) {
        if (s.textLength > 0) --s.textLength;
    } else if (code >= 32) {
        text[s.textLength++] = static_cast<uint32_t>(code);
    }
    // The limit of 1023 keeps this terminator within the 1025 elements.
    text[s.textLength] = 0;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    IOMouseDevice& pending0 = g_InputState.pendingMouse;
    pending0.button = pending0.lastButton = button;
    // Pressed marks only a transition from up.
    if (!pending0.down[button - 1]) pending0.pressed[button - 1] = 1;
    pending0.down[button - 1] = 1;
    // Only the left button drives touch point 0, with the down flag and the click position.
    if (button == 1) MirrorTouch(TOUCH_POINT_MOUSE_DOWN, x, y);
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y)
{
    if (!ButtonInRange(button)) return;
    IOMouseDevice& pending0 = g_InputState.pendingMouse;
    // Releasing any button sets mouse_button to 0, even while another is still held.
    pending0.button = 0;
    pending0.down[button - 1] = 0;
    // The pressed flag stays: a click pressed and released between two steps
    // (a touchpad tap arrives so) shows both, as a key does.
    pending0.released[button - 1] = 1;
    if (button == 1) MirrorTouch(0, x, y);
}

void IO_OnMouseMove(int32_t x, int32_t y)
{
    // Reaches the step copy at the next IO_StartStep.
    g_InputState.pendingMouse.x = x;
    g_InputState.pendingMouse.y = y;
}

// Folded into device 0 by IO_StartStep, then cleared there.
void IO_OnWheelUp() { g_InputState.pendingMouse.wheelUp = 1; }
void IO_OnWheelDown() { g_InputState.pendingMouse.wheelDown = 1; }

void IO_OnActivateApp()
{
    IO_ClearKeyboard();
    IO_ClearDevice(0);
}

// ---------------------------------------------------------------- queries

bool IO_Key_Down(int32_t key) { return KeyInRange(key) && g_InputState.step.down[key] != 0; }
// The queries read only the step copy, so a step sees the same answer for each call.
bool IO_Key_Pressed(int32_t key) { return KeyInRange(key) && g_InputState.step.pressed[key] != 0; }
bool IO_Key_Released(int32_t key) { return KeyInRange(key) && g_InputState.step.released[key] != 0; }

bool IO_Button_Down(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_InputState.mouse[device].down[button - 1] != 0;
}
bool IO_Button_Pressed(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_InputState.mouse[device].pressed[button - 1] != 0;
}
bool IO_Button_Released(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_InputState.mouse[device].released[button - 1] != 0;
}

bool IO_WheelUp(int32_t device) { return DeviceInRange(device) && g_InputState.mouse[device].wheelUp != 0; }
bool IO_WheelDown(int32_t device) { return DeviceInRange(device) && g_InputState.mouse[device].wheelDown != 0; }
int32_t IO_GetMouseButton(int32_t device) { return DeviceInRange(device) ? g_InputState.mouse[device].button : 0; }
int32_t IO_GetLastButton(int32_t device) { return DeviceInRange(device) ? g_InputState.mouse[device].lastButton : 0; }
int32_t IO_GetDeviceRawX(int32_t device) { return DeviceInRange(device) ? g_InputState.mouse[device].x : 0; }
int32_t IO_GetDeviceRawY(int32_t device) { return DeviceInRange(device) ? g_InputState.mouse[device].y : 0; }
int32_t IO_GetKeyboardKey() { return g_InputState.step.key; }
int32_t IO_GetLastKey() { return g_InputState.step.lastKey; }
int32_t IO_GetLastChar() { return g_InputState.step.lastChar; }

const char* IO_GetKeyboardString()
{
    const uint32_t* text = g_InputState.step.text;
    char* out = s_state.textUtf8;
    // Stops at the terminator or after 1024 units. A surrogate pair is two units but one code
    // point, so output stays within 1024 code points and fits textUtf8. The buffer is overwritten
    // on every call.
    for (int32_t i = 0; i < IO_TEXT_CAPACITY - 1 && text[i] != 0;)
        UTF8_PutChar(out, NextCodePoint(text, i));
    *out = 0;
    return s_state.textUtf8;
}

// ---------------------------------------------------------------- setters

void IO_SetKeyboardKey(int32_t key)
{
    // Step value only: the next IO_StartStep copies the pending key over it.
    if (KeyInRange(key)) g_InputState.step.key = key;
}

void IO_SetLastKey(int32_t key)
{
    g_InputState.step.lastKey = g_InputState.pending.lastKey = key;
    // Keeps step.key for this step; from the next fold keyboard_key is 0 until another key goes
    // down.
    g_InputState.pending.key = 0;
}

void IO_SetLastChar(int32_t code) { g_InputState.step.lastChar = g_InputState.pending.lastChar = code; }

void IO_SetKeyboardString(const char* text)
{
    InputState& s = g_InputState;
    int32_t n = 0;
    if (text != nullptr) {
        const char* cursor = text;
        while (n < IO_TEXT_CAPACITY - 1 && *cursor != 0) {
            const int32_t cp = UTF8_GetChar(cursor);
            // Stores one whole code point per element, not UTF-16 units; NextCodePoint passes
            // values up to 0x10FFFF through unchanged. UTF8_GetChar advances cursor.
            s.step.text[n] = s.pending.text[n] = static_cast<uint32_t>(cp);
            ++n;
        }
    }
    s.step.text[n] = s.pending.text[n] = 0;
    // Typing after this continues at the end of the new text, because the length is shared.
    s.textLength = n;
}

void IO_SetMouseButton(int32_t button, int32_t device)
{
    // Step value only; for device 0 the next fold restores the pending button.
    if (ButtonInRange(button) && DeviceInRange(device)) g_InputState.mouse[device].button = button;
}

void IO_SetLastButton(int32_t button, int32_t device)
{
    if (ButtonInRange(button) && DeviceInRange(device)) g_InputState.mouse[device].lastButton = button;
}

// ---------------------------------------------------------------- key map

int32_t IO_MapKey(int32_t key) { return KeyInRange(key) ? g_InputState.keyMap[key] : key; }

void IO_SetKeyMap(int32_t key, int32_t value)
{
    if (KeyInRange(key)) g_InputState.keyMap[key] = value;
}

void IO_ResetKeyMap()
{
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k)
        g_InputState.keyMap[k] = k;
}

// ---------------------------------------------------------------- clearing

void IO_ClearKey(int32_t key)
{
    if (!KeyInRange(key)) return;
    // Clears the flags in both copies, so the next fold cannot bring them back; keyboard_key and
    // keyboard_lastkey are left as they are.
    for (IOKeyboard* k : {&g_InputState.step, &g_InputState.pending})
        k->down[key] = k->pressed[key] = k->released[key] = 0;
}

void IO_ClearKeyboard()
{
    ClearKeyboardCopy(g_InputState.step);
    ClearKeyboardCopy(g_InputState.pending);
    g_InputState.anyKeyPressed = g_InputState.anyKeyReleased = g_InputState.anyKeyHeld = 0;
}

void IO_ClearButton(int32_t button, int32_t device)
{
    if (!ButtonInRange(button) || !DeviceInRange(device)) return;
    IOMouseDevice& d = g_InputState.mouse[device];
    d.down[button - 1] = d.pressed[button - 1] = d.released[button - 1] = 0;
    // Only device 0 has a pending copy; for other devices, clearing the step flags is enough.
    if (device == 0) {
        IOMouseDevice& p = g_InputState.pendingMouse;
        p.down[button - 1] = p.pressed[button - 1] = p.released[button - 1] = 0;
    }
}

void IO_ClearDevice(int32_t device)
{
    if (!DeviceInRange(device)) return;
    ClearButtons(g_InputState.mouse[device]);
    // Without clearing pendingMouse, the next fold would restore device 0's held buttons.
    if (device == 0) ClearButtons(g_InputState.pendingMouse);
}

void IO_Clear()
{
    IO_ClearKeyboard();
    ClearText();
    IO_ClearDevice(0);
}

KILN_STATE_TYPE(InputState, step, pending, previousKey, textLength, anyKeyPressed, anyKeyReleased, anyKeyHeld, keyMap, mouse, pendingMouse, cursorX, cursorY, overlayX, overlayY)

void IO_WriteState(StateFields& out)
{
    // s_state is added with an empty name, beside the named input state.
    out.Add("g_InputState", g_InputState);
    out.Add("", s_state);
}
