/*
 * Turns a room rectangle and angle into view and projection matrices, view bounds and an integer
 * cull rectangle, and sets the viewport, the application-surface size and the default draw state.
 * GR_SetViewArea stores the area, computes the bounds, sends the matrices and marks the view
 * dirty; GR_UpdateCullRect later maps the bounds through the inverse world matrix, but only while
 * the view is dirty. Every function shares the one global ViewState.
 */
#include "graphics/GraphicsView.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/Matrix.h"
#include "graphics/RenderTarget.h"
#include "graphics/StateManager.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"

#include <cmath>

// In field order: viewDirty starts true, so the first GR_UpdateCullRect computes the cull
// rectangle; everything else starts zero or false.
ViewState g_ViewState = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, false, 0, 0, 0, 0, 0, 0, false};

namespace {

constexpr float kDegToRad = 0.017453292f;

void BuildView(float x, float y, float w, float h, float angle, float view[16], float projection[16])
{
    // The eye sits 16000 units before the rectangle's centre looking along +z; with near 1 and far
    // 32000 the visible depth runs from about -15999 to 16000. Example 0, 0, 640, 480: eye (320,
    // 240, -16000).
    float eye[3] = {x + w / 2.0f, y + h / 2.0f, -16000.0f};
    float target[3] = {x + w / 2.0f, y + h / 2.0f, 0.0f};
    // The up vector is rotated by -angle: 90 degrees gives up (-1, 0, 0).
    float up[3] = {std::sin(-angle * kDegToRad), std::cos(-angle * kDegToRad), 0.0f};
    Matrix_BuildLookAt(view, eye, target, up);
    // The negative height flips the y axis of the projection.
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
}

}  // namespace

void GR_SetViewClipRect(float x, float y, float w, float h, float angle)
{
    ViewState& v = g_ViewState;
    // Near-zero angles take the axis-aligned path, widened by 0.999 on each side: x 0 and w 640
    // give -0.999 to 640.999.
    if (std::fabs(angle) < 0.001f) {
        v.boundsLeft = x - 0.999f;
        v.boundsTop = y - 0.999f;
        v.boundsRight = x + w + 0.999f;
        v.boundsBottom = y + h + 0.999f;
        return;
    }
    // Otherwise the bounds are the axis-aligned box around the rectangle rotated about its centre,
    // with no margin. Example w 100, h 50 at 90 degrees: W 50, H 100, so left x+25, right x+75,
    // top y-25, bottom y+75.
    float c = std::fabs(std::cos(angle * kDegToRad)), s = std::fabs(std::sin(angle * kDegToRad));
    float W = c * w + s * h, H = s * w + c * h;
    v.boundsLeft = x + (w - W) / 2.0f;
    v.boundsRight = x + (w + W) / 2.0f;
    v.boundsTop = y + (h - H) / 2.0f;
    v.boundsBottom = y + (h + H) / 2.0f;
}

void GR_SetViewAreaRect(float x, float y, float w, float h, float angle)
{
    ViewState& v = g_ViewState;
    v.areaX = x;
    v.areaY = y;
    v.areaW = w;
    v.areaH = h;
    v.areaAngle = angle;
    // The view is not marked dirty here, so the cull rectangle keeps its old value until
    // GR_SetViewDirty is called.
    GR_SetViewClipRect(x, y, w, h, angle);
}

void GR_SetViewArea(float x, float y, float w, float h, float angle)
{
    GR_SetViewAreaRect(x, y, w, h, angle);
    float view[16], projection[16];
    BuildView(x, y, w, h, angle, view, projection);
    GR_SetMatrices(nullptr, view, projection);
    // Makes the next GR_UpdateCullRect recompute the cull rectangle from the new bounds.
    GR_SetViewDirty();
}

void GR_SetViewAreaForCopy(float x, float y, float w, float h, float angle)
{
    float view[16], projection[16];
    BuildView(x, y, w, h, angle, view, projection);
    // Leaves the area, bounds and dirty flag alone and sets noCull instead.
    GR_SetMatrixViewDirty(MATRIX_VIEW, view);
    GR_SetMatrixViewDirty(MATRIX_PROJECTION, projection);
    g_ViewState.noCull = true;
}

void GR_SetViewDirty() { g_ViewState.viewDirty = true; }

