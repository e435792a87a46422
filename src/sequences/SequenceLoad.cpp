/*
 * Reads sequences out of a game data chunk. Sequence_Load reads a table of record offsets, creates
 * one sequence per entry and hands each non-zero offset to a Loader. The Loader reads the header,
 * message keyframes, tracks, event bindings and moment keyframes, in that order. Tracks recurse
 * through their tags, owned curves and sub-tracks, then their key block, whose channel layout
 * comes from the TrackKind row matched by the stored type name. The Loader records every curve it
 * registers, so a failed load can take those curves back out of the curve table along with the
 * sequences it made.
 */
#include "sequences/SequenceLoad.h"

#include "core/GC.h"
#include "core/GameChunk.h"
#include "core/MemoryManager.h"
#include "script/Function.h"
#include "sequences/AnimCurve.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"

#include <cstring>
#include <vector>

namespace {

// Name offset plus seven field words (32 bytes), followed by the message keyframe count word.
constexpr uint64_t kSequenceHeadBytes = 36;
// Frame, length, stretch and disabled (16 bytes), followed by the channel count word.
constexpr uint64_t kKeyframeHeadBytes = 20;
// Eight words: type name, name, subType, traits, applyOnce, and the tag, curve and sub-track
// counts.
constexpr uint64_t kTrackHeadBytes = 32;
// An event number and a function-name offset.
constexpr uint64_t kBindingBytes = 8;
constexpr int32_t kNumberedEvents = 7;  // event_create .. event_async_system

// Selects the channel layout that Channel reads. None marks track kinds that have no key block.
enum class Block {
    None,
    Graphic,
    Audio,
    Real,
    Colour,
    Bool,
    String,
    Sequence,
    SpriteFrames,
    Instance,
    Text
};

// channelBytes includes the 4-byte channel number. A real channel is 16 bytes: channel, value,
// embedded-curve flag and curve index.
struct TrackKind {
    const char* name;
    int32_t type;
    Block block;
    TrackKeyClass keyClass;
    uint64_t channelBytes;
};

// In the order the names are compared.
const TrackKind kTrackKinds[] = {
    {"RealTrack", TRACK_REAL, Block::Real, KEY_REAL, 16},
    {"GraphicTrack", TRACK_GRAPHIC, Block::Graphic, KEY_GRAPHIC, 8},
    {"InstanceTrack", TRACK_INSTANCE, Block::Instance, KEY_INSTANCE, 8},
    {"ColourTrack", TRACK_COLOUR, Block::Colour, KEY_COLOUR, 16},
    {"SpriteFramesTrack", TRACK_SPRITE_FRAMES, Block::SpriteFrames, KEY_SPRITE_FRAMES, 8},
    {"SequenceTrack", TRACK_SEQUENCE, Block::Sequence, KEY_SEQUENCE, 8},
    {"AudioTrack", TRACK_AUDIO, Block::Audio, KEY_AUDIO, 16},
    {"TextTrack", TRACK_TEXT, Block::Text, KEY_TEXT, 20},
    {"GroupTrack", TRACK_GROUP, Block::None, KEY_CLASS_COUNT, 0},
    {"ClipMaskTrack", TRACK_CLIPMASK, Block::None, KEY_CLASS_COUNT, 0},
    {"ClipMask_Mask", TRACK_CLIPMASK_MASK, Block::None, KEY_CLASS_COUNT, 0},
    {"ClipMask_Subject", TRACK_CLIPMASK_SUBJECT, Block::None, KEY_CLASS_COUNT, 0},
    {"StringTrack", TRACK_STRING, Block::String, KEY_STRING, 8},
    {"BoolTrack", TRACK_BOOL, Block::Bool, KEY_BOOL, 8},
};

const TrackKind* FindKind(const char* stored)
{
    // The first two characters of the stored name are skipped before comparing, so a name shorter
    // than 2 can never match.
    if (stored == nullptr || std::strlen(stored) < 2) return nullptr;
    for (const TrackKind& kind : kTrackKinds)
        if (std::strcmp(stored + 2, kind.name) == 0) return &kind;
    return nullptr;
}

// Puts `item` at the front of a first/last list, as the records are read
// from the last one backwards.
void PushFront(VTObjectBase* owner, CSequenceBaseTrack*& first, CSequenceBaseTrack*& last, CSequenceBaseTrack* item)
{
    // An empty list makes the item both first and last.
    item->previous = nullptr;
    item->next = first;
    if (first != nullptr)
        first->previous = item;
    else
        last = item;
    first = item;
    // Tells the collector that the owner now references the item.
    GC_WriteBarrier(owner, item);
}

class Loader {
public:
    explicit Loader(ChunkReader& c) : m_c(c) {}

