/*
 * Records fixed-function render and sampler state in g_D3DState and marks dirty groups in
 * g_StateManagerState; nothing reaches the device until StateManager_Apply. Apply turns each dirty
 * group into one device descriptor (blend, depth-stencil, rasterizer, per-stage sampler), mapping
 * out-of-range codes to fallbacks, and with built-in shaders first uploads the matrix, material
 * and lighting constant blocks. Save and Restore keep one copy of the record, and Restore, Reset
 * and ReleaseAll mark groups dirty so the next Apply resends them.
 */
#include "graphics/StateManager.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/Matrix.h"
#include "graphics/RenderTarget.h"
#include "graphics/VertexBuilder.h"

#include <cfloat>
#include <cstring>

D3DStateRecord g_D3DState;
StateManagerState g_StateManagerState;

namespace {

// One saved copy: each save overwrites it, and a restore copies it back without clearing it.
D3DStateRecord s_savedState;

uint32_t ColourFactor(uint32_t f)
{
    // Colour factors 2 to 11, 14 and 15 pass through; any other value becomes GPU_BLEND_ZERO.
    if ((f >= 2 && f <= 11) || f == 14 || f == 15) return f;
    return GPU_BLEND_ZERO;
}

uint32_t AlphaFactor(uint32_t f)
{
    // Unlike colour factors, 3, 4, 9 and 10 are replaced by 5, 6, 7 and 8; the other listed codes
    // pass through and the rest become GPU_BLEND_ZERO.
    switch (f) {
    case 3: return 5;
    case 4: return 6;
    case 9: return 7;
    case 10: return 8;
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
    case 14:
    case 15: return f;
    default: return GPU_BLEND_ZERO;
    }
}

// Stencil operations outside 2 to 8 become 1; comparisons outside 1 to 8 take the caller's
// fallback.
int32_t StencilOp(uint32_t op) { return (op >= 2 && op <= 8) ? int32_t(op) : 1; }
int32_t Comparison(uint32_t f, uint32_t fallback) { return (f >= 1 && f <= 8) ? int32_t(f) : int32_t(fallback); }

void UploadBuiltinConstants()
{
    IGpuDevice* device = GR_D3D_Device();
    D3DStateRecord& r = g_D3DState;
    // The matrix block is 48 floats: world, world-view, then world-view times projection computed
    // here.
    if (g_StateManagerState.dirty & STATE_DIRTY_MATRICES) {
        float block[48];
        float wvp[16];
        GR_GetMatrix(MATRIX_WORLD, block);
        GR_GetMatrix(MATRIX_WORLD_VIEW, block + 16);
        float projection[16];
        GR_GetMatrix(MATRIX_PROJECTION, projection);
        Matrix_Multiply(wvp, block + 16, projection);
        std::memcpy(block + 32, wvp, sizeof wvp);
        device->SetBuiltinConstants(GpuConstantSlot::Matrices, block, sizeof block);
    }
    if (g_StateManagerState.dirty & STATE_DIRTY_VS_MATERIAL) {
        struct {
            int32_t lighting, fog;
            float fogStart, rcpFogRange;
        } m;
        m.lighting = r.lightingEnable;
        m.fog = r.fogEnable;
        m.fogStart = r.fogStart;
        float range = r.fogEnd - r.fogStart;
        // Start 10 and end 50 give 1 / 40 = 0.025; an empty or reversed range uses 1 instead of
        // dividing by zero or a negative.
        m.rcpFogRange = range > 0.0f ? 1.0f / range : 1.0f;
        device->SetBuiltinConstants(GpuConstantSlot::VertexMaterial, &m, sizeof m);
    }
    if (g_StateManagerState.dirty & STATE_DIRTY_LIGHTING) {
        // ambient, then 8 directional and 8 point lights of {posdir, range, colour}.
        float block[4 + 16 * 8];
        std::memcpy(block, g_StateManagerState.lights.ambient, sizeof(float) * 4);
        // All 16 entries get the same default first, so disabled lights leave no stale values in
        // the block.
        for (int i = 0; i < 16; ++i) {
            float* e = block + 4 + i * 8;
            e[0] = 0.0f;
            e[1] = 1.0f;
            e[2] = 0.0f;
            e[3] = 1.0f;
            e[4] = e[5] = e[6] = e[7] = 0.0f;
        }
        for (int slot = 0; slot < 8; ++slot) {
            const GPULight& l = g_StateManagerState.lights.lights[slot];
            if (!l.enabled) continue;
            // Kind 1 lights go to entries 8 to 15 and others to 0 to 7, both by slot; a kind 1
            // light in slot 3 lands in entry 11, floats 92 to 99.
            float* e = block + 4 + (l.kind == 1 ? 8 + slot : slot) * 8;
            e[0] = l.posdir[0];
            e[1] = l.posdir[1];
            e[2] = l.posdir[2];
            e[3] = l.range;
            std::memcpy(e + 4, l.colour, sizeof(float) * 4);
        }
        device->SetBuiltinConstants(GpuConstantSlot::Lighting, block, sizeof block);
    }
    if (g_StateManagerState.dirty & STATE_DIRTY_PS_MATERIAL) {
        struct {
            int32_t fog;
            float fogR, fogG, fogB;
            int32_t alphaTest;
            float alphaRef;
            float pad[2];
        } m;
        m.fog = r.fogEnable;
        // The colour's low byte is red, then green and blue: 0x00FF8000 gives red 0, green 128 /
        // 255 and blue 1.
        m.fogR = float(r.fogColour & 0xFF) / 255.0f;
        m.fogG = float((r.fogColour >> 8) & 0xFF) / 255.0f;
        m.fogB = float((r.fogColour >> 16) & 0xFF) / 255.0f;
        m.alphaTest = r.alphaTestEnable;
        // The 0 to 255 reference is scaled to 0 to 1, so 128 becomes about 0.502.
        m.alphaRef = float(r.alphaTestRef) / 255.0f;
        // The pad brings the block to 32 bytes.
        m.pad[0] = m.pad[1] = 0.0f;
        device->SetBuiltinConstants(GpuConstantSlot::PixelMaterial, &m, sizeof m);
    }
}

}  // namespace

