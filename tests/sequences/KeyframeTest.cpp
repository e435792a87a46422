// Keyframe stores: ordered insertion, the head's span searches for every
// loop mode, the keyframe holding a position, and the change stamps that
// tell a parameter track its keyframes (or the curves they name) changed.
#include "SequenceTestUtil.h"

#include "sequences/Keyframe.h"

#include <string>

using testsupport::ErrorOf;

namespace {

// Fixture for the keyframe tests; its two helpers build stores from short key lists and read back
// the frames they hold.
class KeyframeTest : public seqtest::SequenceWorldTest {
protected:
    // One keyframe to add: `length` defaults to 0 and `stretch` to false, so `{10}` is a point
    // keyframe at frame 10 and `{15, 5, true}` is a stretched keyframe of length 5 at frame 15.
    struct Key {
        float frame;
        float length = 0;
        bool stretch = false;
    };
    // Adds the keys in list order, each with `disabled` false and no channel map, and expects
    // every add to succeed, so a list that repeats a frame fails the test here rather than later.
    CKeyFrameStore* Store(std::initializer_list<Key> keys, TrackKeyClass keyClass = KEY_GRAPHIC)
    {
        auto* store = new CKeyFrameStore(keyClass);
        for (const Key& k : keys)
            EXPECT_TRUE(store->AddKeyframe(k.frame, k.length, k.stretch, false, nullptr));
        return store;
    }
    // Reads the store's keys by index from 0 to `count`, so the result shows the order the store
    // keeps, not the order the keys were added in.
    std::vector<float> Frames(const CKeyFrameStore* store)
    {
        std::vector<float> frames;
        for (int32_t i = 0; i < store->count; ++i)
            frames.push_back(store->keys[i]->frame);
        return frames;
    }
};

TEST_F(KeyframeTest, KeyframesGoInFrameOrderAndAnEqualFrameIsRefused)
{
    auto* store = new CKeyFrameStore(KEY_REAL);
    EXPECT_STREQ(store->className, "SequenceKeyframeStore");
    ASSERT_NE(store->prototype, nullptr);
    EXPECT_STREQ(store->prototype->className, "[[Object]]");
    // The frames are added out of order (10, 0, 5) and come back sorted, so `AddKeyframe` inserts
    // each one at its sorted place.
    for (float frame : {10.0f, 0.0f, 5.0f})
        EXPECT_TRUE(store->AddKeyframe(frame, 1, false, false, nullptr));
    EXPECT_EQ(Frames(store), (std::vector<float>{0, 5, 10}));

    auto* channels = new KeyChannelMap(1);
    auto* key = new CRealTrackKey();
    channels->Insert(0, key);
    // The stamp is taken before the refused add so that the test can show a refusal leaves the
    // stamp alone.
    const int32_t stamp = store->changeStamp;
    // Frame 5 is already held, so this add returns false and `count` stays at 3 even though the
    // key and its map are valid.
    EXPECT_FALSE(store->AddKeyframe(5.0f, 3, true, true, channels));
    EXPECT_EQ(store->count, 3);
    EXPECT_EQ(store->changeStamp, stamp) << "nothing changed";
    // The same map is accepted at 7.5 after the refusal at 5, which shows a refused add does not
    // keep the map.
    EXPECT_TRUE(store->AddKeyframe(7.5f, 3, true, true, channels)) << "the map is still the caller's to give";
    EXPECT_EQ(Frames(store), (std::vector<float>{0, 5, 7.5f, 10}));
    // 7.5 lands at index 2, between 5 and 10, so it shifts the old keyframe at 10 to index 3.
    Keyframe* added = store->keys[2];
    EXPECT_EQ(added->channels, channels);
    EXPECT_EQ(added->Channel(0), key);
    EXPECT_EQ(added->FirstChannel(), key);
    // The third argument of `AddKeyframe` becomes `stretch` and the fourth becomes `disabled`.
    EXPECT_TRUE(added->stretch);
    EXPECT_TRUE(added->disabled);
    EXPECT_STREQ(added->className, "SequenceKeyframe");
    EXPECT_GT(store->changeStamp, stamp);
    // The new keyframe takes a stamp first and the store takes the next one, so the store's stamp
    // is exactly one past the keyframe's.
    EXPECT_EQ(store->changeStamp, added->changeStamp + 1) << "the keyframe, then the store";

    // The store's own "keyframes" member.
    RValue all = seqtest::Get(store, "keyframes");
    EXPECT_EQ(seqtest::Objects(all).size(), 4u);
    RValue_Free(&all);
    // With an index, `Get` returns that element of the "keyframes" array; index 4 of a
    // four-element array raises the quoted error text instead.
    RValue one = seqtest::Get(store, "keyframes", 2);
    EXPECT_EQ(one.obj, added);
    EXPECT_EQ(ErrorOf([&] { seqtest::Get(store, "keyframes", 4); }),
              "trying to access index 4 from an array with 4 elements");
}

// Spans are written "first..last" in travel order, "-" for none.
std::string Spans(const int32_t first[2], const int32_t last[2])
{
    // Builds one entry for each of the two travel passes. A negative `first` prints as "-" and its
    // `last` is ignored; for example first {1, -1} and last {2, 9} give "1..2 -".
    std::string text;
    for (int k = 0; k < 2; ++k) {
        if (k > 0) text += " ";
        text += first[k] < 0 ? "-" : std::to_string(first[k]) + ".." + std::to_string(last[k]);
    }
    return text;
}

TEST_F(KeyframeTest, SpansOfEveryLoopMode)
{
    // Keyframes at 0, 10 and 20 with a sequence length of 20, so the last point sits on the end.
    CKeyFrameStore* points = Store({{0}, {10}, {20}});  // three keyframes of length 0
    CKeyFrameStore* pair = Store({{0}, {25}});
    // The first two keyframes cover 2 to 6 and 8 to 12, and the third is stretched at 15. "from a
    // key's end" shows that frame 6 still counts for the first keyframe, while 6.5 does not.
    CKeyFrameStore* spans = Store({{2, 4}, {8, 4}, {15, 5, true}});
    CKeyFrameStore* empty = Store({});
    struct Case {
        const char* what;
        CKeyFrameStore* store;
        // Mode 0 runs without looping, 1 loops and 2 ping-pongs, as the case groups below show; 5
        // is outside all three and finds nothing.
        int32_t mode;
        float stepInverse, length, from, to, direction;
        bool inclusive, wrapped;
        bool found;
        const char* spans;
    };
    const Case cases[] = {
        // No looping: the old position counts, the new one does not...
        {"forward", points, 0, 1, 20, 0, 10, 1, false, false, true, "0..0 -"},
        {"forward on", points, 0, 1, 20, 10, 20, 1, false, false, true, "1..1 -"},
        // ...except at the end with inclusive ends.
        {"onto the end", points, 0, 1, 20, 10, 20, 1, true, false, true, "1..2 -"},
        {"backward", points, 0, 1, 20, 20, 10, -1, false, false, true, "2..2 -"},
        {"backward on", points, 0, 1, 20, 10, 0, -1, false, false, true, "1..1 -"},
        {"back onto the start", points, 0, 1, 20, 10, 0, -1, true, false, true, "1..0 -"},
        {"between keys", points, 0, 1, 20, 11, 19, 1, false, false, false, "- -"},
        {"empty store", empty, 0, 1, 20, 0, 20, 1, true, false, false, "- -"},
        // Keyframes with lengths: one the head is inside counts.
        {"inside a key", spans, 0, 1, 30, 3, 5, 1, false, false, true, "0..0 -"},
        {"from a key's end", spans, 0, 1, 30, 6, 7, 1, false, false, true, "0..0 -"},
        {"past a key's end", spans, 0, 1, 30, 6.5f, 7.5f, 1, false, false, false, "- -"},
        {"onto a stretched key", spans, 0, 1, 30, 14, 16, 1, false, false, true, "2..2 -"},
        {"inside a stretched key", spans, 0, 1, 30, 25, 29, 1, false, false, false, "- -"},
        // Loop: running off the end wraps to the start.
        {"loop wraps", pair, 1, 1, 30, 24, 2, 1, false, true, true, "1..1 0..0"},
        {"loop wraps from the end", pair, 1, 1, 30, 30, 2, 1, true, true, true, "- 0..0"},
        {"loop without wrapping", pair, 1, 1, 30, 20, 26, 1, false, false, true, "1..1 -"},
        {"loop backward wraps", pair, 1, 1, 30, 2, 24, -1, false, true, true, "- 1..1"},
        {"loop backward wraps onto the start", pair, 1, 1, 30, 2, 24, -1, true, true, true, "0..0 1..1"},
        {"loop backward from the start", pair, 1, 1, 30, 0, 26, -1, true, true, false, "- -"},
        {"loop backward without wrapping", points, 1, 1, 20, 15, 5, -1, false, false, true, "1..1 -"},
        // Ping-pong: a turn at 0 or at the end.
        {"ping-pong forward", points, 2, 1, 20, 5, 15, 1, false, false, true, "1..1 -"},
        {"bounce at 0", points, 2, 1, 20, 5, 3, 1, false, true, true, "- 0..0"},
        {"bounce at the end", points, 2, 1, 20, 15, 17, -1, false, true, true, "- 2..2"},
        {"bounce at the end and back past a key", points, 2, 1, 20, 15, 5, -1, false, true, true, "- 2..1"},
        // A move shorter than 0.99 of a step is a turn even when not wrapped.
        {"short move is a bounce", points, 2, 0.5f, 20, 9, 10.5f, 1, false, false, true, "- 0..1"},
        {"a full step is not", points, 2, 0.5f, 20, 9, 11, 1, false, false, true, "1..1 -"},
        {"unknown mode", points, 5, 1, 20, 0, 20, 1, true, false, false, "- -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both passes start at 7 so that a pass `FindKeysInRange` left untouched would print
        // "7..7". Every "-" expected below therefore proves the call wrote a negative first index
        // for that pass.
        int32_t first[2] = {7, 7}, last[2] = {7, 7};
        EXPECT_EQ(c.store->FindKeysInRange(c.mode, c.stepInverse, c.length, c.from, c.to, c.direction, first, last,
                                           c.inclusive, c.wrapped),
                  c.found);
        EXPECT_EQ(Spans(first, last), c.spans);
    }
}

TEST_F(KeyframeTest, TheKeyframeHoldingAPosition)
{
    // Point keyframes that stretch: 13 falls to keyframe 1 and 20 to keyframe 2, so each one holds
    // until the next keyframe, and past the last one. Position 5 lies before the first keyframe
    // and gives -1.
    CKeyFrameStore* stretched = Store({{10, 0, true}, {12, 0, true}, {14, 0, true}});
    // The second keyframe covers 90 to 100. Position 100 gives 1 only when the sequence length is
    // also 100; with a length of 120 it gives -1. Position 60 lies in the gap after the first
    // keyframe ends at 50.
    CKeyFrameStore* ending = Store({{0, 50}, {90, 10}});
    // Each keyframe is 5 long with a gap of 5 after it: 4.9 gives 0 but 5 gives -1, so a
    // keyframe's end does not count unless it is the sequence end. Position 47 lies in the gap
    // after the last keyframe.
    CKeyFrameStore* gaps = Store({{0, 5}, {10, 5}, {20, 5}, {30, 5}, {40, 5}});
    CKeyFrameStore* empty = Store({});
    struct Case {
        CKeyFrameStore* store;
        float position, sequenceLength;
        int32_t expected;
    };
    const Case cases[] = {
        {stretched, 20, 100, 2}, {stretched, 13, 100, 1}, {stretched, 10, 100, 0}, {stretched, 5, 100, -1},
        {ending, 100, 100, 1},   {ending, 101, 100, -1},  {ending, 99.5f, 100, 1}, {ending, 60, 100, -1},
        {ending, 100, 120, -1},  {gaps, 0, 50, 0},        {gaps, 4.9f, 50, 0},     {gaps, 5, 50, -1},
        {gaps, 33, 50, 3},       {gaps, 44, 50, 4},       {gaps, 47, 50, -1},      {empty, 0, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " of " << c.sequenceLength);
        EXPECT_EQ(c.store->FindKeyAt(c.position, c.sequenceLength), c.expected);
    }
}

TEST_F(KeyframeTest, StampsReachTheStoreFromKeysAndNamedCurves)
{
    // A keyframe of graphic keys takes over its keys' stamps.
    auto* graphic = new CKeyFrameStore(KEY_GRAPHIC);
    auto* map = new KeyChannelMap(1);
    auto* sprite = new CGraphicTrackKey();
    map->Insert(0, sprite);
    ASSERT_TRUE(graphic->AddKeyframe(0, 1, false, false, map));
    // The stamp is read after the add, so a false answer means nothing changed since the keyframe
    // was stored.
    int32_t seen = graphic->changeStamp;
    EXPECT_FALSE(graphic->CheckChanged(seen));
    // Marking the graphic key alone is enough for the store to report a change, so the report
    // passes up through the keyframe.
    sprite->MarkChanged();
    EXPECT_TRUE(graphic->CheckChanged(seen));

    // A keyframe of real keys watches the table curves its keys name, not the keys.
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    auto* realStore = new CKeyFrameStore(KEY_REAL);
    auto* realMap = new KeyChannelMap(1);
    auto* named = new CRealTrackKey();
    // The key names the curve by its table id and is not given the curve itself.
    named->curveIndex = curve->id;
    realMap->Insert(0, named);
    ASSERT_TRUE(realStore->AddKeyframe(0, 10, false, false, realMap));
    seen = realStore->changeStamp;
    EXPECT_FALSE(realStore->CheckChanged(seen));
    named->MarkChanged();
    EXPECT_FALSE(realStore->CheckChanged(seen)) << "the key itself is not watched";
    // Editing the curve's "name" member moves its stamp, and the keyframe that names it passes
    // that change up.
    seqtest::Set(curve, "name", seqtest::Text("edited"));
    EXPECT_TRUE(realStore->CheckChanged(seen)) << "the curve it names was edited";
    seen = realStore->changeStamp;
    // With an index outside the table, the named curve is no longer looked at; the unrelated curve
    // point then moves the counter, and the store still reports nothing.
    named->curveIndex = 99;  // outside the table: ignored
    (new CCurvePoint())->MarkChanged();
    EXPECT_FALSE(realStore->CheckChanged(seen));
}

TEST_F(KeyframeTest, KeysOfEveryClass)
{
    // Each key class from 0 up to `KEY_CLASS_COUNT` is created through `TrackKey_Create`. Every
    // key starts with channel -1 and a prototype named after its class plus "Prototype".
    for (int k = 0; k < KEY_CLASS_COUNT; ++k) {
        const auto keyClass = static_cast<TrackKeyClass>(k);
        CTrackKeyBase* key = TrackKey_Create(keyClass);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->objectKind, OBJECT_KIND_TRACK_KEY);
        EXPECT_EQ(key->keyClass, keyClass);
        EXPECT_EQ(key->channel, -1);
        EXPECT_STREQ(key->className, CTrackKeyBase::ClassName(keyClass));
        ASSERT_NE(key->prototype, nullptr);
        EXPECT_EQ(std::string(key->prototype->className), std::string(key->className) + "Prototype");
    }
    // `KEY_CLASS_COUNT` itself is one past the last class, so the factory returns null for it.
    EXPECT_EQ(TrackKey_Create(KEY_CLASS_COUNT), nullptr);
    auto* moment = new CMomentEventKey();
    EXPECT_STREQ(moment->className, "SequenceKeyframeData");
    RValue* event = moment->FindMemberByName("event");
    ASSERT_NE(event, nullptr);
    // A new moment key's "event" member starts at -1.
    EXPECT_EQ(event->val, -1.0);
    auto* colour = new CColorTrackKey();
    EXPECT_EQ(colour->colour, 0xFFFFFFFFu);
    // `As` and `IsA` match only the exact class, so a colour key is not treated as a real key.
    EXPECT_EQ(colour->As<CRealTrackKey>(), nullptr) << "a key answers only to its own class";
    EXPECT_EQ(colour->As<CColorTrackKey>(), colour);
    EXPECT_FALSE(CRealTrackKey::IsA(colour));

    auto* messages = new CMessageEventKey();
    const char* texts[] = {"go", nullptr, "stop"};
    // The null entry stays null, while each text is copied, so `events[2]` points at its own copy
    // rather than at `texts[2]`.
    messages->SetEvents(texts, 3);
    ASSERT_EQ(messages->eventCount, 3);
    EXPECT_STREQ(messages->events[0], "go");
    EXPECT_EQ(messages->events[1], nullptr);
    EXPECT_NE(messages->events[2], texts[2]) << "copies";
}

TEST_F(KeyframeTest, KeyframesAndTheirKeysLiveThroughTheStore)
{
    auto* store = new CKeyFrameStore(KEY_COLOUR);
    // While the store is a root, collection must keep the key reached through keyframe and channel
    // map, and the curve embedded in that key.
    GC_AddRoot(store);
    auto* map = new KeyChannelMap(1);
    auto* key = new CColorTrackKey();
    CAnimCurve* own = new CAnimCurve();
    key->hasEmbeddedCurve = 1;
    key->SetEmbeddedCurve(own);
    map->Insert(0, key);
    ASSERT_TRUE(store->AddKeyframe(3, 1, false, false, map));
    CWeakRef* watchKey = gctest::Watch(key);
    CWeakRef* watchCurve = gctest::Watch(own);
    GC_CollectAll();
    EXPECT_EQ(watchKey->target, key);
    EXPECT_EQ(watchCurve->target, own);
    EXPECT_EQ(key->Curve(), own);
    GC_RemoveRoot(store);
    // After the root is removed, one collection frees both the key and its curve, and each weak
    // reference is cleared to null.
    GC_CollectAll();
    EXPECT_EQ(watchKey->target, nullptr);
    EXPECT_EQ(watchCurve->target, nullptr);
}

}  // namespace
