// The shader builtins: selecting shaders, finding their uniforms and
// samplers, setting uniform values on the current shader and binding
// textures to sampler stages. The vertex format and vertex buffer
// registrations are in VertexFormatBuiltins.cpp and VertexBufferBuiltins.cpp.
#include "graphics/ShaderBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderTarget.h"
#include "graphics/Shader.h"
#include "graphics/ShaderObject.h"
#include "graphics/VertexBuilder.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <vector>

namespace {

// The most elements an array setter takes: their bytes must fit an int32.
constexpr int32_t kMaxArrayElements = 1 << 24;

// The shader an argument names, or null after "Illegal shader handle".
Shader* ShaderArg(const BuiltinArgs& a, int i)
{
    Shader* s = Shader_Get(a.Int(i));
    if (s == nullptr) RuntimeError("Illegal shader handle");
    return s;
}

// Uniform writes go to the shader current after a pending request is applied.
void Prepare()
{
    VertexBuilder_Flush();
    if (Shader_Pending()) Shader_ApplyPending();
}

// The array argument's elements, or false after its error.
bool ArrayArg(const BuiltinArgs& a, int i, int32_t minimum, RefDynamicArrayOfRValue** out)
{
    const RValue* v = a.Value(i);
    if (v->Kind() != KIND_ARRAY || v->arr == nullptr) {
        RuntimeError("Illegal argument type");
        return false;
    }
    if (v->arr->Length() < minimum) {
        RuntimeError("Illegal array count");
        return false;
    }
    *out = v->arr;
    return true;
}

KILN_BUILTIN(shader_set)
{
    BuiltinArgs a(argc, args, 1);
    Shader_SelectIndex(a.Int(0));
}

KILN_BUILTIN(shader_get_name)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Int(0);
    if (!Shader_Exists(index)) {
        RuntimeError("Illegal shader index %d", index);
        return;
    }
    Result_SetString(result, Shader_GetName(index));
}

KILN_BUILTIN(shader_reset) { Shader_Reset(); }

KILN_BUILTIN(shader_current)
{
    const Shader* s = Shader_Requested();
    Result_SetReal(result, s != nullptr ? double(s->index) : -1.0);
}

KILN_BUILTIN(shader_get_uniform)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, -1.0);
    if (Shader* s = ShaderArg(a, 0); s != nullptr)
        Result_SetReal(result, double(ShaderObject_FindUniform(ShaderObject_Get(s->nativeIndex), a.Text(1))));
}

KILN_BUILTIN(shader_get_sampler_index)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, -1.0);
    if (Shader* s = ShaderArg(a, 0); s != nullptr)
        Result_SetReal(result, double(ShaderObject_FindSampler(ShaderObject_Get(s->nativeIndex), a.Text(1))));
}

KILN_BUILTIN(shader_set_uniform_i)
{
    BuiltinArgs a(argc, args, 1);
    Prepare();
    const int32_t count = std::min(std::max(argc - 1, 0), 4);
    int32_t v[4] = {};
    for (int32_t i = 0; i < count; ++i)
        v[i] = a.Int(i + 1);
    Shader_SetUniformI(a.Int(0), count, v);
}

KILN_BUILTIN(shader_set_uniform_f)
{
    BuiltinArgs a(argc, args, 1);
    Prepare();
    const int32_t count = std::min(std::max(argc - 1, 0), 4);
    float v[4] = {};
    for (int32_t i = 0; i < count; ++i)
        v[i] = a.Float(i + 1);
    Shader_SetUniformF(a.Int(0), count, v);
}

// The array forms share one shape: the elements read as the uniform's type,
// padded so a short array never reads past what the shader object copies.
template <typename T, T (*Read)(const RValue*, int), bool (*Set)(int32_t, int32_t, const T*)>
void SetUniformArray(int32_t argc, RValue* args)
{
    BuiltinArgs a(argc, args, 2);
    RefDynamicArrayOfRValue* arr = nullptr;
    if (!ArrayArg(a, 1, 1, &arr)) return;
    Prepare();
    const int32_t n = std::min(arr->Length(), kMaxArrayElements);
    std::vector<T> data(size_t(n) + 4, T{});
    for (int32_t i = 0; i < n; ++i)
        data[size_t(i)] = Read(arr->items, i);
    Set(a.Int(0), n, data.data());
}

KILN_BUILTIN(shader_set_uniform_i_array)
{
    SetUniformArray<int32_t, VTGetInt32, Shader_SetUniformIntArray>(argc, args);
}

