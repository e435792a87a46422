// The sequence element builtins in a running room read from game data:
// sequences placed on layers (also of a room not running yet), the element's
// fields and the bits that tell the sequence update about them, the play
// head, pausing and playing, removal with the instance's events, and the
// objects a running instance makes replaced by game code.
#include "RunningRoomTestUtil.h"
#include "BuiltinValues.h"
#include "SequenceBuild.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"
#include "world/ObjectTestUtil.h"

#include "core/GC.h"
#include "script/Method.h"
#include "sequences/SequenceManager.h"
#include "world/LayerBuiltins.h"
#include "world/LayerManager.h"
#include "world/SequenceStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace layer_sequence_builtins_test {

using namespace builtinvalues;
using testsupport::ErrorOf;

// Points at the running fixture's events between SetUp and TearDown, and is null otherwise, so the
// callbacks record nothing outside a test.
std::vector<std::string>* s_events = nullptr;

// A method body in the shape Method_Create takes; it only appends "destroy" and returns the result
// unchanged.
RValue& NoteDestroy(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    if (s_events != nullptr) s_events->push_back("destroy");
    return result;
}

RValue& NoteCleanUp(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    if (s_events != nullptr) s_events->push_back("clean up");
    return result;
}

// Wraps a native function in a method value and assigns it as a member of the sequence. The local
// value is freed once the member has been added.
void SetMember(CSequence* sequence, const char* member, RValue& (*function)(CInstance*, CInstance*, RValue&, int,
                                                                            RValue**))
{
    RValue method = RValue_Undefined();
    Method_Create(&method, function, nullptr);
    sequence->AddRValue(member, &method, MEMBER_FLAGS_ASSIGNED);
    RValue_Free(&method);
}

// Loads two object types, each with a create event, and two rooms, then enters room 0. Room 0 has
// the sequence layer and a second layer with id 6; room 1 has one layer of its own.
class LayerSequenceBuiltinsTest : public RunningRoomTest {
protected:
    // kA and kB are the object indices of oA and oB, in load order. kSeqLayer and kFarLayer are
    // the layer ids given to InstanceLayer.
    static constexpr int32_t kA = 0, kB = 1;
    static constexpr int32_t kSeqLayer = 5, kFarLayer = 7;

    void SetUp() override
    {
        RunningRoomTest::SetUp();
        s_events = &events;
        const std::vector<datafile::ObjectEvent> create = {eventtest::On(EVENT_CREATE, 0, 0)};
        datafile::RoomRecord near, far;
        near.layers = {InstanceLayer("Seq", kSeqLayer, 0), InstanceLayer("Back", 6, 100)};
        far.layers = {InstanceLayer("Far", kFarLayer, 0)};
        ASSERT_TRUE(Load({Type("oA", -1, create), Type("oB", -1, create)}, {near, far}));
        // The callback appends the object index of each instance it runs for to created. The
        // override test reads this to see which objects a step made.
        world->Set(0, [this](CInstance* self, CInstance*) { created.push_back(self->object_index); });
        // Builtins are registered once per process. The index lookup keeps a repeated SetUp from
        // registering them again.
        if (testsupport::BuiltinIndex("layer_sequence_x") < 0) InitLayerFunctions();
        // This row alone: the whole resource list would mark other modules registered.
        if (testsupport::BuiltinIndex("sequence_instance_override_object") < 0) OfferSequenceInstanceFunctions();
        Enter(0);
    }
    void TearDown() override
    {
        // The target room goes back to -1 before leaving, so a test that pointed it at room 1
        // leaves no effect on the next. FreeAll then drops every sequence MakeSequence made.
        CLayerManager::SetTargetRoom(-1);
        Leave();
        CSequenceManager::FreeAll();
        s_events = nullptr;
        RunningRoomTest::TearDown();
    }