    bool Record(CSequence* sequence, uint64_t at);
    // Everything this load put into the curve table goes again.
    void DropCurves()
    {
        for (CAnimCurve* curve : m_curves)
            CAnimCurveManager::RemoveCurve(curve);
        m_curves.clear();
    }

private:
    ChunkReader& m_c;
    std::vector<CAnimCurve*> m_curves;

    // Reinterprets the unsigned word as signed, so a count above INT32_MAX reads as negative and
    // Count refuses it.
    int32_t I32(uint64_t at) { return static_cast<int32_t>(m_c.FileU32(at)); }
    // A count read at `at` (which moves past it) whose records of at least
    // `minBytes` each must fit in what is left of the file.
    bool Count(uint64_t& at, uint64_t minBytes, const char* what, int32_t* count)
    {
        if (!m_c.FileBytes(at, 4)) return false;
        *count = I32(at);
        at += 4;
        // A non-negative 32-bit count times these small sizes cannot overflow 64 bits. For
        // example, 1000 tracks need at least 32000 bytes left.
        if (*count < 0 || !m_c.FileHas(at, uint64_t(*count) * minBytes))
            return m_c.Fail("%d %s at file offset %llu do not fit the file", *count, what,
                            static_cast<unsigned long long>(at));
        return true;
    }

