// Precise collision tests: an instance's frame mask, seen through its
// placement (position, scales, angle), against another instance's mask or
// against a point, a rectangle, an ellipse or a segment.
//
// The tests run inside the collision loops for every candidate pair, so they
// allocate nothing, take the sine and cosine once per call and stop at the
// first solid point. Every conversion of a float to a whole number goes
// through the checked conversion: positions and boxes come from game code and
// may be huge or not numbers at all.
#include "core/RValue.h"
#include "script/Maths.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kPi = 3.1415927f;
// Below this angle (in degrees) the shape tests take the unturned path.
constexpr float kShapeAngleEpsilon = 0.0001f;

int64_t Trunc(double v) { return Double_ToInt32(v); }
int64_t Round(double v) { return Double_ToInt32(std::nearbyint(v)); }
int64_t Floor(double v) { return Double_ToInt32(std::floor(v)); }
// Floor and ceiling as the sampling grid defines them: a truncation after
// moving the value by 32768, exact for values within that distance of 0.
int64_t FloorShifted(double v) { return int64_t(Double_ToInt32(v + 32768.0)) - 32768; }
int64_t CeilShifted(double v) { return int64_t(Double_ToInt32(v - 32768.0)) + 32768; }

struct Turn {
    float s, c;
};

Turn TurnOf(float angleDegrees)
{
    const float a = (-angleDegrees * kPi) / 180.0f;
    return Turn{std::sin(a), std::cos(a)};
}

bool ZeroScale(const SpritePlacement& p) { return p.xscale == 0.0f || p.yscale == 0.0f; }

bool BoxIsFinite(const float box[4])
{
    return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

// The mask byte at column u, row v, read only inside the frame.
bool Solid(const CSprite& sprite, const SpriteMask* mask, int64_t u, int64_t v)
{
    if (u < 0 || u >= sprite.width || v < 0 || v >= sprite.height) return false;
    const int64_t at = v * sprite.width + u;
    return at < mask->size && mask->bytes[at] != 0;
}

const uint8_t* MaskBytes(const CSprite& s, int32_t frame)
{
    const SpriteMask* mask = s.MaskForFrame(frame);
    // A mask shorter than its frame (never built so) is not read.
    return mask != nullptr && int64_t(mask->size) >= int64_t(s.width) * s.height ? mask->bytes : nullptr;
}

// Four sample rows of a column side by side: the turned walk maps them with
// the same float operations, in the same order, as it would map each row
// alone, so the lanes give the point-by-point answers bit for bit.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

// The lanes of bits 0..3 as a comparison gives them.
Ints4 LaneBitsToLanes(int bits)
{
    const Ints4 lane = {1, 2, 4, 8};
    return (lane & bits) != 0;
}

// One bit a lane (lane 0 in bit 0) of a comparison's result.
int LaneBits(Ints4 lanes)
{
#if defined(__SSE2__)
    return _mm_movemask_ps(reinterpret_cast<__m128>(lanes));
#else
    return (lanes[0] & 1) | (lanes[1] & 2) | (lanes[2] & 4) | (lanes[3] & 8);
#endif
}

// The bounds of a mask's solid pixels (left, top, right, bottom; right <
// left when there are none), found on the first test that reads the mask
// at this frame size: a mask's bytes do not change once built.
const int32_t* SolidBounds(const SpriteMask& mask, int32_t width, int32_t height)
{
    if (mask.solidKnown && mask.solidWidth == width && mask.solidHeight == height) return mask.solid;
    int32_t left = width, top = height, right = -1, bottom = -1;
    for (int32_t v = 0; v < height; ++v) {
        const uint8_t* row = mask.bytes + int64_t(v) * width;
        int32_t first = 0;
        while (first < width && row[first] == 0)
            ++first;
        if (first == width) continue;
        int32_t last = width - 1;
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, v);
        bottom = v;
    }
    mask.solid[0] = left;
    mask.solid[1] = top;
    mask.solid[2] = right;
    mask.solid[3] = bottom;
    mask.solidWidth = width;
    mask.solidHeight = height;
    mask.solidKnown = true;
    return mask.solid;
}

