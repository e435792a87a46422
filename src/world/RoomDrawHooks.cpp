// The cameras as the graphics layer's surface targets and window views
// reach them.
#include "graphics/GraphicsView.h"
#include "graphics/Surface.h"
#include "graphics/WindowViews.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/RoomDraw.h"
#include "world/ViewUpdate.h"

#include <cstring>

namespace {

// Copies the active camera's view rectangle, angle, and view and projection matrices into out.
// Without an active camera it answers false and leaves out untouched.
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

// Puts back what ActiveCamera saved. With no active camera now, only the graphics layer's view
// area is set. With one, its view rectangle is set; its matrices are restored and applied only
// when a camera was active at the save, because only then did ActiveCamera fill them in.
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

// The surface code reaches the cameras through these three functions: set view rectangle, save,
// and restore. The window views reach them through the lookup.
void RoomDraw_InstallHooks()
{
    SurfaceCameraLink cameras{};
    cameras.setViewRect = &Camera_SetViewRectCurrent;
    cameras.saveActive = &ActiveCamera;
    cameras.restoreActive = &RestoreCamera;
    Surface_SetCameraLink(cameras);
    WindowViews_SetCameraLookup(&ViewCameraLookup);
}
