#include "world/CameraManager.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "data/Buffer.h"
#include "data/BufferTypes.h"
#include "graphics/GraphicsView.h"
#include "world/Camera.h"
#include "world/Room.h"
#include "world/RoomServices.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct ManagerState {
    CCamera* active = nullptr;
    CInstance* scriptInstance = nullptr;
    std::vector<CCamera*> table = std::vector<CCamera*>(1, nullptr);
    CCamera* viewCameras[9] = {};
    int32_t searchStart = 0;
    int32_t lastHit = -1;
    int32_t defaultId = -1;
};

KILN_STATE_TYPE(ManagerState, active, scriptInstance, table, viewCameras, searchStart, lastHit, defaultId)

// Kept for the whole process: cameras are freed by Clear, never by the
// destruction of statics at exit. Made on first use, so that loads run by
// other modules' static initialisers find it.
ManagerState& M()
{
    static ManagerState* state = new ManagerState;
    return *state;
}

int32_t CapacityOf() { return int32_t(M().table.size()); }

// Sprite culling and tiling below the world read whether the active camera
// is flat; they are told at each change rather than asking up.
void MakeActive(CCamera* camera)
{
    M().active = camera;
    g_ViewState.camera3D = camera != nullptr && !camera->Is2D();
}

// The first empty slot at or after the search start; the table doubles when
// there is none.
int32_t FreeSlot()
{
    for (int32_t i = M().searchStart; i < CapacityOf(); ++i)
        if (M().table[i] == nullptr) return i;
    const int32_t old = CapacityOf();
    M().table.resize(size_t(old) * 2, nullptr);
    return old;
}

// A scan of the table for the id, setting the last hit.
CCamera* Scan(int32_t id)
{
    for (int32_t i = 0; i < CapacityOf(); ++i) {
        CCamera* c = M().table[i];
        if (c != nullptr && c->GetID() == id) {
            M().lastHit = i;
            return c;
        }
    }
    return nullptr;
}

CCamera* LastHit(int32_t id)
{
    if (M().lastHit < 0 || M().lastHit >= CapacityOf()) return nullptr;
    CCamera* c = M().table[M().lastHit];
    return c != nullptr && c->GetID() == id ? c : nullptr;
}

CCamera* Lookup(int32_t id)
{
    if (id == -1) return nullptr;
    if (CCamera* c = LastHit(id)) return c;
    return Scan(id);
}

}  // namespace

CCamera* CCameraManager::CreateCamera()
{
    const int32_t slot = FreeSlot();
    auto* camera = new CCamera();
    camera->SetID(slot);
    M().table[slot] = camera;
    M().lastHit = slot;
    return camera;
}

// Puts the camera into slot n (0 <= n < limit), growing the table to twice
// its size, or 16 past n when that is further, but never past `limit`.
static void PlaceCamera(CCamera* camera, int32_t n, int64_t limit)
{
    if (n >= CapacityOf()) {
        const int64_t old = CapacityOf();
        const int64_t grown = n >= old * 2 ? int64_t(n) + 16 : old * 2;
        M().table.resize(size_t(std::min<int64_t>(grown, limit)), nullptr);
    }
    if (M().table[n] != nullptr) CCameraManager::DestroyCamera(n);
    camera->SetID(n);
    M().table[n] = camera;
}

bool CCameraManager::AddCamera(CCamera* camera, int32_t n)
{
    if (camera == nullptr) return false;
    if (n == -1) {
        const int32_t slot = FreeSlot();
        camera->SetID(slot);
        M().table[slot] = camera;
        M().lastHit = slot;
        return true;
    }
    // A slot from a caller must not grow the table without bound.
    if (n < 0 || n >= CAMERA_SLOT_LIMIT) return false;
    PlaceCamera(camera, n, CAMERA_SLOT_LIMIT);
    return true;
}

