/*
 * Implements the keyboard and mouse query builtins, key mapping, injected keys, Num Lock and the
 * clearing builtins, and registers them from three row tables. The query builtins are template
 * instances over one IO query each. They share CheckKey and CheckButton, which turn the special
 * codes into a scan over every key or button. Clearing builtins first pump waiting window messages
 * through Input_Services, then clear IO state. The per-device mouse builtins stay out of the
 * tables and are exported as plain functions.
 */
#include "input/InteractionBuiltins.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "host/HostInput.h"
#include "input/GestureSettings.h"
#include "input/IO.h"
#include "input/InputServices.h"

namespace {

// Kept for the game; nothing in the runner consults it.
struct InteractionBuiltinsState {
    // Set only by device_mouse_dbclick_enable, and written to the state dump.
    bool doubleClickEnabled = true;
};
InteractionBuiltinsState s_state;
KILN_STATE_TYPE(InteractionBuiltinsState, doubleClickEnabled)

using KeyQuery = bool (*)(int32_t key);
using ButtonQuery = bool (*)(int32_t button, int32_t device);

// Key 0: no key at all; key 1: any key; the scans cover every code, 0 and 1
// included.
bool CheckKey(int32_t key, KeyQuery query)
{
    // Key 0 is true when no code reports the state, and key 1 when any code does. For example,
    // with only key 65 down, keyboard_check(1) is true and keyboard_check(0) is false. The scan
    // stops at the first hit.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k)
            any = query(k);
        return key == 0 ? !any : any;
    }
    return query(key);
}

// Button 0: no button; -1: any button.
bool CheckButton(int32_t device, int32_t button, ButtonQuery query)
{
    // Devices outside [0, IO_DEVICE_COUNT) answer false without calling the query.
    if (device < 0 || device >= IO_DEVICE_COUNT) return false;
    if (button == 0 || button == -1) {
        bool any = false;
        // Buttons are numbered from 1, so the scan runs from 1 to IO_BUTTON_COUNT.
        for (int32_t b = 1; b <= IO_BUTTON_COUNT && !any; ++b)
            any = query(b, device);
        return button == 0 ? !any : any;
    }
    return query(button, device);
}

// Window messages already waiting are handled first, so that a release that
// happened before the call cannot arrive after it as a stale one.
void HandleWaitingMessages() { Input_Services().processMessages(); }

// One handler per query function, fixed at compile time, so each table row selects its query
// through the template argument.
template <KeyQuery Q>
KILN_BUILTIN(KeyCheckBuiltin)
{
    Result_SetBool(result, CheckKey(BuiltinArgs(argc, args, 1).Int(0), Q));
}

template <ButtonQuery Q>
KILN_BUILTIN(MouseCheckBuiltin)
{
    // The mouse_* forms always ask about device 0.
    Result_SetBool(result, CheckButton(0, BuiltinArgs(argc, args, 1).Int(0), Q));
}

template <ButtonQuery Q>
KILN_BUILTIN(DeviceCheckBuiltin)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t device = a.Int(0);
    Result_SetBool(result, CheckButton(device, a.Int(1), Q));
}

KILN_BUILTIN(keyboard_check_direct)
{
    const int32_t key = BuiltinArgs(argc, args, 1).Int(0);
    bool down = false;
    // Key 1 scans host codes 8 through 254 through HostInput_KeyDown rather than the IO step
    // queries. Any other code, 0 included, is a single host query.
    if (key == 1) {
        for (int32_t k = 8; k <= 254 && !down; ++k)
            down = HostInput_KeyDown(k);
    } else {
        down = HostInput_KeyDown(key);
    }
    Result_SetBool(result, down);
}

// Both wheel builtins read device 0.
KILN_BUILTIN(mouse_wheel_up) { Result_SetBool(result, IO_WheelUp(0)); }
KILN_BUILTIN(mouse_wheel_down) { Result_SetBool(result, IO_WheelDown(0)); }

KILN_BUILTIN(keyboard_clear)
{
    const int32_t key = BuiltinArgs(argc, args, 1).Int(0);
    // Waiting messages are handled before the clear, so a pending event for this key is consumed
    // rather than reappearing afterwards.
    HandleWaitingMessages();
    IO_ClearKey(key);
}

KILN_BUILTIN(mouse_clear)
{
    const int32_t button = BuiltinArgs(argc, args, 1).Int(0);
    HandleWaitingMessages();
    // -1 clears every button of device 0 from 1 to IO_BUTTON_COUNT; any other value, 0 included,
    // goes to IO_ClearButton as given.
    if (button == -1) {
        for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b)
            IO_ClearButton(b, 0);
    } else {
        IO_ClearButton(button, 0);
    }
}

KILN_BUILTIN(io_clear)
{
    HandleWaitingMessages();
    IO_Clear();
}

KILN_BUILTIN(keyboard_set_map)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t key = a.Int(0);
    IO_SetKeyMap(key, a.Int(1));
}

KILN_BUILTIN(keyboard_get_map) { Result_SetReal(result, IO_MapKey(BuiltinArgs(argc, args, 1).Int(0))); }
KILN_BUILTIN(keyboard_unset_map) { IO_ResetKeyMap(); }

