// Animations applied through the animation state: curves, crossfades, slot
// and deform keys, events and playing backwards, against values worked out by
// hand.
#include "SkelTestUtil.h"

#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
namespace skel_animation_test {

using namespace skeltest;
using testsupport::Key;
using testsupport::TextKey;

// Bone "bone" on the root with one animation per entry: rotate keys given.
datafile::RigRecord RotateRig(std::vector<std::pair<std::string, std::vector<datafile::RigKey>>> animations)
{
    datafile::RigRecord r;
    r.bones = {Bone("root"), Bone("bone", "root")};
    for (auto& [name, keys] : animations) {
        datafile::RigAnimation a;
        a.name = name;
        datafile::RigBoneTimelines t{"bone", {}, {}, {}, {}};
        t.rotate = keys;
        a.bones.push_back(t);
        r.animations.push_back(a);
    }
    return r;
}

// The rotation of bone 1 after setting `name` and moving `time` seconds.
float RotationAt(const skel::SkeletonData& data, const std::string& name, float time, bool loop = false)
{
    skel::Skeleton sk(data);
    skel::MixTable mixes(data);
    skel::Animator state(mixes);
    state.SetAnimation(0, data.FindAnimation(name), loop);
    state.Update(time);
    state.Apply(sk);
    return sk.Bones()[1].rotation;
}

TEST(SkelAnimation, RotateKeysOnLinearSteppedAndBezierCurves)
{
    SKEL_LOAD(rig, RotateRig({{"linear", {Key(0, {0}), Key(1, {90})}},
                               {"stepped", {Key(0, {0}, testsupport::Stepped()), Key(1, {90})}},
                               {"bezier", {Key(0, {0}, testsupport::Bezier(0.25f, 0, 0.75f, 1)), Key(1, {90})}},
                               // x(s) = s: the change is y(s) = s cubed.
                               {"cubic", {Key(0, {0}, testsupport::Bezier(1 / 3.0f, 0, 2 / 3.0f, 0)), Key(1, {90})}},
                               // x(s) = 1 - (1 - s) cubed, flat at the end; y(s) = s cubed.
                               {"steep", {Key(0, {0}, testsupport::Bezier(1, 0, 1, 0)), Key(1, {90})}}}));
    const skel::SkeletonData& d = *rig.data;
    EXPECT_NEAR(RotationAt(d, "linear", 0.5f), 45, kTol);
    EXPECT_NEAR(RotationAt(d, "linear", 0.25f), 22.5f, kTol);
    EXPECT_NEAR(RotationAt(d, "stepped", 0.5f), 0, kTol);
    EXPECT_NEAR(RotationAt(d, "stepped", 0.999f), 0, kTol);
    EXPECT_NEAR(RotationAt(d, "stepped", 1.0f), 90, kTol);
    EXPECT_NEAR(RotationAt(d, "bezier", 0.5f), 45, kTol);
    EXPECT_NEAR(RotationAt(d, "cubic", 0.5f), 11.25f, kTol);
    EXPECT_NEAR(RotationAt(d, "steep", 0.875f), 11.25f, kTol);           // s = 0.5
    EXPECT_NEAR(RotationAt(d, "steep", 0.992f), 0.512f * 90, 1e-3f);     // s = 0.8
    // Past the end a non-looping animation holds its last key; looping wraps.
    EXPECT_NEAR(RotationAt(d, "linear", 3.0f), 90, kTol);
    EXPECT_NEAR(RotationAt(d, "linear", 1.25f, true), 22.5f, kTol);
    EXPECT_FLOAT_EQ(d.FindAnimation("linear")->Duration(), 1);
}

// A curve sampled at load answers as the curve solved at every share: gentle
// curves read between samples, steep ends and overshoots solved.
TEST(SkelAnimation, TabulatedBezierCurvesAnswerAsTheSolve)
{
    const float controls[][4] = {{0.3f, 0.1f, 0.7f, 0.9f}, {0.25f, 0, 0.75f, 1}, {1, 0, 1, 0},      {0, 1, 0, 1},
                                 {0.1f, 0.9f, 0.2f, -0.5f}, {0.9f, 0.1f, 0.1f, 0.9f}, {0.5f, 2, 0.5f, -1}};
    for (const auto& c : controls) {
        skel::Curve solved;
        solved.kind = skel::Curve::Bezier;
        solved.cx1 = c[0];
        solved.cy1 = c[1];
        solved.cx2 = c[2];
        solved.cy2 = c[3];
        skel::Curve table = solved;
        table.Tabulate();
        // The exact answer, halving in double precision to the last bit.
        auto exact = [&](double f) {
            const double cx = 3.0 * c[0], bx = 3.0 * (double(c[2]) - c[0]) - cx, ax = 1 - cx - bx;
            const double cy = 3.0 * c[1], by = 3.0 * (double(c[3]) - c[1]) - cy, ay = 1 - cy - by;
            double lo = 0, hi = 1;
            for (int i = 0; i < 60; ++i) {
                const double mid = (lo + hi) / 2;
                (((ax * mid + bx) * mid + cx) * mid < f ? lo : hi) = mid;
            }
            const double s = (lo + hi) / 2;
            return ((ay * s + by) * s + cy) * s;
        };
        for (int k = 0; k <= 1000; ++k) {
            const float f = float(k) / 1000.0f;
            // Where the time curve is steep the solve's tolerance allows
            // more: the table may err as much as the solve, never more.
            const double allowed = std::max(3e-7, std::fabs(solved.Apply(f) - exact(f)) + 3e-7);
            EXPECT_NEAR(table.Apply(f), exact(f), allowed) << c[0] << " " << c[1] << " " << c[2] << " " << c[3]
                                                            << " at " << f;
        }
    }
}

// One animation alone on a track poses its bone timelines in one pass over
// their keys laid side by side; the pose must be the one Prepare and Apply of
// each timeline give, to the bit: from the set-up pose and from the pose so
// far, before the first key, between keys, on a key, at a repeated key time
// and past the last, on every curve kind. Timelines keyed at the same times
// (on other bones, of other types) and beziers sharing some of their control
// points must still read their own keys and curves.
TEST(SkelAnimation, TheOneEntryPassPosesAsEachTimelineAlone)
{
    datafile::RigRecord r;
    r.bones = {Bone("root"), Bone("a", "root"), Bone("b", "a"), Bone("c", "b")};
    r.bones[1].rotation = 17.25f;
    r.bones[1].scaleX = 1.5f;
    r.bones[2].x = 3.1f;
    r.bones[2].shearY = -4.0f;
    const datafile::RigCurve bezier = testsupport::Bezier(0.3f, 0.1f, 0.7f, 0.9f);
    const datafile::RigCurve stepped = testsupport::Stepped();
    datafile::RigAnimation walk;
    walk.name = "walk";
    datafile::RigBoneTimelines a{"a", {}, {}, {}, {}};
    a.rotate = {Key(0.1f, {10}, bezier), Key(0.4f, {-35.5f}), Key(0.4f, {12}, stepped), Key(0.9f, {80}, bezier),
                Key(1.3f, {5})};
    a.scale = {Key(0.2f, {1.25f, 0.5f}, bezier), Key(0.8f, {-1, 2})};
    datafile::RigBoneTimelines b{"b", {}, {}, {}, {}};
    b.translate = {Key(0, {1, 2}), Key(0.5f, {-7.5f, 3.25f}, bezier), Key(1, {4, 4})};
    b.shear = {Key(0.3f, {5, -5}, stepped), Key(0.6f, {15, 2.5f})};
    // The same first control point, the others not.
    const datafile::RigCurve steep = testsupport::Bezier(0.3f, 0.8f, 0.4f, 0.95f);
    datafile::RigBoneTimelines c{"c", {}, {}, {}, {}};
    c.rotate = {Key(0, {3}, steep), Key(0.5f, {40}, bezier), Key(1, {-8})};
    c.translate = {Key(0.2f, {-2, 6}, steep), Key(0.8f, {9, -1})};
    c.shear = {Key(0.1f, {1, 1}, steep), Key(0.4f, {2, 3}, bezier), Key(0.4f, {-6, 0}), Key(0.9f, {7, 7}, steep),
               Key(1.3f, {0, 2})};
    c.scale = {Key(0.1f, {2, 2}, bezier), Key(0.4f, {0.5f, 1}), Key(0.45f, {1, 3}, steep), Key(0.9f, {1, 1}),
               Key(1.3f, {3, 0.25f})};
    walk.bones = {a, b, c};
    r.animations.push_back(walk);
    SKEL_LOAD(rig, r);
    const skel::SkeletonData& d = *rig.data;
    const skel::Animation& animation = *d.FindAnimation("walk");
    ASSERT_TRUE(animation.Independent());

    auto locals = [](const skel::Skeleton& sk) {
        std::vector<float> out;
        for (const skel::Bone& bone : sk.Bones())
            out.insert(out.end(), {bone.x, bone.y, bone.rotation, bone.scaleX, bone.scaleY, bone.shearX, bone.shearY});
        return out;
    };
    for (const bool fromSetup : {true, false})
        for (const float time : {0.0f, 0.05f, 0.1f, 0.25f, 0.4f, 0.55f, 0.6f, 0.77f, 0.9f, 1.0f, 1.1f, 1.3f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "time " << time << (fromSetup ? " from the set-up" : " on the pose"));
            skel::Skeleton one(d), each(d);
            for (skel::Skeleton* sk : {&one, &each})
                for (skel::Bone& bone : sk->Bones()) {
                    bone.x += 0.5f;
                    bone.rotation -= 2.0f;
                    bone.scaleY *= 0.75f;
                }
            animation.ApplyBoneTimelines(one, time, fromSetup);
            for (const auto& timeline : animation.Timelines()) {
                timeline->Prepare(each, fromSetup);
                timeline->Apply(each, time, 1);
            }
            const std::vector<float> got = locals(one), want = locals(each);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0) << i << ": " << got[i] << " against " << want[i];
        }
}

