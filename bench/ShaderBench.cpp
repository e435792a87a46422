// Game shaders on the OpenGL device: loading a "SHDR" chunk of N shaders
// (bytecode translated to GLSL, compiled and linked; one vertex stage shared,
// N pixel stages) against compiling and linking the same N programs' GLSL
// directly (goal: at most 3x), and a frame of textured
// quads through a translated shader against the same frame through the
// built-in shaders (goal: at most 1.1x).
#include "BenchDisplay.h"

#include "core/GameChunk.h"
#include "datafile/ChunkWriters.h"
#include "datafile/ShaderWriter.h"
#include "graphics/D3DTexture.h"
#include "graphics/GpuDevice.h"
#include "graphics/Shader.h"
#include "graphics/ShaderObject.h"
#include "graphics/VertexBuilder.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kShaders = 16;
constexpr int kQuads = 4000;

// The same vertex blob is written into every entry's vertex slot, while each entry gets a pixel
// stage of its own.
constexpr const char* kVertex = datafile::kMatrixVertexStage;

// Each shader's pixel stage differs (a tint; shader 0, which the frame
// benchmark draws with, has none and does the built-in pixel work); they
// share the vertex stage, as the shaders of a game mostly do.
std::string PixelProgram(int tint)
{
    // Every pixel program begins alike: it samples texture t0 at the texture coordinate v2.xy into
    // r0, and the rest depends on the tint.
    std::string program = "ps_4_0\n"
                          "dcl_sampler s0\n"
                          "dcl_resource_texture2d t0\n"
                          "dcl_input_ps v1.xyzw : COLOR0\n"
                          "dcl_input_ps v2.xy : TEXCOORD0\n"
                          "dcl_output o0.xyzw : SV_Target0\n"
                          "dcl_temps 1\n"
                          "sample r0.xyzw, v2.xyxx, t0.xyzw, s0\n";
    // Tint 0 writes the texel times the vertex colour straight to the output, with no further
    // scaling.
    if (tint == 0) return program + "mul o0.xyzw, r0.xyzw, v1.xyzw\nret\n";
    // Any other tint also scales green by 1 - tint/64. For example, tint 16 gives "0.750000", so
    // every shader's source, and so its compile, differs.
    return program + "mul r0.xyzw, r0.xyzw, v1.xyzw\nmul o0.xyzw, r0.xyzw, l(1.0, " +
        std::to_string(1.0 - tint / 64.0) + ", 1.0, 1.0)\nret\n";
}

// Builds a whole game image, a header and a shader chunk of `count` entries named sh_0, sh_1 and
// so on, for the loaders to walk.
std::vector<uint8_t> ShaderGame(int count)
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    datafile::StageBlob vs;
    vs.blocks = {{"MatrixBuffer", 0, 320}};
    vs.uniforms = {{"kn_Matrices", 0, 0, 320, 5, 4, 4, 5}};
    vs.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    vs.bytecode = datafile::CompileSm4(kVertex);
    std::vector<std::optional<datafile::ShaderEntry>> entries;
    for (int i = 0; i < count; ++i) {
        datafile::StageBlob ps;
        ps.samplers = {{"kn_BaseTexture", 0}};
        ps.bytecode = datafile::CompileSm4(PixelProgram(i));
        datafile::ShaderEntry e;
        e.name = "sh_" + std::to_string(i);
        e.type = 1;
        e.vertex = datafile::WriteStageBlob(vs);
        e.pixel = datafile::WriteStageBlob(ps);
        entries.push_back(e);
    }
    datafile::WriteShaders(df, entries);
    return df.Build();
}

// Every chunk is visited, because the callback always returns true. The last "SHDR" chunk wins,
// and with none the result stays default-constructed.
GameChunk ShaderChunk(std::vector<uint8_t>& image)
{
    GameChunk found;
    GameFile_WalkChunks(image.data(), uint32_t(image.size()), [&](GameChunk& chunk) {
        if (std::memcmp(chunk.tag, "SHDR", 4) == 0) found = chunk;
        return true;
    });
    return found;
}

// Each iteration loads the whole chunk. Finish then waits for the GPU, so compile and link work
// the driver defers is counted inside the iteration.
void BM_LoadShaders(benchmark::State& state)
{
    BenchDisplay display(state, "shader bench", 64, 64);
    if (!display.Ready()) return;
    std::vector<uint8_t> image = ShaderGame(kShaders);
    for (auto _ : state) {
        ChunkReader c(ShaderChunk(image));
        Shader_Load(c);
        GR_D3D_Device()->Finish();
    }
    // This check runs once after the timed loop. It skips the run if the count differs from
    // kShaders or shader 0 reports an error.
    if (Shader_Count() != kShaders || Shader_Get(0)->hasError) state.SkipWithError("the shaders did not load");
    Shader_FreeAll();
    state.SetItemsProcessed(state.iterations() * kShaders);
}
BENCHMARK(BM_LoadShaders)->Unit(benchmark::kMillisecond);

