// The struct views of tracks: ten rows every track shows, the clip mask's
// "mask" and "subject", and the parameter tracks' "interpolation".
#include "sequences/SequenceViews.h"

#include "core/Console.h"
#include "core/GC.h"
#include "script/RuntimeError.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceProperty.h"
#include "sequences/Track.h"

#include <iterator>
#include <unordered_set>
#include <vector>

namespace {

using Track = CSequenceBaseTrack;

// ---------------------------------------------------------------- tags

template <int32_t Kind>
void ReadTagAbsent(Track& track, RValue& result)
{
    Result_SetReal(result, track.FindTag(Kind) == nullptr ? 1.0 : 0.0);
}

// "visible" and "enabled": false puts the tag in (once), true takes it out.
template <int32_t Kind>
void WriteTagAbsent(Track& track, const RValue* value)
{
    const bool on = RValue_ToBool(value);
    const bool tagged = track.FindTag(Kind) != nullptr;
    if (on && tagged) {
        track.RemoveTag(Kind);
    } else if (!on && !tagged) {
        if constexpr (Kind == TRACK_TAG_INVISIBLE)
            track.AddTag(new TagInvisible());
        else
            track.AddTag(new TagDisable());
    }
}

void ReadLinked(Track& track, RValue& result) { Result_SetReal(result, track.ResolveLink() != nullptr ? 1.0 : 0.0); }

void PutObjectOrMinusOne(RValue& result, VTObjectBase* object)
{
    if (object != nullptr)
        Result_SetObject(result, object);
    else
        Result_SetReal(result, -1.0);
}

void ReadLinkedTrack(Track& track, RValue& result) { PutObjectOrMinusOne(result, track.ResolveLink()); }

// ---------------------------------------------------------------- sub-tracks

int32_t CountOf(const Track* first)
{
    int32_t n = 0;
    for (const Track* t = first; t != nullptr; t = t->next)
        ++n;
    return n;
}

void ReadSubTracks(Track& track, RValue& result, int64_t index)
{
    const int32_t count = CountOf(track.firstTrack);
    if (index != ARRAY_INDEX_NONE) {
        if (!seqprop::IndexInRange(index, count)) return;
        Track* t = track.firstTrack;
        for (int64_t i = 0; i < index; ++i)
            t = t->next;
        Result_SetObject(result, t);
        return;
    }
    std::vector<VTObjectBase*> list;
    for (Track* t = track.firstTrack; t != nullptr; t = t->next)
        list.push_back(t);
    ObjectList_ToArray(result, list.data(), count);
}

// Whether `target` is the track or lies anywhere below it: its sub-tracks
// and, for a clip mask, its mask and subject, which the walks of evaluation,
// set-up and drawing all follow.
bool Reaches(const Track* from, const Track* target)
{
    std::vector<const Track*> pending = {from};
    std::unordered_set<const Track*> seen;
    while (!pending.empty()) {
        const Track* t = pending.back();
        pending.pop_back();
        if (t == target) return true;
        if (!seen.insert(t).second) continue;
        for (const Track* child = t->firstTrack; child != nullptr; child = child->next)
            pending.push_back(child);
        if (t->type == TRACK_CLIPMASK) {
            const auto* clip = static_cast<const CSequenceClipMaskTrack*>(t);
            if (clip->mask != nullptr) pending.push_back(clip->mask);
            if (clip->subject != nullptr) pending.push_back(clip->subject);
        }
    }
    return false;
}

// Takes the track out of the list it is in: its parent's sub-tracks, or the
// top-level tracks of a sequence of the table. A list that no longer holds
// it (the track was dropped from it) is left alone.
void Unlink(Track* track)
{
    VTObjectBase* owner = nullptr;
    Track** first = nullptr;
    Track** last = nullptr;
    auto holds = [track](Track* head) {
        for (Track* t = head; t != nullptr; t = t->next)
            if (t == track) return true;
        return false;
    };
    if (track->parent != nullptr) {
        if (holds(track->parent->firstTrack)) {
            owner = track->parent;
            first = &track->parent->firstTrack;
            last = &track->parent->lastTrack;
        }
    } else if (track->next != nullptr || track->previous != nullptr) {
        const SequenceTable& table = Sequence_Table();
        for (int32_t i = 0; i < table.capacity && first == nullptr; ++i) {
            CSequence* s = table.slots[i];
            if (s != nullptr && holds(s->firstTrack)) {
                owner = s;
                first = &s->firstTrack;
                last = &s->lastTrack;
            }
        }
    }
    if (first != nullptr) {
        Track* before = track->previous;
        Track* after = track->next;
        if (before != nullptr)
            before->next = after;
        else
            *first = after;
        if (after != nullptr)
            after->previous = before;
        else
            *last = before;
        if (after != nullptr) GC_WriteBarrier(before != nullptr ? static_cast<VTObjectBase*>(before) : owner, after);
        if (before != nullptr) GC_WriteBarrier(after != nullptr ? static_cast<VTObjectBase*>(after) : owner, before);
    }
    track->parent = nullptr;
    track->next = nullptr;
    track->previous = nullptr;
}

// The list runs in the array's order and every entry takes the track as its
// parent. An entry that is the track itself, holds it below, or comes twice
// would make the tree loop: it is refused like an entry that is no track.
void WriteSubTracks(Track& track, const RValue* value, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the tracks property");
        return;
    }
    RefDynamicArrayOfRValue* array = seqprop::ArrayToTake(value, "Invalid array passed to tracks property");
    if (array == nullptr) return;
    std::vector<Track*> list;
    std::unordered_set<const Track*> taken;
    for (int32_t i = 0; i < array->length; ++i) {
        auto* t = static_cast<Track*>(seqprop::ElementOfKind(array, i, OBJECT_KIND_SEQUENCE_TRACK));
        if (t == nullptr || !taken.insert(t).second || Reaches(t, &track)) {
            RuntimeError("Entry %d in array passed to tracks property is not a track", i);
            return;
        }
        list.push_back(t);
    }
    // The old sub-tracks are dropped, not destroyed.
    for (Track* t = track.firstTrack; t != nullptr;) {
        Track* next = t->next;
        t->parent = nullptr;
        t->next = nullptr;
        t->previous = nullptr;
        t = next;
    }
    track.firstTrack = nullptr;
    track.lastTrack = nullptr;
    for (Track* t : list) {
        Unlink(t);
        t->parent = &track;
        t->previous = track.lastTrack;
        if (track.lastTrack != nullptr)
            track.lastTrack->next = t;
        else
            track.firstTrack = t;
        track.lastTrack = t;
        GC_WriteBarrier(&track, t);
    }
}

