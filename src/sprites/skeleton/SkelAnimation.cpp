#include "sprites/skeleton/SkelAnimation.h"

#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace skel {

namespace {

constexpr int kSegments = 64;
// How far a value read between samples may be from the solved one; a
// segment that misses it anywhere checked is solved instead.
constexpr double kTableTolerance = 1e-7;
// Up to this many keys a bone timeline's key is found by counting.
constexpr uint32_t kCountedKeys = 16;

struct Cubic {
    double ax, bx, cx, ay, by, cy;
    explicit Cubic(const Curve& c)
    {
        cx = 3.0 * c.cx1;
        bx = 3.0 * (double(c.cx2) - c.cx1) - cx;
        ax = 1.0 - cx - bx;
        cy = 3.0 * c.cy1;
        by = 3.0 * (double(c.cy2) - c.cy1) - cy;
        ay = 1.0 - cy - by;
    }
    double X(double s) const { return ((ax * s + bx) * s + cx) * s; }
    double XSlope(double s) const { return (3.0 * ax * s + 2.0 * bx) * s + cx; }
    double Y(double s) const { return ((ay * s + by) * s + cy) * s; }
    double YSlope(double s) const { return (3.0 * ay * s + 2.0 * by) * s + cy; }

    // x(s) rises from 0 to 1 (control x in [0, 1]): s with x(s) = f by
    // Newton's steps from `start`, halving where they stall or leave the unit
    // range. In double precision the answer can be all but exact, so it does
    // not depend on where the steps start (a table start or the share).
    double Solve(double f, double start) const
    {
        double s = start;
        for (int i = 0; i < 8; ++i) {
            const double dx = X(s) - f;
            if (std::fabs(dx) < 1e-12) return s;
            const double slope = XSlope(s);
            if (std::fabs(slope) < 1e-6) break;
            s -= dx / slope;
            if (!(s >= 0 && s <= 1)) break;
        }
        double lo = 0, hi = 1;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            if (X(mid) < f)
                lo = mid;
            else
                hi = mid;
        }
        return (lo + hi) / 2;
    }
};

// Off the table's fast path: the cubic solved from `start`.
[[gnu::noinline]] float SolvedOn(const Cubic& c, float f, double start) { return float(c.Y(c.Solve(f, start))); }

}  // namespace

struct Curve::Table {
    explicit Table(const Curve& c) : cubic(c) {}
    Cubic cubic;
    float s[kSegments + 1] = {};  // the parameter at share i / kSegments
    // Segment i read between samples: at t in [0, 1] of it the answer is
    // ((p[i][3] t + p[i][2]) t + p[i][1]) t + p[i][0], the cubic through the
    // samples at its ends with their slopes.
    float p[kSegments][4] = {};
    uint64_t read = 0;  // bit i: segment i is read between samples
    static_assert(kSegments <= 64, "one bit per segment");
};

namespace {

// A segment's cubic at t, in single precision: the same operations wherever
// a share is read, and where the table checks it against the solve.
[[gnu::always_inline]] inline float Segment(const float* p, float t)
{
    return ((p[3] * t + p[2]) * t + p[1]) * t + p[0];
}

}  // namespace

void Curve::Tabulate()
{
    m_table.reset();
    if (kind != Bezier) return;
    auto table = std::make_shared<Table>(*this);
    const Cubic& c = table->cubic;
    double s[kSegments + 1], y[kSegments + 1], d[kSegments + 1];
    bool steady[kSegments + 1];
    for (int i = 0; i <= kSegments; ++i) {
        const double f = double(i) / kSegments;
        s[i] = c.Solve(f, f);
        y[i] = c.Y(s[i]);
        const double slope = c.XSlope(s[i]);
        steady[i] = slope > 1e-3;
        d[i] = steady[i] ? c.YSlope(s[i]) / slope / kSegments : 0.0;
        table->s[i] = float(s[i]);
    }
    for (int i = 0; i < kSegments; ++i) {
        if (!steady[i] || !steady[i + 1]) continue;
        float* p = table->p[i];
        p[0] = float(y[i]);
        p[1] = float(d[i]);
        p[2] = float(3 * (y[i + 1] - y[i]) - 2 * d[i] - d[i + 1]);
        p[3] = float(2 * (y[i] - y[i + 1]) + d[i] + d[i + 1]);
        bool close = true;
        for (int k = 1; k < 8 && close; ++k) {
            const float t = float(k) / 8.0f;
            const double f = (i + double(t)) / kSegments;
            const double solved = c.Y(c.Solve(f, s[i] + (s[i + 1] - s[i]) * t));
            close = std::fabs(double(Segment(p, t)) - solved) < kTableTolerance;
        }
        if (close) table->read |= uint64_t(1) << i;
    }
    m_table = std::move(table);
}

