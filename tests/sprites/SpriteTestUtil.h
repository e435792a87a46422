// Fixtures of the sprite tests: game data files made with the data-file
// writer, whose image chunks are read by their readers directly.
#pragma once
#include "support/ConsoleCapture.h"

#include "core/GameChunk.h"
#include "core/GameRules.h"
#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace spritetest {

// The game's rules for the duration of a test.
class RulesScope {
public:
    explicit RulesScope(bool newer) : m_saved(g_NewerRules) { g_NewerRules = newer; }
    ~RulesScope() { g_NewerRules = m_saved; }
    RulesScope(const RulesScope&) = delete;
    RulesScope& operator=(const RulesScope&) = delete;

private:
    bool m_saved;
};

// A file with the header of the rules, built by the caller's writers.
inline datafile::DataFile& StartFile(datafile::DataFile& df, bool newer)
{
    datafile::Header h;
    h.majorVersion = newer ? 2 : 1;
    datafile::WriteHeader(df, h);
    return df;
}

// A built image that the readers use in place.
class Image {
public:
    explicit Image(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

    // The chunk with the tag (a default chunk when absent).
    GameChunk Chunk(const char* tag)
    {
        GameChunk found;
        GameFile_WalkChunks(bytes.data(), static_cast<uint32_t>(bytes.size()), [&](GameChunk& chunk) {
            if (std::memcmp(chunk.tag, tag, 4) == 0 && found.payload == nullptr) found = chunk;
            return true;
        });
        return found;
    }
    uint32_t U32At(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void PutU32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    // The file offset of record i of a chunk's offset table.
    uint32_t Record(const char* tag, uint32_t i)
    {
        GameChunk c = Chunk(tag);
        return U32At(static_cast<size_t>(c.payload - bytes.data()) + 4 + 4 * i);
    }

    std::vector<uint8_t> bytes;
};

// Runs a chunk reader over the image's chunk.
template <typename Reader>
bool ReadChunk(Image& image, const char* tag, Reader reader)
{
    ChunkReader c(image.Chunk(tag));
    return reader(c);
}

}  // namespace spritetest
