// What particle systems need of the running room's layers. Each system of a
// layer game is held by a particle-system element on a layer; the layers
// belong to the world, which sits above the particles and installs these
// calls at start-up. Until it does (module tests), no room exists: every
// attach fails with -1 and every lookup finds nothing.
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

struct ParticleLayerLink {
    // A new element for the system on the first dynamic layer of exactly
    // that depth (made when missing); its id, or -1.
    int32_t (*attachAtDepth)(int32_t system, int32_t depth);
    // A new element for the system on the current room's layer of that id;
    // its id, or -1 (nothing taken) when the room has no such layer.
    int32_t (*addToLayer)(int32_t system, int32_t layerId);
    // A new element on the current room's layer of that name (any letter
    // case), the layer made at the depth when the room has none; id or -1.
    int32_t (*addToNamedLayer)(int32_t system, const char* name, int32_t depth);
    // Removes the system's element; an emptied dynamic layer goes with it.
    void (*removeElement)(int32_t elementId, int32_t system);
    // The layer that holds the system's element; false when not found.
    bool (*elementLayer)(int32_t elementId, int32_t system, ParticleLayerInfo* out);
    // A layer of the layer target room, by name when name is not null, else
    // by id; inCurrentRoom tells whether the target room is the current one.
    bool (*targetLayer)(const char* name, int32_t id, ParticleLayerInfo* out, bool* inCurrentRoom);
};

// A null member keeps what was installed before (or the no-room stand-in).
void ParticleLayers_Install(const ParticleLayerLink& link);
void ParticleLayers_Reset();
const ParticleLayerLink& ParticleLayers();
