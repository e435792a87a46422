// The interpreter benchmarks' programs and their anchor, shared by bench_VM
// (code objects run in process) and bench_VMRunner (the same programs in a
// game data file run by the runner): fib(27) recursive, with and without a
// locals struct per call; a 10M-iteration float loop (s = s + i * 0.5); a
// 10M-iteration loop of arithmetic with comparisons; a 200,000-step
// string-building loop (s = s + string(i)). The loops name locals, so they
// only have the locals form.
//
// The anchor is the anchor script under lua5.4 (KILN_ANCHOR_SCRIPT, by
// default /work/shared/anchors/script.lua); it has no loop of comparisons,
// whose row runs the same loop written in Lua (kCompareLua). Both sides are
// timed in CPU time, alternately, one sample of each at a time.
#pragma once
#include "datafile/Assembler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vmbench {

using datafile::Assembler;
using datafile::Var;
using datafile::VmType;
namespace vmcode = datafile::vmcode;

// One program: the script that runs it (no arguments) and its result (a
// number, or a text's length).
struct Program {
    const char* script;
    double expected;
};

// The comparison loop's result, computed natively.
inline double ExpectedCompare()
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

inline const Program kFib{"bench_fib27", 196418};
inline const Program kFibLocals{"bench_fib27_locals", 196418};
inline const Program kLoop{"bench_loop", 25000002500000.0};
inline const Program kCompare{"bench_compare", 0};  // ExpectedCompare()
inline const Program kStrings{"bench_strings", 1088895};

// The programs' code, written into a file's program from code index `first`
// on; every program is a script of its own name.
class Programs {
public:
    void Write(datafile::DataFile& file, datafile::BytecodeProgram& program, int32_t first)
    {
        const auto arg0 = Var("argument0", vmcode::Argument);
        // fib(n): n < 2 ? n : fib(n - 1) + fib(n - 2); once without locals
        // (flag 4), once as the format writes it by default (a locals struct
        // for every call, which fib never uses).
        auto fib = [&](const char* name) -> Assembler& {
            Assembler& a = New(file);
            Assembler::Label recurse = a.NewLabel();
            a.Push(arg0).PushI(2).Set(1, VmType::I, VmType::V).Bf(recurse);
            a.Push(arg0).Ret(VmType::V);
            a.Bind(recurse);
            a.Push(arg0).PushI(1).Sub(VmType::I, VmType::V).Call(name, 1);
            a.Push(arg0).PushI(2).Sub(VmType::I, VmType::V).Call(name, 1);
            a.Add(VmType::V, VmType::V).Ret(VmType::V);
            return a;
        };
        Assembler& fibNoLocals = fib("fib");
        Assembler& fibLocals = fib("fibl");
        Assembler& main = New(file);
        main.PushI(27).Conv(VmType::I, VmType::V).Call("fib", 1).Ret(VmType::V);
        Assembler& mainLocals = New(file);
        mainLocals.PushI(27).Conv(VmType::I, VmType::V).Call("fibl", 1).Ret(VmType::V);
        // var s = 0; for (var i = 1; i <= 10000000; i++) s = s + i * 0.5; return s
        Assembler& loop = New(file);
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
        Assembler& cmp = New(file);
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
        Assembler& str = New(file);
        const auto t = Var("t", vmcode::Local), j = Var("j", vmcode::Local);
        Assembler::Label step = str.NewLabel();
        str.PushS("").Conv(VmType::S, VmType::V).Pop(t, VmType::V);
        str.PushI(1).Conv(VmType::I, VmType::V).Pop(j, VmType::V);
        str.Bind(step);
        str.PushLocal(t).PushLocal(j).Call("string", 1).Add(VmType::V, VmType::V).Pop(t, VmType::V);
        str.PushLocal(j).PushI(1).Add(VmType::I, VmType::V).Pop(j, VmType::V);
        str.PushLocal(j).PushInt(200000).Set(2, VmType::I, VmType::V).Bt(step);
        str.PushLocal(t).Ret(VmType::V);

        if (program.maxLocals < 3) program.maxLocals = 3;
        const struct {
            const char* name;
            const Assembler* code;
            uint16_t locals, arguments;
            uint8_t flags;
        } functions[] = {
            {"fib", &fibNoLocals, 0, 1, 4},   {"fibl", &fibLocals, 0, 1, 0},
            {kFib.script, &main, 0, 0, 0},    {kFibLocals.script, &mainLocals, 0, 0, 0},
            {kLoop.script, &loop, 2, 0, 0},   {kCompare.script, &cmp, 3, 0, 0},
            {kStrings.script, &str, 2, 0, 0},
        };
        int32_t index = first;
        for (const auto& f : functions) {
            program.functions.push_back({f.name, f.code, f.locals, f.arguments, f.flags});
            program.scripts.push_back(datafile::ScriptRecord{f.name, index++, false});
        }
    }

private:
    Assembler& New(datafile::DataFile& file)
    {
        m_code.push_back(std::make_unique<Assembler>(file));
        return *m_code.back();
    }
    std::vector<std::unique_ptr<Assembler>> m_code;
};

