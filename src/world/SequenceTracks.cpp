// Instance and audio tracks: the game instances and sounds a running
// sequence instance drives. Both keep their state in the instance's per-path
// maps, keyed by the track path at the key channel, so a key reached through
// two nested sequence tracks gets an instance (or emitter) for each path.
#include "world/SequenceStep.h"

#include "audio/AudioEmitter.h"
#include "audio/AudioVoice.h"
#include "core/GC.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"
#include "sprites/Sprite.h"
#include "world/Instance.h"
#include "world/Layer.h"
#include "world/RunCommand.h"
#include "world/World.h"

#include <cmath>
#include <vector>

namespace {

// Bits of a node's evaluatedMask, and of the element's changeMask, that DriveActive and Tint test.
// A property is written to the driven instance only when its bit is set, so properties with no key
// on the track stay as game code left them.
constexpr uint32_t kRotationBit = 0x100;
constexpr uint32_t kBlendMultiplyBit = 0x400;
constexpr uint32_t kPositionBit = 0x4000;
constexpr uint32_t kScaleBit = 0x8000;
constexpr uint32_t kImageSpeedBit = 0x20000;
constexpr uint32_t kImageIndexBit = 0x40000;

// A replacement of this value or more names an instance, not an object.
constexpr int32_t kFirstInstanceId = 10000;
// Filter value under which every channel's entry is replaced, whatever object the channel names.
constexpr int32_t kReplaceAll = -3;

// Gives null for a negative id, which an entry uses for "no instance yet", and for an instance
// already flagged destroyed. Callers can then skip such entries without removing them from the
// map.
CInstance* LiveTracked(int32_t id)
{
    if (id < 0) return nullptr;
    CInstance* instance = Instance_FindById(id);
    return instance != nullptr && (instance->instanceFlags & INSTANCE_DESTROYED) == 0 ? instance : nullptr;
}

// Inserts under a copy of the current path; the copy is the map's from then on.
template <typename Map, typename Value>
void InsertAtPath(Map& map, const Value& value)
{
    // The key is copied from the live path. It is freed again when the path is empty or the map
    // does not take it, so only an inserted key stays allocated, and the map owns it from then on.
    TrackPathKey key = TrackPathKey_FromPath();
    if (key.count == 0 || !map.Insert(key, value)) TrackPathKey_Free(key);
}

template <typename Map>
auto* FindAtPath(Map& map)
{
    // Looks up through a view of the live path, not a copy. The result matches only while the path
    // holds exactly what the walk pushed for this channel.
    return map.Find(TrackPathKey_View());
}

// An instance of the object made for the sequence instance: flags and owner
// are set before its Create event runs. Null (nothing made) without a room,
// for an object that does not exist or on a layer that does not.
CInstance* MakeInstance(CSequenceInstance* owner, int32_t object, int32_t layerId)
{
    // A layer id of -1 puts the instance at depth 0; any other id puts it on that layer. It is
    // made at (0, 0), and DriveActive places it at the first evaluation that writes its position.
    if (g_World.room == nullptr) return nullptr;
    if (layerId == -1) return Command_CreateInstanceAtDepth(object, 0.0f, 0.0f, 0, owner);
    return Command_CreateInstanceOnLayerId(object, 0.0f, 0.0f, layerId, owner);
}

// The arguments of SequenceInstance_SetupInstanceTracks, carried into the channel callback.
struct SetupArgs {
    CSequenceInstance* instance;
    int32_t filter;
    int32_t replacement;
    int32_t layerId;
};

// A channel whose object passes the filter has its entry replaced. The old entry's instance is
// destroyed only if the entry made it. A replacement id of 10000 or more is then driven but not
// owned. A smaller replacement is only recorded as an object override. Example: a call with filter
// -3 and replacement 5 leaves an entry with override 5 and no instance. A later call with filter
// -1 takes the second branch and makes an instance of object 5.
void SetupInstanceChannel(const SetupArgs& a, CInstanceTrackKey* channel)
{
    auto* found = FindAtPath(a.instance->trackInstances);
    if (a.filter == kReplaceAll || a.filter == channel->objectIndex) {
        if (found != nullptr) {
            // Copied before Remove, because the found entry is not used after the map has changed.
            const TrackInstanceState old = found->value;
            a.instance->trackInstances.Remove(TrackPathKey_View());
            if (old.owned)
                if (CInstance* made = LiveTracked(old.instanceId)) Command_DestroyInstance(made);
        }
        TrackInstanceState state;
        state.channelData = channel;
        if (a.replacement >= kFirstInstanceId) {
            state.instanceId = a.replacement;
            state.owned = false;
        } else {
            state.objectOverride = a.replacement;
            state.owned = true;
        }
        InsertAtPath(a.instance->trackInstances, state);
        return;
    }
    if (found != nullptr) {
        // Nothing is made when the entry already has an instance or has no override.
        if (found->value.objectOverride == -1 || found->value.instanceId != -1) return;
        const int32_t object = found->value.objectOverride;
        CInstance* made = MakeInstance(a.instance, object, a.layerId);
        // The Create event may have changed the map: look the entry up again.
        if (made != nullptr)
            if (auto* entry = FindAtPath(a.instance->trackInstances)) entry->value.instanceId = made->id;
        return;
    }
    CInstance* made = MakeInstance(a.instance, channel->objectIndex, a.layerId);
    if (made == nullptr) return;
    TrackInstanceState state;
    state.channelData = channel;
    state.instanceId = made->id;
    state.owned = true;
    InsertAtPath(a.instance->trackInstances, state);
}

// One emitter per track path. When Audio_CreateEmitter fails (-1), no entry is kept. A later
// set-up call tries again, and until then evaluation skips the channel.
void SetupAudioChannel(CSequenceInstance* instance, CAudioTrackKey*)
{
    if (FindAtPath(instance->trackAudio) != nullptr) return;
    const int32_t emitter = Audio_CreateEmitter();
    if (emitter == -1) return;
    TrackAudioState state;
    state.emitter = emitter;
    InsertAtPath(instance->trackAudio, state);
}

// Calls visit(index, keyframe, channel) for every used channel of every
// keyframe of the store, with the keyframe and the channel pushed on the track path.
template <typename F>
void ForEachChannel(CKeyFrameStore* store, F&& visit)
{
    // A null store visits nothing. Null keyframes and keyframes without channels are skipped. The
    // index passed on is the store index, so it can be compared with FindKeyAt's result. The
    // keyframe, then the channel, is pushed, which is the path the per-path maps are keyed by.
    for (int32_t i = 0; store != nullptr && i < store->count; ++i) {
        Keyframe* keyframe = store->keys[i];
        if (keyframe == nullptr || keyframe->channels == nullptr) continue;
        TrackPath_Push(keyframe);
        keyframe->channels->ForEach([&](KeyChannelMap::Element& e) {
            TrackPath_Push(e.value);
            visit(i, keyframe, e.value);
            TrackPath_Pop();
        });
        TrackPath_Pop();
    }
}

// The same over the track's own store (not its link's), for keys of class K.
template <typename K, typename F>
void ForEachOwnChannel(CSequenceBaseTrack* track, F&& visit)
{
    // Reads keyframeStore directly. Channels not of class K are passed over.
    ForEachChannel(track->keyframeStore, [&visit](int32_t, Keyframe* keyframe, CTrackKeyBase* channel) {
        if (K* key = channel != nullptr ? channel->As<K>() : nullptr) visit(keyframe, key);
    });
}

// The walk set-up shares for both kinds: every track of the list, clip-mask
// parts, nested sequences (to the nesting limit) and sub-tracks, each with
// the track path as evaluation pushes it; `own` handles a track of its kind.
template <typename F>
void SetupWalk(CSequenceBaseTrack* first, int32_t depth, F& own)
{
    // The push order here has to match evaluation's order, or the keys inserted at set-up would
    // never be found in the step.
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        TrackPath_Push(t);
        own(t);
        if (t->type == TRACK_CLIPMASK) {
            auto* clip = static_cast<CSequenceClipMaskTrack*>(t);
            if (clip->mask != nullptr) SetupWalk(clip->mask, depth, own);
            if (clip->subject != nullptr) SetupWalk(clip->subject, depth, own);
        }
        if (t->type == TRACK_SEQUENCE) {
            ForEachOwnChannel<CSequenceTrackKey>(t, [&](Keyframe*, CSequenceTrackKey* key) {
                if (key->sequence == -1) return;
                CSequence* nested = CSequenceManager::GetSequenceFromID(key->sequence);
                if (nested == nullptr) return;
                // The limit is checked before descending. A nested sequence that would reach it is
                // reported and its tracks get no instances or emitters.
                if (depth + 1 >= kSequenceNestingLimit) {
                    Sequence_ReportNestingLimit(nested);
                    return;
                }
                TrackPath_Push(nested);
                SetupWalk(nested->firstTrack, depth + 1, own);
                TrackPath_Pop();
            });
        }
        // Sub-tracks keep the same depth; only nested sequences count toward the limit.
        SetupWalk(t->firstTrack, depth, own);
        TrackPath_Pop();
    }
}

