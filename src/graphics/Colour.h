// Colour words and the small operations drawing, particles, fonts and game
// code share: packing an alpha byte on top, alpha as a byte, blending two
// colours, and the conversions between RGB and hue/saturation/value on the
// 0..255 scale with their exact rounding.
//
// A colour word holds red in bits 0-7, green 8-15, blue 16-23 and, where a
// colour carries one, alpha in 24-31 (0xAABBGGRR: bytes R, G, B, A in memory).
#pragma once
#include <cstdint>

// (alpha << 24) | (colour & 0xFFFFFF).
uint32_t PackColourAlpha(uint32_t colour, int32_t alpha);
// The alpha clamped to 0..1, times 255, truncated (0.5 gives 127).
int32_t ColourFloatToByte(float alpha);
// Each channel masked to 8 bits.
uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue);
// Per channel c1 (1 - t) + c2 t in single precision, rounded to nearest with
// ties to even, low 8 bits kept (t is not clamped: it extrapolates and wraps).
uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float t);

// Hue, saturation and value, each on 0..255 (hue 255 stands for 360 degrees).
struct HSVTriple {
    float hue, saturation, value;
};
HSVTriple Colour_RGBToHSV(uint32_t colour);
// Each component clamped to 0..255.
HSVTriple Colour_HSVTriple(float hue, float saturation, float value);
uint32_t Colour_HSVToRGB(const HSVTriple& hsv);

// Three bytes in the order blue, green, red (the particles' colour mixing).
struct ColourBytes {
    uint8_t bytes[3];
};
void Colour_SetBytes(ColourBytes* record, int32_t red, int32_t green, int32_t blue);
uint32_t Colour_FromBytes(const ColourBytes* record);