// The comparison loop of the "compare" program, in Lua.
inline const char* const kCompareLua =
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

// Runs lua5.4 with the arguments and reads "value seconds" lines into fields
// (the seconds are os.clock()'s: the process's CPU time).
inline void RunLua(const std::string& arguments, std::initializer_list<double*> fields)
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

// One run of the anchor for the figure: the anchor script, or the comparison
// loop alone for its figure.
inline double AnchorOnce(double AnchorTimes::*figure)
{
    AnchorTimes times;
    if (figure == &AnchorTimes::compare) {
        RunLua(std::string("-e '") + kCompareLua + "'", {&times.compare});
    } else {
        const char* configured = std::getenv("KILN_ANCHOR_SCRIPT");
        const std::string script = configured != nullptr ? configured : "/work/shared/anchors/script.lua";
        RunLua("'" + script + "'", {&times.fib, &times.loop, &times.strings});
    }
    return times.*figure;
}

// The CPU time of the calling thread in seconds: the programs run on it, and
// the machine's other work does not count, as it does in wall time (nor the
// runner's other threads, which the graphics driver keeps busy at start-up).
// The anchor's os.clock() reads its process's CPU time; it has one thread.
inline double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The samples a benchmark takes: KILN_VM_SAMPLES when set (at least 5),
// else `fallback`. A loaded machine needs more of them for a steady median.
inline benchmark::IterationCount Samples(benchmark::IterationCount fallback)
{
    const char* configured = std::getenv("KILN_VM_SAMPLES");
    const long n = configured != nullptr ? std::strtol(configured, nullptr, 10) : 0;
    return n >= 5 ? n : fallback;
}

// Samples of ours and the anchor's, taken alternately (one of ours, then one
// of the anchor's), reported as min/median/max of each and of the ratio of
// each pair.
class SideBySide {
public:
    void Add(double ours, double anchor)
    {
        m_ours.push_back(ours);
        m_anchor.push_back(anchor);
        if (anchor > 0) m_ratio.push_back(ours / anchor);
    }
    void Report(benchmark::State& state) const
    {
        Counters(state, "ours_s", m_ours);
        Counters(state, "lua_s", m_anchor);
        Counters(state, "ratio", m_ratio);
    }

private:
    static void Counters(benchmark::State& state, const std::string& name, std::vector<double> samples)
    {
        if (samples.empty()) return;
        std::sort(samples.begin(), samples.end());
        const size_t n = samples.size();
        const double median = n % 2 != 0 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
        state.counters[name + "_min"] = samples.front();
        state.counters[name + "_med"] = median;
        state.counters[name + "_max"] = samples.back();
    }
    std::vector<double> m_ours, m_anchor, m_ratio;
};

}  // namespace vmbench
