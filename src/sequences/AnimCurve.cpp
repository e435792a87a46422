/*
 * Keeps animation curves, their channels and their points as script-visible struct objects, and
 * turns each channel's points into a cache of sampled (x, y) pairs that Evaluate interpolates.
 * Writes through the property rows mark objects changed and empty or rebuild caches. Evaluate and
 * AppendChannelSamples rebuild a channel's cache when IsCacheStale finds a changed point, building
 * it by the channel's type: Catmull-Rom, Bezier, or linear for any other type. Curves live in a
 * shared slot table whose index is the curve's id, each one a collector root while it is listed;
 * channels and points are reached through the Mark methods.
 */
#include "sequences/AnimCurve.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/RuntimeError.h"
#include "sequences/SequenceProperty.h"
#include "sequences/Track.h"

#include <cmath>
#include <cstring>

namespace {

struct AnimCurveState {
    // Shared prototypes of the three struct views, filled through InitStructView by the
    // constructors.
    VTObjectBase* curvePrototype = nullptr;
    VTObjectBase* channelPrototype = nullptr;
    VTObjectBase* pointPrototype = nullptr;
    // The curve table.
    int32_t count = 0;
    int32_t capacity = 0;
    // Slot i holds the curve whose id is i, or null when the slot is free.
    CAnimCurve** slots = nullptr;
    // Scratch pairs of every Catmull-Rom build: grows, never shrinks.
    AnimCurveSample* scratch = nullptr;
    int64_t scratchCapacity = 0;
    // Counts RebuildCache calls; AnimCurve_CacheBuildCount returns it.
    int64_t cacheBuilds = 0;
};
AnimCurveState s_state;
KILN_STATE_TYPE(AnimCurveState, curvePrototype, channelPrototype, pointPrototype, count, capacity, slots, scratch, scratchCapacity, cacheBuilds)

constexpr float kFloatMax = 3.4028235e38f;

// Replaces an owned reference array by a copy of the list, each reference
// recorded with a barrier from its holder.
template <typename T>
void ReplaceReferences(VTObjectBase* holder, T**& array, int32_t& count, T* const* list, int32_t n)
{
    // On a failed allocation the old array and count stay as they were.
    T** copy = nullptr;
    if (n > 0) {
        copy = static_cast<T**>(MemoryManager::Alloc(sizeof(T*) * uint64_t(n), __FILE__, __LINE__, true));
        if (copy == nullptr) return;
        for (int32_t i = 0; i < n; ++i) {
            copy[i] = list[i];
            GC_WriteBarrier(holder, list[i]);
        }
    }
    // Only the old pointer array is freed; the objects it listed are not.
    MemoryManager::Free(array);
    array = copy;
    count = n;
}

// A list property given a whole array: every element must be an object of
// `kind`; the references go to `take`.
template <typename T, typename Take>
void SetListFromArray(const RValue* value, int64_t index, const char* property, int32_t kind, const char* what,
                      Take take)
{
    // Only a whole array can be written; an index is refused before anything changes.
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the %s property", property);
        return;
    }
    char invalid[64];
    std::snprintf(invalid, sizeof(invalid), "Invalid array passed to %s property", property);
    RefDynamicArrayOfRValue* array = seqprop::ArrayToTake(value, invalid);
    if (array == nullptr) return;
    // Every entry is checked before any change, so one bad entry leaves the list as it was.
    for (int32_t i = 0; i < array->length; ++i) {
        if (seqprop::ElementOfKind(array, i, kind) == nullptr) {
            RuntimeError("Entry %d in array passed to %s property is not %s", i, property, what);
            return;
        }
    }
    // The references are gathered into a temporary list that take copies from and that is freed
    // afterwards.
    T** list = array->length > 0
        ? static_cast<T**>(MemoryManager::Alloc(sizeof(T*) * uint64_t(array->length), __FILE__, __LINE__, false))
        : nullptr;
    if (array->length > 0 && list == nullptr) return;
    for (int32_t i = 0; i < array->length; ++i)
        list[i] = static_cast<T*>(array->items[i].obj);
    take(list, array->length);
    MemoryManager::Free(list);
}