// One sprite of a pixel-centre test: where it may be sampled and how a room
// point maps into its frame.
struct Sampler {
    const SpriteMask* frameMask;
    const uint8_t* mask;  // width x height bytes; null without built masks
    int64_t width, height;
    float left, top, right, bottom;
    float x, y, invX, invY, xOrigin, yOrigin;
    Turn turn;
    bool rotated;
    bool precise;
    bool reads;  // precise, with a mask to read

    Sampler(const CSprite& s, const SpritePlacement& p, float epsilon)
        : frameMask(s.MaskForFrame(p.frame)), mask(MaskBytes(s, p.frame)), width(s.width), height(s.height),
          left(s.bbox[0]), top(s.bbox[1]), right(s.bbox[2] + 1.0f), bottom(s.bbox[3] + 1.0f), x(p.x), y(p.y),
          invX(1.0f / p.xscale), invY(1.0f / p.yscale), xOrigin(static_cast<float>(s.xOrigin)),
          yOrigin(static_cast<float>(s.yOrigin)), turn(TurnOf(p.angle)),
          rotated(p.angle < -epsilon || p.angle > epsilon), precise(s.precise), reads(precise && mask != nullptr)
    {
        if (precise) {
            left = std::max(left, 0.0f);
            top = std::max(top, 0.0f);
            right = std::min(right, static_cast<float>(s.width));
            bottom = std::min(bottom, static_cast<float>(s.height));
        }
        if (reads) {
            // A point meets only on a solid pixel, and a pixel's whole
            // numbers hold exactly the points that truncate to it: sampling
            // within the solid bounds gives the same answers over fewer points.
            const int32_t* solid = SolidBounds(*frameMask, s.width, s.height);
            left = std::max(left, static_cast<float>(solid[0]));
            top = std::max(top, static_cast<float>(solid[1]));
            right = std::min(right, static_cast<float>(solid[2]) + 1.0f);
            bottom = std::min(bottom, static_cast<float>(solid[3]) + 1.0f);
        }
    }

    bool InColumns(float u) const { return left <= u && u < right; }
    float U(float X) const { return (X - x) * invX + xOrigin; }
    // The row condition once u is known; dy is the (turned) offset from y.
    bool RowMeets(float u, float dy) const
    {
        const float v = dy * invY + yOrigin;
        if (!(top <= v && v < bottom)) return false;
        if (!precise || mask == nullptr) return true;
        const int64_t column = Trunc(u), line = Trunc(v);
        return column >= 0 && column < width && line >= 0 && line < height && mask[line * width + column] != 0;
    }
    // What a column of the turned path gives every row: the unturned frame
    // column and the column's share of the turned point.
    struct Column {
        float u, dxc, dxs;
    };
    Column ColumnAt(float X) const
    {
        const float dx = X - x;
        return Column{U(X), dx * turn.c, dx * turn.s};
    }
    // The frame points of four rows Y of a column, and which of them lie in
    // the sampling box.
    template <bool Turned>
    Ints4 InBox(const Column& column, Floats4 Y, Floats4* u, Floats4* v) const
    {
        const Floats4 dy = Y - y;
        if constexpr (Turned) {
            *u = (dy * turn.s + column.dxc) * invX + xOrigin;
            *v = (dy * turn.c - column.dxs) * invY + yOrigin;
        } else {
            *u = Floats4{} + column.u;
            *v = dy * invY + yOrigin;
        }
        return (left <= *u) & (*u < right) & (top <= *v) & (*v < bottom);
    }
    // Of the lanes inside the box (as the comparison gives them, and as
    // bits), the bits of those on a solid pixel.
    int Solid(Ints4 inside, int insideBits, Floats4 u, Floats4 v) const
    {
        if (!reads) return insideBits;
        // A precise sprite's box lies within its frame (left and top at
        // least 0, right and bottom at most the width and height), so a lane
        // inside it has whole numbers inside the mask; the others read pixel 0.
        const Ints4 column = __builtin_convertvector(inside ? u : Floats4{}, Ints4);
        const Ints4 line = __builtin_convertvector(inside ? v : Floats4{}, Ints4);
        const Ints4 index = line * static_cast<int32_t>(width) + column;
        alignas(16) int32_t at[4];
        std::memcpy(at, &index, sizeof(at));
        const uint8_t p0 = mask[at[0]], p1 = mask[at[1]], p2 = mask[at[2]], p3 = mask[at[3]];
        // Most blocks read no solid pixel at all.
        if ((p0 | p1 | p2 | p3) == 0) return 0;
        return ((p0 != 0 ? 1 : 0) | (p1 != 0 ? 2 : 0) | (p2 != 0 ? 4 : 0) | (p3 != 0 ? 8 : 0)) & insideBits;
    }
};

