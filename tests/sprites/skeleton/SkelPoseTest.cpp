// World transforms of posed skeletons, region and mesh world vertices and
// skins, against positions worked out by hand.
#include "SkelTestUtil.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {
namespace skel_pose_test {

using namespace skeltest;

// Root turned 90 degrees with a child at x 10.
datafile::RigRecord TurnedRoot()
{
    datafile::RigRecord r;
    datafile::RigBone root = Bone("root");
    root.rotation = 90;
    r.bones = {root, Bone("child", "root")};
    r.bones[1].x = 10;
    return r;
}

TEST(SkelPose, ChildFollowsTurnedRootAndYDownMirrorsWorldY)
{
    SKEL_LOAD(rig, TurnedRoot());
    skel::Skeleton sk(*rig.data);
    {
        YDown off(false);
        sk.UpdateWorldTransform();
        EXPECT_NEAR(sk.Bones()[1].worldX, 0, kTol);
        EXPECT_NEAR(sk.Bones()[1].worldY, 10, kTol);
    }
    {
        YDown on(true);
        sk.UpdateWorldTransform();
        EXPECT_NEAR(sk.Bones()[1].worldX, 0, kTol);
        EXPECT_NEAR(sk.Bones()[1].worldY, -10, kTol);
    }
    // The skeleton's position and scale signs place the whole rig.
    YDown off(false);
    sk.x = 100;
    sk.y = 50;
    sk.scaleY = -1;
    sk.UpdateWorldTransform();
    EXPECT_NEAR(sk.Bones()[1].worldX, 100, kTol);
    EXPECT_NEAR(sk.Bones()[1].worldY, 40, kTol);
}

struct InheritCase {
    const char* inherit;
    int number;  // as the data reports it
    float parentScaleX;
    float a, b, c, d;  // the child's world axes
};

// Parent turned 30 degrees at scale (sx, 2); child at x 5, no rotation of
// its own.
TEST(SkelPose, InheritModesDropWhatTheChildDoesNotTake)
{
    const float c30 = 0.8660254f, s30 = 0.5f;
    const InheritCase cases[] = {
        {"all", 0, 2, 2 * c30, -2 * s30, 2 * s30, 2 * c30},
        {"noRotationOrScale", 1, 2, 1, 0, 0, 1},
        {"noRotation", 2, 2, 2, 0, 0, 2},
        {"noScale", 3, 2, c30, -s30, s30, c30},
        {"noScaleOrMirror", 4, 2, c30, -s30, s30, c30},
        // A mirrored parent (x scale -2): noScale keeps the mirror, without
        // mirroring the child is only turned with the parent's x axis.
        {"noScale", 3, -2, -c30, -s30, -s30, c30},
        {"noScaleOrMirror", 4, -2, -c30, s30, -s30, -c30},
    };
    YDown off(false);
    for (const InheritCase& k : cases) {
        SCOPED_TRACE(std::string(k.inherit) + " parent x scale " + std::to_string(k.parentScaleX));
        datafile::RigRecord r;
        datafile::RigBone parent = Bone("root");
        parent.rotation = 30;
        parent.scaleX = k.parentScaleX;
        parent.scaleY = 2;
        datafile::RigBone child = Bone("child", "root");
        child.x = 5;
        child.inherit = k.inherit;
        r.bones = {parent, child};
        SKEL_LOAD(rig, r);
        skel::Skeleton sk(*rig.data);
        sk.UpdateWorldTransform();
        const skel::Bone& b = sk.Bones()[1];
        EXPECT_NEAR(b.a, k.a, kTol);
        EXPECT_NEAR(b.b, k.b, kTol);
        EXPECT_NEAR(b.c, k.c, kTol);
        EXPECT_NEAR(b.d, k.d, kTol);
        // The position always follows the parent: 5 along its x axis.
        EXPECT_NEAR(b.worldX, 5 * k.parentScaleX * c30, kTol);
        EXPECT_NEAR(b.worldY, 5 * k.parentScaleX * s30, kTol);
        EXPECT_EQ(static_cast<int>(rig.data->Bones()[1]->inherit), k.number);
    }
}

TEST(SkelPose, ShearAndWorldQueries)
{
    // x axis (2, 0); y axis at 90 + 45 degrees, length root 2: (-1, 1).
    datafile::RigRecord r;
    datafile::RigBone root = Bone("root");
    root.x = 3;
    root.y = 4;
    root.scaleX = 2;
    root.scaleY = 1.41421356f;
    root.shearY = 45;
    r.bones = {root};
    SKEL_LOAD(rig, r);
    YDown off(false);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    const skel::Bone& b = sk.Bones()[0];
    EXPECT_NEAR(b.a, 2, kTol);
    EXPECT_NEAR(b.c, 0, kTol);
    EXPECT_NEAR(b.b, -1, kTol);
    EXPECT_NEAR(b.d, 1, kTol);
    EXPECT_NEAR(b.WorldRotationX(), 0, kTol);
    EXPECT_NEAR(b.WorldRotationY(), 135, kTol);
    EXPECT_NEAR(b.WorldScaleX(), 2, kTol);
    EXPECT_NEAR(b.WorldScaleY(), 1.41421356f, kTol);
    float wx, wy, lx, ly;
    b.LocalToWorld(1, 1, wx, wy);
    EXPECT_NEAR(wx, 4, kTol);
    EXPECT_NEAR(wy, 5, kTol);
    b.WorldToLocal(wx, wy, lx, ly);
    EXPECT_NEAR(lx, 1, kTol);
    EXPECT_NEAR(ly, 1, kTol);
    EXPECT_FLOAT_EQ(b.appliedShearY, 45);
    // A flat transform has no inverse: local (0, 0) rather than a division by 0.
    sk.Bones()[0].scaleX = 0;
    sk.UpdateWorldTransform();
    sk.Bones()[0].WorldToLocal(7, 7, lx, ly);
    EXPECT_EQ(lx, 0);
    EXPECT_EQ(ly, 0);
}

// One bone, whose world transform the axes tests write directly.
datafile::RigRecord LoneRoot()
{
    datafile::RigRecord r;
    r.bones = {Bone("root")};
    return r;
}

// The angles of the world axes against the angle worked out in long double:
// over turns, scales, shears and magnitudes they are never further from it,
// in units in the last place of the float, than the single-precision library
// call scaled by a float constant; both zero, infinities and missing numbers
// answer exactly as that call does.
TEST(SkelPose, WorldAnglesAreAsCloseToTheTrueAngleAsTheFloatLibraryCall)
{
    SKEL_LOAD(rig, LoneRoot());
    skel::Skeleton sk(*rig.data);
    skel::Bone& bone = sk.Bones()[0];
    const float libraryDegrees = 180.0f / 3.14159265358979323846f;
    auto library = [&](float y, float x) { return std::atan2(y, x) * libraryDegrees; };
    const long double trueDegrees = 180.0L / 3.141592653589793238462643383279502884L;
    // |v - truth| in units in the last place of the float nearest the truth.
    auto ulps = [](float v, long double truth) {
        const float near = std::fabs(static_cast<float>(truth));
        const long double ulp = std::max<long double>(std::nextafter(near, INFINITY) - near, 1e-45L);
        return static_cast<double>(std::fabs(static_cast<long double>(v) - truth) / ulp);
    };
    double worst = 0, worstLibrary = 0;
    int64_t cases = 0;
    auto check = [&](double a, double b, double c, double d) {
        bone.a = static_cast<float>(a);
        bone.b = static_cast<float>(b);
        bone.c = static_cast<float>(c);
        bone.d = static_cast<float>(d);
        const long double x = atan2l(bone.c, bone.a) * trueDegrees, y = atan2l(bone.d, bone.b) * trueDegrees;
        worst = std::max({worst, ulps(bone.WorldRotationX(), x), ulps(bone.WorldRotationY(), y)});
        worstLibrary = std::max({worstLibrary, ulps(library(bone.c, bone.a), x), ulps(library(bone.d, bone.b), y)});
        cases += 2;
    };
    const double degRad = 3.141592653589793 / 180.0;
    for (double turn = -360.0; turn <= 360.0; turn += 0.37)
        for (double scaleX : {0.013, 0.5, 1.0, 3.7, -2.0, 1e-20, 1e20})
            for (double shear : {-75.0, -10.0, 0.0, 0.25, 33.0, 89.0}) {
                const double scaleY = scaleX * 0.61 + 0.2;
                const double rx = turn * degRad, ry = (turn + 90.0 + shear) * degRad;
                check(std::cos(rx) * scaleX, std::cos(ry) * scaleY, std::sin(rx) * scaleX, std::sin(ry) * scaleY);
            }
    // Axes of very different lengths and tiny angles.
    for (int e = -40; e <= 40; ++e)
        for (double m : {1.0, -1.0, 1.7, -0.3})
            check(1.0, m * std::ldexp(1.0, e), m * std::ldexp(1.0, e), -1.0);
    SCOPED_TRACE(std::to_string(cases) + " angles");
    EXPECT_LE(worst, worstLibrary);
    EXPECT_LT(worst, 0.6);         // rounded once from a value within 5e-10 of the truth
    EXPECT_GT(worstLibrary, 1.0);  // the sweep does reach where the library call loses bits

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[][2] = {{0.0f, 0.0f},  {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}, {inf, 1.0f}, {1.0f, inf},
                                 {-1.0f, -inf}, {inf, inf},    {-inf, -inf},  {1.0f, -inf},   {nan, 1.0f}, {1.0f, nan}};
    for (const auto& yx : specials) {
        bone.c = yx[0];
        bone.a = yx[1];
        const float got = bone.WorldRotationX(), want = library(yx[0], yx[1]);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << yx[0] << ", " << yx[1];
        } else {
            EXPECT_EQ(got, want) << yx[0] << ", " << yx[1];
            EXPECT_EQ(std::signbit(got), std::signbit(want)) << yx[0] << ", " << yx[1];
        }
    }
}

