// Tracks, keyframes, channel data and evaluation nodes as game code reads and
// writes them: every class's rows, the list properties and what they refuse
// (trees that would loop, keys of another kind), the misuse texts with the
// object left unchanged, and the collector keeping what the lists hold.
#include "SequenceTestUtil.h"

#include "core/WeakRef.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"

#include <string>
#include <vector>

using seqtest::ArrayOf;
using seqtest::Get;
using seqtest::GetReal;
using seqtest::GetText;
using seqtest::Objects;
using seqtest::Set;
using seqtest::Text;
using testsupport::ErrorOf;

namespace {
namespace sequence_views_test {

// Wraps an object pointer as a value, so it can go into ArrayOf lists and Set calls.
RValue Obj(VTObjectBase* o) { return RValue_Object(o); }

// An array value without elements (ArrayOf of nothing makes no array).
RValue Empty()
{
    // Array_CreateReals with zero elements still gives an array value with an arr block, which the
    // hollow-array checks need to reach arr->length.
    RValue v = RValue_Undefined();
    Array_CreateReals(&v, 0);
    return v;
}
RValue R(double d) { return RValue_Real(d); }

// An array value of texts, then of one more value (its references taken).
RValue TextsThen(std::vector<const char*> texts, RValue last = RValue_Unset())
{
    // Starting from Empty keeps the result an array even when no texts and no last value are
    // given.
    RValue array = Empty();
    int32_t i = 0;
    for (const char* text : texts) {
        // Each text becomes a fresh string value; once the array has taken its reference, the
        // local one is released so the array is the only holder.
        RValue t = Text(text);
        Array_SetElement(&array, &t, nullptr, i++);
        RValue_Free(&t);
    }
    // KIND_UNSET marks that no extra value was given. A given value goes right after the texts:
    // TextsThen({"x"}, R(1)) gives ["x", 1], so entry 1 is the one that is not a string.
    if (last.Kind() != KIND_UNSET) Array_SetElement(&array, &last, nullptr, i);
    return array;
}

// The reals of an array value (released).
std::vector<double> RealsOf(RValue v)
{
    // The value is taken by value and freed at the end, so a caller can pass a Get result straight
    // in without leaking it.
    std::vector<double> out;
    if (v.Kind() == KIND_ARRAY && v.arr != nullptr)
        for (int32_t i = 0; i < v.arr->length; ++i)
            out.push_back(v.arr->items[i].val);
    // Released only after the reals are copied out, since the items live in the array's storage.
    RValue_Free(&v);
    return out;
}

std::vector<VTObjectBase*> ObjectsOf(RValue v)
{
    // Same ownership as RealsOf: the array value is consumed, and elements that are not objects
    // come back as null.
    std::vector<VTObjectBase*> out = Objects(v);
    RValue_Free(&v);
    return out;
}

// The error a read raises (the value read is dropped).
std::string ReadError(VTObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE)
{
    // ErrorOf runs the lambda and returns the text of what it raised, or "" when the read raised
    // nothing.
    return ErrorOf([&] {
        RValue v = Get(object, name, index);
        RValue_Free(&v);
    });
}

std::string WriteError(VTObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE)
{
    // Set releases the value whether or not the write raises, so the caller's value is consumed
    // either way and must not be freed again.
    return ErrorOf([&] { Set(object, name, value, index); });
}

std::vector<CSequenceBaseTrack*> Children(const CSequenceBaseTrack* parent)
{
    // Walks the forward links from firstTrack through next, giving the children in list order.
    std::vector<CSequenceBaseTrack*> out;
    for (CSequenceBaseTrack* t = parent->firstTrack; t != nullptr; t = t->next)
        out.push_back(t);
    return out;
}

// The list as it runs backwards from its last entry, to check both links.
std::vector<CSequenceBaseTrack*> ChildrenBackwards(const CSequenceBaseTrack* parent)
{
    // Walks from lastTrack through previous, inserting at the front so the result is in forward
    // order; comparing it with Children shows the previous links match the next links.
    std::vector<CSequenceBaseTrack*> out;
    for (CSequenceBaseTrack* t = parent->lastTrack; t != nullptr; t = t->previous)
        out.insert(out.begin(), t);
    return out;
}

// Each test gets a collector world with an empty curve table; objects made here survive
// collections only when Keep puts them into the rooted holder.
class SequenceViewsTest : public seqtest::SequenceWorldTest {
protected:
    void SetUp() override
    {
        SequenceWorldTest::SetUp();
        // The holder struct is made a collector root, so anything stored as one of its members
        // stays alive across GC_CollectAll.
        holder = gctest::NewStruct();
        GC_AddRoot(holder);
    }
    void TearDown() override
    {
        // Sequences made through CSequenceManager are freed before the base teardown empties the
        // curve table and ends the world.
        CSequenceManager::FreeAll();
        SequenceWorldTest::TearDown();
    }
    // A new object kept alive as game code's variables would keep it.
    template <typename T>
    T* Keep(T* object)
    {
        // Each kept object gets its own member name (kept0, kept1, ...), so a later Keep never
        // overwrites an earlier one and lets it be collected.
        holder->AddObject(("kept" + std::to_string(kept++)).c_str(), object, MEMBER_FLAGS_ASSIGNED);
        return object;
    }
    // Tracks made here are kept; a test that wants a track held only by a list calls Track_Create
    // directly.
    CSequenceBaseTrack* NewTrack(int32_t type) { return Keep(Track_Create(type)); }