// Inline where a pass reads many curves in a row: the table read is a few
// operations, and a call per key keeps them from overlapping.
[[gnu::always_inline]] inline float Curve::ApplyInline(float f) const
{
    switch (kind) {
    case Linear: return f;
    case Stepped: return 0;
    case Bezier: break;
    }
    if (m_table == nullptr) return SolvedOn(Cubic(*this), f, f);
    const Table& table = *m_table;
    if (!(f >= 0 && f <= 1)) return SolvedOn(table.cubic, f, f);
    // Exact in single precision: f times a power of two, less its whole part.
    const float at = f * kSegments;
    const int i = std::min(int(at), kSegments - 1);
    const float t = at - float(i);
    if (table.read & (uint64_t(1) << i)) return Segment(table.p[i], t);
    return SolvedOn(table.cubic, f, table.s[i] + (table.s[i + 1] - table.s[i]) * double(t));
}

float Curve::Apply(float f) const { return ApplyInline(f); }

size_t Timeline::KeyAt(float time, float& share) const
{
    share = 0;
    auto it = std::upper_bound(m_times.begin(), m_times.end(), time);
    if (it == m_times.begin()) return 0;
    size_t i = static_cast<size_t>(it - m_times.begin()) - 1;
    if (i + 1 < m_times.size()) share = (time - m_times[i]) / (m_times[i + 1] - m_times[i]);
    return i;
}

ValueTimeline::ValueTimeline(TimelineType type, int32_t target)
    : Timeline(type), m_target(target), m_stride(ValuesPerKey(type))
{
}

size_t ValueTimeline::ValuesPerKey(TimelineType type)
{
    switch (type) {
    case TimelineType::Rotate: return 1;
    case TimelineType::Color: return 4;
    case TimelineType::TwoColor: return 7;
    default: return 2;
    }
}

void ValueTimeline::AddKey(float time, const float* values, Curve curve)
{
    m_times.push_back(time);
    m_values.insert(m_values.end(), values, values + m_stride);
    curve.Tabulate();
    m_curves.push_back(curve);
}

void ValueTimeline::Sample(float time, float* out) const
{
    if (m_times.empty()) {
        std::fill(out, out + m_stride, 0.0f);
        return;
    }
    float share;
    size_t i = KeyAt(time, share);
    const float* a = &m_values[i * m_stride];
    if (share <= 0) {
        std::copy(a, a + m_stride, out);
        return;
    }
    const float* b = a + m_stride;
    float f = m_curves[i].Apply(share);
    for (size_t k = 0; k < m_stride; ++k) out[k] = a[k] + (b[k] - a[k]) * f;
}

namespace {

// A property set to its base, and blended towards a value.
inline void Base(float& value, float& base, float setup, bool fromSetup)
{
    base = fromSetup ? setup : value;
    value = base;
}
inline void Blend(float& value, float base, float target, float weight) { value += (target - base) * weight; }

}  // namespace

