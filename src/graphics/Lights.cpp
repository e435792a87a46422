/*
 * Keeps each light twice: the script-side table in g_LightsState and the device light state in the
 * state manager. The Light_ operations check the index, update the table and then call the
 * matching GR_Light_ operation, which writes the device copy and marks the lighting constants
 * dirty for upload. Colour words become bytes scaled by 1/255, and the table can be read back as a
 * colour word or gathered for a shader's light uniforms.
 */
#include "graphics/Lights.h"

#include "core/ModuleStates.h"
#include "graphics/GPUState.h"
#include "graphics/StateManager.h"

#include <cmath>
#include <cstring>

LightsState g_LightsState;

namespace {

constexpr float kByteScale = 0.003921569f;  // 1 / 255

bool ValidIndex(int index) { return index >= 0 && index < LIGHT_COUNT; }

// Colour bytes / 255 with alpha 1, as both light stores keep them.
void ColourFloats(uint32_t colour, float out[4])
{
    // Byte 0 is red, 1 green, 2 blue; the top byte is ignored. Example 0x00FF8000: red 0, green
    // 128/255 = 0.502, blue 1.
    out[0] = float(colour & 0xFF) * kByteScale;
    out[1] = float((colour >> 8) & 0xFF) * kByteScale;
    out[2] = float((colour >> 16) & 0xFF) * kByteScale;
    out[3] = 1.0f;
}

void SetFloat4(float* block, int index, float a, float b, float c, float d)
{
    // Each light owns four consecutive floats, so light 2 starts at block[8].
    float* e = block + index * 4;
    e[0] = a;
    e[1] = b;
    e[2] = c;
    e[3] = d;
}

}  // namespace

void GR_Light_SetDirection(int index, float dx, float dy, float dz, uint32_t colour)
{
    if (!ValidIndex(index)) return;
    GPULight& l = g_StateManagerState.lights.lights[index];
    // The range is left as it was; only kind, direction and colour change.
    l.kind = LIGHT_KIND_DIRECTION;
    l.posdir[0] = dx;
    l.posdir[1] = dy;
    l.posdir[2] = dz;
    ColourFloats(colour, l.colour);
    g_StateManagerState.dirty |= STATE_DIRTY_LIGHTING;
}

void GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (!ValidIndex(index)) return;
    GPULight& l = g_StateManagerState.lights.lights[index];
    l.kind = LIGHT_KIND_POINT;
    l.posdir[0] = x;
    l.posdir[1] = y;
    l.posdir[2] = z;
    l.range = range;
    ColourFloats(colour, l.colour);
    g_StateManagerState.dirty |= STATE_DIRTY_LIGHTING;
}

void GR_Light_SetEnabled(int index, bool enabled)
{
    if (!ValidIndex(index)) return;
    g_StateManagerState.lights.lights[index].enabled = enabled;
    g_StateManagerState.dirty |= STATE_DIRTY_LIGHTING;
}

void GR_Light_SetAmbient(uint32_t colour)
{
    // Ambient alpha is 1 here whatever the word's top byte.
    ColourFloats(colour, g_StateManagerState.lights.ambient);
    g_StateManagerState.dirty |= STATE_DIRTY_LIGHTING;
}

bool Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour)
{
    if (!ValidIndex(index)) return false;
    // A zero-length direction has no direction to normalise: it stays zero
    // (lighting nothing) instead of turning every component into NaN.
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len > 0.0f) {
        float inv = 1.0f / len;
        dx *= inv;
        dy *= inv;
        dz *= inv;
    }
    LightTable& t = g_LightsState.table;
    t.kind[index] = LIGHT_KIND_DIRECTION;
    // The table keeps the negated unit direction with w 1 while the device gets it unnegated.
    // Example (0, 0, 2): the device gets (0, 0, 1), the table (0, 0, -1, 1).
    SetFloat4(t.direction, index, -dx, -dy, -dz, 1.0f);
    // Each define zeroes the other kind's block, so a light carries only its own kind's values.
    SetFloat4(t.posRange, index, 0.0f, 0.0f, 0.0f, 0.0f);
    // The forced top byte does not change the floats, whose alpha is 1 anyway, so a defined light
    // reads back with alpha byte 255.
    ColourFloats(colour | 0xFF000000u, t.colour + index * 4);
    GR_Light_SetDirection(index, dx, dy, dz, colour | 0xFF000000u);
    return true;
}

bool Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (!ValidIndex(index)) return false;
    LightTable& t = g_LightsState.table;
    t.kind[index] = LIGHT_KIND_POINT;
    SetFloat4(t.direction, index, 0.0f, 0.0f, 0.0f, 0.0f);
    SetFloat4(t.posRange, index, x, y, z, range);
    ColourFloats(colour | 0xFF000000u, t.colour + index * 4);
    GR_Light_SetPoint(index, x, y, z, range, colour | 0xFF000000u);
    return true;
}

bool Light_Enable(int index, bool enabled)
{
    if (!ValidIndex(index)) return false;
    g_LightsState.table.enabled[index] = enabled ? 1 : 0;
    GR_Light_SetEnabled(index, enabled);
    return true;
}

void Light_SetAmbient(uint32_t colour)
{
    // The table keeps the whole word, alpha byte included, which Light_GetShaderValues reads.
    g_LightsState.table.ambient = colour;
    GR_Light_SetAmbient(colour);
}

void Light_SetLighting(bool enabled)
{
    g_LightsState.table.lighting = enabled ? 1 : 0;
    GPUState_SetLightingEnable(enabled);
}

uint32_t Light_GetColourWord(int index)
{
    if (!ValidIndex(index)) return 0;
    const float* c = g_LightsState.table.colour + index * 4;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        // Each float is rounded to a byte and clamped to 0..255, byte i going to bits 8i..8i+7.
        // Example: floats (1, 0.502, 0, 1) give 0xFF0080FF; a light never defined gives 0.
        long byte = std::lround(double(c[i]) * 255.0);
        word |= uint32_t(byte < 0 ? 0 : byte > 255 ? 255 : byte) << (8 * i);
    }
    return word;
}

void Light_GetShaderValues(LightShaderValues* out)
{
    const LightTable& t = g_LightsState.table;
    std::memcpy(out->direction, t.direction, sizeof out->direction);
    std::memcpy(out->posRange, t.posRange, sizeof out->posRange);
    for (int i = 0; i < LIGHT_COUNT * 4; ++i)
        out->colour[i] = t.enabled[i / 4] ? t.colour[i] : 0.0f;
    ColourFloats(t.ambient, out->ambient);
    // Unlike the light colours, ambient alpha comes from the word's top byte: the default
    // 0xFFFFFFFF gives (1, 1, 1, 1).
    out->ambient[3] = float((t.ambient >> 24) & 0xFF) * kByteScale;
    out->lightingEnabled = t.lighting ? 1 : 0;
}

KILN_STATE_TYPE(LightsState, table)

void Lights_WriteState(StateFields& out)
{
    out.Add("g_LightsState", g_LightsState);
}