TEST(SkelAnimation, KeysAddToTheSetupPose)
{
    datafile::RigRecord r = RotateRig({});
    r.bones[1].rotation = 10;
    r.bones[1].x = 5;
    r.bones[1].scaleX = 2;
    datafile::RigAnimation a;
    a.name = "a";
    datafile::RigBoneTimelines t{"bone", {}, {}, {}, {}};
    t.rotate = {Key(0, {20})};
    t.translate = {Key(0, {1, 2})};
    t.scale = {Key(0, {3, 0.5f})};
    t.shear = {Key(0, {4, 6})};
    a.bones.push_back(t);
    r.animations.push_back(a);
    SKEL_LOAD(rig, r);
    skel::Skeleton sk(*rig.data);
    skel::MixTable mixes(*rig.data);
    skel::Animator state(mixes);
    state.SetAnimation(0, rig.data->FindAnimation("a"), true);
    state.Apply(sk);
    const skel::Bone& b = sk.Bones()[1];
    EXPECT_FLOAT_EQ(b.rotation, 30);
    EXPECT_FLOAT_EQ(b.x, 6);
    EXPECT_FLOAT_EQ(b.y, 2);
    EXPECT_FLOAT_EQ(b.scaleX, 6);
    EXPECT_FLOAT_EQ(b.scaleY, 0.5f);
    EXPECT_FLOAT_EQ(b.shearX, 4);
    EXPECT_FLOAT_EQ(b.shearY, 6);
}

