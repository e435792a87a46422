// A rectangle at any angle: four corners in ring order (0 to 1 and 1 to 2
// are edges), and the separating-axis tests of rotated-rectangle collisions.
// Everything is single precision; on every axis, shapes that only touch are
// apart.
#pragma once

struct OrientedBox {
    float x[4];
    float y[4];

    // False when an edge normal of either box separates them.
    bool Intersects(const OrientedBox& other) const;
    // The ellipse is scaled along x into a circle of radius |ry|; only the
    // box's two edge normals are tried.
    bool IntersectsEllipse(float cx, float cy, float rx, float ry) const;
    // The box's two edge normals and the segment's normal.
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
    // Strictly inside on both of the box's edge normals.
    bool ContainsPoint(float px, float py) const;
};
