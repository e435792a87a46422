// Sequence elements in a running room: the sequence stage of the step (heads
// advanced and wrapped, keys crossed sent as broadcast messages, struct
// events), and track evaluation into node trees (parameters, apply-once,
// colours from the parent, nested sequences).
#include "RunningRoomTestUtil.h"
#include "SequenceBuild.h"

#include "core/GC.h"
#include "core/ScriptRef.h"
#include "graphics/Matrix.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "script/Method.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"
#include "support/ConsoleCapture.h"
#include "world/SequenceStep.h"

#include <string>
#include <vector>

namespace {
namespace sequence_step_test {

using eventtest::On;
using seqtest::AddKey;

// Looks `key` up in the map with id `map` and returns its value as text: string values as they
// are, any other value cast to int64_t (so 2.7 gives "2"), or "<no map>" / "<no key>" when either
// lookup fails, so a bad map shows in the log instead of crashing.
std::string MapText(int32_t map, const char* key)
{
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return "<no map>";
    // The lookup key is a temporary RValue; it is freed right after Find, before any early return
    // that depends on the result.
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    DsMapPair* pair = m->Find(&k);
    RValue_Free(&k);
    if (pair == nullptr) return "<no key>";
    if (pair->value.Kind() == KIND_STRING) return pair->value.str->text;
    return std::to_string(static_cast<int64_t>(pair->value.val));
}

// Puts one message-event keyframe at `frame` with zero length holding every text in `texts`. A
// step whose head crosses `frame` sends one broadcast per text, in order.
void AddMessage(CSequence* sequence, float frame, std::vector<const char*> texts)
{
    AddKey<CMessageEventKey>(sequence->messageEventKeyframes, frame, 0.0f)
        ->SetEvents(texts.data(), static_cast<int32_t>(texts.size()));
}

// A real parameter sub-track named `name` under `parent` with (frame, value)
// keys, linear, one value per row.
CSequenceParameterTrack* AddParameter(CSequenceBaseTrack* parent, const char* name,
                                      std::vector<std::pair<float, std::vector<float>>> keys, bool applyOnce = false)
{
    // Each key holds one channel per row of `values`, so a two-row key such as {100, 0} drives two
    // components (x and y) of the parameter. Interpolation 1 is the linear mode the tests'
    // midpoint numbers rely on.
    auto* track = static_cast<CSequenceParameterTrack*>(Track_Create(TRACK_REAL));
    track->name = String_Duplicate(name);
    // UpdateSubType runs after the name is set, so the track's kind (position, rotation, scale,
    // origin) is taken from `name`.
    track->UpdateSubType();
    track->interpolation = 1;
    track->applyOnce = applyOnce;
    for (auto& [frame, values] : keys) {
        auto* channels = new KeyChannelMap(1);
        for (size_t row = 0; row < values.size(); ++row) {
            auto* key = new CRealTrackKey();
            key->channel = static_cast<int32_t>(row);
            key->value = values[row];
            channels->Insert(key->channel, key);
        }
        track->keyframeStore->AddKeyframe(frame, 1.0f, false, false, channels);
    }
    // Sub-tracks go to the front, as the loader puts them.
    track->next = parent->firstTrack;
    // Linking at the head: the old first track gets its back link, and an empty parent also gets
    // this track as its last one.
    if (parent->firstTrack != nullptr) parent->firstTrack->previous = track;
    parent->firstTrack = track;
    if (parent->lastTrack == nullptr) parent->lastTrack = track;
    track->parent = parent;
    // The parent now holds a reference to the new track, so the collector's write barrier is told.
    GC_WriteBarrier(parent, track);
    return track;
}

// Gives `parent` a colour sub-track named `name` with a single key from frame 0, 100 frames long,
// holding `colour`. It is linked at the front of the list like AddParameter's tracks, but only the
// forward links and the head are set.
CSequenceColorTrack* AddColour(CSequenceBaseTrack* parent, const char* name, uint32_t colour)
{
    auto* track = static_cast<CSequenceColorTrack*>(Track_Create(TRACK_COLOUR));
    track->name = String_Duplicate(name);
    track->UpdateSubType();
    AddKey<CColorTrackKey>(track->keyframeStore, 0.0f, 100.0f)->colour = colour;
    track->next = parent->firstTrack;
    parent->firstTrack = track;
    track->parent = parent;
    GC_WriteBarrier(parent, track);
    return track;
}

// Shared log of everything the tests observe: member-method calls and Other 76 deliveries, in the
// order they happen.
struct Calls {
    std::vector<std::string> log;
};
// Points at the running fixture's Calls from SetUp to TearDown, so the free function NoteMember
// can log; it is null at any other time and NoteMember then logs nothing.
Calls* s_calls = nullptr;

// Native method body installed as a sequence struct member. It logs "member <id>" for the sequence
// instance it is called on and leaves `result` as it came in.
RValue& NoteMember(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    auto* instance = static_cast<CSequenceInstance*>(AsObject(self));
    if (s_calls != nullptr) s_calls->log.push_back("member " + std::to_string(instance->id));
    return result;
}

// Assigns a method wrapping NoteMember to `member` on the sequence. The local RValue is freed
// afterwards because AddRValue holds its own reference.
void SetMember(CSequence* sequence, const char* member)
{
    RValue method = RValue_Undefined();
    Method_Create(&method, NoteMember, nullptr);
    sequence->AddRValue(member, &method, MEMBER_FLAGS_ASSIGNED);
    RValue_Free(&method);
}

class SequenceStepTest : public RunningRoomTest {
protected:
    void SetUp() override
    {
        RunningRoomTest::SetUp();
        s_calls = &calls;
        // One object type whose Other 76 event is the broadcast-message event used by the sequence
        // stage.
        ASSERT_TRUE(Load({Type("oListener", -1, {On(EVENT_OTHER, 76, 0)})}));
        world->Set(0, [this](CInstance* self, CInstance*) {
            // During a delivery the event data map id names the map holding event_type, message
            // and element_id. Each line logged here is "other76 <listener> <event_type> <message>
            // <element_id>".
            const int32_t map = g_DsPoolState.eventDataMapId;
            calls.log.push_back("other76 " + std::to_string(self->id) + " " + MapText(map, "event_type") + " " +
                                MapText(map, "message") + " " + MapText(map, "element_id"));
        });
        // Every element placed by Place goes on this layer, so ClearRoomLayers in TearDown removes
        // all of them.
        layer = CLayerManager::AddLayer(&Room(), 0, "Seq");
    }
    void TearDown() override
    {
        CLayerManager::ClearRoomLayers(&Room());
        // Queued sequence work can outlive a test, so every queue is emptied before the manager
        // frees the sequences it could refer to.
        for (int q = 0; q < SEQUENCE_QUEUE_COUNT; ++q)
            SequenceQueue_Clear(static_cast<SequenceQueue>(q));
        CSequenceManager::FreeAll();
        s_calls = nullptr;
        RunningRoomTest::TearDown();
    }

