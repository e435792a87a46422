// The bytecode interpreter against the anchor script under Lua 5.4, side by
// side in one run: fib(27) recursive, a 10M-iteration float loop
// (s = s + i * 0.5), a 10M-iteration loop of arithmetic with comparisons, and
// a 200,000-step string-building loop (s = s + string(i)), all assembled into
// a game data file, loaded by the runner's loader and run as code objects.
//
// The anchor script has no loop of comparisons: that row runs the same loop
// written in Lua (kCompareLua) under the same lua5.4, side by side.
//
// Each benchmark also runs the anchor (KILN_ANCHOR_SCRIPT, by default
// /work/shared/anchors/script.lua) under lua5.4 once and reports its time for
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

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using datafile::Assembler;
using datafile::Var;
using datafile::VmType;
namespace vmcode = datafile::vmcode;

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

// The two programs, loaded once for the process.
struct Programs {
    std::vector<uint8_t> image;
    std::unique_ptr<CCode> fib;
    std::unique_ptr<CCode> loop;
    std::unique_ptr<CCode> compare;
    std::unique_ptr<CCode> strings;
    std::unique_ptr<CCode> fibLocals;
};

Programs& Load()
{
    static Programs* programs = [] {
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
        const auto arg0 = Var("argument0", vmcode::Argument);
        // fib(n): n < 2 ? n : fib(n - 1) + fib(n - 2); no locals (flag 4).
        Assembler fib(file);
        Assembler::Label recurse = fib.NewLabel();
        fib.Push(arg0).PushI(2).Set(1, VmType::I, VmType::V).Bf(recurse);
        fib.Push(arg0).Ret(VmType::V);
        fib.Bind(recurse);
        fib.Push(arg0).PushI(1).Sub(VmType::I, VmType::V).Call("fib", 1);
        fib.Push(arg0).PushI(2).Sub(VmType::I, VmType::V).Call("fib", 1);
        fib.Add(VmType::V, VmType::V).Ret(VmType::V);
        // The same function as the format writes it by default: every call
        // gets a locals struct (no flag), although fib never uses one.
        Assembler fibl(file);
        Assembler::Label recursel = fibl.NewLabel();
        fibl.Push(arg0).PushI(2).Set(1, VmType::I, VmType::V).Bf(recursel);
        fibl.Push(arg0).Ret(VmType::V);
        fibl.Bind(recursel);
        fibl.Push(arg0).PushI(1).Sub(VmType::I, VmType::V).Call("fibl", 1);
        fibl.Push(arg0).PushI(2).Sub(VmType::I, VmType::V).Call("fibl", 1);
        fibl.Add(VmType::V, VmType::V).Ret(VmType::V);
        // fib(27), in either form
        Assembler main(file);
        main.PushI(27).Conv(VmType::I, VmType::V).Call("fib", 1).Ret(VmType::V);
        Assembler mainl(file);
        mainl.PushI(27).Conv(VmType::I, VmType::V).Call("fibl", 1).Ret(VmType::V);
        // var s = 0; for (var i = 1; i <= 10000000; i++) s = s + i * 0.5; return s
        Assembler loop(file);
        const auto s = Var("s", vmcode::Local), i = Var("i", vmcode::Local);
        Assembler::Label top = loop.NewLabel();
        loop.PushI(0).Conv(VmType::I, VmType::V).Pop(s, VmType::V);
        loop.PushI(1).Conv(VmType::I, VmType::V).Pop(i, VmType::V);
        loop.Bind(top);
        loop.PushLocal(s).PushLocal(i).PushD(0.5).Mul(VmType::D, VmType::V).Add(VmType::V, VmType::V).Pop(s, VmType::V);
        loop.PushLocal(i).PushI(1).Add(VmType::I, VmType::V).Pop(i, VmType::V);
        loop.PushLocal(i).PushInt(10000000).Set(2, VmType::I, VmType::V).Bt(top);
        loop.PushLocal(s).Ret(VmType::V);
        // var n = 0; for (var i = 0; i < 10000000; i++) { var m = i % 7;
        //     if (m < 3 && i > 100) n = n + 2; else if (m == 5) n = n - 1; else n = n + m * 3; }
        // return n
        Assembler cmp(file);
        const auto n = Var("n", vmcode::Local), m = Var("m", vmcode::Local), k = Var("k", vmcode::Local);
        Assembler::Label head = cmp.NewLabel(), second = cmp.NewLabel(), third = cmp.NewLabel(), next = cmp.NewLabel();
        cmp.PushI(0).Conv(VmType::I, VmType::V).Pop(n, VmType::V);
        cmp.PushI(0).Conv(VmType::I, VmType::V).Pop(k, VmType::V);
        cmp.Bind(head);
        cmp.PushLocal(k).PushI(7).Mod(VmType::I, VmType::V).Pop(m, VmType::V);
        cmp.PushLocal(m).PushI(3).Set(1, VmType::I, VmType::V).Bf(second);
        cmp.PushLocal(k).PushI(100).Set(6, VmType::I, VmType::V).Bf(second);
        cmp.PushLocal(n).PushI(2).Add(VmType::I, VmType::V).Pop(n, VmType::V).B(next);
        cmp.Bind(second).PushLocal(m).PushI(5).Set(3, VmType::I, VmType::V).Bf(third);
        cmp.PushLocal(n).PushI(1).Sub(VmType::I, VmType::V).Pop(n, VmType::V).B(next);
        cmp.Bind(third).PushLocal(n).PushLocal(m).PushI(3).Mul(VmType::I, VmType::V).Add(VmType::V, VmType::V);
        cmp.Pop(n, VmType::V);
        cmp.Bind(next).PushLocal(k).PushI(1).Add(VmType::I, VmType::V).Pop(k, VmType::V);
        cmp.PushLocal(k).PushInt(10000000).Set(1, VmType::I, VmType::V).Bt(head);
        cmp.PushLocal(n).Ret(VmType::V);
        // var t = ""; for (var j = 1; j <= 200000; j++) t = t + string(j); return t
        Assembler str(file);
        const auto t = Var("t", vmcode::Local), j = Var("j", vmcode::Local);
        Assembler::Label step = str.NewLabel();
        str.PushS("").Conv(VmType::S, VmType::V).Pop(t, VmType::V);
        str.PushI(1).Conv(VmType::I, VmType::V).Pop(j, VmType::V);
        str.Bind(step);
        str.PushLocal(t).PushLocal(j).Call("string", 1).Add(VmType::V, VmType::V).Pop(t, VmType::V);
        str.PushLocal(j).PushI(1).Add(VmType::I, VmType::V).Pop(j, VmType::V);
        str.PushLocal(j).PushInt(200000).Set(2, VmType::I, VmType::V).Bt(step);
        str.PushLocal(t).Ret(VmType::V);

        datafile::BytecodeProgram program;
        program.maxLocals = 3;
        program.functions = {
            {"fib", &fib, 0, 1, 4}, {"main", &main}, {"loop", &loop, 2}, {"compare", &cmp, 3}, {"strings", &str, 2},
            {"fibl", &fibl, 0, 1, 0}, {"mainl", &mainl}};
        program.scripts = {datafile::ScriptRecord{"fib", 0, false}, datafile::ScriptRecord{"fibl", 5, false}};
        datafile::WriteBytecode(file, program);

        auto* p = new Programs;
        p->image = file.Build();
        const uint32_t size = static_cast<uint32_t>(p->image.size());
        if (!HeaderPass(p->image.data(), size) || !LoadGameChunks(p->image.data(), size) || !Script_Prepare()) {
            std::fprintf(stderr, "the benchmark's programs did not load\n");
            std::exit(1);
        }
        p->fib = std::make_unique<CCode>(1, 0);
        p->loop = std::make_unique<CCode>(2, 0);
        p->compare = std::make_unique<CCode>(3, 0);
        p->strings = std::make_unique<CCode>(4, 0);
        p->fibLocals = std::make_unique<CCode>(6, 0);
        return p;
    }();
    return *programs;
}

