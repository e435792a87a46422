// The built-in particle shapes: white images whose alpha stays within each
// shape's extent and peak, the same bytes on every build, and the game
// data's embedded images that replace them by name.
#include "graphics/TextureGroup.h"
#include "particles/ParticleRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 64;

std::vector<uint32_t> Image(int32_t shape)
{
    std::vector<uint32_t> pixels(kSize * kSize);
    Particle_ShapeImage(shape, pixels.data());
    return pixels;
}

uint32_t Alpha(uint32_t texel) { return texel >> 24; }

struct Extent {
    int left = kSize, top = kSize, right = -1, bottom = -1;
    uint32_t peak = 0;
};

Extent Measure(const std::vector<uint32_t>& pixels)
{
    Extent e;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t a = Alpha(pixels[size_t(y * kSize + x)]);
            if (a == 0) continue;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
            e.peak = std::max(e.peak, a);
        }
    return e;
}

TEST(ParticleShapeTest, EveryShapeStaysWithinItsExtentAndPeak)
{
    struct Row {
        int32_t shape;
        int left, top, right, bottom;  // texels with any alpha; -1: only within the image
        uint32_t peakMin, peakMax;
    };
    const Row rows[] = {
        {0, 30, 30, 34, 34, 255, 255},  // pixel: its 5 x 5 halo
        {1, 3, 3, 60, 60, 255, 255},    // disk
        {2, 3, 3, 60, 60, 255, 255},    // square
        {3, 4, 27, 59, 36, 255, 255},   // line: about 8 rows around 32
        {4, -1, -1, -1, -1, 200, 220},  // star
        {5, 4, 4, 59, 59, 190, 206},    // circle: diameter about 56
        {6, 3, 3, 60, 60, 230, 255},    // ring
        {7, 2, 2, 61, 61, 230, 240},    // sphere
        {8, -1, -1, -1, -1, 255, 255},  // flare
        {9, -1, -1, -1, -1, 255, 255},  // spark
        {10, -1, -1, -1, -1, 200, 255}, // explosion
        {11, -1, -1, -1, -1, 40, 92},   // cloud: faint
        {12, -1, -1, -1, -1, 190, 206}, // smoke
        {13, -1, -1, -1, -1, 255, 255}, // snow
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("shape " + std::to_string(row.shape));
        const std::vector<uint32_t> pixels = Image(row.shape);
        for (uint32_t texel : pixels)
            ASSERT_EQ(texel & 0xFFFFFFu, 0xFFFFFFu);  // every texel white
        const Extent e = Measure(pixels);
        EXPECT_GE(e.peak, row.peakMin);
        EXPECT_LE(e.peak, row.peakMax);
        if (row.left >= 0) {
            EXPECT_EQ(e.left, row.left);
            EXPECT_EQ(e.top, row.top);
            EXPECT_EQ(e.right, row.right);
            EXPECT_EQ(e.bottom, row.bottom);
        } else {
            // The shapes without a fixed rim still cover a good part of the
            // image and leave its outermost texels clear of hard edges.
            EXPECT_LE(e.left, 20);
            EXPECT_GE(e.right, 43);
        }
        // Everything but the hollow and the patchy shapes covers the centre.
        const bool hollow = row.shape == 5 || row.shape == 6 || row.shape == 11;
        EXPECT_TRUE(hollow || Alpha(pixels[32 * kSize + 32]) > 0);
    }
}

TEST(ParticleShapeTest, PixelIsOneOpaqueTexelAndHollowShapesAreEmptyInside)
{
    const std::vector<uint32_t> pixel = Image(0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t a = Alpha(pixel[size_t(y * kSize + x)]);
            if (x == 32 && y == 32) {
                EXPECT_EQ(a, 255u);
            } else {
                EXPECT_LT(a, 64u) << x << "," << y;
            }
        }
    for (int32_t hollow : {5, 6})
        EXPECT_EQ(Alpha(Image(hollow)[32 * kSize + 32]), 0u) << hollow;
    // The ring is strongest near its outer edge.
    const std::vector<uint32_t> ring = Image(6);
    EXPECT_GT(Alpha(ring[32 * kSize + 58]), Alpha(ring[32 * kSize + 48]));
}

// A digest of all 14 images: any change of a byte on any build shows here.
TEST(ParticleShapeTest, ImagesAreTheSameBytesOnEveryBuild)
{
    uint64_t h = 1469598103934665603ull;
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
        for (uint32_t texel : Image(shape))
            for (int b = 0; b < 4; ++b) {
                h ^= (texel >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
    EXPECT_EQ(h, 6744645049503701999ull);
    // A shape outside the table draws nothing.
    const Extent none = Measure(Image(14));
    EXPECT_EQ(none.peak, 0u);
}

TEST(ParticleShapeTest, EmbeddedImagesReplaceShapesByTheNameTheyContain)
{
    TPageEntry* star = reinterpret_cast<TPageEntry*>(uintptr_t(0x1000));
    TPageEntry* snow = reinterpret_cast<TPageEntry*>(uintptr_t(0x2000));
    TPageEntry* other = reinterpret_cast<TPageEntry*>(uintptr_t(0x3000));
    EmbeddedImage_Load({{"logo", other}, {"big_pt_shape_star_v2", star}, {"pt_shape_snow", snow},
                        {"pt_shape_star", other}});
    Particle_FindShapeImages();
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        TPageEntry* expected = shape == 4 ? star : shape == 13 ? snow : nullptr;
        EXPECT_EQ(g_ParticleState.shapeImages[shape], expected) << shape;
    }
    // When the game data's images go, the built-in shapes are back.
    EmbeddedImage_Free();
    Particle_FindShapeImages();
    for (TPageEntry* image : g_ParticleState.shapeImages)
        EXPECT_EQ(image, nullptr);
}

}  // namespace
