// Loading a game data file made in memory, for the loader tests.
#pragma once
#include "runner/GameFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Owns the image while the runner uses it in place, and unloads it afterwards.
class LoadedGame {
public:
    explicit LoadedGame(std::vector<uint8_t> image) : m_image(std::move(image))
    {
        uint32_t size = static_cast<uint32_t>(m_image.size());
        headerPass = HeaderPass(data(), size);
        if (headerPass) loaded = LoadGameChunks(data(), size);
    }
    ~LoadedGame() { UnloadGameData(); }
    LoadedGame(const LoadedGame&) = delete;
    LoadedGame& operator=(const LoadedGame&) = delete;

    uint8_t* data() { return m_image.empty() ? nullptr : m_image.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_image.size()); }
    uint32_t U32At(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, m_image.data() + at, 4);
        return v;
    }
    // Payload offset of the first chunk with the tag (0 when absent).
    size_t PayloadOf(const char* tag) const
    {
        for (size_t at = 8; at + 8 <= m_image.size(); at += 8 + U32At(at + 4))
            if (std::memcmp(m_image.data() + at, tag, 4) == 0) return at + 8;
        return 0;
    }

    bool headerPass = false;
    bool loaded = false;

private:
    std::vector<uint8_t> m_image;
};
