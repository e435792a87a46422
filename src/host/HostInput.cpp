/*
 * Translates between SDL scancodes and the game's virtual-key numbers, tells whether a key or
 * mouse button is down now, and injects keys into SDL's event queue. Virtual keys come first from
 * arithmetic runs (letters, digits, function keys) and then from the row tables, in both
 * directions. Key state goes through a swappable function pointer whose default reads SDL's
 * keyboard and mouse state. A key injected with a code that no scancode carries is pushed with a
 * tagged key code. HostInput_TranslateKey recognises that tag when the event comes back without a
 * scancode, so injection and translation form a round trip.
 */
#include "host/HostInput.h"
#include "host/HostStates.h"

#include <SDL.h>

#include <atomic>

namespace {

// One table row: an SDL scancode, the virtual key it yields, and whether that key counts as the
// extended one of its pair. Lookups take the first matching row, so row order settles any tie.
struct KeyRow {
    SDL_Scancode scancode;
    int32_t vk;
    bool extended;
};

// The machine's keys on a US layout. The first row of a virtual key is the
// scancode that carries it back (left-hand keys before right-hand ones).
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_RETURN, 13, false},
    {SDL_SCANCODE_ESCAPE, 27, false},
    {SDL_SCANCODE_BACKSPACE, 8, false},
    {SDL_SCANCODE_TAB, 9, false},
    {SDL_SCANCODE_SPACE, 32, false},
    {SDL_SCANCODE_MINUS, 189, false},
    {SDL_SCANCODE_EQUALS, 187, false},
    {SDL_SCANCODE_LEFTBRACKET, 219, false},
    {SDL_SCANCODE_RIGHTBRACKET, 221, false},
    {SDL_SCANCODE_BACKSLASH, 220, false},
    {SDL_SCANCODE_NONUSHASH, 220, false},
    {SDL_SCANCODE_SEMICOLON, 186, false},
    {SDL_SCANCODE_APOSTROPHE, 222, false},
    {SDL_SCANCODE_GRAVE, 192, false},
    {SDL_SCANCODE_COMMA, 188, false},
    {SDL_SCANCODE_PERIOD, 190, false},
    {SDL_SCANCODE_SLASH, 191, false},
    {SDL_SCANCODE_CAPSLOCK, 20, false},
    {SDL_SCANCODE_PRINTSCREEN, 44, true},
    {SDL_SCANCODE_SCROLLLOCK, 145, false},
    {SDL_SCANCODE_PAUSE, 19, false},
    {SDL_SCANCODE_INSERT, 45, true},
    {SDL_SCANCODE_HOME, 36, true},
    {SDL_SCANCODE_PAGEUP, 33, true},
    {SDL_SCANCODE_DELETE, 46, true},
    {SDL_SCANCODE_END, 35, true},
    {SDL_SCANCODE_PAGEDOWN, 34, true},
    {SDL_SCANCODE_RIGHT, 39, true},
    {SDL_SCANCODE_LEFT, 37, true},
    {SDL_SCANCODE_DOWN, 40, true},
    {SDL_SCANCODE_UP, 38, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144, true},
    {SDL_SCANCODE_KP_DIVIDE, 111, true},
    {SDL_SCANCODE_KP_MULTIPLY, 106, false},
    {SDL_SCANCODE_KP_MINUS, 109, false},
    {SDL_SCANCODE_KP_PLUS, 107, false},
    {SDL_SCANCODE_KP_ENTER, 13, true},
    {SDL_SCANCODE_KP_0, 96, false},
    {SDL_SCANCODE_KP_1, 97, false},
    {SDL_SCANCODE_KP_2, 98, false},
    {SDL_SCANCODE_KP_3, 99, false},
    {SDL_SCANCODE_KP_4, 100, false},
    {SDL_SCANCODE_KP_5, 101, false},
    {SDL_SCANCODE_KP_6, 102, false},
    {SDL_SCANCODE_KP_7, 103, false},
    {SDL_SCANCODE_KP_8, 104, false},
    {SDL_SCANCODE_KP_9, 105, false},
    {SDL_SCANCODE_KP_PERIOD, 110, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 226, false},
    {SDL_SCANCODE_APPLICATION, 93, true},
    {SDL_SCANCODE_EXECUTE, 43, false},
    {SDL_SCANCODE_HELP, 47, false},
    {SDL_SCANCODE_SELECT, 41, false},
    {SDL_SCANCODE_MUTE, 173, true},
    {SDL_SCANCODE_VOLUMEDOWN, 174, true},
    {SDL_SCANCODE_VOLUMEUP, 175, true},
    {SDL_SCANCODE_AUDIONEXT, 176, true},
    {SDL_SCANCODE_AUDIOPREV, 177, true},
    {SDL_SCANCODE_AUDIOSTOP, 178, true},
    {SDL_SCANCODE_AUDIOPLAY, 179, true},
    {SDL_SCANCODE_SLEEP, 95, false},
    {SDL_SCANCODE_CLEAR, 12, false},
    {SDL_SCANCODE_LANG1, 21, false},
    {SDL_SCANCODE_LANG2, 25, false},
    {SDL_SCANCODE_AC_BACK, 166, true},
    {SDL_SCANCODE_AC_FORWARD, 167, true},
    {SDL_SCANCODE_AC_REFRESH, 168, true},
    {SDL_SCANCODE_AC_STOP, 169, true},
    {SDL_SCANCODE_AC_SEARCH, 170, true},
    {SDL_SCANCODE_AC_BOOKMARKS, 171, true},
    {SDL_SCANCODE_AC_HOME, 172, true},
    {SDL_SCANCODE_MAIL, 180, true},
    {SDL_SCANCODE_MEDIASELECT, 181, true},
    {SDL_SCANCODE_COMPUTER, 182, true},
    {SDL_SCANCODE_CALCULATOR, 183, true},
    {SDL_SCANCODE_LCTRL, 17, false},
    {SDL_SCANCODE_LSHIFT, 16, false},
    {SDL_SCANCODE_LALT, 18, false},
    {SDL_SCANCODE_LGUI, 91, true},
    {SDL_SCANCODE_RCTRL, 17, true},
    {SDL_SCANCODE_RSHIFT, 16, false},
    {SDL_SCANCODE_RALT, 18, true},
    {SDL_SCANCODE_RGUI, 92, true},
};

