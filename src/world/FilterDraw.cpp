// A filter's drawing around its layer: layer_begin moves the layer's drawing
// into a pooled surface (single-layer filters), layer_end runs the filter's
// shader over it, or over everything drawn so far, and puts the result back.
#include "world/Effects.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "graphics/D3DTexture.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderTarget.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Draw.h"
#include "graphics/VertexBuilder.h"
#include "sprites/Sprite.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/World.h"

#include <cstring>

namespace {

// Filters act only in the normal draw event (number 0), not in GUI, begin or end draws.
constexpr int32_t kEventDraw = 8;
constexpr uint32_t kWhite = 0xFFFFFF;
// The mask that enables all four colour channels.
constexpr uint32_t kAllChannels = 0xF;

bool InNormalDraw() { return g_World.event.type == kEventDraw && g_World.event.number == 0; }

// A shader that did not compile would raise its error in the middle of the
// layer's drawing, with the pooled surface still pushed: such a filter is
// left out and the layer draws as it would without it.
bool Usable(const Shader* shader) { return shader != nullptr && !shader->hasError; }

// The member is written by SetupLayerEffect. When it is missing or false, the filter reads
// everything drawn so far instead of its own layer.
bool SingleLayer(VTObjectBase* host)
{
    if (!host->HasMember("knAffectsSingleLayerOnly")) return false;
    const RValue* flag = host->FindMemberByName("knAffectsSingleLayerOnly");
    return flag != nullptr && RValue_ToBool(flag);
}

// The size of the surface being drawn to, or of the display when no live surface is the target.
void TargetSize(int32_t* width, int32_t* height)
{
    const int32_t target = Surface_GetTarget();
    if (target >= 0 && Surface_Exists(target)) {
        *width = Surface_GetWidth(target);
        *height = Surface_GetHeight(target);
        return;
    }
    *width = GR_D3D_GetDisplayWidth();
    *height = GR_D3D_GetDisplayHeight();
}

// Sizes of 0 or below give 0 rather than dividing by zero.
float Inverse(int32_t size) { return size > 0 ? 1.0f / float(size) : 0.0f; }

// With all three matrices at identity, DrawWhole's coordinates are clip space.
void SetIdentityMatrices()
{
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrix(MATRIX_WORLD, kIdentity);
    GR_SetMatrix(MATRIX_VIEW, kIdentity);
    GR_SetMatrix(MATRIX_PROJECTION, kIdentity);
}

// One quad over the whole target in clip space.
void DrawWhole(int32_t surface, int32_t width, int32_t height)
{
    constexpr float kVerticalSign = 1.0f;
    // The surface is placed at (-1, 1) and scaled 2/width by -2/height. For 640x480, 640 pixels
    // span the 2 clip units and rows run downward from +1.
    Surface_Draw(surface, -1.0f, kVerticalSign, 2.0f / float(width), -2.0f * kVerticalSign / float(height), 0.0f,
                 kWhite, 1.0f);
    // Flushing draws the quad under the current shader and states before the caller changes them.
    VertexBuilder_Flush();
}

void BindSampler(int32_t stage, int32_t dimensions, int32_t texel, int32_t spriteIndex, const EffectParameter& p)
{
    const CSprite* sprite = Sprite_Data(spriteIndex);
    // Only bitmap sprites whose first texture resolves to a page or entry are bound; otherwise the
    // stage keeps what it had.
    if (stage < 0 || sprite == nullptr || sprite->kind != SPRITE_BITMAP) return;
    const TextureValue value = GR_Texture_Resolve(sprite->GetTexture(0));
    const bool named = value.kind == TextureValueKind::Page || value.kind == TextureValueKind::Entry;
    D3DTexture* texture = named ? GR_Texture_GetD3D(value.page) : nullptr;
    if (texture == nullptr) return;
    // Queued vertices are drawn before the stage's texture changes under them.
    VertexBuilder_Flush();
    TextureStage_Bind(stage, texture);
    const float size[2] = {float(sprite->width), float(sprite->height)};
    const float inverse[2] = {Inverse(sprite->width), Inverse(sprite->height)};
    Shader_SetUniformF(dimensions, 2, size);
    Shader_SetUniformF(texel, 2, inverse);
    GPUState_SetSamplerState(stage, GPU_SS_ADDRESSU, p.repeat ? 0u : 1u);
    GPUState_SetSamplerState(stage, GPU_SS_ADDRESSV, p.repeat ? 0u : 1u);
    GPUState_SetSamplerState(stage, GPU_SS_MAGFILTER, p.filter ? 1u : 0u);
    GPUState_SetSamplerState(stage, GPU_SS_MINFILTER, p.filter ? 1u : 0u);
}

// The host's parameter members as uniforms: arrays as arrays, single values
// by their kind, samplers as sprites.
void SetParameterUniforms(FilterHost& host)
{
    if (host.info == nullptr) return;
    const auto& parameters = host.info->parameters;
    // Bounded by both sizes, so parameters beyond the handles built for the host are skipped.
    for (size_t i = 0; i < parameters.size() && i < host.parameterHandles.size(); ++i) {
        const EffectParameter& p = parameters[i];
        // A parameter the host has no member for sends nothing, and its uniform keeps its last
        // value.
        if (p.name.empty() || !host.HasMember(p.name.c_str())) continue;
        const RValue* value = host.FindMemberByName(p.name.c_str());
        if (value == nullptr) continue;
        const int32_t handle = host.parameterHandles[i];
        if (p.type == EFFECT_PARAM_SAMPLER) {
            BindSampler(handle, host.dimensionHandles[i], host.texelHandles[i], RValue_ToInt32(value), p);
            continue;
        }
        // Array members are sent as floats for float parameters and as ints for every other type.
        // The buffer is padded with four zeros past n, e.g. n = 3 gives 7 entries.
        if (value->Kind() == KIND_ARRAY && value->arr != nullptr) {
            const int32_t n = value->arr->Length();
            if (p.type == EFFECT_PARAM_FLOAT) {
                std::vector<float> data(size_t(n) + 4, 0.0f);
                for (int32_t k = 0; k < n; ++k)
                    data[size_t(k)] = float(RValue_ToReal(&value->arr->items[k]));
                Shader_SetUniformFloatArray(handle, n, data.data());
            } else {
                std::vector<int32_t> data(size_t(n) + 4, 0);
                for (int32_t k = 0; k < n; ++k)
                    data[size_t(k)] = RValue_ToInt32(&value->arr->items[k]);
                Shader_SetUniformIntArray(handle, n, data.data());
            }
            continue;
        }
        if (p.type == EFFECT_PARAM_FLOAT) {
            const float f = float(RValue_ToReal(value));
            Shader_SetUniformF(handle, 1, &f);
        } else {
            const int32_t n = RValue_ToInt32(value);
            Shader_SetUniformI(handle, 1, &n);
        }
    }
}

}  // namespace

