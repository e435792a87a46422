// Skeleton states: posing by image index (direction, wrap, what is skipped
// when nothing changed), the frame rate, tracks and mixes, frames and event
// frames, skins, event delivery into event_data, and the copy.
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/SkeletonRigs.h"

#include "core/GameRules.h"
#include "core/Timing.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"
#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace {
namespace skeleton_instance_test {

using namespace datafile;
using testsupport::Bone;
using testsupport::Key;
using testsupport::TextKey;

// A rig whose root has the set-up scale (0.5, 2): animations "one" (1 s of
// hip rotation), "two" (2 s), "long" (1.01 s), "longer" (1.02 s), "still" (no
// timelines) and "mute" (a timeline, no events); slot "s" shows region "head"
// (20 x 10) on the root.
RigRecord TimingRig()
{
    // The root's set-up scale of (0.5, 2) is what a new state reads into rootScaleX and
    // rootScaleY; the first test checks both values.
    RigRecord rig;
    RigBone root = Bone("root");
    root.scaleX = 0.5f;
    root.scaleY = 2;
    rig.bones = {root, Bone("hip", "root")};
    rig.slots.push_back({"s", "root", "", "", "head", ""});
    RigAttachment head;
    head.slot = "s";
    head.name = "head";
    rig.skins.push_back({"default", {head}});
    // Each animation keys the hip from 0 degrees at time 0 to 90 at `seconds`, so its duration is
    // `seconds`. At 30 frames a second, "long" (1.01 s, 30.3 frames) counts as 30 frames and
    // "longer" (1.02 s, 30.6 frames) as 31.
    auto rotate = [](std::string name, float seconds) {
        RigAnimation a;
        a.name = std::move(name);
        RigBoneTimelines hip{"hip", {}, {}, {}, {}};
        hip.rotate = {Key(0, {0}), Key(seconds, {90})};
        a.bones.push_back(hip);
        return a;
    };
    // "one" must come first, because a new state starts on the first animation.
    rig.animations = {rotate("one", 1), rotate("two", 2), rotate("long", 1.01f), rotate("longer", 1.02f)};
    // "still" has no timelines, so GetEventFrames warns about it instead of reporting missing
    // events.
    RigAnimation still;
    still.name = "still";
    rig.animations.push_back(still);
    rig.animations.push_back(rotate("mute", 1));
    return rig;
}

// One call the state made into the world: the instance, the event type and the event number.
struct Performed {
    CInstance* instance;
    int32_t type, number;
};

// The world as the tests want it: every performed event recorded, a room
// speed, and what the Other 59 handler does.
struct FakeWorld {
    // These are statics because SkeletonWorld holds plain function pointers and capture-free
    // lambdas; Install resets every one so no test sees what an earlier test left behind.
    static inline std::vector<Performed> performed;
    static inline int32_t roomSpeed = -1;
    static inline int32_t sprite = -1;
    static inline std::function<void(CInstance*, int32_t)> handler;

