#include "graphics/FrameDraw.h"

#include "core/GameRules.h"
#include "core/Profiler.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsRoomHooks.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/StateManager.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "graphics/WindowViews.h"
#include "script/RuntimeError.h"

#include <cmath>

namespace {

constexpr double kCentred = 2147483648.0;

enum : int32_t {
    DRAW_GUI = 64,
    DRAW_GUI_BEGIN = 74,
    DRAW_GUI_END = 75,
    DRAW_PRE = 76,
    DRAW_POST = 77,
};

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
};

FrameState s_frame;
GraphicsRoomHooks s_hooks{};

// Scale (sx, sy, 1) followed by translation (tx, ty, tz).
void ScaleThenTranslate(float out[16], float sx, float sy, float tx, float ty, float tz)
{
    Matrix_Identity(out);
    out[0] = sx;
    out[5] = sy;
    out[12] = tx;
    out[13] = ty;
    out[14] = tz;
}

// A 2D view, through the current view's camera in new-format games that have one.
void SetRoomView(float x, float y, float w, float h, float angle)
{
    if (g_NewerRules && s_hooks.setViewRectCurrent != nullptr)
        s_hooks.setViewRectCurrent(x, y, w, h, angle);
    else
        GR_SetViewArea(x, y, w, h, angle);
}

bool DrawEvent(int32_t subtype, bool clear, uint32_t colour)
{
    return s_hooks.performDrawEvent != nullptr && s_hooks.performDrawEvent(subtype, clear, colour);
}

void DrawLayers()
{
    const ViewState& v = g_ViewState;
    if (s_hooks.drawLayers != nullptr) s_hooks.drawLayers(v.boundsLeft, v.boundsTop, v.boundsRight, v.boundsBottom);
}

uint32_t WindowClearColour()
{
    return (s_hooks.windowColour != nullptr ? s_hooks.windowColour() & 0xFFFFFFu : 0u) | 0xFF000000u;
}

void SetGuiBounds(float sx, float sy, float ox, float oy)
{
    const float dw = float(GR_D3D_GetDisplayWidth()), dh = float(GR_D3D_GetDisplayHeight());
    ViewState& v = g_ViewState;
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
        if (!f.enabledLastFrame && f.restoreWidth > 0 && f.restoreHeight > 0) {
            v.appSurfaceW = f.restoreWidth;
            v.appSurfaceH = f.restoreHeight;
        }
        if (g_SurfaceState.applicationSurface < 0 || !Surface_Exists(g_SurfaceState.applicationSurface)) {
            g_SurfaceState.appCreating = true;
            Surface_Create(v.appSurfaceW, v.appSurfaceH, -1);
            g_SurfaceState.appCreating = false;
            GR_SetWindowedSize(v.appSurfaceW, v.appSurfaceH);
        }
        if (g_SurfaceState.appResizePending) {
            g_SurfaceState.appResizePending = false;
            Surface_Resize(g_SurfaceState.applicationSurface, g_SurfaceState.appRequestedWidth,
                           g_SurfaceState.appRequestedHeight);
            v.appSurfaceW = g_SurfaceState.appRequestedWidth;
            v.appSurfaceH = g_SurfaceState.appRequestedHeight;
        }
    } else {
        v.appSurfaceW = displayW;
        v.appSurfaceH = displayH;
        if (Surface_Exists(g_SurfaceState.applicationSurface)) Surface_Free(g_SurfaceState.applicationSurface, true);
        g_SurfaceState.applicationSurface = SURFACE_NONE;
    }
    f.enabledLastFrame = f.enabled;
}

