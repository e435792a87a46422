// MemoryManager::Alloc/Free of small blocks against malloc/free.
#include "core/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Initializes the memory manager during static initialization, before any benchmark calls Alloc.
const bool g_init = [] {
    MemoryManager::Init();
    return true;
}();

// One block taken and given back at once, for each size.
void BM_MemoryManager_AllocFree(benchmark::State& state)
{
    // The block size comes from the Arg values registered below: 8, 32, 128 or 512 bytes.
    uint64_t size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        // Passing the source file and line tags the allocation with where it was made.
        void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        benchmark::DoNotOptimize(p);
        MemoryManager::Free(p);
    }
}

void BM_Malloc_AllocFree(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// 4096 blocks of mixed small sizes held, then released in a shuffled order.
std::vector<uint32_t> MixedSizes()
{
    std::vector<uint32_t> sizes(4096);
    // A fixed seed gives the same size sequence on every run.
    uint32_t x = 12345;
    for (uint32_t& s : sizes) {
        x = x * 1103515245u + 12345u;
        // (x >> 16) % 512 lies in 0..511, so each size is 1 to 512 bytes and never zero.
        s = 1 + (x >> 16) % 512;
    }
    return sizes;
}

std::vector<uint32_t> FreeOrder()
{
    std::vector<uint32_t> order(4096);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = (i * 2654435761u) % 4096u;  // a permutation: 2654435761 is odd
    return order;
}

void BM_MemoryManager_Batch(benchmark::State& state)
{
    // Static, so both batch benchmarks use the same sizes and free order and are computed only
    // once.
    static const std::vector<uint32_t> sizes = MixedSizes();
    static const std::vector<uint32_t> order = FreeOrder();
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            blocks[i] = MemoryManager::Alloc(sizes[i], __FILE__, __LINE__, false);
        // Freeing in permuted order rather than allocation order keeps the released blocks
        // scattered.
        for (uint32_t i : order)
            MemoryManager::Free(blocks[i]);
    }
    // Each item is one allocation and its matching free, 4096 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}

void BM_Malloc_Batch(benchmark::State& state)
{
    static const std::vector<uint32_t> sizes = MixedSizes();
    static const std::vector<uint32_t> order = FreeOrder();
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            blocks[i] = std::malloc(sizes[i]);
        for (uint32_t i : order)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}

}  // namespace

// The same four sizes are registered for both allocators so the results line up side by side.
BENCHMARK(BM_MemoryManager_AllocFree)->Arg(8)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_Malloc_AllocFree)->Arg(8)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_MemoryManager_Batch);
BENCHMARK(BM_Malloc_Batch);