    // A new sequence with a copied name and the given length. Tests that check clamping or length
    // pass their own length.
    CSequence* MakeSequence(const char* name, float length = 60.0f)
    {
        CSequence* s = CSequenceManager::CreateSequence();
        s->name = String_Duplicate(name);
        s->length = length;
        return s;
    }
    // Resolves an element id in the running room. It gives null both when the element is gone and
    // when it is of another kind, so removal checks can use it.
    CLayerSequenceElement* Element(double id)
    {
        CLayerElementBase* e = CLayerManager::GetElementFromID(&Room(), int32_t(id));
        return e != nullptr && e->kind == LAYER_ELEMENT_SEQUENCE ? static_cast<CLayerSequenceElement*>(e) : nullptr;
    }
    // Goes from the element to its sequenceInstance id and then through the manager, so it is null
    // once either is gone.
    CSequenceInstance* InstanceOf(double id)
    {
        CLayerSequenceElement* e = Element(id);
        return e != nullptr ? CSequenceManager::GetInstanceFromID(e->sequenceInstance) : nullptr;
    }
    void Step() { SequenceManager_UpdateInstances(&Room(), {30.0, 30.0}); }
    // The objects of the game instances the element's instance drives.
    std::vector<int32_t> Driven(double id)
    {
        std::vector<int32_t> objects;
        InstanceOf(id)->trackInstances.ForEach([&](auto& entry) {
            // A negative instanceId means the entry drives no game instance, and it shows as -1.
            const CInstance* g = entry.value.instanceId >= 0 ? Instance_FindById(entry.value.instanceId) : nullptr;
            objects.push_back(g != nullptr ? g->object_index : -1);
        });
        return objects;
    }

    std::vector<std::string> events;
    std::vector<int32_t> created;
};

// Adds a key on an instance track at the given frame and channel, and sets the object index the
// key stands for.
CInstanceTrackKey* InstanceKey(CSequenceBaseTrack* track, float frame, int32_t object, int32_t channel = 0)
{
    auto* key = seqtest::AddKey<CInstanceTrackKey>(track->keyframeStore, frame, 30.0f, channel);
    key->objectIndex = object;
    return key;
}

// ---------------------------------------------------------------- placing

TEST_F(LayerSequenceBuiltinsTest, ASequencePlacedInTheRunningRoomPlaysAtOnce)
{
    // Two sequences exist, so the checks below show that placement picks the named one and not
    // merely the first.
    CSequence* walk = MakeSequence("walk");
    CSequence* other = MakeSequence("other");
    // "sEQ" finds the layer named Seq, because names match in any case. The new element is
    // prepared at once since room 0 is running.
    const double id = Real("layer_sequence_create", {Text("sEQ"), N(10.5), N(-20), Text("walk")});
    CLayerSequenceElement* e = Element(id);
    ASSERT_NE(e, nullptr) << "the layer's name in any case";
    EXPECT_TRUE(e->prepared);
    EXPECT_EQ(e->sequence, walk->id);
    CSequenceInstance* instance = InstanceOf(id);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Real("layer_sequence_get_x", {N(id)}), 10.5);
    EXPECT_EQ(Real("layer_sequence_get_y", {N(id)}), -20);
    EXPECT_EQ(Real("layer_sequence_get_xscale", {N(id)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), 0);
    EXPECT_EQ(Real("layer_sequence_get_length", {N(id)}), 60);
    RValue sequence = Call("layer_sequence_get_sequence", {N(id)});
    // The getter returns the sequence itself as an object value, and the next getter returns the
    // running instance.
    EXPECT_EQ(sequence.Kind() == KIND_OBJECT ? sequence.obj : nullptr, walk);
    RValue held = Call("layer_sequence_get_instance", {N(id)});
    EXPECT_EQ(held.Kind() == KIND_OBJECT ? held.obj : nullptr, instance);

    // By id, and the sequence as a struct or an id.
    const double second = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), RValue_Object(other)});
    EXPECT_EQ(Element(second)->sequence, other->id);
    // Layer 6 is the second layer of room 0, and the sequence is given by its numeric id.
    EXPECT_EQ(Element(Real("layer_sequence_create", {N(6), N(0), N(0), N(walk->id)}))->sequence, walk->id);

    // The layer is matched by a lower-case name here too.
    EXPECT_EQ(Real("layer_sequence_exists", {Text("seq"), N(id)}), 1);
    EXPECT_EQ(Real("layer_sequence_exists", {N(6), N(id)}), 0) << "on another layer";
    EXPECT_EQ(Real("layer_sequence_exists", {Text("missing"), N(id)}), 0);
    const double sprite = Real("layer_sprite_create", {N(kSeqLayer), N(0), N(0), N(0)});
    EXPECT_EQ(Real("layer_sequence_exists", {N(kSeqLayer), N(sprite)}), 0) << "an element of another kind";

    // The result is a bool, not a number. It is true while an instance of walk plays.
    RValue exists = Call("sequence_instance_exists", {N(walk->id)});
    EXPECT_EQ(exists.Kind(), KIND_BOOL);
    EXPECT_EQ(exists.val, 1.0);
    EXPECT_EQ(Call("sequence_instance_exists", {N(99)}).val, 0.0) << "only other sequences play";
}

