/*
 * Bounds checks for room records and lists against the whole file. Each failure is reported
 * through the chunk reader with its file offset.
 */
#include "world/RoomRecord.h"

bool RoomRecordReader::Need(uint64_t bytes, const char* what)
{
    // Offset 0 never passes, since it marks a missing record.
    if (m_offset != 0 && m_chunk.FileHas(m_offset, bytes)) return true;
    return m_chunk.Fail("%s at file offset %llu (%llu bytes) does not fit the file", what,
                        static_cast<unsigned long long>(m_offset), static_cast<unsigned long long>(bytes));
}

bool RoomRecordReader::Fail(const char* what)
{
    return m_chunk.Fail("%s at file offset %llu", what, static_cast<unsigned long long>(m_offset));
}

RoomListReader::RoomListReader(ChunkReader& chunk, uint32_t offset, bool negativeIsEmpty)
    : m_chunk(chunk), m_offset(offset)
{
    if (offset == 0) return;
    if (!chunk.FileHas(offset, 4)) {
        m_ok = chunk.Fail("a list at file offset %u lies outside the file", offset);
        return;
    }
    const uint32_t count = chunk.FileU32(offset);
    // When allowed, a negative count gives an empty list that is still Ok. Otherwise, -1 reads as
    // 0xFFFFFFFF entries and fails the size check.
    if (static_cast<int32_t>(count) < 0 && negativeIsEmpty) return;
    // 64-bit arithmetic keeps count * 4 from wrapping.
    if (!chunk.FileHas(uint64_t(offset) + 4, uint64_t(count) * 4)) {
        m_ok = chunk.Fail("the list at file offset %u claims %u entries, more than the file holds", offset, count);
        return;
    }
    m_count = count;
}
