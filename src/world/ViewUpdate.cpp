/*
 * Runs the room's views each frame: each visible view either updates its camera or follows its
 * target under the legacy rule, then every window view port is cleared and set again from the
 * visible views, and the port scale comes from the box around their ports. Camera_SetViewRect
 * builds 2D views through a small cache of cameras matched on rectangle and angle within the maths
 * epsilon, and each use stamps the entry with the current frame. Mouse and window coordinates map
 * to room space through the views that draw to the screen.
 */
#include "world/ViewUpdate.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/VertexBuilder.h"
#include "graphics/WindowViews.h"
#include "input/IO.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "script/Maths.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr float kDegToRad = 0.017453292f;

struct CacheEntry {
    std::unique_ptr<CCamera> camera;
    // stamp also serves as the age used to choose which entry to evict.
    int64_t stamp = -1;  // the frame it was last used in; -1 empty
};
KILN_STATE_TYPE(CacheEntry, camera, stamp)

struct ViewUpdateState {
    CacheEntry cache[CAMERA_RECT_CACHE_SIZE]{};
    // Counts 2D views built because no cache entry matched; Camera_ResetRectCache sets it back to
    // zero.
    int64_t builds = 0;
};
constinit ViewUpdateState s_state;
KILN_STATE_TYPE(ViewUpdateState, cache, builds)

bool Near(float a, float b, double epsilon) { return std::fabs(double(a) - double(b)) <= epsilon; }

bool Matches(const CCamera& c, float x, float y, float w, float h, float angle, double epsilon)
{
    // Each of the five values must lie within epsilon of the cached camera's.
    return Near(c.GetViewHeight(), h, epsilon) && Near(c.GetViewWidth(), w, epsilon) &&
        Near(c.GetViewX(), x, epsilon) && Near(c.GetViewY(), y, epsilon) && Near(c.GetViewAngle(), angle, epsilon);
}

// The legacy follow rule on a view's own rectangle.
void FollowLegacy(CView& view)
{
    CInstance* instance = Camera_FindTarget(view.object);
    if (instance == nullptr) return;
    const float ix = instance->x;
    const float iy = instance->y;
    const CRoom* room = g_World.room;
    // The target's position is floored to whole pixels before following, with the room's width and
    // height passed as bounds.
    view.xview = Camera_Follow(view.xview, view.wview, std::floor(ix), float(view.hborder), float(view.hspeed), true,
                               float(room->width));
    view.yview = Camera_Follow(view.yview, view.hview, std::floor(iy), float(view.vborder), float(view.vspeed), true,
                               float(room->height));
}

}  // namespace

void UpdateViews()
{
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    if (!room->viewsEnabled) {
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i)
            WindowViewPort_Clear(i);
        return;
    }
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        CView& view = room->views[i];
        if (!view.visible) continue;
        if (g_NewerRules) {
            // While a view's camera updates, view i is the current one, and view 0 is the current
            // one again afterwards.
            GR_SetCurrentView(i);
            if (view.cameraId != -1)
                if (CCamera* camera = CCameraManager::GetCamera(view.cameraId)) camera->Update();
            GR_SetCurrentView(0);
        } else {
            FollowLegacy(view);
        }
    }
    // The sentinels give way to the first visible port; e.g. ports (0, 0, 640, 480) and (640, 0,
    // 320, 480) give right 960 and an x scale of surfaceW / 960.
    float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        WindowViewPort_Clear(i);
        const CView& v = room->views[i];
        if (!v.visible) continue;
        WindowViewPort_Set(i, float(v.xport), float(v.yport), float(v.wport), float(v.hport), v.xview, v.yview, v.wview,
                           v.hview, v.angle, v.surfaceId, v.cameraId);
        left = std::min(left, float(v.xport));
        top = std::min(top, float(v.yport));
        right = std::max(right, float(v.xport + v.wport));
        bottom = std::max(bottom, float(v.yport + v.hport));
    }
    int32_t surfaceW, surfaceH;
    GR_GetAppSurfaceSize(&surfaceW, &surfaceH);
    GR_SetPortScale(float(surfaceW) / (right - left), float(surfaceH) / (bottom - top));
}

