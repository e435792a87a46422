/*
 * Keeps a camera's view and projection matrices, their inverses and their product in step, builds
 * them from a view rectangle when marked dirty, and hands them to the graphics layer.
 * SetViewMatrix and SetProjMatrix store a matrix with its inverse, then Recompute refreshes the
 * product and the 2D flag, which the active camera mirrors into g_ViewState. Update runs the
 * update script or makes the view follow a target instance. Apply derives the visible rectangle
 * and angle from the matrices. Scripts may be method objects kept reachable through a rooted
 * collector proxy, and saved games write and read the state in one fixed order.
 */
#include "world/Camera.h"

#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "data/Buffer.h"
#include "data/BufferTypes.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/VertexBuilder.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/PerformEvent.h"
#include "runner/InstanceRef.h"
#include "script/RuntimeError.h"
#include "script/Script.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;

bool IsMethod(const RValue& value)
{
    return value.Kind() == KIND_OBJECT && value.obj != nullptr && value.obj->objectKind == OBJECT_KIND_METHOD;
}

void Identity(float m[16]) { Matrix_Identity(m); }

// The image of (x, y, z) under M.
void Image(const float m[16], float x, float y, float z, float out[3]) { Matrix_TransformPoint(m, x, y, z, out); }

float Distance(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const float square = dx * dx + dy * dy + dz * dz;
    // A zero length skips the square root and gives 0.
    return square > 0.0f ? std::sqrt(square) : 0.0f;
}

void UpVector(float angle, float up[3])
{
    // The angle is negated before conversion: angle 0 gives up (0, 1, 0), and angle 90 gives (-1,
    // 0, 0).
    const float a = -angle * kDegToRad;
    up[0] = std::sin(a);
    up[1] = std::cos(a);
    up[2] = 0.0f;
}

// The flip that turns the stored projection into the one drawing uses.
void Flipped(const float projection[16], float out[16])
{
    std::memcpy(out, projection, sizeof(float) * 16);
    // Negates entries 1, 5, 9 and 13 of the copy; the stored projection itself is left unchanged.
    for (int row = 0; row < 4; ++row)
        out[row * 4 + 1] = -out[row * 4 + 1];
}

// The camera's id as event_object while its script runs.
class CameraEventScope : public EventStateScope {
public:
    // Only the instance id is swapped; the current event type and number are kept.
    explicit CameraEventScope(int32_t id) : EventStateScope(id, g_World.event.type, g_World.event.number) {}
};

// Values go through an RValue so the buffer's typed writer does the encoding; the result is true
// only when the write reports BUFFER_OK.
bool WriteInt(IBuffer* b, int32_t v)
{
    RValue value = RValue_Real(double(v));
    return b->Write(BUFFER_S32, &value) == BUFFER_OK;
}

bool WriteFloat(IBuffer* b, float v)
{
    RValue value = RValue_Real(double(v));
    return b->Write(BUFFER_F32, &value) == BUFFER_OK;
}

bool ReadValue(IBuffer* b, int32_t type, double* out)
{
    RValue value = RValue_Undefined();
    if (b->Read(type, &value) != BUFFER_OK) return false;
    *out = RValue_ToReal(&value);
    // The value is converted before it is freed, so no buffer-owned data outlives the read.
    RValue_Free(&value);
    return true;
}

bool ReadInt(IBuffer* b, int32_t* out)
{
    double v;
    // The double read back is truncated to int32 by the cast.
    if (!ReadValue(b, BUFFER_S32, &v)) return false;
    *out = int32_t(v);
    return true;
}

bool ReadFloat(IBuffer* b, float* out)
{
    double v;
    if (!ReadValue(b, BUFFER_F32, &v)) return false;
    *out = float(v);
    return true;
}

// A method object cannot be stored as an index, so it is saved as -1, which RunScript treats as no
// script after loading.
int32_t ScriptForSave(const RValue& script) { return IsMethod(script) ? -1 : RValue_ToInt32(&script); }

}  // namespace

