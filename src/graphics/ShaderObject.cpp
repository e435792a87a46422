/*
 * Keeps every game shader object in one indexed list. ShaderObject_Create reads both stage blobs
 * with ShaderObject_ReadStage and translates each stage's bytecode through the device, reusing a
 * per-stage cache keyed on the bytecode. It then builds the device program, a zero-filled CPU copy
 * per constant block, and flat uniform, sampler and input tables. At draw time callers resolve
 * names with the Find functions and write through ShaderObject_WriteUniform, which marks a block
 * dirty; ShaderObject_ApplyConstantBuffers then uploads dirty copies and binds them, and
 * ShaderObject_InputLayout supplies a cached layout per vertex layout value. ReleaseAll and
 * RecreateAll drop and rebuild only device handles, while FreeAll drops objects and the
 * translation caches.
 */
#include "graphics/ShaderObject.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/Dxbc.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/VertexBuilder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Register slots a stage has for constant buffers and samplers, and the
// largest constant buffer (4096 registers of 16 bytes).
constexpr int32_t kConstantSlots = 14, kSamplerSlots = 16, kMaxBlockBytes = 65536;
// The reflected uniform type that ShaderObject_WriteUniform stores transposed when the uniform is
// 4 by 4 and the object's type is 1.
constexpr int32_t kMatrixType = 5;

// An object's position in objects is the index ShaderObject_Create returns. Entries are only
// appended and only ShaderObject_FreeAll removes them, so indices stay valid until then.
struct ShaderObjectState {
    std::vector<std::unique_ptr<ShaderObject>> objects;
    // Translations by stage and bytecode: shaders of one game often share a
    // stage (most share their vertex stage), which is translated once.
    std::unordered_map<std::string, std::string> translated[2];
};
ShaderObjectState s_state;
KILN_STATE_TYPE(ShaderObjectState, objects, translated)

