// The sequence records of the game data: "SEQN" written by the data-file
// writer and read back (sequences, message and moment keys, tracks with
// tags, owned curves, sub-tracks and every kind of keyframe block), the
// lookups of the sequence table, damaged chunks failing with the chunk named
// and nothing kept, and mutated chunks that must load or fail without
// reading outside the file (the test build runs under AddressSanitizer).
#include "SequenceTestUtil.h"

#include "support/ChunkMutation.h"

#include "core/GameChunk.h"
#include "core/GameRules.h"
#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"
#include "datafile/SequenceWriters.h"
#include "script/Function.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceLoad.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"
#include "world/AssetLookup.h"
#include "runner/BuiltinModules.h"

#include <cstring>
#include <string>

using namespace datafile;

namespace {

// A file holding a header and only the sequence chunk. Each nullopt entry still takes a slot and
// loads as a sequence with default fields.
std::vector<uint8_t> SequenceFile(const std::vector<std::optional<SequenceRecord>>& sequences)
{
    DataFile df;
    WriteHeader(df, {});
    WriteSequences(df, sequences);
    return df.Build();
}

// Unlike the builtins test, the track's name is given separately from its type.
SequenceTrackRecord TrackOf(const std::string& type, const std::string& name,
                            std::vector<SequenceKeyframeRecord> keys = {})
{
    SequenceTrackRecord t;
    t.type = type;
    t.name = name;
    t.keyframes = std::move(keys);
    return t;
}

// Keys default to a length of 1.
SequenceKeyframeRecord Key(float frame, std::vector<SequenceChannelRecord> channels, float length = 1.0f)
{
    SequenceKeyframeRecord k;
    k.frame = frame;
    k.length = length;
    k.channels = std::move(channels);
    return k;
}

// Follows the next links from the given track, writing an unnamed track as an empty text.
std::vector<std::string> Names(const CSequenceBaseTrack* first)
{
    std::vector<std::string> names;
    for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->next)
        names.push_back(t->name != nullptr ? t->name : "");
    return names;
}

// Reads the first channel of one keyframe as key type K. It gives null when the track has no
// store, when the index is at or past the count, or when the keyframe has no channel.
template <typename K>
K* KeyAt(const CSequenceBaseTrack* track, int32_t keyframe)
{
    const CKeyFrameStore* store = track->keyframeStore;
    if (store == nullptr || keyframe >= store->count) return nullptr;
    CTrackKeyBase* key = store->keys[keyframe]->FirstChannel();
    return key != nullptr ? key->As<K>() : nullptr;
}

class SequenceLoadTest : public seqtest::SequenceWorldTest {
protected:
    void TearDown() override
    {
        CSequenceManager::FreeAll();
        GameFile_ClearLoadError();
        SequenceWorldTest::TearDown();
    }
    // The table is emptied before each load, so every load starts from nothing. Only the "SEQN"
    // chunk is read.
    bool Load(std::vector<uint8_t>& image)
    {
        CSequenceManager::FreeAll();
        ChunkReader reader(testsupport::FirstChunk(image, "SEQN"));
        return Sequence_Load(reader);
    }
};