// ---------------------------------------------------------------- proxy

Camera_GCProxy::Camera_GCProxy(CCamera* owner) : VTObjectBase(0, KIND_UNSET), camera(owner)
{
    RegisterWithCollector();
    objectKind = OBJECT_KIND_CONTAINER;
    // Being a root, the proxy is marked on every collection, and its Mark keeps the three script
    // slots alive.
    GC_AddRoot(this);
}

bool Camera_GCProxy::Mark(uint32_t* bitmap, int bitmapSize)
{
    // When the base Mark returns false, the scripts are not marked again. A null camera means the
    // camera has been destroyed.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    if (camera != nullptr) {
        GC_MarkRValue(&camera->beginScript);
        GC_MarkRValue(&camera->endScript);
        GC_MarkRValue(&camera->updateScript);
    }
    return true;
}

void Camera_GCProxy::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }
void Camera_GCProxy::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

void CheckScriptReference(const RValue& value, const char* builtin)
{
    // Numbers and bools pass as script indices; any other value must be a method, or a runtime
    // error names the builtin.
    switch (value.Kind()) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return;
    default:
        if (!IsMethod(value)) RuntimeError("%s :: invalid script reference", builtin);
    }
}

// ---------------------------------------------------------------- camera

CCamera::CCamera() : beginScript(RValue_Real(-1.0)), endScript(RValue_Real(-1.0)), updateScript(RValue_Real(-1.0))
{
    // Identity leaves entry 11 at 0, so the first RebuildMatrices takes the orthographic path.
    Identity(m_projection);
    Identity(m_view);
    Identity(m_viewProjection);
    Identity(m_invProjection);
    Identity(m_invView);
    Identity(m_invViewProjection);
}

CCamera::~CCamera()
{
    // The proxy is detached before unrooting, so any later Mark on it skips this camera's freed
    // fields.
    if (m_proxy != nullptr) {
        m_proxy->camera = nullptr;
        GC_RemoveRoot(m_proxy);
        m_proxy = nullptr;
    }
    RValue_Free(&beginScript);
    RValue_Free(&endScript);
    RValue_Free(&updateScript);
}

void CCamera::Recompute()
{
    // The product's inverse is kept here so that Apply can unproject without inverting on each
    // call.
    Matrix_Multiply(m_viewProjection, m_view, m_projection);
    std::memcpy(m_invViewProjection, m_viewProjection, sizeof m_viewProjection);
    Matrix_Inverse(m_invViewProjection);
    const float* p = m_projection;
    // An orthographic projection without shear and a view looking straight
    // down the z axis: sprites may be culled against the view rectangle.
    m_is2D = p[2 * 4 + 3] == 0.0f && p[1 * 4 + 0] == 0.0f && p[2 * 4 + 0] == 0.0f && p[0 * 4 + 1] == 0.0f &&
        p[2 * 4 + 1] == 0.0f && p[0 * 4 + 2] == 0.0f && p[1 * 4 + 2] == 0.0f && m_view[0 * 4 + 2] == 0.0f &&
        m_view[1 * 4 + 2] == 0.0f;
    // Only the active camera updates the global 3D flag; other cameras just keep their own m_is2D.
    if (CCameraManager::GetActiveCamera() == this) g_ViewState.camera3D = !m_is2D;
}

void CCamera::SetViewMatrix(const float m[16])
{
    std::memcpy(m_view, m, sizeof m_view);
    std::memcpy(m_invView, m, sizeof m_invView);
    Matrix_Inverse(m_invView);
    Recompute();
}

void CCamera::SetProjMatrix(const float m[16])
{
    std::memcpy(m_projection, m, sizeof m_projection);
    std::memcpy(m_invProjection, m, sizeof m_invProjection);
    Matrix_Inverse(m_invProjection);
    Recompute();
}

