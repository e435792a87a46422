// 10,000 filled circles and 10,000 filled rectangles per frame through the
// draw primitives, drawn headless on the OpenGL device (SDL's offscreen
// driver when no display is attached) and presented. Reports frames per
// second and draw calls per frame (the goal: one draw call per run of one
// primitive kind). Beside it, the same triangles written straight into the
// vertex batch, so that the cost of the primitives' own work shows as a ratio
// measured in the same run.
#include "BenchDisplay.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

// The same triangles, computed once and copied straight into the batch: the
// difference is the primitives' own work.
void DrawRawTriangles()
{
    static std::vector<VertexColour> circles;
    static std::vector<VertexTextured> rectangles;
    if (circles.empty()) {
        const float* cosine = Draw_CosineTable();
        const float* sine = Draw_SineTable();
        for (int i = 0; i < kShapes; ++i) {
            const float cx = X(i) + 9, cy = Y(i) + 9;
            for (int k = 0; k < 24; ++k) {
                circles.push_back({cx, cy, 0.0f, 0xFF8040FFu});
                circles.push_back({6 * cosine[k] + cx, 6 * sine[k] + cy, 0.0f, 0xFF8040FFu});
                circles.push_back({6 * cosine[k + 1] + cx, 6 * sine[k + 1] + cy, 0.0f, 0xFF8040FFu});
            }
            const float l = X(i), t = Y(i), r = X(i) + 13.01f, b = Y(i) + 10.01f;
            for (VertexTextured v :
                 {VertexTextured{0, 0, 0xFF40FF80u, l, t, 0}, VertexTextured{0, 0, 0xFF40FF80u, r, t, 0},
                  VertexTextured{0, 0, 0xFF40FF80u, r, b, 0}, VertexTextured{0, 0, 0xFF40FF80u, l, t, 0},
                  VertexTextured{0, 0, 0xFF40FF80u, r, b, 0}, VertexTextured{0, 0, 0xFF40FF80u, l, b, 0}})
                rectangles.push_back(v);
        }
    }
    D3DTexture* white =
        g_GraphicsTextureState.whitePageRecord != nullptr ? g_GraphicsTextureState.whitePageRecord->texture : nullptr;
    for (int i = 0; i < kShapes; ++i) {
        void* v = VertexBuilder_Alloc(PRIM_TRIANGLELIST, white, LAYOUT_COLOUR, 72);
        std::memcpy(v, circles.data() + size_t(i) * 72, 72 * sizeof(VertexColour));
    }
    for (int i = 0; i < kShapes; ++i) {
        void* v = VertexBuilder_Alloc(PRIM_TRIANGLELIST, white, LAYOUT_TEXTURED, 6);
        std::memcpy(v, rectangles.data() + size_t(i) * 6, 6 * sizeof(VertexTextured));
    }
}

void Run(benchmark::State& state, void (*draw)())
{
    BenchDisplay display(state, "PrimitivesBench", kWidth, kHeight);
    if (!display.Ready()) return;
    Draw_InitCircleTables();
    BenchFrames(state, draw);
}

void BM_Primitives10kCircles10kRectangles(benchmark::State& state) { Run(state, DrawPrimitives); }
void BM_RawTrianglesSameCounts(benchmark::State& state) { Run(state, DrawRawTriangles); }

}  // namespace

BENCHMARK(BM_Primitives10kCircles10kRectangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTrianglesSameCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
