// Sequences in the running room: the instances of sequence elements made and
// destroyed with their elements, the sequence stage of the step (heads
// advanced, tracks evaluated into node trees, messages and moments sent),
// the sequences' struct events at their points of the step, and the
// playhead of instances and sprite elements whose sprite's frames are a
// sequence.
#pragma once
#include <cstdint>

class CInstance;
class CLayer;
class CLayerSequenceElement;
class CRoom;
class CSequence;
class CSequenceBaseTrack;
class CSequenceInstance;
class CSprite;
class TrackEvalNode;
class VTObjectBase;

// Makes the element's sequence instance (head and speed scale from the
// element), lists the element with the room and performs the instance's
// create event; false, with "Couldn't create new sequence instance for layer
// element" on the runner console, when no instance can be made.
bool SequenceElement_CreateInstance(CRoom* room, CLayerSequenceElement* element);
// Performs the instance's clean-up event, lets its game instances and voices
// go and destroys it; nothing for an id that names none.
void SequenceElement_DestroyInstance(int32_t instance);

// The rates of a step: the game speed (frames per second the game runs at)
// and the frames counted in the last second.
struct SequenceStepRates {
    double gameSpeed = 30.0;
    double countedFps = 30.0;
};

// The sequence stage: every sequence element of the room, in list order,
// advances, wraps and evaluates its instance; then the broadcast messages
// are delivered and the moments called.
void SequenceManager_UpdateInstances(CRoom* room, const SequenceStepRates& rates);
// A struct event of every running (neither paused nor finished) instance of
// the room's sequence elements, in list order.
void SequenceManager_PerformRoomEvent(CRoom* room, int32_t type, int32_t number);
// A struct event of one instance, paused or finished alike.
void SequenceManager_PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t number);

// The queued messages as Other 76 (Broadcast Message) with event_data {
// "event_type", "element_id", "message" }: those of sequence elements
// ("sequence event") and those of sprites whose frames are a sequence
// ("sprite event"). Emptying the sprite messages is separate.
void Sequence_BroadcastMessages(CRoom* room);
void Sequence_BroadcastSpriteMessages(CRoom* room);
void Sequence_ClearSpriteMessages();

// Pausing stops the instance's voices where they are and lets its tracked
// game instances go; resuming lets the voices go on (the next evaluation
// takes the game instances back).
void SequenceInstance_Pause(CSequenceInstance* instance);
void SequenceInstance_Resume(CSequenceInstance* instance);

// One step of an instance's image animation when its sprite's frames are a
// sequence: the playhead moves by the image speed, wraps by the sequence's
// loop mode, image_index becomes the frame shown there, Animation End runs
// when it wrapped and the messages crossed are queued. False when the
// sprite's frames are not a sequence track (the caller animates as usual).
bool Sequence_FollowInstanceHead(CInstance* instance, const CSprite* sprite, double gameSpeed);

// ---- evaluation (SequenceEvaluate.cpp)

struct SequenceEvalContext {
    CLayerSequenceElement* element = nullptr;
    CSequenceInstance* instance = nullptr;
    double gameSpeed = 30.0;
    double countedFps = 30.0;
    const CLayer* layer = nullptr;  // the element's layer
};

// Evaluates one track list into the node list at `slot` (owned by `owner`,
// the instance or a node), under the world matrix `world` (restored on
// return). Nested sequences count `depth` up to the nesting limit.
void Sequence_EvaluateTracks(const SequenceEvalContext& context, CSequence* sequence, TrackEvalNode** slot,
                             VTObjectBase* owner, float world[16], CSequenceBaseTrack* parentTrack,
                             CSequenceBaseTrack* first, float head, float previousHead, float direction, bool force,
                             int32_t depth = 0);
// m = T(-origin) S(scale) Rz(angle, degrees) T(x, y) with row vectors, as
// Matrix_ApplyTransform2D gives it from the identity, written out: every
// node and element is rebuilt whenever its head moves.
void Sequence_PlanarTransform(float m[16], float x, float y, float scaleX, float scaleY, float angle, float originX,
                              float originY);
// The parameter sub-tracks of a track into its node.
void Sequence_EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                 uint32_t inherited);

// ---- instance and audio tracks (SequenceTracks.cpp)

// At the start of an instance (and when game code replaces an object): the
// instance tracks' game instances made, or entries replaced, for every key
// channel under `first` whose object is `objectFilter` (-3: any; -1: make what
// is missing). A replacement of 10000 or more is an instance id the track then
// drives without owning it; a smaller one an object to make instead. Expects
// the played sequence on the track path.
void SequenceInstance_SetupInstanceTracks(CSequenceInstance* instance, CSequenceBaseTrack* first,
                                          int32_t objectFilter, int32_t replacement, int32_t layerId);
// One emitter for every audio key channel under `first` that has none yet.
void SequenceInstance_SetupAudioTracks(CSequenceInstance* instance, CSequenceBaseTrack* first);
// Each step, with the track on the track path and `world` its full matrix:
// the active key's instance shown and placed, the others hidden; the active
// key's sound started (seeked to the head) or steered, the others stopped.
void Sequence_EvaluateInstanceTrack(const SequenceEvalContext& context, CSequence* sequence, TrackEvalNode* node,
                                    const float world[16], CSequenceBaseTrack* track, float head);
void Sequence_EvaluateAudioTrack(const SequenceEvalContext& context, CSequence* sequence, TrackEvalNode* node,
                                 const float world[16], CSequenceBaseTrack* track, float head, float previousHead,
                                 float direction);
// The tracked game instances join (in-a-sequence flag, owner) or leave the instance.
void SequenceInstance_AttachTrackedInstances(CSequenceInstance* instance, bool attach);
// The tracked game instances leave the instance for good; those it made are destroyed.
void SequenceInstance_ReleaseTrackedInstances(CSequenceInstance* instance);