// The rotation, scales and place of a world matrix as an instance takes
// them; a mirrored matrix flips the scale that keeps the node's rotation.
struct Decomposed {
    float angle, xscale, yscale, x, y;
};
// Angle is atan2 of the first row, converted from radians to degrees and negated. The scales are
// the lengths of the first two rows, and the place is the translation row. A negative determinant
// marks a mirror. Example: x scale -2, rotation 0 gives an angle of ±180 and an xscale of 2. That
// differs from the node's 0, so the angle moves by -180 and xscale becomes -2, the same pose.
Decomposed Decompose(const float m[16], float nodeRotation)
{
    Decomposed d;
    d.angle = static_cast<float>(std::atan2(m[1], m[0]) * -57.2957763671875f);
    d.xscale = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    d.yscale = std::sqrt(m[4] * m[4] + m[5] * m[5]);
    d.x = m[12];
    d.y = m[13];
    if (m[0] * m[5] - m[4] * m[1] < 0.0f) {
        if (std::fabs(d.angle - nodeRotation) > 0.0001f) {
            d.angle -= 180.0f;
            d.xscale = -d.xscale;
        } else {
            d.yscale = -d.yscale;
        }
    }
    return d;
}

// Values 0 to 1 map to 0 to 255, truncated; for example 0.5 gives 127.
uint32_t ColourByte(float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFFu; }

