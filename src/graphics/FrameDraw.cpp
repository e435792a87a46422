/*
 * Holds the frame-level drawing state: whether the application surface is used and its size, the
 * current view, port scale, windowed size, window colour and the GUI transform. AppSurface_Prepare
 * brings the application surface in line with that state by creating, resizing or freeing it, and
 * AppSurface_DrawToScreen draws a surface into a screen rectangle, keeping its aspect if asked.
 * GUI_ComputeTransform builds the view matrix that maps GUI coordinates onto the display, keeps it
 * and its inverse, and hands the inverse to input. GUI_UpdateTransform applies the matrix and sets
 * the view bounds. FrameDraw_Reset returns everything to the defaults and gives input the identity
 * inverse.
 */
#include "graphics/FrameDraw.h"

#include "core/ModuleStates.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/StateManager.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "graphics/WindowViews.h"
#include "input/InputServices.h"

#include <cmath>

namespace {

// A maximise offset equal to 2^31 means no offset was given, so the GUI is centred; it is compared
// exactly in GUI_ComputeTransform.
constexpr double kCentred = 2147483648.0;

struct FrameState {
    bool enabled = true, enabledLastFrame = true, drawEnabled = true;
    int32_t restoreWidth = -1, restoreHeight = -1;
    float portScaleX = 1.0f, portScaleY = 1.0f;
    int32_t currentView = 0;
    int32_t currentViewTexture = -1;
    int32_t windowedWidth = -1, windowedHeight = -1;
    // GUI settings and the last transform.
    int32_t guiWidth = -1, guiHeight = -1;
    bool maximise = false;
    float maxScaleX = 1.0f, maxScaleY = 1.0f;
    double maxOffsetX = kCentred, maxOffsetY = kCentred;
    float guiView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float guiInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool guiDrawing = false;
    uint32_t windowColour = 0xFFFFFFu;
};
// The listed fields are the ones FrameDraw_WriteState hands to StateFields.
KILN_STATE_TYPE(FrameState, enabled, enabledLastFrame, drawEnabled, restoreWidth, restoreHeight, portScaleX, portScaleY, currentView, currentViewTexture, windowedWidth, windowedHeight, guiWidth, guiHeight, maximise, maxScaleX, maxScaleY, maxOffsetX, maxOffsetY, guiView, guiInverse, guiDrawing, windowColour)

FrameState s_frame;

// Scale (sx, sy, 1) followed by translation (tx, ty, tz).
void ScaleThenTranslate(float out[16], float sx, float sy, float tx, float ty, float tz)
{
    // Translation goes in elements 12..14: (sx=2, tx=-640) maps x = 100 to 2*100 - 640 = -440.
    Matrix_Identity(out);
    out[0] = sx;
    out[5] = sy;
    out[12] = tx;
    out[13] = ty;
    out[14] = tz;
}

void SetGuiBounds(float sx, float sy, float ox, float oy)
{
    const float dw = float(GR_D3D_GetDisplayWidth()), dh = float(GR_D3D_GetDisplayHeight());
    ViewState& v = g_ViewState;
    // The display edges, taken relative to its centre, are mapped back through x*sx + ox and
    // widened outward: dw 1280, ox -640, sx 2 gives left 0 and right 640.
    v.boundsLeft = float(int32_t(std::floor((-dw / 2.0f - ox) / sx)));
    v.boundsRight = float(int32_t(std::ceil((dw / 2.0f - ox) / sx)));
    v.boundsTop = float(int32_t(std::floor((-dh / 2.0f - oy) / sy)));
    v.boundsBottom = float(int32_t(std::ceil((dh / 2.0f - oy) / sy)));
}

void PrepareAppSurface(int32_t displayW, int32_t displayH)
{
    FrameState& f = s_frame;
    ViewState& v = g_ViewState;
    if (f.enabled) {
        // After a disabled frame, the size saved by AppSurface_SetEnabled is restored before the
        // surface is remade.
        if (!f.enabledLastFrame && f.restoreWidth > 0 && f.restoreHeight > 0) {
            v.appSurfaceW = f.restoreWidth;
            v.appSurfaceH = f.restoreHeight;
        }
        if (g_SurfaceState.applicationSurface < 0 || !Surface_Exists(g_SurfaceState.applicationSurface)) {
            // appCreating is raised only for the Surface_Create call.
            g_SurfaceState.appCreating = true;
            Surface_Create(v.appSurfaceW, v.appSurfaceH, -1);
            g_SurfaceState.appCreating = false;
            GR_SetWindowedSize(v.appSurfaceW, v.appSurfaceH);
        }
        // A pending resize is applied once and its flag cleared, and the new size becomes the
        // surface size.
        if (g_SurfaceState.appResizePending) {
            g_SurfaceState.appResizePending = false;
            Surface_Resize(g_SurfaceState.applicationSurface, g_SurfaceState.appRequestedWidth,
                           g_SurfaceState.appRequestedHeight);
            v.appSurfaceW = g_SurfaceState.appRequestedWidth;
            v.appSurfaceH = g_SurfaceState.appRequestedHeight;
        }
    } else {
        // When disabled, the surface size follows the display and any existing surface is freed.
        v.appSurfaceW = displayW;
        v.appSurfaceH = displayH;
        if (Surface_Exists(g_SurfaceState.applicationSurface)) Surface_Free(g_SurfaceState.applicationSurface, true);
        g_SurfaceState.applicationSurface = SURFACE_NONE;
    }
    f.enabledLastFrame = f.enabled;
}

}  // namespace

