// Instance tracks of sequence elements in a running room: the instances made
// at the start (flags and owner before Create), shown only under the head,
// placed, mirrored and tinted from the element, replaced by a given
// instance, and let go (or destroyed) with the element.
#include "SequenceTrackFixture.h"

#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"
#include "world/SequenceDraw.h"

#include <cmath>

namespace {
namespace sequence_tracks_test {

using namespace seqtest;

TEST_F(SequenceTrackTest, EachKeyMakesItsInstanceAndOnlyTheOneUnderTheHeadIsShown)
{
    CSequence* sequence = MakeSequence();
    CSequenceBaseTrack* track = AddTrack(sequence, TRACK_INSTANCE);
    // A covers frames 0–30 and B 30–60; the head at 10 is under A only, yet both instances are
    // made at the start.
    InstanceKey(track, 0.0f, 30.0f, kA);
    InstanceKey(track, 30.0f, 30.0f, kB);
    CLayerSequenceElement* e = Place(sequence, 10.0f);
    Step();
    const std::vector<CInstance*> a = Tracked(e, kA), b = Tracked(e, kB);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(createdInSequence, (std::vector<bool>{true, true})) << "flags and owner are set before Create runs";
    for (CInstance* g : {a[0], b[0]}) {
        EXPECT_EQ(g->instanceFlags & (INSTANCE_SEQUENCE_CREATED | INSTANCE_IN_SEQUENCE),
                  INSTANCE_SEQUENCE_CREATED | INSTANCE_IN_SEQUENCE);
        EXPECT_EQ(g->sequenceElement, InstanceOf(e));
    }
    EXPECT_TRUE(a[0]->instanceFlags & INSTANCE_VISIBLE);
    EXPECT_FALSE(b[0]->instanceFlags & INSTANCE_VISIBLE);
    // Moving to 40 swaps visibility without making new instances.
    StepAt(e, 40.0f);
    EXPECT_FALSE(a[0]->instanceFlags & INSTANCE_VISIBLE);
    EXPECT_TRUE(b[0]->instanceFlags & INSTANCE_VISIBLE);
    EXPECT_EQ(Tracked(e).size(), 2u) << "a later step makes nothing more";
    for (CInstance* g : {a[0], b[0]}) {
        EXPECT_EQ(g->x, 0.0f) << "nothing animates the position and the layer has no offset";
        EXPECT_EQ(g->y, 0.0f);
    }
}

TEST_F(SequenceTrackTest, AKeyOfAMissingObjectOrLayerMakesNothing)
{
    CSequence* sequence = MakeSequence();
    CSequenceBaseTrack* track = AddTrack(sequence, TRACK_INSTANCE);
    InstanceKey(track, 0.0f, 30.0f, 7);
    CLayerSequenceElement* e = Place(sequence);
    // Object 7 does not exist, so a runtime error is raised and captured, and no track instance is
    // recorded.
    const std::string error = testsupport::ErrorOf([&] { Step(); });
    EXPECT_NE(error.find("Creating instance for non-existing object: 7"), std::string::npos) << error;
    EXPECT_EQ(InstanceOf(e)->trackInstances.Count(), 0);
    EXPECT_EQ(TrackPath_Depth(), 0) << "the error leaves the track path balanced";

    CSequence* good = MakeSequence();
    InstanceKey(AddTrack(good, TRACK_INSTANCE), 0.0f, 30.0f, kA);
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    instance->sequence = good->id;
    ConsoleCapture console;
    TrackPath_Push(good);
    // The arguments mean: no object or instance replacement (−1, −1) and layer 999, which the room
    // does not have. Only the console line is produced and no instance is created.
    SequenceInstance_SetupInstanceTracks(instance, good->firstTrack, -1, -1, 999);
    TrackPath_Pop();
    EXPECT_EQ(console.debug.lines, (std::vector<std::string>{"Specified layer does not exist\n"}));
    EXPECT_EQ(instance->trackInstances.Count(), 0);
    EXPECT_TRUE(createdInSequence.empty());
    CSequenceManager::DestroyInstance(instance);
}

TEST_F(SequenceTrackTest, AMirroredElementFlipsTheScaleThatKeepsTheRotation)
{
    struct Case {
        float xscale, yscale;
        float expectX, expectY;
    };
    // Each case expects the element's scales unchanged on the instance, with rotation 0 modulo
    // 360, so a mirror shows as a negative scale instead of a 180-degree turn.
    const Case cases[] = {{1, -1, 1, -1}, {-1, 1, -1, 1}, {2, 3, 2, 3}};
    CSequence* sequence = MakeSequence();
    InstanceKey(AddTrack(sequence, TRACK_INSTANCE), 0.0f, 60.0f, kA);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xscale) + " x " + std::to_string(c.yscale));
        CLayerSequenceElement* e = Place(sequence, 5.0f);
        e->xscale = c.xscale;
        e->yscale = c.yscale;
        // Both bits have to be set for the step to push the new scale and rotation to the
        // instance.
        e->changeMask = 0x8000 | 0x100;  // scale and rotation changed
        Step();
        const std::vector<CInstance*> made = Tracked(e);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_FLOAT_EQ(made[0]->image_xscale, c.expectX);
        EXPECT_FLOAT_EQ(made[0]->image_yscale, c.expectY);
        EXPECT_NEAR(std::remainder(made[0]->image_angle, 360.0f), 0.0f, 1e-4f) << made[0]->image_angle;
        CLayerManager::RemoveElement(&Room(), e->id, false, false);
    }
}

