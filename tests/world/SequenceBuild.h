// Sequences built by hand for tests: keyframes of one channel, tracks and
// sub-tracks, parameter sub-tracks holding values, and sprites in the sprite
// table whose frames are solid colours on their own texture pages.
#pragma once
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "graphics/GraphicsTexture.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/Track.h"
#include "sprites/Sprite.h"

#include <vector>

namespace seqtest {

// A keyframe of one channel of key class K; null when the store refuses it.
template <typename K>
K* AddKey(CKeyFrameStore* store, float frame, float length, int32_t channel = 0)
{
    auto* channels = new KeyChannelMap(1);
    auto* key = new K();
    key->channel = channel;
    channels->Insert(channel, key);
    return store->AddKeyframe(frame, length, false, false, channels) ? key : nullptr;
}

// A track of the type appended to the sequence's top-level tracks.
inline CSequenceBaseTrack* AddTrack(CSequence* sequence, int32_t type)
{
    std::vector<CSequenceBaseTrack*> tracks;
    for (CSequenceBaseTrack* t = sequence->firstTrack; t != nullptr; t = t->next)
        tracks.push_back(t);
    tracks.push_back(Track_Create(type));
    sequence->SetTracks(tracks.data(), static_cast<int32_t>(tracks.size()));
    return tracks.back();
}

// The track at the end of the parent's sub-tracks.
inline CSequenceBaseTrack* Append(CSequenceBaseTrack* parent, CSequenceBaseTrack* track)
{
    track->parent = parent;
    track->previous = parent->lastTrack;
    if (parent->lastTrack != nullptr)
        parent->lastTrack->next = track;
    else
        parent->firstTrack = track;
    parent->lastTrack = track;
    GC_WriteBarrier(parent, track);
    return track;
}

inline CSequenceBaseTrack* AddSubTrack(CSequenceBaseTrack* parent, int32_t type)
{
    return Append(parent, Track_Create(type));
}

// A real parameter sub-track (position, scale, ...) holding the values (one per row) from frame 0 on.
inline void AddParameter(CSequenceBaseTrack* parent, const char* name, std::vector<float> values)
{
    auto* track = static_cast<CSequenceParameterTrack*>(Track_Create(TRACK_REAL));
    track->name = String_Duplicate(name);
    track->UpdateSubType();
    auto* channels = new KeyChannelMap(1);
    for (size_t row = 0; row < values.size(); ++row) {
        auto* key = new CRealTrackKey();
        key->channel = int32_t(row);
        key->value = values[row];
        channels->Insert(key->channel, key);
    }
    track->keyframeStore->AddKeyframe(0.0f, 1000.0f, false, false, channels);
    Append(parent, track);
}

// A sprite in the sprite table (a graphics device must be up): frame i is
// w x h pixels of colours[i] (red, green, blue, alpha bytes).
inline int32_t AddSolidSprite(int32_t w, int32_t h, const std::vector<uint32_t>& colours, int32_t xOrigin = 0,
                              int32_t yOrigin = 0)
{
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    const int32_t frames = int32_t(colours.size());
    s->width = w;
    s->height = h;
    s->xOrigin = xOrigin;
    s->yOrigin = yOrigin;
    s->frameCount = frames;
    s->tpageEntries = static_cast<TPageEntry**>(
        MemoryManager::Alloc(sizeof(TPageEntry*) * size_t(frames), __FILE__, __LINE__, true));
    for (int32_t f = 0; f < frames; ++f) {
        const std::vector<uint32_t> pixels(size_t(w * h), colours[size_t(f)]);
        const int32_t page = GR_Texture_Create(w, h, pixels.data(), w * h * 4);
        auto* e = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
        *e = TPageEntry{0,          0,          int16_t(w), int16_t(h),   0, 0, int16_t(w),
                        int16_t(h), int16_t(w), int16_t(h), int16_t(page)};
        s->tpageEntries[f] = e;
    }
    s->ownsEntries = true;
    s->ownedEntryCount = frames;
    s->cullRadius = Sprite_CullRadius(w, h, xOrigin, yOrigin);
    return index;
}

}  // namespace seqtest
