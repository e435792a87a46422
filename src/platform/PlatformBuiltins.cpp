// InitVantaFunctions and the handlers of the platform module that no other
// file of it owns: virtual keys, cloud saving, ratings, analytics, the
// application surface and a few constants of this platform.
#include "platform/PlatformBuiltins.h"

#include "core/Array.h"
#include "core/Console.h"
#include "data/AsyncRequest.h"
#include "graphics/FrameDraw.h"
#include "graphics/WindowViews.h"
#include "input/InputRecordBuiltins.h"
#include "input/InteractionBuiltins.h"
#include "input/VirtualKeys.h"
#include "platform/GameFiles.h"
#include "platform/OS.h"
#include "platform/PlatformHandlers.h"
#include "script/RuntimeError.h"
#include "script/VMFunctions.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- hooks
// What a serving platform does with the requests; nothing here.

void OS_RegisterFunctions() {}
// Empty hooks: the cloud, rating, analytics and power-save requests below end here with no effect,
// although the builtins still check their arguments and hand out ids.
void OS_CloudSave(const std::string&, const char*) {}
void OS_CloudSync() {}
void OS_LeaveRating(const char*, const char*, const char*, const char*) {}
void OS_AnalyticsEvent(const char*) {}
void OS_AnalyticsEventExt(const char*, const std::vector<std::pair<std::string, double>>&) {}
void OS_PowerSaveEnable(bool) {}

// Compares the value's kind alone, so only the string kind passes.
bool IsString(const RValue& v) { return v.Kind() == KIND_STRING; }

// ---------------------------------------------------------------- virtual keys

KILN_BUILTIN(virtual_key_add)
{
    BuiltinArgs a(argc, args, 5);
    // -1 is the answer when no slot is free; a slot that is found overwrites it with its handle.
    Result_SetReal(result, -1.0);
    VirtualKey* key = IO_AllocVirtualKey();
    if (key == nullptr) return;
    key->x1 = a.Int(0);
    key->y1 = a.Int(1);
    key->width = a.Int(2);
    key->height = a.Int(3);
    key->keyCode = a.Int(4);
    // The right and bottom edges derive from origin and size: x 10 and width 20 give x2 30.
    key->x2 = key->x1 + key->width;
    key->y2 = key->y1 + key->height;
    // Only the in-use bit is set, so a new key stays hidden until virtual_key_show.
    key->flags = VIRTUAL_KEY_IN_USE;
    key->reserved[0] = key->reserved[1] = 0;
    key->mouseButton = 0;
    // A handle is the slot index plus one: slot 0 gives handle 1, so no handle is ever 0.
    // KeyOfHandle subtracts the one again.
    Result_SetReal(result, double(key->index) + 1.0);
}

// The slot of a handle, or null after "Illegal virtual key handle".
VirtualKey* KeyOfHandle(int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Int(0) - 1;
    // Refuses a handle of 0 or below (negative index), an index at or past count, and a table not
    // yet made. For example, handle 3 with count 2 gives index 2 and is refused.
    if (g_VirtualKeysState.keys == nullptr || index < 0 || index >= g_VirtualKeysState.count) {
        RuntimeError_Text("Illegal virtual key handle");
        return nullptr;
    }
    return &g_VirtualKeysState.keys[index];
}

KILN_BUILTIN(virtual_key_delete)
{
    // Clearing all flags frees the slot and drops its shown bit in one step.
    if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags = 0;
}

KILN_BUILTIN(virtual_key_show)
{
    if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags |= VIRTUAL_KEY_SHOWN;
}

KILN_BUILTIN(virtual_key_hide)
{
    // Clears only the shown bit; the key stays in use and its handle stays within range.
    if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags &= int16_t(~VIRTUAL_KEY_SHOWN);
}

// ---------------------------------------------------------------- cloud

