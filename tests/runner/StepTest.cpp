// Parts of the game step on their own: image animation and the depth order
// of the older rules; and sprites animating through the running game.
#include "world/EventTestUtil.h"
#include "support/RunHarness.h"

#include "core/GC.h"
#include "core/GameRules.h"
#include "world/Room.h"
#include "world/Event.h"
#include "runner/FrameLoop.h"
#include "runner/Step.h"
#include "data/DsPool.h"
#include "sequences/Keyframe.h"
#include "sequences/SequenceManager.h"
#include "sequences/Sequence.h"
#include "sequences/Track.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace step_test {

using eventtest::On;
using eventtest::World;
using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::RunHarness;

TEST(StepTest, AnimationWrapsOnceAPassAndPerformsAnimationEnd)
{
    World w;
    ASSERT_TRUE(w.Load({Type("oAnim", -1, {On(EVENT_OTHER, 7, 0)})}));
    const int32_t sprite = Sprite_AddEmpty();
    Sprite_Data(sprite)->frameCount = 4;
    Sprite_Data(sprite)->frameSpeed = 1.0f;
    Sprite_Data(sprite)->speedType = 1;  // one frame per game frame: the image speed alone
    int ends = 0;
    w.Set(0, [&](CInstance*, CInstance*) { ++ends; });
    CInstance* instance = w.Create(0);
    instance->SetSpriteIndex(sprite);
    struct Case {
        float index;
        float speed;
        float after;
        int ends;
    };
    const Case cases[] = {
        {3.0f, 1.0f, 0.0f, 1},   // reaches the frame count: wraps down
        {2.0f, 1.0f, 3.0f, 0},   //
        {0.0f, -1.0f, 3.0f, 1},  // below 0: wraps up
        {3.5f, 0.75f, 0.25f, 1}, {1.0f, 0.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        ends = 0;
        instance->image_index = c.index;
        instance->image_speed = c.speed;
        AdvanceImageIndex(instance);
        EXPECT_FLOAT_EQ(instance->image_index, c.after) << c.index << " " << c.speed;
        EXPECT_EQ(ends, c.ends) << c.index << " " << c.speed;
    }
    Sprite_FreeAll();
}

// Rules, game speed and the sprite's own speed around one step of animation.
class AnimationSpeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_rules = g_NewerRules;
        m_timer = g_FrameTimer;
        ASSERT_TRUE(w.Load({Type("oAnim")}));
        sprite = Sprite_AddEmpty();
        Sprite_Data(sprite)->frameCount = 8;
        instance = w.Create(0);
        instance->SetSpriteIndex(sprite);
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        g_NewerRules = m_rules;
        g_FrameTimer = m_timer;
    }
    // image_index after one step from 4.
    float Advance(float imageSpeed)
    {
        instance->image_index = 4.0f;
        instance->image_speed = imageSpeed;
        AdvanceImageIndex(instance);
        return instance->image_index;
    }

    World w;
    int32_t sprite = -1;
    CInstance* instance = nullptr;

private:
    bool m_rules = false;
    FrameTimer m_timer;
};

TEST_F(AnimationSpeedTest, TheSpritesSpeedPerFrameOrPerSecondScalesTheImageSpeed)
{
    struct Case {
        bool newer;
        int32_t speedType;  // 0 per second, 1 per game frame
        float frameSpeed;
        double gameSpeed;
        float imageSpeed;
        float after;
    };
    const Case cases[] = {
        {true, 0, 30.0f, 60.0, 2.0f, 5.0f},    // 30 a second at 60: half a frame a step, twice
        {true, 1, 0.5f, 60.0, 1.0f, 4.5f},     // half a frame every game frame
        {true, 1, 2.0f, 30.0, -0.5f, 3.0f},    // per game frame the game speed plays no part
        {true, 0, 15.0f, 30.0, 1.0f, 4.5f},    //
        {true, 0, 30.0f, 120.0, -1.0f, 3.75f}, // backwards
        {true, 0, 90.0f, 30.0, 1.0f, 7.0f},    // faster than the game: frames are skipped
        {false, 1, 0.5f, 60.0, 2.0f, 6.0f},    // the older rules: the image speed alone
        {false, 0, 30.0f, 60.0, 0.5f, 4.5f},   //
    };
    for (const Case& c : cases) {
        g_NewerRules = c.newer;
        Sprite_Data(sprite)->speedType = c.speedType;
        Sprite_Data(sprite)->frameSpeed = c.frameSpeed;
        g_FrameTimer.SetRate(c.gameSpeed);
        EXPECT_FLOAT_EQ(Advance(c.imageSpeed), c.after)
            << c.newer << " " << c.speedType << " " << c.frameSpeed << " at " << c.gameSpeed;
    }
}

