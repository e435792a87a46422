/*
 * Moves sequence playheads according to the loop mode and collects the keyframes a head crossed
 * into three module-wide queues. It also calls the struct-event and moment methods of a sequence
 * with an instance as self. QueueCrossed asks the keyframe store for the index spans between the
 * old and new head and appends one entry per keyframe. Each append reinstalls AddQueueRoots as the
 * collector's extra-roots hook, so queued keyframes, instances and the track path stay alive until
 * SequenceQueue_Clear resets a count. Sequence_CallMoments reads the moment queue once queueing
 * has run, and the track helpers answer image-index, parameter-area and key-length questions.
 */
#include "sequences/SequencePlay.h"

#include "audio/AudioVoice.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A growable entry array. Append writes only when Sequence_RoomForOneMore accepts the pointer,
// count and capacity, so otherwise the entry is silently dropped.
struct Queue {
    SequenceQueueEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
KILN_STATE_TYPE(Queue, entries, count, capacity)

struct SequencePlayState {
    // Indexed directly by SequenceQueue values, so SEQUENCE_QUEUE_COUNT gives the size.
    Queue queues[SEQUENCE_QUEUE_COUNT];
};
SequencePlayState s_state;
KILN_STATE_TYPE(SequencePlayState, queues)

float PositiveFMod(float a, float b)
{
    // A zero, negative or NaN divisor returns a unchanged instead of dividing by zero. Example:
    // PositiveFMod(-1, 4) takes fmod(-1, 4) = -1, adds 4 to get 3, and fmod(3, 4) gives 3.
    if (!(b > 0.0f)) return a;
    return std::fmod(std::fmod(a, b) + b, b);
}

// Whether a bounce count (head / length, truncated) is odd, for any head.
bool OddBounces(float head, float length)
{
    if (!(length > 0.0f)) return false;
    // Done in double and checked with isfinite so that infinite or NaN heads count as even.
    // Example with length 4: head 9 gives n = 2 (even), head 13 gives n = 3 (odd).
    const double n = std::trunc(double(head) / double(length));
    return std::isfinite(n) && std::fmod(n, 2.0) != 0.0;
}

void Append(SequenceQueue which, const SequenceQueueEntry& entry)
{
    Queue& q = s_state.queues[which];
    if (!Sequence_RoomForOneMore(q.entries, q.count, q.capacity)) return;
    q.entries[q.count++] = entry;
    // Reinstalled on each entry so the queued keyframes and instances are rooted from the first
    // append on.
    Sequence_InstallCollectorRoots();
}

// Appends the keyframes a head crossed, in the order it met them.
template <typename Make>
void QueueCrossed(const CKeyFrameStore* store, const CSequence* sequence, float speed, float speedScale,
                  float direction, float from, float to, bool wrapped, double fps, SequenceQueue which, Make make)
{
    if (store == nullptr || store->GetNumKeys() == 0) return;
    float s = speed;
    // Type 0 speeds are divided by fps to get a per-frame step. Example: speed 30 at 60 fps gives
    // 0.5.
    if (sequence->playbackSpeedType == 0) s = static_cast<float>(double(s) / fps);
    // A zero scale is ignored, which leaves the speed as it is rather than stopping it.
    if (speedScale != 0.0f) s *= speedScale;
    float d = direction;
    // A negative speed is folded into the direction, so the step passed as 1/s is positive.
    if (s < 0.0f) {
        s = -s;
        d = -d;
    }
    int32_t first[2], last[2];
    // Two spans are filled. A negative bound marks a span as unused.
    if (!store->FindKeysInRange(sequence->loopmode, 1.0f / s, sequence->length, from, to, d, first, last, true,
                                wrapped))
        return;
    for (int span = 0; span < 2; ++span) {
        if (first[span] < 0 || last[span] < 0) continue;
        // A span may run downwards when the head moved backwards, and the step follows it so
        // entries keep the order they were met.
        const int32_t step = first[span] > last[span] ? -1 : 1;
        for (int32_t i = first[span];; i += step) {
            // Indices outside the store are skipped, but the walk still runs on until it reaches
            // last.
            if (i >= 0 && i < store->count) Append(which, make(store->keys[i]));
            if (i == last[span]) break;
        }
    }
}

// The collector hook roots every keyframe and instance held in any queue, plus each level of the
// track path.
void AddQueueRoots(GCGeneration* generation)
{
    for (const Queue& q : s_state.queues)
        for (int32_t i = 0; i < q.count; ++i) {
            generation->AddRoot(q.entries[i].keyframe, true);
            generation->AddRoot(q.entries[i].instance, true);
        }
    for (int32_t i = 0; i < TrackPath_Depth(); ++i)
        generation->AddRoot(TrackPath_At(i), true);
}

// Calls a method value held in `member` with the instance as self; the
// method is unbound first so that the instance, not the sequence, is self.
void CallMethodMember(const RValue* member, CSequenceInstance* instance)
{
    // Only method objects are called; any other member value is ignored.
    if (member == nullptr || member->Kind() != KIND_OBJECT || member->obj == nullptr ||
        member->obj->objectKind != OBJECT_KIND_METHOD)
        return;
    auto* method = static_cast<CScriptRef*>(member->obj);
    // The old bound self is released before being overwritten with the real 0.
    RValue_Free(&method->boundSelf);
    method->boundSelf = RValue_Real(0.0);
    // The handler may replace the member: the call keeps its own reference.
    const RValue value = RValue_Object(method);
    // These roots keep the method and the instance alive while the handler runs, even if the
    // handler drops them.
    GCRootScope keepMethod(method);
    GCRootScope keepInstance(instance);
    RValue result = RValue_Undefined();
    // Called with no arguments, and the result is discarded.
    Method_CallValue(instance, &result, &value, 0, nullptr);
    RValue_Free(&result);
}

}  // namespace

