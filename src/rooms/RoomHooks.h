// What rooms and layers need of modules that are not theirs to include: the
// runner's instances (found by id, their id, depth, flags and layer, their
// destruction and Clean Up event, the instances carried between rooms, the
// host instance of layer scripts), the camera manager (a camera per view of a
// room read in a game of the newer rules, copies of them for running rooms,
// room start and end), the sequence runtime (the room's sequence list, the
// sequence instances of sequence elements, sprites animated by their
// sequences) and the effects service. Those modules install their functions at
// start-up; until one does, the behaviour beside each member holds.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;
class CLayerSequenceElement;
class VTObjectBase;
struct CView;
struct RValue;

struct RoomHooks {
    // The instance with the id in the running game, or null (none).
    CInstance* (*findInstance)(int32_t id);
    // Whether the instance is deactivated (false).
    bool (*instanceDeactivated)(const CInstance* instance);
    // The id of the layer the instance is on, -1 when it is on none (-1).
    int32_t (*instanceLayer)(const CInstance* instance);
    // The layer id the instance keeps, on a layer or not (-1).
    int32_t (*storedLayerId)(const CInstance* instance);
    // Puts the instance on the layer (on-layer flag set, layer id stored) or,
    // with onLayer false, takes it off (flag cleared, layer -1). (Nothing.)
    void (*setInstanceLayer)(CInstance* instance, int32_t layerId, bool onLayer);
    // Destroys the instance with its Destroy and Clean Up events. (Nothing.)
    void (*destroyInstance)(CInstance* instance);
    // The instance's id (-1).
    int32_t (*instanceId)(const CInstance* instance);
    // The instance's depth (0), and setting it as it stands, with no
    // re-sorting (nothing).
    float (*instanceDepth)(const CInstance* instance);
    void (*setInstanceDepth)(CInstance* instance, float depth);
    // Whether the instance is held in its room's deactivated list (false).
    bool (*instanceDetached)(const CInstance* instance);
    // Performs the instance's Clean Up event, the instance as self and other. (Nothing.)
    void (*performCleanUp)(CInstance* instance);
    // Visits every instance of the running game's instance-id map, in the
    // map's order (none).
    void (*forEachInstance)(void (*visit)(CInstance* instance, void* context), void* context);
    // The persistent instances carried from the room that ended to the room
    // that starts, in order (none).
    int32_t (*carriedCount)();
    CInstance* (*carriedInstance)(int32_t index);
    // The instance with which layer scripts run, made and rooted (null), and
    // letting it go (nothing).
    CInstance* (*createScriptHost)();
    void (*releaseScriptHost)(CInstance* host);

    // A camera made from a room's view; its id (-1: no camera).
    int32_t (*createViewCamera)(const CView& view);
    // Called once every room is read: cameras made from now on are the game's own. (Nothing.)
    void (*setCameraSearchStart)();
    // A copy of the camera of the id, owned by the room it is made for; its
    // id, or -1 when no camera has the id (-1).
    int32_t (*cloneCamera)(int32_t cameraId);
    // A room starts: the cameras take up its views (nothing). A room ends:
    // each view camera is kept with the room when the room is persistent, and
    // the room's own cameras go (nothing).
    void (*camerasRoomStart)(CRoom* room);
    void (*camerasRoomEnd)(CRoom* room);

    // Whether the index names a sequence (false).
    bool (*sequenceExists)(int32_t sequence);
    // Makes the running sequence instance of an element; its id, or -1 when
    // none can be made (-1).
    int32_t (*createSequenceInstance)(CRoom* room, CLayerSequenceElement* element);
    // Performs the instance's clean-up event and destroys it. (Nothing.)
    void (*destroySequenceInstance)(int32_t instance);
    // A sprite element's playhead in its sprite's sequence: the sequence's
    // loop mode applied to the head and the direction (nothing); the message
    // events crossed between two heads queued for the element (nothing).
    void (*wrapSequenceHead)(VTObjectBase* sequence, float* head, float* direction);
    void (*queueSequenceMessages)(VTObjectBase* sequence, int32_t elementId, float rate, float frameSpeed,
                                  float direction, float from, float to);

    // Whether a layer's effect value holds an effect instance (false).
    bool (*isEffectInstance)(const RValue& value);
};

// Installs the hooks; a null member leaves that hook as it is, so that each
// module installs its own.
void Room_SetHooks(const RoomHooks& hooks);
const RoomHooks& Room_Hooks();
// Back to the behaviour given above (tests, shutdown).
void Room_ResetHooks();
