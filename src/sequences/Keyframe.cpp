/*
 * Defines the key objects of each key class, keyframes that own a map from channel number to key,
 * and keyframe stores that keep an array of keyframes sorted by frame. Keys and keyframes set up
 * their script struct views from the row tables in SequenceViews, with one prototype cached per
 * class in s_state. For the collector, every Mark pushes the objects an object holds, and every
 * place that stores a new reference calls GC_WriteBarrier. Stores answer position queries:
 * FindKeyAt finds the keyframe shown at one frame, and FindKeysInSpan and FindKeysInRange find the
 * keyframes crossed by a move, including moves that wrap or turn.
 */
#include "sequences/Keyframe.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceProperty.h"
#include "sequences/SequenceViews.h"

#include <cfloat>

namespace {

// The script class of each key class, with its prototype cache.
struct KeyView {
    // className names the script class and prototypeName its prototype. prototype is the cache
    // InitStructView fills through its address.
    const char* className;
    const char* prototypeName;
    VTObjectBase* prototype;
};
KILN_STATE_TYPE(KeyView, className, prototypeName, prototype)

struct KeyframeState {
    // Entry i serves key class i, so this list must follow the TrackKeyClass order. The plain
    // SequenceKeyframeData entry sits in the slot that moment event keys index.
    KeyView keyViews[KEY_CLASS_COUNT] = {
        {"SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", nullptr},
        {"SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", nullptr},
        {"SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", nullptr},
        {"SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", nullptr},
        {"SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", nullptr},
        {"SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype", nullptr},
        {"SequenceKeyframeData", "SequenceKeyframeDataPrototype", nullptr},
        {"SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", nullptr},
        {"SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype", nullptr},
        {"SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype", nullptr},
        {"SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", nullptr},
        {"SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", nullptr},
    };
    // One prototype shared by every keyframe, passed by address to InitStructView in Keyframe's
    // constructor.
    VTObjectBase* keyframePrototype = nullptr;
};
KeyframeState s_state;
KILN_STATE_TYPE(KeyframeState, keyViews, keyframePrototype)

void FreeTexts(char** texts, int32_t count)
{
    // A null texts array skips the loop; the array itself is freed afterwards either way.
    for (int32_t i = 0; i < count && texts != nullptr; ++i)
        MemoryManager::Free(texts[i]);
    MemoryManager::Free(texts);
}

// The store's "keyframes" member.
RValue& GetStoreKeyframes(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // When self is not a keyframe store, the result is returned untouched.
    if (CKeyFrameStore* store = seqprop::SelfAs<CKeyFrameStore>(self))
        store->GetKeysValue(result, seqprop::IndexOf(argc, args, false));
    return result;
}

RValue& SetStoreKeyframes(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // The value to assign is always args[0].
    if (CKeyFrameStore* store = seqprop::SelfAs<CKeyFrameStore>(self))
        store->SetKeysFromValue(args[0], seqprop::IndexOf(argc, args, true));
    return result;
}

// Both bisections of the span search: the largest index i whose keyframe
// qualifies, over [0, n) (index 0 itself is never tested).
template <typename Qualifies>
int32_t LastQualifying(int32_t n, Qualifies qualifies)
{
    // Bisection over [lo, hi), assuming qualifies holds for a prefix. Example: n=5 with indices up
    // to 2 qualifying: mid=2 qualifies so lo=2; mid=3 fails so hi=3; mid=2 equals lo, so 2 is
    // returned.
    int32_t lo = 0, hi = n, mid = (lo + hi) / 2;
    while (mid != lo) {
        if (qualifies(mid))
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    // Returns 0 when no index from 1 up qualifies, and also for n of 0 or 1.
    return lo;
}

}  // namespace

// ---------------------------------------------------------------- keys

CTrackKeyBase::CTrackKeyBase(TrackKeyClass keyClass) : keyClass(keyClass) { objectKind = OBJECT_KIND_TRACK_KEY; }

void CTrackKeyBase::BuildStructView()
{
    // The key's class selects both its view entry and its row table.
    KeyView& view = s_state.keyViews[keyClass];
    const SequenceViewRows rows = SequenceView_KeyRows(keyClass);
    InitStructView(&view.prototype, view.className, view.prototypeName, rows.rows, rows.count);
}

const char* CTrackKeyBase::ClassName(TrackKeyClass keyClass)
{
    // A class outside [0, KEY_CLASS_COUNT) has no name and yields nullptr.
    return keyClass >= 0 && keyClass < KEY_CLASS_COUNT ? s_state.keyViews[keyClass].className : nullptr;
}

template <TrackKeyClass K>
bool CCurveTrackKey<K>::Mark(uint32_t* bitmap, int bitmapSize)
{
    // When the base Mark returns false, the curves this key holds are not pushed.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // The table curve is looked up by index at every mark, and the embedded curve is pushed as
    // well.
    if (CAnimCurve* named = CAnimCurveManager::GetCurve(curveIndex)) GC_PushMark(named, false);
    if (embeddedCurve != nullptr) GC_PushMark(embeddedCurve, false);
    return true;
}

template <TrackKeyClass K>
CAnimCurve* CCurveTrackKey<K>::Curve() const
{
    // Unlike ReadCurve, the flag alone chooses, so a set flag with a null pointer returns null
    // instead of falling back to the table.
    return hasEmbeddedCurve != 0 ? embeddedCurve : CAnimCurveManager::GetCurve(curveIndex);
}

template <TrackKeyClass K>
void CCurveTrackKey<K>::SetEmbeddedCurve(CAnimCurve* curve)
{
    embeddedCurve = curve;
    // Only the pointer is set; hasEmbeddedCurve stays as it was, so Curve() returns this curve
    // only once that flag is set.
    if (curve != nullptr) GC_WriteBarrier(this, curve);
}

// Explicit instantiations for the two curve key classes, so the members defined in this file exist
// for both.
template class CCurveTrackKey<KEY_COLOUR>;
template class CCurveTrackKey<KEY_REAL>;

CMessageEventKey::~CMessageEventKey() { FreeTexts(events, eventCount); }

// Each text is duplicated, so the caller keeps ownership of texts.
void CMessageEventKey::SetEvents(const char* const* texts, int32_t count)
{
    char** copies = nullptr;
    if (count > 0) {
        copies = static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * uint64_t(count), __FILE__, __LINE__, true));
        // If the pointer array cannot be allocated, the old events stay in place.
        if (copies == nullptr) return;
        for (int32_t i = 0; i < count; ++i)
            copies[i] = String_Duplicate(texts[i]);
    }
    // The old events are freed only after the copies exist, so texts may point into the key's own
    // events. A count of zero or less leaves events null and eventCount 0.
    FreeTexts(events, eventCount);
    events = copies;
    eventCount = count > 0 ? count : 0;
}

