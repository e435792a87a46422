/*
 * Keeps vertex buffers in a growable table of pointers indexed by slot; each buffer owns a
 * memory-manager block and, once frozen, a GPU buffer. A buffer is filled by Begin, then checked
 * or unchecked element writes that grow the block through Reserve, then End, which moves
 * buildFormat into contentFormat. Submit and Freeze act only on those finished contents. Submit
 * copies the block into the vertex batch, in runs when it exceeds one batch request. A frozen
 * buffer is instead drawn straight from its GPU buffer. The installed shader query decides whether
 * a format lacking position or colour may be drawn.
 */
#include "graphics/VertexBuffer.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "data/Buffer.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"

#include <cstring>

namespace {

struct VertexBufferState {
    // Holds capacity entries, null for a free slot; the table only grows, and free slots are
    // reused lowest first.
    VertexBuffer** buffers = nullptr;
    int32_t capacity = 0;
    // Null until VertexBuffer_SetShaderQuery installs one.
    VertexShaderQuery shaderQuery = nullptr;
};
VertexBufferState s_state;
KILN_STATE_TYPE(VertexBufferState, buffers, capacity, shaderQuery)

// Batch-sized runs: the batch takes at most this many bytes and vertices in
// one request.
constexpr uint64_t kRunBytes = 0x90000;
// Kept equal to the builder's vertex limit, so a run never asks VertexBuilder_Alloc for more
// vertices than it can give.
constexpr uint32_t kRunVertices = VERTEX_BUILDER_MAX_VERTICES;

void FreeBuffer(VertexBuffer* buffer)
{
    MemoryManager::Free(buffer->data);
    VertexBuffer_ReleaseGPU(buffer->gpuBuffer);
    MemoryManager::Free(buffer);
}

// A missing query counts as no shader set.
bool ShaderIsSet() { return s_state.shaderQuery != nullptr && s_state.shaderQuery(); }

// One run of vertices into the batch.
void CopyToBatch(int32_t kind, D3DTexture* texture, int32_t format, const uint8_t* vertices, uint32_t count,
                 int32_t stride)
{
    // When the batch hands back no room, nothing is copied and the run is dropped.
    void* room = VertexBuilder_Alloc(kind, texture, format, int32_t(count));
    if (room != nullptr) std::memcpy(room, vertices, size_t(count) * size_t(stride));
}

}  // namespace

int32_t VertexBuffer_Create(uint32_t capacity)
{
    // A capacity of 0 is accepted: the buffer then has no block until Reserve grows one.
    if (capacity > VERTEX_BUFFER_MAX_BYTES) return -1;
    auto* buffer = static_cast<VertexBuffer*>(MemoryManager::Alloc(sizeof(VertexBuffer), __FILE__, __LINE__, true));
    if (buffer == nullptr) return -1;
    if (capacity > 0) {
        buffer->data = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
        if (buffer->data == nullptr) {
            MemoryManager::Free(buffer);
            return -1;
        }
    }
    buffer->capacity = capacity;
    buffer->buildFormat = -1;
    buffer->contentFormat = -1;
    // Takes the lowest free slot, so the index of a deleted buffer is handed out again by the next
    // create.
    int32_t slot = 0;
    while (slot < s_state.capacity && s_state.buffers[slot] != nullptr)
        ++slot;
    if (slot == s_state.capacity) {
        // The first growth gives 32 slots and each later one doubles (32, 64, 128); the new buffer
        // then lands in the first new slot, the old capacity.
        const int32_t grown = s_state.capacity == 0 ? 32 : s_state.capacity * 2;
        auto* table = static_cast<VertexBuffer**>(
            MemoryManager::ReAlloc(s_state.buffers, uint64_t(grown) * sizeof(VertexBuffer*), __FILE__, __LINE__));
        if (table == nullptr) {
            // The old table is kept and the new buffer is freed, so a failed create leaves nothing
            // behind.
            FreeBuffer(buffer);
            return -1;
        }
        s_state.buffers = table;
        s_state.capacity = grown;
    }
    s_state.buffers[slot] = buffer;
    return slot;
}

VertexBuffer* VertexBuffer_Get(int32_t index)
{
    // Indexes past the table, or of freed slots, give null.
    return index >= 0 && index < s_state.capacity ? s_state.buffers[index] : nullptr;
}

bool VertexBuffer_Delete(int32_t index)
{
    VertexBuffer* buffer = VertexBuffer_Get(index);
    if (buffer == nullptr) return false;
    FreeBuffer(buffer);
    // Nulled so that the slot can be reused and a stale index reads as no buffer.
    s_state.buffers[index] = nullptr;
    return true;
}