// A list property read whole, or one entry of it.
template <typename T>
void GetList(RValue& result, T* const* list, int32_t count, int64_t index)
{
    // With no index the whole list is returned as an array; with one, a single entry after a range
    // check.
    if (index == ARRAY_INDEX_NONE) {
        ObjectList_ToArray(result, reinterpret_cast<VTObjectBase* const*>(list), count);
        return;
    }
    if (index < 0 || index >= count) {
        RuntimeError("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index), count);
        return;
    }
    Result_SetObject(result, list[index]);
}

// ---------------------------------------------------------------- views

void CurveNameWritten(CAnimCurve& curve)
{
    // The check runs against the curve's own stamp before the curve is marked changed.
    curve.CheckChanged(curve.changeStamp);
    curve.MarkChanged();
}

void ReadCurveChannels(CAnimCurve& curve, RValue& result, int64_t index)
{
    GetList(result, curve.channels, curve.channelCount, index);
}

void WriteCurveChannels(CAnimCurve& curve, const RValue* value, int64_t index)
{
    SetListFromArray<CAnimCurveChannel>(value, index, "channels", OBJECT_KIND_ANIMCURVE_CHANNEL,
                                        "an animation curve channel", [&](CAnimCurveChannel** list, int32_t n) {
                                            curve.SetChannels(list, n);
                                            curve.CheckChanged(curve.changeStamp);
                                            curve.MarkChanged();
                                        });
}

void ChannelNameWritten(CAnimCurveChannel& channel)
{
    // A renamed channel brings its cache up to date at once, if its points changed, before being
    // marked changed.
    if (channel.IsCacheStale()) channel.RebuildCache();
    channel.MarkChanged();
}

void ChannelShapeWritten(CAnimCurveChannel& channel)
{
    // Emptying the cache sets the sample count to 0, which IsCacheStale reports as stale, so the
    // next read rebuilds it with the new type or iterations.
    channel.EmptyCache();
    channel.MarkChanged();
}

void ReadChannelPoints(CAnimCurveChannel& channel, RValue& result, int64_t index)
{
    GetList(result, channel.points, channel.pointCount, index);
}

void WriteChannelPoints(CAnimCurveChannel& channel, const RValue* value, int64_t index)
{
    SetListFromArray<CCurvePoint>(value, index, "points", OBJECT_KIND_CURVE_POINT, "a point",
                                  [&](CCurvePoint** list, int32_t n) {
                                      channel.SetPoints(list, n);
                                      channel.EmptyCache();
                                      channel.MarkChanged();
                                  });
}

void PointWritten(CCurvePoint& point) { point.MarkChanged(); }

// Stores the value into the field through seqprop::Take, then runs the hook for that kind of
// object.
template <auto Field, void (*After)(typename seqprop::FieldOf<Field>::Class&)>
void WriteThen(typename seqprop::FieldOf<Field>::Class& object, const RValue* value)
{
    seqprop::Take(object.*Field, value);
    After(object);
}

// Builds a property row that reads the field directly and writes it through WriteThen, so every
// write is followed by After.
template <auto Field, void (*After)(typename seqprop::FieldOf<Field>::Class&)>
constexpr StructProperty RowThen(const char* name)
{
    using T = typename seqprop::FieldOf<Field>::Class;
    return seqprop::Row<T, seqprop::ReadField<Field>, WriteThen<Field, After>>(name);
}

const StructProperty kCurveRows[] = {
    RowThen<&CAnimCurve::name, CurveNameWritten>("name"),
    seqprop::ArrayRow<CAnimCurve, ReadCurveChannels, WriteCurveChannels>("channels"),
};

const StructProperty kChannelRows[] = {
    RowThen<&CAnimCurveChannel::name, ChannelNameWritten>("name"),
    RowThen<&CAnimCurveChannel::type, ChannelShapeWritten>("type"),
    RowThen<&CAnimCurveChannel::iterations, ChannelShapeWritten>("iterations"),
    seqprop::ArrayRow<CAnimCurveChannel, ReadChannelPoints, WriteChannelPoints>("points"),
};

const StructProperty kPointRows[] = {
    RowThen<&CCurvePoint::posx, PointWritten>("posx"),
    RowThen<&CCurvePoint::value, PointWritten>("value"),
};

}  // namespace

// ---------------------------------------------------------------- points

CCurvePoint::CCurvePoint()
{
    // All points share one prototype slot in the module state.
    objectKind = OBJECT_KIND_CURVE_POINT;
    InitStructView(&s_state.pointPrototype, "CurvePoint", "CurvePointPrototype", kPointRows);
}

// ---------------------------------------------------------------- channels