void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped)
{
    if (sequence == nullptr) return;
    *finished = false;
    const float length = sequence->length;
    float h = *head;
    switch (sequence->loopmode) {
    // Example with length 100: head 105 moving forwards becomes 100 and sets both flags. The same
    // head moving backwards is clamped but not finished.
    case SEQUENCE_PLAY_ONCE:
        if (h <= 0.0f) {
            h = 0.0f;
            if (*direction < 0.0f) *finished = *wrapped = true;
        } else if (h >= length) {
            h = length;
            if (*direction > 0.0f) *finished = *wrapped = true;
        }
        break;
    case SEQUENCE_LOOP:
        // Example with length 100: head 105 becomes 5, and head -5 becomes 95.
        if (h < 0.0f || h >= length) {
            *wrapped = true;
            h = PositiveFMod(h, length);
        }
        break;
    case SEQUENCE_PING_PONG:
        // Example with length 100: head 130 gives m = 30 and one bounce (odd), so h = 70 and
        // direction -1. Head -30 reflects to 30, which is even, so direction is +1. Head 100
        // exactly gives m = 0 and is odd, so h = 100 and direction -1.
        if (h < 0.0f || h >= length) {
            if (h < 0.0f) h = -h;
            const float m = PositiveFMod(h, length);
            // The direction comes from the parity alone: a head that ran
            // backwards past 0 comes back moving forwards.
            const bool odd = OddBounces(h, length);
            h = odd ? length - m : m;
            *direction = odd ? -1.0f : 1.0f;
            *wrapped = true;
        }
        break;
    default: break;
    }
    *head = h;
}

// Applies the same rule as Sequence_WrapHeadPosition, but without finished or wrapped flags. Play
// once only clamps.
float Sequence_WrapPosition(const CSequence* sequence, float p, float* direction)
{
    if (sequence == nullptr) return p;
    const float length = sequence->length;
    switch (sequence->loopmode) {
    case SEQUENCE_PLAY_ONCE: return p <= 0.0f ? 0.0f : (p < length ? p : length);
    case SEQUENCE_LOOP: return p < 0.0f || p >= length ? PositiveFMod(p, length) : p;
    case SEQUENCE_PING_PONG: {
        if (!(p < 0.0f || p >= length)) return p;
        p = std::fabs(p);
        const bool odd = OddBounces(p, length);
        p = PositiveFMod(p, length);
        // Direction is written only when a ping-pong position actually wraps.
        if (direction != nullptr) *direction = odd ? -1.0f : 1.0f;
        return odd ? length - p : p;
    }
    default: return p;
    }
}

int32_t SequenceQueue_Count(SequenceQueue queue) { return s_state.queues[queue].count; }
const SequenceQueueEntry* SequenceQueue_Entries(SequenceQueue queue) { return s_state.queues[queue].entries; }
// Only the count is reset, so the storage is kept and the collector stops rooting the old entries.
void SequenceQueue_Clear(SequenceQueue queue) { s_state.queues[queue].count = 0; }

