// Lights for lit 3D drawing: eight light slots and an ambient colour, kept
// twice. The script-side table is what draw_light_get reports and what game
// shaders receive through their light uniforms; the device light state is
// what the built-in lit shader reads through its lighting constants (see
// StateManager.h). The define operations fill both.
//
// Both live for the whole process: room changes and restarts keep them.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

constexpr int LIGHT_COUNT = 8;

enum : int32_t {
    LIGHT_KIND_DIRECTION = 0,
    LIGHT_KIND_POINT = 1,
};

// The script-side light table. The three float4 blocks are contiguous, in
// light order, so that a shader upload can take them as they stand.
struct LightTable {
    int32_t kind[LIGHT_COUNT];
    uint8_t enabled[LIGHT_COUNT];
    float direction[LIGHT_COUNT * 4];  // directional: (-dx, -dy, -dz, 1), the given direction normalised
    float posRange[LIGHT_COUNT * 4];   // point: (x, y, z, range)
    float colour[LIGHT_COUNT * 4];     // (red, green, blue) / 255 and 1
    uint32_t ambient;                  // colour word
    uint8_t lighting;                  // draw_set_lighting's switch
};
KILN_STATE_TYPE(LightTable, kind, enabled, direction, posRange, colour, ambient, lighting)
struct LightsState {
    LightTable table = {{}, {}, {}, {}, {}, 0xFFFFFFFFu, 0};
};
extern LightsState g_LightsState;

// Device light operations; an index outside 0..7 is ignored. Each marks the
// lighting constants for upload.
void GR_Light_SetDirection(int index, float dx, float dy, float dz, uint32_t colour);
void GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_SetEnabled(int index, bool enabled);
void GR_Light_SetAmbient(uint32_t colour);

// The table and device operations together; false (nothing changed) for an
// index outside 0..7. A direction of zero length stays zero.
bool Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
bool Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
bool Light_Enable(int index, bool enabled);
void Light_SetAmbient(uint32_t colour);
void Light_SetLighting(bool enabled);

// The light's colour word rebuilt from its colour floats (alpha included).
uint32_t Light_GetColourWord(int index);

// What a game shader's light uniforms receive: directions, position and
// range, colours scaled by each light's enable factor (so a disabled light
// adds nothing), the ambient colour's bytes / 255, and the lighting switch.
struct LightShaderValues {
    float direction[LIGHT_COUNT * 4];
    float posRange[LIGHT_COUNT * 4];
    float colour[LIGHT_COUNT * 4];
    float ambient[4];
    int32_t lightingEnabled;
};
void Light_GetShaderValues(LightShaderValues* out);
