// What the window itself holds: its framebuffer read straight through GL,
// past the device and its read-back, so that a test can tell an image the
// window shows upside down from one the device only reads back upside down.
#pragma once
#include <cstdint>
#include <vector>

namespace kiln::test {

// The window's colour buffer (the current GL context's own framebuffer), the
// rectangle from its top-left corner, rows top first, each pixel's red,
// green and blue in the low three bytes of a little-endian word (the top
// byte 0: the window keeps no alpha).
std::vector<uint32_t> WindowPixels(int32_t width, int32_t height);

}  // namespace kiln::test
