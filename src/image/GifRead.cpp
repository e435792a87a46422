// GIF decoding from memory through giflib: the first image of the file.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "image/ImageDecode.h"

#include <gif_lib.h>

#include <cstring>

namespace {

struct MemoryReader {
    const uint8_t* position;
    const uint8_t* end;
};

// Copies exactly the bytes asked for, or nothing when fewer remain.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int count)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (count < 0 || count > reader->end - reader->position) return 0;
    std::memcpy(out, reader->position, size_t(count));
    reader->position += count;
    return count;
}

// The transparent colour of an image: the last graphics-control block that
// sets the transparency flag names it; -1 for none.
int TransparentIndex(const SavedImage& image)
{
    int index = -1;
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4 && (block.Bytes[0] & 1) != 0)
            index = block.Bytes[3];
    }
    return index;
}

}  // namespace

uint8_t* ReadGIF(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    MemoryReader reader{data, data + size};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr) return nullptr;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || !Image_FitsBlock(gif->SWidth, gif->SHeight)) {
        DGifCloseFile(gif, &error);
        g_DebugConsole->Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    const int32_t w = gif->SWidth, h = gif->SHeight;
    auto* pixels = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(w) * uint64_t(h) * 4, __FILE__, __LINE__, true));
    if (pixels == nullptr) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    *width = w;
    *height = h;
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* table = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    if (table != nullptr && image.RasterBits != nullptr) {
        const int transparent = TransparentIndex(image);
        // The image sits where its descriptor puts it, clipped to the screen;
        // the rest of the screen stays transparent black.
        const GifImageDesc& desc = image.ImageDesc;
        for (int32_t y = 0; y < desc.Height; ++y) {
            const int32_t sy = desc.Top + y;
            if (sy < 0 || sy >= h) continue;
            const GifByteType* in = image.RasterBits + size_t(y) * desc.Width;
            for (int32_t x = 0; x < desc.Width; ++x) {
                const int32_t sx = desc.Left + x;
                const int index = in[x];
                // Indexes past the colour table have no colour: left transparent.
                if (sx < 0 || sx >= w || index >= table->ColorCount) continue;
                uint8_t* out = pixels + (size_t(sy) * w + sx) * 4;
                out[0] = table->Colors[index].Red;
                out[1] = table->Colors[index].Green;
                out[2] = table->Colors[index].Blue;
                out[3] = index == transparent ? 0 : 255;
            }
        }
    }
    DGifCloseFile(gif, &error);
    return pixels;
}
