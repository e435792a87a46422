// Vertex buffers: vertex data that game code owns, filled element by element
// in a vertex format (VertexFormat.h) between a begin and an end, and drawn
// with a primitive kind and a texture. A finished buffer may be frozen: its
// data moves into a GPU buffer that is drawn without copying. Buffers are
// named by their slot in a table that reuses free slots. The builtins, in a
// checked and a fast unchecked set, are in VertexBufferBuiltins.cpp.
//
// Every operation keeps its reads and writes inside the buffer's block,
// whatever state the buffer is in: the unchecked builtins rely on it.
#pragma once
#include <cstdint>

struct D3DTexture;
struct GPUVertexBuffer;

struct VertexBuffer {
    uint8_t* data;      // null once frozen
    uint32_t capacity;  // bytes of data
    int32_t reserved;
    // Next byte written by unchecked writes; start of the vertex being built
    // by checked ones. Both leave it at the bytes written once finished.
    uint32_t writePos;
    uint32_t elementIndex;       // next element of the vertex (unchecked writes)
    uint32_t elementsPerVertex;  // of the format being built
    uint32_t writtenMask;        // element bits of the vertex written so far (checked writes)
    uint32_t vertexCount;        // complete vertices
    bool frozen;
    int32_t buildFormat;  // between begin and end, else -1
    // The stride of the format being built, kept so that unchecked writes
    // need no lookup and never read a format deleted meanwhile.
    int32_t buildStride;
    int32_t contentFormat;  // the format of the finished contents, -1 while none
    GPUVertexBuffer* gpuBuffer;
};

// Default and smallest block sizes of new buffers, and the largest block.
constexpr uint32_t VERTEX_BUFFER_DEFAULT_BYTES = 32768;
constexpr uint32_t VERTEX_BUFFER_MIN_BYTES = 256;
constexpr uint32_t VERTEX_BUFFER_MAX_BYTES = 0x7FFFFFFF;

// A new buffer with a zero-filled block of capacity bytes: its index, or -1
// above VERTEX_BUFFER_MAX_BYTES or without memory.
int32_t VertexBuffer_Create(uint32_t capacity);
// The live buffer of the index, or null.
VertexBuffer* VertexBuffer_Get(int32_t index);
// False for an index that names no live buffer.
bool VertexBuffer_Delete(int32_t index);

// Makes sure the block holds at least `bytes`, growing it by half its size
// plus the stride of the format being built; false when it cannot.
bool VertexBuffer_Reserve(VertexBuffer* buffer, uint64_t bytes);

// Starts filling the buffer in the format (which must exist).
void VertexBuffer_Begin(VertexBuffer* buffer, int32_t format);
// Finishes it: the contents are in the format it was begun with.
void VertexBuffer_End(VertexBuffer* buffer);

// Checked element write into a buffer being built: the first element of the
// format of the type (and of the usage, unless usage is 0) not yet written
// in this vertex takes the bytes (its type's size). Elements declared
// before it and not yet written get the out-of-order warning naming the
// builtin (usage writes only). Completing the vertex moves on to the next.
enum class VertexWriteResult {
    Written,
    FormatInvalid,   // the format being built no longer exists
    AlreadyWritten,  // every matching element is written already
    NotInFormat,     // no element matches
    NoRoom,          // the block cannot grow
};
VertexWriteResult VertexBuffer_WriteChecked(VertexBuffer* buffer, int32_t usage, int32_t type, const void* bytes,
                                            const char* builtin);
// Unchecked element write: the bytes go to the next position, whatever the
// format says; nothing happens unless the buffer is being built.
void VertexBuffer_WriteUnchecked(VertexBuffer* buffer, const void* bytes, uint32_t size);

// The complete vertices whose bytes lie in the block at the stride: the
// vertex count, cut where the block ends (0 for a stride of 0).
uint32_t VertexBuffer_VerticesInBlock(const VertexBuffer* buffer, int32_t stride);

// Moves the finished contents into a GPU buffer and frees the block: 0, or
// -1 when no GPU buffer could be made (the buffer stays as it was).
int32_t VertexBuffer_Freeze(VertexBuffer* buffer);

// Why a submit drew nothing.
enum class VertexSubmitResult {
    Drawn,
    FormatInvalid,     // the contents' format no longer exists
    NeedsFixedInputs,  // no shader is set and the format lacks position or colour
    TooLarge,          // too large for one batch and of a kind that cannot be split (logged)
};
// Draws the finished contents (or the frozen GPU buffer, for any kind but a
// fan) with the kind and texture. Large contents go to the batch in runs.
VertexSubmitResult VertexBuffer_Submit(VertexBuffer* buffer, int32_t kind, D3DTexture* texture);

// A new finished buffer in the format holding `bytes` bytes copied from the
// source from its offset (`wraps`: read past its end, the source continues
// at its start, for one lap at most), its block at least minBytes; -1 for a
// format unknown or without elements, or a copy reaching outside the source.
int32_t VertexBuffer_CreateFrom(int32_t format, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                                uint32_t bytes, bool wraps, uint32_t minBytes);

// Releases the GPU buffer of every buffer (graphics shutdown and device resets).
void VertexBuffer_FreeAllGPU();
// Frees every buffer and the table (the runner's shutdown).
void VertexBuffer_FreeAll();

// Whether game code has a shader set: formats drawn without one need a
// position and a colour. The shader table installs the query; until then no
// shader is ever set.
using VertexShaderQuery = bool (*)();
void VertexBuffer_SetShaderQuery(VertexShaderQuery query);
