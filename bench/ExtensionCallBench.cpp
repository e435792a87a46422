// external_call of a native library's export, a two-number one and one with
// the builtin signature, against an ordinary builtin (abs), each called the
// way compiled game code calls builtins (Function_CallByIndex).
#include "core/MemoryManager.h"
#include "platform/Extension.h"
#include "platform/NativeLibrary.h"
#include "script/Function.h"
#include "script/MathBuiltins.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int64_t kCalls = 10000000;

struct Ids {
    int externalCall = -1, abs = -1, add = -1, builtin = -1;
};

// Runs the setup only once, through a function-local static, so every benchmark shares one set of
// ids and one load of the probe library.
const Ids& Setup()
{
    static const Ids ids = [] {
        MemoryManager::Init();
        InitMathFunctions();
        InitExtensionFunctions();
        Ids made;
        Function_Find("external_call", &made.externalCall);
        Function_Find("abs", &made.abs);
        const std::string path = KILN_BENCH_PROBE;
        DLLSettings settings;
        // The path is split at its last '/': "/a/b/probe.so" gives the directory "/a/b/" and the
        // name "probe.so"; with no '/', rfind's npos plus one wraps to 0, so the directory is
        // empty and the name is the whole path.
        settings.bundleDirectory = path.substr(0, path.rfind('/') + 1);
        DLL_Configure(settings);
        const std::string name = path.substr(path.rfind('/') + 1);
        const int32_t numbers[2] = {0, 0};
        made.add = DLL_Define(name.c_str(), "probe_add", 0, 2, numbers, false);
        made.builtin = DLL_Define(name.c_str(), "probe_builtin", 0, 1, numbers, false);
        return made;
    }();
    return ids;
}

template <int N>
void CallBuiltin(benchmark::State& state, int index, const RValue (&values)[N])
{
    // The arguments are rebuilt from `values` on every iteration, so each call starts from the
    // same values and the copying cost is part of each timed call.
    RValue args[N];
    RValue* pointers[N];
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) {
            args[i] = values[i];
            pointers[i] = &args[i];
        }
        Function_CallByIndex(nullptr, nullptr, result, N, index, pointers);
        // Keeps the result live, so the call is not optimised away.
        benchmark::DoNotOptimize(result.val);
    }
}

void BM_Abs(benchmark::State& state)
{
    const RValue values[] = {RValue_Real(-2.5)};
    CallBuiltin(state, Setup().abs, values);
}

void BM_ExternalCallTwoNumbers(benchmark::State& state)
{
    const Ids& ids = Setup();
    // A negative id means the definition failed; the run is reported as skipped rather than
    // calling with a bad id.
    if (ids.add < 0) return state.SkipWithError("the probe library did not load");
    // external_call takes the defined id first and then the export's own arguments; here that is
    // 2.5 and 4 for probe_add.
    const RValue values[] = {RValue_Real(ids.add), RValue_Real(2.5), RValue_Real(4)};
    CallBuiltin(state, ids.externalCall, values);
}

void BM_ExternalCallBuiltinStyle(benchmark::State& state)
{
    const Ids& ids = Setup();
    if (ids.builtin < 0) return state.SkipWithError("the probe library did not load");
    const RValue values[] = {RValue_Real(ids.builtin), RValue_Real(2.5)};
    CallBuiltin(state, ids.externalCall, values);
}

}  // namespace

// A fixed iteration count gives all three benchmarks the same number of calls.
BENCHMARK(BM_Abs)->Iterations(kCalls);
BENCHMARK(BM_ExternalCallTwoNumbers)->Iterations(kCalls);
BENCHMARK(BM_ExternalCallBuiltinStyle)->Iterations(kCalls);