void DrawViews(const FrameRoom& room)
{
    FrameState& f = s_frame;
    if (!room.viewsEnabled) {
        f.currentView = 0;
        VertexBuilder_Flush();
        GR_SetViewport(0, 0, g_ViewState.appSurfaceW, g_ViewState.appSurfaceH);
        SetRoomView(0.0f, 0.0f, float(room.width), float(room.height), 0.0f);
        DrawLayers();
        return;
    }
    if (room.clearViewBackground) Draw_Clear(WindowClearColour());
    for (int32_t i = 0; i < 8; ++i) {
        const FrameView& view = room.views[i];
        if (!view.visible) continue;
        f.currentView = i;
        bool pushed = false;
        int32_t port[4];
        if (view.surfaceId != -1 && Surface_Exists(view.surfaceId)) {
            VertexBuilder_Flush();
            pushed = Surface_PushTarget(0, view.surfaceId) == 1;
            f.currentViewTexture = Surface_GetTexture(view.surfaceId);
            port[0] = port[1] = 0;
            port[2] = Surface_GetWidth(view.surfaceId);
            port[3] = Surface_GetHeight(view.surfaceId);
        } else {
            port[0] = int32_t(float(view.portX) * f.portScaleX);
            port[1] = int32_t(float(view.portY) * f.portScaleY);
            port[2] = int32_t(float(view.portWidth) * f.portScaleX);
            port[3] = int32_t(float(view.portHeight) * f.portScaleY);
        }
        GR_SetViewport(port[0], port[1], port[2], port[3]);
        const bool camera = g_NewerRules && s_hooks.beginViewCamera != nullptr;
        if (!camera || !s_hooks.beginViewCamera(i)) {
            if (!camera) GR_SetViewArea(view.x, view.y, view.width, view.height, view.angle);
        }
        DrawLayers();
        if (camera && s_hooks.endViewCamera != nullptr) s_hooks.endViewCamera();
        if (pushed) {
            f.currentViewTexture = -1;
            Surface_PopTarget();
        }
    }
    VertexBuilder_Flush();
}

void DrawCursor(float displayW, float displayH)
{
    if (s_hooks.drawCursor == nullptr) return;
    float view[16];
    ScaleThenTranslate(view, 1.0f, 1.0f, -displayW / 2.0f, -displayH / 2.0f, 16000.0f);
    GR_SetMatrix(MATRIX_VIEW, view);
    const bool noCull = g_ViewState.noCull;
    g_ViewState.noCull = true;
    s_hooks.drawCursor();
    g_ViewState.noCull = noCull;
}

}  // namespace

void GR_SetRoomHooks(const GraphicsRoomHooks& hooks)
{
    auto take = [](auto& mine, auto theirs) {
        if (theirs != nullptr) mine = theirs;
    };
    take(s_hooks.getRoom, hooks.getRoom);
    take(s_hooks.updateCameras, hooks.updateCameras);
    take(s_hooks.performDrawEvent, hooks.performDrawEvent);
    take(s_hooks.drawLayers, hooks.drawLayers);
    take(s_hooks.beginViewCamera, hooks.beginViewCamera);
    take(s_hooks.endViewCamera, hooks.endViewCamera);
    take(s_hooks.activeCamera, hooks.activeCamera);
    take(s_hooks.setViewRectCurrent, hooks.setViewRectCurrent);
    take(s_hooks.restoreCamera, hooks.restoreCamera);
    take(s_hooks.activeCameraIs3D, hooks.activeCameraIs3D);
    take(s_hooks.windowColour, hooks.windowColour);
    take(s_hooks.drawCursor, hooks.drawCursor);
}

const GraphicsRoomHooks& GR_RoomHooks() { return s_hooks; }
void GR_ResetRoomHooks() { s_hooks = GraphicsRoomHooks{}; }

void DrawRoom()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_DRAW_ROOM);
    FrameState& f = s_frame;
    const int32_t dw = GR_D3D_GetDisplayWidth(), dh = GR_D3D_GetDisplayHeight();
    FrameRoom room{};
    if (s_hooks.getRoom == nullptr || !s_hooks.getRoom(&room)) {
        room.width = g_ViewState.appSurfaceW;
        room.height = g_ViewState.appSurfaceH;
    }
    PrepareAppSurface(dw, dh);

    GR_SetViewport(0, 0, dw, dh);
    SetRoomView(0.0f, 0.0f, float(dw), float(dh), 0.0f);
    f.portScaleX = f.portScaleY = 1.0f;

    // Pre-Draw clears just before its first handler; without one the clear
    // happens here, or after the room pass when that goes to the surface.
    const uint32_t clearColour = WindowClearColour();
    const bool cleared = DrawEvent(DRAW_PRE, room.clearDisplay, clearColour);
    bool clearAfterRoom = false;
    if (room.clearDisplay && !cleared) {
        if (f.enabled)
            clearAfterRoom = true;
        else
            Draw_Clear(clearColour);
    }

    // A surface that could not be made is not popped either.
    const int32_t depth = Surface_StackDepth();
    if (f.enabled && Surface_Exists(g_SurfaceState.applicationSurface))
        Surface_PushTarget(0, g_SurfaceState.applicationSurface);
    const bool pushed = Surface_StackDepth() > depth;
    if (s_hooks.updateCameras != nullptr) {
        s_hooks.updateCameras();
        // Views of older games follow their objects in the update.
        if (s_hooks.getRoom != nullptr) s_hooks.getRoom(&room);
    }
    f.currentViewTexture = -1;
    DrawViews(room);
    if (pushed) Surface_PopTarget();

    GR_SetViewport(0, 0, dw, dh);
    GR_SetViewArea(0.0f, 0.0f, float(dw), float(dh), 0.0f);
    const float scaleX = f.portScaleX, scaleY = f.portScaleY;
    f.portScaleX = f.portScaleY = 1.0f;
    if (clearAfterRoom) Draw_Clear(clearColour);
    DrawEvent(DRAW_POST, false, 0);

    if (Surface_StackDepth() != 0) {
        // Neither the application surface nor the GUI is shown for this frame.
        RuntimeError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    f.portScaleX = scaleX;
    f.portScaleY = scaleY;
    if (g_NewerRules) GR_SetDrawDepth(0.0f);
    if (f.enabled && f.drawEnabled)
        AppSurface_DrawToScreen(g_SurfaceState.applicationSurface, 0, 0, dw, dh, GR_D3D_GetKeepAspectOption(),
                                GR_D3D_GetTextureInterpolationOption(), true);

    f.guiDrawing = true;
    GUI_RestoreView();
    DrawEvent(DRAW_GUI_BEGIN, false, 0);
    DrawEvent(DRAW_GUI, false, 0);
    DrawEvent(DRAW_GUI_END, false, 0);
    f.guiDrawing = false;

    DrawCursor(float(dw), float(dh));
    f.currentView = 0;
}