    // With type 0 `speed` is in frames per second and the head moves speed / gameSpeed frames per
    // step (30 / 60 = 0.5). With type 1 it is in frames per step, so speed 1 moves the head one
    // frame each step.
    CSequence* MakeSequence(float length, int32_t loop = SEQUENCE_PLAY_ONCE, float speed = 30.0f, int32_t type = 0)
    {
        CSequence* s = CSequenceManager::CreateSequence();
        s->length = length;
        s->loopmode = loop;
        s->playbackSpeed = speed;
        s->playbackSpeedType = type;
        return s;
    }
    // Adding the element to the room creates its sequence instance, whose id InstanceOf reads
    // back.
    CLayerSequenceElement* Place(CSequence* sequence, float head = 0.0f)
    {
        CLayerSequenceElement* e = CLayerManager::AllocSequenceElement();
        e->sequence = sequence->id;
        e->headPosition = head;
        CLayerManager::AddNewElement(&Room(), layer, e, true);
        return e;
    }
    CSequenceInstance* InstanceOf(const CLayerSequenceElement* e)
    {
        return CSequenceManager::GetInstanceFromID(e->sequenceInstance);
    }
    // Runs one sequence stage of the room step at the given game speed, which is the divisor for
    // type-0 playback rates.
    void Step(double gameSpeed = 60.0) { SequenceManager_UpdateInstances(&Room(), {gameSpeed, gameSpeed}); }

