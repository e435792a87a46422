// 10,000 filled circles and 10,000 filled rectangles per frame through the
// draw primitives, drawn headless on the OpenGL device (SDL's offscreen
// driver when no display is attached) and presented. Reports frames per
// second and draw calls per frame (the goal: one draw call per run of one
// primitive kind). Beside it, the same triangles written straight into the
// vertex batch, so that the cost of the primitives' own work shows as a ratio
// measured in the same run.
#include "graphics/Draw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"
#include "host/HostWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kShapes = 10000;
constexpr int kWidth = 1280, kHeight = 720;

float X(int i) { return float((i * 37) % (kWidth - 16)); }
float Y(int i) { return float((i * 91) % (kHeight - 16)); }

void DrawPrimitives()
{
    for (int i = 0; i < kShapes; ++i) {
        Draw_SetColour(uint32_t(i) * 2654435761u);
        Draw_Circle(X(i) + 8, Y(i) + 8, 6, 0);
    }
    for (int i = 0; i < kShapes; ++i) {
        Draw_SetColour(uint32_t(i) * 40503u);
        Draw_Rectangle(X(i), Y(i), X(i) + 12, Y(i) + 9, 0);
    }
}

// The same vertex counts (72 per circle, 6 per rectangle), written directly.
void DrawRawTriangles()
{
    D3DTexture* white = g_WhitePageRecord != nullptr ? g_WhitePageRecord->texture : nullptr;
    for (int i = 0; i < kShapes; ++i) {
        auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, white, LAYOUT_COLOUR, 72));
        for (int k = 0; k < 72; ++k)
            v[k] = VertexColour{X(i) + float(k % 12), Y(i) + float(k / 12), 0.0f, 0xFF8040FFu};
    }
    for (int i = 0; i < kShapes; ++i) {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, white, LAYOUT_TEXTURED, 6));
        for (int k = 0; k < 6; ++k)
            v[k] = VertexTextured{0, 0, 0xFF40FF80u, X(i) + float(k & 1) * 12, Y(i) + float(k >> 1) * 4, 0.0f};
    }
}

void Run(benchmark::State& state, void (*draw)())
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    HostWindowDesc desc;
    desc.title = "PrimitivesBench";
    desc.width = kWidth;
    desc.height = kHeight;
    const char* error = nullptr;
    HostWindow* window = HostWindow_Create(desc, &error);
    if (window == nullptr) {
        state.SkipWithError(error != nullptr ? error : "no window");
        return;
    }
    GR_SetHeadless(true);
    g_DisplayFrameLoop.presentInterval = 0;  // no pacing: measure the work alone
    if (!GR_D3D_Init(window, kWidth, kHeight, 0)) {
        state.SkipWithError("no graphics device");
        HostWindow_Destroy(window);
        return;
    }
    Draw_InitCircleTables();
    int64_t frames = 0, draws = 0;
    for (auto _ : state) {
        Start_Frame();
        VertexBuilder_ResetDrawCount();
        draw();
        VertexBuilder_Flush();
        draws += VertexBuilder_DrawCount();
        End_Frame(true);
        GR_D3D_Device()->Finish();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = frames > 0 ? double(draws) / double(frames) : 0.0;
    GR_Shutdown();
    HostWindow_Destroy(window);
}

void BM_Primitives10kCircles10kRectangles(benchmark::State& state) { Run(state, DrawPrimitives); }
void BM_RawTrianglesSameCounts(benchmark::State& state) { Run(state, DrawRawTriangles); }

}  // namespace

BENCHMARK(BM_Primitives10kCircles10kRectangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTrianglesSameCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
