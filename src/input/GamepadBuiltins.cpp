// The gamepad builtins' registration. Every row is bound to the shared
// Builtin_NotAvailable until the module that owns the builtins is built; their
// handlers replace it row by row, so the table indices of everything
// registered after them hold meanwhile.
#include "input/GamepadBuiltins.h"

#include "core/BuiltinArgs.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"

namespace {

const BuiltinRow kGamepadBuiltins[] = {
    {"gamepad_is_supported", Builtin_NotAvailable, 0},
    {"gamepad_get_device_count", Builtin_NotAvailable, 0},
    {"gamepad_is_connected", Builtin_NotAvailable, 1},
    {"gamepad_get_description", Builtin_NotAvailable, 1},
    {"gamepad_get_button_threshold", Builtin_NotAvailable, 1},
    {"gamepad_set_button_threshold", Builtin_NotAvailable, 2},
    {"gamepad_get_axis_deadzone", Builtin_NotAvailable, 1},
    {"gamepad_set_axis_deadzone", Builtin_NotAvailable, 2},
    {"gamepad_button_count", Builtin_NotAvailable, 1},
    {"gamepad_button_check", Builtin_NotAvailable, 2},
    {"gamepad_button_check_pressed", Builtin_NotAvailable, 2},
    {"gamepad_button_check_released", Builtin_NotAvailable, 2},
    {"gamepad_button_value", Builtin_NotAvailable, 2},
    {"gamepad_axis_count", Builtin_NotAvailable, 1},
    {"gamepad_axis_value", Builtin_NotAvailable, 2},
    {"gamepad_hat_value", Builtin_NotAvailable, 2},
    {"gamepad_hat_count", Builtin_NotAvailable, 1},
    {"gamepad_remove_mapping", Builtin_NotAvailable, 1},
    {"gamepad_test_mapping", Builtin_NotAvailable, 2},
    {"gamepad_get_mapping", Builtin_NotAvailable, 1},
    {"gamepad_get_guid", Builtin_NotAvailable, 1},
    {"gamepad_set_vibration", Builtin_NotAvailable, 3},
    {"gamepad_add_hardware_mapping_from_string", Builtin_NotAvailable, 1},
    {"gamepad_add_hardware_mapping_from_file", Builtin_NotAvailable, 1},
    {"gamepad_get_hardware_mappings", Builtin_NotAvailable, 0},
    {"gamepad_set_color", Builtin_NotAvailable, 2},
    {"gamepad_set_colour", Builtin_NotAvailable, 2},
    {"gamepad_set_option", Builtin_NotAvailable, 3},
    {"gamepad_get_option", Builtin_NotAvailable, 2},
};

}  // namespace

void InitGamepadFunctions()
{
    Builtin_AddRows(kGamepadBuiltins);
    Gamepad_LoadMappingSources();
    XInput_Load();
}
