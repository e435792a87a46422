// One pixel of a surface read back after the drawing so far has been sent:
// the bytes as they lie (red, green, blue, alpha) in one little-endian word,
// 0 when the surface cannot be read.
#pragma once
#include "core/MemoryManager.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"

#include <cstdint>
#include <cstring>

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

}  // namespace kiln::test