TEST(SkelAnimation, MixCrossfadesOverItsDurationAndNoMixSwitchesAtOnce)
{
    SKEL_LOAD(rig, RotateRig({{"A", {Key(0, {0})}}, {"B", {Key(0, {90})}}}));
    const skel::Animation* A = rig.data->FindAnimation("A");
    const skel::Animation* B = rig.data->FindAnimation("B");
    skel::Skeleton sk(*rig.data);
    skel::MixTable mixes(*rig.data);
    mixes.SetMix(A, B, 0.2f);
    skel::Animator state(mixes);
    state.SetAnimation(0, A, true);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 0, kTol);
    skel::Playback* entry = state.SetAnimation(0, B, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->mixDuration, 0.2f);
    state.Update(0.1f);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 45, kTol);
    state.Update(0.1f);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 90, kTol);
    EXPECT_EQ(entry->mixingFrom, nullptr);  // the faded entry is gone
    state.Update(0.5f);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 90, kTol);

    // Back to A: no mix defined for that pair.
    entry = state.SetAnimation(0, A, true);
    EXPECT_EQ(entry->mixDuration, 0);
    EXPECT_EQ(entry->mixingFrom, nullptr);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 0, kTol);

    // By name, unknown names ignored; a later duration replaces the first.
    mixes.SetMixByName("B", "A", 0.5f);
    mixes.SetMixByName("B", "nope", 1);
    mixes.SetMixByName("B", "A", 0.4f);
    ASSERT_EQ(mixes.Mixes().size(), 2u);
    EXPECT_FLOAT_EQ(mixes.GetMix(B, A), 0.4f);
    EXPECT_FLOAT_EQ(mixes.GetMix(A, A), 0);
}

