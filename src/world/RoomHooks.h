// What rooms and layers need of modules that are not theirs to include: the
// runner's instances (found by id, their id, depth, flags, position and
// layer, their destruction, events and drawing, the instances carried
// between rooms, the host instance of layer and camera scripts, the current
// event), the sequence runtime (the room's sequence list, the sequence
// instances of sequence elements, sprites animated by their sequences), the
// particle systems drawn with the room and the effects service. Those modules install their functions at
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
    CInstance* (*findInstance)(int32_t id) = nullptr;
    // Whether the instance is deactivated (false).
    bool (*instanceDeactivated)(const CInstance* instance) = nullptr;
    // The id of the layer the instance is on, -1 when it is on none (-1).
    int32_t (*instanceLayer)(const CInstance* instance) = nullptr;
    // The layer id the instance keeps, on a layer or not (-1).
    int32_t (*storedLayerId)(const CInstance* instance) = nullptr;
    // Puts the instance on the layer (on-layer flag set, layer id stored) or,
    // with onLayer false, takes it off (flag cleared, layer -1). (Nothing.)
    void (*setInstanceLayer)(CInstance* instance, int32_t layerId, bool onLayer) = nullptr;
    // Destroys the instance with its Destroy and Clean Up events. (Nothing.)
    void (*destroyInstance)(CInstance* instance) = nullptr;
    // The instance's id (-1).
    int32_t (*instanceId)(const CInstance* instance) = nullptr;
    // The instance's depth (0), and setting it as it stands, with no
    // re-sorting (nothing).
    float (*instanceDepth)(const CInstance* instance) = nullptr;
    void (*setInstanceDepth)(CInstance* instance, float depth) = nullptr;
    // Whether the instance is held in its room's deactivated list (false).
    bool (*instanceDetached)(const CInstance* instance) = nullptr;
    // Performs the instance's Clean Up event, the instance as self and other. (Nothing.)
    void (*performCleanUp)(CInstance* instance) = nullptr;
    // Visits every instance of the running game's instance-id map, in the
    // map's order (none).
    void (*forEachInstance)(void (*visit)(CInstance* instance, void* context), void* context) = nullptr;
    // The persistent instances carried from the room that ended to the room
    // that starts, in order (none).
    int32_t (*carriedCount)() = nullptr;
    CInstance* (*carriedInstance)(int32_t index) = nullptr;
    // The instance with which layer scripts run, made and rooted (null), and
    // letting it go (nothing).
    CInstance* (*createScriptHost)() = nullptr;
    void (*releaseScriptHost)(CInstance* host) = nullptr;

    // Whether the index names a sequence (false).
    bool (*sequenceExists)(int32_t sequence) = nullptr;
    // Makes the running sequence instance of an element; its id, or -1 when
    // none can be made (-1).
    int32_t (*createSequenceInstance)(CRoom* room, CLayerSequenceElement* element) = nullptr;
    // Performs the instance's clean-up event and destroys it. (Nothing.)
    void (*destroySequenceInstance)(int32_t instance) = nullptr;
    // A sprite element's playhead in its sprite's sequence: the sequence's
    // loop mode applied to the head and the direction (nothing); the message
    // events crossed between two heads queued for the element (nothing).
    void (*wrapSequenceHead)(VTObjectBase* sequence, float* head, float* direction) = nullptr;
    void (*queueSequenceMessages)(VTObjectBase* sequence, int32_t elementId, float rate, float frameSpeed,
                                  float direction, float from, float to) = nullptr;

    // Whether a layer's effect value holds an effect instance (false).
    bool (*isEffectInstance)(const RValue& value) = nullptr;
    // The object that runs an effect instance's methods (null), and calling
    // one of its methods with the layer id as its one argument (nothing).
    VTObjectBase* (*effectHost)(const RValue& effect) = nullptr;
    void (*callEffectMethod)(VTObjectBase* host, const char* method, int32_t layerId) = nullptr;

    // The current event's object, type and number, as event_object,
    // event_type and event_number read them ({-1, 0, 0}), and setting them
    // (nothing).
    void (*getEventState)(int32_t state[3]) = nullptr;
    void (*setEventState)(const int32_t state[3]) = nullptr;
    // The instance before or after it in its room's list (null).
    CInstance* (*roomNeighbour)(const CInstance* instance, bool previous) = nullptr;
    // The instance's position (0, 0) and its flags (0).
    void (*instancePosition)(const CInstance* instance, float* x, float* y) = nullptr;
    uint32_t (*instanceFlags)(const CInstance* instance) = nullptr;
    // Whether the instance's object has the event (false), and performing it
    // with the instance as self and other (nothing).
    bool (*instanceHasEvent)(const CInstance* instance, int32_t type, int32_t number) = nullptr;
    void (*performEvent)(CInstance* instance, int32_t type, int32_t number) = nullptr;
    // Draws the instance: its Draw event while it is the drawing instance
    // when its object has one, else its sprite (nothing).
    void (*drawInstance)(CInstance* instance) = nullptr;
    // Who has a draw event, for its dispatch: DRAW_OWNERS_NONE when no object
    // has it, or no object that has it has a live first instance;
    // DRAW_OWNERS_SINGLE with the instance when one object has it and that
    // object has one instance, not marked for destruction; otherwise
    // DRAW_OWNERS_MANY (DRAW_OWNERS_MANY).
    int32_t (*drawEventOwners)(int32_t type, int32_t number, CInstance** single) = nullptr;

    // Particle systems drawn automatically: the greatest depth holding one
    // (-1e9 when none), the next depth below a depth (-1e9), drawing those
    // of a depth (nothing) and one system by index (nothing).
    float (*particleMaxDepth)() = nullptr;
    float (*particleNextDepthBelow)(float depth) = nullptr;
    void (*particleDrawAtDepth)(float depth) = nullptr;
    void (*particleSystemDraw)(int32_t system) = nullptr;
    // A sequence element's drawing (nothing).
    void (*drawSequenceElement)(CLayerSequenceElement* element) = nullptr;
};

enum : int32_t {
    DRAW_OWNERS_NONE = 0,
    DRAW_OWNERS_SINGLE = 1,
    DRAW_OWNERS_MANY = 2,
};

// Installs the hooks; a null member leaves that hook as it is, so that each
// module installs its own.
void Room_SetHooks(const RoomHooks& hooks);
const RoomHooks& Room_Hooks();
// Back to the behaviour given above (tests, shutdown).
void Room_ResetHooks();