KILN_BUILTIN(shader_set_uniform_f_array)
{
    SetUniformArray<float, VTGetFloat, Shader_SetUniformFloatArray>(argc, args);
}

KILN_BUILTIN(shader_set_uniform_matrix)
{
    BuiltinArgs a(argc, args, 1);
    Prepare();
    float world[16];
    GR_GetMatrix(MATRIX_WORLD, world);
    Shader_SetUniformMatrices(a.Int(0), 1, world);
}

KILN_BUILTIN(shader_set_uniform_matrix_array)
{
    BuiltinArgs a(argc, args, 2);
    RefDynamicArrayOfRValue* arr = nullptr;
    if (!ArrayArg(a, 1, 16, &arr)) return;
    Prepare();
    const int32_t n = std::min(arr->Length(), kMaxArrayElements) / 16 * 16;
    std::vector<float> data(size_t(n), 0.0f);
    for (int32_t i = 0; i < n; ++i)
        data[size_t(i)] = VTGetFloat(arr->items, i);
    Shader_SetUniformMatrices(a.Int(0), n / 16, data.data());
}

KILN_BUILTIN(shader_is_compiled)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, 0.0);
    if (const Shader* s = ShaderArg(a, 0); s != nullptr) Result_SetReal(result, s->hasError ? 0.0 : 1.0);
}

KILN_BUILTIN(shaders_are_supported) { Result_SetReal(result, 1.0); }

// The texture object a texture value names: a page's, an entry's page's, or
// none (also for an entry whose page is gone). `names` is false for a value
// that changes nothing (an entry with an invalid page).
D3DTexture* ResolvedTexture(const RValue* value, bool* names)
{
    const TextureValue v = GR_Texture_Resolve(VTGetPtrOrInt(value, 0));
    *names = true;
    switch (v.kind) {
    case TextureValueKind::Page: return GR_Texture_GetD3D(v.page);
    case TextureValueKind::Entry: {
        D3DTexture* t = GR_Texture_GetD3D(v.page);
        *names = t != nullptr;
        return t;
    }
    default: return nullptr;
    }
}

KILN_BUILTIN(texture_set_stage)
{
    BuiltinArgs a(argc, args, 2);
    VertexBuilder_Flush();
    bool names = false;
    D3DTexture* texture = ResolvedTexture(a.Value(1), &names);
    if (names) TextureStage_Bind(a.Int(0), texture);
}

KILN_BUILTIN(texture_get_texel_width)
{
    BuiltinArgs a(argc, args, 1);
    bool names = false;
    const D3DTexture* t = ResolvedTexture(a.Value(0), &names);
    Result_SetReal(result, t != nullptr && t->width > 0 ? 1.0 / double(t->width) : 1.0);
}

KILN_BUILTIN(texture_get_texel_height)
{
    BuiltinArgs a(argc, args, 1);
    bool names = false;
    const D3DTexture* t = ResolvedTexture(a.Value(0), &names);
    Result_SetReal(result, t != nullptr && t->height > 0 ? 1.0 / double(t->height) : 1.0);
}

const BuiltinRow kShaderBuiltins[] = {
    {"shader_set", shader_set, 1},
    {"shader_get_name", shader_get_name, 1},
    {"shader_reset", shader_reset, 1},
    {"shader_current", shader_current, 0},
    {"shader_get_uniform", shader_get_uniform, 2},
    {"shader_get_sampler_index", shader_get_sampler_index, 2},
    {"shader_set_uniform_i", shader_set_uniform_i, -1},
    {"shader_set_uniform_i_array", shader_set_uniform_i_array, 2},
    {"shader_set_uniform_f", shader_set_uniform_f, -1},
    {"shader_set_uniform_f_array", shader_set_uniform_f_array, 2},
    {"shader_set_uniform_matrix", shader_set_uniform_matrix, 1},
    {"shader_set_uniform_matrix_array", shader_set_uniform_matrix_array, 2},
    {"shader_is_compiled", shader_is_compiled, 1},
    {"shaders_are_supported", shaders_are_supported, 0},
    {"texture_set_stage", texture_set_stage, 2},
    {"texture_get_texel_width", texture_get_texel_width, 1},
    {"texture_get_texel_height", texture_get_texel_height, 1},
};

}  // namespace

void InitShaderFunctions() { Builtin_AddRows(kShaderBuiltins); }
