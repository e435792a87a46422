// Decoding one 2048 x 2048 texture page in each encoding the game data may
// carry, side by side in one run. Reports MB/s of decoded pixels (16 MiB a
// page); the goal is "fioq" at least as fast as PNG. "RAW" is the copy of the
// texels alone, for scale.
#include "datafile/ChunkWriters.h"
#include "datafile/PageEncoders.h"
#include "image/ImageDecode.h"
#include "image/TexturePage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSide = 2048;

// A page laid out like an atlas: shaded, outlined round sprites and a few
// noisy tiles (photographic art) on transparent space.
const std::vector<uint8_t>& PagePixels()
{
    static const std::vector<uint8_t> rgba = [] {
        std::vector<uint8_t> px(size_t(kSide) * kSide * 4, 0);
        uint32_t seed = 7;
        for (int32_t tile = 0; tile < (kSide / 128) * (kSide / 128); ++tile) {
            const int32_t tx = (tile % (kSide / 128)) * 128, ty = (tile / (kSide / 128)) * 128;
            const bool noisy = tile % 7 == 3;
            const uint8_t hue[3] = {uint8_t(tile * 40), uint8_t(tile * 90), uint8_t(tile * 150)};
            for (int32_t y = 0; y < 120; ++y)
                for (int32_t x = 0; x < 120; ++x) {
                    uint8_t* p = &px[(size_t(ty + y) * kSide + tx + x) * 4];
                    seed = seed * 1664525u + 1013904223u;
                    if (noisy) {
                        p[0] = uint8_t(x * 2 + (seed >> 28));
                        p[1] = uint8_t(y * 2 + (seed >> 24 & 15));
                        p[2] = uint8_t(seed >> 16);
                        p[3] = 255;
                        continue;
                    }
                    const double d = std::hypot(x - 60.0, y - 60.0);
                    if (d > 56) continue;
                    const double shade = 1.0 - d / 80.0;
                    for (int c = 0; c < 3; ++c)
                        p[c] = d > 52 ? 20 : uint8_t(hue[c] * shade);
                    p[3] = d > 55 ? 128 : 255;
                }
        }
        return px;
    }();
    return rgba;
}

void Report(benchmark::State& state, size_t encodedBytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    state.counters["encoded_KiB"] = double(encodedBytes) / 1024.0;
}

void BM_DecodePage_RAW(benchmark::State& state)
{
    const std::vector<uint8_t> page = datafile::RawPage(kSide, kSide, PagePixels());
    std::vector<uint8_t> texels(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        std::memcpy(texels.data(), page.data() + 16, texels.size());
        benchmark::DoNotOptimize(texels.data());
    }
    Report(state, page.size());
}

void BM_DecodePage_PNG(benchmark::State& state)
{
    const std::vector<uint8_t> page = datafile::PngPage(kSide, kSide, PagePixels());
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        benchmark::DoNotOptimize(ReadPNG(page.data(), int32_t(page.size()), &w, &h, false));
        ReadPNG_Release();
    }
    Report(state, page.size());
}

void DecodeQoi(benchmark::State& state, const std::vector<uint8_t>& page)
{
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        uint8_t* pixels = TexturePage_DecodeQOI(page.data(), int32_t(page.size()), &w, &h);
        benchmark::DoNotOptimize(pixels);
        TexturePage_FreePixels(pixels);
    }
    Report(state, page.size());
}

void BM_DecodePage_fioq(benchmark::State& state) { DecodeQoi(state, datafile::QoiPage(kSide, kSide, PagePixels())); }
void BM_DecodePage_2zoq(benchmark::State& state) { DecodeQoi(state, datafile::Bz2QoiPage(kSide, kSide, PagePixels())); }

}  // namespace

BENCHMARK(BM_DecodePage_RAW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePage_PNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePage_fioq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePage_2zoq)->Unit(benchmark::kMillisecond);