TEST_F(SequenceLoadTest, EmptyChunksAndEmptyRecords)
{
    // A chunk with no sequences loads and leaves the table empty.
    std::vector<uint8_t> none = SequenceFile({});
    ASSERT_TRUE(Load(none));
    EXPECT_EQ(Sequence_Table().count, 0);

    SequenceRecord named;
    named.name = "seq_walk";
    named.playbackSpeed = 12.5f;
    named.xorigin = 3;
    named.yorigin = -4;
    // The nullopt slot still becomes sequence 0, with playback speed 30, volume 1, no tracks and
    // no name.
    std::vector<uint8_t> image = SequenceFile({std::nullopt, named});
    ASSERT_TRUE(Load(image));
    ASSERT_EQ(Sequence_Table().count, 2);
    const CSequence* empty = CSequenceManager::GetSequenceFromID(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->playbackSpeed, 30.0f);
    EXPECT_EQ(empty->volume, 1.0f);
    EXPECT_EQ(empty->firstTrack, nullptr);
    EXPECT_EQ(empty->name, nullptr);
    EXPECT_TRUE(empty->createdInIDE);
    const CSequence* walk = CSequenceManager::GetSequenceFromID(1);
    EXPECT_EQ(walk->id, 1);
    EXPECT_TRUE(walk->createdInIDE);
    EXPECT_EQ(walk->playbackSpeed, 12.5f);
    EXPECT_EQ(walk->xorigin, 3.0f);
    EXPECT_EQ(walk->yorigin, -4.0f);
    // Sequences loaded from the data are held in the root container.
    EXPECT_TRUE(g_VTObjectState.rootContainer->Contains(const_cast<CSequence*>(walk)));

    // The lookups by index and by name, as the asset lookups use them.
    EXPECT_EQ(Sequence_Find("seq_walk"), 1);
    EXPECT_EQ(Sequence_Find("SEQ_WALK"), -1) << "names are compared byte for byte";
    EXPECT_STREQ(Sequence_GetName(1), "seq_walk");
    // Sequence 0 exists but has no name, so its name comes back null.
    EXPECT_EQ(Sequence_GetName(0), nullptr);
    EXPECT_EQ(Sequence_GetName(2), nullptr) << "past the table";
    EXPECT_TRUE(Sequence_Exists(0));
    EXPECT_FALSE(Sequence_Exists(-1));
    int32_t kind = -1;
    EXPECT_EQ(Asset_FindByName("seq_walk", &kind), 1);
    EXPECT_EQ(kind, ASSET_SEQUENCE);
}