int32_t CCameraManager::CreateFromRoomView(const CView& view)
{
    CCamera* camera = CreateCamera();
    camera->SetViewX(view.xview);
    camera->SetViewY(view.yview);
    camera->SetViewWidth(view.wview);
    camera->SetViewHeight(view.hview);
    camera->speedX = float(view.hspeed);
    camera->speedY = float(view.vspeed);
    camera->borderX = float(view.hborder);
    camera->borderY = float(view.vborder);
    camera->SetViewAngle(0.0f);
    camera->target = view.object;
    camera->Build2DView(view.xview + view.wview * 0.5f, view.yview + view.hview * 0.5f);
    return camera->GetID();
}

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    CCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    CCamera* copy = CreateCamera();
    copy->SetViewX(source->GetViewX());
    copy->SetViewY(source->GetViewY());
    copy->SetViewWidth(source->GetViewWidth());
    copy->SetViewHeight(source->GetViewHeight());
    copy->speedX = source->speedX;
    copy->speedY = source->speedY;
    copy->borderX = source->borderX;
    copy->borderY = source->borderY;
    copy->SetViewAngle(source->GetViewAngle());
    copy->target = source->target;
    copy->SetBeginScript(source->beginScript);
    copy->SetEndScript(source->endScript);
    copy->SetUpdateScript(source->updateScript);
    float m[16];
    source->GetViewMatrix(m);
    copy->SetViewMatrix(m);
    source->GetProjMatrix(m);
    copy->SetProjMatrix(m);
    copy->roomOwned = true;
    copy->kept = source->kept;
    return copy;
}

void CCameraManager::DestroyCamera(int32_t id)
{
    if (id == -1) return;
    int32_t slot = LastHit(id) != nullptr ? M().lastHit : -1;
    if (slot < 0) {
        if (Scan(id) == nullptr) return;
        slot = M().lastHit;
    }
    CCamera* camera = M().table[slot];
    if (camera == M().active) MakeActive(nullptr);
    // Without a room the view cameras are not refreshed: none may point at it.
    for (CCamera*& viewCamera : M().viewCameras)
        if (viewCamera == camera) viewCamera = nullptr;
    delete camera;
    M().table[slot] = nullptr;
    if (M().lastHit == slot) M().lastHit = -1;
    RefreshViewCameras();
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    if (CCamera* c = LastHit(id)) return c;
    for (CCamera* c : M().viewCameras)
        if (c != nullptr && c->GetID() == id) return c;
    if (id == -1) return nullptr;
    return Scan(id);
}

int32_t CCameraManager::FindIndex(int32_t id)
{
    if (id == -1) return -1;
    if (LastHit(id) != nullptr) return M().lastHit;
    return Scan(id) != nullptr ? M().lastHit : -1;
}

CCamera* CCameraManager::GetActiveCamera() { return M().active; }

CCamera* CCameraManager::SetActiveCamera(int32_t id)
{
    MakeActive(GetCamera(id));
    return M().active;
}

void CCameraManager::RefreshViewCameras()
{
    if (g_World.room == nullptr) return;
    M().viewCameras[0] = Lookup(M().defaultId);
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i)
        M().viewCameras[i + 1] = Lookup(g_World.room->views[i].cameraId);
}

CCamera* CCameraManager::ViewCamera(int32_t slot) { return slot >= 0 && slot < 9 ? M().viewCameras[slot] : nullptr; }

void CCameraManager::CreateDefaultCamera() { M().defaultId = CreateCamera()->GetID(); }
int32_t CCameraManager::DefaultCameraId() { return M().defaultId; }
void CCameraManager::SetDefaultCameraId(int32_t id) { M().defaultId = id; }

void CCameraManager::Reset()
{
    for (CCamera*& camera : M().table) {
        delete camera;
        camera = nullptr;
    }
    MakeActive(nullptr);
    // Left to the collector, as at a room's end.
    ReleaseScriptInstance();
    // The table never shrinks while a run lasts; a run that grew it must not
    // hand the next run a longer one than a fresh process starts with.
    M() = ManagerState();
}

void CCameraManager::RoomStart()
{
    if (M().scriptInstance == nullptr) M().scriptInstance = Room_CreateScriptHost();
    RefreshViewCameras();
}