    CLayer* layer = nullptr;
    Calls calls;
};

TEST_F(SequenceStepTest, PlayOnceAdvancesByTheGameSpeedAndStillSendsTheLastKeys)
{
    CSequence* sequence = MakeSequence(60.0f);
    AddMessage(sequence, 60.0f, {"end"});
    // Starting at 59: the first step reaches 59.5, the second reaches the end at 60 and crosses
    // the key at 60.
    CLayerSequenceElement* e = Place(sequence, 59.0f);
    world->Create(0);
    CSequenceInstance* instance = InstanceOf(e);
    Step();
    EXPECT_FLOAT_EQ(instance->headPosition, 59.5f) << "30 frames a second at 60 steps a second";
    EXPECT_FALSE(instance->finished);
    Step();
    EXPECT_FLOAT_EQ(instance->headPosition, 60.0f);
    EXPECT_TRUE(instance->finished);
    ASSERT_EQ(calls.log.size(), 1u) << "the finishing step still sends its keys";
    EXPECT_NE(calls.log[0].find("sequence event end"), std::string::npos) << calls.log[0];
    // After finishing, the head neither moves nor wraps and no key is crossed again.
    Step();
    EXPECT_FLOAT_EQ(instance->headPosition, 60.0f);
    EXPECT_EQ(calls.log.size(), 1u) << "a finished instance stays put";
}

TEST_F(SequenceStepTest, DirectionAndSpeedScale)
{
    struct Case {
        const char* what;
        float direction, speedScale, head;
        float after;
        bool finished;
    };
    // Each step moves 0.5 frames × direction × speed scale. Backwards: 0.25 − 0.5 is clamped to 0
    // and the play-once sequence finishes at its start. Speed scale −1: clamped to 0 as well, yet
    // not finished. Forwards at scale 2: 10 + 1 = 11.
    const Case cases[] = {
        {"backwards finishes at 0", -1, 1, 0.25f, 0, true},
        {"a negative speed scale stops at 0 unfinished", 1, -1, 0.25f, 0, false},
        {"forwards", 1, 2, 10, 11, false},
    };
    CSequence* sequence = MakeSequence(60.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLayerSequenceElement* e = Place(sequence, c.head);
        CSequenceInstance* instance = InstanceOf(e);
        instance->headDirection = c.direction;
        instance->speedScale = c.speedScale;
        Step();
        EXPECT_FLOAT_EQ(instance->headPosition, c.after);
        EXPECT_EQ(instance->finished, c.finished);
        // The element is removed after each case so the next case starts with a fresh instance of
        // the same sequence.
        CLayerManager::RemoveElement(&Room(), e->id, false, false);
    }
}

TEST_F(SequenceStepTest, EachMessageGoesOutWithItsOwnMapAndStructEventsComeFirst)
{
    // Looping at one frame per step: the first step moves the head from 0 to 1 and crosses the key
    // at 0.5.
    CSequence* sequence = MakeSequence(60.0f, SEQUENCE_LOOP, 1.0f, 1);
    AddMessage(sequence, 0.5f, {"a", "b"});
    SetMember(sequence, "event_broadcast_message");
    CLayerSequenceElement* e = Place(sequence);
    CInstance* listener = world->Create(0);
    Step();
    const std::string id = std::to_string(listener->id);
    const std::string element = std::to_string(e->id);
    const std::string instance = std::to_string(e->sequenceInstance);
    // Per message the struct's event_broadcast_message member runs before the Other 76 broadcast,
    // and "a" is delivered in full before "b" starts.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"member " + instance, "other76 " + id + " sequence event a " + element,
                                                   "member " + instance, "other76 " + id + " sequence event b " + element}));
    EXPECT_EQ(g_DsPoolState.eventDataMapId, -1) << "event_data is let go after the delivery";
}

