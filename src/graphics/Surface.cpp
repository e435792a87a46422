/*
 * Keeps the surface records in a map keyed by id, and the surface stack that binds them as render
 * targets. Surface_PushTarget saves the viewport, view area, culling flag and all four target ids
 * into the next stack entry before switching slot 0. Surface_PopTarget compares that entry with
 * the current targets to decide whether the device target and view must be restored. Freeing and
 * resizing release the texture page first, popping the surface off the stack when it is a current
 * target. Under the newer rules the view area goes through the callbacks given to
 * Surface_SetCameraLink, so those must be registered before any push or pop.
 */
#include "graphics/Surface.h"

#include "core/Console.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/RenderTarget.h"
#include "graphics/TextureDraw.h"
#include "graphics/VertexBuilder.h"
#include "image/TBitmap.h"
#include "script/RuntimeError.h"

#include <cassert>
#include <cstring>
#include <unordered_map>

SurfaceState g_SurfaceState;

namespace {

// Radians per degree; script angles are in degrees and the texture draws take radians.
constexpr float kDegToRad = 0.017453292f;

// One saved view per surface_set_target on slot 0, restored by the matching pop.
struct StackEntry {
    int32_t viewport[4];
    CameraState area;  // the view area, or the active camera's rectangle and matrices
    // True when a camera was active at the push; under older rules it stays false.
    bool hadCamera;
    bool noCull;
    // The four target ids as they were before the push; a pop compares them with the current ones
    // to see whether anything changed.
    int32_t targets[4];
};
KILN_STATE_TYPE(StackEntry, viewport, area, hadCamera, noCull, targets)

struct SurfaceFileState {
    // Nodes keep their place: records are handed out by address.
    std::unordered_map<int32_t, Surface> surfaces;
    // The lowest id a new surface may get; ids only grow until Surface_ResetIds.
    int32_t nextId = 0;
    StackEntry stack[SURFACE_STACK_SIZE];
    // Number of used entries in stack; entries at and above it are stale.
    int32_t depth = 0;
    // Registered once at start-up; the resets keep it.
    SurfaceCameraLink cameras{};
};
// The file's one instance; Surface_WriteState adds it to the state fields without a name.
SurfaceFileState s_state;
KILN_STATE_TYPE(SurfaceFileState, surfaces, nextId, stack, depth, cameras)

D3DTexture* TextureOf(const Surface* s) { return s != nullptr ? GR_Texture_GetD3D(s->page) : nullptr; }

// Under the newer rules the rectangle goes to the registered camera link instead of the plain view
// area.
void SetViewArea(float x, float y, float w, float h, float angle)
{
    if (g_NewerRules) {
        assert(s_state.cameras.setViewRect != nullptr);
        s_state.cameras.setViewRect(x, y, w, h, angle);
    } else {
        GR_SetViewArea(x, y, w, h, angle);
    }
}

// Snapshots the view into e. Under the newer rules the camera callback may overwrite e.area with
// the active camera's state, and its result is recorded in hadCamera.
void SaveViewState(StackEntry& e)
{
    const ViewState& v = g_ViewState;
    e.viewport[0] = v.viewportX;
    e.viewport[1] = v.viewportY;
    e.viewport[2] = v.viewportW;
    e.viewport[3] = v.viewportH;
    e.area = CameraState{v.areaX, v.areaY, v.areaW, v.areaH, v.areaAngle, {}, {}};
    e.hadCamera = false;
    if (g_NewerRules) {
        assert(s_state.cameras.saveActive != nullptr);
        e.hadCamera = s_state.cameras.saveActive(&e.area);
    }
    e.noCull = v.noCull;
    std::memcpy(e.targets, g_SurfaceState.targets, sizeof e.targets);
}

// Restores viewport and view area only. noCull and the targets are put back by Surface_PopTarget
// itself, and GR_SetViewDirty forces the view to be rebuilt before the next draw.
void RestoreViewState(const StackEntry& e)
{
    GR_D3D_SetViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
    if (g_NewerRules) {
        assert(s_state.cameras.restoreActive != nullptr);
        s_state.cameras.restoreActive(e.area, e.hadCamera);
    } else {
        GR_SetViewArea(e.area.x, e.area.y, e.area.width, e.area.height, e.area.angle);
    }
    GR_SetViewDirty();
}

// Pixels of a rectangle of the surface; the part outside it stays zero.
uint8_t* ReadRect(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Sizes come from scripts: nothing below 1 or beyond the largest texture.
    const int32_t largest = GR_D3D_MaxTextureSize();
    // Rejects sizes below 1 or above the device's largest texture before any lookup, so the width
    // * height * 4 allocation further down stays within int64 range.
    if (width < 1 || height < 1 || width > largest || height > largest) return nullptr;
    Surface* s = Surface_Get(id);
    D3DTexture* t = TextureOf(s);
    if (GR_D3D_Device() == nullptr || t == nullptr) return nullptr;
    // 64-bit sums avoid overflow; for example x = 2147483000 with width 1000 would wrap in 32 bits
    // and look like it was inside.
    const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
    const bool inside = x >= 0 && y >= 0 && right <= t->width && bottom <= t->height;
    // A rectangle that reaches outside the texture is still read, with only a console warning.
    if (!inside)
        g_DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                               y, width, height);
    uint8_t* pixels = GR_D3D_ReadTexturePixels(t, x, y, width, height);
    // When the read gives nothing for a rectangle that reaches outside, a fresh width * height * 4
    // block is returned instead of null.
    if (pixels == nullptr && !inside)
        pixels = static_cast<uint8_t*>(
            MemoryManager::Alloc(uint64_t(width) * uint64_t(height) * 4, __FILE__, __LINE__, true));
    return pixels;
}

}  // namespace

