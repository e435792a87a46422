// The sprite builtins through the builtin call path that game code takes:
// 1M calls of sprite_get_width against 1M calls of abs through the same path
// in the same run (the goal is within twice abs's time), and sprite_get_info
// of a four-frame sprite, which builds a struct with an array of frame
// structs per call.
#include "BenchGame.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "graphics/GraphicsTexture.h"
#include "script/MathBuiltins.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteBuiltins.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int64_t kCalls = 1000000;

// One 8 x 8 sprite of four frames, its entries its own; the math and sprite
// builtins registered.
int32_t TheSprite()
{
    static const int32_t index = [] {
        benchgame::InitRuntime();
        InitMathFunctions();
        InitSpriteFunctions();
        InitSpriteInfoFunctions();
        const int32_t made = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(made);
        s->width = s->height = 8;
        s->frameCount = 4;
        s->tpageEntries =
            static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*) * 4, __FILE__, __LINE__, true));
        for (int16_t k = 0; k < 4; ++k) {
            auto* e = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
            *e = TPageEntry{int16_t(8 * k), 0, 8, 8, 0, 0, 8, 8, 8, 8, 0};
            s->tpageEntries[k] = e;
        }
        s->ownsEntries = true;
        s->ownedEntryCount = 4;
        return made;
    }();
    return index;
}

void BM_Abs(benchmark::State& state)
{
    TheSprite();
    benchgame::CallBuiltin(state, "abs", {-2.0}, kCalls);
}

void BM_SpriteGetWidth(benchmark::State& state)
{
    benchgame::CallBuiltin(state, "sprite_get_width", {double(TheSprite())}, kCalls);
}

// The structs made are left to the collector.
void BM_SpriteGetInfo(benchmark::State& state)
{
    benchgame::CallBuiltin(state, "sprite_get_info", {double(TheSprite())}, 10000);
    GC_CollectAll();
}

}  // namespace

BENCHMARK(BM_Abs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteGetWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteGetInfo)->Unit(benchmark::kMillisecond);
