// Calls as the game's compiled code makes them, through its helpers: a
// builtin through its resolved reference (checked, then Function_CallByIndex)
// beside the bare Function_CallByIndex, and a compiled script called directly
// (frame, argument copies, comparisons, arithmetic) beside it.
#include "core/MemoryManager.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "script/Function.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kiln::game;

const bool g_init = [] {
    MemoryManager::Init();
    return true;
}();

void TrivialBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.val = argc > 1 ? args[0].val + args[1].val : 0;
}

FunctionRef& TrivialRef()
{
    static FunctionRef ref = [] {
        Function_Add("bench_game_trivial", TrivialBuiltin, 2, false);
        FunctionRef made{"bench_game_trivial", -1};
        Function_Find(made.name, &made.id);
        return made;
    }();
    return ref;
}

// The anchor: the builtin-call benchmark's own call.
void BM_CallByIndex(benchmark::State& state)
{
    const int index = TrivialRef().id;
    RValue a = RValue_Real(1), b = RValue_Real(2);
    RValue* args[] = {&a, &b};
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CallByIndex);

void BM_BuiltinThroughHelper(benchmark::State& state)
{
    const FunctionRef& ref = TrivialRef();
    RValue a = RValue_Real(1), b = RValue_Real(2);
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        Call(ref, nullptr, nullptr, result, a, b);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BuiltinThroughHelper);

// Approach(0, 10, 3): a frame, three argument copies, two comparisons and an addition.
void BM_CompiledScriptDirect(benchmark::State& state)
{
    RValue a = RValue_Real(0), b = RValue_Real(10), amount = RValue_Real(3);
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        CallDirect(Script_Approach, nullptr, nullptr, result, a, b, amount);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CompiledScriptDirect);

// Wave's in-place arguments (no copies) for comparison: setColorOpposite is
// the other reader in place but draws; here the frame and result alone.
void BM_CompiledScriptFrameOnly(benchmark::State& state)
{
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        CallDirect(Script_qbx_api, nullptr, nullptr, result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CompiledScriptFrameOnly);

}  // namespace
