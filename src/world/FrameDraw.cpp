#include "world/FrameDraw.h"

#include "core/GameRules.h"
#include "core/Profiler.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "input/IO.h"
#include "script/RuntimeError.h"
#include "sprites/SpriteDraw.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Event.h"
#include "world/Room.h"
#include "world/RoomDraw.h"
#include "world/ViewUpdate.h"

namespace {

struct FrameView {
    bool visible;
    int32_t surfaceId;  // -1 for none
    int32_t portX, portY, portWidth, portHeight;
    float x, y, width, height, angle;  // the view rectangle, angle in degrees
};

// The running room's view settings as the frame started (and again after
// the views' update): events drawn within the frame that change them take
// effect in the next frame.
struct FrameRoom {
    int32_t width, height;
    bool viewsEnabled;
    bool clearDisplay;
    bool clearViewBackground;
    FrameView views[ROOM_VIEW_COUNT];
};

bool ReadRoom(FrameRoom* out)
{
    const CRoom* room = g_World.room;
    if (room == nullptr) return false;
    out->width = room->width;
    out->height = room->height;
    out->viewsEnabled = room->viewsEnabled;
    out->clearDisplay = room->clearDisplayBuffer;
    out->clearViewBackground = room->clearViewBackground;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const CView& v = room->views[i];
        out->views[i] = FrameView{v.visible, v.surfaceId, v.xport, v.yport, v.wport, v.hport,
                                  v.xview,   v.yview,     v.wview, v.hview, v.angle};
    }
    return true;
}

CullRect CurrentBounds()
{
    const ViewState& v = g_ViewState;
    return CullRect{v.boundsLeft, v.boundsTop, v.boundsRight, v.boundsBottom};
}

// A 2D view, through the default camera in games of the newer rules.
void SetRoomView(float x, float y, float w, float h, float angle)
{
    if (g_NewerRules)
        Camera_SetViewRectCurrent(x, y, w, h, angle);
    else
        GR_SetViewArea(x, y, w, h, angle);
}

bool DrawEvent(int32_t subtype, bool clear, uint32_t colour)
{
    return Layers_DispatchDrawEventWithClear(CurrentBounds(), EVENT_DRAW, subtype, clear, colour);
}

uint32_t WindowClearColour() { return (GR_GetWindowColour() & 0xFFFFFFu) | 0xFF000000u; }

// Newer rules: view i's camera made active, its begin script run and the
// camera applied; false when the view has no camera.
bool BeginViewCamera(int32_t view)
{
    if (g_World.room == nullptr || view < 0 || view >= ROOM_VIEW_COUNT) return false;
    CCamera* camera = CCameraManager::SetActiveCamera(g_World.room->views[view].cameraId);
    if (camera == nullptr) return false;
    camera->BeginView();
    camera->Apply();
    return true;
}

void EndViewCamera()
{
    if (CCamera* camera = CCameraManager::GetActiveCamera()) camera->EndView();
    CCameraManager::SetActiveCamera(-1);
}

// The views' cameras follow their targets; rooms without layers get their
// tiles sorted.
void UpdateCameras()
{
    UpdateViews();
    if (g_World.room != nullptr && g_World.room->layers.count == 0) g_World.room->SortTiles();
}

void DrawViews(const FrameRoom& room)
{
    if (!room.viewsEnabled) {
        GR_SetCurrentView(0);
        VertexBuilder_Flush();
        GR_SetViewport(0, 0, g_ViewState.appSurfaceW, g_ViewState.appSurfaceH);
        SetRoomView(0.0f, 0.0f, float(room.width), float(room.height), 0.0f);
        DrawTheRoom(CurrentBounds());
        return;
    }
    if (room.clearViewBackground) Draw_Clear(WindowClearColour());
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const FrameView& view = room.views[i];
        if (!view.visible) continue;
        GR_SetCurrentView(i);
        bool pushed = false;
        int32_t port[4];
        if (view.surfaceId != -1 && Surface_Exists(view.surfaceId)) {
            VertexBuilder_Flush();
            pushed = Surface_PushTarget(0, view.surfaceId) == 1;
            GR_SetCurrentViewSurfaceTexture(Surface_GetTexture(view.surfaceId));
            port[0] = port[1] = 0;
            port[2] = Surface_GetWidth(view.surfaceId);
            port[3] = Surface_GetHeight(view.surfaceId);
        } else {
            float scaleX, scaleY;
            GR_GetPortScale(&scaleX, &scaleY);
            port[0] = int32_t(float(view.portX) * scaleX);
            port[1] = int32_t(float(view.portY) * scaleY);
            port[2] = int32_t(float(view.portWidth) * scaleX);
            port[3] = int32_t(float(view.portHeight) * scaleY);
        }
        GR_SetViewport(port[0], port[1], port[2], port[3]);
        if (!g_NewerRules)
            GR_SetViewArea(view.x, view.y, view.width, view.height, view.angle);
        else
            BeginViewCamera(i);
        DrawTheRoom(CurrentBounds());
        if (g_NewerRules) EndViewCamera();
        if (pushed) {
            GR_SetCurrentViewSurfaceTexture(-1);
            Surface_PopTarget();
        }
    }
    VertexBuilder_Flush();
}