// A line of the frame (a column or a row of it) seen along a column of the
// room: the frame coordinate at row Y is p0 + slope * (Y - y).
struct ClipLine {
    double slope, inverse;
    bool usable;

    explicit ClipLine(double s) : slope(s), inverse(1.0 / s), usable(std::fabs(s) > 1e-12) {}

    // Narrows [low, high] to the rows where from <= p0 + slope * (Y - y) <
    // to, with a margin for rounding (the points themselves are tested
    // exactly, so the narrowing only has to keep every row that can meet).
    void Clip(double y, double p0, double from, double to, double* low, double* high) const
    {
        if (!usable) return;
        const double margin = 1.0 + 1e-5 * (std::fabs(p0) + std::fabs(from) + std::fabs(to) + 1.0) * std::fabs(inverse);
        if (!std::isfinite(margin)) return;
        double t1 = (from - p0) * inverse, t2 = (to - p0) * inverse;
        if (t1 > t2) std::swap(t1, t2);
        *low = std::max(*low, y + t1 - margin);
        *high = std::min(*high, y + t2 + margin);
    }
};

// Where along a column of the room one sprite's frame point can lie inside
// its sampling box.
struct RowClip {
    const Sampler& s;
    ClipLine across, down;

    explicit RowClip(const Sampler& sampler)
        : s(sampler), across(static_cast<double>(sampler.turn.s) * sampler.invX),
          down(sampler.rotated ? static_cast<double>(sampler.turn.c) * sampler.invY : sampler.invY)
    {
    }
    void Narrow(float X, double* low, double* high) const
    {
        const double dx = static_cast<double>(X - s.x), y = s.y;
        if (s.rotated) {
            across.Clip(y, dx * s.turn.c * s.invX + s.xOrigin, s.left, s.right, low, high);
            down.Clip(y, -dx * s.turn.s * s.invY + s.yOrigin, s.top, s.bottom, low, high);
        } else {
            down.Clip(y, s.yOrigin, s.top, s.bottom, low, high);
        }
    }
};

// Whether any byte of a[0..count) and b[0..count) is solid in both (mask
// bytes are 0 or 1), compared a word at a time.
bool AnyBothSolid(const uint8_t* a, const uint8_t* b, int64_t count)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if ((wa & wb) != 0) return true;
    }
    for (; i < count; ++i)
        if ((a[i] & b[i]) != 0) return true;
    return false;
}

bool AnySolid(const uint8_t* a, int64_t count)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, a + i, 8);
        if (word != 0) return true;
    }
    for (; i < count; ++i)
        if (a[i] != 0) return true;
    return false;
}