// The eye sits 16000 in front of the view centre and the depth range is 0 to 32000. For a 640x480
// view at (0,0), the eye is at (320, 240, -16000).
void CCamera::Build2DView(float cx, float cy)
{
    const float eye[3] = {cx, cy, -16000.0f}, at[3] = {cx, cy, 0.0f};
    float up[3], view[16], projection[16];
    UpVector(m_angle, up);
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildOrtho(projection, m_viewWidth, m_viewHeight, 0.0f, 32000.0f);
    SetViewMatrix(view);
    SetProjMatrix(projection);
    m_dirty = false;
}

void CCamera::Build3DView(float cx, float cy)
{
    // The eye's distance equals the view width. For a 640x480 view, the perspective is built with
    // 1, -0.75, 1 and 32000.
    const float eye[3] = {cx, cy, -m_viewWidth}, at[3] = {cx, cy, 0.0f};
    float up[3], view[16], projection[16];
    UpVector(m_angle, up);
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildPerspective(projection, 1.0f, -m_viewHeight / m_viewWidth, 1.0f, 32000.0f);
    SetViewMatrix(view);
    SetProjMatrix(projection);
    m_dirty = false;
}

void CCamera::RebuildMatrices()
{
    const float cx = m_viewX + m_viewWidth * 0.5f, cy = m_viewY + m_viewHeight * 0.5f;
    // The current projection decides the rebuild: entry 11 at 0 keeps an orthographic camera, and
    // any other value rebuilds a perspective one.
    if (m_projection[2 * 4 + 3] == 0.0f)
        Build2DView(cx, cy);
    else
        Build3DView(cx, cy);
}

void CCamera::Apply()
{
    if (m_dirty) RebuildMatrices();
    float x, y, w, h, angle = 0.0f;
    // Under a perspective projection, the view area is the whole room (1x1 with no room) at angle
    // 0.
    if (m_projection[2 * 4 + 3] != 0.0f) {
        x = y = 0.0f;
        w = g_World.room != nullptr ? float(g_World.room->width) : 1.0f;
        h = g_World.room != nullptr ? float(g_World.room->height) : 1.0f;
    } else {
        const float* m = m_invViewProjection;
        float right[3], left[3], top[3], bottom[3];
        // The clip-space edges ±1 on x and y are unprojected to measure the visible width and
        // height.
        Image(m, 1.0f, 0.0f, 0.0f, right);
        Image(m, -1.0f, 0.0f, 0.0f, left);
        Image(m, 0.0f, 1.0f, 0.0f, top);
        Image(m, 0.0f, -1.0f, 0.0f, bottom);
        w = Distance(right, left);
        h = Distance(top, bottom);
        // Entries 12 and 13 of the inverse view are the eye's position, so x and y are the
        // top-left corner of a rectangle centred there.
        x = m_invView[12] - w / 2.0f;
        y = m_invView[13] - h / 2.0f;
        // The bottom-to-top direction gives the angle: up along -x gives uy 0 and ux -1, so acos
        // gives 90°, mirrored to 270°.
        const float ux = (top[0] - bottom[0]) / h, uy = (top[1] - bottom[1]) / h;
        angle = std::acos(std::clamp(uy, -1.0f, 1.0f));
        if (ux < 0.0f) angle = kTwoPi - angle;
        angle = angle / kTwoPi * 360.0f;
    }
    GR_SetViewAreaRect(x, y, w, h, angle);
    float projection[16];
    // Drawing receives the flipped copy, while the stored projection stays as set.
    Flipped(m_projection, projection);
    GR_SetMatrices(nullptr, m_view, projection);
    GR_SetViewDirty();
}

