/*
 * Tests the memory manager. Requests of up to 512 bytes, and of exactly 16384, are served from
 * size-class pools whose free bytes GetBucketBytes reports; other sizes go to the system heap
 * behind a 32-byte tracking head, counted by HeapUsage and the peak. Each fixture test calls Init
 * first, and WarmPool primes a pool so the free-byte figure moves by exactly one element per
 * block. The tests cover resizing, alignment, refusal of foreign, interior and spoofed pointers,
 * and the out-of-memory handler. They also check that per-thread caches return their blocks, and
 * exercise the lower-level CBucket pages, string copies and TextBuffer growth.
 */
#include "core/MemoryManager.h"
#include "core/Bucket.h"
#include "core/GameRules.h"
#include "core/Thread.h"

#include "CoreTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Defined by the address sanitizer's runtime when the process has it.
extern "C" int __asan_address_is_poisoned(void const volatile* address) __attribute__((weak));

namespace {

// Marker words the tests expect inside a heap block's tracking head; the spoofing test copies them
// into a fake head.
constexpr uint32_t kMarkerA = 0xDEADC0DE;
constexpr uint32_t kMarkerB = 0xBAADB00B;

// Death tests look at standard error; console lines go to standard output.
void ConsoleToStderr()
{
    // Called inside each death-test body, so the redirection happens in the child process that
    // prints the message.
    Host_SetStdoutSink([](const char* text, size_t length, void*) { std::fwrite(text, 1, length, stderr); }, nullptr);
}

// Reads the 32-bit words five and four places below the block, 20 and 16 bytes before its start,
// inside the 32-byte head; word -6 holds the size and is checked separately. Callers must pass a
// pointer with readable memory below it.
bool HasTrackingHead(const void* block)
{
    const auto* words = static_cast<const uint32_t*>(block);
    return words[-5] == kMarkerA && words[-4] == kMarkerB;
}

class MemoryManagerTest : public ::testing::Test {
protected:
    // Init before each test turns the pools on; the startup test below shows that blocks go to the
    // heap until it runs.
    void SetUp() override { MemoryManager::Init(); }

    // Takes and returns one block of the size so that its pool owns a page
    // with free blocks; afterwards a pooled request of that size lowers the
    // pools' free bytes by exactly its element size.
    static void WarmPool(uint64_t size) { MemoryManager::Free(MemoryManager::Alloc(size, __FILE__, __LINE__, false)); }
};

TEST_F(MemoryManagerTest, ZeroSizeAndNullAreNoOps)
{
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 16, __FILE__, __LINE__, true), nullptr);
    MemoryManager::Free(nullptr);
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
}

TEST_F(MemoryManagerTest, SmallRequestsComeFromTheSmallestFittingPool)
{
    // Requests round up to the next power of two from 8 to 512, and 16384 has a pool of its own.
    // For example, 9 bytes take a 16-byte element and 257 bytes take a 512-byte one.
    struct Case {
        uint64_t request;
        int64_t element;
    } cases[] = {{1, 8},    {8, 8},     {9, 16},    {16, 16},   {17, 32},   {32, 32},   {33, 64},      {64, 64},
                 {65, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 512}, {512, 512}, {16384, 16384}};
    for (const Case& c : cases) {
        // Priming means the Alloc below takes from a page the pool already has, so free bytes drop
        // by one element rather than by a new page.
        WarmPool(c.request);
        int64_t before = MemoryManager::GetBucketBytes();
        void* block = MemoryManager::Alloc(c.request, __FILE__, __LINE__, true);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(before - MemoryManager::GetBucketBytes(), c.element) << "request " << c.request;
        // A block is aligned to its own element size, so a 64-byte element starts on a multiple of
        // 64.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % uint64_t(c.element), 0u) << "request " << c.request;
        // Passing true asks for a cleared block, so every requested byte must read zero even if
        // the element was used before.
        for (uint64_t i = 0; i < c.request; ++i)
            ASSERT_EQ(static_cast<unsigned char*>(block)[i], 0) << "cleared block, request " << c.request;
        EXPECT_TRUE(MemoryManager::IsAllocated(block));
        MemoryManager::Free(block);
        // The figure returns exactly to its old value, so the block went back to the pool it came
        // from.
        EXPECT_EQ(MemoryManager::GetBucketBytes(), before) << "request " << c.request;
    }
}

