// The sequence builtins through the builtin call path that game code takes:
// 1M calls of layer_sequence_x (a sequence element found through the room's
// one-entry cache, its position written and marked) and of
// sequence_get_length (a sequence found by id in the sequence table),
// against 1M calls of abs through the same path in the same run. The goal is
// within 1.5 times abs's time.
#include "BenchGame.h"

#include "core/GameRules.h"
#include "runner/BuiltinModules.h"
#include "script/MathBuiltins.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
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
    int32_t elementId = -1;
    int32_t sequenceId = -1;
};

// A room with one layer holding one sequence element, current for the whole
// process, one sequence in the table, and the math, layer and resource
// builtins registered (the sequence rows under the newer rules).
Fixture& TheRoom()
{
    static Fixture* fixture = [] {
        benchgame::InitRuntime();
        g_NewerRules = true;
        InitMathFunctions();
        InitResourceFunctions();
        InitLayerFunctions();
        CLayerManager::InitPools();
        auto* f = new Fixture();
        CSequence* sequence = CSequenceManager::CreateSequence();
        sequence->length = 48.0f;
        f->sequenceId = sequence->id;
        CLayer* layer = CLayerManager::AddLayer(&f->room, 0, "Sequences");
        CLayerSequenceElement* element = CLayerManager::AllocSequenceElement();
        element->sequence = sequence->id;
        f->elementId = CLayerManager::AddNewElement(&f->room, layer, element, false);
        g_World.room = &f->room;
        return f;
    }();
    return *fixture;
}

void BM_Abs(benchmark::State& state)
{
    TheRoom();
    benchgame::CallBuiltin(state, "abs", {-2.0}, kCalls);
}

void BM_LayerSequenceX(benchmark::State& state)
{
    benchgame::CallBuiltin(state, "layer_sequence_x", {double(TheRoom().elementId), 12.5}, kCalls);
}

void BM_SequenceGetLength(benchmark::State& state)
{
    benchgame::CallBuiltin(state, "sequence_get_length", {double(TheRoom().sequenceId)}, kCalls);
}

}  // namespace

BENCHMARK(BM_Abs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerSequenceX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceGetLength)->Unit(benchmark::kMillisecond);