// The lengths of the world axes are the floats nearest their true lengths,
// also for axes so long or so short that their squares leave the range of a
// float; infinities and missing numbers carry through.
TEST(SkelPose, WorldLengthsAreTheNearestFloatsToTheTrueLengths)
{
    SKEL_LOAD(rig, LoneRoot());
    skel::Skeleton sk(*rig.data);
    skel::Bone& bone = sk.Bones()[0];
    auto nearest = [](float x, float y) {
        const long double lx = x, ly = y;
        return static_cast<float>(std::sqrt(lx * lx + ly * ly));
    };
    bool squaresLeaveTheRange = false;
    for (float m : {1e-30f, 2e-20f, 3e-3f, 1.0f, 7.5f, 1e19f, 3e30f})
        for (const auto& dir : {std::array<float, 2>{3, 4}, {1, 1}, {-0.6f, 0.8f}, {1e-3f, -1}, {0, 1}, {-1, 0}}) {
            bone.a = m * dir[0];
            bone.c = m * dir[1];
            bone.b = -0.7f * bone.c;
            bone.d = 0.7f * bone.a;
            SCOPED_TRACE(std::to_string(m) + " along " + std::to_string(dir[0]) + ", " + std::to_string(dir[1]));
            EXPECT_EQ(bone.WorldScaleX(), nearest(bone.a, bone.c));
            EXPECT_EQ(bone.WorldScaleY(), nearest(bone.b, bone.d));
            const float floatSquares = std::sqrt(bone.a * bone.a + bone.c * bone.c);
            squaresLeaveTheRange |= floatSquares == 0 || std::isinf(floatSquares);
        }
    EXPECT_TRUE(squaresLeaveTheRange) << "the table reaches where squares of floats overflow or vanish";

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float a, c;
        float length;
    } specials[] = {{inf, 1, inf}, {1, -inf, inf}, {-inf, inf, inf}, {0, 0, 0}, {-0.0f, 0, 0}};
    for (const auto& s : specials) {
        bone.a = s.a;
        bone.c = s.c;
        EXPECT_EQ(bone.WorldScaleX(), s.length) << s.a << ", " << s.c;
    }
    bone.a = nan;
    EXPECT_TRUE(std::isnan(bone.WorldScaleX()));
}

