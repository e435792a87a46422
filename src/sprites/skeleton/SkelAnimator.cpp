#include "sprites/skeleton/SkelAnimator.h"

#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelData.h"
#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cmath>

namespace skel {

namespace {

// Crossfades chained deeper than this lose their oldest entries: setting an
// animation every frame within a mix must not grow the chain without end.
constexpr int kMaxMixChain = 8;

}  // namespace

void MixTable::SetMix(const Animation* from, const Animation* to, float duration)
{
    if (!from || !to) return;
    for (Mix& mix : m_mixes)
        if (mix.from == from && mix.to == to) {
            mix.duration = duration;
            return;
        }
    m_mixes.push_back(Mix{from, to, duration});
}

void MixTable::SetMixByName(const std::string& from, const std::string& to, float duration)
{
    SetMix(m_data->FindAnimation(from), m_data->FindAnimation(to), duration);
}

float MixTable::GetMix(const Animation* from, const Animation* to) const
{
    for (const Mix& mix : m_mixes)
        if (mix.from == from && mix.to == to) return mix.duration;
    return defaultMix;
}

float Playback::AnimationTime() const
{
    float duration = animation ? animation->Duration() : 0.0f;
    if (!std::isfinite(trackTime)) return 0;
    if (loop && duration > 0) {
        float t = std::fmod(trackTime, duration);
        if (t < 0) t += duration;
        return t < duration ? t : 0.0f;
    }
    return std::clamp(trackTime, 0.0f, duration);
}

Animator::~Animator()
{
    for (Playback* entry : m_tracks)
        while (entry) {
            Playback* from = entry->mixingFrom;
            delete entry;
            entry = from;
        }
    for (Playback* entry : m_dead) delete entry;
}

void Animator::Notify(EventType type, Playback* entry, const Event* event)
{
    m_notes.push_back(Note{type, entry, event});
}

void Animator::Drain()
{
    // A listener that sets or clears tracks queues more notes; the outermost
    // drain hands them on, and frees ended entries only after the last note.
    if (m_draining) return;
    m_draining = true;
    for (size_t i = 0; i < m_notes.size(); ++i) {
        Note note = m_notes[i];
        if (listener) listener(*this, note.type, note.entry, note.event);
    }
    m_notes.clear();
    for (Playback* entry : m_dead) delete entry;
    m_dead.clear();
    m_draining = false;
}

void Animator::EndChain(Playback* entry, bool interrupted)
{
    for (Playback* e = entry; e;) {
        Playback* from = e->mixingFrom;
        e->mixingFrom = nullptr;
        if (interrupted && e == entry) Notify(EventType::Replaced, e);
        Notify(EventType::Ended, e);
        Notify(EventType::Freed, e);
        m_dead.push_back(e);
        e = from;
    }
}

Playback* Animator::SetAnimation(int32_t track, const Animation* animation, bool loop)
{
    if (track < 0 || track >= kMaxTracks || !animation) return nullptr;
    size_t t = static_cast<size_t>(track);
    if (m_tracks.size() <= t) m_tracks.resize(t + 1, nullptr);
    Playback* previous = m_tracks[t];
    auto* entry = new Playback;
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    if (previous) {
        float mix = m_data->GetMix(previous->animation, animation);
        if (mix > 0 && std::isfinite(mix)) {
            entry->mixDuration = mix;
            entry->mixingFrom = previous;
            Notify(EventType::Replaced, previous);
            Playback* last = previous;
            for (int depth = 2; last->mixingFrom && depth < kMaxMixChain; ++depth) last = last->mixingFrom;
            if (last->mixingFrom) {
                EndChain(last->mixingFrom, false);
                last->mixingFrom = nullptr;
            }
        } else {
            EndChain(previous, true);
        }
    }
    m_tracks[t] = entry;
    Notify(EventType::Started, entry);
    Drain();
    // A listener may have replaced it meanwhile.
    return m_tracks[t];
}

void Animator::ClearTrack(int32_t track)
{
    if (track < 0 || static_cast<size_t>(track) >= m_tracks.size()) return;
    Playback*& slot = m_tracks[static_cast<size_t>(track)];
    if (!slot) return;
    EndChain(slot, false);
    slot = nullptr;
    Drain();
}

void Animator::ClearTracks()
{
    for (Playback*& slot : m_tracks)
        if (slot) {
            EndChain(slot, false);
            slot = nullptr;
        }
    Drain();
}

Playback* Animator::GetCurrent(int32_t track) const
{
    if (track < 0 || static_cast<size_t>(track) >= m_tracks.size()) return nullptr;
    return m_tracks[static_cast<size_t>(track)];
}

void Animator::Update(float delta)
{
    delta *= timeScale;
    if (!std::isfinite(delta)) return;
    for (Playback* entry : m_tracks)
        for (Playback* e = entry; e; e = e->mixingFrom) {
            e->trackTime += delta;
            if (e->mixingFrom) e->mixTime = std::max(0.0f, e->mixTime + delta);
        }
}

void Animator::Apply(Skeleton& skeleton)
{
    // Timelines index the bones and slots of the data this state was made for.
    if (&skeleton.Data() != &m_data->Data()) return;
    for (size_t i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i]) ApplyTrack(skeleton, m_tracks[i], i == 0);
    Drain();
}

