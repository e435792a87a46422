// The window and graphics device of the drawing benchmarks: drawn headless
// on the OpenGL device (SDL's offscreen driver when no display is attached),
// without frame pacing so that the work alone is measured.
#pragma once
#include "graphics/GraphicsDisplay.h"
#include "graphics/VertexBuilder.h"
#include "host/HostWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

class BenchDisplay {
public:
    BenchDisplay(benchmark::State& state, const char* title, int32_t width, int32_t height)
    {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        HostWindowDesc desc;
        desc.title = title;
        desc.width = width;
        desc.height = height;
        const char* error = nullptr;
        m_window = HostWindow_Create(desc, &error);
        if (m_window == nullptr) {
            state.SkipWithError(error != nullptr ? error : "no window");
            return;
        }
        GR_SetHeadless(true);
        g_GraphicsDisplayState.frameLoop.presentInterval = 0;
        if (!GR_D3D_Init(m_window, width, height, 0)) {
            state.SkipWithError("no graphics device");
            return;
        }
        m_ready = true;
    }
    ~BenchDisplay()
    {
        if (m_ready) GR_Shutdown();
        if (m_window != nullptr) HostWindow_Destroy(m_window);
    }
    BenchDisplay(const BenchDisplay&) = delete;
    BenchDisplay& operator=(const BenchDisplay&) = delete;
    bool Ready() const { return m_ready; }

private:
    HostWindow* m_window = nullptr;
    bool m_ready = false;
};

// Frames until the benchmark has measured enough: each one draws, flushes,
// presents and waits for the device. Sets the counters "fps" and
// "draws_per_frame" (draw calls of the drawing alone).
template <typename Draw>
void BenchFrames(benchmark::State& state, Draw&& draw)
{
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
}
