/*
 * Reads the shader table from a game-data chunk, links each entry to a shader object, and tracks
 * which shader is requested and which is current. Every word, name, blob and attribute list of an
 * entry is checked against the chunk before use, and a failing entry still gets a record, marked
 * with an error. Selection takes two steps: Shader_Set records a request and a pending flag;
 * Shader_ApplyPending flushes the vertex batch, makes the request current, points the batch's
 * texture stage at the shader's base sampler, then raises the shader's error or feeds the built-in
 * matrices and lights. Uniform setters write only to the current shader's object.
 */
#include "graphics/Shader.h"

#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/GameChunk.h"
#include "core/ModuleStates.h"
#include "graphics/DrawState.h"
#include "graphics/Lights.h"
#include "graphics/ShaderObject.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexBuilder.h"
#include "script/RuntimeError.h"

#include <cstring>
#include <memory>

namespace {

// Ordered like ShaderBuiltinUniform, so handles[u] is looked up by kBuiltinUniformNames[u].
const char* const kBuiltinUniformNames[SHADER_U_COUNT] = {"kn_Matrices",      "kn_Lights_Direction",
                                                          "kn_Lights_PosRange", "kn_Lights_Colour",
                                                          "kn_AmbientColour", "kn_LightingEnabled"};
constexpr char kBaseTextureName[] = "kn_BaseTexture";

// A record's position in table equals its index; pending is true while requested differs from
// current after Set.
struct ShaderState {
    std::vector<std::unique_ptr<Shader>> table;
    Shader* requested = nullptr;
    Shader* current = nullptr;
    bool pending = false;
};
ShaderState s_state;
KILN_STATE_TYPE(ShaderState, table, requested, current, pending)

// A NUL-terminated text at a file offset, entirely inside the file.
bool FileString(const GameChunk& chunk, uint32_t offset, std::string* out)
{
    // Offset 0 means no text; the memchr bounds the terminator so assign never reads past the
    // image.
    if (offset == 0 || offset >= chunk.imageSize) return false;
    const void* end = std::memchr(chunk.image + offset, 0, chunk.imageSize - offset);
    if (end == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(chunk.image + offset));
    return true;
}

// Words of one entry, each read only when it lies inside the chunk.
class EntryWords {
public:
    EntryWords(ChunkReader& c, uint32_t entry) : m_c(c), m_entry(entry) {}
    bool Word(uint32_t i, uint32_t* out) const
    {
        // Computed in 64 bits so entry + i * 4 cannot wrap to a small offset that passes the
        // check.
        const uint64_t at = uint64_t(m_entry) + uint64_t(i) * 4;
        if (!m_c.InPayload(at, 4)) return false;
        std::memcpy(out, m_c.Chunk().image + at, 4);
        return true;
    }

private:
    ChunkReader& m_c;
    uint32_t m_entry;
};

// A stage blob's place in the chunk: the bytes from it to the chunk's end.
bool BlobInChunk(ChunkReader& c, uint32_t offset, const uint8_t** blob, size_t* available)
{
    // Offset 0 is an absent stage and leaves the outputs untouched, null by default.
    if (offset == 0) return true;
    if (!c.InPayload(offset, 1)) return false;
    // available runs from the blob to the chunk's end (its offset, plus 8, plus its length),
    // bounding both linking and the error-text scan.
    const uint64_t end = uint64_t(c.Chunk().offset) + 8 + c.Length();
    *blob = c.Chunk().image + offset;
    *available = size_t(end - offset);
    return true;
}

// The entry's words; false (with the reason) for anything outside the chunk.
bool ReadEntry(ChunkReader& c, uint32_t entry, Shader* s, std::string* why)
{
    EntryWords w(c, entry);
    // Word 0 is the name offset, 1 the type with its top bit marking extension words, 2–7 other
    // targets, 8 and 9 the vertex and pixel blobs, 10 the attribute count k; k name offsets follow
    // from word 11 (byte 44).
    uint32_t v[11];
    for (uint32_t i = 0; i < 11; ++i)
        if (!w.Word(i, &v[i])) {
            *why = "entry runs past the chunk";
            return false;
        }
    if (!FileString(c.Chunk(), v[0], &s->name)) {
        *why = "name lies outside the file";
        return false;
    }
    s->type = int32_t(v[1] & 0x7FFFFFFFu);
    std::memcpy(s->otherTargets, v + 2, sizeof s->otherTargets);
    if (!BlobInChunk(c, v[8], &s->vertexBlob, &s->vertexAvailable) ||
        !BlobInChunk(c, v[9], &s->pixelBlob, &s->pixelAvailable)) {
        *why = "stage blob lies outside the chunk";
        return false;
    }
    const uint32_t k = v[10];
    // The whole attribute list is checked once, with k * 4 done in 64 bits so a huge count cannot
    // overflow.
    if (!c.InPayload(uint64_t(entry) + 44, uint64_t(k) * 4)) {
        *why = "attribute list runs past the chunk";
        return false;
    }
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t offset = 0;
        std::string name;
        if (!w.Word(11 + i, &offset) || !FileString(c.Chunk(), offset, &name)) {
            *why = "attribute name lies outside the file";
            return false;
        }
        s->attributes.push_back(std::move(name));
    }
    if (v[1] & 0x80000000u) {
        if (!w.Word(11 + k, &s->extensionVersion)) {
            *why = "extension words run past the chunk";
            return false;
        }
        // V > 0: four (offset, length) pairs; V >= 2: two more offsets, each
        // followed by a word that is not read.
        uint32_t at[10];
        // At most ten words are read. With k = 2 and version 2: words 14–21, then 22 and 24.
        uint32_t n = 0;
        if (s->extensionVersion > 0)
            for (uint32_t i = 0; i < 8; ++i)
                at[n++] = 12 + k + i;
        if (s->extensionVersion >= 2) {
            at[n++] = 20 + k;
            at[n++] = 22 + k;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (!w.Word(at[i], &s->extension[i])) {
                *why = "extension words run past the chunk";
                return false;
            }
    }
    return true;
}

// Links a record to a shader object.
bool Link(Shader* s)
{
    // Reset first so a failed link leaves no object index.
    s->nativeIndex = -1;
    if (s->vertexBlob != nullptr && s->pixelBlob != nullptr) {
        const int32_t index = ShaderObject_Create(s->name.c_str(), s->type, s->vertexBlob, s->vertexAvailable,
                                                  s->pixelBlob, s->pixelAvailable);
        if (index < 0) {
            s->hasError = true;
            // A result of -1 is reported against the vertex stage, any other negative one against
            // the pixel stage.
            s->errorStage = index == -1 ? 0 : 1;
            s->errorText = index == -1 ? "Vertex shader not compatible with this device"
                                       : "Pixel shader not compatible with this device";
            return false;
        }
        s->nativeIndex = index;
    } else if (s->vertexBlob != nullptr || s->pixelBlob != nullptr) {
        // The stage that failed to compile holds its error text.
        const bool vertex = s->vertexBlob != nullptr;
        const uint8_t* text = vertex ? s->vertexBlob : s->pixelBlob;
        const size_t available = vertex ? s->vertexAvailable : s->pixelAvailable;
        // The error text ends at the first NUL, or at the chunk's end when there is none.
        const void* end = std::memchr(text, 0, available);
        s->hasError = true;
        s->errorStage = vertex ? 0 : 1;
        s->errorText.assign(reinterpret_cast<const char*>(text),
                            end != nullptr ? static_cast<const char*>(end) - reinterpret_cast<const char*>(text)
                                           : available);
        return false;
    } else {
        // No blobs: false with no error set, which Shader_Load reports as "Invalid shader".
        return false;
    }
    const ShaderObject* o = ShaderObject_Get(s->nativeIndex);
    // The sampler and uniform handles are found once, at link time; setters reject negative
    // handles.
    s->baseTextureSlot = ShaderObject_FindSampler(o, kBaseTextureName);
    for (int32_t u = 0; u < SHADER_U_COUNT; ++u)
        s->handles[u] = ShaderObject_FindUniform(o, kBuiltinUniformNames[u]);
    return true;
}

// Given to the vertex buffers; true while any shader is current, even one with an error.
bool UserShaderSet() { return s_state.current != nullptr; }

ShaderObject* ObjectOf(Shader* s) { return s != nullptr ? ShaderObject_Get(s->nativeIndex) : nullptr; }

bool SetOnCurrent(int32_t handle, const void* data, int32_t bytes)
{
    ShaderObject* o = ObjectOf(s_state.current);
    // The handle must index the object's uniform list.
    if (handle < 0 || o == nullptr || handle >= int32_t(o->uniforms.size())) return false;
    ShaderObject_WriteUniform(o, handle, data, bytes);
    return true;
}

void FeedBuiltinUniforms(Shader* s)
{
    if (ObjectOf(s) == nullptr) return;
    // Feeds the current shader; ApplyPending calls this only once s is current.
    Shader_FeedMatrices();
    LightShaderValues lights;
    Light_GetShaderValues(&lights);
    Shader_SetUniformF(s->handles[SHADER_U_AMBIENT_COLOUR], 4, lights.ambient);
    Shader_SetUniformFloatArray(s->handles[SHADER_U_LIGHTS_DIRECTION], LIGHT_COUNT * 4, lights.direction);
    Shader_SetUniformFloatArray(s->handles[SHADER_U_LIGHTS_COLOUR], LIGHT_COUNT * 4, lights.colour);
    Shader_SetUniformFloatArray(s->handles[SHADER_U_LIGHTS_POSRANGE], LIGHT_COUNT * 4, lights.posRange);
    const int32_t enabled = lights.lightingEnabled;
    Shader_SetUniformI(s->handles[SHADER_U_LIGHTING_ENABLED], 1, &enabled);
}

// Raises a shader's error text under its stage's report header.
void RaiseError(const Shader* s)
{
    // The error state names the shader only while RuntimeError_Text runs, and it is cleared when
    // the call returns or unwinds.
    struct Scope {
        Scope(const Shader* s)
        {
            g_ShaderErrorState.name = s->name;
            g_ShaderErrorState.fragmentStage = s->errorStage == 1;
            g_ShaderErrorState.active = true;
        }
        ~Scope() { g_ShaderErrorState.active = false; }
    } scope(s);
    RuntimeError_Text(s->errorText.c_str());
}

}  // namespace

