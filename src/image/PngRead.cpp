// PNG decoding from memory through libpng, with the one process-wide slot.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "image/ImageDecode.h"

#include <png.h>

#include <cstring>

namespace {

// The PNG being decoded and its result.
struct PNGDecoderSlot {
    const uint8_t* data;
    int32_t size;
    int32_t position;  // next byte the library reads
    int32_t width, height;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    uint8_t* pixels;  // row bytes x height
    png_bytep* rows;
};

struct PngReadState {
    PNGDecoderSlot* slot = nullptr;
};
PngReadState s_state;
KILN_STATE_TYPE(PngReadState, slot)

// Library errors return to the decoder's set-up point; the decoder prints its
// own line, so the library's text is not shown.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Reading past the end of the data is a library error (the image is truncated).
void ReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* slot = static_cast<PNGDecoderSlot*>(png_get_io_ptr(png));
    if (length > size_t(slot->size - slot->position)) png_error(png, "Read Error");
    std::memcpy(out, slot->data + slot->position, length);
    slot->position += int32_t(length);
}

void DestroySlot(PNGDecoderSlot* slot)
{
    if (slot == nullptr) return;
    if (slot->png != nullptr) png_destroy_read_struct(&slot->png, &slot->info, &slot->endInfo);
    MemoryManager::Free(slot->pixels);
    MemoryManager::Free(slot->rows);
    MemoryManager::Free(slot);
}

// Sets up the library on the slot's data and reads the transformed header,
// then the whole image when asked. False on any failure (the library state
// is left for DestroySlot). No library call may follow the return: the
// error return point lives in this frame.
bool Decode(PNGDecoderSlot* slot, bool readImage)
{
    if (slot->size < 8 || png_sig_cmp(slot->data, 0, 8) != 0) {
        g_DebugConsole->Output("Not a PNG\n");
        return false;
    }
    slot->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (slot->png == nullptr) return false;
    slot->info = png_create_info_struct(slot->png);
    slot->endInfo = png_create_info_struct(slot->png);
    if (slot->info == nullptr || slot->endInfo == nullptr) return false;
    if (setjmp(png_jmpbuf(slot->png)) != 0) return false;

    png_set_read_fn(slot->png, slot, ReadFromMemory);
    slot->position = 8;
    png_set_sig_bytes(slot->png, 8);
    png_read_info(slot->png, slot->info);
    const int colourType = png_get_color_type(slot->png, slot->info);
    bool paletteAlpha = false;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        paletteAlpha = png_get_tRNS(slot->png, slot->info, &alpha, &alphaCount, nullptr) != 0 && alphaCount > 0;
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(slot->png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(slot->png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
        (colourType == PNG_COLOR_TYPE_PALETTE && !paletteAlpha))
        png_set_add_alpha(slot->png, 0xFF, PNG_FILLER_AFTER);
    // Every consumer takes 4 bytes a pixel: 16-bit channels keep their high byte.
    png_set_strip_16(slot->png);
    png_set_interlace_handling(slot->png);
    png_read_update_info(slot->png, slot->info);

    const png_uint_32 width = png_get_image_width(slot->png, slot->info);
    const png_uint_32 height = png_get_image_height(slot->png, slot->info);
    if (!Image_FitsBlock(width, height)) png_error(slot->png, "Image too large");
    slot->width = int32_t(width);
    slot->height = int32_t(height);
    if (!readImage) return true;

    const size_t rowBytes = png_get_rowbytes(slot->png, slot->info);
    if (rowBytes != size_t(width) * 4) png_error(slot->png, "Unexpected row size");
    slot->pixels = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(rowBytes) * height, __FILE__, __LINE__, true));
    slot->rows =
        static_cast<png_bytep*>(MemoryManager::Alloc(uint64_t(height) * sizeof(png_bytep), __FILE__, __LINE__, false));
    if (slot->pixels == nullptr || slot->rows == nullptr) png_error(slot->png, "Out of memory");
    for (png_uint_32 i = 0; i < height; ++i)
        slot->rows[i] = slot->pixels + size_t(i) * rowBytes;
    png_read_image(slot->png, slot->rows);
    return true;
}

PNGDecoderSlot* NewSlot(const uint8_t* data, int32_t size)
{
    auto* slot = static_cast<PNGDecoderSlot*>(MemoryManager::Alloc(sizeof(PNGDecoderSlot), __FILE__, __LINE__, true));
    slot->data = data;
    slot->size = data != nullptr && size > 0 ? size : 0;
    return slot;
}

void Fail(int32_t* width, int32_t* height)
{
    g_DebugConsole->Output("ReadPNG :: a PNG error occured\n");
    *width = -1;
    *height = -1;
}

}  // namespace

uint8_t* ReadPNG(const uint8_t* data, int32_t size, int32_t* width, int32_t* height, bool halve)
{
    if (s_state.slot == nullptr) {
        PNGDecoderSlot* slot = NewSlot(data, size);
        if (!Decode(slot, true)) {
            DestroySlot(slot);
            Fail(width, height);
            return nullptr;
        }
        // The library state is kept until the release, as the pixels are.
        s_state.slot = slot;
        for (int32_t factor = halve ? g_ImageDecodeState.textureScale : 1; factor >= 2; factor /= 2) {
            if (slot->width < 2 || slot->height < 2) break;
            Image_ResampleBox(slot->width / 2, slot->height / 2, slot->pixels, slot->width, slot->height, slot->pixels);
            slot->width /= 2;
            slot->height /= 2;
        }
    }
    *width = s_state.slot->width;
    *height = s_state.slot->height;
    return s_state.slot->pixels;
}

void ReadPNG_Release()
{
    DestroySlot(s_state.slot);
    s_state.slot = nullptr;
}

bool ReadPNG_GetSize(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    if (s_state.slot != nullptr) {
        *width = s_state.slot->width;
        *height = s_state.slot->height;
        ReadPNG_Release();
        return true;
    }
    PNGDecoderSlot* slot = NewSlot(data, size);
    const bool ok = Decode(slot, false);
    if (ok) {
        *width = slot->width;
        *height = slot->height;
    }
    DestroySlot(slot);
    if (!ok) Fail(width, height);
    return ok;
}

void PngRead_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
