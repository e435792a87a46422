/*
 * Implements viewport, clear, pixel read-back, pixel write and texture-region copy on top of the
 * GPU device and the vertex builder. The viewport last set is recorded here and in the view state;
 * a clear uses it to choose between the device's direct clear, when it covers the whole target,
 * and drawing a clip-space quad, when it covers only part. Read-back and write clip the requested
 * rectangle to the texture first, so rectangles that hang over an edge still work. Every operation
 * flushes pending vertices first, so earlier drawing lands before the target is read, written or
 * changed.
 */
#include "graphics/GraphicsFunctions.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"

#include "graphics/D3DTexture.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/RenderTarget.h"
#include "graphics/StateManager.h"
#include "graphics/VertexBuilder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The viewport from the last GR_D3D_SetViewport; GR_D3D_Clear compares it with the target size and
// GR_D3D_CopyTextureRegion re-applies it.
struct GraphicsFunctionsState {
    int32_t viewportX = 0, viewportY = 0, viewportW = 0, viewportH = 0;
};
GraphicsFunctionsState s_state;
// Registers the viewport fields so GraphicsFunctions_WriteState can write them out.
KILN_STATE_TYPE(GraphicsFunctionsState, viewportX, viewportY, viewportW, viewportH)

// Read-back sizes come from scripts; anything past the largest texture is refused.
constexpr int32_t kMaxReadSide = 16384;

// The part of a requested rectangle that lies inside a texture, in texel coordinates.
struct Clip {
    int32_t left, top, width, height;
};

// On a 100-wide texture, x = -10 and w = 30 give left 0 and width 20; x = 90 and w = 30 give left
// 90 and width 10. It returns false when no texel is covered.
bool ClipRect(const D3DTexture* t, int32_t x, int32_t y, int32_t w, int32_t h, Clip* c)
{
    c->width = (x + w > t->width) ? t->width - (x > 0 ? x : 0) : w + (x < 0 ? x : 0);
    c->height = (y + h > t->height) ? t->height - (y > 0 ? y : 0) : h + (y < 0 ? y : 0);
    c->left = x > 0 ? x : 0;
    c->top = y > 0 ? y : 0;
    return c->width > 0 && c->height > 0;
}

void SaveMatrices(float saved[3][16])
{
    GR_GetMatrix(MATRIX_WORLD, saved[0]);
    GR_GetMatrix(MATRIX_VIEW, saved[1]);
    GR_GetMatrix(MATRIX_PROJECTION, saved[2]);
}

void RestoreMatrices(float saved[3][16]) { GR_SetMatrices(saved[0], saved[1], saved[2]); }

// Corners at -1 and 1 under identity matrices cover exactly the current viewport. With flags bit
// 0, all colour channels are written; with bit 1, depth is tested and written. With several
// targets, the render-target level is pushed and each target is bound alone in slot 0 for its own
// pass; with one or none, a single pass draws into whatever is bound.
void ClearByDrawing(const std::vector<D3DTexture*>& targets, uint32_t colour, float depth, uint32_t flags)
{
    // Pending vertices must draw with the old matrices and states before they are replaced.
    VertexBuilder_Flush();
    float saved[3][16], identity[16];
    SaveMatrices(saved);
    Matrix_Identity(identity);
    GR_SetMatrices(identity, identity, identity);
    GR_D3D_SaveRenderStates();
    D3DStateRecord& r = g_D3DState;
    r.cullMode = 0;
    r.alphaTestEnable = 0;
    r.blendEnable = 0;
    r.colourWriteMask = (flags & 1) ? 15 : 0;
    if (flags & 2) {
        r.depthEnable = 1;
        r.depthFunc = 8;
        r.depthWriteEnable = 1;
    } else {
        r.depthEnable = 0;
    }
    // Marks every state object dirty so the edited record is applied at the next flush.
    g_StateManagerState.dirty |= STATE_DIRTY_ALL_OBJECTS;
    bool pushed = targets.size() > 1 && RenderTarget_Push();
    size_t passes = targets.empty() ? 1 : targets.size();
    for (size_t i = 0; i < passes; ++i) {
        if (targets.size() > 1) {
            for (int slot = 1; slot < 4; ++slot)
                RenderTarget_Set(slot, nullptr);
            RenderTarget_Set(0, targets[i]);
        }
        auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, nullptr, LAYOUT_COLOUR, 4));
        const float xs[4] = {-1, -1, 1, 1}, ys[4] = {-1, 1, -1, 1};
        for (int k = 0; k < 4; ++k)
            v[k] = VertexColour{xs[k], ys[k], depth, colour};
        VertexBuilder_Flush();
    }
    if (pushed) RenderTarget_Pop();
    RestoreMatrices(saved);
    GR_D3D_RestoreRenderStates();
}

}  // namespace

