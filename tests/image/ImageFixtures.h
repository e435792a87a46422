// Images encoded in the tests with the codec libraries themselves, in the
// forms the runtime's encoders never write (grey, palettes, 16 bits,
// interlacing, JPEG, GIF screens larger than their image).
#pragma once
#include "support/JpegEncode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <png.h>

namespace imagetest {

using testsupport::EncodeJpeg;

// ---------------------------------------------------------------- PNG

struct PngSpec {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> samples;  // rows as libpng takes them (16-bit samples big-endian)
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // a tRNS chunk when not empty
};

inline void PngAppend(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void PngFlush(png_structp) {}

inline std::vector<uint8_t> EncodePng(const PngSpec& spec)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng refused the test image";
        return {};
    }
    png_set_write_fn(png, &out, PngAppend, PngFlush);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(size_t(spec.height));
    for (int y = 0; y < spec.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(spec.samples.data() + size_t(y) * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGBA PNG of the given pixels.
inline std::vector<uint8_t> EncodeRgbaPng(int width, int height, const std::vector<uint8_t>& rgba)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.samples = rgba;
    return EncodePng(spec);
}

// ---------------------------------------------------------------- GIF

struct GifImageSpec {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<GifColorType> localColours;  // none when empty
    std::vector<uint8_t> raster;             // width x height indexes
    int transparent = -1;                    // a graphics-control block when >= 0
};

struct GifSpec {
    int width = 1, height = 1;
    std::vector<GifColorType> colours;  // the global table; none when empty
    std::vector<GifImageSpec> images;
};

inline int GifAppend(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

inline ColorMapObject* GifMap(const std::vector<GifColorType>& colours)
{
    return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
}

// Written block by block, so that every allocation is the test's own.
inline std::vector<uint8_t> EncodeGif(const GifSpec& spec)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifAppend, &error);
    ColorMapObject* global = GifMap(spec.colours);
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global), GIF_OK);
    GifFreeMapObject(global);
    for (const GifImageSpec& image : spec.images) {
        if (image.transparent >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.TransparentColor = image.transparent;
            GifByteType bytes[4];
            EGifGCBToExtension(&gcb, bytes);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, bytes);
        }
        ColorMapObject* local = GifMap(image.localColours);
        EXPECT_EQ(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, false, local), GIF_OK);
        GifFreeMapObject(local);
        for (int y = 0; y < image.height; ++y)
            EXPECT_EQ(EGifPutLine(gif, const_cast<GifByteType*>(&image.raster[size_t(y) * image.width]), image.width),
                      GIF_OK);
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return out;
}

// A GIF file as giflib reads it (the file is copied). A file without images
// is read as far as its screen: giflib refuses to read one further.
struct SavedGif {
    explicit SavedGif(const std::vector<uint8_t>& file) : bytes(file), at(bytes.data())
    {
        int error = 0;
        gif = DGifOpen(this, Read, &error);
        EXPECT_NE(gif, nullptr);
        if (gif != nullptr && bytes.size() > 6 + 7 + 768 + 1) {
            EXPECT_EQ(DGifSlurp(gif), GIF_OK);
        }
    }
    SavedGif(const SavedGif&) = delete;
    SavedGif& operator=(const SavedGif&) = delete;
    ~SavedGif()
    {
        int error = 0;
        if (gif != nullptr) DGifCloseFile(gif, &error);
    }
    static int Read(GifFileType* g, GifByteType* out, int count)
    {
        auto* self = static_cast<SavedGif*>(g->UserData);
        if (count > self->bytes.data() + self->bytes.size() - self->at) return 0;
        std::memcpy(out, self->at, size_t(count));
        self->at += count;
        return count;
    }

    std::vector<uint8_t> bytes;
    const uint8_t* at;
    GifFileType* gif = nullptr;
};

// ---------------------------------------------------------------- pixels

inline uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

inline uint32_t PixelAt(const uint8_t* pixels, int width, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, pixels + (size_t(y) * width + x) * 4, 4);
    return v;
}

// A w x h image whose every pixel differs from its neighbours in all four channels.
inline std::vector<uint8_t> Gradient(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 13 + x * 3);
            p[2] = uint8_t(x * y + 5);
            p[3] = uint8_t(255 - ((x + y) & 15) * 9);
        }
    return rgba;
}

}  // namespace imagetest
