// Reading a built image back in the writer tests: words, chunk payloads and
// strings at file offsets.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline uint32_t U32At(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

inline uint16_t U16At(const std::vector<uint8_t>& image, size_t at)
{
    uint16_t v;
    std::memcpy(&v, image.data() + at, 2);
    return v;
}

// The file offset of the first chunk with the tag's payload.
inline size_t PayloadOf(const std::vector<uint8_t>& image, const char* tag)
{
    for (size_t at = 8; at + 8 <= image.size(); at += 8 + U32At(image, at + 4))
        if (std::memcmp(image.data() + at, tag, 4) == 0) return at + 8;
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

inline std::string CStringAt(const std::vector<uint8_t>& image, size_t at)
{
    return std::string(reinterpret_cast<const char*>(image.data() + at));
}
