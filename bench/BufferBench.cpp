// 10M u32 values written and read back through a buffer (the typed write
// and read that buffer_write and buffer_read call, through the buffer's
// virtual operations, values as script reals) against a plain loop over a
// byte array doing the same conversions and copies. The ratio of the two is
// the figure of interest.
//
// A third loop makes one out-of-line call per value into a cursor kept in
// memory, with no checks and no script values: the floor of any per-value
// call. (The plain loop is vectorised by the compiler; a call per value
// reads and writes the position through memory each time.)
#include "core/RValue.h"
#include "data/Buffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kCount = 10'000'000;

void BM_IBuffer_U32_WriteRead(benchmark::State& state)
{
    Buffer_Standard storage(kCount * 4, BUFFER_FIXED, 4);
    IBuffer* buffer = &storage;
    benchmark::DoNotOptimize(buffer);
    for (auto _ : state) {
        buffer->Seek(BUFFER_SEEK_START, 0);
        for (int i = 0; i < kCount; ++i) {
            const RValue value = RValue_Real(double(i));
            buffer->Write(BUFFER_U32, &value);
        }
        buffer->Seek(BUFFER_SEEK_START, 0);
        RValue out = RValue_Undefined();
        int64_t sum = 0;
        for (int i = 0; i < kCount; ++i) {
            buffer->Read(BUFFER_U32, &out);
            sum += out.v64;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_IBuffer_U32_WriteRead)->Unit(benchmark::kMillisecond);

void BM_PlainArray_U32_WriteRead(benchmark::State& state)
{
    std::vector<uint8_t> storage(size_t(kCount) * 4);
    uint8_t* bytes = storage.data();
    benchmark::DoNotOptimize(bytes);
    for (auto _ : state) {
        size_t position = 0;
        for (int i = 0; i < kCount; ++i) {
            const double value = double(i);
            const uint32_t word = uint32_t(int64_t(value));
            std::memcpy(bytes + position, &word, 4);
            position += 4;
        }
        benchmark::ClobberMemory();
        position = 0;
        int64_t sum = 0;
        for (int i = 0; i < kCount; ++i) {
            uint32_t word;
            std::memcpy(&word, bytes + position, 4);
            position += 4;
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_PlainArray_U32_WriteRead)->Unit(benchmark::kMillisecond);

// A cursor over bytes, written and read one value per call.
struct Cursor {
    uint8_t* data;
    int32_t position;
    int32_t used;
};

[[gnu::noinline]] void CursorPut(Cursor* c, uint32_t word)
{
    std::memcpy(c->data + c->position, &word, 4);
    c->position += 4;
    if (c->position > c->used) c->used = c->position;
}

[[gnu::noinline]] uint32_t CursorGet(Cursor* c)
{
    uint32_t word;
    std::memcpy(&word, c->data + c->position, 4);
    c->position += 4;
    return word;
}

void BM_CallPerValue_U32_WriteRead(benchmark::State& state)
{
    std::vector<uint8_t> storage(size_t(kCount) * 4);
    Cursor cursor{storage.data(), 0, 0};
    for (auto _ : state) {
        cursor.position = 0;
        for (int i = 0; i < kCount; ++i)
            CursorPut(&cursor, uint32_t(i));
        cursor.position = 0;
        int64_t sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += CursorGet(&cursor);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_CallPerValue_U32_WriteRead)->Unit(benchmark::kMillisecond);

}  // namespace