// With id < 0 a new record is made; otherwise the existing record with that id gets a new texture,
// which is how Surface_Resize rebuilds a surface in place. Returns the id, or -1 after the record
// was erased.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id)
{
    Surface* s;
    if (id < 0) {
        id = s_state.nextId;
        // Skips ids still in use: with nextId 3 and surfaces 3 and 4 alive, the new surface gets 5
        // and nextId becomes 6.
        while (s_state.surfaces.count(id) != 0)
            ++id;
        s_state.nextId = id + 1;
        s = &s_state.surfaces.emplace(id, Surface{id, -1, 0, 0}).first->second;
    } else {
        s = Surface_Get(id);
        if (s == nullptr) return -1;
    }
    // The application surface id is set before the texture is made, so the failure branch below
    // can still see it and set its cached size to 1.
    if (g_SurfaceState.appCreating) g_SurfaceState.applicationSurface = id;
    s->page = GR_Texture_CreateSurface(width, height, true, 0);
    // On failure the record is erased whether it was new or resized, so the id stops existing.
    if (s->page < 0) {
        if (id == g_SurfaceState.applicationSurface) g_SurfaceState.appCachedWidth = g_SurfaceState.appCachedHeight = 1;
        s_state.surfaces.erase(id);
        return -1;
    }
    s->width = width;
    s->height = height;
    if (id == g_SurfaceState.applicationSurface) {
        g_SurfaceState.appCachedWidth = width;
        g_SurfaceState.appCachedHeight = height;
    }
    return id;
}

void Surface_Free(int32_t id, bool force)
{
    // Without force the application surface is left alone; Surface_FreeAll forces it.
    if (id == g_SurfaceState.applicationSurface && !force) return;
    // Flushes pending vertices first, since they may still sample this texture or draw into it.
    VertexBuilder_Flush();
    Surface* s = Surface_ReleaseTexture(id);
    if (s == nullptr) return;
    s_state.surfaces.erase(id);
}

void Surface_FreeAll()
{
    // Each pass frees the map's first record, so the loop ends once every record, the application
    // surface included, is gone.
    while (!s_state.surfaces.empty())
        Surface_Free(s_state.surfaces.begin()->first, true);
    g_SurfaceState.applicationSurface = SURFACE_NONE;
}

void Surface_ForgetAll()
{
    s_state.surfaces.clear();
    g_SurfaceState.applicationSurface = SURFACE_NONE;
}

// If the surface is a current target, one Surface_PopTarget is done before its page is freed. The
// record stays in the map; callers erase it or reuse it.
Surface* Surface_ReleaseTexture(int32_t id)
{
    Surface* s = Surface_Get(id);
    if (s == nullptr) return nullptr;
    // Only the current slots are checked here, not the targets saved in deeper stack entries.
    for (int32_t target : g_SurfaceState.targets) {
        if (target == id) {
            Surface_PopTarget();
            break;
        }
    }
    GR_Texture_Free(s->page);
    return s;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    // Surface_IsBound also looks at targets saved deeper in the stack, so a surface pushed and
    // then covered by another push cannot be resized either.
    if (Surface_IsBound(id)) {
        RuntimeError("Surface in use via surface_set_target(). It can not be resized until it has been removed from "
                     "the surface stack.");
        return false;
    }
    VertexBuilder_Flush();
    Surface* s = Surface_ReleaseTexture(id);
    if (s == nullptr) return false;
    // Marks the record as having no texture until Surface_Create gives it one under the same id.
    s->page = -1;
    s->width = 0;
    if (id == g_SurfaceState.applicationSurface) g_SurfaceState.appCachedWidth = g_SurfaceState.appCachedHeight = 1;
    return Surface_Create(width, height, id) >= 0;
}

