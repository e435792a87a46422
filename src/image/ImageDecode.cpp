// Format detection, size limits and the box resampler shared by the decoders.
#include "image/ImageDecode.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"

#include <cstring>
#include <vector>

ImageFormat Image_DetectFormat(const uint8_t* data, int64_t size)
{
    if (data == nullptr) return ImageFormat::Unknown;
    // Each test checks size first, so short input is never read past its end.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::JPEG;
    if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0) return ImageFormat::GIF;
    if (size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0) return ImageFormat::PNG;
    return ImageFormat::Unknown;
}

constinit ImageDecodeState g_ImageDecodeState;

bool Image_FitsBlock(int64_t width, int64_t height)
{
    // Room for a bitmap header in front, and a little to spare, inside 2^31.
    constexpr int64_t kMaxBytes = int64_t(INT32_MAX) - 64;
    // Divides instead of multiplying, so the test cannot overflow. Height 1 allows a width of up
    // to 536870895; height 1000 allows up to 536870.
    return width > 0 && height > 0 && width <= kMaxBytes / 4 / height;
}

void Image_ResampleBox(int32_t destWidth, int32_t destHeight, uint8_t* dest, int32_t sourceWidth, int32_t sourceHeight,
                       const uint8_t* source)
{
    if (destWidth < 1 || destHeight < 1 || sourceWidth < 1 || sourceHeight < 1 || dest == nullptr || source == nullptr)
        return;
    // 16.16 fixed-point steps, in 64 bits so that wide images cannot overflow.
    const int64_t stepX = (int64_t(sourceWidth) << 16) / destWidth;
    const int64_t stepY = (int64_t(sourceHeight) << 16) / destHeight;
    for (int32_t y = 0; y < destHeight; ++y) {
        // Shrinking 100 to 50 gives a step of 131072 (2.0): x 10 reads columns 20 and 21.
        // Enlarging 2 to 4 gives 32768 (0.5): x 3 reads column 1, and sx1 is clamped to 1.
        const int64_t sy = (y * stepY) >> 16;
        // The second row and column stay inside the image when enlarging.
        const int64_t sy1 = sy + 1 < sourceHeight ? sy + 1 : sourceHeight - 1;
        const uint8_t* row0 = source + size_t(sy) * sourceWidth * 4;
        const uint8_t* row1 = source + size_t(sy1) * sourceWidth * 4;
        for (int32_t x = 0; x < destWidth; ++x) {
            const int64_t sx = (x * stepX) >> 16;
            const int64_t sx1 = sx + 1 < sourceWidth ? sx + 1 : sourceWidth - 1;
            uint8_t out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((row0[sx * 4 + c] + row0[sx1 * 4 + c] + row1[sx * 4 + c] + row1[sx1 * 4 + c]) >> 2);
            // All four source pixels are read before the (possibly shared) destination is written.
            std::memcpy(dest + (size_t(y) * destWidth + x) * 4, out, 4);
        }
    }
}

uint8_t* Image_Decode(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    switch (Image_DetectFormat(data, size)) {
    case ImageFormat::JPEG: return ReadJPEG(data, size, width, height);
    case ImageFormat::GIF: return ReadGIF(data, size, width, height);
    case ImageFormat::PNG: {
        int32_t w = 0, h = 0;
        const uint8_t* pixels = ReadPNG(data, size, &w, &h, false);
        uint8_t* copy = nullptr;
        if (pixels != nullptr) {
            // The PNG pixels belong to the decoder slot, so they are copied into memory the caller
            // owns.
            copy =
                static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(w) * uint64_t(h) * 4, __FILE__, __LINE__, false));
            if (copy != nullptr) {
                std::memcpy(copy, pixels, size_t(w) * size_t(h) * 4);
                *width = w;
                *height = h;
            }
        }
        // Runs whether the decode or the copy failed or not, so the slot is always empty
        // afterwards; width and height are set only for a successful copy.
        ReadPNG_Release();
        return copy;
    }
    case ImageFormat::Unknown: break;
    }
    return nullptr;
}

uint8_t* Image_LoadFile(const char* name, int32_t* width, int32_t* height)
{
    std::vector<uint8_t> bytes;
    // Files over INT32_MAX bytes are refused because Image_Decode takes a 32-bit size.
    if (!LoadSave_ReadSaveOrBundleFile(name, bytes) || bytes.size() > size_t(INT32_MAX)) return nullptr;
    return Image_Decode(bytes.data(), int32_t(bytes.size()), width, height);
}

KILN_STATE_TYPE(ImageDecodeState, textureScale)

void ImageDecode_WriteState(StateFields& out)
{
    out.Add("g_ImageDecodeState", g_ImageDecodeState);
}
