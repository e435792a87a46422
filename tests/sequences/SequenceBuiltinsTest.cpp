// The sequence builtins as game code calls them: sequences found by id, name
// or struct, their fields read and written, sequences made and destroyed,
// tracks and keyframes read (also from a packed data file, with owned and
// table curves), new tracks, keyframes and channel data by type number, and
// every error text.
#include "SequenceTestUtil.h"

#include "support/BuiltinCall.h"
#include "support/ChunkMutation.h"
#include "support/DsMapContents.h"

#include "core/GameChunk.h"
#include "data/DsPool.h"
#include "datafile/ChunkWriters.h"
#include "datafile/SequenceWriters.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceLoad.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"

#include <map>
#include <string>
#include <vector>

using namespace datafile;
using seqtest::Text;
using testsupport::ErrorOf;

namespace {
namespace sequence_builtins_test {

RValue N(double d) { return RValue_Real(d); }

class SequenceBuiltinsTest : public seqtest::SequenceBuiltinTest {
protected:
    void TearDown() override
    {
        CSequenceManager::FreeAll();
        GameFile_ClearLoadError();
        SequenceBuiltinTest::TearDown();
    }

    static std::string String(const char* name, std::vector<RValue> args)
    {
        Outcome o = Call(name, std::move(args));
        EXPECT_EQ(o.error, "") << name;
        std::string text = o.result.Kind() == KIND_STRING ? o.result.str->text : "<not a string>";
        RValue_Free(&o.result);
        return text;
    }
    // Expects an array result and collects each item's real value. A non-array result fails the
    // expectation and gives an empty vector. This is why the unresolved cases further down use
    // Real instead.
    static std::vector<double> Reals(const char* name, std::vector<RValue> args)
    {
        Outcome o = Call(name, std::move(args));
        EXPECT_EQ(o.error, "") << name;
        std::vector<double> values;
        EXPECT_EQ(o.result.Kind(), KIND_ARRAY) << name;
        if (o.result.Kind() == KIND_ARRAY)
            for (int64_t i = 0; i < o.result.arr->length; ++i)
                values.push_back(o.result.arr->items[i].val);
        RValue_Free(&o.result);
        return values;
    }
    // The map sequence_track_get_keyframe describes the keyframe with, or
    // {"result": n} when it gives no map.
    static std::map<std::string, std::string> KeyframeMap(CSequenceBaseTrack* track, int32_t index)
    {
        // A negative result means the builtin made no map. Otherwise the result is a map id. Its
        // contents are copied out and the map is destroyed under DsLock, so repeated calls leave
        // no maps behind.
        const double id = Real("sequence_track_get_keyframe", {RValue_Object(track), N(index)});
        if (id < 0) return {{"result", std::to_string(int(id))}};
        std::map<std::string, std::string> contents = kiln::test::MapContents(int32_t(id));
        DsLock lock;
        DsMap_Destroy(int32_t(id));
        return contents;
    }

    // Loads the game data's curves and sequences.
    bool Load(const std::vector<CurveRecord>& curves, const std::vector<std::optional<SequenceRecord>>& sequences)
    {
        // Builds a file holding a header, a curve chunk and a sequence chunk. The built image
        // stays in the fixture so the bytes the chunk readers were made from outlive Load.
        DataFile df;
        WriteHeader(df, {});
        WriteAnimCurves(df, curves);
        WriteSequences(df, sequences);
        image = df.Build();
        ChunkReader curveChunk(testsupport::FirstChunk(image, "ACRV"));
        ChunkReader sequenceChunk(testsupport::FirstChunk(image, "SEQN"));
        // Curves are loaded before sequences. Because of the short-circuiting &&, the sequences
        // are not read at all if the curves fail.
        return AnimCurve_Load(curveChunk) && Sequence_Load(sequenceChunk);
    }