// The keypad's digits and point with Num Lock off: the navigation keys.
constexpr KeyRow kKeypadNavigation[] = {
    {SDL_SCANCODE_KP_0, 45, false}, {SDL_SCANCODE_KP_1, 35, false},      {SDL_SCANCODE_KP_2, 40, false},
    {SDL_SCANCODE_KP_3, 34, false}, {SDL_SCANCODE_KP_4, 37, false},      {SDL_SCANCODE_KP_5, 12, false},
    {SDL_SCANCODE_KP_6, 39, false}, {SDL_SCANCODE_KP_7, 36, false},      {SDL_SCANCODE_KP_8, 38, false},
    {SDL_SCANCODE_KP_9, 33, false}, {SDL_SCANCODE_KP_PERIOD, 46, false},
};

// The sided codes and the scancode of each side.
constexpr KeyRow kSided[] = {
    {SDL_SCANCODE_LSHIFT, HOST_VK_LSHIFT, false},  {SDL_SCANCODE_RSHIFT, HOST_VK_RSHIFT, false},
    {SDL_SCANCODE_LCTRL, HOST_VK_LCONTROL, false}, {SDL_SCANCODE_RCTRL, HOST_VK_RCONTROL, true},
    {SDL_SCANCODE_LALT, HOST_VK_LMENU, false},     {SDL_SCANCODE_RALT, HOST_VK_RMENU, true},
};

// A key code outside every SDL key code: an injected virtual key that no
// scancode carries travels as this tag plus its number.
constexpr int32_t kInjectedTag = 1 << 29;

// Letters, digits and function keys follow runs of both numberings.
int32_t RunKey(int32_t scancode)
{
    // Each run maps by offset: SDL_SCANCODE_F3 gives 112 + 2 = 114 and SDL_SCANCODE_C gives 'A' +
    // 2 = 67. No run yields 0, so callers can test the result directly in their if-initialisers.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 112 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 124 + (scancode - SDL_SCANCODE_F13);
    return 0;
}

