// The ranges of a buffer that its bulk operations work on: the used-size
// range (within the bytes counted as used) and the capacity range (within
// the size; a wrap buffer brings the offset into the buffer and the range
// continues at 0). A negative size means the rest of the range.
#pragma once
#include "data/Buffer.h"

#include <cstdint>

struct BufferRange {
    int32_t offset = 0;
    int32_t size = 0;
};

BufferRange BufferRange_Used(const IBuffer* buffer, int32_t offset, int32_t size);
BufferRange BufferRange_Capacity(const IBuffer* buffer, int32_t offset, int32_t size);
// Copies the range's bytes out (a wrapped range in its two pieces).
void BufferRange_Gather(const IBuffer* buffer, BufferRange range, uint8_t* out);
