// Playing sequences: the loop-mode rule that moves a head, the queues of
// what a head crossed in a step (broadcast messages of sequence elements,
// moments, and the messages of sprites whose frames are a sequence), the
// struct events of a sequence called with its instance as self, pausing and
// resuming, and the track routines the step and the image animation share
// (image index at a position, area under a parameter row, keyframe length).
#pragma once
#include <cstdint>

class CKeyFrameStore;
class CSequence;
class CSequenceInstance;
class CSequenceParameterTrack;
class CSequenceBaseTrack;
class Keyframe;
class VTObjectBase;

// The loop mode on a head: play once clamps (finished at the end in the
// direction of travel), loop wraps, ping-pong reflects with the direction
// set from the parity. finished is cleared first; wrapped is only ever set.
// A null sequence leaves everything as it was.
void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped);
// The same rule on a position alone (nested sequences, sprite messages):
// direction, when given, takes the ping-pong parity.
float Sequence_WrapPosition(const CSequence* sequence, float position, float* direction);

// A pair of a queue.
struct SequenceQueueEntry {
    Keyframe* keyframe;
    int32_t id;                   // element id (messages), instance id (sprite messages)
    CSequenceInstance* instance;  // moments
};

enum SequenceQueue {
    SEQUENCE_QUEUE_MESSAGES,
    SEQUENCE_QUEUE_MOMENTS,
    SEQUENCE_QUEUE_SPRITE_MESSAGES,
    SEQUENCE_QUEUE_COUNT
};
int32_t SequenceQueue_Count(SequenceQueue queue);
const SequenceQueueEntry* SequenceQueue_Entries(SequenceQueue queue);
// Empties a queue, keeping its storage.
void SequenceQueue_Clear(SequenceQueue queue);

// The message and moment keyframes the instance's head crossed in its last
// advance, queued with the element id (messages) or the instance (moments).
void SequenceInstance_QueueMessages(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId,
                                    double fps);
void SequenceInstance_QueueMoments(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId,
                                   double fps);
// The message keyframes a playhead crossed from `from` to `to`, queued as
// sprite messages with `id`.
void Sequence_QueueMessageEvents(const CSequence* sequence, int32_t id, double fps, float speedFactor,
                                 float direction, float from, float to);

// Calls the sequence's member for the event (0 create, 1 destroy, 12 clean
// up, 3/0..2 step, 7/75 async system, 7/76 broadcast message) with the
// instance as self and other, when it holds a method; false for any other
// event or when nothing was called.
bool Sequence_CallEventMember(CSequenceInstance* instance, int32_t type, int32_t number);
// The member name of an event, or null.
const char* Sequence_EventMemberName(int32_t type, int32_t number);
// Calls the moment functions queued in the last update, in queue order.
void Sequence_CallMoments();

// Stops the voices of a finished instance (their emitters stay).
void SequenceInstance_StopVoices(CSequenceInstance* instance);

// The fractional image index a sprite-frames track shows at x (-1 when no
// keyframe holds it); callers truncate it to a frame.
float SequenceSpriteFramesTrack_GetImageIndexAt(const CSequenceBaseTrack* track, float x);
// The area under a parameter row between two positions, from its point
// cache as it stands; false when the track cannot answer.
bool SequenceParameterTrack_IntegrateRow(const CSequenceParameterTrack* track, int32_t row, float from, float to,
                                         float* out);
// Frames a keyframe lasts (a stretched one: to the next keyframe, or to
// `end` for the last, minus one); 0 outside the store.
float KeyFrameStore_GetKeyLength(const CKeyFrameStore* store, int32_t index, float end);

// The collector's roots of the sequence module: the track path and the
// queues, which hold keyframes and instances across script calls.
void Sequence_InstallCollectorRoots();
