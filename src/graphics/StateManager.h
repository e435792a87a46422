// The device-level state record below the GPU state block, and the state
// objects and built-in constant blocks rebuilt from it before each draw.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

// Dirty bits of the device-state object set.
enum : uint32_t {
    STATE_DIRTY_MATRICES = 0x1,
    STATE_DIRTY_BLEND = 0x2,
    STATE_DIRTY_DEPTHSTENCIL = 0x4,
    STATE_DIRTY_RASTERIZER = 0x8,
    STATE_DIRTY_SAMPLER0 = 0x10,  // << stage
    STATE_DIRTY_SAMPLERS = 0xFF0,
    STATE_DIRTY_PS_MATERIAL = 0x1000,
    STATE_DIRTY_VS_MATERIAL = 0x2000,
    STATE_DIRTY_LIGHTING = 0x4000,
    STATE_DIRTY_ALL_OBJECTS = 0x3FFE,  // every state object, sampler and material
    STATE_DIRTY_BUILTIN_CONSTANTS = 0x7001,
};

struct D3DSamplerRecord {
    uint32_t magFilter, minFilter, addressU, addressV, mipFilter;
    float minMip, maxMip, mipBias;
    uint32_t maxAniso;
};
KILN_STATE_TYPE(D3DSamplerRecord, magFilter, minFilter, addressU, addressV, mipFilter, minMip, maxMip, mipBias, maxAniso)

struct D3DStateRecord {
    uint32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha;
    uint32_t colourWriteMask;
    uint8_t blendEnable, depthEnable, depthWriteEnable, lightingEnable;
    uint32_t depthFunc;
    uint32_t cullMode;
    uint32_t fillMode;
    uint8_t alphaTestEnable;
    uint32_t alphaTestRef;
    uint8_t fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    uint8_t stencilEnable;
    uint32_t stencilRef, stencilReadMask, stencilWriteMask, stencilFunc;
    uint32_t stencilFail, stencilDepthFail, stencilPass;
    D3DSamplerRecord samplers[8];
};

extern D3DStateRecord g_D3DState;

// The light table that feeds the lit built-in shader (filled by the light builtins).
struct GPULight {
    bool enabled;
    int32_t kind;  // 0 directional, 1 point
    float posdir[3];
    float range;
    float colour[4];
};
KILN_STATE_TYPE(GPULight, enabled, kind, posdir, range, colour)
struct GPULightState {
    float ambient[4];
    GPULight lights[8];
};
KILN_STATE_TYPE(GPULightState, ambient, lights)
struct StateManagerState {
    uint32_t dirty = STATE_DIRTY_ALL_OBJECTS | STATE_DIRTY_BUILTIN_CONSTANTS;
    // The device ambient starts black and opaque.
    GPULightState lights = {{0.0f, 0.0f, 0.0f, 1.0f}, {}};
};
extern StateManagerState g_StateManagerState;

void GR_D3D_SetRenderState(int id, uint32_t value);
void GR_D3D_SetSamplerState(int stage, int state, uint32_t value);
void GR_D3D_ResetRenderStates();
void GR_D3D_SaveRenderStates();
void GR_D3D_RestoreRenderStates();
// Builds and binds what is dirty (before every draw).
void StateManager_Apply(bool builtinShaders);
// Forgets every state object and constant buffer (device reset and shutdown).
void StateManager_ReleaseAll();
