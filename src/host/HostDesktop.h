// What the desktop offers around the window: the clipboard's text, the
// displays and their places on the desktop, the system's mouse cursors, and
// moving the cursor on the screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- clipboard (each starts the video system when needed) ----

// Whether the clipboard holds text.
bool HostClipboard_HasText();
// The clipboard's text as UTF-8; empty when it holds none.
std::string HostClipboard_GetText();
// Replaces the clipboard's content: an empty text empties it. False when
// the clipboard could not be written.
bool HostClipboard_SetText(const char* text);

// ---- displays ----

struct HostRect {
    int32_t left, top, right, bottom;
};

// Every display's rectangle on the desktop, in the system's order; false
// (and none) when the displays cannot be listed. Tests can replace the
// source; nullptr restores the machine's.
bool HostDesktop_GetDisplayRects(std::vector<HostRect>* rects);
using HostDisplaySource = bool (*)(std::vector<HostRect>* rects);
void HostDesktop_SetDisplaySource(HostDisplaySource source);

// Moves the cursor to a position on the desktop.
void HostDesktop_WarpMouse(int32_t x, int32_t y);

// ---- cursors ----

// The system cursor shapes, numbered as the window's cursor table.
enum HostCursorShape : int32_t {
    HOST_CURSOR_ARROW = 0,
    HOST_CURSOR_NONE = 1,
    HOST_CURSOR_CROSS = 2,
    HOST_CURSOR_IBEAM = 3,
    HOST_CURSOR_SIZE_NESW = 4,
    HOST_CURSOR_SIZE_NS = 5,
    HOST_CURSOR_SIZE_NWSE = 6,
    HOST_CURSOR_SIZE_WE = 7,
    HOST_CURSOR_UP_ARROW = 8,
    HOST_CURSOR_WAIT = 9,
    HOST_CURSOR_HAND = 10,
    HOST_CURSOR_NO = 11,
    HOST_CURSOR_APP_STARTING = 12,
    HOST_CURSOR_HELP = 13,
    HOST_CURSOR_SIZE_ALL = 14,
    HOST_CURSOR_NONE_2 = 15,
    HOST_CURSOR_COUNT = 16,
};

// Shows the shape over the window (the arrow for shapes the system lacks),
// or hides the cursor for the two empty slots.
void HostCursor_Show(int32_t shape);
// The shape shown last (HOST_CURSOR_ARROW before any), as asked even where
// the system has no cursors (the offscreen driver).
int32_t HostCursor_Current();
// Frees the cursors made (the video system is going).
void HostCursor_FreeAll();
