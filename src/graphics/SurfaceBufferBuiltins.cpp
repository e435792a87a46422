/*
 * Moves a surface's pixels into buffers and GIF recordings. WholeSurface reads the full surface at
 * its reported size, and Surface_CopyToBuffer writes it row by row at the buffer's position.
 * Surface_CopyFromBuffer writes a buffer range over the surface only when the whole range is
 * present. The builtins check that the buffer and surface exist before calling these two
 * functions.
 */
#include "graphics/SurfaceBufferBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "graphics/Surface.h"
#include "image/GifRecord.h"
#include "script/RuntimeError.h"

#include <cstdint>

namespace {

// The whole surface's pixels (a MemoryManager block), or null; its size goes
// to the out arguments.
uint8_t* WholeSurface(int32_t surface, int32_t* width, int32_t* height)
{
    *width = Surface_GetWidth(surface);
    *height = Surface_GetHeight(surface);
    // A missing surface reports -1 and a failed one 0, and both end here without a read.
    if (*width <= 0 || *height <= 0) return nullptr;
    return Surface_ReadPixels(surface, 0, 0, *width, *height);
}

// The live buffer of argument 0, or null after "Illegal Buffer Index".
IBuffer* LiveBuffer(const BuiltinArgs& a)
{
    // The buffer index is argument 0 for both buffer builtins.
    const int32_t index = a.Int(0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Buffer_IllegalIndexError(index);
    return buffer;
}

// The surface of argument 1, or false after "surface does not exist".
bool SurfaceArgument(const BuiltinArgs& a)
{
    const int32_t surface = a.Int(1);
    if (Surface_Exists(surface)) return true;
    RuntimeError("surface does not exist %d", surface);
    return false;
}

KILN_BUILTIN(buffer_get_surface)
{
    BuiltinArgs a(argc, args, 3);
    BufferHold buffer(LiveBuffer(a));
    if (!buffer || !SurfaceArgument(a)) return;
    // Argument 2 is the byte position the rows are written from.
    buffer->Seek(BUFFER_SEEK_START, a.Int(2));
    Surface_CopyToBuffer(*buffer.get(), a.Int(1));
}

KILN_BUILTIN(buffer_set_surface)
{
    BuiltinArgs a(argc, args, 3);
    BufferHold buffer(LiveBuffer(a));
    if (!buffer || !SurfaceArgument(a)) return;
    // Here argument 2 is the byte offset in the buffer that the pixels are read from.
    Surface_CopyFromBuffer(*buffer.get(), a.Int(1), a.Int(2));
}

KILN_BUILTIN(gif_add_surface)
{
    // -1 stays the result when the GIF or the surface is missing; once both exist it becomes 0
    // even if the read gives no pixels.
    Result_SetReal(result, -1);
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.Int(0), surface = a.Int(1), delay = a.Int(2);
    // x and y are read only when both are passed, so four arguments leave them at 0; quality
    // defaults to 2.
    const int32_t x = argc >= 5 ? a.Int(3) : 0, y = argc >= 5 ? a.Int(4) : 0;
    const int32_t quality = argc >= 6 ? a.Int(5) : 2;
    if (!Gif_Exists(id) || !Surface_Exists(surface)) return;
    int32_t width = 0, height = 0;
    struct Pixels {
        uint8_t* p;
        ~Pixels() { MemoryManager::Free(p); }  // also when "Gif too small" is raised
    } pixels{WholeSurface(surface, &width, &height)};
    Result_SetReal(result, 0);
    if (pixels.p != nullptr) Gif_AddFrame(id, pixels.p, width, height, x, y, delay, quality);
}

const BuiltinRow kSurfaceBufferRows[] = {
    {"buffer_get_surface", buffer_get_surface, 3},
    {"buffer_set_surface", buffer_set_surface, 3},
    {"gif_add_surface", gif_add_surface, 3},
};

}  // namespace

void Surface_CopyToBuffer(IBuffer& buffer, int32_t surface)
{
    if (!Surface_Exists(surface)) return;
    int32_t width = 0, height = 0;
    uint8_t* pixels = WholeSurface(surface, &width, &height);
    if (pixels == nullptr) return;
    // Each row is width * 4 bytes: a 64 x 32 surface writes 32 rows of 256 bytes.
    const int32_t row = width * 4;
    for (int32_t y = 0; y < height; ++y)
        buffer.WriteArray(BUFFER_U8, pixels + int64_t(y) * row, row);  // a row that does not fit is dropped
    MemoryManager::Free(pixels);
}

void Surface_CopyFromBuffer(const IBuffer& buffer, int32_t surface, int32_t offset)
{
    if (offset < 0 || !Surface_Exists(surface)) return;
    const int32_t width = Surface_GetWidth(surface), height = Surface_GetHeight(surface);
    // 64-bit size: a 16 x 16 surface needs 1024 bytes, so with offset 100 the buffer must hold at
    // least 1124.
    const int64_t bytes = int64_t(width) * height * 4;
    if (width <= 0 || height <= 0 || int64_t(buffer.m_size) < int64_t(offset) + bytes) return;
    Surface_WritePixels(surface, buffer.m_data + offset);
}

void InitSurfaceBufferFunctions() { Builtin_AddRows(kSurfaceBufferRows); }