// The instance's blend and alpha are left alone when the node has no blend-multiply key and the
// element is white and opaque. A missing element counts as white and opaque. Otherwise each node
// colour component is scaled by the matching byte of the element blend, component i by byte i.
// Example: colormultiply (1, 0.5, 0) under a white element gives image_blend 0x007FFF.
void Tint(CInstance* g, const SequenceEvalContext& cx, const TrackEvalNode* node)
{
    const CLayerSequenceElement* e = cx.element;
    const uint32_t blend = e != nullptr ? e->blend : 0xFFFFFFFFu;
    const float alpha = e != nullptr ? e->alpha : 1.0f;
    const bool white = (blend & 0xFFFFFFu) == 0xFFFFFFu;
    if ((node->evaluatedMask & kBlendMultiplyBit) == 0 && white && alpha == 1.0f) return;
    float rgb[3] = {node->colormultiply[0], node->colormultiply[1], node->colormultiply[2]};
    if (!white)
        for (int i = 0; i < 3; ++i)
            rgb[i] *= static_cast<float>((blend >> (8 * i)) & 0xFFu) / 255.0f;
    g->image_blend = (ColourByte(rgb[2]) << 16) | (ColourByte(rgb[1]) << 8) | ColourByte(rgb[0]);
    g->UpdateSimpleDrawFlag();
    g->image_alpha = alpha * node->colormultiply[3];
    g->UpdateSimpleDrawFlag();
}

// The image of an instance whose sprite's frames are a sequence, at the
// frames its image speed counted in the keyframe.
void FollowSpriteSequence(CInstance* g, const SequenceEvalContext& cx, const CSequence* sequence,
                          const TrackEvalNode* node)
{
    const CSprite* sprite = Sprite_Data(g->sprite_index);
    if (sprite == nullptr || !CSequence::IsA(sprite->sequence) || node->imageSpeedFrames < 0.0f) return;
    const auto* own = static_cast<const CSequence*>(sprite->sequence);
    float factor;
    if (own->playbackSpeedType == 0)
        factor = own->playbackSpeed / sequence->playbackSpeed;
    else
        factor = static_cast<float>(double(own->playbackSpeed) * (cx.gameSpeed / double(sequence->playbackSpeed)));
    const float p = Sequence_WrapPosition(own, node->imageSpeedFrames * factor, nullptr);
    const CSequenceBaseTrack* frames = own->firstTrack;
    if (frames == nullptr || frames->type != TRACK_SPRITE_FRAMES || frames->keyframeStore == nullptr) return;
    const CKeyFrameStore* store = frames->keyframeStore;
    const int32_t k = store->FindKeyAt(p, own->length);
    CTrackKeyBase* first = k >= 0 && store->keys[k] != nullptr ? store->keys[k]->FirstChannel() : nullptr;
    auto* key = first != nullptr ? first->As<CSpriteFramesTrackKey>() : nullptr;
    g->image_index = key != nullptr ? static_cast<float>(key->imageIndex) : -1.0f;
}

