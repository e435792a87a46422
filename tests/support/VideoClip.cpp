/*
 * Writes a test clip by building a GStreamer pipeline description as text and running it to its
 * end. The size, colour and frame count feed a videotestsrc whose JPEG frames an AVI muxer writes
 * to the filesink named out; with a tone, an audiotestsrc feeds the same muxer. The call blocks
 * until the stream ends, fails or a minute passes, and returns true only on a clean end.
 */
#include "support/VideoClip.h"

#include <gst/gst.h>


namespace kiln::test {

namespace {

std::string TakeError(GError* error, const char* otherwise)
{
    // Takes ownership of the GError: its message, or the fallback when there is none, is copied
    // before the error is freed.
    std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

bool WriteVideoClip(const std::string& path, const VideoClipSpec& spec, std::string* error)
{
    GError* failure = nullptr;
    if (!gst_init_check(nullptr, nullptr, &failure)) {
        *error = TakeError(failure, "GStreamer does not start");
        return false;
    }
    const std::string frames = std::to_string(spec.frames);
    // The colour gets an opaque alpha byte in front: 0x2080C0 becomes 0xFF2080C0, written as
    // 4280320192.
    std::string launch = "videotestsrc num-buffers=" + frames + " pattern=solid-color foreground-color=" +
                         std::to_string(0xFF000000u | spec.rgb) + " ! video/x-raw,width=" +
                         std::to_string(spec.width) + ",height=" + std::to_string(spec.height) +
                         ",framerate=25/1 ! jpegenc ! avimux name=mux ! filesink name=out";
    // 1764 samples are one picture's time at 44,100 a second.
    if (spec.tone)
        launch += " audiotestsrc num-buffers=" + frames +
                  " samplesperbuffer=1764 freq=440 ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! mux.";
    // With 1764 samples per buffer and one buffer per frame, 50 frames give 88,200 samples, two
    // seconds like the pictures.
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &failure);
    if (pipeline == nullptr) {
        *error = TakeError(failure, "the writing pipeline cannot be made");
        return false;
    }
    // Parsing can return a pipeline and still report a recoverable error, which is dropped here.
    if (failure != nullptr) g_error_free(failure);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", path.c_str(), nullptr);
    gst_object_unref(out);

    bool written = false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "the writing pipeline does not start";
    } else {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (end == nullptr) {
            *error = "the clip was not written within a minute";
        } else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
            GError* reason = nullptr;
            gst_message_parse_error(end, &reason, nullptr);
            *error = TakeError(reason, "the clip could not be written");
        } else {
            written = true;
        }
        if (end != nullptr) gst_message_unref(end);
        gst_object_unref(bus);
    }
    // Returning the pipeline to NULL before the last unref releases its elements, whether or not
    // it started.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return written;
}

}  // namespace kiln::test