bool Surface_Exists(int32_t id) { return s_state.surfaces.count(id) != 0; }

int32_t Surface_CountLive() { return static_cast<int32_t>(s_state.surfaces.size()); }

Surface* Surface_Get(int32_t id)
{
    auto it = s_state.surfaces.find(id);
    return it != s_state.surfaces.end() ? &it->second : nullptr;
}

int32_t Surface_GetWidth(int32_t id)
{
    // The application surface answers from its cached size, which is 1 x 1 after a failed
    // creation.
    if (id == g_SurfaceState.applicationSurface) return g_SurfaceState.appCachedWidth;
    const Surface* s = Surface_Get(id);
    return s != nullptr ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id)
{
    if (id == g_SurfaceState.applicationSurface) return g_SurfaceState.appCachedHeight;
    const Surface* s = Surface_Get(id);
    return s != nullptr ? s->height : -1;
}

int32_t Surface_GetTexture(int32_t id)
{
    const Surface* s = Surface_Get(id);
    return s != nullptr ? s->page : -1;
}

// A surface counts as bound when it is in any current slot or in the saved targets of any stacked
// entry.
bool Surface_IsBound(int32_t id)
{
    for (int32_t target : g_SurfaceState.targets)
        if (target == id) return true;
    for (int32_t d = 0; d < s_state.depth; ++d)
        for (int32_t target : s_state.stack[d].targets)
            if (target == id) return true;
    return false;
}

int32_t Surface_GetTarget() { return g_SurfaceState.targets[0]; }
// Slots outside 0..3 give -1, the same as an empty slot.
int32_t Surface_GetTargetExt(int32_t slot) { return slot >= 0 && slot <= 3 ? g_SurfaceState.targets[slot] : -1; }
int32_t Surface_StackDepth() { return s_state.depth; }

// Slots 1 to 3 only switch the render target and push nothing. Slot 0 always pushes a stack entry,
// even when the surface is already the target, so every surface_set_target needs one
// surface_reset_target.
int32_t Surface_PushTarget(int32_t slot, int32_t id)
{
    if (slot < 0 || slot > 3) return 0;
    // When the id is unchanged the device is not touched, so no flush and no device check are
    // needed.
    const bool changed = id != g_SurfaceState.targets[slot];
    if (changed) {
        if (GR_D3D_Device() == nullptr) return 0;
        VertexBuilder_Flush();
    }
    Surface* s = Surface_Get(id);
    if (s == nullptr) {
        RuntimeError("Trying to set a surface target that does not exist.");
        return 0;
    }
    D3DTexture* texture = TextureOf(s);
    if (texture == nullptr) return 0;
    if (slot != 0) {
        // Rebinding the same surface to slots 1 to 3 succeeds without any device call.
        if (!changed) return 1;
        g_SurfaceState.targets[slot] = id;
        return RenderTarget_Set(slot, texture) ? 1 : 0;
    }
    if (s_state.depth >= SURFACE_STACK_SIZE) {
        RuntimeError("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return 0;
    }
    // The entry is filled and depth raised before the device switch, so it holds the view from
    // before this push.
    SaveViewState(s_state.stack[s_state.depth]);
    ++s_state.depth;
    if (changed) {
        if (!RenderTarget_Push()) {
            RuntimeError(
                "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
            return 0;
        }
        if (!RenderTarget_Set(0, texture)) return 0;
        // The new target gets a viewport and view area of its own full size with angle 0; for a
        // 256 x 128 surface the view becomes (0, 0, 256, 128).
        GR_D3D_SetViewport(0, 0, s->width, s->height);
        SetViewArea(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
        g_SurfaceState.targets[0] = id;
        GR_SetViewDirty();
    }
    return 1;
}

bool Surface_PopTarget()
{
    if (s_state.depth < 1) {
        RuntimeError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    // The entry at the top of the stack, pushed by the matching Surface_PushTarget.
    const StackEntry& e = s_state.stack[s_state.depth - 1];
    bool changed = false;
    for (int i = 0; i < 4; ++i)
        changed = changed || e.targets[i] != g_SurfaceState.targets[i];
    if (changed) {
        // On these early returns depth and the targets stay as they were, so the pop can be
        // retried.
        if (GR_D3D_Device() == nullptr) return false;
        VertexBuilder_Flush();
        if (!RenderTarget_Pop()) return false;
    }
    --s_state.depth;
    std::memcpy(g_SurfaceState.targets, e.targets, sizeof g_SurfaceState.targets);
    g_ViewState.noCull = e.noCull;
    // When the last entry is popped while the GUI is drawing, the GUI's own view is restored in
    // place of the saved one.
    if (GUI_IsDrawing() && s_state.depth == 0) {
        GUI_RestoreView();
        if (changed) GR_SetViewDirty();
        return true;
    }
    if (changed) RestoreViewState(e);
    return true;
}

uint8_t* Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return ReadRect(id, x, y, width, height);
}

TBitmap* Surface_GetPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Row r of the bitmap takes the bytes from r * width * 4 on: for width 10, row 2 starts at
    // byte 80.
    uint8_t* pixels = ReadRect(id, x, y, width, height);
    if (pixels == nullptr) return nullptr;
    // The caller owns the returned bitmap; the pixel block is freed here.
    auto* bitmap = new TBitmap();
    bitmap->SetFormat(BITMAP_32BIT);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* out = nullptr;
        // A row whose lock gives no output pointer is left as the bitmap has it.
        uint8_t* lock = bitmap->Lock(row, &out, nullptr);
        if (out != nullptr) std::memcpy(out, pixels + size_t(row) * size_t(width) * 4, size_t(width) * 4);
        bitmap->Unlock(lock);
    }
    MemoryManager::Free(pixels);
    return bitmap;
}

void Surface_Draw(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s != nullptr) GR_Texture_Draw(s->page, 0.0f, 0.0f, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s != nullptr)
        GR_Texture_DrawGeneral(s->page, left, top, width, height, x, y, xscale, yscale, angle * kDegToRad, c1, c2, c3,
                               c4, alpha);
}

