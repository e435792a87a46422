// The geometry and distance builtins: whether a point lies in a rectangle,
// triangle or circle, how a rectangle lies to a rectangle, triangle or
// circle, how far the caller's box is from a point or from the nearest
// instance of a target, and whether the caller stands on a grid. No
// collision tree and no instance tests are involved.
#pragma once
#include <cstdint>

// Whether (px, py) lies in the triangle: on the edges from the first corner
// inside, on the edge between the second and third outside; a degenerate
// triangle holds nothing.
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);

// point_in_*, rectangle_in_*, distance_to_*, place_snapped.
void InitGeometryFunctions();