TEST_F(SequenceStepTest, InstancesMadeDuringADeliveryWaitForTheNextMessage)
{
    CSequence* sequence = MakeSequence(60.0f, SEQUENCE_LOOP, 1.0f, 1);
    AddMessage(sequence, 0.5f, {"first", "second"});
    Place(sequence);
    world->Create(0);
    int made = 0;
    // The replacement handler makes one new listener during the first delivery only; the count
    // shows that listener is left out of the message in progress but hears the next one.
    world->Set(0, [&](CInstance* self, CInstance*) {
        calls.log.push_back("heard by " + std::to_string(self->id));
        if (made++ == 0) world->Create(0);
    });
    Step();
    // The first message reaches one instance; the one it made hears the second.
    EXPECT_EQ(calls.log.size(), 3u);
}

TEST_F(SequenceStepTest, APausedInstanceMovedIsEvaluatedOnceWithoutMessages)
{
    CSequence* sequence = MakeSequence(60.0f, SEQUENCE_LOOP, 1.0f, 1);
    // The message sits at 1.5, after where the first step leaves the head (1), so it can only be
    // crossed by a later step that actually moves the head.
    AddMessage(sequence, 1.5f, {"later"});
    SetMember(sequence, "event_step");
    CSequenceBaseTrack* graphic = Track_Create(TRACK_GRAPHIC);
    sequence->SetTracks(&graphic, 1);
    CLayerSequenceElement* e = Place(sequence, 0.0f);
    world->Create(0);
    CSequenceInstance* instance = InstanceOf(e);
    Step();  // started, at 1
    SequenceInstance_Pause(instance);
    EXPECT_TRUE(instance->paused);
    calls.log.clear();
    SequenceManager_PerformRoomEvent(&Room(), EVENT_STEP, 0);
    EXPECT_TRUE(calls.log.empty()) << "no step events while paused";
    SequenceManager_PerformInstanceEvent(instance, EVENT_STEP, 0);
    EXPECT_EQ(calls.log.size(), 1u) << "one instance's event is sent paused or not";
    calls.log.clear();
    e->x = 40.0f;
    // The change mask marks the element's position as changed. A paused instance is then evaluated
    // once without moving its head or sending messages, and the mask is cleared to 0.
    e->changeMask = 0x4000;
    const float head = instance->headPosition;
    Step();
    EXPECT_EQ(instance->headPosition, head);
    ASSERT_NE(instance->activeTracks, nullptr);
    EXPECT_TRUE(calls.log.empty()) << "no messages";
    EXPECT_EQ(e->changeMask, 0u);
    SequenceInstance_Resume(instance);
    Step();
    // Resuming moves the head from 1 to 2, crossing 1.5.
    EXPECT_FLOAT_EQ(instance->headPosition, head + 1.0f);
    EXPECT_EQ(calls.log.size(), 1u) << "the key at 1.5 once playing again";
}

