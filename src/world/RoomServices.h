// What starting and ending rooms needs of the room module beyond its own
// operations: a running copy of a room made from its template (its instances
// created but not yet given their events) and its tear-down; and what the
// room module asks of the runner's instances (RoomHooks.h), which the runner
// installs at start-up.
#pragma once
#include <cstdint>

class CRoom;

// A new running room from the template of `index`: settings, views,
// creation code, and its instances made (in the object lists, the
// instance-id map and the active list) with their ids in createdIds.
// Null when the index names no room.
CRoom* Room_CreateRunning(int32_t index);
// Tears a running room down and frees it; null is ignored.
void Room_DestroyRunning(CRoom* room);

void Room_InstallRunnerHooks();
