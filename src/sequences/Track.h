// Tracks: a sequence is a tree of tracks. A track has a type saying what it
// animates, a name, flags, sub-tracks and, for most types, a keyframe store.
// Sub-tracks named after a parameter ("position", "rotation", "gain", ...)
// are parameter tracks: real or colour tracks whose value at a head position
// comes from their keyframes, as constants or along animation curves, cached
// per component row as (frame, value) points.
//
// Every track has an id, never reused, and is found by it in TrackRegistry
// until the collector frees it. A track may link to another (TagLink) and
// then reads its keyframes from the last track of its link chain.
#pragma once
#include "core/HashMap.h"
#include "sequences/Keyframe.h"
#include "sequences/SequenceBase.h"

#include <cstdint>

class CAnimCurve;
class CSequenceBaseTrack;

enum SequenceTrackType : int32_t {
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIPMASK = 8,
    TRACK_CLIPMASK_MASK = 9,
    TRACK_CLIPMASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    TRACK_TEXT = 17,
};

// ---------------------------------------------------------------- tags

enum TrackTagKind : int32_t {
    TRACK_TAG_LINK = 0,
    TRACK_TAG_INVISIBLE = 1,
    TRACK_TAG_DISABLE = 2,
};

// Plain objects owned by their track's tag map, at most one of each kind.
class TrackTag {
public:
    explicit TrackTag(int32_t kind) : kind(kind) {}
    virtual ~TrackTag() = default;
    TrackTag(const TrackTag&) = delete;
    TrackTag& operator=(const TrackTag&) = delete;
    const int32_t kind;
};

// The track takes its keyframes from the track with the target id.
class TagLink : public TrackTag {
public:
    explicit TagLink(int32_t targetTrackId) : TrackTag(TRACK_TAG_LINK), targetTrackId(targetTrackId) {}
    ~TagLink() override { targetTrack = nullptr; }
    int32_t targetTrackId;
    CSequenceBaseTrack* targetTrack = nullptr;  // null until the link is first resolved
};

// The track is not drawn.
class TagInvisible : public TrackTag {
public:
    TagInvisible() : TrackTag(TRACK_TAG_INVISIBLE) {}
};

// The track is not evaluated.
class TagDisable : public TrackTag {
public:
    TagDisable() : TrackTag(TRACK_TAG_DISABLE) {}
};

using TrackTagMap = HashMap<int32_t, TrackTag*>;

// ---------------------------------------------------------------- tracks

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    int32_t id = 0;
    int32_t type = 0;
    char* name = nullptr;
    int32_t subType = 0;  // parameter number, from the name
    int32_t traits = 0;
    bool applyOnce = false;
    int32_t curveCount = 0;
    int32_t curveCapacity = 0;
    CAnimCurve** curves = nullptr;  // the track's own curves, also in the curve table
    CSequenceBaseTrack* parent = nullptr;
    CSequenceBaseTrack* firstTrack = nullptr;  // sub-tracks, through their next and previous
    CSequenceBaseTrack* lastTrack = nullptr;
    TrackTagMap* tags = nullptr;  // null until the first tag
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* previous = nullptr;
    CKeyFrameStore* keyframeStore = nullptr;  // null for clip masks and groups

    ~CSequenceBaseTrack() override;
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_SEQUENCE_TRACK;
    }

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    // Each of the three first gives the track's curves back to the collector
    // and leaves the registry.
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;
    void ClearWeakRefs() override;

    // Gives the track the script class of its type.
    virtual void BuildStructView();
    virtual CKeyFrameStore** GetKeyframeStoreAddress();
    virtual CKeyFrameStore* GetKeyframeStore();

    // subType from the name: the parameter of that name in any letter case, else 0.
    void UpdateSubType();
    // The number of keyframes of the effective store; 0 without one.
    int32_t GetNumKeyframes();
    // The track the link tag names (cached in the tag once found), or null.
    CSequenceBaseTrack* ResolveLink();
    // The last track of the link chain (this track when it links nowhere); a
    // chain that comes back to a track it passed ends before the repeat.
    // Evaluation asks this of every track every step: a track without tags
    // answers at once.
    CSequenceBaseTrack* EndOfLinkChain() { return tags == nullptr ? this : FollowLinks(); }
    // The store this track reads its keyframes from: that of the last track
    // of its link chain.
    CKeyFrameStore* EffectiveStore();

    TrackTag* FindTag(int32_t kind) const { return tags == nullptr ? nullptr : FindTagIn(kind); }
    // Puts the tag in (replacing and deleting one of its kind).
    void AddTag(TrackTag* tag);
    void RemoveTag(int32_t kind);
    // Appends one of the track's own curves (with the barrier).
    void AddOwnedCurve(CAnimCurve* curve);
    // The track's own curve with that id (the curve table slot), or null.
    CAnimCurve* FindOwnedCurve(int32_t curveId) const;

    // Id from the counter, entered in the registry; no store (Track_Create
    // gives keyed types theirs).
    explicit CSequenceBaseTrack(int32_t type);

