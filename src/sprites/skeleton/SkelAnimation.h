// Animations: timelines of keys that pose bones and slots over time, and the
// events they fire. Keys lead to one another on linear, stepped or bezier
// curves; after its last key a timeline holds that key's value, before its
// first key it changes nothing.
//
// Mixing: the animator poses a skeleton track by track. For each track
// every timeline of the track's entries first sets what it keys to a base (the
// set-up pose on track 0, the pose so far on later tracks: Prepare), then each
// entry adds its weight times (its value - base) (Apply), so entries whose
// weights sum to 1 blend, and what no entry keys is left alone. Attachments
// and the draw order cannot blend: only the entry with the greatest weight sets
// them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace skel {

class Bone;
class Skeleton;
class ShapeAttachment;
struct EventData;

// One firing of an event: its key in an event timeline. Values the key does
// not give are the definition's.
struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// How a key's value moves towards the next key's.
struct Curve {
    enum Kind : uint8_t { Linear, Stepped, Bezier };
    Kind kind = Linear;
    // Bezier control points in the unit square from (0, 0) to (1, 1): x is the
    // share of the time between the keys (kept in [0, 1] by the reader), y the
    // share of the change.
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    // The share of the change reached at time share f (0..1).
    float Apply(float f) const;
    // The same, for callers in SkelAnimation.cpp.
    float ApplyInline(float f) const;
    // Samples a bezier once (a timeline does it as a key takes the curve):
    // between evenly spaced shares the cubic through the answer and its slope
    // at both ends, read in single precision where that stays within 1e-7 of
    // the solve (checked here), and a start for the solve elsewhere.
    void Tabulate();

    struct Table;
    // The table a bezier reads (null until tabulated, and for other kinds).
    const Table* TableOf() const { return m_table.get(); }

private:
    std::shared_ptr<const Table> m_table;  // shared by copies; null until tabulated
};

enum class TimelineType : int32_t {
    Rotate,     // bone rotation, degrees added to the set-up rotation
    Translate,  // bone x, y added to the set-up position
    Scale,      // bone x, y scale multiplying the set-up scale
    Shear,      // bone x, y shear, degrees added to the set-up shear
    Color,      // slot colour r, g, b, a
    TwoColor,   // slot colour r, g, b, a and dark colour r, g, b
    Attachment,
    Deform,
    DrawOrder,
    Event,
};

class Timeline {
public:
    virtual ~Timeline() = default;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    TimelineType Type() const { return m_type; }
    size_t KeyCount() const { return m_times.size(); }
    float KeyTime(size_t i) const { return m_times[i]; }
    float LastTime() const { return m_times.empty() ? 0.0f : m_times.back(); }
    // Attachment and draw-order timelines: set by one entry, never blended.
    bool IsDiscrete() const { return m_type == TimelineType::Attachment || m_type == TimelineType::DrawOrder; }

    // The animator's two steps (see the top of this file). Apply's time
    // is the animation's time, already wrapped or clamped.
    virtual void Prepare(Skeleton& skeleton, bool fromSetup) const = 0;
    virtual void Apply(Skeleton& skeleton, float time, float weight) const = 0;

protected:
    explicit Timeline(TimelineType type) : m_type(type) {}
    // Before the first key (or without keys): nothing to apply.
    bool Before(float time) const { return m_times.empty() || !(time >= m_times.front()); }
    // The last key at or before `time` (0 before the first key), and the share
    // of the way to the next key (0 at or past the last key).
    size_t KeyAt(float time, float& share) const;

    std::vector<float> m_times;  // ascending

private:
    TimelineType m_type;
};

// Rotate, translate, scale and shear keys of a bone; colour and two-colour
// keys of a slot.
class ValueTimeline final : public Timeline {
public:
    // `target`: bone index for the bone types, slot index for the colour types.
    ValueTimeline(TimelineType type, int32_t target);
    static size_t ValuesPerKey(TimelineType type);

    // Keys come in ascending time; `values` holds ValuesPerKey floats. The
    // curve leads from this key to the next.
    void AddKey(float time, const float* values, Curve curve);
    int32_t Target() const { return m_target; }
    // The values at a time, into out (ValuesPerKey floats).
    void Sample(float time, float* out) const;

    void Prepare(Skeleton& skeleton, bool fromSetup) const override;
    void Apply(Skeleton& skeleton, float time, float weight) const override;

    bool IsBoneTimeline() const;
    const std::vector<float>& Values() const { return m_values; }
    const std::vector<Curve>& Curves() const { return m_curves; }
    const std::vector<float>& Times() const { return m_times; }

private:
    int32_t m_target;
    size_t m_stride;
    std::vector<float> m_values;
    std::vector<Curve> m_curves;
};

class AttachmentTimeline final : public Timeline {
public:
    explicit AttachmentTimeline(int32_t slot) : Timeline(TimelineType::Attachment), m_slot(slot) {}
    // An empty name shows nothing from that key on.
    void AddKey(float time, std::string name);
    int32_t SlotIndex() const { return m_slot; }

    void Prepare(Skeleton& skeleton, bool fromSetup) const override;
    void Apply(Skeleton& skeleton, float time, float weight) const override;

private:
    int32_t m_slot;
    std::vector<std::string> m_names;
};

