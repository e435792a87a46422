// The gamepad builtins: controllers, thresholds, vibration and mappings,
// registered at the "Gamepad.." step in their fixed order; the registration
// then loads the controller mappings and starts reading game controllers.
#pragma once

void InitGamepadFunctions();