TEST_F(SequenceLoadTest, TracksAndSubTracksComeOutInReverseRecordOrder)
{
    SequenceRecord s;
    SequenceTrackRecord group = TrackOf("GroupTrack", "two");
    group.tracks = {TrackOf("GraphicTrack", "a"), TrackOf("GraphicTrack", "b"), TrackOf("GraphicTrack", "c")};
    // Records in order: "one", the group "two" holding "a", "b" and "c", then "three".
    s.tracks = {TrackOf("GraphicTrack", "one"), group, TrackOf("GraphicTrack", "three")};
    const int32_t firstId = Track_NextId();
    std::vector<uint8_t> image = SequenceFile({s});
    ASSERT_TRUE(Load(image));
    const CSequence* q = CSequenceManager::GetSequenceFromID(0);
    // The first track in each list is the last one in the records.
    EXPECT_EQ(Names(q->firstTrack), (std::vector<std::string>{"three", "two", "one"}));
    const CSequenceBaseTrack* two = q->firstTrack->next;
    EXPECT_EQ(Names(two->firstTrack), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(two->firstTrack->parent, two);
    EXPECT_EQ(two->lastTrack->name, std::string("a"));
    EXPECT_EQ(q->lastTrack->name, std::string("one"));
    // Numbered in record order, each track before its sub-tracks.
    EXPECT_EQ(q->lastTrack->id, firstId);
    EXPECT_EQ(two->id, firstId + 1);
    EXPECT_EQ(two->lastTrack->id, firstId + 2);
    EXPECT_EQ(q->firstTrack->id, firstId + 5);
}

TEST_F(SequenceLoadTest, EventKeysSnapToTheEndAndReadOneMomentName)
{
    const bool rules = g_NewerRules;
    g_NewerRules = true;  // the curve builtins exist under the newer rules
    int id = -1;
    // The resource functions are registered only if animcurve_get is not known yet, so the
    // bindings below can resolve to it.
    if (!Function_Find("animcurve_get", &id)) InitResourceFunctions();
    g_NewerRules = rules;
    SequenceRecord s;
    s.length = 60.0f;
    // The key at 59.9999 with length 5 carries three texts, one of them empty. Two keys share
    // frame 10, so the second of them is refused.
    s.messages = {Key(59.9999f, {MessageChannel(0, {"a", "", "b"})}, 5.0f), Key(10.0f, {MessageChannel(1, {"x"})}),
                  Key(10.0f, {MessageChannel(2, {"refused"})})};
    // A moment channel that counts two messages carries one name offset.
    SequenceChannelRecord moment = MomentChannel(0, "animcurve_get");
    moment.fields[0] = SequenceField::Of(2);
    s.moments = {Key(5.0f, {moment}), Key(6.0f, {MomentChannel(0, "no_such_function")})};
    s.tracks = {TrackOf("BoolTrack", "flags", {Key(59.9999f, {BoolChannel(0, 256)}), Key(2.0f, {BoolChannel(0, 3)})})};
    // Of these bindings, 7 and -1 fall outside 0 to 6, 1 names no function, and 2 names an unknown
    // one. Only the binding for event 3 is kept.
    s.bindings = {{3, "animcurve_get"}, {7, "animcurve_get"}, {-1, "animcurve_get"}, {1, ""}, {2, "nothing_here"}};
    std::vector<uint8_t> image = SequenceFile({s});
    ASSERT_TRUE(Load(image));
    CSequence* q = CSequenceManager::GetSequenceFromID(0);
    const CKeyFrameStore* messages = q->messageEventKeyframes;
    ASSERT_EQ(messages->count, 2) << "a second key at frame 10 is refused";
    // Keys are held in frame order, so the frame-10 key is at index 0. The key at index 1 has been
    // moved to the sequence length of 60, and its length is zeroed.
    EXPECT_EQ(messages->keys[1]->frame, 60.0f);
    EXPECT_EQ(messages->keys[1]->length, 0.0f);
    const auto* texts = messages->keys[1]->FirstChannel()->As<CMessageEventKey>();
    // The empty text is kept, so the event count is 3.
    ASSERT_EQ(texts->eventCount, 3);
    EXPECT_STREQ(texts->events[0], "a");
    EXPECT_STREQ(texts->events[2], "b");
    const CSequenceBaseTrack* flags = q->firstTrack;
    ASSERT_EQ(flags->keyframeStore->count, 2);
    // The keys are ordered by frame, so index 1 is the key at 59.9999. Its value 256 has a low
    // byte of 0, which gives false. The key at 2.0 has value 3, which gives true.
    EXPECT_FLOAT_EQ(flags->keyframeStore->keys[1]->frame, 59.9999f) << "track keys keep their frame";
    EXPECT_FALSE(KeyAt<CBoolTrackKey>(flags, 1)->value) << "only the low byte of 256";
    EXPECT_TRUE(KeyAt<CBoolTrackKey>(flags, 0)->value);
    // The moment record and everything after it were read in step.
    ASSERT_EQ(q->momentKeyframes->count, 2);
    auto* named = q->momentKeyframes->keys[0]->FirstChannel()->As<CMomentEventKey>();
    EXPECT_STREQ(named->eventName, "animcurve_get");

    // Only the numbered events (0 to 6) with a function take a binding.
    EXPECT_EQ(q->eventBindings.Count(), 1);
    int expected = -1;
    ASSERT_TRUE(Function_Find("animcurve_get", &expected));
    ASSERT_NE(q->eventBindings.Find(3), nullptr);
    EXPECT_EQ(q->eventBindings.Find(3)->value, expected);

    // Preparing turns the binding and the moment name into methods.
    ASSERT_TRUE(Sequence_Prepare());
    // After preparing, the bound event's member is a method object. A member with no binding stays
    // a real.
    const RValue* step = q->FindMemberByName("event_step");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Kind(), KIND_OBJECT);
    EXPECT_EQ(q->FindMemberByName("event_create")->Kind(), KIND_REAL);
    EXPECT_EQ(named->eventName, nullptr) << "the name goes once bound";
    EXPECT_EQ(named->FindMemberByName("event")->Kind(), KIND_OBJECT);
    auto* missing = q->momentKeyframes->keys[1]->FirstChannel()->As<CMomentEventKey>();
    EXPECT_EQ(missing->FindMemberByName("event")->val, -1.0) << "a missing function leaves -1";
}

