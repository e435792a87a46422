// JPEG decoding from memory through libjpeg (API 62).
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "image/ImageDecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// Fatal library errors come back here instead of leaving the library through
// its default handler.
struct JpegErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf back;
};

[[noreturn]] void OnFatalError(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    g_DebugConsole->Output("ReadJPEG :: %s\n", text);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->back, 1);
}

// Warnings (a truncated image among them) are not worth a line each.
void OnMessage(j_common_ptr, int) {}

// The memory source. When the data runs out the library is handed an
// end-of-image marker, so a truncated image ends early instead of being read
// past its end.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info)
{
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* source = info->src;
    while (count > 0) {
        if (size_t(count) <= source->bytes_in_buffer) {
            source->next_input_byte += count;
            source->bytes_in_buffer -= size_t(count);
            return;
        }
        count -= long(source->bytes_in_buffer);
        FillInput(info);
    }
}

void SetMemorySource(j_decompress_ptr info, const uint8_t* data, int32_t size)
{
    if (info->src == nullptr)
        info->src = static_cast<jpeg_source_mgr*>(
            info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
    jpeg_source_mgr* source = info->src;
    source->init_source = InitSource;
    source->fill_input_buffer = FillInput;
    source->skip_input_data = SkipInput;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    source->next_input_byte = data;
    source->bytes_in_buffer = size_t(size);
}

// Decodes into *pixels (allocated here); false on any failure. The error
// return point lives in this frame, so nothing touches the library after it
// returns except jpeg_destroy_decompress.
bool Decode(jpeg_decompress_struct* info, JpegErrorManager* errors, const uint8_t* data, int32_t size, uint8_t** pixels,
            uint8_t** row, int32_t* width, int32_t* height)
{
    if (setjmp(errors->back) != 0) return false;
    jpeg_create_decompress(info);
    SetMemorySource(info, data, size);
    int status;
    do
        status = jpeg_read_header(info, FALSE);
    while (status == JPEG_HEADER_TABLES_ONLY);
    if (status == JPEG_SUSPENDED) return false;
    jpeg_start_decompress(info);
    const int32_t w = int32_t(info->output_width), h = int32_t(info->output_height);
    const int components = info->output_components;
    if (!Image_FitsBlock(w, h)) return false;
    *row = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(w) * uint64_t(components), __FILE__, __LINE__, true));
    *pixels = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(w) * uint64_t(h) * 4, __FILE__, __LINE__, true));
    if (*row == nullptr || *pixels == nullptr) return false;
    while (info->output_scanline < info->output_height) {
        const int32_t y = int32_t(info->output_scanline);
        JSAMPROW rows[1] = {*row};
        if (jpeg_read_scanlines(info, rows, 1) != 1) break;
        const uint8_t* in = *row;
        uint8_t* out = *pixels + size_t(y) * w * 4;
        for (int32_t x = 0; x < w; ++x, out += 4) {
            switch (components) {
            case 1:
                out[0] = out[1] = out[2] = in[x];
                out[3] = 255;
                break;
            case 3:
                std::memcpy(out, in + size_t(x) * 3, 3);
                out[3] = 255;
                break;
            case 4: std::memcpy(out, in + size_t(x) * 4, 4); break;
            default: break;
            }
        }
    }
    jpeg_finish_decompress(info);
    *width = w;
    *height = h;
    return true;
}

}  // namespace

uint8_t* ReadJPEG(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);  // destroyable even when creating it failed
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = OnFatalError;
    errors.standard.emit_message = OnMessage;
    // Written by Decode through their addresses, so they hold what was
    // allocated even when a library error returned early.
    uint8_t* pixels = nullptr;
    uint8_t* row = nullptr;
    int32_t w = 0, h = 0;
    const bool ok = Decode(&info, &errors, data, size, &pixels, &row, &w, &h);
    jpeg_destroy_decompress(&info);
    MemoryManager::Free(row);
    if (!ok) {
        MemoryManager::Free(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}
