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
    void Unlink(CInstance* instance);
};

class CRoom {
public:
    int32_t width = 0;
    int32_t height = 0;
    bool persistent = false;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    CPhysicsWorld* physicsWorld = nullptr;   // not owned here
};

// The running room, null while none runs.
extern CRoom* Run_Room;
