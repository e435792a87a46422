// Playing sequences without a room: the two tables, the "SequenceInstance"
// struct as game code reads and writes it, the loop-mode rule on heads, the
// keys a head crosses, and the track routines the step shares (image index
// at a position, area under a parameter row, keyframe lengths, the object
// indices of instance tracks).
#include "SequenceTestUtil.h"

#include "core/GC.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"

#include <cmath>
#include <limits>

using seqtest::Get;
using seqtest::GetReal;
using seqtest::Set;
using testsupport::ErrorOf;

namespace {

class SequencePlayTest : public seqtest::SequenceWorldTest {
protected:
    // Empties every queue, frees all sequences and instances, then runs the base teardown. The
    // manager and the queues are reached only through static calls, so anything a test left in
    // them would shift the ids and counts the next test expects.
    void TearDown() override
    {
        for (int q = 0; q < SEQUENCE_QUEUE_COUNT; ++q)
            SequenceQueue_Clear(static_cast<SequenceQueue>(q));
        CSequenceManager::FreeAll();
        SequenceWorldTest::TearDown();
    }
};

// A keyframe with one key of the store's class at channel 0.
template <typename K>
K* AddKey(CKeyFrameStore* store, float frame, float length, bool stretch = false)
{
    auto* channels = new KeyChannelMap(1);
    auto* key = new K();
    key->channel = 0;
    channels->Insert(0, key);
    // On refusal the map is deleted and nullptr returned. On success the map is left with the
    // store it was passed to, and the key is returned so the caller can fill in its fields.
    if (!store->AddKeyframe(frame, length, stretch, false, channels)) {
        delete channels;
        return nullptr;
    }
    return key;
}

TEST_F(SequencePlayTest, TablesReuseTheFirstFreeSlotAndCountOnlyWhatTheyHold)
{
    CSequenceInstance* a = CSequenceManager::CreateInstance();
    CSequenceInstance* b = CSequenceManager::CreateInstance();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, 0);
    // Two creations leave a capacity of exactly 2, so the id equal to the capacity lies just past
    // the last slot.
    EXPECT_EQ(CSequenceManager::InstanceCapacity(), 2);
    EXPECT_EQ(b->id, 1);
    CSequenceManager::DestroyInstance(a);
    EXPECT_EQ(CSequenceManager::GetInstanceFromID(0), nullptr);
    // Slot 0 is free again, so the third instance takes id 0 rather than 2. The lowest free slot
    // is reused.
    CSequenceInstance* c = CSequenceManager::CreateInstance();
    EXPECT_EQ(c->id, 0);
    EXPECT_EQ(CSequenceManager::GetInstanceFromID(-1), nullptr);
    // Both -1 and the capacity lie outside ids 0 to capacity - 1 and must look up as null.
    EXPECT_EQ(CSequenceManager::GetInstanceFromID(CSequenceManager::InstanceCapacity()), nullptr);
    // Destroying again, or something never in the table, changes no count:
    // a count that drifted would later refuse a free slot.
    const int32_t count = CSequenceManager::InstanceCount();
    CSequenceManager::DestroyInstance(a);
    CSequenceManager::DestroyInstance(nullptr);
    EXPECT_EQ(CSequenceManager::InstanceCount(), count);
    // This sequence is made with new rather than through the manager, so it holds no slot.
    // Destroying it must leave the table count at 0.
    auto* outside = new CSequence();
    CSequenceManager::DestroySequence(outside);
    EXPECT_EQ(Sequence_Table().count, 0);
    CSequence* s = CSequenceManager::CreateSequence();
    EXPECT_EQ(s->id, 0);
    CSequenceManager::DestroySequence(s);
    // The second destroy of s must not count again: the count goes 1, then 0, and stays 0.
    CSequenceManager::DestroySequence(s);
    EXPECT_EQ(Sequence_Table().count, 0);
    EXPECT_EQ(CSequenceManager::CreateSequence()->id, 0);
    EXPECT_EQ(Sequence_Table().count, 1);
}