void ValueTimeline::Prepare(Skeleton& skeleton, bool fromSetup) const
{
    size_t t = static_cast<size_t>(m_target);
    switch (Type()) {
    case TimelineType::Rotate: {
        Bone& bone = skeleton.Bones()[t];
        Base(bone.rotation, bone.m_baseRotation, bone.Data().rotation, fromSetup);
        return;
    }
    case TimelineType::Translate: {
        Bone& bone = skeleton.Bones()[t];
        Base(bone.x, bone.m_baseX, bone.Data().x, fromSetup);
        Base(bone.y, bone.m_baseY, bone.Data().y, fromSetup);
        return;
    }
    case TimelineType::Scale: {
        Bone& bone = skeleton.Bones()[t];
        Base(bone.scaleX, bone.m_baseScaleX, bone.Data().scaleX, fromSetup);
        Base(bone.scaleY, bone.m_baseScaleY, bone.Data().scaleY, fromSetup);
        return;
    }
    case TimelineType::Shear: {
        Bone& bone = skeleton.Bones()[t];
        Base(bone.shearX, bone.m_baseShearX, bone.Data().shearX, fromSetup);
        Base(bone.shearY, bone.m_baseShearY, bone.Data().shearY, fromSetup);
        return;
    }
    case TimelineType::Color:
    case TimelineType::TwoColor: {
        Slot& slot = skeleton.Slots()[t];
        const SlotData& data = slot.Data();
        Base(slot.color.r, slot.m_baseColor.r, data.color.r, fromSetup);
        Base(slot.color.g, slot.m_baseColor.g, data.color.g, fromSetup);
        Base(slot.color.b, slot.m_baseColor.b, data.color.b, fromSetup);
        Base(slot.color.a, slot.m_baseColor.a, data.color.a, fromSetup);
        if (Type() == TimelineType::TwoColor) {
            Base(slot.dark.r, slot.m_baseDark.r, data.dark.r, fromSetup);
            Base(slot.dark.g, slot.m_baseDark.g, data.dark.g, fromSetup);
            Base(slot.dark.b, slot.m_baseDark.b, data.dark.b, fromSetup);
        }
        return;
    }
    default: return;
    }
}

void ValueTimeline::Apply(Skeleton& skeleton, float time, float weight) const
{
    if (Before(time)) return;
    float v[7];
    Sample(time, v);
    size_t t = static_cast<size_t>(m_target);
    switch (Type()) {
    case TimelineType::Rotate: {
        Bone& bone = skeleton.Bones()[t];
        Blend(bone.rotation, bone.m_baseRotation, bone.Data().rotation + v[0], weight);
        return;
    }
    case TimelineType::Translate: {
        Bone& bone = skeleton.Bones()[t];
        Blend(bone.x, bone.m_baseX, bone.Data().x + v[0], weight);
        Blend(bone.y, bone.m_baseY, bone.Data().y + v[1], weight);
        return;
    }
    case TimelineType::Scale: {
        Bone& bone = skeleton.Bones()[t];
        Blend(bone.scaleX, bone.m_baseScaleX, bone.Data().scaleX * v[0], weight);
        Blend(bone.scaleY, bone.m_baseScaleY, bone.Data().scaleY * v[1], weight);
        return;
    }
    case TimelineType::Shear: {
        Bone& bone = skeleton.Bones()[t];
        Blend(bone.shearX, bone.m_baseShearX, bone.Data().shearX + v[0], weight);
        Blend(bone.shearY, bone.m_baseShearY, bone.Data().shearY + v[1], weight);
        return;
    }
    case TimelineType::Color:
    case TimelineType::TwoColor: {
        Slot& slot = skeleton.Slots()[t];
        Blend(slot.color.r, slot.m_baseColor.r, v[0], weight);
        Blend(slot.color.g, slot.m_baseColor.g, v[1], weight);
        Blend(slot.color.b, slot.m_baseColor.b, v[2], weight);
        Blend(slot.color.a, slot.m_baseColor.a, v[3], weight);
        if (Type() == TimelineType::TwoColor) {
            Blend(slot.dark.r, slot.m_baseDark.r, v[4], weight);
            Blend(slot.dark.g, slot.m_baseDark.g, v[5], weight);
            Blend(slot.dark.b, slot.m_baseDark.b, v[6], weight);
        }
        return;
    }
    default: return;
    }
}

bool ValueTimeline::IsBoneTimeline() const
{
    switch (Type()) {
    case TimelineType::Rotate:
    case TimelineType::Translate:
    case TimelineType::Scale:
    case TimelineType::Shear: return true;
    default: return false;
    }
}

void AttachmentTimeline::AddKey(float time, std::string name)
{
    m_times.push_back(time);
    m_names.push_back(std::move(name));
}

void AttachmentTimeline::Prepare(Skeleton& skeleton, bool fromSetup) const
{
    if (!fromSetup) return;
    size_t s = static_cast<size_t>(m_slot);
    Slot& slot = skeleton.Slots()[s];
    const std::string& name = slot.Data().attachmentName;
    slot.SetAttachment(name.empty() ? nullptr : skeleton.GetAttachment(s, name));
}