TEST_F(MemoryManagerTest, OtherSizesComeFromTheHeapWithATrackingHead)
{
    // 513, 16383 and 16385 lie just beside pooled sizes, which shows that only the pool sizes
    // themselves go to pools.
    for (uint64_t size : {513u, 600u, 4096u, 16383u, 16385u, 100000u}) {
        int64_t poolsBefore = MemoryManager::GetBucketBytes();
        int64_t usedBefore = 0;
        MemoryManager::HeapUsage(&usedBefore, nullptr);
        void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(HasTrackingHead(block)) << size;
        // The word six places below the block holds the requested size.
        EXPECT_EQ(static_cast<const int32_t*>(block)[-6], static_cast<int32_t>(size));
        EXPECT_EQ(MemoryManager::GetBucketBytes(), poolsBefore);
        int64_t usedAfter = 0;
        MemoryManager::HeapUsage(&usedAfter, nullptr);
        // Heap usage counts the request plus its 32-byte head, so 600 bytes add 632.
        EXPECT_EQ(usedAfter - usedBefore, int64_t(size) + 32);
        EXPECT_TRUE(MemoryManager::IsAllocated(block));
        std::memset(block, 0xAB, size);  // the whole request is usable
        MemoryManager::Free(block);
        EXPECT_FALSE(MemoryManager::IsAllocated(block));
        MemoryManager::HeapUsage(&usedAfter, nullptr);
        EXPECT_EQ(usedAfter, usedBefore);
    }
}

TEST_F(MemoryManagerTest, ThePeakRemembersTheLargestMomentUntilReset)
{
    // Resetting first makes start the level held right now, so the later figures are relative to
    // it.
    MemoryManager::ResetHeapPeak();
    const int64_t start = MemoryManager::HeapPeak();
    void* block = MemoryManager::Alloc(1 << 20, __FILE__, __LINE__, false);
    ASSERT_NE(block, nullptr);
    // Growing in place or by a move both count at the size reached.
    block = MemoryManager::ReAlloc(block, 3 << 20, __FILE__, __LINE__, false);
    ASSERT_NE(block, nullptr);
    MemoryManager::Free(block);
    // Even after the free, the peak still holds the 3 MiB plus the 32-byte head reached during the
    // resize.
    EXPECT_GE(MemoryManager::HeapPeak() - start, (3 << 20) + 32) << "freed, still remembered";
    MemoryManager::ResetHeapPeak();
    // With nothing large held, the new peak sits within 1 MiB of the start.
    EXPECT_LT(MemoryManager::HeapPeak() - start, 1 << 20) << "a reset starts from what is held now";
}

// EXPECT_EXIT runs the body in a child process whose pools are still off, and the three findings
// come back as its exit code. An 8-byte block taken before Init must carry a heap head, one taken
// after must come from a pool, and Free of the early block must still release it. So a block's own
// origin, not the current mode, decides how it is released.
TEST(MemoryManagerStartup, BeforeInitEveryBlockIsTrackedOnTheHeap)
{
    // A fresh process, so that the pools are still off.
    EXPECT_EXIT(
        {
            void* early = MemoryManager::Alloc(8, __FILE__, __LINE__, true);
            bool tracked = early && HasTrackingHead(early);
            MemoryManager::Init();
            int64_t before = MemoryManager::GetBucketBytes();
            void* pooled = MemoryManager::Alloc(8, __FILE__, __LINE__, true);
            bool fromPool = MemoryManager::GetBucketBytes() != before;
            MemoryManager::Free(early);  // still released to the heap
            bool released = !MemoryManager::IsAllocated(early);
            MemoryManager::Free(pooled);
            std::exit(tracked && fromPool && released ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MemoryManagerTest, ReAllocKeepsContentAndZeroesGrowth)
{
    struct Case {
        uint64_t from, to;
    } cases[] = {{10, 100}, {100, 600}, {600, 5000}, {5000, 40}, {600, 700}, {16384, 20000}};
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(c.from, __FILE__, __LINE__, true));
        ASSERT_NE(block, nullptr);
        for (uint64_t i = 0; i < c.from; ++i)
            block[i] = static_cast<unsigned char>(i * 7 + 1);
        // This form uses the default growth clearing, which the tail check below relies on.
        auto* moved = static_cast<unsigned char*>(MemoryManager::ReAlloc(block, c.to, __FILE__, __LINE__));
        ASSERT_NE(moved, nullptr);
        for (uint64_t i = 0; i < std::min(c.from, c.to); ++i)
            ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7 + 1)) << c.from << "->" << c.to;
        // The 16384 pool's element equals its request, so its old size is exact, as a heap block's
        // is. In smaller pools, the bytes between the request and the element size are left
        // unchecked.
        if (c.from >= 513 || c.from == 16384) {  // exact old size known: the tail reads as zero
            for (uint64_t i = c.from; i < c.to; ++i)
                ASSERT_EQ(moved[i], 0) << c.from << "->" << c.to << " at " << i;
        }
        MemoryManager::Free(moved);
    }
}

