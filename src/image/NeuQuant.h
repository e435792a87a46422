// The neural-net colour quantiser (NeuQuant, floating-point form) that
// reduces a GIF frame to 256 colours.
//
// A network of 256 neurons (blue, green, red) learns the frame's colours from
// sampled pixels; neurons 0, 1 and 2 are reserved for black, white and the
// first sampled pixel and never learn, so black and white are always in the
// palette. After learning the palette is sorted by green and indexed, and
// Search maps a colour to its nearest palette position.
//
//     NeuQuant quant(pixels, count, 10);
//     quant.Learn();
//     quant.BuildPalette();
//     for (int i = 0; i < 256; ++i) palette[i] = quant.PaletteEntry(i);
//     raster[p] = quant.Search(b, g, r);
#pragma once
#include <cstdint>

class NeuQuant {
public:
    static constexpr int kNeurons = 256;
    static constexpr int kReserved = 3;

    // pixels: count 4-byte pixels (red, green, blue, alpha; alpha ignored),
    // kept by reference until the quantiser is done. samplingFactor 1..30:
    // learning looks at every samplingFactor-th pixel on average.
    NeuQuant(const uint8_t* pixels, int32_t count, int32_t samplingFactor);

    void Learn();
    // The colour map from the network, sorted by green, with its green index.
    void BuildPalette();
    // Palette entry i after BuildPalette: red, green and blue.
    void PaletteEntry(int i, uint8_t* red, uint8_t* green, uint8_t* blue) const;
    // The sorted palette position nearest to the colour (Manhattan distance).
    int Search(int b, int g, int r) const;
    // The neuron that learns from the colour (nearest after the frequency bias).
    int Contest(double b, double g, double r);

    // Learning schedule of the last Learn, for tests.
    int32_t Samples() const { return m_samples; }
    int32_t Step() const { return m_step; }
    int32_t Delta() const { return m_delta; }

private:
    void MoveNeuron(int j, double a, double b, double g, double r);
    void MoveNeighbours(int j, int rad, double a, double b, double g, double r);

    const uint8_t* m_pixels;
    int32_t m_count;
    int32_t m_samplingFactor;
    int32_t m_samples = 0, m_step = 0, m_delta = 0;
    double m_network[kNeurons][3];  // blue, green, red
    int m_colourMap[kNeurons][4];   // blue, green, red, neuron before sorting
    int m_greenIndex[kNeurons];
    double m_bias[kNeurons];
    double m_frequency[kNeurons];
};
