// Bounding polygons with their point and segment tests, and clipping of
// triangles by clipping polygons split into convex parts.
#include "SkelTestUtil.h"

#include "sprites/skeleton/SkelBounds.h"
#include "sprites/skeleton/SkelClipper.h"

#include <cmath>

namespace {
namespace skel_bounds_clip_test {

using namespace skeltest;

// A 20 x 20 square box centred on the root at (x, 0); a clip of the same
// square on slot "mask".
datafile::RigRecord Boxes(float x)
{
    datafile::RigRecord r;
    datafile::RigBone root = Bone("root");
    root.x = x;
    r.bones = {root};
    r.slots.push_back({"hitbox", "root", "", "", "box", ""});
    r.slots.push_back({"mask", "root", "", "", "clip", ""});
    const std::vector<float> square = {-10, -10, 10, -10, 10, 10, -10, 10};
    r.skins.push_back({"default",
                       {testsupport::Polygon("hitbox", "box", "box", square),
                        testsupport::Polygon("mask", "clip", "clip", square)}});
    return r;
}

TEST(SkelBounds, SquareHoldsItsCentreAndSegmentsCrossItsEdges)
{
    SKEL_LOAD(rig, Boxes(100));
    YDown off(false);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    skel::Bounds bounds;
    bounds.Update(sk, true);
    ASSERT_EQ(bounds.Count(), 1u);
    EXPECT_EQ(bounds.Attachment(0)->Name(), "box");
    EXPECT_EQ(bounds.Polygon(0).size(), 8u);
    EXPECT_FLOAT_EQ(bounds.minX, 90);
    EXPECT_FLOAT_EQ(bounds.maxX, 110);
    EXPECT_FLOAT_EQ(bounds.minY, -10);
    EXPECT_FLOAT_EQ(bounds.maxY, 10);

    EXPECT_NE(bounds.ContainsPoint(100, 0), nullptr);
    EXPECT_EQ(bounds.ContainsPoint(120, 0), nullptr);
    EXPECT_EQ(bounds.ContainsPoint(100, 11), nullptr);
    // Through it, into it, touching a corner; wholly inside or outside: no edge.
    EXPECT_NE(bounds.IntersectsSegment(80, 0, 120, 0), nullptr);
    EXPECT_NE(bounds.IntersectsSegment(100, 0, 100, 30), nullptr);
    EXPECT_NE(bounds.IntersectsSegment(80, -30, 110, 0), nullptr);
    EXPECT_NE(bounds.IntersectsSegment(110, 10, 130, 30), nullptr);
    EXPECT_EQ(bounds.IntersectsSegment(95, 0, 105, 0), nullptr);
    EXPECT_EQ(bounds.IntersectsSegment(80, 20, 120, 20), nullptr);

    // Without the box shown: no polygon, a zero rectangle.
    sk.Slots()[0].SetAttachment(nullptr);
    bounds.Update(sk, true);
    EXPECT_EQ(bounds.Count(), 0u);
    EXPECT_EQ(bounds.ContainsPoint(100, 0), nullptr);
    EXPECT_EQ(bounds.maxX, 0);
}

TEST(SkelBounds, ConcavePolygonUsesTheEvenOddRule)
{
    // An L: the notch at the top right is outside.
    const std::vector<float> l = {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20};
    EXPECT_TRUE(skel::Bounds::PolygonContainsPoint(l, 5, 15));
    EXPECT_TRUE(skel::Bounds::PolygonContainsPoint(l, 15, 5));
    EXPECT_FALSE(skel::Bounds::PolygonContainsPoint(l, 15, 15));
    EXPECT_FALSE(skel::Bounds::PolygonContainsPoint({}, 0, 0));
    EXPECT_TRUE(skel::Bounds::PolygonIntersectsSegment(l, 15, 15, 15, 5));
    EXPECT_FALSE(skel::Bounds::PolygonIntersectsSegment(l, 12, 12, 18, 18));
}

// Area of the triangles the clipper gave.
double ClippedArea(const skel::Clipper& clipper)
{
    const std::vector<float>& v = clipper.ClippedVertices();
    const std::vector<uint32_t>& t = clipper.ClippedTriangles();
    double area = 0;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        double ax = v[t[i] * 2], ay = v[t[i] * 2 + 1];
        double bx = v[t[i + 1] * 2], by = v[t[i + 1] * 2 + 1];
        double cx = v[t[i + 2] * 2], cy = v[t[i + 2] * 2 + 1];
        area += std::fabs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2;
    }
    return area;
}

TEST(SkelClip, TriangleClippedBySquareKeepsItsInsidePart)
{
    SKEL_LOAD(rig, Boxes(0));
    YDown off(false);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    const skel::Slot& mask = sk.Slots()[1];
    skel::Clipper clipper;
    ASSERT_EQ(clipper.ClipStart(mask, *static_cast<skel::ClipAttachment*>(mask.GetAttachment())), 1u);
    EXPECT_TRUE(clipper.IsClipping());
    // (0, 0), (40, 0), (0, 40) with uvs = position / 40: the square keeps the
    // 10 x 10 corner (0..10, 0..10).
    const float vertices[6] = {0, 0, 40, 0, 0, 40};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t triangles[3] = {0, 1, 2};
    clipper.ClipTriangles(vertices, 3, triangles, 3, uvs, 2);
    EXPECT_NEAR(ClippedArea(clipper), 100, 1e-3);
    const std::vector<float>& out = clipper.ClippedVertices();
    const std::vector<float>& outUVs = clipper.ClippedUVs();
    ASSERT_EQ(out.size(), outUVs.size());
    ASSERT_GE(out.size(), 6u);
    for (size_t i = 0; i < out.size(); i += 2) {
        EXPECT_GE(out[i], -kTol);
        EXPECT_LE(out[i], 10 + kTol);
        EXPECT_LE(out[i + 1], 10 + kTol);
        EXPECT_NEAR(outUVs[i], out[i] / 40, kTol);
        EXPECT_NEAR(outUVs[i + 1], out[i + 1] / 40, kTol);
    }
    // Wholly outside: nothing; an index past the vertices: skipped.
    const float far[6] = {50, 50, 60, 50, 50, 60};
    clipper.ClipTriangles(far, 3, triangles, 3, uvs, 2);
    EXPECT_TRUE(clipper.ClippedTriangles().empty());
    const uint16_t bad[3] = {0, 1, 7};
    clipper.ClipTriangles(vertices, 3, bad, 3, uvs, 2);
    EXPECT_TRUE(clipper.ClippedTriangles().empty());

    // A second start while clipping is ignored; the clip ends at its end slot
    // only (none: at ClipEnd()).
    EXPECT_EQ(clipper.ClipStart(mask, *static_cast<skel::ClipAttachment*>(mask.GetAttachment())), 0u);
    clipper.ClipEnd(sk.Slots()[0]);
    EXPECT_TRUE(clipper.IsClipping());
    clipper.ClipEnd();
    EXPECT_FALSE(clipper.IsClipping());
}

TEST(SkelClip, ConcavePolygonSplitsIntoConvexParts)
{
    // An L of area 300 (either winding); a triangle covering it all keeps 300.
    const std::vector<float> l = {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20};
    std::vector<float> reversed;
    for (size_t i = l.size(); i >= 2; i -= 2) {
        reversed.push_back(l[i - 2]);
        reversed.push_back(l[i - 1]);
    }
    const std::vector<float>* polygons[] = {&l, &reversed};
    for (const std::vector<float>* polygon : polygons) {
        std::vector<std::vector<float>> parts;
        ASSERT_TRUE(skel::Clipper::SplitConvex(*polygon, parts));
        EXPECT_GE(parts.size(), 2u);
        double area = 0;
        for (const std::vector<float>& p : parts) {
            size_t n = p.size() / 2;
            for (size_t i = 0; i < n; ++i) {
                size_t j = (i + 1) % n, k = (i + 2) % n;
                // Counter-clockwise and convex at every corner.
                double cross = (p[j * 2] - p[i * 2]) * (p[k * 2 + 1] - p[j * 2 + 1]) -
                               (p[j * 2 + 1] - p[i * 2 + 1]) * (p[k * 2] - p[j * 2]);
                EXPECT_GE(cross, 0);
                area += (static_cast<double>(p[i * 2]) * p[j * 2 + 1] - static_cast<double>(p[j * 2]) * p[i * 2 + 1]) / 2;
            }
        }
        EXPECT_NEAR(area, 300, 1e-3);
    }
}

TEST(SkelClip, PolygonsItCannotSplitClipNothing)
{
    std::vector<std::vector<float>> parts;
    // A bow tie crosses itself; two corners; a line; too many corners.
    EXPECT_FALSE(skel::Clipper::SplitConvex({0, 0, 10, 10, 10, 0, 0, 10}, parts));
    EXPECT_FALSE(skel::Clipper::SplitConvex({0, 0, 10, 10}, parts));
    EXPECT_FALSE(skel::Clipper::SplitConvex({0, 0, 5, 5, 10, 10}, parts));
    std::vector<float> circle;
    for (size_t i = 0; i <= skel::Clipper::kMaxPolygonVertices; ++i) {
        double a = 2 * 3.14159265358979 * static_cast<double>(i) / (skel::Clipper::kMaxPolygonVertices + 1);
        circle.push_back(static_cast<float>(std::cos(a) * 100));
        circle.push_back(static_cast<float>(std::sin(a) * 100));
    }
    EXPECT_FALSE(skel::Clipper::SplitConvex(circle, parts));
    circle.resize(circle.size() - 2);
    EXPECT_TRUE(skel::Clipper::SplitConvex(circle, parts));
    EXPECT_EQ(parts.size(), 1u);  // already convex

    // Such a clip attachment starts no clipping.
    datafile::RigRecord r = Boxes(0);
    r.skins[0].attachments[1].vertices = {0, 0, 10, 10, 10, 0, 0, 10};
    SKEL_LOAD(rig, r);
    skel::Skeleton sk(*rig.data);
    sk.UpdateWorldTransform();
    skel::Clipper clipper;
    const skel::Slot& mask = sk.Slots()[1];
    EXPECT_EQ(clipper.ClipStart(mask, *static_cast<skel::ClipAttachment*>(mask.GetAttachment())), 0u);
    EXPECT_FALSE(clipper.IsClipping());
}

TEST(SkelClip, YDownMirroredClipStillClips)
{
    SKEL_LOAD(rig, Boxes(0));
    YDown on(true);
    skel::Skeleton sk(*rig.data);
    sk.y = 100;
    sk.UpdateWorldTransform();
    const skel::Slot& mask = sk.Slots()[1];
    skel::Clipper clipper;
    ASSERT_EQ(clipper.ClipStart(mask, *static_cast<skel::ClipAttachment*>(mask.GetAttachment())), 1u);
    const float vertices[6] = {-20, 95, 20, 95, 0, 200};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t triangles[3] = {0, 1, 2};
    clipper.ClipTriangles(vertices, 3, triangles, 3, uvs, 2);
    // The square spans y 90..110 (mirrored about the skeleton's y); the
    // triangle is wider than it from y 95 to 110: a 20 x 15 rectangle stays.
    EXPECT_NEAR(ClippedArea(clipper), 300, 1e-3);
    for (size_t i = 0; i < clipper.ClippedVertices().size(); i += 2) {
        EXPECT_LE(std::fabs(clipper.ClippedVertices()[i]), 10 + kTol);
        EXPECT_GE(clipper.ClippedVertices()[i + 1], 95 - kTol);
        EXPECT_LE(clipper.ClippedVertices()[i + 1], 110 + kTol);
    }
}

}  // namespace skel_bounds_clip_test
}  // namespace