// The values are recorded even without a device, so a later clear or copy still sees them.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    s_state.viewportX = x;
    s_state.viewportY = y;
    s_state.viewportW = w;
    s_state.viewportH = h;
    g_ViewState.viewportX = x;
    g_ViewState.viewportY = y;
    g_ViewState.viewportW = w;
    g_ViewState.viewportH = h;
    if (IGpuDevice* device = GR_D3D_Device()) device->SetViewport(x, y, w, h);
}

// The colour targets come from the current render-target level, with GPU textures created on
// demand; any that still lack one are skipped. With no usable target, the swap chain at display
// size is cleared instead.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    IGpuDevice* device = GR_D3D_Device();
    if (device == nullptr || flags == 0) return;
    const RenderTargetLevel& level = RenderTarget_Level(RenderTarget_Depth());
    std::vector<D3DTexture*> targets;
    std::vector<GpuHandle> views;
    for (D3DTexture* t : level.colour) {
        if (t == nullptr) continue;
        if (t->gpu == nullptr) SetupD3DTexture(t, MIPKIND_ANY);
        if (t->gpu == nullptr) continue;
        targets.push_back(t);
        views.push_back(t->gpu->texture);
    }
    GpuHandle depthView = 0;
    if (D3DTexture* owner = level.depthOwner)
        if (owner->gpu != nullptr && (owner->flags & TEXTURE_DEPTH)) depthView = owner->gpu->texture;
    int32_t tw, th;
    if (targets.empty()) {
        views.push_back(device->SwapChainTexture());
        tw = GR_D3D_GetDisplayWidth();
        th = GR_D3D_GetDisplayHeight();
    } else {
        tw = targets[0]->width;
        th = targets[0]->height;
    }
    // Only a viewport at 0,0 exactly the size of the first target uses the device's direct clear;
    // for example, colour 0xFF0000FF unpacks to red 1, green 0, blue 0, alpha 1.
    if (s_state.viewportX == 0 && s_state.viewportY == 0 && s_state.viewportW == tw && s_state.viewportH == th) {
        if (flags & 1) {
            const float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                                   float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
            for (GpuHandle view : views)
                device->ClearColour(view, rgba);
        }
        if ((flags & 2) && depthView != 0) device->ClearDepthStencil(depthView, 1.0f, 0);
        (void)stencil;
        return;
    }
    ClearByDrawing(targets, colour, depth, flags);
}

// Sizes above kMaxReadSide are refused before anything is allocated. The clipped area is read with
// a pitch of c.width x 4 and then placed inside a w x h result.
uint8_t* GR_D3D_ReadTexturePixels(D3DTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    VertexBuilder_Flush();
    IGpuDevice* device = GR_D3D_Device();
    if (t == nullptr || device == nullptr || w < 1 || h < 1 || w > kMaxReadSide || h > kMaxReadSide) return nullptr;
    Clip c;
    if (!ClipRect(t, x, y, w, h, &c)) return nullptr;
    D3DTexture_Ensure(t, true, MIPKIND_ANY);
    if (t->gpu == nullptr) return nullptr;
    std::vector<uint8_t> staging(size_t(c.width) * c.height * 4);
    int32_t hr = device->ReadTexture(t->gpu->texture, c.left, c.top, c.width, c.height, staging.data(), c.width * 4);
    GR_D3D_CheckResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
    if (hr < 0) return nullptr;
    // The caller owns this buffer and frees it with MemoryManager::Free.
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(w) * h * 4, __FILE__, __LINE__, true));
    // Rows and columns cut off on the negative side offset the destination; for example, x = -10,
    // y = -5 puts staging row 0 at result row 5, column 10.
    int32_t col = x < 0 ? -x : 0;
    for (int32_t i = 0; i < c.height; ++i) {
        int32_t row = y < 0 ? i - y : i;
        std::memcpy(out + (size_t(row) * w + col) * 4, staging.data() + size_t(i) * c.width * 4, size_t(c.width) * 4);
    }
    return out;
}

