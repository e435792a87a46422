/*
 * Implements the GPU device interface in memory for tests. Most calls append one formatted line to
 * log through Write and also keep their effect. Textures are stored as one byte vector per mip
 * level and buffers as byte vectors, while programs and input layouts are stored as their
 * descriptions. All of these take handles from the single rising counter m_next, so no two objects
 * share a handle. Bind and state calls only store the current choice; Draw copies that whole set,
 * plus the vertices it reads, into a DrawRecord. Game shaders are always refused, so the only
 * programs are built-in ones.
 */
#include "graphics/RecordingDevice.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A texel takes 2 bytes for the two 16-bit formats named and 4 bytes for every other format,
// including unknown ones.
int32_t TexelBytes(int32_t format) { return (format == GPU_FORMAT_B5G6R5 || format == GPU_FORMAT_R16F) ? 2 : 4; }

}  // namespace

CRecordingDevice::CRecordingDevice() = default;

void CRecordingDevice::Write(const char* format, ...)
{
    // vsnprintf cuts output longer than 511 characters, and the stored line ends there.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log.emplace_back(line);
}

std::vector<std::string> CRecordingDevice::Lines(const std::string& prefix) const
{
    std::vector<std::string> out;
    // Matching is only at the start of a line: an empty prefix returns every line, and "Create"
    // returns the texture, swap-chain and buffer lines together.
    for (const std::string& l : log)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

const GpuTextureDesc* CRecordingDevice::TextureDesc(GpuHandle handle) const
{
    auto it = m_textures.find(handle);
    // Returns null for unknown or destroyed handles. The pointer points into the map and is lost
    // once that texture is erased.
    return it != m_textures.end() ? &it->second.desc : nullptr;
}

int32_t CRecordingDevice::CreateSwapChain(int32_t width, int32_t height)
{
    // The previous swap-chain texture is dropped from the map without writing a DestroyTexture
    // line.
    if (m_swapChain != 0) m_textures.erase(m_swapChain);
    GpuTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.renderTarget = true;
    GpuHandle handle = 0;
    // The texture is made through CreateTexture, so its CreateTexture line comes before the
    // CreateSwapChain line and it takes the next handle.
    CreateTexture(desc, &handle);
    m_swapChain = handle;
    Write("CreateSwapChain %dx%d", width, height);
    return GPU_OK;
}

int32_t CRecordingDevice::Present(int32_t interval)
{
    ++presents;
    Write("Present %d", interval);
    return GPU_OK;
}

int32_t CRecordingDevice::CreateTexture(const GpuTextureDesc& desc, GpuHandle* out)
{
    // The size limit is the public maxTextureSize, which a test can lower to force this failure. A
    // failed create uses up no handle.
    if (desc.width <= 0 || desc.height <= 0 || desc.width > maxTextureSize || desc.height > maxTextureSize) {
        Write("CreateTexture %dx%d failed", desc.width, desc.height);
        return GPU_E_INVALIDARG;
    }
    StoredTexture t;
    t.desc = desc;
    int32_t w = desc.width, h = desc.height;
    // Each level is zero-filled and sized by halving with floor and a minimum of 1. For example, a
    // 5x3 texture of 4-byte texels with 3 levels holds 60, 8 and 4 bytes.
    for (int32_t level = 0; level < desc.levels; ++level) {
        t.levels.emplace_back(size_t(w) * h * TexelBytes(desc.format), 0);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Handles start at 1 and are never reused, so 0 never names a stored object.
    GpuHandle handle = m_next++;
    m_textures[handle] = std::move(t);
    *out = handle;
    Write("CreateTexture %u %dx%d levels=%d format=%d rt=%d depth=%d samples=%d", handle, desc.width, desc.height,
          desc.levels, desc.format, desc.renderTarget ? 1 : 0, desc.depth ? 1 : 0, desc.samples);
    return GPU_OK;
}

void CRecordingDevice::DestroyTexture(GpuHandle texture)
{
    m_textures.erase(texture);
    Write("DestroyTexture %u", texture);
}

int32_t CRecordingDevice::UpdateTexture(GpuHandle texture, int32_t level, int32_t x, int32_t y, int32_t width,
                                        int32_t height, const void* pixels, int32_t rowPitch)
{
    auto it = m_textures.find(texture);
    // An unknown texture, or a level outside the allocated count, fails without writing a log
    // line.
    if (it == m_textures.end() || level < 0 || level >= int32_t(it->second.levels.size())) return GPU_E_INVALIDARG;
    StoredTexture& t = it->second;
    // Computing the level size by shift gives the same result as the halving in CreateTexture:
    // width 5 at level 2 is 1.
    int32_t lw = t.desc.width >> level, lh = t.desc.height >> level;
    lw = lw < 1 ? 1 : lw;
    lh = lh < 1 ? 1 : lh;
    // The rectangle must fit inside the level. Rows are written at the level's width in texels and
    // read from pixels at rowPitch bytes apart.
    if (x < 0 || y < 0 || x + width > lw || y + height > lh) return GPU_E_INVALIDARG;
    int32_t bpt = TexelBytes(t.desc.format);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(t.levels[level].data() + (size_t(y + row) * lw + x) * bpt,
                    static_cast<const uint8_t*>(pixels) + size_t(row) * rowPitch, size_t(width) * bpt);
    Write("UpdateTexture %u level=%d %d,%d %dx%d pitch=%d", texture, level, x, y, width, height, rowPitch);
    return GPU_OK;
}

void CRecordingDevice::ResolveTexture(GpuHandle texture) { Write("ResolveTexture %u", texture); }

int32_t CRecordingDevice::ReadTexture(GpuHandle texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out,
                                      int32_t rowPitch)
{
    auto it = m_textures.find(texture);
    // Only level 0 of a 4-byte format can be read. A 2-byte texture is refused the same way as a
    // bad rectangle.
    if (it == m_textures.end()) return GPU_E_INVALIDARG;
    const StoredTexture& t = it->second;
    if (x < 0 || y < 0 || x + width > t.desc.width || y + height > t.desc.height || TexelBytes(t.desc.format) != 4)
        return GPU_E_INVALIDARG;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(static_cast<uint8_t*>(out) + size_t(row) * rowPitch,
                    t.levels[0].data() + (size_t(y + row) * t.desc.width + x) * 4, size_t(width) * 4);
    Write("ReadTexture %u %d,%d %dx%d", texture, x, y, width, height);
    return GPU_OK;
}

void CRecordingDevice::BindRenderTargets(const GpuHandle colour[4], GpuHandle depthOwner)
{
    // All four colour slots are stored, including the zeros of unbound slots.
    std::memcpy(m_targets, colour, sizeof m_targets);
    m_depthOwner = depthOwner;
    Write("BindRenderTargets %u %u %u %u depth=%u", colour[0], colour[1], colour[2], colour[3], depthOwner);
}

void CRecordingDevice::ClearColour(GpuHandle texture, const float rgba[4])
{
    auto it = m_textures.find(texture);
    // Only level 0 of a 4-byte texture is filled. Any other texture, and any unknown handle, still
    // gets its log line.
    if (it != m_textures.end() && TexelBytes(it->second.desc.format) == 4) {
        uint8_t texel[4];
        for (int c = 0; c < 4; ++c)
            texel[c] = uint8_t(rgba[c] * 255.0f + 0.5f);
        // Render targets are cleared whole every frame: the texel is laid
        // down once and copied in runs that double, not a texel at a time.
        std::vector<uint8_t>& data = it->second.levels[0];
        // For a 24-byte level, filled goes 4, 8, 16, 24, with copies of 4, 8 and 8 bytes; the last
        // run is cut to what remains.
        const size_t size = data.size() / 4 * 4;
        if (size > 0) std::memcpy(data.data(), texel, 4);
        for (size_t filled = 4; filled < size;) {
            const size_t run = std::min(filled, size - filled);
            std::memcpy(data.data() + filled, data.data(), run);
            filled += run;
        }
    }
    Write("ClearColour %u %.3f %.3f %.3f %.3f", texture, rgba[0], rgba[1], rgba[2], rgba[3]);
}

void CRecordingDevice::ClearDepthStencil(GpuHandle depthOwner, float depth, uint8_t stencil)
{
    // Only logged: no depth or stencil data is stored.
    Write("ClearDepthStencil %u %.3f %u", depthOwner, depth, unsigned(stencil));
}

void CRecordingDevice::BindTexture(int32_t stage, GpuHandle texture)
{
    // A stage outside 0..7 is logged but not stored, so no DrawRecord ever shows it.
    if (stage >= 0 && stage < 8) m_stages[stage] = texture;
    Write("BindTexture %d %u", stage, texture);
}

void CRecordingDevice::SetBlend(const GpuBlendDesc& d)
{
    m_blend = d;
    Write("SetBlend enable=%d src=%d dst=%d srcAlpha=%d dstAlpha=%d mask=%u", d.enable ? 1 : 0, d.srcColour,
          d.dstColour, d.srcAlpha, d.dstAlpha, d.writeMask);
}

void CRecordingDevice::SetDepthStencil(const GpuDepthStencilDesc& d)
{
    m_depthStencil = d;
    Write("SetDepthStencil depth=%d write=%d func=%d stencil=%d", d.depthEnable ? 1 : 0, d.depthWrite ? 1 : 0,
          d.depthFunc, d.stencilEnable ? 1 : 0);
}

void CRecordingDevice::SetRasterizer(const GpuRasterizerDesc& d)
{
    m_rasterizer = d;
    Write("SetRasterizer wireframe=%d cull=%d", d.wireframe ? 1 : 0, d.cull);
}

void CRecordingDevice::SetSampler(int32_t stage, const GpuSamplerDesc& d)
{
    // Samplers are keyed by stage number cast to a handle, so a later call for the same stage
    // replaces the earlier one.
    samplers[GpuHandle(stage)] = d;
    Write("SetSampler %d mag=%d min=%d mip=%d aniso=%d wrapU=%d wrapV=%d", stage, d.magLinear ? 1 : 0,
          d.minLinear ? 1 : 0, d.mipLinear ? 1 : 0, d.anisotropic ? 1 : 0, d.wrapU ? 1 : 0, d.wrapV ? 1 : 0);
}

void CRecordingDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Write("SetViewport %d %d %d %d", x, y, width, height);
}

int32_t CRecordingDevice::CreateBuffer(int32_t bytes, bool dynamic, GpuHandle* out)
{
    GpuHandle handle = m_next++;
    // The buffer starts as zeros of the requested size.
    m_buffers[handle].assign(size_t(bytes), 0);
    *out = handle;
    Write("CreateBuffer %u %d dynamic=%d", handle, bytes, dynamic ? 1 : 0);
    return GPU_OK;
}

void CRecordingDevice::DestroyBuffer(GpuHandle buffer)
{
    m_buffers.erase(buffer);
    Write("DestroyBuffer %u", buffer);
}

int32_t CRecordingDevice::WriteBuffer(GpuHandle buffer, int32_t offset, const void* data, int32_t bytes, bool discard)
{
    auto it = m_buffers.find(buffer);
    // Bounds are checked even when keepVertexData is off, so a bad write fails the same way in
    // benchmarks.
    if (it == m_buffers.end() || offset < 0 || size_t(offset) + size_t(bytes) > it->second.size())
        return GPU_E_INVALIDARG;
    if (keepVertexData) std::memcpy(it->second.data() + offset, data, size_t(bytes));
    Write("WriteBuffer %u @%d %d discard=%d", buffer, offset, bytes, discard ? 1 : 0);
    return GPU_OK;
}

int32_t CRecordingDevice::CreateBuiltinProgram(GpuBuiltinProgram which, GpuHandle* out)
{
    GpuHandle handle = m_next++;
    // Built-in programs are recorded without a log line. Draw looks the handle up here to name the
    // program.
    m_programs[handle] = which;
    *out = handle;
    return GPU_OK;
}

bool CRecordingDevice::TranslateShader(int32_t stage, const void*, size_t size, std::string* source, std::string* error)
{
    // Nothing runs here: game shaders take their "not compatible" path.
    source->clear();
    *error = "the recording device runs no game shaders";
    Write("TranslateShader %d %zu refused", stage, size);
    return false;
}

int32_t CRecordingDevice::CreateGameProgram(const char*, const char*, GpuHandle* out, int32_t* failedStage,
                                            std::string* error)
{
    *out = 0;
    *failedStage = 0;
    *error = "the recording device runs no game shaders";
    // No program is made and no log line is written; out and failedStage are both set to 0.
    return GPU_E_FAIL;
}

void CRecordingDevice::BindConstantBuffer(int32_t stage, int32_t slot, GpuHandle buffer)
{
    Write("BindConstantBuffer %d %d %u", stage, slot, buffer);
}

void CRecordingDevice::DestroyProgram(GpuHandle program) { m_programs.erase(program); }

int32_t CRecordingDevice::CreateInputLayout(const GpuInputLayoutDesc& desc, GpuHandle, GpuHandle* out)
{
    GpuHandle handle = m_next++;
    m_layouts[handle] = desc;
    *out = handle;
    return GPU_OK;
}

void CRecordingDevice::DestroyInputLayout(GpuHandle layout) { m_layouts.erase(layout); }

void CRecordingDevice::SetBuiltinConstants(GpuConstantSlot slot, const void* data, int32_t bytes)
{
    auto p = static_cast<const uint8_t*>(data);
    // The block's previous bytes are replaced whole, so a shorter call leaves no tail of the
    // earlier data.
    constants[int(slot)].assign(p, p + bytes);
    Write("SetConstants %d %d", int(slot), bytes);
}

void CRecordingDevice::Draw(const GpuDrawCall& call)
{
    DrawRecord r;
    r.call = call;
    // The record copies the bound textures, states and targets as they are now, so later binds
    // never alter earlier records.
    std::memcpy(r.stageTextures, m_stages, sizeof m_stages);
    r.blend = m_blend;
    r.depthStencil = m_depthStencil;
    r.rasterizer = m_rasterizer;
    std::memcpy(r.targets, m_targets, sizeof m_targets);
    r.depthOwner = m_depthOwner;
    auto p = m_programs.find(call.program);
    // Any handle not found among the built-in programs, including a destroyed one, is recorded as
    // GpuBuiltinProgram::Count.
    r.program = p != m_programs.end() ? p->second : GpuBuiltinProgram::Count;
    auto b = m_buffers.find(call.buffer);
    // Vertices are copied only when keepVertexData is on and the whole range lies inside the
    // buffer; otherwise the record's vertices stay empty. For example, 3 vertices of stride 20 at
    // offset 40 need a buffer of at least 100 bytes.
    if (keepVertexData && b != m_buffers.end() && call.byteOffset >= 0 &&
        size_t(call.byteOffset) + size_t(call.vertexCount) * call.stride <= b->second.size())
        r.vertices.assign(b->second.begin() + call.byteOffset,
                          b->second.begin() + call.byteOffset + size_t(call.vertexCount) * call.stride);
    draws.push_back(std::move(r));
    // The texture in the log line is the one bound to stage 0.
    Write("Draw kind=%d count=%d offset=%d stride=%d program=%d texture=%u", call.kind, call.vertexCount,
          call.byteOffset, call.stride, int(draws.back().program), m_stages[0]);
}
