// A whole-target filter at 1280 x 720: each frame draws a few hundred
// rectangles into a 1280 x 720 surface and, in the second case, runs an
// inverting filter's layer_end over it (the surface copied through a pooled
// surface with the filter's shader and drawn back), on the OpenGL device
// headless (SDL's offscreen driver when no display is attached), no frame
// pacing. Reports frames per second and the surfaces made after the first
// frame (the pool should make none).
//   LIBGL_ALWAYS_SOFTWARE=1 bench_FilterEffect
#include "BenchDisplay.h"
#include "world/EffectFixtures.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/Surface.h"
#include "host/HostMemory.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "world/Effects.h"
#include "world/PerformEvent.h"
#include "world/RoomDraw.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kFrames = 60;

bool LoadFilterGame()
{
    static std::vector<uint8_t> image = [] {
        datafile::DataFile df;
        datafile::WriteHeader(df, {});
        effecttest::WriteFilterShaders(df, {"inv_shader"});
        return df.Build();
    }();
    const uint32_t size = static_cast<uint32_t>(image.size());
    GameFile_RegisterChunkReaders();
    return HeaderPass(image.data(), size) && LoadGameChunks(image.data(), size);
}

void DrawScene(int64_t frame)
{
    for (int i = 0; i < 300; ++i) {
        const float x = float((i * 37 + frame * 3) % kWidth), y = float((i * 53) % kHeight);
        const uint32_t c = 0xFF000000u | (uint32_t(i) * 2654435761u >> 8);
        Draw_RectangleColour(x, y, x + 40.0f, y + 30.0f, c, c, c, c, 0);
    }
}

void BM_WholeTargetFilter(benchmark::State& state)
{
    const bool filtered = state.range(0) != 0;
    HostMemory_KeepFreedMemory();
    MemoryManager::Init();
    BenchDisplay display(state, "FilterEffectBench", kWidth, kHeight);
    if (!display.Ready()) return;
    if (!LoadFilterGame()) {
        state.SkipWithError(GameFile_LoadError());
        return;
    }
    RoomDraw_InstallHooks();
    EffectInstance* effect = EffectsManager::CreateEffect("inv");
    auto* host = effect != nullptr ? static_cast<FilterHost*>(effect->host) : nullptr;
    if (host == nullptr) {
        state.SkipWithError("the filter shader did not load");
        return;
    }
    GC_AddRoot(effect);
    const int32_t target = Surface_Create(kWidth, kHeight, -1);
    int64_t frames = 0;
    auto frame = [&] {
        Start_Frame();
        EffectsManager::Step(nullptr);
        Surface_PushTarget(0, target);
        Draw_Clear(0xFF000000u);
        DrawScene(frames);
        if (filtered) {
            EventStateScope draw(-1, effecttest::kEventDraw, 0);
            host->LayerEnd();
        }
        VertexBuilder_Flush();
        Surface_PopTarget();
        Surface_DrawSimple(target, 0.0f, 0.0f);
        End_Frame(true);
        ++frames;
    };
    frame();  // the pool, the batch and the ring reach their size
    const int32_t surfacesAfterFirst = Surface_CountLive();
    frames = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f)
            frame();
        GR_D3D_Device()->Finish();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["surfaces_made_after_first_frame"] = double(Surface_CountLive() - surfacesAfterFirst);
    GC_RemoveRoot(effect);
    Surface_Free(target, false);
    EffectsManager::Clear();
}

}  // namespace

BENCHMARK(BM_WholeTargetFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
