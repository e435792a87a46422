// The main window as game code and the runner change it: its size and place,
// fullscreen, caption, background colour, cursor and resize limits, the mouse
// in it, and the display settings the frame loop reads (the display reset
// and the timing method). A new size or a fullscreen switch takes effect
// through a display reset that the frame loop runs once its countdown ends.
#pragma once
#include <cstdint>

// Back to the start of a run: empty caption, white background, the default
// cursor code, no resize limits, timing method 1.
void Window_ResetSettings();

// Unless fullscreen: the whole window centred on the screen.
void Window_Center();
// Unless fullscreen: the client area's top-left corner to (x, y) on the screen.
void Window_SetPosition(int32_t x, int32_t y);
// A new client size (each side at least 1, else nothing): requested of the
// display, which takes it at the next display reset; unless fullscreen, a
// reset is armed when the size differs from the client area's now.
void Window_SetSize(int32_t width, int32_t height);
// The place, then the size, kept where it is put: the reset neither centres
// the window nor resizes the display for it.
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void Window_SetFullscreen(bool fullscreen);
bool Window_GetFullscreen();

// The client area's size now; 0 when there is no window to read (the width
// also says so on the runner console).
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
// The client area's top-left corner on the screen.
int32_t Window_GetX();
int32_t Window_GetY();
// Moves the mouse to a client position, only while the window has focus.
void Window_SetMousePos(int32_t x, int32_t y);
// Whether the main window is the active one, for the game that freezes
// while inactive: a seen window while it has the focus; a window no one can
// see (headless, the offscreen driver) never gets the focus, so it counts
// as active, as does a run without a window.
bool Window_IsActive();

// UTF-8; null is empty.
void Window_SetCaption(const char* caption);
const char* Window_GetCaption();
// The background colour (0xBBGGRR), kept with an opaque alpha.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();

// Cursor codes: 0 the default arrow, -1 none, -2 to -22 the system's shapes.
// The slot of the cursor table a code selects; -1 for a code that changes no
// cursor (-20, and every code outside the table).
int32_t Window_CursorSlot(int32_t code);
// Stores the code; with the show-cursor option on, shows its shape.
void Window_SetCursor(int32_t code);
int32_t Window_GetCursor();
// The start's cursor: the arrow (code 0) when shown, else none (code -1).
void Window_InitCursor(bool show);

enum WindowSizeLimit : int32_t {
    WINDOW_MIN_WIDTH,
    WINDOW_MIN_HEIGHT,
    WINDOW_MAX_WIDTH,
    WINDOW_MAX_HEIGHT,
};
// A limit of resizing by the user (0 none).
void Window_SetSizeLimit(WindowSizeLimit limit, int32_t value);

// 1: with vertical sync the frame's wait may be left to the present; 0: the
// frame always waits. Other values are ignored.
void Window_SetTimingMethod(int32_t method);
int32_t Window_GetTimingMethod();

// display_reset: the multisample level and vertical sync, taken by a display
// reset in the next frame.
void Display_Reset(int32_t aaLevel, bool vsync);
// The cursor to a desktop position, only while the window has focus.
void Display_SetMouse(int32_t x, int32_t y);