void AppSurface_Prepare(int32_t displayWidth, int32_t displayHeight) { PrepareAppSurface(displayWidth, displayHeight); }

void GR_SetWindowColour(uint32_t colour) { s_frame.windowColour = colour & 0xFFFFFFu; }
uint32_t GR_GetWindowColour() { return s_frame.windowColour; }

void AppSurface_DrawToScreen(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool, bool resetStates)
{
    // Pending quads are drawn first so the states reset below do not apply to them.
    VertexBuilder_Flush();
    if (Surface_GetTexture(surface) < 0) return;
    const float sw = float(Surface_GetWidth(surface)), sh = float(Surface_GetHeight(surface));
    // The negated tests also reject NaN sizes.
    if (!(sw > 0.0f) || !(sh > 0.0f)) return;
    if (resetStates) {
        D3DStateRecord& r = g_D3DState;
        r.cullMode = 0;
        r.depthEnable = 0;
        r.lightingEnable = 0;
        r.fogEnable = 0;
        r.blendEnable = 0;
        r.alphaTestEnable = 0;
        r.stencilEnable = 0;
        g_StateManagerState.dirty |= STATE_DIRTY_ALL_OBJECTS;
    }
    float left = float(x), top = float(y), w = float(width), h = float(height);
    // Letterboxing: a 320x240 surface into 1280x720 gives b = 960; h is smaller, so the width
    // becomes 960 and left moves by 160.
    if (keepAspect) {
        const float b = w / (sw / sh);
        if (h > b) {
            const float fitted = sh / sw * w;
            top += (h - fitted) / 2.0f;
            h = fitted;
        } else if (h < b) {
            const float fitted = sw / sh * h;
            left += (w - fitted) / 2.0f;
            w = fitted;
        }
    }
    Surface_DrawStretched(surface, left, top, w, h, 0xFFFFFFu, 1.0f);
    VertexBuilder_Flush();
    // The reset states are pushed to the GPU only after the surface is drawn.
    if (resetStates) GPUState_FlushRenderStates();
}

void AppSurface_SetEnabled(bool enabled)
{
    // The size is saved whenever the surface is currently enabled, even if it is being enabled
    // again.
    if (s_frame.enabled) {
        s_frame.restoreWidth = g_ViewState.appSurfaceW;
        s_frame.restoreHeight = g_ViewState.appSurfaceH;
    }
    s_frame.enabled = enabled;
}

bool AppSurface_IsEnabled() { return s_frame.enabled; }
void AppSurface_SetDrawEnabled(bool enabled) { s_frame.drawEnabled = enabled; }
bool AppSurface_IsDrawEnabled() { return s_frame.drawEnabled; }

void GR_SetWindowedSize(int32_t width, int32_t height)
{
    s_frame.windowedWidth = width;
    s_frame.windowedHeight = height;
}

void GR_GetWindowedSize(int32_t* width, int32_t* height)
{
    *width = s_frame.windowedWidth;
    *height = s_frame.windowedHeight;
}

int32_t GR_GetCurrentView() { return s_frame.currentView; }
void GR_SetCurrentView(int32_t view) { s_frame.currentView = view; }
void GR_SetPortScale(float x, float y)
{
    s_frame.portScaleX = x;
    s_frame.portScaleY = y;
}
void GR_GetPortScale(float* x, float* y)
{
    *x = s_frame.portScaleX;
    *y = s_frame.portScaleY;
}
int32_t GR_GetCurrentViewSurfaceTexture() { return s_frame.currentViewTexture; }
void GR_SetCurrentViewSurfaceTexture(int32_t texture) { s_frame.currentViewTexture = texture; }

void GUI_SetSize(int32_t width, int32_t height)
{
    s_frame.guiWidth = width;
    s_frame.guiHeight = height;
    // An explicit GUI size turns off maximise.
    s_frame.maximise = false;
}

void GUI_GetSize(int32_t* width, int32_t* height)
{
    *width = s_frame.guiWidth;
    *height = s_frame.guiHeight;
}

void GUI_GetEffectiveSize(int32_t* width, int32_t* height)
{
    // A negative GUI size means unset: the application surface size is used, or the display's when
    // there is no surface.
    const bool app = Surface_Exists(g_SurfaceState.applicationSurface);
    *width = s_frame.guiWidth >= 0 ? s_frame.guiWidth
        : app                      ? Surface_GetWidth(g_SurfaceState.applicationSurface)
                                   : GR_D3D_GetDisplayWidth();
    *height = s_frame.guiHeight >= 0 ? s_frame.guiHeight
        : app                        ? Surface_GetHeight(g_SurfaceState.applicationSurface)
                                     : GR_D3D_GetDisplayHeight();
}

