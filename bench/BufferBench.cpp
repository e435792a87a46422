// 10M u32 values written and read back through a buffer (the typed write
// and read that buffer_write and buffer_read call, values as script reals;
// the builtins' own reading of arguments and setting of results is not
// included) against a plain loop over a byte array doing the same
// conversions and copies. The ratio of the two is the figure of interest. The same work
// through the buffer's virtual operations shows what callers pay that go
// through the slots.
//
// The same values through buffer_write and buffer_read called as compiled
// game code calls builtins (argument copies, the buffer's index looked up,
// the result set): what game code pays per value. No goal is set for it.
//
// Two floors of any per-value access: a loop keeping its position in
// memory (as a buffer must between calls) with no checks and no script
// values, and one out-of-line call per value into such a cursor. (The plain
// loop is vectorised by the compiler and keeps its position in a register.)
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/Buffer.h"
#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "script/Function.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kCount = 10'000'000;

// Writes and reads kCount u32 values with the given operations.
template <typename WriteOp, typename ReadOp>
void BufferWriteRead(benchmark::State& state, WriteOp write, ReadOp read)
{
    Buffer_Standard storage(kCount * 4, BUFFER_FIXED, 4);
    // Its pages are touched before the timing, as the plain loop's vector
    // touches its own: first-touch faults are no part of either side's work.
    std::memset(storage.m_data, 0, size_t(kCount) * 4);
    IBuffer* buffer = &storage;
    benchmark::DoNotOptimize(buffer);
    for (auto _ : state) {
        buffer->Seek(BUFFER_SEEK_START, 0);
        for (int i = 0; i < kCount; ++i) {
            const RValue value = RValue_Real(double(i));
            write(buffer, &value);
        }
        buffer->Seek(BUFFER_SEEK_START, 0);
        int64_t sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += read(buffer).v64;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}

void BM_IBuffer_U32_WriteRead(benchmark::State& state)
{
    BufferWriteRead(
        state, [](IBuffer* b, const RValue* v) { b->WriteValue(BUFFER_U32, v); },
        [](IBuffer* b) {
            int32_t code;
            return b->ReadTaken(BUFFER_U32, &code);
        });
}
BENCHMARK(BM_IBuffer_U32_WriteRead)->Unit(benchmark::kMillisecond);

void BM_IBufferVirtual_U32_WriteRead(benchmark::State& state)
{
    BufferWriteRead(
        state, [](IBuffer* b, const RValue* v) { b->Write(BUFFER_U32, v); },
        [](IBuffer* b) {
            RValue out = RValue_Undefined();
            b->Read(BUFFER_U32, &out);
            return out;
        });
}
BENCHMARK(BM_IBufferVirtual_U32_WriteRead)->Unit(benchmark::kMillisecond);

// As the runner starts: memory pools on and the buffer builtins in the table.
const bool g_init = [] {
    MemoryManager::Init();
    InitBufferFunctions();
    return true;
}();

int BuiltinIndex(const char* name)
{
    int index = -1;
    Function_Find(name, &index);
    return index;
}

void BM_Builtins_U32_WriteRead(benchmark::State& state)
{
    const int write = BuiltinIndex("buffer_write");
    const int read = BuiltinIndex("buffer_read");
    const int seek = BuiltinIndex("buffer_seek");
    const int32_t index = Buffer_Create(kCount * 4, BUFFER_FIXED, 4);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr || write < 0 || read < 0 || seek < 0) {
        state.SkipWithError("no buffer or no buffer builtins");
        return;
    }
    std::memset(buffer->m_data, 0, size_t(kCount) * 4);
    RValue id = RValue_Real(index);
    RValue u32 = RValue_Real(BUFFER_U32);
    RValue start = RValue_Real(BUFFER_SEEK_START);
    RValue zero = RValue_Real(0);
    RValue value = RValue_Real(0);
    RValue* seekArgs[3] = {&id, &start, &zero};
    RValue* writeArgs[3] = {&id, &u32, &value};
    RValue* readArgs[2] = {&id, &u32};
    RValue result = RValue_Undefined();
    int64_t sum = 0;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 3, seek, seekArgs);
        for (int i = 0; i < kCount; ++i) {
            value.val = double(i);
            Function_CallByIndex(nullptr, nullptr, result, 3, write, writeArgs);
        }
        Function_CallByIndex(nullptr, nullptr, result, 3, seek, seekArgs);
        sum = 0;
        for (int i = 0; i < kCount; ++i)
            sum += Function_CallByIndex(nullptr, nullptr, result, 2, read, readArgs).v64;
        benchmark::DoNotOptimize(sum);
    }
    if (sum != int64_t(kCount) * (kCount - 1) / 2) state.SkipWithError("the values read back differ");
    Buffer_Destroy(index);
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_Builtins_U32_WriteRead)->Unit(benchmark::kMillisecond);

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

[[gnu::noinline]] void CursorRefused(Cursor* c) { benchmark::DoNotOptimize(c); }

void BM_CursorInMemory_U32_WriteRead(benchmark::State& state)
{
    std::vector<uint8_t> storage(size_t(kCount) * 4);
    Cursor cursor{storage.data(), 0, 0};
    Cursor* c = &cursor;
    benchmark::DoNotOptimize(c);
    const auto limit = uint32_t(kCount * 4 - 3);
    for (auto _ : state) {
        c->position = 0;
        for (int i = 0; i < kCount; ++i) {
            const auto at = uint32_t(c->position);
            if (at >= limit) {
                CursorRefused(c);  // keeps the position in memory, as a buffer's
                continue;
            }
            const auto word = uint32_t(i);
            std::memcpy(c->data + at, &word, 4);
            c->position = int32_t(at + 4);
        }
        c->position = 0;
        int64_t sum = 0;
        for (int i = 0; i < kCount; ++i) {
            const auto at = uint32_t(c->position);
            if (at >= limit) {
                CursorRefused(c);
                continue;
            }
            uint32_t word;
            std::memcpy(&word, c->data + at, 4);
            c->position = int32_t(at + 4);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_CursorInMemory_U32_WriteRead)->Unit(benchmark::kMillisecond);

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