TEST_F(LayerSequenceBuiltinsTest, InAnotherRoomTheInstanceComesWhenThatRoomRuns)
{
    MakeSequence("walk", 30.0f);
    // With room 1 as the target, placement goes into that room's data instead of the running room.
    CLayerManager::SetTargetRoom(1);
    const double id = Real("layer_sequence_create", {Text("far"), N(1), N(2), Text("walk")});
    ASSERT_GE(id, 0);
    CLayerElementBase* placed = CLayerManager::GetElementFromID(Room_Data(1), int32_t(id));
    ASSERT_NE(placed, nullptr);
    // Not prepared and with no instance, so the head getter falls back to -1 while the element's
    // own fields still read.
    EXPECT_FALSE(placed->prepared);
    EXPECT_EQ(static_cast<CLayerSequenceElement*>(placed)->sequenceInstance, -1);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), -1);
    EXPECT_EQ(Real("layer_sequence_get_x", {N(id)}), 1) << "the element itself is there";
    EXPECT_EQ(Call("sequence_instance_exists", {N(0)}).val, 0.0);
    EXPECT_EQ(ErrorOf([] { Real("layer_sequence_create", {Text("Seq"), N(0), N(0), N(0)}); }),
              "layer_sequence_create() - could not find specified layer in current room")
        << "the target room has no such layer";

    // Once room 1 runs and is set up, the element is prepared: its instance exists with its head
    // at 0.
    CLayerManager::SetTargetRoom(-1);
    CRoom* running = Enter(1);
    CLayerManager::SetupRoom(running);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), 0);
    EXPECT_EQ(Call("sequence_instance_exists", {N(0)}).val, 1.0);
}

TEST_F(LayerSequenceBuiltinsTest, APlacementThatFindsNothingMakesNothing)
{
    MakeSequence("walk");
    // The next element id and the pool's free count are saved so that every failed call below can
    // be shown to use neither.
    const int32_t next = CLayerManager::NextElementID();
    const int32_t pooled = CLayerManager::Pools().sequences.FreeCount();
    std::string error = ErrorOf([] { Real("layer_sequence_create", {Text("nowhere"), N(0), N(0), N(0)}); });
    EXPECT_EQ(error, "layer_sequence_create() - could not find specified layer in current room");
    error = ErrorOf([] { Real("layer_sequence_create", {N(99), N(0), N(0), N(0)}); });
    EXPECT_EQ(error, "layer_sequence_create() - could not find specified layer in current room");
    error = ErrorOf([] { Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), Text("run")}); });
    // The sequence message ends in a newline, while the layer message does not.
    EXPECT_EQ(error, "layer_sequence_create() - couldn't find specified sequence\n");
    error = ErrorOf([] { Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(4)}); });
    EXPECT_EQ(error, "layer_sequence_create() - couldn't find specified sequence\n");
    EXPECT_EQ(CLayerManager::NextElementID(), next);
    EXPECT_EQ(CLayerManager::Pools().sequences.FreeCount(), pooled);
    EXPECT_EQ(CSequenceManager::InstanceCount(), 0);
}

