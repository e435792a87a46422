// The 14 built-in particle shapes, drawn by our own code into 64 x 64 white
// images whose alpha carries the shape, centred on texel (32, 32); and the
// game data's embedded images that replace them.
//
// The images must come out byte for byte the same on every build and
// machine: they use only additions, multiplications, divisions, square roots
// (all exactly rounded) and an integer hash, never the C library's
// transcendental functions, whose last bits may differ.
#include "particles/ParticleRecords.h"

#include "graphics/D3DTexture.h"
#include "graphics/TextureGroup.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr int kSize = 64;

const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Smooth 0..1 ramp.
double Smooth(double t)
{
    t = Clamp01(t);
    return t * t * (3.0 - 2.0 * t);
}

uint32_t Hash(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

double HashUnit(int32_t x, int32_t y, uint32_t seed) { return double(Hash(x, y, seed) & 0xFFFFu) / 65535.0; }

// Value noise over cells of `cell` texels, smoothly interpolated: 0..1.
double Noise(double x, double y, int32_t cell, uint32_t seed)
{
    const double fx = x / cell, fy = y / cell;
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    const double tx = Smooth(fx - ix), ty = Smooth(fy - iy);
    const double a = HashUnit(ix, iy, seed), b = HashUnit(ix + 1, iy, seed);
    const double c = HashUnit(ix, iy + 1, seed), d = HashUnit(ix + 1, iy + 1, seed);
    const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Two octaves of noise: 0..1.
double Blotches(double x, double y, uint32_t seed)
{
    return (Noise(x, y, 12, seed) * 2.0 + Noise(x, y, 5, seed + 17u)) / 3.0;
}

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// Distance from (px, py) to the segment (ax, ay)-(bx, by); t gets where along it.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by, double* t = nullptr)
{
    const double ex = bx - ax, ey = by - ay;
    const double len2 = ex * ex + ey * ey;
    double s = len2 > 0.0 ? ((px - ax) * ex + (py - ay) * ey) / len2 : 0.0;
    s = Clamp01(s);
    if (t != nullptr) *t = s;
    return Length(px - (ax + ex * s), py - (ay + ey * s));
}

// The five-pointed star's outline, pointing up: outer and inner corners
// alternately (the cosines and sines of 90 + 36k degrees, y pointing down).
constexpr double kStarUnit[10][2] = {
    {0.0, -1.0},
    {-0.5877852522924731, -0.8090169943749474},
    {-0.9510565162951535, -0.3090169943749474},
    {-0.9510565162951535, 0.3090169943749474},
    {-0.5877852522924731, 0.8090169943749474},
    {0.0, 1.0},
    {0.5877852522924731, 0.8090169943749474},
    {0.9510565162951535, 0.3090169943749474},
    {0.9510565162951535, -0.3090169943749474},
    {0.5877852522924731, -0.8090169943749474},
};

bool InStar(double x, double y)
{
    constexpr double outer = 30.0, inner = 12.5;
    double px[10], py[10];
    for (int k = 0; k < 10; ++k) {
        const double r = (k % 2 == 0) ? outer : inner;
        px[k] = kStarUnit[k][0] * r;
        py[k] = kStarUnit[k][1] * r;
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i])
            inside = !inside;
    }
    return inside;
}

// The share of a texel's 4 x 4 sample points inside the star.
double StarCoverage(double x, double y)
{
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
            hits += InStar(x - 0.375 + 0.25 * sx, y - 0.375 + 0.25 * sy) ? 1 : 0;
    return hits / 16.0;
}

// Six directions 60 degrees apart, the first pointing up.
constexpr double kHexUnit[6][2] = {
    {0.0, -1.0}, {0.8660254037844386, -0.5}, {0.8660254037844386, 0.5},
    {0.0, 1.0},  {-0.8660254037844386, 0.5}, {-0.8660254037844386, -0.5},
};

double Snowflake(double x, double y)
{
    double d = Length(x, y) - 4.0;  // the hub
    for (int k = 0; k < 6; ++k) {
        const double ux = kHexUnit[k][0], uy = kHexUnit[k][1];
        d = std::min(d, SegmentDistance(x, y, 0, 0, ux * 28.0, uy * 28.0) - 1.8);
        // Two branches on each arm, turned 60 degrees either way.
        const double* left = kHexUnit[(k + 5) % 6];
        const double* right = kHexUnit[(k + 1) % 6];
        for (double at : {13.0, 20.0}) {
            const double bx = ux * at, by = uy * at, len = at < 15.0 ? 8.0 : 5.5;
            d = std::min(d, SegmentDistance(x, y, bx, by, bx + left[0] * len, by + left[1] * len) - 1.2);
            d = std::min(d, SegmentDistance(x, y, bx, by, bx + right[0] * len, by + right[1] * len) - 1.2);
        }
    }
    return Clamp01(0.5 - d);
}

// The rays of the spark: uneven directions (normalised below) and lengths.
constexpr double kSparkRays[9][3] = {
    {10, 1, 29}, {4, 9, 17}, {-2, 10, 25}, {-8, 5, 14}, {-10, -1, 27},
    {-6, -8, 19}, {1, -10, 30}, {7, -6, 15}, {9, -3, 21},
};