    std::vector<uint8_t> image;
};

// Makes a sequence through the manager and names it, so the builtins can find it by id, by name or
// by struct.
CSequence* Named(const char* name)
{
    CSequence* s = CSequenceManager::CreateSequence();
    s->name = String_Duplicate(name);
    return s;
}

// Every key gets length 2, which is why the keyframe maps below report "length" as "2".
SequenceKeyframeRecord Key(float frame, std::vector<SequenceChannelRecord> channels)
{
    SequenceKeyframeRecord k;
    k.frame = frame;
    k.length = 2.0f;
    k.channels = std::move(channels);
    return k;
}

// The track's name is its type text, so loaded tracks can be indexed by type in byType.
SequenceTrackRecord TrackOf(const std::string& type, std::vector<SequenceKeyframeRecord> keys = {})
{
    SequenceTrackRecord t;
    t.type = type;
    t.name = type;
    t.keyframes = std::move(keys);
    return t;
}

// A one-channel curve with two points. It serves both as a table entry and as a curve owned by a
// track or key.
CurveRecord Ramp()
{
    CurveRecord c;
    c.channels.push_back({"v", 0, 4, {{0, 0}, {1, 1}}});
    return c;
}

// ---------------------------------------------------------------- sequences

TEST_F(SequenceBuiltinsTest, SequencesAreFoundByIdNameOrStruct)
{
    // Both sequences have ids from the manager. Each lookup form below must give the same object
    // back.
    CSequence* walk = Named("walk");
    CSequence* run = Named("run");
    EXPECT_EQ(Object("sequence_get", {Text("run")}), run);
    EXPECT_EQ(Object("sequence_get", {N(walk->id)}), walk);
    EXPECT_EQ(Object("sequence_get", {RValue_Object(run)}), run);
    EXPECT_EQ(String("sequence_get_name", {Text("walk")}), "walk") << "every builtin takes a name";
    EXPECT_EQ(Real("sequence_exists", {N(run->id)}), 1);
    EXPECT_EQ(Real("sequence_exists", {RValue_Object(walk)}), 1);
    // 99 is not the id of any sequence here, so sequence_exists gives 0 rather than an error.
    EXPECT_EQ(Real("sequence_exists", {N(99)}), 0);
    // The moment keyframe store is a struct but not a sequence, so it does not count as an
    // existing sequence.
    EXPECT_EQ(Real("sequence_exists", {RValue_Object(walk->momentKeyframes)}), 0) << "another kind of struct";

    // sequence_exists reads a text as an id and never looks a name up.
    const Outcome byName = Call("sequence_exists", {Text("walk")});
    // A text argument is reported as a type error here, not as a failed lookup.
    EXPECT_NE(byName.error.find("sequence_exists argument 1 incorrect type"), std::string::npos) << byName.error;

    const Outcome missing = Call("sequence_get", {Text("WALK")});
    // A failed lookup gives both an error text and a result of -1.
    EXPECT_EQ(missing.error, "sequence_get() - specified sequence not valid") << "names compare exactly";
    EXPECT_EQ(missing.result.val, -1.0);
}

TEST_F(SequenceBuiltinsTest, SettersStoreWhatTheBuiltinsAllow)
{
    CSequence* s = Named("s");
    s->createdInIDE = true;  // the setters do not look at it
    const RValue self = RValue_Object(s);
    struct Case {
        const char* setter;
        double value;
        const char* getter;
        double expect;
    };
    // Length truncates toward zero and clamps negatives to 0: 2.9 becomes 2 and -3 becomes 0. Fps
    // keeps fractions (12.5) but clamps -5 to 0. Loopmode keeps any value, including -2.
    const Case cases[] = {
        {"sequence_length", 2.9, "sequence_get_length", 2},   {"sequence_length", -3, "sequence_get_length", 0},
        {"sequence_fps", 12.5, "sequence_get_fps", 12.5},     {"sequence_fps", -5, "sequence_get_fps", 0},
        {"sequence_loopmode", 7, "sequence_get_loopmode", 7}, {"sequence_loopmode", -2, "sequence_get_loopmode", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.value));
        const int32_t stamp = s->changeStamp;
        // Each setter returns -1 whether or not it stored anything.
        EXPECT_EQ(Real(c.setter, {self, N(c.value)}), -1);
        EXPECT_EQ(Real(c.getter, {self}), c.expect);
        EXPECT_EQ(s->changeStamp, stamp) << "no change stamp is taken";
    }
    EXPECT_EQ(Real("sequence_name", {self, Text("renamed")}), -1);
    EXPECT_EQ(String("sequence_get_name", {N(s->id)}), "renamed");
    // A number given as the name is stored as its text, so 42 reads back as "42".
    EXPECT_EQ(Real("sequence_name", {self, N(42)}), -1);
    EXPECT_EQ(String("sequence_get_name", {self}), "42") << "the name is taken as text";