// The unturned walk. A frame column depends only on the grid column and a
// frame row only on the grid row, so the columns where both sprites can be
// sampled are gathered (a chunk at a time, with the same stepped u as ever)
// and every row is then compared across them: mask rows side by side where
// both sprites step one frame column per grid column.
bool UnturnedWalk(const Sampler& a, const Sampler& b, int64_t gridX, int64_t gridY, int64_t columns, int64_t rows)
{
    constexpr int kChunk = 256;
    int32_t atA[kChunk], atB[kChunk];
    // The mask row of each sprite at grid row n: false when a precise
    // sprite cannot be sampled there; null when no mask is read.
    const auto line = [&](const Sampler& s, int64_t n, const uint8_t** out) {
        *out = nullptr;
        if (!s.precise) return true;
        const float v = (static_cast<float>(gridY + n) + 0.5f - s.y) * s.invY + s.yOrigin;
        if (!(s.top <= v && v < s.bottom)) return false;
        if (s.reads) *out = s.mask + Trunc(v) * s.width;
        return true;
    };
    const auto rowsMeet = [&](int count, bool stepsTogether) {
        for (int64_t n = 0; n < rows; ++n) {
            const uint8_t *rowA, *rowB;
            if (!line(a, n, &rowA) || !line(b, n, &rowB)) continue;
            if (rowA == nullptr && rowB == nullptr) return true;
            if (rowB == nullptr) {
                if (stepsTogether) {
                    if (AnySolid(rowA + atA[0], count)) return true;
                    continue;
                }
                for (int i = 0; i < count; ++i)
                    if (rowA[atA[i]] != 0) return true;
            } else if (rowA == nullptr) {
                if (stepsTogether) {
                    if (AnySolid(rowB + atB[0], count)) return true;
                    continue;
                }
                for (int i = 0; i < count; ++i)
                    if (rowB[atB[i]] != 0) return true;
            } else if (stepsTogether) {
                if (AnyBothSolid(rowA + atA[0], rowB + atB[0], count)) return true;
            } else {
                for (int i = 0; i < count; ++i)
                    if ((rowA[atA[i]] & rowB[atB[i]]) != 0) return true;
            }
        }
        return false;
    };
    const float X0 = static_cast<float>(gridX) + 0.5f;
    float uA = a.U(X0), uB = b.U(X0);
    int count = 0;
    bool stepsTogether = true;
    for (int64_t k = 0; k < columns; ++k, uA += a.invX, uB += b.invX) {
        if (!a.InColumns(uA) || !b.InColumns(uB)) continue;
        // Inside a precise sprite's box a column lies inside its frame.
        const int32_t columnA = a.reads ? static_cast<int32_t>(Trunc(uA)) : 0;
        const int32_t columnB = b.reads ? static_cast<int32_t>(Trunc(uB)) : 0;
        if (count > 0)
            stepsTogether = stepsTogether && (!a.reads || columnA == atA[count - 1] + 1) &&
                (!b.reads || columnB == atB[count - 1] + 1);
        atA[count] = columnA;
        atB[count] = columnB;
        if (++count == kChunk) {
            if (rowsMeet(count, stepsTogether)) return true;
            count = 0;
            stepsTogether = true;
        }
    }
    return count > 0 && rowsMeet(count, stepsTogether);
}