void AttachmentTimeline::Apply(Skeleton& skeleton, float time, float) const
{
    if (Before(time)) return;
    float share;
    const std::string& name = m_names[KeyAt(time, share)];
    size_t s = static_cast<size_t>(m_slot);
    skeleton.Slots()[s].SetAttachment(name.empty() ? nullptr : skeleton.GetAttachment(s, name));
}

DeformTimeline::DeformTimeline(int32_t slot, const ShapeAttachment* attachment)
    : Timeline(TimelineType::Deform), m_slot(slot), m_attachment(attachment),
      m_length(attachment ? attachment->DeformLength() : 0)
{
}

void DeformTimeline::AddKey(float time, uint32_t offset, std::vector<float> values, Curve curve)
{
    m_times.push_back(time);
    m_keys.push_back(Key{offset, std::move(values)});
    curve.Tabulate();
    m_curves.push_back(curve);
}

float DeformTimeline::ValueOf(const Key& key, size_t i) const
{
    return i >= key.offset && i - key.offset < key.values.size() ? key.values[i - key.offset] : 0.0f;
}

void DeformTimeline::Prepare(Skeleton& skeleton, bool fromSetup) const
{
    // The base is taken at the first Apply of the pass: an attachment
    // timeline of the same pass may change what the slot shows first.
    Slot& slot = skeleton.Slots()[static_cast<size_t>(m_slot)];
    slot.m_deformFresh = true;
    slot.m_deformFromSetup = fromSetup;
}

void DeformTimeline::Apply(Skeleton& skeleton, float time, float weight) const
{
    Slot& slot = skeleton.Slots()[static_cast<size_t>(m_slot)];
    if (slot.GetAttachment() != m_attachment || Before(time) || m_length == 0) return;
    if (slot.m_deformFresh || slot.deform.size() != m_length) {
        if (slot.m_deformFromSetup || slot.deform.size() != m_length)
            slot.m_baseDeform.assign(m_length, 0.0f);
        else
            slot.m_baseDeform = slot.deform;
        slot.deform = slot.m_baseDeform;
        slot.m_deformFresh = false;
    }
    float share;
    size_t k = KeyAt(time, share);
    const Key& a = m_keys[k];
    const Key* b = share > 0 ? &m_keys[k + 1] : nullptr;
    float f = b ? m_curves[k].Apply(share) : 0.0f;
    for (size_t i = 0; i < m_length; ++i) {
        float v = ValueOf(a, i);
        if (b) v += (ValueOf(*b, i) - v) * f;
        slot.deform[i] += (v - slot.m_baseDeform[i]) * weight;
    }
}

void DrawOrderTimeline::AddKey(float time, std::vector<int32_t> order)
{
    m_times.push_back(time);
    m_orders.push_back(std::move(order));
}

namespace {

void SetupOrder(Skeleton& skeleton, std::vector<Slot*>& order)
{
    order.clear();
    for (Slot& slot : skeleton.Slots()) order.push_back(&slot);
}

}  // namespace

void DrawOrderTimeline::Prepare(Skeleton& skeleton, bool fromSetup) const
{
    if (fromSetup) SetupOrder(skeleton, skeleton.m_drawOrder);
}

void DrawOrderTimeline::Apply(Skeleton& skeleton, float time, float) const
{
    if (Before(time)) return;
    float share;
    const std::vector<int32_t>& order = m_orders[KeyAt(time, share)];
    std::vector<Slot*>& drawOrder = skeleton.m_drawOrder;
    std::vector<Slot>& slots = skeleton.Slots();
    if (order.size() != slots.size()) {
        SetupOrder(skeleton, drawOrder);
        return;
    }
    drawOrder.resize(slots.size());
    for (size_t i = 0; i < order.size(); ++i) drawOrder[i] = &slots[static_cast<size_t>(order[i])];
}

void EventTimeline::AddEvent(Event event)
{
    m_times.push_back(event.time);
    m_events.push_back(std::move(event));
}

