// Surfaces: render-target textures that script code draws into and then uses
// as images, named by ids that only count up. Binding one as a target pushes
// an entry on the surface stack that remembers the view state to restore.
// The application surface of frame drawing is a surface too.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class TBitmap;

struct Surface {
    int32_t id;
    int32_t page;  // its render-target texture page; -1 while resized
    int32_t width, height;
};

constexpr int32_t SURFACE_NONE = int32_t(0xFEEEDEAD);
constexpr int32_t SURFACE_STACK_SIZE = 17;

struct SurfaceState {
    // The application surface's id (SURFACE_NONE without one), its cached size
    // and the size surface_resize asked for, applied by frame drawing.
    int32_t applicationSurface = SURFACE_NONE;
    int32_t appCachedWidth = -1, appCachedHeight = -1;
    int32_t appRequestedWidth = -1, appRequestedHeight = -1;
    bool appResizePending = false;
    // Set while frame drawing creates the application surface: the new id
    // becomes the application surface's.
    bool appCreating = false;
    // New surfaces get a depth buffer.
    bool newSurfaceDepth = true;
    // The surfaces bound as render-target slots 0..3 (-1 for none).
    int32_t targets[4] = {-1, -1, -1, -1};
};
extern SurfaceState g_SurfaceState;

// A camera's view rectangle (angle in degrees) and matrices.
struct CameraState {
    float x, y, width, height, angle;
    float view[16], projection[16];
};
KILN_STATE_TYPE(CameraState, x, y, width, height, angle, view, projection)

// Under the newer rules a surface target is seen through the world's
// cameras, which follow instances and run scripts, so the world registers
// these at start-up; each must be set before a surface is pushed or popped
// under those rules.
struct SurfaceCameraLink {
    // Sets up the default camera for a rectangle and makes it active.
    void (*setViewRect)(float x, float y, float width, float height, float angle);
    // The active camera's state; false when none is active.
    bool (*saveActive)(CameraState* out);
    // Gives the camera active at a pop the pushed rectangle back and, when
    // one was active at the push, its matrices, and applies it; without an
    // active camera the rectangle becomes the plain view area.
    void (*restoreActive)(const CameraState& saved, bool hadCamera);
};
KILN_STATE_TYPE(SurfaceCameraLink, setViewRect, saveActive, restoreActive)
void Surface_SetCameraLink(const SurfaceCameraLink& link);

int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
// The application surface only when forced.
void Surface_Free(int32_t id, bool force);
void Surface_FreeAll();
// Forgets every record without touching textures (their pages are gone).
void Surface_ForgetAll();
Surface* Surface_ReleaseTexture(int32_t id);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
bool Surface_Exists(int32_t id);
// The number of live surfaces.
int32_t Surface_CountLive();
Surface* Surface_Get(int32_t id);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
bool Surface_IsBound(int32_t id);
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t slot);
// 1 or 0.
int32_t Surface_PushTarget(int32_t slot, int32_t id);
bool Surface_PopTarget();
int32_t Surface_StackDepth();
// A new 32-bit bitmap of the rectangle read back from the GPU (the part
// outside the surface zero), or null: no device or surface, a size below 1
// or above the largest texture.
TBitmap* Surface_GetPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// The rectangle as RGBA pixels in a new MemoryManager block, the same rules.
uint8_t* Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// Writes width x height 32-bit pixels (rows of width x 4 bytes) over the
// whole surface.
void Surface_WritePixels(int32_t id, const uint8_t* pixels);

// Drawing (angles in degrees); a missing surface draws nothing.
void Surface_Draw(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Surface_DrawSimple(int32_t id, float x, float y);
void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float areaLeft,
                       float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
// A missing surface raises "Trying to use non-existing surface." and gives false.
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);

// Empties the stack (its saved entries too) and the targets (device start-up
// and shutdown).
void Surface_ResetStack();
// A new run: ids count from 0 again.
void Surface_ResetIds();
