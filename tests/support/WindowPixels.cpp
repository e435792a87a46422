/*
 * Reads the window's own framebuffer into rows ordered top first, and restores the read binding
 * and pack settings it changes, so the caller's GL state is left as it was found.
 */
#include "support/WindowPixels.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstddef>

namespace kiln::test {

std::vector<uint32_t> WindowPixels(int32_t width, int32_t height)
{
    GLint framebuffer = 0, alignment = 0, rowLength = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Alignment 4 and row length 0 make each RGBA row exactly width words, the layout the row copy
    // below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    // GL counts the window's rows from the bottom: the top row is the last read.
    std::vector<uint32_t> rows(pixels.size(), 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // Output row y takes read row height-1-y: with height 3, row 0 comes from read row 2; each
    // pixel's alpha byte is cleared.
    for (int32_t y = 0; y < height; ++y)
        std::transform(rows.begin() + std::ptrdiff_t(height - 1 - y) * width,
                       rows.begin() + std::ptrdiff_t(height - y) * width, pixels.begin() + std::ptrdiff_t(y) * width,
                       [](uint32_t p) { return p & 0x00FFFFFFu; });
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
    return pixels;
}

}  // namespace kiln::test
