// CCameraManager: owns every camera of the run and numbers them (a camera's
// id is its slot in the table), finds them by id, and binds the running
// room's eight views to their cameras. It also holds the active camera (the
// one drawing uses now), the default camera (a frame drawn without views)
// and the instance that camera and layer-method scripts run as.
//
// Rooms read from the game data get one camera per view (newer rules);
// a running room gets copies of them, released at the room's end unless the
// room is persistent. Cameras are written into and read back from saved
// games.
//
// One manager for the whole process; Reset returns it to a fresh process's
// state at each load of the game data and at the run's end. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class CCamera;
class CInstance;
class CRoom;
class IBuffer;
struct CView;

// A saved camera table read and checked, not yet installed.
struct SavedCameras {
    SavedCameras();
    ~SavedCameras();
    SavedCameras(SavedCameras&&) noexcept;
    SavedCameras& operator=(SavedCameras&&) noexcept;
    std::vector<std::unique_ptr<CCamera>> cameras;
    // The table size the save was written with.
    int32_t slots = 0;
};

// AddCamera refuses a slot at or above this; a saved game's table may be
// longer (creation doubles the table without a limit) and is bounded by
// what the save itself holds.
constexpr int32_t CAMERA_SLOT_LIMIT = 65536;

class CCameraManager {
public:
    // A new camera in the first free slot at or after the search start
    // (the table doubles when full).
    static CCamera* CreateCamera();
    // Puts the camera into slot n, growing the table (to twice its size, or
    // 16 past n when that is further, never past CAMERA_SLOT_LIMIT slots),
    // destroying a camera already there; n = -1: the first free slot. False
    // (nothing changed) for a slot outside 0..CAMERA_SLOT_LIMIT - 1.
    static bool AddCamera(CCamera* camera, int32_t n);
    // The camera of a room view read from the game data; its id.
    static int32_t CreateFromRoomView(const CView& view);
    // A room-owned copy of the camera of the id; null when there is none.
    static CCamera* CloneCamera(int32_t id);
    static void DestroyCamera(int32_t id);
    static CCamera* GetCamera(int32_t id);
    static int32_t FindIndex(int32_t id);
    static CCamera* GetActiveCamera();
    static CCamera* SetActiveCamera(int32_t id);
    // Slot 0 the default camera, slots 1..8 the cameras of the running
    // room's views 0..7.
    static void RefreshViewCameras();
    static CCamera* ViewCamera(int32_t slot);
    static void CreateDefaultCamera();
    static int32_t DefaultCameraId();
    static void SetDefaultCameraId(int32_t id);
    // Every camera destroyed, no active camera, no script instance, and the
    // table, search start, last hit, default camera and view cameras as a
    // fresh process has them.
    static void Reset();
    // Newer rules: the script instance made when missing, views refreshed.
    static void RoomStart();
    // The room's view cameras kept as the room is persistent; then (newer
    // rules) the room's own cameras released with the script instance.
    static void RoomEnd(CRoom* room);
    // The cameras read from the game data stay below the search start.
    static void SetSearchStartToLastHit();
    static int32_t Capacity();

    static void Serialise(IBuffer* buffer);
    // Replaces every camera by those of the buffer. A table count that does
    // not fit what is left of the buffer, a record cut short, or a camera
    // naming a slot outside the saved table fails the load with a message on
    // the debug console and leaves the cameras as they were.
    static bool Deserialise(IBuffer* buffer);
    // Deserialise in two halves, for a snapshot read whole before any part
    // of it is applied: the cameras read and checked into `out` (a damaged
    // record reported as Deserialise reports it, nothing changed), then
    // installed in place of every camera.
    static bool Parse(IBuffer* buffer, SavedCameras* out);
    static void Apply(SavedCameras& saved);

    // The self of camera scripts and of layer scripts that are methods.
    static CInstance* ScriptInstance();
    // Lets it go to the collector (a room's end, the game's tear-down).
    static void ReleaseScriptInstance();
};