float Camera_Follow(float x, float w, float t, float border, float speed, bool inRoom, float roomExtent)
{
    float n = x;
    // A border of at least half the view centres it on t. Otherwise the view edge moves just
    // enough to keep t inside the border. Example: x 0, w 640, t 620, border 32 gives n 12.
    if (2.0f * border >= w)
        n = t - w / 2.0f;
    else if (x > t - border)
        n = t - border;
    else if (t + border > x + w)
        n = t + border - w;
    // The room clamp comes after the zero clamp, so a room narrower than the view gives a negative
    // n.
    n = std::max(0.0f, n);
    if (inRoom && n + w > roomExtent) n = roomExtent - w;
    // A negative speed means no limit. In the example above, speed 5 moves n only from 0 to 5.
    if (speed >= 0.0f) {
        if (x > n && x - n > speed) n = x - speed;
        if (n > x && n - x > speed) n = x + speed;
    }
    return n;
}

CInstance* Camera_FindTarget(int32_t target)
{
    if (target < 0) return nullptr;
    // Values from INSTANCE_ID_BASE up are instance ids and must be neither destroyed nor
    // deactivated. Lower values are treated as object indices, giving the first live instance the
    // walk yields, or null.
    if (target >= INSTANCE_ID_BASE) {
        CInstance* instance = InstanceRef_FindUndestroyed(target);
        return instance != nullptr && !instance->IsDeactivated() ? instance : nullptr;
    }
    InstanceWalk walk;
    walk.Init(target, nullptr, nullptr, INSTANCE_WALK_LIVE);
    return reinterpret_cast<CInstance*>(walk.Current());
}

void CCamera::Update()
{
    // A set update script replaces following, even when it could not run for lack of an instance.
    if (!RunScript(updateScript)) {
        CInstance* instance = Camera_FindTarget(target);
        if (instance != nullptr) {
            const float ix = instance->x;
            const float iy = instance->y;
            const bool room = g_World.room != nullptr;
            const float roomW = room ? float(g_World.room->width) : 0.0f;
            const float roomH = room ? float(g_World.room->height) : 0.0f;
            // The target's coordinates are floored before the view follows them.
            const float nx = Camera_Follow(m_viewX, m_viewWidth, std::floor(ix), borderX, speedX, room, roomW);
            const float ny = Camera_Follow(m_viewY, m_viewHeight, std::floor(iy), borderY, speedY, room, roomH);
            m_viewX = nx;
            m_viewY = ny;
            RebuildMatrices();
        }
    }
    // Picks up changes made by the script, or a view marked dirty while there was no target.
    if (m_dirty) RebuildMatrices();
}

bool CCamera::RunScript(const RValue& script)
{
    CInstance* self = CCameraManager::ScriptInstance();
    // A method is called even when the script instance is null, and it always counts as run.
    if (IsMethod(script)) {
        CameraEventScope scope(m_id);
        RValue result = RValue_Undefined();
        Method_CallValue(reinterpret_cast<VTObjectBase*>(self), &result, &script, 0, nullptr);
        RValue_Free(&result);
        return true;
    }
    const int32_t index = RValue_ToInt32(&script);
    // -1 means no script. Any other index reports true, but it is performed only when there is a
    // script instance.
    if (index == -1) return false;
    if (self != nullptr) {
        CameraEventScope scope(m_id);
        RValue result = RValue_Undefined();
        Script_Perform(index, self, self, 0, &result, nullptr);
        RValue_Free(&result);
    }
    return true;
}

bool CCamera::BeginView() { return RunScript(beginScript); }
bool CCamera::EndView() { return RunScript(endScript); }

void CCamera::SetScript(RValue& slot, const RValue& value, const char* builtin)
{
    // Validation comes first, so a rejected value leaves the slot unchanged.
    CheckScriptReference(value, builtin);
    // The first object value creates the proxy, which roots the slots from then on.
    if (value.Kind() == KIND_OBJECT && m_proxy == nullptr) m_proxy = new Camera_GCProxy(this);
    // The proxy is held as a root while the slot is assigned and released afterwards.
    GC_PushRoot(m_proxy);
    slot = value;
    GC_PopRoots(1);
}