    // Records the call first and then forwards the number to the test's handler. That lets a test
    // look at the skeleton or event_data while the pose is still running.
    static void Perform(CInstance* instance, int32_t type, int32_t number)
    {
        performed.push_back({instance, type, number});
        if (handler) handler(instance, number);
    }
    // The spriteOf and roomSpeed lambdas read the statics on each call, so a test may change
    // roomSpeed or sprite after Install and the state sees the new value.
    static void Install()
    {
        performed.clear();
        roomSpeed = -1;
        sprite = -1;
        handler = nullptr;
        SkeletonWorld world;
        world.performEvent = &Perform;
        world.spriteOf = [](CInstance*) { return sprite; };
        world.roomSpeed = [] { return roomSpeed; };
        SkeletonInstance_SetWorld(world);
    }
};

// The address of a function-local static gives a non-null pointer that is the same on every call,
// so tests can compare it against the instance the world was given.
CInstance* FakeInstance()
{
    static int token;
    return reinterpret_cast<CInstance*>(&token);
}

class SkeletonInstanceTest : public gctest::GCWorldTest {
protected:
    // Saves the global rules flag and frame-timer rate before changing them, so TearDown can put
    // them back. The world is installed before the rig is loaded.
    void SetUp() override
    {
        GCWorldTest::SetUp();
        m_rules = g_NewerRules;
        m_rate = g_FrameTimer.rate;
        g_NewerRules = false;  // 30 frames a second without a room
        FakeWorld::Install();
        Use(TimingRig());
    }
    void TearDown() override
    {
        // Removes the fake world so later suites do not call into FakeWorld. It also clears the
        // drawn instance, which the event tests set.
        SkeletonInstance_SetWorld(SkeletonWorld{});
        g_SpriteDrawState.instance = nullptr;
        g_NewerRules = m_rules;
        g_FrameTimer.SetRate(m_rate);
        GCWorldTest::TearDown();
    }
    // Replaces the fixture's sprite. ConsoleCapture swallows loader output. ASSERT_TRUE only
    // returns from this helper, so the calling test goes on after a failed load.
    void Use(const RigRecord& rig)
    {
        m_block = testsupport::RigBlock(rig);
        m_sprite = std::make_unique<CSkeletonSprite>();
        ConsoleCapture quiet;
        m_sprite->LoadFromChunk(m_block.data(), m_block.size());
        ASSERT_TRUE(m_sprite->IsValid()) << m_sprite->error;
    }
    std::unique_ptr<CSkeletonInstance> NewState() { return std::make_unique<CSkeletonInstance>(m_sprite.get()); }
    // Returns -1 for an empty track, so an empty track cannot be mistaken for one at time 0.
    static float TrackTime(const CSkeletonInstance& s, int32_t track = 0)
    {
        const skel::Playback* p = s.GetState()->GetCurrent(track);
        return p != nullptr ? p->trackTime : -1.0f;
    }

