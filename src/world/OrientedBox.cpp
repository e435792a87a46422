/*
 * Overlap tests for a box held as four corners in the arrays x and y, using separating axes. Both
 * shapes are projected onto unit edge normals, and any axis whose two intervals do not overlap
 * shows the shapes apart. Only edges 0 and 1 serve as the box's axes: with corners in order around
 * a rectangle, the other two edges are parallel to them. Intervals that merely touch count as
 * apart.
 */
#include "world/OrientedBox.h"

#include <cmath>

namespace {

struct Axis {
    float x, y;
};

// The unit normal of the edge from corner i to corner i + 1.
Axis EdgeNormal(const float* xs, const float* ys, int i)
{
    // Reads corners i and i + 1, so i must be at most n - 2 for a shape of n corners.
    const float ex = xs[i + 1] - xs[i];
    const float ey = ys[i + 1] - ys[i];
    const float length = std::sqrt(ex * ex + ey * ey);
    return Axis{-ey / length, ex / length};
}

void Project(const Axis& axis, const float* xs, const float* ys, int n, float* low, float* high)
{
    // Computes the smallest and largest dot product of the corners with the axis.
    float lo = axis.x * xs[0] + axis.y * ys[0];
    float hi = lo;
    for (int i = 1; i < n; ++i) {
        const float p = axis.x * xs[i] + axis.y * ys[i];
        lo = p < lo ? p : lo;
        hi = p > hi ? p : hi;
    }
    *low = lo;
    *high = hi;
}

// Apart on the axis: the intervals only touch or do not meet at all.
bool ApartOn(const Axis& axis, const float* ax, const float* ay, int an, const float* bx, const float* by, int bn)
{
    float aLow, aHigh, bLow, bHigh;
    Project(axis, ax, ay, an, &aLow, &aHigh);
    Project(axis, bx, by, bn, &bLow, &bHigh);
    return aHigh <= bLow || aLow >= bHigh;
}

}  // namespace

// Tries the two axes of this box and the two axes of the other box, returning false at the first
// axis that separates them.
bool OrientedBox::Intersects(const OrientedBox& other) const
{
    for (int i = 0; i < 2; ++i) {
        if (ApartOn(EdgeNormal(x, y, i), x, y, 4, other.x, other.y, 4)) return false;
        if (ApartOn(EdgeNormal(other.x, other.y, i), x, y, 4, other.x, other.y, 4)) return false;
    }
    return true;
}

bool OrientedBox::IntersectsEllipse(float cx, float cy, float rx, float ry) const
{
    // Scaling x by ry / rx turns the ellipse into a circle of radius |ry|. For example, rx = 2 and
    // ry = 1 halve every x, and the circle's radius is 1.
    const float scale = std::fabs(ry / rx);
    const float radius = std::fabs(ry);
    float sx[4];
    for (int i = 0; i < 4; ++i)
        sx[i] = x[i] * scale;
    const float scx = cx * scale;
    for (int i = 0; i < 2; ++i) {
        const Axis axis = EdgeNormal(sx, y, i);
        float low, high;
        Project(axis, sx, y, 4, &low, &high);
        // The circle's interval on the axis is its centre's projection plus and minus the radius.
        const float centre = axis.x * scx + axis.y * cy;
        if (centre - radius >= high || centre + radius <= low) return false;
    }
    return true;
}

bool OrientedBox::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    const float sx[2] = {x1, x2};
    const float sy[2] = {y1, y2};
    for (int i = 0; i < 2; ++i)
        if (ApartOn(EdgeNormal(x, y, i), x, y, 4, sx, sy, 2)) return false;
    // The last axis is the segment's own normal, edge 0 of its two points.
    return !ApartOn(EdgeNormal(sx, sy, 0), x, y, 4, sx, sy, 2);
}

bool OrientedBox::ContainsPoint(float px, float py) const
{
    const float px1[1] = {px};
    const float py1[1] = {py};
    for (int i = 0; i < 2; ++i) {
        const Axis axis = EdgeNormal(x, y, i);
        float low, high, p, unused;
        Project(axis, x, y, 4, &low, &high);
        Project(axis, px1, py1, 1, &p, &unused);
        // Requires a strict inside, so a point on an edge is not contained.
        if (!(low < p && p < high)) return false;
    }
    return true;
}
