// What the game-model benchmarks start from: the runtime's allocator, clock
// and collector globals, object types loaded from a data file the benchmark
// writes, and a builtin called through the path game code takes.
#pragma once
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "datafile/ChunkWriters.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "script/Function.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace benchgame {

// The allocator, the clock and the collector's globals, as a run starts them.
inline void InitRuntime()
{
    MemoryManager::Init();
    Timing_Init();
    GC_CreateGlobals(0);
}

// Loads the object types (index order) through the data file's own reader;
// false when the header or the chunk is refused.
inline bool LoadObjectTypes(const std::vector<std::optional<datafile::ObjectType>>& types)
{
    // The loaded types point into the image, so it lives as long as the process.
    static std::deque<std::vector<uint8_t>> s_images;
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    datafile::WriteObjects(df, types);
    std::vector<uint8_t>& image = s_images.emplace_back(df.Build());
    GameFile_RegisterChunkReaderOf("OBJT");
    const auto size = static_cast<uint32_t>(image.size());
    return HeaderPass(image.data(), size) && LoadGameChunks(image.data(), size);
}

inline datafile::ObjectType NamedType(const char* name)
{
    datafile::ObjectType type;
    type.name = name;
    return type;
}

// Calls the builtin `calls` times an iteration with real arguments, summing
// the results so that nothing is optimised away.
inline void CallBuiltin(benchmark::State& state, const char* name, const std::vector<double>& values, int64_t calls)
{
    int index = -1;
    Function_Find(name, &index);
    if (index < 0) {
        state.SkipWithError("not registered");
        return;
    }
    std::vector<RValue> args;
    std::vector<RValue*> pointers;
    for (double v : values)
        args.push_back(RValue_Real(v));
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        double sum = 0.0;
        for (int64_t i = 0; i < calls; ++i) {
            Function_CallByIndex(nullptr, nullptr, result, int(args.size()), index, pointers.data());
            sum += result.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

}  // namespace benchgame