CMomentEventKey::CMomentEventKey()
{
    // Besides its struct view, a moment key gets an "event" member that starts at -1.
    BuildStructView();
    AddReal("event", -1.0, MEMBER_FLAGS_ASSIGNED);
}

CMomentEventKey::~CMomentEventKey() { MemoryManager::Free(eventName); }

bool CSequenceTrackKey::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // A nested sequence is marked through the table lookup of its id; an id not in the table marks
    // nothing.
    if (CSequence* nested = Sequence_Table().Get(sequence)) GC_PushMark(nested, false);
    return true;
}

CStringTrackKey::~CStringTrackKey() { MemoryManager::Free(value); }

CTextTrackKey::~CTextTrackKey() { MemoryManager::Free(text); }

CTrackKeyBase* TrackKey_Create(TrackKeyClass keyClass)
{
    // Each class makes its own key type; KEY_CLASS_COUNT and any value not listed return nullptr.
    switch (keyClass) {
    case KEY_AUDIO: return new CAudioTrackKey();
    case KEY_BOOL: return new CBoolTrackKey();
    case KEY_COLOUR: return new CColorTrackKey();
    case KEY_GRAPHIC: return new CGraphicTrackKey();
    case KEY_INSTANCE: return new CInstanceTrackKey();
    case KEY_MESSAGE_EVENT: return new CMessageEventKey();
    case KEY_MOMENT_EVENT: return new CMomentEventKey();
    case KEY_REAL: return new CRealTrackKey();
    case KEY_SEQUENCE: return new CSequenceTrackKey();
    case KEY_SPRITE_FRAMES: return new CSpriteFramesTrackKey();
    case KEY_STRING: return new CStringTrackKey();
    case KEY_TEXT: return new CTextTrackKey();
    case KEY_CLASS_COUNT: break;
    }
    return nullptr;
}

// ---------------------------------------------------------------- keyframes