// The id the next asynchronous request will take; no request is made here,
// so none follows.
bool CloudArguments(int argc, RValue* args)
{
    // Takes exactly two arguments: the data (a file name or a string) and a text handed on to the
    // save hook.
    if (argc != 2) {
        RuntimeError_Text("Illegal argument count");
        return false;
    }
    if (!IsString(args[0]) && !IsString(args[1])) {
        RuntimeError_Text("Illegal argument type");
        return false;
    }
    return true;
}

// The whole file of the save area, else of the bundle; false after the
// console line when it is in neither place or cannot be read.
bool ReadCloudFile(const char* name, std::string* content)
{
    // Platform_FindGameFile chooses the file; an empty path means it exists in neither place.
    const std::string path = Platform_FindGameFile(name);
    if (path.empty()) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return false;
    }
    // Appends each chunk the reader hands over, so content ends up holding the whole file in
    // order, binary bytes included.
    auto take = [](void* context, const uint8_t* bytes, size_t count) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
    };
    if (!Platform_ReadFile(path, take, content)) {
        // This line names the resolved path, while the one above names the file as the game gave
        // it.
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return false;
    }
    return true;
}

KILN_BUILTIN(cloud_file_save)
{
    // 0 stays the answer whenever the arguments or the file are refused.
    Result_SetReal(result, 0.0);
    if (!CloudArguments(argc, args)) return;
    std::string content;
    if (!ReadCloudFile(VTGetString(args, 0), &content)) return;
    // The id comes from AsyncRequest_NextId before the hook is called, and it is what the game
    // receives.
    const int32_t id = AsyncRequest_NextId();
    OS_CloudSave(content, VTGetString(args, 1));
    Result_SetReal(result, id);
}

KILN_BUILTIN(cloud_string_save)
{
    Result_SetReal(result, 0.0);
    if (!CloudArguments(argc, args)) return;
    const int32_t id = AsyncRequest_NextId();
    // Here the first argument is the data itself, not a file name.
    OS_CloudSave(VTGetString(args, 0), VTGetString(args, 1));
    Result_SetReal(result, id);
}

KILN_BUILTIN(cloud_synchronise)
{
    // Takes no arguments and checks none; the answer is the id alone.
    const int32_t id = AsyncRequest_NextId();
    OS_CloudSync();
    Result_SetReal(result, id);
}

// ---------------------------------------------------------------- constants

KILN_BUILTIN(shop_leave_rating)
{
    BuiltinArgs a(argc, args, 4);
    // Four texts are read through BuiltinArgs and passed on unchanged.
    OS_LeaveRating(a.Text(0), a.Text(1), a.Text(2), a.Text(3));
}

// On this platform these return OS_GetDeviceType's -1 and OS_GetCPUDetails' 0.
KILN_BUILTIN(Vanta_GetDevice) { Result_SetReal(result, OS_GetDeviceType()); }
KILN_BUILTIN(Vanta_GetCPUDetails) { Result_SetReal(result, OS_GetCPUDetails()); }
// Game code here is compiled native code.
KILN_BUILTIN(code_is_compiled) { Result_SetReal(result, 1.0); }

KILN_BUILTIN(os_powersave_enable)
{
    BuiltinArgs a(argc, args, 1);
    OS_PowerSaveEnable(a.Bool(0));
}

// Locking allows only the current orientation; unlocking gives back the
// game's own options.
KILN_BUILTIN(os_lock_orientation)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, 0.0);
    // Any positive argument locks, while 0 or a negative one unlocks. Locking with
    // OS_GetOrientation's 0 passes true, false, false, false.
    if (a.Int(0) > 0) {
        const int32_t o = OS_GetOrientation();
        OS_SetAllowedOrientations(o == 0, o == 1, o == 2, o == 3);
    } else {
        bool allowed[4];
        // Unlocking hands back the options stored through OS_SetOrientationOptions, all four true
        // by default.
        OS_OrientationOptions(allowed);
        OS_SetAllowedOrientations(allowed[0], allowed[1], allowed[2], allowed[3]);
    }
}