TEST_F(SequencePlayTest, InstancePropertiesClampAndReport)
{
    CSequence* sequence = CSequenceManager::CreateSequence();
    sequence->length = 60.0f;
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    instance->sequence = sequence->id;
    EXPECT_STREQ(instance->className, "SequenceInstance");

    struct Case {
        const char* property;
        double written;
        double read;
    };
    // Cases run in order, each reading what its own write left. headPosition clamps to 0..60.
    // headDirection reads only 1 or -1, and 0 keeps the last sign: 1 at first, then -1 after -0.2.
    // volume stops at 0, and speedScale keeps a negative value.
    const Case cases[] = {
        {"headPosition", -5, 0},   {"headPosition", 75, 60}, {"headPosition", 12.5, 12.5},
        {"headDirection", 0, 1},   {"headDirection", -0.2, -1}, {"headDirection", 0, -1},
        {"headDirection", 3, 1},   {"volume", -1, 0},         {"volume", 0.25, 0.25},
        {"speedScale", -2, -2},
    };
    for (const Case& c : cases) {
        Set(instance, c.property, RValue_Real(c.written));
        EXPECT_EQ(GetReal(instance, c.property), c.read) << c.property << " = " << c.written;
    }
    Set(instance, "headPosition", RValue_Real(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(instance->headPosition, 0.0f);
    // lastHeadPosition follows the written head to 20, which leaves an empty span between the old
    // head and the new one.
    Set(instance, "headPosition", RValue_Real(20));
    EXPECT_EQ(instance->lastHeadPosition, 20.0f) << "no keys between the old and new head are reported";

    // "sequence": a sequence struct or an id; anything else is refused with a line.
    ConsoleCapture log;
    // A graphic track is a struct but not a sequence, which gives the first refusal. It is rooted
    // so the collector keeps it.
    CSequenceBaseTrack* track = Track_Create(TRACK_GRAPHIC);
    GC_AddRoot(track);
    Set(instance, "sequence", RValue_Object(track));
    Set(instance, "sequence", RValue_Real(9999));
    Set(instance, "sequence", RValue_Object(nullptr));
    // The three refusals each leave the first sequence in place and write the three lines checked
    // below. They are an object that is not a sequence, the id 9999 with no sequence, and a null
    // object.
    EXPECT_EQ(instance->sequence, sequence->id);
    EXPECT_TRUE(log.debug.Contains("sequence property - specified object is not a sequence\n"));
    EXPECT_TRUE(log.debug.Contains("sequence property - specified sequence does not exist\n"));
    EXPECT_TRUE(log.debug.Contains("sequence property - invalid sequence specified\n"));
    CSequence* other = CSequenceManager::CreateSequence();
    Set(instance, "sequence", RValue_Object(other));
    EXPECT_EQ(instance->sequence, other->id);
    // The accepted write logs the new id, which is 1 because other was the second sequence
    // created.
    EXPECT_TRUE(log.debug.Contains("setting sequence ID 1!!!\n"));
    // The read gives back the sequence struct rather than its id, and the value is freed after
    // use.
    RValue read = Get(instance, "sequence");
    EXPECT_EQ(read.Kind(), KIND_OBJECT);
    EXPECT_EQ(read.obj, other);
    RValue_Free(&read);

    // paused is a scalar, activeTracks is an array that is empty here, and finished is refused on
    // write. Each gives its own error text.
    EXPECT_EQ(ErrorOf([&] { RValue v = Get(instance, "paused", 0); RValue_Free(&v); }),
              "trying to index a property which is not an array");
    EXPECT_EQ(ErrorOf([&] { RValue v = Get(instance, "activeTracks", 0); RValue_Free(&v); }),
              "trying to access index 0 from an array with 0 elements");
    EXPECT_EQ(ErrorOf([&] { Set(instance, "finished", RValue_Real(1)); }), "Unable to set property");
    EXPECT_EQ(GetReal(instance, "elementID"), -1.0);
}

TEST_F(SequencePlayTest, TheLoopModeRuleMovesTheHead)
{
    struct Case {
        const char* what;
        int32_t mode;
        float head, direction;
        float expectedHead, expectedDirection;
        bool finished, wrapped;
    };
    // In once mode (length 60), overshooting forwards clamps to 60 and finishes. Overshooting 60
    // backwards only clamps, and going below 0 backwards clamps and finishes. Loop mode subtracts
    // the length: 10.5 gives 0.5 and 10 gives 0. Ping-pong reflects: 10.5 gives 9.5 and turns
    // back; 25 is 5 past a full 20-frame round trip, so it keeps its direction; exactly 10 stays
    // but turns; and 3e9, a multiple of 20, lands on 0. Mode 7 moves nothing.
    const Case cases[] = {
        {"once, past the end forwards", 0, 60.5f, 1, 60, 1, true, true},
        {"once, past the end backwards", 0, 60.5f, -1, 60, -1, false, false},
        {"once, below 0 backwards", 0, -0.5f, -1, 0, -1, true, true},
        {"once, inside", 0, 30, 1, 30, 1, false, false},
        {"loop, 9.5 + 1", 1, 10.5f, 1, 0.5f, 1, false, true},
        {"loop, exactly the end", 1, 10, 1, 0, 1, false, true},
        {"ping-pong, 9.5 + 1", 2, 10.5f, 1, 9.5f, -1, false, true},
        {"ping-pong, 0.5 - 1", 2, -0.5f, -1, 0.5f, 1, false, true},
        {"ping-pong, twice round", 2, 25, 1, 5, 1, false, true},
        {"ping-pong, exactly the end", 2, 10, 1, 10, -1, false, true},
        {"ping-pong, far away", 2, 3e9f, 1, 0, 1, false, true},
        {"another mode", 7, 99, 1, 99, 1, false, false},
    };
    CSequence* sequence = CSequenceManager::CreateSequence();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sequence->loopmode = c.mode;
        // Once mode uses 60 and the wrapping modes use 10, which are the lengths the expected
        // heads assume.
        sequence->length = c.mode == 0 ? 60.0f : 10.0f;
        float head = c.head, direction = c.direction;
        // finished starts true, so each expected false shows the call clearing it. wrapped starts
        // false, so each expected true shows the call setting it.
        bool finished = true, wrapped = false;
        Sequence_WrapHeadPosition(sequence, &head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.expectedHead);
        EXPECT_EQ(direction, c.expectedDirection);
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(wrapped, c.wrapped);
    }
    // A loop over nothing keeps the head rather than dividing by 0.
    sequence->loopmode = SEQUENCE_PING_PONG;
    sequence->length = 0.0f;
    float head = 3, direction = 1;
    bool finished = false, wrapped = false;
    // Ping-pong over length 0 must leave a finite head. A null sequence is then passed and must
    // return without a crash.
    Sequence_WrapHeadPosition(sequence, &head, &direction, &finished, &wrapped);
    EXPECT_TRUE(std::isfinite(head));
    Sequence_WrapHeadPosition(nullptr, &head, &direction, &finished, &wrapped);
}

TEST_F(SequencePlayTest, CrossedMessageAndMomentKeysAreQueuedInTheOrderMet)
{
    CSequence* sequence = CSequenceManager::CreateSequence();
    sequence->length = 10.0f;
    sequence->loopmode = SEQUENCE_LOOP;
    sequence->playbackSpeed = 1.0f;
    sequence->playbackSpeedType = 1;
    // The message keys sit at 1, 9.8 and 0.2. The single moment key at 9.8 is also crossed by the
    // wrap from 9.5.
    for (float f : {1.0f, 9.8f, 0.2f})
        AddKey<CMessageEventKey>(sequence->messageEventKeyframes, f, 0.0f);
    AddKey<CMomentEventKey>(sequence->momentKeyframes, 9.8f, 0.0f);
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    instance->sequence = sequence->id;
    // The head wrapped from 9.5 to 0.5: 9.8, then 0.2, but not 1.
    instance->lastHeadPosition = 9.5f;
    instance->headPosition = 0.5f;
    instance->wrapped = true;
    // 42 is copied into each entry's id, as checked on the first message entry.
    SequenceInstance_QueueMessages(instance, sequence, 42, 60.0);
    SequenceInstance_QueueMoments(instance, sequence, 42, 60.0);
    ASSERT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_MESSAGES), 2);
    // Entries follow the head's path across the wrap: 9.8 before the end, then 0.2 after 0, even
    // though 0.2 is the smaller frame.
    const SequenceQueueEntry* e = SequenceQueue_Entries(SEQUENCE_QUEUE_MESSAGES);
    EXPECT_EQ(e[0].keyframe->frame, 9.8f);
    EXPECT_EQ(e[1].keyframe->frame, 0.2f);
    EXPECT_EQ(e[0].id, 42);
    ASSERT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_MOMENTS), 1);
    EXPECT_EQ(SequenceQueue_Entries(SEQUENCE_QUEUE_MOMENTS)[0].instance, instance);
    // Emptying keeps the storage for the next step.
    SequenceQueue_Clear(SEQUENCE_QUEUE_MESSAGES);
    EXPECT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_MESSAGES), 0);
    // A sprite's own sequence queues into the sprite messages.
    Sequence_QueueMessageEvents(sequence, 7, 60.0, 1.0f, 1.0f, 0.5f, 1.5f);
    ASSERT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_SPRITE_MESSAGES), 1);
    EXPECT_EQ(SequenceQueue_Entries(SEQUENCE_QUEUE_SPRITE_MESSAGES)[0].id, 7);
}