private:
    CSequenceBaseTrack* FollowLinks();
    TrackTag* FindTagIn(int32_t kind) const;
    void Release();
    bool m_released = false;
};

class CSequenceClipMaskTrack : public CSequenceBaseTrack {
public:
    CSequenceBaseTrack* mask = nullptr;
    CSequenceBaseTrack* subject = nullptr;

    CSequenceClipMaskTrack();
    static bool IsA(const VTObjectBase* object)
    {
        return CSequenceBaseTrack::IsA(object) && static_cast<const CSequenceBaseTrack*>(object)->type == TRACK_CLIPMASK;
    }
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void BuildStructView() override;
};

// One point of a parameter track's cache.
struct TrackCachePoint {
    float frame;
    float value;
};

struct TrackCacheRow {
    int32_t count;  // -1: never built
    int32_t capacity;
    TrackCachePoint* points;
};

// What a parameter track evaluates to.
union TrackValue {
    float real;
    uint32_t colour;  // alpha in bits 24-31, red 0-7, green 8-15, blue 16-23
};

class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    int32_t interpolation = 0;  // 0 step, 1 linear
    int32_t rowCount = 0;
    TrackCacheRow* rows = nullptr;

    ~CSequenceParameterTrack() override;
    static bool IsA(const VTObjectBase* object)
    {
        if (!CSequenceBaseTrack::IsA(object)) return false;
        const int32_t type = static_cast<const CSequenceBaseTrack*>(object)->type;
        return type == TRACK_REAL || type == TRACK_COLOUR;
    }

    // The value at a head position; false, out untouched, for a disabled
    // track or one without keyframes.
    virtual bool Evaluate(int32_t row, float position, float sequenceLength, TrackValue* out) = 0;
    // Rebuilds one row of the point cache from the keyframes.
    virtual void EvaluateCurve(int32_t row, float sequenceLength) = 0;
    // Whether the own store changed after the stamp (false without one).
    bool CheckKeyframesChanged(int32_t stamp);
    // The own store's stamp; -1 without one.
    int32_t GetKeyframesStamp() const;
    // The value of one cache row at a position, the rows rebuilt first when
    // the keyframes changed; false when the row holds no point.
    bool EvaluateRow(int32_t row, float position, float sequenceLength, float* out);
    // A new (0, 0) point at the end of the row, or null when the row cannot grow.
    TrackCachePoint* AddCachePoint(int32_t row);

protected:
    CSequenceParameterTrack(int32_t type, TrackKeyClass keyClass);
    // Both kinds of parameter build their rows alike; a colour row is one
    // component of the key's colour, and its constant spans end a frame early.
    void BuildRow(int32_t row, float sequenceLength, bool colour);
    bool Usable();

private:
    bool EnsureRows(int32_t count);
};

class CSequenceRealTrack : public CSequenceParameterTrack {
public:
    CSequenceRealTrack();
    void BuildStructView() override;
    bool Evaluate(int32_t row, float position, float sequenceLength, TrackValue* out) override;
    void EvaluateCurve(int32_t row, float sequenceLength) override;
};

class CSequenceColorTrack : public CSequenceParameterTrack {
public:
    CSequenceColorTrack();
    void BuildStructView() override;
    // Rows 0 to 3 are alpha, red, green and blue.
    bool Evaluate(int32_t row, float position, float sequenceLength, TrackValue* out) override;
    void EvaluateCurve(int32_t row, float sequenceLength) override;
};

// A new track of the type, with its store and script class; null for a type
// that has no track class.
CSequenceBaseTrack* Track_Create(int32_t type);

// Every live track by id; made once, never cleared.
HashMap<int32_t, CSequenceBaseTrack*>& TrackRegistry();
// The id the next track gets; never reset.
int32_t Track_NextId();
