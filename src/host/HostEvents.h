// The window system's message queue as the run loop sees it: draining the
// pending events between frames, the quit request that ends the run, and the
// window's own events turned into the messages a window procedure handles.
//
// The machine reports keys by scancode, typed text as UTF-8 and the window's
// state as its own events; the game's window procedure expects the messages
// of a desktop window: key messages with virtual-key numbers (the system form
// while Alt is held), one message per UTF-16 unit of typed text (backspace,
// tab, return and escape made from their key-down, which carries no text),
// button, move and wheel messages, focus and activation, close, size changes
// and device changes. The drain translates each event into those messages, in
// the order a desktop window receives them, and hands them to the procedure
// the window layer installs.
#pragma once
#include <cstdint>

enum class HostMessageKind : int32_t {
    KeyDown,       // key: virtual key; system, extended, repeat
    KeyUp,         // key: virtual key; system, extended
    Char,          // key: one UTF-16 code unit
    MouseMove,     // x, y: client position
    ButtonDown,    // key: button 1..5; x, y
    ButtonUp,      // key: button 1..5; x, y
    Wheel,         // key: delta, 120 per notch, positive away from the user
    SetFocus,      // the window took the keyboard focus
    KillFocus,     // the window lost it
    Activate,      // active: activated (true) or deactivated (false); ownWindow when deactivated
    ActivateApp,   // active: the application became active or inactive
    NcActivate,    // active: the frame shows the window as active or inactive
    Close,         // the user asked to close the window
    Size,          // sizeKind; x, y: the new client size
    KeyMenuEnter,  // the system menu key command of Alt+Return
    DeviceChange,  // a device (controller, joystick) was added or removed
};

enum HostSizeKind : int32_t {
    HOST_SIZE_RESTORED = 0,
    HOST_SIZE_MINIMIZED = 1,
    HOST_SIZE_MAXIMIZED = 2,
};

struct HostWindowMessage {
    HostMessageKind kind = HostMessageKind::KeyDown;
    int32_t key = 0;
    bool system = false;    // a key message sent while Alt (without Ctrl) is held
    bool extended = false;  // the right-hand or extended key of a pair
    bool repeat = false;    // the key was already down (auto-repeat)
    bool active = false;
    // Activate(false): the window taking over is one of this program's (a
    // dialog of ours), not another application's.
    bool ownWindow = false;
    int32_t sizeKind = HOST_SIZE_RESTORED;
    int32_t x = 0;
    int32_t y = 0;
};

// Receives every message of the window's events; null drops them.
using HostWindowProc = void (*)(const HostWindowMessage& message);
void HostEvents_SetWindowProc(HostWindowProc proc);

// Drains every pending event, handing the window's messages to the window
// procedure; true when a quit request was among them (or was posted with
// HostEvents_PostQuit since the last drain, the procedure's own included).
bool HostEvents_Pump();
// Asks the drain to report a quit request. Safe from any thread and without
// a window.
void HostEvents_PostQuit();
// Forgets a posted quit request that no drain has seen (a new run).
void HostEvents_ClearQuit();

// A close request from outside the window: SIGTERM and SIGINT (each unless
// the program was started with it ignored) are caught from here on, and
// every later drain reports a quit request, for the rest of the process, at
// whatever moment of start-up, frame or shutdown the signal came. The window
// layer is kept from installing handlers of its own. Called first thing by
// the program.
void HostEvents_CatchCloseSignals();
// The handlers alone, the window layer untouched: safe before any library's
// initialisation has run, so that the program can catch a close request
// from the moment it is loaded. Then both signals are let through: `kiln`
// holds them back before it starts the runner, and one that came while the
// loader loaded the libraries is delivered to the handler here.
void HostEvents_CatchCloseSignalsAtLoad();
// Whether one of those signals came.
bool HostEvents_CloseSignalled();
// A dialog of ours (a message box) is about to take the focus: a window
// that loses the focus in the drain that follows loses it to us, not to
// another application.
void HostEvents_NoteOwnDialog();
