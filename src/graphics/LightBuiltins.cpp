/*
 * Script builtins for the lights: each unpacks its arguments, calls the matching Lights operation
 * and sets the result. The table at the end names each builtin with its argument count, and
 * Light_AddFunctions registers it.
 */
#include "graphics/LightBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "graphics/Lights.h"
#include "script/RuntimeError.h"

namespace {

// Shared by every builtin whose operation rejects a light index.
constexpr char kIndexError[] = "Light index out of range - must be between 0 and 7 (inclusive)";

KILN_BUILTIN(draw_set_lighting)
{
    BuiltinArgs a(argc, args, 1);
    Light_SetLighting(a.Bool(0));
    Result_SetReal(result, -1.0);
}

KILN_BUILTIN(draw_get_lighting) { Result_SetReal(result, g_LightsState.table.lighting ? 1.0 : 0.0); }

KILN_BUILTIN(draw_light_define_direction)
{
    BuiltinArgs a(argc, args, 5);
    // The result is set to -1 before the call, so it stays -1 when the index is rejected and the
    // error raised.
    Result_SetReal(result, -1.0);
    if (!Light_DefineDirection(a.Int(0), a.Float(1), a.Float(2), a.Float(3), uint32_t(a.Int(4))))
        RuntimeError("%s", kIndexError);
}

KILN_BUILTIN(draw_light_define_point)
{
    BuiltinArgs a(argc, args, 6);
    Result_SetReal(result, -1.0);
    if (!Light_DefinePoint(a.Int(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), uint32_t(a.Int(5))))
        RuntimeError("%s", kIndexError);
}

KILN_BUILTIN(draw_light_enable)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, -1.0);
    if (!Light_Enable(a.Int(0), a.Bool(1))) RuntimeError("%s", kIndexError);
}

KILN_BUILTIN(draw_light_define_ambient)
{
    BuiltinArgs a(argc, args, 1);
    Light_SetAmbient(uint32_t(a.Int(0)));
    Result_SetReal(result, -1.0);
}

KILN_BUILTIN(draw_light_get_ambient) { Result_SetReal(result, double(g_LightsState.table.ambient)); }

KILN_BUILTIN(draw_light_get)
{
    // Checks its own arguments and returns before any result is set when they are wrong.
    if (argc != 1) {
        RuntimeError("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    int index = VTGetInt32(args, 0);
    if (index < 0 || index >= LIGHT_COUNT) {
        RuntimeError("draw_light_get() - light index out of range");
        return;
    }
    const LightTable& t = g_LightsState.table;
    // Point lights report position and range, directional ones the stored direction, which is the
    // negated unit direction with 1.
    const float* v = (t.kind[index] == LIGHT_KIND_POINT ? t.posRange : t.direction) + index * 4;
    // Seven reals: enabled, kind, four values, colour word. Example: an enabled point light at
    // (10, 20, 30) with range 100 gives 1, 1, 10, 20, 30, 100 and its word.
    Array_CreateReals(&result, 7, t.enabled[index] ? 1.0 : 0.0, double(t.kind[index]), double(v[0]), double(v[1]),
                      double(v[2]), double(v[3]), double(Light_GetColourWord(index)));
}

// Each row pairs a script name with its function and argument count, registered in this order.
const BuiltinRow kLightBuiltins[] = {
    {"draw_light_define_ambient", draw_light_define_ambient, 1},
    {"draw_light_define_direction", draw_light_define_direction, 5},
    {"draw_light_define_point", draw_light_define_point, 6},
    {"draw_light_enable", draw_light_enable, 2},
    {"draw_set_lighting", draw_set_lighting, 1},
    {"draw_light_get_ambient", draw_light_get_ambient, 0},
    {"draw_light_get", draw_light_get, 1},
    {"draw_get_lighting", draw_get_lighting, 0},
};

}  // namespace

void Light_AddFunctions() { Builtin_AddRows(kLightBuiltins); }
