/*
 * Implements the script geometry builtins and registers them as rows in one table. Each builtin
 * reads a fixed number of arguments through BuiltinArgs and stores a real result. The point and
 * rectangle tests are pure arithmetic on those arguments, and the rectangle tests answer 0 for
 * apart, 1 for fully inside and 2 for overlapping. The distance and snap builtins read the calling
 * instance and return early without a result when Instance_CheckSelf fails.
 */
#include "world/GeometryBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/VTObject.h"
#include "world/CollisionMath.h"
#include "world/Instance.h"
#include "world/InstanceQuery.h"
#include "world/WithIterator.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest and largest projection of a point set onto one axis.
struct Interval {
    float low, high;
};

// Projects n points onto (ax, ay) and needs n >= 1, because the first point seeds both ends. The
// axis is not normalised; both shapes use the same axis, so only the comparison of their intervals
// matters.
Interval Project(float ax, float ay, const float* xs, const float* ys, int n)
{
    Interval r{ax * xs[0] + ay * ys[0], ax * xs[0] + ay * ys[0]};
    for (int i = 1; i < n; ++i) {
        const float p = ax * xs[i] + ay * ys[i];
        r.low = std::min(r.low, p);
        r.high = std::max(r.high, p);
    }
    return r;
}

// Edges count as inside. The corners are not reordered, so with x1 > x2 no point passes.
KILN_BUILTIN(point_in_rectangle)
{
    BuiltinArgs a(argc, args, 6);
    const float px = a.Float(0), py = a.Float(1), x1 = a.Float(2), y1 = a.Float(3), x2 = a.Float(4), y2 = a.Float(5);
    Result_SetReal(result, (x1 <= px && px <= x2 && y1 <= py && py <= y2) ? 1.0 : 0.0);
}

KILN_BUILTIN(point_in_triangle)
{
    BuiltinArgs a(argc, args, 8);
    Result_SetReal(
        result,
        Point_InTriangle(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), a.Float(6), a.Float(7))
            ? 1.0
            : 0.0);
}

KILN_BUILTIN(point_in_circle)
{
    BuiltinArgs a(argc, args, 5);
    const float dx = a.Float(0) - a.Float(2), dy = a.Float(1) - a.Float(3), r = a.Float(4);
    // The square root is taken in double and narrowed to float, and a point exactly at distance r
    // counts as inside.
    const float distance = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    Result_SetReal(result, distance <= r ? 1.0 : 0.0);
}

// Both rectangles are normalised so either corner order works. Example: source (0,0)-(10,10) and
// destination (5,5)-(20,20) give one corner inside and overlapping extents, so the answer is 2.
KILN_BUILTIN(rectangle_in_rectangle)
{
    BuiltinArgs a(argc, args, 8);
    const float sx1 = std::min(a.Float(0), a.Float(2)), sx2 = std::max(a.Float(0), a.Float(2));
    const float sy1 = std::min(a.Float(1), a.Float(3)), sy2 = std::max(a.Float(1), a.Float(3));
    const float dx1 = std::min(a.Float(4), a.Float(6)), dx2 = std::max(a.Float(4), a.Float(6));
    const float dy1 = std::min(a.Float(5), a.Float(7)), dy2 = std::max(a.Float(5), a.Float(7));
    auto inside = [&](float x, float y) { return dx1 <= x && x <= dx2 && dy1 <= y && y <= dy2; };
    // Each bool adds as 0 or 1, so four means the source lies wholly in the destination.
    const int corners = inside(sx1, sy1) + inside(sx2, sy1) + inside(sx2, sy2) + inside(sx1, sy2);
    double answer = 0.0;
    if (corners == 4)
        answer = 1.0;
    else if (!(sx1 > dx2 || sx2 < dx1 || sy1 > dy2 || sy2 < dy1))
        answer = 2.0;
    Result_SetReal(result, answer);
}

