// 50,000 textured quads on one texture per frame through the vertex batch,
// drawn headless on the OpenGL device (SDL's offscreen driver when no display
// is attached) and presented. Reports frames per second and draw calls per
// frame; the batch should make one draw call per texture run.
#include "BenchDisplay.h"
#include "graphics/D3DTexture.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/VertexBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kQuads = 50000;
constexpr int kWidth = 1280, kHeight = 720;

void DrawQuads(D3DTexture* texture, int count)
{
    for (int i = 0; i < count; ++i) {
        float x = float((i * 37) % (kWidth - 16)), y = float((i * 53) % (kHeight - 16));
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, LAYOUT_TEXTURED, 6));
        const uint32_t c = 0xFFFFFFFFu;
        v[0] = {0, 0, c, x, y, 0};
        v[1] = {1, 0, c, x + 16, y, 0};
        v[2] = {1, 1, c, x + 16, y + 16, 0};
        v[3] = {1, 1, c, x + 16, y + 16, 0};
        v[4] = {0, 1, c, x, y + 16, 0};
        v[5] = {0, 0, c, x, y, 0};
    }
}

// state.range(0): quads per texture run (0: one run of all 50,000 on one texture).
void BM_GpuBatch50kQuads(benchmark::State& state)
{
    const int run = state.range(0) > 0 ? int(state.range(0)) : kQuads;
    BenchDisplay display(state, "GpuBatchBench", kWidth, kHeight);
    if (!display.Ready()) return;
    std::vector<uint32_t> pixels(16 * 16, 0xFF80C0FFu);
    D3DTexture* textures[2] = {D3DTexture_CreateFromRGBA(pixels.data(), 16, 16, nullptr),
                               D3DTexture_CreateFromRGBA(pixels.data(), 16, 16, nullptr)};

    BenchFrames(state, [&] {
        for (int done = 0, i = 0; done < kQuads; done += run, ++i)
            DrawQuads(textures[i & 1], run < kQuads - done ? run : kQuads - done);
    });
    state.counters["runs_per_frame"] = double((kQuads + run - 1) / run);

    D3DTexture_Free(textures[0]);
    D3DTexture_Free(textures[1]);
}

}  // namespace

BENCHMARK(BM_GpuBatch50kQuads)->Arg(0)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