TEST(SkelAnimation, ChainedCrossfadesWeighAllEntries)
{
    SKEL_LOAD(rig, RotateRig({{"A", {Key(0, {0})}}, {"B", {Key(0, {90})}}, {"C", {Key(0, {180})}}}));
    const skel::SkeletonData& d = *rig.data;
    skel::Skeleton sk(d);
    skel::MixTable mixes(d);
    mixes.SetMixByName("A", "B", 1);
    mixes.SetMixByName("B", "C", 1);
    skel::Animator state(mixes);
    state.SetAnimation(0, d.FindAnimation("A"), true);
    state.Update(0.5f);
    state.SetAnimation(0, d.FindAnimation("B"), true);
    state.Update(0.5f);  // B at weight 0.5 over A
    state.SetAnimation(0, d.FindAnimation("C"), true);
    state.Update(0.5f);  // C half in; B's own fade over A now complete
    state.Apply(sk);
    // C takes 0.5; B the other 0.5 (its mix share 1); A nothing.
    EXPECT_NEAR(sk.Bones()[1].rotation, 0.5f * 180 + 0.5f * 90, kTol);
}

TEST(SkelAnimation, HigherTracksLayerOverLowerOnes)
{
    SKEL_LOAD(rig, RotateRig({{"A", {Key(0, {10})}}, {"B", {Key(0, {90})}}}));
    const skel::SkeletonData& d = *rig.data;
    skel::Skeleton sk(d);
    skel::MixTable mixes(d);
    mixes.SetMixByName("B", "B", 1);
    skel::Animator state(mixes);
    state.SetAnimation(0, d.FindAnimation("A"), true);
    state.SetAnimation(1, d.FindAnimation("B"), true);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 90, kTol);
    // B set again on track 1 fading from itself: still 90 throughout.
    state.SetAnimation(1, d.FindAnimation("B"), true);
    state.Update(0.5f);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 90, kTol);
    state.ClearTrack(1);
    state.Apply(sk);
    EXPECT_NEAR(sk.Bones()[1].rotation, 10, kTol);
    EXPECT_EQ(state.TrackCount(), 2u);
    EXPECT_EQ(state.GetCurrent(1), nullptr);
    // Track indices outside the range set nothing and clear nothing.
    EXPECT_EQ(state.SetAnimation(-1, d.FindAnimation("A"), true), nullptr);
    EXPECT_EQ(state.SetAnimation(skel::Animator::kMaxTracks, d.FindAnimation("A"), true), nullptr);
    EXPECT_EQ(state.SetAnimation(0, nullptr, true), nullptr);
    state.ClearTrack(-1);
    state.ClearTrack(99);
    EXPECT_NE(state.GetCurrent(0), nullptr);
}

TEST(SkelAnimation, DrawOrderColourTwoColourAndDeformKeys)
{
    SKEL_LOAD(rig, testsupport::FullRig());
    const skel::SkeletonData& d = *rig.data;
    skel::Skeleton sk(d);
    skel::MixTable mixes(d);
    skel::Animator state(mixes);
    state.SetAnimation(0, d.FindAnimation("walk"), false);
    state.Update(0.5f);
    state.Apply(sk);
    // Draw order from 0.5 s: mask, hitbox, skin, arm, body.
    ASSERT_EQ(sk.DrawOrder().size(), 5u);
    EXPECT_EQ(sk.DrawOrder()[0]->Data().name, "mask");
    EXPECT_EQ(sk.DrawOrder()[4]->Data().name, "body");
    // body: white to transparent black, halfway.
    const skel::Slot& body = sk.Slots()[0];
    EXPECT_NEAR(body.color.r, 0.5f, kTol);
    EXPECT_NEAR(body.color.a, 0.5f, kTol);
    // skin: light white to 0x80 grey, dark black to red, halfway.
    const skel::Slot& skin = sk.Slots()[2];
    EXPECT_NEAR(skin.color.g, (1 + 128 / 255.0f) / 2, kTol);
    EXPECT_NEAR(skin.dark.r, 0.5f, kTol);
    EXPECT_NEAR(skin.dark.g, 0, kTol);
    // arm: shown until 0.5 s, then nothing.
    EXPECT_EQ(sk.Slots()[1].GetAttachment(), nullptr);
    // Deform: influence 1 (floats 2, 3) moves by half of (3, 4).
    ASSERT_EQ(skin.deform.size(), 8u);
    EXPECT_NEAR(skin.deform[2], 1.5f, kTol);
    EXPECT_NEAR(skin.deform[3], 2, kTol);
    EXPECT_EQ(skin.deform[0], 0);
    EXPECT_EQ(skin.deform[4], 0);

    // The deform moves the mesh's world vertices: vertex 1 is half on hip
    // (10, 0) + offset, half on arm at its origin.
    sk.UpdateWorldTransform();
    auto* mesh = static_cast<skel::MeshAttachment*>(skin.GetAttachment());
    float moved[6], still[6];
    mesh->ComputeWorldVertices(skin, 0, 6, moved, 0, 2);
    sk.Slots()[2].deform.clear();
    mesh->ComputeWorldVertices(skin, 0, 6, still, 0, 2);
    const skel::Bone& hip = *sk.FindBone("hip");
    EXPECT_NEAR(moved[2] - still[2], 0.5f * (hip.a * 1.5f + hip.b * 2), kTol);
    EXPECT_NEAR(moved[3] - still[3], 0.5f * (hip.c * 1.5f + hip.d * 2), kTol);
    EXPECT_EQ(moved[0], still[0]);

    // Before 0.5 s the set-up order and the arm come back.
    skel::Animator early(mixes);
    early.SetAnimation(0, d.FindAnimation("walk"), false);
    early.Update(0.25f);
    early.Apply(sk);
    EXPECT_EQ(sk.DrawOrder()[0]->Data().name, "body");
    ASSERT_NE(sk.Slots()[1].GetAttachment(), nullptr);
    EXPECT_EQ(sk.Slots()[1].GetAttachment()->Name(), "arm");
}

