/*
 * Reduces an RGBA picture to a palette of kNeurons colours with a self-organising network of
 * neurons whose colours are held as doubles in blue, green, red order. The constructor places the
 * neurons, Learn walks a sample of the pixels and pulls the winning neuron and its neighbours
 * towards each colour, and BuildPalette rounds the neurons and sorts them by green with an index
 * into that order. PaletteEntry and Search then work on the sorted positions, so calls must come
 * in that order. Neurons below kReserved are never picked by Contest and never moved.
 */
#include "image/NeuQuant.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLastPosition = NeuQuant::kNeurons - 1;
constexpr int kLearnable = NeuQuant::kNeurons - NeuQuant::kReserved;
constexpr int kRadiusBiasShift = 6;
// The radius carries 6 fraction bits: 2048 stands for 32 neurons.
constexpr int kInitialRadius = 32 << kRadiusBiasShift;
constexpr int kRadiusDecrement = 30;
constexpr int kInitialAlpha = 1 << 10;
constexpr double kGamma = 1024.0;
// Each sample makes every frequency decay by 1/1024; kBetaGamma works out to 1.
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
// Learn steps through the pixels by one of these primes.
constexpr int kPrimes[4] = {499, 491, 487, 503};

// The radius in neurons, none when it has shrunk to 1.
int Rad(int radius)
{
    const int rad = radius >> kRadiusBiasShift;
    return rad <= 1 ? 0 : rad;
}

}  // namespace

NeuQuant::NeuQuant(const uint8_t* pixels, int32_t count, int32_t samplingFactor)
    : m_pixels(pixels), m_count(count < 0 ? 0 : count), m_samplingFactor(samplingFactor < 1 ? 1 : samplingFactor)
{
    // Neurons 0, 1 and 2 start black, white and black; Learn sets neuron 2 to the first sample's
    // colour.
    for (int c = 0; c < 3; ++c) {
        m_network[0][c] = 0.0;
        m_network[1][c] = 255.0;
        m_network[2][c] = 0.0;
    }
    // The learnable neurons start spread evenly along the grey line from black towards white.
    for (int i = kReserved; i < kNeurons; ++i)
        for (int c = 0; c < 3; ++c)
            m_network[i][c] = (i - kReserved) * 255.0 / kLearnable;
    for (int i = 0; i < kNeurons; ++i) {
        m_frequency[i] = 1.0 / kNeurons;
        m_bias[i] = 0.0;
    }
    std::memset(m_colourMap, 0, sizeof m_colourMap);
    std::memset(m_greenIndex, 0, sizeof m_greenIndex);
}

int NeuQuant::Contest(double b, double g, double r)
{
    // The starting distance exceeds any Manhattan distance between colours, which is at most 765.
    double bestDistance = 3.4028234663852886e38, bestBiasDistance = bestDistance;
    int best = -1, bestBias = -1;
    for (int i = kReserved; i < kNeurons; ++i) {
        const double* n = m_network[i];
        const double distance = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        // A neuron's bias lowers its distance, so neurons that seldom win become easier to pick.
        const double biasDistance = distance - m_bias[i];
        if (biasDistance < bestBiasDistance) {
            bestBiasDistance = biasDistance;
            bestBias = i;
        }
        // Every neuron's frequency decays and its bias grows by that frequency; the unbiased
        // nearest neuron then gains frequency and loses 1 of bias.
        m_frequency[i] -= m_frequency[i] * kBeta;
        m_bias[i] += m_frequency[i] * kBetaGamma;
    }
    m_frequency[best] += kBeta;
    m_bias[best] -= kBetaGamma;
    // The biased winner, not the nearest one, is the neuron Learn moves.
    return bestBias;
}

void NeuQuant::MoveNeuron(int j, double a, double b, double g, double r)
{
    double* n = m_network[j];
    // Moves each channel the fraction a of the way to the sample; with a of 1 the neuron takes the
    // sample's colour.
    n[0] -= (n[0] - b) * a;
    n[1] -= (n[1] - g) * a;
    n[2] -= (n[2] - r) * a;
}

// The neighbours within rad move less the further they are; the reserved
// neurons never move.
void NeuQuant::MoveNeighbours(int j, int rad, double a, double b, double g, double r)
{
    // Both bounds are exclusive: down stops at kReserved and up stops before kNeurons.
    const int lo = j - rad > kReserved - 1 ? j - rad : kReserved - 1;
    const int hi = j + rad < kNeurons ? j + rad : kNeurons;
    const double radSquared = double(rad) * rad;
    int up = j + 1, down = j - 1;
    for (int q = 0; up < hi || down > lo; ++q) {
        // The nearest pair moves with the full a. For rad 4, the pairs at q 0..3 move by a, 15/16,
        // 12/16 and 7/16 of a.
        const double moved = a * (radSquared - double(q) * q) / radSquared;
        if (up < hi) MoveNeuron(up++, moved, b, g, r);
        if (down > lo) MoveNeuron(down--, moved, b, g, r);
    }
}

