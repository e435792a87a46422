// The batched vertex builder: every immediate-mode draw asks for room for N
// vertices of a primitive kind, a texture and a vertex layout and writes its
// vertices there. Requests with the same kind, texture and layout share one
// batch (one draw call); anything else flushes it first. Strips never share
// a batch; fans do, each drawn as its own triangles. Also owns the
// transform matrix table, the built-in shader pairs and the GPU
// vertex-buffer objects (the 2D draw depth is in DrawState.h).
#pragma once
#include "host/StateFields.h"
#include "graphics/GpuDevice.h"

#include <cstdint>

struct D3DTexture;

// Primitive kinds.
enum : int32_t {
    PRIM_POINTLIST = 1,
    PRIM_LINELIST = 2,
    PRIM_LINESTRIP = 3,
    PRIM_TRIANGLELIST = 4,
    PRIM_TRIANGLESTRIP = 5,
    PRIM_TRIANGLEFAN = 6,
};

// Fixed layouts (the value is the stride); custom formats carry bit 0x1000000.
enum : int32_t {
    LAYOUT_COLOUR = 16,
    LAYOUT_TEXTURED = 24,
    LAYOUT_3D = 36,
    LAYOUT_CUSTOM_BIT = 0x1000000
};

// Matrix table indices.
enum : int {
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
    MATRIX_WORLD_VIEW = 3,
    MATRIX_WVP = 4
};

constexpr int32_t VERTEX_BUILDER_MAX_VERTICES = 16384;
constexpr int32_t VERTEX_RING_MIN_BYTES = 0x90000;

// Vertex records of the fixed layouts.
struct VertexColour {
    float x, y, z;
    uint32_t colour;
};
struct VertexTextured {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
KILN_STATE_TYPE(VertexTextured, u, v, colour, x, y, z)
struct Vertex3D {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Room for count vertices, valid until the next request or flush. Null only
// for an unknown custom format (logged).
void* VertexBuilder_Alloc(int32_t kind, D3DTexture* texture, int32_t layout, int32_t count);
void VertexBuilder_Flush();
// Drops the open batch unflushed and frees its memory: the next run (or the
// next device) batches from the start size, as the first did.
void VertexBuilder_Free();
inline int32_t VertexBuilder_MaxVertices() { return VERTEX_BUILDER_MAX_VERTICES; }
// Gives back n reserved vertices that were not written.
void VertexBuilder_Unreserve(int32_t n);
// The batch forgets a texture that is being released.
void VertexBuilder_ForgetTexture(const D3DTexture* texture);
// Frame end: a new frame stamp and an empty batch.
void VertexBuilder_NewFrame();
// The stamp of the frame being drawn (counts frames).
int64_t VertexBuilder_FrameStamp();
// Batches drawn, and the vertices they drew, since the counters were last reset.
int32_t VertexBuilder_DrawCount();
int64_t VertexBuilder_VertexCount();
void VertexBuilder_ResetDrawCount();
struct VertexBuilderState {
    // The texture stage the batch binds its texture to.
    int32_t currentTextureStage = 0;
};
extern VertexBuilderState g_VertexBuilderState;

void GR_GetMatrix(int index, float out[16]);
void GR_SetMatrix(int index, const float m[16]);
// The same, also marking the view dirty (clears).
void GR_SetMatrixViewDirty(int index, const float m[16]);
void GR_SetMatrices(const float* world, const float* view, const float* projection);

// Custom vertex formats are looked up through this hook (the vertex-format
// table registers it): stride, element mask (bit 2 position, 4 colour,
// 8 normal, 16 texture coordinate) and the elements.
using VertexFormatLookup = bool (*)(int32_t id, int32_t* stride, uint32_t* mask, GpuInputLayoutDesc* layout);
void VertexBuilder_SetFormatLookup(VertexFormatLookup lookup);
// The elements of a layout value: a fixed layout's or a custom format's;
// false for a value that names neither.
bool VertexBuilder_LayoutDesc(int32_t layout, GpuInputLayoutDesc* out);
// Releases the input layouts made for a custom format that is going away.
void VertexBuilder_ForgetFormat(int32_t layout);
// The input description of a custom format's elements, in order: each
// element's usage, its index among the elements of the same usage, its type
// and byte offset. Elements past the device's limit are left out.
struct VertexElementSpec {
    int32_t offset, type, usage;
};
void VertexBuilder_DescribeFormat(const VertexElementSpec* elements, int32_t count, int32_t stride,
                                  GpuInputLayoutDesc* out);

// GPU vertex-buffer objects; the batch ring is a list of them.
struct GPUVertexBuffer {
    GPUVertexBuffer* next;
    int32_t flags;  // 2 dynamic
    GpuHandle buffer;
    int32_t layout;
    int32_t stride;
    int32_t writeOffset;
    int32_t size;
    int64_t frameStamp;
};

GPUVertexBuffer* VertexBuffer_CreateGPU(int32_t layout, int32_t vertexCount, bool dynamic);
void VertexBuffer_UpdateGPU(GPUVertexBuffer* buffer, const void* data, int32_t bytes);
void VertexBuffer_ReleaseGPU(GPUVertexBuffer* buffer);
void VertexBuffer_DrawGPU(int32_t kind, int32_t count, int32_t start, int32_t layout, D3DTexture* texture,
                          GPUVertexBuffer* buffer);
bool VertexBuilder_LayoutHasPositionColour(int32_t layout);
inline bool VertexBuilder_KindDrawableFromBuffer(int32_t kind) { return kind != PRIM_TRIANGLEFAN; }
void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, int32_t byteOffset, int32_t layout, GPUVertexBuffer* buffer);

// (Re)creates the built-in shaders and fixed input layouts, and the device
// parts of the game's shader objects; the release frees them with the batch
// ring.
void GR_D3D_CreateBuiltinShaders();
void GR_D3D_ReleaseBuiltinShaders();
