/*
 * Implements the script builtins that read and build colour words, plus the two screenshot
 * builtins. Each handler reads its arguments through BuiltinArgs, computes with the Colour helpers
 * or a screen readback, and stores any result as a real. The table binds both spellings of each
 * colour builtin to one handler, and InitColourFunctions registers the table in row order.
 */
#include "graphics/ColourBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "graphics/Colour.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/WindowViews.h"
#include "image/PngWrite.h"

#include <algorithm>

namespace {

// Reads a rectangle of the screen, makes it opaque and writes it as a PNG.
void SaveScreenRect(const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The buffer is read back as four bytes per pixel and freed here after writing; a null
    // readback saves nothing.
    uint8_t* pixels = GR_ReadScreenPixels(x, y, w, h);
    if (pixels == nullptr) return;
    const size_t count = size_t(w) * size_t(h);
    // Every pixel's fourth byte is forced to 0xFF, so the screen's alpha never makes the PNG
    // transparent.
    for (size_t i = 0; i < count; ++i)
        pixels[i * 4 + 3] = 0xFF;
    write_png_file(name, pixels, w, h);
    MemoryManager::Free(pixels);
}

KILN_BUILTIN(colour_get_red)
{
    BuiltinArgs a(argc, args, 1);
    // The argument goes through uint32_t, so a negative colour still gives the bits of its
    // two's-complement form.
    Result_SetReal(result, double(uint32_t(a.Int(0)) & 0xFF));
}

KILN_BUILTIN(colour_get_green)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double((uint32_t(a.Int(0)) >> 8) & 0xFF));
}

KILN_BUILTIN(colour_get_blue)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double((uint32_t(a.Int(0)) >> 16) & 0xFF));
}

KILN_BUILTIN(colour_get_hue)
{
    BuiltinArgs a(argc, args, 1);
    // The hue is on the 0..255 scale, not in degrees.
    Result_SetReal(result, double(Colour_RGBToHSV(uint32_t(a.Int(0))).hue));
}

KILN_BUILTIN(colour_get_saturation)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(Colour_RGBToHSV(uint32_t(a.Int(0))).saturation));
}

KILN_BUILTIN(colour_get_value)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(Colour_RGBToHSV(uint32_t(a.Int(0))).value));
}

KILN_BUILTIN(make_colour_rgb)
{
    BuiltinArgs a(argc, args, 3);
    // Neither clamped nor masked: a red of 256 carries into green.
    const uint32_t colour = uint32_t(a.Int(0)) + uint32_t(a.Int(1)) * 256u + uint32_t(a.Int(2)) * 65536u;
    // The sum passes through int32_t, so a colour with bit 31 set comes back as a negative real.
    Result_SetReal(result, double(int32_t(colour)));
}

KILN_BUILTIN(make_colour_hsv)
{
    BuiltinArgs a(argc, args, 3);
    // Each component is clamped to 0..255 before the conversion.
    Result_SetReal(result, double(Colour_HSVToRGB(Colour_HSVTriple(a.Float(0), a.Float(1), a.Float(2)))));
}

KILN_BUILTIN(merge_colour)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, double(Colour_Merge(uint32_t(a.Int(0)), uint32_t(a.Int(1)), a.Float(2))));
}

KILN_BUILTIN(screen_save)
{
    BuiltinArgs a(argc, args, 1);
    const char* name = a.Text(0);
    int32_t left, top, right, bottom;
    // The surface is given as edges, so its width and height are the differences of those edges.
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    SaveScreenRect(name, left, top, right - left, bottom - top);
}

KILN_BUILTIN(screen_save_part)
{
    BuiltinArgs a(argc, args, 5);
    const char* name = a.Text(0);
    int64_t x = a.Int(1), y = a.Int(2), w = a.Int(3), h = a.Int(4);
    // A negative origin shrinks the size by the overshoot: x = -10 with w = 50 becomes x = 0 with
    // w = 40.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    // The clipping is done in 64 bits, so large script values cannot overflow before the checks.
    w = std::min<int64_t>(w, int64_t(GR_GetWindowWidth()) - x);
    h = std::min<int64_t>(h, int64_t(GR_GetWindowHeight()) - y);
    // Nothing is written when clipping leaves an empty area or the size given was not positive.
    if (w < 1 || h < 1) return;
    SaveScreenRect(name, int32_t(x), int32_t(y), int32_t(w), int32_t(h));
}

// Each row holds the script name, its handler and its argument count, and rows are registered in
// this order.
const BuiltinRow kColourBuiltins[] = {
    {"screen_save", screen_save, 1},
    {"screen_save_part", screen_save_part, 5},
    {"make_color_rgb", make_colour_rgb, 3},
    {"make_colour_rgb", make_colour_rgb, 3},
    {"make_color_hsv", make_colour_hsv, 3},
    {"make_colour_hsv", make_colour_hsv, 3},
    {"color_get_red", colour_get_red, 1},
    {"colour_get_red", colour_get_red, 1},
    {"color_get_green", colour_get_green, 1},
    {"colour_get_green", colour_get_green, 1},
    {"color_get_blue", colour_get_blue, 1},
    {"colour_get_blue", colour_get_blue, 1},
    {"color_get_hue", colour_get_hue, 1},
    {"colour_get_hue", colour_get_hue, 1},
    {"color_get_saturation", colour_get_saturation, 1},
    {"colour_get_saturation", colour_get_saturation, 1},
    {"color_get_value", colour_get_value, 1},
    {"colour_get_value", colour_get_value, 1},
    {"merge_color", merge_colour, 3},
    {"merge_colour", merge_colour, 3},
};

}  // namespace

void InitColourFunctions() { Builtin_AddRows(kColourBuiltins); }