void Surface_DrawSimple(int32_t id, float x, float y)
{
    const Surface* s = Surface_Get(id);
    if (s != nullptr) GR_Texture_DrawSimple(s->page, x, y);
}

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s == nullptr || width <= 0.0f || height <= 0.0f) return;
    // Uses Surface_GetWidth and Surface_GetHeight so the application surface is scaled by its
    // cached size. Drawing a 200 x 100 surface into 100 x 100 gives scales 0.5 and 1.
    const int32_t sw = Surface_GetWidth(id), sh = Surface_GetHeight(id);
    if (sw <= 0 || sh <= 0) return;
    GR_Texture_Draw(s->page, 0.0f, 0.0f, x, y, width / float(sw), height / float(sh), 0.0f, colour, alpha);
}

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float areaLeft,
                       float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s != nullptr)
        GR_Texture_DrawTiled(s->page, 0.0f, 0.0f, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaWidth,
                             areaHeight, colour, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s == nullptr) {
        RuntimeError("Trying to use non-existing surface.");
        return false;
    }
    // Always drawn with angle 0.
    return GR_Texture_DrawPart(s->page, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

void Surface_WritePixels(int32_t id, const uint8_t* pixels)
{
    // The size comes from Surface_GetWidth and Surface_GetHeight, so pixels must hold at least
    // width * height * 4 bytes.
    GR_D3D_WriteTexturePixels(pixels, TextureOf(Surface_Get(id)), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

void Surface_ResetStack()
{
    // Every entry is reset to a value-initialized StackEntry and every slot to -1; device targets
    // are not popped here.
    s_state.depth = 0;
    for (StackEntry& entry : s_state.stack)
        entry = StackEntry{};
    for (int32_t& target : g_SurfaceState.targets)
        target = -1;
}

// Called for a new run. The map is left as is, and Surface_Create skips ids that are still in use.
void Surface_ResetIds() { s_state.nextId = 0; }

void Surface_SetCameraLink(const SurfaceCameraLink& link) { s_state.cameras = link; }

KILN_STATE_TYPE(SurfaceState, applicationSurface, appCachedWidth, appCachedHeight, appRequestedWidth, appRequestedHeight, appResizePending, appCreating, newSurfaceDepth, targets)

void Surface_WriteState(StateFields& out)
{
    // Adds the public state by name and this file's records, stack and camera link without a name.
    out.Add("g_SurfaceState", g_SurfaceState);
    out.Add("", s_state);
}