TEST_F(AnimationSpeedTest, WithoutASpriteTheImageSpeedAlonePaces)
{
    g_NewerRules = true;
    g_FrameTimer.SetRate(60.0);
    instance->SetSpriteIndex(-1);
    EXPECT_FLOAT_EQ(Advance(0.25f), 4.25f);
}

// Frames 0 to 7 as keys at 0 to 7, one frame long each; 30 frames a second
// at a game speed of 60: half a frame a step at image speed 1.
TEST_F(AnimationSpeedTest, ASpriteWhoseFramesAreASequenceFollowsItsPlayhead)
{
    g_NewerRules = true;
    g_FrameTimer.SetRate(60.0);
    CSprite* data = Sprite_Data(sprite);
    data->frameSpeed = 1.0f;
    data->speedType = 1;
    auto* sequence = new CSequence();
    GC_AddRoot(sequence);  // the sprite lets it go when it is freed
    sequence->length = 8.0f;
    sequence->loopmode = SEQUENCE_LOOP;
    data->sequence = sequence;
    // Without a frames track the sprite's own speed paces it.
    EXPECT_FLOAT_EQ(Advance(1.0f), 5.0f);

    CSequenceBaseTrack* frames = Track_Create(TRACK_SPRITE_FRAMES);
    sequence->SetTracks(&frames, 1);
    for (int32_t i = 0; i < 8; ++i) {
        auto* channels = new KeyChannelMap(1);
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = i;
        channels->Insert(0, key);
        ASSERT_TRUE(frames->keyframeStore->AddKeyframe(static_cast<float>(i), 1.0f, false, false, channels));
    }
    // image_index 4 is not what the head (0) shows: the head moves to 4 first.
    EXPECT_FLOAT_EQ(Advance(1.0f), 4.0f);
    EXPECT_FLOAT_EQ(instance->sequenceHead, 4.5f);
    EXPECT_FLOAT_EQ(instance->sequenceHeadPrevious, 4.0f);
    EXPECT_FLOAT_EQ(Advance(2.0f), 5.0f) << "4.5 + 1";
    // Past the end the loop wraps the head.
    instance->image_index = 7.0f;
    instance->sequenceHead = 7.5f;
    instance->image_speed = 2.0f;
    AdvanceImageIndex(instance);
    EXPECT_FLOAT_EQ(instance->sequenceHead, 0.5f);
    EXPECT_FLOAT_EQ(instance->image_index, 0.0f);
}

