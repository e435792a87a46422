// YUY2 frames to 32-bit pixels: the integer form of the studio-range
// conversion, two pixels from each group of four bytes. The pixels are laid
// out as surfaces hold them here: red, green, blue, alpha.
#include "platform/Video.h"

#include <algorithm>
#include <cstdint>

namespace {

inline uint8_t Clamp(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// u and v are the chroma bytes less 128. The sums divided by 256: a shift
// floors where a division would truncate, which differs only for negative
// sums, and those clamp to 0 either way.
inline void PutPixel(uint8_t* out, int32_t c, int32_t u, int32_t v)
{
    out[0] = Clamp((c + 409 * v + 128) >> 8);
    out[1] = Clamp((c - 100 * u - 208 * v + 128) >> 8);
    out[2] = Clamp((c + 516 * u + 128) >> 8);
    out[3] = 255;
}

}  // namespace

int32_t Video_RowStride(uint32_t width, bool h264)
{
    const int64_t w = h264 ? (int64_t(width) + 15) / 16 * 16 : int64_t(width);
    const int64_t stride = 2 * w;
    return stride > INT32_MAX ? INT32_MAX : int32_t(stride);
}

void Video_ConvertYUY2(const uint8_t* sample, size_t sampleBytes, size_t stride, uint32_t width, uint32_t height,
                       uint8_t* frame, size_t frameBytes)
{
    if (sample == nullptr || frame == nullptr || width == 0) return;
    const size_t rowBytes = size_t(width) * 4;
    for (uint32_t y = 0; y < height; ++y) {
        const size_t from = size_t(y) * stride;
        const size_t to = size_t(y) * rowBytes;
        if (to >= frameBytes) return;
        // Pixels this row may write, and whole groups the sample holds for it.
        const size_t pixels = std::min<size_t>(width, (frameBytes - to) / 4);
        size_t groups = (pixels + 1) / 2;
        const size_t held = from < sampleBytes ? (sampleBytes - from) / 4 : 0;
        const bool shortSample = held < groups;
        if (shortSample) groups = held;
        const uint8_t* in = sample + from;
        uint8_t* out = frame + to;
        const size_t pairs = std::min(groups, pixels / 2);
        for (size_t g = 0; g < pairs; ++g, in += 4, out += 8) {
            const int32_t u = int32_t(in[1]) - 128;
            const int32_t v = int32_t(in[3]) - 128;
            PutPixel(out, 298 * (int32_t(in[0]) - 16), u, v);
            PutPixel(out + 4, 298 * (int32_t(in[2]) - 16), u, v);
        }
        // An odd width ends its row on the first half of a group.
        if (groups > pairs) PutPixel(out, 298 * (int32_t(in[0]) - 16), int32_t(in[1]) - 128, int32_t(in[3]) - 128);
        if (shortSample) return;
    }
}
