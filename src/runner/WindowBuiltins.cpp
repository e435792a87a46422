/*
 * Adapters that expose the window, display, input, view and clipboard functions to game code. Each
 * handler reads its arguments through BuiltinArgs and calls one runner or host function, writing
 * any answer as a real, bool, string, array or pointer. Window features this platform lacks share
 * two handlers that change nothing or answer 0. The rows form four tables, and each Init function
 * adds one of them. Window_VisibleRects clips a rectangle against each display for
 * window_get_visible_rects.
 */
#include "runner/WindowBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Timing.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/WindowViews.h"
#include "host/HostDesktop.h"
#include "host/HostInput.h"
#include "host/HostWindow.h"
#include "input/IO.h"
#include "runner/MainWindow.h"
#include "runner/Window.h"
#include "world/ViewUpdate.h"

#include <string>

// Eight numbers per display. With displays 0,0-1920,1080 and 1920,0-3840,1080, the rectangle
// 1800,100-2000,300 gives 1800,100,1920,300 then 0,0,1920,1080 for the first display. The second
// gives 1920,100,2000,300 then 1920,0,3840,1080.
std::vector<double> Window_VisibleRects(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    std::vector<double> numbers;
    std::vector<HostRect> outputs;
    // An empty vector when the displays cannot be listed; the builtin then returns an empty array.
    if (!HostDesktop_GetDisplayRects(&outputs)) return numbers;
    for (const HostRect& o : outputs) {
        // The comparisons are strict, so a rectangle that only touches a display's edge (x2 equal
        // to its left) counts as no overlap and gets four zeros.
        const bool overlap = x2 > o.left && x1 < o.right && y2 > o.top && y1 < o.bottom;
        if (overlap) {
            numbers.insert(numbers.end(),
                           {double(x1 > o.left ? x1 : o.left), double(y1 > o.top ? y1 : o.top),
                            double(x2 < o.right ? x2 : o.right), double(y2 < o.bottom ? y2 : o.bottom)});
        } else {
            numbers.insert(numbers.end(), {0.0, 0.0, 0.0, 0.0});
        }
        numbers.insert(numbers.end(), {double(o.left), double(o.top), double(o.right), double(o.bottom)});
    }
    return numbers;
}

namespace {

// ---------------------------------------------------------------- display

KILN_BUILTIN(display_get_width) { Result_SetReal(result, GR_D3D_GetScreenWidth()); }
KILN_BUILTIN(display_get_height) { Result_SetReal(result, GR_D3D_GetScreenHeight()); }
KILN_BUILTIN(display_get_frequency) { Result_SetReal(result, GR_D3D_GetRefreshRate()); }
// This platform has one orientation.
KILN_BUILTIN(display_get_orientation) { Result_SetReal(result, 0.0); }

KILN_BUILTIN(display_reset)
{
    BuiltinArgs a(argc, args, 2);
    Display_Reset(a.Int(0), a.Bool(1));
}

KILN_BUILTIN(display_mouse_get_x)
{
    int32_t x = 0, y = 0;
    HostInput_GetCursorScreenPos(&x, &y);
    Result_SetReal(result, x);
}

KILN_BUILTIN(display_mouse_get_y)
{
    int32_t x = 0, y = 0;
    HostInput_GetCursorScreenPos(&x, &y);
    Result_SetReal(result, y);
}

KILN_BUILTIN(display_mouse_set)
{
    BuiltinArgs a(argc, args, 2);
    Display_SetMouse(a.Int(0), a.Int(1));
}

// Answers 0 and changes nothing.
KILN_BUILTIN(display_set_ui_visibility) { Result_SetReal(result, 0.0); }

KILN_BUILTIN(display_set_timing_method)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetTimingMethod(a.Int(0));
}

KILN_BUILTIN(display_get_timing_method) { Result_SetReal(result, Window_GetTimingMethod()); }

KILN_BUILTIN(display_set_sleep_margin)
{
    BuiltinArgs a(argc, args, 1);
    // Stored as given, with no range check.
    g_SleepMargin = a.Int(0);
}

KILN_BUILTIN(display_get_sleep_margin) { Result_SetReal(result, g_SleepMargin); }

// ---------------------------------------------------------------- window

// Builtins of window features this platform's window does not have: they
// take their arguments and change nothing.
KILN_BUILTIN(window_no_effect) {}
// The answer of the get builtins whose matching set builtins are window_no_effect.
KILN_BUILTIN(window_zero) { Result_SetReal(result, 0.0); }

// Always true, matching window_set_visible, which has no effect.
KILN_BUILTIN(window_get_visible) { Result_SetBool(result, true); }

KILN_BUILTIN(window_set_fullscreen)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetFullscreen(a.Bool(0));
}

