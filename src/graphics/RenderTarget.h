// The render-target stack (up to four colour targets and a depth owner per
// level, 9 levels) and the 8 texture stages shaders sample from. Both bind
// texture objects and make their GPU resources on demand; a texture that is
// being drawn into cannot be bound to a stage.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

struct D3DTexture;

constexpr int RENDER_TARGET_LEVELS = 9;

struct RenderTargetLevel {
    D3DTexture* colour[4];
    D3DTexture* depthOwner;
};
KILN_STATE_TYPE(RenderTargetLevel, colour, depthOwner)

bool RenderTarget_Push();
bool RenderTarget_Pop();
bool RenderTarget_Set(int slot, D3DTexture* texture);
void RenderTarget_Apply();
int RenderTarget_Depth();
const RenderTargetLevel& RenderTarget_Level(int depth);
// Takes the texture out of every slot of every level up to the current depth.
void RenderTarget_Forget(D3DTexture* texture);
// True when the texture is a colour target of any level up to the current depth.
bool RenderTarget_IsBound(const D3DTexture* texture);
// Empties the stack (device start-up and shutdown).
void RenderTarget_Reset();

void TextureStage_Set(int stage, D3DTexture* texture, bool force);
void TextureStage_Bind(int stage, D3DTexture* texture);
void TextureStage_ResetAll();
D3DTexture* TextureStage_Get(int stage);
// Unbinds the texture from every stage that holds it.
void TextureStage_Forget(D3DTexture* texture);
struct RenderTargetState {
    int32_t textureBindCount = 0;
};
extern RenderTargetState g_RenderTargetState;
