// Script values in hot loops: arithmetic on reals and int64s (which must never
// allocate), copying and freeing string values, and struct members by slot.
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RValueOps.h"
#include "core/VTObject.h"
#include "script/Variable.h"

#include <benchmark/benchmark.h>

namespace {

const bool g_init = [] {
    MemoryManager::Init();
    return true;
}();

int64_t HeapInUse()
{
    int64_t used = 0;
    int64_t poolFree = 0;
    MemoryManager::HeapUsage(&used, &poolFree);
    return used;
}

// sum += step in a loop; the heap must not move.
void AddLoop(benchmark::State& state, RValue sum, RValue step)
{
    int64_t before = HeapInUse();
    for (auto _ : state) {
        sum += step;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["heap_bytes_delta"] = static_cast<double>(HeapInUse() - before);
}

void BM_AddReals(benchmark::State& state) { AddLoop(state, RValue_Real(0), RValue_Real(0.5)); }
BENCHMARK(BM_AddReals);

void BM_AddInt64s(benchmark::State& state) { AddLoop(state, RValue_Int64(0), RValue_Int64(3)); }
BENCHMARK(BM_AddInt64s);

void BM_CompareReals(benchmark::State& state)
{
    RValue a = RValue_Real(0.1 + 0.2);
    RValue b = RValue_Real(0.3);
    for (auto _ : state)
        benchmark::DoNotOptimize(RValue_Compare(&a, &b, 0.00001, true));
}

// Copy of a string value (a reference taken) and its release.
void BM_CopyAndFreeString(benchmark::State& state)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "a string value of moderate length");
    for (auto _ : state) {
        RValue copy;
        RValue_CopyConstruct(&copy, &text);
        benchmark::DoNotOptimize(copy);
        RValue_Free(&copy);
    }
    RValue_Free(&text);
}
BENCHMARK(BM_CopyAndFreeString);

// A new string value (record and text allocated) and its release.
void BM_MakeAndFreeString(benchmark::State& state)
{
    for (auto _ : state) {
        RValue text = RValue_Undefined();
        RValue_SetString(&text, "a string value of moderate length");
        benchmark::DoNotOptimize(text);
        RValue_Free(&text);
    }
}
BENCHMARK(BM_MakeAndFreeString);

// Reading and writing struct members by slot id (the member map path every
// struct and instance uses).
void BM_StructMemberGetSetBySlot(benchmark::State& state)
{
    VTObjectBase* s = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    const char* names[] = {"bench_x", "bench_y", "bench_speed", "bench_dir", "bench_hp", "bench_id"};
    int ids[6];
    for (int i = 0; i < 6; ++i) {
        ids[i] = Variable_FindOrAddName(names[i]);
        s->AddReal(names[i], i, 0);
    }
    int64_t before = HeapInUse();
    int i = 0;
    for (auto _ : state) {
        RValue* x = s->GetMemberSlot(ids[i]);
        RValue* y = s->GetMemberSlot(ids[(i + 1) % 6]);
        x->val = y->val + 1;
        benchmark::DoNotOptimize(x);
        i = (i + 1) % 6;
    }
    state.counters["heap_bytes_delta"] = static_cast<double>(HeapInUse() - before);
    s->FreeObject(false);
}
BENCHMARK(BM_StructMemberGetSetBySlot);

}  // namespace

BENCHMARK(BM_CompareReals);