// ---------------------------------------------------------------- the element

TEST_F(LayerSequenceBuiltinsTest, SettersMarkWhatTheyChangeAndReportOtherElements)
{
    MakeSequence("walk");
    // Placed by layer id and sequence id; the sprite below gives a second element kind on the same
    // layer to test rejection.
    const double id = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(0)});
    const double sprite = Real("layer_sprite_create", {N(kSeqLayer), N(3), N(4), N(0)});
    struct Case {
        const char* setter;
        const char* getter;
        uint32_t bit;
    };
    // Each setter sets one bit in changeMask: x and y share 0x4000, the angle sets 0x100, and both
    // scales share 0x8000.
    const Case cases[] = {{"layer_sequence_x", "layer_sequence_get_x", 0x4000},
                          {"layer_sequence_y", "layer_sequence_get_y", 0x4000},
                          {"layer_sequence_angle", "layer_sequence_get_angle", 0x100},
                          {"layer_sequence_xscale", "layer_sequence_get_xscale", 0x8000},
                          {"layer_sequence_yscale", "layer_sequence_get_yscale", 0x8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setter);
        // The mask is cleared before each setter, so only that setter's bit can show.
        Element(id)->changeMask = 0;
        ConsoleCapture console;
        EXPECT_EQ(Real(c.setter, {N(id), N(2.5)}), -1);
        EXPECT_EQ(Real(c.getter, {N(id)}), 2.5);
        EXPECT_EQ(Element(id)->changeMask, c.bit);
        EXPECT_EQ(console.debug.Text(), "");

        // Setting on a sprite element or a missing id raises no runtime error. Instead one debug
        // line per call goes to the console, hence two identical lines.
        EXPECT_EQ(ErrorOf([&] { Real(c.setter, {N(sprite), N(9)}); }), "") << "not a runtime error";
        EXPECT_EQ(ErrorOf([&] { Real(c.setter, {N(12345), N(9)}); }), "");
        const std::string line = std::string(c.setter) + "() - invalid sequence element specified\n";
        EXPECT_EQ(console.debug.lines, (std::vector<std::string>{line, line}));
        EXPECT_EQ(Real(c.getter, {N(sprite)}), -1) << "a getter is silent";
    }
    EXPECT_EQ(Real("layer_sprite_get_x", {N(sprite)}), 3) << "the sprite element is left alone";
    EXPECT_EQ(Real("layer_sprite_get_xscale", {N(sprite)}), 1);

    // The update applies the marked fields once and clears the marks.
    Step();
    // After one update the mask reads zero again.
    EXPECT_EQ(Element(id)->changeMask, 0u);
}

TEST_F(LayerSequenceBuiltinsTest, TheHeadIsKeptWithinTheSequence)
{
    MakeSequence("walk", 40.0f);
    const double id = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(0)});
    CSequenceInstance* instance = InstanceOf(id);
    struct Case {
        double given, head;
    };
    // With a length of 40: -1 clamps to 0, 1000 clamps to 40, NaN becomes 0, and 40 itself is
    // kept.
    const Case heads[] = {{12.5, 12.5}, {-1, 0}, {1000, 40}, {std::numeric_limits<double>::quiet_NaN(), 0}, {40, 40}};
    for (const Case& c : heads) {
        // Set to 7 before each call, so the check after it shows that setting the head also moves
        // the previous position.
        instance->lastHeadPosition = 7.0f;
        EXPECT_EQ(Real("layer_sequence_headpos", {N(id), N(c.given)}), -1);
        EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), c.head) << c.given;
        EXPECT_EQ(instance->lastHeadPosition, float(c.head)) << "the previous position moves with it";
    }
    struct Dir {
        double given, direction;
    };
    // The direction takes the sign of the value, and 0 keeps the last one. After -3 the direction
    // is -1 and a 0 leaves it at -1; after 0.25 it is 1 and a 0 leaves it at 1.
    const Dir dirs[] = {{-3, -1}, {0, -1}, {0.25, 1}, {0, 1}, {-0.5, -1}};
    for (const Dir& d : dirs) {
        Real("layer_sequence_headdir", {N(id), N(d.given)});
        EXPECT_EQ(Real("layer_sequence_get_headdir", {N(id)}), d.direction) << d.given;
    }
    Real("layer_sequence_speedscale", {N(id), N(0.5)});
    EXPECT_EQ(Real("layer_sequence_get_speedscale", {N(id)}), 0.5);

    // Missing elements: each getter's preset.
    EXPECT_EQ(Real("layer_sequence_get_headdir", {N(4321)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(4321)}), -1);
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(4321)}), -1);
    EXPECT_EQ(Real("layer_sequence_get_sequence", {N(4321)}), -1);
    EXPECT_EQ(Real("layer_sequence_get_instance", {N(4321)}), -1);
    EXPECT_EQ(Real("layer_sequence_headpos", {N(4321), N(3)}), -1);
}