CAnimCurveChannel::CAnimCurveChannel()
{
    objectKind = OBJECT_KIND_ANIMCURVE_CHANNEL;
    InitStructView(&s_state.channelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype", kChannelRows);
}

// Frees the name, the pointer array and the sample cache; the points themselves are only reached
// through Mark.
CAnimCurveChannel::~CAnimCurveChannel()
{
    MemoryManager::Free(name);
    MemoryManager::Free(points);
    MemoryManager::Free(samples);
}

bool CAnimCurveChannel::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    for (int32_t i = 0; i < pointCount; ++i)
        if (points[i] != nullptr) GC_PushMark(points[i], false);
    return true;
}

void CAnimCurveChannel::Update()
{
    for (int32_t i = 0; i < pointCount; ++i) {
        // The first point found changed triggers a rebuild; the rest are not checked.
        if (points[i] != nullptr && points[i]->CheckChanged(changeStamp)) {
            RebuildCache();
            return;
        }
    }
}

void CAnimCurveChannel::SetPoints(CCurvePoint* const* list, int32_t count)
{
    ReplaceReferences(this, points, pointCount, list, count);
}

bool CAnimCurveChannel::IsCacheStale()
{
    // An empty cache is always stale.
    if (sampleCount == 0) return true;
    // Nothing changed since the last scan when the global change counter has not moved past the
    // recorded one, so the points are skipped.
    if (lastCheckedStamp >= g_SequenceBaseState.changeCounter) return false;
    bool stale = false;
    for (int32_t i = 0; i < pointCount && !stale; ++i)
        stale = points[i] != nullptr && points[i]->CheckChanged(changeStamp);
    // The counter is recorded after the scan, so later calls skip it until something else changes.
    lastCheckedStamp = g_SequenceBaseState.changeCounter;
    return stale;
}