void GR_UpdateCullRect()
{
    ViewState& v = g_ViewState;
    // Runs only after the view was marked dirty and clears the flag when done.
    if (!v.viewDirty) return;
    float inv[16];
    GR_GetMatrix(MATRIX_WORLD, inv);
    // Only the 2D part of the inverse is used below: the x and y columns and the translation row.
    Matrix_Inverse(inv);
    const float xs[4] = {v.boundsLeft, v.boundsRight, v.boundsLeft, v.boundsRight};
    const float ys[4] = {v.boundsTop, v.boundsTop, v.boundsBottom, v.boundsBottom};
    for (int i = 0; i < 4; ++i) {
        // Conversion truncates toward zero: with an identity world matrix a left bound of -0.999
        // gives cullLeft 0 and a right bound of 640.999 gives 640.
        int32_t x = int32_t(xs[i] * inv[0] + ys[i] * inv[4] + inv[12]);
        int32_t y = int32_t(xs[i] * inv[1] + ys[i] * inv[5] + inv[13]);
        // i == 0 seeds all four extremes from the first corner, so values from an earlier view
        // never survive.
        if (i == 0 || x < v.cullLeft) v.cullLeft = x;
        if (i == 0 || x > v.cullRight) v.cullRight = x;
        if (i == 0 || y < v.cullTop) v.cullTop = y;
        if (i == 0 || y > v.cullBottom) v.cullBottom = y;
    }
    v.viewDirty = false;
}

void GR_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (GR_D3D_Device() == nullptr) return;
    // Vertices already queued are drawn before the viewport changes.
    VertexBuilder_Flush();
    GR_D3D_SetViewport(x, y, w, h);
}

void GR_SetAppSurfaceSize(int32_t w, int32_t h)
{
    int32_t cw = GR_GetWindowWidth(), ch = GR_GetWindowHeight();
    // Clamped to the window: 1024 x 768 in an 800 x 600 window gives 800 x 600. An unchanged size
    // returns before the view is reset.
    if (w > cw) w = cw;
    if (h > ch) h = ch;
    ViewState& v = g_ViewState;
    if (w == v.appSurfaceW && h == v.appSurfaceH) return;
    v.appSurfaceW = w;
    v.appSurfaceH = h;
    if (GR_D3D_Device() != nullptr) {
        VertexBuilder_Flush();
        GR_D3D_SetViewport(0, 0, w, h);
    }
    // The view area is reset to cover the whole new surface at angle 0.
    GR_SetViewArea(0.0f, 0.0f, float(w), float(h), 0.0f);
}

// Both pointers must be non-null.
void GR_GetAppSurfaceSize(int32_t* w, int32_t* h)
{
    *w = g_ViewState.appSurfaceW;
    *h = g_ViewState.appSurfaceH;
}

void GR_ApplyDefaultDrawState()
{
    if (GR_D3D_Device() == nullptr) return;
    g_VertexBuilderState.currentTextureStage = 0;
    // Device defaults are reset first so the following settings lie over them; queued vertices are
    // flushed before the new render states are sent.
    GR_D3D_ResetRenderStates();
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 1);
    TextureStage_Set(0, nullptr, false);
    GPUState_SetTextureInterpolation(GR_D3D_GetTextureInterpolationOption());
    VertexBuilder_Flush();
    GPUState_FlushRenderStates();
}

bool GR_ResetDisplay()
{
    // Surfaces are freed before the device reset and stay freed even when it fails.
    Surface_FreeAll();
    if (!GR_D3D_ResetDisplay()) return false;
    GR_D3D_Clear(0, 1.0f, 0, 7);
    // Newer-rules games only send pending render states; older ones get the full default draw
    // state.
    if (g_NewerRules)
        GPUState_FlushRenderStates();
    else
        GR_ApplyDefaultDrawState();
    return true;
}

KILN_STATE_TYPE(ViewState, areaX, areaY, areaW, areaH, areaAngle, boundsLeft, boundsTop, boundsRight, boundsBottom, cullLeft, cullTop, cullRight, cullBottom, viewDirty, noCull, viewportX, viewportY, viewportW, viewportH, appSurfaceW, appSurfaceH, camera3D)

void GraphicsView_WriteState(StateFields& out)
{
    out.Add("g_ViewState", g_ViewState);
}