bool Shader_Load(ChunkReader& c)
{
    // A reload starts from an empty table and no selection.
    Shader_FreeAll();
    const uint32_t count = c.U32(0);
    if (c.Failed() || !c.CountFits(4, count, 4)) return false;
    VertexBuffer_SetShaderQuery(&UserShaderSet);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = c.U32(4 + uint64_t(i) * 4);
        // A zero entry makes no record, so later shaders move down: entries [A, 0, B] give B index
        // 1.
        if (entry == 0) continue;
        auto s = std::make_unique<Shader>();
        s->index = int32_t(s_state.table.size());
        std::string why;
        if (!ReadEntry(c, entry, s.get(), &why)) {
            // A damaged entry keeps its index and reads as a shader this
            // device cannot run.
            g_DebugConsole->Output("Shader %s: vertex stage not translated: %s\n", s->name.c_str(), why.c_str());
            // With its blobs cleared the shader has no object; applying it raises this error.
            s->vertexBlob = s->pixelBlob = nullptr;
            s->hasError = true;
            s->errorStage = 0;
            s->errorText = "Vertex shader not compatible with this device";
        } else if (!Link(s.get()) && !s->hasError) {
            g_DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                   s->name.c_str());
            s->hasError = true;
            s->errorText = "Invalid shader";
        }
        s_state.table.push_back(std::move(s));
    }
    return true;
}