// Offsets added to the vertex positions of one attachment while a slot shows
// it (see ShapeAttachment::DeformLength).
class DeformTimeline final : public Timeline {
public:
    DeformTimeline(int32_t slot, const ShapeAttachment* attachment);
    // Offsets for the floats [offset, offset + values.size()) of the deform
    // array; the rest are 0. The caller keeps them inside DeformLength.
    void AddKey(float time, uint32_t offset, std::vector<float> values, Curve curve);
    int32_t SlotIndex() const { return m_slot; }
    const ShapeAttachment* Attachment() const { return m_attachment; }

    void Prepare(Skeleton& skeleton, bool fromSetup) const override;
    void Apply(Skeleton& skeleton, float time, float weight) const override;

private:
    struct Key {
        uint32_t offset;
        std::vector<float> values;
    };
    float ValueOf(const Key& key, size_t i) const;

    int32_t m_slot;
    const ShapeAttachment* m_attachment;
    size_t m_length;
    std::vector<Key> m_keys;
    std::vector<Curve> m_curves;
};

class DrawOrderTimeline final : public Timeline {
public:
    DrawOrderTimeline() : Timeline(TimelineType::DrawOrder) {}
    // `order`: slot indices in drawing order, every slot once; empty for the
    // set-up order.
    void AddKey(float time, std::vector<int32_t> order);

    void Prepare(Skeleton& skeleton, bool fromSetup) const override;
    void Apply(Skeleton& skeleton, float time, float weight) const override;

private:
    std::vector<std::vector<int32_t>> m_orders;
};

class EventTimeline final : public Timeline {
public:
    EventTimeline() : Timeline(TimelineType::Event) {}
    // Events come in ascending time.
    void AddEvent(Event event);
    const std::vector<Event>& Events() const { return m_events; }
    // Events are fired by the animator, not applied.
    void Prepare(Skeleton&, bool) const override {}
    void Apply(Skeleton&, float, float) const override {}

private:
    std::vector<Event> m_events;
};

class Animation {
public:
    // `index`: its place among the skeleton data's animations (-1: none).
    explicit Animation(std::string name, int32_t index = -1) : m_name(std::move(name)), m_index(index) {}
    const std::string& Name() const { return m_name; }
    int32_t Index() const { return m_index; }
    // Seconds: the time of the last key of any timeline.
    float Duration() const { return m_duration; }
    const std::vector<std::unique_ptr<Timeline>>& Timelines() const { return m_timelines; }
    // The first event timeline, null without one.
    const EventTimeline* Events() const { return m_events; }

    void AddTimeline(std::unique_ptr<Timeline> timeline);

    // The timelines that set attachments and the draw order, and those that
    // blend values, each in the order they were added (events in neither).
    const std::vector<const Timeline*>& Discrete() const { return m_discrete; }
    const std::vector<const Timeline*>& Blended() const { return m_blended; }
    // Whether no two timelines key the same property: then one entry alone
    // may prepare and apply each timeline in turn.
    bool Independent() const { return m_independent; }
    // The blended timelines that are not bone timelines, in the order they
    // were added.
    const std::vector<const Timeline*>& BlendedOthers() const { return m_blendedOthers; }
    // One entry alone at full weight on an Independent animation: every bone
    // timeline prepared (from the set-up pose or the pose so far) and
    // applied at `time`, as Prepare and Apply of each would.
    void ApplyBoneTimelines(Skeleton& skeleton, float time, bool fromSetup) const;

private:
    struct Channel;
    struct Moment;
    void AddChannel(const ValueTimeline& timeline);
    // Where each run of key times stands at a time.
    void Locate(float time, Moment* moments) const;
    template <TimelineType Type>
    void ApplyChannels(Bone* bones, Moment* moments, bool fromSetup) const;

    std::string m_name;
    int32_t m_index;
    float m_duration = 0;
    std::vector<std::unique_ptr<Timeline>> m_timelines;
    std::vector<const Timeline*> m_discrete, m_blended, m_blendedOthers;
    // The bone timelines' keys side by side, read in one pass without a call
    // per timeline, grouped by type: each channel's values (two per key,
    // rotation keys pad the second) and curves from `first`, and its key
    // times, the run `times` of m_runs. Timelines keyed at the same times
    // (keys set on many bones at once) share one run, so the key and the
    // share of the way to the next are found once for all of them.
    struct Channel {
        int32_t bone;
        uint32_t first, count;
        uint32_t times;
    };
    struct Run {
        uint32_t first, count;  // in m_runTimes
        bool ascending;         // no key time below the one before it
    };
    std::vector<Channel> m_channels[4];  // rotate, translate, scale, shear
    std::vector<Run> m_runs;
    std::vector<float> m_runTimes, m_channelValues;
    std::vector<Curve> m_channelCurves;
    // The first of m_channelCurves with each bezier's control points (bits).
    std::map<std::array<uint32_t, 4>, size_t> m_bezierCurves;
    std::vector<std::tuple<int32_t, int32_t, const void*>> m_keyed;  // sorted
    bool m_independent = true;
    const EventTimeline* m_events = nullptr;
};

}  // namespace skel