TEST_F(SequenceStepTest, ParametersAndTheNodeTree)
{
    CSequence* sequence = MakeSequence(100.0f, SEQUENCE_LOOP, 1.0f, 1);
    CSequenceBaseTrack* a = Track_Create(TRACK_GRAPHIC);
    CSequenceBaseTrack* off = Track_Create(TRACK_GRAPHIC);
    CSequenceBaseTrack* c = Track_Create(TRACK_GRAPHIC);
    // A disabled track is skipped during evaluation, so it gets no node.
    off->AddTag(new TagDisable());
    // Linear keys from 0 to 10. At head 5 the position is 50 (halfway from 0 to 100) and the
    // rotation 45 (halfway from 0 to 90). Scale and origin keep the same value at both keys, so
    // they stay constant.
    AddParameter(a, "position", {{0.0f, {0.0f, 0.0f}}, {10.0f, {100.0f, 0.0f}}});
    AddParameter(a, "rotation", {{0.0f, {0.0f}}, {10.0f, {90.0f}}});
    AddParameter(a, "scale", {{0.0f, {2.0f, 3.0f}}, {10.0f, {2.0f, 3.0f}}});
    AddParameter(a, "origin", {{0.0f, {4.0f, 6.0f}}, {10.0f, {4.0f, 6.0f}}});
    AddColour(a, "blend_multiply", 0xFF0000FFu);  // opaque red
    CSequenceBaseTrack* child = Track_Create(TRACK_GRAPHIC);
    AddColour(child, "blend_multiply", 0xFF808080u);  // opaque mid grey
    child->parent = a;
    // AddColour does not touch the head's back link, so it is cleared here before the list is
    // walked.
    a->firstTrack->previous = nullptr;
    // The child goes after the parameter tracks in a's list.
    CSequenceBaseTrack* last = a->firstTrack;
    while (last->next != nullptr)
        last = last->next;
    last->next = child;
    child->previous = last;
    a->lastTrack = child;
    // SetTracks takes the array in reverse, so the evaluation order is a, off, c.
    CSequenceBaseTrack* list[] = {c, off, a};  // runs a, off, c
    sequence->SetTracks(list, 3);
    CLayerSequenceElement* e = Place(sequence, 4.0f);
    CSequenceInstance* instance = InstanceOf(e);
    Step();  // head 5
    ASSERT_EQ(instance->NodeCount(), 2) << "the disabled track takes no node";
    TrackEvalNode* node = instance->activeTracks;
    EXPECT_EQ(node->track, a);
    EXPECT_EQ(node->next->track, c);
    // Place put the head at 4 and one frame per step takes it to 5, the point where the linear
    // values above are checked.
    EXPECT_FLOAT_EQ(node->posx, 50.0f);
    EXPECT_FLOAT_EQ(node->rotation, 45.0f);
    EXPECT_FLOAT_EQ(node->scaley, 3.0f);
    EXPECT_FLOAT_EQ(node->xorigin, 4.0f);
    // T(-origin) S Rz T(position), as the sequence family builds it.
    float expected[16];
    Matrix_Identity(expected);
    Matrix_ApplyTransform2D(expected, 50.0f, 0.0f, 2.0f, 3.0f, 45.0f, 4.0f, 6.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(node->matrix[i], expected[i], 1e-4) << i;
    ASSERT_NE(node->activeTracks, nullptr) << "parameter tracks take no node, the child does";
    const TrackEvalNode* childNode = node->activeTracks;
    EXPECT_EQ(childNode->parent, node);
    // Multiply colours combine per channel: the child's grey (128/255) times the parent's red (1)
    // in the red channel, times 0 in green, with alpha 1 × 1.
    EXPECT_NEAR(childNode->colormultiply[0], 128.0 / 255.0, 1e-6) << "grey times red";
    EXPECT_NEAR(childNode->colormultiply[1], 0.0, 1e-6);
    EXPECT_NEAR(childNode->colormultiply[3], 1.0, 1e-6);

    // Without its own colour the child takes the parent's.
    child->firstTrack = nullptr;
    child->lastTrack = nullptr;
    Step();
    EXPECT_FLOAT_EQ(childNode->colormultiply[0], 1.0f);
    EXPECT_FLOAT_EQ(childNode->colormultiply[1], 0.0f);
    EXPECT_FLOAT_EQ(childNode->colormultiply[3], 1.0f);
}

TEST_F(SequenceStepTest, AnApplyOnceParameterHoldsItsFirstValue)
{
    CSequence* sequence = MakeSequence(100.0f, SEQUENCE_LOOP, 1.0f, 1);
    CSequenceBaseTrack* graphic = Track_Create(TRACK_GRAPHIC);
    // Keys 10 at 0 and 20 at 10. The first step moves the head 0 → 1 and reads 11.
    AddParameter(graphic, "position", {{0.0f, {10.0f, 0.0f}}, {10.0f, {20.0f, 0.0f}}}, true);
    sequence->SetTracks(&graphic, 1);
    CLayerSequenceElement* e = Place(sequence, 0.0f);
    CSequenceInstance* instance = InstanceOf(e);
    Step();
    const float first = instance->activeTracks->posx;
    EXPECT_FLOAT_EQ(first, 11.0f);
    Step();
    Step();
    EXPECT_FLOAT_EQ(instance->activeTracks->posx, first) << "held while the head moves on";
    // A plain sub-track of the same kind makes it follow the head again.
    AddParameter(graphic, "position", {{0.0f, {10.0f, 0.0f}}, {10.0f, {20.0f, 0.0f}}});
    Step();
    EXPECT_FLOAT_EQ(instance->activeTracks->posx, 14.0f);
}

TEST_F(SequenceStepTest, ANestedSequencePlaysAtItsOwnRate)
{
    CSequence* inner = MakeSequence(100.0f, SEQUENCE_PLAY_ONCE, 30.0f, 0);
    CSequenceBaseTrack* shown = Track_Create(TRACK_GRAPHIC);
    AddParameter(shown, "position", {{0.0f, {0.0f, 0.0f}}, {10.0f, {10.0f, 0.0f}}});
    inner->SetTracks(&shown, 1);
    CSequence* outer = MakeSequence(100.0f, SEQUENCE_PLAY_ONCE, 60.0f, 0);
    CSequenceBaseTrack* nest = Track_Create(TRACK_SEQUENCE);
    // The inner sequence plays while the outer head is in [10, 30), a key 20 frames long starting
    // at 10.
    AddKey<CSequenceTrackKey>(nest->keyframeStore, 10.0f, 20.0f)->sequence = inner->id;
    outer->SetTracks(&nest, 1);
    CLayerSequenceElement* e = Place(outer, 14.0f);
    CSequenceInstance* instance = InstanceOf(e);
    // The outer plays at 60 frames a second with 60 steps a second, one frame per step. The outer
    // head at 15 is 5 frames into the key. At 30 frames a second the inner runs at half that rate,
    // 2.5 frames in, and 2.5 on its 0 → 10 ramp gives posx 2.5.
    Step(60.0);  // one frame: head 15
    EXPECT_FLOAT_EQ(instance->headPosition, 15.0f);
    const TrackEvalNode* node = instance->activeTracks;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->sequence, inner);
    EXPECT_EQ(node->sequenceID, inner->id);
    ASSERT_NE(node->activeTracks, nullptr);
    EXPECT_FLOAT_EQ(node->activeTracks->posx, 2.5f) << "5 frames in at half the rate";

    // A sequence that plays itself stops at the nesting limit, with its line.
    CSequenceBaseTrack* self = Track_Create(TRACK_SEQUENCE);
    AddKey<CSequenceTrackKey>(self->keyframeStore, 0.0f, 100.0f)->sequence = inner->id;
    CSequenceBaseTrack* both[] = {self, shown};
    // The inner sequence now contains a sequence track playing itself, so evaluation recurses
    // until the nesting limit stops it.
    inner->SetTracks(both, 2);
    ConsoleCapture log;
    Step(60.0);
    Step(60.0);
    const std::string text = log.debug.Text();
    EXPECT_NE(text.find("more than 32 deep"), std::string::npos) << text;
    // find and rfind agreeing shows the limit message was printed only once over two steps.
    EXPECT_EQ(text.find("more than 32 deep"), text.rfind("more than 32 deep"));
    EXPECT_EQ(TrackPath_Depth(), 0) << "the path is balanced between steps";
}

}  // namespace sequence_step_test
}  // namespace