TEST_F(SequenceLoadTest, KeyframeBlocksOfEveryTrackType)
{
    CurveRecord ramp;
    ramp.channels.push_back({"v", 0, 16, {{0, 0}, {1, 10}}});
    SequenceRecord s;
    // Channel 0 carries its own ramp curve and names no index. Channel 1 is a plain value of 2.5
    // that follows the curve's bytes.
    SequenceTrackRecord real = TrackOf("RealTrack", "position", {Key(0, {RealChannel(0, 1.5f, -1, ramp), RealChannel(1, 2.5f)})});
    real.interpolation = 1;
    real.subType = 14;
    real.applyOnce = true;
    real.tags = {{2}, {2}, {1}, {9}};
    // The second owned-curve entry is nullopt, so the track ends up owning one curve.
    real.curves = {ramp, std::nullopt};
    SequenceTrackRecord colour = TrackOf("ColourTrack", "blend_multiply", {Key(0, {ColourChannel(0, 0xFF0000FFu, 4)})});
    // The first text key has wrap 2 and the second has wrap 1. Only the second reads back as
    // wrapped.
    SequenceTrackRecord text =
        TrackOf("TextTrack", "label", {Key(0, {TextChannel(0, "hi", 2, 0x0102, 7)}), Key(5, {TextChannel(0, "", 1, 0, -1)})});
    s.tracks = {
        real,
        colour,
        text,
        TrackOf("GraphicTrack", "g", {Key(0, {GraphicChannel(0, 12)})}),
        TrackOf("AudioTrack", "a", {Key(0, {AudioChannel(0, 3, 4, 5)})}),
        TrackOf("StringTrack", "s", {Key(0, {StringChannel(0, "words")})}),
        TrackOf("SequenceTrack", "q", {Key(0, {SequenceKeyChannel(0, 9)})}),
        TrackOf("SpriteFramesTrack", "f", {Key(0, {SpriteFramesChannel(0, 6)})}),
        TrackOf("InstanceTrack", "i", {Key(0, {InstanceChannel(0, 2)})}),
        TrackOf("ClipMaskTrack", "m"),
    };
    std::vector<uint8_t> image = SequenceFile({s});
    ASSERT_TRUE(Load(image));
    const CSequence* q = CSequenceManager::GetSequenceFromID(0);
    std::vector<const CSequenceBaseTrack*> t;
    // The list runs in reverse of the records, so walking back from the last track gives record
    // order.
    for (const CSequenceBaseTrack* p = q->lastTrack; p != nullptr; p = p->previous)
        t.push_back(p);  // record order
    ASSERT_EQ(t.size(), 10u);
    const std::vector<int32_t> types = {TRACK_REAL,     TRACK_COLOUR,        TRACK_TEXT,     TRACK_GRAPHIC, TRACK_AUDIO,
                                        TRACK_STRING,   TRACK_SEQUENCE,      TRACK_SPRITE_FRAMES, TRACK_INSTANCE,
                                        TRACK_CLIPMASK};
    for (size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(t[i]->type, types[i]) << i;

    const auto* realTrack = static_cast<const CSequenceParameterTrack*>(t[0]);
    EXPECT_EQ(realTrack->interpolation, 1);
    EXPECT_EQ(realTrack->subType, 14);
    EXPECT_TRUE(realTrack->applyOnce);
    ASSERT_NE(realTrack->tags, nullptr);
    EXPECT_EQ(realTrack->tags->Count(), 2) << "two disable tags leave one; unknown kinds are skipped";
    EXPECT_NE(realTrack->FindTag(TRACK_TAG_DISABLE), nullptr);
    EXPECT_NE(realTrack->FindTag(TRACK_TAG_INVISIBLE), nullptr);
    ASSERT_EQ(realTrack->curveCount, 1) << "an entry without the marker holds no curve";
    EXPECT_GE(realTrack->curves[0]->id, 0) << "owned curves join the curve table";
    auto* withCurve = realTrack->keyframeStore->keys[0]->Channel(0)->As<CRealTrackKey>();
    EXPECT_EQ(withCurve->value, 1.5f);
    ASSERT_NE(withCurve->embeddedCurve, nullptr);
    EXPECT_EQ(withCurve->embeddedCurve->id, -1) << "a key's own curve stays out of the table";
    EXPECT_EQ(realTrack->keyframeStore->keys[0]->Channel(1)->As<CRealTrackKey>()->value, 2.5f)
        << "the next channel follows the embedded curve";

    auto* c = KeyAt<CColorTrackKey>(t[1], 0);
    EXPECT_EQ(c->colour, 0xFF0000FFu);
    EXPECT_EQ(c->curveIndex, 4);
    auto* label = KeyAt<CTextTrackKey>(t[2], 0);
    EXPECT_STREQ(label->text, "hi");
    EXPECT_FALSE(label->wrap) << "only 1 is true";
    EXPECT_EQ(label->alignment, 0x0102);
    EXPECT_EQ(label->fontIndex, 7);
    EXPECT_TRUE(KeyAt<CTextTrackKey>(t[2], 1)->wrap);
    EXPECT_EQ(KeyAt<CGraphicTrackKey>(t[3], 0)->spriteIndex, 12);
    auto* audio = KeyAt<CAudioTrackKey>(t[4], 0);
    EXPECT_EQ(audio->soundIndex, 3);
    EXPECT_EQ(audio->emitterIndex, 4);
    EXPECT_EQ(audio->playbackMode, 5);
    EXPECT_STREQ(KeyAt<CStringTrackKey>(t[5], 0)->value, "words");
    EXPECT_EQ(KeyAt<CSequenceTrackKey>(t[6], 0)->sequence, 9);
    EXPECT_EQ(KeyAt<CSpriteFramesTrackKey>(t[7], 0)->imageIndex, 6);
    EXPECT_EQ(KeyAt<CInstanceTrackKey>(t[8], 0)->objectIndex, 2);
    // A clip-mask track has no keyframe store.
    EXPECT_EQ(t[9]->keyframeStore, nullptr);
}

TEST_F(SequenceLoadTest, ALinkedTrackFilesItsKeysWithTheTrackItLinksTo)
{
    SequenceRecord s;
    // The "target" track is the first track loaded, so it takes this id.
    const int32_t target = Track_NextId();
    SequenceTrackRecord linked = TrackOf("GraphicTrack", "linked", {Key(4, {GraphicChannel(0, 2)})});
    // The linked track carries a tag of kind 0 pointing at the target's id. The dangling track's
    // tag points at an id that no track has.
    linked.tags = {{0, target}};
    SequenceTrackRecord dangling = TrackOf("GraphicTrack", "dangling", {Key(1, {GraphicChannel(0, 3)})});
    dangling.tags = {{0, 999999}};
    s.tracks = {TrackOf("GraphicTrack", "target", {Key(0, {GraphicChannel(0, 1)})}), linked, dangling};
    std::vector<uint8_t> image = SequenceFile({s});
    ASSERT_TRUE(Load(image));
    const CSequence* q = CSequenceManager::GetSequenceFromID(0);
    const CSequenceBaseTrack* first = q->lastTrack;
    EXPECT_EQ(first->id, target);
    // The target holds its own key plus the one filed from the linked track, so it has 2. The
    // linked track keeps 0, and the dangling link leaves its key at home.
    EXPECT_EQ(first->keyframeStore->count, 2);
    EXPECT_EQ(first->previous->keyframeStore->count, 0);
    EXPECT_EQ(q->firstTrack->keyframeStore->count, 1) << "a link that does not resolve keeps the keys at home";
}

// A sprite whose one-byte mask leaves the next chunk on an odd file offset:
// the keyframe blocks realign by file offset, and the written file agrees.
TEST_F(SequenceLoadTest, KeyframeBlocksBehindAnOddSizedChunkReadInStep)
{
    DataFile df;
    WriteHeader(df, {});
    SpriteRecord dot;
    dot.name = "spr_dot";
    dot.width = dot.height = 1;
    // A 1×1 sprite with a one-byte mask.
    dot.masks = {{1}};
    WriteSprites(df, {dot});
    SequenceRecord s;
    SequenceTrackRecord group = TrackOf("GroupTrack", "group");
    group.tracks = {TrackOf("RealTrack", "inner", {Key(0, {RealChannel(0, 2.5f)})})};
    s.tracks = {group, TrackOf("StringTrack", "after", {Key(3, {StringChannel(0, "read in step")})})};
    WriteSequences(df, {s});
    std::vector<uint8_t> image = df.Build();
    // The chunk starts 8 bytes before its payload, so this checks that the payload begins on a
    // 4-byte file offset.
    EXPECT_EQ((testsupport::FirstChunk(image, "SEQN").offset + 8) % 4, 0u) << "padded behind the sprite";
    ASSERT_TRUE(Load(image)) << GameFile_LoadError();
    const CSequence* q = CSequenceManager::GetSequenceFromID(0);
    ASSERT_EQ(Names(q->firstTrack), (std::vector<std::string>{"after", "group"}));
    // The inner real track's key and the string key after the group both read correctly, so the
    // blocks did not drift.
    ASSERT_NE(KeyAt<CRealTrackKey>(q->lastTrack->firstTrack, 0), nullptr);
    EXPECT_EQ(KeyAt<CRealTrackKey>(q->lastTrack->firstTrack, 0)->value, 2.5f);
    ASSERT_NE(KeyAt<CStringTrackKey>(q->firstTrack, 0), nullptr);
    EXPECT_STREQ(KeyAt<CStringTrackKey>(q->firstTrack, 0)->value, "read in step");
}

TEST_F(SequenceLoadTest, DamagedChunksFailNamingTheChunkAndKeepNothing)
{
    // Returns depth + 1 group tracks nested one inside another.
    auto nested = [](int depth) {
        SequenceTrackRecord t = TrackOf("GroupTrack", "deep");
        for (int i = 0; i < depth; ++i) {
            SequenceTrackRecord outer = TrackOf("GroupTrack", "deep");
            outer.tracks = {t};
            t = outer;
        }
        return t;
    };
    struct Case {
        const char* what;
        std::function<void(SequenceRecord&)> make;
        const char* text;
    };
    const Case cases[] = {
        {"an unknown track type", [](SequenceRecord& s) { s.tracks = {TrackOf("WobbleTrack", "w")}; },
         "unknown track type"},
        {"a type name shorter than its prefix", [](SequenceRecord& s) { s.tracks = {TrackOf("", "w")}; },
         "unknown track type"},
        {"tracks nested too deep", [&](SequenceRecord& s) { s.tracks = {nested(kSequenceTrackDepthLimit + 1)}; },
         "nested more than 256 deep"},
        {"a message count past the file",
         [](SequenceRecord& s) {
             SequenceChannelRecord ch = MessageChannel(0, {"a"});
             // A message count of 1 << 28 claims far more texts than the file holds.
             ch.fields[0] = SequenceField::Of(1 << 28);
             s.messages = {Key(0, {ch})};
         },
         "outside the file"},
        {"a keyframe count past the file",
         [](SequenceRecord& s) {
             s.tracks = {TrackOf("GraphicTrack", "g")};
             s.tracks[0].keyframes = {Key(0, {GraphicChannel(0, 1)})};
             s.moments = {};
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceRecord good, bad;
        good.name = "good";
        c.make(bad);
        std::vector<uint8_t> image = SequenceFile({good, bad});
        if (c.text == nullptr) {
            // The one keyframe's count, made huge after the fact.
            GameChunk chunk = testsupport::FirstChunk(image, "SEQN");
            const uint8_t* end = chunk.payload + chunk.length;
            // The last track's block: count at end - 4 (bindings) - 4 (moments) - 28 (one key) - 4.
            uint8_t* count = const_cast<uint8_t*>(end) - 4 - 4 - 28 - 4;
            // A count of 0x7FFFFFFF claims far more keyframes than remain in the chunk.
            const uint32_t huge = 0x7FFFFFFF;
            std::memcpy(count, &huge, 4);
        }
        ConsoleCapture log;
        // The curve count is recorded before the load, so the test can show that a failed load
        // leaves no curves behind.
        const int32_t curves = CAnimCurveManager::Count();
        EXPECT_FALSE(Load(image));
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"SEQN\"")) << log.debug.Text();
        if (c.text != nullptr) {
            EXPECT_TRUE(log.debug.Contains(c.text)) << log.debug.Text();
        }
        // The good sequence comes before the bad one, yet a failed load keeps neither of them.
        EXPECT_EQ(Sequence_Table().count, 0) << "the good sequence goes too";
        EXPECT_EQ(Sequence_Find("good"), -1);
        EXPECT_EQ(CAnimCurveManager::Count(), curves);
        // The load error is cleared so the next case starts without one.
        GameFile_ClearLoadError();
    }
}

TEST_F(SequenceLoadTest, MutatedChunksLoadOrFailCleanly)
{
    CurveRecord ramp;
    ramp.channels.push_back({"v", 0, 4, {{0, 0}, {1, 10}}});
    SequenceRecord s;
    s.name = "mutant";
    s.messages = {Key(1, {MessageChannel(0, {"m1", "m2"})})};
    s.moments = {Key(2, {MomentChannel(0, "fn")})};
    s.bindings = {{0, "fn"}};
    SequenceTrackRecord real = TrackOf("RealTrack", "position", {Key(0, {RealChannel(0, 1, -1, ramp)})});
    // One tag of kind 0 links to track id 1. The other is a tag of kind 1 with no value.
    real.tags = {{0, 1}, {1}};
    real.curves = {ramp};
    SequenceTrackRecord group = TrackOf("GroupTrack", "group");
    group.tracks = {real, TrackOf("TextTrack", "t", {Key(0, {TextChannel(0, "txt", 1, 0, 0)})})};
    s.tracks = {group, TrackOf("GraphicTrack", "g", {Key(0, {GraphicChannel(0, 1)})})};
    // Two full copies of the sequence with an empty slot between them, so mutations can hit every
    // kind of record.
    const std::vector<uint8_t> clean = SequenceFile({s, std::nullopt, s});
    std::vector<uint8_t> layout = clean;
    // The payload regions are found once, from the clean layout. Every mutated copy is read at the
    // same chunk region.
    const std::vector<testsupport::PayloadRegion> regions = testsupport::PayloadRegions(layout, {"SEQN"});
    // A fixed seed, so the same 2000 mutations run every time.
    testsupport::XorShift rng(0x5E01u);
    int loaded = 0, failed = 0;
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> image = clean;
        const uint32_t size = testsupport::MutatePayloads(image, regions, rng);
        // The image is cut to the mutated size, and the capacity is asked to match it. Reads past
        // the data then land outside the buffer, where AddressSanitizer can report them.
        image.resize(size);
        image.shrink_to_fit();
        ConsoleCapture log;
        CSequenceManager::FreeAll();
        ChunkReader reader(testsupport::ChunkAt(regions[0], image.data(), size));
        if (Sequence_Load(reader)) {
            ++loaded;
        } else {
            ++failed;
            // A failed load must leave the table empty and log the chunk's name.
            EXPECT_EQ(Sequence_Table().count, 0) << "mutation " << i;
            EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"SEQN\"")) << "mutation " << i;
        }
        // Sequences and curves are removed after every mutation, whether it loaded or failed, so
        // nothing carries over. A full collection runs every 250 mutations.
        CSequenceManager::FreeAll();
        CAnimCurveManager::RemoveAll();
        GameFile_ClearLoadError();
        if (i % 250 == 0) GC_CollectAll();
    }
    // Over 100 loads and over 100 failures out of 2000 show that the mutations exercise both
    // paths.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}

}  // namespace
