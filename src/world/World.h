// The running game's world: what the game's model keeps for one run, made
// at start-up and taken down at shutdown.
#pragma once
#include <cstdint>

// What the model follows of the game's header and options, set as the game
// data loads.
struct WorldRules {
    // The header's feature flags (every bit set before format version 12);
    // bit 57 records the collision pairs of the object types.
    uint64_t featureFlags = ~uint64_t(0);
    // Bounding boxes on whole pixels (the options' integer-boxes flag).
    bool integerBoxes = false;
};

struct World {
    WorldRules rules;
};

extern World g_World;
