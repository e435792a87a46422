// The running room as instances see it: its lists of active and deactivated
// instances (linked through the instances' roomNext and roomPrev), its
// persistence and its physics world.
//
// Only this much of the room module exists so far: rooms are not loaded,
// started or drawn yet; code that needs a running room makes one and sets
// Run_Room.
#pragma once
#include <cstdint>

class CInstance;
class CPhysicsWorld;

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
    bool persistent = false;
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