// ---------------------------------------------------------------- analytics

KILN_BUILTIN(analytics_event)
{
    BuiltinArgs a(argc, args, 1);
    OS_AnalyticsEvent(a.Text(0));
}

// A name, then (string, real) pairs; an unpaired last argument is ignored.
// Any bad pair refuses the whole event.
KILN_BUILTIN(analytics_event_ext)
{
    BuiltinArgs a(argc, args, 1);
    const char* name = a.Text(0);
    // Pairs are counted from the arguments after the name: 4 arguments give (4 - 1) / 2 = 1 pair
    // and leave the fourth over, and 1 argument gives none.
    const int pairs = argc > 1 ? (argc - 1) / 2 : 0;
    std::vector<std::pair<std::string, double>> good;
    bool bad = false;
    for (int i = 0; i < pairs; ++i) {
        // Pair i takes its key at 1 + 2i and its value at 2 + 2i, so pair 0 uses arguments 1 and 2
        // and pair 1 uses 3 and 4.
        const RValue& key = args[1 + i * 2];
        const RValue& value = args[2 + i * 2];
        // The value must be of real kind exactly; a string holding digits marks the pair bad.
        if (key.Kind() == KIND_STRING && value.Kind() == KIND_REAL)
            good.emplace_back(VTGetString(args, 1 + i * 2), value.val);
        else
            bad = true;
    }
    // The loop finishes before this check, so one bad pair among good ones still sends nothing.
    if (bad) {
        RuntimeError_Text("malformed analytics parameter must be string, number pair");
        return;
    }
    // The list is empty only when there were no pairs, and the event then goes out plain.
    if (good.empty())
        OS_AnalyticsEvent(name);
    else
        OS_AnalyticsEventExt(name, good);
}

// ---------------------------------------------------------------- application surface

KILN_BUILTIN(application_surface_draw_enable)
{
    BuiltinArgs a(argc, args, 1);
    // Above 0.5 means on: 1 and 0.6 enable, while 0 and 0.4 disable.
    AppSurface_SetDrawEnabled(a.Real(0) > 0.5);
}

KILN_BUILTIN(application_surface_enable)
{
    BuiltinArgs a(argc, args, 1);
    AppSurface_SetEnabled(a.Real(0) > 0.5);
}

KILN_BUILTIN(application_surface_is_enabled) { Result_SetReal(result, AppSurface_IsEnabled() ? 1.0 : 0.0); }

KILN_BUILTIN(application_get_position)
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    RValue array = RValue_Undefined();
    // The array holds the edges in the order left, top, right, bottom, as Window_GetAppSurfaceRect
    // filled them.
    Array_CreateReals(&array, 4, double(left), double(top), double(right), double(bottom));
    Result_Set(result, array);
}

// Answers an empty string where Stub_Zero answers 0.
KILN_BUILTIN(extension_stubfunc_string) { Result_SetString(result, ""); }

// ---------------------------------------------------------------- the table

using namespace platform;

// Each handler is listed under its Vanta_ name and its plain name, with the same argument count.
const BuiltinRow kVirtualKeys[] = {
    {"Vanta_AddVirtualKey", virtual_key_add, 5},   {"Vanta_DeleteVirtualKey", virtual_key_delete, 1},
    {"Vanta_ShowVirtualKey", virtual_key_show, 1}, {"Vanta_HideVirtualKey", virtual_key_hide, 1},
    {"virtual_key_add", virtual_key_add, 5},       {"virtual_key_delete", virtual_key_delete, 1},
    {"virtual_key_show", virtual_key_show, 1},     {"virtual_key_hide", virtual_key_hide, 1},
};