uint32_t U32(const uint8_t* p)
{
    // Copied through memcpy so the word can be read at any alignment; the bytes are taken in host
    // byte order.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads a blob's tables, each entry's first word the blob offset of its name.
class BlobReader {
public:
    BlobReader(const uint8_t* blob, size_t size) : m_blob(blob), m_size(size) {}

    bool Word(size_t at, uint32_t* out) const
    {
        // Written as a subtraction so at + 4 cannot overflow: with a 50-byte blob, at 48 leaves 2
        // bytes and fails, while at 46 leaves 4 and succeeds.
        if (at > m_size || m_size - at < 4) return false;
        *out = U32(m_blob + at);
        return true;
    }
    // A table of `count` entries of `bytes` each at `offset`; null when it does not fit.
    const uint8_t* Table(uint32_t offset, uint32_t count, size_t bytes) const
    {
        // An empty table needs no room, so any offset passes and the blob start is returned;
        // callers never read it because their loops run zero times.
        if (count == 0) return m_blob;
        // Offset 0 counts as absent. Dividing the room instead of multiplying count by bytes
        // avoids overflow: a 100-byte blob with a table at 40 holds (100 - 40) / 20 = 3 entries of
        // 20 bytes, so a count of 4 fails.
        if (offset == 0 || offset > m_size || count > (m_size - offset) / bytes) return nullptr;
        return m_blob + offset;
    }
    bool Name(uint32_t offset, std::string* out) const
    {
        // Offset 0 is rejected like a missing name; the name must end with a NUL inside the blob,
        // and the string excludes that terminator.
        if (offset == 0 || offset >= m_size) return false;
        const void* end = std::memchr(m_blob + offset, 0, m_size - offset);
        if (end == nullptr) return false;
        out->assign(reinterpret_cast<const char*>(m_blob + offset),
                    static_cast<const char*>(end) - reinterpret_cast<const char*>(m_blob + offset));
        return true;
    }

private:
    const uint8_t* m_blob;
    size_t m_size;
};

// Reads the word at index word of an entry as signed, so negative slots, sizes and block indices
// fail the range checks instead of wrapping.
int32_t I(const uint8_t* p, size_t word) { return static_cast<int32_t>(U32(p + word * 4)); }

// Stage 0 is reported as vertex and any other stage as pixel.
void Log(const char* name, int32_t stage, const std::string& why)
{
    g_DebugConsole->Output("Shader %s: %s stage not translated: %s\n", name, stage == 0 ? "vertex" : "pixel",
                           why.c_str());
}

// The device parts of an object: its program and buffers. False with the
// failing stage and reason when the program cannot be made.
bool CreateDeviceParts(ShaderObject& o, int32_t* failedStage, std::string* error)
{
    // With no device the failure is charged to stage 0, so ShaderObject_Create returns -1.
    IGpuDevice* device = GR_D3D_Device();
    if (device == nullptr) {
        *failedStage = 0;
        *error = "no graphics device";
        return false;
    }
    GpuHandle program = 0;
    // Both translated sources go in together; on failure the device fills in the failing stage and
    // reason, and no buffers exist yet.
    if (device->CreateGameProgram(o.source[0].c_str(), o.source[1].c_str(), &program, failedStage, error) < 0)
        return false;
    o.program = program;
    for (ShaderConstantBuffer& b : o.buffers) {
        // A buffer that cannot be created is only reported and left at handle 0; the object is
        // still made, and ShaderObject_ApplyConstantBuffers skips that buffer's upload.
        const int32_t hr = device->CreateBuffer(int32_t(b.data.size()), true, &b.buffer);
        GR_D3D_CheckResult(hr, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        if (hr < 0) b.buffer = 0;
        // Set on every buffer so the first apply after creation or a device reset uploads the
        // whole CPU copy, which outlives the device buffer.
        b.dirty = true;
    }
    return true;
}

void ReleaseDeviceParts(ShaderObject& o)
{
    IGpuDevice* device = GR_D3D_Device();
    if (device != nullptr) {
        for (const ShaderObject::LayoutEntry& e : o.layouts)
            if (e.handle != 0) device->DestroyInputLayout(e.handle);
        for (ShaderConstantBuffer& b : o.buffers)
            if (b.buffer != 0) device->DestroyBuffer(b.buffer);
        if (o.program != 0) device->DestroyProgram(o.program);
    }
    // Handles are zeroed even without a device so ShaderObject_RecreateAll sees program 0 and
    // rebuilds; buffer contents and reflection tables stay.
    for (ShaderConstantBuffer& b : o.buffers)
        b.buffer = 0;
    // Cached layouts were made against the old program, so the cache and its lastHit index go with
    // it.
    o.layouts.clear();
    o.lastHit = -1;
    o.program = 0;
}

// The layout value's elements: the fixed layouts' (matched by usage alone)
// or a custom format's (matched by usage and semantic index).
bool LayoutElements(int32_t layout, GpuInputLayoutDesc* out, bool* byUsageOnly)
{
    *byUsageOnly = !(layout & LAYOUT_CUSTOM_BIT);
    // On a false return ShaderObject_InputLayout builds no elements and caches handle 0 for the
    // value.
    return VertexBuilder_LayoutDesc(layout, out);
}

}  // namespace

bool ShaderObject_ReadStage(const uint8_t* blob, size_t available, ShaderStageReflection* out, std::string* error)
{
    *out = ShaderStageReflection{};
    BlobReader r(blob, available);
    uint32_t header[13];
    // All 13 header words (52 bytes) must fit before any is used.
    for (size_t i = 0; i < 13; ++i) {
        if (!r.Word(i * 4, &header[i])) {
            *error = "stage header runs past its chunk";
            return false;
        }
    }
    // Words 1, 2, 3 and 5 are the block, uniform, sampler and input counts; words 7, 8, 9 and 11
    // their table offsets; words 6 and 12 the bytecode size and offset.
    const uint32_t blocks = header[1], uniforms = header[2], samplers = header[3], inputs = header[5];
    // Entries are 20 bytes per block, 32 per uniform, 12 per sampler and 20 per input, each
    // starting with its name offset.
    const uint8_t* blockTable = r.Table(header[7], blocks, 20);
    const uint8_t* uniformTable = r.Table(header[8], uniforms, 32);
    const uint8_t* samplerTable = r.Table(header[9], samplers, 12);
    const uint8_t* inputTable = r.Table(header[11], inputs, 20);
    if (blockTable == nullptr || uniformTable == nullptr || samplerTable == nullptr || inputTable == nullptr) {
        *error = "a reflection table lies outside the stage blob";
        return false;
    }
    // Blocks are read before uniforms so each uniform is checked against an accepted block size.
    // On any failure out keeps the entries read so far.
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint8_t* e = blockTable + size_t(i) * 20;
        ShaderStageReflection::Block b;
        // Block entries use word 1 for the slot and word 4 for the byte size; words 2 and 3 are
        // not read.
        b.slot = I(e, 1);
        b.size = I(e, 4);
        if (!r.Name(U32(e), &b.name)) {
            *error = "a constant block's name lies outside the stage blob";
            return false;
        }
        // A size of 0 passes here and later gets a single 16-byte register.
        if (b.slot < 0 || b.slot >= kConstantSlots || b.size < 0 || b.size > kMaxBlockBytes) {
            *error = "constant block \"" + b.name + "\" has a bad slot or size";
            return false;
        }
        out->blocks.push_back(std::move(b));
    }
    for (uint32_t i = 0; i < uniforms; ++i) {
        const uint8_t* e = uniformTable + size_t(i) * 32;
        ShaderStageReflection::Uniform u;
        u.block = I(e, 1);
        u.offset = I(e, 2);
        u.size = I(e, 3);
        u.type = I(e, 4);
        u.columns = I(e, 5);
        u.rows = I(e, 6);
        u.elements = I(e, 7);
        if (!r.Name(U32(e), &u.name)) {
            *error = "a uniform's name lies outside the stage blob";
            return false;
        }
        // Each dimension must be 0 to 4 and elements not negative; 0 elements is accepted.
        if (u.columns < 0 || u.columns > 4 || u.rows < 0 || u.rows > 4 || u.elements < 0) {
            *error = "uniform \"" + u.name + "\" has a bad shape";
            return false;
        }
        // A uniform of a block this stage has must lie inside it: writes go
        // straight into the block's copy.
        if (u.block >= 0 && u.block < int32_t(blocks)) {
            // Checked without adding offset and size: in a 64-byte block, offset 48 with size 16
            // fits exactly, while size 32 exceeds 64 - 48 and fails. A uniform naming a block
            // outside this stage is kept here and dropped by ShaderObject_Create.
            const int32_t size = out->blocks[size_t(u.block)].size;
            if (u.offset < 0 || u.size < 0 || u.offset > size || u.size > size - u.offset) {
                *error = "uniform \"" + u.name + "\" lies outside its constant block";
                return false;
            }
        }
        out->uniforms.push_back(std::move(u));
    }
    for (uint32_t i = 0; i < samplers; ++i) {
        const uint8_t* e = samplerTable + size_t(i) * 12;
        ShaderStageReflection::Sampler s;
        s.slot = I(e, 1);
        if (!r.Name(U32(e), &s.name)) {
            *error = "a sampler's name lies outside the stage blob";
            return false;
        }
        if (s.slot < 0 || s.slot >= kSamplerSlots) {
            *error = "sampler \"" + s.name + "\" has a bad slot";
            return false;
        }
        out->samplers.push_back(std::move(s));
    }
    // Inputs keep only the semantic name and its index; the entry's other words are not read.
    for (uint32_t i = 0; i < inputs; ++i) {
        const uint8_t* e = inputTable + size_t(i) * 20;
        ShaderStageReflection::Input in;
        in.index = I(e, 1);
        if (!r.Name(U32(e), &in.semantic)) {
            *error = "a vertex input's name lies outside the stage blob";
            return false;
        }
        out->inputs.push_back(std::move(in));
    }
    const uint32_t codeSize = header[6], codeAt = header[12];
    // A bytecode offset of 0 is rejected even when the size is 0; the size check subtracts to
    // avoid overflow.
    if (codeAt == 0 || codeAt > available || codeSize > available - codeAt) {
        *error = "the bytecode lies outside the stage blob";
        return false;
    }
    out->bytecode.assign(blob + codeAt, blob + codeAt + codeSize);
    return true;
}

