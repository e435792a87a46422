// A builtin call from compiled code (Function_CallByIndex: argument copies,
// result release, current-builtin marker) against a direct call through a
// function pointer with the same argument copying; and the same call with
// the profiler idle and recording, against a copy of the call path without
// the profiler's flag test.
#include "core/MemoryManager.h"
#include "core/Profiler.h"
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

// The trivial builtin with two arguments, called through `call` once per
// iteration.
template <typename Call>
void CallTrivial(benchmark::State& state, Call&& call)
{
    const int index = TrivialIndex();
    RValue a = RValue_Real(1);
    RValue b = RValue_Real(2);
    RValue* args[] = {&a, &b};
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        call(result, index, args);
        benchmark::DoNotOptimize(result);
    }
}

// A lambda rather than a function, so that each use is a direct call.
constexpr auto kCallByIndex = [](RValue& result, int index, RValue** args) {
    Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
};

void BM_CallByIndex(benchmark::State& state) { CallTrivial(state, kCallByIndex); }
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

// 10M calls a run, as the profiler's goals are stated.
constexpr int64_t kProfilerCalls = 10000000;

// Function_CallByIndex as it is without the profiler's test: the baseline of
// the two below.
inline RValue& CallByIndexUnprofiled(CInstance* self, CInstance* other, RValue& result, int argc, int index,
                                     RValue** args)
{
    constexpr int kOnStack = 8;
    const BuiltinFunction& row = g_FunctionState.rows[index];
    const int slots = argc > row.argc ? argc : row.argc;
    if (slots > kOnStack) return Function_CallByIndexMany(self, other, result, argc, index, args);
    RValue copies[kOnStack];
    for (int i = 0; i < argc; ++i)
        std::memcpy(static_cast<void*>(&copies[i]), args[i], sizeof(RValue));
    for (int i = argc; i < slots; ++i) {
        copies[i].v64 = 0;
        copies[i].flags = 0;
        copies[i].kind = KIND_UNDEFINED;
    }
    RValue_Clear(&result);
    CurrentBuiltinScope current(&row);
    row.handler(result, self, other, argc, copies);
    return result;
}

void BM_CallByIndexWithoutProfilerTest(benchmark::State& state)
{
    CallTrivial(state, [](RValue& result, int index, RValue** args) {
        CallByIndexUnprofiled(nullptr, nullptr, result, 2, index, args);
    });
}
BENCHMARK(BM_CallByIndexWithoutProfilerTest)->Iterations(kProfilerCalls);

void BM_CallByIndexProfilerIdle(benchmark::State& state)
{
    Profiler::Init(nullptr, 0, false);
    CallTrivial(state, kCallByIndex);
    Profiler::Shutdown();
}
BENCHMARK(BM_CallByIndexProfilerIdle)->Iterations(kProfilerCalls);

void BM_CallByIndexProfilerRecording(benchmark::State& state)
{
    Profiler::Init(nullptr, 0, false);
    Profiler::Enable(true);
    Profiler::BeginFrame();
    CallTrivial(state, kCallByIndex);
    Profiler::EndFrame();
    Profiler::Shutdown();
}
BENCHMARK(BM_CallByIndexProfilerRecording)->Iterations(kProfilerCalls);

}  // namespace
