// Built with -ffp-contract=off (see CMakeLists.txt): a fused multiply-add
// would move the ties that the rounding rules below depend on.
#include "graphics/Colour.h"

#include <cmath>

namespace {

// Scales 0..1 to a byte, rounding half up by adding 0.5 and truncating, then clamps: 0.5 gives
// 127.5 + 0.5 = 128, and anything from 1.0 up gives 255.
int32_t ChannelOf(float x)
{
    int32_t c = int32_t(x * 255.0f + 0.5f);
    return c >= 255 ? 255 : (c < 0 ? 0 : c);
}

// A NaN fails both comparisons and is returned unchanged.
float Clamp255(float x) { return x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x); }

}  // namespace

uint32_t PackColourAlpha(uint32_t colour, int32_t alpha) { return (uint32_t(alpha) << 24) | (colour & 0xFFFFFFu); }

int32_t ColourFloatToByte(float alpha)
{
    // The negated test sends NaN, as well as zero and negatives, to 0.
    if (!(alpha > 0.0f)) return 0;
    if (alpha > 1.0f) alpha = 1.0f;
    return int32_t(alpha * 255.0f);
}

uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue)
{
    return (uint32_t(blue) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 | (uint32_t(red) & 0xFF);
}

uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float t)
{
    const float u = 1.0f - t;
    uint32_t out = 0;
    // Shifts 0, 8 and 16 cover red, green and blue only, so the result's alpha byte is always 0.
    for (int shift = 0; shift <= 16; shift += 8) {
        const float a = float((c1 >> shift) & 0xFF), b = float((c2 >> shift) & 0xFF);
        const float product1 = a * u;
        const float product2 = b * t;
        // With the default rounding mode, ties go to even: merging 1 and 2 at t = 0.5 gives 1.5,
        // which becomes 2, while merging 0 and 1 gives 0.5, which becomes 0.
        const float mixed = std::nearbyint(product1 + product2);
        // Only the low byte is kept, so a value too large for an integer wraps to 0.
        const int64_t whole = std::fabs(mixed) < 9.0e18f ? int64_t(mixed) : 0;
        out |= (uint32_t(whole) & 0xFF) << shift;
    }
    return out;
}

HSVTriple Colour_RGBToHSV(uint32_t colour)
{
    const float r = float(colour & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float((colour >> 16) & 0xFF) / 255.0f;
    const float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const float delta = max - min;
    float hue = 0.0f, saturation = 0.0f;
    // Black (max 0) keeps hue and saturation at 0.
    if (max != 0.0f) {
        saturation = delta / max;
        // A grey has delta 0, so hue stays 0 and the divisions below are never reached.
        if (saturation != 0.0f) {
            // Red is tested first, so when channels tie for the maximum, red wins over green and
            // green over blue.
            if (r == max)
                hue = (g - b) * 60.0f / delta;
            else if (g == max)
                hue = (b - r) * 60.0f / delta + 120.0f;
            else
                hue = (r - g) * 60.0f / delta + 240.0f;
            // Only the red branch can go negative, when blue exceeds green, and the wrap brings it
            // into 0..360.
            if (hue < 0.0f) hue += 360.0f;
        }
    }
    // Hue goes from degrees to the 0..255 scale: 180 degrees gives 127.5.
    return HSVTriple{Clamp255(hue * 255.0f / 360.0f), Clamp255(saturation * 255.0f), Clamp255(max * 255.0f)};
}

HSVTriple Colour_HSVTriple(float hue, float saturation, float value)
{
    return HSVTriple{Clamp255(hue), Clamp255(saturation), Clamp255(value)};
}

uint32_t Colour_HSVToRGB(const HSVTriple& hsv)
{
    float h = hsv.hue * 360.0f / 255.0f;
    // A stored hue of 255 maps back to 360 degrees, which wraps to sector 0 like 0 degrees does.
    if (h == 360.0f) h = 0.0f;
    const float s = hsv.saturation / 255.0f, v = hsv.value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        h = h / 60.0f;
        // i is the 60-degree sector; a hue just under 360 degrees gives 5, which the default case
        // handles.
        const int32_t i = int32_t(h);
        const float f = h - float(i);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
        }
    }
    return uint32_t(ChannelOf(r)) | uint32_t(ChannelOf(g)) << 8 | uint32_t(ChannelOf(b)) << 16;
}

void Colour_SetBytes(ColourBytes* record, int32_t red, int32_t green, int32_t blue)
{
    // Blue is stored first; Colour_FromBytes puts byte 0 back at bits 16-23, so a round trip
    // returns red in the low byte.
    record->bytes[0] = uint8_t(blue);
    record->bytes[1] = uint8_t(green);
    record->bytes[2] = uint8_t(red);
}

uint32_t Colour_FromBytes(const ColourBytes* record)
{
    return uint32_t(record->bytes[0]) << 16 | uint32_t(record->bytes[1]) << 8 | uint32_t(record->bytes[2]);
}
