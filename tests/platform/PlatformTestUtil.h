// The platform tests' world: the file sandbox of the file tests (a bundle
// and a save area in scratch directories) with the platform module's
// builtins registered, and its call helpers.
#pragma once
#include "data/FileTestUtil.h"
#include "platform/PlatformHandlers.h"

namespace platformtest {

using filetest::Arg;
using valuetest::Owned;

// The rows the tests call, under the names the module's registration gives
// them.
inline void RegisterPlatformRows()
{
    using namespace platform;
    static const BuiltinRow kRows[] = {
        {"os_is_paused", os_is_paused, 0},
        {"window_has_focus", window_has_focus, 0},
        {"get_timer", get_timer, 0},
        {"display_get_dpi_x", display_get_dpi_x, 0},
        {"display_get_dpi_y", display_get_dpi_y, 0},
        {"os_get_language", os_get_language, 0},
        {"os_get_region", os_get_region, 0},
        {"os_get_config", os_get_config, 0},
        {"os_is_network_connected", os_is_network_connected, 0},
        {"device_get_tilt_x", device_get_tilt_x, 0},
        {"device_is_keypad_open", device_is_keypad_open, 0},
        {"device_mouse_raw_x", device_mouse_raw_x, 1},
        {"Vanta_MouseYRaw", device_mouse_raw_y, 1},
        {"device_mouse_x_to_gui", device_mouse_x_to_gui, 1},
        {"device_mouse_y_to_gui", device_mouse_y_to_gui, 1},
        {"display_get_gui_width", display_get_gui_width, 0},
        {"display_get_gui_height", display_get_gui_height, 0},
        {"display_set_gui_size", display_set_gui_size, 2},
        {"display_set_gui_maximise", display_set_gui_maximise, 2},
        {"display_set_gui_maximize", display_set_gui_maximise, 2},
        {"md5_string_utf8", md5_string_utf8, 1},
        {"md5_string_unicode", md5_string_unicode, 1},
        {"md5_file", md5_file, 1},
        {"sha1_string_utf8", sha1_string_utf8, 1},
        {"sha1_string_unicode", sha1_string_unicode, 1},
        {"sha1_file", sha1_file, 1},
        {"base64_encode", base64_encode, 1},
        {"base64_decode", base64_decode, 1},
        {"Vanta_OpenURL", url_open, 1},
        {"Vanta_OpenURL_ext", url_open_ext, 2},
        {"url_open", url_open, 1},
        {"url_open_ext", url_open_ext, 2},
        {"url_open_full", url_open_ext, 3},
        {"url_get_domain", url_get_domain, 1},
        {"os_get_info", os_get_info, 0},
    };
    Builtin_AddRows(kRows);
}

class PlatformTest : public filetest::FileBuiltinsTest {
protected:
    static void SetUpTestSuite()
    {
        filetest::FileBuiltinsTest::SetUpTestSuite();
        int id = -1;
        if (!Function_Find("md5_file", &id)) RegisterPlatformRows();
    }
};

}  // namespace platformtest