Keyframe::Keyframe(TrackKeyClass keyClass, KeyChannelMap* map)
    : channels(map != nullptr ? map : new KeyChannelMap(1)), keyClass(keyClass)
{
    // Either way the keyframe owns the map: the destructor deletes it, including one passed in.
    objectKind = OBJECT_KIND_KEYFRAME;
    const SequenceViewRows rows = SequenceView_KeyframeRows();
    InitStructView(&s_state.keyframePrototype, "SequenceKeyframe", "SequenceKeyframePrototype", rows.rows, rows.count);
    // Keys already in a passed-in map get barriers, just as keys inserted later do.
    channels->ForEach([this](KeyChannelMap::Element& e) {
        if (e.value != nullptr) GC_WriteBarrier(this, e.value);
    });
}

Keyframe::~Keyframe() { delete channels; }

bool Keyframe::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // Null entries in the map are skipped.
    channels->ForEach([](KeyChannelMap::Element& e) {
        if (e.value != nullptr) GC_PushMark(e.value, false);
    });
    return true;
}

void Keyframe::Update()
{
    // The stamp is read once before the walk, and every child is compared against that same value.
    const int32_t since = changeStamp;
    // For every class but real keys, each channel key is passed to TakeChildStamp. For real keys,
    // only the table curve is passed.
    const bool curves = keyClass == KEY_REAL;
    channels->ForEach([&](KeyChannelMap::Element& e) {
        if (e.value == nullptr) return;
        if (!curves) {
            TakeChildStamp(e.value, since);
            return;
        }
        // A real key's embedded curve is its own data: only the table's
        // curves change behind the keyframe's back.
        if (CRealTrackKey* key = e.value->As<CRealTrackKey>())
            TakeChildStamp(CAnimCurveManager::GetCurve(key->curveIndex), since);
    });
}

// Looks up by channel number; an absent channel yields nullptr.
CTrackKeyBase* Keyframe::Channel(int32_t number) const
{
    const KeyChannelMap::Element* e = channels->Find(number);
    return e != nullptr ? e->value : nullptr;
}

CTrackKeyBase* Keyframe::FirstChannel() const
{
    // Holds the first value the map's ForEach yields; this is not sorted by channel the way
    // ReadChannels's whole read is.
    CTrackKeyBase* first = nullptr;
    channels->ForEach([&](KeyChannelMap::Element& e) {
        if (first == nullptr) first = e.value;
    });
    return first;
}

// ---------------------------------------------------------------- stores

CKeyFrameStore::CKeyFrameStore(TrackKeyClass keyClass) : keyClass(keyClass)
{
    objectKind = OBJECT_KIND_KEYFRAME_STORE;
    // The store is held as a GC root while its struct setup and property object are created, then
    // popped.
    RValue self = RValue_Object(this);
    GC_PushRoot(this);
    Struct_InitPlainObject(&self);
    className = "SequenceKeyframeStore";
    // The keyframes member is a property whose getter and setter are GetStoreKeyframes and
    // SetStoreKeyframes.
    AddObject("keyframes", Property_Create(nullptr, GetStoreKeyframes, SetStoreKeyframes), MEMBER_FLAGS_RUNTIME);
    GC_PopRoots(1);
}

// Only the pointer array is freed; the keyframes themselves are not deleted here.
CKeyFrameStore::~CKeyFrameStore() { MemoryManager::Free(keys); }

bool CKeyFrameStore::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // Only the first count slots are live; null slots are skipped.
    for (int32_t i = 0; i < count; ++i)
        if (keys[i] != nullptr) GC_PushMark(keys[i], false);
    return true;
}

void CKeyFrameStore::Update()
{
    const int32_t since = changeStamp;
    // Each keyframe is compared against the store's stamp as it was before the loop.
    for (int32_t i = 0; i < count; ++i)
        TakeChildStamp(keys[i], since);
}

bool CKeyFrameStore::AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* channels)
{
    // A second keyframe at an existing frame is refused, so frames stay unique.
    for (int32_t i = 0; i < count; ++i)
        if (keys[i] != nullptr && keys[i]->frame == frame) return false;
    // The call returns false when Sequence_RoomForOneMore reports no room, and nothing is added.
    if (!Sequence_RoomForOneMore(keys, count, capacity)) return false;
    int32_t at = count;
    // Finds the first keyframe with a later frame, keeping keys sorted. Example: frames 0, 10, 20
    // and a new frame 15 give at=2.
    for (int32_t i = 0; i < count; ++i) {
        if (keys[i] != nullptr && keys[i]->frame > frame) {
            at = i;
            break;
        }
    }
    // Keyframes from at onward move up one slot to open the gap.
    for (int32_t i = count; i > at; --i)
        keys[i] = keys[i - 1];
    auto* keyframe = new Keyframe(keyClass, channels);
    keyframe->frame = frame;
    keyframe->length = length;
    keyframe->stretch = stretch;
    keyframe->disabled = disabled;
    keys[at] = keyframe;
    ++count;
    // After the barrier, both the new keyframe and the store are marked changed.
    GC_WriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    MarkChanged();
    return true;
}

