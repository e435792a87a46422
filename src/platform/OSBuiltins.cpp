// The builtins over the operating-system and device queries: pause, focus,
// timer, DPI, locale, configuration, network, tilt and keypad, the pointer
// devices' raw and GUI positions, and the GUI size.
#include "platform/PlatformHandlers.h"

#include "core/Timing.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsView.h"
#include "input/IO.h"
#include "platform/OS.h"

#include <cmath>

namespace {

constexpr int32_t kPointerDevices = 10;
constexpr double kNoOffset = 2147483648.0;

bool DeviceInRange(int32_t device) { return device >= 0 && device < kPointerDevices; }

// While the GUI layer is being drawn a new setting applies at once; otherwise
// the next GUI pass picks it up.
void ApplyGuiNowIfDrawing()
{
    if (GUI_IsDrawing()) GUI_UpdateTransform();
}

void DeviceToGui(RValue& result, RValue* args, int argc, bool y)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t device = a.Int(0);
    if (!DeviceInRange(device)) return;
    float gx = 0.0f, gy = 0.0f;
    Display_WindowToGUI(float(IO_GetDeviceRawX(device)), float(IO_GetDeviceRawY(device)), &gx, &gy);
    Result_SetReal(result, std::floor(y ? gy : gx));
}

}  // namespace

namespace platform {

KILN_BUILTIN(os_is_paused) { Result_SetReal(result, OS_IsPaused() ? 1.0 : 0.0); }
KILN_BUILTIN(window_has_focus) { Result_SetReal(result, OS_WindowHasFocus() ? 1.0 : 0.0); }
KILN_BUILTIN(get_timer) { Result_SetReal(result, double(Timing_Time())); }
KILN_BUILTIN(display_get_dpi_x) { Result_SetReal(result, Display_GetDpiX()); }
KILN_BUILTIN(display_get_dpi_y) { Result_SetReal(result, Display_GetDpiY()); }
KILN_BUILTIN(os_get_language) { Result_SetString(result, OS_GetLanguage()); }
KILN_BUILTIN(os_get_region) { Result_SetString(result, OS_GetRegion().c_str()); }
KILN_BUILTIN(os_get_config) { Result_SetString(result, OS_ConfigName()); }

// The attempt flag is optional (true without it).
KILN_BUILTIN(os_is_network_connected)
{
    const bool attempt = argc > 0 ? VTGetBool(args, 0) : true;
    Result_SetReal(result, OS_IsNetworkConnected(attempt) ? 1.0 : 0.0);
}

KILN_BUILTIN(device_get_tilt_x) { Result_SetReal(result, OS_GetTilt(0)); }
KILN_BUILTIN(device_get_tilt_y) { Result_SetReal(result, OS_GetTilt(1)); }
KILN_BUILTIN(device_get_tilt_z) { Result_SetReal(result, OS_GetTilt(2)); }
KILN_BUILTIN(device_is_keypad_open) { Result_SetReal(result, OS_IsKeypadOpen() ? 1.0 : 0.0); }

KILN_BUILTIN(device_mouse_raw_x)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t device = a.Int(0);
    Result_SetReal(result, DeviceInRange(device) ? IO_GetDeviceRawX(device) : 0);
}

KILN_BUILTIN(device_mouse_raw_y)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t device = a.Int(0);
    Result_SetReal(result, DeviceInRange(device) ? IO_GetDeviceRawY(device) : 0);
}

// Out of range, the result stays undefined.
KILN_BUILTIN(device_mouse_x_to_gui) { DeviceToGui(result, args, argc, false); }
KILN_BUILTIN(device_mouse_y_to_gui) { DeviceToGui(result, args, argc, true); }

KILN_BUILTIN(display_get_gui_width)
{
    int32_t w = 0, h = 0, appW = 0, appH = 0;
    GUI_GetSize(&w, &h);
    GR_GetAppSurfaceSize(&appW, &appH);
    Result_SetReal(result, w >= 0 ? w : appW);
}

KILN_BUILTIN(display_get_gui_height)
{
    int32_t w = 0, h = 0, appW = 0, appH = 0;
    GUI_GetSize(&w, &h);
    GR_GetAppSurfaceSize(&appW, &appH);
    Result_SetReal(result, h >= 0 ? h : appH);
}

KILN_BUILTIN(display_set_gui_size)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t width = a.Int(0), height = a.Int(1);
    GUI_SetMaximise(false, 1.0f, 1.0f, kNoOffset, kNoOffset);
    GUI_SetSize(width, height);
    ApplyGuiNowIfDrawing();
    Result_SetReal(result, 0.0);
}

// Optional x scale, y scale, x offset, y offset. Exactly (-1, -1) keeps the
// defaults: scale 1 and no offsets.
KILN_BUILTIN(display_set_gui_maximise)
{
    float scale[2] = {1.0f, 1.0f};
    double offset[2] = {kNoOffset, kNoOffset};
    const bool defaults = argc == 2 && VTGetFloat(args, 0) == -1.0f && VTGetFloat(args, 1) == -1.0f;
    if (!defaults) {
        for (int i = 0; i < argc && i < 2; ++i)
            scale[i] = VTGetFloat(args, i);
        for (int i = 2; i < argc && i < 4; ++i)
            offset[i - 2] = VTGetFloat(args, i);
    }
    GUI_SetSize(-1, -1);
    GUI_SetMaximise(true, scale[0], scale[1], offset[0], offset[1]);
    ApplyGuiNowIfDrawing();
}

}  // namespace platform