// The _full forms share url_open_ext, which passes only the first argument on. url_get_domain's
// one argument is never read.
const BuiltinRow kCloudAndUrl[] = {
    {"cloud_file_save", cloud_file_save, 2},
    {"cloud_string_save", cloud_string_save, 2},
    {"cloud_synchronise", cloud_synchronise, 0},
    {"Vanta_OpenURL", url_open, 1},
    {"Vanta_OpenURL_ext", url_open_ext, 2},
    {"Vanta_OpenURL_full", url_open_ext, 3},
    {"url_open", url_open, 1},
    {"url_open_ext", url_open_ext, 2},
    {"url_open_full", url_open_ext, 3},
    {"url_get_domain", url_get_domain, 1},
};

// Stub_Zero answers the rows this platform does not serve. Both spellings of the maximise builtin
// share one handler.
const BuiltinRow kSystem[] = {
    {"shop_leave_rating", shop_leave_rating, 4},
    {"Vanta_GetTimer", get_timer, 0},
    {"Vanta_GetPlatform", Stub_Zero, 0},
    {"Vanta_GetDevice", Vanta_GetDevice, 0},
    {"Vanta_GetCPUDetails", Vanta_GetCPUDetails, 0},
    {"Vanta_GetConfig", os_get_config, 0},
    {"Vanta_GetSessionKey", Stub_Zero, 0},
    {"get_timer", get_timer, 0},
    {"os_get_config", os_get_config, 0},
    {"os_get_info", os_get_info, 0},
    {"os_get_language", os_get_language, 0},
    {"os_get_region", os_get_region, 0},
    {"os_request_permission", Stub_Zero, 1},
    {"os_check_permission", Stub_Zero, 1},
    {"code_is_compiled", code_is_compiled, 0},
    {"display_get_dpi_x", display_get_dpi_x, 0},
    {"display_get_dpi_y", display_get_dpi_y, 0},
    {"display_set_gui_size", display_set_gui_size, 2},
    {"display_get_gui_width", display_get_gui_width, 0},
    {"display_get_gui_height", display_get_gui_height, 0},
    {"display_set_gui_maximise", display_set_gui_maximise, 2},
    {"display_set_gui_maximize", display_set_gui_maximise, 2},
};

// The rows here draw their handlers from several files: the mouse checks, base64 and digest rows
// sit beside the device and OS queries.
const BuiltinRow kDevices[] = {
    {"Vanta_MouseCheckButton", device_mouse_check_button, 2},
    {"Vanta_MouseCheckButtonPressed", device_mouse_check_button_pressed, 2},
    {"Vanta_MouseCheckButtonReleased", device_mouse_check_button_released, 2},
    {"Vanta_MouseX", device_mouse_x, 1},
    {"Vanta_MouseY", device_mouse_y, 1},
    {"Vanta_MouseXRaw", device_mouse_raw_x, 1},
    {"Vanta_MouseYRaw", device_mouse_raw_y, 1},
    {"Vanta_GetTiltX", device_get_tilt_x, 0},
    {"Vanta_GetTiltY", device_get_tilt_y, 0},
    {"Vanta_GetTiltZ", device_get_tilt_z, 0},
    {"Vanta_IsKeypadOpen", device_is_keypad_open, 0},
    {"device_mouse_check_button", device_mouse_check_button, 2},
    {"device_mouse_check_button_pressed", device_mouse_check_button_pressed, 2},
    {"device_mouse_check_button_released", device_mouse_check_button_released, 2},
    {"device_mouse_x", device_mouse_x, 1},
    {"device_mouse_y", device_mouse_y, 1},
    {"device_mouse_raw_x", device_mouse_raw_x, 1},
    {"device_mouse_raw_y", device_mouse_raw_y, 1},
    {"device_mouse_x_to_gui", device_mouse_x_to_gui, 1},
    {"device_mouse_y_to_gui", device_mouse_y_to_gui, 1},
    {"device_get_tilt_x", device_get_tilt_x, 0},
    {"device_get_tilt_y", device_get_tilt_y, 0},
    {"device_get_tilt_z", device_get_tilt_z, 0},
    {"device_is_keypad_open", device_is_keypad_open, 0},
    {"os_is_paused", os_is_paused, 0},
    {"window_has_focus", window_has_focus, 0},
    {"base64_encode", base64_encode, 1},
    {"base64_decode", base64_decode, 1},
    {"md5_string_unicode", md5_string_unicode, 1},
    {"md5_string_utf8", md5_string_utf8, 1},
    {"md5_file", md5_file, 1},
    {"sha1_string_unicode", sha1_string_unicode, 1},
    {"sha1_string_utf8", sha1_string_utf8, 1},
    {"sha1_file", sha1_file, 1},
    {"os_is_network_connected", os_is_network_connected, 0},
    {"os_powersave_enable", os_powersave_enable, 1},
    {"os_lock_orientation", os_lock_orientation, 1},
    {"analytics_event", analytics_event, 1},
    {"analytics_event_ext", analytics_event_ext, -1},
};

