/*
 * Computes the x86 32-bit MurmurHash3 of a byte range, and builds on it the text hash and the text
 * equality that the string-keyed map traits use.
 */
#include "core/HashMap.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t FinalMix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

uint32_t MurmurHash3_32(const void* bytes, int32_t length, uint32_t seed)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    // A null pointer or a negative length is read as zero bytes, so Hash_String(nullptr) hashes
    // the same as an empty string.
    if (!data || length < 0) length = 0;
    const int32_t blocks = length / 4;
    const uint32_t c1 = 0xCC9E2D51u;
    const uint32_t c2 = 0x1B873593u;
    uint32_t h = seed;

    for (int32_t i = 0; i < blocks; ++i) {
        const uint8_t* p = data + i * 4;
        uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        k *= c1;
        k = Rotl(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl(h, 13);
        h = h * 5 + 0xE6546B64u;
    }

    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    // The last length mod 4 bytes are mixed into h without the rotation that whole blocks get; the
    // length is folded in before the final mix.
    switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = Rotl(k, 15);
        k *= c2;
        h ^= k;
    }

    h ^= static_cast<uint32_t>(length);
    return FinalMix(h);
}

uint32_t Hash_String(const char* text)
{
    if (!text) return MurmurHash3_32(nullptr, 0, 0);
    return MurmurHash3_32(text, static_cast<int32_t>(std::strlen(text)), 0);
}

bool Hash_StringEqual(const char* a, const char* b)
{
    // The same pointer is equal, two nulls included; one null is unequal to any text.
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}
