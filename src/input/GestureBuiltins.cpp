// The gesture_* builtins: the recogniser's settings. Times are given in
// seconds and kept in microseconds; nothing is range-checked.
#include "core/BuiltinArgs.h"
#include "core/ModuleStates.h"
#include "input/GestureSettings.h"

// The one instance the builtins read and write; GestureBuiltins_WriteState below hands it to the
// state writer.
GestureSettingsState g_GestureSettingsState;

namespace {

// Seconds become whole microseconds through Double_ToInt64, e.g. 0.25 s is stored as 250000.
int64_t Micros(double seconds) { return Double_ToInt64(seconds * 1000000.0); }
// The inverse, used by the getters: 250000 reads back as 0.25.
double Seconds(int64_t micros) { return static_cast<double>(micros) / 1000000.0; }

GestureSettings& S() { return g_GestureSettingsState.settings; }

// Time setters go through Micros, while the distance, speed and angle setters store their argument
// as a float; no setter writes a result value.
KILN_BUILTIN(gesture_drag_time) { S().dragTime = Micros(BuiltinArgs(argc, args, 1).Real(0)); }
KILN_BUILTIN(gesture_drag_distance) { S().dragDistance = BuiltinArgs(argc, args, 1).Float(0); }
KILN_BUILTIN(gesture_flick_speed) { S().flickSpeed = BuiltinArgs(argc, args, 1).Float(0); }
KILN_BUILTIN(gesture_double_tap_time) { S().doubleTapTime = Micros(BuiltinArgs(argc, args, 1).Real(0)); }
KILN_BUILTIN(gesture_double_tap_distance) { S().doubleTapDistance = BuiltinArgs(argc, args, 1).Float(0); }
KILN_BUILTIN(gesture_pinch_distance) { S().pinchDistance = BuiltinArgs(argc, args, 1).Float(0); }
KILN_BUILTIN(gesture_pinch_angle_towards) { S().pinchAngleTowards = BuiltinArgs(argc, args, 1).Float(0); }
KILN_BUILTIN(gesture_pinch_angle_away) { S().pinchAngleAway = BuiltinArgs(argc, args, 1).Float(0); }
KILN_BUILTIN(gesture_rotate_time) { S().rotateTime = Micros(BuiltinArgs(argc, args, 1).Real(0)); }
KILN_BUILTIN(gesture_rotate_angle) { S().rotateAngle = BuiltinArgs(argc, args, 1).Float(0); }
// Stores the argument's truth value, which gesture_get_tap_count answers as 1.0 or 0.0.
KILN_BUILTIN(gesture_tap_count) { S().tapCounting = BuiltinArgs(argc, args, 1).Bool(0); }

KILN_BUILTIN(gesture_get_drag_time) { Result_SetReal(result, Seconds(S().dragTime)); }
KILN_BUILTIN(gesture_get_drag_distance) { Result_SetReal(result, S().dragDistance); }
KILN_BUILTIN(gesture_get_flick_speed) { Result_SetReal(result, S().flickSpeed); }
KILN_BUILTIN(gesture_get_double_tap_time) { Result_SetReal(result, Seconds(S().doubleTapTime)); }
KILN_BUILTIN(gesture_get_double_tap_distance) { Result_SetReal(result, S().doubleTapDistance); }
KILN_BUILTIN(gesture_get_pinch_distance) { Result_SetReal(result, S().pinchDistance); }
KILN_BUILTIN(gesture_get_pinch_angle_towards) { Result_SetReal(result, S().pinchAngleTowards); }
KILN_BUILTIN(gesture_get_pinch_angle_away) { Result_SetReal(result, S().pinchAngleAway); }
KILN_BUILTIN(gesture_get_rotate_time) { Result_SetReal(result, Seconds(S().rotateTime)); }
KILN_BUILTIN(gesture_get_rotate_angle) { Result_SetReal(result, S().rotateAngle); }
KILN_BUILTIN(gesture_get_tap_count) { Result_SetReal(result, S().tapCounting ? 1.0 : 0.0); }

// Setters take one argument and getters none, matching what each function reads.
const BuiltinRow kGestureBuiltins[] = {
    {"gesture_drag_time", gesture_drag_time, 1},
    {"gesture_drag_distance", gesture_drag_distance, 1},
    {"gesture_flick_speed", gesture_flick_speed, 1},
    {"gesture_double_tap_time", gesture_double_tap_time, 1},
    {"gesture_double_tap_distance", gesture_double_tap_distance, 1},
    {"gesture_pinch_distance", gesture_pinch_distance, 1},
    {"gesture_pinch_angle_towards", gesture_pinch_angle_towards, 1},
    {"gesture_pinch_angle_away", gesture_pinch_angle_away, 1},
    {"gesture_rotate_time", gesture_rotate_time, 1},
    {"gesture_rotate_angle", gesture_rotate_angle, 1},
    {"gesture_tap_count", gesture_tap_count, 1},
    {"gesture_get_drag_time", gesture_get_drag_time, 0},
    {"gesture_get_drag_distance", gesture_get_drag_distance, 0},
    {"gesture_get_flick_speed", gesture_get_flick_speed, 0},
    {"gesture_get_double_tap_time", gesture_get_double_tap_time, 0},
    {"gesture_get_double_tap_distance", gesture_get_double_tap_distance, 0},
    {"gesture_get_pinch_distance", gesture_get_pinch_distance, 0},
    {"gesture_get_pinch_angle_towards", gesture_get_pinch_angle_towards, 0},
    {"gesture_get_pinch_angle_away", gesture_get_pinch_angle_away, 0},
    {"gesture_get_rotate_time", gesture_get_rotate_time, 0},
    {"gesture_get_rotate_angle", gesture_get_rotate_angle, 0},
    {"gesture_get_tap_count", gesture_get_tap_count, 0},
};

}  // namespace

// Only registers the rows; the settings keep whatever values g_GestureSettingsState starts with.
void InitGestureFunctions() { Builtin_AddRows(kGestureBuiltins); }

// Registers the settings field of the state type for the state writer.
KILN_STATE_TYPE(GestureSettingsState, settings)

void GestureBuiltins_WriteState(StateFields& out)
{
    // The settings are written under the global's own name.
    out.Add("g_GestureSettingsState", g_GestureSettingsState);
}