TEST_F(SequenceTrackTest, TheElementsTintAndAlphaReachTheShownInstance)
{
    CSequence* sequence = MakeSequence();
    InstanceKey(AddTrack(sequence, TRACK_INSTANCE), 0.0f, 60.0f, kA);
    CLayerSequenceElement* e = Place(sequence, 5.0f);
    e->blend = 0xFF0000FF;  // red
    e->alpha = 0.5f;
    Step();
    const std::vector<CInstance*> made = Tracked(e);
    ASSERT_EQ(made.size(), 1u);
    // The instance gets the element's colour without its top (alpha) byte, and alpha comes from
    // the element's alpha field instead.
    EXPECT_EQ(made[0]->image_blend, 0x0000FFu);
    EXPECT_FLOAT_EQ(made[0]->image_alpha, 0.5f);
    EXPECT_FALSE(made[0]->instanceFlags & INSTANCE_SIMPLE_DRAW);
}

TEST_F(SequenceTrackTest, AGivenInstanceIsDrivenButNotOwned)
{
    CSequence* sequence = MakeSequence();
    CSequenceBaseTrack* track = AddTrack(sequence, TRACK_INSTANCE);
    InstanceKey(track, 0.0f, 20.0f, kA);
    InstanceKey(track, 20.0f, 20.0f, kB);
    // A at 0, B at 20, and a second B on channel 1 at 40: three keys, three instances.
    InstanceKey(track, 40.0f, 20.0f, kB, 1);
    CLayerSequenceElement* e = Place(sequence, 5.0f);
    e->x = 30.0f;
    e->changeMask = 0x4000;
    Step();
    ASSERT_EQ(Tracked(e).size(), 3u);
    CInstance* madeA = Tracked(e, kA)[0];
    CInstance* given = world->Create(kA, 7.0f, 8.0f);
    ASSERT_GE(given->id, 10000);
    log.clear();

    CSequenceInstance* instance = InstanceOf(e);
    TrackPath_Push(sequence);
    // Replacing object A by an existing instance destroys the one made for A (Destroy, then Clean
    // Up) and drives `given` in its place.
    SequenceInstance_SetupInstanceTracks(instance, sequence->firstTrack, kA, given->id, -1);
    TrackPath_Pop();
    EXPECT_EQ(log, (std::vector<std::string>{"destroy " + std::to_string(madeA->id),
                                              "cleanup " + std::to_string(madeA->id)}));
    // The position change is marked again so the next step pushes x = 30 onto the given instance.
    e->changeMask = 0x4000;
    StepAt(e, 6.0f);
    EXPECT_EQ(given->x, 30.0f) << "the track places the given instance";
    EXPECT_TRUE(given->instanceFlags & INSTANCE_IN_SEQUENCE);
    EXPECT_FALSE(given->instanceFlags & INSTANCE_SEQUENCE_CREATED);

    log.clear();
    // Removing the element destroys only what the sequence made; the given instance only loses its
    // sequence flag and owner.
    CLayerManager::RemoveElement(&Room(), e->id, false, false);
    // Destroy and Clean Up for the two it made, nothing for the given one.
    int destroyed = 0, cleaned = 0;
    for (const std::string& line : log) {
        destroyed += line.rfind("destroy ", 0) == 0;
        cleaned += line.rfind("cleanup ", 0) == 0;
        EXPECT_EQ(line.find(std::to_string(given->id)), std::string::npos) << line;
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(cleaned, 2);
    EXPECT_FALSE(given->instanceFlags & INSTANCE_DESTROYED);
    EXPECT_FALSE(given->instanceFlags & INSTANCE_IN_SEQUENCE);
    EXPECT_EQ(given->sequenceElement, nullptr);
}

TEST_F(SequenceTrackTest, AnObjectReplacementIsMadeByTheNextStart)
{
    CSequence* sequence = MakeSequence();
    InstanceKey(AddTrack(sequence, TRACK_INSTANCE), 0.0f, 60.0f, kA);
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    instance->sequence = sequence->id;
    TrackPath_Push(sequence);
    // Replacing object A by object B only records the swap; the next setup call with no
    // replacement creates the B instance.
    SequenceInstance_SetupInstanceTracks(instance, sequence->firstTrack, kA, kB, -1);
    EXPECT_TRUE(createdInSequence.empty()) << "replacing by an object makes nothing yet";
    SequenceInstance_SetupInstanceTracks(instance, sequence->firstTrack, -1, -1, -1);
    TrackPath_Pop();
    int32_t made = -1;
    instance->trackInstances.ForEach([&](auto& entry) { made = entry.value.instanceId; });
    ASSERT_NE(Instance_FindById(made), nullptr);
    EXPECT_EQ(Instance_FindById(made)->object_index, kB);
    // The replacement was made by the sequence, so destroying the element's instance destroys it
    // too.
    SequenceElement_DestroyInstance(instance->id);
    EXPECT_TRUE(Instance_FindById(made)->instanceFlags & INSTANCE_DESTROYED) << "it was made for the sequence";
}

TEST_F(SequenceTrackTest, OneKeyReachedThroughTwoSequenceTracksMakesTwoInstances)
{
    CSequence* inner = MakeSequence();
    InstanceKey(AddTrack(inner, TRACK_INSTANCE), 0.0f, 60.0f, kA);
    CSequence* outer = MakeSequence();
    // Two sequence tracks reach the same inner key by different paths, and track instances are
    // recorded per path.
    for (int i = 0; i < 2; ++i)
        AddKey<CSequenceTrackKey>(AddTrack(outer, TRACK_SEQUENCE)->keyframeStore, 0.0f, 60.0f)->sequence = inner->id;
    CLayerSequenceElement* e = Place(outer, 1.0f);
    Step();
    EXPECT_EQ(Tracked(e, kA).size(), 2u);
    EXPECT_EQ(InstanceOf(e)->trackInstances.Count(), 2);
}

TEST_F(SequenceTrackTest, PausingLetsTheInstancesGoAndTheNextEvaluationTakesThemBack)
{
    CSequence* sequence = MakeSequence();
    InstanceKey(AddTrack(sequence, TRACK_INSTANCE), 0.0f, 60.0f, kA);
    CLayerSequenceElement* e = Place(sequence, 1.0f);
    Step();
    CInstance* made = Tracked(e)[0];
    // Pausing releases each driven instance (flag and owner cleared) without destroying it; after
    // resuming, the next evaluation takes it back.
    SequenceInstance_Pause(InstanceOf(e));
    EXPECT_FALSE(made->instanceFlags & INSTANCE_IN_SEQUENCE);
    EXPECT_EQ(made->sequenceElement, nullptr);
    SequenceInstance_Resume(InstanceOf(e));
    Step();
    EXPECT_TRUE(made->instanceFlags & INSTANCE_IN_SEQUENCE);
    EXPECT_EQ(made->sequenceElement, InstanceOf(e));
}

TEST_F(SequenceTrackTest, DrawingAnInstanceTrackDrawsOnlyTheShownInstancesItMade)
{
    CSequence* sequence = MakeSequence();
    CSequenceBaseTrack* track = AddTrack(sequence, TRACK_INSTANCE);
    // One keyframe, two channels: objects A and B.
    auto* channels = new KeyChannelMap(2);
    for (int32_t c = 0; c < 2; ++c) {
        auto* key = new CInstanceTrackKey();
        key->channel = c;
        key->objectIndex = c == 0 ? kA : kB;
        channels->Insert(c, key);
    }
    track->keyframeStore->AddKeyframe(0.0f, 30.0f, false, false, channels);
    InstanceKey(track, 30.0f, 30.0f, kB);
    CLayerSequenceElement* e = Place(sequence, 5.0f);
    Step();
    ASSERT_EQ(Tracked(e).size(), 3u);
    CInstance* shownB = nullptr;
    for (CInstance* b : Tracked(e, kB))
        if (b->instanceFlags & INSTANCE_VISIBLE) shownB = b;
    ASSERT_NE(shownB, nullptr);
    CInstance* given = world->Create(kA);
    TrackPath_Push(sequence);
    // A is handed to `given`, which draws itself through its own event; drawing the element
    // therefore logs only the visible B it made.
    SequenceInstance_SetupInstanceTracks(InstanceOf(e), sequence->firstTrack, kA, given->id, -1);
    TrackPath_Pop();
    Step();
    EXPECT_TRUE(given->instanceFlags & INSTANCE_VISIBLE);
    log.clear();
    Sequence_DrawElement(&Room(), layer, e);
    EXPECT_EQ(log, (std::vector<std::string>{"draw " + std::to_string(shownB->id)}))
        << "the given instance draws itself; the later key's is hidden";
    EXPECT_EQ(TrackPath_Depth(), 0);
}

TEST_F(SequenceTrackTest, ASequenceNestedInItselfStopsAtTheLimit)
{
    CSequence* sequence = MakeSequence();
    // The sequence plays itself, so each nesting level down to the limit adds one more instance of
    // A.
    AddKey<CSequenceTrackKey>(AddTrack(sequence, TRACK_SEQUENCE)->keyframeStore, 0.0f, 60.0f)->sequence = sequence->id;
    InstanceKey(AddTrack(sequence, TRACK_INSTANCE), 0.0f, 60.0f, kA);
    ConsoleCapture console;
    CLayerSequenceElement* e = Place(sequence, 1.0f);
    Step();
    EXPECT_EQ(Tracked(e).size(), size_t(kSequenceNestingLimit)) << "one instance per level reached";
    log.clear();
    Sequence_DrawElement(&Room(), layer, e);
    EXPECT_EQ(log.size(), size_t(kSequenceNestingLimit));
    EXPECT_EQ(TrackPath_Depth(), 0);
    EXPECT_FALSE(console.debug.lines.empty()) << "the limit is reported";
}

}  // namespace sequence_tracks_test
}  // namespace
