// The kinds, data types, seek bases and result codes of binary buffers,
// and the per-type helpers that need no buffer object.
#pragma once
#include <cstdint>

enum BufferType : int32_t {
    BUFFER_FIXED = 0,    // writes that do not fit fail
    BUFFER_GROW = 1,     // writes enlarge the buffer
    BUFFER_WRAP = 2,     // positions and values wrap to offset 0
    BUFFER_FAST = 3,     // Buffer_Fast: bytes only, no alignment, no wrap
    BUFFER_VBUFFER = 4,  // made for vertex data; behaves as fixed
};

enum BufferDataType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,  // UTF-8 bytes and a zero byte
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,  // UTF-8 bytes, no zero byte
};

enum BufferSeekBase : int32_t {
    BUFFER_SEEK_START = 0,
    BUFFER_SEEK_RELATIVE = 1,
    BUFFER_SEEK_END = 2,
};

// Result codes of the typed operations.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_BAD_TYPE = -1;     // data type outside 1..13, or a string type given no string
constexpr int32_t BUFFER_FULL = -2;         // full, or the position is at the end
constexpr int32_t BUFFER_PAST_END = -3;     // the value of a read past the end (the code is then -1)
constexpr int32_t BUFFER_NOT_ALLOWED = -4;  // data type not allowed here (u8 only)

constexpr int32_t BUFFER_MAX_ALIGNMENT = 1024;
// The largest capacity: the allocation (capacity + alignment) stays a
// positive 32-bit size.
constexpr int32_t BUFFER_MAX_SIZE = INT32_MAX - BUFFER_MAX_ALIGNMENT;
// Decompression refuses output beyond this many bytes.
constexpr int32_t BUFFER_MAX_INFLATED = 256 * 1024 * 1024;

// Bytes of one value of the type; 0 for the string types and unknown types.
int32_t Buffer_SizeOfType(int32_t dataType);
// The base-2 logarithm of Buffer_SizeOfType (0 for 1 byte ... 3 for 8);
// -1 for the string types and unknown types.
constexpr int Buffer_SizeClass(int32_t dataType)
{
    switch (dataType) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL: return 0;
    case BUFFER_U16:
    case BUFFER_S16:
    case BUFFER_F16: return 1;
    case BUFFER_U32:
    case BUFFER_S32:
    case BUFFER_F32: return 2;
    case BUFFER_F64:
    case BUFFER_U64: return 3;
    default: return -1;
    }
}
// IEEE 754 half precision: rounded to nearest with ties away from zero;
// values below 2^-14 are cut to subnormals and below 2^-24 to zero.
uint16_t Buffer_FloatToHalf(double value);
float Buffer_HalfToFloat(uint16_t half);
