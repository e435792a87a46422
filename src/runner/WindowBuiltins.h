// The window, display and clipboard builtins: thin adapters over the main
// window (Window.h), the window views (graphics/WindowViews.h) and the
// desktop. Their rows sit in three registration lists: the graphics list
// (the display rows, then after two rows of the graphics module's own, the
// window rows), and the misc list (the window handles, and the clipboard).
#pragma once
#include <cstdint>
#include <vector>

// display_get_width .. display_mouse_set.
void InitDisplayFunctions();
// display_set_ui_visibility .. window_views_mouse_set.
void InitWindowFunctions();
// window_handle, window_device.
void InitWindowHandleFunctions();
// clipboard_has_text, clipboard_set_text, clipboard_get_text.
void InitClipboardFunctions();

// window_get_visible_rects: for every display, the part of the rectangle
// (x1, y1)-(x2, y2) on it (four zeros when none), then the display's own
// rectangle; empty when the displays cannot be listed.
std::vector<double> Window_VisibleRects(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
