// What rooms and layers need of modules that are not theirs to include: the
// runner's instances (found by id, their flags and layer, their destruction),
// the camera manager (a camera per view of a room read in a game of the newer
// rules) and the sequence runtime (the room's sequence list, the sequence
// instances of sequence elements). Those modules install their functions at
// start-up; until one does, the behaviour beside each member holds.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;
class CLayerSequenceElement;
struct CView;

struct RoomHooks {
    // The instance with the id in the running game, or null (none).
    CInstance* (*findInstance)(int32_t id);
    // Whether the instance is deactivated (false).
    bool (*instanceDeactivated)(const CInstance* instance);
    // The id of the layer the instance is on, -1 when it is on none (-1).
    int32_t (*instanceLayer)(const CInstance* instance);
    // Puts the instance on the layer (on-layer flag set, layer id stored) or,
    // with onLayer false, takes it off (flag cleared, layer -1). (Nothing.)
    void (*setInstanceLayer)(CInstance* instance, int32_t layerId, bool onLayer);
    // Destroys the instance with its Destroy and Clean Up events. (Nothing.)
    void (*destroyInstance)(CInstance* instance);

    // A camera made from a room's view; its id (-1: no camera).
    int32_t (*createViewCamera)(const CView& view);
    // Called once every room is read: cameras made from now on are the game's own. (Nothing.)
    void (*setCameraSearchStart)();

    // Whether the index names a sequence (false).
    bool (*sequenceExists)(int32_t sequence);
    // Makes the running sequence instance of an element; its id, or -1 when
    // none can be made (-1).
    int32_t (*createSequenceInstance)(CRoom* room, CLayerSequenceElement* element);
    // Performs the instance's clean-up event and destroys it. (Nothing.)
    void (*destroySequenceInstance)(int32_t instance);
};

// Installs the hooks; a null member leaves that hook as it is, so that each
// module installs its own.
void Room_SetHooks(const RoomHooks& hooks);
const RoomHooks& Room_Hooks();
// Back to the behaviour given above (tests, shutdown).
void Room_ResetHooks();