// The world axes, read once and then again after each kind of change of the
// world transform, are bit for bit those of a bone that never had them read:
// every change is seen, whichever of a, b, c and d it touches (down to the
// sign of a zero, which turns an angle of 180 into -180).
TEST(SkelPose, WorldAxesFollowEveryChangeOfTheWorldTransform)
{
    datafile::RigRecord r;
    datafile::RigBone root = Bone("root");
    root.rotation = 20;
    datafile::RigBone child = Bone("child", "root");
    child.x = 10;
    child.rotation = 15;
    r.bones = {root, child};
    SKEL_LOAD(rig, r);
    YDown off(false);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    using Bits = std::array<uint32_t, 4>;
    auto bitsOf = [](const skel::Bone::Axes& axes) {
        return Bits{std::bit_cast<uint32_t>(axes.rotationX), std::bit_cast<uint32_t>(axes.rotationY),
                    std::bit_cast<uint32_t>(axes.scaleX), std::bit_cast<uint32_t>(axes.scaleY)};
    };
    // The axes of the same transform in a skeleton whose bone never had them read.
    auto unread = [&](const skel::Bone& bone) {
        skel::Skeleton other(*rig.data);
        skel::Bone& b = other.Bones()[size_t(bone.Data().index)];
        b.a = bone.a;
        b.b = bone.b;
        b.c = bone.c;
        b.d = bone.d;
        return bitsOf(b.WorldAxes());
    };
    struct Change {
        const char* what;
        void (*change)(skel::Skeleton& sk);
    };
    const Change changes[] = {
        {"the root turned, the pose updated",
         [](skel::Skeleton& k) {
             k.Bones()[0].rotation = 75;
             k.UpdateWorldTransform();
         }},
        {"the child's y axis sheared (b and d only)",
         [](skel::Skeleton& k) {
             k.Bones()[1].shearY = 30;
             k.UpdateWorldTransform();
         }},
        {"the skeleton flipped in x",
         [](skel::Skeleton& k) {
             k.scaleX = -1;
             k.UpdateWorldTransform();
         }},
        {"world y down",
         [](skel::Skeleton& k) {
             YDown on(true);
             k.UpdateWorldTransform();
         }},
        {"one bone updated alone",
         [](skel::Skeleton& k) {
             k.Bones()[1].scaleX = 3;
             k.Bones()[1].UpdateWorldTransform();
         }},
        {"back to the set-up pose",
         [](skel::Skeleton& k) {
             k.SetToSetupPose();
             k.UpdateWorldTransform();
         }},
        {"a written", [](skel::Skeleton& k) { k.Bones()[1].a = -0.25f; }},
        {"b written", [](skel::Skeleton& k) { k.Bones()[1].b = 4.0f; }},
        {"c written", [](skel::Skeleton& k) { k.Bones()[1].c = 0.0f; }},
        {"c from 0 to -0", [](skel::Skeleton& k) { k.Bones()[1].c = -0.0f; }},
        {"d written", [](skel::Skeleton& k) { k.Bones()[1].d = -1e-30f; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const Bits before[2] = {bitsOf(sk.Bones()[0].WorldAxes()), bitsOf(sk.Bones()[1].WorldAxes())};
        c.change(sk);
        bool changed = false;
        for (size_t i = 0; i < 2; ++i) {
            const Bits now = bitsOf(sk.Bones()[i].WorldAxes());
            EXPECT_EQ(now, unread(sk.Bones()[i])) << "bone " << i;
            changed = changed || now != before[i];
        }
        EXPECT_TRUE(changed) << "the change moves an axis";
    }
}

// A bone at (100, 50) turned 90 degrees shows a 20 x 10 region at its origin.
datafile::RigRecord RegionOnTurnedBone()
{
    datafile::RigRecord r;
    datafile::RigBone root = Bone("root");
    root.x = 100;
    root.y = 50;
    root.rotation = 90;
    r.bones = {root};
    r.slots.push_back({"body", "root", "", "", "head", ""});
    datafile::RigAttachment head;
    head.slot = "body";
    head.name = "head";
    datafile::RigSkin base{"default", {head}};
    head.path = "head_b";
    datafile::RigSkin b{"b", {head}};
    r.skins = {base, b};
    return r;
}

TEST(SkelPose, RegionCornersAndUVsOnTurnedBoneAndSkinSwap)
{
    SKEL_LOAD(rig, RegionOnTurnedBone());
    YDown off(false);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    auto* region = dynamic_cast<skel::RegionAttachment*>(sk.Slots()[0].GetAttachment());
    ASSERT_NE(region, nullptr);
    float world[8];
    region->ComputeWorldVertices(sk.Bones()[0], world, 0, 2);
    // Corners bottom-left (-10, -5), top-left, top-right, bottom-right turned
    // onto (5, -10), (-5, -10), (-5, 10), (5, 10) around (100, 50).
    const float corners[8] = {105, 40, 95, 40, 95, 60, 105, 60};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(world[i], corners[i], kTol) << i;
    // "head" is (0, 0, 20, 10) on the 128 x 64 page.
    const float uvs[8] = {0, 10 / 64.0f, 0, 0, 20 / 128.0f, 0, 20 / 128.0f, 10 / 64.0f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(region->UVs()[i], uvs[i], kTol) << i;

    ASSERT_TRUE(sk.SetSkinByName("b"));
    auto* swapped = dynamic_cast<skel::RegionAttachment*>(sk.Slots()[0].GetAttachment());
    ASSERT_NE(swapped, nullptr);
    EXPECT_NE(swapped, region);
    EXPECT_EQ(swapped->Region()->name, "head_b");
    EXPECT_NEAR(swapped->UVs()[2], 20 / 128.0f, kTol);  // top-left u
    EXPECT_NEAR(swapped->UVs()[4], 40 / 128.0f, kTol);  // top-right u
    EXPECT_FALSE(sk.SetSkinByName("nope"));
    EXPECT_EQ(sk.GetSkin()->Name(), "b");
}

TEST(SkelPose, RegionOfCutAndTurnedPicture)
{
    // "arm": 16 x 8 shown, stored turned at (40, 0), cut from 20 x 12 at (2, 2).
    datafile::RigRecord r;
    r.bones = {Bone("root")};
    r.slots.push_back({"arm", "root", "", "", "arm", ""});
    datafile::RigAttachment arm;
    arm.slot = "arm";
    arm.name = "arm";
    r.skins.push_back({"default", {arm}});
    SKEL_LOAD(rig, r);
    YDown off(false);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    auto* region = dynamic_cast<skel::RegionAttachment*>(sk.Slots()[0].GetAttachment());
    ASSERT_NE(region, nullptr);
    // Width and height default to the original 20 x 12; the kept rectangle
    // spans x -10 + 2 .. +16 and y (from the bottom) -6 + 2 .. +8.
    const float offsets[8] = {-8, -4, -8, 4, 8, 4, 8, -4};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(region->Offsets()[i], offsets[i], kTol) << i;
    // The page rectangle is 8 wide and 16 tall at (40, 0); the picture's
    // bottom-left sits at the page rectangle's top-left.
    float u = 40 / 128.0f, u2 = 48 / 128.0f, v = 0, v2 = 16 / 64.0f;
    const float uvs[8] = {u, v, u2, v, u2, v2, u, v2};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(region->UVs()[i], uvs[i], kTol) << i;
}

TEST(SkelPose, WeightedMeshVerticesAreTheWeightedSums)
{
    // Bone a at the origin; bone b at (10, 0) turned 90 degrees.
    datafile::RigRecord r;
    datafile::RigBone b = Bone("b", "a");
    b.x = 10;
    b.rotation = 90;
    r.bones = {Bone("a"), b};
    r.slots.push_back({"skin", "a", "", "", "mesh", ""});
    datafile::RigAttachment mesh;
    mesh.slot = "skin";
    mesh.name = "mesh";
    mesh.type = "mesh";
    mesh.path = "skin";
    mesh.weights = {{{0, 2, 0, 0.5f}, {1, 2, 0, 0.5f}}, {{0, 0, 4, 0.5f}, {1, 0, 4, 0.5f}}, {{0, 1, 1, 1}}};
    mesh.uvs = {0, 0, 1, 0, 0.5f, 1};
    mesh.triangles = {0, 1, 2};
    r.skins.push_back({"default", {mesh}});
    SKEL_LOAD(rig, r);
    YDown off(false);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    auto* m = dynamic_cast<skel::MeshAttachment*>(sk.Slots()[0].GetAttachment());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->WorldVerticesLength(), 6u);
    float world[6];
    m->ComputeWorldVertices(sk.Slots()[0], 0, 6, world, 0, 2);
    // (2, 0) in a is (2, 0), in b (10, 2): half each (6, 1); (0, 4): (0, 4)
    // and (6, 0) give (3, 2); (1, 1) in a alone.
    const float expected[6] = {6, 1, 3, 2, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(world[i], expected[i], kTol) << i;
    // A window of the vertices, written with a stride.
    float strided[8] = {};
    m->ComputeWorldVertices(sk.Slots()[0], 2, 4, strided, 1, 4);
    EXPECT_NEAR(strided[1], 3, kTol);
    EXPECT_NEAR(strided[2], 2, kTol);
    EXPECT_NEAR(strided[5], 1, kTol);
    EXPECT_NEAR(strided[6], 1, kTol);
    EXPECT_EQ(strided[0], 0);
    // "skin" is (0, 16, 32, 32) on the 128 x 64 page.
    const std::vector<float>& uvs = m->UVs();
    ASSERT_EQ(uvs.size(), 6u);
    EXPECT_NEAR(uvs[0], 0, kTol);
    EXPECT_NEAR(uvs[1], 16 / 64.0f, kTol);
    EXPECT_NEAR(uvs[2], 32 / 128.0f, kTol);
    EXPECT_NEAR(uvs[4], 16 / 128.0f, kTol);
    EXPECT_NEAR(uvs[5], 48 / 64.0f, kTol);
}

TEST(SkelPose, SetupPoseAttachmentsAndLookups)
{
    SKEL_LOAD(rig, testsupport::FullRig());
    skel::Skeleton sk(*rig.data);
    // Without a skin the default skin's attachments show.
    EXPECT_EQ(sk.GetSkin(), nullptr);
    ASSERT_NE(sk.Slots()[0].GetAttachment(), nullptr);
    EXPECT_EQ(sk.Slots()[0].GetAttachment()->Name(), "head");
    EXPECT_EQ(sk.Slots()[2].GetAttachment()->Type(), skel::AttachmentType::Mesh);
    EXPECT_TRUE(sk.Slots()[2].HasDark());
    EXPECT_NEAR(sk.Slots()[2].dark.g, 0x20 / 255.0f, kTol);
    EXPECT_EQ(sk.FindBone("arm")->Parent(), sk.FindBone("hip"));
    EXPECT_EQ(sk.FindBone("nope"), nullptr);
    EXPECT_EQ(sk.FindSlotIndex("hitbox"), 3);
    // A name is found by its exact text, also when the text is a view into a
    // longer one; a part of a name or a longer text finds nothing.
    const std::string armature = "armature";
    EXPECT_EQ(sk.FindBone(std::string_view(armature).substr(0, 3)), sk.FindBone("arm"));
    EXPECT_EQ(rig.data->FindSlotIndex(std::string_view("hitboxes").substr(0, 6)), 3);
    EXPECT_EQ(sk.FindBone("ar"), nullptr);
    EXPECT_EQ(sk.FindBone(armature), nullptr);

    EXPECT_TRUE(sk.SetAttachment("body", ""));
    EXPECT_EQ(sk.Slots()[0].GetAttachment(), nullptr);
    EXPECT_FALSE(sk.SetAttachment("body", "nope"));
    EXPECT_FALSE(sk.SetAttachment("nope", "head"));
    EXPECT_TRUE(sk.SetAttachment("body", "head"));
    sk.Slots()[0].color = {0, 0, 0, 0};
    sk.SetSlotsToSetupPose();
    EXPECT_EQ(sk.Slots()[0].color.r, 1);
    EXPECT_EQ(sk.DrawOrder()[4], &sk.Slots()[4]);

    // Set-up data changed through the data reaches every skeleton made after.
    rig.data->FindBone("hip")->y = 20;
    skel::Skeleton other(*rig.data);
    EXPECT_EQ(other.FindBone("hip")->y, 20);
}

}  // namespace skel_pose_test
}  // namespace
