// The gamepad builtins: thin adapters over the pad table (Gamepad.h) and the
// mapping list (GamepadMapping.h). Every builtin that names a device answers
// its preset (0, or the text given beside it) for a device outside the
// table; button and axis codes are translated for the device's slot before
// the pad reads them.
#include "input/GamepadBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "script/RuntimeError.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

// The pad argument i names, null outside the table. A value that is no
// number (NaN, an infinity) names no pad, rather than the pad its integer
// conversion happens to land on.
GamepadDevice* PadArg(const BuiltinArgs& a, int i, int32_t* slot = nullptr)
{
    // Only an argument whose kind is real is tested for finiteness, and a non-finite one returns
    // before *slot is written, so a caller's preset of -1 survives.
    if ((a.Kind(i) & KIND_MASK) == KIND_REAL && !std::isfinite(a.Real(i))) return nullptr;
    const int32_t device = a.Int(i);
    // The raw number is stored before the table lookup, so *slot holds it even when Gamepad_Get
    // then answers null; every caller below returns on null before using it.
    if (slot != nullptr) *slot = device;
    return Gamepad_Get(device);
}

// A button or axis code, or a hat number; one that is no number reads as
// negative, which every pad answers with 0.
int32_t CodeArg(const BuiltinArgs& a, int i)
{
    // Any negative value would serve; -1 is chosen here, and for buttons and axes it still goes
    // through the slot translation before the pad reads it.
    if ((a.Kind(i) & KIND_MASK) == KIND_REAL && !std::isfinite(a.Real(i))) return -1;
    return a.Int(i);
}

// ---- the pads ----

KILN_BUILTIN(gamepad_is_supported) { Result_SetReal(result, XInput_IsLoaded() ? 1.0 : 0.0); }

// Answers the table's count as a real with no connection test, unlike the per-pad counts below.
KILN_BUILTIN(gamepad_get_device_count) { Result_SetReal(result, Gamepad_Count()); }

KILN_BUILTIN(gamepad_is_connected)
{
    BuiltinArgs a(argc, args, 1);
    const GamepadDevice* pad = PadArg(a, 0);
    // A device outside the table and a pad in it that is not connected both answer 0.
    Result_SetReal(result, pad != nullptr && pad->Connected() ? 1.0 : 0.0);
}

KILN_BUILTIN(gamepad_get_description)
{
    BuiltinArgs a(argc, args, 1);
    const GamepadDevice* pad = PadArg(a, 0);
    Result_SetString(result, pad != nullptr ? pad->Description().c_str() : "");
}

KILN_BUILTIN(gamepad_get_button_threshold)
{
    BuiltinArgs a(argc, args, 1);
    const GamepadDevice* pad = PadArg(a, 0);
    Result_SetReal(result, pad != nullptr ? pad->ButtonThreshold() : 0.0);
}

// Thresholds and dead zones lie in 0..1; anything else (NaN included) is
// refused with the error and changes nothing.
bool InUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }

KILN_BUILTIN(gamepad_set_button_threshold)
{
    BuiltinArgs a(argc, args, 2);
    // The 0 is set first so that every early exit answers 0, whether for an unknown pad or a
    // refused value; a successful set answers 0 too.
    Result_SetReal(result, 0.0);
    GamepadDevice* pad = PadArg(a, 0);
    if (pad == nullptr) return;
    // The value is converted to float before the range test, so 0.25 passes while 1.5 or -0.1
    // raises the error.
    const float threshold = a.Float(1);
    if (!InUnitRange(threshold)) return RuntimeError_Text("Button threshold is outside the accepted range");
    pad->SetButtonThreshold(threshold);
}

KILN_BUILTIN(gamepad_get_axis_deadzone)
{
    BuiltinArgs a(argc, args, 1);
    const GamepadDevice* pad = PadArg(a, 0);
    Result_SetReal(result, pad != nullptr ? pad->AxisDeadzone() : 0.0);
}

KILN_BUILTIN(gamepad_set_axis_deadzone)
{
    BuiltinArgs a(argc, args, 2);
    // Same shape as the threshold setter: result preset to 0, an unknown pad ignored without a
    // message, an out-of-range value raised as an error.
    Result_SetReal(result, 0.0);
    GamepadDevice* pad = PadArg(a, 0);
    if (pad == nullptr) return;
    const float deadzone = a.Float(1);
    if (!InUnitRange(deadzone)) return RuntimeError_Text("Axis dead zone is outside the accepted range");
    pad->SetAxisDeadzone(deadzone);
}

// The counts of a connected pad; a disconnected one keeps its arrays but
// counts nothing.
template <int32_t (GamepadDevice::*Count)() const>
void CountOf(RValue& result, int argc, RValue* args)
{
    // Instantiated once per count getter, with the member function chosen at compile time; the
    // single argument and the connected test are shared by all three.
    BuiltinArgs a(argc, args, 1);
    const GamepadDevice* pad = PadArg(a, 0);
    Result_SetReal(result, pad != nullptr && pad->Connected() ? (pad->*Count)() : 0);
}

