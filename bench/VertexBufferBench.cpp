// N vertices of small triangles per frame, drawn headless on the OpenGL
// device and presented, three ways: through the user primitive (begin, a
// vertex at a time, end, in primitives of at most 999 vertices), as a vertex
// buffer submitted each frame (copied into the batch), and as the same
// buffer frozen into GPU memory. The ratios against the primitives are the
// figures to watch: a frozen buffer should cost a quarter at most, a
// submitted one no more.
#include "BenchDisplay.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;

struct Corner {
    float x, y;
    uint32_t colour;  // 0xBBGGRR
};

// Triangles of a few pixels spread over the screen.
std::vector<Corner> Corners(int32_t count)
{
    std::vector<Corner> corners;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = i / 3;
        const float x = float((t * 37) % (kWidth - 8)), y = float((t * 91) % (kHeight - 8));
        const int32_t k = i % 3;
        corners.push_back(
            {x + (k == 1 ? 4.0f : 0.0f), y + (k == 2 ? 4.0f : 0.0f), uint32_t(t) * 2654435761u & 0xFFFFFFu});
    }
    return corners;
}

void DrawPrimitives(const std::vector<Corner>& corners)
{
    constexpr size_t kPerPrimitive = 999;
    for (size_t at = 0; at < corners.size(); at += kPerPrimitive) {
        Draw_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
        for (size_t i = at; i < corners.size() && i < at + kPerPrimitive; ++i)
            Draw_VertexColour(corners[i].x, corners[i].y, corners[i].colour, 1.0f);
        Draw_PrimitiveEnd();
    }
}

// A finished position-colour buffer of the corners.
int32_t FilledBuffer(const std::vector<Corner>& corners)
{
    VertexFormat_Begin();
    VertexFormat_AddNext(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION);
    VertexFormat_AddNext(VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR);
    const int32_t format = VertexFormat_End();
    const int32_t index = VertexBuffer_Create(VERTEX_BUFFER_DEFAULT_BYTES);
    VertexBuffer* buffer = VertexBuffer_Get(index);
    VertexBuffer_Begin(buffer, format);
    for (const Corner& c : corners) {
        const float position[2] = {c.x, c.y};
        const uint32_t colour = 0xFF000000u | c.colour;
        VertexBuffer_WriteUnchecked(buffer, position, sizeof position);
        VertexBuffer_WriteUnchecked(buffer, &colour, sizeof colour);
    }
    VertexBuffer_End(buffer);
    return index;
}

enum class Way {
    Primitives,
    Submitted,
    Frozen
};

void Run(benchmark::State& state, Way way)
{
    BenchDisplay display(state, "VertexBufferBench", kWidth, kHeight);
    if (!display.Ready()) return;
    VertexFormat_InstallLookup();
    const std::vector<Corner> corners = Corners(int32_t(state.range(0)));
    VertexBuffer* buffer = nullptr;
    if (way != Way::Primitives) {
        buffer = VertexBuffer_Get(FilledBuffer(corners));
        if (way == Way::Frozen && VertexBuffer_Freeze(buffer) != 0) {
            state.SkipWithError("the buffer could not be frozen");
            return;
        }
    }
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        if (way == Way::Primitives)
            DrawPrimitives(corners);
        else
            VertexBuffer_Submit(buffer, PRIM_TRIANGLELIST, nullptr);
        VertexBuilder_Flush();
        End_Frame(true);
        GR_D3D_Device()->Finish();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
}

void BM_Primitives(benchmark::State& state) { Run(state, Way::Primitives); }
void BM_VertexBufferSubmitted(benchmark::State& state) { Run(state, Way::Submitted); }
void BM_VertexBufferFrozen(benchmark::State& state) { Run(state, Way::Frozen); }

}  // namespace

BENCHMARK(BM_Primitives)->Arg(3000)->Arg(15000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VertexBufferSubmitted)->Arg(3000)->Arg(15000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VertexBufferFrozen)->Arg(3000)->Arg(15000)->Unit(benchmark::kMicrosecond)->UseRealTime();