float CAnimCurveChannel::Evaluate(float x)
{
    if (IsCacheStale()) RebuildCache();
    // The negated test sends NaN to 0 as well as negatives; x is then clamped to 1 from above.
    if (!(x > 0.0f)) x = 0.0f;  // NaN too
    if (x > 1.0f) x = 1.0f;
    const int32_t n = sampleCount;
    // A single sample is a constant; with no samples the value is 0.
    if (n < 2) return n == 1 ? samples[0].y : 0.0f;
    const AnimCurveSample* s = samples;
    // Binary search for the last sample whose x is not above x. For samples at 0, 0.5 and 1 and x
    // 0.75, mid starts at 1, lo becomes 1, and mid stays 1, so the pair 0.5 to 1 is used halfway.
    int32_t lo = 0, hi = n - 1, mid = hi / 2;
    while (mid != lo) {
        if (s[mid].x > x)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    const AnimCurveSample& a = s[mid];
    const AnimCurveSample& b = s[mid + 1];
    // Two samples with the same x return the first one's y instead of dividing by zero.
    if (a.x == b.x) return a.y;
    // An x before the first sample's x uses the first pair and extends its line.
    return ((x - a.x) / (b.x - a.x)) * (b.y - a.y) + a.y;
}

void CAnimCurveChannel::EmptyCache()
{
    MemoryManager::Free(samples);
    samples = nullptr;
    sampleCount = 0;
    sampleCapacity = 0;
}

bool CAnimCurveChannel::ReserveSamples(int64_t count)
{
    if (count <= sampleCapacity) return true;
    // Counts above INT32_MAX are refused without allocating, since the capacity is kept as int32.
    void* block = count <= INT32_MAX
        ? MemoryManager::ReAlloc(samples, sizeof(AnimCurveSample) * uint64_t(count), __FILE__, __LINE__, false)
        : nullptr;
    if (block == nullptr) {
        g_DebugConsole->Output("Animation curve channel cache of %lld samples cannot be allocated\n",
                               static_cast<long long>(count));
        return false;
    }
    samples = static_cast<AnimCurveSample*>(block);
    sampleCapacity = static_cast<int32_t>(count);
    return true;
}

AnimCurveSample* CAnimCurveChannel::AddCacheSample()
{
    if (sampleCount == sampleCapacity) {
        // Capacity doubles, from 0 to 1, 2, 4 and so on.
        const int64_t grown = sampleCapacity == 0 ? 1 : int64_t(sampleCapacity) * 2;
        if (!ReserveSamples(grown)) return nullptr;
    }
    AnimCurveSample* sample = &samples[sampleCount++];
    sample->x = 0.0f;
    sample->y = 0.0f;
    return sample;
}

void CAnimCurveChannel::RebuildCache()
{
    ++s_state.cacheBuilds;
    // The sample count is reset but the buffer is kept, so a rebuild reuses the memory.
    sampleCount = 0;
    switch (type) {
    case ANIMCURVE_CATMULL_ROM: BuildCatmullRomCache(); break;
    case ANIMCURVE_BEZIER: BuildBezierCache(); break;
    default: BuildLinearCache(); break;
    }
    // The channel's stamp rises to the newest point stamp seen in this build.
    for (int32_t i = 0; i < pointCount; ++i)
        if (points[i] != nullptr && points[i]->changeStamp > changeStamp) changeStamp = points[i]->changeStamp;
}

void CAnimCurveChannel::BuildLinearCache()
{
    // One sample per point, in the points' order.
    if (!ReserveSamples(pointCount)) return;
    for (int32_t i = 0; i < pointCount; ++i)
        samples[sampleCount++] = {points[i]->posx, points[i]->value};
}

namespace {

// The knot distance of two scratch pairs: the square root of their distance.
double KnotDistance(const AnimCurveSample& a, const AnimCurveSample& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    float q = dx * dx + dy * dy;
    // Coinciding points would make a knot interval zero and its divisions undefined; the floor
    // gives a distance of 0.1.
    if (q == 0.0f) q = 0.0001f;
    // For dx 3 and dy 4, q is 25, the distance 5 and the knot distance about 2.236.
    return std::pow(std::sqrt(static_cast<double>(q)), 0.5);
}

}  // namespace

// A centripetal Catmull-Rom spline (Barry-Goldman pyramid) through every
// point, the end points doubled as outer controls. The knots are measured on
// values normalised to a range of at most 1, so that large values do not
// flatten the parametrisation; the samples are scaled back.
void CAnimCurveChannel::BuildCatmullRomCache()
{
    const int32_t n = pointCount;
    if (n < 2) {
        g_DebugConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
        return;
    }
    const int64_t m = iterations;
    // Needs iterations samples for each of the n - 1 segments plus the final point; with
    // iterations below 1 only the final point is stored.
    if (!ReserveSamples((m >= 1 ? int64_t(n - 1) * m : 0) + 1)) return;
    // Scratch holds the n points plus one copy at each end.
    if (s_state.scratchCapacity < int64_t(n) + 2) {
        void* block = MemoryManager::ReAlloc(s_state.scratch, sizeof(AnimCurveSample) * (uint64_t(n) + 2), __FILE__,
                                             __LINE__, false);
        if (block == nullptr) {
            g_DebugConsole->Output("Animation curve channel cache of %lld samples cannot be allocated\n",
                                   static_cast<long long>(n) + 2);
            return;
        }
        s_state.scratch = static_cast<AnimCurveSample*>(block);
        s_state.scratchCapacity = int64_t(n) + 2;
    }
    float lo = kFloatMax, hi = -kFloatMax;
    for (int32_t i = 0; i < n; ++i) {
        if (points[i]->value < lo) lo = points[i]->value;
        if (points[i]->value > hi) hi = points[i]->value;
    }
    const float range = hi - lo;
    // For values from 10 to 50, the range and d are 40: a value of 30 becomes 0.5, and a sample y
    // of 0.5 becomes 0.5 * 40 + 10 = 30 again. A range of at most 1 is only shifted by lo.
    const float d = range > 1.0f ? range : 1.0f;
    const float inverse = 1.0f / d;
    AnimCurveSample* b = s_state.scratch;
    for (int32_t k = 1; k <= n; ++k)
        b[k] = {points[k - 1]->posx, (points[k - 1]->value - lo) * inverse};
    // The end points are copied outward, so segment s uses scratch entries s to s + 3 and also
    // covers the first and last segments.
    b[0] = b[1];
    b[n + 1] = b[n];

    for (int32_t s = 0; s + 2 <= n; ++s) {
        const AnimCurveSample q0 = b[s], q1 = b[s + 1], q2 = b[s + 2], q3 = b[s + 3];
        const double t1 = KnotDistance(q0, q1);
        const double t2 = t1 + KnotDistance(q1, q2);
        const double t3 = t2 + KnotDistance(q2, q3);
        if (m < 1) continue;
        // The samples go from t1 up to one step before t2, so the segment's end is left to the
        // next segment or to the final sample.
        const double step = (t2 - t1) / static_cast<double>(m);
        // Each stage of the pyramid is rounded to float as it is made.
        auto pyramid = [&](double t, float c0, float c1, float c2, float c3) {
            const float a1 = static_cast<float>(((t1 - t) / t1) * c0 + (t / t1) * c1);
            const float a2 = static_cast<float>(((t2 - t) / (t2 - t1)) * c1 + ((t - t1) / (t2 - t1)) * c2);
            const float a3 = static_cast<float>(((t3 - t) / (t3 - t2)) * c2 + ((t - t2) / (t3 - t2)) * c3);
            const float b1 = static_cast<float>(((t2 - t) / t2) * a1 + (t / t2) * a2);
            const float b2 = static_cast<float>(((t3 - t) / (t3 - t1)) * a2 + ((t - t1) / (t3 - t1)) * a3);
            return static_cast<float>(((t2 - t) / (t2 - t1)) * b1 + ((t - t1) / (t2 - t1)) * b2);
        };
        float previous = q1.x;
        for (int64_t j = 0; j < m; ++j) {
            const double t = t1 + static_cast<double>(j) * step;
            const float rx = pyramid(t, q0.x, q1.x, q2.x, q3.x);
            const float ry = pyramid(t, q0.y, q1.y, q2.y, q3.y);
            // Samples never go back, nor past the segment's end point.
            float x = rx > previous ? rx : previous;
            if (!(q2.x > x)) x = q2.x;
            previous = x;
            samples[sampleCount++] = {x, ry * d + lo};
        }
    }
    // The last point is added exactly, unnormalised.
    samples[sampleCount++] = {points[n - 1]->posx, points[n - 1]->value};
}

// Cubic Bezier segments between neighbours, the control points being the
// points' handles; x is not clamped, so handles reaching past a neighbour
// give samples out of order.
void CAnimCurveChannel::BuildBezierCache()
{
    const int32_t n = pointCount;
    if (n < 2) {
        g_DebugConsole->Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required");
        return;
    }
    // Twice the iterations per segment; the parameter step h is 1 / (2 * iterations), so t runs
    // from 0 up to just below 1.
    const int64_t perSegment = iterations >= 1 ? int64_t(iterations) * 2 : 0;
    if (!ReserveSamples(int64_t(n - 1) * perSegment + 1)) return;
    const float h = 1.0f / (2.0f * static_cast<float>(iterations));
    for (int32_t s = 1; s < n; ++s) {
        const CCurvePoint& p = *points[s - 1];
        const CCurvePoint& q = *points[s];
        // Handles are stored relative to their points, so the control points are point plus
        // handle.
        const float c1x = p.posx + p.outHandleX, c1y = p.value + p.outHandleY;
        const float c2x = q.posx + q.inHandleX, c2y = q.value + q.inHandleY;
        for (int64_t j = 0; j < perSegment; ++j) {
            const float t = static_cast<float>(j) * h;
            const float u = 1.0f - t;
            const float u2 = u * u, u3 = u2 * u, t2 = t * t, t3 = t2 * t;
            const float x = (((3.0f * c1x) * u2) * t + u3 * p.posx) + ((3.0f * c2x) * u) * t2 + t3 * q.posx;
            const float y = (((3.0f * c1y) * u2) * t + u3 * p.value) + ((3.0f * c2y) * u) * t2 + t3 * q.value;
            samples[sampleCount++] = {x, y};
        }
    }
    // Each segment stops before t = 1, so the final point is added here.
    samples[sampleCount++] = {points[n - 1]->posx, points[n - 1]->value};
}

// ---------------------------------------------------------------- curves

CAnimCurve::CAnimCurve()
{
    objectKind = OBJECT_KIND_ANIMCURVE;
    // All curves share one prototype slot in the module state.
    InitStructView(&s_state.curvePrototype, "AnimationCurve", "AnimationCurvePrototype", kCurveRows);
}

CAnimCurve::~CAnimCurve()
{
    // Frees the name and the pointer array; the channels are only reached through Mark.
    MemoryManager::Free(name);
    MemoryManager::Free(channels);
}

bool CAnimCurve::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    for (int32_t i = 0; i < channelCount; ++i)
        if (channels[i] != nullptr) GC_PushMark(channels[i], false);
    return true;
}