void Animation::AddTimeline(std::unique_ptr<Timeline> timeline)
{
    m_duration = std::max(m_duration, timeline->LastTime());
    const Timeline* t = timeline.get();
    if (!m_events && t->Type() == TimelineType::Event) m_events = static_cast<const EventTimeline*>(t);
    // What the timeline keys: colour and two-colour keys share the slot's colours.
    std::tuple<int32_t, int32_t, const void*> key{int32_t(t->Type()), -1, nullptr};
    switch (t->Type()) {
    case TimelineType::Event: break;
    case TimelineType::Attachment: std::get<1>(key) = static_cast<const AttachmentTimeline*>(t)->SlotIndex(); break;
    case TimelineType::Deform: {
        const auto* deform = static_cast<const DeformTimeline*>(t);
        key = {int32_t(TimelineType::Deform), deform->SlotIndex(), deform->Attachment()};
        break;
    }
    case TimelineType::DrawOrder: break;
    case TimelineType::TwoColor:
        key = {int32_t(TimelineType::Color), static_cast<const ValueTimeline*>(t)->Target(), nullptr};
        break;
    default: std::get<1>(key) = static_cast<const ValueTimeline*>(t)->Target(); break;
    }
    if (t->Type() != TimelineType::Event) {
        auto at = std::lower_bound(m_keyed.begin(), m_keyed.end(), key);
        if (at != m_keyed.end() && *at == key) m_independent = false;
        m_keyed.insert(at, key);
        (t->IsDiscrete() ? m_discrete : m_blended).push_back(t);
        const auto* values = dynamic_cast<const ValueTimeline*>(t);
        if (values != nullptr && values->IsBoneTimeline())
            AddChannel(*values);
        else if (!t->IsDiscrete())
            m_blendedOthers.push_back(t);
    }
    m_timelines.push_back(std::move(timeline));
}

void Animation::AddChannel(const ValueTimeline& timeline)
{
    const size_t stride = ValueTimeline::ValuesPerKey(timeline.Type());
    const std::vector<float>& times = timeline.Times();
    // The same times to the bit share a run: their keys and shares come out
    // the same for every time.
    uint32_t run = 0;
    for (; run < m_runs.size(); ++run) {
        const Run& r = m_runs[run];
        if (r.count == times.size() &&
            (times.empty() || std::memcmp(&m_runTimes[r.first], times.data(), times.size() * sizeof(float)) == 0))
            break;
    }
    if (run == m_runs.size()) {
        m_runs.push_back(Run{uint32_t(m_runTimes.size()), uint32_t(times.size()),
                             std::is_sorted(times.begin(), times.end())});
        m_runTimes.insert(m_runTimes.end(), times.begin(), times.end());
    }
    m_channels[size_t(timeline.Type())].push_back(
        Channel{timeline.Target(), uint32_t(m_channelCurves.size()), uint32_t(times.size()), run});
    for (size_t k = 0; k < times.size(); ++k) {
        const float* v = &timeline.Values()[k * stride];
        m_channelValues.push_back(v[0]);
        m_channelValues.push_back(stride > 1 ? v[1] : 0.0f);
    }
    // Bezier keys with the same control points (a preset used all over) read
    // one table: it is made from those four numbers alone, so the answers
    // stay the same to the bit, and a pass reads fewer tables.
    for (const Curve& curve : timeline.Curves()) {
        if (curve.kind != Curve::Bezier) {
            m_channelCurves.push_back(curve);
            continue;
        }
        std::array<uint32_t, 4> points;
        std::memcpy(&points[0], &curve.cx1, sizeof(float));
        std::memcpy(&points[1], &curve.cy1, sizeof(float));
        std::memcpy(&points[2], &curve.cx2, sizeof(float));
        std::memcpy(&points[3], &curve.cy2, sizeof(float));
        auto [at, added] = m_bezierCurves.emplace(points, m_channelCurves.size());
        m_channelCurves.push_back(added ? curve : m_channelCurves[at->second]);
    }
}

struct Animation::Moment {
    uint32_t key;  // the last key at or before the time
    float share;   // of the way from that key to the next
    bool started;  // the time is at or after the first key
    bool between;  // a next key exists and the share is above 0
    // The last bezier table read at this share, and its answer: channels of
    // the run keyed on one preset read it once.
    const Curve::Table* table;
    float answer;
};