void SequenceInstance_QueueMessages(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId,
                                    double fps)
{
    if (instance == nullptr || sequence == nullptr) return;
    // Uses the instance's previous and current head and its wrapped flag. Message entries carry no
    // instance.
    QueueCrossed(sequence->messageEventKeyframes, sequence, sequence->playbackSpeed, instance->speedScale,
                 instance->headDirection, instance->lastHeadPosition, instance->headPosition, instance->wrapped, fps,
                 SEQUENCE_QUEUE_MESSAGES, [elementId](Keyframe* k) { return SequenceQueueEntry{k, elementId, nullptr}; });
}

void SequenceInstance_QueueMoments(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId,
                                   double fps)
{
    if (instance == nullptr || sequence == nullptr) return;
    // Moment entries carry the instance so that Sequence_CallMoments can call the handler with it
    // as self.
    QueueCrossed(sequence->momentKeyframes, sequence, sequence->playbackSpeed, instance->speedScale,
                 instance->headDirection, instance->lastHeadPosition, instance->headPosition, instance->wrapped, fps,
                 SEQUENCE_QUEUE_MOMENTS,
                 [instance, elementId](Keyframe* k) { return SequenceQueueEntry{k, elementId, instance}; });
}

void Sequence_QueueMessageEvents(const CSequence* sequence, int32_t id, double fps, float speedFactor,
                                 float direction, float from, float to)
{
    if (sequence == nullptr) return;
    // Wrapped is always false here, and the caller supplies the span directly.
    QueueCrossed(sequence->messageEventKeyframes, sequence, sequence->playbackSpeed, speedFactor, direction, from,
                 to, false, fps, SEQUENCE_QUEUE_SPRITE_MESSAGES,
                 [id](Keyframe* k) { return SequenceQueueEntry{k, id, nullptr}; });
}

// Returns string literals, so callers must not free them.
const char* Sequence_EventMemberName(int32_t type, int32_t number)
{
    switch (type) {
    case 0: return "event_create";
    case 1: return "event_destroy";
    case 12: return "event_clean_up";
    case 3:
        if (number == 0) return "event_step";
        if (number == 1) return "event_step_begin";
        if (number == 2) return "event_step_end";
        return nullptr;
    case 7:
        if (number == 75) return "event_async_system";
        if (number == 76) return "event_broadcast_message";
        return nullptr;
    default: return nullptr;
    }
}

bool Sequence_CallEventMember(CSequenceInstance* instance, int32_t type, int32_t number)
{
    const char* name = Sequence_EventMemberName(type, number);
    // The name is checked before Sequence() is called, so an unknown event never touches the
    // instance.
    CSequence* sequence = name != nullptr && instance != nullptr ? instance->Sequence() : nullptr;
    if (sequence == nullptr) return false;
    const RValue* member = sequence->FindMemberByName(name);
    // Repeats the method check of CallMethodMember so that the result says whether a call was
    // actually made.
    if (member == nullptr || member->Kind() != KIND_OBJECT || member->obj == nullptr ||
        member->obj->objectKind != OBJECT_KIND_METHOD)
        return false;
    CallMethodMember(member, instance);
    return true;
}

void Sequence_CallMoments()
{
    // By index: a moment's function may run another update's queueing.
    for (int32_t i = 0; i < s_state.queues[SEQUENCE_QUEUE_MOMENTS].count; ++i) {
        // The entry is copied and the count is re-read each pass, because a handler may append
        // entries and move the storage. Entries it appends are run in this same pass.
        const SequenceQueueEntry entry = s_state.queues[SEQUENCE_QUEUE_MOMENTS].entries[i];
        if (entry.keyframe == nullptr || entry.instance == nullptr) continue;
        // Only the first channel's "event" member is called.
        CTrackKeyBase* key = entry.keyframe->FirstChannel();
        if (key == nullptr) continue;
        CallMethodMember(key->FindMemberByName("event"), entry.instance);
    }
}

void SequenceInstance_StopVoices(CSequenceInstance* instance)
{
    if (instance == nullptr) return;
    instance->trackAudio.ForEach([](auto& e) {
        if (e.value.voice >= 0) Audio_StopSound(e.value.voice);
        // Setting the voice to -1 after stopping it means a second call stops nothing.
        e.value.voice = -1;
    });
}

