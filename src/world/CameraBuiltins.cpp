/*
 * Provides the script builtins for cameras and for the views of the running room, registered from
 * one table by InitCameraFunctions. Camera builtins set the result to -1, check the argument
 * count, then look the camera up by id in CCameraManager; an unknown id leaves only that -1.
 * Changing position, size or angle marks the camera dirty, and the matrix builtins rebuild a dirty
 * camera before reading or writing. View builtins act on one of the room's views and give -1 (or 0
 * for the camera) when there is no room.
 */
#include "world/CameraBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "graphics/GraphicsView.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "script/RuntimeError.h"

#include <cmath>

namespace {

// Camera builtins report any count but their own.
bool ExactCount(int argc, int need)
{
    if (argc == need) return true;
    // Returning false lets the caller give up without touching the camera.
    RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
    return false;
}

// The camera named by argument 0 after the count check; the result is -1
// until the builtin succeeds.
CCamera* CameraArg(RValue& result, int argc, RValue* args, int need)
{
    Result_SetReal(result, -1.0);
    if (!ExactCount(argc, need)) return nullptr;
    // An id naming no camera gives null, so the builtin ends with its result still -1.
    return CCameraManager::GetCamera(VTGetInt32(args, 0));
}

void SetMatrixResult(RValue& result, const float m[16])
{
    // Elements go out in stored row-major order, so array index 4 * row + column holds that matrix
    // entry.
    Array_CreateReals(&result, 16, double(m[0]), double(m[1]), double(m[2]), double(m[3]), double(m[4]), double(m[5]),
                      double(m[6]), double(m[7]), double(m[8]), double(m[9]), double(m[10]), double(m[11]),
                      double(m[12]), double(m[13]), double(m[14]), double(m[15]));
}

// The 16 elements of the array argument, or false after the error.
bool MatrixArg(const RValue& value, float out[16])
{
    if (value.Kind() != KIND_ARRAY || value.arr == nullptr) {
        RuntimeError("%s() - array invalid (has it been created properly?)", CurrentBuiltinName());
        return false;
    }
    if (value.arr->Length() != 16) {
        RuntimeError("%s() - must be 16 entries in array", CurrentBuiltinName());
        return false;
    }
    for (int i = 0; i < 16; ++i)
        out[i] = float(RValue_ToReal(value.arr->Element(i)));
    return true;
}

KILN_BUILTIN(camera_create)
{
    Result_SetReal(result, -1.0);
    if (argc != 0) {
        RuntimeError("camera_create() - doesn't take any arguments");
        return;
    }
    // The id is the table slot the manager found free, so ids of destroyed cameras are reused.
    Result_SetReal(result, double(CCameraManager::CreateCamera()->GetID()));
}

KILN_BUILTIN(camera_create_view)
{
    Result_SetReal(result, -1.0);
    if (argc < 4) {
        RuntimeError("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CCamera* camera = CCameraManager::CreateCamera();
    Result_SetReal(result, double(camera->GetID()));
    BuiltinArgs a(argc, args, 4);
    camera->SetViewX(a.Float(0));
    camera->SetViewY(a.Float(1));
    camera->SetViewWidth(a.Float(2));
    camera->SetViewHeight(a.Float(3));
    // Optional arguments default to angle 0, target -1 (none), speeds -1 (no limit on following)
    // and borders 0. For example, camera_create_view(0, 0, 640, 480) gives a 640 by 480 rectangle
    // at the origin that follows nothing.
    camera->SetViewAngle(argc > 4 ? a.Float(4) : 0.0f);
    camera->target = argc > 5 ? a.Int(5) : -1;
    camera->speedX = argc > 6 ? a.Float(6) : -1.0f;
    camera->speedY = argc > 7 ? a.Float(7) : -1.0f;
    camera->borderX = argc > 8 ? a.Float(8) : 0.0f;
    camera->borderY = argc > 9 ? a.Float(9) : 0.0f;
    // The setters leave the dirty flag alone, so the matrices are built here rather than waiting
    // for an update.
    camera->RebuildMatrices();
}

KILN_BUILTIN(camera_destroy)
{
    Result_SetReal(result, -1.0);
    if (!ExactCount(argc, 1)) return;
    const int32_t id = VTGetInt32(args, 0);
    const CCamera* camera = CCameraManager::GetCamera(id);
    // The active camera is dropped before the camera is freed, since GetCamera(-1) finds no camera
    // and clears it.
    if (camera != nullptr && camera == CCameraManager::GetActiveCamera()) CCameraManager::SetActiveCamera(-1);
    CCameraManager::DestroyCamera(id);
}

KILN_BUILTIN(camera_apply)
{
    if (CCamera* camera = CameraArg(result, argc, args, 1)) camera->Apply();
}

KILN_BUILTIN(camera_get_active)
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    // -1 when no camera is active.
    Result_SetReal(result, camera != nullptr ? double(camera->GetID()) : -1.0);
}

KILN_BUILTIN(camera_get_default)
{
    // The stored default id is looked up again, so a default that was destroyed reports -1.
    const CCamera* camera = CCameraManager::GetCamera(CCameraManager::DefaultCameraId());
    Result_SetReal(result, camera != nullptr ? double(camera->GetID()) : -1.0);
}

KILN_BUILTIN(camera_set_default)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t id = a.Int(0);
    // An id naming no existing camera leaves the default unchanged. There is no count check, and
    // the result is not set.
    if (CCameraManager::GetCamera(id) != nullptr) CCameraManager::SetDefaultCameraId(id);
}

template <bool View>
void SetMatrix(RValue& result, int argc, RValue* args)
{
    CCamera* camera = CameraArg(result, argc, args, 2);
    float m[16];
    // The matrix is checked even when the camera is missing, so a bad array is still reported.
    if (!MatrixArg(args[1], m) || camera == nullptr) return;
    // A pending rebuild is done first because it clears the dirty flag. Otherwise the next Update
    // would rebuild from the rectangle and overwrite the matrix given here.
    if (camera->IsDirty()) camera->RebuildMatrices();
    if (View)
        camera->SetViewMatrix(m);
    else
        camera->SetProjMatrix(m);
}

KILN_BUILTIN(camera_set_view_mat) { SetMatrix<true>(result, argc, args); }
KILN_BUILTIN(camera_set_proj_mat) { SetMatrix<false>(result, argc, args); }

KILN_BUILTIN(camera_get_view_mat)
{
    CCamera* camera = CameraArg(result, argc, args, 1);
    if (camera == nullptr) return;
    if (camera->IsDirty()) camera->RebuildMatrices();
    float m[16];
    camera->GetViewMatrix(m);
    SetMatrixResult(result, m);
}

KILN_BUILTIN(camera_get_proj_mat)
{
    CCamera* camera = CameraArg(result, argc, args, 1);
    if (camera == nullptr) return;
    if (camera->IsDirty()) camera->RebuildMatrices();
    // What drawing is handed: the stored projection with its y axis flipped.
    float m[16];
    camera->GetProjMatrix(m);
    // Negates indices 1, 5, 9 and 13, the second column. With row vectors, that flips the sign of
    // every output y.
    for (int row = 0; row < 4; ++row)
        m[row * 4 + 1] = -m[row * 4 + 1];
    SetMatrixResult(result, m);
}

KILN_BUILTIN(camera_set_update_script)
{
    // The new script is checked as a script reference inside the camera, which raises the error
    // for anything else.
    if (CCamera* camera = CameraArg(result, argc, args, 2)) camera->SetUpdateScript(args[1]);
}

KILN_BUILTIN(camera_set_begin_script)
{
    if (CCamera* camera = CameraArg(result, argc, args, 2)) camera->SetBeginScript(args[1]);
}

KILN_BUILTIN(camera_set_end_script)
{
    if (CCamera* camera = CameraArg(result, argc, args, 2)) camera->SetEndScript(args[1]);
}

KILN_BUILTIN(camera_get_update_script)
{
    // The result is a copy of the stored value, whether it is a script index or a method.
    if (CCamera* camera = CameraArg(result, argc, args, 1)) Result_SetCopy(result, &camera->updateScript);
}

KILN_BUILTIN(camera_get_begin_script)
{
    if (CCamera* camera = CameraArg(result, argc, args, 1)) Result_SetCopy(result, &camera->beginScript);
}

KILN_BUILTIN(camera_get_end_script)
{
    if (CCamera* camera = CameraArg(result, argc, args, 1)) Result_SetCopy(result, &camera->endScript);
}

KILN_BUILTIN(camera_set_view_pos)
{
    CCamera* camera = CameraArg(result, argc, args, 3);
    if (camera == nullptr) return;
    camera->SetViewX(VTGetFloat(args, 1));
    camera->SetViewY(VTGetFloat(args, 2));
    // The next Update rebuilds the matrices around the new rectangle. Speed, border and target
    // below only steer following, so they leave the flag alone.
    camera->SetDirty();
}

KILN_BUILTIN(camera_set_view_size)
{
    CCamera* camera = CameraArg(result, argc, args, 3);
    if (camera == nullptr) return;
    camera->SetViewWidth(VTGetFloat(args, 1));
    camera->SetViewHeight(VTGetFloat(args, 2));
    camera->SetDirty();
}

KILN_BUILTIN(camera_set_view_speed)
{
    CCamera* camera = CameraArg(result, argc, args, 3);
    if (camera == nullptr) return;
    camera->speedX = VTGetFloat(args, 1);
    camera->speedY = VTGetFloat(args, 2);
}

KILN_BUILTIN(camera_set_view_border)
{
    CCamera* camera = CameraArg(result, argc, args, 3);
    if (camera == nullptr) return;
    camera->borderX = VTGetFloat(args, 1);
    camera->borderY = VTGetFloat(args, 2);
}

KILN_BUILTIN(camera_set_view_angle)
{
    CCamera* camera = CameraArg(result, argc, args, 2);
    if (camera == nullptr) return;
    camera->SetViewAngle(VTGetFloat(args, 1));
    camera->SetDirty();
}

KILN_BUILTIN(camera_set_view_target)
{
    if (CCamera* camera = CameraArg(result, argc, args, 2)) camera->target = VTGetInt32(args, 1);
}

// The getters of one field each.
template <float (*Field)(const CCamera&)>
void GetField(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (const CCamera* camera = CameraArg(result, argc, args, 1)) Result_SetReal(result, double(Field(*camera)));
}

float ViewX(const CCamera& c) { return c.GetViewX(); }
float ViewY(const CCamera& c) { return c.GetViewY(); }
float ViewWidth(const CCamera& c) { return c.GetViewWidth(); }
float ViewHeight(const CCamera& c) { return c.GetViewHeight(); }
float SpeedX(const CCamera& c) { return c.speedX; }
float SpeedY(const CCamera& c) { return c.speedY; }
float BorderX(const CCamera& c) { return c.borderX; }
float BorderY(const CCamera& c) { return c.borderY; }
float Angle(const CCamera& c) { return c.GetViewAngle(); }
// The id goes through float on its way to the result.
float Target(const CCamera& c) { return float(c.target); }

// ---------------------------------------------------------------- views

// An index outside 0..7 means view 0.
CView* ViewArg(RValue* args)
{
    int32_t i = VTGetInt32(args, 0);
    // The index is clamped rather than rejected, so -1 or 9 both read or write view 0.
    if (i < 0 || i >= ROOM_VIEW_COUNT) i = 0;
    // With no running room every view builtin has nothing to act on.
    return g_World.room != nullptr ? &g_World.room->views[i] : nullptr;
}

// Argument 1 is rounded in the current rounding mode, which is by default to nearest with halves
// going to even, so 2.5 gives 2 and 3.5 gives 4.
int32_t Rounded(RValue* args) { return int32_t(std::nearbyint(VTGetReal(args, 1))); }

KILN_BUILTIN(view_get_camera)
{
    const CView* v = ViewArg(args);
    // Reports 0, not -1, without a room.
    Result_SetReal(result, v != nullptr ? double(v->cameraId) : 0.0);
}

KILN_BUILTIN(view_get_visible)
{
    const CView* v = ViewArg(args);
    // 1 or 0 for the flag, -1 without a room.
    Result_SetReal(result, v != nullptr ? (v->visible ? 1.0 : 0.0) : -1.0);
}

template <int32_t CView::*Field>
void GetPort(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CView* v = ViewArg(args);
    Result_SetReal(result, v != nullptr ? double(v->*Field) : -1.0);
}

template <int32_t CView::*Field>
void SetPort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CView* v = ViewArg(args)) v->*Field = Rounded(args);
    // The graphics view is flagged dirty even when there is no room to change.
    GR_SetViewDirty();
}