void FilterHost::RoomEnd()
{
    // Resetting to -1 keeps the next LayerEnd from taking the single-layer path with this surface.
    if (tempSurface >= 0 && Surface_Exists(tempSurface)) Surface_Free(tempSurface, false);
    tempSurface = -1;
}

void FilterHost::LayerBegin()
{
    // Each check here is repeated in LayerEnd, and a LayerBegin that returns early leaves
    // tempSurface at -1.
    if (!InNormalDraw() || !Usable(shader) || !SingleLayer(this)) return;
    int32_t width = 0, height = 0;
    TargetSize(&width, &height);
    const int32_t surface = TempSurfacePool_Acquire(width, height);
    if (surface < 0) return;
    // If the push fails, the surface goes back to the pool and the layer draws in place.
    if (Surface_PushTarget(0, surface) != 1) {
        TempSurfacePool_Release(surface);
        return;
    }
    tempSurface = surface;
    // Cleared to zero alpha, so pixels the layer never draws stay transparent when the surface is
    // composited.
    Draw_ClearAlpha(0, 0.0f);
    if (CCamera* camera = CCameraManager::GetActiveCamera()) camera->Apply();
    // Paired with the GPUState_Pop in LayerEnd's single-layer path.
    GPUState_Push();
    // The empty surface takes the layer's alpha as it accumulates, so that
    // compositing the surface later gives what drawing in place would have.
    if (GPUState_GetRenderState(GPU_RS_SEPALPHAENABLE) == 0 &&
        GPUState_GetRenderState(GPU_RS_SRCBLEND) == GPU_BLEND_SRCALPHA &&
        GPUState_GetRenderState(GPU_RS_DESTBLEND) == GPU_BLEND_INVSRCALPHA) {
        // The surface's alpha then grows as src·(1−dst)+dst. Two draws at alpha 0.5 give 0.5, then
        // 0.5·0.5+0.5 = 0.75, as drawing in place would.
        GPUState_SetRenderState(GPU_RS_SEPALPHAENABLE, 1);
        GPUState_SetRenderState(GPU_RS_SRCBLENDALPHA, GPU_BLEND_INVDESTALPHA);
        GPUState_SetRenderState(GPU_RS_DESTBLENDALPHA, GPU_BLEND_ONE);
    }
}