    std::vector<uint8_t> m_block;
    std::unique_ptr<CSkeletonSprite> m_sprite;
    bool m_rules = false;
    double m_rate = 0;
};

TEST_F(SkeletonInstanceTest, AStateStartsOnTheFirstAnimationAndTheDefaultSkin)
{
    auto s = NewState();
    ASSERT_NE(s->GetSkeleton(), nullptr);
    EXPECT_EQ(s->GetAnimationName(0), "one");
    EXPECT_EQ(s->CurrentAnimation()->Name(), "one");
    EXPECT_EQ(s->GetSkinName(), "default");
    EXPECT_EQ(s->rootScaleX, 0.5f);
    EXPECT_EQ(s->rootScaleY, 2.0f);
    // With older rules and no room speed the rate is 30, and "one" lasts 1 s, so it has 30 frames.
    EXPECT_EQ(s->GetAnimationFrameCount(nullptr, 0), 30.0f);

    // Without skeleton data every operation answers its empty value.
    CSkeletonSprite invalid;
    CSkeletonInstance empty(&invalid);
    EXPECT_EQ(empty.Pose(1, 0, 0, 1, 1, 0, FakeInstance(), nullptr), nullptr);
    EXPECT_FALSE(empty.SetAnimation(nullptr));
    EXPECT_EQ(empty.GetAnimationFrameCount(nullptr, 0), 0.0f);
    EXPECT_EQ(empty.GetAnimationName(0), "");
    EXPECT_EQ(empty.GetAnimationFrame(0), 0.0f);
    EXPECT_EQ(empty.GetSkinName(), "");
    empty.SetSkin("b");
    empty.ClearTrack(0);
    CSkeletonInstance copy(empty);
    EXPECT_EQ(copy.GetSkeleton(), nullptr);
    EXPECT_TRUE(FakeWorld::performed.empty());
}

TEST_F(SkeletonInstanceTest, TheIndexMovesTimeTheShortWayRoundByTheDirectionSeen)
{
    struct Case {
        float last, index;
        int32_t direction;
        float seconds;  // the time that passes
        int32_t directionAfter;
    };
    // Each row gives the previous lastFrame, the new index, the direction seen before, the seconds
    // expected to pass and the direction afterwards. On a 30-frame loop, 29.5 → 0.5 seen forwards
    // passes 1/30 s (the short way round). With no direction seen, 0.5 → 29.5 passes the full
    // 29/30 s.
    const Case cases[] = {
        {29.5f, 0.5f, 1, 1.0f / 30, 0},
        {29.5f, 0.5f, 0, 1.0f / 30, 0},
        {0.5f, 29.5f, -1, -1.0f / 30, 0},
        {0.5f, 29.5f, 0, 29.0f / 30, 0},
        {3, 5, 0, 2.0f / 30, 1},
        {5, 3, 0, -2.0f / 30, -1},
        // Seen playing forwards, a step back is taken as most of a loop on.
        {5, 3, 1, 28.0f / 30, -1},
        {33, 35, 0, 2.0f / 30, 1},
        {-1, 1, 1, 2.0f / 30, 0},
        {-1, 1, 0, -28.0f / 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " -> " << c.index << " seen " << c.direction);
        auto s = NewState();
        // Each case starts at 10 s, so a backward step has room below it and the change is read as
        // TrackTime - 10.
        s->GetState()->GetCurrent(0)->trackTime = 10;
        s->lastFrame = c.last;
        s->direction = c.direction;
        ASSERT_NE(s->Pose(c.index, 0, 0, 1, 1, 0, nullptr, nullptr), nullptr);
        EXPECT_NEAR(TrackTime(*s) - 10, c.seconds, 1e-5);
        EXPECT_EQ(s->direction, c.directionAfter);
        EXPECT_EQ(s->lastFrame, c.index);
        // A finished pose always leaves the state clean, whichever case ran.
        EXPECT_FALSE(s->dirty);
    }
}

TEST_F(SkeletonInstanceTest, NothingChangedMovesNoTimeAndLeavesTheBonesUnlessAnInstanceAsks)
{
    auto s = NewState();
    skel::Skeleton* sk = s->Pose(6, 10, 20, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(sk, nullptr);
    const float time = TrackTime(*s);
    skel::Bone& root = sk->Bones()[0];
    EXPECT_FLOAT_EQ(root.worldX, 10);
    // Because root.x is changed behind the state's back, the next assertion can show whether the
    // world transform ran.
    root.x = 7;  // a local change the next pose would carry into the world transform

    s->Pose(6, 10, 20, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(TrackTime(*s), time);
    EXPECT_FLOAT_EQ(root.worldX, 10) << "up to date: no world transform";

    // Only x changed: the skeleton moves, no time passes.
    s->Pose(6, 12, 20, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(TrackTime(*s), time);
    // Moving x reruns the world transform, so the root lands at skeleton x 12 plus its local 7.
    EXPECT_FLOAT_EQ(root.worldX, 12 + 7);
    EXPECT_TRUE(FakeWorld::performed.empty());

    // With an instance: its Other 58 runs, after the apply and before the
    // world transform, even when nothing changed.
    float rotationSeen = -1, worldXSeen = -1;
    // The handler samples the hip rotation and the root's world x during the update event, so the
    // test can check where that event falls in the pose.
    FakeWorld::handler = [&](CInstance*, int32_t) {
        rotationSeen = sk->Bones()[1].rotation;
        worldXSeen = root.worldX;
    };
    root.x = 9;
    s->Pose(6, 12, 20, 1, 1, 0, FakeInstance(), nullptr);
    ASSERT_EQ(FakeWorld::performed.size(), 1u);
    EXPECT_EQ(FakeWorld::performed[0].instance, FakeInstance());
    EXPECT_EQ(FakeWorld::performed[0].type, 7);
    EXPECT_EQ(FakeWorld::performed[0].number, SKELETON_EVENT_ANIMATION_UPDATE);
    EXPECT_FLOAT_EQ(worldXSeen, 12 + 7) << "before the world transform";
    EXPECT_FLOAT_EQ(root.worldX, 12 + 9);
    EXPECT_EQ(TrackTime(*s), time);

    // Frame 9 of "one" is 0.3 s, so the applied hip rotation is 90 × 9 / 30 = 27 degrees.
    s->Pose(9, 12, 20, 1, 1, 0, FakeInstance(), nullptr);
    EXPECT_NEAR(rotationSeen, 90.0f * 9 / 30, 1e-3) << "after the apply";

    // A dirty state is re-placed and re-applied though nothing changed.
    s->dirty = true;
    s->GetState()->GetCurrent(0)->trackTime = 0;
    // This rotation should be overwritten, because the re-placed root takes the pose's rotation
    // argument 0.
    root.rotation = 45;
    s->Pose(9, 12, 20, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(root.rotation, 0.0f);
    EXPECT_FALSE(s->dirty);
}

// With xscale -2 and yscale 0.25, the skeleton keeps only the signs (-1, 1). The root gets the
// sizes times its set-up scale: 2 × 0.5 = 1 and 0.25 × 2 = 0.5. The angle 30 becomes the root's
// rotation.
TEST_F(SkeletonInstanceTest, ScalesSplitIntoTheSkeletonsSignsAndTheRootsSize)
{
    auto s = NewState();
    skel::Skeleton* sk = s->Pose(0, 0, 0, -2, 0.25f, 30, nullptr, nullptr);
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(sk->scaleX, -1.0f);
    EXPECT_EQ(sk->scaleY, 1.0f);
    EXPECT_EQ(sk->Bones()[0].scaleX, 1.0f);
    EXPECT_EQ(sk->Bones()[0].scaleY, 0.5f);
    EXPECT_EQ(sk->Bones()[0].rotation, 30.0f);
}

TEST_F(SkeletonInstanceTest, ARegionOnTheRootPlacedTurnedAndMirroredInAYDownRoom)
{
    RigRecord rig = TimingRig();
    // The set-up scale is reset to 1, so only the pose's 2 and -1 act on the region.
    rig.bones[0].scaleX = rig.bones[0].scaleY = 1;
    Use(rig);
    auto s = NewState();
    const bool wasDown = skel::IsYDown();
    // The y-down setting is global, so it is saved and restored around the pose to keep the mirror
    // out of other tests.
    skel::SetYDown(true);
    skel::Skeleton* sk = s->Pose(0, 100, 50, 2, -1, 90, nullptr, nullptr);
    skel::SetYDown(wasDown);
    ASSERT_NE(sk, nullptr);
    const auto* region = dynamic_cast<const skel::RegionAttachment*>(sk->Slots()[0].GetAttachment());
    ASSERT_NE(region, nullptr);
    float corners[8];
    // Offset 0 and stride 2 fill the eight floats as four x, y pairs.
    region->ComputeWorldVertices(sk->Bones()[0], corners, 0, 2);
    // Root axes: x (cos 90, sin 90) x 2 = (0, 2); y (cos 180, sin 180) = (-1, 0);
    // the y-down mirror undoes the -1 y sign. Corners (-10, -5), (-10, 5),
    // (10, 5), (10, -5) of the 20 x 10 region go to x' = 100 - y, y' = 50 + 2x.
    const float expected[8] = {105, 30, 95, 30, 95, 70, 105, 70};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(corners[i], expected[i], 1e-4) << i;
}

TEST_F(SkeletonInstanceTest, TheFrameRateFollowsTheRules)
{
    CSprite perSecond, perFrame;
    perSecond.frameSpeed = 24;
    perSecond.speedType = 0;
    perFrame.frameSpeed = 24;
    perFrame.speedType = 1;
    g_FrameTimer.SetRate(50);
    struct Case {
        const char* what;
        bool newer;
        int32_t room;
        const CSprite* sprite;
        double rate;
    };
    // Older rules use the room speed, or 30 with no room. Newer rules use a per-second sprite's
    // own 24. A per-frame sprite, or no sprite, takes the game rate of 50 set above.
    const Case cases[] = {
        {"older rules, room speed 60", false, 60, &perSecond, 60},
        {"older rules, no room", false, -1, nullptr, 30},
        {"newer rules, a sprite at 24 a second", true, 60, &perSecond, 24},
        {"newer rules, frames per game frame", true, 60, &perFrame, 50},
        {"newer rules, no sprite", true, 60, nullptr, 50},
    };
    auto s = NewState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_NewerRules = c.newer;
        FakeWorld::roomSpeed = c.room;
        EXPECT_EQ(Skeleton_FrameRate(c.sprite), c.rate);
        EXPECT_FLOAT_EQ(s->GetAnimationFrameCount(c.sprite, 0), float(c.rate));
    }
    // Out-of-range and empty tracks have no frames.
    for (int32_t track : {-1, 1, 5000})
        EXPECT_EQ(s->GetAnimationFrameCount(nullptr, track), 0.0f) << track;
}

TEST_F(SkeletonInstanceTest, FramesAndTimeConvertAtTheWholeRate)
{
    auto s = NewState();
    // 1.25 s is 37.5 frames at 30 a second. On the 30-frame loop of "one" that reads as frame 7.5.
    s->GetState()->GetCurrent(0)->trackTime = 1.25f;
    EXPECT_FLOAT_EQ(s->GetAnimationFrame(0), 7.5f);
    // Frame 45 wraps to 15 on the 30-frame loop, which is 0.5 s. Setting a frame also marks the
    // state dirty, so the next pose re-applies.
    s->SetAnimationFrame(0, 45);
    EXPECT_FLOAT_EQ(TrackTime(*s), 0.5f);
    EXPECT_TRUE(s->dirty);
    s->dirty = false;
    s->SetAnimationFrame(0, std::nanf(""));
    EXPECT_FLOAT_EQ(TrackTime(*s), 0.5f) << "no number, no change";
    // Track 3 is empty, so the set is dropped and the state stays clean.
    s->SetAnimationFrame(3, 10);
    EXPECT_FALSE(s->dirty) << "an empty track";
    EXPECT_EQ(s->GetAnimationFrame(3), 0.0f);

    EXPECT_EQ(s->GetAnimationFrames("long"), 30);
    EXPECT_EQ(s->GetAnimationFrames("longer"), 31);
    EXPECT_FLOAT_EQ(s->GetAnimationDuration("two"), 2.0f);

    // A frame that is no number moves no time and leaves the direction.
    const float before = TrackTime(*s);
    s->direction = 1;
    // NaN and infinity are both ignored: no time moves and the direction seen stays 1.
    s->Pose(std::nanf(""), 0, 0, 1, 1, 0, nullptr, nullptr);
    s->Pose(std::numeric_limits<float>::infinity(), 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(TrackTime(*s), before);
    EXPECT_EQ(s->direction, 1);
}

TEST_F(SkeletonInstanceTest, UnknownNamesAndMissingEventsWarnAndFindNothing)
{
    Use(testsupport::FullRig());
    // The timing rig is kept so it can be loaded again at the end for the "still" check.
    RigRecord rig = TimingRig();
    auto s = NewState();
    ConsoleCapture log;
    EXPECT_EQ(s->GetAnimationDuration("nope"), 0.0f);
    EXPECT_EQ(s->GetAnimationFrames("nope"), 0);
    std::vector<float> frames;
    EXPECT_FALSE(s->GetEventFrames("nope", "step", frames));
    EXPECT_FALSE(s->GetEventFrames("idle", "step", frames));
    EXPECT_FALSE(s->GetEventFrames("walk", "jump", frames));
    EXPECT_TRUE(frames.empty());
    // The calls each warn once, in call order. GetEventFrames with an unknown animation warns the
    // same way as the duration and frame lookups do.
    EXPECT_EQ(log.debug.lines,
              std::vector<std::string>({"WARNING: Could not find animation \"nope\"\n",
                                        "WARNING: Could not find animation \"nope\"\n",
                                        "WARNING: Could not find animation \"nope\"\n",
                                        "WARNING: Could not find any events in animation \"idle\"\n",
                                        "WARNING: Could not find event with name \"jump\" in animation \"walk\"\n"}));
    ASSERT_TRUE(s->GetEventFrames("walk", "step", frames));
    // "step" at 0.25 s is frame 7.5 at 30 frames a second.
    EXPECT_EQ(frames, std::vector<float>({7.5f}));
    // A failed set leaves the current animation in place, and FullRig's first animation is "walk".
    EXPECT_FALSE(s->SetAnimation("nope"));
    EXPECT_EQ(s->CurrentAnimation()->Name(), "walk");

    Use(rig);
    auto t = NewState();
    log.debug.lines.clear();
    EXPECT_FALSE(t->GetEventFrames("still", "x", frames));
    EXPECT_EQ(log.debug.lines, std::vector<std::string>({"WARNING: Animation \"still\" has no timelines\n"}));
}

TEST_F(SkeletonInstanceTest, SettingTracksMixesAndClearing)
{
    auto s = NewState();
    auto other = NewState();
    s->lastFrame = 12;
    // SetAnimation answers true only when a mix is set from the current animation to the new one.
    // In that case lastFrame is kept; otherwise it falls back to 0.
    s->SetMix("one", "two", 0.5f);
    EXPECT_TRUE(s->SetAnimation("two")) << "a mix from the current animation";
    EXPECT_EQ(s->lastFrame, 12.0f);
    EXPECT_EQ(s->CurrentAnimation()->Name(), "two");
    EXPECT_FALSE(s->SetAnimation("one")) << "no mix back";
    EXPECT_EQ(s->lastFrame, 0.0f);
    other->lastFrame = 12;
    EXPECT_FALSE(other->SetAnimation("two")) << "mixes belong to one state";
    EXPECT_EQ(other->lastFrame, 0.0f);

    // A second track leaves track 0 alone. The false answer matches the unmixed case on track 0.
    EXPECT_FALSE(s->SetAnimationTrack("two", 1));
    EXPECT_EQ(s->CurrentAnimation()->Name(), "one");
    EXPECT_EQ(s->GetAnimationName(1), "two");
    EXPECT_FALSE(s->SetAnimationTrack("two", -1));
    EXPECT_FALSE(s->SetAnimationTrack(nullptr, 0));
    EXPECT_EQ(s->GetAnimationName(0), "one") << "no name: the first animation";

    // Clearing an out-of-range or empty track changes nothing, so track 1 still plays "two".
    for (int32_t track : {-1, 2, 99})
        s->ClearTrack(track);
    EXPECT_EQ(s->GetAnimationName(1), "two");
    s->ClearTrack(1);
    EXPECT_EQ(s->GetAnimationName(1), "");
    for (int32_t track : {-1, 1, 99})
        EXPECT_EQ(s->GetAnimationName(track), "") << track;
}

TEST_F(SkeletonInstanceTest, SkinsChangeByNameAndResetTheSlots)
{
    Use(testsupport::FullRig());
    auto s = NewState();
    skel::Skeleton* sk = s->GetSkeleton();
    skel::Slot& body = sk->Slots()[0];
    auto shown = [&] {
        const auto* region = dynamic_cast<const skel::RegionAttachment*>(body.GetAttachment());
        return region != nullptr ? region->path : std::string("(none)");
    };
    s->SetSkin("b");
    EXPECT_EQ(s->GetSkinName(), "b");
    EXPECT_EQ(shown(), "head_b");
    // The attachment is cleared so the test can see whether the next SetSkin resets the slots.
    body.SetAttachment(nullptr);
    s->SetSkin("b");
    EXPECT_EQ(shown(), "(none)") << "the same skin changes nothing";
    // An unknown name keeps skin "b" but still resets the slots to its attachments. A null name
    // goes back to "default".
    s->SetSkin("nope");
    EXPECT_EQ(s->GetSkinName(), "b");
    EXPECT_EQ(shown(), "head_b") << "the slots are reset even for an unknown name";
    s->SetSkin(nullptr);
    EXPECT_EQ(s->GetSkinName(), "default");
}

// The event map as the handler saw it.
std::map<std::string, std::string> ReadEventData()
{
    std::map<std::string, std::string> out;
    const CDS_Map* map = DsMap_Get(g_DsPoolState.eventDataMapId);
    if (map == nullptr) return out;
    map->ForEach([&](const DsMapPair& pair) {
        const std::string key = RValue_GetCString(&pair.key);
        out[key] = RValue_Kind(&pair.value) == KIND_STRING ? std::string(RValue_GetCString(&pair.value))
                                                           : std::to_string(pair.value.val);
    });
    return out;
}

TEST_F(SkeletonInstanceTest, EventsReachTheInstanceBeingDrawnThroughEventData)
{
    Use(testsupport::FullRig());  // "walk": "step" at 0.25 s (7, definition "left"), "shout" at 0.5 s ("hey")
    auto s = NewState();
    std::vector<std::map<std::string, std::string>> seen;
    FakeWorld::handler = [&](CInstance*, int32_t number) {
        if (number == SKELETON_EVENT_ANIMATION_EVENT) seen.push_back(ReadEventData());
    };
    // The first pose only sets lastFrame to 0, so the next pose measures from there.
    s->Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
    // Nothing drawn: the events pass unheard.
    s->Pose(9, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(g_DsPoolState.eventDataMapId, -1);

    g_SpriteDrawState.instance = FakeInstance();
    const int32_t liveMaps = g_DsPoolState.maps.CountLive();
    // Frame 18 (0.6 s) passes only "shout" at 0.5 s. The live-map count taken above shows that the
    // map made for the event is destroyed afterwards.
    s->Pose(18, 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0],
              (std::map<std::string, std::string>{{"name", "shout"},
                                                  {"track", std::to_string(0.0)},
                                                  {"integer", std::to_string(0.0)},
                                                  {"float", std::to_string(0.0)},
                                                  {"string", "hey"}}));
    EXPECT_EQ(g_DsPoolState.eventDataMapId, -1);
    EXPECT_EQ(g_DsPoolState.maps.CountLive(), liveMaps) << "the map went after the event";
    ASSERT_EQ(FakeWorld::performed.size(), 1u);
    EXPECT_EQ(FakeWorld::performed[0].instance, FakeInstance());

    // The next loop: "step" takes the definition's string.
    seen.clear();
    // Going on to frame 40 wraps into the next loop and crosses "step". Its integer and float come
    // from the key, and its empty string falls back to the definition's.
    s->Pose(40, 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["name"], "step");
    EXPECT_EQ(seen[0]["integer"], std::to_string(7.0));
    EXPECT_EQ(seen[0]["float"], std::to_string(double(0.5f)));
    EXPECT_EQ(seen[0]["string"], "left");
}

TEST_F(SkeletonInstanceTest, AHandlerThatRemakesEventDatasSlotKeepsItsMap)
{
    Use(testsupport::FullRig());
    auto s = NewState();
    s->Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
    int32_t remade = -2;
    // The handler frees event_data's map and makes its own. The pool hands back the freed id, so
    // the pose must not destroy whatever sits at that id afterwards.
    FakeWorld::handler = [&](CInstance*, int32_t number) {
        if (number != SKELETON_EVENT_ANIMATION_EVENT) return;
        const int32_t id = g_DsPoolState.eventDataMapId;
        DsMap_Destroy(id);
        remade = DsMap_CreateFromPairs(1, "mine", 1.0, static_cast<const char*>(nullptr));
        EXPECT_EQ(remade, id) << "the freed id is taken again";
    };
    g_SpriteDrawState.instance = FakeInstance();
    s->Pose(9, 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_GE(remade, 0);
    ASSERT_NE(DsMap_Get(remade), nullptr) << "the handler's own map stays";
    EXPECT_EQ(DsMap_Get(remade)->Size(), 1);
    EXPECT_EQ(g_DsPoolState.eventDataMapId, -1);
    // The handler's map outlives the pose, so the test frees it itself.
    DsMap_Destroy(remade);
}

// Game code run by a pose may drop the very state being posed (a new sprite,
// for one): the state goes once the pose is over, and the pose answers null.
TEST_F(SkeletonInstanceTest, AnEventHandlerMayReleaseTheStateBeingPosed)
{
    Use(testsupport::FullRig());
    // Both the update event and the animation event are tried, so release is covered at both
    // points in the pose.
    for (int32_t number : {SKELETON_EVENT_ANIMATION_UPDATE, SKELETON_EVENT_ANIMATION_EVENT}) {
        SCOPED_TRACE(number);
        // Ownership passes to the raw pointer; from here on only Release frees the state.
        CSkeletonInstance* s = NewState().release();
        s->Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
        int32_t calls = 0;
        FakeWorld::handler = [&](CInstance*, int32_t performed) {
            if (performed != number) return;
            ++calls;
            CSkeletonInstance::Release(s);
            // Still usable until the pose returns.
            EXPECT_EQ(s->GetAnimationName(0), "walk");
        };
        g_SpriteDrawState.instance = FakeInstance();
        // The pose still finishes safely, then answers null because the state was released during
        // it.
        EXPECT_EQ(s->Pose(9, 0, 0, 1, 1, 0, FakeInstance(), nullptr), nullptr);
        EXPECT_EQ(calls, 1);
        g_SpriteDrawState.instance = nullptr;
        FakeWorld::handler = nullptr;
    }
    // Release accepts null, and a state that is not mid-pose can be released directly.
    CSkeletonInstance::Release(nullptr);
    CSkeletonInstance::Release(NewState().release());
}

TEST_F(SkeletonInstanceTest, ACopyTakesTracksSkinMixesAndTheFlag)
{
    Use(testsupport::FullRig());
    auto s = NewState();
    s->SetAnimation("idle");
    s->SetAnimationTrack("walk", 2);
    s->SetSkin("b");
    s->SetMix("idle", "walk", 0.25f);
    // Drawing collision is set here, while the posed position, direction and dirty flag are set
    // below; together they show which fields the copy takes.
    s->drawCollision = true;
    s->Pose(12, 40, 30, 1, 1, 0, nullptr, nullptr);
    s->direction = 1;
    s->dirty = true;

    CSkeletonInstance copy(*s);
    EXPECT_EQ(copy.GetAnimationName(0), "idle");
    EXPECT_EQ(copy.CurrentAnimation()->Name(), "idle");
    EXPECT_EQ(copy.GetAnimationName(1), "");
    EXPECT_EQ(copy.GetAnimationName(2), "walk");
    EXPECT_EQ(copy.GetSkinName(), "b");
    EXPECT_TRUE(copy.drawCollision);
    // The copy keeps lastFrame and the skeleton's position, but starts with no direction seen and
    // a clean state.
    EXPECT_EQ(copy.direction, 0);
    EXPECT_FALSE(copy.dirty);
    EXPECT_EQ(copy.lastFrame, 12.0f);
    EXPECT_EQ(copy.GetSkeleton()->x, 40.0f);
    EXPECT_EQ(copy.GetSkeleton()->y, 30.0f);
    EXPECT_TRUE(copy.SetAnimation("walk")) << "the mix came over";
    // The copy gets its own skeleton, so posing one state cannot move the other.
    EXPECT_NE(copy.GetSkeleton(), s->GetSkeleton());
    EXPECT_EQ(s->GetAnimationName(0), "idle") << "the source is untouched";
}

}  // namespace skeleton_instance_test
}  // namespace
