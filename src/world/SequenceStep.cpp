/*
 * Steps every sequence element of a room once per game step and turns what its playhead crossed
 * into events. SequenceManager_UpdateInstances empties the message and moment queues, then calls
 * UpdateElement for each id in the room's element list. UpdateElement prepares an instance's
 * tracks on its first update, advances and wraps its head, and evaluates its tracks under the
 * element's matrix; it then queues crossed messages and moments. Once every element has stepped,
 * Deliver hands each message first to the room's sequence instances and then to ordinary instances
 * as other event 76, with a data map. The other entry points create and destroy element instances,
 * pause and resume track voices, and move a sprite sequence's head to follow an instance's
 * image_index.
 */
#include "world/SequenceStep.h"

#include "audio/AudioEmitter.h"
#include "audio/AudioVoice.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/RValueOps.h"
#include "data/DsPool.h"
#include "graphics/Matrix.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"
#include "sprites/Sprite.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/PerformEvent.h"
#include "world/Room.h"
#include "world/RunCommand.h"
#include "world/StepEvents.h"

#include <cmath>
#include <string>

namespace {

// Returns null when the id is gone or names an element that is not a sequence.
CLayerSequenceElement* SequenceElement(CRoom* room, int32_t id, CLayer** layer)
{
    CLayerElementBase* element = CLayerManager::GetElementFromID(room, id, layer);
    return element != nullptr && element->kind == LAYER_ELEMENT_SEQUENCE ? static_cast<CLayerSequenceElement*>(element)
                                                                         : nullptr;
}

// The element's own transform: the sequence's origin moved to the
// element's place on its layer, scaled and turned.
void ElementMatrix(const CSequence* sequence, const CLayerSequenceElement* e, const CLayer* layer, float out[16])
{
    Matrix_Identity(out);
    const float lx = layer != nullptr ? layer->x : 0.0f;
    const float ly = layer != nullptr ? layer->y : 0.0f;
    // The all-default case keeps the identity without building a transform.
    if (sequence->xorigin == 0.0f && sequence->yorigin == 0.0f && e->x == 0.0f && e->y == 0.0f && e->angle == 0.0f &&
        e->xscale == 1.0f && e->yscale == 1.0f && lx == 0.0f && ly == 0.0f)
        return;
    Sequence_PlanarTransform(out, e->x + lx, e->y + ly, e->xscale, e->yscale, e->angle, sequence->xorigin,
                             sequence->yorigin);
}

void AdvanceHead(CSequenceInstance* instance, const CSequence* sequence, double gameSpeed)
{
    // lastHeadPosition always catches up, so a paused or finished instance reports an empty span
    // from its previous head to its current one.
    instance->lastHeadPosition = instance->headPosition;
    if (instance->paused || instance->finished) return;
    float v = sequence->playbackSpeed;
    // Speed type 0 is divided by the game speed: a speed of 30 at game speed 60, with scale 1 and
    // direction 1, moves the head 0.5 per step. Other types move it by the speed itself each step.
    if (sequence->playbackSpeedType == 0) v = static_cast<float>(double(v) / gameSpeed);
    instance->headPosition = (instance->speedScale * instance->headDirection) * v + instance->lastHeadPosition;
}

void UpdateElement(CRoom* room, int32_t elementId, const SequenceStepRates& rates)
{
    CLayer* layer = nullptr;
    CLayerSequenceElement* element = SequenceElement(room, elementId, &layer);
    CSequenceInstance* instance =
        element != nullptr ? CSequenceManager::GetInstanceFromID(element->sequenceInstance) : nullptr;
    if (instance == nullptr) return;
    // With no pending element change, a started paused instance or a finished one skips the whole
    // step, its clock included.
    if (element->changeMask == 0 && ((instance->paused && instance->started) || instance->finished)) return;
    instance->wrapped = false;
    TrackPathScope path;
    // Runs on the first update only: instance and audio tracks are set up once, with the element's
    // layer id.
    if (!instance->started) {
        if (CSequence* sequence = instance->Sequence()) {
            TrackPath_Push(sequence);
            SequenceInstance_SetupInstanceTracks(instance, sequence->firstTrack, -1, -1,
                                                 layer != nullptr ? layer->id : -1);
            SequenceInstance_SetupAudioTracks(instance, sequence->firstTrack);
            TrackPath_Pop();
        }
        instance->started = true;
    }
    CSequence* sequence = instance->Sequence();
    if (sequence == nullptr) return;
    TrackPath_Push(sequence);
    AdvanceHead(instance, sequence, rates.gameSpeed);
    bool finished = false;
    Sequence_WrapHeadPosition(sequence, &instance->headPosition, &instance->headDirection, &finished,
                              &instance->wrapped);
    float world[16];
    ElementMatrix(sequence, element, layer, world);
    const SequenceEvalContext context{element, instance, rates.gameSpeed, rates.countedFps, layer};
    Sequence_EvaluateTracks(context, sequence, &instance->activeTracks, instance, world, nullptr,
                            sequence->firstTrack, instance->headPosition, instance->lastHeadPosition,
                            instance->headDirection, false);
    // What was crossed is sent unless the instance was already stopped
    // before this step: the step that finishes it still reports its keys.
    if (!instance->paused && !instance->finished) {
        SequenceInstance_QueueMessages(instance, sequence, element->id, rates.gameSpeed);
        SequenceInstance_QueueMoments(instance, sequence, element->id, rates.gameSpeed);
    }
    if (finished) {
        SequenceInstance_AttachTrackedInstances(instance, false);
        SequenceInstance_StopVoices(instance);
    }
    instance->finished = finished;
    // Changes are consumed here, so the next unchanged paused step is skipped again.
    element->changeMask = 0;
    TrackPath_Pop();
}

// Runs other event 76 on each instance, with that instance as both self and other.
void PerformBroadcast(CInstance* instance, void*) { PerformInstanceEvent(instance, instance, EVENT_OTHER, 76); }

void Deliver(CRoom* room, SequenceQueue queue, const char* eventType)
{
    // By index and copying what is read: the handlers may change the keys.
    for (int32_t i = 0; i < SequenceQueue_Count(queue); ++i) {
        const SequenceQueueEntry entry = SequenceQueue_Entries(queue)[i];
        CTrackKeyBase* first = entry.keyframe != nullptr ? entry.keyframe->FirstChannel() : nullptr;
        auto* key = first != nullptr ? first->As<CMessageEventKey>() : nullptr;
        for (int32_t m = 0; key != nullptr && m < key->eventCount; ++m) {
            // A missing message text is sent as an empty string.
            const std::string message = key->events[m] != nullptr ? key->events[m] : "";
            // Builds a three-entry map (event_type, element_id, message) and publishes it through
            // eventDataMapId for the handlers. After both dispatches the map is destroyed and the
            // id reset to -1.
            const int32_t map = DsMap_CreateFromPairs(3, "event_type", 0.0, eventType, "element_id",
                                                      static_cast<double>(entry.id), nullptr, "message", 0.0,
                                                      message.c_str());
            g_DsPoolState.eventDataMapId = map;
            // The room's sequence instances receive the message first, then ordinary instances
            // through the event list.
            SequenceManager_PerformRoomEvent(room, EVENT_OTHER, 76);
            // Instances made by the handlers below wait for the next message.
            Event_ListDispatch(EVENT_OTHER, 76, Event_BeginPass(), PerformBroadcast, nullptr);
            {
                DsLock lock;
                DsMap_Destroy(map);
            }
            g_DsPoolState.eventDataMapId = -1;
            // Re-read after the handlers ran, so a key they changed or removed shortens or ends
            // this loop.
            first = entry.keyframe->FirstChannel();
            key = first != nullptr ? first->As<CMessageEventKey>() : nullptr;
        }
    }
}

int32_t FramesOf(const CKeyFrameStore* store, int32_t index)
{
    // Gives the image index a sprite-frames key shows, or -1 when the key holds none.
    CTrackKeyBase* key = store->keys[index] != nullptr ? store->keys[index]->FirstChannel() : nullptr;
    auto* frames = key != nullptr ? key->As<CSpriteFramesTrackKey>() : nullptr;
    return frames != nullptr ? frames->imageIndex : -1;
}

// The playhead time showing image `index`: the start of the first keyframe
// that shows its whole part, plus the fraction of that keyframe's span.
bool TimeOfImage(const CSequence* sequence, const CSequenceBaseTrack* track, float index, float* time)
{
    const CKeyFrameStore* store = track->keyframeStore;
    const float whole = std::floor(index);
    for (int32_t i = 0; store != nullptr && i < store->count; ++i) {
        if (FramesOf(store, i) != static_cast<int32_t>(whole)) continue;
        float span = KeyFrameStore_GetKeyLength(store, i, sequence->length);
        if (store->keys[i]->stretch) span += 1.0f;
        *time = store->keys[i]->frame + (index - whole) * (span > 0.0f ? span : 1.0f);
        return true;
    }
    return false;
}

}  // namespace