    // A sequence that cannot be found changes nothing and says nothing.
    for (const char* setter : {"sequence_length", "sequence_fps", "sequence_loopmode", "sequence_name"})
        EXPECT_EQ(Real(setter, {N(77), N(3)}), -1) << setter;
    EXPECT_EQ(String("sequence_get_name", {self}), "42");
}

TEST_F(SequenceBuiltinsTest, OnlySequencesMadeByGameCodeAreDestroyed)
{
    SequenceRecord fromData;
    fromData.name = "data";
    // A sequence loaded from the data is marked as created in the IDE. This is why destroying it
    // by name is refused, and why it stays at id 0.
    ASSERT_TRUE(Load({}, {fromData}));
    const Outcome refused = Call("sequence_destroy", {Text("data")});
    EXPECT_EQ(refused.error, "sequence_destroy() - can't delete a sequence created in the IDE");
    EXPECT_NE(CSequenceManager::GetSequenceFromID(0), nullptr);

    VTObjectBase* made = Object("sequence_create", {});
    ASSERT_TRUE(CSequence::IsA(made));
    const int32_t id = static_cast<CSequence*>(made)->id;
    // The loaded sequence holds id 0, so the first one made by game code takes id 1.
    EXPECT_EQ(id, 1);
    RValue held = RValue_Object(made);  // game code keeps the struct
    Real("sequence_name", {held, Text("mine")});
    // Destroying removes the sequence from the table. After that, neither its id, its struct nor
    // its name resolves.
    EXPECT_EQ(Real("sequence_destroy", {held}), -1);
    EXPECT_EQ(Real("sequence_exists", {N(id)}), 0) << "gone from the table";
    EXPECT_EQ(Real("sequence_exists", {held}), 0);
    EXPECT_EQ(Call("sequence_get", {Text("mine")}).error, "sequence_get() - specified sequence not valid");
    // Held by a struct of game code, as a variable would hold it.
    VTObjectBase* holder = gctest::NewStruct();
    holder->AddObject("sequence", made, MEMBER_FLAGS_ASSIGNED);
    GC_AddRoot(holder);
    CWeakRef* watch = gctest::Watch(made);
    GC_CollectAll();
    EXPECT_EQ(watch->Target(), made);
    // Setters and getters still work on the held struct, but a second destroy by id finds nothing.
    EXPECT_EQ(Real("sequence_length", {held, N(9)}), -1);
    EXPECT_EQ(Real("sequence_get_length", {held}), 9) << "the struct stays usable";
    EXPECT_EQ(Call("sequence_destroy", {N(id)}).error, "sequence_destroy() - specified sequence not valid");
}

// ---------------------------------------------------------------- tracks

TEST_F(SequenceBuiltinsTest, TrackListsAndTheirIds)
{
    CSequence* s = Named("s");
    // Three tracks are made: a graphic track, a group and a real track. Only the first and third
    // get names.
    std::vector<CSequenceBaseTrack*> tracks = {Track_Create(TRACK_GRAPHIC), Track_Create(TRACK_GROUP),
                                               Track_Create(TRACK_REAL)};
    tracks[0]->name = String_Duplicate("a");
    tracks[2]->name = String_Duplicate("c");
    // The expected ids are read from the linked list, not from the array. The names checked below
    // show that the list runs in reverse of the array order.
    s->SetTracks(tracks.data(), 3);
    std::vector<double> expect;
    for (const CSequenceBaseTrack* t = s->firstTrack; t != nullptr; t = t->next)
        expect.push_back(t->id);
    const std::vector<double> ids = Reals("sequence_get_tracks", {RValue_Object(s)});
    EXPECT_EQ(ids, expect);
    std::vector<std::string> names;
    for (double id : ids)
        names.push_back(String("sequence_track_get_name", {N(id)}));
    EXPECT_EQ(names, (std::vector<std::string>{"c", "", "a"})) << "an unnamed track gives an empty text";
    // A struct that is not a sequence gives no string at all.
    EXPECT_EQ(String("sequence_get_name", {RValue_Object(s->momentKeyframes)}), "<not a string>");
    // A new, unnamed sequence gives an empty text.
    EXPECT_EQ(String("sequence_get_name", {RValue_Object(CSequenceManager::CreateSequence())}), "");

    // A sub-track is linked into the group by hand. The write barrier follows the pointer store so
    // the collector learns the group now refers to the sub-track.
    CSequenceBaseTrack* group = tracks[1];
    CSequenceBaseTrack* sub = Track_Create(TRACK_BOOL);
    sub->parent = group;
    group->firstTrack = group->lastTrack = sub;
    GC_WriteBarrier(group, sub);
    EXPECT_EQ(Reals("sequence_track_get_tracks", {RValue_Object(group)}), std::vector<double>{double(sub->id)});
    EXPECT_EQ(Reals("sequence_track_get_tracks", {RValue_Object(sub)}), std::vector<double>{});
    EXPECT_EQ(Real("sequence_track_get_type", {N(sub->id)}), TRACK_BOOL);
    EXPECT_EQ(Real("sequence_track_get_numkeyframes", {N(sub->id)}), 0);
    EXPECT_EQ(Real("sequence_track_get_numkeyframes", {RValue_Object(group)}), 0) << "a group has no store";

    // Unresolved, or a sequence given for a track: each getter's silent preset.
    struct Case {
        const char* name;
        double expect;
        bool track;
    };
    const Case unresolved[] = {{"sequence_get_name", -1, false},
                               {"sequence_get_length", -1, false},
                               {"sequence_get_tracks", -1, false},
                               {"sequence_get_objects", -1, false},
                               {"sequence_track_get_name", -1, true},
                               {"sequence_track_get_type", -1, true},
                               {"sequence_track_get_numkeyframes", 0, true},
                               {"sequence_track_get_tracks", 0, true},
                               {"sequence_track_get_animcurves", -1, true}};
    for (const Case& c : unresolved) {
        // 987654 matches neither a sequence nor a track id.
        EXPECT_EQ(Real(c.name, {N(987654)}), c.expect) << c.name;
        if (c.track) {
            EXPECT_EQ(Real(c.name, {RValue_Object(s)}), c.expect) << c.name << ": a sequence is no track";
        }
    }
}

TEST_F(SequenceBuiltinsTest, KeyframesAndCurvesReadFromTheGameData)
{
    // Curves 0 to 3 in the table; the real track owns three more (4, 5, 6).
    const std::vector<CurveRecord> table(4, Ramp());
    // Key 0 carries its own curve and names index 5, one of the track's owned curves. Key 1 names
    // table curve 2. Key 2 names 9, which is past the four-entry table. Key 3 carries a curve but
    // names 3, a table curve the track does not own. Key 4 names no curve.
    SequenceTrackRecord real =
        TrackOf("RealTrack", {Key(0, {RealChannel(0, 1.5f, 5, Ramp())}), Key(2, {RealChannel(0, 2.5f, 2)}),
                              Key(4, {RealChannel(0, 3.5f, 9)}), Key(6, {RealChannel(0, 4.5f, 3, Ramp())}),
                              Key(8, {RealChannel(3, 5.5f)})});
    real.curves = {Ramp(), Ramp(), Ramp()};
    SequenceRecord s;
    s.tracks = {
        real,
        TrackOf("StringTrack", {Key(0, {StringChannel(0, "words")})}),
        TrackOf("TextTrack", {Key(1, {TextChannel(0, "hi", 1, 0x0102, 7)})}),
        TrackOf("SpriteFramesTrack", {Key(0, {SpriteFramesChannel(0, 6)})}),
        TrackOf("ColourTrack", {Key(0, {ColourChannel(0, 0xFF0000FFu)})}),
        TrackOf("AudioTrack", {Key(0, {AudioChannel(0, 3, 4, 1)})}),
        TrackOf("InstanceTrack", {Key(0, {InstanceChannel(0, 2), InstanceChannel(1, 8)})}),
    };
    ASSERT_TRUE(Load(table, {s}));
    std::map<std::string, CSequenceBaseTrack*> byType;
    // Each track's name is its type text, so byType maps a type to its track.
    for (CSequenceBaseTrack* t = CSequenceManager::GetSequenceFromID(0)->firstTrack; t != nullptr; t = t->next)
        byType[t->name] = t;
    CSequenceBaseTrack* realTrack = byType["RealTrack"];

    // The table takes curve ids 0 to 3, so the track's three owned curves are numbered 4, 5 and 6.
    EXPECT_EQ(Reals("sequence_track_get_animcurves", {RValue_Object(realTrack)}), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(Reals("sequence_track_get_animcurves", {RValue_Object(byType["TextTrack"])}), std::vector<double>{});
    EXPECT_EQ(Real("sequence_track_get_numkeyframes", {N(realTrack->id)}), 5);

    using Map = std::map<std::string, std::string>;
    // The real value comes back formatted with two decimals, so 1.5 reads "1.50".
    const Map embedded = {{"key", "0"}, {"length", "2"}, {"stretch", "0"}, {"disabled", "0"},
                          {"value", "1.50"}, {"curve_index", "5"}};
    EXPECT_EQ(KeyframeMap(realTrack, 0), embedded) << "an embedded curve is one the track owns";
    EXPECT_EQ(KeyframeMap(realTrack, 1)["curve_index"], "2") << "a table curve";
    EXPECT_EQ(KeyframeMap(realTrack, 2)["curve_index"], "-1") << "no such table curve";
    EXPECT_EQ(KeyframeMap(realTrack, 3)["curve_index"], "-1") << "embedded, but the track owns no curve 3";
    EXPECT_EQ(KeyframeMap(realTrack, 4)["curve_index"], "-1") << "no curve at all";
    // The track has five keys, so index 5 is one past the end and gives -1. So does -1.
    EXPECT_EQ(KeyframeMap(realTrack, 5), (Map{{"result", "-1"}})) << "index = count";
    EXPECT_EQ(KeyframeMap(realTrack, -1), (Map{{"result", "-1"}}));

    EXPECT_EQ(KeyframeMap(byType["StringTrack"], 0)["value"], "words");
    const Map text = KeyframeMap(byType["TextTrack"], 0);
    // The alignment 0x0102 is split into a vertical part of 1 and a horizontal part of 2.
    EXPECT_EQ(text, (Map{{"key", "1"}, {"length", "2"}, {"stretch", "0"}, {"disabled", "0"}, {"text", "hi"},
                         {"wrap", "1"}, {"alignmentV", "1"}, {"alignmentH", "2"}, {"font_index", "7"}}));
    EXPECT_EQ(KeyframeMap(byType["SpriteFramesTrack"], 0), (Map{{"result", "-1"}})) << "no layout";
    // The colour 0xFF0000FF is written as the unsigned decimal 4278190335.
    EXPECT_EQ(KeyframeMap(byType["ColourTrack"], 0)["value"], "4278190335") << "the colour unsigned";
    const Map audio = KeyframeMap(byType["AudioTrack"], 0);
    // Sound 3, emitter 4 and mode 1, joined as text.
    EXPECT_EQ(audio.at("sound_index") + audio.at("emitter_index") + audio.at("mode"), "341");
    EXPECT_EQ(KeyframeMap(byType["InstanceTrack"], 0)["object_index"], "2") << "the first channel";
}

TEST_F(SequenceBuiltinsTest, KeyframesGameCodeLeftOddDescribeNothing)
{
    // A string track made by hand. The root scope keeps it alive while the builtins run.
    CSequenceBaseTrack* track = Track_Create(TRACK_STRING);
    RValue held = RValue_Object(track);
    GCRootScope keep(track);
    // A keyframe without channels, and one carrying a key of another class.
    ASSERT_TRUE(track->keyframeStore->AddKeyframe(0, 1, false, false, nullptr));
    // A real-track key placed in a string track's keyframe. It is a key of a class the track does
    // not use.
    auto* channels = new KeyChannelMap(1);
    channels->Insert(0, new CRealTrackKey());
    ASSERT_TRUE(track->keyframeStore->AddKeyframe(1, 1, false, false, channels));
    // Neither odd keyframe yields a map: both calls give -1.
    EXPECT_EQ(Real("sequence_track_get_keyframe", {held, N(0)}), -1);
    EXPECT_EQ(Real("sequence_track_get_keyframe", {held, N(1)}), -1);
    const std::string text = KeyframeMap(track, 1)["result"];
    EXPECT_EQ(text, "-1");
}

// ---------------------------------------------------------------- constructors

TEST_F(SequenceBuiltinsTest, ConstructorsMakeObjectsOfTheTypesClass)
{
    // Type 12 is refused with an error text and a result of -1. The loop adds 0, 15, 16, 18 and -1
    // to the refused track types.
    const Outcome twelve = Call("sequence_track_new", {N(12)});
    EXPECT_EQ(twelve.error, "Unsupported track type");
    EXPECT_EQ(twelve.result.val, -1.0);
    for (double refused : {0.0, 15.0, 16.0, 18.0, -1.0})
        EXPECT_EQ(Call("sequence_track_new", {N(refused)}).error, "Unsupported track type") << refused;

    // The id is read before the call, so the new track can be shown to take exactly that next id.
    const int32_t next = Track_NextId();
    VTObjectBase* made = Object("sequence_track_new", {N(3)});
    ASSERT_TRUE(CSequenceBaseTrack::IsA(made));
    auto* real = static_cast<CSequenceBaseTrack*>(made);
    // Type 3 makes a real track with an empty store of real keys and no name.
    EXPECT_STREQ(real->className, "SequenceRealTrack");
    EXPECT_EQ(real->type, TRACK_REAL);
    EXPECT_EQ(real->id, next);
    ASSERT_NE(real->keyframeStore, nullptr);
    EXPECT_EQ(real->keyframeStore->count, 0);
    EXPECT_EQ(real->keyframeStore->keyClass, KEY_REAL);
    EXPECT_EQ(real->name, nullptr);
    // The id is found by the track getters as soon as the track is made.
    EXPECT_EQ(String("sequence_track_get_name", {N(next)}), "") << "the registry knows the new id";

    struct TrackCase {
        int32_t type;
        const char* className;
        bool store;
    };
    // Only type 4 gets its own colour class and type 8 its clip-mask class; the other types listed
    // use the generic class. Types 4, 17 and 13 get a keyframe store, and 8, 11 and 9 do not.
    const TrackCase tracks[] = {{4, "SequenceColourTrack", true}, {8, "SequenceClipMaskTrack", false},
                                {11, "SequenceTrack", false},      {17, "SequenceTrack", true},
                                {13, "SequenceTrack", true},       {9, "SequenceTrack", false}};
    for (const TrackCase& c : tracks) {
        auto* t = static_cast<CSequenceBaseTrack*>(Object("sequence_track_new", {N(c.type)}));
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->className, c.className) << c.type;
        EXPECT_EQ(t->type, c.type);
        EXPECT_EQ(t->keyframeStore != nullptr, c.store) << c.type;
    }

    // Type 16 is refused for tracks but accepted for keyframes. It gives a moment-event keyframe
    // with zero frame and length, both flags clear, and an empty channel map.
    auto* keyframe = static_cast<Keyframe*>(Object("sequence_keyframe_new", {N(16)}));
    ASSERT_TRUE(Keyframe::IsA(keyframe));
    EXPECT_STREQ(keyframe->className, "SequenceKeyframe");
    EXPECT_EQ(keyframe->keyClass, KEY_MOMENT_EVENT);
    EXPECT_EQ(keyframe->frame, 0.0f);
    EXPECT_EQ(keyframe->length, 0.0f);
    EXPECT_FALSE(keyframe->stretch);
    EXPECT_FALSE(keyframe->disabled);
    ASSERT_NE(keyframe->channels, nullptr);
    EXPECT_EQ(keyframe->channels->Count(), 0);

    // Keyframe data of type 16 uses the generic data class and starts with channel -1. Type 17
    // gets the text data class.
    auto* data = static_cast<CTrackKeyBase*>(Object("sequence_keyframedata_new", {N(16)}));
    ASSERT_TRUE(CTrackKeyBase::IsA(data));
    EXPECT_STREQ(data->className, "SequenceKeyframeData");
    EXPECT_EQ(data->channel, -1);
    auto* text = static_cast<CTrackKeyBase*>(Object("sequence_keyframedata_new", {N(17)}));
    EXPECT_EQ(text->keyClass, KEY_TEXT);
    EXPECT_STREQ(text->className, "SequenceTextKeyframeData");

    // Each refused type fails both keyframe constructors with the same text, and the keyframe data
    // constructor returns -1.
    for (double refused : {8.0, 11.0, 12.0, 0.0, 18.0}) {
        EXPECT_EQ(Call("sequence_keyframe_new", {N(refused)}).error, "Unsupported keyframe type") << refused;
        const Outcome o = Call("sequence_keyframedata_new", {N(refused)});
        EXPECT_EQ(o.error, "Unsupported keyframe type") << refused;
        EXPECT_EQ(o.result.val, -1.0);
    }
}

// ---------------------------------------------------------------- argument counts

TEST_F(SequenceBuiltinsTest, WrongArgumentCountsGiveEachBuiltinsText)
{
    struct Case {
        const char* name;
        int given;
        const char* text;
    };
    // The texts are matched exactly as given. The three constructors name themselves without the
    // underscore after "sequence".
    const Case cases[] = {
        {"sequence_destroy", 0, "sequence_destroy() - requires a sequence ID or object"},
        {"sequence_exists", 2, "sequence_exists() - requires a sequence ID or struct"},
        {"sequence_get", 0, "sequence_get() - requires a sequence ID"},
        {"sequence_get_name", 2, "sequence_get_name() - wrong number of arguments"},
        {"sequence_get_length", 0, "sequence_get_length() - wrong number of arguments"},
        {"sequence_get_fps", 0, "sequence_get_fps() - wrong number of arguments"},
        {"sequence_get_loopmode", 0, "sequence_get_loopmode() - wrong number of arguments"},
        {"sequence_name", 1, "sequence_name() - wrong number of arguments"},
        {"sequence_length", 3, "sequence_length() - wrong number of arguments"},
        {"sequence_fps", 1, "sequence_fps() - wrong number of arguments"},
        {"sequence_loopmode", 1, "sequence_loopmode() - wrong number of arguments"},
        {"sequence_get_tracks", 0, "sequence_get_tracks() - wrong number of arguments"},
        {"sequence_get_objects", 0, "sequence_get_objects() - wrong number of arguments"},
        {"sequence_track_get_name", 0, "sequence_track_get_name() - wrong number of arguments"},
        {"sequence_track_get_type", 0, "sequence_track_get_type() - wrong number of arguments"},
        {"sequence_track_get_numkeyframes", 0, "sequence_track_get_numkeyframes() - wrong number of arguments"},
        {"sequence_track_get_keyframe", 1, "sequence_track_get_keyframe() - wrong number of arguments"},
        {"sequence_track_get_tracks", 2, "sequence_track_get_tracks() - wrong number of arguments"},
        {"sequence_track_get_animcurves", 0, "sequence_track_get_animcurves() - wrong number of arguments"},
        {"sequence_track_new", 0, "sequencetrack_new() - requires a type parameter"},
        {"sequence_keyframe_new", 2, "sequencekeyframe_new() - requires a type parameter"},
        {"sequence_keyframedata_new", 0, "sequencekeyframedata_new() - requires a type parameter"},
        {"sequence_instance_override_object", 2, "sequence_instance_override_object() - wrong number of arguments"},
    };
    // Every argument passed is the named sequence, so a wrong count is the only thing amiss in
    // each call.
    CSequence* s = Named("kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RValue> args;
        for (int i = 0; i < c.given; ++i)
            args.push_back(RValue_Object(s));
        const Outcome o = Call(c.name, std::move(args));
        EXPECT_EQ(o.error, c.text);
        EXPECT_EQ(o.result.Kind(), KIND_REAL);
        // The result is a real in every case: 0 for the two track getters that count, and -1 for
        // the rest.
        EXPECT_EQ(o.result.val, std::string(c.name) == "sequence_track_get_tracks" ||
                                        std::string(c.name) == "sequence_track_get_numkeyframes"
                                    ? 0.0
                                    : -1.0);
    }
    // No call with a wrong count touched the sequence's name or its place in the table.
    EXPECT_STREQ(s->name, "kept");
    EXPECT_EQ(CSequenceManager::GetSequenceFromID(s->id), s);

    // A plain number and a sequence struct are both rejected as a sequence instance, with the same
    // text.
    const Outcome notAnInstance = Call("sequence_instance_override_object", {N(5), N(0), N(1)});
    EXPECT_EQ(notAnInstance.error, "sequence_instance_override_object() - specified sequence instance is not valid");
    const Outcome aSequence = Call("sequence_instance_override_object", {RValue_Object(s), N(0), N(1)});
    EXPECT_EQ(aSequence.error, notAnInstance.error);
}

}  // namespace sequence_builtins_test
}  // namespace