int32_t ShaderObject_Create(const char* name, int32_t type, const uint8_t* vertexBlob, size_t vertexAvailable,
                            const uint8_t* pixelBlob, size_t pixelAvailable)
{
    // Held in a unique_ptr so every early return frees it and leaves the object list unchanged.
    auto o = std::make_unique<ShaderObject>();
    o->name = name != nullptr ? name : "";
    o->type = type;
    const uint8_t* blobs[2] = {vertexBlob, pixelBlob};
    const size_t available[2] = {vertexAvailable, pixelAvailable};
    IGpuDevice* device = GR_D3D_Device();
    // The first failing stage decides the result, so a bad vertex stage returns -1 before the
    // pixel blob is read.
    for (int32_t stage = 0; stage < 2; ++stage) {
        std::string error;
        ShaderStageReflection& r = o->stages[stage];
        bool ok = ShaderObject_ReadStage(blobs[stage], available[stage], &r, &error);
        if (ok && device == nullptr) {
            error = "no graphics device";
            ok = false;
        }
        if (ok) {
            // The whole bytecode is the cache key, so identical stages in different shaders share
            // one translation; a translation stays cached even if the program later fails to link.
            const std::string key(r.bytecode.begin(), r.bytecode.end());
            auto known = s_state.translated[stage].find(key);
            if (known != s_state.translated[stage].end()) {
                o->source[stage] = known->second;
            } else {
                ok = device->TranslateShader(stage, r.bytecode.data(), r.bytecode.size(), &o->source[stage], &error);
                if (ok) s_state.translated[stage].emplace(key, o->source[stage]);
            }
        }
        if (!ok) {
            Log(o->name.c_str(), stage, error);
            return stage == 0 ? -1 : -2;
        }
    }
    // Vertex blocks are appended before pixel blocks, the order the uniform block indices below
    // rely on.
    for (int32_t stage = 0; stage < 2; ++stage)
        for (const ShaderStageReflection::Block& b : o->stages[stage].blocks) {
            ShaderConstantBuffer cb;
            cb.slot = b.slot;
            // cb.size keeps the declared bytes while the copy rounds up: 20 declared bytes give a
            // 32-byte copy and 0 bytes a 16-byte one.
            cb.size = b.size;
            cb.stage = stage;
            // The copy is whole registers (a block's last register is read
            // whole), all of it uploaded, so the GPU never reads unset bytes.
            cb.data.assign(size_t(std::max(16, (b.size + 15) / 16 * 16)), 0);
            o->buffers.push_back(std::move(cb));
        }
    int32_t failedStage = 0;
    std::string error;
    // Needs the buffer list complete, since buffers are created along with the program.
    if (!CreateDeviceParts(*o, &failedStage, &error)) {
        Log(o->name.c_str(), failedStage, error);
        // Frees whatever device parts were made; the object itself is discarded on return.
        ReleaseDeviceParts(*o);
        return failedStage == 0 ? -1 : -2;
    }
    for (int32_t stage = 0; stage < 2; ++stage)
        for (const ShaderStageReflection::Sampler& s : o->stages[stage].samplers)
            o->samplers.push_back(ShaderSampler{s.name, s.slot, stage});
    const int32_t vertexBlocks = int32_t(o->stages[0].blocks.size());
    // Pixel uniforms index past the vertex blocks: with 2 vertex blocks, pixel block 1 becomes
    // buffer 3. Uniforms whose block lies outside their stage are skipped, so each stored block
    // index is valid in buffers.
    for (int32_t stage = 0; stage < 2; ++stage)
        for (const ShaderStageReflection::Uniform& u : o->stages[stage].uniforms) {
            const int32_t block = u.block + (stage == 1 ? vertexBlocks : 0);
            if (u.block < 0 || u.block >= int32_t(o->stages[stage].blocks.size())) continue;
            o->uniforms.push_back(
                ShaderUniform{u.name, block, u.offset, u.size, u.type, u.columns, u.rows, u.elements});
        }
    // Only vertex-stage inputs are kept, as usage code and semantic index pairs for
    // ShaderObject_InputLayout.
    for (const ShaderStageReflection::Input& in : o->stages[0].inputs)
        o->inputs.emplace_back(Dxbc_UsageOfSemantic(in.semantic.c_str()), in.index);
    s_state.objects.push_back(std::move(o));
    return int32_t(s_state.objects.size()) - 1;
}