TEST_F(LayerSequenceBuiltinsTest, PlayingAFinishedInstanceStartsItAgain)
{
    // A length of 20, so a finished backward run restarts at 19.
    MakeSequence("walk", 20.0f);
    const double id = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(0)});
    CSequenceInstance* instance = InstanceOf(id);
    Real("layer_sequence_pause", {N(id)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(id)}), 1);
    Real("layer_sequence_play", {N(id)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(id)}), 0);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), 0) << "a running instance is not rewound";

    // Played backwards to its start, it has finished there.
    Real("layer_sequence_headdir", {N(id), N(-1)});
    Real("layer_sequence_headpos", {N(id), N(1)});
    // Running backwards from head 1, the loop steps at most three times until the instance reports
    // finished. The ASSERT then stops the test if that never happens.
    for (int i = 0; i < 3 && Real("layer_sequence_is_finished", {N(id)}) == 0; ++i)
        Step();
    ASSERT_EQ(Real("layer_sequence_is_finished", {N(id)}), 1);
    Real("layer_sequence_play", {N(id)});
    EXPECT_EQ(Real("layer_sequence_is_finished", {N(id)}), 0);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), 19) << "length - 1";
    EXPECT_EQ(instance->lastHeadPosition, 19.0f);

    // A forward instance marked finished at its end, set by hand, restarts at 0 when played.
    instance->finished = true;
    instance->headDirection = 1.0f;
    instance->headPosition = 20.0f;
    Real("layer_sequence_play", {N(id)});
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), 0);
    EXPECT_FALSE(instance->finished);
}

