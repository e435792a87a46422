/*
 * Fills the buffer from getrandom without blocking, looping over short reads and retrying
 * interrupted calls; any other error, including too little entropy yet, gives false.
 */
#include "host/HostRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool HostRandom_Fill(void* buffer, size_t size)
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t got = getrandom(at, size, GRND_NONBLOCK);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}