void Shader_FreeAll()
{
    // Freeing the records would leave requested and current dangling, so both are cleared.
    s_state.table.clear();
    s_state.requested = s_state.current = nullptr;
    s_state.pending = false;
    // The built-ins read stage 0.
    g_VertexBuilderState.currentTextureStage = 0;
    GR_SetUserShaderActive(false);
    ShaderObject_FreeAll();
}

int32_t Shader_Count() { return int32_t(s_state.table.size()); }

Shader* Shader_Get(int32_t index)
{
    return index >= 0 && index < Shader_Count() ? s_state.table[size_t(index)].get() : nullptr;
}

bool Shader_Exists(int32_t index) { return Shader_Get(index) != nullptr; }

int32_t Shader_Find(const char* name)
{
    if (name == nullptr) return -1;
    // The first record with that name wins.
    for (const auto& s : s_state.table)
        if (s->name == name) return s->index;
    return -1;
}

const char* Shader_GetName(int32_t index)
{
    const Shader* s = Shader_Get(index);
    return s != nullptr ? s->name.c_str() : "<undefined>";
}

void Shader_Set(Shader* shader)
{
    // Requesting the current shader clears pending: with A current, requesting B then A leaves
    // nothing to apply.
    if (shader == s_state.requested) return;
    s_state.requested = shader;
    s_state.pending = shader != s_state.current;
}