// Finds the keyframes whose time covers the span between a and b. first and last are set only when
// true is returned, ordered in the span's own direction from a to b.
bool CKeyFrameStore::FindKeysInSpan(float a, float b, int32_t& first, int32_t& last, float direction,
                                    bool inclusiveEnds, float endPosition) const
{
    const float lo = a < b ? a : b;
    const float hi = a < b ? b : a;
    const int32_t n = count;
    bool lowInclusive, highInclusive;
    // Going forward, the start is inclusive and the end is inclusive only at the end position.
    // Going backward, the high end is inclusive and the low end only at 0.
    if (direction > 0.0f) {
        lowInclusive = true;
        highInclusive = inclusiveEnds && hi == endPosition;
    } else {
        highInclusive = true;
        lowInclusive = inclusiveEnds && lo == 0.0f;
    }
    if (n == 0) return false;
    const float firstFrame = keys[0]->frame;
    // The span ends before the first keyframe begins.
    if (highInclusive ? firstFrame > hi : firstFrame >= hi) return false;
    auto endsBeforeLow = [&](const Keyframe* k) {
        const float end = k->frame + k->length;
        return end < lo || (end == lo && !lowInclusive);
    };
    // The last keyframe ends before the span, unless it stretches.
    if (!keys[n - 1]->stretch && endsBeforeLow(keys[n - 1])) return false;
    // s is the last keyframe starting at or before lo.
    int32_t s = LastQualifying(n, [&](int32_t i) { return keys[i]->frame <= lo; });
    // If that keyframe is over before lo, the span begins with the next one.
    if (endsBeforeLow(keys[s])) ++s;
    // e is the last keyframe starting before hi, or at hi when the high end is inclusive.
    const int32_t e =
        LastQualifying(n, [&](int32_t i) { return highInclusive ? keys[i]->frame <= hi : keys[i]->frame < hi; });
    if (e < s) return false;
    // Example: keys at 0, 10, 20 with a=25 and b=5 give s=0 and e=2, so first=2 and last=0,
    // walking backward.
    first = a <= b ? s : e;
    last = a <= b ? e : s;
    return true;
}

bool CKeyFrameStore::FindKeysInRange(int32_t mode, float stepInverse, float length, float from, float to,
                                     float direction, int32_t first[2], int32_t last[2], bool inclusiveEnds,
                                     bool wrapped) const
{
    // Slots not filled by a span stay -1.
    first[0] = first[1] = last[0] = last[1] = -1;
    auto span = [&](int k, float x, float y, float d, bool ends, float endPosition) {
        return FindKeysInSpan(x, y, first[k], last[k], d, ends, endPosition);
    };
    bool found = false;
    switch (mode) {
    // Mode 0 is one plain span from from to to.
    case 0: return span(0, from, to, direction, inclusiveEnds, length);
    case 1:
        // In mode 1 a move against its direction means it wrapped, so it is split at the end into
        // two spans: slot 0 up to the end, slot 1 from the start.
        if (direction > 0.0f) {
            if (!wrapped && from <= to) return span(0, from, to, direction, inclusiveEnds, length);
            // Ran off the end and wrapped to the start.
            if (!(inclusiveEnds && from == length)) found = span(0, from, length, direction, inclusiveEnds, length);
            // span(1, ...) is called first, so the second part is searched even when the first one
            // found keys.
            found = span(1, 0.0f, to, direction, inclusiveEnds, length) || found;
        } else {
            if (!wrapped && to <= from) return span(0, from, to, direction, inclusiveEnds, length);
            if (!(inclusiveEnds && from == 0.0f)) found = span(0, from, 0.0f, direction, inclusiveEnds, length);
            found = span(1, length, to, direction, inclusiveEnds, length) || found;
        }
        return found;
    case 2: {
        // A move shorter than almost a whole step is a turn, as is one
        // against the direction of travel.
        const float threshold = stepInverse > 0.0f ? 0.99f / stepInverse : 0.0f;
        // Example: stepInverse 2 gives a threshold of 0.495, so a forward move of 0.3 counts as a
        // turn.
        if (direction > 0.0f) {
            // When turned, slot 0 runs back from from to 0 against the new direction with
            // exclusive ends, then slot 1 runs from 0 to to.
            if (!wrapped && from <= to && !(to - from < threshold)) return span(0, from, to, direction, false, -1.0f);
            if (!(inclusiveEnds && from <= 0.0f)) found = span(0, from, 0.0f, -direction, false, -1.0f);
            found = span(1, 0.0f, to, direction, inclusiveEnds, length) || found;
        } else {
            if (!wrapped && to <= from && !(from - to < threshold)) return span(0, from, to, direction, false, -1.0f);
            // The backward case mirrors this, bouncing off length instead of 0.
            if (!(inclusiveEnds && from >= length)) found = span(0, from, length, -direction, false, -1.0f);
            found = span(1, length, to, direction, inclusiveEnds, length) || found;
        }
        return found;
    }
    // Unknown modes find nothing, leaving all slots at -1.
    default: return false;
    }
}