TEST_F(MemoryManagerTest, ReAllocEdgeCases)
{
    // A null block makes ReAlloc act as a cleared 700-byte allocation.
    auto* fresh = static_cast<unsigned char*>(MemoryManager::ReAlloc(nullptr, 700, __FILE__, __LINE__));
    ASSERT_NE(fresh, nullptr);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(fresh[i], 0);
    // Resizing to the same size returns the same pointer.
    EXPECT_EQ(MemoryManager::ReAlloc(fresh, 700, __FILE__, __LINE__), fresh);
    // Size zero frees the block and returns null.
    EXPECT_EQ(MemoryManager::ReAlloc(fresh, 0, __FILE__, __LINE__), nullptr);
    EXPECT_FALSE(MemoryManager::IsAllocated(fresh));

    int* values = nullptr;
    // Assigns through the typed pointer itself, starting from null as ReAlloc does, so the caller
    // needs no cast from void*.
    MemoryManager::ReAllocInto(values, sizeof(int) * 300, __FILE__, __LINE__);
    ASSERT_NE(values, nullptr);
    values[299] = 5;
    MemoryManager::ReAllocInto(values, sizeof(int) * 600, __FILE__, __LINE__);
    EXPECT_EQ(values[299], 5);
    // Growing from 1200 to 2400 bytes leaves the last int zero.
    EXPECT_EQ(values[599], 0);
    MemoryManager::Free(values);
}

// Heap blocks are resized by the system heap (in place where it can): the
// registry and the usage figures must follow the block wherever it ends up.
TEST_F(MemoryManagerTest, HeapBlocksResizeWithTheirBookkeeping)
{
    int64_t start = 0;
    MemoryManager::HeapUsage(&start, nullptr);
    auto usedNow = [] {
        int64_t used = 0;
        MemoryManager::HeapUsage(&used, nullptr);
        return used;
    };
    struct Step {
        uint64_t size;
        bool clearGrowth;
    } steps[] = {{100000, true}, {3000000, true}, {5000000, false}, {70000, true}, {90000, true}};
    // Hold the previous step's pointer and size; null and 0 make the first ReAlloc a fresh
    // allocation.
    unsigned char* block = nullptr;
    uint64_t size = 0;
    for (const Step& step : steps) {
        auto* moved =
            static_cast<unsigned char*>(MemoryManager::ReAlloc(block, step.size, __FILE__, __LINE__, step.clearGrowth));
        ASSERT_NE(moved, nullptr) << step.size;
        EXPECT_TRUE(MemoryManager::IsAllocated(moved));
        // When the heap moved the block, the old address must be gone from the registry.
        if (block != nullptr && moved != block) {
            EXPECT_FALSE(MemoryManager::IsAllocated(block));
        }
        // The kept prefix holds what was written; cleared growth reads zero.
        for (uint64_t i = 0; i < std::min(size, step.size); i += 997)
            ASSERT_EQ(moved[i], static_cast<unsigned char>(i % 251 + 1)) << step.size << " at " << i;
        // The 5000000 step grows without clearing, so its new bytes are not checked. The 70000
        // step shrinks, and the 90000 step then checks that growth from 70000 reads zero.
        if (step.clearGrowth) {
            for (uint64_t i = size; i < step.size; i += 997)
                ASSERT_EQ(moved[i], 0) << step.size << " at " << i;
        }
        // Every 997th byte gets a pattern with period 251. Sampling sparsely keeps the
        // multi-megabyte steps quick, and the next step checks the pattern in the kept prefix.
        for (uint64_t i = 0; i < step.size; i += 997)
            moved[i] = static_cast<unsigned char>(i % 251 + 1);
        // Usage follows the current size, not the sum of the steps; after the 3000000 step it sits
        // 3000032 above start.
        EXPECT_EQ(usedNow() - start, static_cast<int64_t>(step.size) + 32) << "the block and its 32-byte head";
        block = moved;
        size = step.size;
    }
    MemoryManager::Free(block);
    EXPECT_EQ(usedNow(), start);

    // Aligned blocks keep their alignment offset: they move by copy.
    auto* aligned = static_cast<unsigned char*>(MemoryManager::AllocAligned(5000, 4096, __FILE__, __LINE__, true));
    ASSERT_NE(aligned, nullptr);
    aligned[4999] = 9;
    // The grown copy keeps byte 4999 and clears the rest up to byte 99999, and freeing it brings
    // usage back to start.
    auto* grown = static_cast<unsigned char*>(MemoryManager::ReAlloc(aligned, 100000, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[4999], 9);
    EXPECT_EQ(grown[99999], 0);
    MemoryManager::Free(grown);
    EXPECT_EQ(usedNow(), start);
}

TEST_F(MemoryManagerTest, ReAllocOfAForeignBlockStopsTheProgram)
{
    // No pool or heap record lists this static storage. Free ignores such pointers, as the
    // spoofing test shows, but ReAlloc stops the program instead.
    static char foreign[64];
    EXPECT_DEATH(
        {
            ConsoleToStderr();
            MemoryManager::ReAlloc(foreign, 128, __FILE__, __LINE__);
        },
        "Why are we reallocing");
}

TEST_F(MemoryManagerTest, AlignedBlocks)
{
    // A 100-byte request at 128 alignment fits the 256-byte pool, whose elements sit on multiples
    // of 256 and so of 128. Priming that pool makes the drop exactly 256.
    WarmPool(256);
    int64_t before = MemoryManager::GetBucketBytes();
    void* small = MemoryManager::AllocAligned(100, 128, __FILE__, __LINE__, true);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 128, 0u);
    EXPECT_EQ(before - MemoryManager::GetBucketBytes(), 256) << "served by the 256-byte pool";
    MemoryManager::Free(small);
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before);

    int64_t usedBefore = 0;
    MemoryManager::HeapUsage(&usedBefore, nullptr);
    for (uint64_t alignment : {32u, 64u, 128u, 4096u}) {
        auto* big = static_cast<unsigned char*>(MemoryManager::AllocAligned(1000, alignment, __FILE__, __LINE__, true));
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % alignment, 0u);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(big[i], 0);
        EXPECT_TRUE(MemoryManager::IsAllocated(big));
        // When an aligned heap block has this marker word two words below it, the following word
        // must have its top bit set; blocks without the marker are not checked.
        const auto* marker = reinterpret_cast<const uint32_t*>(big) - 2;
        if (marker[0] == 0x1234ABCD) {
            EXPECT_NE(marker[1] & 0x80000000u, 0u);
        }
        MemoryManager::Free(big);
    }
    int64_t usedAfter = 0;
    MemoryManager::HeapUsage(&usedAfter, nullptr);
    // Usage returns to where it was, so each aligned block's head and padding were released with
    // it.
    EXPECT_EQ(usedAfter, usedBefore);
    EXPECT_EQ(MemoryManager::AllocAligned(64, 48, __FILE__, __LINE__, false), nullptr) << "not a power of two";
}