void CAnimCurve::Free(bool keepMap)
{
    // The curve leaves the table and stops being a root before it is freed.
    CAnimCurveManager::RemoveCurve(this);
    FreeAndDelete(keepMap, nullptr);
}

void CAnimCurve::ClearWeakRefs()
{
    // RemoveCurve does nothing for a curve not in the table, so reaching it from both here and
    // Free is harmless.
    CAnimCurveManager::RemoveCurve(this);
    VTObjectBase::ClearWeakRefs();
}

void CAnimCurve::Update()
{
    // The stamp from before the loop is used for every channel, so a stamp taken from one channel
    // does not hide the others.
    const int32_t since = changeStamp;
    for (int32_t i = 0; i < channelCount; ++i)
        TakeChildStamp(channels[i], since);
}

void CAnimCurve::SetChannels(CAnimCurveChannel* const* list, int32_t count)
{
    ReplaceReferences(this, channels, channelCount, list, count);
}

void CAnimCurve::AppendChannelSamples(CSequenceParameterTrack* track, int32_t c, int32_t row, float offset,
                                      float xScale, float yScale)
{
    CAnimCurveChannel* channel = channels[c];
    // The cache is brought up to date first, so the track gets the current samples.
    if (channel->IsCacheStale()) channel->RebuildCache();
    for (int32_t i = 0; i < channel->sampleCount; ++i) {
        TrackCachePoint* point = track->AddCachePoint(row);
        if (point == nullptr) return;
        // For example, a sample x of 0.5 with xScale 60 and offset 10 gives frame 40. Adding stops
        // at the first point the track cannot add.
        point->frame = xScale * channel->samples[i].x + offset;
        point->value = yScale * channel->samples[i].y;
    }
}

