// The byte scrambling of the texts in a skeleton block of the game data. The
// writer of game data (tools/datafile/) and the SPRT reader share this one
// header so that they always agree on the seed. Data only: no runtime link.
#pragma once
#include <cstddef>
#include <cstdint>

namespace skeleton_scramble {

// The key each text starts from.
inline constexpr uint8_t kSeed = 0x5B;

// The key after `key`: key x (key + 1), modulo 256.
constexpr uint8_t NextKey(uint8_t key) { return static_cast<uint8_t>(unsigned(key) * (unsigned(key) + 1u)); }

// Adds the running key to every byte (what the writer stores).
inline void Scramble(uint8_t* bytes, size_t length)
{
    uint8_t key = kSeed;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + key);
        key = NextKey(key);
    }
}

// Subtracts the running key from every byte (what the reader does).
inline void Unscramble(uint8_t* bytes, size_t length)
{
    uint8_t key = kSeed;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] - key);
        key = NextKey(key);
    }
}

}  // namespace skeleton_scramble