    VTObjectBase* holder = nullptr;
    int kept = 0;
};

// ---------------------------------------------------------------- tracks

TEST_F(SequenceViewsTest, TrackRowsReadAndWrite)
{
    CSequenceBaseTrack* track = NewTrack(TRACK_GRAPHIC);
    EXPECT_EQ(GetReal(track, "type"), TRACK_GRAPHIC);
    EXPECT_EQ(GetText(track, "name"), "");
    Set(track, "name", Text("Position"));
    EXPECT_EQ(GetText(track, "name"), "Position");
    EXPECT_EQ(GetReal(track, "subType"), 14) << "the parameter of the name, in any case";
    // A real given as the name is turned into its text, and the subtype drops back to 0 for a name
    // with no parameter.
    Set(track, "name", R(12));
    EXPECT_EQ(GetText(track, "name"), "12");
    EXPECT_EQ(GetReal(track, "subType"), 0);
    // Traits are stored as an integer: 6.7 reads back as 6.
    Set(track, "traits", R(6.7));
    EXPECT_EQ(GetReal(track, "traits"), 6);

    // Tags: "enabled" false twice makes one tag; true takes it out.
    EXPECT_EQ(GetReal(track, "enabled"), 1);
    // The real 0 and the bool false both count as false; the second write finds the disable tag
    // already there and adds none, so the count stays 1.
    Set(track, "enabled", R(0));
    Set(track, "enabled", RValue_Bool(false));
    ASSERT_NE(track->tags, nullptr);
    EXPECT_EQ(track->tags->Count(), 1);
    EXPECT_EQ(GetReal(track, "enabled"), 0);
    // Visible keeps its own tag, separate from the disable one, so the count rises to 2.
    Set(track, "visible", R(0));
    EXPECT_EQ(track->tags->Count(), 2);
    // Setting enabled to true removes only the disable tag; the visible tag stays and visible
    // still reads 0.
    Set(track, "enabled", R(1));
    EXPECT_EQ(track->FindTag(TRACK_TAG_DISABLE), nullptr);
    EXPECT_EQ(GetReal(track, "enabled"), 1);
    EXPECT_EQ(GetReal(track, "visible"), 0);

    // Links.
    EXPECT_EQ(GetReal(track, "linked"), 0);
    // With no link tag, linkedTrack reads -1 rather than an object.
    EXPECT_EQ(GetReal(track, "linkedTrack"), -1);
    CSequenceBaseTrack* target = NewTrack(TRACK_GRAPHIC);
    // The link tag holds only the target's id; reading linkedTrack resolves that id back to the
    // target object.
    track->AddTag(new TagLink(target->id));
    EXPECT_EQ(GetReal(track, "linked"), 1);
    RValue linked = Get(track, "linkedTrack");
    EXPECT_EQ(linked.obj, target);

    // Read-only rows and scalar rows given an index.
    for (const char* readOnly : {"type", "subType", "linked", "linkedTrack"})
        EXPECT_EQ(WriteError(track, readOnly, R(1)), "Unable to set property") << readOnly;
    // The refused writes left the type as it was.
    EXPECT_EQ(GetReal(track, "type"), TRACK_GRAPHIC);
    // A scalar row given index 0 is refused both on read and on write, and the refused write
    // leaves traits at 6.
    EXPECT_EQ(ReadError(track, "name", 0), "trying to index a property which is not an array");
    EXPECT_EQ(WriteError(track, "traits", R(1), 0), "trying to index a property which is not an array");
    EXPECT_EQ(GetReal(track, "traits"), 6);
}

TEST_F(SequenceViewsTest, SubTracksRunInArrayOrderUnderTheirParent)
{
    CSequenceBaseTrack* group = NewTrack(TRACK_GROUP);
    CSequenceBaseTrack* a = NewTrack(TRACK_GRAPHIC);
    CSequenceBaseTrack* b = NewTrack(TRACK_REAL);
    CSequenceBaseTrack* c = NewTrack(TRACK_GROUP);
    // The group takes the three tracks as its children, in array order.
    Set(group, "tracks", ArrayOf({Obj(a), Obj(b), Obj(c)}));
    EXPECT_EQ(ObjectsOf(Get(group, "tracks")), (std::vector<VTObjectBase*>{a, b, c}));
    // Equal forward and backward walks show the list is linked both ways.
    EXPECT_EQ(ChildrenBackwards(group), Children(group));
    for (CSequenceBaseTrack* t : {a, b, c})
        EXPECT_EQ(t->parent, group);
    // An indexed read gives the single entry at that position.
    RValue second = Get(group, "tracks", 1);
    EXPECT_EQ(second.obj, b);
    // Index 3 is one past the end and -1 is before the start; both raise the same out-of-range
    // text with the count.
    EXPECT_EQ(ReadError(group, "tracks", 3), "trying to access index 3 from an array with 3 elements");
    EXPECT_EQ(ReadError(group, "tracks", -1), "trying to access index -1 from an array with 3 elements");

    // A new list drops the old entries (they keep no links to it).
    Set(group, "tracks", ArrayOf({Obj(c), Obj(a)}));
    // After the new list only c and a remain, in the order given.
    EXPECT_EQ(Children(group), (std::vector<CSequenceBaseTrack*>{c, a}));
    EXPECT_EQ(ChildrenBackwards(group), Children(group));
    // b was left out of the new list, so it ends up with no parent and no next link.
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->next, nullptr);

