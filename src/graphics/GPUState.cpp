/*
 * Keeps two copies of every render and sampler state: the value drawing code has requested and the
 * value last pushed to the device level. Each state has one dirty bit, set exactly when its two
 * copies differ. Setters compare a new value against both copies, so a value set and then set back
 * before a flush leaves nothing dirty. GPUState_Flush walks the dirty bits, calls the StateManager
 * setters and copies requested into applied. The 80 sampler states live in one flat stage-major
 * array whose dirty bits span two 64-bit words, and push and pop save and restore only the
 * requested copies.
 */
#include "graphics/GPUState.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/StateManager.h"

#include <cstring>

GPUState g_GPUState;

namespace {

// 80 = 8 stages × 10 states; flat index j is stage j / 10, state j % 10.
constexpr int kSamplerCount = GPU_STAGE_COUNT * GPU_SAMPLER_STATE_COUNT;

uint32_t RenderDefault(int id)
{
    // Indexed by render-state id; entry 0 is never read, since GPUState_SetDefaults starts at id
    // 1.
    static const uint32_t kDefaults[GPU_RENDER_STATE_COUNT] = {0,
                                                               0,
                                                               3,
                                                               2,
                                                               1,
                                                               0,
                                                               5,
                                                               6,
                                                               0,
                                                               4,
                                                               0,
                                                               5,
                                                               1,
                                                               0,
                                                               0,
                                                               0,
                                                               1,
                                                               0 /* fogstart 0.0 */,
                                                               0x3F800000u /* fogend 1.0 */,
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               3,
                                                               15,
                                                               0,
                                                               1,
                                                               1,
                                                               1,
                                                               8,
                                                               0,
                                                               0xFFFFFFFFu,
                                                               0xFFFFFFFFu,
                                                               0,
                                                               5,
                                                               6};
    return kDefaults[id];
}

uint32_t SamplerDefault(int state)
{
    // One row for a single stage, indexed by the GPU_SS_* values; GPUState_SetDefaults gives every
    // stage this same row.
    static const uint32_t kDefaults[GPU_SAMPLER_STATE_COUNT] = {
        1, 1, 1, 1, 1, 0 /* 0.0 */, 0x41800000u /* 16.0 */, 0 /* 0.0 */, 16, 2};
    return kDefaults[state];
}

void UpdateAnyDirty()
{
    GPUState& s = g_GPUState;
    // Non-zero exactly when some render or sampler bit is set; when render bits are set it carries
    // the render mask itself rather than 1, so only its zero-ness means anything.
    s.anyDirty = s.renderDirty | ((s.samplerDirty[0] | s.samplerDirty[1]) != 0 ? 1u : 0u);
}

void SetSamplerIndex(int j, uint32_t value)
{
    GPUState& s = g_GPUState;
    // An unchanged request leaves the dirty bits alone.
    if (s.requestedSampler[j] == value) return;
    // Stage 6, state 5 gives j = 65, which is bit 1 of word 1.
    uint64_t bit = uint64_t(1) << (j % 64);
    // Setting a value back to what the device level already holds clears the bit, so a flush skips
    // that state.
    if (value == s.appliedSampler[j])
        s.samplerDirty[j / 64] &= ~bit;
    else
        s.samplerDirty[j / 64] |= bit;
    s.requestedSampler[j] = value;
    UpdateAnyDirty();
}

}  // namespace