void GR_D3D_SetRenderState(int id, uint32_t value)
{
    D3DStateRecord& r = g_D3DState;
    // Any nonzero value turns a switch on, stored as 1.
    uint8_t enable = value != 0 ? 1 : 0;
    // Each case only stores its value and marks its group; ids not listed are ignored.
    switch (id) {
    case GPU_RS_ZTESTENABLE:
        r.depthEnable = enable;
        // Games of the newer rules keep depth writes apart from the depth test.
        if (!g_NewerRules) r.depthWriteEnable = enable;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_ZWRITEENABLE:
        r.depthWriteEnable = enable;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_ZFUNC:
        r.depthFunc = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILENABLE:
        r.stencilEnable = enable;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILFAIL:
        r.stencilFail = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILZFAIL:
        r.stencilDepthFail = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILPASS:
        r.stencilPass = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILFUNC:
        r.stencilFunc = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILREF:
        r.stencilRef = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILMASK:
        r.stencilReadMask = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_STENCILWRITEMASK:
        r.stencilWriteMask = value;
        g_StateManagerState.dirty |= STATE_DIRTY_DEPTHSTENCIL;
        break;
    case GPU_RS_FILLMODE:
        r.fillMode = value;
        g_StateManagerState.dirty |= STATE_DIRTY_RASTERIZER;
        break;
    case GPU_RS_CULLMODE:
        r.cullMode = value;
        g_StateManagerState.dirty |= STATE_DIRTY_RASTERIZER;
        break;
    case GPU_RS_SRCBLEND:
        r.srcBlend = value;
        g_StateManagerState.dirty |= STATE_DIRTY_BLEND;
        break;
    case GPU_RS_DESTBLEND:
        r.destBlend = value;
        g_StateManagerState.dirty |= STATE_DIRTY_BLEND;
        break;
    case GPU_RS_SRCBLENDALPHA:
        r.srcBlendAlpha = value;
        g_StateManagerState.dirty |= STATE_DIRTY_BLEND;
        break;
    case GPU_RS_DESTBLENDALPHA:
        r.destBlendAlpha = value;
        g_StateManagerState.dirty |= STATE_DIRTY_BLEND;
        break;
    case GPU_RS_BLENDENABLE:
        r.blendEnable = enable;
        g_StateManagerState.dirty |= STATE_DIRTY_BLEND;
        break;
    case GPU_RS_COLORWRITEENABLE:
        r.colourWriteMask = value;
        g_StateManagerState.dirty |= STATE_DIRTY_BLEND;
        break;
    case GPU_RS_ALPHATESTENABLE:
        r.alphaTestEnable = enable;
        g_StateManagerState.dirty |= STATE_DIRTY_PS_MATERIAL;
        break;
    case GPU_RS_ALPHATESTREF:
        r.alphaTestRef = value;
        g_StateManagerState.dirty |= STATE_DIRTY_PS_MATERIAL;
        break;
    case GPU_RS_FOGCOLOR:
        r.fogColour = value;
        g_StateManagerState.dirty |= STATE_DIRTY_PS_MATERIAL;
        break;
    case GPU_RS_FOGSTART:
        // Fog distances arrive as float bit patterns in the 32-bit value.
        r.fogStart = GPUState_BitsFloat(value);
        g_StateManagerState.dirty |= STATE_DIRTY_VS_MATERIAL;
        break;
    case GPU_RS_FOGEND:
        r.fogEnd = GPUState_BitsFloat(value);
        g_StateManagerState.dirty |= STATE_DIRTY_VS_MATERIAL;
        break;
    case GPU_RS_LIGHTING:
        r.lightingEnable = enable;
        g_StateManagerState.dirty |= STATE_DIRTY_VS_MATERIAL;
        break;
    case GPU_RS_FOGENABLE:
        r.fogEnable = enable;
        // Both material blocks carry the fog flag, so both are marked.
        g_StateManagerState.dirty |= STATE_DIRTY_PS_MATERIAL | STATE_DIRTY_VS_MATERIAL;
        break;
    default: break;
    }
}

