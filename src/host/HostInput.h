// The keyboard and mouse as the machine reports them, outside the window's
// event stream: the virtual-key numbers the game sees for the machine's
// physical keys, key states read now, the cursor on the screen, Num Lock,
// keys injected into the event queue, and the display's dots per inch.
//
// Game code names keys by virtual-key numbers (65 'A', 13 Return, 160 left
// Shift, ...). SDL names them by scancode; the table here translates both
// ways, on a US layout, so the window's event layer and the injected keys
// speak the same numbers.
#pragma once
#include <cstdint>

// Virtual-key numbers the input layer treats specially.
enum HostVirtualKey : int32_t {
    HOST_VK_LBUTTON = 1,
    HOST_VK_RBUTTON = 2,
    HOST_VK_MBUTTON = 4,
    HOST_VK_XBUTTON1 = 5,
    HOST_VK_XBUTTON2 = 6,
    HOST_VK_BACK = 8,
    HOST_VK_TAB = 9,
    HOST_VK_RETURN = 13,
    HOST_VK_SHIFT = 16,
    HOST_VK_CONTROL = 17,
    HOST_VK_MENU = 18,  // Alt
    HOST_VK_ESCAPE = 27,
    HOST_VK_NUMLOCK = 144,
    HOST_VK_LSHIFT = 160,
    HOST_VK_RSHIFT = 161,
    HOST_VK_LCONTROL = 162,
    HOST_VK_RCONTROL = 163,
    HOST_VK_LMENU = 164,
    HOST_VK_RMENU = 165,
};

// The virtual key of an SDL key event (its scancode and key code), 0 when
// the key has none. extended (may be null) receives whether the key is the
// right-hand or extended one of a pair (right Ctrl and Alt, arrows, the
// keypad's Enter and divide). Keypad digits follow Num Lock: with it off
// they are the navigation keys. A key injected with a code that no scancode
// carries comes back as that code.
int32_t HostInput_TranslateKey(int32_t scancode, int32_t keycode, bool* extended);
// The scancode that carries a virtual key (the left-hand one of a pair; the
// sided codes 160..165 their own side), 0 when none does.
int32_t HostInput_ScancodeFromVirtualKey(int32_t vk);
// The button number (1 left, 2 right, 3 middle, 4 and 5 the extra buttons)
// of an SDL mouse button, 0 for any other.
int32_t HostInput_MouseButton(int32_t sdlButton);

// Whether the key (or mouse button, codes 1, 2, 4, 5, 6) is down now; the
// generic Shift, Ctrl and Alt codes are down with either side. Tests can
// replace the source; nullptr restores the machine's.
bool HostInput_KeyDown(int32_t vk);
using HostKeyStateSource = bool (*)(int32_t vk);
void HostInput_SetKeyStateSource(HostKeyStateSource source);

// The cursor's position on the screen (0, 0 without a video system).
void HostInput_GetCursorScreenPos(int32_t* x, int32_t* y);

// Num Lock toggled on and not held at this moment. The machine's own lock
// cannot be set from here, so an injected Num Lock press toggles the state
// the input layer keeps.
bool HostInput_GetNumLock();

// Queues a key press (down) or release of the virtual key as a key event of
// the window's event queue, which the window's event layer delivers like a
// typed key on its next pass, never at once.
void HostInput_InjectKey(int32_t vk, bool down);

// The main display's dots per inch, 96 for each when unknown.
void HostInput_GetDisplayDpi(float* x, float* y);
