// HashMap against std::unordered_map: insert and find of 1M integer keys and
// 100k string keys.
#include "core/HashMap.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Runs during static initialization, before main and so before any benchmark, giving every HashMap
// below an initialized memory manager; the const bool exists only to force the lambda to run once.
const bool g_init = [] {
    MemoryManager::Init();
    return true;
}();

const std::vector<int32_t>& IntKeys()
{
    // Built once on first call and shared by all four integer benchmarks; the fixed seed 42 gives
    // the same key sequence on every run, so results can be compared across runs.
    static const std::vector<int32_t> keys = [] {
        std::mt19937 rng(42);
        std::vector<int32_t> k(1000000);
        for (int32_t& v : k)
            v = static_cast<int32_t>(rng());
        return k;
    }();
    return keys;
}

const std::vector<std::string>& StringKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        k.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            k.push_back("variable_name_" + std::to_string(i * 2654435761u));
        return k;
    }();
    return keys;
}

struct StdStringHash {
    size_t operator()(const char* s) const { return Hash_String(s); }
};
// Without this, std::unordered_map would compare const char* keys by pointer address rather than
// by text.
struct StdStringEqual {
    bool operator()(const char* a, const char* b) const { return Hash_StringEqual(a, b); }
};

void BM_HashMap_IntInsert(benchmark::State& state)
{
    const auto& keys = IntKeys();
    for (auto _ : state) {
        // Built inside the timed loop, so each iteration starts from an empty map and also times
        // the growth from 8 and the map's destruction.
        HashMap<int32_t, int64_t> map(8);
        for (int32_t k : keys)
            map.Insert(k, k);
        benchmark::DoNotOptimize(map.Count());
    }
    // Counting one item per key makes the report show inserts per second, the same unit for both
    // maps.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_StdMap_IntInsert(benchmark::State& state)
{
    const auto& keys = IntKeys();
    for (auto _ : state) {
        std::unordered_map<int32_t, int64_t> map;
        for (int32_t k : keys)
            map[k] = k;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_HashMap_IntFind(benchmark::State& state)
{
    const auto& keys = IntKeys();
    // Filled before the timed loop, so only the lookups are measured.
    HashMap<int32_t, int64_t> map(8);
    for (int32_t k : keys)
        map.Insert(k, k);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : keys)
            sum += map.Find(k)->value;
        // Passing the sum keeps the compiler from dropping the lookups as unused.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_StdMap_IntFind(benchmark::State& state)
{
    const auto& keys = IntKeys();
    std::unordered_map<int32_t, int64_t> map;
    for (int32_t k : keys)
        map[k] = k;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : keys)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_HashMap_StringInsert(benchmark::State& state)
{
    const auto& keys = StringKeys();
    for (auto _ : state) {
        HashMap<const char*, int32_t, StringHashTraits> map(128);
        int32_t i = 0;
        // c_str() stays valid because the static key vector is never changed for the life of the
        // process.
        for (const std::string& k : keys)
            map.Insert(k.c_str(), i++);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

// The same key type (a C string, not copied) and hash for a like-for-like comparison.
void BM_StdMap_StringInsert(benchmark::State& state)
{
    const auto& keys = StringKeys();
    for (auto _ : state) {
        // The 128 asks the standard map for at least that many buckets, matching the HashMap's
        // starting argument.
        std::unordered_map<const char*, int32_t, StdStringHash, StdStringEqual> map(128);
        int32_t i = 0;
        for (const std::string& k : keys)
            map[k.c_str()] = i++;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_HashMap_StringFind(benchmark::State& state)
{
    const auto& keys = StringKeys();
    HashMap<const char*, int32_t, StringHashTraits> map(128);
    int32_t i = 0;
    for (const std::string& k : keys)
        map.Insert(k.c_str(), i++);
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& k : keys)
            sum += map.Find(k.c_str())->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_StdMap_StringFind(benchmark::State& state)
{
    const auto& keys = StringKeys();
    std::unordered_map<const char*, int32_t, StdStringHash, StdStringEqual> map(128);
    int32_t i = 0;
    for (const std::string& k : keys)
        map[k.c_str()] = i++;
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& k : keys)
            sum += map.find(k.c_str())->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

// std::string keys, the way most code would use the standard map.
void BM_StdMap_StdStringFind(benchmark::State& state)
{
    const auto& keys = StringKeys();
    // Each key is copied into the map, and find hashes the whole string with std::hash on every
    // lookup.
    std::unordered_map<std::string, int32_t> map;
    int32_t i = 0;
    for (const std::string& k : keys)
        map[k] = i++;
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& k : keys)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

}  // namespace

// Millisecond units suit these runs, since one iteration handles the whole key set.
BENCHMARK(BM_HashMap_IntInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap_IntInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMap_IntFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap_IntFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMap_StringInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap_StringInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMap_StringFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap_StringFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap_StdStringFind)->Unit(benchmark::kMillisecond);
