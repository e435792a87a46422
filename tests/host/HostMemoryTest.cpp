// How the C heap keeps freed memory after start-up's setting.
#include "host/HostMemory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>

// Present only when a sanitizer's allocator stands in for the C library's:
// it holds freed blocks back or maps large ones for themselves, so what the
// heap keeps cannot be seen through it.
extern "C" __attribute__((weak)) void __asan_init();
extern "C" __attribute__((weak)) void __tsan_init();

namespace {
namespace host_memory_test {

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One write a page, through a volatile pointer so that none is left out.
void WriteEveryPage(void* block, size_t bytes)
{
    auto* p = static_cast<volatile unsigned char*>(block);
    for (size_t i = 0; i < bytes; i += 4096)
        p[i] = static_cast<unsigned char>(i >> 12);
}

TEST(HostMemoryTest, ALargeBlockFreedAndTakenAgainReusesPagesTheProcessHolds)
{
    if (&__asan_init != nullptr || &__tsan_init != nullptr)
        GTEST_SKIP() << "a sanitizer's allocator stands in for the heap";
    HostMemory_KeepFreedMemory();
    // From just over the C library's first mapping threshold up to a
    // 1M-value list's storage: each block, written whole, freed and taken
    // again, must come back without its pages being faulted in afresh.
    for (const size_t bytes : {size_t(256) << 10, size_t(4) << 20, size_t(24) << 20}) {
        SCOPED_TRACE(bytes);
        void* first = std::malloc(bytes);
        ASSERT_NE(first, nullptr);
        WriteEveryPage(first, bytes);
        std::free(first);
        const long before = MinorFaults();
        void* again = std::malloc(bytes);
        ASSERT_NE(again, nullptr);
        WriteEveryPage(again, bytes);
        const long faults = MinorFaults() - before;
        std::free(again);
        const auto pages = static_cast<long>(bytes / 4096);
        EXPECT_LT(faults, pages / 8) << "of " << pages << " pages";
    }
}

}  // namespace host_memory_test
}  // namespace
