#include "sprites/skeleton/SkelAnimation.h"

#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cmath>

namespace skel {

void Curve::Coefficients(float& ax, float& bx, float& cx, float& ay, float& by, float& cy) const
{
    cx = 3 * cx1;
    bx = 3 * (cx2 - cx1) - cx;
    ax = 1 - cx - bx;
    cy = 3 * cy1;
    by = 3 * (cy2 - cy1) - cy;
    ay = 1 - cy - by;
}

// x(s) = ((ax s + bx) s + cx) s rises from 0 to 1 (control x in [0, 1]):
// find s with x(s) = f by Newton's steps from s, halving where they stall
// or leave the unit range, then read y(s). The steps run in double
// precision, where the tolerance is always within reach: in single
// precision rounding could keep x(s) from ever getting that close, and every
// such solve ended in the slow halving.
float Curve::Solve(float f, float start, float ax, float bx, float cx, float ay, float by, float cy) const
{
    const double a = ax, b = bx, c = cx, target = f;
    auto y = [&](double at) { return float(((double(ay) * at + double(by)) * at + double(cy)) * at); };
    double s = start;
    for (int i = 0; i < 8; ++i) {
        const double dx = ((a * s + b) * s + c) * s - target;
        if (std::fabs(dx) < 1e-7) return y(s);
        const double slope = (3 * a * s + 2 * b) * s + c;
        if (std::fabs(slope) < 1e-6) break;
        s -= dx / slope;
        if (!(s >= 0 && s <= 1)) break;
    }
    double lo = 0, hi = 1;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2;
        if (((a * mid + b) * mid + c) * mid < target)
            lo = mid;
        else
            hi = mid;
    }
    return y((lo + hi) / 2);
}

void Curve::Tabulate()
{
    m_tabulated = false;
    if (kind != Bezier) return;
    Coefficients(m_ax, m_bx, m_cx, m_ay, m_by, m_cy);
    // The parameter itself is what the table keeps: y of it is the answer.
    const float ay = 0, by = 0, cy = 1;
    for (int i = 0; i <= kTableSize; ++i) {
        const float f = float(i) / float(kTableSize);
        m_start[i] = Solve(f, f, m_ax, m_bx, m_cx, ay, by, cy);
    }
    m_tabulated = true;
}

float Curve::Apply(float f) const
{
    switch (kind) {
    case Linear: return f;
    case Stepped: return 0;
    case Bezier: break;
    }
    if (!m_tabulated) {
        float ax, bx, cx, ay, by, cy;
        Coefficients(ax, bx, cx, ay, by, cy);
        return Solve(f, f, ax, bx, cx, ay, by, cy);
    }
    float s = f;
    if (f >= 0 && f <= 1) {
        const float at = f * float(kTableSize);
        const int i = std::min(int(at), kTableSize - 1);
        s = m_start[i] + (m_start[i + 1] - m_start[i]) * (at - float(i));
    }
    return Solve(f, s, m_ax, m_bx, m_cx, m_ay, m_by, m_cy);
}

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
    if (!m_events && timeline->Type() == TimelineType::Event)
        m_events = static_cast<const EventTimeline*>(timeline.get());
    m_timelines.push_back(std::move(timeline));
}

}  // namespace skel