void Camera_SetViewRect(float x, float y, float w, float h, float angle, CCamera* camera)
{
    if (camera == nullptr) return;
    if (!camera->Is2D()) {
        // Perspective cameras are set directly each time: their matrices
        // depend on more than the rectangle.
        const float a = -angle * kDegToRad;
        // The eye sits over the rectangle's centre, w units back along z, and looks at the centre
        // on the z = 0 plane.
        const float eye[3] = {x + w / 2.0f, y + h / 2.0f, -w}, at[3] = {x + w / 2.0f, y + h / 2.0f, 0.0f};
        // The up vector turns by the negated angle in radians, so an angle of 0 gives (0, 1, 0).
        const float up[3] = {std::sin(a), std::cos(a), 0.0f};
        float view[16], projection[16];
        Matrix_BuildLookAt(view, eye, at, up);
        Matrix_BuildPerspective(projection, w / w, -h / w, 1.0f, 32000.0f);
        camera->SetViewMatrix(view);
        camera->SetProjMatrix(projection);
        camera->Apply();
        GR_SetViewAreaRect(x, y, w, h, angle);
        return;
    }
    const int64_t frame = VertexBuilder_FrameStamp();
    const double epsilon = Math_GetEpsilon();
    for (CacheEntry& e : s_state.cache) {
        // Empty entries are skipped; a match copies the cached view, restamps the entry with the
        // current frame and skips the build.
        if (e.stamp == -1 || !Matches(*e.camera, x, y, w, h, angle, epsilon)) continue;
        e.stamp = frame;
        camera->CopyViewFrom(*e.camera);
        camera->Apply();
        return;
    }
    camera->SetViewX(x);
    camera->SetViewY(y);
    camera->SetViewWidth(w);
    camera->SetViewHeight(h);
    camera->SetViewAngle(angle);
    // The 2D view is built around the rectangle's centre.
    camera->Build2DView(x + w / 2.0f, y + h / 2.0f);
    ++s_state.builds;
    camera->Apply();
    // After the build, the result goes into the first empty entry or, failing that, the entry with
    // the smallest stamp; e.g. stamps {5, 3, 9} give entry 1.
    CacheEntry* slot = nullptr;
    for (CacheEntry& e : s_state.cache)
        if (e.stamp == -1) {
            slot = &e;
            break;
        }
    if (slot == nullptr) {
        slot = &s_state.cache[0];
        for (CacheEntry& e : s_state.cache)
            if (e.stamp < slot->stamp) slot = &e;
    }
    // An entry's camera is made only the first time that entry is filled, and later reuses
    // overwrite it.
    if (!slot->camera) slot->camera = std::make_unique<CCamera>();
    slot->stamp = frame;
    slot->camera->CopyViewFrom(*camera);
}

void Camera_SetViewRectCurrent(float x, float y, float w, float h, float angle)
{
    const int32_t id = CCameraManager::DefaultCameraId();
    Camera_SetViewRect(x, y, w, h, angle, CCameraManager::GetCamera(id));
    // The default camera becomes the active one after its view is set.
    CCameraManager::SetActiveCamera(id);
}

int64_t Camera_RectBuildCount() { return s_state.builds; }

void Camera_ResetRectCache()
{
    // Only the stamps are reset, so each entry's camera object is kept and reused when that entry
    // is filled again.
    for (CacheEntry& e : s_state.cache)
        e.stamp = -1;
    s_state.builds = 0;
}

namespace {

// The running room's views as the window mapping reads them; false without one.
bool ViewsRoom(WindowViewsRoom* out)
{
    const CRoom* room = g_World.room;
    if (room == nullptr) return false;
    for (int32_t n = 0; n < WINDOW_VIEW_PORT_COUNT; ++n)
        out->onScreen[n] = n < ROOM_VIEW_COUNT && room->views[n].visible && room->views[n].surfaceId == -1;
    out->width = room->width;
    out->height = room->height;
    return true;
}

}  // namespace

int32_t WindowViews_PortAt(float x, float y)
{
    WindowViewsRoom room;
    // With no room, the mapping gets nullptr in place of the views.
    return WindowViews_PortAtIn(ViewsRoom(&room) ? &room : nullptr, x, y);
}

void WindowViews_MapToRoom(float x, float y, int32_t* roomX, int32_t* roomY)
{
    WindowViewsRoom room;
    WindowViews_MapToRoomIn(ViewsRoom(&room) ? &room : nullptr, x, y, roomX, roomY);
}

int32_t Mouse_GetRoomX(int32_t device)
{
    // A device out of range gives 0, and with no room the raw coordinate is returned unmapped.
    if (device < 0 || device >= IO_DEVICE_COUNT) return 0;
    const int32_t x = IO_GetDeviceRawX(device);
    if (g_World.room == nullptr) return x;
    int32_t rx = 0, ry = 0;
    // The mapping works out both coordinates, and only x is kept; Mouse_GetRoomY keeps only y.
    WindowViews_MapToRoom(float(x), float(IO_GetDeviceRawY(device)), &rx, &ry);
    return rx;
}

int32_t Mouse_GetRoomY(int32_t device)
{
    if (device < 0 || device >= IO_DEVICE_COUNT) return 0;
    const int32_t y = IO_GetDeviceRawY(device);
    if (g_World.room == nullptr) return y;
    int32_t rx = 0, ry = 0;
    WindowViews_MapToRoom(float(IO_GetDeviceRawX(device)), float(y), &rx, &ry);
    return ry;
}

void ViewUpdate_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