// The element's changeMask is ORed in, so a change made to the element itself moves, turns or
// scales the instance even without a track key. A layer that is offset forces the position every
// step. An image-index key is applied last and wins over the index followed from the sprite's
// sequence.
void DriveActive(CInstance* g, const SequenceEvalContext& cx, const CSequence* sequence, const TrackEvalNode* node,
                 const Decomposed& d)
{
    const uint32_t changed = cx.element != nullptr ? cx.element->changeMask : 0u;
    const uint32_t either = changed | node->evaluatedMask;
    const bool layerMoved = cx.layer != nullptr && (cx.layer->x != 0.0f || cx.layer->y != 0.0f);
    if ((either & kPositionBit) != 0 || layerMoved) g->SetPosition(d.x, d.y);
    if ((either & kRotationBit) != 0) g->SetImageAngle(d.angle);
    if ((either & kScaleBit) != 0) {
        g->SetImageXScale(d.xscale);
        g->SetImageYScale(d.yscale);
    }
    Tint(g, cx, node);
    if ((node->evaluatedMask & kImageSpeedBit) != 0) {
        g->image_speed = node->imagespeed;
        if ((node->evaluatedMask & kImageIndexBit) == 0) FollowSpriteSequence(g, cx, sequence, node);
    }
    if ((node->evaluatedMask & kImageIndexBit) != 0) g->image_index = node->imageindex;
}

}  // namespace

void SequenceInstance_SetupInstanceTracks(CSequenceInstance* instance, CSequenceBaseTrack* first,
                                          int32_t objectFilter, int32_t replacement, int32_t layerId)
{
    if (instance == nullptr) return;
    // The instance is rooted against the collector while Create events of made instances run game
    // code.
    GCRootScope kept(instance);
    TrackPathScope path;
    const SetupArgs args{instance, objectFilter, replacement, layerId};
    auto own = [&args](CSequenceBaseTrack* t) {
        if (t->type != TRACK_INSTANCE) return;
        ForEachOwnChannel<CInstanceTrackKey>(t, [&args](Keyframe*, CInstanceTrackKey* key) {
            // Channels whose object is -1 name nothing to make and get no entry.
            if (key->objectIndex != -1) SetupInstanceChannel(args, key);
        });
    };
    SetupWalk(first, 0, own);
}

void SequenceInstance_SetupAudioTracks(CSequenceInstance* instance, CSequenceBaseTrack* first)
{
    if (instance == nullptr) return;
    auto own = [instance](CSequenceBaseTrack* t) {
        if (t->type != TRACK_AUDIO) return;
        ForEachOwnChannel<CAudioTrackKey>(t, [instance](Keyframe*, CAudioTrackKey* key) {
            // Channels without a sound (-1) get no emitter.
            if (key->soundIndex != -1) SetupAudioChannel(instance, key);
        });
    };
    SetupWalk(first, 0, own);
}

void Sequence_EvaluateInstanceTrack(const SequenceEvalContext& cx, CSequence* sequence, TrackEvalNode* node,
                                    const float world[16], CSequenceBaseTrack* track, float head)
{
    // -4 stays in the node when no live instance belongs to the active key. Every live entry under
    // this track is marked as in the sequence and owned by it each step. Entries of inactive keys
    // are hidden.
    node->instanceID = -4;
    CKeyFrameStore* store = track->EffectiveStore();
    CSequenceInstance* instance = cx.instance;
    if (store == nullptr || instance == nullptr) return;
    const Decomposed d = Decompose(world, node->rotation);
    const int32_t active = store->FindKeyAt(head, sequence->length);
    ForEachChannel(store, [&](int32_t i, Keyframe*, CTrackKeyBase*) {
        const auto* entry = FindAtPath(instance->trackInstances);
        CInstance* g = entry != nullptr ? LiveTracked(entry->value.instanceId) : nullptr;
        if (g == nullptr) return;
        g->instanceFlags |= INSTANCE_IN_SEQUENCE;
        g->SetSequenceElement(instance);
        if (i != active) {
            g->instanceFlags &= ~INSTANCE_VISIBLE;
            return;
        }
        node->instanceID = g->id;
        g->instanceFlags |= INSTANCE_VISIBLE;
        DriveActive(g, cx, sequence, node, d);
    });
}