// The turned walk: per column of the grid, only the rows where both sprites
// can be sampled, four at a time.
template <bool TurnA, bool TurnB>
bool TurnedWalk(const Sampler& a, const Sampler& b, int64_t gridX, int64_t gridY, int64_t columns, int64_t rows)
{
    const RowClip clipA(a), clipB(b);
    const double firstRow = static_cast<double>(gridY) + 0.5;
    // Up to 2^24 every whole number is a float, so a lane's row centre is
    // its block's first row plus the lane's offset, rounded once as ever.
    constexpr int64_t kExact = int64_t(1) << 24;
    const bool exactRows = std::max(std::abs(gridY), std::abs(gridY + rows + 3)) <= kExact;
    const Floats4 kCentres = {0.5f, 1.5f, 2.5f, 3.5f};
    // The lanes of a block with 1, 2, 3 or 4 rows left.
    const Ints4 kLive[4] = {{-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};
    for (int64_t k = 0; k < columns; ++k) {
        const float X = static_cast<float>(gridX + k) + 0.5f;
        const Sampler::Column atA = a.ColumnAt(X), atB = b.ColumnAt(X);
        if ((!TurnA && !a.InColumns(atA.u)) || (!TurnB && !b.InColumns(atB.u))) continue;
        double low = firstRow, high = low + static_cast<double>(rows);
        clipA.Narrow(X, &low, &high);
        clipB.Narrow(X, &low, &high);
        if (!(low < high)) continue;
        const int64_t from = std::max<int64_t>(0, Trunc(std::ceil(low - firstRow)));
        const int64_t to = std::min<int64_t>(rows - 1, Trunc(std::floor(high - firstRow)));
        for (int64_t n = from; n <= to; n += 4) {
            const Floats4 Y = exactRows
                ? static_cast<float>(gridY + n) + kCentres
                : Floats4{static_cast<float>(gridY + n) + 0.5f, static_cast<float>(gridY + n + 1) + 0.5f,
                          static_cast<float>(gridY + n + 2) + 0.5f, static_cast<float>(gridY + n + 3) + 0.5f};
            const Ints4 live = kLive[std::min<int64_t>(to - n, 3)];
            // The other sprite is mapped only where this one is solid.
            Floats4 u, v;
            const Ints4 inA = live & a.InBox<TurnA>(atA, Y, &u, &v);
            int bits = LaneBits(inA);
            if (bits == 0 || (bits = a.Solid(inA, bits, u, v)) == 0) continue;
            const Ints4 inB = LaneBitsToLanes(bits) & b.InBox<TurnB>(atB, Y, &u, &v);
            if ((bits = LaneBits(inB)) != 0 && b.Solid(inB, bits, u, v) != 0) return true;
        }
    }
    return false;
}

// One sprite of a whole-pixel test.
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
    // Without a mask every frame pixel counts; a mask shorter than its
    // frame (never built so) is read pixel by pixel.
    bool CoversFrame() const
    {
        return mask == nullptr || int64_t(mask->size) >= int64_t(sprite->width) * sprite->height;
    }
};

// The whole-number range of a test: [first, last] in columns and rows.
struct Span {
    int64_t x0, x1, y0, y1;
};

// Unscaled and unturned, grid pixel (X, Y) is frame pixel (X + shiftX, Y +
// shiftY) of each sprite: the pixels inside both frames form one rectangle,
// compared a mask row at a time.
bool ShiftedWalk(const WholeSampler& a, int64_t ax, int64_t ay, const WholeSampler& b, int64_t bx, int64_t by,
                 const Span& grid)
{
    const int64_t wA = a.sprite->width, hA = a.sprite->height, wB = b.sprite->width, hB = b.sprite->height;
    const int64_t left = std::max({grid.x0, -ax, -bx}), right = std::min({grid.x1, wA - 1 - ax, wB - 1 - bx});
    const int64_t top = std::max({grid.y0, -ay, -by}), bottom = std::min({grid.y1, hA - 1 - ay, hB - 1 - by});
    if (left > right || top > bottom) return false;
    const uint8_t* maskA = a.mask != nullptr ? a.mask->bytes : nullptr;
    const uint8_t* maskB = b.mask != nullptr ? b.mask->bytes : nullptr;
    if (maskA == nullptr && maskB == nullptr) return true;
    const int64_t count = right - left + 1;
    for (int64_t Y = top; Y <= bottom; ++Y) {
        const uint8_t* rowA = maskA != nullptr ? maskA + (Y + ay) * wA + (left + ax) : nullptr;
        const uint8_t* rowB = maskB != nullptr ? maskB + (Y + by) * wB + (left + bx) : nullptr;
        const bool meets = rowA == nullptr ? AnySolid(rowB, count)
            : rowB == nullptr              ? AnySolid(rowA, count)
                                           : AnyBothSolid(rowA, rowB, count);
        if (meets) return true;
    }
    return false;
}