void GR_D3D_SetSamplerState(int stage, int state, uint32_t value)
{
    // Stages outside the device's range are ignored.
    if (stage < 0 || stage >= GPU_STAGE_COUNT) return;
    D3DSamplerRecord& s = g_D3DState.samplers[stage];
    switch (state) {
    case GPU_SS_MAGFILTER: s.magFilter = value; break;
    case GPU_SS_MINFILTER: s.minFilter = value; break;
    case GPU_SS_ADDRESSU: s.addressU = value; break;
    case GPU_SS_ADDRESSV: s.addressV = value; break;
    case GPU_SS_MIPFILTER: s.mipFilter = value; break;
    case GPU_SS_MINMIP: s.minMip = GPUState_BitsFloat(value); break;
    case GPU_SS_MAXMIP: s.maxMip = GPUState_BitsFloat(value); break;
    case GPU_SS_MIPBIAS: s.mipBias = GPUState_BitsFloat(value); break;
    case GPU_SS_MAXANISO: s.maxAniso = value; break;
    // Unlisted states return before any dirty bit is set.
    default: return;
    }
    // The stage is marked only when TextureStage_Get returns an entry for it; otherwise the value
    // waits in the record until that stage is marked some other way.
    if (TextureStage_Get(stage) != nullptr) g_StateManagerState.dirty |= STATE_DIRTY_SAMPLER0 << stage;
}

void GR_D3D_ResetRenderStates()
{
    D3DStateRecord& r = g_D3DState;
    // Every state object group is marked, but only the fields below are reset; the rest of the
    // record keeps its values.
    g_StateManagerState.dirty |= STATE_DIRTY_ALL_OBJECTS;
    r.srcBlend = GPU_BLEND_ONE;
    r.destBlend = GPU_BLEND_ZERO;
    r.srcBlendAlpha = GPU_BLEND_ONE;
    r.destBlendAlpha = GPU_BLEND_ZERO;
    r.cullMode = 0;
    r.blendEnable = 0;
    r.depthEnable = 1;
    r.lightingEnable = 1;
    r.fillMode = 3;
}

void GR_D3D_SaveRenderStates() { s_savedState = g_D3DState; }

void GR_D3D_RestoreRenderStates()
{
    // Every group is marked, since the device still holds whatever was applied after the save.
    g_D3DState = s_savedState;
    g_StateManagerState.dirty |= STATE_DIRTY_ALL_OBJECTS;
}

