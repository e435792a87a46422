// The room drawing, view update and cameras as the graphics layer's frame
// drawing, its surface targets and the window views reach them.
#include "core/GameRules.h"
#include "graphics/GraphicsRoomHooks.h"
#include "graphics/GraphicsView.h"
#include "graphics/WindowViews.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "world/RoomDraw.h"
#include "world/ViewUpdate.h"

#include <cstring>

namespace {

CullRect CurrentBounds()
{
    const ViewState& v = g_ViewState;
    return CullRect{v.boundsLeft, v.boundsTop, v.boundsRight, v.boundsBottom};
}

bool GetRoom(FrameRoom* out)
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

void UpdateCameras()
{
    UpdateViews();
    if (g_World.room != nullptr && g_World.room->layers.count == 0) g_World.room->SortTiles();
}

bool PerformDrawEvent(int32_t subtype, bool clear, uint32_t colour)
{
    return Layers_DispatchDrawEventWithClear(CurrentBounds(), 8, subtype, clear, colour);
}

void DrawLayers(float left, float top, float right, float bottom) { DrawTheRoom(CullRect{left, top, right, bottom}); }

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

bool ActiveCamera(CameraState* out)
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    if (camera == nullptr) return false;
    out->x = camera->GetViewX();
    out->y = camera->GetViewY();
    out->width = camera->GetViewWidth();
    out->height = camera->GetViewHeight();
    out->angle = camera->GetViewAngle();
    camera->GetViewMatrix(out->view);
    camera->GetProjMatrix(out->projection);
    return true;
}

void RestoreCamera(const CameraState& saved, bool hadCamera)
{
    CCamera* camera = CCameraManager::GetActiveCamera();
    if (camera == nullptr) {
        GR_SetViewArea(saved.x, saved.y, saved.width, saved.height, saved.angle);
        return;
    }
    Camera_SetViewRect(saved.x, saved.y, saved.width, saved.height, saved.angle, camera);
    if (!hadCamera) return;
    camera->SetViewMatrix(saved.view);
    camera->SetProjMatrix(saved.projection);
    camera->Apply();
}

bool ActiveCameraIs3D()
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    return camera != nullptr && !camera->Is2D();
}

// The matrices of a view's camera, rebuilt first when its view moved.
bool ViewCameraLookup(int32_t id, float viewProjection[16], float inverse[16])
{
    CCamera* camera = CCameraManager::GetCamera(id);
    if (camera == nullptr) return false;
    if (camera->IsDirty()) camera->RebuildMatrices();
    camera->GetViewProjMatrix(viewProjection);
    camera->GetInvViewProjMatrix(inverse);
    return true;
}

}  // namespace

void RoomDraw_InstallHooks()
{
    GraphicsRoomHooks hooks{};
    hooks.getRoom = &GetRoom;
    hooks.updateCameras = &UpdateCameras;
    hooks.performDrawEvent = &PerformDrawEvent;
    hooks.drawLayers = &DrawLayers;
    hooks.beginViewCamera = &BeginViewCamera;
    hooks.endViewCamera = &EndViewCamera;
    hooks.activeCamera = &ActiveCamera;
    hooks.setViewRectCurrent = &Camera_SetViewRectCurrent;
    hooks.restoreCamera = &RestoreCamera;
    hooks.activeCameraIs3D = &ActiveCameraIs3D;
    GR_SetRoomHooks(hooks);
    WindowViews_SetCameraLookup(&ViewCameraLookup);
}