// Returns the index of the keyframe whose time holds position, or -1.
int32_t CKeyFrameStore::FindKeyAt(float position, float sequenceLength) const
{
    const int32_t n = count;
    if (n == 0) return -1;
    auto spanOf = [&](int32_t i) {
        if (!keys[i]->stretch) return keys[i]->length;
        // A stretching key lasts until the next key's frame; the last one lasts for FLT_MAX.
        return i + 1 < n ? keys[i + 1]->frame - keys[i]->frame : FLT_MAX;
    };
    auto holds = [&](int32_t i) { return keys[i]->frame <= position && position < keys[i]->frame + spanOf(i); };
    // The search narrows toward the key whose frame is nearest below position. Example: keys at 0
    // (length 10) and 20 with position 15: mid=1 does not hold and 15<20, so mid becomes 0. Key 0
    // ends at 10, so the result is -1.
    int32_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (holds(mid)) return mid;
        if (position < keys[mid]->frame)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    if (holds(mid)) return mid;
    // The head parked exactly at the sequence's end still shows the last key.
    if (mid == n - 1 && position == sequenceLength && keys[mid]->frame + spanOf(mid) == sequenceLength) return mid;
    return -1;
}

void CKeyFrameStore::GetKeysValue(RValue& result, int64_t index) const
{
    // A whole read copies the keys into a new script array.
    if (index == ARRAY_INDEX_NONE) {
        ObjectList_ToArray(result, reinterpret_cast<VTObjectBase* const*>(keys), count);
        return;
    }
    if (seqprop::IndexInRange(index, count)) Result_SetObject(result, keys[index]);
}

void CKeyFrameStore::SetKeysFromValue(const RValue* value, int64_t index)
{
    // Only whole-array assignment is supported.
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the keyframes property");
        return;
    }
    // A value that is not an array is ignored without an error.
    if (value == nullptr || value->Kind() != KIND_ARRAY || value->arr == nullptr) return;
    const RefDynamicArrayOfRValue* array = value->arr;
    const int32_t n = array->items != nullptr ? array->length : 0;
    // A keyframe made for another kind of key would be read as this store's kind.
    for (int32_t i = 0; i < n; ++i) {
        // Every entry must be a keyframe of this store's class before anything is replaced.
        const auto* keyframe = static_cast<const Keyframe*>(seqprop::ElementOfKind(array, i, OBJECT_KIND_KEYFRAME));
        if (keyframe == nullptr || keyframe->keyClass != keyClass) {
            RuntimeError("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
    }
    // Capacity grows to the next power of two at or above n, for example 5 gives 8; past INT32_MAX
    // it is exactly n.
    if (capacity < n) {
        int64_t grown = 1;
        while (grown < n)
            grown <<= 1;
        if (grown > INT32_MAX) grown = n;
        void* block = MemoryManager::ReAlloc(keys, sizeof(Keyframe*) * uint64_t(grown), __FILE__, __LINE__);
        // If ReAlloc fails, the store keeps its old keys.
        if (block == nullptr) return;
        keys = static_cast<Keyframe**>(block);
        capacity = static_cast<int32_t>(grown);
    }
    // Each slot gets the keyframe's pointer and a barrier. The array's order is taken as given and
    // is not sorted by frame.
    for (int32_t i = 0; i < n; ++i) {
        keys[i] = static_cast<Keyframe*>(array->items[i].obj);
        GC_WriteBarrier(this, keys[i]);
    }
    // Slots past the new count are no longer read or marked.
    count = n;
}

void Keyframe_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
