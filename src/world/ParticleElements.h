// The particle systems on the running room's layers. Each system of a layer
// game is held by a particle-system element on a layer and follows the game
// from room to room; games without layers hold none. Without a running room
// nothing is attached (element -1).
//
// Element calls act on the current room and on the particle-system element
// of the given system only: an id that names any other element is treated as
// not found, so a stale id never touches another element.
#pragma once
#include <cstdint>

struct ParticleLayerInfo {
    int32_t id = -1;
    int32_t depth = 0;
    bool dynamic = false;
    const char* name = nullptr;  // borrowed from the layer; null when unnamed
};

// A new system on the layer of that id of the layer target room (-1: on a
// dynamic layer at depth 0); its index, or -1 when there is no such layer.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
// Frees the particles and emitters and resets the settings; with reattach the
// system goes back to a layer at depth 0.
void ParticleSystem_Clear(int32_t system, bool reattach);
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_DestroyAll();
void ParticleSystem_ApplyDepthChange(int32_t system);
// The deferred stage's part: every queued depth change, in queue order.
void ParticleSystem_ApplyPendingDepthChanges();
void ParticleSystem_SetLayer(int32_t system, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t system);
// The layer that holds the system's element; false when not found.
bool ParticleSystem_ElementLayer(int32_t elementId, int32_t system, ParticleLayerInfo* out);
// A layer of the layer target room, by name when name is not null, else by
// id; inCurrentRoom tells whether the target room is the current one.
bool ParticleSystem_TargetLayer(const char* name, int32_t id, ParticleLayerInfo* out, bool* inCurrentRoom);
// Room end takes the systems off the room's layers (destroying those not
// persistent, remembering the named layer of the others); room start puts
// them back on the layers of those names, else at their depths.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