void NeuQuant::Learn()
{
    int alpha = kInitialAlpha;
    int radius = kInitialRadius;
    int rad = Rad(radius);
    // Gives 30 for sampling factor 1, 33 for 10 and 39 for 30.
    const int alphaDecrement = 30 + (m_samplingFactor - 1) / 3;
    // Small frames would give no samples or a schedule step of 0: both stay at least 1.
    m_samples = m_count / m_samplingFactor;
    if (m_samples < 1) m_samples = 1;
    m_delta = m_samples / 100;
    if (m_delta < 1) m_delta = 1;
    // Takes the first prime that does not divide the count, so every step lands on a new pixel.
    // For 998 pixels (2 x 499) the step is 491.
    m_step = kPrimes[3];
    for (int k = 0; k < 3; ++k)
        if (m_count % kPrimes[k] != 0) {
            m_step = kPrimes[k];
            break;
        }
    // With no pixels the schedule is set but nothing is read.
    if (m_count == 0) return;

    int64_t position = 0;
    for (int32_t i = 0; i < m_samples;) {
        const uint8_t* p = m_pixels + position * 4;
        const double b = p[2], g = p[1], r = p[0];
        if (i == 0) {
            m_network[2][0] = b;
            m_network[2][1] = g;
            m_network[2][2] = r;
        }
        bool reserved = false;
        // A sample that exactly matches a reserved colour trains nothing.
        for (int k = 0; k < kReserved && !reserved; ++k)
            reserved = m_network[k][0] == b && m_network[k][1] == g && m_network[k][2] == r;
        if (!reserved) {
            const int j = Contest(b, g, r);
            // The learning rate starts at 1 and shrinks with alpha.
            const double a = double(alpha) / kInitialAlpha;
            MoveNeuron(j, a, b, g, r);
            if (rad > 0) MoveNeighbours(j, rad, a, b, g, r);
        }
        position += m_step;
        // Wraps the position so it stays inside the picture.
        while (position >= m_count)
            position -= m_count;
        // Every m_delta samples the rate and radius shrink. The radius goes from 2048 to 1980, and
        // rad from 32 to 30.
        if (++i % m_delta == 0) {
            alpha -= alpha / alphaDecrement;
            radius -= radius / kRadiusDecrement;
            rad = Rad(radius);
        }
    }
}

void NeuQuant::BuildPalette()
{
    for (int j = 0; j < kNeurons; ++j) {
        for (int c = 0; c < 3; ++c) {
            // Rounds and clamps each channel to 0..255.
            const int v = int(m_network[j][c] + 0.5);
            m_colourMap[j][c] = v < 0 ? 0 : v > 255 ? 255 : v;
        }
        m_colourMap[j][3] = j;
    }
    // Selection sort by green, with the index of where each green starts.
    int previousGreen = 0, start = 0;
    for (int i = 0; i < kNeurons; ++i) {
        int smallest = i;
        for (int j = i + 1; j < kNeurons; ++j)
            if (m_colourMap[j][1] < m_colourMap[smallest][1]) smallest = j;
        const int green = m_colourMap[smallest][1];
        if (smallest != i) {
            int swap[4];
            std::memcpy(swap, m_colourMap[i], sizeof swap);
            std::memcpy(m_colourMap[i], m_colourMap[smallest], sizeof swap);
            std::memcpy(m_colourMap[smallest], swap, sizeof swap);
        }
        if (green != previousGreen) {
            // The index of a green found in the map points to the middle of its run of entries.
            m_greenIndex[previousGreen] = (start + i) >> 1;
            // Greens with no entry point to where the next larger green starts.
            for (int k = previousGreen + 1; k < green; ++k)
                m_greenIndex[k] = i;
            previousGreen = green;
            start = i;
        }
    }
    // The last run gets its midpoint with the final position, and greens above it get the final
    // position.
    m_greenIndex[previousGreen] = (start + kLastPosition) >> 1;
    for (int k = previousGreen + 1; k < kNeurons; ++k)
        m_greenIndex[k] = kLastPosition;
}

// i is a sorted position, the same numbering that Search returns.
void NeuQuant::PaletteEntry(int i, uint8_t* red, uint8_t* green, uint8_t* blue) const
{
    *red = uint8_t(m_colourMap[i][2]);
    *green = uint8_t(m_colourMap[i][1]);
    *blue = uint8_t(m_colourMap[i][0]);
}

int NeuQuant::Search(int b, int g, int r) const
{
    int bestDistance = 1000, best = -1;
    // Starts at the middle of the run for this green and searches outwards both ways.
    int up = m_greenIndex[g & 0xFF], down = up - 1;
    while (up < kNeurons || down >= 0) {
        if (up < kNeurons) {
            const int* p = m_colourMap[up];
            int distance = p[1] - g;
            // The green difference alone already matches the best, so nothing further in this
            // direction can be closer.
            if (distance >= bestDistance) {
                up = kNeurons;
            } else {
                ++up;
                distance = std::abs(distance) + std::abs(p[0] - b);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - r);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = up - 1;
                    }
                }
            }
        }
        if (down >= 0) {
            const int* p = m_colourMap[down];
            int distance = g - p[1];
            if (distance >= bestDistance) {
                down = -1;
            } else {
                --down;
                distance = std::abs(distance) + std::abs(p[0] - b);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - r);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = down + 1;
                    }
                }
            }
        }
    }
    // Because 1000 exceeds 765, the first entry checked is always accepted, so a sorted position
    // is returned.
    return best;
}