// The chunk is loaded once, untimed, only to collect the generated GLSL pairs. Only compiling and
// linking those pairs on the device is timed.
void BM_CompileGlslDirectly(benchmark::State& state)
{
    BenchDisplay display(state, "shader bench", 64, 64);
    if (!display.Ready()) return;
    std::vector<uint8_t> image = ShaderGame(kShaders);
    ChunkReader c(ShaderChunk(image));
    Shader_Load(c);
    std::vector<std::pair<std::string, std::string>> sources;
    // A shader without a native object is left out, so the size check below catches any shader
    // that failed to load.
    for (int i = 0; i < kShaders; ++i)
        if (const ShaderObject* o = ShaderObject_Get(Shader_Get(i)->nativeIndex))
            sources.emplace_back(o->source[0], o->source[1]);
    Shader_FreeAll();
    if (sources.size() != size_t(kShaders)) {
        state.SkipWithError("the shaders did not load");
        return;
    }
    IGpuDevice* device = GR_D3D_Device();
    for (auto _ : state) {
        for (const auto& [vs, ps] : sources) {
            GpuHandle program = 0;
            int32_t failed = 0;
            std::string error;
            device->CreateGameProgram(vs.c_str(), ps.c_str(), &program, &failed, &error);
            // Each program is destroyed right after it is created, so no more than one translated
            // program is held at a time.
            device->DestroyProgram(program);
        }
        device->Finish();
    }
    state.SetItemsProcessed(state.iterations() * kShaders);
}
BENCHMARK(BM_CompileGlslDirectly)->Unit(benchmark::kMillisecond);

// A frame of textured quads over the target, drawn through the batch.
void DrawFrame()
{
    // Positions repeat every 2500 quads. For example, quad 2525 sits at (25, 0), the same as quad
    // 25, so 4000 quads cover the 50 x 50 grid with some drawn twice.
    for (int q = 0; q < kQuads; ++q) {
        const float x = float(q % 50), y = float(q / 50 % 50);
        // Six vertices per quad, two triangles, all against the white texture, so only the shader
        // differs between the frame runs.
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, g_D3DTextureState.white, LAYOUT_TEXTURED, 6));
        const VertexTextured corners[4] = {{0, 0, 0xFF808080u, x, y, 0},
                                           {1, 0, 0xFF808080u, x + 14, y, 0},
                                           {0, 1, 0xFF808080u, x, y + 14, 0},
                                           {1, 1, 0xFF808080u, x + 14, y + 14, 0}};
        // The two triangles share the corner pair 1 and 2, which makes up the quad's diagonal.
        const int order[6] = {0, 1, 2, 1, 3, 2};
        for (int i = 0; i < 6; ++i)
            v[i] = corners[order[i]];
    }
    // Flushing and then finishing makes each call's GPU work complete inside its own iteration.
    VertexBuilder_Flush();
    GR_D3D_Device()->Finish();
}

void BM_FrameBuiltin(benchmark::State& state)
{
    BenchDisplay display(state, "shader bench", 64, 64);
    if (!display.Ready()) return;
    // A single frame is opened around all iterations, so neither clear nor present is timed.
    Start_Frame();
    for (auto _ : state)
        DrawFrame();
    End_Frame(false);
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_FrameBuiltin)->Unit(benchmark::kMillisecond);

// A one-shader image is used here: shader 0 has no tint, so it does the same pixel work as the
// built-in shaders.
void BM_FrameTranslatedShader(benchmark::State& state)
{
    BenchDisplay display(state, "shader bench", 64, 64);
    if (!display.Ready()) return;
    std::vector<uint8_t> image = ShaderGame(1);
    ChunkReader c(ShaderChunk(image));
    Shader_Load(c);
    Start_Frame();
    Shader_Set(Shader_Get(0));
    Shader_ApplyPending();
    // If no current object exists after the pending set is applied, the shader failed to load.
    if (Shader_CurrentObject() == nullptr) state.SkipWithError("the shader did not load");
    for (auto _ : state)
        DrawFrame();
    // The built-in shaders are restored and applied before the frame ends and the shaders are
    // freed.
    Shader_Set(nullptr);
    Shader_ApplyPending();
    End_Frame(false);
    Shader_FreeAll();
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_FrameTranslatedShader)->Unit(benchmark::kMillisecond);

}  // namespace