TEST_F(MemoryManagerTest, UnknownAndSpoofedPointersAreNeverFreed)
{
    // A region dressed up with the tracking head's marker words, as a crafted
    // data file could hold them.
    std::vector<uint32_t> fake(64, 0);
    // Words 2, 3 and 4 hold a size of 16 and the two markers, in the places words -6, -5 and -4
    // take for the block at word 8.
    fake[2] = 16;
    fake[3] = kMarkerA;
    fake[4] = kMarkerB;  // words 0..7 form the head of the "block" at word 8
    void* spoofed = &fake[8];
    // Matching marker words alone don't make the region a block of the manager's, so it is
    // refused.
    EXPECT_FALSE(MemoryManager::IsAllocated(spoofed));
    MemoryManager::Free(spoofed);  // logged and ignored (ASan would report a bad free)

    auto* heap = static_cast<char*>(MemoryManager::Alloc(1000, __FILE__, __LINE__, true));
    ASSERT_NE(heap, nullptr);
    // Only the exact start of a block counts: heap + 16 is neither listed nor freed, and the real
    // block stays allocated.
    EXPECT_FALSE(MemoryManager::IsAllocated(heap + 16)) << "interior pointer";
    MemoryManager::Free(heap + 16);
    EXPECT_TRUE(MemoryManager::IsAllocated(heap));

    WarmPool(64);
    auto* pooled = static_cast<char*>(MemoryManager::Alloc(64, __FILE__, __LINE__, true));
    int64_t before = MemoryManager::GetBucketBytes();
    // pooled + 8 falls inside a 64-byte element but not at its start, so no figure changes.
    MemoryManager::Free(pooled + 8);  // not the start of a block
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before);
    MemoryManager::Free(pooled);
    MemoryManager::Free(heap);
}

// Releases remember the few pages they came from last; releases that cycle
// through more pools (so more pages) than that must still each reach their
// own pool, and a pointer inside a remembered page that does not start a
// block must still be refused.
TEST_F(MemoryManagerTest, ReleasesCyclingThroughManyPoolsEachReachTheirOwnPool)
{
    // All eight pool sizes are primed and then taken in three rounds, so the 24 frees below switch
    // pools on every call.
    const uint64_t sizes[] = {8, 16, 32, 64, 128, 256, 512, 16384};
    std::vector<std::pair<void*, uint64_t>> blocks;
    for (uint64_t size : sizes)
        WarmPool(size);
    for (int round = 0; round < 3; ++round)
        for (uint64_t size : sizes)
            blocks.emplace_back(MemoryManager::Alloc(size, __FILE__, __LINE__, false), size);
    for (const auto& [block, size] : blocks) {
        ASSERT_NE(block, nullptr);
        const int64_t before = MemoryManager::GetBucketBytes();
        MemoryManager::Free(block);
        // Each Free gives back exactly its element size, so it reached its own pool rather than a
        // remembered page of another pool.
        EXPECT_EQ(MemoryManager::GetBucketBytes() - before, int64_t(size)) << "a block of " << size << " bytes";
    }

    auto* kept = static_cast<char*>(MemoryManager::Alloc(64, __FILE__, __LINE__, false));
    MemoryManager::Free(MemoryManager::Alloc(64, __FILE__, __LINE__, false));  // its page is remembered now
    const int64_t before = MemoryManager::GetBucketBytes();
    coretest::StdoutCapture out;
    // The offset pointer is refused and logged with the word "ignoring". The pool figure moves
    // only when kept itself is freed.
    MemoryManager::Free(kept + 8);
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before);
    EXPECT_NE(out.text().find("ignoring"), std::string::npos);
    MemoryManager::Free(kept);
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before + 64);
}

