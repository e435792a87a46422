#include "host/HostMemory.h"

#include <malloc.h>

namespace {

// Free memory at the top of the heap kept before any is handed back.
constexpr int kTrimThreshold = 128 << 20;

}  // namespace

void HostMemory_KeepFreedMemory() { mallopt(M_TRIM_THRESHOLD, kTrimThreshold); }

int64_t HostMemory_HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}