KILN_BUILTIN(gamepad_button_count) { CountOf<&GamepadDevice::ButtonCount>(result, argc, args); }
KILN_BUILTIN(gamepad_axis_count) { CountOf<&GamepadDevice::AxisCount>(result, argc, args); }
KILN_BUILTIN(gamepad_hat_count) { CountOf<&GamepadDevice::HatCount>(result, argc, args); }

// A reading of a button code through the pad of argument 0.
template <typename Read>
void ButtonReading(RValue& result, int argc, RValue* args, Read read)
{
    // Runs first on every call, before the pad argument is looked at, so it runs even for a device
    // outside the table.
    XInput_WarnMissing();
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, 0.0);
    int32_t slot = -1;
    const GamepadDevice* pad = PadArg(a, 0, &slot);
    if (pad == nullptr) return;
    // The code is translated with the slot number PadArg reported, then the lambda reads the
    // translated code from the pad.
    Result_SetReal(result, read(*pad, Gamepad_TranslateButton(slot, CodeArg(a, 1))));
}

KILN_BUILTIN(gamepad_button_check)
{
    // Each check lambda turns the pad's bool into 1.0 or 0.0; only gamepad_button_value passes a
    // graded reading through.
    ButtonReading(result, argc, args, [](const GamepadDevice& p, int32_t c) { return p.ButtonDown(c) ? 1.0 : 0.0; });
}

KILN_BUILTIN(gamepad_button_check_pressed)
{
    ButtonReading(result, argc, args, [](const GamepadDevice& p, int32_t c) { return p.ButtonPressed(c) ? 1.0 : 0.0; });
}

KILN_BUILTIN(gamepad_button_check_released)
{
    ButtonReading(result, argc, args,
                  [](const GamepadDevice& p, int32_t c) { return p.ButtonReleased(c) ? 1.0 : 0.0; });
}

KILN_BUILTIN(gamepad_button_value)
{
    ButtonReading(result, argc, args, [](const GamepadDevice& p, int32_t c) { return double(p.ButtonValue(c)); });
}

KILN_BUILTIN(gamepad_axis_value)
{
    XInput_WarnMissing();
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, 0.0);
    int32_t slot = -1;
    const GamepadDevice* pad = PadArg(a, 0, &slot);
    // Axis codes take the axis translation, the counterpart of the button path in ButtonReading.
    if (pad != nullptr) Result_SetReal(result, pad->AxisValue(Gamepad_TranslateAxis(slot, CodeArg(a, 1))));
}

KILN_BUILTIN(gamepad_hat_value)
{
    XInput_WarnMissing();
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, 0.0);
    const GamepadDevice* pad = PadArg(a, 0);
    // Hat numbers reach the pad untranslated, so no slot is asked for here.
    if (pad != nullptr) Result_SetReal(result, pad->HatValue(CodeArg(a, 1)));
}

KILN_BUILTIN(gamepad_set_vibration)
{
    XInput_WarnMissing();
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, 0.0);
    GamepadDevice* pad = PadArg(a, 0);
    // Arguments 1 and 2 are read as floats and handed over in that order; the result stays 0
    // either way.
    if (pad != nullptr) pad->SetVibration(a.Float(1), a.Float(2));
}

KILN_BUILTIN(gamepad_set_colour)
{
    XInput_WarnMissing();
    // The colour argument is converted only when the pad exists, and its value is discarded; the
    // builtin always answers 0.
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, 0.0);
    // No controller here has a light to colour.
    if (PadArg(a, 0) != nullptr) a.Uint32(1);
}

KILN_BUILTIN(gamepad_set_option)
{
    XInput_WarnMissing();
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, 0.0);
    int32_t slot = -1;
    // The slot is kept for the console message; a device outside the table answers the real 0 with
    // no message.
    if (PadArg(a, 0, &slot) == nullptr) return;
    // No controller here has options to set.
    g_OutputConsole->Output("Failed to set option '%s' for gamepad %d.\n", a.Text(1), slot);
    // An in-table pad answers false, a value of another kind than the 0 an unknown device gets.
    Result_SetBool(result, false);
}

KILN_BUILTIN(gamepad_get_option)
{
    XInput_WarnMissing();
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, 0.0);
    int32_t slot = -1;
    if (PadArg(a, 0, &slot) == nullptr) return;
    g_OutputConsole->Output("Could not get option '%s' for gamepad %d.\n", a.Text(1), slot);
    // Likewise, an in-table pad logs and answers undefined, while an unknown device answers 0
    // silently.
    Result_Set(result, RValue_Undefined());
}

// ---- mappings ----

KILN_BUILTIN(gamepad_remove_mapping)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, 0.0);
    GamepadDevice* pad = PadArg(a, 0);
    if (pad == nullptr) return;
    pad->RemoveMapping();
    // Answers undefined once the pad exists, and 0 for a device outside the table.
    Result_Set(result, RValue_Undefined());
}

KILN_BUILTIN(gamepad_test_mapping)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, 0.0);
    GamepadDevice* pad = PadArg(a, 0);
    if (pad == nullptr) return;
    // A line that makes no record leaves the pad without a mapping.
    pad->SetPrivateMapping(Gamepad_ParseMapping(a.Text(1)));
    // The record is handed to the pad, not to Gamepad_AddMapping, and the builtin answers
    // undefined whether or not the line parsed.
    Result_Set(result, RValue_Undefined());
}

