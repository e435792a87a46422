// Script maps and lists against the standard containers with the same
// values: 1M map keys set then read, 1M list values added then read, and
// 1M list values added then cleared.
//
// The script map never rehashes (its iteration order depends on the bucket
// count), so a default map of 256 buckets holds long chains at this size
// and looks its keys up through an index beside them. The 256-bucket case
// at 1M keys runs once, and a map made with 2^20 buckets is the
// like-for-like comparison.
#include "core/MemoryManager.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "host/HostMemory.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace {

// The containers take their nodes and storage from the manager's pools, as
// in the running game, and the C heap keeps freed memory as the runner's
// start-up has it do. Every case here frees large blocks and takes them again
// each iteration; left to itself, the C library moves its mapping threshold up
// to the largest mapped block freed so far and trims the heap's top past
// twice that, so whether a case's storage stayed resident or was faulted in
// afresh every iteration (15-35 us a page on a loaded machine, dozens of times
// the containers' own work) depended on which case had run before it. With the
// runner's setting, every side, the standard containers' as much as the
// script ones', takes its storage from memory the process already holds after
// its first iteration: the figures compare the containers' work.
const bool g_init = [] {
    HostMemory_KeepFreedMemory();
    MemoryManager::Init();
    return true;
}();

constexpr int kCount = 1 << 20;

void MapSetGet(benchmark::State& state, int32_t buckets, int count)
{
    for (auto _ : state) {
        CDS_Map map(buckets);
        for (int i = 0; i < count; ++i) {
            RValue k = RValue_Real(i), v = RValue_Real(i * 0.5);
            map.Set(&k, &v, nullptr);
        }
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            RValue k = RValue_Real(i);
            sum += map.Find(&k)->value.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count * 2);
}

void BM_DsMap_SetGet_256Buckets(benchmark::State& state)
{
    MapSetGet(state, DS_MAP_DEFAULT_BUCKETS, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_DsMap_SetGet_256Buckets)->Arg(1 << 16)->Arg(kCount)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DsMap_SetGet_1MBuckets(benchmark::State& state) { MapSetGet(state, DS_MAP_MAX_BUCKETS, kCount); }
BENCHMARK(BM_DsMap_SetGet_1MBuckets)->Unit(benchmark::kMillisecond);

void BM_StdUnorderedMap_SetGet(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<double, double> map;
        for (int i = 0; i < kCount; ++i)
            map[double(i)] = i * 0.5;
        double sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += map.find(double(i))->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_StdUnorderedMap_SetGet)->Unit(benchmark::kMillisecond);

void BM_DsList_AddGet(benchmark::State& state)
{
    for (auto _ : state) {
        CDS_List list;
        for (int i = 0; i < kCount; ++i) {
            RValue v = RValue_Real(i * 0.5);
            list.Add(&v);
        }
        double sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += list.GetItem(i)->val;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_DsList_AddGet)->Unit(benchmark::kMillisecond);

void BM_StdVector_AddGet(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> list;
        for (int i = 0; i < kCount; ++i)
            list.push_back(i * 0.5);
        double sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += list[static_cast<size_t>(i)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_StdVector_AddGet)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The same with elements of a script value's size (a number and its kind
// word): the bytes any container of script values moves, with nothing else
// of a script list's work.
struct SixteenBytes {
    double number;
    uint64_t kindWord;
};

void BM_StdVector16_AddGet(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<SixteenBytes> list;
        for (int i = 0; i < kCount; ++i)
            list.push_back({i * 0.5, 0});
        double sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += list[static_cast<size_t>(i)].number;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_StdVector16_AddGet)->Unit(benchmark::kMillisecond);

// One container filled and emptied over and over, its storage kept (a list
// a game rebuilds every step): the adds and the clear, no growth.
void BM_DsList_AddClear(benchmark::State& state)
{
    CDS_List list;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            RValue v = RValue_Real(i * 0.5);
            list.Add(&v);
        }
        benchmark::DoNotOptimize(list.GetItem(kCount - 1)->val);
        list.Clear();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DsList_AddClear)->Unit(benchmark::kMillisecond);

void BM_StdVector_AddClear(benchmark::State& state)
{
    std::vector<double> list;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            list.push_back(i * 0.5);
        benchmark::DoNotOptimize(list[size_t(kCount) - 1]);
        list.clear();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdVector_AddClear)->Unit(benchmark::kMillisecond);

void BM_StdVector16_AddClear(benchmark::State& state)
{
    std::vector<SixteenBytes> list;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            list.push_back({i * 0.5, 0});
        benchmark::DoNotOptimize(list[size_t(kCount) - 1].number);
        list.clear();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdVector16_AddClear)->Unit(benchmark::kMillisecond);

// Reads alone, without the adds and the list's growth.
void BM_DsList_Get(benchmark::State& state)
{
    CDS_List list;
    for (int i = 0; i < kCount; ++i) {
        RValue v = RValue_Real(i * 0.5);
        list.Add(&v);
    }
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += list.GetItem(i)->val;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DsList_Get)->Unit(benchmark::kMillisecond);

void BM_StdVector_Get(benchmark::State& state)
{
    std::vector<double> list;
    for (int i = 0; i < kCount; ++i)
        list.push_back(i * 0.5);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += list[static_cast<size_t>(i)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdVector_Get)->Unit(benchmark::kMillisecond);

}  // namespace
