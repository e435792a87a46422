// Rooms starting and ending, the game's start, end and restart, and the
// run-loop globals a run starts from.
//
// The game runs one room at a time: the current room. A persistent room
// stays in the running-room table between visits; persistent instances are
// carried from the room that ends to the room that starts, with the names of
// their layers.
#pragma once
#include "world/World.h"
#include <cstdint>
#include <string>

class CRoom;
class CInstance;

// Starts (or restarts) the game in the first room of the room order.
void Run_GameStart();
// Makes the room of `index` current; with gameStarting, input is cleared and
// Game Start runs.
void StartRoom(int32_t index, bool gameStarting);
// Ends the current room; with gameEnding, Game End runs and persistent
// instances are cleaned up.
void EndRoom(bool gameEnding);
void SwitchRoom(int32_t index);
// Ends the game: the current room, then every running room.
void Run_GameEnd();
// Deletes the carried persistent instances (shutdown).
void Run_FreePersistentInstances();
// Tears every running room down, the current one last (shutdown).
void Run_FreeRooms();

void SetCurrentRoom(CRoom* room);

// The running room kept for a room index (a persistent room between
// visits, or the current room), null when none.
CRoom* Run_RunningRoom(int32_t index);
// The carried instances, in order, with their layer names ("" for none).
int32_t Run_CarriedCount();
CInstance* Run_CarriedInstance(int32_t i);
// Makes the instances the carried ones, with no layer names, in place of
// those listed, which are not freed (a room entered or cleared in a test
// sees them as carried).
void Run_SetCarried(CInstance* const* instances, int32_t count);