void AppSurface_UpdateSize()
{
    FrameRoom room{};
    if (s_hooks.getRoom == nullptr || !s_hooks.getRoom(&room)) return;
    int32_t w, h;
    if (room.viewsEnabled) {
        w = h = 8;
        for (const FrameView& v : room.views) {
            if (!v.visible) continue;
            if (v.portX + v.portWidth > w) w = v.portX + v.portWidth;
            if (v.portY + v.portHeight > h) h = v.portY + v.portHeight;
        }
    } else {
        w = room.width;
        h = room.height;
    }
    if (w > GR_GetWindowWidth()) w = GR_GetWindowWidth();
    if (h > GR_GetWindowHeight()) h = GR_GetWindowHeight();
    if (w != s_frame.windowedWidth || h != s_frame.windowedHeight) GR_SetAppSurfaceSize(w, h);
}

void AppSurface_DrawToScreen(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool, bool resetStates)
{
    VertexBuilder_Flush();
    if (Surface_GetTexture(surface) < 0) return;
    const float sw = float(Surface_GetWidth(surface)), sh = float(Surface_GetHeight(surface));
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
    if (resetStates) GPUState_FlushRenderStates();
}

void AppSurface_SetEnabled(bool enabled)
{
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

void GUI_SetSize(int32_t width, int32_t height)
{
    s_frame.guiWidth = width;
    s_frame.guiHeight = height;
    s_frame.maximise = false;
}

void GUI_GetSize(int32_t* width, int32_t* height)
{
    *width = s_frame.guiWidth;
    *height = s_frame.guiHeight;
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
    const bool app = Surface_Exists(g_SurfaceState.applicationSurface);
    const int32_t guiW =
        f.guiWidth >= 0 ? f.guiWidth : (app ? Surface_GetWidth(g_SurfaceState.applicationSurface) : dw);
    const int32_t guiH =
        f.guiHeight >= 0 ? f.guiHeight : (app ? Surface_GetHeight(g_SurfaceState.applicationSurface) : dh);
    int32_t left, top, right, bottom;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    float sx, sy, ox, oy;
    if (f.maximise) {
        const float halfW = std::floor(float(dw) / 2.0f), halfH = std::floor(float(dh) / 2.0f);
        ox = f.maxOffsetX == kCentred ? -halfW : float(f.maxOffsetX) - halfW;
        oy = f.maxOffsetY == kCentred ? -halfH : float(f.maxOffsetY) - halfH;
        sx = f.maxScaleX;
        sy = f.maxScaleY;
    } else {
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
    ScaleThenTranslate(f.guiInverse, 1.0f / sx, 1.0f / sy, -(float(dw) / 2.0f + ox) / sx, -(float(dh) / 2.0f + oy) / sy,
                       -1.0f);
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
    Matrix_BuildOrtho(projection, float(dw), -float(dh), 1.0f, 32000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    GUI_UpdateTransform();
}

bool GUI_IsDrawing() { return s_frame.guiDrawing; }

void FrameDraw_Reset()
{
    s_frame = FrameState{};
    GR_ResetRoomHooks();
}