void FilterHost::LayerEnd()
{
    // On the single-layer path this is still the pooled surface, so width and height come from it.
    const int32_t source = Surface_GetTarget();
    if (!InNormalDraw() || !Usable(shader) || source < 0 || !Surface_Exists(source)) return;
    const int32_t width = Surface_GetWidth(source), height = Surface_GetHeight(source);
    if (width < 1 || height < 1) return;
    // tempSurface is set only by a LayerBegin that pushed its surface.
    const bool single = tempSurface >= 0;
    int32_t copy = -1;
    if (!single) {
        // The shader reads the current target, so the filtered image is written to a copy and
        // drawn back afterwards.
        copy = TempSurfacePool_Acquire(width, height);
        if (copy < 0) return;
    } else {
        // Undoes LayerBegin's state push and target push, so the layer's own target is current
        // again and the pooled surface can be drawn as a texture.
        GPUState_Pop();
        Surface_PopTarget();
    }

    // The shader, GPU state, matrices and depth saved here are all restored at the end.
    Shader* savedShader = Shader_Requested();
    GPUState_Push();
    float world[16], view[16], projection[16];
    GR_GetMatrix(MATRIX_WORLD, world);
    GR_GetMatrix(MATRIX_VIEW, view);
    GR_GetMatrix(MATRIX_PROJECTION, projection);
    const float depth = GR_GetDrawDepth();
    float camera[2] = {0.0f, 0.0f};
    if (const CCamera* active = CCameraManager::GetActiveCamera()) {
        camera[0] = active->GetViewX();
        camera[1] = active->GetViewY();
    }
    if (!single) Surface_PushTarget(0, copy);

    Shader_Set(shader);
    Shader_ApplyPending();
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 0);
    GPUState_SetRenderState(GPU_RS_ZWRITEENABLE, 0);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, kAllChannels);
    GPUState_SetRenderState(GPU_RS_CULLMODE, 0);
    SetIdentityMatrices();

    // elapsed is divided as microseconds: 1500000 gives 1.5 seconds, sent to both time uniforms.
    const float seconds = float(double(elapsed) / 1000000.0);
    Shader_SetUniformF(timeHandles[0], 1, &seconds);
    Shader_SetUniformF(timeHandles[1], 1, &seconds);
    const float dimensions[2] = {float(width), float(height)};
    const float texel[2] = {Inverse(width), Inverse(height)};
    Shader_SetUniformF(dimensionsHandle, 2, dimensions);
    Shader_SetUniformF(texelSizeHandle, 2, texel);
    Shader_SetUniformF(camOffsetHandle, 2, camera);
    // 1 tells the shader its source is premultiplied (the single-layer surface); 0 when it reads
    // the target as drawn.
    const float premultiplied = single ? 1.0f : 0.0f;
    Shader_SetUniformF(preMultiplyHandle, 1, &premultiplied);
    SetParameterUniforms(*this);

    if (single) {
        // The surface holds premultiplied colour.
        GPUState_SetRenderState(GPU_RS_BLENDENABLE, 1);
        // ONE with INVSRCALPHA composites the premultiplied surface over what lies beneath.
        GPUState_SetRenderState(GPU_RS_SRCBLEND, GPU_BLEND_ONE);
        GPUState_SetRenderState(GPU_RS_DESTBLEND, GPU_BLEND_INVSRCALPHA);
        GPUState_SetRenderState(GPU_RS_SEPALPHAENABLE, 0);
    }
    // Depth 0 keeps the quad from being placed at the layer's depth.
    GR_SetDrawDepth(0.0f);
    DrawWhole(single ? tempSurface : source, width, height);

    if (!single) {
        Surface_PopTarget();
        SetIdentityMatrices();
        Shader_Set(nullptr);
        Shader_ApplyPending();
        // Blending is still off from above, so the filtered copy replaces the source's pixels
        // outright.
        DrawWhole(copy, width, height);
        TempSurfacePool_Release(copy);
    } else {
        // The surface goes back to the pool, where the sweep keeps it so a later layer_begin can
        // reuse it.
        TempSurfacePool_Release(tempSurface);
        tempSurface = -1;
    }

    // Restoring after the pop leaves the caller's shader, depth and matrices as they were before
    // the filter ran.
    GPUState_Pop();
    Shader_Set(savedShader);
    Shader_ApplyPending();
    GR_SetDrawDepth(depth);
    GR_SetMatrix(MATRIX_WORLD, world);
    GR_SetMatrix(MATRIX_VIEW, view);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
}
