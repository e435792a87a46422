// The cached render and sampler state: 36 numbered render states and 10
// sampler states for each of 8 texture stages. Drawing code sets requested
// values; the vertex batch notices pending changes (the any-dirty flag),
// draws what it holds, and then pushes the changed values down to the
// device-level record (StateManager.h). A stack of saved states backs
// gpu_push_state and gpu_pop_state.
#pragma once
#include <cstdint>

constexpr int GPU_RENDER_STATE_COUNT = 36;
constexpr int GPU_SAMPLER_STATE_COUNT = 10;
constexpr int GPU_STAGE_COUNT = 8;
constexpr int GPU_STACK_SIZE = 32;

// Render state ids.
enum : int {
    GPU_RS_ZTESTENABLE = 1,
    GPU_RS_FILLMODE = 2,
    GPU_RS_ZWRITEENABLE = 4,
    GPU_RS_ALPHATESTENABLE = 5,
    GPU_RS_SRCBLEND = 6,
    GPU_RS_DESTBLEND = 7,
    GPU_RS_CULLMODE = 8,
    GPU_RS_ZFUNC = 9,
    GPU_RS_ALPHATESTREF = 10,
    GPU_RS_ALPHATESTFUNC = 11,
    GPU_RS_BLENDENABLE = 12,
    GPU_RS_FOGENABLE = 13,
    GPU_RS_FOGCOLOR = 15,
    GPU_RS_FOGSTART = 17,
    GPU_RS_FOGEND = 18,
    GPU_RS_LIGHTING = 21,
    GPU_RS_COLORWRITEENABLE = 24,
    GPU_RS_STENCILENABLE = 25,
    GPU_RS_STENCILFAIL = 26,
    GPU_RS_STENCILZFAIL = 27,
    GPU_RS_STENCILPASS = 28,
    GPU_RS_STENCILFUNC = 29,
    GPU_RS_STENCILREF = 30,
    GPU_RS_STENCILMASK = 31,
    GPU_RS_STENCILWRITEMASK = 32,
    GPU_RS_SEPALPHAENABLE = 33,
    GPU_RS_SRCBLENDALPHA = 34,
    GPU_RS_DESTBLENDALPHA = 35,
};

// Sampler state indices within a stage.
enum : int {
    GPU_SS_MAGFILTER = 0,
    GPU_SS_MINFILTER = 1,
    GPU_SS_ADDRESSU = 2,
    GPU_SS_ADDRESSV = 3,
    GPU_SS_MIPFILTER = 4,
    GPU_SS_MINMIP = 5,
    GPU_SS_MAXMIP = 6,
    GPU_SS_MIPBIAS = 7,
    GPU_SS_MAXANISO = 8,
    GPU_SS_MIPENABLE = 9,
};

// Blend factors and comparisons (render-state values).
enum : uint32_t {
    GPU_BLEND_ZERO = 1,
    GPU_BLEND_ONE = 2,
    GPU_BLEND_SRCCOLOR = 3,
    GPU_BLEND_INVSRCCOLOR = 4,
    GPU_BLEND_SRCALPHA = 5,
    GPU_BLEND_INVSRCALPHA = 6,
    GPU_BLEND_DESTALPHA = 7,
    GPU_BLEND_INVDESTALPHA = 8,
    GPU_BLEND_DESTCOLOR = 9,
    GPU_BLEND_INVDESTCOLOR = 10,
    GPU_BLEND_SRCALPHASAT = 11,
    GPU_BLEND_BLENDFACTOR = 14,
    GPU_BLEND_INVBLENDFACTOR = 15,
};

struct GPUState {
    uint64_t renderDirty;
    uint64_t samplerDirty[2];
    uint32_t appliedRender[GPU_RENDER_STATE_COUNT];
    uint32_t appliedSampler[GPU_STAGE_COUNT * GPU_SAMPLER_STATE_COUNT];
    uint32_t requestedRender[GPU_RENDER_STATE_COUNT];
    uint32_t requestedSampler[GPU_STAGE_COUNT * GPU_SAMPLER_STATE_COUNT];
    uint64_t anyDirty;
    uint32_t stack[GPU_STACK_SIZE][GPU_RENDER_STATE_COUNT + GPU_STAGE_COUNT * GPU_SAMPLER_STATE_COUNT];
    int32_t stackDepth;
};

extern GPUState g_GPUState;

void GPUState_SetRenderState(int id, uint32_t value);
void GPUState_SetSamplerState(int stage, int state, uint32_t value);
uint32_t GPUState_GetRenderState(int id);
uint32_t GPUState_GetSamplerState(int stage, int state);
uint32_t GPUState_GetAppliedSamplerState(int stage, int state);
void GPUState_Push();
void GPUState_Pop();
// Empties the push stack (graphics shutdown): start-up pushes the state once
// per run and nothing pops it, so without this every restart would start one
// level deeper until the game's own pushes find the stack full.
void GPUState_Reset();
void GPUState_SetDefaults();
// Pushes the dirty values down to the device level (end of every batch flush).
void GPUState_Flush();
// Marks every render and sampler state dirty and pushes all of them down.
void GPUState_FlushRenderStates();

// 1 additive, 2 (source alpha, inverse source colour), 3 subtractive, else normal.
void GR_SetBlendPreset(int type);
void GPUState_SetLightingEnable(bool on);
void GPUState_SetTextureInterpolation(bool on);
bool GPUState_GetTextureInterpolation();
// The requested values of render states 1..35 for the debugger; returns 35.
int Debug_WriteGPUStates(uint32_t out[35]);

// Float states hold the float's bits.
uint32_t GPUState_FloatBits(float f);
float GPUState_BitsFloat(uint32_t bits);
