// Mutations of chunk payloads for the mutation tests of chunk readers:
// flipped bytes, boundary values in counts and offsets, words moved a little,
// and files cut short. Deterministic, so a failing mutation can be found
// again by its number.
#pragma once
#include "support/XorShift.h"

#include "core/GameChunk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace testsupport {

// The payload bytes of one chunk in a file.
struct PayloadRegion {
    char tag[5];
    size_t begin, end;
};

// The first chunk of the tag in a file (no payload when there is none).
inline GameChunk FirstChunk(std::vector<uint8_t>& image, const char* tag)
{
    GameChunk found;
    GameFile_WalkChunks(image.data(), static_cast<uint32_t>(image.size()), [&](GameChunk& chunk) {
        if (std::memcmp(chunk.tag, tag, 4) == 0 && found.payload == nullptr) found = chunk;
        return true;
    });
    return found;
}

// The payloads of the first chunk of each tag, in the order given.
inline std::vector<PayloadRegion> PayloadRegions(std::vector<uint8_t>& image, std::initializer_list<const char*> tags)
{
    std::vector<PayloadRegion> regions;
    for (const char* tag : tags) {
        const GameChunk found = FirstChunk(image, tag);
        PayloadRegion r{};
        std::memcpy(r.tag, tag, 5);
        r.begin = static_cast<size_t>(found.payload - image.data());
        r.end = r.begin + found.length;
        regions.push_back(r);
    }
    return regions;
}

// The chunk of a region in an image of `size` bytes (a cut file ends its chunks).
inline GameChunk ChunkAt(const PayloadRegion& r, uint8_t* image, uint32_t size)
{
    GameChunk c;
    std::memcpy(c.tag, r.tag, 5);
    std::memcpy(&c.tagValue, r.tag, 4);
    c.offset = static_cast<uint32_t>(r.begin - 8);
    c.image = image;
    c.imageSize = size;
    c.payload = image + std::min<size_t>(r.begin, size);
    c.length = r.begin >= size ? 0 : static_cast<uint32_t>(std::min<size_t>(r.end, size) - r.begin);
    return c;
}

// Mutates inside one of the payloads, where the records lie; a truncation
// cuts the file (the chunks then end with it). Returns the size the readers
// may see: the caller cuts the image to it.
inline uint32_t MutatePayloads(std::vector<uint8_t>& image, const std::vector<PayloadRegion>& regions, XorShift& rng)
{
    auto put = [&image](size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    const uint32_t size = static_cast<uint32_t>(image.size());
    const PayloadRegion& r = regions[rng.Below(static_cast<uint32_t>(regions.size()))];
    const uint32_t span = static_cast<uint32_t>(r.end - r.begin);
    const uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, size - 1, size, size - 4,
                               size - 22,   0x10000u,    0x01000000u, 0,           1,        2,    3};
    switch (rng.Below(5)) {
    case 0:  // flip a few bytes
        for (uint32_t n = 1 + rng.Below(6); n > 0; --n)
            image[r.begin + rng.Below(span)] ^= static_cast<uint8_t>(1 + rng.Below(255));
        break;
    case 1:  // a boundary value in an aligned word (counts, offsets, sizes, versions)
        put(r.begin + 4 * rng.Below(span / 4), values[rng.Below(std::size(values))]);
        break;
    case 2:  // a small change of a word (an offset moved a little, a count off by a few)
    {
        const size_t at = r.begin + 4 * rng.Below(span / 4);
        uint32_t v;
        std::memcpy(&v, image.data() + at, 4);
        put(at, v + rng.Below(9) - 4);
        break;
    }
    case 3:  // two words at once
        for (int n = 0; n < 2; ++n)
            put(r.begin + 4 * rng.Below(span / 4), rng.Below(2) ? values[rng.Below(14)] : rng.Next());
        break;
    default:  // the file ends early
        return static_cast<uint32_t>(r.begin + rng.Below(static_cast<uint32_t>(size - r.begin)));
    }
    return size;
}

}  // namespace testsupport
