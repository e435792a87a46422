// libFuzzer targets for the image decoders: one binary per decoder, chosen by
// KILN_FUZZ_IMAGE (png, jpeg, gif or page, the last for "fioq" and "2zoq"
// texture pages). Whatever a decoder accepts must come back as width x height
// whole pixels that can be read to the last byte.
//
// Inputs whose header asks for more than 4M pixels are skipped: a short file
// may legitimately describe a huge image, and decoding one (a truncated JPEG is
// decoded to its last row) takes seconds that would pass for a hang.
#include "FuzzSupport.h"

#include "core/MemoryManager.h"
#include "graphics/D3DTexture.h"
#include "image/ImageDecode.h"
#include "image/TexturePage.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

volatile uint8_t s_sink;

constexpr uint64_t kMaxPixels = uint64_t(1) << 22;

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t Little16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

[[maybe_unused]] bool PngTooLarge(const uint8_t* data, size_t size)
{
    return size >= 24 && uint64_t(BigEndian32(data + 16)) * BigEndian32(data + 20) > kMaxPixels;
}

// Screen size of a GIF, header size of a texture page.
[[maybe_unused]] bool SidesTooLarge(const uint8_t* data, size_t size, size_t at)
{
    return size >= at + 4 && uint64_t(Little16(data + at)) * Little16(data + at + 2) > kMaxPixels;
}

struct JpegErrors {
    jpeg_error_mgr standard;
    std::jmp_buf back;
};

[[maybe_unused]] bool JpegTooLarge(const uint8_t* data, size_t size)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->back, 1); };
    errors.standard.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&info);
    // The size is known from the frame header on, even when a later part of
    // the header is refused.
    if (setjmp(errors.back) == 0) {
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        // As the decoder does: past tables-only images to the first real one.
        while (jpeg_read_header(&info, FALSE) == JPEG_HEADER_TABLES_ONLY) {}
    }
    const bool large = uint64_t(info.image_width) * info.image_height > kMaxPixels;
    jpeg_destroy_decompress(&info);
    return large;
}

void Touch(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (width < 1 || height < 1) fuzz::Fail("image", "pixels of an empty size");
    const size_t bytes = size_t(width) * size_t(height) * 4;
    uint8_t sum = pixels[bytes - 1];
    for (size_t i = 0; i < bytes; i += 4093)
        sum = uint8_t(sum + pixels[i]);
    s_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(INT32_MAX)) return 0;
    fuzz::QuietConsoles();
    const int32_t n = int32_t(size);
    int32_t w = 0, h = 0;
#if defined(KILN_FUZZ_IMAGE_png)
    // The first byte picks the texture scale that halving follows.
    if (n < 1 || PngTooLarge(data + 1, size - 1)) return 0;
    g_ImageDecodeState.textureScale = 1 << (data[0] & 3);
    if (ReadPNG_GetSize(data + 1, n - 1, &w, &h) && (w < 1 || h < 1)) fuzz::Fail("png", "an empty size");
    if (uint8_t* pixels = ReadPNG(data + 1, n - 1, &w, &h, true)) Touch(pixels, w, h);
    ReadPNG_Release();
#elif defined(KILN_FUZZ_IMAGE_jpeg)
    if (JpegTooLarge(data, size)) return 0;
    if (uint8_t* pixels = ReadJPEG(data, n, &w, &h)) {
        Touch(pixels, w, h);
        MemoryManager::Free(pixels);
    }
#elif defined(KILN_FUZZ_IMAGE_gif)
    if (SidesTooLarge(data, size, 6)) return 0;
    if (uint8_t* pixels = ReadGIF(data, n, &w, &h)) {
        Touch(pixels, w, h);
        MemoryManager::Free(pixels);
    }
#elif defined(KILN_FUZZ_IMAGE_page)
    if (SidesTooLarge(data, size, 4)) return 0;
    if (uint8_t* pixels = TexturePage_DecodeQOI(data, n, &w, &h)) {
        Touch(pixels, w, h);
        TexturePage_FreePixels(pixels);
    }
#else
#error "KILN_FUZZ_IMAGE_<png|jpeg|gif|page> selects the decoder"
#endif
    return 0;
}