// ksn_release_mode's row comes before these.
const BuiltinRow kApplication[] = {
    {"application_surface_draw_enable", application_surface_draw_enable, 1},
    {"application_get_position", application_get_position, 0},
    {"application_surface_enable", application_surface_enable, 1},
    {"application_surface_is_enabled", application_surface_is_enabled, 0},
    {"extension_stubfunc_real", Stub_Zero, 0},
    {"extension_stubfunc_string", extension_stubfunc_string, 0},
};

// Input recording is the input module's.
const BuiltinRow kInputRecording[] = {
    {"qbx_record_input_playback", qbx_record_input_playback, 1},
    {"qbx_save_input_playback", qbx_save_input_playback, 1},
    {"qbx_input_playback", qbx_input_playback, 1},
};

const BuiltinRow kVideo[] = {
    {"video_open", video_open, 1},
    {"video_close", video_close, 0},
    {"video_draw", video_draw, 0},
    {"video_set_volume", video_set_volume, 1},
    {"video_pause", video_pause, 0},
    {"video_resume", video_resume, 0},
    {"video_enable_loop", video_enable_loop, 1},
    {"video_seek_to", video_seek_to, 1},
    {"video_get_duration", video_get_duration, 0},
    {"video_get_position", video_get_position, 0},
    {"video_get_status", video_get_status, 0},
    {"video_get_format", video_get_format, 0},
    {"video_is_looping", video_is_looping, 0},
    {"video_get_volume", video_get_volume, 0},
};

// The release mode switches checks of the modules above this one, which
// offer its handler; without one the row is not available.
void AddReleaseModeRow(const BuiltinCatalogue& offered)
{
    // Only the handler is taken from the offered row; the count 1 and the final flag are fixed
    // here. Without an offer the name is still registered, but it routes to Builtin_NotAvailable.
    const BuiltinRow* row = offered.Find("ksn_release_mode");
    Function_Add("ksn_release_mode", row != nullptr ? row->handler : Builtin_NotAvailable, 1, true);
}

}  // namespace

void InitVantaFunctions(const BuiltinCatalogue& offered)
{
    // IAP functions come first and VM functions last; between them each table alternates with its
    // group of stub families.
    InitIAPFunctions();
    OS_RegisterFunctions();
    Builtin_AddRows(kVirtualKeys);
    Stubs_AddAchievements();
    Builtin_AddRows(kCloudAndUrl);
    Stubs_AddClickable();
    Builtin_AddRows(kSystem);
    Stubs_AddAchievementLoginStatus();
    Builtin_AddRows(kDevices);
    Stubs_AddWinphone();
    // Placed between the device rows and kApplication, where kApplication's comment expects it.
    AddReleaseModeRow(offered);
    Builtin_AddRows(kApplication);
    Stubs_AddMinusOneFamilies();
    Stubs_AddQbxMovie();
    Builtin_AddRows(kInputRecording);
    Stubs_AddPs5();
    Builtin_AddRows(kVideo);
    Stubs_AddSwitch();
    InitVMFunctions();
}