void CCamera::SetBeginScript(const RValue& value) { SetScript(beginScript, value, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue& value) { SetScript(endScript, value, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue& value) { SetScript(updateScript, value, "camera_set_update_script"); }

void CCamera::CopyViewFrom(const CCamera& other)
{
    // Copies only the matrices, the view rectangle and the angle; the id, target, follow settings,
    // scripts and flags stay as they were.
    std::memcpy(m_projection, other.m_projection, sizeof m_projection);
    std::memcpy(m_view, other.m_view, sizeof m_view);
    std::memcpy(m_viewProjection, other.m_viewProjection, sizeof m_viewProjection);
    std::memcpy(m_invProjection, other.m_invProjection, sizeof m_invProjection);
    std::memcpy(m_invView, other.m_invView, sizeof m_invView);
    std::memcpy(m_invViewProjection, other.m_invViewProjection, sizeof m_invViewProjection);
    m_viewX = other.m_viewX;
    m_viewY = other.m_viewY;
    m_viewWidth = other.m_viewWidth;
    m_viewHeight = other.m_viewHeight;
    m_angle = other.m_angle;
}

void CCamera::GetProjMatrix(float out[16]) const { std::memcpy(out, m_projection, sizeof m_projection); }
void CCamera::GetViewMatrix(float out[16]) const { std::memcpy(out, m_view, sizeof m_view); }
void CCamera::GetViewProjMatrix(float out[16]) const { std::memcpy(out, m_viewProjection, sizeof m_viewProjection); }
void CCamera::GetInvViewProjMatrix(float out[16]) const
{
    std::memcpy(out, m_invViewProjection, sizeof m_invViewProjection);
}

// ---------------------------------------------------------------- saved games

void CCamera::Serialise(IBuffer* b) const
{
    // Order: id, six matrices of 16 floats, nine view and follow floats, target, three script
    // indices, then the 2D and dirty flags. Deserialise reads in the same order.
    WriteInt(b, m_id);
    for (const float* m : {m_projection, m_view, m_viewProjection, m_invProjection, m_invView, m_invViewProjection})
        for (int i = 0; i < 16; ++i)
            WriteFloat(b, m[i]);
    for (float v : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, speedX, speedY, borderX, borderY, m_angle})
        WriteFloat(b, v);
    WriteInt(b, target);
    WriteInt(b, ScriptForSave(beginScript));
    WriteInt(b, ScriptForSave(endScript));
    WriteInt(b, ScriptForSave(updateScript));
    WriteInt(b, m_is2D ? 1 : 0);
    WriteInt(b, m_dirty ? 1 : 0);
}

bool CCamera::Deserialise(IBuffer* b)
{
    if (!ReadInt(b, &m_id)) return false;
    for (float* m : {m_projection, m_view, m_viewProjection, m_invProjection, m_invView, m_invViewProjection})
        for (int i = 0; i < 16; ++i)
            if (!ReadFloat(b, &m[i])) return false;
    for (float* v : {&m_viewX, &m_viewY, &m_viewWidth, &m_viewHeight, &speedX, &speedY, &borderX, &borderY, &m_angle})
        if (!ReadFloat(b, v)) return false;
    if (!ReadInt(b, &target)) return false;
    // Scripts come back as plain indices; methods saved as -1 come back as no script.
    for (RValue* script : {&beginScript, &endScript, &updateScript}) {
        int32_t index;
        if (!ReadInt(b, &index)) return false;
        *script = RValue_Real(double(index));
    }
    int32_t is2D, dirty;
    if (!ReadInt(b, &is2D) || !ReadInt(b, &dirty)) return false;
    m_is2D = is2D != 0;
    m_dirty = dirty != 0;
    // The stored matrices are taken as read without recomputing them, so the active camera syncs
    // the global flag here, as Recompute would.
    if (CCameraManager::GetActiveCamera() == this) g_ViewState.camera3D = !m_is2D;
    return true;
}