    // A track moved to another parent leaves the first list whole.
    CSequenceBaseTrack* other = NewTrack(TRACK_GROUP);
    CSequenceBaseTrack* d = NewTrack(TRACK_BOOL);
    // a is first placed under group, then given to other; group's list closes over the gap,
    // leaving c then d.
    Set(group, "tracks", ArrayOf({Obj(c), Obj(a), Obj(d)}));
    Set(other, "tracks", ArrayOf({Obj(b), Obj(a)}));
    EXPECT_EQ(Children(group), (std::vector<CSequenceBaseTrack*>{c, d}));
    EXPECT_EQ(ChildrenBackwards(group), Children(group));
    EXPECT_EQ(Children(other), (std::vector<CSequenceBaseTrack*>{b, a}));
    EXPECT_EQ(a->parent, other);

    // So does one taken from a sequence's top-level tracks.
    CSequence* sequence = CSequenceManager::CreateSequence();
    CSequenceBaseTrack* top[] = {NewTrack(TRACK_GRAPHIC), NewTrack(TRACK_GRAPHIC), NewTrack(TRACK_GRAPHIC)};
    sequence->SetTracks(top, 3);
    CSequenceBaseTrack* middle = sequence->firstTrack->next;
    // Moving the middle top-level track under other takes it out of the sequence, whose first and
    // last tracks then link to each other directly.
    Set(other, "tracks", ArrayOf({Obj(middle)}));
    EXPECT_EQ(sequence->TrackCount(), 2);
    EXPECT_EQ(sequence->firstTrack->next, sequence->lastTrack);
    EXPECT_EQ(sequence->lastTrack->previous, sequence->firstTrack);
}

TEST_F(SequenceViewsTest, ATrackTreeThatWouldLoopIsRefused)
{
    CSequenceBaseTrack* root = NewTrack(TRACK_GROUP);
    CSequenceBaseTrack* mid = NewTrack(TRACK_GROUP);
    CSequenceBaseTrack* leaf = NewTrack(TRACK_GRAPHIC);
    Set(root, "tracks", ArrayOf({Obj(mid)}));
    // Builds the tree root, then mid, then leaf, which every case below must leave as it is.
    Set(mid, "tracks", ArrayOf({Obj(leaf)}));
    struct Case {
        CSequenceBaseTrack* target;
        RValue list;
        const char* error;
    };
    // Each list would make a loop or holds a bad entry: root under itself, root under its own
    // leaf, leaf twice (the duplicate is entry 1), a real, and leaf's keyframe store, which is an
    // object but not a track. All give the same text, naming the first bad entry.
    const Case cases[] = {
        {root, ArrayOf({Obj(root)}), "Entry 0 in array passed to tracks property is not a track"},
        {leaf, ArrayOf({Obj(root)}), "Entry 0 in array passed to tracks property is not a track"},
        {mid, ArrayOf({Obj(leaf), Obj(leaf)}), "Entry 1 in array passed to tracks property is not a track"},
        {leaf, ArrayOf({R(3)}), "Entry 0 in array passed to tracks property is not a track"},
        {leaf, ArrayOf({Obj(mid->firstTrack->keyframeStore)}), "Entry 0 in array passed to tracks property is not a track"},
    };
    // After each refused write the three lists are as built, so a refused list changes none of the
    // links.
    for (const Case& c : cases) {
        EXPECT_EQ(WriteError(c.target, "tracks", c.list), c.error);
        EXPECT_EQ(Children(root), (std::vector<CSequenceBaseTrack*>{mid}));
        EXPECT_EQ(Children(mid), (std::vector<CSequenceBaseTrack*>{leaf}));
        EXPECT_EQ(Children(leaf), (std::vector<CSequenceBaseTrack*>{}));
    }
    // Writing one element of tracks by index is refused outright.
    EXPECT_EQ(WriteError(root, "tracks", ArrayOf({}), 0),
              "Can't currently set an individual element of the tracks property");
    // A value that is not an array raises nothing and leaves the list unchanged, as the last check
    // shows.
    EXPECT_EQ(WriteError(root, "tracks", R(1)), "") << "anything but an array is ignored";
    RValue hollow = Empty();
    hollow.arr->length = 2;  // a length without element storage
    // An array whose length claims elements it has no storage for is refused with its own text.
    EXPECT_EQ(WriteError(root, "tracks", hollow), "Invalid array passed to tracks property");
    // The length goes back to zero so the array again matches its empty storage.
    hollow.arr->length = 0;
    EXPECT_EQ(Children(root), (std::vector<CSequenceBaseTrack*>{mid}));

    // A clip mask's parts are below it too.
    auto* clip = static_cast<CSequenceClipMaskTrack*>(NewTrack(TRACK_CLIPMASK));
    CSequenceBaseTrack* mask = NewTrack(TRACK_CLIPMASK_MASK);
    Set(clip, "mask", Obj(mask));
    EXPECT_EQ(WriteError(mask, "tracks", ArrayOf({Obj(clip)})),
              "Entry 0 in array passed to tracks property is not a track");
}

TEST_F(SequenceViewsTest, ClipMaskPartsAndInterpolation)
{
    // A clip mask's slots each take only a track of the matching part type: the mask slot refuses
    // a subject track, a track id given as a number, and an index.
    auto* clip = static_cast<CSequenceClipMaskTrack*>(NewTrack(TRACK_CLIPMASK));
    CSequenceBaseTrack* mask = NewTrack(TRACK_CLIPMASK_MASK);
    CSequenceBaseTrack* subject = NewTrack(TRACK_CLIPMASK_SUBJECT);
    EXPECT_STREQ(clip->className, "SequenceClipMaskTrack");
    EXPECT_EQ(GetReal(clip, "mask"), -1);
    Set(clip, "mask", Obj(mask));
    EXPECT_EQ(WriteError(clip, "mask", Obj(subject)), "Attempting to set mask track to an invalid value");
    EXPECT_EQ(WriteError(clip, "mask", R(mask->id)), "Attempting to set mask track to an invalid value");
    EXPECT_EQ(WriteError(clip, "subject", Obj(mask)), "Attempting to set subject track to an invalid value");
    EXPECT_EQ(WriteError(clip, "mask", Obj(mask), 0), "trying to index a property which is not an array");
    Set(clip, "subject", Obj(subject));
    // The refused writes left the mask slot holding the mask set first.
    EXPECT_EQ(clip->mask, mask) << "the mask is what it was";
    EXPECT_EQ(clip->subject, subject);
    RValue read = Get(clip, "subject");
    EXPECT_EQ(read.obj, subject);

    // Real and colour tracks share the interpolation row and its bounds.
    CSequenceBaseTrack* real = NewTrack(TRACK_REAL);
    CSequenceBaseTrack* colour = NewTrack(TRACK_COLOUR);
    for (CSequenceBaseTrack* t : {real, colour}) {
        SCOPED_TRACE(t->className);
        ConsoleCapture console;
        // 1.9 is stored as 1; the writes of 2 and -1 are out of bounds, so each prints a debug
        // line and leaves the value at 1.
        Set(t, "interpolation", R(1.9));
        EXPECT_EQ(GetReal(t, "interpolation"), 1);
        Set(t, "interpolation", R(2));
        Set(t, "interpolation", R(-1));
        EXPECT_EQ(GetReal(t, "interpolation"), 1);
        EXPECT_EQ(console.debug.lines,
                  (std::vector<std::string>{"Trying to set interpolation property of track to out-of-bounds value 2.000000\n",
                                            "Trying to set interpolation property of track to out-of-bounds value -1.000000\n"}));
    }
}

TEST_F(SequenceViewsTest, KeyframesOfTheTrackAndWhatTheyRefuse)
{
    CSequenceBaseTrack* group = NewTrack(TRACK_GROUP);
    // A group track has no keyframe store: writing keyframes raises this text, and reading gives
    // -1.
    EXPECT_EQ(WriteError(group, "keyframes", Empty()), "Track data is corrupted");
    EXPECT_EQ(GetReal(group, "keyframes"), -1);
    // The read gives -1 even with an index.
    RValue none = Get(group, "keyframes", 3);
    EXPECT_EQ(none.val, -1.0) << "with an index too";

    CSequenceBaseTrack* colour = NewTrack(TRACK_COLOUR);
    CKeyFrameStore* store = colour->keyframeStore;
    // The two keyframes start at frames 0 and 4, each one frame long.
    ASSERT_TRUE(store->AddKeyframe(0, 1, false, false, nullptr));
    ASSERT_TRUE(store->AddKeyframe(4, 1, false, false, nullptr));
    Keyframe* first = store->keys[0];
    Keyframe* second = store->keys[1];
    // A loose keyframe of real keys, kept so the collector does not take it during the test.
    auto* real = Keep(new Keyframe(KEY_REAL, nullptr));
    // The colour track's list must hold keyframes of its own key kind, so the real keyframe in
    // entry 1 fails the whole write and the list stays first, second.
    EXPECT_EQ(WriteError(colour, "keyframes", ArrayOf({Obj(second), Obj(real)})),
              "Invalid value found in keyframe array passed to keyframes property")
        << "a keyframe of real keys in a colour track";
    // The store's own keyframes row applies the same key kind check.
    EXPECT_EQ(WriteError(store, "keyframes", ArrayOf({Obj(real)})),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(WriteError(colour, "keyframes", ArrayOf({}), 0),
              "Can't currently set an individual element of the keyframes property");
    EXPECT_EQ(ObjectsOf(Get(colour, "keyframes")), (std::vector<VTObjectBase*>{first, second}));
    // The list is stored in the order given, not sorted by frame.
    Set(colour, "keyframes", ArrayOf({Obj(second), Obj(first)}));
    EXPECT_EQ(ObjectsOf(Get(colour, "keyframes")), (std::vector<VTObjectBase*>{second, first})) << "not sorted";

    // A linked track reads and writes its link's keyframes.
    CSequenceBaseTrack* linked = NewTrack(TRACK_COLOUR);
    // A link tag makes the track forward the keyframes row to the linked track's store.
    linked->AddTag(new TagLink(colour->id));
    EXPECT_EQ(ObjectsOf(Get(linked, "keyframes")), (std::vector<VTObjectBase*>{second, first}));
    Set(linked, "keyframes", ArrayOf({Obj(first)}));
    // Writing through the link replaced the linked store's two keyframes with one.
    EXPECT_EQ(store->count, 1);
}

// ---------------------------------------------------------------- keyframes and channel data

TEST_F(SequenceViewsTest, KeyframeRowsAndChannels)
{
    CSequenceBaseTrack* track = NewTrack(TRACK_REAL);
    CKeyFrameStore* store = track->keyframeStore;
    // The map is filled out of order (channel 2, then 0) to show the read sorts by channel.
    auto* channels = new KeyChannelMap(1);
    auto* two = new CRealTrackKey();
    two->channel = 2;
    auto* zero = new CRealTrackKey();
    zero->channel = 0;
    channels->Insert(2, two);
    channels->Insert(0, zero);
    // The first keyframe starts at frame 5, is 2 frames long, and holds the two channel keys; the
    // second starts at 9 with no channels.
    ASSERT_TRUE(store->AddKeyframe(5, 2, false, false, channels));
    ASSERT_TRUE(store->AddKeyframe(9, 1, false, false, nullptr));
    Keyframe* k = store->keys[0];
    EXPECT_EQ(GetReal(k, "frame"), 5);
    EXPECT_EQ(GetReal(k, "length"), 2);
    EXPECT_EQ(GetReal(k, "stretch"), 0);
    Set(k, "stretch", R(1));
    // The text "1" is taken as a true value for disabled.
    Set(k, "disabled", Text("1"));
    EXPECT_EQ(GetReal(k, "stretch"), 1);
    EXPECT_EQ(GetReal(k, "disabled"), 1);
    // Channels read back sorted by channel number, not in insertion order.
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{zero, two})) << "in channel order";
    EXPECT_EQ(ReadError(k, "channels", 2), "trying to access index 2 from an array with 2 elements");

