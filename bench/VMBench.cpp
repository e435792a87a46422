// The bytecode interpreter against the anchor script under Lua 5.4, side by
// side in one run: the programs of VMPrograms.h (fib(27) in both forms, the
// float loop, the loop of comparisons, the string building), assembled into
// a game data file, loaded by the runner's loader and run as code objects.
// bench_VMRunner runs the same programs through the runner itself.
//
// Each sample runs the program once and then the anchor under lua5.4 once
// for the same work, both in CPU time; a benchmark reports min/median/max of
// ours ("ours_s_*"), the anchor's ("lua_s_*") and the ratio of each pair
// ("ratio_*"; at or below 1 is the goal). KILN_VM_SAMPLES sets the number
// of samples (5 by default).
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

// Runs a program and the anchor's same work alternately, one run of each a
// sample (CPU time), and checks the program's result (a number, or a
// text's length).
void Measure(benchmark::State& state, const vmbench::Program& program, double expected,
             double vmbench::AnchorTimes::*figure)
{
    CCode* code = Load().Of(program);
    vmbench::SideBySide samples;
    for (auto _ : state) {
        double result = 0;
        const double start = vmbench::CpuSeconds();
        RValue r = RValue_Undefined();
        VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
        const double ours = vmbench::CpuSeconds() - start;
        result = r.Kind() == KIND_STRING ? r.str->length : r.val;
        RValue_Free(&r);
        if (result != expected) {
            state.SkipWithError("the program's result is wrong");
            return;
        }
        state.PauseTiming();
        samples.Add(ours, vmbench::AnchorOnce(figure));
        state.ResumeTiming();
    }
    samples.Report(state);
}

using vmbench::AnchorTimes;

void BM_Fib27(benchmark::State& state) { Measure(state, vmbench::kFib, vmbench::kFib.expected, &AnchorTimes::fib); }
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_Fib27Locals(benchmark::State& state)
{
    Measure(state, vmbench::kFibLocals, vmbench::kFibLocals.expected, &AnchorTimes::fib);
}
BENCHMARK(BM_Fib27Locals)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_Loop10M(benchmark::State& state)
{
    Measure(state, vmbench::kLoop, vmbench::kLoop.expected, &AnchorTimes::loop);
}
BENCHMARK(BM_Loop10M)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_Compare10M(benchmark::State& state)
{
    Measure(state, vmbench::kCompare, vmbench::ExpectedCompare(), &AnchorTimes::compare);
}
BENCHMARK(BM_Compare10M)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_Strings200K(benchmark::State& state)
{
    Measure(state, vmbench::kStrings, vmbench::kStrings.expected, &AnchorTimes::strings);
}
BENCHMARK(BM_Strings200K)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

}  // namespace
