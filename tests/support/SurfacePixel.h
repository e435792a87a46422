// Pixels of surfaces read back after the drawing so far has been sent: the
// bytes as they lie (red, green, blue, alpha) in one little-endian word, 0
// when the surface cannot be read.
#pragma once
#include "core/MemoryManager.h"
#include "graphics/Draw.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kiln::test {

inline uint32_t SurfacePixel(int32_t surface, int32_t x, int32_t y)
{
    VertexBuilder_Flush();
    uint8_t* p = Surface_ReadPixels(surface, x, y, 1, 1);
    uint32_t v = 0;
    if (p != nullptr) std::memcpy(&v, p, 4);
    MemoryManager::Free(p);
    return v;
}

// What a drawing does on a cleared size x size surface: its pixels, rows top first.
template <typename F>
std::vector<uint32_t> SurfacePixelsOf(int32_t size, F&& draw)
{
    const int32_t s = Surface_Create(size, size, -1);
    EXPECT_EQ(Surface_PushTarget(0, s), 1);
    Draw_ClearAlpha(0, 0.0f);
    draw();
    VertexBuilder_Flush();
    Surface_PopTarget();
    uint8_t* p = Surface_ReadPixels(s, 0, 0, size, size);
    std::vector<uint32_t> pixels(size_t(size) * size_t(size), 0);
    if (p != nullptr) std::memcpy(pixels.data(), p, pixels.size() * 4);
    MemoryManager::Free(p);
    Surface_Free(s, false);
    return pixels;
}

}  // namespace kiln::test