// Free pool blocks are poisoned in sanitizer builds, which lets a second
// release of a pooled block be refused instead of corrupting the free list.
// The test code itself is built without the sanitizer, so it asks the process
// whether the sanitizer's runtime is there.
TEST_F(MemoryManagerTest, ASecondReleaseOfAPooledBlockIsRefused)
{
    // The weak declaration leaves this address null when the sanitizer runtime is not linked in.
    if (__asan_address_is_poisoned == nullptr) {
        GTEST_SKIP() << "the runtime is built without the address sanitizer";
    }
    void* block = MemoryManager::Alloc(24, __FILE__, __LINE__, true);
    MemoryManager::Free(block);
    coretest::StdoutCapture out;
    // The second release of the same block must be caught through its poisoned memory and only
    // logged.
    MemoryManager::Free(block);
    EXPECT_NE(out.text().find("ignoring"), std::string::npos);
    void* a = MemoryManager::Alloc(24, __FILE__, __LINE__, true);
    void* b = MemoryManager::Alloc(24, __FILE__, __LINE__, true);
    EXPECT_NE(a, b) << "the block was not listed twice";
    MemoryManager::Free(a);
    MemoryManager::Free(b);
}

TEST_F(MemoryManagerTest, PointersIntoTheGameDataAreNotOwned)
{
    auto* image = static_cast<char*>(MemoryManager::Alloc(4096, __FILE__, __LINE__, true));
    ASSERT_NE(image, nullptr);
    // While a range is registered, pointers inside it, its first byte included, are reported as
    // not allocated even though the manager handed this block out. Registering null and 0 clears
    // the range.
    MemoryManager::SetGameDataRange(image, 4096);
    EXPECT_FALSE(MemoryManager::IsAllocated(image)) << "a record at offset 0 of the data";
    EXPECT_FALSE(MemoryManager::IsAllocated(image + 100));
    MemoryManager::SetGameDataRange(nullptr, 0);
    EXPECT_TRUE(MemoryManager::IsAllocated(image));
    MemoryManager::Free(image);
}

