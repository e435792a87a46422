// The 2D view (view and projection for a rectangle of the room at an angle),
// the view bounds and the sprite cull rectangle derived from them, the
// viewport and the application-surface (view area) size, and the default
// draw state applied at start-up.
#pragma once
#include <cstdint>

struct ViewState {
    float areaX, areaY, areaW, areaH, areaAngle;
    float boundsLeft, boundsTop, boundsRight, boundsBottom;
    int32_t cullLeft, cullTop, cullRight, cullBottom;
    bool viewDirty;
    bool noCull;
    int32_t viewportX, viewportY, viewportW, viewportH;
    int32_t appSurfaceW, appSurfaceH;
    // The world's active camera exists and is not plain 2D: sprites and
    // tiles are then neither culled nor tiled against the view rectangle.
    bool camera3D;
};
extern ViewState g_ViewState;

void GR_SetViewArea(float x, float y, float w, float h, float angle);
// Only the view area and the culling rectangle derived from it (cameras set
// their own matrices).
void GR_SetViewAreaRect(float x, float y, float w, float h, float angle);
// The copy variant: view and projection set one at a time, no culling.
void GR_SetViewAreaForCopy(float x, float y, float w, float h, float angle);
void GR_SetViewClipRect(float x, float y, float w, float h, float angle);
void GR_SetViewDirty();
void GR_UpdateCullRect();
void GR_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
void GR_SetAppSurfaceSize(int32_t w, int32_t h);
void GR_GetAppSurfaceSize(int32_t* w, int32_t* h);
void GR_ApplyDefaultDrawState();
// The display reset the frame loop runs: every surface freed, the window
// mode applied, the target cleared and the render states applied again.
bool GR_ResetDisplay();
