// Coordinates from scripts made whole for the collision tests and distances:
// to the nearest integer with halves to even, or toward zero. NaN and values
// beyond the 32-bit range go through the checked conversion (the lowest
// int32), never through a plain cast.
#pragma once
#include "core/RValue.h"

#include <cmath>
#include <cstdint>

inline int32_t Coord_Round(double v) { return Double_ToInt32(std::nearbyint(v)); }
inline int32_t Coord_Trunc(double v) { return Double_ToInt32(v); }
// Whole division rounding toward minus infinity (size > 0): a negative
// offset never lands in cell 0.
inline int64_t Coord_FloorDiv(int64_t offset, int64_t size)
{
    const int64_t q = offset / size;
    return (offset % size != 0 && offset < 0) ? q - 1 : q;
}

// Whether the game keeps whole-pixel bounding boxes (right and bottom the
// last covered pixel, tolerance 1) rather than fractional ones (right and
// bottom exclusive, tolerance -0.00001): an option flag of the game data.
bool Collision_IntegerBoxes();
// The tolerance of the box tests in the game's box convention.
inline float Collision_Tolerance() { return Collision_IntegerBoxes() ? 1.0f : -0.00001f; }