TEST_F(MemoryManagerTest, OutOfMemoryReportsAndReturnsNull)
{
    // Static so that the lambda captures nothing and can convert to the plain function pointer the
    // handler takes.
    static std::string message;
    static int code;
    message.clear();
    code = 0;
    MemoryManager::SetOutOfMemoryHandler([](const char* text, int c) {
        message = text;
        code = c;
    });
    coretest::StdoutCapture out;
    // This is 2^41, 2199023255552 bytes, which the message prints in full.
    uint64_t huge = uint64_t(1) << 41;
    EXPECT_EQ(MemoryManager::Alloc(huge, __FILE__, __LINE__, false), nullptr);
    MemoryManager::SetOutOfMemoryHandler(nullptr);
    EXPECT_EQ(message, "Memory allocation failed: Attempting to allocate 2199023255552 bytes\n");
    // The handler gets the formatted text and code 1, and a usage summary also goes to the
    // console.
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.text().find("Total memory used = "), std::string::npos);

    // A failed ReAlloc leaves the old block valid.
    auto* block = static_cast<char*>(MemoryManager::Alloc(700, __FILE__, __LINE__, true));
    block[0] = 'k';
    // A failed ReAlloc returns null without freeing, so block stays owned and is freed below.
    EXPECT_EQ(MemoryManager::ReAlloc(block, huge, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(block[0], 'k');
    MemoryManager::Free(block);
}

TEST_F(MemoryManagerTest, UsageIsReportedIn64Bits)
{
    // Not cleared and never touched, so the pages are not committed.
    uint64_t size = uint64_t(5) << 30;
    void* big = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
    if (!big) GTEST_SKIP() << "the machine refuses a 5 GiB reservation";
    // Static for the same reason as in the out-of-memory test: the callback can't capture.
    static int64_t reported;
    coretest::StdoutCapture out;
    MemoryManager::DumpUsage(
        [](void*, const char* name, int64_t value) {
            if (std::string(name) == "totalUsed") reported = value;
        },
        nullptr);
    MemoryManager::Free(big);
    // The total is larger than the block alone, since it includes the block's head as well.
    EXPECT_GT(reported, int64_t(size));
    char expected[64];
    std::snprintf(expected, sizeof(expected), "Total memory used = %lld(", static_cast<long long>(reported));
    // rfind from position 0 is a prefix test: the console output must start with the exact 64-bit
    // figure.
    EXPECT_EQ(out.text().rfind(expected, 0), 0u) << out.text();
}

TEST_F(MemoryManagerTest, ConcurrentUseFromSeveralThreads)
{
    struct Worker {
        Thread thread;
        bool ok = true;
    };
    Worker workers[4];
    for (Worker& w : workers) {
        ASSERT_TRUE(w.thread.Start(
            [](Thread* self) {
                // argument is the &w.ok passed to Start, so each worker reports into its own slot.
                auto* ok = static_cast<bool*>(self->argument);
                std::vector<unsigned char*> held;
                for (int i = 0; i < 20000; ++i) {
                    // Sizes run through 1 to 900, which spans the pool classes and the heap above
                    // 512.
                    uint64_t size = 1 + uint64_t(i * 37) % 900;
                    auto* b = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
                    if (!b) {
                        *ok = false;
                        return 1;
                    }
                    b[0] = static_cast<unsigned char>(size);
                    held.push_back(b);
                    // Holding at most 64 blocks and freeing the oldest keeps allocations and frees
                    // interleaved across classes on all four threads.
                    if (held.size() > 64) {
                        unsigned char* old = held.front();
                        held.erase(held.begin());
                        MemoryManager::Free(old);
                    }
                }
                for (unsigned char* b : held)
                    MemoryManager::Free(b);
                return 0;
            },
            &w.ok, "mm-worker", 1));
    }
    for (Worker& w : workers) {
        w.thread.WaitForExit();
        EXPECT_TRUE(w.ok);
    }
}

TEST_F(MemoryManagerTest, BlocksCachedByAThreadGoBackToThePoolsWhenItEnds)
{
    // Pages with room for everything below, so the figures only move by blocks.
    std::vector<void*> warm;
    for (int i = 0; i < 300; ++i)
        warm.push_back(MemoryManager::Alloc(48, __FILE__, __LINE__, false));
    for (void* p : warm)
        MemoryManager::Free(p);
    int64_t before = MemoryManager::GetBucketBytes();

    // A worker takes blocks, frees half of them itself and leaves the rest to
    // this thread; its cache must not keep any of them after it ends.
    static std::vector<void*> handedOver;
    handedOver.clear();
    Thread worker;
    ASSERT_TRUE(worker.Start(
        [](Thread*) {
            std::vector<void*> mine;
            for (int i = 0; i < 200; ++i)
                mine.push_back(MemoryManager::Alloc(48, __FILE__, __LINE__, true));
            for (int i = 0; i < 200; ++i) {
                if (i % 2)
                    MemoryManager::Free(mine[i]);
                else
                    handedOver.push_back(mine[i]);
            }
            return 0;
        },
        nullptr, "mm-cache", 1));
    worker.WaitForExit();
    // Only the 100 handed-over blocks remain in use, and 48-byte requests use the 64-byte pool:
    // 100 × 64 = 6400. The 100 blocks the worker freed are back even if its cache held them.
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before - 100 * 64);
    for (void* p : handedOver)
        MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before);
}

