// The everyday builtins under load, called through the builtin table as
// compiled game code calls them:
// - string building: 200,000 numbers converted with `string` and joined
//   (the anchor script's third figure: tostring + table.concat);
// - array_sort of 1,000,000 reals with the default ascending order.
#include "core/Array.h"
#include "core/MemoryManager.h"
#include "core/RValueText.h"
#include "script/ArrayOps.h"
#include "script/Function.h"
#include "script/MathBuiltins.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Runs once before main, so the memory manager and math builtins are set up before any benchmark
// looks up or calls a builtin.
const bool g_init = [] {
    MemoryManager::Init();
    InitMathFunctions();
    return true;
}();

int IndexOf(const char* name)
{
    // id starts at -1 and is returned as is if Function_Find does not set it.
    int id = -1;
    Function_Find(name, &id);
    return id;
}

void BM_StringBuilding200k(benchmark::State& state)
{
    int toString = IndexOf("string");
    int64_t bytes = 0;
    for (auto _ : state) {
        ValueText joined;
        RValue number = RValue_Real(0);
        RValue* args[1] = {&number};
        // part takes each call's result across all 200,000 calls and is freed once after the loop.
        RValue part = RValue_Undefined();
        for (int i = 1; i <= 200000; ++i) {
            number.val = i;
            Function_CallByIndex(nullptr, nullptr, part, 1, toString, args);
            joined.Append(RValue_GetCString(&part));
        }
        RValue_Free(&part);
        // Only the last iteration's joined length is kept and reported as the bytes counter.
        bytes = joined.Length();
        benchmark::DoNotOptimize(joined.c_str());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StringBuilding200k)->Unit(benchmark::kMillisecond);

void BM_ArraySort1MReals(benchmark::State& state)
{
    constexpr int kCount = 1000000;
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    std::vector<double> values(kCount);
    for (double& v : values)
        v = uniform(random);

    int sort = IndexOf("array_sort");
    RValue array = RValue_Undefined();
    // The array is made once; each iteration refills it untimed from the same values, because the
    // check after the loop reads the array itself as sorted.
    Array_CreateFilled(&array, kCount, nullptr);
    RValue ascending = RValue_Bool(true);
    RValue* args[2] = {&array, &ascending};
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kCount; ++i)
            array.arr->items[i].val = values[static_cast<size_t>(i)];
        state.ResumeTiming();
        // Only the sort call is timed.
        Function_CallByIndex(nullptr, nullptr, result, 2, sort, args);
    }
    // Checks ascending order with a tolerance of 0.00001; any pair out of order by more than that
    // flags the run as an error.
    for (int i = 1; i < kCount; ++i)
        if (array.arr->items[i - 1].val > array.arr->items[i].val + 0.00001) state.SkipWithError("not sorted");
    RValue_Free(&array);
}
BENCHMARK(BM_ArraySort1MReals)->Unit(benchmark::kMillisecond);

}  // namespace
