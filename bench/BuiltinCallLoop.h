// The loop the builtin benchmarks time: a builtin called by its table index
// through the call path game code takes, `calls` times per iteration, with
// the same real arguments each time.
#pragma once
#include "core/RValue.h"
#include "script/Function.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

inline void BuiltinCallLoop(benchmark::State& state, const char* name, std::vector<double> values, int64_t calls)
{
    int index = -1;
    Function_Find(name, &index);
    if (index < 0) {
        state.SkipWithError("not registered");
        return;
    }
    std::vector<RValue> args;
    std::vector<RValue*> pointers;
    for (double v : values)
        args.push_back(RValue_Real(v));
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        double sum = 0.0;
        for (int64_t i = 0; i < calls; ++i) {
            Function_CallByIndex(nullptr, nullptr, result, int(args.size()), index, pointers.data());
            sum += result.Kind() == KIND_REAL ? result.val : 1.0;
        }
        benchmark::DoNotOptimize(sum);
    }
    RValue_Free(&result);
    state.SetItemsProcessed(state.iterations() * calls);
}