// Blocks another thread releases go back in chains (none for the 8-byte
// pool, too small to link a chain): taken again, each comes out once, and the
// pools' figures move by whole blocks throughout.
TEST_F(MemoryManagerTest, BlocksReleasedOnAnotherThreadComeBackOnceEach)
{
    for (uint64_t size : {uint64_t(8), uint64_t(200)}) {
        SCOPED_TRACE(size);
        // 200 bytes round up to the 256-byte pool.
        const uint64_t blockBytes = size == 8 ? 8 : 256;
        WarmPool(size);
        const int64_t before = MemoryManager::GetBucketBytes();
        static std::vector<void*> released;
        released.clear();
        for (int i = 0; i < 100; ++i)
            released.push_back(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
        Thread worker;
        ASSERT_TRUE(worker.Start(
            [](Thread*) {
                for (void* p : released)
                    MemoryManager::Free(p);
                return 0;
            },
            nullptr, "mm-chains", 1));
        worker.WaitForExit();
        // By the time the worker exits, all 100 of its frees have reached the pools.
        EXPECT_EQ(MemoryManager::GetBucketBytes(), before);

        std::vector<void*> again;
        for (int i = 0; i < 100; ++i) {
            void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
            ASSERT_NE(p, nullptr);
            // Blocks that come back in chains carry a link in their first word, so a cleared
            // request must still read all zero.
            EXPECT_EQ(std::memcmp(p, std::string(size, '\0').data(), size), 0);
            std::memset(p, 0xA5, size);
            again.push_back(p);
        }
        std::vector<void*> sorted = again;
        std::sort(sorted.begin(), sorted.end());
        // After sorting, adjacent_find spots any address that appears twice.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a block handed out twice";
        // That is 100 × 256 = 25600 bytes for the 200-byte case and 100 × 8 = 800 for the 8-byte
        // case.
        EXPECT_EQ(MemoryManager::GetBucketBytes(), before - int64_t(100 * blockBytes));
        for (void* p : again)
            MemoryManager::Free(p);
        EXPECT_EQ(MemoryManager::GetBucketBytes(), before);
    }
}

// A thread that outlives a run (the collector's) keeps what it freed cached
// until it gives it back; until then the pools count those blocks as in use.
TEST_F(MemoryManagerTest, AThreadThatLivesOnGivesItsCachedBlocksBackWhenAsked)
{
    std::vector<void*> warm;
    for (int i = 0; i < 300; ++i)
        warm.push_back(MemoryManager::Alloc(48, __FILE__, __LINE__, false));
    for (void* p : warm)
        MemoryManager::Free(p);
    const int64_t before = MemoryManager::GetBucketBytes();

    static std::vector<void*> handed;
    // stage drives a handshake in four steps. The worker frees and signals 1, then waits for 2; it
    // gives its cache back and signals 3, then waits for 4, so it is still running when the main
    // thread checks.
    static std::atomic<int> stage;
    handed.clear();
    stage = 0;
    for (int i = 0; i < 10; ++i)
        handed.push_back(MemoryManager::Alloc(48, __FILE__, __LINE__, false));
    auto waitFor = [](int wanted) {
        while (stage.load() != wanted)
            std::this_thread::yield();
    };
    Thread worker;
    ASSERT_TRUE(worker.Start(
        [](Thread*) {
            for (void* p : handed)
                MemoryManager::Free(p);
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
            MemoryManager::ReleaseThreadCache();
            stage = 3;
            while (stage.load() != 4)
                std::this_thread::yield();
            return 0;
        },
        nullptr, "mm-lives-on", 1));
    waitFor(1);
    // 10 × 64 = 640 bytes are missing while the worker still holds its cache.
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before - 10 * 64) << "the worker's cached blocks count as in use";
    stage = 2;
    waitFor(3);
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before) << "given back while the worker still runs";
    stage = 4;
    worker.WaitForExit();
    EXPECT_EQ(MemoryManager::GetBucketBytes(), before);
}

TEST(BucketTest, PagesAreCarvedAlignedAndHandedOutHighestFirst)
{
    CBucket<64, 4096, false> bucket;
    bucket.Init();
    // 63 blocks fit rather than 64, because the first block starts past a header of more than 16
    // bytes, on a multiple of 64.
    EXPECT_EQ(bucket.BlocksPerPage(), 63u);
    // aligned_alloc needs a size that is a multiple of the alignment, hence the rounding up to 16.
    // The page is only 16-aligned, so FirstBlock rounds up to the block size.
    void* page = std::aligned_alloc(16, (bucket.PageBlockBytes() + 15) / 16 * 16);
    bucket.AddPage(page);
    EXPECT_EQ(bucket.blocksFree, 63);
    auto first = bucket.FirstBlock(reinterpret_cast<uintptr_t>(page));
    EXPECT_GT(first, reinterpret_cast<uintptr_t>(page) + 16);
    EXPECT_EQ(first % 64, 0u);
    void* top = bucket.Pop();
    // The highest block is handed out first. With blocks 0 to 62, the first Pop returns first + 62
    // × 64.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(top), first + 62 * 64);
    EXPECT_EQ(bucket.blocksInUse, 1);
    EXPECT_TRUE(bucket.CheckFreeList());

    int outside = 0;
    EXPECT_FALSE(bucket.Free(&outside)) << "a pool that does not trust its callers refuses foreign blocks";
    EXPECT_TRUE(bucket.Free(top));
    EXPECT_EQ(bucket.blocksFree, 63);

    // Draining the list first means the planted stray address is its only entry.
    while (bucket.Pop()) {}
    alignas(64) static unsigned char stray[64];
    bucket.freeList = stray;  // a corrupted list
    EXPECT_DEATH(
        {
            ConsoleToStderr();
            bucket.CheckFreeList();
        },
        "corrupted free list");
    bucket.freeList = nullptr;
    std::free(page);
}

