/*
 * Gives the sequence asset its script face and its top-level track list. The row table kRows ties
 * each property to a reader and a writer on CSequence; the writers check and clamp their input,
 * and the keyframe and track writers accept only whole arrays. The constructor sets up the
 * "Sequence" struct class through a prototype cache kept in the module state, adds the event
 * members, creates the two keyframe stores and reports each pointer to the write barrier. Mark
 * pushes the stores and top-level tracks to the collector. The module state also holds the
 * sequence table, which the room loader and the state writer read.
 */
#include "sequences/Sequence.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/RuntimeError.h"
#include "sequences/AnimCurve.h"
#include "sequences/Keyframe.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequenceProperty.h"
#include "sequences/Track.h"

#include <vector>

const char* const kSequenceEventMembers[kSequenceEventMemberCount] = {
    "event_create",     "event_destroy",  "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end", "event_async_system", "event_broadcast_message",
};

namespace {

struct SequenceState {
    // The prototype cache handed to InitStructView by every sequence, shared across all of them.
    VTObjectBase* prototype = nullptr;
    SequenceTable table;
};
SequenceState s_state;
// Lists the state fields to record: the prototype and the table.
KILN_STATE_TYPE(SequenceState, prototype, table)

// Out-of-range modes are not errors: the line says so and the old value stays.
void WriteLoopMode(CSequence& sequence, const RValue* value)
{
    const int32_t mode = RValue_ToInt32(value);
    // Only 0 (once), 1 (loop) and 2 (ping-pong) are stored.
    if (mode >= SEQUENCE_PLAY_ONCE && mode <= SEQUENCE_PING_PONG)
        sequence.loopmode = mode;
    else
        g_DebugConsole->Output("Trying to set loopmode property of sequence to out-of-bounds value %f\n",
                               static_cast<double>(mode));
}

void WriteSpeedType(CSequence& sequence, const RValue* value)
{
    const int32_t speedType = RValue_ToInt32(value);
    // Only 0 (frames per second) and 1 (frames per game frame) are stored; any other value is
    // reported and the old one stays.
    if (speedType == 0 || speedType == 1)
        sequence.playbackSpeedType = speedType;
    else
        g_DebugConsole->Output("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                               static_cast<double>(speedType));
}

// A length below 0 is 0; so is NaN, which no head position could reach.
void WriteLength(CSequence& sequence, const RValue* value)
{
    const float length = static_cast<float>(RValue_ToReal(value));
    sequence.length = length >= 0.0f ? length : 0.0f;
}

void WriteVolume(CSequence& sequence, const RValue* value)
{
    const float volume = static_cast<float>(RValue_ToReal(value));
    // Non-positive values and NaN become 0, because the comparison is false for both.
    sequence.volume = volume > 0.0f ? volume : 0.0f;
}

template <CKeyFrameStore* CSequence::*Store>
void ReadKeyframes(CSequence& sequence, RValue& result)
{
    // A sequence without this store reads as -1.
    if (CKeyFrameStore* store = sequence.*Store)
        store->GetKeysValue(result, ARRAY_INDEX_NONE);
    else
        Result_SetReal(result, -1.0);
}

template <CKeyFrameStore* CSequence::*Store>
void WriteKeyframes(CSequence& sequence, const RValue* value, int64_t index)
{
    // Only a whole-array write is taken; writing a single keyframe always raises this error.
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the keyframes property");
        return;
    }
    CKeyFrameStore* store = sequence.*Store;
    if (store == nullptr) {
        RuntimeError("Sequence data is corrupted");
        return;
    }
    // The whole value is passed on to the store, which does its own checks and raises its own
    // errors.
    store->SetKeysFromValue(value, ARRAY_INDEX_NONE);
}

template <CKeyFrameStore* CSequence::*Store>
constexpr StructProperty KeyframesRow(const char* name)
{
    // Built by hand so the reader gets no index while the writer does; an element write therefore
    // reaches WriteKeyframes and is refused there.
    return {name, seqprop::Getter<CSequence, ReadKeyframes<Store>>,
            seqprop::IndexedSetter<CSequence, WriteKeyframes<Store>>};
}

void ReadTracks(CSequence& sequence, RValue& result, int64_t index)
{
    // An indexed read walks the list with TrackAt, so reading element i costs i steps.
    const int32_t count = sequence.TrackCount();
    if (index != ARRAY_INDEX_NONE) {
        if (seqprop::IndexInRange(index, count))
            Result_SetObject(result, sequence.TrackAt(static_cast<int32_t>(index)));
        return;
    }
    std::vector<VTObjectBase*> tracks;
    for (CSequenceBaseTrack* t = sequence.firstTrack; t != nullptr; t = t->next)
        tracks.push_back(t);
    // The count from TrackCount matches the vector's size, because both walk the same chain from
    // firstTrack.
    ObjectList_ToArray(result, tracks.data(), count);
}

void WriteTracks(CSequence& sequence, const RValue* value, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the tracks property");
        return;
    }
    RefDynamicArrayOfRValue* array = seqprop::ArrayToTake(value, "Invalid array passed to tracks property");
    if (array == nullptr) return;
    // Every entry is checked before anything changes, so one entry that is not a track leaves the
    // old list untouched.
    for (int32_t i = 0; i < array->length; ++i) {
        if (seqprop::ElementOfKind(array, i, OBJECT_KIND_SEQUENCE_TRACK) == nullptr) {
            RuntimeError("Entry %d in array passed to tracks property is not a track", i);
            return;
        }
    }
    // The track pointers are copied into a temporary list for SetTracks; an empty array passes
    // null with count 0, which empties the sequence's list.
    auto** list = static_cast<CSequenceBaseTrack**>(
        array->length > 0
            ? MemoryManager::Alloc(sizeof(CSequenceBaseTrack*) * uint64_t(array->length), __FILE__, __LINE__, false)
            : nullptr);
    // If the allocation fails, the method returns with the list unchanged and raises no error.
    if (array->length > 0 && list == nullptr) return;
    for (int32_t i = 0; i < array->length; ++i)
        list[i] = static_cast<CSequenceBaseTrack*>(array->items[i].obj);
    sequence.SetTracks(list, array->length);
    MemoryManager::Free(list);
}