KILN_BUILTIN(view_get_surface_id)
{
    const CView* v = ViewArg(args);
    Result_SetReal(result, v != nullptr ? double(v->surfaceId) : -1.0);
}

KILN_BUILTIN(view_set_camera)
{
    if (CView* v = ViewArg(args)) v->cameraId = Rounded(args);
}

KILN_BUILTIN(view_set_visible)
{
    // The rounded value is an integer, so this means at least 1. For example, 0.6 rounds to 1 and
    // shows the view, while 0.4 and -1 hide it.
    if (CView* v = ViewArg(args)) v->visible = double(Rounded(args)) > 0.5;
}

KILN_BUILTIN(view_set_surface_id)
{
    if (CView* v = ViewArg(args)) v->surfaceId = Rounded(args);
}

// Each row pairs a script name with its function and a count. The camera getters share GetField
// and the port builtins share GetPort and SetPort, each instantiated per member.
const BuiltinRow kCameraBuiltins[] = {
    {"camera_create", camera_create, 0},
    {"camera_create_view", camera_create_view, 4},
    {"camera_destroy", camera_destroy, 1},
    {"camera_apply", camera_apply, 1},
    {"camera_get_active", camera_get_active, 0},
    {"camera_get_default", camera_get_default, 0},
    {"camera_set_default", camera_set_default, 1},
    {"camera_set_view_mat", camera_set_view_mat, 2},
    {"camera_set_proj_mat", camera_set_proj_mat, 2},
    {"camera_set_update_script", camera_set_update_script, 2},
    {"camera_set_begin_script", camera_set_begin_script, 2},
    {"camera_set_end_script", camera_set_end_script, 2},
    {"camera_set_view_pos", camera_set_view_pos, 3},
    {"camera_set_view_size", camera_set_view_size, 3},
    {"camera_set_view_speed", camera_set_view_speed, 3},
    {"camera_set_view_border", camera_set_view_border, 3},
    {"camera_set_view_angle", camera_set_view_angle, 2},
    {"camera_set_view_target", camera_set_view_target, 2},
    {"camera_get_view_mat", camera_get_view_mat, 1},
    {"camera_get_proj_mat", camera_get_proj_mat, 1},
    {"camera_get_update_script", camera_get_update_script, 1},
    {"camera_get_begin_script", camera_get_begin_script, 1},
    {"camera_get_end_script", camera_get_end_script, 1},
    {"camera_get_view_x", GetField<ViewX>, 1},
    {"camera_get_view_y", GetField<ViewY>, 1},
    {"camera_get_view_width", GetField<ViewWidth>, 1},
    {"camera_get_view_height", GetField<ViewHeight>, 1},
    {"camera_get_view_speed_x", GetField<SpeedX>, 1},
    {"camera_get_view_speed_y", GetField<SpeedY>, 1},
    {"camera_get_view_border_x", GetField<BorderX>, 1},
    {"camera_get_view_border_y", GetField<BorderY>, 1},
    {"camera_get_view_angle", GetField<Angle>, 1},
    {"camera_get_view_target", GetField<Target>, 1},
    {"view_get_camera", view_get_camera, 1},
    {"view_get_visible", view_get_visible, 1},
    {"view_get_xport", GetPort<&CView::xport>, 1},
    {"view_get_yport", GetPort<&CView::yport>, 1},
    {"view_get_wport", GetPort<&CView::wport>, 1},
    {"view_get_hport", GetPort<&CView::hport>, 1},
    {"view_get_surface_id", view_get_surface_id, 1},
    {"view_set_camera", view_set_camera, 2},
    {"view_set_visible", view_set_visible, 2},
    {"view_set_xport", SetPort<&CView::xport>, 2},
    {"view_set_yport", SetPort<&CView::yport>, 2},
    {"view_set_wport", SetPort<&CView::wport>, 2},
    {"view_set_hport", SetPort<&CView::hport>, 2},
    {"view_set_surface_id", view_set_surface_id, 2},
};

}  // namespace

// Every row of the table is added in one call.
void InitCameraFunctions() { Builtin_AddRows(kCameraBuiltins); }
