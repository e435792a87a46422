// One 1920 x 1080 YUY2 frame converted to 32-bit RGBA pixels: the player's
// own conversion against GStreamer's converter (what the videoconvert
// element runs), both on one core. The frame is a gradient with varying
// chroma, so that neither side meets only one value.
#include "platform/Video.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// YUY2 packs two pixels into four bytes, so a row takes 1920 × 2 = 3840 bytes with no padding.
constexpr size_t kStride = kWidth * 2;

std::vector<uint8_t> TestFrame()
{
    std::vector<uint8_t> frame(kStride * kHeight);
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t g = 0; g < kWidth / 2; ++g) {
            // g indexes a pixel pair; its four bytes are Y0, U, Y1, V.
            uint8_t* p = &frame[y * kStride + g * 4];
            // Luma runs from 16 to 235, since (g*2) % 220 stays below 220; g = 0 gives Y0 = 16 and
            // Y1 = 17.
            p[0] = uint8_t(16 + (g * 2) % 220);
            p[1] = uint8_t(y % 256);
            p[2] = uint8_t(16 + (g * 2 + 1) % 220);
            // V depends on both row and column while U depends only on the row, so chroma varies
            // over the frame.
            p[3] = uint8_t((g + y) % 256);
        }
    return frame;
}

void BM_PlayerConvert(benchmark::State& state)
{
    const std::vector<uint8_t> sample = TestFrame();
    // Four bytes per output pixel: 1920 × 1080 × 4 = 8294400 bytes.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        Video_ConvertYUY2(sample.data(), sample.size(), kStride, kWidth, kHeight, pixels.data(), pixels.size());
        benchmark::DoNotOptimize(pixels.data());
        // Forces the converted pixels to count as written, so the conversion cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerConvert)->Unit(benchmark::kMillisecond);

void BM_GStreamerConvert(benchmark::State& state)
{
    gst_init(nullptr, nullptr);
    GstVideoInfo in, out;
    gst_video_info_set_format(&in, GST_VIDEO_FORMAT_YUY2, kWidth, kHeight);
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_RGBA, kWidth, kHeight);
    // Limits the converter to one thread so it runs on one core, as the player's conversion does.
    GstStructure* config = gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
    GstVideoConverter* converter = gst_video_converter_new(&in, &out, config);
    std::vector<uint8_t> sample = TestFrame();
    // Wraps the frame's bytes without copying and with no release callback; the vector lives until
    // the function returns, after the buffer is released.
    GstBuffer* source = gst_buffer_new_wrapped_full(GstMemoryFlags(0), sample.data(), sample.size(), 0,
                                                    sample.size(), nullptr, nullptr);
    GstBuffer* target = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr);
    GstVideoFrame from, to;
    // Any failed step skips the benchmark before timing starts.
    if (converter == nullptr || !gst_video_frame_map(&from, &in, source, GST_MAP_READ) ||
        !gst_video_frame_map(&to, &out, target, GST_MAP_WRITE)) {
        state.SkipWithError("GStreamer's converter cannot be set up");
        return;
    }
    for (auto _ : state) {
        gst_video_converter_frame(converter, &from, &to);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // Frames are unmapped before their buffers are released.
    gst_video_frame_unmap(&to);
    gst_video_frame_unmap(&from);
    gst_buffer_unref(target);
    gst_buffer_unref(source);
    gst_video_converter_free(converter);
}
BENCHMARK(BM_GStreamerConvert)->Unit(benchmark::kMillisecond);

}  // namespace