void CCameraManager::RoomEnd(CRoom* room)
{
    if (room != nullptr)
        for (const CView& view : room->views)
            if (CCamera* camera = GetCamera(view.cameraId)) camera->kept = room->persistent;
    if (!g_NewerRules) return;
    ReleaseScriptInstance();
    for (int32_t i = M().searchStart; i < CapacityOf(); ++i) {
        CCamera* camera = M().table[i];
        if (camera != nullptr && camera->roomOwned && !camera->kept) DestroyCamera(camera->GetID());
    }
    for (CCamera*& camera : M().viewCameras)
        camera = nullptr;
}

void CameraManager_WriteState(StateFields& out) { out.Add("", M()); }

void CCameraManager::SetSearchStartToLastHit() { M().searchStart = M().lastHit < 0 ? 0 : M().lastHit; }
int32_t CCameraManager::Capacity() { return CapacityOf(); }
CInstance* CCameraManager::ScriptInstance() { return M().scriptInstance; }

void CCameraManager::ReleaseScriptInstance()
{
    if (M().scriptInstance == nullptr) return;
    Room_ReleaseScriptHost(M().scriptInstance);
    M().scriptInstance = nullptr;
}

// ---------------------------------------------------------------- saved games

void CCameraManager::Serialise(IBuffer* buffer)
{
    auto writeInt = [buffer](int32_t v) {
        RValue value = RValue_Real(double(v));
        buffer->Write(BUFFER_S32, &value);
    };
    writeInt(CapacityOf());
    for (CCamera* camera : M().table) {
        writeInt(camera != nullptr ? 1 : 0);
        if (camera != nullptr) camera->Serialise(buffer);
    }
}

SavedCameras::SavedCameras() = default;
SavedCameras::~SavedCameras() = default;
SavedCameras::SavedCameras(SavedCameras&&) noexcept = default;
SavedCameras& SavedCameras::operator=(SavedCameras&&) noexcept = default;

bool CCameraManager::Parse(IBuffer* buffer, SavedCameras* out)
{
    auto fail = [](const char* what) {
        g_DebugConsole->Output("Saved game cameras are damaged: %s\n", what);
        return false;
    };
    auto readInt = [buffer](int32_t* value) {
        RValue read = RValue_Undefined();
        if (buffer->Read(BUFFER_S32, &read) != BUFFER_OK) return false;
        *value = RValue_ToInt32(&read);
        RValue_Free(&read);
        return true;
    };
    int32_t count;
    if (!readInt(&count)) return fail("the camera count is missing");
    const int64_t left = int64_t(buffer->m_size) - buffer->Position();
    // Every slot of the table takes at least its 4-byte presence mark, so the
    // bytes left bound the table: a damaged count cannot make it huge, and
    // every table the game can write (creation doubles it without a limit)
    // loads.
    if (count < 0 || int64_t(count) * 4 > left) return fail("the camera count does not fit the saved data");
    std::vector<std::unique_ptr<CCamera>> read;
    for (int32_t i = 0; i < count; ++i) {
        int32_t present;
        if (!readInt(&present)) return fail("a camera entry is missing");
        if (!(double(present) > 0.5)) continue;
        auto camera = std::make_unique<CCamera>();
        if (!camera->Deserialise(buffer)) return fail("a camera record is cut short");
        if (camera->GetID() < 0 || camera->GetID() >= count) return fail("a camera names a bad slot");
        read.push_back(std::move(camera));
    }
    out->cameras = std::move(read);
    out->slots = count;
    return true;
}

void CCameraManager::Apply(SavedCameras& saved)
{
    for (int32_t i = 0; i < CapacityOf(); ++i)
        if (M().table[i] != nullptr) DestroyCamera(M().table[i]->GetID());
    // Parse held every slot below the saved table's size, which may pass
    // what AddCamera takes.
    const int64_t limit = std::max<int64_t>(CAMERA_SLOT_LIMIT, saved.slots);
    for (auto& camera : saved.cameras) {
        const int32_t id = camera->GetID();
        PlaceCamera(camera.release(), id, limit);
    }
    saved.cameras.clear();
    saved.slots = 0;
    RefreshViewCameras();
}

bool CCameraManager::Deserialise(IBuffer* buffer)
{
    // Everything is read before anything is replaced, so that a damaged
    // record loses none of the cameras the game has.
    SavedCameras saved;
    if (!Parse(buffer, &saved)) return false;
    Apply(saved);
    return true;
}