// A shape test's range: the instance box and the shape's rectangle overlapping.
Span Overlap(const float box[4], const float rect[4])
{
    return Span{Trunc(std::max(box[0], rect[0])), Trunc(std::min(box[2], rect[2])), Trunc(std::max(box[1], rect[1])),
                Trunc(std::min(box[3], rect[3]))};
}

// The frame point under the room point at (dx, dy) from the placement's
// pixel corner, turned and scaled, floored to a whole pixel.
struct FrameMap {
    Turn turn;
    float xscale, yscale, xOrigin, yOrigin;

    FrameMap(const CSprite& s, const SpritePlacement& p)
        : turn(TurnOf(p.angle)), xscale(p.xscale), yscale(p.yscale), xOrigin(static_cast<float>(s.xOrigin)),
          yOrigin(static_cast<float>(s.yOrigin))
    {
    }
    int64_t U(float dx, float dy) const { return Trunc(Floor((dy * turn.s + dx * turn.c) / xscale + xOrigin)); }
    int64_t V(float dx, float dy) const { return Trunc(Floor((dy * turn.c - dx * turn.s) / yscale + yOrigin)); }
};

// How a shape test starts: false without frames or with a zero scale, true
// without built masks (the box test that led here stands), else the mask.
enum class ShapeStart {
    Miss,
    Pass,
    Test
};

ShapeStart StartShape(CSprite& s, const SpritePlacement& p, const SpriteMask** mask)
{
    if (s.frameCount <= 0 || ZeroScale(p)) return ShapeStart::Miss;
    s.UnpackMasks();
    *mask = s.MaskForFrame(p.frame);
    if (*mask == nullptr) return ShapeStart::Pass;
    return BoxIsFinite(p.box) ? ShapeStart::Test : ShapeStart::Miss;
}

// Whether a kept point of the span, columns first, is solid once turned and
// scaled into the frame (the point's offsets taken from the pixel corner).
template <typename Keep>
bool AnyTurnedPoint(const CSprite& s, const SpriteMask* mask, const FrameMap& map, const Span& span, float ox, float oy,
                    Keep keep)
{
    for (int64_t i = span.x0; i <= span.x1; ++i) {
        const float dx = static_cast<float>(i) - ox;
        for (int64_t j = span.y0; j <= span.y1; ++j) {
            if (!keep(i, j)) continue;
            const float dy = static_cast<float>(j) - oy;
            if (Solid(s, mask, map.U(dx, dy), map.V(dx, dy))) return true;
        }
    }
    return false;
}

}  // namespace

bool CSprite::CollideSprite(const SpritePlacement& mine, CSprite* other, const SpritePlacement& theirs)
{
    if (other == nullptr || ZeroScale(mine) || ZeroScale(theirs)) return false;
    // A box that is not a number covers no pixel (and would make the grid endless).
    if (!BoxIsFinite(mine.box) || !BoxIsFinite(theirs.box)) return false;
    UnpackMasks();
    other->UnpackMasks();
    const float epsilon = static_cast<float>(Math_GetEpsilon());
    const Sampler a(*this, mine, epsilon), b(*other, theirs, epsilon);

    // The sample grid: pixel centres from the overlap's floor while below its
    // ceiling. It is walked by whole-number counters, so a far-away box
    // (where a float no longer steps by 1) still ends.
    const int64_t gridX = FloorShifted(std::max(mine.box[0], theirs.box[0]));
    const int64_t gridY = FloorShifted(std::max(mine.box[1], theirs.box[1]));
    const int64_t columns = CeilShifted(std::min(mine.box[2], theirs.box[2])) - gridX;
    const int64_t rows = CeilShifted(std::min(mine.box[3], theirs.box[3])) - gridY;

    if (!a.rotated && !b.rotated) return UnturnedWalk(a, b, gridX, gridY, columns, rows);
    if (a.rotated)
        return b.rotated ? TurnedWalk<true, true>(a, b, gridX, gridY, columns, rows)
                         : TurnedWalk<true, false>(a, b, gridX, gridY, columns, rows);
    return TurnedWalk<false, true>(a, b, gridX, gridY, columns, rows);
}

