// A builtin call from compiled code (Function_CallByIndex: argument copies,
// result release, current-builtin marker) against a direct call through a
// function pointer with the same argument copying.
#include "core/MemoryManager.h"
#include "script/Function.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const bool g_init = [] {
    MemoryManager::Init();
    return true;
}();

void TrivialBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.val = argc > 1 ? args[0].val + args[1].val : 0;
}

int TrivialIndex()
{
    static int index = [] {
        Function_Add("bench_trivial", TrivialBuiltin, 2, false);
        int id = -1;
        Function_Find("bench_trivial", &id);
        return id;
    }();
    return index;
}

void BM_CallByIndex(benchmark::State& state)
{
    int index = TrivialIndex();
    RValue a = RValue_Real(1);
    RValue b = RValue_Real(2);
    RValue* args[] = {&a, &b};
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CallByIndex);

// The same work without the table: copy the pointed arguments, call.
void BM_DirectPointerCall(benchmark::State& state)
{
    BuiltinHandler volatile handler = TrivialBuiltin;
    RValue a = RValue_Real(1);
    RValue b = RValue_Real(2);
    RValue* args[] = {&a, &b};
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        alignas(RValue) unsigned char slotBytes[2 * sizeof(RValue)];
        auto* copies = reinterpret_cast<RValue*>(slotBytes);
        for (int i = 0; i < 2; ++i)
            std::memcpy(static_cast<void*>(&copies[i]), args[i], sizeof(RValue));
        handler(result, nullptr, nullptr, 2, copies);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DirectPointerCall);

}  // namespace
