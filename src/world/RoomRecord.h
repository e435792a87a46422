// Reading the records of the "ROOM" chunk by file offset: each record's size
// is checked against the file before its fields are read, and a failure
// names what did not fit. Shared by the room and layer readers and by the
// running room, which reads the records the templates keep.
#pragma once
#include "core/GameChunk.h"

#include <cstdint>

// Byte offsets of the fields of a ROOM record.
enum RoomRecordField : uint32_t {
    FIELD_NAME = 0,
    FIELD_CAPTION = 4,
    FIELD_WIDTH = 8,
    FIELD_HEIGHT = 12,
    FIELD_SPEED = 16,
    FIELD_PERSISTENT = 20,
    FIELD_COLOUR = 24,
    FIELD_SHOW_COLOUR = 28,
    FIELD_CREATION_CODE = 32,
    FIELD_FLAGS = 36,
    FIELD_BACKGROUNDS = 40,
    FIELD_VIEWS = 44,
    FIELD_INSTANCES = 48,
    FIELD_TILES = 52,
    FIELD_PHYSICS = 56,
    FIELD_GRAVITY_X = 76,
    FIELD_GRAVITY_Y = 80,
    FIELD_PIXELS_TO_METRES = 84,
    FIELD_LAYERS = 88,
    FIELD_SEQUENCES = 92,
};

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