ShaderObject* ShaderObject_Get(int32_t index)
{
    // Null for any index outside the list.
    return index >= 0 && index < int32_t(s_state.objects.size()) ? s_state.objects[size_t(index)].get() : nullptr;
}

int32_t ShaderObject_Count() { return int32_t(s_state.objects.size()); }

void ShaderObject_FreeAll()
{
    // Device handles are destroyed while the objects still hold them, then the objects go.
    for (auto& o : s_state.objects)
        ReleaseDeviceParts(*o);
    s_state.objects.clear();
    // The translation caches are emptied too, so a new load translates its stages again.
    for (auto& cache : s_state.translated)
        cache.clear();
}

int32_t ShaderObject_FindUniform(const ShaderObject* object, const char* name)
{
    if (object == nullptr || name == nullptr) return -1;
    for (size_t i = 0; i < object->uniforms.size(); ++i) {
        const std::string& n = object->uniforms[i].name;
        // A stored "_tint" is found for "tint". The first match wins, with vertex uniforms before
        // pixel ones, and the index returned is the handle ShaderObject_WriteUniform takes.
        if (n == name || (n.size() > 1 && n[0] == '_' && n.compare(1, std::string::npos, name) == 0))
            return int32_t(i);
    }
    return -1;
}

int32_t ShaderObject_FindSampler(const ShaderObject* object, const char* name)
{
    if (object == nullptr || name == nullptr) return -1;
    static const char kPrefix[] = "sampler__";
    // Returns the sampler's slot, not its list position; a stored "sampler__tex" matches "tex",
    // and the first match, vertex stage first, wins.
    for (const ShaderSampler& s : object->samplers)
        if (s.name == name || (s.name.rfind(kPrefix, 0) == 0 && s.name.compare(sizeof kPrefix - 1, std::string::npos, name) == 0))
            return s.slot;
    return -1;
}

