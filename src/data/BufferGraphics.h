// What buffers use of graphics: surface pixels (buffer_get_surface,
// buffer_set_surface) and vertex data (the vertex-buffer builtins). Graphics
// installs the accessors once it offers surfaces and vertex buffers; until
// then every surface and every vertex buffer is missing.
#pragma once
#include <cstdint>

struct BufferSurfaceAccess {
    // Whether the surface exists, and its size in pixels.
    bool (*exists)(int32_t surface);
    void (*size)(int32_t surface, int32_t* width, int32_t* height);
    // A new MemoryManager block of width x height 32-bit pixels, rows top
    // first, or null.
    uint8_t* (*readPixels)(int32_t surface);
    // Writes width x height 32-bit pixels (rows of width x 4 bytes).
    void (*writePixels)(int32_t surface, const uint8_t* pixels);
};

// One vertex buffer as the buffer builtins see it.
struct BufferVertexSource {
    const uint8_t* data = nullptr;
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t vertexSize = 0;  // bytes per vertex; 0 when it has no vertex format
};

// Fills *out and returns true when the vertex buffer exists.
using BufferVertexLookup = bool (*)(int32_t vertexBuffer, BufferVertexSource* out);

// Installs the accessors (null: none).
void Buffer_SetSurfaceAccess(const BufferSurfaceAccess* access);
void Buffer_SetVertexLookup(BufferVertexLookup lookup);

// The installed accessors, or null.
const BufferSurfaceAccess* Buffer_SurfaceAccess();
bool Buffer_SurfaceExists(int32_t surface);
bool Buffer_FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out);