uint32_t GPUState_FloatBits(float f)
{
    uint32_t bits;
    // memcpy reinterprets the bits without breaking aliasing rules; 1.0f gives 0x3F800000, as the
    // fogend default shows.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float GPUState_BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void GPUState_SetRenderState(int id, uint32_t value)
{
    // Extensions can reach this setter, so an id outside the table is ignored
    // rather than written past it.
    if (id < 0 || id >= GPU_RENDER_STATE_COUNT) return;
    GPUState& s = g_GPUState;
    if (s.requestedRender[id] == value) return;
    // Ids are below 36, so the shift stays inside the 64-bit mask.
    uint64_t bit = uint64_t(1) << id;
    if (value == s.appliedRender[id])
        s.renderDirty &= ~bit;
    else
        s.renderDirty |= bit;
    s.requestedRender[id] = value;
    UpdateAnyDirty();
}

void GPUState_SetSamplerState(int stage, int state, uint32_t value)
{
    if (stage < 0 || stage >= GPU_STAGE_COUNT || state < 0 || state >= GPU_SAMPLER_STATE_COUNT) return;
    SetSamplerIndex(stage * GPU_SAMPLER_STATE_COUNT + state, value);
}

uint32_t GPUState_GetRenderState(int id)
{
    if (id < 0 || id >= GPU_RENDER_STATE_COUNT) return 0;
    // Getters return the requested value, which may not yet have reached the device level.
    return g_GPUState.requestedRender[id];
}

uint32_t GPUState_GetSamplerState(int stage, int state)
{
    if (stage < 0 || stage >= GPU_STAGE_COUNT || state < 0 || state >= GPU_SAMPLER_STATE_COUNT) return 0;
    return g_GPUState.requestedSampler[stage * GPU_SAMPLER_STATE_COUNT + state];
}

uint32_t GPUState_GetAppliedSamplerState(int stage, int state)
{
    if (stage < 0 || stage >= GPU_STAGE_COUNT || state < 0 || state >= GPU_SAMPLER_STATE_COUNT) return 0;
    // The applied copy: the value as of the last flush or default reset.
    return g_GPUState.appliedSampler[stage * GPU_SAMPLER_STATE_COUNT + state];
}

void GPUState_Push()
{
    GPUState& s = g_GPUState;
    // Each entry holds the 36 render values followed by the 80 sampler values.
    uint32_t* entry = s.stack[s.stackDepth];
    std::memcpy(entry, s.requestedRender, sizeof s.requestedRender);
    std::memcpy(entry + GPU_RENDER_STATE_COUNT, s.requestedSampler, sizeof s.requestedSampler);
    // The depth only advances while a slot above remains; at the last slot each push rewrites that
    // slot and logs the message.
    if (s.stackDepth < GPU_STACK_SIZE - 1)
        ++s.stackDepth;
    else
        g_DebugConsole->Output("GPU state stack has run out of space\n");
}

void GPUState_Pop()
{
    GPUState& s = g_GPUState;
    // Pop steps down first and then reads, matching Push, which writes at the current depth before
    // stepping up; at depth 0 it logs and reapplies slot 0.
    if (s.stackDepth > 0)
        --s.stackDepth;
    else
        g_DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    const uint32_t* entry = s.stack[s.stackDepth];
    // Restoring goes through the setters, so only states that differ from the applied copy become
    // dirty, and nothing reaches the device until the next flush.
    for (int id = 0; id < GPU_RENDER_STATE_COUNT; ++id)
        GPUState_SetRenderState(id, entry[id]);
    for (int j = 0; j < kSamplerCount; ++j)
        SetSamplerIndex(j, entry[GPU_RENDER_STATE_COUNT + j]);
}

void GPUState_Reset() { g_GPUState.stackDepth = 0; }

void GPUState_SetDefaults()
{
    GPUState& s = g_GPUState;
    // Every bit is set, including ones past the state counts; Flush only walks the real indices
    // and then clears the whole words.
    s.renderDirty = ~uint64_t(0);
    s.samplerDirty[0] = s.samplerDirty[1] = ~uint64_t(0);
    // Applied and requested both take the defaults, yet the dirty bits set above still push every
    // one of them at the next flush.
    for (int id = 1; id < GPU_RENDER_STATE_COUNT; ++id)
        s.appliedRender[id] = s.requestedRender[id] = RenderDefault(id);
    // Id 0 has no default: its requested value takes whatever the applied copy already holds.
    s.requestedRender[0] = s.appliedRender[0];
    for (int j = 0; j < kSamplerCount; ++j)
        s.appliedSampler[j] = s.requestedSampler[j] = SamplerDefault(j % GPU_SAMPLER_STATE_COUNT);
    s.anyDirty = 1;
}

void GPUState_Flush()
{
    GPUState& s = g_GPUState;
    // Render states go down before sampler states, each in index order.
    if (s.renderDirty != 0) {
        for (int id = 0; id < GPU_RENDER_STATE_COUNT; ++id) {
            if (s.renderDirty & (uint64_t(1) << id)) {
                GR_D3D_SetRenderState(id, s.requestedRender[id]);
                s.appliedRender[id] = s.requestedRender[id];
            }
        }
        s.renderDirty = 0;
    }
    if ((s.samplerDirty[0] | s.samplerDirty[1]) != 0) {
        for (int j = 0; j < kSamplerCount; ++j) {
            if (s.samplerDirty[j / 64] & (uint64_t(1) << (j % 64))) {
                // The flat index splits back into stage j / 10 and state j % 10.
                GR_D3D_SetSamplerState(j / GPU_SAMPLER_STATE_COUNT, j % GPU_SAMPLER_STATE_COUNT, s.requestedSampler[j]);
                s.appliedSampler[j] = s.requestedSampler[j];
            }
        }
        s.samplerDirty[0] = s.samplerDirty[1] = 0;
    }
    // Both masks are now empty, so the summary flag is cleared to match.
    s.anyDirty = 0;
}

void GPUState_FlushRenderStates()
{
    GPUState& s = g_GPUState;
    // Only the 36 render and 80 sampler bits exist; the masks keep them exact.
    s.renderDirty = (uint64_t(1) << GPU_RENDER_STATE_COUNT) - 1;
    s.samplerDirty[0] = ~uint64_t(0);
    // 80 - 64 = 16, so the second word gets its low 16 bits.
    s.samplerDirty[1] = (uint64_t(1) << (kSamplerCount - 64)) - 1;
    s.anyDirty = 1;
    GPUState_Flush();
}

// Colour and alpha factors get the same pair; the separate-alpha state is left as it was.
void GR_SetBlendPreset(int type)
{
    // The starting pair is the normal blend, kept for type 0 and any value not listed.
    uint32_t src = GPU_BLEND_SRCALPHA, dst = GPU_BLEND_INVSRCALPHA;
    switch (type) {
    case 1:
        src = GPU_BLEND_SRCALPHA;
        dst = GPU_BLEND_ONE;
        break;
    case 2:
        src = GPU_BLEND_SRCALPHA;
        dst = GPU_BLEND_INVSRCCOLOR;
        break;
    case 3:
        src = GPU_BLEND_ZERO;
        dst = GPU_BLEND_INVSRCCOLOR;
        break;
    default: break;
    }
    GPUState_SetRenderState(GPU_RS_SRCBLEND, src);
    GPUState_SetRenderState(GPU_RS_DESTBLEND, dst);
    GPUState_SetRenderState(GPU_RS_SRCBLENDALPHA, src);
    GPUState_SetRenderState(GPU_RS_DESTBLENDALPHA, dst);
}

void GPUState_SetLightingEnable(bool on) { GPUState_SetRenderState(GPU_RS_LIGHTING, on ? 1 : 0); }

void GPUState_SetTextureInterpolation(bool on)
{
    for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage) {
        // All 8 stages, both filters: 1 when on, 0 when off.
        GPUState_SetSamplerState(stage, GPU_SS_MAGFILTER, on ? 1 : 0);
        GPUState_SetSamplerState(stage, GPU_SS_MINFILTER, on ? 1 : 0);
    }
}

// Reads only stage 0's magnification filter, as requested rather than applied.
bool GPUState_GetTextureInterpolation() { return GPUState_GetSamplerState(0, GPU_SS_MAGFILTER) == 1; }

int Debug_WriteGPUStates(uint32_t out[35])
{
    // out[0] holds state 1 and out[34] holds state 35; state 0 is left out.
    for (int id = 1; id < GPU_RENDER_STATE_COUNT; ++id)
        out[id - 1] = g_GPUState.requestedRender[id];
    return 35;
}

// The list names every member of GPUState, the push stack and its depth included;
// GPUState_WriteState then adds the whole global under one name.
KILN_STATE_TYPE(GPUState, renderDirty, samplerDirty, appliedRender, appliedSampler, requestedRender, requestedSampler, anyDirty, stack, stackDepth)

void GPUState_WriteState(StateFields& out)
{
    out.Add("g_GPUState", g_GPUState);
}