// ---------------------------------------------------------------- the table

CAnimCurve* CAnimCurveManager::CreateCurve()
{
    auto* curve = new CAnimCurve();
    // After room is made, the first free slot is taken, so ids of removed curves are given out
    // again.
    Sequence_RoomForOneMore(s_state.slots, s_state.count, s_state.capacity);
    for (int32_t i = 0; i < s_state.capacity; ++i) {
        if (s_state.slots[i] != nullptr) continue;
        s_state.slots[i] = curve;
        curve->id = i;
        ++s_state.count;
        // A listed curve is a collector root until RemoveCurve.
        GC_AddRoot(curve);
        return curve;
    }
    // No free slot was found, so the new curve is deleted and null returned.
    delete curve;
    return nullptr;
}

CAnimCurve* CAnimCurveManager::GetCurve(int32_t index)
{
    return index >= 0 && index < s_state.capacity ? s_state.slots[index] : nullptr;
}

const char* CAnimCurveManager::GetCurveName(int32_t index)
{
    const CAnimCurve* curve = GetCurve(index);
    return curve != nullptr ? curve->name : nullptr;
}

int32_t CAnimCurveManager::FindCurveIndex(const char* name)
{
    if (name == nullptr) return -1;
    // Scans every slot and returns the id of the first curve with that name, or -1 when none
    // matches.
    for (int32_t i = 0; i < s_state.capacity; ++i) {
        const CAnimCurve* curve = s_state.slots[i];
        if (curve != nullptr && curve->name != nullptr && std::strcmp(curve->name, name) == 0) return curve->id;
    }
    return -1;
}

bool CAnimCurveManager::ContainsCurve(const CAnimCurve* curve)
{
    // True only when the slot at the curve's id holds this very curve.
    return curve != nullptr && curve->id >= 0 && curve->id < s_state.capacity && s_state.slots[curve->id] == curve;
}

void CAnimCurveManager::RemoveCurve(CAnimCurve* curve)
{
    if (!ContainsCurve(curve)) return;
    s_state.slots[curve->id] = nullptr;
    --s_state.count;
    GC_RemoveRoot(curve);
}

void CAnimCurveManager::RemoveAll()
{
    // Each listed curve is removed so its root goes too; the table is then freed and the counts
    // reset.
    for (int32_t i = 0; i < s_state.capacity; ++i)
        if (s_state.slots[i] != nullptr) RemoveCurve(s_state.slots[i]);
    MemoryManager::Free(s_state.slots);
    s_state.slots = nullptr;
    s_state.capacity = 0;
    s_state.count = 0;
}

int32_t CAnimCurveManager::Count() { return s_state.count; }
int32_t CAnimCurveManager::Capacity() { return s_state.capacity; }

int32_t AnimCurve_Find(const char* name) { return CAnimCurveManager::FindCurveIndex(name); }
bool AnimCurve_Exists(int32_t index) { return CAnimCurveManager::CurveExists(index); }
const char* AnimCurve_GetName(int32_t index) { return CAnimCurveManager::GetCurveName(index); }

int64_t AnimCurve_CacheBuildCount() { return s_state.cacheBuilds; }

void AnimCurve_Reset() { CAnimCurveManager::RemoveAll(); }

void AnimCurve_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
