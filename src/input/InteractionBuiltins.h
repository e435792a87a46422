// The interaction builtins of input: keyboard and mouse queries, the key map,
// clearing, the injected keys and Num Lock. The table's dialog and high-score
// rows come first, from the runner (runner/DialogBuiltins.h).
#pragma once
#include "core/BuiltinArgs.h"

// Registers input's interaction names in their table order; the
// keyboard_virtual_* names and, after them, the gesture builtins only in games
// of the newer rules.
void InitKeyboardMouseFunctions();

// The per-device mouse builtins, registered by the platform module under
// these names and their aliases.
void device_mouse_check_button(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_check_button_pressed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_check_button_released(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_x(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_y(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