// The comparison loop of the "compare" program, in Lua.
const char* const kCompareLua =
    "local n=0; local t=os.clock(); for k=0,9999999 do local m=k%7; "
    "if m<3 and k>100 then n=n+2 elseif m==5 then n=n-1 else n=n+m*3 end end; print(n, os.clock()-t)";

// The anchor's figures: seconds for fib(27), the loop, the strings and the
// comparison loop, or negative.
struct AnchorTimes {
    double fib = -1;
    double loop = -1;
    double strings = -1;
    double compare = -1;
};

// Runs lua5.4 with the arguments and reads "value seconds" lines into fields.
void RunLua(const std::string& arguments, std::initializer_list<double*> fields)
{
    const std::string command = "lua5.4 " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    char line[256];
    for (double* field : fields) {
        if (std::fgets(line, sizeof line, pipe) == nullptr) break;
        double value = 0, seconds = 0;
        if (std::sscanf(line, "%lf %lf", &value, &seconds) == 2) *field = seconds;
    }
    while (std::fgets(line, sizeof line, pipe) != nullptr) {}
    pclose(pipe);
}

AnchorTimes RunAnchor()
{
    AnchorTimes times;
    const char* configured = std::getenv("KILN_ANCHOR_SCRIPT");
    const std::string script = configured != nullptr ? configured : "/work/shared/anchors/script.lua";
    RunLua("'" + script + "'", {&times.fib, &times.loop, &times.strings});
    RunLua(std::string("-e '") + kCompareLua + "'", {&times.compare});
    return times;
}

