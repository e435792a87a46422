// The main window the game draws into: made at start-up at the game's window
// size fitted to the screen, with the game's display name as caption, its
// icon and cursor; shown with the first frame, destroyed at shutdown.
//
// Its window procedure turns the window's messages into the runner's state:
// keys, text and the mouse for the input module, focus, the quit request of
// a close, and the display resets that follow the window's size and the
// fullscreen switch of Alt+Return.
#pragma once
#include <cstdint>

struct HostWindow;
struct HostWindowMessage;

extern HostWindow* g_MainWindow;

// The state the window procedure keeps.
struct MainWindowState {
    bool hasFocus = false;
    int32_t captureCount = 0;  // mouse buttons held since the capture began
    // The client size asked for at creation (fitted to the screen), and the
    // window's outer size with its frame.
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t windowWidth = 0, windowHeight = 0;
    // The game's limits of resizing by the user, client sizes (0: none).
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    // Whether the display was fullscreen at the last size message.
    bool sizeSeenFullscreen = false;
};
extern MainWindowState g_MainWindowState;

// What the window does when it pauses the game or controllers come and go.
// The runtime's own object does the real work; a test hands in its own.
class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;
    // The window was deactivated in favour of another application: the
    // platform's pause is registered.
    virtual void PauseEvent();
    // A device was added or removed: controllers are looked up again.
    virtual void DevicesChanged();
};
// The services used from now on (null: the runtime's own); the caller's
// object must outlive its use.
void MainWindow_SetServices(MainWindowServices* services);

// Makes the main window (hidden until the first present) for a client area
// of width x height, fitted to the screen; false when the window system
// cannot make one.
bool CreateMainWindow(int32_t width, int32_t height);
void DestroyMainWindow();
// Lifts the window above all others (the debugger pausing or resuming).
void Window_BringToFront();

// The window procedure.
void MainWindowProc(const HostWindowMessage& message);

// The client size fitted to a screen of screenW x screenH: a width beyond
// the screen's becomes the screen's, and a height beyond the screen's less
// the frame allowance (none when borderless) becomes that; with keepAspect
// the other side shrinks by the same ratio (truncated).
struct ClientSize {
    int32_t width, height;
};
ClientSize MainWindow_FitToScreen(int32_t width, int32_t height, int32_t screenW, int32_t screenH, bool keepAspect,
                                  bool borderless, int32_t frameAllowance);
