// The sprite-against-sprite mask tests as they stood before their inner
// loops were restructured for speed: every sample point mapped into both
// frames one at a time. Kept here, unchanged, as the answer the fast walks
// must give bit for bit.
#pragma once
#include "core/RValue.h"
#include "script/Maths.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>

namespace precise_reference {

// Pi rounded to float, used for every degree-to-radian conversion here.
constexpr float kPi = 3.1415927f;

// Trunc truncates through Double_ToInt32. Round first rounds to the nearest integer with
// std::nearbyint.
inline int64_t Trunc(double v) { return Double_ToInt32(v); }
inline int64_t Round(double v) { return Double_ToInt32(std::nearbyint(v)); }
// Shifting by 32768 before truncating toward zero turns truncation into floor and ceil for values
// above -32768. For example, -1.5 becomes 32766.5, then 32766, then -2, and CeilShifted(-1.5) goes
// -32769.5 to -32769 to -1.
inline int64_t FloorShifted(double v) { return int64_t(Double_ToInt32(v + 32768.0)) - 32768; }
inline int64_t CeilShifted(double v) { return int64_t(Double_ToInt32(v - 32768.0)) + 32768; }

// The sine and cosine of one placement's angle, computed once and reused for every sample point.
struct Turn {
    float s, c;
};

// Negates the angle and converts degrees to radians before taking sine and cosine.
inline Turn TurnOf(float angleDegrees)
{
    const float a = (-angleDegrees * kPi) / 180.0f;
    return Turn{std::sin(a), std::cos(a)};
}

// A zero scale would make the inverse scales 1/0, so both collision tests return false before any
// sampler is built.
inline bool ZeroScale(const SpritePlacement& p) { return p.xscale == 0.0f || p.yscale == 0.0f; }

inline bool BoxIsFinite(const float box[4])
{
    return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

// Bounds-checks u and v against the frame and the index against mask->size before reading a byte,
// so a short mask reads as empty.
inline bool Solid(const CSprite& sprite, const SpriteMask* mask, int64_t u, int64_t v)
{
    if (u < 0 || u >= sprite.width || v < 0 || v >= sprite.height) return false;
    const int64_t at = v * sprite.width + u;
    return at < mask->size && mask->bytes[at] != 0;
}

// Returns null when there is no mask or it holds fewer than width * height bytes. RowMeets then
// treats the whole box as solid.
inline const uint8_t* MaskBytes(const CSprite& s, int32_t frame)
{
    const SpriteMask* mask = s.MaskForFrame(frame);
    return mask != nullptr && int64_t(mask->size) >= int64_t(s.width) * s.height ? mask->bytes : nullptr;
}

// Maps a screen point back into one sprite's frame through translation, inverse scale, rotation
// and origin. The box is half-open: right and bottom are bbox plus one.
struct Sampler {
    const uint8_t* mask;
    int64_t width, height;
    float left, top, right, bottom;
    float x, y, invX, invY, xOrigin, yOrigin;
    Turn turn;
    bool rotated;
    bool precise;

    Sampler(const CSprite& s, const SpritePlacement& p, float epsilon)
        : mask(MaskBytes(s, p.frame)), width(s.width), height(s.height), left(s.bbox[0]), top(s.bbox[1]),
          right(s.bbox[2] + 1.0f), bottom(s.bbox[3] + 1.0f), x(p.x), y(p.y), invX(1.0f / p.xscale),
          invY(1.0f / p.yscale), xOrigin(static_cast<float>(s.xOrigin)), yOrigin(static_cast<float>(s.yOrigin)),
          turn(TurnOf(p.angle)), rotated(p.angle < -epsilon || p.angle > epsilon), precise(s.precise)
    {
        // In precise mode the box is also clamped to the frame, so samples outside the bitmap
        // never count.
        if (precise) {
            left = std::max(left, 0.0f);
            top = std::max(top, 0.0f);
            right = std::min(right, static_cast<float>(s.width));
            bottom = std::min(bottom, static_cast<float>(s.height));
        }
    }

    bool InColumns(float u) const { return left <= u && u < right; }
    float U(float X) const { return (X - x) * invX + xOrigin; }
    // A point counts when v lies in the box rows. In precise mode with a mask, the truncated (u,
    // v) pixel must also be set.
    bool RowMeets(float u, float dy) const
    {
        const float v = dy * invY + yOrigin;
        if (!(top <= v && v < bottom)) return false;
        if (!precise || mask == nullptr) return true;
        const int64_t column = Trunc(u), line = Trunc(v);
        return column >= 0 && column < width && line >= 0 && line < height && mask[line * width + column] != 0;
    }
    // Narrows [low, high], a range of screen Y, to the rows where this column X can land inside
    // the box. Unrotated, only v depends on Y, so only rows are clipped.
    void ClipRows(float X, double* low, double* high) const
    {
        const double dx = static_cast<double>(X - x);
        if (rotated) {
            Clip(dx * turn.c * invX + xOrigin, static_cast<double>(turn.s) * invX, left, right, low, high);
            Clip(-dx * turn.s * invY + yOrigin, static_cast<double>(turn.c) * invY, top, bottom, low, high);
        } else {
            Clip(yOrigin, invY, top, bottom, low, high);
        }
    }
    // Solves from <= p0 + slope * t < to for t = Y - y, and widens the result by at least one row
    // plus a relative margin so float rounding loses no sample. A near-zero slope or a non-finite
    // margin leaves the range unchanged.
    void Clip(double p0, double slope, double from, double to, double* low, double* high) const
    {
        const double margin = 1.0 + 1e-5 * (std::fabs(p0) + std::fabs(from) + std::fabs(to) + 1.0) / std::fabs(slope);
        if (!(std::fabs(slope) > 1e-12) || !std::isfinite(margin)) return;
        double t1 = (from - p0) / slope, t2 = (to - p0) / slope;
        if (t1 > t2) std::swap(t1, t2);
        *low = std::max(*low, static_cast<double>(y) + t1 - margin);
        *high = std::min(*high, static_cast<double>(y) + t2 + margin);
    }
    // The per-column terms (u, dx * cos, dx * sin) shared by every row of one X.
    struct Column {
        float u, dxc, dxs;
    };
    Column ColumnAt(float X) const
    {
        const float dx = X - x;
        return Column{U(X), dx * turn.c, dx * turn.s};
    }
    // Unrotated, u is fixed per column, so only the row is tested. Rotated, both u and v are
    // recomputed from dy and the cached column terms.
    bool PointMeets(const Column& column, float Y) const
    {
        const float dy = Y - y;
        if (!rotated) return RowMeets(column.u, dy);
        const float u = (dy * turn.s + column.dxc) * invX + xOrigin;
        if (!InColumns(u)) return false;
        return RowMeets(u, dy * turn.c - column.dxs);
    }
};

// Samples at whole pixel corners rather than pixel centres. A negative scale shifts the placement
// by -1 so the mirrored frame covers the same pixels.
struct WholeSampler {
    const CSprite* sprite;
    const SpriteMask* mask;
    float x, y, invX, invY, xOrigin, yOrigin;
    Turn turn;

    WholeSampler(const CSprite& s, const SpritePlacement& p)
        : sprite(&s), mask(s.MaskForFrame(p.frame)), x(p.xscale < 0.0f ? p.x - 1.0f : p.x),
          y(p.yscale < 0.0f ? p.y - 1.0f : p.y), invX(1.0f / p.xscale), invY(1.0f / p.yscale),
          xOrigin(static_cast<float>(s.xOrigin)), yOrigin(static_cast<float>(s.yOrigin)), turn(TurnOf(p.angle))
    {
    }

    // With no mask, any in-frame pixel counts.
    bool Counts(int64_t u, int64_t v) const
    {
        if (u < 0 || u >= sprite->width || v < 0 || v >= sprite->height) return false;
        return mask == nullptr || Solid(*sprite, mask, u, v);
    }
    bool CountsTurned(float X, float Y) const
    {
        const float dx = X - x, dy = Y - y;
        const float u = (dy * turn.s + dx * turn.c) * invX + xOrigin;
        const float v = (dy * turn.c - dx * turn.s) * invY + yOrigin;
        if (!(u >= 0.0f && u < static_cast<float>(sprite->width) && v >= 0.0f &&
              v < static_cast<float>(sprite->height)))
            return false;
        return mask == nullptr || Solid(*sprite, mask, Trunc(u), Trunc(v));
    }
    bool CountsScaled(float X, float Y) const
    {
        return Counts(Trunc((X - x) * invX + xOrigin), Trunc((Y - y) * invY + yOrigin));
    }
};

// Samples pixel centres (k + 0.5) across the overlap of the two bounding boxes and returns true at
// the first point solid in both sprites.
inline bool CollideSprite(CSprite& self, const SpritePlacement& mine, CSprite* other, const SpritePlacement& theirs)
{
    if (other == nullptr || ZeroScale(mine) || ZeroScale(theirs)) return false;
    if (!BoxIsFinite(mine.box) || !BoxIsFinite(theirs.box)) return false;
    self.UnpackMasks();
    other->UnpackMasks();
    const float epsilon = static_cast<float>(Math_GetEpsilon());
    const Sampler a(self, mine, epsilon), b(*other, theirs, epsilon);

    // The grid starts at the floor of the larger left and top edges and ends at the ceiling of the
    // smaller right and bottom edges. If the boxes do not overlap, columns or rows is at most zero
    // and no loop runs.
    const int64_t gridX = FloorShifted(std::max(mine.box[0], theirs.box[0]));
    const int64_t gridY = FloorShifted(std::max(mine.box[1], theirs.box[1]));
    const int64_t columns = CeilShifted(std::min(mine.box[2], theirs.box[2])) - gridX;
    const int64_t rows = CeilShifted(std::min(mine.box[3], theirs.box[3])) - gridY;
    const auto column = [&](int64_t k) { return static_cast<float>(gridX + k) + 0.5f; };
    const auto row = [&](int64_t n) { return static_cast<float>(gridY + n) + 0.5f; };

    // With neither sprite turned, u depends only on X, so it steps by invX per column instead of
    // being recomputed.
    if (!a.rotated && !b.rotated) {
        float uA = a.U(column(0)), uB = b.U(column(0));
        for (int64_t k = 0; k < columns; ++k, uA += a.invX, uB += b.invX) {
            if (!a.InColumns(uA) || !b.InColumns(uB)) continue;
            for (int64_t n = 0; n < rows; ++n) {
                const float Y = row(n);
                if ((!a.precise || a.RowMeets(uA, Y - a.y)) && (!b.precise || b.RowMeets(uB, Y - b.y))) return true;
            }
        }
        return false;
    }
    // With a turn, each column first clips its row range against both samplers, then tests only
    // the rows left.
    for (int64_t k = 0; k < columns; ++k) {
        const float X = column(k);
        const Sampler::Column atA = a.ColumnAt(X), atB = b.ColumnAt(X);
        // Only an unrotated sampler has a u that is fixed per column, so only it can reject the
        // whole column early.
        if ((!a.rotated && !a.InColumns(atA.u)) || (!b.rotated && !b.InColumns(atB.u))) continue;
        double low = static_cast<double>(gridY) + 0.5, high = low + static_cast<double>(rows);
        a.ClipRows(X, &low, &high);
        b.ClipRows(X, &low, &high);
        if (!(low < high)) continue;
        // Turns the clipped screen range back into row indices relative to the first centre,
        // clamped to 0 .. rows - 1.
        const double first = std::ceil(low - (static_cast<double>(gridY) + 0.5));
        const double last = std::floor(high - (static_cast<double>(gridY) + 0.5));
        const int64_t from = std::max<int64_t>(0, Trunc(first));
        const int64_t to = std::min<int64_t>(rows - 1, Trunc(last));
        for (int64_t n = from; n <= to; ++n) {
            const float Y = row(n);
            if (a.PointMeets(atA, Y) && b.PointMeets(atB, Y)) return true;
        }
    }
    return false;
}

// Walks inclusive integer ranges between the truncated box edges and tests pixel corners. It
// returns false when either sprite has no frames.
inline bool CollideSpriteWhole(CSprite& self, const SpritePlacement& mine, CSprite* other,
                               const SpritePlacement& theirs)
{
    if (other == nullptr || self.frameCount <= 0 || other->frameCount <= 0) return false;
    if (ZeroScale(mine) || ZeroScale(theirs)) return false;
    self.UnpackMasks();
    other->UnpackMasks();
    const int64_t X0 = Trunc(std::max(mine.box[0], theirs.box[0])), X1 = Trunc(std::min(mine.box[2], theirs.box[2]));
    const int64_t Y0 = Trunc(std::max(mine.box[1], theirs.box[1])), Y1 = Trunc(std::min(mine.box[3], theirs.box[3]));
    const WholeSampler a(self, mine), b(*other, theirs);

    const float epsilon = static_cast<float>(Math_GetEpsilon());
    const float low = 1.0f - epsilon, high = 1.0f + epsilon;
    const auto unit = [&](float scale) { return scale >= low && scale <= high; };
    const auto turned = [&](float angle) { return angle < -epsilon || angle > epsilon; };
    const bool anyTurned = turned(mine.angle) || turned(theirs.angle);

    // With no turn and both scales within epsilon of one, the frame lines up with whole pixels, so
    // each sprite's mask is read at a fixed integer offset from X and Y.
    if (!anyTurned && unit(mine.xscale) && unit(mine.yscale) && unit(theirs.xscale) && unit(theirs.yscale)) {
        const int64_t shiftAX = a.xOrigin - Round(mine.x), shiftAY = a.yOrigin - Round(mine.y);
        const int64_t shiftBX = b.xOrigin - Round(theirs.x), shiftBY = b.yOrigin - Round(theirs.y);
        for (int64_t X = X0; X <= X1; ++X) {
            for (int64_t Y = Y0; Y <= Y1; ++Y) {
                if (a.Counts(shiftAX + X, shiftAY + Y) && b.Counts(shiftBX + X, shiftBY + Y)) return true;
            }
        }
        return false;
    }
    // Otherwise every corner is mapped through CountsTurned when either sprite is turned, or
    // through CountsScaled when neither is.
    for (int64_t X = X0; X <= X1; ++X) {
        const float fx = static_cast<float>(X);
        for (int64_t Y = Y0; Y <= Y1; ++Y) {
            const float fy = static_cast<float>(Y);
            const bool hit = anyTurned ? a.CountsTurned(fx, fy) && b.CountsTurned(fx, fy)
                                       : a.CountsScaled(fx, fy) && b.CountsScaled(fx, fy);
            if (hit) return true;
        }
    }
    return false;
}

}  // namespace precise_reference