bool CSprite::CollideSpriteWhole(const SpritePlacement& mine, CSprite* other, const SpritePlacement& theirs)
{
    if (other == nullptr || frameCount <= 0 || other->frameCount <= 0) return false;
    if (ZeroScale(mine) || ZeroScale(theirs)) return false;
    UnpackMasks();
    other->UnpackMasks();
    const int64_t X0 = Trunc(std::max(mine.box[0], theirs.box[0])), X1 = Trunc(std::min(mine.box[2], theirs.box[2]));
    const int64_t Y0 = Trunc(std::max(mine.box[1], theirs.box[1])), Y1 = Trunc(std::min(mine.box[3], theirs.box[3]));
    const WholeSampler a(*this, mine), b(*other, theirs);

    const float epsilon = static_cast<float>(Math_GetEpsilon());
    const float low = 1.0f - epsilon, high = 1.0f + epsilon;
    const auto unit = [&](float scale) { return scale >= low && scale <= high; };
    const auto turned = [&](float angle) { return angle < -epsilon || angle > epsilon; };
    const bool anyTurned = turned(mine.angle) || turned(theirs.angle);

    if (!anyTurned && unit(mine.xscale) && unit(mine.yscale) && unit(theirs.xscale) && unit(theirs.yscale)) {
        const int64_t shiftAX = a.xOrigin - Round(mine.x), shiftAY = a.yOrigin - Round(mine.y);
        const int64_t shiftBX = b.xOrigin - Round(theirs.x), shiftBY = b.yOrigin - Round(theirs.y);
        if (a.CoversFrame() && b.CoversFrame())
            return ShiftedWalk(a, shiftAX, shiftAY, b, shiftBX, shiftBY, Span{X0, X1, Y0, Y1});
        for (int64_t X = X0; X <= X1; ++X) {
            for (int64_t Y = Y0; Y <= Y1; ++Y) {
                if (a.Counts(shiftAX + X, shiftAY + Y) && b.Counts(shiftBX + X, shiftBY + Y)) return true;
            }
        }
        return false;
    }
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

bool CSprite::CollidePoint(const SpritePlacement& place, float px, float py)
{
    if (frameCount <= 0 || ZeroScale(place)) return false;
    UnpackMasks();
    const SpriteMask* mask = MaskForFrame(place.frame);
    if (mask == nullptr) return true;
    // The point test reads no box.
    const float dx = px - (place.x - 0.5f), dy = py - (place.y - 0.5f);
    float across = dx, down = dy / place.yscale;
    if (std::fabs(place.angle) >= kShapeAngleEpsilon) {
        const Turn t = TurnOf(place.angle);
        down = (dy * t.c - dx * t.s) / place.yscale;
        across = dy * t.s + dx * t.c;
    }
    const int64_t u = Trunc(Floor(across / place.xscale + static_cast<float>(xOrigin)));
    const int64_t v = Trunc(Floor(static_cast<float>(yOrigin) + down));
    return Solid(*this, mask, u, v);
}

bool CSprite::CollideRect(const SpritePlacement& place, const float rect[4])
{
    const SpriteMask* mask = nullptr;
    const ShapeStart start = StartShape(*this, place, &mask);
    if (start != ShapeStart::Test) return start == ShapeStart::Pass;
    const Span span = Overlap(place.box, rect);
    const float ox = place.x - 0.5f, oy = place.y - 0.5f;
    if (place.xscale == 1.0f && place.yscale == 1.0f && std::fabs(place.angle) < kShapeAngleEpsilon) {
        const float xo = static_cast<float>(xOrigin), yo = static_cast<float>(yOrigin);
        for (int64_t i = span.x0; i <= span.x1; ++i) {
            const int64_t u = Trunc(static_cast<float>(i) - ox + xo);
            for (int64_t j = span.y0; j <= span.y1; ++j) {
                if (Solid(*this, mask, u, Trunc(static_cast<float>(j) - oy + yo))) return true;
            }
        }
        return false;
    }
    return AnyTurnedPoint(*this, mask, FrameMap(*this, place), span, ox, oy, [](int64_t, int64_t) { return true; });
}

bool CSprite::CollideEllipse(const SpritePlacement& place, const float rect[4])
{
    const SpriteMask* mask = nullptr;
    const ShapeStart start = StartShape(*this, place, &mask);
    if (start != ShapeStart::Test) return start == ShapeStart::Pass;
    const float cx = (rect[2] + rect[0]) / 2.0f, cy = (rect[3] + rect[1]) / 2.0f;
    const float rx = (rect[2] - rect[0]) / 2.0f, ry = (rect[3] - rect[1]) / 2.0f;
    // An ellipse without width or height is its rectangle.
    if (!(rx > 0.0f && ry > 0.0f)) return CollideRect(place, rect);
    const Span span = Overlap(place.box, rect);
    const auto inside = [&](int64_t i, int64_t j) {
        const float ex = (static_cast<float>(i) - cx) / rx, ey = (static_cast<float>(j) - cy) / ry;
        return ey * ey + ex * ex <= 1.0f;
    };
    if (place.xscale == 1.0f && place.yscale == 1.0f && std::fabs(place.angle) < kShapeAngleEpsilon) {
        const int64_t shiftX = xOrigin - Trunc(place.x), shiftY = yOrigin - Trunc(place.y);
        for (int64_t i = span.x0; i <= span.x1; ++i) {
            for (int64_t j = span.y0; j <= span.y1; ++j) {
                if (inside(i, j) && Solid(*this, mask, i + shiftX, j + shiftY)) return true;
            }
        }
        return false;
    }
    return AnyTurnedPoint(*this, mask, FrameMap(*this, place), span, place.x - 0.5f, place.y - 0.5f, inside);
}

bool CSprite::CollideLine(const SpritePlacement& place, float x1, float y1, float x2, float y2)
{
    if (x1 == x2 || y1 == y2) {
        const float rect[4] = {x1, std::min(y1, y2), x2, std::max(y1, y2)};
        return CollideRect(place, rect);
    }
    const SpriteMask* mask = nullptr;
    const ShapeStart start = StartShape(*this, place, &mask);
    if (start != ShapeStart::Test) return start == ShapeStart::Pass;
    const float ox = place.x - 0.5f, oy = place.y - 0.5f;
    const FrameMap map(*this, place);
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        // Steep: one point per row.
        const bool firstIsTop = y1 <= y2;
        const float xs = firstIsTop ? x1 : x2, ys = firstIsTop ? y1 : y2;
        const float xe = firstIsTop ? x2 : x1, ye = firstIsTop ? y2 : y1;
        const float slope = (xe - xs) / (ye - ys);
        const float last = std::min(place.box[3], ye);
        for (int64_t j = Trunc(std::max(place.box[1], ys)); static_cast<float>(j) <= last; ++j) {
            const float xl = (static_cast<float>(j) - ys) * slope + xs;
            const float dx = xl - ox, dy = static_cast<float>(j) - oy;
            if (Solid(*this, mask, map.U(dx, dy), map.V(dx, dy))) return true;
        }
        return false;
    }
    const bool firstIsLeft = x1 <= x2;
    const float xs = firstIsLeft ? x1 : x2, ys = firstIsLeft ? y1 : y2;
    const float xe = firstIsLeft ? x2 : x1, ye = firstIsLeft ? y2 : y1;
    const float slope = (ye - ys) / (xe - xs);
    const float last = std::min(place.box[2], xe);
    for (int64_t i = Trunc(std::max(place.box[0], xs)); static_cast<float>(i) <= last; ++i) {
        const float yl = (static_cast<float>(i) - xs) * slope + ys;
        const float dx = static_cast<float>(i) - ox, dy = yl - oy;
        if (Solid(*this, mask, map.U(dx, dy), map.V(dx, dy))) return true;
    }
    return false;
}
