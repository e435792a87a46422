// Video clips for the playback tests, written through
// GStreamer itself: MJPEG pictures of one colour and a sine tone in an AVI
// file, 25 frames a second. Nothing is checked in.
#pragma once
#include <cstdint>
#include <string>

namespace kiln::test {

struct VideoClipSpec {
    int32_t width = 640;
    int32_t height = 360;
    int32_t frames = 50;     // two seconds
    uint32_t rgb = 0x2080C0;  // the pictures' one colour
    bool tone = true;         // a 440 Hz sound track of the same length
};

// Writes the clip to path; false with the reason in *error.
bool WriteVideoClip(const std::string& path, const VideoClipSpec& spec, std::string* error);

}  // namespace kiln::test