bool SequenceElement_CreateInstance(CRoom* room, CLayerSequenceElement* element)
{
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    if (instance == nullptr) {
        g_DebugConsole->Output("Couldn't create new sequence instance for layer element\n");
        return false;
    }
    instance->sequence = element->sequence;
    instance->headPosition = element->headPosition;
    instance->lastHeadPosition = element->headPosition;
    if (CSequence* sequence = instance->Sequence()) {
        instance->speedScale = element->speedScale;
        GC_WriteBarrier(instance, sequence);
    }
    instance->elementID = element->id;
    // Adding the id to this list is what makes SequenceManager_UpdateInstances step the element.
    if (room != nullptr) room->sequenceElementIds.push_back(element->id);
    element->sequenceInstance = instance->id;
    SequenceManager_PerformInstanceEvent(instance, 0, 0);
    return true;
}

void SequenceElement_DestroyInstance(int32_t id)
{
    CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(id);
    if (instance == nullptr) return;
    // Kept alive while the event runs, since the event may drop the last reference.
    GCRootScope kept(instance);
    SequenceManager_PerformInstanceEvent(instance, 12, 0);
    // The clean-up event may itself have removed it.
    if (CSequenceManager::GetInstanceFromID(id) != instance) return;
    SequenceInstance_ReleaseTrackedInstances(instance);
    instance->elementID = -1;
    CSequenceManager::DestroyInstance(instance);
}