bool VertexBuffer_Reserve(VertexBuffer* buffer, uint64_t bytes)
{
    if (buffer->capacity >= bytes) return true;
    // A frozen buffer never grows, because Freeze freed its block.
    if (bytes > VERTEX_BUFFER_MAX_BYTES || buffer->frozen) return false;
    // Sizes are formed in 64 bits: the block's own 32-bit size would wrap.
    uint64_t grown = uint64_t(buffer->capacity) + buffer->capacity / 2 + uint64_t(buffer->buildStride);
    // Growth adds half the capacity plus one vertex stride: capacity 256 with stride 24 gives
    // 256+128+24=408. A larger request wins, and the result is capped at VERTEX_BUFFER_MAX_BYTES.
    if (grown < bytes) grown = bytes;
    if (grown > VERTEX_BUFFER_MAX_BYTES) grown = VERTEX_BUFFER_MAX_BYTES;
    auto* data = static_cast<uint8_t*>(MemoryManager::ReAlloc(buffer->data, grown, __FILE__, __LINE__));
    // On failure the old block and capacity stay untouched.
    if (data == nullptr) return false;
    buffer->data = data;
    buffer->capacity = uint32_t(grown);
    return true;
}

void VertexBuffer_Begin(VertexBuffer* buffer, int32_t format)
{
    // For an unknown format the stride and element count become 0, and the checked writes later
    // report FormatInvalid.
    const VertexFormat* f = VertexFormat_Find(format);
    // Restarting discards the earlier vertex count and write position; contentFormat is not
    // touched here.
    buffer->writtenMask = 0;
    buffer->writePos = 0;
    buffer->vertexCount = 0;
    buffer->elementIndex = 0;
    buffer->buildFormat = format;
    buffer->buildStride = f != nullptr ? f->stride : 0;
    buffer->elementsPerVertex = f != nullptr ? uint32_t(f->count) : 0;
}

void VertexBuffer_End(VertexBuffer* buffer)
{
    // Publishes the format, and from now on Submit and Freeze accept the buffer.
    buffer->contentFormat = buffer->buildFormat;
    buffer->buildFormat = -1;
    buffer->writtenMask = 0;
}

VertexWriteResult VertexBuffer_WriteChecked(VertexBuffer* buffer, int32_t usage, int32_t type, const void* bytes,
                                            const char* builtin)
{
    // Looked up on every write because the format may have been deleted since Begin.
    const VertexFormat* format = VertexFormat_Find(buffer->buildFormat);
    // Room for the whole vertex before its first element is written; asked
    // for every element, so a vertex never outgrows the block whatever came
    // before it.
    if (format != nullptr && !VertexBuffer_Reserve(buffer, uint64_t(buffer->writePos) + uint64_t(format->stride)))
        return VertexWriteResult::NoRoom;
    // Only reached with a null format, since Reserve is skipped when there is no format.
    if (format == nullptr) return VertexWriteResult::FormatInvalid;
    int32_t found = -1;
    bool matched = false;
    // Elements are scanned in declaration order. The first one of the type (and usage, unless
    // usage is 0) not yet written is taken. Say a format has two FLOAT2 elements: vertex_float2
    // fills the first, then the second, and a third call before the vertex completes gives
    // AlreadyWritten.
    for (int32_t i = 0; i < format->count; ++i) {
        const VertexFormatElement& e = format->elements[i];
        if (e.type != type || (usage != 0 && e.usage != usage)) continue;
        matched = true;
        if ((buffer->writtenMask & e.bit) == 0) {
            found = i;
            break;
        }
    }
    if (found < 0) return matched ? VertexWriteResult::AlreadyWritten : VertexWriteResult::NotInFormat;
    const VertexFormatElement& element = format->elements[found];
    buffer->writtenMask |= element.bit;
    // The warning is given only for usage writes, once for each earlier element still unwritten.
    if (usage != 0) {
        for (int32_t i = 0; i < found; ++i) {
            if ((buffer->writtenMask & format->elements[i].bit) == 0)
                g_OutputConsole->Output("warning - %s - vertex buffer is being filled out of order, should be filled "
                                        "in same order as format declaration\n",
                                        builtin);
        }
    }
    // Writes at the vertex's start plus the element's offset, whatever order the elements arrive
    // in.
    std::memcpy(buffer->data + buffer->writePos + element.offset, bytes, size_t(VertexFormat_TypeSize(type)));
    // A vertex counts only once every element bit of the format is set. Then writePos moves a
    // whole stride on and the mask clears for the next vertex.
    if (buffer->writtenMask == format->mask) {
        buffer->writtenMask = 0;
        ++buffer->vertexCount;
        buffer->writePos += uint32_t(format->stride);
    }
    return VertexWriteResult::Written;
}