struct Heard {
    skel::EventType type;
    float trackTime;
    std::string name;
    int32_t i;
    float f;
    std::string s;
};

void Record(skel::Animator& state, skel::EventType type, skel::Playback* entry, const skel::Event* event)
{
    auto* heard = static_cast<std::vector<Heard>*>(state.userData);
    Heard h{type, entry->trackTime, "", 0, 0, ""};
    if (event) {
        h.name = event->data->name;
        h.i = event->intValue;
        h.f = event->floatValue;
        h.s = event->stringValue;
    }
    heard->push_back(h);
}

std::vector<Heard> Only(const std::vector<Heard>& all, skel::EventType type)
{
    std::vector<Heard> out;
    for (const Heard& h : all)
        if (h.type == type) out.push_back(h);
    return out;
}

TEST(SkelAnimation, EventsFireOncePerPassInOrderWithTheirValues)
{
    // A 1 s loop with "step" at 0.25 s (int 7 given, float and string from the
    // definition), stepped through in 0.1 s for 3 s.
    datafile::RigRecord r = RotateRig({{"loop", {Key(0, {0}), Key(1, {90})}}});
    r.events.push_back({"step", 1, 0.5f, "left"});
    datafile::RigKey step = TextKey(0.25f, "step");
    step.intValue = 7;
    r.animations[0].events = {step};
    SKEL_LOAD(rig, r);
    skel::Skeleton sk(*rig.data);
    skel::MixTable mixes(*rig.data);
    skel::Animator state(mixes);
    std::vector<Heard> heard;
    state.userData = &heard;
    state.listener = Record;
    state.SetAnimation(0, rig.data->FindAnimation("loop"), true);
    for (int i = 0; i < 30; ++i) {
        state.Update(0.1f);
        state.Apply(sk);
    }
    std::vector<Heard> events = Only(heard, skel::EventType::Event);
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(events[i].trackTime, 0.3f + static_cast<float>(i), 1e-3f);
        EXPECT_EQ(events[i].name, "step");
        EXPECT_EQ(events[i].i, 7);
        EXPECT_FLOAT_EQ(events[i].f, 0.5f);
        EXPECT_EQ(events[i].s, "left");
    }
    EXPECT_EQ(Only(heard, skel::EventType::Started).size(), 1u);
    EXPECT_GE(Only(heard, skel::EventType::Finished).size(), 2u);

    // Backwards: nothing fires.
    heard.clear();
    state.Update(-0.9f);
    state.Apply(sk);
    EXPECT_TRUE(Only(heard, skel::EventType::Event).empty());
    // One step over many loops fires its last two loops' keys only (101.25
    // and 102.25 of 2.1 .. 102.3).
    state.Update(100.2f);
    state.Apply(sk);
    EXPECT_EQ(Only(heard, skel::EventType::Event).size(), 2u);
    // At times where adding 1 changes nothing, a step still ends.
    heard.clear();
    state.Update(1e30f);
    state.Apply(sk);
    state.Update(1e23f);
    state.Apply(sk);
    EXPECT_LE(Only(heard, skel::EventType::Event).size(), 4u);
}

