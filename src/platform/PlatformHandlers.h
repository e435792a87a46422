// The handlers of the platform module's builtins, for its registration
// (PlatformBuiltins.cpp) only: each file of the module defines its own and
// the registration binds them to their names in the table order.
#pragma once
#include "core/BuiltinArgs.h"

namespace platform {

// ---- operating-system and device queries (OSBuiltins.cpp) ----
KILN_BUILTIN(os_is_paused);
KILN_BUILTIN(window_has_focus);
KILN_BUILTIN(get_timer);
KILN_BUILTIN(display_get_dpi_x);
KILN_BUILTIN(display_get_dpi_y);
KILN_BUILTIN(os_get_language);
KILN_BUILTIN(os_get_region);
KILN_BUILTIN(os_get_config);
KILN_BUILTIN(os_is_network_connected);
KILN_BUILTIN(device_get_tilt_x);
KILN_BUILTIN(device_get_tilt_y);
KILN_BUILTIN(device_get_tilt_z);
KILN_BUILTIN(device_is_keypad_open);
KILN_BUILTIN(device_mouse_raw_x);
KILN_BUILTIN(device_mouse_raw_y);
KILN_BUILTIN(device_mouse_x_to_gui);
KILN_BUILTIN(device_mouse_y_to_gui);
KILN_BUILTIN(display_get_gui_width);
KILN_BUILTIN(display_get_gui_height);
KILN_BUILTIN(display_set_gui_size);
KILN_BUILTIN(display_set_gui_maximise);

// ---- hashes and Base64 (HashBuiltins.cpp) ----
KILN_BUILTIN(md5_string_utf8);
KILN_BUILTIN(md5_string_unicode);
KILN_BUILTIN(md5_file);
KILN_BUILTIN(sha1_string_utf8);
KILN_BUILTIN(sha1_string_unicode);
KILN_BUILTIN(sha1_file);
KILN_BUILTIN(base64_encode);
KILN_BUILTIN(base64_decode);

// ---- URL opening and system information (UrlBuiltins.cpp) ----
KILN_BUILTIN(url_open);
KILN_BUILTIN(url_open_ext);
KILN_BUILTIN(url_get_domain);
KILN_BUILTIN(os_get_info);

// ---- video playback (VideoBuiltins.cpp) ----
KILN_BUILTIN(video_open);
KILN_BUILTIN(video_close);
KILN_BUILTIN(video_draw);
KILN_BUILTIN(video_set_volume);
KILN_BUILTIN(video_pause);
KILN_BUILTIN(video_resume);
KILN_BUILTIN(video_enable_loop);
KILN_BUILTIN(video_seek_to);
KILN_BUILTIN(video_get_duration);
KILN_BUILTIN(video_get_position);
KILN_BUILTIN(video_get_status);
KILN_BUILTIN(video_get_format);
KILN_BUILTIN(video_is_looping);
KILN_BUILTIN(video_get_volume);

}  // namespace platform