TEST_F(LayerSequenceBuiltinsTest, DestroyGivesTheDestroyEventThenCleanUp)
{
    CSequence* walk = MakeSequence("walk");
    // The two members are assigned as method values, so destroying the instance calls them and the
    // events vector shows their order.
    SetMember(walk, "event_destroy", NoteDestroy);
    SetMember(walk, "event_clean_up", NoteCleanUp);
    const double id = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(0)});
    const int32_t instanceId = Element(id)->sequenceInstance;
    // Destroy runs the destroy member, then the clean-up member, and then removes both the element
    // and its instance.
    EXPECT_EQ(Real("layer_sequence_destroy", {N(id)}), -1);
    EXPECT_EQ(events, (std::vector<std::string>{"destroy", "clean up"}));
    EXPECT_EQ(Element(id), nullptr);
    EXPECT_EQ(CSequenceManager::GetInstanceFromID(instanceId), nullptr);
    EXPECT_EQ(Call("sequence_instance_exists", {N(walk->id)}).val, 0.0);

    // Any kind of element goes by its id; a missing one is no error.
    const double sprite = Real("layer_sprite_create", {N(kSeqLayer), N(0), N(0), N(0)});
    Real("layer_sequence_destroy", {N(sprite)});
    EXPECT_EQ(CLayerManager::GetElementFromID(&Room(), int32_t(sprite)), nullptr);
    EXPECT_EQ(ErrorOf([] { Real("layer_sequence_destroy", {N(98765)}); }), "");
    // Still two entries: removing the sprite and the missing id ran neither callback.
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(LayerSequenceBuiltinsTest, WrongArgumentCountsGiveEachBuiltinsText)
{
    MakeSequence("walk");
    const double id = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(0)});
    struct Case {
        const char* name;
        int need;
        double preset;
    };
    // Every builtin with a wrong argument count reports its own name and leaves a preset result: 1
    // for the direction getter, 0 for exists, and -1 for all the others.
    const Case cases[] = {
        {"layer_sequence_create", 4, -1},        {"layer_sequence_destroy", 1, -1},
        {"layer_sequence_exists", 2, 0},         {"layer_sequence_x", 2, -1},
        {"layer_sequence_y", 2, -1},             {"layer_sequence_angle", 2, -1},
        {"layer_sequence_xscale", 2, -1},        {"layer_sequence_yscale", 2, -1},
        {"layer_sequence_headpos", 2, -1},       {"layer_sequence_headdir", 2, -1},
        {"layer_sequence_pause", 1, -1},         {"layer_sequence_play", 1, -1},
        {"layer_sequence_speedscale", 2, -1},    {"layer_sequence_get_x", 1, -1},
        {"layer_sequence_get_y", 1, -1},         {"layer_sequence_get_angle", 1, -1},
        {"layer_sequence_get_xscale", 1, -1},    {"layer_sequence_get_yscale", 1, -1},
        {"layer_sequence_get_headpos", 1, -1},   {"layer_sequence_get_headdir", 1, 1},
        {"layer_sequence_get_sequence", 1, -1},  {"layer_sequence_get_instance", 1, -1},
        {"layer_sequence_is_paused", 1, -1},     {"layer_sequence_is_finished", 1, -1},
        {"layer_sequence_get_speedscale", 1, -1}, {"layer_sequence_get_length", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each builtin is tried with one argument too few and one too many.
        for (int given : {c.need - 1, c.need + 1}) {
            // Arguments are filled with the real element id, so a call that did run would act on
            // the element; the checks after the loop show none did.
            std::vector<RValue> args(size_t(given), N(id));
            RValue result = RValue_Undefined();
            const std::string error = ErrorOf([&] {
                testsupport::CallInto(result, c.name, given, args.data());
            });
            EXPECT_EQ(error, std::string(c.name) + "() - wrong number of arguments");
            EXPECT_EQ(result.val, c.preset);
        }
    }
    RValue result = RValue_Undefined();
    EXPECT_EQ(ErrorOf([&] { testsupport::CallInto(result, "sequence_instance_exists", 0, nullptr); }),
              "sequence_instance_exists() - wrong number of arguments");
    // Even on a count error this builtin leaves a bool result.
    EXPECT_EQ(result.Kind(), KIND_BOOL);
    // Nothing was changed or removed.
    ASSERT_NE(Element(id), nullptr);
    EXPECT_EQ(Element(id)->x, 0.0f);
    EXPECT_EQ(Element(id)->changeMask, 0u);
    EXPECT_FALSE(InstanceOf(id)->paused);
}

// ---------------------------------------------------------------- replacing objects

