// Reading the records of the "ROOM" chunk by file offset: each record's size
// is checked against the file before its fields are read, and a failure
// names what did not fit. Shared by the room and layer readers only.
#pragma once
#include "core/GameChunk.h"

#include <cstdint>

class RoomRecordReader {
public:
    RoomRecordReader(ChunkReader& chunk, uint64_t offset) : m_chunk(chunk), m_offset(offset) {}

    // The record's first `bytes` bytes lie inside the file; otherwise the
    // reader fails with "<what> at file offset N does not fit the file".
    bool Need(uint64_t bytes, const char* what);
    // Fails the reader with "<what> at file offset N"; false.
    bool Fail(const char* what);
    uint64_t Offset() const { return m_offset; }
    uint8_t* Bytes() const { return m_chunk.Chunk().image + m_offset; }

    uint32_t U32(uint64_t at) { return m_chunk.FileU32(m_offset + at); }
    int32_t I32(uint64_t at) { return static_cast<int32_t>(U32(at)); }
    float F32(uint64_t at) { return m_chunk.FileF32(m_offset + at); }
    bool Flag(uint64_t at) { return U32(at) != 0; }
    // The string whose offset is the field at `at`: null for 0; a string that
    // does not end inside the file fails the reader.
    const char* String(uint64_t at) { return m_chunk.String(U32(at)); }

private:
    ChunkReader& m_chunk;
    uint64_t m_offset;
};

// A list of the record: a 32-bit count, then that many 32-bit record offsets
// that must all lie inside the file. Count 0 for offset 0.
class RoomListReader {
public:
    // A negative count is refused unless it reads as an empty list.
    RoomListReader(ChunkReader& chunk, uint32_t offset, bool negativeIsEmpty = false);
    bool Ok() const { return m_ok; }
    uint32_t Count() const { return m_count; }
    uint32_t At(uint32_t i) { return m_chunk.FileU32(uint64_t(m_offset) + 4 + uint64_t(i) * 4); }

private:
    ChunkReader& m_chunk;
    uint32_t m_offset;
    uint32_t m_count = 0;
    bool m_ok = true;
};