    bool EventKeyframe(CSequence* sequence, uint64_t& at, bool moment);
    CSequenceBaseTrack* Track(uint64_t& at, int32_t depth);
    bool KeyBlock(CSequenceBaseTrack* track, const TrackKind& kind, uint64_t& at);
    CTrackKeyBase* Channel(const TrackKind& kind, uint64_t& at);
    CAnimCurve* EmbeddedCurve(uint64_t& at, bool registerCurve)
    {
        // Only registered curves are remembered, because DropCurves removes table entries.
        // Unregistered curves are held only through their key.
        CAnimCurve* curve = AnimCurve_LoadEmbedded(m_c, at, registerCurve);
        if (curve != nullptr && registerCurve) m_curves.push_back(curve);
        return curve;
    }
};

bool Loader::Record(CSequence* sequence, uint64_t at)
{
    // This check covers every header field read before the first Count.
    if (!m_c.FileBytes(at, kSequenceHeadBytes)) return false;
    const char* name = m_c.String(m_c.FileU32(at));
    // One failure check after the string lookup, before anything in the sequence is overwritten.
    if (m_c.Failed()) return false;
    // Freeing the old name lets Record run on a sequence that already has one.
    MemoryManager::Free(sequence->name);
    sequence->name = String_Duplicate(name);
    sequence->loopmode = I32(at + 4);
    sequence->playbackSpeed = m_c.FileF32(at + 8);
    sequence->playbackSpeedType = I32(at + 12);
    sequence->length = m_c.FileF32(at + 16);
    // The origins are stored as integers and widened to float.
    sequence->xorigin = static_cast<float>(I32(at + 20));
    sequence->yorigin = static_cast<float>(I32(at + 24));
    sequence->volume = m_c.FileF32(at + 28);
    // Only the 32 bytes of fields are skipped, because Count reads the count word at offset 32 and
    // moves past it.
    at += 32;

    int32_t count = 0;
    if (!Count(at, kKeyframeHeadBytes, "message keyframes", &count)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!EventKeyframe(sequence, at, false)) return false;

    if (!Count(at, kTrackHeadBytes, "tracks", &count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        CSequenceBaseTrack* track = Track(at, 0);
        if (track == nullptr) return false;
        // Each track goes to the front of the list, so the record read last ends up first.
        PushFront(sequence, sequence->firstTrack, sequence->lastTrack, track);
    }

    if (!Count(at, kBindingBytes, "event bindings", &count)) return false;
    // The offset moves eight bytes for every binding, whether the binding is kept or skipped.
    for (int32_t i = 0; i < count; ++i, at += kBindingBytes) {
        const int32_t event = I32(at);
        const char* function = m_c.String(m_c.FileU32(at + 4));
        if (m_c.Failed()) return false;
        // Only the seven numbered event members can take a binding.
        if (function == nullptr || *function == 0 || event < 0 || event >= kNumberedEvents) continue;
        int id = -1;
        // A function that cannot be found leaves the event unbound without failing the load.
        if (Function_Find(function, &id)) sequence->eventBindings.Insert(event, id);
    }

    if (!Count(at, kKeyframeHeadBytes, "moment keyframes", &count)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!EventKeyframe(sequence, at, true)) return false;
    // A failure flagged during the last reads still turns the result false.
    return !m_c.Failed();
}

bool Loader::EventKeyframe(CSequence* sequence, uint64_t& at, bool moment)
{
    if (!m_c.FileBytes(at, kKeyframeHeadBytes)) return false;
    // The word at +4 is not read: event keyframes are added with length 0.
    float frame = m_c.FileF32(at);
    const bool stretch = I32(at + 8) != 0;
    const bool disabled = I32(at + 12) != 0;
    at += 16;
    // A key stored a hair before the end belongs at the end, where the head stops.
    const float length = sequence->length;
    // With a length of 100, a frame of 99.9999 becomes 100, while 99.9 and 100 itself stay as they
    // are.
    if (length > frame && frame > length - 0.0002f) frame = length;
    int32_t channels = 0;
    if (!Count(at, 8, "channels", &channels)) return false;
    // This function owns the map until AddKeyframe accepts it, and every failure path below
    // deletes it.
    auto* map = new KeyChannelMap(1);
    for (int32_t j = 0; j < channels; ++j) {
        // A short read stops the channel loop, and the reader's failed state is checked after it.
        if (!m_c.FileBytes(at, 8)) break;
        const int32_t channel = I32(at);
        const int32_t entries = I32(at + 4);
        at += 8;
        if (moment) {
            auto* key = new CMomentEventKey();
            key->channel = channel;
            if (entries > 0) {
                // One name, whatever the count says.
                const char* function = m_c.FileBytes(at, 4) ? m_c.String(m_c.FileU32(at)) : nullptr;
                at += 4;
                key->eventName = String_Duplicate(function);
            }
            map->Insert(channel, key);
            continue;
        }
        // entries counts four-byte text offsets. A negative count is refused before the vector is
        // sized from it.
        if (entries < 0 || !m_c.FileBytes(at, uint64_t(entries) * 4)) {
            m_c.Fail("a message key with %d messages at file offset %llu does not fit the file", entries,
                     static_cast<unsigned long long>(at));
            break;
        }
        // The texts are gathered first, so a lookup failure partway through leaves no half-filled
        // key in the map.
        std::vector<const char*> texts(static_cast<size_t>(entries));
        for (int32_t e = 0; e < entries; ++e)
            texts[static_cast<size_t>(e)] = m_c.String(m_c.FileU32(at + uint64_t(e) * 4));
        at += uint64_t(entries) * 4;
        if (m_c.Failed()) break;
        auto* key = new CMessageEventKey();
        key->channel = channel;
        key->SetEvents(texts.data(), entries);
        map->Insert(channel, key);
    }
    if (m_c.Failed()) {
        delete map;
        return false;
    }
    // A sequence that lacks the matching store drops the keyframe along with its map.
    CKeyFrameStore* store = moment ? sequence->momentKeyframes : sequence->messageEventKeyframes;
    // A keyframe at a frame the store already has is refused with its keys.
    if (store == nullptr || !store->AddKeyframe(frame, 0.0f, stretch, disabled, map)) delete map;
    return true;
}

CSequenceBaseTrack* Loader::Track(uint64_t& at, int32_t depth)
{
    // Depth is 0 for a sequence's top tracks and grows by one for each level of sub-tracks, which
    // bounds the recursion.
    if (depth > kSequenceTrackDepthLimit) {
        m_c.Fail("tracks nested more than %d deep", kSequenceTrackDepthLimit);
        return nullptr;
    }
    if (!m_c.FileBytes(at, kTrackHeadBytes)) return nullptr;
    const char* typeName = m_c.String(m_c.FileU32(at));
    const char* name = m_c.String(m_c.FileU32(at + 4));
    if (m_c.Failed()) return nullptr;
    const TrackKind* kind = FindKind(typeName);
    if (kind == nullptr) {
        m_c.Fail("unknown track type \"%s\" at file offset %llu", typeName != nullptr ? typeName : "",
                 static_cast<unsigned long long>(at));
        return nullptr;
    }
    CSequenceBaseTrack* track = Track_Create(kind->type);
    if (track == nullptr) {
        m_c.Fail("no track of type %d can be made", kind->type);
        return nullptr;
    }
    track->name = String_Duplicate(name);
    track->subType = I32(at + 8);
    track->traits = I32(at + 12);
    track->applyOnce = I32(at + 16) != 0;
    const int32_t tagCount = I32(at + 20);
    const int32_t curveCount = I32(at + 24);
    const int32_t subCount = I32(at + 28);
    at += kTrackHeadBytes;
    // Each tag, owned-curve entry and sub-track takes at least one word.
    for (int32_t n : {tagCount, curveCount, subCount})
        if (n < 0 || !m_c.FileHas(at, uint64_t(n) * 4)) {
            m_c.Fail("track \"%s\" counts %d tags, %d curves and %d sub-tracks, more than the file holds",
                     name != nullptr ? name : "", tagCount, curveCount, subCount);
            return nullptr;
        }
    // Keep what is made reachable while the rest of the record is read.
    GCRootScope rooted(track);
    for (int32_t i = 0; i < tagCount; ++i) {
        if (!m_c.FileBytes(at, 4)) return nullptr;
        const uint32_t tag = m_c.FileU32(at);
        at += 4;
        // Only the link tag carries a payload word. Invisible and disable have none, and any other
        // tag value is skipped as a single word.
        if (tag == TRACK_TAG_LINK) {
            if (!m_c.FileBytes(at, 4)) return nullptr;
            track->AddTag(new TagLink(I32(at)));
            at += 4;
        } else if (tag == TRACK_TAG_INVISIBLE) {
            track->AddTag(new TagInvisible());
        } else if (tag == TRACK_TAG_DISABLE) {
            track->AddTag(new TagDisable());
        }
    }
    for (int32_t i = 0; i < curveCount; ++i) {
        if (!m_c.FileBytes(at, 4)) return nullptr;
        const char* marker = m_c.String(m_c.FileU32(at));
        at += 4;
        if (m_c.Failed()) return nullptr;
        // An entry without the curve marker is skipped after its marker word alone.
        if (marker == nullptr || std::strcmp(marker, "KNAnimCurve") != 0) continue;
        // A registered curve goes into the table and into m_curves, so DropCurves can remove it if
        // a later record fails.
        CAnimCurve* curve = EmbeddedCurve(at, true);
        if (curve == nullptr) return nullptr;
        track->AddOwnedCurve(curve);
    }
    for (int32_t i = 0; i < subCount; ++i) {
        CSequenceBaseTrack* sub = Track(at, depth + 1);
        if (sub == nullptr) return nullptr;
        // Sub-tracks end up in reverse read order, the same as top-level tracks.
        sub->parent = track;
        PushFront(track, track->firstTrack, track->lastTrack, sub);
    }
    // Kinds without a block, such as the group and clip-mask rows, end right after their
    // sub-tracks.
    if (kind->block != Block::None && !KeyBlock(track, *kind, at)) return nullptr;
    return track;
}

bool Loader::KeyBlock(CSequenceBaseTrack* track, const TrackKind& kind, uint64_t& at)
{
    // The key block starts on a four-byte boundary. For example, 61 rounds up to 64, and 64 stays
    // 64.
    at = (at + 3) & ~uint64_t(3);
    // A linked track files its keys with the track it links to, when that
    // track was read before it.
    CKeyFrameStore* store = track->EffectiveStore();
    if (kind.block == Block::Real || kind.block == Block::Colour) {
        if (!m_c.FileBytes(at, 4)) return false;
        // Real and colour blocks carry an interpolation word ahead of the keyframe count.
        static_cast<CSequenceParameterTrack*>(track)->interpolation = I32(at);
        at += 4;
    }
    int32_t count = 0;
    if (!Count(at, kKeyframeHeadBytes, "keyframes", &count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!m_c.FileBytes(at, kKeyframeHeadBytes)) return false;
        const float frame = m_c.FileF32(at);
        const float length = m_c.FileF32(at + 4);
        const bool stretch = I32(at + 8) != 0;
        const bool disabled = I32(at + 12) != 0;
        at += 16;
        int32_t channels = 0;
        // The minimum per channel is the kind's channelBytes, so 3 real channels need at least 48
        // bytes left.
        if (!Count(at, kind.channelBytes, "channels", &channels)) return false;
        auto* map = new KeyChannelMap(1);
        for (int32_t j = 0; j < channels; ++j) {
            CTrackKeyBase* key = Channel(kind, at);
            // A null key stops the channel loop. If it came from a read failure, the check below
            // discards the map.
            if (key == nullptr) break;
            map->Insert(key->channel, key);
        }
        if (m_c.Failed()) {
            delete map;
            return false;
        }
        std::vector<CAnimCurve*> named;
        // Collects the table curves that real keys name, so that once the store owns the map, each
        // curve gets a write barrier from that store.
        if (kind.block == Block::Real)
            map->ForEach([&named](auto& e) {
                if (auto* key = e.value->template As<CRealTrackKey>())
                    if (CAnimCurve* curve = CAnimCurveManager::GetCurve(key->curveIndex)) named.push_back(curve);
            });
        if (store == nullptr || !store->AddKeyframe(frame, length, stretch, disabled, map)) {
            delete map;
            // A refused keyframe is dropped with its channels, and the load goes on.
            continue;
        }
        for (CAnimCurve* curve : named)
            GC_WriteBarrier(store, curve);
    }
    return true;
}

CTrackKeyBase* Loader::Channel(const TrackKind& kind, uint64_t& at)
{
    if (!m_c.FileBytes(at, kind.channelBytes)) return nullptr;
    const int32_t channel = I32(at);
    // The fields start after the channel number. `at` moves past the fixed record first, so an
    // embedded curve is read from just after it.
    const uint64_t f = at + 4;
    at += kind.channelBytes;
    CTrackKeyBase* made = TrackKey_Create(kind.keyClass);
    if (made == nullptr) return nullptr;
    made->channel = channel;
    switch (kind.block) {
    case Block::Graphic: made->As<CGraphicTrackKey>()->spriteIndex = I32(f); break;
    case Block::Audio: {
        auto* key = made->As<CAudioTrackKey>();
        key->soundIndex = I32(f);
        key->emitterIndex = I32(f + 4);
        key->playbackMode = I32(f + 8);
        break;
    }
    case Block::Real:
    case Block::Colour: {
        // The curve flag is the word after the value, at +8 in the record.
        int32_t hasCurve = I32(f + 4);
        CAnimCurve* curve = nullptr;
        if (hasCurve != 0) {
            // A free curve outside the table: only this key holds it.
            GCRootScope rooted(made);
            // Reads from `at` and advances it. Passing false keeps the curve out of the curve
            // table and out of m_curves.
            curve = EmbeddedCurve(at, false);
            if (curve == nullptr) return nullptr;
        }
        if (kind.block == Block::Real) {
            auto* key = made->As<CRealTrackKey>();
            key->value = m_c.FileF32(f);
            key->hasEmbeddedCurve = hasCurve;
            key->curveIndex = I32(f + 8);
            if (curve != nullptr) key->SetEmbeddedCurve(curve);
        } else {
            auto* key = made->As<CColorTrackKey>();
            // The colour is read as an unsigned packed word.
            key->colour = m_c.FileU32(f);
            key->hasEmbeddedCurve = hasCurve;
            key->curveIndex = I32(f + 8);
            if (curve != nullptr) key->SetEmbeddedCurve(curve);
        }
        break;
    }
    // Only the low byte decides the value: 0x100 reads as false.
    case Block::Bool: made->As<CBoolTrackKey>()->value = (m_c.FileU32(f) & 0xFFu) != 0; break;
    case Block::String: {
        const char* text = m_c.String(m_c.FileU32(f));
        if (m_c.Failed()) return nullptr;
        made->As<CStringTrackKey>()->value = String_Duplicate(text);
        break;
    }
    case Block::Sequence: made->As<CSequenceTrackKey>()->sequence = I32(f); break;
    case Block::SpriteFrames: made->As<CSpriteFramesTrackKey>()->imageIndex = I32(f); break;
    case Block::Instance: made->As<CInstanceTrackKey>()->objectIndex = I32(f); break;
    case Block::Text: {
        auto* key = made->As<CTextTrackKey>();
        const char* text = m_c.String(m_c.FileU32(f));
        if (m_c.Failed()) return nullptr;
        key->text = String_Duplicate(text);
        // Only exactly 1 turns wrapping on; 2 reads as off.
        key->wrap = I32(f + 4) == 1;
        key->alignment = I32(f + 8);
        key->fontIndex = I32(f + 12);
        break;
    }
    case Block::None: break;
    }
    return made;
}

}  // namespace

bool Sequence_Load(ChunkReader& c)
{
    // The count sits at 4, followed from offset 8 by one four-byte record offset per sequence.
    // CountFits checks that this table fits.
    const uint32_t count = c.U32(4);
    if (c.Failed() || !c.CountFits(8, count, 4)) return false;
    Loader loader(c);
    std::vector<CSequence*> made;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        const uint32_t record = c.U32(8 + uint64_t(i) * 4);
        CSequence* sequence = CSequenceManager::CreateSequence();
        if (sequence == nullptr) {
            ok = c.Fail("no slot for sequence %u in the sequence table", i);
            break;
        }
        made.push_back(sequence);
        // Set before reading, so sequence_destroy refuses these sequences, including ones whose
        // offset is 0.
        sequence->createdInIDE = true;
        // An offset of 0 leaves the sequence with its defaults.
        if (record != 0) ok = loader.Record(sequence, record);
    }
    if (ok && !c.Failed()) return true;
    // Nothing of a damaged chunk stays: the collector has the rest.
    for (CSequence* sequence : made)
        CSequenceManager::DestroySequence(sequence);
    // Curves registered by records that succeeded before the failure are removed as well.
    loader.DropCurves();
    return false;
}

void Sequence_Reset() { CSequenceManager::FreeAll(); }

CSequence* Sequence_ReadEmbedded(ChunkReader& c, uint32_t offset)
{
    // The record starts four bytes after `offset`. Only those leading bytes are checked here, and
    // Record checks the rest.
    if (c.FileBytes(offset, 4) == nullptr) return nullptr;
    auto* sequence = new CSequence();
    // The new sequence is in no table, so it is rooted while reading allocates its tracks and
    // keys.
    GCRootScope rooted(sequence);
    Loader loader(c);
    if (loader.Record(sequence, uint64_t(offset) + 4)) return sequence;
    // The sequence is not deleted here. Once the root scope ends, the collector frees it.
    loader.DropCurves();
    return nullptr;
}
