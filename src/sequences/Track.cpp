/*
 * Gives every track an id from a shared counter and enters it in a registry, and takes it back out
 * when the collector frees the track. Links between tracks are resolved through that registry and
 * cached in the link tag. Parameter tracks turn their keyframes into per-row caches of (frame,
 * value) points, which EvaluateRow rebuilds only when the keyframe store's stamp moves and then
 * searches with step or linear interpolation. Colour tracks evaluate four such rows and pack them
 * into one 32-bit colour. Track_Create picks the track class, keyframe store and script class from
 * the type number.
 */
#include "sequences/Track.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "sequences/AnimCurve.h"
#include "sequences/SequenceViews.h"

#include <cmath>

namespace {

// All of the file's shared state sits in one struct, so Track_WriteState writes it as a single
// field.
struct TrackState {
    int32_t trackIdCounter = 0;
    // Made on first use and kept for the process: ids are never reused, and a
    // track outlives the run that made it only while something refers to it.
    HashMap<int32_t, CSequenceBaseTrack*>* registry = nullptr;
    // The script classes of the four kinds of track view.
    VTObjectBase* trackPrototype = nullptr;
    VTObjectBase* clipMaskPrototype = nullptr;
    VTObjectBase* realPrototype = nullptr;
    VTObjectBase* colourPrototype = nullptr;
};
TrackState s_state;
KILN_STATE_TYPE(TrackState, trackIdCounter, registry, trackPrototype, clipMaskPrototype, realPrototype, colourPrototype)

struct SubTypeName {
    const char* name;
    int32_t subType;
};

// UpdateSubType stops at the first name that matches, but no name appears twice, so row order
// never changes the result. Several names share a number, such as image_angle with rotation, and
// the camelCase and snake_case spellings of the text parameters.
const SubTypeName kSubTypes[] = {
    {"position", 14},
    {"scale", 15},
    {"gain", 5},
    {"pitch", 6},
    {"falloff", 7},
    {"rotation", 8},
    {"blend_add", 9},
    {"blend_multiply", 10},
    {"mask", 12},
    {"subject", 13},
    {"origin", 16},
    {"image_speed", 17},
    {"image_index", 18},
    {"image_angle", 8},
    {"image_blend", 10},
    {"frameSize", 20},
    {"characterSpacing", 21},
    {"lineSpacing", 22},
    {"paragraphSpacing", 23},
    {"frame_size", 20},
    {"character_spacing", 21},
    {"line_spacing", 22},
    {"paragraph_spacing", 23},
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only ASCII letters. It is true only when both strings end together, so "pos" does not
// match "position", while "Scale" does match "scale".
bool EqualIgnoringCase(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

// The deleter each tag map is made with in AddTag. Only the tag is deleted; the key is ignored.
void DeleteTag(int32_t*, TrackTag** tag) { delete *tag; }

// KEY_CLASS_COUNT serves as the "no keyed store" answer, and Track_Create turns it into a null
// track.
TrackKeyClass KeyClassOfType(int32_t type)
{
    switch (type) {
    case TRACK_GRAPHIC: return KEY_GRAPHIC;
    case TRACK_AUDIO: return KEY_AUDIO;
    case TRACK_BOOL: return KEY_BOOL;
    case TRACK_STRING: return KEY_STRING;
    case TRACK_SEQUENCE: return KEY_SEQUENCE;
    case TRACK_SPRITE_FRAMES: return KEY_SPRITE_FRAMES;
    case TRACK_INSTANCE: return KEY_INSTANCE;
    case TRACK_TEXT: return KEY_TEXT;
    default: return KEY_CLASS_COUNT;
    }
}

// x 255, truncated toward zero and limited to 255 as an unsigned number, so
// a negative component of -1 or below comes out as 255.
uint32_t ColourComponent(float value)
{
    const uint32_t c = static_cast<uint32_t>(Double_ToInt32(static_cast<double>(value * 255.0f)));
    // For example, 0.5 gives 127.5, truncated to 127, and 1.2 gives 306, limited to 255.
    return c > 255u ? 255u : c;
}

}  // namespace

HashMap<int32_t, CSequenceBaseTrack*>& TrackRegistry()
{
    // Made on the first call, which at the latest is the first track's constructor.
    if (s_state.registry == nullptr) s_state.registry = new HashMap<int32_t, CSequenceBaseTrack*>(128);
    return *s_state.registry;
}

// Reads the counter without advancing it; only the constructor advances it.
int32_t Track_NextId() { return s_state.trackIdCounter; }

// ---------------------------------------------------------------- base track

CSequenceBaseTrack::CSequenceBaseTrack(int32_t trackType)
{
    objectKind = OBJECT_KIND_SEQUENCE_TRACK;
    type = trackType;
    // Post-increment, so the first track gets id 0 and each later one the next number.
    id = s_state.trackIdCounter++;
    TrackRegistry().Insert(id, this);
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    MemoryManager::Free(name);
    MemoryManager::Free(curves);
    delete tags;
}

// Free, FreeDeferred and ClearWeakRefs all call this, and a track may pass through more than one
// of them. The flag makes the curves and the registry entry go back only once.
void CSequenceBaseTrack::Release()
{
    if (m_released) return;
    m_released = true;
    for (int32_t i = 0; i < curveCount; ++i)
        CAnimCurveManager::RemoveCurve(curves[i]);
    HashMap<int32_t, CSequenceBaseTrack*>& registry = TrackRegistry();
    const auto* entry = registry.Find(id);
    // Removes the entry only while it still names this track.
    if (entry != nullptr && entry->value == this) registry.Remove(id);
}

// Marks the track's own curves, its parent and children, and every later sibling, not just the
// next one. It also marks the effective store, which is the store at the end of the link chain,
// and the link target.
bool CSequenceBaseTrack::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    for (int32_t i = 0; i < curveCount; ++i)
        if (curves[i] != nullptr) GC_PushMark(curves[i], false);
    if (parent != nullptr) GC_PushMark(parent, false);
    for (CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next)
        GC_PushMark(t, false);
    for (CSequenceBaseTrack* t = next; t != nullptr; t = t->next)
        GC_PushMark(t, false);
    if (CKeyFrameStore* store = EffectiveStore()) GC_PushMark(store, false);
    if (CSequenceBaseTrack* target = ResolveLink()) GC_PushMark(target, false);
    return true;
}

void CSequenceBaseTrack::Free(bool keepMap)
{
    // Runs before deletion so the curve manager and registry no longer hold this track once its
    // memory is gone.
    Release();
    FreeAndDelete(keepMap, nullptr);
}

// The sweep took the track out of the registry on the main thread
// (ClearWeakRefs) before handing it here.
void CSequenceBaseTrack::FreeDeferred(bool keepMap, GCHandBackRecord* record)
{
    Release();
    FreeAndDelete(keepMap, record);
}

void CSequenceBaseTrack::ClearWeakRefs()
{
    Release();
    VTObjectBase::ClearWeakRefs();
}

void CSequenceBaseTrack::BuildStructView()
{
    const SequenceViewRows view = SequenceView_TrackRows(TrackView::Plain);
    // Every track built through the base class (groups, clip-mask parts and keyed types) shares
    // the plain prototype slot.
    InitStructView(&s_state.trackPrototype, "SequenceTrack", "SequenceTrackPrototype", view.rows, view.count);
}

CKeyFrameStore** CSequenceBaseTrack::GetKeyframeStoreAddress()
{
    // Types 8 to 11 (clip mask, its mask and subject parts, and group) have no store. Every other
    // type, including real and colour tracks, answers with the field.
    return type >= TRACK_CLIPMASK && type <= TRACK_GROUP ? nullptr : &keyframeStore;
}

CKeyFrameStore* CSequenceBaseTrack::GetKeyframeStore()
{
    return type >= TRACK_CLIPMASK && type <= TRACK_GROUP ? nullptr : keyframeStore;
}

void CSequenceBaseTrack::UpdateSubType()
{
    // Cleared first, so renaming to an unknown name or to null drops the old number.
    subType = 0;
    if (name == nullptr) return;
    for (const SubTypeName& row : kSubTypes) {
        if (EqualIgnoringCase(name, row.name)) {
            subType = row.subType;
            return;
        }
    }
}

int32_t CSequenceBaseTrack::GetNumKeyframes()
{
    // Goes through the link chain, so a linked track counts its target's keys.
    const CKeyFrameStore* store = EffectiveStore();
    return store != nullptr ? store->GetNumKeys() : 0;
}

// On the first lookup the found track is cached in the tag, with a write barrier because the tag
// now refers to it. An id missing from the registry gives null and is not cached, so later calls
// look it up again.
CSequenceBaseTrack* CSequenceBaseTrack::ResolveLink()
{
    auto* link = static_cast<TagLink*>(FindTag(TRACK_TAG_LINK));
    if (link == nullptr) return nullptr;
    if (link->targetTrack != nullptr) return link->targetTrack;
    const auto* entry = TrackRegistry().Find(link->targetTrackId);
    if (entry == nullptr) return nullptr;
    link->targetTrack = entry->value;
    GC_WriteBarrier(this, entry->value);
    return link->targetTrack;
}

// Stops before stepping onto any track already passed. A→B→A ends at B: at step 1 the target A
// equals `this`. A self-link A→A ends at A at once.
CSequenceBaseTrack* CSequenceBaseTrack::FollowLinks()
{
    CSequenceBaseTrack* track = this;
    for (int32_t steps = 0;; ++steps) {
        CSequenceBaseTrack* target = track->ResolveLink();
        if (target == nullptr) return track;
        // The tracks passed so far are this one and `steps` links after it;
        // walking them again needs no memory, and chains are short.
        CSequenceBaseTrack* passed = this;
        for (int32_t k = 0; k <= steps; ++k) {
            if (passed == target) return track;
            passed = passed->ResolveLink();
        }
        track = target;
    }
}

// Null when the chain ends at a clip mask or group, since those have no store.
CKeyFrameStore* CSequenceBaseTrack::EffectiveStore() { return EndOfLinkChain()->GetKeyframeStore(); }

TrackTag* CSequenceBaseTrack::FindTagIn(int32_t kind) const
{
    // Reached only through FindTag, which has already checked that tags is not null.
    const auto* entry = tags->Find(kind);
    return entry != nullptr ? entry->value : nullptr;
}

void CSequenceBaseTrack::AddTag(TrackTag* tag)
{
    if (tag == nullptr) return;
    // The map is made on the first non-null tag and carries DeleteTag as its deleter.
    if (tags == nullptr) tags = new TrackTagMap(8, DeleteTag);
    tags->Insert(tag->kind, tag);
}

void CSequenceBaseTrack::RemoveTag(int32_t kind)
{
    if (tags != nullptr) tags->Remove(kind);
}

void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve)
{
    if (curve == nullptr) return;
    // When the array cannot grow, the curve is not added and no barrier is issued.
    if (!Sequence_RoomForOneMore(curves, curveCount, curveCapacity)) return;
    curves[curveCount++] = curve;
    GC_WriteBarrier(this, curve);
}