void SequenceManager_UpdateInstances(CRoom* room, const SequenceStepRates& rates)
{
    // The queues are emptied every step, even without a room, so they only ever hold what this
    // step's updates crossed.
    SequenceQueue_Clear(SEQUENCE_QUEUE_MESSAGES);
    SequenceQueue_Clear(SEQUENCE_QUEUE_MOMENTS);
    if (room == nullptr) return;
    for (size_t i = 0; i < room->sequenceElementIds.size(); ++i)
        UpdateElement(room, room->sequenceElementIds[i], rates);
    // Messages go out only after every element has stepped; moments are called after them.
    Sequence_BroadcastMessages(room);
    Sequence_CallMoments();
}

void SequenceManager_PerformRoomEvent(CRoom* room, int32_t type, int32_t number)
{
    // An event with no member name is not dispatched to sequence instances.
    if (room == nullptr || Sequence_EventMemberName(type, number) == nullptr) return;
    // By index: a handler may add or remove elements.
    for (size_t i = 0; i < room->sequenceElementIds.size(); ++i) {
        CLayerSequenceElement* element = SequenceElement(room, room->sequenceElementIds[i], nullptr);
        CSequenceInstance* instance =
            element != nullptr ? CSequenceManager::GetInstanceFromID(element->sequenceInstance) : nullptr;
        // Paused and finished instances receive no room events.
        if (instance == nullptr || instance->paused || instance->finished) continue;
        Sequence_CallEventMember(instance, type, number);
    }
}

void SequenceManager_PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t number)
{
    Sequence_CallEventMember(instance, type, number);
}

