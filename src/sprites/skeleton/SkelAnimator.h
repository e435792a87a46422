// The animator: tracks of animations applied to a skeleton, layered by
// track number, each crossfading from the animation it replaced over the mix
// duration the mix table gives (0 by default: an instant switch).
//
// Time moves with Update (a negative delta plays backwards); Apply poses the
// skeleton for the current times and fires the events the forward movement
// since the last Apply crossed. Notifications (see EventType) are queued and
// handed to the listener in order once the animator is consistent; the
// listener may set or clear tracks, but must not destroy the animator.
//
// A Playback is one animation playing on one track: the track's current one,
// or one it is fading out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skel {

class Animation;
class Skeleton;
class SkeletonData;
struct Event;

// Mix durations between pairs of animations of one skeleton data.
class MixTable {
public:
    explicit MixTable(const SkeletonData& data) : m_data(&data) {}
    const SkeletonData& Data() const { return *m_data; }

    float defaultMix = 0;
    // Seconds; a later call for the same pair replaces the duration.
    void SetMix(const Animation* from, const Animation* to, float duration);
    // Unknown names change nothing.
    void SetMixByName(const std::string& from, const std::string& to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;

    struct Mix {
        const Animation* from;
        const Animation* to;
        float duration;
    };
    // In the order the pairs were first set.
    const std::vector<Mix>& Mixes() const { return m_mixes; }

private:
    const SkeletonData* m_data;
    std::vector<Mix> m_mixes;
};

// What the listener hears: a playback started on its track, was replaced by
// another, left its track, reached its animation's end (each loop of a
// looping one), was freed; or an event key was passed.
enum class EventType : int32_t { Started = 0, Replaced = 1, Ended = 2, Finished = 3, Freed = 4, Event = 5 };

struct Playback {
    const Animation* animation = nullptr;
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0;    // seconds since it was set (callers may set it)
    float mixTime = 0;      // seconds into the crossfade
    float mixDuration = 0;  // 0: no crossfade
    Playback* mixingFrom = nullptr;  // the playback being faded out

    // The animation's time: the track time wrapped into the duration when
    // looping, else held between 0 and the duration.
    float AnimationTime() const;

private:
    friend class Animator;
    float m_lastApplied = 0;
    bool m_applied = false;  // false until the first Apply (events from time 0 on)
};

class Animator;
using AnimatorListener = void (*)(Animator& animator, EventType type, Playback* playback, const Event* event);

class Animator {
public:
    // Track indices from 0 to kMaxTracks - 1.
    static constexpr int32_t kMaxTracks = 1024;

    explicit Animator(const MixTable& data) : m_data(&data) {}
    ~Animator();  // frees the entries without notifying
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    const MixTable& Data() const { return *m_data; }
    float timeScale = 1;
    AnimatorListener listener = nullptr;
    void* userData = nullptr;

    // Advances every entry's track and mix time (negative: backwards).
    void Update(float delta);
    // Poses the skeleton from the tracks, then notifies.
    void Apply(Skeleton& skeleton);

    // Replaces the track's entry. The new entry crossfades from the old one
    // over the mix table's duration for the pair; without a duration (or
    // without an old entry) its mix duration is 0 and the old entry ends at
    // once. Null for a track index outside [0, kMaxTracks) or no animation.
    Playback* SetAnimation(int32_t track, const Animation* animation, bool loop);
    // Ends the track's entry (and what it fades from); the pose stays.
    void ClearTrack(int32_t track);
    void ClearTracks();

    // One past the highest track ever set.
    size_t TrackCount() const { return m_tracks.size(); }
    // The track's entry; null when empty or out of range.
    Playback* GetCurrent(int32_t track) const;

private:
    struct Note {
        EventType type;
        Playback* entry;
        const Event* event;
    };
    void Notify(EventType type, Playback* entry, const Event* event = nullptr);
    void Drain();
    void EndChain(Playback* entry, bool interrupted);
    void ApplyTrack(Skeleton& skeleton, Playback* current, bool fromSetup);
    void FireEvents(Playback* entry);

    const MixTable* m_data;
    std::vector<Playback*> m_tracks;
    std::vector<Note> m_notes;
    std::vector<Playback*> m_dead;  // disposed entries, freed after the notes
    bool m_draining = false;
    std::vector<Playback*> m_chain;  // scratch of ApplyTrack
    std::vector<float> m_weights;
};

}  // namespace skel