CAnimCurve* CSequenceBaseTrack::FindOwnedCurve(int32_t curveId) const
{
    for (int32_t i = 0; i < curveCount; ++i)
        if (curves[i] != nullptr && curves[i]->id == curveId) return curves[i];
    return nullptr;
}

// ---------------------------------------------------------------- clip masks

CSequenceClipMaskTrack::CSequenceClipMaskTrack() : CSequenceBaseTrack(TRACK_CLIPMASK) { BuildStructView(); }

bool CSequenceClipMaskTrack::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!CSequenceBaseTrack::Mark(bitmap, bitmapSize)) return false;
    // Mask and subject are marked only while the track has no resolvable link.
    if (ResolveLink() == nullptr) {
        if (mask != nullptr) GC_PushMark(mask, false);
        if (subject != nullptr) GC_PushMark(subject, false);
    }
    return true;
}

void CSequenceClipMaskTrack::BuildStructView()
{
    const SequenceViewRows view = SequenceView_TrackRows(TrackView::ClipMask);
    InitStructView(&s_state.clipMaskPrototype, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", view.rows, view.count);
}

// ---------------------------------------------------------------- parameter tracks

CSequenceParameterTrack::CSequenceParameterTrack(int32_t trackType, TrackKeyClass keyClass)
    : CSequenceBaseTrack(trackType)
{
    // The barrier is needed because the track now refers to a freshly made store.
    keyframeStore = new CKeyFrameStore(keyClass);
    GC_WriteBarrier(this, keyframeStore);
}

CSequenceParameterTrack::~CSequenceParameterTrack()
{
    // Only the point arrays and the row array are freed here. The base destructor then frees the
    // name, curves and tags.
    for (int32_t i = 0; i < rowCount; ++i)
        MemoryManager::Free(rows[i].points);
    MemoryManager::Free(rows);
}

bool CSequenceParameterTrack::CheckKeyframesChanged(int32_t stamp)
{
    return keyframeStore != nullptr && keyframeStore->CheckChanged(stamp);
}

int32_t CSequenceParameterTrack::GetKeyframesStamp() const
{
    return keyframeStore != nullptr ? keyframeStore->changeStamp : -1;
}

bool CSequenceParameterTrack::Usable()
{
    // Checks the track's own store, not the effective one, so a linked parameter track with an
    // empty store of its own is unusable.
    return FindTag(TRACK_TAG_DISABLE) == nullptr && keyframeStore != nullptr && keyframeStore->count > 0;
}

bool CSequenceParameterTrack::EnsureRows(int32_t count)
{
    if (count <= rowCount) return true;
    // The size is computed in 64 bits so a large count cannot overflow int. If ReAlloc fails, the
    // old rows stay in place and false is returned.
    void* block = MemoryManager::ReAlloc(rows, sizeof(TrackCacheRow) * uint64_t(count), __FILE__, __LINE__);
    if (block == nullptr) return false;
    rows = static_cast<TrackCacheRow*>(block);
    for (int32_t i = rowCount; i < count; ++i)
        rows[i] = {-1, 0, nullptr};
    rowCount = count;
    return true;
}

TrackCachePoint* CSequenceParameterTrack::AddCachePoint(int32_t row)
{
    if (row < 0 || row >= rowCount) return nullptr;
    TrackCacheRow& r = rows[row];
    // The first point turns a never-built row (-1) into a built one.
    if (r.count < 0) r.count = 0;
    if (!Sequence_RoomForOneMore(r.points, r.count, r.capacity)) {
        g_DebugConsole->Output("Sequence track cache of %lld points cannot be allocated\n",
                               static_cast<long long>(r.capacity) * 2);
        return nullptr;
    }
    TrackCachePoint* point = &r.points[r.count++];
    point->frame = 0.0f;
    point->value = 0.0f;
    return point;
}

bool CSequenceParameterTrack::EvaluateRow(int32_t row, float position, float sequenceLength, float* out)
{
    if (out == nullptr || row < 0) return false;
    // A row beyond the cache, or one with no points, is always rebuilt, so a row that builds to
    // nothing is rebuilt on every call. Other rows ask the store only once per advance of the
    // global change counter.
    bool rebuild = row >= rowCount || rows[row].count <= 0;
    if (!rebuild && lastCheckedStamp < g_SequenceBaseState.changeCounter) {
        rebuild = CheckKeyframesChanged(changeStamp);
        lastCheckedStamp = g_SequenceBaseState.changeCounter;
    }
    if (rebuild) {
        const int32_t built = rowCount;
        const int32_t bound = row + 1 > built ? row + 1 : built;
        // Rebuilds all new rows up to the requested one, plus every old row already built, so the
        // rows stay consistent with one store stamp. Old rows still at -1 are skipped.
        for (int32_t i = 0; i < bound; ++i)
            if (i >= built || rows[i].count != -1) EvaluateCurve(i, sequenceLength);
        const int32_t stamp = GetKeyframesStamp();
        // changeStamp is raised to the store's stamp so the next CheckKeyframesChanged compares
        // against the keys just cached.
        if (stamp > changeStamp) changeStamp = stamp;
    }
    if (row >= rowCount) return false;
    const int32_t n = rows[row].count;
    if (n <= 0) return false;
    const TrackCachePoint* p = rows[row].points;
    if (position < p[0].frame) {
        *out = p[0].value;
        return true;
    }
    if (position > p[n - 1].frame) {
        *out = p[n - 1].value;
        return true;
    }
    // Finds the last point whose frame is at most the position. With frames 0, 10, 20 and position
    // 15: mid starts at 1 and lo becomes 1; mid becomes 2, which is past 15, so hi becomes 2; mid
    // returns to 1 and the loop ends at index 1. The search needs the points in ascending frame
    // order, and they arrive in store order.
    int32_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (p[mid].frame <= position)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    if (interpolation != 0 && mid < n - 1) {
        const float span = p[mid + 1].frame - p[mid].frame;
        // Linear interpolation in that example gives h = 0.5, halfway between the values at 10 and
        // 20. Equal frames give h = 0, which takes the first value.
        const float h = span > 0.0f ? (position - p[mid].frame) / span : 0.0f;
        *out = (1.0f - h) * p[mid].value + h * p[mid + 1].value;
    } else {
        *out = p[mid].value;
    }
    return true;
}

void CSequenceParameterTrack::BuildRow(int32_t row, float sequenceLength, bool colour)
{
    // A stretched last key runs to one frame past the sequence length.
    const float x = sequenceLength + 1.0f;
    if (row < 0 || !EnsureRows(row + 1)) return;
    rows[row].count = 0;
    const CKeyFrameStore* store = keyframeStore;
    if (store == nullptr) return;
    for (int32_t i = 0; i < store->count; ++i) {
        const Keyframe* keyframe = store->keys[i];
        const bool last = i + 1 == store->count;
        const float nextFrame = last ? 0.0f : store->keys[i + 1]->frame;
        // The key of the row; the first key stands in for a missing one (a
        // real key only when it runs along a curve). Game code can file keys
        // of any class: one of another class adds nothing.
        CTrackKeyBase* key = keyframe->Channel(row);
        bool standIn = false;
        if (key == nullptr) {
            key = keyframe->FirstChannel();
            standIn = true;
        }
        if (key == nullptr) continue;
        CRealTrackKey* realKey = colour ? nullptr : key->As<CRealTrackKey>();
        CColorTrackKey* colourKey = colour ? key->As<CColorTrackKey>() : nullptr;
        if (realKey == nullptr && colourKey == nullptr) continue;
        const bool hasCurve = realKey != nullptr ? realKey->HasCurve() : colourKey->HasCurve();
        if (standIn && realKey != nullptr && !hasCurve) continue;

        if (hasCurve) {
            float span = keyframe->length;
            if (keyframe->stretch) {
                if (last) {
                    // A stretched key's span runs to the next key when that key is later, or to x
                    // for the last key; otherwise the key's own length is kept.
                    if (x <= 0.0f) continue;
                    span = x - keyframe->frame;
                } else if (nextFrame > keyframe->frame) {
                    span = nextFrame - keyframe->frame;
                }
            }
            span = std::trunc(span);
            CAnimCurve* curve = realKey != nullptr ? realKey->Curve() : colourKey->Curve();
            if (curve == nullptr) {
                g_DebugConsole->Output("Could not find anim curve.\n");
                continue;
            }
            if (curve->channelCount == 0) continue;
            // A curve with fewer channels than the row number supplies its last channel. Colour
            // samples are scaled by 1/255.
            const int32_t channel = row < curve->channelCount ? row : curve->channelCount - 1;
            curve->AppendChannelSamples(this, channel, row, keyframe->frame, span, colour ? 1.0f / 255.0f : 1.0f);
            continue;
        }

        float value;
        if (realKey != nullptr) {
            value = realKey->value;
        } else {
            // Row 0 alpha, then red, green, blue.
            static const int kShift[] = {24, 0, 8, 16};
            // With the colour 0x80FF0000, row 0 (alpha) gives 0x80/255 and row 3 (blue, bits
            // 16-23) gives 1.0. Rows past 3 give 0.
            value = row < 4 ? static_cast<float>((colourKey->colour >> kShift[row]) & 0xFFu) / 255.0f : 0.0f;
        }
        const float end = colour ? 1.0f : 0.0f;  // colour spans end a frame early
        auto add = [&](float frame) {
            if (TrackCachePoint* p = AddCachePoint(row)) *p = {frame, value};
        };
        add(keyframe->frame);
        if (!keyframe->stretch) {
            // A constant key adds a start point and an end point. For a key at frame 10 with
            // length 5, a colour track gets points at 10 and 14 and a real track gets 10 and 15. A
            // length of 1 or less adds only the start point.
            if (keyframe->length > 1.0f) add(keyframe->frame + keyframe->length - end);
        } else if (!last) {
            if (nextFrame > keyframe->frame + 1.0f) add(nextFrame - end);
        } else if (x - keyframe->frame > 1.0f) {
            add(x);
        }
    }
}

CSequenceRealTrack::CSequenceRealTrack() : CSequenceParameterTrack(TRACK_REAL, KEY_REAL) { BuildStructView(); }

void CSequenceRealTrack::BuildStructView()
{
    const SequenceViewRows view = SequenceView_TrackRows(TrackView::Real);
    InitStructView(&s_state.realPrototype, "SequenceRealTrack", "SequenceRealTrackPrototype", view.rows, view.count);
}

bool CSequenceRealTrack::Evaluate(int32_t row, float position, float sequenceLength, TrackValue* out)
{
    // Passes the caller's row straight through to the row cache.
    if (!Usable()) return false;
    float value;
    if (!EvaluateRow(row, position, sequenceLength, &value)) return false;
    out->real = value;
    return true;
}

void CSequenceRealTrack::EvaluateCurve(int32_t row, float sequenceLength) { BuildRow(row, sequenceLength, false); }

CSequenceColorTrack::CSequenceColorTrack() : CSequenceParameterTrack(TRACK_COLOUR, KEY_COLOUR) { BuildStructView(); }

void CSequenceColorTrack::BuildStructView()
{
    const SequenceViewRows view = SequenceView_TrackRows(TrackView::Colour);
    InitStructView(&s_state.colourPrototype, "SequenceColourTrack", "SequenceColourPrototype", view.rows, view.count);
}

bool CSequenceColorTrack::Evaluate(int32_t, float position, float sequenceLength, TrackValue* out)
{
    if (!Usable()) return false;
    float component[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // All four rows must give a value; otherwise out is left unchanged.
    for (int32_t row = 0; row < 4; ++row)
        if (!EvaluateRow(row, position, sequenceLength, &component[row])) return false;
    // Alpha 1.0, red 0.5, green 0 and blue 1.0 pack to 0xFFFF007F.
    out->colour = ColourComponent(component[0]) << 24 | ColourComponent(component[1]) |
        ColourComponent(component[2]) << 8 | ColourComponent(component[3]) << 16;
    return true;
}

void CSequenceColorTrack::EvaluateCurve(int32_t row, float sequenceLength) { BuildRow(row, sequenceLength, true); }

// ---------------------------------------------------------------- construction

CSequenceBaseTrack* Track_Create(int32_t type)
{
    // Real, colour and clip-mask tracks build their own script class in their constructors. Mask,
    // subject and group are bare base tracks without a store.
    switch (type) {
    case TRACK_REAL: return new CSequenceRealTrack();
    case TRACK_COLOUR: return new CSequenceColorTrack();
    case TRACK_CLIPMASK: return new CSequenceClipMaskTrack();
    case TRACK_CLIPMASK_MASK:
    case TRACK_CLIPMASK_SUBJECT:
    case TRACK_GROUP: {
        auto* track = new CSequenceBaseTrack(type);
        track->BuildStructView();
        return track;
    }
    default: break;
    }
    // An unknown type returns null before any track is made, so it uses up no id.
    const TrackKeyClass keyClass = KeyClassOfType(type);
    if (keyClass == KEY_CLASS_COUNT) return nullptr;
    auto* track = new CSequenceBaseTrack(type);
    track->keyframeStore = new CKeyFrameStore(keyClass);
    GC_WriteBarrier(track, track->keyframeStore);
    track->BuildStructView();
    return track;
}

void Track_WriteState(StateFields& out)
{
    // Writes the whole shared state, including the id counter and the registry pointer.
    out.Add("", s_state);
}
