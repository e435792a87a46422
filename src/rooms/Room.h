// The running room as instances see it: its lists of active and deactivated
// instances (linked through the instances' roomNext and roomPrev), its
// persistence and its physics world.
//
// Only this much of the room module exists so far: rooms are not loaded,
// started or drawn yet; code that needs a running room makes one and sets
// Run_Room.
#pragma once
#include <cstdint>
#include <vector>

class CCode;
class CInstance;
class CPhysicsWorld;

// One of the eight views of a room.
struct CRoomView {
    bool visible = false;
    float x = 0.0f;
    float y = 0.0f;
    float width = 640.0f;
    float height = 480.0f;
    float angle = 0.0f;  // degrees
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

constexpr int ROOM_VIEW_COUNT = 8;

struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // Inserts after `after`, or at the head when it is null.
    void InsertAfter(CInstance* after, CInstance* instance);
    // Inserts in ascending depth, after every instance of the same depth,
    // and records the depth the list is sorted by.
    void InsertByDepth(CInstance* instance);
    void Unlink(CInstance* instance);
    bool Contains(const CInstance* instance) const;
};

class CRoom {
public:
    int32_t width = 0;
    int32_t height = 0;
    int32_t speed = 30;  // frames per second (games of the older rules)
    bool persistent = false;
    bool viewsEnabled = false;
    CRoomView views[ROOM_VIEW_COUNT];
    // The room's creation code (not owned), run once when the room is made.
    CCode* creationCode = nullptr;
    // The ids of the instances made from the room's creation list, in order;
    // the runner gives them their events when the room starts.
    std::vector<int32_t> createdIds;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    CPhysicsWorld* physicsWorld = nullptr;  // not owned here

    // A new instance of the object type with id LastInstanceId + 1 (the
    // counter advances) at that depth, in the active list, InstanceIdMap, the
    // collision tree, and with its physics body when its type has one.
    CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex);
    // Links an existing instance into the active list, InstanceIdMap and the
    // collision tree.
    void AddInstance(CInstance* instance);
    // Unlinks and deletes every instance marked for destruction (flag 0x1),
    // lowering PendingDestroyCount for each.
    void RemoveMarkedInstances();
};

// The running room, null while none runs.
extern CRoom* Run_Room;