void Sequence_BroadcastMessages(CRoom* room) { Deliver(room, SEQUENCE_QUEUE_MESSAGES, "sequence event"); }
void Sequence_BroadcastSpriteMessages(CRoom* room) { Deliver(room, SEQUENCE_QUEUE_SPRITE_MESSAGES, "sprite event"); }
void Sequence_ClearSpriteMessages() { SequenceQueue_Clear(SEQUENCE_QUEUE_SPRITE_MESSAGES); }

void SequenceInstance_Pause(CSequenceInstance* instance)
{
    if (instance == nullptr || instance->paused) return;
    instance->paused = true;
    instance->trackAudio.ForEach([](auto& e) {
        // Only voices still playing are paused, and Resume restarts only voices that are paused.
        if (e.value.voice >= 0 && !Audio_SoundIsPaused(e.value.voice)) Audio_PauseSound(e.value.voice);
    });
    // Resume does not undo this attach.
    SequenceInstance_AttachTrackedInstances(instance, false);
}

void SequenceInstance_Resume(CSequenceInstance* instance)
{
    if (instance == nullptr || !instance->paused) return;
    instance->paused = false;
    instance->trackAudio.ForEach([](auto& e) {
        if (e.value.voice >= 0 && Audio_SoundIsPaused(e.value.voice)) Audio_ResumeSound(e.value.voice);
    });
}

bool Sequence_FollowInstanceHead(CInstance* instance, const CSprite* sprite, double gameSpeed)
{
    // Returns false when the sprite is not driven by a sequence led by a sprite-frames track.
    if (sprite == nullptr || !CSequence::IsA(sprite->sequence)) return false;
    auto* sequence = static_cast<CSequence*>(sprite->sequence);
    const CSequenceBaseTrack* track = sequence->firstTrack;
    if (track == nullptr || track->type != TRACK_SPRITE_FRAMES) return false;
    // Game code moved image_index: the playhead follows it first, quietly.
    const float shown = SequenceSpriteFramesTrack_GetImageIndexAt(track, instance->sequenceHead);
    // image_index counts as moved when it differs from the shown frame by more than the compare
    // epsilon. A sprite with no frames skips the jump.
    if (std::fabs(double(instance->image_index) - double(std::floor(shown))) > g_RValueOpsState.compareEpsilon &&
        sprite->frameCount > 0) {
        const float count = static_cast<float>(sprite->frameCount);
        // Wraps the index into [0, count): -1 with 4 frames gives fmod(-1, 4) = -1, plus 4 is 3,
        // and fmod again gives 3.
        const float wrapped = std::fmod(std::fmod(instance->image_index, count) + count, count);
        float time;
        if (TimeOfImage(sequence, track, wrapped, &time)) instance->sequenceHead = time;
    }
    // The per-step advance. Speed type 0 divides it by the game speed, and a game speed of zero or
    // less stops the head.
    float step = instance->image_speed * instance->sequenceHeadSpeed * sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0) step = gameSpeed > 0.0 ? static_cast<float>(double(step) / gameSpeed) : 0.0f;
    instance->sequenceHeadPrevious = instance->sequenceHead;
    instance->sequenceHead += step;
    // Direction comes from the step's sign; wrapping may change it and report finish or wrap.
    float direction = step < 0.0f ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(sequence, &instance->sequenceHead, &direction, &finished, &wrapped);
    const float frame = SequenceSpriteFramesTrack_GetImageIndexAt(track, instance->sequenceHead);
    // A negative result leaves image_index unchanged.
    if (frame >= 0.0f) instance->image_index = std::floor(frame);
    // Messages over the crossed range are queued only for a moving sequence that has message keys.
    if (sequence->playbackSpeed != 0.0f && sequence->messageEventKeyframes != nullptr &&
        sequence->messageEventKeyframes->count > 0)
        Sequence_QueueMessageEvents(sequence, instance->id, gameSpeed, sequence->playbackSpeed, direction,
                                    instance->sequenceHeadPrevious, instance->sequenceHead);
    // Other event 7 fires at most once per step, whenever the head wrapped.
    if (wrapped) PerformInstanceEvent(instance, instance, EVENT_OTHER, 7);
    return true;
}
