// Filter and effect fixtures for whole runs: a filter shader that inverts
// what it is drawn over (in premultiplied form, so that transparent pixels
// stay transparent) and declares every built-in filter uniform and one
// parameter, objects whose Draw event fills a rectangle, and a room of
// layers around them.
#pragma once
#include "graphics/ShaderTestUtil.h"
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"

#include "core/RValue.h"
#include "datafile/EffectWriter.h"
#include "datafile/ShaderWriter.h"
#include "graphics/Shader.h"
#include "graphics/ShaderObject.h"

#include <cstring>
#include <string>
#include <vector>

namespace effecttest {

constexpr int32_t kEventDraw = 8;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kCyan = 0xFFFFFF00u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;

constexpr char kInvertPS[] = R"(ps_4_0
dcl_constantbuffer cb0[6]
dcl_sampler s0
dcl_resource_texture2d t0
dcl_input_ps v1.xyzw : COLOR0
dcl_input_ps v2.xy : TEXCOORD0
dcl_output o0.xyzw : SV_Target0
dcl_temps 1
sample r0.xyzw, v2.xyxx, t0.xyzw, s0
add o0.xyz, -r0.xyzx, r0.wwww
mov o0.w, r0.w
ret
)";

// Offsets of the uniforms in the pixel stage's one block.
constexpr int32_t kOffsetVTime = 0, kOffsetPTime = 4, kOffsetDimensions = 16, kOffsetTexel = 32, kOffsetCamera = 48,
                  kOffsetPreMultiply = 64, kOffsetAmount = 80;

inline datafile::StageBlob InvertStage()
{
    datafile::StageBlob b = shadertest::PixelStage(kInvertPS);
    b.samplers = {{"kn_BaseTexture", 0}};
    b.blocks = {{"FilterParams", 0, 96}};
    b.uniforms = {
        {"kn_vTime", 0, kOffsetVTime, 4, 3, 1, 1, 0},
        {"kn_pTime", 0, kOffsetPTime, 4, 3, 1, 1, 0},
        {"kn_pSurfaceDimensions", 0, kOffsetDimensions, 8, 3, 2, 1, 0},
        {"kn_pSurfaceTexelSize", 0, kOffsetTexel, 8, 3, 2, 1, 0},
        {"kn_pCamOffset", 0, kOffsetCamera, 8, 3, 2, 1, 0},
        {"kn_pPreMultiplyAlpha", 0, kOffsetPreMultiply, 4, 3, 1, 1, 0},
        {"amount", 0, kOffsetAmount, 4, 3, 1, 1, 0},
    };
    return b;
}

// The inverting filter with three more samplers, each with its dimension
// and texel-size uniforms.
constexpr int32_t kOffsetSamplerUniforms = 96;  // 16 bytes a sampler: dimensions, texel size
inline datafile::StageBlob SamplerStage()
{
    datafile::StageBlob b = InvertStage();
    b.samplers = {{"kn_BaseTexture", 0}, {"noise", 1}, {"flat", 2}, {"vec", 3}};
    b.blocks = {{"FilterParams", 0, 144}};
    const char* names[] = {"noise", "flat", "vec"};
    for (int i = 0; i < 3; ++i) {
        const uint32_t at = uint32_t(kOffsetSamplerUniforms + 16 * i);
        b.uniforms.push_back({std::string(names[i]) + "Dimensions", 0, at, 8, 3, 2, 1, 0});
        b.uniforms.push_back({std::string(names[i]) + "TexelSize", 0, at + 8, 8, 3, 2, 1, 0});
    }
    return b;
}

// The "SHDR" chunk with the inverting filter under each name.
inline void WriteFilterShaders(datafile::DataFile& df, const std::vector<std::string>& names)
{
    std::vector<std::optional<datafile::ShaderEntry>> entries;
    for (const std::string& name : names)
        entries.emplace_back(shadertest::Entry(name, shadertest::MatrixStage(), InvertStage()));
    datafile::WriteShaders(df, entries);
}

// The float(s) a filter's last layer_end wrote into a uniform of its shader.
inline std::vector<float> UniformFloats(const char* shader, int32_t offset, int count)
{
    const Shader* s = Shader_Get(Shader_Find(shader));
    const ShaderObject* o = s != nullptr ? ShaderObject_Get(s->nativeIndex) : nullptr;
    std::vector<float> values(size_t(count), -1.0f);
    if (o == nullptr || o->buffers.empty()) return values;
    const std::vector<uint8_t>& data = o->buffers.back().data;
    if (size_t(offset) + 4 * size_t(count) <= data.size()) std::memcpy(values.data(), data.data() + offset, 4 * size_t(count));
    return values;
}

inline void Builtin(const char* name, std::vector<double> values, CInstance* self = nullptr)
{
    std::vector<RValue> args;
    for (double v : values)
        args.push_back(RValue_Real(v));
    RValue r = testsupport::CallBuiltin(name, args, self);
    RValue_Free(&r);
}

// A filled rectangle in a colour (24-bit, red in the low byte).
inline void FillRect(CInstance* self, uint32_t colour, int x1, int y1, int x2, int y2)
{
    Builtin("draw_set_colour", {double(colour)}, self);
    Builtin("draw_rectangle", {double(x1), double(y1), double(x2), double(y2), 0}, self);
}

inline datafile::RoomLayerRecord Layer(const char* name, int32_t id, int32_t depth, int32_t type =
                                                                                    datafile::RoomLayerRecord::INSTANCES)
{
    datafile::RoomLayerRecord layer;
    layer.name = name;
    layer.id = id;
    layer.depth = depth;
    layer.type = type;
    return layer;
}

}  // namespace effecttest