    // The frame moves no keyframe: the store keeps its order.
    Set(store->keys[1], "frame", R(1));
    EXPECT_EQ(store->keys[0], k);
    EXPECT_EQ(store->keys[1]->frame, 1.0f);

    // Two keys of channel 1: the second stays.
    auto* a = Keep(new CRealTrackKey());
    auto* b = Keep(new CRealTrackKey());
    a->channel = b->channel = 1;
    // Two keys give channel 1; the later entry replaces the earlier, so only b remains.
    Set(k, "channels", ArrayOf({Obj(a), Obj(b)}));
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{b}));

    // Refused: an index, no channel data, channel data of another kind.
    auto* colourKey = Keep(new CColorTrackKey());
    struct Case {
        RValue value;
        int32_t index;
        const char* error;
    };
    // Refused: an index write, a real entry, a colour key in real keyframes, and a keyframe given
    // as a channel. A real instead of an array raises nothing. The channels stay {b} after each.
    const Case cases[] = {
        {ArrayOf({}), 0, "Can't currently set an individual element of the channels property"},
        {ArrayOf({Obj(a), R(1)}), ARRAY_INDEX_NONE, "Entry 1 in array passed to channels property is not an keyframe channel"},
        {ArrayOf({Obj(colourKey)}), ARRAY_INDEX_NONE, "Entry 0 in array passed to channels property is not an keyframe channel"},
        {ArrayOf({Obj(k)}), ARRAY_INDEX_NONE, "Entry 0 in array passed to channels property is not an keyframe channel"},
        {R(4), ARRAY_INDEX_NONE, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WriteError(k, "channels", c.value, c.index), c.error);
        EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{b}));
    }
    // A hollow array of length 3 is refused with its own text, and the channels stay {b}.
    RValue hollow = Empty();
    hollow.arr->length = 3;  // a length without element storage
    EXPECT_EQ(WriteError(k, "channels", hollow), "Invalid array passed to channels property");
    hollow.arr->length = 0;
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{b}));
}