void Animator::ApplyTrack(Skeleton& skeleton, Playback* current, bool fromSetup)
{
    // Weights along the crossfade chain: each entry takes its mix share of
    // what the newer entries left over; they sum to 1.
    const Animation& only = *current->animation;
    if (current->mixingFrom == nullptr && only.Independent()) {
        // One entry at full weight, no two timelines on one property: each
        // timeline is prepared and applied in one pass, the attachments and
        // the draw order first, as below.
        const float time = current->AnimationTime();
        for (const Timeline* timeline : only.Discrete()) {
            timeline->Prepare(skeleton, fromSetup);
            timeline->Apply(skeleton, time, 1);
        }
        only.ApplyBoneTimelines(skeleton, time, fromSetup);
        for (const Timeline* timeline : only.BlendedOthers()) {
            timeline->Prepare(skeleton, fromSetup);
            timeline->Apply(skeleton, time, 1);
        }
        FireEvents(current);
        return;
    }
    m_chain.clear();
    m_weights.clear();
    float remaining = 1;
    for (Playback* e = current; e; e = e->mixingFrom) {
        float share = 1;
        if (e->mixingFrom && e->mixDuration > 0) share = std::clamp(e->mixTime / e->mixDuration, 0.0f, 1.0f);
        m_chain.push_back(e);
        m_weights.push_back(remaining * share);
        remaining *= 1 - share;
    }
    for (Playback* e : m_chain)
        for (const auto& timeline : e->animation->Timelines()) timeline->Prepare(skeleton, fromSetup);

    size_t dominant = 0;
    for (size_t i = 1; i < m_chain.size(); ++i)
        if (m_weights[i] > m_weights[dominant]) dominant = i;
    float time = m_chain[dominant]->AnimationTime();
    for (const auto& timeline : m_chain[dominant]->animation->Timelines())
        if (timeline->IsDiscrete()) timeline->Apply(skeleton, time, 1);

    for (size_t i = 0; i < m_chain.size(); ++i) {
        if (m_weights[i] <= 0) continue;
        float t = m_chain[i]->AnimationTime();
        for (const auto& timeline : m_chain[i]->animation->Timelines())
            if (!timeline->IsDiscrete()) timeline->Apply(skeleton, t, m_weights[i]);
    }

    for (Playback* e : m_chain) FireEvents(e);

    // A finished crossfade drops what it faded from (after applying it at
    // weight 0, so what only the old entries keyed has reached its base).
    for (Playback* e = current; e; e = e->mixingFrom)
        if (e->mixingFrom && e->mixTime >= e->mixDuration) {
            EndChain(e->mixingFrom, false);
            e->mixingFrom = nullptr;
            break;
        }
}

void Animator::FireEvents(Playback* entry)
{
    // Events fire once for every time the forward-moving track time passes
    // their key; playing backwards fires nothing. The first Apply counts from
    // time 0 (inclusive).
    bool first = !entry->m_applied;
    double lo = first ? 0.0 : entry->m_lastApplied;
    double hi = entry->trackTime;
    entry->m_applied = true;
    entry->m_lastApplied = entry->trackTime;
    if (!std::isfinite(hi) || (!first && !(hi > lo)) || hi < lo) return;
    bool inclusive = first;

    const Animation& animation = *entry->animation;
    const EventTimeline* events = animation.Events();
    double duration = animation.Duration();
    if (!entry->loop || duration <= 0) {
        if (events)
            for (const Event& event : events->Events()) {
                double k = event.time;
                if ((inclusive ? k >= lo : k > lo) && k <= hi) Notify(EventType::Event, entry, &event);
            }
        if ((inclusive ? duration >= lo : duration > lo) && duration <= hi) Notify(EventType::Finished, entry);
        return;
    }
    double c0 = std::floor(lo / duration), c1 = std::floor(hi / duration);
    bool completed = c1 > c0;
    // A step over many loops fires the keys of its last two loops only.
    if (c1 - c0 > 1) {
        c0 = c1 - 1;
        lo = c0 * duration;
        inclusive = true;
    }
    // Counted, not stepped by adding 1: at huge times c + 1 == c.
    if (events)
        for (int k = 0; k <= static_cast<int>(c1 - c0); ++k)
            for (const Event& event : events->Events()) {
                double u = (c0 + k) * duration + event.time;
                if ((inclusive ? u >= lo : u > lo) && u <= hi) Notify(EventType::Event, entry, &event);
            }
    if (completed) Notify(EventType::Finished, entry);
}

}  // namespace skel