void Report(benchmark::State& state, double ours, double anchor)
{
    state.counters["ours_s"] = ours;
    if (anchor > 0) {
        state.counters["lua_s"] = anchor;
        state.counters["ratio"] = ours / anchor;
    }
}

// The comparison loop's result, computed natively.
double ExpectedCompare()
{
    int64_t n = 0;
    for (int64_t k = 0; k < 10000000; ++k) {
        const int64_t m = k % 7;
        if (m < 3 && k > 100)
            n += 2;
        else if (m == 5)
            n -= 1;
        else
            n += m * 3;
    }
    return static_cast<double>(n);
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
void Measure(benchmark::State& state, CCode* code, double expected, double AnchorTimes::*figure)
{
    double result = 0;
    const double ours = Best(state, [&] {
        RValue r = RValue_Undefined();
        VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
        result = r.Kind() == KIND_STRING ? r.str->length : r.val;
        RValue_Free(&r);
    });
    if (result != expected) state.SkipWithError("the program's result is wrong");
    double anchor = -1;
    for (int k = 0; k < 3; ++k) {
        const double t = RunAnchor().*figure;
        if (t > 0 && (anchor < 0 || t < anchor)) anchor = t;
    }
    Report(state, ours, anchor);
}

void BM_Fib27(benchmark::State& state) { Measure(state, Load().fib.get(), 196418, &AnchorTimes::fib); }
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Fib27Locals(benchmark::State& state) { Measure(state, Load().fibLocals.get(), 196418, &AnchorTimes::fib); }
BENCHMARK(BM_Fib27Locals)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Loop10M(benchmark::State& state) { Measure(state, Load().loop.get(), 25000002500000.0, &AnchorTimes::loop); }
BENCHMARK(BM_Loop10M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Compare10M(benchmark::State& state)
{
    Measure(state, Load().compare.get(), ExpectedCompare(), &AnchorTimes::compare);
}
BENCHMARK(BM_Compare10M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Strings200K(benchmark::State& state) { Measure(state, Load().strings.get(), 1088895, &AnchorTimes::strings); }
BENCHMARK(BM_Strings200K)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