// Reads in a loop allocate nothing (the array a released read gave comes
// back), yet every read still behaves as a new array: never shared with a
// value that holds an earlier one, never showing what was written into a
// released one, never stale after the channels change by any path, and never
// keeping anything alive.
TEST_F(SequenceViewsTest, ChannelReadsBehaveAsNewArraysEachTime)
{
    // The keyframe is kept loose so its channels come only from the writes below.
    Keyframe* k = Keep(new Keyframe(KEY_REAL, nullptr));
    auto* zero = Keep(new CRealTrackKey());
    auto* two = Keep(new CRealTrackKey());
    zero->channel = 0;
    two->channel = 2;
    Set(k, "channels", ArrayOf({Obj(two), Obj(zero)}));
    const std::vector<VTObjectBase*> ordered{zero, two};

    RValue first = Get(k, "channels");
    RefDynamicArrayOfRValue* const firstArray = first.arr;
    // Clearing the first read hands its array back, so the next read reuses the same block.
    RValue_Clear(&first);
    RValue held = Get(k, "channels");
    EXPECT_EQ(held.arr, firstArray) << "a released array is given again";

    // Held, it is never given again; writes into it stay in it.
    RValue other = Get(k, "channels");
    // While held is still held, a further read must get a different array.
    EXPECT_NE(other.arr, held.arr);
    RValue five = R(5);
    // Writing element 0 and appending to the held array changes neither the other read nor a new
    // read.
    Array_SetElement(&held, &five, nullptr, 0);
    Array_Append(&held, &five);
    EXPECT_EQ(Objects(other), ordered);
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), ordered);

    // Released after the writes: the next read shows the channels.
    RValue_Clear(&held);
    RValue_Clear(&other);
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), ordered);
    RValue changed = Get(k, "channels");
    // The same holds for a single element overwritten in an array released right after.
    Array_SetElement(&changed, &five, nullptr, 1);
    RValue_Clear(&changed);
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), ordered);

    // A key's own channel number reorders the next read.
    RValue before = Get(k, "channels");
    RValue_Clear(&before);
    // The key's own channel number is changed directly; -1 now sorts before 0, so the next read
    // shows two first even though a released array was waiting.
    Set(two, "channel", R(-1));
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{two, zero}));

    // New channels, the same count or another.
    auto* other0 = Keep(new CRealTrackKey());
    auto* other1 = Keep(new CRealTrackKey());
    other1->channel = 1;
    // A new list of the same size replaces both keys, sorted by channel; then lists of one and of
    // none show the count can shrink to zero.
    Set(k, "channels", ArrayOf({Obj(other1), Obj(other0)}));
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{other0, other1}));
    Set(k, "channels", ArrayOf({Obj(zero)}));
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{zero}));
    Set(k, "channels", Empty());
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{}));

    // A released read and what it held go at the next collection, as a new
    // array would; the read after it is whole.
    auto* dropped = new CRealTrackKey();
    CWeakRef* watchDropped = gctest::Watch(dropped);
    Set(k, "channels", ArrayOf({Obj(dropped)}));
    RValue last = Get(k, "channels");
    // The weak refs show whether the released read array and the dropped key survive the
    // collection.
    CWeakRef* watchArray = gctest::Watch(last.arr);
    RValue_Clear(&last);
    // Replacing the channels leaves the dropped key held by nothing, so after GC_CollectAll both
    // it and the released array are gone, and the next read is whole.
    Set(k, "channels", ArrayOf({Obj(zero)}));
    GC_CollectAll();
    EXPECT_EQ(watchArray->target, nullptr);
    EXPECT_EQ(watchDropped->target, nullptr);
    EXPECT_EQ(ObjectsOf(Get(k, "channels")), (std::vector<VTObjectBase*>{zero}));
}

