// Loading a generated 100 MB game data file (read, header pass, chunk walk)
// against only reading the same file into memory.
#include "core/MemoryManager.h"
#include "datafile/ChunkWriters.h"
#include "runner/GameFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// 24 texture pages of 4 MB, 200,000 strings, 100,000 page entries, a
// language table of 20,000 entries: about 100 MB in all.
const std::string& GameFilePath()
{
    // The file is generated once on first use. Its name carries the process id, and it is removed
    // at exit.
    static const std::string path = [] {
        using namespace datafile;
        DataFile df;
        Header h;
        h.roomOrder = {0, 1, 2};
        WriteHeader(df, h);
        Options o;
        for (int i = 0; i < 1000; ++i)
            o.constants.emplace_back("Constant" + std::to_string(i), std::to_string(i));
        WriteOptions(df, o);
        LanguageTable lang;
        Language english{"English", "GB", {}};
        for (int i = 0; i < 20000; ++i) {
            lang.entries.push_back("entry" + std::to_string(i));
            english.strings.push_back("text of entry " + std::to_string(i));
        }
        lang.languages.push_back(english);
        WriteLanguages(df, lang);
        // These 160,000 strings plus the 20,000 language entries and 20,000 English texts make the
        // 200,000 strings.
        for (int i = 0; i < 160000; ++i)
            df.StringIndex("string number " + std::to_string(i));
        WriteTexturePageEntries(df, std::vector<TexturePageEntry>(100000));
        std::vector<Texture> pages;
        // Each page is 1024 × 1024 × 4 = 4,194,304 bytes, filled with its own index, so the 24
        // pages give about 96 MB, most of the file.
        for (int i = 0; i < 24; ++i)
            pages.push_back(
                {0, 0, RawPage(1024, 1024, std::vector<uint8_t>(1024 * 1024 * 4, static_cast<uint8_t>(i)))});
        WriteTextures(df, pages);
        std::vector<uint8_t> image = df.Build();
        std::string file = "/tmp/kiln-bench-" + std::to_string(getpid()) + ".win";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        // The lambda captures nothing. GameFilePath returns the already-built static path by then.
        std::atexit([] { std::remove(GameFilePath().c_str()); });
        return file;
    }();
    return path;
}

void BM_ReadFileIntoMemory(benchmark::State& state)
{
    const std::string& path = GameFilePath();
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        // The size is found by seeking to the end and reading ftell, then rewinding.
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        void* data = MemoryManager::Alloc(static_cast<uint64_t>(size), __FILE__, __LINE__, false);
        size_t got = std::fread(data, 1, static_cast<size_t>(size), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
        MemoryManager::Free(data);
        // Bytes are accumulated per iteration, so the reported rate is bytes per second over the
        // whole run.
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);

void BM_LoadGameFile(benchmark::State& state)
{
    const std::string& path = GameFilePath();
    for (auto _ : state) {
        // Each stage runs only if the previous one succeeded. The header pass and chunk walk read
        // the image GameFile_ReadFile left in g_GameImageState.
        bool ok = GameFile_ReadFile(path.c_str()) && HeaderPass(g_GameImageState.image, g_GameImageState.size) &&
            LoadGameChunks(g_GameImageState.image, g_GameImageState.size);
        if (!ok) state.SkipWithError("the generated file did not load");
        state.SetBytesProcessed(state.bytes_processed() + g_GameImageState.size);
        // The data is unloaded every iteration, so each load starts from an empty state.
        UnloadGameData();
    }
}
BENCHMARK(BM_LoadGameFile)->Unit(benchmark::kMillisecond);

}  // namespace
