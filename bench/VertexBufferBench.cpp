// N vertices of small triangles per frame, drawn headless on the OpenGL
// device and presented, timing the drawing itself (the frame around it is
// left out), three ways: through the user primitive (begin, a
// vertex at a time, end, in primitives of at most 999 vertices), as a vertex
// buffer submitted each frame (copied into the batch), and as the same
// buffer frozen into GPU memory. The ratios against the primitives are the
// figures to watch: a frozen buffer should cost a quarter at most, a
// submitted one no more.
#include "BenchDisplay.h"
#include "graphics/Draw.h"
#include "graphics/GpuDevice.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

// A device that takes every call and does nothing: with it the figures are
// the runner's own work alone. The software rasteriser shades every vertex
// on the drawing thread at the draw call, so on the OpenGL device a frozen
// buffer saves the copies but not that.
class NullDevice final : public IGpuDevice {
public:
    bool IsSoftware() const override { return true; }
    const char* AdapterDescription() const override { return "none"; }
    int32_t MaxTextureSize() const override { return 16384; }
    int32_t MaxSamples() const override { return 1; }
    int32_t CreateSwapChain(int32_t, int32_t) override { return Handle(&m_swapChain); }
    GpuHandle SwapChainTexture() const override { return m_swapChain; }
    int32_t Present(int32_t) override { return GPU_OK; }
    int32_t CreateTexture(const GpuTextureDesc&, GpuHandle* out) override { return Handle(out); }
    void DestroyTexture(GpuHandle) override {}
    int32_t UpdateTexture(GpuHandle, int32_t, int32_t, int32_t, int32_t, int32_t, const void*, int32_t) override
    {
        return GPU_OK;
    }
    void ResolveTexture(GpuHandle) override {}
    int32_t ReadTexture(GpuHandle, int32_t, int32_t, int32_t width, int32_t height, void* out,
                        int32_t rowPitch) override
    {
        for (int32_t row = 0; row < height; ++row)
            std::memset(static_cast<uint8_t*>(out) + size_t(row) * size_t(rowPitch), 0, size_t(width) * 4);
        return GPU_OK;
    }
    void BindRenderTargets(const GpuHandle[4], GpuHandle) override {}
    void ClearColour(GpuHandle, const float[4]) override {}
    void ClearDepthStencil(GpuHandle, float, uint8_t) override {}
    void BindTexture(int32_t, GpuHandle) override {}
    void SetBlend(const GpuBlendDesc&) override {}
    void SetDepthStencil(const GpuDepthStencilDesc&) override {}
    void SetRasterizer(const GpuRasterizerDesc&) override {}
    void SetSampler(int32_t, const GpuSamplerDesc&) override {}
    void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
    int32_t CreateBuffer(int32_t, bool, GpuHandle* out) override { return Handle(out); }
    void DestroyBuffer(GpuHandle) override {}
    int32_t WriteBuffer(GpuHandle, int32_t, const void*, int32_t, bool) override { return GPU_OK; }
    int32_t CreateBuiltinProgram(GpuBuiltinProgram, GpuHandle* out) override { return Handle(out); }
    bool TranslateShader(int32_t, const void*, size_t, std::string*, std::string*) override { return false; }
    int32_t CreateGameProgram(const char*, const char*, GpuHandle*, int32_t*, std::string*) override
    {
        return GPU_E_FAIL;
    }
    void BindConstantBuffer(int32_t, int32_t, GpuHandle) override {}
    void DestroyProgram(GpuHandle) override {}
    int32_t CreateInputLayout(const GpuInputLayoutDesc&, GpuHandle, GpuHandle* out) override { return Handle(out); }
    void DestroyInputLayout(GpuHandle) override {}
    void SetBuiltinConstants(GpuConstantSlot, const void*, int32_t) override {}
    void Draw(const GpuDrawCall&) override {}
    void Finish() override {}

private:
    int32_t Handle(GpuHandle* out)
    {
        *out = m_next++;
        return GPU_OK;
    }
    GpuHandle m_next = 1;
    GpuHandle m_swapChain = 0;
};

IGpuDevice* MakeNullDevice(HostWindow*) { return new NullDevice; }

// The null device in place of the window's.
class NullDisplay {
public:
    NullDisplay(benchmark::State& state, int32_t width, int32_t height)
    {
        GR_SetDeviceFactory(&MakeNullDevice);
        GR_SetHeadless(true);
        g_GraphicsDisplayState.frameLoop.presentInterval = 0;
        m_ready = GR_D3D_Init(nullptr, width, height, 0);
        if (!m_ready) state.SkipWithError("no graphics device");
    }
    ~NullDisplay()
    {
        if (m_ready) GR_Shutdown();
        GR_SetDeviceFactory(nullptr);
    }
    NullDisplay(const NullDisplay&) = delete;
    NullDisplay& operator=(const NullDisplay&) = delete;
    bool Ready() const { return m_ready; }

private:
    bool m_ready = false;
};

enum class Way {
    Primitives,
    Submitted,
    Frozen
};

void Frames(benchmark::State& state, Way way)
{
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
    for (auto _ : state) {
        // Only the drawing is timed: the frame around it (clearing,
        // presenting, waiting for the rasteriser) costs the same every way.
        state.PauseTiming();
        Start_Frame();
        state.ResumeTiming();
        if (way == Way::Primitives)
            DrawPrimitives(corners);
        else
            VertexBuffer_Submit(buffer, PRIM_TRIANGLELIST, nullptr);
        VertexBuilder_Flush();
        state.PauseTiming();
        End_Frame(true);
        GR_D3D_Device()->Finish();
        state.ResumeTiming();
    }
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
}

// Argument 0: the vertices; argument 1: 1 on the OpenGL device, 0 on none.
void Run(benchmark::State& state, Way way)
{
    if (state.range(1) != 0) {
        BenchDisplay display(state, "VertexBufferBench", kWidth, kHeight);
        if (display.Ready()) Frames(state, way);
    } else {
        NullDisplay display(state, kWidth, kHeight);
        if (display.Ready()) Frames(state, way);
    }
}

void BM_Primitives(benchmark::State& state) { Run(state, Way::Primitives); }
void BM_VertexBufferSubmitted(benchmark::State& state) { Run(state, Way::Submitted); }
void BM_VertexBufferFrozen(benchmark::State& state) { Run(state, Way::Frozen); }

}  // namespace

BENCHMARK(BM_Primitives)
    ->ArgsProduct({{3000, 15000}, {1, 0}})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_VertexBufferSubmitted)
    ->ArgsProduct({{3000, 15000}, {1, 0}})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_VertexBufferFrozen)
    ->ArgsProduct({{3000, 15000}, {1, 0}})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
