// The runtime's CRC-32 register computed one bit at a time, straight from its
// definition: the reference the table-driven checksum and the map's key
// hashes are checked against.
#pragma once
#include <cstddef>
#include <cstdint>

namespace testsupport {

// The reflected register (polynomial 0xEDB88320) from 0xFFFFFFFF over the
// bytes, without the final inversion.
inline uint32_t BitwiseCrc32(const void* bytes, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

}  // namespace testsupport
