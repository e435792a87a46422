/*
 * Checks the colour helpers and their script builtins against worked values. Packed colours hold
 * red in the low byte, green in the next and blue in the third. Hue, saturation and value all run
 * on a 0 to 255 scale, where 255 hue units make a full turn. The suite registers the colour
 * builtins once; each test then calls the conversions directly or through CallReal, which runs a
 * builtin by name and frees its result.
 */
#include "graphics/Colour.h"
#include "graphics/ColourBuiltins.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Keeps only the real field of the builtin's result, and frees the RValue before returning.
double CallReal(const char* name, std::vector<RValue> args)
{
    RValue r = testsupport::CallBuiltin(name, std::move(args));
    const double v = r.val;
    RValue_Free(&r);
    return v;
}

class ColourTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int id = -1;
        // Registers the colour builtins only when merge_colour is not yet known, so they are not
        // registered a second time.
        if (!Function_Find("merge_colour", &id)) InitColourFunctions();
    }
};

TEST_F(ColourTest, HueSaturationAndValueOnTheByteScale)
{
    struct Case {
        uint32_t colour;
        float hue, saturation, value;
    } cases[] = {
        {255, 0.0f, 255.0f, 255.0f},                  // red
        {65280, 85.0f, 255.0f, 255.0f},               // green
        {16711680, 170.0f, 255.0f, 255.0f},           // blue
        {16777215, 0.0f, 0.0f, 255.0f},               // white: no saturation
        {8421504, 0.0f, 0.0f, 128.0f},                // grey
        {0, 0.0f, 0.0f, 0.0f},                        // black
        {0xFF00FF, 212.5f, 255.0f, 255.0f},           // magenta: (r - g) 60 / d + 240 = 300 degrees
        {0x0000FF | 0x8000, 21.25f, 255.0f, 255.0f},  // red with half green: 30 degrees
    };
    for (const Case& c : cases) {
        HSVTriple hsv = Colour_RGBToHSV(c.colour);
        // Hue is compared within 0.2 on the byte scale; for example, 30 degrees gives 30 * 255 /
        // 360 = 21.25.
        EXPECT_NEAR(hsv.hue, c.hue, 0.2f) << c.colour;
        EXPECT_NEAR(hsv.saturation, c.saturation, 0.01f) << c.colour;
        EXPECT_NEAR(hsv.value, c.value, 0.01f) << c.colour;
    }
    // The builtins answer the fraction unrounded.
    EXPECT_EQ(CallReal("colour_get_hue", {RValue_Real(65280)}), 85.0);
    EXPECT_NEAR(CallReal("color_get_value", {RValue_Real(8421504)}), 128.0, 1e-4);
    EXPECT_EQ(CallReal("colour_get_saturation", {RValue_Real(16777215)}), 0.0);
    // Blue is the third byte, so 0x123456 >> 16 gives 0x12.
    EXPECT_EQ(CallReal("colour_get_blue", {RValue_Real(0x123456)}), 0x12);
}

TEST_F(ColourTest, HsvToRgbClampsEachComponentAndTreats360AsZero)
{
    struct Case {
        double h, s, v;
        double rgb;
    } cases[] = {
        {0, 0, 255, 16777215},     {255, 255, 255, 255},  // 360 degrees is red
        {300, -5, 128, 8421504},                          // clamped to (255, 0, 128)
        {85, 255, 255, 65280},                            // 120 degrees
        {170, 255, 255, 16711680},                        // 240 degrees
        {0, 255, -1, 0},
    };
    // Negative saturation clamps to 0, so (300, -5, 128) becomes grey 128, 128, 128, which is
    // 8421504; a value of -1 clamps to 0 and gives black.
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("make_colour_hsv", {RValue_Real(c.h), RValue_Real(c.s), RValue_Real(c.v)}), c.rgb)
            << c.h << " " << c.s << " " << c.v;
}

TEST_F(ColourTest, MergeRoundsTiesToEvenAndWraps)
{
    struct Case {
        uint32_t c1, c2;
        float t;
        uint32_t out;
    } cases[] = {
        {0, 16777215, 0.5f, 8421504},  // 127.5 rounds to 128
        {0, 255, 0.3f, 76},            // 76.5 rounds to the even 76
        {0, 255, 2.0f, 254},           // 510 wraps
        {0, 255, -1.0f, 1},            // -255 wraps
        {0x102030, 0x102030, 0.25f, 0x102030},
        {0xFF, 0xFF00, 0.5f, 0x8080},  // 127.5 and 127.5 both to 128
    };
    // Each channel is c1 + (c2 - c1) * t, rounded half to even and then cut to its low 8 bits: 255
    // * 2 = 510 keeps 254, and -255 keeps 1.
    for (const Case& c : cases)
        EXPECT_EQ(Colour_Merge(c.c1, c.c2, c.t), c.out) << c.c1 << " " << c.c2 << " " << c.t;
    EXPECT_EQ(CallReal("merge_color", {RValue_Real(0), RValue_Real(255), RValue_Real(0.3)}), 76.0);
}

TEST_F(ColourTest, RgbCarriesOverAndAlphaBytesTruncate)
{
    EXPECT_EQ(CallReal("make_colour_rgb", {RValue_Real(255), RValue_Real(255), RValue_Real(255)}), 16777215.0);
    // The builtin does not mask its components, so a red of 256 carries into green and the result
    // stays 256.
    EXPECT_EQ(CallReal("make_color_rgb", {RValue_Real(256), RValue_Real(0), RValue_Real(0)}), 256.0);
    // The direct helper keeps only the low byte of red, so 257 becomes 0x01 and green and blue
    // stay 0x02 and 0x03.
    EXPECT_EQ(Colour_MakeRGB(256 + 1, 2, 3), 0x030201u);
    // 0.5 * 255 = 127.5 truncates to 127, and inputs outside 0 to 1 clamp to 0 or 255.
    EXPECT_EQ(ColourFloatToByte(0.5f), 127);
    EXPECT_EQ(ColourFloatToByte(1.0f), 255);
    EXPECT_EQ(ColourFloatToByte(7.0f), 255);
    EXPECT_EQ(ColourFloatToByte(-1.0f), 0);
    EXPECT_EQ(PackColourAlpha(0xAB123456u, 0x7F), 0x7F123456u);
    ColourBytes bytes;
    // Blue 0x133 is stored as its low byte 0x33.
    Colour_SetBytes(&bytes, 0x11, 0x22, 0x133);
    EXPECT_EQ(bytes.bytes[0], 0x33);  // blue first
    EXPECT_EQ(Colour_FromBytes(&bytes), 0x332211u);
}

}  // namespace
