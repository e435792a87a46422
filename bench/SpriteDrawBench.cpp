// The sprites anchor's scene through CSprite::DrawInstance: N instances of a
// rotated 16 x 16 sprite of one page at ((i * 37) % 1264, (i * 91) % 704),
// turned (i % 360) degrees about the top-left corner, 1280 x 720, no frame
// pacing, the screen cleared every frame; drawn headless on the OpenGL device
// (SDL's offscreen driver when no display is attached). Reports frames per
// second, draw calls per frame and whether the heap grew while drawing.
//
// Compare side by side with the anchor (shared/anchors/sprites), e.g.
//   NSPRITES=50000 LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -s "-screen 0 1280x720x24" love sprites
//   LIBGL_ALWAYS_SOFTWARE=1 bench_SpriteDraw
#include "BenchDisplay.h"
#include "core/MemoryManager.h"
#include "datafile/ChunkWriters.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/VertexBuilder.h"
#include "host/HostMemory.h"
#include "runner/GameFile.h"
#include "world/Instance.h"
#include "world/SpriteDrawHooks.h"
#include "sprites/Sprite.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kFrames = 120;

// An empty game, loaded once, for the instances' variable slots.
bool Loaded()
{
    // On first use rather than before main: loading reaches runtime state that
    // other files' static initialisers may not have made yet.
    static const bool loaded = [] {
        HostMemory_KeepFreedMemory();  // as the runner's start-up does
        MemoryManager::Init();
        datafile::DataFile df;
        datafile::WriteHeader(df, {});
        static std::vector<uint8_t> image = df.Build();
        const uint32_t size = static_cast<uint32_t>(image.size());
        return HeaderPass(image.data(), size) && LoadGameChunks(image.data(), size);
    }();
    return loaded;
}

// The anchor's image: red, green across, blue down.
std::unique_ptr<CSprite> MakeSprite()
{
    std::vector<uint32_t> pixels(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            pixels[y * 16 + x] = 0xFF0000FFu | (x * 16) << 8 | (y * 16) << 16;
    const int32_t page = GR_Texture_Create(16, 16, pixels.data(), 16 * 16 * 4);
    auto sprite = std::make_unique<CSprite>();
    sprite->width = sprite->height = 16;
    sprite->frameCount = 1;
    sprite->tpageEntries =
        static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
    auto* entry = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
    *entry = TPageEntry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
    sprite->tpageEntries[0] = entry;
    sprite->ownsEntries = true;
    sprite->ownedEntryCount = 1;
    sprite->cullRadius = Sprite_CullRadius(16, 16, 0, 0);
    return sprite;
}

void BM_SpritesAnchorScene(benchmark::State& state)
{
    const int count = int(state.range(0));
    if (!Loaded()) state.SkipWithError("the empty game did not load");
    BenchDisplay display(state, "SpriteDrawBench", kWidth, kHeight);
    if (!display.Ready()) return;
    SpriteDrawHooks_Install();
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    std::unique_ptr<CSprite> sprite = MakeSprite();
    std::vector<CInstance*> instances;
    for (int i = 1; i <= count; ++i) {
        auto* instance = new CInstance(float((i * 37) % 1264), float((i * 91) % 704), 100000 + i, -1, false);
        instance->image_angle = float(i % 360) * 0.0174533f * 57.2957795f;
        instances.push_back(instance);
    }
    auto frame = [&] {
        Start_Frame();
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        VertexBuilder_ResetDrawCount();
        for (CInstance* instance : instances)
            sprite->DrawInstance(instance, Instance_SpriteView(instance));
        VertexBuilder_Flush();
        const int32_t draws = VertexBuilder_DrawCount();
        End_Frame(true);
        return draws;
    };
    frame();  // the batch and the ring reach their size
    int64_t frames = 0, draws = 0, grown = 0;
    for (auto _ : state) {
        int64_t before = 0, after = 0, pool = 0;
        MemoryManager::HeapUsage(&before, &pool);
        for (int f = 0; f < kFrames; ++f)
            draws += frame();
        GR_D3D_Device()->Finish();
        MemoryManager::HeapUsage(&after, &pool);
        grown += after - before;
        frames += kFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = frames > 0 ? double(draws) / double(frames) : 0.0;
    state.counters["heap_growth_bytes"] = double(grown);
    for (CInstance* instance : instances)
        delete instance;
    GR_Texture_Free(sprite->tpageEntries[0]->page);
    sprite.reset();
}

}  // namespace

BENCHMARK(BM_SpritesAnchorScene)->Arg(50000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
