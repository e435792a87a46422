// The layer accessors through the builtin call path that game code takes:
// 1M calls of layer_get_x (a layer found by id through the room's map) and
// of layer_background_get_alpha (an element found through the one-entry
// cache), against 1M calls of abs through the same path in the same run. The
// goal is within twice abs's time.
#include "BenchGame.h"

#include "script/MathBuiltins.h"
#include "world/Layer.h"
#include "world/LayerBuiltins.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int64_t kCalls = 1000000;

struct Fixture {
    CRoom room;
    int32_t layerId = -1;
    int32_t elementId = -1;
};

// A room with one layer holding one background element, current for the
// whole process, and the math and layer builtins registered.
Fixture& TheRoom()
{
    static Fixture* fixture = [] {
        benchgame::InitRuntime();
        InitMathFunctions();
        InitLayerFunctions();
        CLayerManager::InitPools();
        auto* f = new Fixture();
        CLayer* layer = CLayerManager::AddLayer(&f->room, 0, "Backdrop");
        layer->x = 3.5f;
        CLayerBackgroundElement* element = CLayerManager::Pools().backgrounds.Take();
        element->data = new CLayerBackgroundData();
        element->data->alpha = 0.5f;
        f->layerId = layer->id;
        f->elementId = CLayerManager::AddNewElement(&f->room, layer, element, false);
        g_World.room = &f->room;
        return f;
    }();
    return *fixture;
}

void CallOneArgument(benchmark::State& state, const char* name, double argument)
{
    benchgame::CallBuiltin(state, name, {argument}, kCalls);
}

void BM_Abs(benchmark::State& state)
{
    TheRoom();
    CallOneArgument(state, "abs", -2.0);
}

void BM_LayerGetX(benchmark::State& state) { CallOneArgument(state, "layer_get_x", TheRoom().layerId); }

void BM_LayerBackgroundGetAlpha(benchmark::State& state)
{
    CallOneArgument(state, "layer_background_get_alpha", TheRoom().elementId);
}

}  // namespace

BENCHMARK(BM_Abs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerGetX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerBackgroundGetAlpha)->Unit(benchmark::kMillisecond);
