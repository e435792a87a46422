// Game shader fixtures: stage programs in shader-model-4 assembly, their
// stage blobs, and a game file whose "SHDR" chunk lists them.
#pragma once
#include "datafile/DataFileWriter.h"
#include "datafile/ShaderWriter.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace shadertest {

// Position through the world-view-projection matrix of kn_Matrices (the
// fifth of its five matrices, stored transposed for a type-1 shader), colour
// and texture coordinate passed on.
constexpr char kMatrixVS[] = R"(vs_4_0
dcl_constantbuffer cb0[20]
dcl_input v0.xyz : POSITION0
dcl_input v1.xyzw : COLOR0
dcl_input v2.xy : TEXCOORD0
dcl_output_siv o0.xyzw, position : SV_Position0
dcl_output o1.xyzw : COLOR0
dcl_output o2.xy : TEXCOORD0
dcl_temps 1
mov r0.xyz, v0.xyzx
mov r0.w, l(1.0)
dp4 o0.x, r0.xyzw, cb0[16].xyzw
dp4 o0.y, r0.xyzw, cb0[17].xyzw
dp4 o0.z, r0.xyzw, cb0[18].xyzw
dp4 o0.w, r0.xyzw, cb0[19].xyzw
mov o1.xyzw, v1.xyzw
mov o2.xy, v2.xyxx
ret
)";

// The colour of a constant buffer's first register.
constexpr char kUniformPS[] = R"(ps_4_0
dcl_constantbuffer cb0[1]
dcl_output o0.xyzw : SV_Target0
mov o0.xyzw, cb0[0].xyzw
ret
)";

// A float2[2]: element 0's two floats and element 1's first.
constexpr char kPairPS[] = R"(ps_4_0
dcl_constantbuffer cb0[2]
dcl_output o0.xyzw : SV_Target0
mov o0.xy, cb0[0].xyxx
mov o0.z, cb0[1].xxxx
mov o0.w, l(1.0)
ret
)";

// The texture on register 1 at the vertex's texture coordinate.
constexpr char kTexturePS[] = R"(ps_4_0
dcl_sampler s1
dcl_resource_texture2d t1
dcl_input_ps v1.xyzw : COLOR0
dcl_input_ps v2.xy : TEXCOORD0
dcl_output o0.xyzw : SV_Target0
sample o0.xyzw, v2.xyxx, t1.xyzw, s1
ret
)";

// The pixel's position as colour: red x / 32, green y / 32.
constexpr char kPositionPS[] = R"(ps_4_0
dcl_input_ps_siv v0.xy, position : SV_Position0
dcl_output o0.xyzw : SV_Target0
mul o0.xy, v0.xyxx, l(0.03125, 0.03125, 0.0, 0.0)
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
ret
)";

// The interpolated vertex colour.
constexpr char kColourPS[] = R"(ps_4_0
dcl_input_ps v1.xyzw : COLOR0
dcl_output o0.xyzw : SV_Target0
mov o0.xyzw, v1.xyzw
ret
)";

inline datafile::StageBlob MatrixStage()
{
    datafile::StageBlob b;
    b.blocks = {{"MatrixBuffer", 0, 320}};
    b.uniforms = {{"kn_Matrices", 0, 0, 320, 5, 4, 4, 5}};
    b.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    b.bytecode = datafile::CompileSm4(kMatrixVS);
    return b;
}

inline datafile::StageBlob PixelStage(const char* program)
{
    datafile::StageBlob b;
    b.bytecode = datafile::CompileSm4(program);
    return b;
}

// The pixel stages of the fixtures with their reflection.
inline datafile::StageBlob UniformStage()
{
    datafile::StageBlob b = PixelStage(kUniformPS);
    b.blocks = {{"Params", 0, 16}};
    b.uniforms = {{"_u_colour", 0, 0, 16, 3, 4, 1, 0}};
    return b;
}

inline datafile::StageBlob PairStage()
{
    datafile::StageBlob b = PixelStage(kPairPS);
    b.blocks = {{"Params", 0, 32}};
    b.uniforms = {{"u_pair", 0, 0, 24, 3, 2, 1, 2}};
    return b;
}

inline datafile::StageBlob TextureStage()
{
    datafile::StageBlob b = PixelStage(kTexturePS);
    b.samplers = {{"sampler__u_tex", 1}};
    return b;
}

inline datafile::ShaderEntry Entry(const std::string& name, const datafile::StageBlob& vertex,
                                   const datafile::StageBlob& pixel, uint32_t type = 1)
{
    datafile::ShaderEntry e;
    e.name = name;
    e.type = type;
    e.vertex = datafile::WriteStageBlob(vertex);
    e.pixel = datafile::WriteStageBlob(pixel);
    return e;
}

// The offset of a container's program chunk data in its bytes.
inline size_t ProgramAt(const std::vector<uint8_t>& dxbc)
{
    uint32_t chunks = 0;
    std::memcpy(&chunks, dxbc.data() + 28, 4);
    for (uint32_t i = 0; i < chunks; ++i) {
        uint32_t at = 0;
        std::memcpy(&at, dxbc.data() + 32 + i * 4, 4);
        if (std::memcmp(dxbc.data() + at, "SHEX", 4) == 0) return at + 8;
    }
    return 0;
}

// The container again with one program token changed and the checksum made
// right, so that only the bytecode translator can refuse it.
inline std::vector<uint8_t> WithToken(std::vector<uint8_t> dxbc, size_t token, uint32_t value)
{
    std::memcpy(dxbc.data() + ProgramAt(dxbc) + token * 4, &value, 4);
    uint32_t sum[4];
    datafile::DxbcChecksum(dxbc.data(), dxbc.size(), sum);
    std::memcpy(dxbc.data() + 4, sum, 16);
    return dxbc;
}

// Every fixture program, by name, for the tests that run them through the
// translators.
struct NamedProgram {
    const char* name;
    const char* source;
};
inline std::vector<NamedProgram> AllPrograms()
{
    return {{"matrix_vs", kMatrixVS},     {"uniform_ps", kUniformPS},   {"pair_ps", kPairPS},
            {"texture_ps", kTexturePS},   {"position_ps", kPositionPS}, {"colour_ps", kColourPS}};
}

}  // namespace shadertest