TEST_F(SequencePlayTest, QueuedKeysOutliveTheirSequenceUntilTheQueueIsEmptied)
{
    // A sprite's sequence that nothing else holds: only the queue refers to its key.
    auto* sequence = new CSequence();
    sequence->length = 10.0f;
    sequence->playbackSpeedType = 1;
    sequence->playbackSpeed = 1.0f;
    AddKey<CMessageEventKey>(sequence->messageEventKeyframes, 1.0f, 0.0f);
    Sequence_QueueMessageEvents(sequence, 3, 60.0, 1.0f, 1.0f, 0.5f, 1.5f);
    ASSERT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_SPRITE_MESSAGES), 1);
    GC_CollectAll();
    const Keyframe* kept = SequenceQueue_Entries(SEQUENCE_QUEUE_SPRITE_MESSAGES)[0].keyframe;
    EXPECT_EQ(kept->frame, 1.0f) << "marked through the queue (a freed key fails under ASan)";
    // The key's channel map survives along with the key.
    EXPECT_NE(kept->FirstChannel(), nullptr);
    // The end of a run lets them go: the next run's collector must not find them.
    CSequenceManager::FreeAll();
    EXPECT_EQ(SequenceQueue_Count(SEQUENCE_QUEUE_SPRITE_MESSAGES), 0);
}

