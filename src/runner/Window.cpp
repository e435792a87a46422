/*
 * Keeps the main window's game-visible settings (caption, cursor code and timing method) in a
 * module state that Window_WriteState exports, and passes the rest to the host window and the
 * graphics display. Size and fullscreen changes are not applied at once. They record a request
 * with the display and arm g_FrameLoop.pendingDisplayReset, a countdown in frames that the frame
 * loop runs down. Size limits live in g_MainWindowState and go to the host window as a set of
 * four. The client-size reads give 0 when there is no main window.
 */
#include "runner/Window.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostDesktop.h"
#include "host/HostWindow.h"
#include "runner/CommandLine.h"
#include "runner/FrameLoop.h"
#include "runner/MainWindow.h"
#include "runner/Options.h"

#include <string>

namespace {

// The error the window system gives for a window that is not there.
constexpr int32_t kInvalidWindowError = 1400;
// Frames a resize or fullscreen switch waits before its display reset.
constexpr int32_t kResetFrames = 10;

// The defaults are the start of a run: an empty caption, cursor code 0 and timing method 1.
struct WindowSettings {
    std::string caption;
    int32_t cursorCode = 0;
    int32_t timingMethod = 1;
};
KILN_STATE_TYPE(WindowSettings, caption, cursorCode, timingMethod)

struct WindowState {
    WindowSettings settings{};
};
// Not constinit: clang before 15 cannot make a std::string in a constant
// expression, and the fuzz targets are built with clang.
WindowState s_state;
KILN_STATE_TYPE(WindowState, settings)

bool ReadClientSize(int32_t* width, int32_t* height)
{
    *width = *height = 0;
    // Without a main window both sizes stay 0, and false tells the caller.
    if (g_MainWindow == nullptr) return false;
    HostWindow_GetClientSize(g_MainWindow, width, height);
    return true;
}

void ApplySizeLimits()
{
    // All four limits are sent together each time; 0 in any of them means no limit.
    const MainWindowState& s = g_MainWindowState;
    HostWindow_SetSizeLimits(g_MainWindow, s.minWidth, s.minHeight, s.maxWidth, s.maxHeight);
}

}  // namespace

void Window_ResetSettings()
{
    s_state.settings = WindowSettings{};
    // White in 0xBBGGRR.
    GR_SetWindowColour(0xFFFFFFu);
    // Matches the timing method 1 restored above, since only method 0 selects sleep timing.
    g_GraphicsDisplayState.frameLoop.sleepTimingSelected = false;
    MainWindowState& s = g_MainWindowState;
    // These are only stored here; ApplySizeLimits is what passes limits to the host window.
    s.minWidth = s.minHeight = s.maxWidth = s.maxHeight = 0;
}

void Window_Center()
{
    if (Window_GetFullscreen() || g_MainWindow == nullptr) return;
    int32_t top = 0, left = 0, bottom = 0, right = 0, w = 0, h = 0;
    // Client 800x600 with borders of 30 top, 8 left, 8 right and 8 bottom on a 1920x1080 screen
    // gives an outer size of 816x638. The position is then (1920-816)/2+8 = 560 and
    // (1080-638)/2+30 = 251. The borders are added back because the position set is the client
    // area's corner.
    HostWindow_GetBorderSizes(g_MainWindow, &top, &left, &bottom, &right);
    ReadClientSize(&w, &h);
    const int32_t outerW = w + left + right, outerH = h + top + bottom;
    HostWindow_SetPosition(g_MainWindow, (GR_D3D_GetScreenWidth() - outerW) / 2 + left,
                           (GR_D3D_GetScreenHeight() - outerH) / 2 + top);
}

void Window_SetPosition(int32_t x, int32_t y)
{
    // The window system places the client area itself; the frame goes around it.
    if (!Window_GetFullscreen()) HostWindow_SetPosition(g_MainWindow, x, y);
}

void Window_SetSize(int32_t width, int32_t height)
{
    // Zero or negative sides leave both the request and any pending reset as they were.
    if (width < 1 || height < 1) return;
    // Recorded before the checks, so the display takes the size at the next reset even when no
    // reset is armed here.
    GR_D3D_SetRequestedWindowSize(width, height);
    int32_t w = 0, h = 0;
    // Without a window the failure is logged and the reset is still armed. When the size already
    // matches, nothing more is done.
    if (!ReadClientSize(&w, &h))
        g_DebugConsole->Output("GetClientRect failed (%d)\n", kInvalidWindowError);
    else if (w == width && h == height)
        return;
    if (Window_GetFullscreen()) return;
    // A reset due next frame, or one further off than a resize waits, stays.
    int32_t& countdown = g_FrameLoop.pendingDisplayReset;
    // An idle countdown (0) or one part run (say 4) restarts at 10, so a run of resizes keeps
    // pushing the reset back until they stop.
    if (countdown != 1 && countdown <= kResetFrames) countdown = kResetFrames;
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    GR_D3D_SetSizeUnchanged();
}

void Window_SetFullscreen(bool fullscreen)
{
    // Asking for the mode already requested arms no reset.
    if (fullscreen == Window_GetFullscreen()) return;
    GR_D3D_SetFullscreenRequested(fullscreen);
    // Unlike a resize, a switch always restarts the countdown at 10, even over a reset due next
    // frame.
    g_FrameLoop.pendingDisplayReset = kResetFrames;
}

// The requested mode, which the display takes only at its next reset.
bool Window_GetFullscreen() { return GR_D3D_GetFullscreenRequested(); }

