// The "Sequence" struct: defaults, its eleven properties as game code reads
// and writes them (conversions, clamps, refusals and their texts), the event
// members, and the collector keeping what a sequence refers to.
#include "SequenceTestUtil.h"

#include "core/WeakRef.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/Track.h"

#include <cmath>
#include <limits>

using seqtest::Get;
using seqtest::GetReal;
using seqtest::GetText;
using seqtest::Set;
using testsupport::ErrorOf;

namespace {

class SequenceTest : public seqtest::SequenceWorldTest {
protected:
    // Each case gets a fresh sequence made with new and rooted, so collections during the case
    // keep it and the tracks it holds.
    void SetUp() override
    {
        SequenceWorldTest::SetUp();
        sequence = new CSequence();
        GC_AddRoot(sequence);
    }
    CSequence* sequence = nullptr;
};

TEST_F(SequenceTest, Defaults)
{
    EXPECT_EQ(sequence->objectKind, OBJECT_KIND_SEQUENCE);
    EXPECT_STREQ(sequence->className, "Sequence");
    ASSERT_NE(sequence->prototype, nullptr);
    EXPECT_STREQ(sequence->prototype->className, "SequencePrototype");
    EXPECT_EQ(GetReal(sequence, "playbackSpeed"), 30.0);
    EXPECT_EQ(GetReal(sequence, "volume"), 1.0);
    EXPECT_EQ(GetReal(sequence, "loopmode"), 0.0);
    EXPECT_EQ(GetReal(sequence, "playbackSpeedType"), 0.0);
    EXPECT_EQ(GetReal(sequence, "length"), 0.0);
    EXPECT_EQ(GetReal(sequence, "xorigin"), 0.0);
    EXPECT_EQ(GetText(sequence, "name"), "") << "no name reads as an empty string";
    for (const char* list : {"tracks", "messageEventKeyframes", "momentKeyframes"}) {
        // Each list reads as an empty array, which is freed after the check.
        RValue v = Get(sequence, list);
        EXPECT_EQ(v.Kind(), KIND_ARRAY) << list;
        EXPECT_EQ(seqtest::Objects(v).size(), 0u) << list;
        RValue_Free(&v);
    }
    ASSERT_NE(sequence->messageEventKeyframes, nullptr);
    ASSERT_NE(sequence->momentKeyframes, nullptr);
    EXPECT_EQ(sequence->messageEventKeyframes->keyClass, KEY_MESSAGE_EVENT);
    EXPECT_EQ(sequence->momentKeyframes->keyClass, KEY_MOMENT_EVENT);
    EXPECT_EQ(sequence->eventBindings.Capacity(), 128);
    // Every name in kSequenceEventMembers exists as a member and starts as the real value -1.
    for (const char* member : kSequenceEventMembers) {
        RValue* v = sequence->FindMemberByName(member);
        ASSERT_NE(v, nullptr) << member;
        EXPECT_EQ(v->Kind(), KIND_REAL);
        EXPECT_EQ(v->val, -1.0) << member;
    }
}

TEST_F(SequenceTest, NameTakesTheTextOfAnyValue)
{
    Set(sequence, "name", seqtest::Text("intro"));
    EXPECT_EQ(GetText(sequence, "name"), "intro");
    // A number is stored as its text, so 12 becomes "12", which the raw name field shows too.
    Set(sequence, "name", RValue_Real(12));
    EXPECT_EQ(GetText(sequence, "name"), "12");
    EXPECT_STREQ(sequence->name, "12");
}

TEST_F(SequenceTest, ModesKeepTheirValueWhenOutOfRange)
{
    struct Case {
        const char* property;
        double written;
        double stored;
        const char* line;  // null: no line
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Cases run in order on one sequence, so a refused write reads back the last accepted value.
    // Fractions truncate: 2.7 to 2, and 1.9 to 1. 3 and -1 are out of range for loopmode, and 2
    // for playbackSpeedType. Each out-of-range write is refused with one debug line. NaN is
    // refused too, and its line prints the integer it converted to.
    const Case cases[] = {
        {"loopmode", 2.7, 2, nullptr},
        {"loopmode", 3, 2, "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"},
        {"loopmode", -1, 2, "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n"},
        {"loopmode", nan, 2, "Trying to set loopmode property of sequence to out-of-bounds value -2147483648.000000\n"},
        {"loopmode", 1, 1, nullptr},
        {"playbackSpeedType", 1.9, 1, nullptr},
        {"playbackSpeedType", 2, 1,
         "Trying to set playbackSpeedType property of sequence to out-of-bounds value 2.000000\n"},
        {"playbackSpeedType", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " = " << c.written);
        // A fresh capture per case, so each case's line count covers its own write alone.
        ConsoleCapture log;
        Set(sequence, c.property, RValue_Real(c.written));
        EXPECT_EQ(GetReal(sequence, c.property), c.stored);
        if (c.line != nullptr) {
            // An expected line must be the only line written.
            ASSERT_EQ(log.debug.lines.size(), 1u);
            EXPECT_EQ(log.debug.lines[0], c.line);
        } else {
            EXPECT_TRUE(log.debug.lines.empty());
        }
    }
}

TEST_F(SequenceTest, RealsAreNarrowedAndClamped)
{
    struct Case {
        const char* property;
        double written;
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // length and volume stop at 0 below, NaN included. playbackSpeed keeps negatives and is stored
    // as a float, so 0.1 reads back as the float nearest 0.1 rather than the double.
    const Case cases[] = {
        {"length", -5, 0},
        {"length", 90.5, 90.5},
        {"length", nan, 0},
        {"volume", -1, 0},
        {"volume", nan, 0},
        {"volume", 0, 0},
        {"volume", 0.25, 0.25},
        {"playbackSpeed", -12, -12},  // negative speeds are kept
        {"playbackSpeed", 0.1, static_cast<double>(0.1f)},
        {"xorigin", -3.5, -3.5},
        {"yorigin", 2.75, 2.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " = " << c.written);
        Set(sequence, c.property, RValue_Real(c.written));
        EXPECT_EQ(GetReal(sequence, c.property), c.stored);
    }
    // Numbers written as text convert.
    Set(sequence, "length", seqtest::Text("40"));
    EXPECT_EQ(sequence->length, 40.0f);
}

TEST_F(SequenceTest, IndexMisuseTexts)
{
    // The two keyframe lists read as arrays without an index, yet an indexed read refuses them
    // like the scalars. tracks is left out because its indexed read is a bounds check instead.
    for (const char* scalar : {"name", "loopmode", "playbackSpeed", "playbackSpeedType", "length", "xorigin", "yorigin",
                               "volume", "messageEventKeyframes", "momentKeyframes"}) {
        SCOPED_TRACE(scalar);
        EXPECT_EQ(ErrorOf([&] {
                      RValue v = Get(sequence, scalar, 0);
                      RValue_Free(&v);
                  }),
                  "trying to index a property which is not an array");
    }
    for (const char* scalar : {"name", "loopmode", "playbackSpeed", "length", "volume"}) {
        SCOPED_TRACE(scalar);
        // volume is the witness: 0.5 differs from its default 1, so a write that got stored would
        // show.
        const double before = GetReal(sequence, "volume");
        EXPECT_EQ(ErrorOf([&] { Set(sequence, scalar, RValue_Real(0.5), 1); }),
                  "trying to index a property which is not an array");
        EXPECT_EQ(GetReal(sequence, "volume"), before) << "nothing stored";
    }
    // Both keyframe lists refuse an element write with their own text, and tracks does the same
    // below.
    for (const char* keyframes : {"messageEventKeyframes", "momentKeyframes"})
        EXPECT_EQ(ErrorOf([&] { Set(sequence, keyframes, seqtest::ArrayOf({}), 0); }),
                  "Can't currently set an individual element of the keyframes property");
    EXPECT_EQ(ErrorOf([&] { Set(sequence, "tracks", seqtest::ArrayOf({}), 0); }),
              "Can't currently set an individual element of the tracks property");
    // An indexed read of tracks is bounds-checked, and with no tracks even index 0 is out of
    // range.
    EXPECT_EQ(ErrorOf([&] {
                  RValue v = Get(sequence, "tracks", 0);
                  RValue_Free(&v);
              }),
              "trying to access index 0 from an array with 0 elements");
}

TEST_F(SequenceTest, TracksReadBackReversed)
{
    CSequenceBaseTrack* a = Track_Create(TRACK_GROUP);
    CSequenceBaseTrack* b = Track_Create(TRACK_REAL);
    CSequenceBaseTrack* c = Track_Create(TRACK_GRAPHIC);
    // Written as a, b, c, the list reads back as c, b, a. c becomes firstTrack with no previous,
    // and a becomes lastTrack with no next.
    Set(sequence, "tracks", seqtest::ArrayOf({RValue_Object(a), RValue_Object(b), RValue_Object(c)}));
    RValue read = Get(sequence, "tracks");
    EXPECT_EQ(seqtest::Objects(read), (std::vector<VTObjectBase*>{c, b, a}));
    RValue_Free(&read);
    EXPECT_EQ(sequence->firstTrack, c);
    EXPECT_EQ(sequence->lastTrack, a);
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_EQ(b->previous, c);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->parent, nullptr) << "the sequence leaves parents alone";
    // Index 1 of the reversed list is b.
    RValue one = Get(sequence, "tracks", 1);
    EXPECT_EQ(one.obj, b);
    EXPECT_EQ(ErrorOf([&] {
                  RValue v = Get(sequence, "tracks", 3);
                  RValue_Free(&v);
              }),
              "trying to access index 3 from an array with 3 elements");

    // A track given twice enters once: the list stays finite.
    Set(sequence, "tracks", seqtest::ArrayOf({RValue_Object(a), RValue_Object(b), RValue_Object(a)}));
    read = Get(sequence, "tracks");
    // Taking a, then b, then skipping the second a leaves b, a after reversal.
    EXPECT_EQ(seqtest::Objects(read), (std::vector<VTObjectBase*>{b, a}));
    RValue_Free(&read);

    // The tracks stay alive through the sequence; dropped ones go.
    CWeakRef* watchC = gctest::Watch(c);
    CWeakRef* watchA = gctest::Watch(a);
    // The sequence is rooted, so a, still in its list, survives. c was dropped by the last write
    // and nothing else holds it.
    GC_CollectAll();
    EXPECT_EQ(watchC->target, nullptr) << "no longer in the list";
    EXPECT_EQ(watchA->target, a);
}

TEST_F(SequenceTest, ListSettersRefuseWrongElements)
{
    CSequenceBaseTrack* track = Track_Create(TRACK_GROUP);
    Set(sequence, "tracks", seqtest::ArrayOf({RValue_Object(track)}));
    struct Case {
        const char* property;
        RValue value;
        const char* error;  // "" none
    };
    // Any bad element refuses the whole write, and the text names the index of the first bad
    // entry. A value that is not an array (7 or 3) is passed over with no error. Either way the
    // tracks and both keyframe lists stay as they were.
    const Case cases[] = {
        {"tracks", seqtest::ArrayOf({RValue_Object(track), RValue_Real(1)}),
         "Entry 1 in array passed to tracks property is not a track"},
        {"tracks", seqtest::ArrayOf({RValue_Object(sequence)}),
         "Entry 0 in array passed to tracks property is not a track"},
        {"tracks", RValue_Real(7), ""},
        {"messageEventKeyframes", seqtest::ArrayOf({RValue_Object(track)}),
         "Invalid value found in keyframe array passed to keyframes property"},
        {"momentKeyframes", RValue_Real(3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(ErrorOf([&] { Set(sequence, c.property, c.value); }), c.error);
        EXPECT_EQ(sequence->firstTrack, track) << "the tracks are as they were";
        EXPECT_EQ(sequence->messageEventKeyframes->count, 0);
        EXPECT_EQ(sequence->momentKeyframes->count, 0);
    }
}

TEST_F(SequenceTest, KeyframeListsAreTakenAsGivenWithoutAStamp)
{
    // The moment store is filled directly rather than through the property.
    CKeyFrameStore* store = sequence->momentKeyframes;
    // Two keys with null channel maps are added, at frames 5 and 1.
    ASSERT_TRUE(store->AddKeyframe(5, 0, false, false, nullptr));
    ASSERT_TRUE(store->AddKeyframe(1, 0, false, false, nullptr));
    Keyframe* early = store->keys[0];
    Keyframe* late = store->keys[1];
    const int32_t stamp = store->changeStamp;
    // The list is stored as given: its order, its duplicates and the change stamp all stay as they
    // were.
    Set(sequence, "momentKeyframes",
        seqtest::ArrayOf({RValue_Object(late), RValue_Object(early), RValue_Object(late)}));
    RValue read = Get(sequence, "momentKeyframes");
    EXPECT_EQ(seqtest::Objects(read), (std::vector<VTObjectBase*>{late, early, late})) << "neither sorted nor checked";
    RValue_Free(&read);
    EXPECT_EQ(store->changeStamp, stamp);
    // A keyframe of another store's class would be read as the wrong kind: refused.
    EXPECT_EQ(ErrorOf([&] { Set(sequence, "messageEventKeyframes", seqtest::ArrayOf({RValue_Object(early)})); }),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(sequence->messageEventKeyframes->count, 0);

    // Without its store the sequence says its data is corrupted.
    sequence->momentKeyframes = nullptr;
    // Once the store is gone, even an empty array is refused with the corruption text.
    EXPECT_EQ(ErrorOf([&] { Set(sequence, "momentKeyframes", seqtest::ArrayOf({})); }), "Sequence data is corrupted");
    // Without its store, the list reads as the real value -1 rather than as an array.
    RValue none = Get(sequence, "momentKeyframes");
    EXPECT_EQ(none.Kind(), KIND_REAL);
    EXPECT_EQ(none.val, -1.0);
}

}  // namespace
