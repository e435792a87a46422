// Shortest paths on a motion-planning grid against a plain breadth-first
// search: 1,000 searches between the same pairs of free cells of one
// 256 x 256 grid with 30% of its cells forbidden. The grid's search writes
// its result into a path asset and clears its marks afterwards; the plain
// search keeps a distance array of its own and traces back into a vector.
// Both run in the same binary, so the ratio holds for the build measured.
#include "core/MemoryManager.h"
#include "world/MotionGrid.h"
#include "world/Path.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

const bool g_init = [] {
    MemoryManager::Init();
    return true;
}();

constexpr int32_t kSide = 256;
constexpr int32_t kCell = 4;
constexpr int32_t kSearches = 1000;

struct Scene {
    std::vector<uint8_t> blocked;  // column-major, as the grid's cells
    std::vector<std::pair<int32_t, int32_t>> pairs;
};

const Scene& TheScene()
{
    static const Scene scene = [] {
        Scene s;
        s.blocked.resize(size_t(kSide) * kSide);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return static_cast<uint32_t>(x >> 11);
        };
        for (uint8_t& cell : s.blocked)
            cell = next() % 100 < 30 ? 1 : 0;
        while (static_cast<int32_t>(s.pairs.size()) < kSearches) {
            const int32_t a = static_cast<int32_t>(next() % s.blocked.size());
            const int32_t b = static_cast<int32_t>(next() % s.blocked.size());
            if (!s.blocked[size_t(a)] && !s.blocked[size_t(b)]) s.pairs.emplace_back(a, b);
        }
        return s;
    }();
    return scene;
}

int32_t Centre(int32_t cellCoordinate) { return cellCoordinate * kCell + kCell / 2; }

void BM_MotionGrid_Path(benchmark::State& state)
{
    const Scene& scene = TheScene();
    const int32_t id = MPGrid_Create(0, 0, kSide, kSide, kCell, kCell);
    CGrid* grid = MPGrid_Get(id);
    for (size_t i = 0; i < scene.blocked.size(); ++i)
        grid->cells[i] = scene.blocked[i] ? -1 : 0;
    const int32_t pathId = Path_Add();
    CPath* path = Path_Get(pathId);
    const bool diagonal = state.range(0) != 0;
    int64_t found = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : scene.pairs)
            found += grid->FindPath(path, Centre(from / kSide), Centre(from % kSide), Centre(to / kSide),
                                    Centre(to % kSide), diagonal);
        benchmark::DoNotOptimize(path->length);
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSearches);
    Path_Delete(pathId);
    MPGrid_FreeAll();
}
BENCHMARK(BM_MotionGrid_Path)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Four-way breadth-first search from one cell to another, then the way back
// as cell centres.
bool PlainSearch(const std::vector<uint8_t>& blocked, std::vector<int32_t>& distance, std::vector<int32_t>& queue,
                 int32_t from, int32_t to, std::vector<std::pair<int32_t, int32_t>>& way)
{
    std::fill(distance.begin(), distance.end(), -1);
    queue.clear();
    distance[size_t(from)] = 0;
    queue.push_back(from);
    bool found = false;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t at = queue[head];
        if (at == to) {
            found = true;
            break;
        }
        const int32_t h = at / kSide, v = at % kSide;
        const int32_t next[4] = {h > 0 ? at - kSide : -1, h < kSide - 1 ? at + kSide : -1, v > 0 ? at - 1 : -1,
                                 v < kSide - 1 ? at + 1 : -1};
        for (int32_t n : next) {
            if (n < 0 || blocked[size_t(n)] || distance[size_t(n)] >= 0) continue;
            distance[size_t(n)] = distance[size_t(at)] + 1;
            queue.push_back(n);
        }
    }
    way.clear();
    if (!found) return false;
    for (int32_t at = to; at != from;) {
        way.emplace_back(Centre(at / kSide), Centre(at % kSide));
        const int32_t h = at / kSide, v = at % kSide;
        const int32_t want = distance[size_t(at)] - 1;
        if (h > 0 && distance[size_t(at - kSide)] == want)
            at -= kSide;
        else if (h < kSide - 1 && distance[size_t(at + kSide)] == want)
            at += kSide;
        else if (v > 0 && distance[size_t(at - 1)] == want)
            at -= 1;
        else
            at += 1;
    }
    return true;
}

void BM_MotionGrid_PlainBreadthFirst(benchmark::State& state)
{
    const Scene& scene = TheScene();
    std::vector<int32_t> distance(scene.blocked.size());
    std::vector<int32_t> queue;
    queue.reserve(scene.blocked.size());
    std::vector<std::pair<int32_t, int32_t>> way;
    int64_t found = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : scene.pairs)
            found += PlainSearch(scene.blocked, distance, queue, from, to, way);
        benchmark::DoNotOptimize(way.data());
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSearches);
}
BENCHMARK(BM_MotionGrid_PlainBreadthFirst)->Unit(benchmark::kMillisecond);

}  // namespace