void ShaderObject_WriteUniform(ShaderObject* object, int32_t handle, const void* data, int32_t bytes)
{
    // The block index was checked at creation, and ShaderObject_ReadStage kept offset and size
    // inside the block, so buffers and the copy are indexed without further checks.
    if (object == nullptr || handle < 0 || handle >= int32_t(object->uniforms.size()) || bytes < 0) return;
    const ShaderUniform& u = object->uniforms[size_t(handle)];
    ShaderConstantBuffer& b = object->buffers[size_t(u.block)];
    uint8_t* to = b.data.data() + u.offset;
    const auto* from = static_cast<const uint8_t*>(data);
    // Taken for single-row arrays narrower than a register: each element of columns * 4 bytes goes
    // at the start of its own 16-byte register.
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        // Elements narrower than a register each start a register.
        const int32_t e = u.columns * 4;
        if (e <= 0) return;
        // With 2 columns (8-byte elements) and 24 bytes, n is 3 and the last element ends at 3 *
        // 16 + 8 - 16 = 40 bytes, which must be within the uniform's size.
        const int32_t n = bytes / e;
        if (n < 1) {
            g_OutputConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        if (int64_t(n) * 16 + e - 16 > u.size) {
            g_OutputConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(to + size_t(i) * 16, from + size_t(i) * size_t(e), size_t(e));
        // A trailing partial element is copied at the next register only if it fits; 20 bytes of
        // 8-byte elements place the last 4 bytes at offset 32.
        const int32_t rest = bytes - n * e;
        if (rest > 0 && int64_t(n) * 16 + rest <= u.size)
            std::memcpy(to + size_t(n) * 16, from + size_t(n) * size_t(e), size_t(rest));
    } else if (u.type == kMatrixType && u.columns == 4 && u.rows == 4 && object->type == 1) {
        // Stored transposed; never more matrices than the uniform holds.
        const int32_t count = std::min(bytes / 64, u.size / 64);
        // Bytes past whole matrices are ignored: 130 bytes into a 128-byte uniform write 2
        // matrices.
        for (int32_t m = 0; m < count; ++m) {
            float in[16], out[16];
            std::memcpy(in, from + size_t(m) * 64, 64);
            // Row r, column c of the input becomes row c, column r of the output.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    out[c * 4 + r] = in[r * 4 + c];
            std::memcpy(to + size_t(m) * 64, out, 64);
        }
    } else {
        // Any other uniform gets a plain copy cut to its size; shorter data leaves the rest of the
        // uniform unchanged.
        std::memcpy(to, from, size_t(std::min(bytes, u.size)));
    }
    // Reached only after a copy; the early returns leave the buffer unmarked.
    b.dirty = true;
}

void ShaderObject_ApplyConstantBuffers(ShaderObject* object)
{
    IGpuDevice* device = GR_D3D_Device();
    if (object == nullptr || device == nullptr) return;
    // A dirty buffer without a handle stays dirty until one exists. Each buffer is bound on every
    // call at its stage and slot, written or not.
    for (ShaderConstantBuffer& b : object->buffers) {
        if (b.dirty && b.buffer != 0) {
            device->WriteBuffer(b.buffer, 0, b.data.data(), int32_t(b.data.size()), true);
            b.dirty = false;
        }
        device->BindConstantBuffer(b.stage, b.slot, b.buffer);
    }
}

GpuHandle ShaderObject_InputLayout(ShaderObject* object, int32_t layout)
{
    IGpuDevice* device = GR_D3D_Device();
    // Layouts are made against the program, so none is attempted without one.
    if (object == nullptr || object->program == 0 || device == nullptr) return 0;
    // lastHit skips the search when consecutive draws use the same layout value.
    if (object->lastHit >= 0 && object->layouts[size_t(object->lastHit)].layout == layout)
        return object->layouts[size_t(object->lastHit)].handle;
    for (size_t i = 0; i < object->layouts.size(); ++i)
        if (object->layouts[i].layout == layout) {
            object->lastHit = int32_t(i);
            return object->layouts[i].handle;
        }
    GpuInputLayoutDesc have, want;
    bool byUsageOnly = false;
    GpuHandle handle = 0;
    if (LayoutElements(layout, &have, &byUsageOnly)) {
        want.stride = have.stride;
        // For each shader input in order, the first element with its usage (and, for custom
        // formats, its semantic index) is taken; inputs with no match are left out, and elements
        // past GPU_MAX_VERTEX_ELEMENTS are dropped.
        for (const auto& [usage, index] : object->inputs) {
            for (int32_t e = 0; e < have.count; ++e) {
                const GpuVertexElement& el = have.elements[e];
                if (el.usage != usage || (!byUsageOnly && el.usageIndex != index)) continue;
                if (want.count < GPU_MAX_VERTEX_ELEMENTS) {
                    want.elements[want.count] = el;
                    // Fixed layouts match by usage alone, so the element takes the shader's
                    // semantic index.
                    want.elements[want.count].usageIndex = index;
                    ++want.count;
                }
                break;
            }
        }
        // With no matched element no layout is attempted and the handle stays 0.
        if (want.count > 0 && device->CreateInputLayout(want, object->program, &handle) < 0) {
            handle = 0;
            g_DebugConsole->Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        }
    }
    // Failures are cached as handle 0 and not retried until the layouts are released or forgotten.
    object->layouts.push_back(ShaderObject::LayoutEntry{layout, handle});
    object->lastHit = int32_t(object->layouts.size()) - 1;
    return handle;
}

void ShaderObject_ForgetLayout(int32_t layout)
{
    IGpuDevice* device = GR_D3D_Device();
    for (auto& o : s_state.objects) {
        auto& list = o->layouts;
        // i advances only past kept entries, because erasing shifts the next entry into position
        // i.
        for (size_t i = 0; i < list.size();) {
            if (list[i].layout != layout) {
                ++i;
                continue;
            }
            if (device != nullptr && list[i].handle != 0) device->DestroyInputLayout(list[i].handle);
            list.erase(list.begin() + ptrdiff_t(i));
        }
        // Reset because erasing may have moved or removed the entry lastHit pointed at.
        o->lastHit = -1;
    }
}

void ShaderObject_ReleaseAll()
{
    // Objects, tables, translations and buffer contents stay for ShaderObject_RecreateAll.
    for (auto& o : s_state.objects)
        ReleaseDeviceParts(*o);
}

void ShaderObject_RecreateAll()
{
    for (auto& o : s_state.objects) {
        // Objects that still have a program are skipped, so a second call makes nothing twice.
        if (o->program != 0) continue;
        int32_t failedStage = 0;
        std::string error;
        // A failed object is logged and left without a program, so a later call tries it again;
        // its index stays valid.
        if (!CreateDeviceParts(*o, &failedStage, &error)) {
            Log(o->name.c_str(), failedStage, error);
            ReleaseDeviceParts(*o);
        }
    }
}

void ShaderObject_WriteState(StateFields& out)
{
    // The objects and the translation caches are written together under an empty name.
    out.Add("", s_state);
}