void StateManager_Apply(bool builtinShaders)
{
    IGpuDevice* device = GR_D3D_Device();
    // With nothing dirty or no device the call does nothing, and the bits wait for a later call.
    if (g_StateManagerState.dirty == 0 || device == nullptr) return;
    D3DStateRecord& r = g_D3DState;
    if (builtinShaders) UploadBuiltinConstants();

    if (g_StateManagerState.dirty & STATE_DIRTY_BLEND) {
        GpuBlendDesc b;
        b.enable = r.blendEnable != 0;
        b.srcColour = int32_t(ColourFactor(r.srcBlend));
        b.dstColour = int32_t(ColourFactor(r.destBlend));
        b.srcAlpha = int32_t(AlphaFactor(r.srcBlendAlpha));
        b.dstAlpha = int32_t(AlphaFactor(r.destBlendAlpha));
        // Only the four low mask bits are kept.
        b.writeMask = r.colourWriteMask & 15;
        device->SetBlend(b);
    }
    if (g_StateManagerState.dirty & STATE_DIRTY_DEPTHSTENCIL) {
        GpuDepthStencilDesc d;
        d.depthEnable = r.depthEnable != 0;
        d.depthWrite = r.depthWriteEnable != 0;
        // Depth and stencil functions outside 1 to 8 fall back to 8.
        d.depthFunc = Comparison(r.depthFunc, 8);
        d.stencilEnable = r.stencilEnable != 0;
        d.readMask = uint8_t(r.stencilReadMask);
        d.writeMask = uint8_t(r.stencilWriteMask);
        d.failOp = StencilOp(r.stencilFail);
        d.depthFailOp = StencilOp(r.stencilDepthFail);
        d.passOp = StencilOp(r.stencilPass);
        d.stencilFunc = Comparison(r.stencilFunc, 8);
        d.stencilRef = r.stencilRef;
        device->SetDepthStencil(d);
    }
    if (g_StateManagerState.dirty & STATE_DIRTY_RASTERIZER) {
        GpuRasterizerDesc d;
        // Fill modes 1 and 2 draw wireframe, and cull modes other than 1 and 2 turn culling off;
        // scissor is on in every rasterizer descriptor sent here.
        d.wireframe = r.fillMode == 1 || r.fillMode == 2;
        d.cull = (r.cullMode == 1 || r.cullMode == 2) ? int32_t(r.cullMode) : 0;
        d.scissor = true;
        device->SetRasterizer(d);
    }
    if (g_StateManagerState.dirty & STATE_DIRTY_SAMPLERS) {
        // Only stages whose own bit is set are rebuilt, and each bit is cleared once its sampler
        // is sent.
        for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage) {
            if (!(g_StateManagerState.dirty & (STATE_DIRTY_SAMPLER0 << stage))) continue;
            const D3DSamplerRecord& s = r.samplers[stage];
            GpuSamplerDesc d;
            // Mip filter 2 selects anisotropic filtering, filter value 1 linear filtering, and
            // address mode 0 wrapping.
            d.anisotropic = s.mipFilter == 2;
            d.magLinear = s.magFilter == 1;
            d.minLinear = s.minFilter == 1;
            d.mipLinear = s.mipFilter == 1;
            d.wrapU = s.addressU == 0;
            d.wrapV = s.addressV == 0;
            d.mipBias = s.mipBias;
            d.maxAnisotropy = s.maxAniso;
            d.minLod = s.minMip;
            d.maxLod = s.maxMip;
            device->SetSampler(stage, d);
            g_StateManagerState.dirty &= ~(STATE_DIRTY_SAMPLER0 << stage);
        }
    }
    // With built-in shaders the constants were just sent, so only sampler bits survive the mask;
    // with a game shader the built-in constant bits are kept so the next built-in draw still
    // uploads them.
    if (builtinShaders)
        g_StateManagerState.dirty &= STATE_DIRTY_SAMPLERS;
    else
        g_StateManagerState.dirty &= STATE_DIRTY_BUILTIN_CONSTANTS;
}

// Replaces any other bits, marking every state group and every built-in constant block.
void StateManager_ReleaseAll()
{
    // The device holds no state objects of ours; everything is rebuilt from
    // the record on the next draw.
    g_StateManagerState.dirty = STATE_DIRTY_ALL_OBJECTS | STATE_DIRTY_BUILTIN_CONSTANTS;
}

KILN_STATE_TYPE(D3DStateRecord, srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, colourWriteMask, blendEnable, depthEnable, depthWriteEnable, lightingEnable, depthFunc, cullMode, fillMode, alphaTestEnable, alphaTestRef, fogEnable, fogColour, fogStart, fogEnd, stencilEnable, stencilRef, stencilReadMask, stencilWriteMask, stencilFunc, stencilFail, stencilDepthFail, stencilPass, samplers)
KILN_STATE_TYPE(StateManagerState, dirty, lights)

void StateManager_WriteState(StateFields& out)
{
    // The saved copy is written along with the live record and the dirty bits and lights.
    out.Add("g_D3DState", g_D3DState);
    out.Add("g_StateManagerState", g_StateManagerState);
    out.Add("s_savedState", s_savedState);
}