KILN_BUILTIN(window_get_fullscreen) { Result_SetBool(result, Window_GetFullscreen()); }

KILN_BUILTIN(window_set_caption)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetCaption(a.Text(0));
}

KILN_BUILTIN(window_get_caption) { Result_SetString(result, Window_GetCaption()); }

KILN_BUILTIN(window_set_cursor)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetCursor(a.Int(0));
}

KILN_BUILTIN(window_get_cursor) { Result_SetReal(result, Window_GetCursor()); }

KILN_BUILTIN(window_set_colour)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetColour(a.Uint32(0));
}

KILN_BUILTIN(window_get_colour) { Result_SetReal(result, Window_GetColour()); }

// One instance per limit, so the four limit rows share one body.
template <WindowSizeLimit kLimit>
KILN_BUILTIN(window_set_limit)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetSizeLimit(kLimit, a.Int(0));
}

KILN_BUILTIN(window_set_position)
{
    BuiltinArgs a(argc, args, 2);
    Window_SetPosition(a.Int(0), a.Int(1));
}

KILN_BUILTIN(window_set_size)
{
    BuiltinArgs a(argc, args, 2);
    Window_SetSize(a.Int(0), a.Int(1));
}

KILN_BUILTIN(window_set_rectangle)
{
    BuiltinArgs a(argc, args, 4);
    Window_SetRectangle(a.Int(0), a.Int(1), a.Int(2), a.Int(3));
}

KILN_BUILTIN(window_center) { Window_Center(); }
KILN_BUILTIN(window_get_x) { Result_SetReal(result, Window_GetX()); }
KILN_BUILTIN(window_get_y) { Result_SetReal(result, Window_GetY()); }
KILN_BUILTIN(window_get_width) { Result_SetReal(result, Window_GetClientWidth()); }
KILN_BUILTIN(window_get_height) { Result_SetReal(result, Window_GetClientHeight()); }

KILN_BUILTIN(window_get_visible_rects)
{
    BuiltinArgs a(argc, args, 4);
    const std::vector<double> numbers = Window_VisibleRects(a.Int(0), a.Int(1), a.Int(2), a.Int(3));
    RValue array;
    // The array starts empty. It is filled only when there are numbers and Grow succeeds;
    // otherwise game code gets an empty array.
    Array_CreateReals(&array, 0);
    if (!numbers.empty() && array.arr->Grow(int64_t(numbers.size())))
        for (size_t i = 0; i < numbers.size(); ++i)
            array.arr->items[i] = RValue_Real(numbers[i]);
    Result_Set(result, array);
}

// Device 0's position in the window, as the input module read it.
KILN_BUILTIN(window_mouse_get_x) { Result_SetReal(result, IO_GetDeviceRawX(0)); }
KILN_BUILTIN(window_mouse_get_y) { Result_SetReal(result, IO_GetDeviceRawY(0)); }

KILN_BUILTIN(window_mouse_set)
{
    BuiltinArgs a(argc, args, 2);
    Window_SetMousePos(a.Int(0), a.Int(1));
}

// Device 0 through port n: its window position when the port maps nothing.
void MouseThroughPort(int32_t port, int32_t* x, int32_t* y)
{
    *x = IO_GetDeviceRawX(0);
    *y = IO_GetDeviceRawY(0);
    // The window position is converted to float for the view mapping, which writes the room
    // position into x and y.
    WindowView_MapToRoom(port, float(*x), float(*y), x, y);
}

KILN_BUILTIN(window_view_mouse_get_x)
{
    BuiltinArgs a(argc, args, 1);
    int32_t x = 0, y = 0;
    MouseThroughPort(a.Int(0), &x, &y);
    Result_SetReal(result, x);
}

KILN_BUILTIN(window_view_mouse_get_y)
{
    BuiltinArgs a(argc, args, 1);
    int32_t x = 0, y = 0;
    MouseThroughPort(a.Int(0), &x, &y);
    Result_SetReal(result, y);
}

// Device 0's position in the room, as the view update mapped it.
KILN_BUILTIN(window_views_mouse_get_x) { Result_SetReal(result, Mouse_GetRoomX(0)); }
KILN_BUILTIN(window_views_mouse_get_y) { Result_SetReal(result, Mouse_GetRoomY(0)); }

// The native handles are returned as pointer values.
KILN_BUILTIN(window_handle) { Result_Set(result, RValue_Ptr(HostWindow_NativeHandle(g_MainWindow))); }
KILN_BUILTIN(window_device) { Result_Set(result, RValue_Ptr(HostWindow_ContextHandle(g_MainWindow))); }

// ---------------------------------------------------------------- clipboard

KILN_BUILTIN(clipboard_has_text) { Result_SetBool(result, HostClipboard_HasText()); }

KILN_BUILTIN(clipboard_get_text) { Result_SetString(result, HostClipboard_GetText().c_str()); }