TEST_F(SequenceViewsTest, ChannelDataRows)
{
    auto* text = Keep(new CTextTrackKey());
    // Alignment keeps the vertical value in the high byte and the horizontal one in the low byte:
    // 0x0100 with alignmentH 2 gives 0x0102.
    text->alignment = 0x0100;
    Set(text, "alignmentH", R(2));
    EXPECT_EQ(text->alignment, 0x0102);
    EXPECT_EQ(GetReal(text, "alignmentV"), 1);
    EXPECT_EQ(GetReal(text, "alignmentH"), 2);
    // Only the low 8 bits of the vertical value are kept: 0x1FF goes in as 0xFF, giving 0xFF02.
    Set(text, "alignmentV", R(0x1FF));
    EXPECT_EQ(text->alignment, 0xFF02);
    EXPECT_EQ(GetText(text, "text"), "");
    Set(text, "text", Text("hello"));
    EXPECT_EQ(GetText(text, "text"), "hello");
    Set(text, "channel", R(4));
    EXPECT_EQ(GetReal(text, "channel"), 4);

    auto* colour = Keep(new CColorTrackKey());
    // The array runs alpha, red, green, blue: [1, 1, 0, 0] puts 0xFF in the top byte for alpha and
    // 0xFF in the low byte for red, giving 0xFF0000FF.
    Set(colour, "colour", ArrayOf({R(1), R(1), R(0), R(0)}));
    EXPECT_EQ(colour->colour, 0xFF0000FFu);
    // The row answers to both spellings, colour and color.
    EXPECT_EQ(RealsOf(Get(colour, "color")), (std::vector<double>{1, 1, 0, 0}));
    RValue green = Get(colour, "colour", 1);
    EXPECT_EQ(green.val, 1.0) << "element 1 of [alpha, red, green, blue]";
    EXPECT_EQ(ReadError(colour, "colour", 4), "trying to access index 4 from an array with 4 elements");
    // A colour array needs four components; three is refused, and so is an indexed write, and the
    // colour stays as it was.
    EXPECT_EQ(WriteError(colour, "colour", ArrayOf({R(1), R(1), R(1)})), "Invalid array passed to color property");
    EXPECT_EQ(WriteError(colour, "colour", R(0), 0), "trying to index a property which is not an array");
    EXPECT_EQ(colour->colour, 0xFF0000FFu);
    // A colour given as a number is stored as that number, alpha byte included.
    Set(colour, "color", R(0x00FF00));
    EXPECT_EQ(colour->colour, 0x00FF00u);
    Set(colour, "color", R(double(0x80FF0000u)));
    EXPECT_EQ(colour->colour, 0x80FF0000u) << "a colour number keeps its alpha";

    // Curves: a table curve by id, one outside the table embedded.
    CAnimCurve* tabled = CAnimCurveManager::CreateCurve();
    auto* real = Keep(new CRealTrackKey());
    EXPECT_EQ(GetReal(real, "curve"), -1);
    // A table curve is stored as its id and read back as the curve object.
    Set(real, "curve", R(tabled->id));
    EXPECT_EQ(real->curveIndex, tabled->id);
    RValue curve = Get(real, "curve");
    EXPECT_EQ(curve.obj, tabled);
    // An id not in the curve table is refused, and the stored id stays.
    EXPECT_EQ(WriteError(real, "curve", R(12345)), "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(real->curveIndex, tabled->id);
    // Writing a plain value drops the curve, so curve reads -1.
    Set(real, "value", R(0.25));
    EXPECT_EQ(GetReal(real, "curve"), -1);
    EXPECT_EQ(GetReal(real, "value"), 0.25);
    auto* own = Keep(new CAnimCurve());
    // A curve object outside the table is embedded in the key instead, and the stored curve id
    // becomes -1.
    Set(real, "curve", Obj(own));
    EXPECT_EQ(real->hasEmbeddedCurve, 1);
    EXPECT_EQ(real->embeddedCurve, own);
    EXPECT_EQ(real->curveIndex, -1);
    Set(colour, "curve", Obj(tabled));
    EXPECT_EQ(colour->curveIndex, tabled->id);
    // On a colour key, writing the colour as a number drops the curve in the same way.
    Set(colour, "colour", R(1));
    EXPECT_EQ(colour->curveIndex, -1) << "a colour forgets its curve";

    // Sequences by struct or by an id of the table.
    CSequence* sequence = CSequenceManager::CreateSequence();
    auto* nested = Keep(new CSequenceTrackKey());
    EXPECT_EQ(GetReal(nested, "sequence"), -1);
    // A sequence given by its table id reads back as the sequence object.
    Set(nested, "sequence", R(sequence->id));
    RValue read = Get(nested, "sequence");
    EXPECT_EQ(read.obj, sequence);
    // An id not in the table and an object that is not a sequence are both refused, and the stored
    // id stays.
    EXPECT_EQ(WriteError(nested, "sequence", R(77)), "Invalid sequence passed to sequence property of keyframe channel");
    EXPECT_EQ(WriteError(nested, "sequence", Obj(own)), "Invalid sequence passed to sequence property of keyframe channel");
    EXPECT_EQ(nested->sequence, sequence->id);

    // Message texts.
    auto* message = Keep(new CMessageEventKey());
    // Events take an array of strings; TextsThen builds one with two texts.
    Set(message, "events", TextsThen({"a", "b"}));
    RValue events = Get(message, "events");
    ASSERT_EQ(events.Kind(), KIND_ARRAY);
    ASSERT_EQ(events.arr->length, 2);
    EXPECT_STREQ(events.arr->items[1].str->text, "b");
    RValue_Free(&events);
    // An out-of-range read of events raises its own text, worded in terms of entries.
    EXPECT_EQ(ReadError(message, "events", 2), "Trying to access entry 2 in an array with 2 elements");
    // The real placed after "x" makes entry 1 the one that is not a string.
    EXPECT_EQ(WriteError(message, "events", TextsThen({"x"}, R(1))),
              "Entry 1 in array passed to events property is not a string");
    EXPECT_EQ(WriteError(message, "events", ArrayOf({}), 0),
              "Can't currently set an individual element of the events property");
    RValue hollow = Empty();
    hollow.arr->length = 1;
    EXPECT_EQ(WriteError(message, "events", hollow), "Invalid array passed to events property");
    hollow.arr->length = 0;
    // None of the refused writes changed the two stored events.
    EXPECT_EQ(message->eventCount, 2);

    // Plain fields of the other classes, and the moment key's one row.
    auto* audio = Keep(new CAudioTrackKey());
    // The sound index is stored as an integer: 3.9 becomes 3.
    Set(audio, "soundIndex", R(3.9));
    EXPECT_EQ(audio->soundIndex, 3);
    auto* moment = Keep(new CMomentEventKey());
    // The moment key's channel row reads -1 and refuses an index like any scalar row.
    EXPECT_EQ(GetReal(moment, "channel"), -1);
    EXPECT_EQ(ReadError(moment, "channel", 0), "trying to index a property which is not an array");
}

// ---------------------------------------------------------------- evaluation nodes

TEST_F(SequenceViewsTest, EvaluationNodeRows)
{
    auto* node = Keep(new TrackEvalNode());
    EXPECT_STREQ(node->className, "SequenceEvalNode");
    // Setting posx puts 10 into the translation element 12 of the 16-element matrix, while element
    // 0 reads 1.
    Set(node, "posx", R(10));
    RValue matrix = Get(node, "matrix");
    const std::vector<double> m = RealsOf(matrix);
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[12], 10);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(node->overrideFlags, 0);
    // An origin write sets the override flag and shifts the translation back: 10 minus 4 gives 6.
    Set(node, "xorigin", R(4));
    EXPECT_EQ(node->overrideFlags, 1);
    EXPECT_EQ(node->matrix[12], 6.0f) << "the origin moves the place back";

    // A number written to coloradd splits into float components: 0xFF0000FF gives 1 in element 0
    // and element 3 and 0 in element 1.
    Set(node, "coloradd", R(double(0xFF0000FFu)));
    EXPECT_EQ(node->coloradd[0], 1.0f);
    EXPECT_EQ(node->coloradd[3], 1.0f);
    EXPECT_EQ(node->coloradd[1], 0.0f);
    EXPECT_EQ(node->colormultiply[0], 1.0f) << "the multiply terms are left alone";
    EXPECT_EQ(node->evaluatedMask & 0x600u, 0x200u);
    node->colormultiply[0] = 0.25f;  // red
    node->colormultiply[3] = 0.5f;   // alpha
    // Read as a whole array, the multiply terms come out alpha first: {0.5, 0.25, 1, 1}.
    EXPECT_EQ(RealsOf(Get(node, "colourmultiply")), (std::vector<double>{0.5, 0.25, 1, 1}));
    RValue red = Get(node, "colormultiply", 0);
    EXPECT_EQ(red.val, 0.25) << "by index the components run red, green, blue, alpha";
    // An element write to index 2 sets that component directly without setting mask bit 0x400.
    Set(node, "colormultiply", R(0.75), 2);
    EXPECT_EQ(node->colormultiply[2], 0.75f);
    EXPECT_EQ(node->evaluatedMask & 0x400u, 0u) << "an element write sets no mask bit";

    struct Case {
        const char* name;
        RValue value;
        int32_t index;
        const char* error;
    };
    // Each case is refused and must leave the matrix as it was: wrong array sizes, indexes past
    // the end, read-only rows, and an index on a scalar row.
    const Case cases[] = {
        {"matrix", ArrayOf({R(1)}), ARRAY_INDEX_NONE, "Invalid array passed to matrix property"},
        {"matrix", R(1), 16, "Trying to access index 16 from an array with 16 elements"},
        {"colormultiply", ArrayOf({R(1)}), ARRAY_INDEX_NONE, "Invalid array passed to colorMultiply property"},
        {"colouradd", ArrayOf({R(1)}), ARRAY_INDEX_NONE, "Invalid array passed to colorAdd property"},
        {"coloradd", R(1), 4, "Trying to access index 4 from an array with 4 elements"},
        {"spriteIndex", R(1), ARRAY_INDEX_NONE, "Unable to set property"},
        {"track", R(1), ARRAY_INDEX_NONE, "Unable to set property"},
        {"activeTracks", Empty(), ARRAY_INDEX_NONE, "Unable to set property"},
        {"posy", R(1), 0, "trying to index a property which is not an array"},
    };
    float before[16];
    std::copy(std::begin(node->matrix), std::end(node->matrix), before);
    for (const Case& c : cases) {
        EXPECT_EQ(WriteError(node, c.name, c.value, c.index), c.error) << c.name;
        EXPECT_TRUE(std::equal(std::begin(before), std::end(before), node->matrix)) << c.name;
    }
    // An out-of-range read of the matrix raises the same check with a lowercase first word, unlike
    // the write.
    EXPECT_EQ(ReadError(node, "matrix", 16), "trying to access index 16 from an array with 16 elements");
    // A single matrix element can be written by index.
    Set(node, "matrix", R(5), 13);
    EXPECT_EQ(node->matrix[13], 5.0f);
    EXPECT_EQ(node->evaluatedMask & 0xC100u, 0xC100u);

    // Values of a track type read and write only on nodes of that type.
    CSequenceBaseTrack* graphic = NewTrack(TRACK_GRAPHIC);
    CSequenceBaseTrack* text = NewTrack(TRACK_TEXT);
    // The node's track type decides which type-specific values it shows.
    node->track = graphic;
    node->spriteIndex = 7;
    node->frameSizeX = 3;
    // On a graphic node, writing frameSizeX raises nothing but stores nothing, and the row reads
    // -1.
    Set(node, "frameSizeX", R(9));
    EXPECT_EQ(node->frameSizeX, 3.0f);
    EXPECT_EQ(GetReal(node, "frameSizeX"), -1);
    EXPECT_EQ(GetReal(node, "spriteIndex"), 7);
    EXPECT_EQ(GetReal(node, "instanceID"), -4);
    // Switched to a text track, the node hides spriteIndex and now takes and reads frameSizeX.
    node->track = text;
    EXPECT_EQ(GetReal(node, "spriteIndex"), -1);
    Set(node, "frameSizeX", R(9));
    EXPECT_EQ(GetReal(node, "frameSizeX"), 9);
    EXPECT_EQ(node->evaluatedMask & 0x100000u, 0x100000u);
    RValue track = Get(node, "track");
    EXPECT_EQ(track.obj, text);
    // A node with no parent reads -1 for parent.
    EXPECT_EQ(GetReal(node, "parent"), -1);
    auto* child = Keep(new TrackEvalNode());
    // A single child placed in activeTracks reads back as a one-element array, and index 1 is out
    // of range.
    node->activeTracks = child;
    EXPECT_EQ(ObjectsOf(Get(node, "activeTracks")), (std::vector<VTObjectBase*>{child}));
    EXPECT_EQ(ReadError(node, "activeTracks", 1), "trying to access index 1 from an array with 1 elements");
}

