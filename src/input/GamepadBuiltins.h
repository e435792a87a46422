// The gamepad builtins: controllers, thresholds, vibration and mappings,
// registered at the "Gamepad.." step in their fixed order.
#pragma once

void InitGamepadFunctions();
