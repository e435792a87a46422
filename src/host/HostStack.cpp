/*
 * Measures how far the caller's frame sits above the lowest address of its thread's stack; the
 * bound comes once per thread from the thread's pthread attributes and is kept in thread-local
 * storage.
 */
#include "host/HostStack.h"

#include <pthread.h>

namespace {

// The lowest address of the calling thread's stack, asked once per thread.
const char* StackLow()
{
    thread_local const char* low = nullptr;
    // The flag is set before the query, so a failed query is never retried: the thread keeps null
    // and Host_NativeStackLeft reports -1.
    thread_local bool asked = false;
    if (!asked) {
        asked = true;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* address = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &address, &size) == 0) low = static_cast<const char*>(address);
            pthread_attr_destroy(&attributes);
        }
    }
    return low;
}

}  // namespace

int64_t Host_NativeStackLeft()
{
    const char* low = StackLow();
    if (low == nullptr) return -1;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // A frame at or below the low bound gives 0, never a negative count.
    return here > low ? static_cast<int64_t>(here - low) : 0;
}