void VertexBuffer_WriteUnchecked(VertexBuffer* buffer, const void* bytes, uint32_t size)
{
    // Ignored on a frozen buffer, whose block is gone, and outside Begin/End.
    if (buffer->frozen || buffer->buildFormat == -1) return;
    // Room for a vertex, and for this element even when it is wider than
    // the format's vertex.
    const uint64_t vertexEnd = uint64_t(buffer->writePos) + uint64_t(buffer->buildStride);
    const uint64_t end = uint64_t(buffer->writePos) + size;
    if (!VertexBuffer_Reserve(buffer, vertexEnd > end ? vertexEnd : end)) return;
    std::memcpy(buffer->data + buffer->writePos, bytes, size);
    buffer->writePos += size;
    // Vertices are counted by number of elements, not bytes. Writes of the wrong sizes therefore
    // leave writePos off the stride grid without being noticed.
    if (++buffer->elementIndex == buffer->elementsPerVertex) {
        ++buffer->vertexCount;
        buffer->elementIndex = 0;
    }
}

uint32_t VertexBuffer_VerticesInBlock(const VertexBuffer* buffer, int32_t stride)
{
    if (stride <= 0 || buffer->data == nullptr) return 0;
    // Caps the count at what the block holds: capacity 1000 at stride 24 fits 41, so a vertexCount
    // of 50 gives 41.
    const uint32_t fit = buffer->capacity / uint32_t(stride);
    return buffer->vertexCount < fit ? buffer->vertexCount : fit;
}

int32_t VertexBuffer_Freeze(VertexBuffer* buffer)
{
    const VertexFormat* format = VertexFormat_Find(buffer->contentFormat);
    if (format == nullptr) return -1;
    const uint32_t count = VertexBuffer_VerticesInBlock(buffer, format->stride);
    GPUVertexBuffer* gpu = VertexBuffer_CreateGPU(buffer->contentFormat, int32_t(count), false);
    // On failure any partial GPU buffer is released, and the block, contents and old GPU buffer
    // stay as they were.
    if (gpu == nullptr || gpu->buffer == 0) {
        VertexBuffer_ReleaseGPU(gpu);
        buffer->frozen = false;
        return -1;
    }
    // The earlier GPU buffer, if any, is released before being replaced.
    VertexBuffer_ReleaseGPU(buffer->gpuBuffer);
    const uint32_t bytes = count * uint32_t(format->stride);
    // Uploads the smaller of the bytes written and the bytes of the counted vertices.
    const uint32_t upload = buffer->writePos < bytes ? buffer->writePos : bytes;
    // An empty buffer may have no block at all.
    if (upload > 0) VertexBuffer_UpdateGPU(gpu, buffer->data, int32_t(upload));
    buffer->gpuBuffer = gpu;
    buffer->vertexCount = count;
    // From here data is null and frozen is true. Writes, Reserve and the buffer copies all test
    // for this state.
    MemoryManager::Free(buffer->data);
    buffer->data = nullptr;
    buffer->frozen = true;
    return 0;
}