uint8_t* GR_D3D_ReadTextureRect(D3DTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return GR_D3D_ReadTexturePixels(t, x, y, w, h);
}

// Screen reads come from the back-buffer texture, where the game's drawing goes.
uint8_t* GR_ReadScreenPixels(int32_t x, int32_t y, const int32_t& w, const int32_t& h)
{
    VertexBuilder_Flush();
    return GR_D3D_ReadTexturePixels(g_D3DTextureState.backBuffer, x, y, w, h);
}

// Returns 0 when the read fails, otherwise the pixel's four bytes in memory order.
uint32_t GR_ReadScreenPixel(int32_t x, int32_t y)
{
    uint8_t* p = GR_ReadScreenPixels(x, y, 1, 1);
    if (p == nullptr) return 0;
    uint32_t value;
    std::memcpy(&value, p, 4);
    MemoryManager::Free(p);
    return value;
}

// Unlike the read, the write has no upper size limit; only the clipped area is uploaded.
void GR_D3D_WriteTexturePixels(const uint8_t* pixels, D3DTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    VertexBuilder_Flush();
    IGpuDevice* device = GR_D3D_Device();
    if (pixels == nullptr || t == nullptr || device == nullptr || w < 1 || h < 1) return;
    Clip c;
    if (!ClipRect(t, x, y, w, h, &c)) return;
    D3DTexture_Ensure(t, false, MIPKIND_ANY);
    if (t->gpu == nullptr) return;
    // The source is advanced past the clipped-off columns and rows; its pitch stays w x 4.
    const uint8_t* src = pixels + (size_t(y < 0 ? -y : 0) * w + (x < 0 ? -x : 0)) * 4;
    device->UpdateTexture(t->gpu->texture, 0, c.left, c.top, c.width, c.height, src, w * 4);
}

// Texture coordinates are the pixel rectangle divided by the texture size; for example, left 16
// and w 32 on a 64-wide texture give u from 0.25 to 0.75. The two triangles are drawn at once.
// Afterwards the saved matrices and the recorded viewport are restored, since the copy's view area
// replaces them.
void GR_D3D_CopyTextureRegion(int32_t targetW, int32_t targetH, float x, float y, D3DTexture* t, int32_t left,
                              int32_t top, int32_t w, int32_t h)
{
    VertexBuilder_Flush();
    if (t == nullptr || t->width <= 0 || t->height <= 0) return;
    float saved[3][16];
    SaveMatrices(saved);
    GR_SetViewAreaForCopy(0.0f, 0.0f, float(targetW), float(targetH), 0.0f);
    float u0 = float(left) / float(t->width), u1 = float(left + w) / float(t->width);
    float v0 = float(top) / float(t->height), v1 = float(top + h) / float(t->height);
    float x1 = x + float(w), y1 = y + float(h), z = GR_GetDrawDepth();
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, t, LAYOUT_TEXTURED, 6));
    const uint32_t white = 0xFFFFFFFFu;
    v[0] = VertexTextured{u0, v0, white, x, y, z};
    v[1] = VertexTextured{u1, v0, white, x1, y, z};
    v[2] = VertexTextured{u1, v1, white, x1, y1, z};
    v[3] = VertexTextured{u1, v1, white, x1, y1, z};
    v[4] = VertexTextured{u0, v1, white, x, y1, z};
    v[5] = VertexTextured{u0, v0, white, x, y, z};
    VertexBuilder_Flush();
    RestoreMatrices(saved);
    GR_D3D_SetViewport(s_state.viewportX, s_state.viewportY, s_state.viewportW, s_state.viewportH);
}

// The viewport fields are written under an empty name.
void GraphicsFunctions_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
