// What starting and ending rooms needs of the room module: the room order,
// the room table's names, a running copy of a room made from its template
// (its instances created but not yet given their events), the running
// room's tear-down and activation, and its per-step animation.
//
// The run loop reaches the room module through these functions, which are
// the room module's own operations unless a test installs others.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

struct RoomServices {
    // The first room of the room order; -1 when the order is empty.
    int32_t (*first)();
    // The size of the room table.
    int32_t (*count)();
    bool (*exists)(int32_t index);
    // The room's name; "<undefined>" for an index that names no room.
    const char* (*name)(int32_t index);
    // A new running room from the template of `index`: settings, views,
    // creation code, and its instances made (in the object lists, the
    // instance-id map and the active list) with their ids in createdIds.
    // Null when the index names no room.
    CRoom* (*createRunning)(int32_t index);
    // Tears a running room down and frees it.
    void (*destroyRunning)(CRoom* room);
    // Moves re-activated instances into the active list and deactivated ones out.
    void (*updateActivation)(CRoom* room);
    // Takes one instance out of the room without deleting it (a carried instance).
    void (*removeInstance)(CRoom* room, CInstance* instance);
    // Clean Up on every active persistent instance (game end).
    void (*cleanUpPersistent)(CRoom* room);
    // Once per step: layers move and animate; legacy backgrounds scroll.
    void (*updateLayers)(CRoom* room);
    void (*scrollBackgrounds)(CRoom* room);
};

// The services in use. A member left null in `services` keeps what is installed.
const RoomServices& Room_Services();
void RoomServices_Install(const RoomServices& services);
// Back to the room module's operations.
void RoomServices_Reset();

// What the room module asks of the runner's instances (RoomHooks.h): the
// runner installs it at start-up.
void Room_InstallRunnerHooks();