TEST_F(LayerSequenceBuiltinsTest, GameCodeReplacesTheObjectsAnInstanceMakes)
{
    CSequence* walk = MakeSequence("walk");
    // One instance track with two keys, at frames 0 and 30, both for kA on channel 0.
    CSequenceBaseTrack* track = seqtest::AddTrack(walk, TRACK_INSTANCE);
    InstanceKey(track, 0.0f, kA, 0);
    InstanceKey(track, 0.0f + 30.0f, kA, 0);
    const double id = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(0)});
    RValue instance = Call("layer_sequence_get_instance", {N(id)});

    // Before the instance starts: the replacement is made when it does.
    EXPECT_EQ(Real("sequence_instance_override_object", {instance, N(kA), N(kB)}), -1);
    EXPECT_TRUE(created.empty());
    Step();
    EXPECT_EQ(created, (std::vector<int32_t>{kB, kB}));
    EXPECT_EQ(Driven(id), (std::vector<int32_t>{kB, kB}));

    // The filter names the keys' object, not what replaced it.
    CInstance* given = Command_CreateInstanceAtDepth(kA, 0.0f, 0.0f, 0, nullptr);
    ASSERT_NE(given, nullptr);
    ASSERT_GE(given->id, 10000);
    created.clear();
    // The filter kB matches no key, since the keys still name kA. The driven instances stay as
    // they were.
    Real("sequence_instance_override_object", {instance, N(kB), N(given->id)});
    EXPECT_EQ(Driven(id), (std::vector<int32_t>{kB, kB}));

    // An id of 10000 or more is an instance that is driven, not made; -3
    // replaces every channel, and the instances made before go.
    std::vector<int32_t> madeB;
    // The ids made for kB are saved so they can be checked after the replacement removes them.
    InstanceOf(id)->trackInstances.ForEach([&](auto& entry) { madeB.push_back(entry.value.instanceId); });
    // -3 replaces on every channel with the given instance, so no create event runs. Both entries
    // now drive the kA instance, and each earlier instance is gone or flagged destroyed.
    Real("sequence_instance_override_object", {instance, N(-3), N(given->id)});
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(Driven(id), (std::vector<int32_t>{kA, kA}));
    for (int32_t made : madeB) {
        const CInstance* gone = Instance_FindById(made);
        EXPECT_TRUE(gone == nullptr || (gone->instanceFlags & INSTANCE_DESTROYED) != 0) << made;
    }
    auto drivenBy = [&](int32_t instanceId) {
        int n = 0;
        InstanceOf(id)->trackInstances.ForEach([&](auto& entry) { n += entry.value.instanceId == instanceId; });
        return n;
    };
    EXPECT_EQ(drivenBy(given->id), 2);
    // After a step the given instance is the active track's instance.
    Step();
    ASSERT_NE(InstanceOf(id)->activeTracks, nullptr);
    EXPECT_EQ(InstanceOf(id)->activeTracks->instanceID, given->id) << "the given instance is shown under the head";

    // No sequence behind the instance: nothing happens.
    InstanceOf(id)->sequence = 77;
    EXPECT_EQ(ErrorOf([&] { Real("sequence_instance_override_object", {instance, N(-3), N(kB)}); }), "");
    EXPECT_EQ(drivenBy(given->id), 2);
    EXPECT_TRUE(created.empty());
}

// A sequence that shows itself through a sequence track would be walked
// without end: the walk stops at the nesting limit and says so once.
TEST_F(LayerSequenceBuiltinsTest, ReplacingInASequenceNestedInItselfStops)
{
    CSequence* loop = MakeSequence("loop");
    CSequenceBaseTrack* nest = seqtest::AddTrack(loop, TRACK_SEQUENCE);
    // The sequence track's key plays loop inside itself, so each level of the walk reaches the
    // same instance track again.
    seqtest::AddKey<CSequenceTrackKey>(nest->keyframeStore, 0.0f, 60.0f)->sequence = loop->id;
    InstanceKey(seqtest::AddTrack(loop, TRACK_INSTANCE), 0.0f, kA);
    const double id = Real("layer_sequence_create", {N(kSeqLayer), N(0), N(0), N(0)});
    RValue instance = Call("layer_sequence_get_instance", {N(id)});
    ConsoleCapture console;
    // Called twice. The walk adds one channel per level and stops at 32 levels, and the message
    // appears only once across both calls.
    Real("sequence_instance_override_object", {instance, N(-3), N(kB)});
    Real("sequence_instance_override_object", {instance, N(-3), N(kB)});
    EXPECT_EQ(InstanceOf(id)->trackInstances.Count(), 32) << "one channel per level reached";
    EXPECT_NE(console.debug.Text().find("nests sequences more than 32 deep"), std::string::npos)
        << console.debug.Text();
    EXPECT_EQ(console.debug.lines.size(), 1u);
    // The track path is unwound back to depth 0 after the walk is stopped.
    EXPECT_EQ(TrackPath_Depth(), 0);
}

}  // namespace layer_sequence_builtins_test
}  // namespace
