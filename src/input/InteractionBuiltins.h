// The interaction builtins: keyboard and mouse queries, the key map, clearing,
// the injected keys and Num Lock, and the rows of the dialog and high-score
// builtins (input/DialogBuiltins.h).
#pragma once
#include "core/BuiltinArgs.h"

// Registers the interaction names in their table order; the keyboard_virtual_*
// names and, after them, the gesture builtins only in games of the newer rules.
void InitInteractionFunctions();

// The per-device mouse builtins, registered by the platform module under
// these names and their aliases.
void device_mouse_check_button(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_check_button_pressed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_check_button_released(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_x(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void device_mouse_y(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
