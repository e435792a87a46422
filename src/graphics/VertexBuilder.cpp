/*
 * Collects vertices from immediate-mode callers into one CPU-side batch, keyed by primitive kind,
 * texture and layout, and draws it once that key changes, GPU state is dirty or a caller flushes.
 * At flush, fans are expanded into triangle lists and copied into a ring of dynamic GPU buffers. A
 * ring buffer written in one frame is not reused until a later frame. The draw uses the current
 * game shader if one has a program, otherwise a built-in program with a fixed or cached custom
 * input layout. The file also keeps the world, view and projection matrices, recomputing
 * world-view and WVP whenever they change. GR_D3D_CreateBuiltinShaders and
 * GR_D3D_ReleaseBuiltinShaders create and destroy all device objects owned here.
 */
#include "graphics/VertexBuilder.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/RenderTarget.h"
#include "graphics/Shader.h"
#include "graphics/ShaderObject.h"
#include "graphics/StateManager.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Its currentTextureStage is the stage that a batch's texture, or a GPU buffer draw's texture, is
// bound to before drawing.
VertexBuilderState g_VertexBuilderState;

namespace {

struct Batch {
    int32_t layout = 0;
    int32_t stride = 0;
    // A kind of -1 means no batch is pending, so Flush draws nothing.
    int32_t kind = -1;
    D3DTexture* texture = nullptr;
    // count is in vertices, size in bytes of buffer, and capacity is size / stride in vertices.
    int32_t count = 0;
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
    // When true, the next Alloc starts a new batch even if kind, texture and layout match; strips
    // and every flush set it.
    bool forceFlush = true;
    // Draw and vertex counters; VertexBuilder_Free keeps them, and only
    // VertexBuilder_ResetDrawCount zeroes them.
    int32_t drawn = 0;
    int64_t drawnVertices = 0;
    // Where each fan of a fan batch starts: consecutive fans share a batch
    // and each becomes its own triangles when the batch is drawn.
    std::vector<int32_t> fanStarts;
};
KILN_STATE_TYPE(Batch, layout, stride, kind, texture, count, buffer, size, capacity, forceFlush, drawn, drawnVertices, fanStarts)

struct CustomLayout {
    // One cache entry per (layout, program) pair; a handle of 0 records a failed creation.
    int32_t layout;
    GpuBuiltinProgram program;
    GpuHandle handle;
};
struct VertexBuilderFileState {
    Batch batch;
    // Singly linked list of GPU buffers, with ringCurrent being the one appended to; ringCount is
    // the list length.
    GPUVertexBuffer* ringHead = nullptr;
    GPUVertexBuffer* ringCurrent = nullptr;
    int32_t ringCount = 0;
    // Advanced by VertexBuilder_NewFrame; each ring buffer stores the stamp of the frame that last
    // wrote it.
    int64_t frameStamp = 0;
    // Triangle-list copy of a fan batch, built by ExpandFans and uploaded instead of the batch
    // buffer.
    std::vector<uint8_t> fanScratch;
    // All five start as identity; GR_SetMatrix writes only indices 0 to 2, while GR_GetMatrix
    // reads any of the five.
    float matrices[5][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Resolves custom layouts; while it is null, every custom layout is reported invalid.
    VertexFormatLookup formatLookup = nullptr;
    // Built-in shader pairs and the three fixed layouts.
    GpuHandle programs[int(GpuBuiltinProgram::Count)];
    // Index 0 is LAYOUT_COLOUR, 1 is LAYOUT_TEXTURED and 2 is LAYOUT_3D, the same order as in
    // GR_D3D_CreateBuiltinShaders.
    GpuHandle fixedLayouts[3];  // 16, 24, 36
    std::vector<CustomLayout> customLayouts;
};
VertexBuilderFileState s_state;
KILN_STATE_TYPE(VertexBuilderFileState, batch, ringHead, ringCurrent, ringCount, frameStamp, fanScratch, matrices, formatLookup, programs, fixedLayouts, customLayouts)

bool ResolveStride(int32_t layout, int32_t* stride, uint32_t* mask, GpuInputLayoutDesc* desc)
{
    // A layout without the custom bit is its own stride in bytes.
    if (!(layout & LAYOUT_CUSTOM_BIT)) {
        *stride = layout;
        return true;
    }
    GpuInputLayoutDesc scratch;
    uint32_t m = 0;
    // The lookup always gets a description to fill, scratch when the caller passed none; the mask
    // is written only on success.
    if (s_state.formatLookup != nullptr && s_state.formatLookup(layout, stride, &m, desc ? desc : &scratch)) {
        if (mask != nullptr) *mask = m;
        return true;
    }
    g_DebugConsole->Output("Invalid vertex format: 0x%x\n", unsigned(layout));
    *stride = 1;
    return false;
}

// Element lists for the fixed layouts; usage and type numbers are passed to the device as they
// stand.
GpuInputLayoutDesc FixedLayoutDesc(int32_t layout)
{
    GpuInputLayoutDesc d;
    d.stride = layout;
    auto add = [&d](int32_t usage, int32_t type, int32_t offset) {
        d.elements[d.count++] = GpuVertexElement{usage, 0, type, offset};
    };
    switch (layout) {
    case LAYOUT_COLOUR:
        add(1, 3, 0);
        add(2, 5, 12);
        break;
    case LAYOUT_TEXTURED:
        add(1, 3, 12);
        add(2, 5, 8);
        add(4, 2, 0);
        break;
    // Any other value, LAYOUT_3D included, gets the four-element layout at offsets 0, 12, 24 and
    // 28.
    default:
        add(1, 3, 0);
        add(3, 3, 12);
        add(2, 5, 24);
        add(4, 2, 28);
        break;
    }
    return d;
}

GpuHandle CustomLayoutFor(int32_t layout, GpuBuiltinProgram program)
{
    // Linear search; cached failures match here too and return 0.
    for (const CustomLayout& c : s_state.customLayouts)
        if (c.layout == layout && c.program == program) return c.handle;
    GpuInputLayoutDesc desc;
    int32_t stride = 0;
    GpuHandle handle = 0;
    if (ResolveStride(layout, &stride, nullptr, &desc)) {
        // The stride from ResolveStride replaces whatever the lookup left in desc.
        desc.stride = stride;
        // The input layout is checked against the built-in program it will be drawn with.
        int32_t hr = GR_D3D_Device()->CreateInputLayout(desc, s_state.programs[int(program)], &handle);
        if (hr < 0) handle = 0;
    }
    // Failures are cached too, so a bad format is not retried every draw.
    s_state.customLayouts.push_back(CustomLayout{layout, program, handle});
    return handle;
}

void ReleaseRing()
{
    IGpuDevice* device = GR_D3D_Device();
    // Each record is freed even without a device; its GPU buffer is then not destroyed.
    while (s_state.ringHead != nullptr) {
        GPUVertexBuffer* next = s_state.ringHead->next;
        if (device != nullptr) device->DestroyBuffer(s_state.ringHead->buffer);
        MemoryManager::Free(s_state.ringHead);
        s_state.ringHead = next;
    }
    s_state.ringCurrent = nullptr;
    s_state.ringCount = 0;
}

GPUVertexBuffer* ChooseRingBuffer(int32_t bytes, int32_t stride)
{
    if (GPUVertexBuffer* cur = s_state.ringCurrent) {
        // Rounds the write offset up to a whole vertex: an offset of 100 with stride 24 gives (100
        // + 23) / 24 * 24 = 120.
        int32_t offset = (cur->writeOffset + stride - 1) / stride * stride;
        if (offset + bytes <= cur->size) {
            cur->writeOffset = offset;
            return cur;
        }
        // The search starts after the current buffer and wraps to the head, visiting ringCount
        // buffers so the current one is checked last.
        GPUVertexBuffer* r = cur->next != nullptr ? cur->next : s_state.ringHead;
        for (int32_t i = 0; i < s_state.ringCount; ++i) {
            // A buffer qualifies if it is large enough and its stamp is older than the current
            // frame, meaning nothing was written to it this frame.
            if (r->size >= bytes && r->frameStamp + 1 <= s_state.frameStamp) {
                r->writeOffset = 0;
                s_state.ringCurrent = r;
                return r;
            }
            r = r->next != nullptr ? r->next : s_state.ringHead;
        }
    }
    // New buffers hold at least VERTEX_RING_MIN_BYTES, rounded down to whole vertices; bytes is
    // always a multiple of stride, so the request fits.
    int32_t count = (bytes > VERTEX_RING_MIN_BYTES ? bytes : VERTEX_RING_MIN_BYTES) / stride;
    auto* rec = static_cast<GPUVertexBuffer*>(MemoryManager::Alloc(sizeof(GPUVertexBuffer), __FILE__, __LINE__, true));
    rec->flags = 2;
    rec->size = count * stride;
    rec->stride = stride;
    int32_t hr = GR_D3D_Device()->CreateBuffer(rec->size, true, &rec->buffer);
    GR_D3D_CheckResult(hr, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
    // On failure no buffer joins the ring, and Flush skips the draw.
    if (hr < 0) {
        MemoryManager::Free(rec);
        return nullptr;
    }
    // A stamp of -1 lets the new buffer count as free in any frame until Flush stamps it.
    rec->frameStamp = -1;
    if (s_state.ringHead == nullptr) {
        s_state.ringHead = rec;
    } else {
        GPUVertexBuffer* last = s_state.ringHead;
        while (last->next != nullptr)
            last = last->next;
        last->next = rec;
    }
    ++s_state.ringCount;
    s_state.ringCurrent = rec;
    return rec;
}

void StoreMatricesAndDerive()
{
    // World-view is derived from world and view, then WVP from world-view and projection, so the
    // order of these two calls matters.
    Matrix_Multiply(s_state.matrices[MATRIX_WORLD_VIEW], s_state.matrices[MATRIX_WORLD], s_state.matrices[MATRIX_VIEW]);
    Matrix_Multiply(s_state.matrices[MATRIX_WVP], s_state.matrices[MATRIX_WORLD_VIEW], s_state.matrices[MATRIX_PROJECTION]);
    Shader_FeedMatrices();
    // Marks the matrices dirty so StateManager_Apply uploads them before the next built-in draw.
    g_StateManagerState.dirty |= STATE_DIRTY_MATRICES;
}

}  // namespace

void VertexBuilder_SetFormatLookup(VertexFormatLookup lookup)
{
    s_state.formatLookup = lookup;
    // Cached entries came from the old lookup, so later draws resolve again through the new one.
    s_state.customLayouts.clear();
}

bool VertexBuilder_LayoutDesc(int32_t layout, GpuInputLayoutDesc* out)
{
    // Only the three fixed values use the built-in descriptions; other plain values are rejected.
    if (layout == LAYOUT_COLOUR || layout == LAYOUT_TEXTURED || layout == LAYOUT_3D) {
        *out = FixedLayoutDesc(layout);
        return true;
    }
    if (!(layout & LAYOUT_CUSTOM_BIT)) return false;
    int32_t stride = 0;
    if (!ResolveStride(layout, &stride, nullptr, out)) return false;
    out->stride = stride;
    return true;
}

void VertexBuilder_ForgetFormat(int32_t layout)
{
    // Game shader layouts are dropped as well as every cached entry for this layout, whatever its
    // program.
    ShaderObject_ForgetLayout(layout);
    IGpuDevice* device = GR_D3D_Device();
    for (size_t i = 0; i < s_state.customLayouts.size();) {
        if (s_state.customLayouts[i].layout != layout) {
            ++i;
            continue;
        }
        // The index does not advance after an erase, because the next entry slides into slot i.
        if (device != nullptr && s_state.customLayouts[i].handle != 0)
            device->DestroyInputLayout(s_state.customLayouts[i].handle);
        s_state.customLayouts.erase(s_state.customLayouts.begin() + ptrdiff_t(i));
    }
}

void VertexBuilder_DescribeFormat(const VertexElementSpec* elements, int32_t count, int32_t stride,
                                  GpuInputLayoutDesc* out)
{
    out->stride = stride;
    out->count = 0;
    // Elements beyond GPU_MAX_VERTEX_ELEMENTS are dropped.
    for (int32_t i = 0; i < count && out->count < GPU_MAX_VERTEX_ELEMENTS; ++i) {
        // Counts earlier elements with the same usage to get a usage index: usages {1, 4, 4} get
        // indices 0, 0 and 1.
        int32_t sameUsage = 0;
        for (int32_t j = 0; j < i; ++j)
            sameUsage += elements[j].usage == elements[i].usage ? 1 : 0;
        out->elements[out->count++] =
            GpuVertexElement{elements[i].usage, sameUsage, elements[i].type, elements[i].offset};
    }
}

namespace {

// Room for `vertices` vertices of the batch's stride, its contents kept.
void GrowBatch(Batch& b, int64_t vertices)
{
    // The buffer never shrinks; when it already holds need bytes, capacity is left as it is.
    const int64_t need = vertices * b.stride;
    if (need <= b.size) return;
    int64_t size = 1;
    // Rounds up to a power of two: 100 vertices of stride 24 need 2400 bytes, giving 4096 bytes
    // and capacity 170.
    while (size < need)
        size <<= 1;
    b.buffer = static_cast<uint8_t*>(MemoryManager::ReAlloc(b.buffer, uint64_t(size), __FILE__, __LINE__));
    b.size = int32_t(size);
    b.capacity = b.size / b.stride;
}

}  // namespace

void* VertexBuilder_Alloc(int32_t kind, D3DTexture* texture, int32_t layout, int32_t count)
{
    Batch& b = s_state.batch;
    // A dirty GPU state or a pending forceFlush always ends the batch, even for an identical key.
    const bool continues =
        b.kind == kind && b.texture == texture && b.layout == layout && g_GPUState.anyDirty == 0 && !b.forceFlush;
    // A batch that continues grows in place up to the cap rather than being
    // drawn early: a run of one texture stays one draw call while its memory
    // grows (after every device start, it starts small).
    if (continues && b.count + count > b.capacity && b.count + count <= VERTEX_BUILDER_MAX_VERTICES)
        GrowBatch(b, int64_t(b.count) + count);
    if (continues && b.count + count <= b.capacity) {
        // Each continued fan records where it starts so ExpandFans keeps it apart from the one
        // before.
        if (kind == PRIM_TRIANGLEFAN) b.fanStarts.push_back(b.count);
        // Returns room for count vertices at the end of the batch, which the caller fills.
        void* p = b.buffer + size_t(b.count) * b.stride;
        b.count += count;
        return p;
    }
    // When the request would overflow the current buffer but stay under the cap, the new batch is
    // sized for the old count too: 300 pending vertices, capacity 340 and a request of 50 give
    // room for 350.
    int32_t extra = (b.count + count > b.capacity && b.count + count <= VERTEX_BUILDER_MAX_VERTICES) ? b.count : 0;
    // The old batch is drawn before its key is replaced; if the new layout then fails to resolve,
    // no batch is left pending.
    VertexBuilder_Flush();
    int32_t stride = 0;
    if (!ResolveStride(layout, &stride, nullptr, nullptr)) return nullptr;
    b.kind = kind;
    b.texture = texture;
    b.layout = layout;
    b.stride = stride;
    // Strips cannot be continued; fans can, each kept apart by its start.
    b.forceFlush = kind == PRIM_LINESTRIP || kind == PRIM_TRIANGLESTRIP;
    b.fanStarts.clear();
    if (kind == PRIM_TRIANGLEFAN) b.fanStarts.push_back(0);
    // Recomputed for the new stride, because GrowBatch leaves capacity alone when the bytes
    // already suffice.
    b.capacity = b.size / stride;
    GrowBatch(b, int64_t(extra) + count);
    b.count = count;
    return b.buffer;
}

void VertexBuilder_Free()
{
    Batch& b = s_state.batch;
    MemoryManager::Free(b.buffer);
    Batch fresh;
    // The counters belong to whoever reads them, not to the batch's memory.
    fresh.drawn = b.drawn;
    fresh.drawnVertices = b.drawnVertices;
    b = std::move(fresh);
    // Swapping in an empty vector releases the scratch memory, which clear() would keep.
    s_state.fanScratch = std::vector<uint8_t>();
}

void VertexBuilder_Unreserve(int32_t n)
{
    Batch& b = s_state.batch;
    // Gives back the last n vertices, clamping at zero rather than going negative.
    b.count = n >= b.count ? 0 : b.count - n;
    // Drops fan starts at or past the new end but always keeps the first: starts {0, 4, 8} with 12
    // vertices, less 4, leave {0, 4}.
    while (b.fanStarts.size() > 1 && b.fanStarts.back() >= b.count)
        b.fanStarts.pop_back();
}

namespace {

// Triangles (vertex 0, vertex i, vertex i + 1) of every fan of the batch.
int32_t ExpandFans(const Batch& b)
{
    int32_t triangles = 0;
    for (size_t f = 0; f < b.fanStarts.size(); ++f) {
        const int32_t end = f + 1 < b.fanStarts.size() ? b.fanStarts[f + 1] : b.count;
        const int32_t length = end - b.fanStarts[f];
        // A fan of L vertices makes L - 2 triangles, so fans shorter than 3 make none: starts {0,
        // 5} over 9 vertices give 3 + 2 = 5 triangles.
        triangles += length >= 3 ? length - 2 : 0;
    }
    const size_t s = size_t(b.stride);
    s_state.fanScratch.resize(size_t(triangles) * 3 * s);
    uint8_t* out = s_state.fanScratch.data();
    for (size_t f = 0; f < b.fanStarts.size(); ++f) {
        const int32_t start = b.fanStarts[f];
        const int32_t end = f + 1 < b.fanStarts.size() ? b.fanStarts[f + 1] : b.count;
        const uint8_t* first = b.buffer + size_t(start) * s;
        for (int32_t i = start + 1; i + 1 < end; ++i) {
            std::memcpy(out, first, s);
            std::memcpy(out + s, b.buffer + size_t(i) * s, s);
            std::memcpy(out + 2 * s, b.buffer + size_t(i + 1) * s, s);
            out += 3 * s;
        }
    }
    // Returns the vertex count of the list, three per triangle.
    return triangles * 3;
}

}  // namespace

void VertexBuilder_Flush()
{
    Batch& b = s_state.batch;
    IGpuDevice* device = GR_D3D_Device();
    if (b.kind != -1 && device != nullptr) {
        bool fan = b.kind == PRIM_TRIANGLEFAN;
        int32_t n = fan ? ExpandFans(b) : b.count;
        int32_t bytes = n * b.stride;
        // An empty batch, or one whose fans all had fewer than 3 vertices, takes no ring space and
        // is not drawn.
        GPUVertexBuffer* ring = n > 0 ? ChooseRingBuffer(bytes, b.stride) : nullptr;
        if (ring != nullptr) {
            // Stamping with the current frame keeps ChooseRingBuffer from recycling this buffer
            // until the frame advances.
            ring->frameStamp = s_state.frameStamp;
            const uint8_t* data = fan ? s_state.fanScratch.data() : b.buffer;
            // The final argument is true only when writing at the start of a buffer.
            device->WriteBuffer(ring->buffer, ring->writeOffset, data, bytes, ring->writeOffset == 0);
            TextureStage_Bind(g_VertexBuilderState.currentTextureStage, b.texture);
            // Fans are drawn as the expanded triangle list, with n taken from ExpandFans.
            VertexBuilder_DrawBuffer(fan ? PRIM_TRIANGLELIST : b.kind, n, ring->writeOffset, b.layout, ring);
            ring->writeOffset += bytes;
            ++b.drawn;
            b.drawnVertices += n;
        }
    }
    // The batch is reset and GPUState_Flush runs even when nothing was drawn or there is no
    // device.
    b.count = 0;
    b.kind = -1;
    b.forceFlush = true;
    b.fanStarts.clear();
    GPUState_Flush();
}

void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, int32_t byteOffset, int32_t layout, GPUVertexBuffer* buffer)
{
    IGpuDevice* device = GR_D3D_Device();
    if (device == nullptr || buffer == nullptr) return;
    int32_t stride = 0;
    uint32_t mask = 0;
    bool known = ResolveStride(layout, &stride, &mask, nullptr);
    GpuDrawCall call;
    call.kind = kind;
    call.vertexCount = count;
    call.buffer = buffer->buffer;
    call.byteOffset = byteOffset;
    call.stride = stride;
    // A current game shader with a program takes over the draw; only the built-in path below uses
    // mask.
    if (ShaderObject* game = Shader_CurrentObject(); game != nullptr && game->program != 0) {
        // A layout the shader cannot take was reported when it was first
        // asked for; its draws are skipped.
        call.inputLayout = ShaderObject_InputLayout(game, layout);
        // Draws whose layout the shader cannot take are skipped here without a message.
        if (call.inputLayout == 0) return;
        call.program = game->program;
        ShaderObject_ApplyConstantBuffers(game);
        // The built-in constants go up again once the built-in shaders return.
        g_StateManagerState.dirty |= STATE_DIRTY_BUILTIN_CONSTANTS;
        // The game-shader path passes false to StateManager_Apply, and the built-in path passes
        // true.
        StateManager_Apply(false);
        device->Draw(call);
        return;
    }
    GpuBuiltinProgram program = GpuBuiltinProgram::Colour;
    GpuHandle inputLayout = 0;
    bool lit = GPUState_GetRenderState(GPU_RS_LIGHTING) != 0;
    switch (layout) {
    case LAYOUT_COLOUR:
        program = GpuBuiltinProgram::Colour;
        inputLayout = s_state.fixedLayouts[0];
        break;
    case LAYOUT_TEXTURED:
        program = GpuBuiltinProgram::Textured;
        inputLayout = s_state.fixedLayouts[1];
        break;
    case LAYOUT_3D:
        // The fixed 3D layout was created against Unlit3D, but it is also used when lighting
        // selects Lit3D.
        program = lit ? GpuBuiltinProgram::Lit3D : GpuBuiltinProgram::Unlit3D;
        inputLayout = s_state.fixedLayouts[2];
        break;
    default:
        // Only exact mask values pick a built-in program; any extra or missing bit falls to the
        // default case.
        if (known && mask == 6) {
            program = GpuBuiltinProgram::Colour;
            inputLayout = CustomLayoutFor(layout, program);
        } else if (known && mask == 22) {
            program = GpuBuiltinProgram::Textured;
            inputLayout = CustomLayoutFor(layout, program);
        } else if (known && mask == 30) {
            program = lit ? GpuBuiltinProgram::Lit3D : GpuBuiltinProgram::Unlit3D;
            inputLayout = CustomLayoutFor(layout, program);
        } else {
            // No built-in pair reads this format: the 36-byte layout with the colour pair.
            program = GpuBuiltinProgram::Colour;
            // An unresolved custom layout also lands here, and is drawn with the stride of 1 that
            // ResolveStride left.
            inputLayout = s_state.fixedLayouts[2];
        }
        break;
    }
    // A 0 handle, such as a cached custom failure or a fixed layout that was never created, stops
    // the draw with a message.
    if (inputLayout == 0) {
        g_DebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    StateManager_Apply(true);
    call.program = s_state.programs[int(program)];
    call.inputLayout = inputLayout;
    device->Draw(call);
}

void VertexBuilder_ForgetTexture(const D3DTexture* texture)
{
    // The pending batch keeps its vertices but loses the pointer, so an Alloc with the old texture
    // no longer continues it.
    if (s_state.batch.texture == texture) s_state.batch.texture = nullptr;
}

int64_t VertexBuilder_FrameStamp() { return s_state.frameStamp; }

void VertexBuilder_NewFrame()
{
    // Ring buffers written in the previous frame become reusable here.
    ++s_state.frameStamp;
    // Any pending vertices are dropped without being drawn.
    s_state.batch.kind = -1;
    s_state.batch.count = 0;
    s_state.batch.forceFlush = true;
}

int32_t VertexBuilder_DrawCount() { return s_state.batch.drawn; }
int64_t VertexBuilder_VertexCount() { return s_state.batch.drawnVertices; }
void VertexBuilder_ResetDrawCount()
{
    s_state.batch.drawn = 0;
    s_state.batch.drawnVertices = 0;
}

void GR_GetMatrix(int index, float out[16])
{
    // Out-of-range indices leave out untouched.
    if (index < 0 || index > 4) return;
    std::memcpy(out, s_state.matrices[index], sizeof(float) * 16);
}

void GR_SetMatrix(int index, const float m[16])
{
    // Only indices 0 to 2 can be set, and only while a device exists.
    if (GR_D3D_Device() == nullptr || index < 0 || index > 2) return;
    // The pending batch is drawn with the old matrices before the new one is stored.
    VertexBuilder_Flush();
    std::memcpy(s_state.matrices[index], m, sizeof(float) * 16);
    StoreMatricesAndDerive();
}

void GR_SetMatrixViewDirty(int index, const float m[16])
{
    GR_SetMatrix(index, m);
    GR_SetViewDirty();
}

void GR_SetMatrices(const float* world, const float* view, const float* projection)
{
    if (GR_D3D_Device() == nullptr) return;
    VertexBuilder_Flush();
    // Null arguments keep the stored matrix.
    if (world != nullptr) std::memcpy(s_state.matrices[MATRIX_WORLD], world, sizeof(float) * 16);
    if (view != nullptr) std::memcpy(s_state.matrices[MATRIX_VIEW], view, sizeof(float) * 16);
    if (projection != nullptr) std::memcpy(s_state.matrices[MATRIX_PROJECTION], projection, sizeof(float) * 16);
    // World-view is recomputed only if one of its inputs changed; WVP is always recomputed, since
    // projection may have changed.
    if (world != nullptr || view != nullptr)
        Matrix_Multiply(s_state.matrices[MATRIX_WORLD_VIEW], s_state.matrices[MATRIX_WORLD], s_state.matrices[MATRIX_VIEW]);
    Matrix_Multiply(s_state.matrices[MATRIX_WVP], s_state.matrices[MATRIX_WORLD_VIEW], s_state.matrices[MATRIX_PROJECTION]);
    Shader_FeedMatrices();
    g_StateManagerState.dirty |= STATE_DIRTY_MATRICES;
}

GPUVertexBuffer* VertexBuffer_CreateGPU(int32_t layout, int32_t vertexCount, bool dynamic)
{
    IGpuDevice* device = GR_D3D_Device();
    if (device == nullptr) return nullptr;
    int32_t stride = 0;
    // The result is ignored, so an invalid layout gives a stride of 1.
    ResolveStride(layout, &stride, nullptr, nullptr);
    auto* rec = static_cast<GPUVertexBuffer*>(MemoryManager::Alloc(sizeof(GPUVertexBuffer), __FILE__, __LINE__, true));
    rec->flags = dynamic ? 2 : 0;
    rec->layout = layout;
    rec->stride = stride;
    rec->size = vertexCount * stride;
    int32_t hr = device->CreateBuffer(rec->size, dynamic, &rec->buffer);
    GR_D3D_CheckResult(hr, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
    // The record is still returned with a 0 buffer, which the update, draw and release functions
    // test for.
    if (hr < 0) rec->buffer = 0;
    return rec;
}

void VertexBuffer_UpdateGPU(GPUVertexBuffer* buffer, const void* data, int32_t bytes)
{
    IGpuDevice* device = GR_D3D_Device();
    if (buffer == nullptr || buffer->buffer == 0 || device == nullptr) return;
    // Writes from offset 0, clamping bytes to the buffer size.
    device->WriteBuffer(buffer->buffer, 0, data, bytes < buffer->size ? bytes : buffer->size, true);
}

void VertexBuffer_ReleaseGPU(GPUVertexBuffer* buffer)
{
    if (buffer == nullptr) return;
    if (IGpuDevice* device = GR_D3D_Device(); device != nullptr && buffer->buffer != 0)
        device->DestroyBuffer(buffer->buffer);
    MemoryManager::Free(buffer);
}

void VertexBuffer_DrawGPU(int32_t kind, int32_t count, int32_t start, int32_t layout, D3DTexture* texture,
                          GPUVertexBuffer* buffer)
{
    if (buffer == nullptr || buffer->buffer == 0) return;
    // Pending batched vertices are drawn first, so they stay in submission order.
    VertexBuilder_Flush();
    TextureStage_Bind(g_VertexBuilderState.currentTextureStage, texture);
    // start is passed through as the byte offset into the buffer.
    VertexBuilder_DrawBuffer(kind, count, start, layout, buffer);
    // Counts the draw but adds nothing to drawnVertices.
    ++s_state.batch.drawn;
}

bool VertexBuilder_LayoutHasPositionColour(int32_t layout)
{
    // Plain layouts always pass; a custom layout needs mask bits 2 and 4 both set.
    if (!(layout & LAYOUT_CUSTOM_BIT)) return true;
    int32_t stride = 0;
    uint32_t mask = 0;
    return ResolveStride(layout, &stride, &mask, nullptr) && (mask & 2) && (mask & 4);
}

void GR_D3D_ReleaseBuiltinShaders()
{
    ShaderObject_ReleaseAll();
    ReleaseRing();
    IGpuDevice* device = GR_D3D_Device();
    // Handles are zeroed after destruction, so a second release finds nothing to destroy.
    for (GpuHandle& layout : s_state.fixedLayouts) {
        if (device != nullptr && layout != 0) device->DestroyInputLayout(layout);
        layout = 0;
    }
    for (CustomLayout& c : s_state.customLayouts)
        if (device != nullptr && c.handle != 0) device->DestroyInputLayout(c.handle);
    s_state.customLayouts.clear();
    for (GpuHandle& program : s_state.programs) {
        if (device != nullptr && program != 0) device->DestroyProgram(program);
        program = 0;
    }
}

void GR_D3D_CreateBuiltinShaders()
{
    // Releasing first makes repeated calls start from no device objects.
    GR_D3D_ReleaseBuiltinShaders();
    IGpuDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    // Programs are created before the fixed layouts, because each layout is checked against a
    // program handle; a failed program is left as 0.
    for (int i = 0; i < int(GpuBuiltinProgram::Count); ++i) {
        int32_t hr = device->CreateBuiltinProgram(GpuBuiltinProgram(i), &s_state.programs[i]);
        GR_D3D_CheckResult(hr, "", __FILE__, __LINE__);
        if (hr < 0) s_state.programs[i] = 0;
    }
    const int32_t layouts[3] = {LAYOUT_COLOUR, LAYOUT_TEXTURED, LAYOUT_3D};
    const GpuBuiltinProgram against[3] = {GpuBuiltinProgram::Colour, GpuBuiltinProgram::Textured,
                                          GpuBuiltinProgram::Unlit3D};
    for (int i = 0; i < 3; ++i) {
        int32_t hr = device->CreateInputLayout(FixedLayoutDesc(layouts[i]), s_state.programs[int(against[i])],
                                               &s_state.fixedLayouts[i]);
        GR_D3D_CheckResult(hr, "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
        if (hr < 0) s_state.fixedLayouts[i] = 0;
    }
    // Game shaders are made again from their kept translations.
    ShaderObject_RecreateAll();
}

KILN_STATE_TYPE(VertexBuilderState, currentTextureStage)

void VertexBuilder_WriteState(StateFields& out)
{
    // Both the public state and this file's state are written.
    out.Add("g_VertexBuilderState", g_VertexBuilderState);
    out.Add("", s_state);
}
