// Destroying grids against a plain free of the same cells: a grid of plain
// numbers (4M cells) gives its block back without visiting its cells; a grid
// that load_csv made from a table text holds a string in every cell, each of
// which is released (1M cells); and the plain free of a block of as many
// cells, every page of it written first, as a grid's are.
#include "core/MemoryManager.h"
#include "data/Csv.h"
#include "data/DsGrid.h"
#include "data/DsPool.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

const bool g_init = [] {
    MemoryManager::Init();
    return true;
}();

constexpr int32_t kSide = 2048;      // the grid of numbers: 4M cells
constexpr int32_t kCsvSide = 1024;   // the table text: 1M cells

void BM_DsGrid_DestroyNumbers(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* grid = new CDS_Grid(kSide, kSide);
        for (int64_t i = 0; i < int64_t(kSide) * kSide; ++i) {
            RValue v = RValue_Real(double(i & 1023));
            grid->StoreCell(grid->CellByIndex(i), &v);
        }
        state.ResumeTiming();
        delete grid;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_DsGrid_DestroyNumbers)->Unit(benchmark::kMillisecond);

void BM_DsGrid_DestroyCsvTable(benchmark::State& state)
{
    std::string text;
    for (int32_t y = 0; y < kCsvSide; ++y) {
        for (int32_t x = 0; x < kCsvSide; ++x) {
            if (x > 0) text += ',';
            text += std::to_string((x + y) & 1023);
        }
        text += '\n';
    }
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t id = CSV_ParseToGrid(text.data(), text.size());
        CDS_Grid* grid = g_DsPoolState.grids.Get(id);
        if (grid == nullptr) {
            state.SkipWithError("the table was refused");
            break;
        }
        state.ResumeTiming();
        DS_DestroyAll();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCsvSide) * kCsvSide);
}
BENCHMARK(BM_DsGrid_DestroyCsvTable)->Unit(benchmark::kMillisecond);

void PlainFree(benchmark::State& state, int64_t cells)
{
    const uint64_t bytes = uint64_t(cells) * sizeof(RValue);
    for (auto _ : state) {
        state.PauseTiming();
        void* block = MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
        std::memset(block, 1, bytes);
        benchmark::DoNotOptimize(block);
        state.ResumeTiming();
        MemoryManager::Free(block);
    }
    state.SetItemsProcessed(state.iterations() * cells);
}

void BM_PlainFree_SameCellsAsNumbers(benchmark::State& state) { PlainFree(state, int64_t(kSide) * kSide); }
BENCHMARK(BM_PlainFree_SameCellsAsNumbers)->Unit(benchmark::kMillisecond);

void BM_PlainFree_SameCellsAsCsvTable(benchmark::State& state) { PlainFree(state, int64_t(kCsvSide) * kCsvSide); }
BENCHMARK(BM_PlainFree_SameCellsAsCsvTable)->Unit(benchmark::kMillisecond);

}  // namespace
