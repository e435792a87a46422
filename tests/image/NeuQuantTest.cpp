/*
 * Exercises the NeuQuant colour quantiser through its public order of calls: construct it over a
 * buffer of 4-byte pixels with a sampling factor, call Learn, then call BuildPalette before
 * reading palette entries or searching. The helpers build seeded random frames and read all 256
 * palette entries back as (red, green, blue) tuples. The tests check four things: that reserved
 * colours survive learning and the palette ends up sorted by green; that Learn derives its sample
 * count, delta and step from the pixel count and factor; that Search returns an entry at the least
 * summed absolute distance; and that Contest picks from the starting grey ramp before any
 * learning.
 */
#include "image/NeuQuant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Colour = std::tuple<int, int, int>;  // red, green, blue

// Fills count pixels of four bytes each with the low bytes of a seeded Mersenne Twister, so every
// run of a test sees the same frame.
std::vector<uint8_t> RandomFrame(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(count) * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(random());
    return pixels;
}

// Reads all 256 entries by index, so it is only meaningful after BuildPalette has run.
std::vector<Colour> Palette(const NeuQuant& quant)
{
    std::vector<Colour> palette;
    for (int i = 0; i < 256; ++i) {
        uint8_t r, g, b;
        quant.PaletteEntry(i, &r, &g, &b);
        palette.emplace_back(r, g, b);
    }
    return palette;
}

std::vector<Colour> Quantised(const std::vector<uint8_t>& pixels, int factor)
{
    // The pixel count is the byte count divided by four, and Learn has to run before BuildPalette.
    NeuQuant quant(pixels.data(), int32_t(pixels.size() / 4), factor);
    quant.Learn();
    quant.BuildPalette();
    return Palette(quant);
}

bool Has(const std::vector<Colour>& palette, Colour c)
{
    for (const Colour& p : palette)
        if (p == c) return true;
    return false;
}

TEST(NeuQuantTest, ReservedColoursSurviveLearning)
{
    std::vector<uint8_t> pixels = RandomFrame(4000, 3);
    pixels[0] = 255;  // the first sampled pixel: pure red
    pixels[1] = 0;
    pixels[2] = 0;
    // The reserved colours must stay in the palette whatever the sampling factor, from every pixel
    // (1) to a sparse sample (30).
    for (int factor : {1, 10, 30}) {
        std::vector<Colour> palette = Quantised(pixels, factor);
        EXPECT_TRUE(Has(palette, {0, 0, 0})) << factor;
        EXPECT_TRUE(Has(palette, {255, 255, 255})) << factor;
        EXPECT_TRUE(Has(palette, {255, 0, 0})) << factor;
        // Green never falls from one index to the next, so the palette is ordered by its green
        // channel.
        for (int i = 1; i < 256; ++i)
            EXPECT_LE(std::get<1>(palette[size_t(i - 1)]), std::get<1>(palette[size_t(i)])) << "sorted by green";
    }
}

TEST(NeuQuantTest, ScheduleFollowsPixelCountAndSamplingFactor)
{
    struct Case {
        int count, factor;
        int samples, delta, step;
    } cases[] = {
        {1000, 10, 100, 1, 499},
        {998, 1, 998, 9, 491},
        {500, 1, 500, 5, 499},
        {499 * 491, 30, 8166, 81, 487},
        // Frames too small for a schedule still take one sample and step it every sample.
        {50, 30, 1, 1, 499},
        {1, 1, 1, 1, 499},
        {32 * 32, 1, 1024, 10, 499},
    };
    // In every case the expected samples are count / factor (499 × 491 / 30 gives 8166) and delta
    // is samples / 100 but at least 1 (8166 gives 81). The expected step is 499 unless the count
    // divides by 499 (998 gives 491), and 487 when it also divides by 491.
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels = RandomFrame(c.count, 9);
        NeuQuant quant(pixels.data(), c.count, c.factor);
        quant.Learn();
        EXPECT_EQ(quant.Samples(), c.samples) << c.count << "/" << c.factor;
        EXPECT_EQ(quant.Delta(), c.delta) << c.count << "/" << c.factor;
        EXPECT_EQ(quant.Step(), c.step) << c.count << "/" << c.factor;
    }
}

TEST(NeuQuantTest, SearchFindsTheNearestPaletteColour)
{
    std::vector<uint8_t> pixels = RandomFrame(3000, 5);
    NeuQuant quant(pixels.data(), 3000, 10);
    quant.Learn();
    quant.BuildPalette();
    std::vector<Colour> palette = Palette(quant);
    std::mt19937 random(11);
    for (int n = 0; n < 2000; ++n) {
        const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
        // A sentinel larger than any real distance, so the first palette entry always replaces it.
        int best = 1 << 30;
        for (const Colour& p : palette)
            best = std::min(best,
                            std::abs(std::get<0>(p) - r) + std::abs(std::get<1>(p) - g) + std::abs(std::get<2>(p) - b));
        // Search takes its channels in blue, green, red order.
        const int found = quant.Search(b, g, r);
        ASSERT_GE(found, 0);
        const Colour& p = palette[size_t(found)];
        // The distances are compared rather than the indices, so any entry tied for the least
        // distance passes.
        EXPECT_EQ(std::abs(std::get<0>(p) - r) + std::abs(std::get<1>(p) - g) + std::abs(std::get<2>(p) - b), best)
            << r << "," << g << "," << b;
    }
    // Every palette colour finds itself.
    for (int i = 0; i < 256; ++i) {
        // Palette colours can repeat, so the colour found is compared, not its index.
        auto [r, g, b] = palette[size_t(i)];
        EXPECT_EQ(palette[size_t(quant.Search(b, g, r))], palette[size_t(i)]);
    }
}

TEST(NeuQuantTest, ContestPicksTheNearestGreyOfTheRampAtFirst)
{
    const uint8_t pixel[4] = {0, 0, 0, 255};
    // The quantiser is built over one opaque black pixel and never taught, so it still holds its
    // starting ramp. Grey 128 lands on neuron 130 because (130 − 3) × 255 / 253 = 128 under
    // integer division.
    NeuQuant quant(pixel, 1, 1);
    // Neuron i of the ramp holds (i - 3) x 255 / 253.
    EXPECT_EQ(quant.Contest(128, 128, 128), 3 + 127);
    // Neuron 3 holds (3 − 3) × 255 / 253 = 0, which matches black exactly.
    EXPECT_EQ(quant.Contest(0, 0, 0), 3);
    EXPECT_EQ(quant.Contest(255, 255, 255), 255);
}

}  // namespace