TEST(BucketTest, ChainsOfBlocksGoBackAndComeOutWhole)
{
    CBucket<64, 4096, true> bucket;
    bucket.Init();
    void* page = std::aligned_alloc(16, (bucket.PageBlockBytes() + 15) / 16 * 16);
    bucket.AddPage(page);
    std::vector<void*> chain;
    for (int i = 0; i < CBucketBase::kBatchBlocks; ++i)
        chain.push_back(bucket.Pop());
    for (size_t i = 0; i < chain.size(); ++i)
        *static_cast<void**>(chain[i]) = i + 1 < chain.size() ? chain[i + 1] : nullptr;
    bucket.PushBatch(chain[0]);
    // Pushing the chain counts its blocks back in, so all 63 are free again and none is in use.
    EXPECT_EQ(bucket.blocksFree, 63);
    EXPECT_EQ(bucket.blocksInUse, 0);
    EXPECT_TRUE(bucket.CheckFreeList());

    // PopBatch returns the chain whole, by its head. With no other chain there, a second call gets
    // null even though single free blocks remain.
    EXPECT_EQ(bucket.PopBatch(), chain[0]);
    EXPECT_EQ(bucket.PopBatch(), nullptr);
    EXPECT_EQ(bucket.blocksInUse, CBucketBase::kBatchBlocks);
    bucket.PushBatch(chain[0]);
    // Single requests take the free list first, then the chain in its order.
    for (int i = 0; i < 63 - CBucketBase::kBatchBlocks; ++i)
        EXPECT_EQ(std::find(chain.begin(), chain.end(), bucket.Pop()), chain.end());
    for (void* block : chain)
        EXPECT_EQ(bucket.Pop(), block);
    EXPECT_FALSE(bucket.HasFree());
    EXPECT_EQ(bucket.Pop(), nullptr);
    EXPECT_EQ(bucket.blocksFree, 0);
    EXPECT_EQ(bucket.blocksInUse, 63);
    std::free(page);
}

// Null stays null and an empty text is copied, so that callers can tell "no
// text" from "an empty text"; the range form copies a prefix that need not
// end in a terminator and leaves its spare bytes zero.
TEST_F(MemoryManagerTest, StringCopiesKeepNullAndEmptyApart)
{
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);
    struct Case {
        const char* text;
        uint64_t length, spare;
        const char* expected;
    } cases[] = {
        {"", 0, 0, ""}, {"name", 4, 0, "name"}, {"a/b\\c", 3, 0, "a/b"}, {"value", 5, 1, "value"}, {"xy", 0, 2, ""},
    };
    for (const Case& c : cases) {
        char* whole = String_Duplicate(c.text);
        ASSERT_NE(whole, nullptr) << c.text;
        // The copy is a new block even for the empty text.
        EXPECT_NE(whole, c.text);
        EXPECT_STREQ(whole, c.text);
        MemoryManager::Free(whole);
        // Copies length bytes and then clears spare bytes plus a terminator after them, so "xy"
        // with length 0 and spare 2 yields three zero bytes.
        char* part = String_DuplicateRange(c.text, c.length, c.spare);
        ASSERT_NE(part, nullptr) << c.text;
        EXPECT_STREQ(part, c.expected) << c.text;
        for (uint64_t i = 0; i <= c.spare; ++i)
            EXPECT_EQ(part[c.length + i], '\0') << c.text << " byte " << c.length + i;
        MemoryManager::Free(part);
    }
}

TEST(TextBufferTest, GrowsAndAppendsFormattedText)
{
    TextBuffer buffer;
    for (int i = 0; i < 1000; ++i)
        buffer.Printf("%d,", i % 10);
    // 1000 writes of a digit and a comma make 2000 characters, and the capacity must also hold the
    // terminator.
    EXPECT_EQ(buffer.length, 2000);
    EXPECT_GE(buffer.capacity, 2001);
    EXPECT_EQ(std::string(buffer.data, 6), "0,1,2,");
    EXPECT_EQ(buffer.data[buffer.length], '\0');
}

TEST(TextBufferTest, AppendGrowsByHalfOrToHalfMoreThanNeeded)
{
    TextBuffer buffer;
    buffer.Append("0123456789");
    EXPECT_EQ(buffer.capacity, 15);
    buffer.Append("abcd");  // fits exactly, terminator included
    EXPECT_EQ(buffer.capacity, 15);
    buffer.Append("X").Append("").Append("YZ");  // 1.5 times the old capacity
    // 16 bytes are now needed, more than 15, so the capacity grows to 15 × 1.5 = 22.5, rounded
    // down to 22.
    EXPECT_EQ(buffer.capacity, 22);
    EXPECT_EQ(buffer.length, 17);
    EXPECT_STREQ(buffer.data, "0123456789abcdXYZ");
    buffer.Append(std::string(100, 'q').c_str());  // past 1.5 times: 1.5 times what is needed
    // 117 characters plus the terminator need 118, more than 22 × 1.5 = 33, so the capacity
    // becomes 118 × 1.5 = 177.
    EXPECT_EQ(buffer.capacity, 177);
    EXPECT_EQ(buffer.length, 117);
    EXPECT_EQ(buffer.data[117], '\0');
}

}  // namespace
