#include "host/HostMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Free memory at the top of the heap kept before any is handed back.
constexpr int kTrimThreshold = 128 << 20;
// Blocks up to this size come from the heap, whose freed memory is kept;
// larger ones are mapped for themselves and handed back when freed. Setting
// the trim threshold stops the C library from raising its own mapping
// threshold (128 KB at start) as mapped blocks are freed, so without this
// every block over 128 KB would be mapped afresh and its pages faulted in
// again each time it is taken: a 1M-value list built again every step paid
// for all its pages each time, dozens of times its own work on a loaded
// machine. This is the library's own ceiling for that threshold.
constexpr int kMapThreshold = 32 << 20;

// Reads a byte of each page in [first, end) through the process's own
// addresses. The system maps the pages in through its own, and on a virtual
// machine that keeps its own tables of the guest's mappings the first access
// at the process's address still leaves the guest for the host, with no
// page fault the guest sees: measured here at about 15 microseconds a page
// on the thread that first writes it, against under one once another
// thread has read it.
// The read leaves every byte as it is, so the pages may already be in use
// by another thread (which is why the sanitizer is told to let it be: the
// value read is thrown away).
__attribute__((no_sanitize("thread"))) void TouchPages(uintptr_t first, uintptr_t end, uintptr_t page)
{
    unsigned sum = 0;
    for (uintptr_t at = first; at < end; at += page)
        sum += *reinterpret_cast<volatile const unsigned char*>(at);
    static_cast<void>(sum);
}

}  // namespace

void HostMemory_KeepFreedMemory()
{
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
}

int64_t HostMemory_HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

bool HostMemory_Prefault(void* begin, uint64_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (start + bytes) & ~(kPage - 1);
    if (begin == nullptr || end <= first) return true;
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) return false;
    TouchPages(first, end, kPage);
    return true;
#else
    (void)begin;
    (void)bytes;
    return false;
#endif
}