KILN_BUILTIN(rectangle_in_triangle)
{
    BuiltinArgs a(argc, args, 10);
    // The rectangle's corners are taken in order around it from its first corner.
    const float rx[4] = {a.Float(0), a.Float(2), a.Float(2), a.Float(0)};
    const float ry[4] = {a.Float(1), a.Float(1), a.Float(3), a.Float(3)};
    const float tx[3] = {a.Float(4), a.Float(6), a.Float(8)};
    const float ty[3] = {a.Float(5), a.Float(7), a.Float(9)};
    int corners = 0;
    for (int i = 0; i < 4; ++i)
        corners += Point_InTriangle(rx[i], ry[i], tx[0], ty[0], tx[1], ty[1], tx[2], ty[2]) ? 1 : 0;
    // Four corners inside gives 1. Some but not all gives 2, with no further test needed.
    if (corners > 0) {
        Result_SetReal(result, corners == 4 ? 1.0 : 2.0);
        return;
    }
    // No corner inside: the shapes still meet unless an axis separates them
    // (the rectangle's two, and the triangle edges' normals).
    float axes[5][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    for (int e = 0; e < 3; ++e) {
        const int f = (e + 1) % 3;
        // The normal of edge e is (-dy, dx), with one normal for each of the three edges.
        axes[2 + e][0] = -(ty[f] - ty[e]);
        axes[2 + e][1] = tx[f] - tx[e];
    }
    for (const auto& axis : axes) {
        const Interval tri = Project(axis[0], axis[1], tx, ty, 3);
        const Interval rect = Project(axis[0], axis[1], rx, ry, 4);
        // Intervals that only touch count as separated, so shapes that share just an edge or a
        // corner give 0.
        if (tri.low >= rect.high || rect.low >= tri.high) {
            Result_SetReal(result, 0.0);
            return;
        }
    }
    Result_SetReal(result, 2.0);
}

// The nearest point of the rectangle to the centre is found by clamping the centre between the
// first and second corners. If even that point is outside the circle, the answer is 0. Otherwise 1
// when all four corners are inside and 2 otherwise.
KILN_BUILTIN(rectangle_in_circle)
{
    BuiltinArgs a(argc, args, 7);
    const float x1 = a.Float(0), y1 = a.Float(1), x2 = a.Float(2), y2 = a.Float(3);
    const float cx = a.Float(4), cy = a.Float(5), r = a.Float(6);
    const float nx = std::min(x2, std::max(x1, cx)), ny = std::min(y2, std::max(y1, cy));
    auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
    double answer = 0.0;
    if (within(nx, ny)) answer = within(x1, y1) && within(x2, y1) && within(x2, y2) && within(x1, y2) ? 1.0 : 2.0;
    Result_SetReal(result, answer);
}

// Distance from the caller's bounding box, which is 0 inside or on the box. Example: box 0..10 on
// both axes and point (13, 14) give dx 3 and dy 4, so the distance is 5.
KILN_BUILTIN(distance_to_point)
{
    BuiltinArgs a(argc, args, 2);
    const double x = a.Real(0), y = a.Real(1);
    if (!Instance_CheckSelf(self)) return;
    self->RefreshBoundingBox();
    const double left = self->bbox_left, right = self->bbox_right, top = self->bbox_top, bottom = self->bbox_bottom;
    const double dx = x < left ? x - left : (x > right ? x - right : 0.0);
    const double dy = y < top ? y - top : (y > bottom ? y - bottom : 0.0);
    Result_SetReal(result, std::sqrt(dx * dx + dy * dy));
}

// The gap between two boxes on one axis, whole pixels toward zero.
int32_t Gap(float lowA, float highA, float lowB, float highB)
{
    if (lowA > highB) return Coord_Trunc(lowA - highB);
    if (lowB > highA) return Coord_Trunc(lowB - highA);
    return 0;
}

KILN_BUILTIN(distance_to_object)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t target = a.Int(0);
    if (!Instance_CheckSelf(self)) return;
    // With no qualifying instance the result stays 1000000.
    float best = 1000000.0f;
    WithIterator it;
    // WithIterator walks whatever the target names. Entries that are not instances, are not live,
    // or are the caller itself are skipped.
    for (it.Init(target, self, other); VTObjectBase* named = it.Current(); it.Next()) {
        if (named->objectKind != OBJECT_KIND_INSTANCE) continue;
        auto* instance = static_cast<CInstance*>(named);
        if (!instance->IsLive() || instance == self) continue;
        // Both boxes are refreshed before each gap is measured, and each axis gap is truncated
        // before the diagonal is taken.
        self->RefreshBoundingBox();
        instance->RefreshBoundingBox();
        const float gx =
            static_cast<float>(Gap(self->bbox_left, self->bbox_right, instance->bbox_left, instance->bbox_right));
        const float gy =
            static_cast<float>(Gap(self->bbox_top, self->bbox_bottom, instance->bbox_top, instance->bbox_bottom));
        best = std::min(best, std::sqrt(gx * gx + gy * gy));
    }
    Result_SetReal(result, best);
}

// A snap of zero or less leaves that axis unchecked. Example: x = 33 with a snap of 16 rounds
// 2.0625 to 2, leaving 1 off the grid, so the answer is 0.
KILN_BUILTIN(place_snapped)
{
    BuiltinArgs a(argc, args, 2);
    const double hsnap = a.Real(0), vsnap = a.Real(1);
    if (!Instance_CheckSelf(self)) return;
    auto off = [](double v, double snap) {
        return snap > 0.0 && std::fabs(v - std::nearbyint(v / snap) * snap) >= 0.001;
    };
    Result_SetReal(result, off(self->x, hsnap) || off(self->y, vsnap) ? 0.0 : 1.0);
}

// Each row pairs a script name with its function and the argument count that the function also
// passes to BuiltinArgs.
const BuiltinRow kGeometryBuiltins[] = {
    {"point_in_rectangle", point_in_rectangle, 6},
    {"point_in_triangle", point_in_triangle, 8},
    {"point_in_circle", point_in_circle, 5},
    {"rectangle_in_rectangle", rectangle_in_rectangle, 8},
    {"rectangle_in_triangle", rectangle_in_triangle, 10},
    {"rectangle_in_circle", rectangle_in_circle, 7},
    {"distance_to_point", distance_to_point, 2},
    {"distance_to_object", distance_to_object, 1},
    {"place_snapped", place_snapped, 2},
};

}  // namespace

// Solves q = u·a + v·b for the point's offset q from the first corner, using the dot products of
// the two edge vectors a and b.
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float ax = x2 - x1, ay = y2 - y1;
    const float bx = x3 - x1, by = y3 - y1;
    const float qx = px - x1, qy = py - y1;
    const float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, aq = ax * qx + ay * qy;
    const float bb = bx * bx + by * by, bq = bx * qx + by * qy;
    // A degenerate triangle divides by zero: no finite coordinates, nothing inside.
    const float inv = 1.0f / (aa * bb - ab * ab);
    const float v = (aa * bq - ab * aq) * inv;
    const float u = (bb * aq - ab * bq) * inv;
    // Non-negative u and v with a strict u + v < 1 exclude the edge between the second and third
    // corners. A NaN from a degenerate triangle fails every comparison.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

// Registers every row of kGeometryBuiltins.
void InitGeometryFunctions() { Builtin_AddRows(kGeometryBuiltins); }
