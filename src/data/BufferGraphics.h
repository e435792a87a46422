// What buffers use of graphics: vertex data (the vertex-buffer builtins).
// Graphics installs the lookup once it offers vertex buffers; until then
// every vertex buffer is missing.
#pragma once
#include <cstdint>

// One vertex buffer as the buffer builtins see it.
struct BufferVertexSource {
    const uint8_t* data = nullptr;
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t vertexSize = 0;  // bytes per vertex; 0 when it has no vertex format
};

// Fills *out and returns true when the vertex buffer exists.
using BufferVertexLookup = bool (*)(int32_t vertexBuffer, BufferVertexSource* out);

// Installs the lookup (null: none).
void Buffer_SetVertexLookup(BufferVertexLookup lookup);

bool Buffer_FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out);