// Through the running game: at game speed 60, a legacy sprite (30 frames a
// second) shown at image speed 2 moves one frame a step, and a sprite of half
// a frame per game frame at image speed 1 moves half a frame.
TEST(StepRunTest, SpritesAnimateByTheirOwnSpeedsAtTheGameSpeed)
{
    RunHarness run;
    std::vector<float> legacy, perFrame;
    run.Set(0, [](CInstance* self, CInstance*) { self->image_speed = 2.0f; });
    run.Set(1, [&](CInstance* self, CInstance*) { legacy.push_back(self->image_index); });
    run.Set(2, [&](CInstance* self, CInstance*) { perFrame.push_back(self->image_index); });
    HarnessGame game;
    ASSERT_EQ(game.header.gameSpeed, 60.0f);
    datafile::SpriteRecord old;
    old.name = "sLegacy";
    old.frames.assign(8, datafile::Label{});
    datafile::SpriteRecord paced = old;
    paced.name = "sPaced";
    paced.versioned = true;
    paced.speedType = 1;
    paced.frameSpeed = 0.5f;
    game.sprites = {old, paced};
    datafile::ObjectType a = kiln::test::Object("oLegacy", {kiln::test::On(EVENT_CREATE, 0, 0),
                                                            kiln::test::On(EVENT_STEP, 2, 1)});
    a.spriteIndex = 0;
    datafile::ObjectType b = kiln::test::Object("oPaced", {kiln::test::On(EVENT_STEP, 2, 2)});
    b.spriteIndex = 1;
    game.objects = {a, b};
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances = {HarnessInstance{0, 0, 0}, HarnessInstance{1, 0, 0}};
    ASSERT_TRUE(run.Start(game));
    ASSERT_EQ(run.Step(3), 3);
    EXPECT_EQ(legacy, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(perFrame, (std::vector<float>{0.5f, 1.0f, 1.5f}));
}

// The ids of the room's active list, head to tail.
std::vector<int32_t> Order(const CRoom& room)
{
    std::vector<int32_t> ids;
    for (CInstance* i = room.active.first; i != nullptr; i = i->roomNext)
        ids.push_back(i->id);
    return ids;
}

TEST(StepTest, OlderRulesReinsertChangedDepthsWithEqualDepthsInTheOrderTheyCameBack)
{
    const bool rules = g_NewerRules;
    World w;
    ASSERT_TRUE(w.Load({Type("o")}));
    g_NewerRules = false;
    CInstance* a = w.Create(0, 0, 0, 10);
    CInstance* b = w.Create(0, 0, 0, 20);
    CInstance* c = w.Create(0, 0, 0, 30);
    CInstance* d = w.Create(0, 0, 0, 40);
    g_World.depthChanges.Clear();
    // d and then b move to 25: each goes after the last instance not deeper
    // than 25, so among the two equal depths d comes first.
    d->depth = 25;
    g_World.depthChanges.AddUnique(d);
    b->depth = 25;
    g_World.depthChanges.AddUnique(b);
    SortInstancesByDepth();
    EXPECT_EQ(Order(w.room), (std::vector<int32_t>{a->id, d->id, b->id, c->id}));
    EXPECT_EQ(g_World.depthChanges.Count(), 0);
    // Under the newer rules the list keeps its order (the layers order the drawing).
    g_NewerRules = true;
    a->depth = 100;
    g_World.depthChanges.AddUnique(a);
    SortInstancesByDepth();
    EXPECT_EQ(Order(w.room), (std::vector<int32_t>{a->id, d->id, b->id, c->id}));
    g_NewerRules = rules;
}

}  // namespace step_test
}  // namespace

namespace {
namespace step_test {

// A room of a sequence element and one listener: the sequence's message
// goes out in the sequence stage, after Begin Step and before Step.
TEST(StepRunTest, ASequenceElementIsMadeSteppedAndSendsItsMessagesInStageOrder)
{
    RunHarness run;
    std::vector<std::string> order;
    auto note = [&order](const char* what) {
        return [&order, what](CInstance*, CInstance*) { order.push_back(what); };
    };
    run.Set(0, note("begin step"));
    run.Set(1, note("step"));
    run.Set(2, [&order](CInstance*, CInstance*) {
        order.push_back(g_DsPoolState.eventDataMapId >= 0 ? "message" : "message without its map");
    });
    run.Set(3, note("end step"));
    HarnessGame game;
    game.objects = {kiln::test::Object("oListener", {kiln::test::On(EVENT_STEP, 1, 0), kiln::test::On(EVENT_STEP, 0, 1),
                                                      kiln::test::On(EVENT_OTHER, 76, 2),
                                                      kiln::test::On(EVENT_STEP, 2, 3)})};
    datafile::SequenceRecord sequence;
    sequence.length = 10.0f;
    sequence.loopmode = 1;
    sequence.playbackSpeed = 1.0f;
    sequence.playbackSpeedType = 1;  // a frame every game frame
    datafile::SequenceKeyframeRecord key;
    key.frame = 1.5f;
    key.channels = {datafile::MessageChannel(0, {"hello"})};
    sequence.messages = {key};
    game.sequences = {sequence};
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances = {HarnessInstance{0, 0, 0}};
    game.rooms[0].edit = [](datafile::RoomRecord& r) { r.sequences = {0}; };
    ASSERT_TRUE(run.Start(game));
    ASSERT_EQ(CSequenceManager::InstanceCount(), 1) << "the element's instance is made with the room";
    const CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(0);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(run.Step(2), 2);
    EXPECT_FLOAT_EQ(instance->headPosition, 2.0f);
    EXPECT_EQ(order, (std::vector<std::string>{"begin step", "step", "end step", "begin step", "message", "step",
                                               "end step"}));
    run.End();
}

}  // namespace step_test
}  // namespace
