// What starting and ending rooms needs of the room module beyond its own
// operations: a running copy of a room made from its template (its instances
// created but not yet given their events) and its tear-down; and what rooms,
// layers and cameras do with instances: drawing one, finding who has a draw
// event, and the instance that layer and camera scripts run with.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

// A new running room from the template of `index`: settings, views,
// creation code, and its instances made (in the object lists, the
// instance-id map and the active list) with their ids in createdIds.
// Null when the index names no room.
CRoom* Room_CreateRunning(int32_t index);
// Tears a running room down and frees it; null is ignored.
void Room_DestroyRunning(CRoom* room);

// Draws the instance: its Draw event while it is the drawing instance when
// its object has one, else its sprite.
void Room_DrawInstance(CInstance* instance);

enum : int32_t {
    DRAW_OWNERS_NONE = 0,
    DRAW_OWNERS_SINGLE = 1,
    DRAW_OWNERS_MANY = 2,
};
// Who has a draw event, for its dispatch: DRAW_OWNERS_NONE when no object
// has it, or no object that has it has a live first instance;
// DRAW_OWNERS_SINGLE with the instance when one object has it and that
// object has one instance, not marked for destruction; otherwise
// DRAW_OWNERS_MANY.
int32_t Room_DrawEventOwners(int32_t type, int32_t number, CInstance** single);

// The instance with which layer and camera scripts run, made and rooted, and
// letting it go.
CInstance* Room_CreateScriptHost();
void Room_ReleaseScriptHost(CInstance* host);