KILN_BUILTIN(clipboard_set_text)
{
    BuiltinArgs a(argc, args, 1);
    HostClipboard_SetText(a.Text(0));
}

// The display rows of the graphics registration list.
const BuiltinRow kDisplayBuiltins[] = {
    {"display_get_width", display_get_width, 0},
    {"display_get_height", display_get_height, 0},
    {"display_get_frequency", display_get_frequency, 0},
    {"display_get_orientation", display_get_orientation, 0},
    {"display_reset", display_reset, 2},
    {"display_mouse_get_x", display_mouse_get_x, 0},
    {"display_mouse_get_y", display_mouse_get_y, 0},
    {"display_mouse_set", display_mouse_set, 2},
};

// The color and colour spellings share a handler, and every feature the window lacks maps to
// window_no_effect or window_zero.
const BuiltinRow kWindowBuiltins[] = {
    {"display_set_ui_visibility", display_set_ui_visibility, 1},
    {"display_set_timing_method", display_set_timing_method, 1},
    {"display_get_timing_method", display_get_timing_method, 0},
    {"display_set_sleep_margin", display_set_sleep_margin, 1},
    {"display_get_sleep_margin", display_get_sleep_margin, 0},
    {"window_set_visible", window_no_effect, 1},
    {"window_get_visible", window_get_visible, 0},
    {"window_set_fullscreen", window_set_fullscreen, 1},
    {"window_get_fullscreen", window_get_fullscreen, 0},
    {"window_set_showborder", window_no_effect, 1},
    {"window_get_showborder", window_zero, 0},
    {"window_set_showicons", window_no_effect, 1},
    {"window_get_showicons", window_zero, 0},
    {"window_set_stayontop", window_no_effect, 1},
    {"window_get_stayontop", window_zero, 0},
    {"window_set_sizeable", window_no_effect, 1},
    {"window_get_sizeable", window_zero, 0},
    {"window_set_caption", window_set_caption, 1},
    {"window_get_caption", window_get_caption, 0},
    {"window_set_cursor", window_set_cursor, 1},
    {"window_get_cursor", window_get_cursor, 0},
    {"window_set_color", window_set_colour, 1},
    {"window_set_colour", window_set_colour, 1},
    {"window_get_color", window_get_colour, 0},
    {"window_get_colour", window_get_colour, 0},
    {"window_set_min_width", window_set_limit<WINDOW_MIN_WIDTH>, 1},
    {"window_set_max_width", window_set_limit<WINDOW_MAX_WIDTH>, 1},
    {"window_set_min_height", window_set_limit<WINDOW_MIN_HEIGHT>, 1},
    {"window_set_max_height", window_set_limit<WINDOW_MAX_HEIGHT>, 1},
    {"window_set_position", window_set_position, 2},
    {"window_set_size", window_set_size, 2},
    {"window_set_rectangle", window_set_rectangle, 4},
    {"window_center", window_center, 0},
    {"window_default", window_no_effect, 0},
    {"window_get_x", window_get_x, 0},
    {"window_get_y", window_get_y, 0},
    {"window_get_width", window_get_width, 0},
    {"window_get_height", window_get_height, 0},
    {"window_get_visible_rects", window_get_visible_rects, 4},
    {"window_mouse_get_x", window_mouse_get_x, 0},
    {"window_mouse_get_y", window_mouse_get_y, 0},
    {"window_mouse_set", window_mouse_set, 2},
    {"window_view_mouse_get_x", window_view_mouse_get_x, 1},
    {"window_view_mouse_get_y", window_view_mouse_get_y, 1},
    {"window_view_mouse_set", window_no_effect, 3},
    {"window_views_mouse_get_x", window_views_mouse_get_x, 0},
    {"window_views_mouse_get_y", window_views_mouse_get_y, 0},
    {"window_views_mouse_set", window_no_effect, 2},
};

// The window handle rows of the misc list.
const BuiltinRow kWindowHandleBuiltins[] = {
    {"window_handle", window_handle, 0},
    {"window_device", window_device, 0},
};

// The clipboard rows of the misc list.
const BuiltinRow kClipboardBuiltins[] = {
    {"clipboard_has_text", clipboard_has_text, 0},
    {"clipboard_set_text", clipboard_set_text, 1},
    {"clipboard_get_text", clipboard_get_text, 0},
};

}  // namespace

// Each Init adds one whole table in row order.
void InitDisplayFunctions() { Builtin_AddRows(kDisplayBuiltins); }
void InitWindowFunctions() { Builtin_AddRows(kWindowBuiltins); }
void InitWindowHandleFunctions() { Builtin_AddRows(kWindowHandleBuiltins); }
void InitClipboardFunctions() { Builtin_AddRows(kClipboardBuiltins); }