void Animation::Locate(float time, Moment* moments) const
{
    for (size_t r = 0; r < m_runs.size(); ++r) {
        const Run& run = m_runs[r];
        Moment& m = moments[r];
        m.key = 0;
        m.share = 0;
        m.between = false;
        m.table = nullptr;
        m.answer = 0;
        m.started = run.count > 0 && time >= m_runTimes[run.first];
        if (!m.started) continue;
        const float* times = &m_runTimes[run.first];
        // The last key at or before the time: counted without a branch per
        // key when there are few (for ascending times the count is where
        // the search would stop).
        size_t i;
        if (run.ascending && run.count <= kCountedKeys) {
            size_t n = 0;
            for (uint32_t k = 0; k < run.count; ++k)
                n += times[k] <= time ? 1 : 0;
            i = n - 1;
        } else {
            i = size_t(std::upper_bound(times, times + run.count, time) - times) - 1;
        }
        m.key = uint32_t(i);
        if (i + 1 < run.count) {
            m.share = (time - times[i]) / (times[i + 1] - times[i]);
            m.between = !(m.share <= 0);
        }
    }
}

template <TimelineType Type>
void Animation::ApplyChannels(Bone* bones, Moment* moments, bool fromSetup) const
{
    for (const Channel& c : m_channels[size_t(Type)]) {
        Bone& bone = bones[c.bone];
        const BoneData& setup = bone.Data();
        if constexpr (Type == TimelineType::Rotate) {
            Base(bone.rotation, bone.m_baseRotation, setup.rotation, fromSetup);
        } else if constexpr (Type == TimelineType::Translate) {
            Base(bone.x, bone.m_baseX, setup.x, fromSetup);
            Base(bone.y, bone.m_baseY, setup.y, fromSetup);
        } else if constexpr (Type == TimelineType::Scale) {
            Base(bone.scaleX, bone.m_baseScaleX, setup.scaleX, fromSetup);
            Base(bone.scaleY, bone.m_baseScaleY, setup.scaleY, fromSetup);
        } else {
            Base(bone.shearX, bone.m_baseShearX, setup.shearX, fromSetup);
            Base(bone.shearY, bone.m_baseShearY, setup.shearY, fromSetup);
        }
        Moment& m = moments[c.times];
        if (!m.started) continue;
        const float* a = &m_channelValues[(c.first + m.key) * 2];
        float v0 = a[0], v1 = a[1];
        if (m.between) {
            const Curve& curve = m_channelCurves[c.first + m.key];
            const Curve::Table* table = curve.kind == Curve::Bezier ? curve.TableOf() : nullptr;
            float f;
            if (table != nullptr && table == m.table) {
                f = m.answer;
            } else {
                f = curve.ApplyInline(m.share);
                if (table != nullptr) {
                    m.table = table;
                    m.answer = f;
                }
            }
            v0 = a[0] + (a[2] - a[0]) * f;
            v1 = a[1] + (a[3] - a[1]) * f;
        }
        if constexpr (Type == TimelineType::Rotate) {
            Blend(bone.rotation, bone.m_baseRotation, setup.rotation + v0, 1);
        } else if constexpr (Type == TimelineType::Translate) {
            Blend(bone.x, bone.m_baseX, setup.x + v0, 1);
            Blend(bone.y, bone.m_baseY, setup.y + v1, 1);
        } else if constexpr (Type == TimelineType::Scale) {
            Blend(bone.scaleX, bone.m_baseScaleX, setup.scaleX * v0, 1);
            Blend(bone.scaleY, bone.m_baseScaleY, setup.scaleY * v1, 1);
        } else {
            Blend(bone.shearX, bone.m_baseShearX, setup.shearX + v0, 1);
            Blend(bone.shearY, bone.m_baseShearY, setup.shearY + v1, 1);
        }
    }
}

void Animation::ApplyBoneTimelines(Skeleton& skeleton, float time, bool fromSetup) const
{
    // The arithmetic is Prepare's and Apply's (Sample's) at weight 1, step
    // for step, so the pose is the same to the bit. No two timelines key one
    // property here, so taking them type by type changes nothing.
    constexpr size_t kOnStack = 32;
    Moment onStack[kOnStack];
    std::vector<Moment> onHeap;
    Moment* moments = onStack;
    if (m_runs.size() > kOnStack) {
        onHeap.resize(m_runs.size());
        moments = onHeap.data();
    }
    Locate(time, moments);
    Bone* bones = skeleton.Bones().data();
    ApplyChannels<TimelineType::Rotate>(bones, moments, fromSetup);
    ApplyChannels<TimelineType::Translate>(bones, moments, fromSetup);
    ApplyChannels<TimelineType::Scale>(bones, moments, fromSetup);
    ApplyChannels<TimelineType::Shear>(bones, moments, fromSetup);
}

}  // namespace skel