const StructProperty kRows[] = {
    seqprop::FieldRow<&CSequence::name>("name"),
    seqprop::Row<CSequence, seqprop::ReadField<&CSequence::loopmode>, WriteLoopMode>("loopmode"),
    seqprop::FieldRow<&CSequence::playbackSpeed>("playbackSpeed"),
    seqprop::Row<CSequence, seqprop::ReadField<&CSequence::playbackSpeedType>, WriteSpeedType>("playbackSpeedType"),
    seqprop::Row<CSequence, seqprop::ReadField<&CSequence::length>, WriteLength>("length"),
    seqprop::FieldRow<&CSequence::xorigin>("xorigin"),
    seqprop::FieldRow<&CSequence::yorigin>("yorigin"),
    seqprop::Row<CSequence, seqprop::ReadField<&CSequence::volume>, WriteVolume>("volume"),
    KeyframesRow<&CSequence::messageEventKeyframes>("messageEventKeyframes"),
    KeyframesRow<&CSequence::momentKeyframes>("momentKeyframes"),
    seqprop::ArrayRow<CSequence, ReadTracks, WriteTracks>("tracks"),
};

}  // namespace

CSequence::CSequence()
{
    // The kind is set first, because IsA and the view setup depend on it.
    objectKind = OBJECT_KIND_SEQUENCE;
    InitStructView(&s_state.prototype, "Sequence", "SequencePrototype", kRows);
    // One real member per event name, each starting at -1.
    for (const char* member : kSequenceEventMembers)
        AddReal(member, -1.0, MEMBER_FLAGS_ASSIGNED);
    messageEventKeyframes = new CKeyFrameStore(KEY_MESSAGE_EVENT);
    // Each store pointer is reported to the barrier as soon as it is stored, so the collector sees
    // the reference.
    GC_WriteBarrier(this, messageEventKeyframes);
    momentKeyframes = new CKeyFrameStore(KEY_MOMENT_EVENT);
    GC_WriteBarrier(this, momentKeyframes);
}

// Only the name text is owned; the stores and tracks are collected objects, reached through Mark.
CSequence::~CSequence() { MemoryManager::Free(name); }

bool CSequence::Mark(uint32_t* bitmap, int bitmapSize)
{
    // When the base mark returns false, the children are not pushed and false is passed back.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    if (messageEventKeyframes != nullptr) GC_PushMark(messageEventKeyframes, false);
    if (momentKeyframes != nullptr) GC_PushMark(momentKeyframes, false);
    for (CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next)
        GC_PushMark(t, false);
    return true;
}

int32_t CSequence::TrackCount() const
{
    int32_t n = 0;
    for (const CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next)
        ++n;
    return n;
}

// A negative index gives null, and so does an index past the end, because t runs out: index 5 in a
// list of 3 ends with t null.
CSequenceBaseTrack* CSequence::TrackAt(int32_t index) const
{
    CSequenceBaseTrack* t = firstTrack;
    for (int32_t i = 0; t != nullptr && i < index; ++i)
        t = t->next;
    return index >= 0 ? t : nullptr;
}

void CSequence::SetTracks(CSequenceBaseTrack* const* list, int32_t count)
{
    // The list is rebuilt from nothing; a track left out keeps whatever next and previous links it
    // had.
    firstTrack = nullptr;
    lastTrack = nullptr;
    // Each track is put at the front, so [A, B, C] becomes C, B, A: A goes in first with no
    // neighbours and becomes lastTrack, then B goes in front of A, then C in front of B.
    for (int32_t i = 0; i < count; ++i) {
        CSequenceBaseTrack* track = list[i];
        // A track met twice would link to itself and make the list endless.
        bool listed = false;
        for (const CSequenceBaseTrack* t = firstTrack; t != nullptr && !listed; t = t->next)
            listed = t == track;
        // Null entries are skipped as well as repeated ones.
        if (track == nullptr || listed) continue;
        track->previous = nullptr;
        if (firstTrack == nullptr) {
            track->next = nullptr;
            lastTrack = track;
        } else {
            track->next = firstTrack;
            firstTrack->previous = track;
        }
        firstTrack = track;
        // Each newly linked track is reported to the barrier, because the sequence now holds a
        // reference to it.
        GC_WriteBarrier(this, track);
    }
}

SequenceTable& Sequence_Table() { return s_state.table; }

// A negative id passes the count test but Get returns null for it, so the answer is false.
bool Sequence_RoomSequenceExists(int32_t id) { return id < s_state.table.count && s_state.table.Get(id) != nullptr; }

void Sequence_Shutdown()
{
    // The manager's objects are freed before the curve table is reset.
    CSequenceManager::FreeAll();
    AnimCurve_Reset();
}

void Sequence_WriteState(StateFields& out)
{
    // The module state is written under an empty name: the prototype cache and the sequence table.
    out.Add("", s_state);
}
