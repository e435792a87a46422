/*
 * Keeps a stack of render-target levels, each with four colour slots and a depth owner, plus the
 * texture bound to each GPU stage, all in one file-level state that is written out with the module
 * states. Push copies the top level upward, Set changes a slot of the top level, and Pop drops a
 * level; Set and Pop flush the vertex batch first so queued vertices land in the old targets, then
 * call Apply. Apply binds the top level's textures as the device's targets, creating GPU resources
 * on demand, and unbinds each target from any stage holding it. Unforced stage binds refuse a
 * texture that is a target of a pushed level.
 */
#include "graphics/RenderTarget.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/StateManager.h"
#include "graphics/VertexBuilder.h"

#include <cstring>

RenderTargetState g_RenderTargetState;

namespace {

// levels[0] is the base level and depth indexes the top; entries above depth keep whatever an
// earlier push left there.
struct RenderTargetFileState {
    RenderTargetLevel levels[RENDER_TARGET_LEVELS];
    int depth = 0;
    // The texture last bound to each stage; null when the stage shows the white texture.
    D3DTexture* stages[GPU_STAGE_COUNT];
};
RenderTargetFileState s_state;
KILN_STATE_TYPE(RenderTargetFileState, levels, depth, stages)

GpuHandle WhiteView()
{
    // Handle 0 when there is no white texture or it has no GPU resource.
    if (g_D3DTextureState.white == nullptr) return 0;
    D3DTexture_Ensure(g_D3DTextureState.white, true, MIPKIND_ANY);
    return g_D3DTextureState.white->gpu != nullptr ? g_D3DTextureState.white->gpu->texture : 0;
}

}  // namespace

int RenderTarget_Depth() { return s_state.depth; }
const RenderTargetLevel& RenderTarget_Level(int depth) { return s_state.levels[depth]; }

void RenderTarget_Reset()
{
    std::memset(s_state.levels, 0, sizeof s_state.levels);
    s_state.depth = 0;
    std::memset(s_state.stages, 0, sizeof s_state.stages);
}

bool RenderTarget_Push()
{
    // The top index is RENDER_TARGET_LEVELS - 1, so at most eight pushes succeed from the base
    // level; a refused push changes nothing.
    if (s_state.depth >= RENDER_TARGET_LEVELS - 1) return false;
    ++s_state.depth;
    // The new level starts with the same targets as the one below, so nothing needs rebinding.
    s_state.levels[s_state.depth] = s_state.levels[s_state.depth - 1];
    return true;
}

bool RenderTarget_Pop()
{
    VertexBuilder_Flush();
    // At depth 0 the pop stays at the base level but still rebinds and returns true.
    if (s_state.depth > 0) --s_state.depth;
    RenderTarget_Apply();
    return true;
}

bool RenderTarget_Set(int slot, D3DTexture* texture)
{
    VertexBuilder_Flush();
    // The flush above happens even for a rejected slot.
    if (slot < 0 || slot > 3) return false;
    s_state.levels[s_state.depth].colour[slot] = texture;
    // Slot 0 also chooses the depth target, so clearing slot 0 drops depth too; Apply uses it only
    // for a texture flagged TEXTURE_DEPTH.
    if (slot == 0) s_state.levels[s_state.depth].depthOwner = texture;
    RenderTarget_Apply();
    return true;
}

void RenderTarget_Apply()
{
    IGpuDevice* device = GR_D3D_Device();
    // Without a device the level is kept but nothing is bound; a later Apply binds it.
    if (device == nullptr) return;
    RenderTargetLevel& level = s_state.levels[s_state.depth];
    GpuHandle colour[4] = {0, 0, 0, 0};
    bool any = false;
    for (int slot = 0; slot < 4; ++slot) {
        D3DTexture* t = level.colour[slot];
        if (t == nullptr) continue;
        if (t->gpu == nullptr) SetupD3DTexture(t, MIPKIND_ANY);
        // A texture whose GPU resource still cannot be made is skipped and its slot stays 0.
        if (t->gpu == nullptr) continue;
        // A multisampled target being drawn into is marked to be resolved before it is read.
        if (t->gpu->flags & TEXGPU_MULTISAMPLED) t->gpu->flags |= TEXGPU_NEEDS_RESOLVE;
        colour[slot] = t->gpu->texture;
        any = true;
        // Forced unbind from every stage, so a texture is never sampled while it is a target.
        for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage)
            if (s_state.stages[stage] == t) TextureStage_Set(stage, nullptr, true);
    }
    GpuHandle depth = 0;
    if (D3DTexture* owner = level.depthOwner) {
        if (owner->gpu == nullptr) SetupD3DTexture(owner, MIPKIND_ANY);
        if (owner->gpu != nullptr && (owner->flags & TEXTURE_DEPTH)) depth = owner->gpu->texture;
    }
    // With no usable colour target and no depth target, drawing goes to the swap chain; a depth
    // target alone keeps colour empty.
    if (!any && depth == 0) colour[0] = device->SwapChainTexture();
    device->BindRenderTargets(colour, depth);
}