double Spark(double x, double y)
{
    const double r = Length(x, y);
    double v = std::max(Clamp01(3.5 - r), 0.55 * Clamp01(1.0 - r / 9.0));
    for (const auto& ray : kSparkRays) {
        const double n = Length(ray[0], ray[1]);
        const double ex = ray[0] / n * ray[2], ey = ray[1] / n * ray[2];
        double t = 0.0;
        const double d = SegmentDistance(x, y, 0, 0, ex, ey, &t);
        v = std::max(v, Clamp01(1.0 - d / 0.9) * (1.0 - t));
    }
    return v;
}

// The shape's alpha at texel (tx, ty), 0..255.
int32_t ShapeAlpha(int32_t shape, int32_t tx, int32_t ty)
{
    // The texel's centre relative to the image's centre point, which lies
    // between texels 31 and 32.
    const double x = tx + 0.5 - 32.0, y = ty + 0.5 - 32.0;
    const double r = Length(x, y);
    double v = 0.0, peak = 255.0;
    switch (shape) {
    case 0: {  // pixel: the centre texel, a faint halo around it
        const int32_t ring = std::max(std::abs(tx - 32), std::abs(ty - 32));
        v = ring == 0 ? 1.0 : ring == 1 ? 0.19 : ring == 2 ? 0.06 : 0.0;
        break;
    }
    case 1: v = Clamp01(29.0 - r); break;  // disk: texels 3..60
    case 2: v = Clamp01(29.0 - std::max(std::abs(x), std::abs(y))); break;
    case 3:  // line: x 4..59, about 8 rows around the middle
        v = Clamp01((28.0 - std::abs(x)) / 2.0) * Clamp01(5.0 - std::abs(y));
        break;
    case 4:
        v = StarCoverage(x, y);
        peak = 220.0;
        break;
    case 5:  // circle: a thin outline of diameter 56
        v = Clamp01(1.5 - std::abs(r - 27.0));
        peak = 206.0;
        break;
    case 6:  // ring: strongest at its outer edge, empty at the centre
        v = Smooth((r - 10.0) / 18.0) * Clamp01(29.0 - r);
        break;
    case 7:  // sphere: texels 2..61
        v = Clamp01(1.0 - (r * r) / 900.0);
        peak = 240.0;
        break;
    case 8: {  // flare: an opaque core, a glow out to the border
        const double glow = Clamp01(1.0 - r / 32.0);
        v = std::max(Clamp01(5.0 - r), glow * glow);
        break;
    }
    case 9: v = Spark(x, y); break;
    case 10: {  // explosion: a blotchy burst
        const double edge = 22.0 + 8.0 * Noise(x + 64.0, y + 64.0, 9, 3u);
        v = Clamp01((edge - r) / 6.0) * Clamp01(0.25 + 1.1 * Blotches(x + 64.0, y + 64.0, 7u));
        break;
    }
    case 11: {  // cloud: faint patches
        const double n = Blotches(x + 128.0, y + 128.0, 29u);
        v = Clamp01((n - 0.3) * 2.2) * Smooth((31.0 - r) / 14.0);
        peak = 92.0;
        break;
    }
    case 12:  // smoke: a soft puff
        v = Smooth((31.0 - r) / 27.0);
        peak = 206.0;
        break;
    case 13: v = Snowflake(x, y); break;
    default: return 0;
    }
    return int32_t(v * peak + 0.5);
}

}  // namespace

void Particle_ShapeImage(int32_t shape, uint32_t out[kSize * kSize])
{
    for (int32_t ty = 0; ty < kSize; ++ty)
        for (int32_t tx = 0; tx < kSize; ++tx)
            out[ty * kSize + tx] = 0x00FFFFFFu | (uint32_t(ShapeAlpha(shape, tx, ty)) << 24);
}

namespace {

// The images depend on nothing but the shape, and working them out is a
// tenth of a start's own work: they are made once a process, however many
// runs it starts (a restart, a test's harness), and only the textures are
// made again.
struct ShapeImages {
    uint32_t pixels[kParticleShapeCount][kSize * kSize];
    ShapeImages()
    {
        for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
            Particle_ShapeImage(shape, pixels[shape]);
    }
};

}  // namespace

void Particle_CreateShapeTextures()
{
    Particle_FreeShapeTextures();
    static const ShapeImages images;
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
        g_ParticleState.shapeTextures[shape] = D3DTexture_CreateFromRGBA(images.pixels[shape], kSize, kSize, nullptr);
}

void Particle_FreeShapeTextures()
{
    for (D3DTexture*& t : g_ParticleState.shapeTextures) {
        if (t != nullptr) D3DTexture_Free(t);
        t = nullptr;
    }
}

void Particle_FindShapeImages()
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        const EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[shape], true);
        g_ParticleState.shapeImages[shape] = image != nullptr ? image->entry : nullptr;
    }
}