// ---------------------------------------------------------------- the collector

// Lists written from arrays that go away right after: the sequence objects
// must hold their entries themselves, with a collection between the writes.
TEST_F(SequenceViewsTest, WhatTheListsHoldOutlivesTheArraysGiven)
{
    CSequenceBaseTrack* group = NewTrack(TRACK_GROUP);
    CSequenceBaseTrack* real = NewTrack(TRACK_REAL);
    // Not passed to Keep, so only the group's list can keep this track alive.
    CSequenceBaseTrack* sub = Track_Create(TRACK_GRAPHIC);
    CWeakRef* watchSub = gctest::Watch(sub);
    Set(group, "tracks", ArrayOf({Obj(sub)}));
    GC_CollectAll();
    // The keyframe, channel key and curve are also new and held only by the list each is written
    // into, with a collection after each write.
    Keyframe* keyframe = new Keyframe(KEY_REAL, nullptr);
    CWeakRef* watchKeyframe = gctest::Watch(keyframe);
    Set(real, "keyframes", ArrayOf({Obj(keyframe)}));
    GC_CollectAll();
    CRealTrackKey* key = new CRealTrackKey();
    CWeakRef* watchKey = gctest::Watch(key);
    Set(keyframe, "channels", ArrayOf({Obj(key)}));
    GC_CollectAll();
    CAnimCurve* curve = new CAnimCurve();
    CWeakRef* watchCurve = gctest::Watch(curve);
    Set(key, "curve", Obj(curve));
    GC_CollectAll();
    CWeakRef* watched[] = {watchKeyframe, watchKey, watchSub, watchCurve};
    // All four survived every collection through the lists alone.
    EXPECT_EQ(watched[0]->target, keyframe);
    EXPECT_EQ(watched[1]->target, key);
    EXPECT_EQ(watched[2]->target, sub);
    EXPECT_EQ(watched[3]->target, curve);
    // The keyframe given to the track's list is the store's first key, and its frame reads 0.
    EXPECT_EQ(GetReal(real->keyframeStore->keys[0], "frame"), 0);

    // Dropped from their lists, they go.
    Set(group, "tracks", Empty());
    Set(keyframe, "channels", Empty());
    GC_CollectAll();
    EXPECT_EQ(watchSub->target, nullptr);
    EXPECT_EQ(watchKey->target, nullptr);
    EXPECT_EQ(watchCurve->target, nullptr);
}

}  // namespace sequence_views_test
}  // namespace