VertexSubmitResult VertexBuffer_Submit(VertexBuffer* buffer, int32_t kind, D3DTexture* texture)
{
    const VertexFormat* format = VertexFormat_Find(buffer->contentFormat);
    // A frozen buffer's GPU buffer was made at the format's stride: drawn at
    // any other it would be read past its end.
    if (format == nullptr) return VertexSubmitResult::FormatInvalid;
    if (buffer->frozen) {
        // A frozen buffer whose GPU buffer VertexBuffer_FreeAllGPU released gets a new one of its
        // format and count before drawing.
        if (buffer->gpuBuffer == nullptr)
            buffer->gpuBuffer = VertexBuffer_CreateGPU(buffer->contentFormat, int32_t(buffer->vertexCount), false);
        VertexBuffer_DrawGPU(kind, int32_t(buffer->vertexCount), 0, buffer->contentFormat, texture, buffer->gpuBuffer);
        return VertexSubmitResult::Drawn;
    }
    const uint32_t fixed = (1u << VERTEX_USAGE_POSITION) | (1u << VERTEX_USAGE_COLOUR);
    // Without a shader, a format that has position and texcoord but no colour is refused.
    if ((format->usageMask & fixed) != fixed && !ShaderIsSet()) return VertexSubmitResult::NeedsFixedInputs;
    const int32_t stride = format->stride;
    const uint32_t count = VertexBuffer_VerticesInBlock(buffer, stride);
    if (count == 0) return VertexSubmitResult::Drawn;
    // Small contents go to the batch in one request.
    if (uint64_t(count) * uint64_t(stride) < kRunBytes && count < kRunVertices) {
        CopyToBatch(kind, texture, buffer->contentFormat, buffer->data, count, stride);
        return VertexSubmitResult::Drawn;
    }
    // Only lists can be cut, at whole primitives.
    const uint32_t whole = kind == PRIM_POINTLIST ? 1 : kind == PRIM_LINELIST ? 2 : kind == PRIM_TRIANGLELIST ? 3 : 0;
    // Takes the largest whole run: stride 24 gives 589824/24 = 24576 vertices. That is capped at
    // kRunVertices, and for a triangle list cut to a multiple of 3.
    uint32_t chunk = uint32_t(kRunBytes / uint64_t(stride));
    if (chunk > kRunVertices) chunk = kRunVertices;
    if (whole != 0) chunk -= chunk % whole;
    // Strips and fans cannot be cut without repeating vertices. The chunk is also 0 when a single
    // vertex is wider than kRunBytes.
    if (whole == 0 || chunk == 0) {
        g_DebugConsole->Output("vertex_submit()::size exceeds maximum allowable size\n");
        return VertexSubmitResult::TooLarge;
    }
    // Every run but the last is a full chunk; the last takes what remains.
    for (uint32_t done = 0; done < count;) {
        const uint32_t run = count - done < chunk ? count - done : chunk;
        CopyToBatch(kind, texture, buffer->contentFormat, buffer->data + size_t(done) * size_t(stride), run, stride);
        done += run;
    }
    return VertexSubmitResult::Drawn;
}

int32_t VertexBuffer_CreateFrom(int32_t format, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                                uint32_t bytes, bool wraps, uint32_t minBytes)
{
    const VertexFormat* f = VertexFormat_Find(format);
    if (f == nullptr || f->stride <= 0) return -1;
    // The copy must lie inside the source: one lap of a wrapping one, or
    // from an offset that leaves room for every byte.
    if (bytes > 0) {
        if (source == nullptr || sourceLength < 1) return -1;
        // A wrapping source only needs bytes up to its length, from any offset. With length 100,
        // offset 90 and 20 bytes, the copy fails unwrapped but passes wrapped.
        const bool inside = wraps ? bytes <= uint32_t(sourceLength)
                                  : sourceOffset >= 0 && int64_t(sourceOffset) + int64_t(bytes) <= sourceLength;
        if (!inside) return -1;
    }
    // The block is at least minBytes, so an empty copy still gets a block.
    const int32_t index = VertexBuffer_Create(bytes > minBytes ? bytes : minBytes);
    VertexBuffer* buffer = VertexBuffer_Get(index);
    if (buffer == nullptr) return -1;
    if (bytes > 0 &&
        Buffer_CopyMemoryRaw(buffer->data, int32_t(bytes), source, sourceLength, sourceOffset, int32_t(bytes), 0, false,
                             wraps) < 0) {
        // The half-made buffer is deleted so that its slot is not left holding unfinished data.
        VertexBuffer_Delete(index);
        return -1;
    }
    // Marked finished without Begin/End: buildFormat stays -1, so further writes need a
    // vertex_begin.
    buffer->contentFormat = format;
    // Trailing bytes short of a stride are kept but not counted: 100 bytes at stride 24 give 4
    // vertices.
    buffer->vertexCount = bytes / uint32_t(f->stride);
    buffer->writePos = bytes;
    buffer->elementsPerVertex = uint32_t(f->count);
    buffer->buildStride = f->stride;
    return index;
}

void VertexBuffer_FreeAllGPU()
{
    // Frozen flags and counts stay, so Submit makes the GPU buffers again when next drawn.
    for (int32_t i = 0; i < s_state.capacity; ++i) {
        if (s_state.buffers[i] == nullptr) continue;
        VertexBuffer_ReleaseGPU(s_state.buffers[i]->gpuBuffer);
        s_state.buffers[i]->gpuBuffer = nullptr;
    }
}

void VertexBuffer_FreeAll()
{
    for (int32_t i = 0; i < s_state.capacity; ++i)
        if (s_state.buffers[i] != nullptr) FreeBuffer(s_state.buffers[i]);
    // Indexes handed out earlier all name nothing afterwards, and the next create starts a fresh
    // table of 32.
    MemoryManager::Free(s_state.buffers);
    s_state.buffers = nullptr;
    s_state.capacity = 0;
}

void VertexBuffer_SetShaderQuery(VertexShaderQuery query) { s_state.shaderQuery = query; }

void VertexBuffer_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