float SequenceSpriteFramesTrack_GetImageIndexAt(const CSequenceBaseTrack* track, float x)
{
    const CKeyFrameStore* store = track != nullptr ? track->keyframeStore : nullptr;
    if (store == nullptr) return -1.0f;
    // A length no head can equal: the end-of-sequence rule does not apply.
    const int32_t r = store->FindKeyAt(x, NAN);
    if (r < 0) return -1.0f;
    const Keyframe* kr = store->keys[r];
    // The keyframe after the one holding x, or null at the end of the store.
    const Keyframe* kq = r + 1 < store->count ? store->keys[r + 1] : nullptr;
    auto frameOf = [](const Keyframe* k, int32_t* index) {
        CTrackKeyBase* key = k != nullptr ? k->FirstChannel() : nullptr;
        auto* frames = key != nullptr ? key->As<CSpriteFramesTrackKey>() : nullptr;
        if (frames != nullptr) *index = frames->imageIndex;
        return frames != nullptr;
    };
    int32_t ia = 0, ib = 0;
    const bool a = frameOf(kr, &ia);
    const bool b = frameOf(kq, &ib);
    // Interpolates linearly between the two image indices. Example: frame 10 at index 2 and frame
    // 20 at index 6, with x = 15, gives 0.5 × 4 + 2 = 4.
    if (a && b)
        return (x - kr->frame) / (kq->frame - kr->frame) * static_cast<float>(ib - ia) + static_cast<float>(ia);
    if (a) {
        // Advances one image over the key's length, and a zero length counts as 1. Example: frame
        // 10, length 4, index 2, x = 12 gives 2.5.
        float end = kr->frame + kr->length;
        if (end == kr->frame) end += 1.0f;
        return static_cast<float>(ia) + (x - kr->frame) / (end - kr->frame);
    }
    if (b) return static_cast<float>(ib);
    return -1.0f;
}

bool SequenceParameterTrack_IntegrateRow(const CSequenceParameterTrack* track, int32_t row, float from, float to,
                                         float* out)
{
    if (out == nullptr || track == nullptr || track->FindTag(TRACK_TAG_DISABLE) != nullptr) return false;
    if (track->keyframeStore == nullptr || track->keyframeStore->count == 0) return false;
    if (track->rows == nullptr || row < 0 || row >= track->rowCount) return false;
    const TrackCacheRow& cache = track->rows[row];
    if (cache.count <= 0 || cache.points == nullptr) return false;
    // An empty or reversed span has area 0 and still counts as answered.
    if (to - from <= 0.0f) {
        *out = 0.0f;
        return true;
    }
    const TrackCachePoint* p = cache.points;
    const int32_t n = cache.count;
    // A single point is a constant over the whole span.
    if (n == 1) {
        *out = (to - from) * p[0].value;
        return true;
    }
    float sum = 0.0f;
    // Before the first point, that point's value is held constant.
    const float before = (p[0].frame < to ? p[0].frame : to) - from;
    if (before > 0.0f) sum += before * p[0].value;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const TrackCachePoint& a = p[i];
        const TrackCachePoint& b = p[i + 1];
        // Skips segments outside the span and segments of zero or negative width.
        if (!(a.frame < to) || !(from < b.frame) || !(b.frame > a.frame)) continue;
        const float lo = from > a.frame ? from : a.frame;
        const float hi = to < b.frame ? to : b.frame;
        const float l = hi - lo;
        const float t0 = lo - a.frame;
        // Interpolation 0 holds each point's value up to the next point. Otherwise the line
        // a.value + k·t is integrated from t0 to t0 + l. Example: points (0, 0) and (10, 10) with
        // the span 2 to 6 give k = 1, l = 4, t0 = 2, so 4 × 2 + 8 = 16.
        if (track->interpolation == 0) {
            sum += l * a.value;
        } else {
            const float k = (b.value - a.value) / (b.frame - a.frame);
            sum += l * (a.value + k * t0) + k * l * l / 2.0f;
        }
    }
    const TrackCachePoint& z = p[n - 1];
    // After the last point, its value is held constant.
    const float after = to - (z.frame > from ? z.frame : from);
    if (after > 0.0f) sum += after * z.value;
    *out = sum < 0.0f ? 0.0f : sum;
    return true;
}

float KeyFrameStore_GetKeyLength(const CKeyFrameStore* store, int32_t index, float end)
{
    if (store == nullptr || index < 0 || index >= store->count || store->keys[index] == nullptr) return 0.0f;
    const Keyframe* k = store->keys[index];
    // A keyframe that is not stretched uses its own length. Example for a stretched one: a key at
    // frame 10 followed by one at frame 20 lasts 9.
    if (!k->stretch) return k->length;
    const float next = index + 1 < store->count && store->keys[index + 1] != nullptr ? store->keys[index + 1]->frame
                                                                                      : end;
    return next - k->frame - 1.0f;
}

// Installed again with every entry: a collector reset between runs forgets it.
void Sequence_InstallCollectorRoots() { GC_SetExtraRootsHook(AddQueueRoots); }

void SequencePlay_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