void Sequence_EvaluateAudioTrack(const SequenceEvalContext& cx, CSequence* sequence, TrackEvalNode* node,
                                 const float world[16], CSequenceBaseTrack* track, float head, float previousHead,
                                 float direction)
{
    // The node's emitter and voice stay -1 unless the active key's channel has an entry.
    node->emitterIndex = -1;
    node->soundIndex = -1;
    CKeyFrameStore* store = track->EffectiveStore();
    CSequenceInstance* instance = cx.instance;
    if (store == nullptr || instance == nullptr) return;
    // The gain is the product of the instance, node and sequence volumes.
    const double volume = double(instance->volume) * double(node->gain) * double(sequence->volume);
    const double x = world[12], y = world[13];
    int32_t active = store->FindKeyAt(head, sequence->length);
    // A finished or paused instance, or a track tagged invisible, has no active key, so every
    // voice of the track is stopped.
    if (instance->finished || instance->paused || track->FindTag(TRACK_TAG_INVISIBLE) != nullptr) active = -1;
    ForEachChannel(store, [&](int32_t i, Keyframe* keyframe, CTrackKeyBase* channel) {
        auto* entry = FindAtPath(instance->trackAudio);
        auto* key = channel != nullptr ? channel->As<CAudioTrackKey>() : nullptr;
        if (entry == nullptr || key == nullptr) return;
        TrackAudioState& a = entry->value;
        if (i != active) {
            if (a.voice != -1) Audio_StopSound(a.voice);
            a.voice = -1;
            return;
        }
        // The voice runs on only while the head moves on the way it started.
        const bool goesOn = a.voice != -1 && float(a.playDirection) * direction > 0.0f &&
            (head - previousHead) * float(a.playDirection) > 0.0f;
        // The voice is restarted when there is none, when the play direction flipped, or when the
        // head jumped against it. Playback mode 0 is passed as 1 to the looping argument. The
        // start offset is counted from the key's start going forward, and from its last frame
        // going backward, clamped at 0. It is then divided by the rate when the rate is positive.
        // Example: key at frame 10, head 25, speed 30, scale 1 gives an offset of 0.5.
        if (!goesOn) {
            if (a.voice != -1) Audio_StopSound(a.voice);
            a.playDirection = static_cast<int32_t>(direction);
            a.voice = Audio_PlaySound(a.emitter, key->soundIndex, key->playbackMode == 0 ? 1 : 0, 1.0);
            if (a.voice != -1) {
                float offset = a.playDirection > 0 ? head - keyframe->frame
                                                   : std::fmax(0.0f, keyframe->frame + keyframe->length - 1.0f - head);
                const float rate = sequence->playbackSpeed * instance->speedScale;
                if (rate > 0.0f) offset /= rate;
                Audio_SetTrackPos(a.voice, offset);
            }
        }
        if (a.voice != -1) {
            Audio_EmitterGain(a.emitter, volume);
            Audio_EmitterPitch(a.emitter, node->pitch);
            Audio_EmitterPosition(a.emitter, x, y, 0.0);
        }
        node->emitterIndex = a.emitter;
        node->soundIndex = a.voice;
    });
}

// Entries with a negative id, or whose instance is not found, are skipped. Attaching sets the
// in-sequence flag and owner; detaching clears both. The entries themselves keep their ids.
void SequenceInstance_AttachTrackedInstances(CSequenceInstance* instance, bool attach)
{
    if (instance == nullptr) return;
    instance->trackInstances.ForEach([instance, attach](auto& e) {
        CInstance* tracked = e.value.instanceId >= 0 ? Instance_FindById(e.value.instanceId) : nullptr;
        if (tracked == nullptr) return;
        if (attach) {
            tracked->instanceFlags |= INSTANCE_IN_SEQUENCE;
            tracked->SetSequenceElement(instance);
        } else {
            tracked->instanceFlags &= ~INSTANCE_IN_SEQUENCE;
            tracked->SetSequenceElement(nullptr);
        }
    });
}

// Every id is set to -1 while collecting, so game code run by Destroy events finds no instance in
// the map. The flags are cleared before an owned instance is destroyed.
void SequenceInstance_ReleaseTrackedInstances(CSequenceInstance* instance)
{
    if (instance == nullptr) return;
    // Destroy events run game code that may reach this map: collect first.
    struct Released {
        int32_t id;
        bool owned;
    };
    std::vector<Released> released;
    instance->trackInstances.ForEach([&released](auto& e) {
        if (e.value.instanceId >= 0) released.push_back({e.value.instanceId, e.value.owned});
        e.value.instanceId = -1;
    });
    for (const Released& r : released) {
        CInstance* tracked = Instance_FindById(r.id);
        if (tracked == nullptr) continue;
        tracked->instanceFlags &= ~INSTANCE_IN_SEQUENCE;
        tracked->SetSequenceElement(nullptr);
        if (r.owned) Command_DestroyInstance(tracked);
    }
}
