// The main window and its OpenGL 3.3 core context, through SDL2.
// Without a display (tests, CI, a server) SDL's "offscreen" video driver
// still gives a real context on Mesa's software renderer, so frames draw and
// can be read back.
#pragma once
#include <cstdint>

struct HostWindow;

struct HostWindowDesc {
    const char* title = "";
    int32_t width = 640;
    int32_t height = 480;
    bool visible = false;  // shown later by HostWindow_Show
    bool resizable = true;
    bool borderless = false;
    bool fullscreen = false;  // on its display at the desktop size
};

// Starts the video system (the screen can be measured before a window
// exists); false with the reason in *error when given.
bool HostWindow_InitVideo(const char** error);
// Creates the window and makes its GL context current; null on failure,
// with the reason in *error when given.
HostWindow* HostWindow_Create(const HostWindowDesc& desc, const char** error);
void HostWindow_Destroy(HostWindow* window);
void HostWindow_GetClientSize(const HostWindow* window, int32_t* width, int32_t* height);
void HostWindow_SetClientSize(HostWindow* window, int32_t width, int32_t height);
void HostWindow_Show(HostWindow* window);
// Fullscreen on the window's display at the desktop size, or back to a window.
void HostWindow_SetFullscreen(HostWindow* window, bool fullscreen);
// The window's position on the screen; false when it cannot be read.
bool HostWindow_GetPosition(const HostWindow* window, int32_t* x, int32_t* y);
void HostWindow_SetPosition(HostWindow* window, int32_t x, int32_t y);
void HostWindow_MakeCurrent(HostWindow* window);
// The caption (UTF-8; null is empty).
void HostWindow_SetTitle(HostWindow* window, const char* title);
// The window's icon from 8-bit RGBA pixels, rows top down; false when the
// window system refused it.
bool HostWindow_SetIcon(HostWindow* window, const uint8_t* rgba, int32_t width, int32_t height);
// The frame around the client area (the caption is in the top), all 0 and
// false while the window system does not tell.
bool HostWindow_GetBorderSizes(const HostWindow* window, int32_t* top, int32_t* left, int32_t* bottom, int32_t* right);
// The limits of resizing by the user, as client sizes; 0 is no limit.
void HostWindow_SetSizeLimits(HostWindow* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                              int32_t maxHeight);
// Shows the window above every other and gives it the input focus.
void HostWindow_BringToFront(HostWindow* window);
void HostWindow_Minimize(HostWindow* window);
// Back from the minimised state (nothing otherwise).
void HostWindow_RestoreIfMinimized(HostWindow* window);
// Whether the window holds the keyboard focus.
bool HostWindow_HasKeyboardFocus(const HostWindow* window);
// Whether anyone can see the window: it exists and its driver shows windows
// (not the offscreen or dummy driver). Tests pose as a seen window on the
// offscreen driver (false: the driver decides again).
bool HostWindow_IsSeen(const HostWindow* window);
void HostWindow_PoseAsSeen(bool seen);
// Moves the cursor to a client position of the window.
void HostWindow_WarpMouse(HostWindow* window, int32_t x, int32_t y);
// The window system's own handles: the window and the GL context.
void* HostWindow_NativeHandle(const HostWindow* window);
void* HostWindow_ContextHandle(const HostWindow* window);
// Keeps the mouse reporting to the window while it is outside (capture), or
// lets it go. HostWindow_MouseCaptured tells what was asked last, even where
// the window system cannot capture (the offscreen driver).
void HostWindow_CaptureMouse(bool capture);
bool HostWindow_MouseCaptured();
void HostWindow_Swap(HostWindow* window);
// 0 no sync, 1 every vertical blank; changed only when it differs.
void HostWindow_SetSwapInterval(HostWindow* window, int32_t interval);
// Refresh rate of the window's display in Hz (0 when unknown) and that display's index.
int32_t HostWindow_GetRefreshRate(const HostWindow* window);
int32_t HostWindow_GetDisplayIndex(const HostWindow* window);
// The entry point of a GL function of the current context.
void* HostWindow_GetProcAddress(const char* name);

// A run that needs no screen: unless a video driver was asked for by name
// (SDL_VIDEODRIVER), windows are made by the offscreen driver.
void HostWindow_PreferOffscreen();

// The desktop size of the first display; false when it cannot be read (also
// before the video system has started).
bool Host_GetScreenSize(int32_t* width, int32_t* height);
// True when a real display is attached (not the offscreen or dummy driver).
bool Host_HasDisplay();
// True when the video system started on a driver that shows nothing
// (offscreen or dummy) that nobody asked for, by SDL_VIDEODRIVER or through
// HostWindow_PreferOffscreen: no display could be reached, and a window
// would be seen by no one.
bool HostWindow_UnseenByChance();
// A modal message box with an OK button; returns false when none could be shown.
bool Host_ShowMessageBox(const char* title, const char* text);
// The error dialog: the text with Abort and, when offered, Ignore. Copy puts
// the text on the clipboard and Clear empties it, each showing the dialog
// again. 1 for Abort, 0 for Ignore, -1 when no dialog could be shown.
int32_t Host_ShowErrorDialog(const char* title, const char* text, bool showIgnore);