// The inverse of RunKey over the same runs: 114 gives SDL_SCANCODE_F1 + 2, and any code outside
// the runs gives 0.
int32_t RunScancode(int32_t vk)
{
    if (vk >= 'A' && vk <= 'Z') return SDL_SCANCODE_A + (vk - 'A');
    if (vk >= '1' && vk <= '9') return SDL_SCANCODE_1 + (vk - '1');
    if (vk == '0') return SDL_SCANCODE_0;
    if (vk >= 112 && vk <= 123) return SDL_SCANCODE_F1 + (vk - 112);
    if (vk >= 124 && vk <= 135) return SDL_SCANCODE_F13 + (vk - 124);
    return 0;
}

// A linear search that returns the first row with this scancode, or null.
template <size_t N>
const KeyRow* FindScancode(const KeyRow (&rows)[N], int32_t scancode)
{
    for (const KeyRow& row : rows)
        if (row.scancode == scancode) return &row;
    return nullptr;
}

// Returns the first row with this virtual key, so table order picks the main key of a pair: 13
// finds Return before keypad Enter, and 220 finds backslash before the non-US hash key.
template <size_t N>
const KeyRow* FindKey(const KeyRow (&rows)[N], int32_t vk)
{
    for (const KeyRow& row : rows)
        if (row.vk == vk) return &row;
    return nullptr;
}

// The default key-state source. Mouse button codes are answered from SDL's button mask before the
// keyboard is consulted.
bool MachineKeyDown(int32_t vk)
{
    const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    switch (vk) {
    case HOST_VK_LBUTTON: return (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
    case HOST_VK_RBUTTON: return (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
    case HOST_VK_MBUTTON: return (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
    case HOST_VK_XBUTTON1: return (buttons & SDL_BUTTON(SDL_BUTTON_X1)) != 0;
    case HOST_VK_XBUTTON2: return (buttons & SDL_BUTTON(SDL_BUTTON_X2)) != 0;
    default: break;
    }
    // SDL's keyboard array is indexed by scancode. The bounds check also turns scancode 0, meaning
    // no key carries the code, into "not down".
    int count = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&count);
    auto down = [&](int32_t scancode) { return scancode > 0 && scancode < count && keys[scancode] != 0; };
    // The generic modifier codes have no scancode of their own, so they count as down when either
    // side is.
    switch (vk) {
    case HOST_VK_SHIFT: return down(SDL_SCANCODE_LSHIFT) || down(SDL_SCANCODE_RSHIFT);
    case HOST_VK_CONTROL: return down(SDL_SCANCODE_LCTRL) || down(SDL_SCANCODE_RCTRL);
    case HOST_VK_MENU: return down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT);
    default: return down(HostInput_ScancodeFromVirtualKey(vk));
    }
}

// The current key-state source. Stores use release ordering and loads use acquire, so a source
// installed on one thread is seen by readers on other threads.
std::atomic<HostKeyStateSource> s_keyState{&MachineKeyDown};

// Starts SDL's event subsystem the first time it is needed, so injection works even before a
// window exists. Returns false when the subsystem cannot start.
bool EnsureEvents()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
}

}  // namespace

int32_t HostInput_TranslateKey(int32_t scancode, int32_t keycode, bool* extended)
{
    // Cleared first so every early return leaves extended defined.
    if (extended != nullptr) *extended = false;
    // A key event without a scancode is accepted only when it carries the injection tag and a code
    // in 1..255. For example, the key code kInjectedTag | 250 gives 250.
    if (scancode == SDL_SCANCODE_UNKNOWN) {
        const int32_t vk = keycode & ~kInjectedTag;
        return (keycode & kInjectedTag) != 0 && vk > 0 && vk < 256 ? vk : 0;
    }
    // Run keys come first and are never extended.
    if (const int32_t vk = RunKey(scancode)) return vk;
    const KeyRow* row = nullptr;
    // With Num Lock off, the navigation table is searched before kKeys, which also lists the
    // keypad rows. SDL_SCANCODE_KP_7 gives 36 (Home) with the lock off and 103 with it on.
    if ((SDL_GetModState() & KMOD_NUM) == 0) row = FindScancode(kKeypadNavigation, scancode);
    if (row == nullptr) row = FindScancode(kKeys, scancode);
    if (row == nullptr) return 0;
    if (extended != nullptr) *extended = row->extended;
    return row->vk;
}

