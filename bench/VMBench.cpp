// The bytecode interpreter against the anchor script under Lua 5.4, side by
// side in one run: the programs of VMPrograms.h (fib(27) in both forms, the
// float loop, the loop of comparisons, the string building), assembled into
// a game data file, loaded by the runner's loader and run as code objects.
// bench_VMRunner runs the same programs through the runner itself.
//
// Each benchmark also runs the anchor under lua5.4 and reports its time for
// the same work ("lua_s") and the ratio of ours to it ("ratio"; at or below
// 1 is the goal).
#include "core/MemoryManager.h"
#include "core/VTObject.h"
#include "datafile/Assembler.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/MathBuiltins.h"
#include "script/Script.h"

#include "VMPrograms.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

bool GetNothing(CInstance*, int32_t, RValue* out)
{
    *out = RValue_Undefined();
    return true;
}

bool ReadScripts(ChunkReader& c)
{
    const GameChunk& chunk = c.Chunk();
    return Script_Load(chunk.image, chunk.imageSize, uint64_t(chunk.offset) + 8, chunk.length);
}

// The programs, loaded once for the process; the code object of a program
// by its script.
struct Loaded {
    std::vector<uint8_t> image;
    std::vector<std::unique_ptr<CCode>> codes;
    CCode* Of(const vmbench::Program& program)
    {
        const int32_t index = Script_FindByName(program.script);
        CScript* script = index >= 0 ? Script_Data(index) : nullptr;
        if (script == nullptr || script->code == nullptr) {
            std::fprintf(stderr, "no program %s\n", program.script);
            std::exit(1);
        }
        codes.push_back(std::make_unique<CCode>(script->code->index, 0));
        return codes.back().get();
    }
};

Loaded& Load()
{
    static Loaded* loaded = [] {
        MemoryManager::Init();
        g_GlobalStruct = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        Variable_BuiltIn_Init();
        Variable_BuiltIn_BeginGlobals();
        Variable_BuiltIn_Add("argument", GetNothing, nullptr, false);
        for (int i = 0; i < 16; ++i)
            Variable_BuiltIn_Add(("argument" + std::to_string(i)).c_str(), GetNothing, nullptr, false);
        GameFile_RegisterChunkReader("SCPT", ReadScripts, Script_Init);
        InitMathFunctions();

        datafile::DataFile file;
        datafile::WriteHeader(file, {});
        static vmbench::Programs code;
        datafile::BytecodeProgram program;
        code.Write(file, program, 0);
        datafile::WriteBytecode(file, program);

        auto* l = new Loaded;
        l->image = file.Build();
        const uint32_t size = static_cast<uint32_t>(l->image.size());
        if (!HeaderPass(l->image.data(), size) || !LoadGameChunks(l->image.data(), size) || !Script_Prepare()) {
            std::fprintf(stderr, "the benchmark's programs did not load\n");
            std::exit(1);
        }
        return l;
    }();
    return *loaded;
}

void Report(benchmark::State& state, double ours, double anchor)
{
    state.counters["ours_s"] = ours;
    if (anchor > 0) {
        state.counters["lua_s"] = anchor;
        state.counters["ratio"] = ours / anchor;
    }
}

template <typename F>
double Best(benchmark::State& state, F&& run)
{
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    return best;
}

// Runs a program (best of the iterations), checks its result (a number, or
// a text's length), and runs the anchor three times for its figure of the
// same work (best of three).
void Measure(benchmark::State& state, const vmbench::Program& program, double expected,
             double vmbench::AnchorTimes::*figure)
{
    CCode* code = Load().Of(program);
    double result = 0;
    const double ours = Best(state, [&] {
        RValue r = RValue_Undefined();
        VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
        result = r.Kind() == KIND_STRING ? r.str->length : r.val;
        RValue_Free(&r);
    });
    if (result != expected) state.SkipWithError("the program's result is wrong");
    Report(state, ours, vmbench::AnchorFigure(figure));
}

using vmbench::AnchorTimes;

void BM_Fib27(benchmark::State& state) { Measure(state, vmbench::kFib, vmbench::kFib.expected, &AnchorTimes::fib); }
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Fib27Locals(benchmark::State& state)
{
    Measure(state, vmbench::kFibLocals, vmbench::kFibLocals.expected, &AnchorTimes::fib);
}
BENCHMARK(BM_Fib27Locals)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Loop10M(benchmark::State& state)
{
    Measure(state, vmbench::kLoop, vmbench::kLoop.expected, &AnchorTimes::loop);
}
BENCHMARK(BM_Loop10M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Compare10M(benchmark::State& state)
{
    Measure(state, vmbench::kCompare, vmbench::ExpectedCompare(), &AnchorTimes::compare);
}
BENCHMARK(BM_Compare10M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Strings200K(benchmark::State& state)
{
    Measure(state, vmbench::kStrings, vmbench::kStrings.expected, &AnchorTimes::strings);
}
BENCHMARK(BM_Strings200K)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