void Shader_ApplyPending()
{
    // Flushed first so queued vertices draw with the old shader.
    VertexBuilder_Flush();
    s_state.current = s_state.requested;
    s_state.pending = false;
    Shader* s = s_state.current;
    GR_SetUserShaderActive(s != nullptr);
    if (s == nullptr) {
        g_VertexBuilderState.currentTextureStage = 0;
        return;
    }
    // A shader without object draws with the built-ins, which read stage 0.
    g_VertexBuilderState.currentTextureStage = ObjectOf(s) != nullptr ? s->baseTextureSlot : 0;
    // The error is raised on every apply of a broken shader, and its uniforms are not fed.
    if (s->hasError) {
        RaiseError(s);
        return;
    }
    FeedBuiltinUniforms(s);
}

bool Shader_Pending() { return s_state.pending; }
Shader* Shader_Requested() { return s_state.requested; }
Shader* Shader_Current() { return s_state.current; }
ShaderObject* Shader_CurrentObject() { return ObjectOf(s_state.current); }

void Shader_SelectIndex(int32_t index)
{
    Shader* s = nullptr;
    // -1 selects the built-ins; any other bad index raises and keeps the old request.
    if (index != -1) {
        s = Shader_Get(index);
        if (s == nullptr) {
            RuntimeError("Illegal shader handle");
            return;
        }
    }
    Shader_Set(s);
    if (s_state.pending) Shader_ApplyPending();
}

void Shader_Reset()
{
    VertexBuilder_Flush();
    // If nothing was requested, pending is left as it is.
    if (s_state.requested != nullptr) {
        s_state.requested = nullptr;
        s_state.pending = s_state.current != nullptr;
    }
    if (s_state.pending) Shader_ApplyPending();
}

bool Shader_SetUniformI(int32_t handle, int32_t count, const int32_t* values)
{
    // At most four values, zero-padded; only min(count, 4) of them are sent.
    int32_t v[4] = {};
    for (int32_t i = 0; i < count && i < 4; ++i)
        v[i] = values[i];
    return SetOnCurrent(handle, v, std::min(count, 4) * 4);
}

bool Shader_SetUniformF(int32_t handle, int32_t count, const float* values)
{
    float v[4] = {};
    for (int32_t i = 0; i < count && i < 4; ++i)
        v[i] = values[i];
    return SetOnCurrent(handle, v, std::min(count, 4) * 4);
}

bool Shader_SetUniformFloatArray(int32_t handle, int32_t count, const float* data)
{
    // Four bytes per element; data must hold count values.
    return SetOnCurrent(handle, data, count * 4);
}

bool Shader_SetUniformIntArray(int32_t handle, int32_t count, const int32_t* data)
{
    return SetOnCurrent(handle, data, count * 4);
}

bool Shader_SetUniformMatrices(int32_t handle, int32_t count, const float* data)
{
    // 64 bytes per matrix: sixteen floats.
    return SetOnCurrent(handle, data, count * 64);
}

void Shader_FeedMatrices()
{
    Shader* s = s_state.current;
    // Nothing is fed when the shader has no object or does not declare the matrices uniform.
    if (ObjectOf(s) == nullptr || s->handles[SHADER_U_MATRICES] < 0) return;
    float m[5 * 16];
    // Matrices 0–4 packed one after another into 80 floats.
    for (int i = 0; i < 5; ++i)
        GR_GetMatrix(i, m + i * 16);
    Shader_SetUniformMatrices(s->handles[SHADER_U_MATRICES], 5, m);
}

void Shader_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