int32_t HostInput_ScancodeFromVirtualKey(int32_t vk)
{
    // The search order is runs, then the sided codes so that 160..165 reach their own side (163
    // gives right Ctrl), then the main table, where the first row wins.
    if (const int32_t scancode = RunScancode(vk)) return scancode;
    if (const KeyRow* row = FindKey(kSided, vk)) return row->scancode;
    if (const KeyRow* row = FindKey(kKeys, vk)) return row->scancode;
    if (const KeyRow* row = FindKey(kKeypadNavigation, vk)) return row->scancode;
    return 0;
}

// These numbers differ from the mouse virtual keys: middle is 3 here, but HOST_VK_MBUTTON is 4.
int32_t HostInput_MouseButton(int32_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
    }
}

// Calls whichever source is installed at this moment, the machine's or a test's.
bool HostInput_KeyDown(int32_t vk) { return s_keyState.load(std::memory_order_acquire)(vk); }

void HostInput_SetKeyStateSource(HostKeyStateSource source)
{
    // A null source restores the machine's, so the pointer is never null when it is called.
    s_keyState.store(source != nullptr ? source : &MachineKeyDown, std::memory_order_release);
}

// Without SDL's video subsystem the global mouse state is not queried, and the position stays 0,
// 0.
void HostInput_GetCursorScreenPos(int32_t* x, int32_t* y)
{
    int sx = 0, sy = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetGlobalMouseState(&sx, &sy);
    *x = sx;
    *y = sy;
}

// Num Lock as the input layer keeps it: SDL's modifier state, which follows
// the machine's lock and which an injected press toggles.
bool HostInput_GetNumLock() { return (SDL_GetModState() & KMOD_NUM) != 0 && !HostInput_KeyDown(HOST_VK_NUMLOCK); }

void HostInput_InjectKey(int32_t vk, bool down)
{
    // The machine's injection takes the code as one byte.
    vk &= 0xFF;
    // A code whose low byte is zero, such as 256, is dropped here. Any key is also dropped when
    // the event subsystem cannot start.
    if (vk == 0 || !EnsureEvents()) return;
    // The lock toggles when its key goes down, as the machine's does.
    if (vk == HOST_VK_NUMLOCK && down) SDL_SetModState(static_cast<SDL_Keymod>(SDL_GetModState() ^ KMOD_NUM));
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    // The event is addressed to the window that has keyboard focus, or to no window (ID 0) when
    // none has it.
    SDL_Window* focus = SDL_GetKeyboardFocus();
    event.key.windowID = focus != nullptr ? SDL_GetWindowID(focus) : 0;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = 0;
    const int32_t scancode = HostInput_ScancodeFromVirtualKey(vk);
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    // When no scancode carries the key, the scancode stays 0 (SDL_SCANCODE_UNKNOWN) and the key
    // code is kInjectedTag | vk. That is exactly the case HostInput_TranslateKey decodes back into
    // vk.
    event.key.keysym.sym = scancode != 0 ? SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode))
                                         : static_cast<SDL_Keycode>(kInjectedTag | vk);
    // Read after the Num Lock toggle above, so the event carries the lock state that the press
    // produced.
    event.key.keysym.mod = static_cast<uint16_t>(SDL_GetModState());
    SDL_PushEvent(&event);
}

void HostInput_GetDisplayDpi(float* x, float* y)
{
    float h = 0.0f, v = 0.0f;
    // Queries display 0. An unstarted video system, a failed query or a non-positive reading each
    // fall back to 96.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) h = v = 0.0f;
    *x = h > 0.0f ? h : 96.0f;
    *y = v > 0.0f ? v : 96.0f;
}

// Adds s_keyState to the fields collected in out, under its variable name.
void HostInput_WriteState(StateFields& out)
{
    out.Add("s_keyState", s_keyState);
}
