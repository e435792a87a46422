// Animation curves: a curve maps a position between 0 and 1 to a value, per
// named channel. A channel has an interpolation type (linear, Catmull-Rom,
// Bezier), a sampling density ("iterations") and ordered points; it never
// interpolates its points directly but keeps a sample cache, a polyline built
// from the points by its type, and evaluation is a binary search and a
// linear interpolation in it. The cache is rebuilt only after the channel or
// one of its points changed (the change stamps of SequenceBase.h).
//
// Curves come from the game data ("ACRV", and records embedded in sequence
// tracks and keys) or from game code. The curve table (CAnimCurveManager)
// gives curves their ids; a curve in the table is a collector root.
#pragma once
#include "sequences/SequenceBase.h"

#include <cstdint>

class ChunkReader;
class CSequenceParameterTrack;

struct AnimCurveSample {
    float x;
    float y;
};

enum AnimCurveType : int32_t {
    ANIMCURVE_LINEAR = 0,  // and every value without a type of its own
    ANIMCURVE_CATMULL_ROM = 1,
    ANIMCURVE_BEZIER = 2,
};

// A point; the handles are offsets from the point, read from the game data
// only (points made by game code have zero handles).
class CCurvePoint : public CSequenceBaseClass {
public:
    float posx = 0.0f;
    float value = 0.0f;
    float inHandleX = 0.0f;
    float inHandleY = 0.0f;
    float outHandleX = 0.0f;
    float outHandleY = 0.0f;

    // Struct class "CurvePoint".
    CCurvePoint();
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_CURVE_POINT;
    }
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    char* name = nullptr;  // owned, may be null
    int32_t type = ANIMCURVE_LINEAR;
    int32_t iterations = 16;  // samples per segment (Catmull-Rom), half of them (Bezier)
    int32_t pointCount = 0;
    CCurvePoint** points = nullptr;  // owned array; the points are never null
    int32_t sampleCount = 0;         // 0: the cache must be built before use
    int32_t sampleCapacity = 0;
    AnimCurveSample* samples = nullptr;

    // Struct class "AnimationCurveChannel": linear, 16 iterations, no points.
    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_ANIMCURVE_CHANNEL;
    }

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    // Rebuilds the cache when a point changed after the channel's stamp.
    void Update() override;

    // The value at x (clamped to 0..1). A cache of one sample answers that
    // sample's value, an empty one 0.
    float Evaluate(float x);
    // True when the cache is empty or a point changed after the channel's
    // stamp; asks the points at most once per counter value.
    bool IsCacheStale();
    // Samples the points by the channel's type; the channel's stamp becomes
    // the largest of its own and its points'.
    void RebuildCache();
    // A new zeroed sample appended to the cache, or null when it cannot grow.
    AnimCurveSample* AddCacheSample();
    // Empties the cache and releases its samples.
    void EmptyCache();
    // Replaces the point array by these points (not checked), with barriers.
    void SetPoints(CCurvePoint* const* list, int32_t count);

private:
    bool ReserveSamples(int64_t count);
    void BuildLinearCache();
    void BuildCatmullRomCache();
    void BuildBezierCache();
};

class CAnimCurve : public CSequenceBaseClass {
public:
    int32_t id = -1;       // slot in the curve table; -1 outside it
    char* name = nullptr;  // owned, may be null
    int32_t channelCount = 0;
    CAnimCurveChannel** channels = nullptr;  // owned array; the channels are never null
    bool createdInIDE = false;               // read from "ACRV": animcurve_destroy refuses it

    // Struct class "AnimationCurve": no name, no channels, outside the table.
    CAnimCurve();
    ~CAnimCurve() override;
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_ANIMCURVE;
    }

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    // Both leave the curve table first when the curve still holds a slot.
    void Free(bool keepMap) override;
    void ClearWeakRefs() override;
    void Update() override;

    // Replaces the channel array by these channels (not checked), with barriers.
    void SetChannels(CAnimCurveChannel* const* list, int32_t count);
    // Lays channel c's samples over a keyframe: each sample (x, y) adds the
    // point (xScale * x + offset, yScale * y) to row `row` of the track's
    // point cache. The caller passes a valid channel index.
    void AppendChannelSamples(CSequenceParameterTrack* track, int32_t c, int32_t row, float offset, float xScale,
                              float yScale);
};

// The curve table, one per process: slot i holds the curve whose id is i.
class CAnimCurveManager {
public:
    // A new empty curve in the first free slot (the table doubles when full),
    // made a collector root; null when no slot can be had.
    static CAnimCurve* CreateCurve();
    static CAnimCurve* GetCurve(int32_t index);
    static bool CurveExists(int32_t index) { return GetCurve(index) != nullptr; }
    static const char* GetCurveName(int32_t index);
    // The id of the first curve whose name equals the text byte for byte; -1.
    static int32_t FindCurveIndex(const char* name);
    static bool ContainsCurve(const CAnimCurve* curve);
    // Frees the curve's slot and lets the collector have it; nothing for a
    // curve outside the table.
    static void RemoveCurve(CAnimCurve* curve);
    // Takes every curve out and frees the slot array (shutdown, and before a
    // game data load).
    static void RemoveAll();
    static int32_t Count();
    static int32_t Capacity();
};

// The asset lookups of animation curves (asset kind 12) under the names the
// asset module uses.
int32_t AnimCurve_Find(const char* name);
bool AnimCurve_Exists(int32_t index);
const char* AnimCurve_GetName(int32_t index);

// How many sample caches have been built since the process started.
int64_t AnimCurve_CacheBuildCount();

// The "ACRV" chunk: every curve record, checked against the file, into the
// (empty) curve table with ids in record order. A damaged chunk fails the
// reader, naming the chunk, and leaves no curve of it behind.
bool AnimCurve_Load(ChunkReader& chunk);
// One embedded curve record at a file offset, which is moved just past it;
// with `registerCurve` the curve joins the curve table. Null, with the reader
// failed, for a damaged record.
CAnimCurve* AnimCurve_LoadEmbedded(ChunkReader& chunk, uint64_t& fileOffset, bool registerCurve);
// Empties the curve table (the reset of the "ACRV" chunk).
void AnimCurve_Reset();
