/*
 * Implements the single-lock byte ring: every operation takes m_lock, works out how much is held
 * or free from the two positions, and copies in at most two pieces when the span wraps past the
 * end of the block.
 */
#include "audio/mixer/RingBuffer.h"

#include "core/MemoryManager.h"

#include <cstring>

RingBuffer::RingBuffer(uint64_t size)
{
    // Positions are 32-bit: a larger ring could not be addressed.
    if (size > UINT32_MAX) size = UINT32_MAX;
    if (size > 0) m_data = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
    // A zero size or a failed allocation leaves m_size 0, and every operation then returns 0.
    m_size = m_data ? size : 0;
}

RingBuffer::~RingBuffer() { MemoryManager::Free(m_data); }

uint32_t RingBuffer::Available()
{
    MutexLock guard(&m_lock);
    if (m_size == 0) return 0;
    // The 64-bit size keeps the sum from wrapping. For example, size 8, read 6, write 2 gives (8 +
    // 2 - 6) % 8 = 4 held bytes.
    return static_cast<uint32_t>((m_size + m_write - m_read) % m_size);
}

uint32_t RingBuffer::Read(void* destination, uint32_t bytes)
{
    MutexLock guard(&m_lock);
    if (m_size == 0 || !destination) return 0;
    uint32_t held = static_cast<uint32_t>((m_size + m_write - m_read) % m_size);
    uint32_t n = bytes < held ? bytes : held;
    uint32_t first = static_cast<uint32_t>(m_size - m_read);
    if (first > n) first = n;
    auto* out = static_cast<uint8_t*>(destination);
    std::memcpy(out, m_data + m_read, first);
    // This copies the wrapped remainder from the start of the block; it copies nothing when the
    // span did not wrap.
    std::memcpy(out + first, m_data, n - first);
    m_read = static_cast<uint32_t>((m_read + static_cast<uint64_t>(n)) % m_size);
    return n;
}

uint32_t RingBuffer::Write(const void* source, uint32_t bytes)
{
    MutexLock guard(&m_lock);
    if (m_size == 0 || !source) return 0;
    // The -1 keeps one byte free so that equal positions always mean empty. For example, size 8
    // with both positions at 3 gives 7 bytes of room.
    uint32_t room = static_cast<uint32_t>((m_size + m_read - m_write - 1) % m_size);
    uint32_t n = bytes < room ? bytes : room;
    if (n > 0) {
        uint32_t first = static_cast<uint32_t>(m_size - m_write);
        if (first > n) first = n;
        const auto* in = static_cast<const uint8_t*>(source);
        std::memcpy(m_data + m_write, in, first);
        std::memcpy(m_data, in + first, n - first);
        m_write = static_cast<uint32_t>((m_write + static_cast<uint64_t>(n)) % m_size);
    }
    return n;
}