void RenderTarget_Forget(D3DTexture* texture)
{
    // Only levels up to the current depth are scanned; higher entries are overwritten by the next
    // push, which copies from below.
    for (int d = 0; d <= s_state.depth; ++d) {
        for (int slot = 0; slot < 4; ++slot)
            if (s_state.levels[d].colour[slot] == texture) s_state.levels[d].colour[slot] = nullptr;
        if (s_state.levels[d].depthOwner == texture) s_state.levels[d].depthOwner = nullptr;
    }
}

bool RenderTarget_IsBound(const D3DTexture* texture)
{
    // Depth owners are not counted, only colour slots.
    for (int d = 0; d <= s_state.depth; ++d)
        for (int slot = 0; slot < 4; ++slot)
            if (s_state.levels[d].colour[slot] == texture) return true;
    return false;
}

D3DTexture* TextureStage_Get(int stage)
{
    return (stage >= 0 && stage < GPU_STAGE_COUNT) ? s_state.stages[stage] : nullptr;
}

void TextureStage_Set(int stage, D3DTexture* texture, bool force)
{
    if (stage < 0 || stage >= GPU_STAGE_COUNT) return;
    if (!force) {
        // An unforced bind of the texture already on the stage does nothing.
        if (s_state.stages[stage] == texture) return;
        // The base level's targets are not checked, only those of a pushed level.
        if (s_state.depth > 0 && texture != nullptr) {
            const RenderTargetLevel& level = s_state.levels[s_state.depth];
            if (level.depthOwner == texture) {
                g_DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (int slot = 0; slot < 4; ++slot) {
                if (level.colour[slot] == texture) {
                    g_DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
            }
        }
    }
    IGpuDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    if (texture == nullptr) {
        s_state.stages[stage] = nullptr;
        // An empty stage samples the white texture, and the bind still counts.
        device->BindTexture(stage, WhiteView());
        ++g_RenderTargetState.textureBindCount;
        return;
    }
    // The first texture on an empty stage marks that stage's sampler state dirty, one bit per
    // stage above STATE_DIRTY_SAMPLER0.
    if (s_state.stages[stage] == nullptr) g_StateManagerState.dirty |= STATE_DIRTY_SAMPLER0 << stage;
    // The texture's GPU resource is made to match the stage's applied mip-enable sampler state.
    D3DTexture_Ensure(texture, true, int32_t(GPUState_GetAppliedSamplerState(stage, GPU_SS_MIPENABLE)));
    if (texture->gpu != nullptr) {
        s_state.stages[stage] = texture;
        device->BindTexture(stage, texture->gpu->texture);
    } else {
        // A texture that has no GPU resource falls back to white and the stage is recorded empty.
        s_state.stages[stage] = nullptr;
        device->BindTexture(stage, WhiteView());
    }
    ++g_RenderTargetState.textureBindCount;
}

void TextureStage_Bind(int stage, D3DTexture* texture) { TextureStage_Set(stage, texture, false); }

void TextureStage_ResetAll()
{
    IGpuDevice* device = GR_D3D_Device();
    // The white handle is fetched once; without a device only the records are cleared.
    GpuHandle white = device != nullptr ? WhiteView() : 0;
    for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage) {
        s_state.stages[stage] = nullptr;
        if (device != nullptr) device->BindTexture(stage, white);
    }
}

void TextureStage_Forget(D3DTexture* texture)
{
    // Forced, so the unbind skips the same-texture and target checks.
    for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage)
        if (s_state.stages[stage] == texture) TextureStage_Set(stage, nullptr, true);
}

KILN_STATE_TYPE(RenderTargetState, textureBindCount)

void RenderTarget_WriteState(StateFields& out)
{
    out.Add("g_RenderTargetState", g_RenderTargetState);
    out.Add("", s_state);
}