// The cursor sprite animates with the steps, at the mouse's window position,
// over everything and never culled.
void DrawCursor(float displayW, float displayH)
{
    float view[16];
    Matrix_Identity(view);
    view[12] = -displayW / 2.0f;
    view[13] = -displayH / 2.0f;
    view[14] = 16000.0f;
    GR_SetMatrix(MATRIX_VIEW, view);
    const bool noCull = g_ViewState.noCull;
    g_ViewState.noCull = true;
    const IOMouseDevice& mouse = g_InputState.mouse[0];
    Sprite_DrawCursor(g_World.globals.cursorSprite, float(g_World.globals.stepCounter), float(mouse.x), float(mouse.y));
    g_ViewState.noCull = noCull;
}

// The debug overlay's menu is laid out in the first view's port, or the
// room, or (without a room) the back buffer.
void SetOverlayLayout(const FrameRoom* room)
{
    if (room == nullptr)
        DebugOverlay_SetLayoutSize(-1, -1);
    else if (room->viewsEnabled && room->views[0].visible)
        DebugOverlay_SetLayoutSize(room->views[0].portWidth, room->views[0].portHeight);
    else
        DebugOverlay_SetLayoutSize(room->width, room->height);
}

}  // namespace

void DrawRoom()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_DRAW_ROOM);
    const int32_t dw = GR_D3D_GetDisplayWidth(), dh = GR_D3D_GetDisplayHeight();
    FrameRoom room{};
    if (!ReadRoom(&room)) {
        room.width = g_ViewState.appSurfaceW;
        room.height = g_ViewState.appSurfaceH;
    }
    AppSurface_Prepare(dw, dh);

    GR_SetViewport(0, 0, dw, dh);
    SetRoomView(0.0f, 0.0f, float(dw), float(dh), 0.0f);
    GR_SetPortScale(1.0f, 1.0f);

    // Pre-Draw clears just before its first handler; without one the clear
    // happens here, or after the room pass when that goes to the surface.
    const uint32_t clearColour = WindowClearColour();
    const bool cleared = DrawEvent(DRAW_PRE, room.clearDisplay, clearColour);
    bool clearAfterRoom = false;
    if (room.clearDisplay && !cleared) {
        if (AppSurface_IsEnabled())
            clearAfterRoom = true;
        else
            Draw_Clear(clearColour);
    }

    // A surface that could not be made is not popped either.
    const int32_t depth = Surface_StackDepth();
    if (AppSurface_IsEnabled() && Surface_Exists(g_SurfaceState.applicationSurface))
        Surface_PushTarget(0, g_SurfaceState.applicationSurface);
    const bool pushed = Surface_StackDepth() > depth;
    UpdateCameras();
    // Views of older games follow their objects in the update.
    const bool haveRoom = ReadRoom(&room);
    SetOverlayLayout(haveRoom ? &room : nullptr);
    GR_SetCurrentViewSurfaceTexture(-1);
    DrawViews(room);
    if (pushed) Surface_PopTarget();

    GR_SetViewport(0, 0, dw, dh);
    GR_SetViewArea(0.0f, 0.0f, float(dw), float(dh), 0.0f);
    float scaleX, scaleY;
    GR_GetPortScale(&scaleX, &scaleY);
    GR_SetPortScale(1.0f, 1.0f);
    if (clearAfterRoom) Draw_Clear(clearColour);
    DrawEvent(DRAW_POST, false, 0);

    if (Surface_StackDepth() != 0) {
        // Neither the application surface nor the GUI is shown for this frame.
        RuntimeError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    GR_SetPortScale(scaleX, scaleY);
    if (g_NewerRules) GR_SetDrawDepth(0.0f);
    if (AppSurface_IsEnabled() && AppSurface_IsDrawEnabled())
        AppSurface_DrawToScreen(g_SurfaceState.applicationSurface, 0, 0, dw, dh, GR_D3D_GetKeepAspectOption(),
                                GR_D3D_GetTextureInterpolationOption(), true);

    GUI_SetDrawing(true);
    GUI_RestoreView();
    DrawEvent(DRAW_GUI_BEGIN, false, 0);
    DrawEvent(DRAW_GUI, false, 0);
    DrawEvent(DRAW_GUI_END, false, 0);
    GUI_SetDrawing(false);

    DrawCursor(float(dw), float(dh));
    GR_SetCurrentView(0);
}

void AppSurface_UpdateSize()
{
    FrameRoom room{};
    if (!ReadRoom(&room)) return;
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
    int32_t windowedW, windowedH;
    GR_GetWindowedSize(&windowedW, &windowedH);
    if (w != windowedW || h != windowedH) GR_SetAppSurfaceSize(w, h);
}
