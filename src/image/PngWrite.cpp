#include "image/PngWrite.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/FileSandbox.h"
#include "host/HostFile.h"

#include <png.h>

#include <cstring>
#include <string>

namespace {

// Everything the encoder changes lives here, behind a pointer, so that it
// reads the same after a library error returns to a stage.
struct PngWriter {
    png_structp png;
    png_infop info;
    png_bytep* rows;
    uint8_t* data;  // the file so far
    size_t size;
    size_t capacity;
};

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep bytes, size_t length)
{
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (length > writer->capacity - writer->size) {
        size_t capacity = writer->capacity < 4096 ? 4096 : writer->capacity;
        while (length > capacity - writer->size)
            capacity *= 2;
        auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(writer->data, capacity, __FILE__, __LINE__));
        if (grown == nullptr) png_error(png, "Out of memory");
        writer->data = grown;
        writer->capacity = capacity;
    }
    std::memcpy(writer->data + writer->size, bytes, length);
    writer->size += length;
}

void Flush(png_structp) {}

// Runs the stages in order; false after the first one that fails, whose line
// has been written. The error return point is armed again for each stage.
bool Encode(PngWriter* w, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (setjmp(png_jmpbuf(w->png)) != 0) {
        g_DebugConsole->Output("[write_png_file] Error during init_io\n");
        return false;
    }
    png_set_write_fn(w->png, w, Append, Flush);

    if (setjmp(png_jmpbuf(w->png)) != 0) {
        g_DebugConsole->Output("[write_png_file] Error during writing header\n");
        return false;
    }
    png_set_IHDR(w->png, w->info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w->png, w->info);

    if (setjmp(png_jmpbuf(w->png)) != 0) {
        g_DebugConsole->Output("[write_png_file] Error during writing bytes");
        return false;
    }
    w->rows =
        static_cast<png_bytep*>(MemoryManager::Alloc(uint64_t(height) * sizeof(png_bytep), __FILE__, __LINE__, false));
    if (w->rows == nullptr) png_error(w->png, "Out of memory");
    for (int32_t i = 0; i < height; ++i)
        w->rows[i] = const_cast<png_bytep>(pixels + size_t(i) * size_t(width) * 4);
    png_write_image(w->png, w->rows);

    if (setjmp(png_jmpbuf(w->png)) != 0) {
        g_DebugConsole->Output("[write_png_file] Error during end of write");
        return false;
    }
    png_write_end(w->png, nullptr);
    return true;
}

}  // namespace

uint8_t* PNG_WriteToMemory(const uint8_t* pixels, int32_t width, int32_t height, int32_t* size)
{
    if (pixels == nullptr || width < 0 || height < 0) return nullptr;
    PngWriter writer{};
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (writer.png == nullptr) {
        g_DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return nullptr;
    }
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        g_DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&writer.png, nullptr);
        return nullptr;
    }
    bool ok = Encode(&writer, pixels, width, height);
    png_destroy_write_struct(&writer.png, &writer.info);
    MemoryManager::Free(writer.rows);
    // A file that does not fit a 32-bit length is no use to its callers.
    if (ok && writer.size > size_t(INT32_MAX)) ok = false;
    if (!ok) {
        MemoryManager::Free(writer.data);
        return nullptr;
    }
    *size = int32_t(writer.size);
    return writer.data;
}

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height)
{
    std::string path;
    LoadSave_GetSavePath(path, name);
    if (path.empty()) return false;
    int32_t size = 0;
    uint8_t* file = PNG_WriteToMemory(pixels, width, height, &size);
    if (file == nullptr) return false;
    File_CreateDirectoryForPath(path.c_str());
    // Written beside the target and renamed over it: a failed write never
    // leaves a cut-off file where the old one was.
    const bool written = HostFile_WriteAll(path.c_str(), file, size_t(size));
    MemoryManager::Free(file);
    return written;
}