TEST_F(SequencePlayTest, ImageIndexAtAPositionOfASpriteFramesTrack)
{
    CSequenceBaseTrack* track = Track_Create(TRACK_SPRITE_FRAMES);
    GC_AddRoot(track);
    AddKey<CSpriteFramesTrackKey>(track->keyframeStore, 0.0f, 1.0f)->imageIndex = 0;
    AddKey<CSpriteFramesTrackKey>(track->keyframeStore, 1.0f, 1.0f)->imageIndex = 1;
    // Each expected index is the covering key's imageIndex plus the offset into that key: 0 + 0.5,
    // and 1 + 0.25 for the second key, which covers 1 to 2.
    EXPECT_FLOAT_EQ(SequenceSpriteFramesTrack_GetImageIndexAt(track, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(SequenceSpriteFramesTrack_GetImageIndexAt(track, 1.25f), 1.25f) << "the last key runs on alone";
    // 2.5 lies past the second key's end at 2 and -1 lies before the first key, so both give -1,
    // as does a null track.
    EXPECT_FLOAT_EQ(SequenceSpriteFramesTrack_GetImageIndexAt(track, 2.5f), -1.0f) << "beyond the last key's end";
    EXPECT_FLOAT_EQ(SequenceSpriteFramesTrack_GetImageIndexAt(track, -1.0f), -1.0f);
    EXPECT_FLOAT_EQ(SequenceSpriteFramesTrack_GetImageIndexAt(nullptr, 0.0f), -1.0f);
}

TEST_F(SequencePlayTest, KeyLengthsOfPlainAndStretchedKeys)
{
    CKeyFrameStore* store = new CKeyFrameStore(KEY_GRAPHIC);
    GC_AddRoot(store);
    AddKey<CGraphicTrackKey>(store, 5.0f, 3.0f, true);
    AddKey<CGraphicTrackKey>(store, 20.0f, 4.0f, false);
    AddKey<CGraphicTrackKey>(store, 30.0f, 1.0f, true);
    // Key 0 is stretched, so its own length 3 is ignored and it runs to the next key at 20: 20 - 5
    // - 1 = 14.
    EXPECT_EQ(KeyFrameStore_GetKeyLength(store, 0, 60.0f), 14.0f) << "to the next key, minus one";
    EXPECT_EQ(KeyFrameStore_GetKeyLength(store, 1, 60.0f), 4.0f);
    // With no next key, the sequence length 60 takes its place: 60 - 30 - 1 = 29.
    EXPECT_EQ(KeyFrameStore_GetKeyLength(store, 2, 60.0f), 29.0f) << "the last stretched key runs to the end";
    EXPECT_EQ(KeyFrameStore_GetKeyLength(store, 3, 60.0f), 0.0f);
    EXPECT_EQ(KeyFrameStore_GetKeyLength(store, -1, 60.0f), 0.0f);
}

TEST_F(SequencePlayTest, AreaUnderAParameterRow)
{
    auto* track = static_cast<CSequenceParameterTrack*>(Track_Create(TRACK_REAL));
    GC_AddRoot(track);
    float out = -1.0f;
    EXPECT_FALSE(SequenceParameterTrack_IntegrateRow(track, 0, 0, 10, &out)) << "no keyframes";
    AddKey<CRealTrackKey>(track->keyframeStore, 0.0f, 1.0f)->value = 1.0f;
    TrackValue v;
    ASSERT_TRUE(track->Evaluate(0, 0.0f, 100.0f, &v));  // builds the row
    // Points (0, 1) and (10, 3), as the row holds them.
    track->rows[0].count = 0;
    *track->AddCachePoint(0) = {0.0f, 1.0f};
    *track->AddCachePoint(0) = {10.0f, 3.0f};
    struct Case {
        int32_t interpolation;
        float from, to, area;
    };
    // Interpolation 1 gives the trapezoid: (1 + 3) / 2 * 10 = 20, and from 5, where the value is
    // 2, (2 + 3) / 2 * 5 = 12.5. Interpolation 0 holds the first value: 1 * 10 = 10. Outside the
    // points the end value holds, so 12..14 gives 3 * 2 = 6 and -2..0 gives 1 * 2 = 2. An empty
    // range (5..5) or a reversed one (8..4) gives 0.
    const Case cases[] = {
        {1, 0, 10, 20}, {0, 0, 10, 10}, {1, 5, 5, 0}, {1, 12, 14, 6}, {1, -2, 0, 2}, {1, 5, 10, 12.5f}, {1, 8, 4, 0},
    };
    for (const Case& c : cases) {
        track->interpolation = c.interpolation;
        out = -1.0f;
        ASSERT_TRUE(SequenceParameterTrack_IntegrateRow(track, 0, c.from, c.to, &out));
        EXPECT_FLOAT_EQ(out, c.area) << c.interpolation << " from " << c.from << " to " << c.to;
    }
    // A missing row, a null output and a disable tag each make the call return false.
    EXPECT_FALSE(SequenceParameterTrack_IntegrateRow(track, 1, 0, 10, &out)) << "no such row";
    EXPECT_FALSE(SequenceParameterTrack_IntegrateRow(track, 0, 0, 10, nullptr));
    track->AddTag(new TagDisable());
    EXPECT_FALSE(SequenceParameterTrack_IntegrateRow(track, 0, 0, 10, &out));
}

TEST_F(SequencePlayTest, ObjectIndicesOfInstanceTracksOnceEachAndNestingStops)
{
    CSequence* sequence = CSequenceManager::CreateSequence();
    CSequenceBaseTrack* first = Track_Create(TRACK_INSTANCE);
    CSequenceBaseTrack* second = Track_Create(TRACK_INSTANCE);
    AddKey<CInstanceTrackKey>(first->keyframeStore, 0, 1)->objectIndex = 3;
    AddKey<CInstanceTrackKey>(second->keyframeStore, 0, 1)->objectIndex = 5;
    AddKey<CInstanceTrackKey>(second->keyframeStore, 2, 1)->objectIndex = 3;
    AddKey<CInstanceTrackKey>(second->keyframeStore, 4, 1)->objectIndex = -1;
    CSequenceBaseTrack* list[] = {second, first};  // the list runs first, second
    sequence->SetTracks(list, 2);
    int32_t* indices = nullptr;
    int32_t count = -1;
    // Walking first and then second meets 3, 5, 3, -1. The repeated 3 and the negative index are
    // left out, so two indices come back in the order first met.
    Sequence_CollectObjectIndices(sequence, &indices, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(indices[0], 3);
    EXPECT_EQ(indices[1], 5);
    // The call allocates the array, and the caller frees it through MemoryManager.
    MemoryManager::Free(indices);

    // A sequence that plays itself stops at the nesting limit, with one line.
    CSequenceBaseTrack* self = Track_Create(TRACK_SEQUENCE);
    // The key plays the sequence that holds it, so collecting recurses into itself until the limit
    // of 32.
    AddKey<CSequenceTrackKey>(self->keyframeStore, 0, 1)->sequence = sequence->id;
    CSequenceBaseTrack* three[] = {second, first, self};
    sequence->SetTracks(three, 3);
    ConsoleCapture log;
    Sequence_CollectObjectIndices(sequence, &indices, &count);
    EXPECT_EQ(count, 2);
    MemoryManager::Free(indices);
    // This is a second call on the same sequence. The checks after it find the limit line exactly
    // once across both calls.
    Sequence_CollectObjectIndices(sequence, &indices, &count);
    MemoryManager::Free(indices);
    const std::string text = log.debug.Text();
    EXPECT_NE(text.find("more than 32 deep"), std::string::npos) << text;
    EXPECT_EQ(text.find("more than 32 deep"), text.rfind("more than 32 deep")) << "one line per sequence";
}

}  // namespace
