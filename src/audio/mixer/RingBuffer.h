// A byte ring shared by one writer thread and one reader thread; each
// operation holds the ring's "VTRingBufferMutex". One byte always stays free,
// so a ring of size bytes holds at most size - 1.
#pragma once
#include "core/Mutex.h"

#include <cstdint>

class RingBuffer {
public:
    explicit RingBuffer(uint64_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    uint32_t Available();
    // Copies out at most what is held; returns the bytes copied.
    uint32_t Read(void* destination, uint32_t bytes);
    // Stores what fits and drops the rest; returns the bytes stored.
    uint32_t Write(const void* source, uint32_t bytes);

private:
    Mutex m_lock{"VTRingBufferMutex"};
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};