int32_t Window_GetClientWidth()
{
    int32_t w = 0, h = 0;
    if (!ReadClientSize(&w, &h)) g_DebugConsole->Output("GetClientRect failed (%d)\n", kInvalidWindowError);
    return w;
}

int32_t Window_GetClientHeight()
{
    int32_t w = 0, h = 0;
    ReadClientSize(&w, &h);
    return h;
}

int32_t Window_GetX()
{
    int32_t x = 0, y = 0;
    HostWindow_GetPosition(g_MainWindow, &x, &y);
    return x;
}

int32_t Window_GetY()
{
    int32_t x = 0, y = 0;
    HostWindow_GetPosition(g_MainWindow, &x, &y);
    return y;
}

void Window_SetMousePos(int32_t x, int32_t y)
{
    // Without focus the call does nothing.
    if (g_MainWindowState.hasFocus) HostWindow_WarpMouse(g_MainWindow, x, y);
}

bool Window_IsActive()
{
    // The focus as the window's messages told it, the state the input
    // module and the mouse warp go by too.
    if (g_RunSettings.headless || !HostWindow_IsSeen(g_MainWindow)) return true;
    return g_MainWindowState.hasFocus;
}

void Window_SetCaption(const char* caption)
{
    // The text is copied into the stored string, so the caller's buffer need not outlive the call.
    // The title is set from that copy.
    s_state.settings.caption = caption != nullptr ? caption : "";
    HostWindow_SetTitle(g_MainWindow, s_state.settings.caption.c_str());
}

// Valid until the next Window_SetCaption or Window_ResetSettings.
const char* Window_GetCaption() { return s_state.settings.caption.c_str(); }

// Kept with the frame's drawing, which clears with it.
void Window_SetColour(uint32_t colour) { GR_SetWindowColour(colour); }

uint32_t Window_GetColour() { return GR_GetWindowColour(); }

// For example, -15 falls in -13..-18 and gives HOST_CURSOR_NO; -20 and 5 give -1.
int32_t Window_CursorSlot(int32_t code)
{
    switch (code) {
    case 0:
    case -2: return HOST_CURSOR_ARROW;
    case -1:
    case -5: return HOST_CURSOR_NONE;
    case -3: return HOST_CURSOR_CROSS;
    case -4: return HOST_CURSOR_IBEAM;
    case -6: return HOST_CURSOR_SIZE_NESW;
    case -7: return HOST_CURSOR_SIZE_NS;
    case -8: return HOST_CURSOR_SIZE_NWSE;
    case -9: return HOST_CURSOR_SIZE_WE;
    case -10: return HOST_CURSOR_UP_ARROW;
    case -11: return HOST_CURSOR_WAIT;
    case -12:
    case -21: return HOST_CURSOR_HAND;
    case -19: return HOST_CURSOR_APP_STARTING;
    case -22: return HOST_CURSOR_SIZE_ALL;
    default: return code <= -13 && code >= -18 ? HOST_CURSOR_NO : -1;
    }
}

void Window_SetCursor(int32_t code)
{
    s_state.settings.cursorCode = code;
    const int32_t slot = Window_CursorSlot(code);
    // The code is stored even when no shape is shown, so Window_GetCursor returns what game code
    // set.
    if (slot >= 0 && (g_Options.flags & kOptionShowCursor) != 0) HostCursor_Show(slot);
}

int32_t Window_GetCursor() { return s_state.settings.cursorCode; }

void Window_InitCursor(bool show)
{
    // Kept in step with the shape shown, so the stored code matches what Window_CursorSlot would
    // map.
    s_state.settings.cursorCode = show ? 0 : -1;
    HostCursor_Show(show ? HOST_CURSOR_ARROW : HOST_CURSOR_NONE);
}

void Window_SetSizeLimit(WindowSizeLimit limit, int32_t value)
{
    MainWindowState& s = g_MainWindowState;
    switch (limit) {
    case WINDOW_MIN_WIDTH: s.minWidth = value; break;
    case WINDOW_MIN_HEIGHT: s.minHeight = value; break;
    case WINDOW_MAX_WIDTH: s.maxWidth = value; break;
    case WINDOW_MAX_HEIGHT: s.maxHeight = value; break;
    }
    // The change reaches the host window at once.
    ApplySizeLimits();
}

void Window_SetTimingMethod(int32_t method)
{
    // Any other value leaves both the stored method and the sleep flag as they were.
    if (method != 0 && method != 1) return;
    s_state.settings.timingMethod = method;
    // Method 0 selects sleep timing; method 1 clears it.
    g_GraphicsDisplayState.frameLoop.sleepTimingSelected = method == 0;
}

int32_t Window_GetTimingMethod() { return s_state.settings.timingMethod; }

void Display_Reset(int32_t aaLevel, bool vsync)
{
    GR_D3D_SetAALevel(aaLevel);
    GR_D3D_SetVsync(vsync);
    // A countdown of 1 runs the reset in the next frame, replacing any longer countdown that a
    // resize or switch armed.
    g_FrameLoop.pendingDisplayReset = 1;
}

void Display_SetMouse(int32_t x, int32_t y)
{
    // Desktop coordinates, unlike Window_SetMousePos, which takes client coordinates.
    if (g_MainWindowState.hasFocus) HostDesktop_WarpMouse(x, y);
}

void Window_WriteState(StateFields& out)
{
    // The whole module state, written under an empty name.
    out.Add("", s_state);
}