KILN_BUILTIN(gamepad_get_mapping)
{
    BuiltinArgs a(argc, args, 1);
    const GamepadDevice* pad = PadArg(a, 0);
    // Unlike the numeric getters, an unknown device answers text rather than 0.
    if (pad == nullptr) return Result_SetString(result, "device index out of range");
    const GamepadMapping* mapping = pad->Mapping();
    // The text is the record's ToString form, e.g. "g,P,platform:Windows,a:b0,"; signs and "~"
    // read from the line are not part of it.
    Result_SetString(result, mapping != nullptr ? mapping->ToString().c_str() : "no mapping");
}

KILN_BUILTIN(gamepad_get_guid)
{
    BuiltinArgs a(argc, args, 1);
    const GamepadDevice* pad = PadArg(a, 0);
    if (pad == nullptr) return Result_SetString(result, "device index out of range");
    // An empty GUID answers "none", so the caller gets non-empty text for every pad in the table.
    Result_SetString(result, pad->GUID().empty() ? "none" : pad->GUID().c_str());
}

KILN_BUILTIN(gamepad_add_hardware_mapping_from_string)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.Text(0);
    std::unique_ptr<GamepadMapping> mapping = Gamepad_ParseMapping(text);
    // A line lacking its first two commas makes no record; this failure goes to the output
    // console, while file and start-up lines log on the debug console, and the answer is undefined
    // either way.
    if (mapping == nullptr)
        g_OutputConsole->Output("Unable to parse mapping string - %s\n", text);
    else
        Gamepad_AddMapping(std::move(mapping));
    Result_Set(result, RValue_Undefined());
}

KILN_BUILTIN(gamepad_add_hardware_mapping_from_file)
{
    BuiltinArgs a(argc, args, 1);
    // The count of lines that made records; it is 0 when the file is in neither the save area nor
    // the bundle, or could not be read.
    Result_SetReal(result, Gamepad_LoadMappingFile(a.Text(0)));
}

KILN_BUILTIN(gamepad_get_hardware_mappings)
{
    // The list is walked newest first, so the newest mapping for a GUID appears before older ones;
    // each line ends in "\n", and an empty list answers "".
    std::string all;
    for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next)
        all += m->ToString() + "\n";
    Result_SetString(result, all.c_str());
}

// The third column matches the count each function passes to BuiltinArgs, and both spellings of
// the colour builtin share one function.
const BuiltinRow kGamepadBuiltins[] = {
    {"gamepad_is_supported", gamepad_is_supported, 0},
    {"gamepad_get_device_count", gamepad_get_device_count, 0},
    {"gamepad_is_connected", gamepad_is_connected, 1},
    {"gamepad_get_description", gamepad_get_description, 1},
    {"gamepad_get_button_threshold", gamepad_get_button_threshold, 1},
    {"gamepad_set_button_threshold", gamepad_set_button_threshold, 2},
    {"gamepad_get_axis_deadzone", gamepad_get_axis_deadzone, 1},
    {"gamepad_set_axis_deadzone", gamepad_set_axis_deadzone, 2},
    {"gamepad_button_count", gamepad_button_count, 1},
    {"gamepad_button_check", gamepad_button_check, 2},
    {"gamepad_button_check_pressed", gamepad_button_check_pressed, 2},
    {"gamepad_button_check_released", gamepad_button_check_released, 2},
    {"gamepad_button_value", gamepad_button_value, 2},
    {"gamepad_axis_count", gamepad_axis_count, 1},
    {"gamepad_axis_value", gamepad_axis_value, 2},
    {"gamepad_hat_value", gamepad_hat_value, 2},
    {"gamepad_hat_count", gamepad_hat_count, 1},
    {"gamepad_remove_mapping", gamepad_remove_mapping, 1},
    {"gamepad_test_mapping", gamepad_test_mapping, 2},
    {"gamepad_get_mapping", gamepad_get_mapping, 1},
    {"gamepad_get_guid", gamepad_get_guid, 1},
    {"gamepad_set_vibration", gamepad_set_vibration, 3},
    {"gamepad_add_hardware_mapping_from_string", gamepad_add_hardware_mapping_from_string, 1},
    {"gamepad_add_hardware_mapping_from_file", gamepad_add_hardware_mapping_from_file, 1},
    {"gamepad_get_hardware_mappings", gamepad_get_hardware_mappings, 0},
    {"gamepad_set_color", gamepad_set_colour, 2},
    {"gamepad_set_colour", gamepad_set_colour, 2},
    {"gamepad_set_option", gamepad_set_option, 3},
    {"gamepad_get_option", gamepad_get_option, 2},
};

}  // namespace

void InitGamepadFunctions()
{
    // The rows go in first, then the mapping list is rebuilt from its start-up sources, and only
    // then is XInput_Load called.
    Builtin_AddRows(kGamepadBuiltins);
    Gamepad_LoadMappingSources();
    XInput_Load();
}