KILN_BUILTIN(keyboard_get_numlock) { Result_SetBool(result, HostInput_GetNumLock()); }

// Num Lock is toggled by injecting a press and a release of its key, and only when the requested
// state differs, because injecting when they already match would flip it away.
KILN_BUILTIN(keyboard_set_numlock)
{
    const bool on = BuiltinArgs(argc, args, 1).Bool(0);
    if (on == HostInput_GetNumLock()) return;
    HostInput_InjectKey(HOST_VK_NUMLOCK, true);
    HostInput_InjectKey(HOST_VK_NUMLOCK, false);
}

// Injects a host key event for the given code: a press here, a release in the next builtin.
KILN_BUILTIN(keyboard_key_press) { HostInput_InjectKey(BuiltinArgs(argc, args, 1).Int(0), true); }
KILN_BUILTIN(keyboard_key_release) { HostInput_InjectKey(BuiltinArgs(argc, args, 1).Int(0), false); }

// The on-screen keyboard of touch devices: there is none here.
KILN_BUILTIN(keyboard_virtual_show) {}
// These accept their arguments and return nothing; they are registered only under the newer rules.
KILN_BUILTIN(keyboard_virtual_hide) {}
KILN_BUILTIN(keyboard_virtual_status) {}
KILN_BUILTIN(keyboard_virtual_height) {}
KILN_BUILTIN(browser_input_capture) {}

// Registered with no argument but reading one: a call without it keeps the flag.
KILN_BUILTIN(device_mouse_dbclick_enable)
{
    // A call without the argument leaves the flag as it was.
    if (argc >= 1) s_state.doubleClickEnabled = BuiltinArgs(argc, args, 1).Bool(0);
}

// Rows register in this order, and the number in each row is the argument count handed to
// Builtin_AddRows.
const BuiltinRow kInteractionBuiltins[] = {
    {"keyboard_get_numlock", keyboard_get_numlock, 0},
    {"keyboard_set_numlock", keyboard_set_numlock, 1},
    {"keyboard_key_press", keyboard_key_press, 1},
    {"keyboard_key_release", keyboard_key_release, 1},
    {"keyboard_set_map", keyboard_set_map, 2},
    {"keyboard_get_map", keyboard_get_map, 1},
    {"keyboard_unset_map", keyboard_unset_map, 0},
    {"keyboard_check", KeyCheckBuiltin<IO_Key_Down>, 1},
    {"keyboard_check_pressed", KeyCheckBuiltin<IO_Key_Pressed>, 1},
    {"keyboard_check_released", KeyCheckBuiltin<IO_Key_Released>, 1},
    {"keyboard_check_direct", keyboard_check_direct, 1},
    {"mouse_check_button", MouseCheckBuiltin<IO_Button_Down>, 1},
    {"mouse_check_button_pressed", MouseCheckBuiltin<IO_Button_Pressed>, 1},
    {"mouse_check_button_released", MouseCheckBuiltin<IO_Button_Released>, 1},
    {"mouse_wheel_up", mouse_wheel_up, 0},
    {"mouse_wheel_down", mouse_wheel_down, 0},
};

// Added only when g_NewerRules is set. keyboard_virtual_show is listed with four arguments,
// although its handler reads none.
const BuiltinRow kVirtualKeyboardBuiltins[] = {
    {"keyboard_virtual_show", keyboard_virtual_show, 4},
    {"keyboard_virtual_hide", keyboard_virtual_hide, 0},
    {"keyboard_virtual_status", keyboard_virtual_status, 0},
    {"keyboard_virtual_height", keyboard_virtual_height, 0},
};

const BuiltinRow kClearingBuiltins[] = {
    {"keyboard_clear", keyboard_clear, 1},
    {"mouse_clear", mouse_clear, 1},
    {"io_clear", io_clear, 0},
    {"device_mouse_dbclick_enable", device_mouse_dbclick_enable, 0},
    {"browser_input_capture", browser_input_capture, 1},
};

}  // namespace

// These wrappers give the device check template instances plain external names, which the platform
// module's registration uses.
void device_mouse_check_button(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    DeviceCheckBuiltin<IO_Button_Down>(result, self, other, argc, args);
}

void device_mouse_check_button_pressed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    DeviceCheckBuiltin<IO_Button_Pressed>(result, self, other, argc, args);
}

void device_mouse_check_button_released(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    DeviceCheckBuiltin<IO_Button_Released>(result, self, other, argc, args);
}

KILN_BUILTIN(device_mouse_x) { Result_SetReal(result, Input_Services().mouseRoomX(BuiltinArgs(argc, args, 1).Int(0))); }
KILN_BUILTIN(device_mouse_y) { Result_SetReal(result, Input_Services().mouseRoomY(BuiltinArgs(argc, args, 1).Int(0))); }

// The virtual keyboard rows and the gesture builtins depend on g_NewerRules. The rest always
// register, with the interaction rows before the clearing rows.
void InitKeyboardMouseFunctions()
{
    Builtin_AddRows(kInteractionBuiltins);
    if (g_NewerRules) Builtin_AddRows(kVirtualKeyboardBuiltins);
    Builtin_AddRows(kClearingBuiltins);
    if (g_NewerRules) InitGestureFunctions();
}

void InteractionBuiltins_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