void GUI_SetMaximise(bool on, float xscale, float yscale, double xoffset, double yoffset)
{
    s_frame.maximise = on;
    s_frame.maxScaleX = xscale;
    s_frame.maxScaleY = yscale;
    s_frame.maxOffsetX = xoffset;
    s_frame.maxOffsetY = yoffset;
}

void GUI_ComputeTransform(float view[16], float* xscale, float* yscale, float* xoffset, float* yoffset)
{
    FrameState& f = s_frame;
    const int32_t dw = GR_D3D_GetDisplayWidth(), dh = GR_D3D_GetDisplayHeight();
    int32_t guiW, guiH;
    GUI_GetEffectiveSize(&guiW, &guiH);
    int32_t left, top, right, bottom;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    float sx, sy, ox, oy;
    // With maximise the given scale is used and the offset is taken from the display centre;
    // otherwise the GUI is stretched over the application surface rectangle, e.g. GUI 640 on a
    // 1280-wide rectangle gives sx 2 and ox -640.
    if (f.maximise) {
        const float halfW = std::floor(float(dw) / 2.0f), halfH = std::floor(float(dh) / 2.0f);
        ox = f.maxOffsetX == kCentred ? -halfW : float(f.maxOffsetX) - halfW;
        oy = f.maxOffsetY == kCentred ? -halfH : float(f.maxOffsetY) - halfH;
        sx = f.maxScaleX;
        sy = f.maxScaleY;
    } else {
        // A GUI size of zero or less is treated as 1 to avoid dividing by zero.
        sx = float(right - left) / float(guiW > 0 ? guiW : 1);
        sy = float(bottom - top) / float(guiH > 0 ? guiH : 1);
        ox = -float(right - left) / 2.0f;
        oy = -float(bottom - top) / 2.0f;
    }
    float m[16];
    ScaleThenTranslate(m, sx, sy, ox, oy, 16000.0f);
    if (view != nullptr)
        for (int i = 0; i < 16; ++i)
            view[i] = m[i];
    for (int i = 0; i < 16; ++i)
        f.guiView[i] = m[i];
    // The inverse takes a window pixel x to (x - (dw/2 + ox)) / sx: with dw 1280, ox -640 and sx
    // 2, pixel 400 gives GUI x 200.
    ScaleThenTranslate(f.guiInverse, 1.0f / sx, 1.0f / sy, -(float(dw) / 2.0f + ox) / sx, -(float(dh) / 2.0f + oy) / sy,
                       -1.0f);
    Input_SetWindowToGuiMatrix(f.guiInverse);
    if (xscale != nullptr) *xscale = sx;
    if (yscale != nullptr) *yscale = sy;
    if (xoffset != nullptr) *xoffset = ox;
    if (yoffset != nullptr) *yoffset = oy;
}

void GUI_GetInverseMatrix(float out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = s_frame.guiInverse[i];
}

void GUI_WindowToGUI(float x, float y, float* guiX, float* guiY)
{
    float p[3];
    // This uses the inverse from the last GUI_ComputeTransform.
    Matrix_TransformPoint(s_frame.guiInverse, x, y, 0.0f, p);
    *guiX = p[0];
    *guiY = p[1];
}

void GUI_UpdateTransform()
{
    float view[16], sx, sy, ox, oy;
    GUI_ComputeTransform(view, &sx, &sy, &ox, &oy);
    GR_SetMatrix(MATRIX_VIEW, view);
    SetGuiBounds(sx, sy, ox, oy);
    GR_SetViewDirty();
}

void GUI_RestoreView()
{
    const int32_t dw = GR_D3D_GetDisplayWidth(), dh = GR_D3D_GetDisplayHeight();
    GR_SetViewport(0, 0, dw, dh);
    float projection[16];
    // The whole display gets an orthographic projection before the GUI view is rebuilt for it.
    Matrix_BuildOrtho(projection, float(dw), -float(dh), 1.0f, 32000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    GUI_UpdateTransform();
}

bool GUI_IsDrawing() { return s_frame.guiDrawing; }

void GUI_HandInputTheTransform()
{
    // Touches on virtual keys and the gui positions of gestures go through
    // the same transform the GUI is drawn with.
    Input_SetWindowToGuiMatrix(s_frame.guiInverse);
}
void GUI_SetDrawing(bool drawing) { s_frame.guiDrawing = drawing; }

void FrameDraw_Reset()
{
    // Input is given the default identity inverse so it stops using the old transform.
    s_frame = FrameState{};
    Input_SetWindowToGuiMatrix(s_frame.guiInverse);
}

void FrameDraw_WriteState(StateFields& out)
{
    out.Add("s_frame", s_frame);
}