// ---------------------------------------------------------------- keyframes

void ReadKeyframes(Track& track, RValue& result, int64_t index)
{
    if (CKeyFrameStore* store = track.EffectiveStore())
        store->GetKeysValue(result, index);
    else
        Result_SetReal(result, -1.0);
}

void WriteKeyframes(Track& track, const RValue* value, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the keyframes property");
        return;
    }
    CKeyFrameStore* store = track.EffectiveStore();
    if (store == nullptr) {
        RuntimeError("Track data is corrupted");
        return;
    }
    store->SetKeysFromValue(value, ARRAY_INDEX_NONE);
}

// ---------------------------------------------------------------- clip masks

template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Part>
void ReadPart(CSequenceClipMaskTrack& clip, RValue& result)
{
    PutObjectOrMinusOne(result, clip.*Part);
}

// A part must be a track of its type that does not hold the clip mask below
// it (the walks would never end).
template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Part, int32_t Type>
void WritePart(CSequenceClipMaskTrack& clip, const RValue* value)
{
    Track* part = value->Kind() == KIND_OBJECT && CSequenceBaseTrack::IsA(value->obj) ? static_cast<Track*>(value->obj)
                                                                                     : nullptr;
    if (part == nullptr || part->type != Type || Reaches(part, &clip)) {
        RuntimeError(Type == TRACK_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                                 : "Attempting to set subject track to an invalid value");
        return;
    }
    clip.*Part = part;
    GC_WriteBarrier(&clip, part);
}

// ---------------------------------------------------------------- parameter tracks

void WriteInterpolation(CSequenceParameterTrack& track, const RValue* value)
{
    const int32_t mode = RValue_ToInt32(value);
    if (mode == 0 || mode == 1)
        track.interpolation = mode;
    else
        g_DebugConsole->Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                               static_cast<double>(mode));
}

#define KILN_TRACK_ROWS                                                                                                \
    seqprop::Row<Track, seqprop::ReadField<&Track::type>>("type"),                                                    \
        seqprop::FieldRow<&Track::name, &Track::UpdateSubType>("name"),                                                \
        seqprop::Row<Track, seqprop::ReadField<&Track::subType>>("subType"), seqprop::FieldRow<&Track::traits>("traits"), \
        seqprop::ArrayRow<Track, ReadSubTracks, WriteSubTracks>("tracks"),                                             \
        seqprop::Row<Track, ReadTagAbsent<TRACK_TAG_INVISIBLE>, WriteTagAbsent<TRACK_TAG_INVISIBLE>>("visible"),       \
        seqprop::Row<Track, ReadTagAbsent<TRACK_TAG_DISABLE>, WriteTagAbsent<TRACK_TAG_DISABLE>>("enabled"),           \
        seqprop::Row<Track, ReadLinked>("linked"), seqprop::Row<Track, ReadLinkedTrack>("linkedTrack"),                \
        seqprop::ArrayRow<Track, ReadKeyframes, WriteKeyframes>("keyframes")

const StructProperty kTrackRows[] = {KILN_TRACK_ROWS};

const StructProperty kClipMaskRows[] = {
    KILN_TRACK_ROWS,
    seqprop::Row<CSequenceClipMaskTrack, ReadPart<&CSequenceClipMaskTrack::mask>,
                 WritePart<&CSequenceClipMaskTrack::mask, TRACK_CLIPMASK_MASK>>("mask"),
    seqprop::Row<CSequenceClipMaskTrack, ReadPart<&CSequenceClipMaskTrack::subject>,
                 WritePart<&CSequenceClipMaskTrack::subject, TRACK_CLIPMASK_SUBJECT>>("subject"),
};

const StructProperty kParameterRows[] = {
    KILN_TRACK_ROWS,
    seqprop::Row<CSequenceParameterTrack, seqprop::ReadField<&CSequenceParameterTrack::interpolation>,
                 WriteInterpolation>("interpolation"),
};

#undef KILN_TRACK_ROWS

}  // namespace

SequenceViewRows SequenceView_TrackRows(TrackView view)
{
    switch (view) {
    case TrackView::ClipMask: return {kClipMaskRows, int(std::size(kClipMaskRows))};
    case TrackView::Real:
    case TrackView::Colour: return {kParameterRows, int(std::size(kParameterRows))};
    case TrackView::Plain: break;
    }
    return {kTrackRows, int(std::size(kTrackRows))};
}