TEST(SkelAnimation, NegativeDeltasGiveTheForwardPose)
{
    SKEL_LOAD(rig, testsupport::FullRig());
    const skel::SkeletonData& d = *rig.data;
    skel::MixTable mixes(d);
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        skel::Skeleton back(d), fwd(d);
        skel::Animator backState(mixes), fwdState(mixes);
        backState.SetAnimation(0, d.FindAnimation("walk"), loop);
        fwdState.SetAnimation(0, d.FindAnimation("walk"), loop);
        backState.Update(0.9f);
        backState.Apply(back);
        backState.Update(-0.6f);
        backState.Apply(back);
        fwdState.Update(0.3f);
        fwdState.Apply(fwd);
        back.UpdateWorldTransform();
        fwd.UpdateWorldTransform();
        for (size_t i = 0; i < back.Bones().size(); ++i) {
            EXPECT_NEAR(back.Bones()[i].worldX, fwd.Bones()[i].worldX, kTol) << i;
            EXPECT_NEAR(back.Bones()[i].worldY, fwd.Bones()[i].worldY, kTol) << i;
            EXPECT_NEAR(back.Bones()[i].a, fwd.Bones()[i].a, kTol) << i;
            EXPECT_NEAR(back.Bones()[i].d, fwd.Bones()[i].d, kTol) << i;
        }
        for (size_t i = 0; i < back.Slots().size(); ++i) {
            EXPECT_NEAR(back.Slots()[i].color.a, fwd.Slots()[i].color.a, kTol) << i;
            EXPECT_EQ(back.Slots()[i].GetAttachment(), fwd.Slots()[i].GetAttachment()) << i;
            EXPECT_EQ(back.DrawOrder()[i], &back.Slots()[static_cast<size_t>(fwd.DrawOrder()[i]->Data().index)]);
        }
    }
    // Looping backwards past the start wraps to the loop's end.
    skel::Skeleton wrapped(d);
    skel::Animator s(mixes);
    s.SetAnimation(0, d.FindAnimation("walk"), true);
    s.Update(-0.2f);
    s.Apply(wrapped);
    EXPECT_NEAR(s.GetCurrent(0)->AnimationTime(), 0.8f, kTol);
}

// A listener that replaces the animation from inside an event notification.
void Replace(skel::Animator& state, skel::EventType type, skel::Playback* entry, const skel::Event*)
{
    auto* data = static_cast<const skel::SkeletonData*>(state.userData);
    if (type == skel::EventType::Event) {
        state.SetAnimation(entry->trackIndex, data->FindAnimation("idle"), true);
        state.ClearTrack(3);
    }
}

TEST(SkelAnimation, ListenerMaySetTracksWhileEventsAreDelivered)
{
    SKEL_LOAD(rig, testsupport::FullRig());
    skel::Skeleton sk(*rig.data);
    skel::MixTable mixes(*rig.data);
    skel::Animator state(mixes);
    state.userData = rig.data.get();
    state.listener = Replace;
    state.SetAnimation(0, rig.data->FindAnimation("walk"), true);
    state.SetAnimation(3, rig.data->FindAnimation("walk"), true);
    state.Update(0.6f);  // both walk entries fire "step" and "shout"
    state.Apply(sk);
    ASSERT_NE(state.GetCurrent(0), nullptr);
    EXPECT_EQ(state.GetCurrent(0)->animation->Name(), "idle");
    EXPECT_EQ(state.GetCurrent(3), nullptr);
    state.Update(0.1f);
    state.Apply(sk);
    // Non-finite time leaves the tracks as they are.
    float before = state.GetCurrent(0)->trackTime;
    state.Update(std::nanf(""));
    state.Update(INFINITY);
    EXPECT_EQ(state.GetCurrent(0)->trackTime, before);
}

TEST(SkelAnimation, EventTimelineListsKeysForFrameQueries)
{
    SKEL_LOAD(rig, testsupport::FullRig());
    const skel::Animation* walk = rig.data->FindAnimation("walk");
    ASSERT_NE(walk->Events(), nullptr);
    const std::vector<skel::Event>& events = walk->Events()->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data->name, "step");
    EXPECT_FLOAT_EQ(events[0].time, 0.25f);
    EXPECT_EQ(events[1].stringValue, "hey");
    EXPECT_EQ(events[1].intValue, 0);
    EXPECT_EQ(rig.data->FindAnimation("idle")->Events(), nullptr);
    EXPECT_FLOAT_EQ(rig.data->FindAnimation("idle")->Duration(), 2);
}

}  // namespace skel_animation_test
}  // namespace
