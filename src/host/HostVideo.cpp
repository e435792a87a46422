// Video sessions on GStreamer: a playbin whose pictures go to an app sink
// that asks for YUY2 (the player converts them itself), whose sound goes to
// the automatic audio sink or, without sound, to a fake sink. Bus messages
// are read by a synchronous handler on the threads that post them, as the
// player expects its events. Requests that change the pipeline's state run
// one after another on the session's control thread, because a flushing seek
// must never run on a streaming thread (a loop restarts from the end-of-
// stream message, which arrives on one).
#include "host/HostVideo.h"
#include "host/HostStates.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// How long an open may take to make the media ready (a slow URL included).
constexpr GstClockTime kOpenTimeout = 20 * GST_SECOND;
constexpr int64_t kNanosPerUnit = 100;

// GStreamer's threads start and stop through GLib, which the race checker
// cannot see (below): the handoffs between the main thread and the
// callbacks are told to it here. Nothing happens in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void HandOff(void* session) { __tsan_release(session); }
void TakeOver(void* session) { __tsan_acquire(session); }
#else
void HandOff(void*) {}
void TakeOver(void*) {}
#endif

// A callback's stretch on one of GStreamer's threads.
class CallbackScope {
public:
    explicit CallbackScope(void* session) : m_session(session) { TakeOver(m_session); }
    ~CallbackScope() { HandOff(m_session); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    void* m_session;
};

struct HostVideoState {
    std::atomic<int32_t> livePipelines{0};
};
HostVideoState s_state;
KILN_STATE_TYPE(HostVideoState, livePipelines)
void PipelineFinalized(gpointer, GObject*) { --s_state.livePipelines; }

bool StartLibrary()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (error != nullptr) g_error_free(error);
    });
    return started;
}

// Whether any element of the bin decodes H.264: one of its sink pads
// carries H.264 caps.
bool DecodesH264(GstElement* bin)
{
    bool found = false;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstIterator* pads = gst_element_iterate_sink_pads(element);
        GValue padItem = G_VALUE_INIT;
        while (!found && gst_iterator_next(pads, &padItem) == GST_ITERATOR_OK) {
            if (GstCaps* caps = gst_pad_get_current_caps(GST_PAD(g_value_get_object(&padItem)))) {
                if (gst_caps_get_size(caps) > 0)
                    found = gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-h264");
                gst_caps_unref(caps);
            }
            g_value_reset(&padItem);
        }
        g_value_unset(&padItem);
        gst_iterator_free(pads);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

class GstVideoSession final : public IVideoSession {
public:
    GstVideoSession(IVideoListener* listener, bool audio) : m_listener(listener), m_audio(audio) {}
    ~GstVideoSession() override { Shutdown(); }

    bool Open(const char* uri, HostVideoStream* stream) override;
    bool Start() override { return Request({Command::Play, 0}); }
    bool StartAt(int64_t position) override { return Request({Command::Seek, position}); }
    bool Pause() override { return Request({Command::Pause, 0}); }
    void Close() override { Request({Command::Close, 0}); }
    void Shutdown() override;
    bool Position(int64_t* position) override;
    bool GetVolume(float* volume) override;
    bool SetVolume(float volume) override;

private:
    struct Command {
        enum Kind { Play, Seek, Pause, Close } kind;
        int64_t position;
    };

    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);
    static GstFlowReturn OnPreroll(GstAppSink* sink, gpointer self);

    void HandleMessage(GstMessage* message);
    // Takes the sample (null: none) and hands its picture to the listener.
    void DeliverSample(GstSample* sample);
    void Convey(GstSample* sample);
    void Report(HostVideoEvent event);
    bool Request(const Command& command);
    void RunControl();

    GstElement* m_pipeline = nullptr;
    GstElement* m_videoSink = nullptr;  // owned by the pipeline

    // Listener calls run under m_guard, so that Shutdown can cut them off.
    std::mutex m_guard;
    IVideoListener* m_listener;
    const bool m_audio;
    bool m_opened = false;  // under m_guard: events before this are the open's own

    std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    std::deque<Command> m_queue;
    bool m_stop = false;
    std::thread m_control;
};

bool GstVideoSession::Open(const char* uri, HostVideoStream* stream)
{
    *stream = HostVideoStream{};
    if (m_pipeline != nullptr || uri == nullptr || !gst_uri_is_valid(uri)) return false;
    {
        // Everything the callbacks read is published under the guard they
        // take, before any of GStreamer's threads can call them.
        std::lock_guard<std::mutex> lock(m_guard);
        m_opened = false;
    }
    m_pipeline = gst_element_factory_make("playbin", nullptr);
    m_videoSink = gst_element_factory_make("appsink", nullptr);
    GstElement* audioSink = gst_element_factory_make(m_audio ? "autoaudiosink" : "fakesink", nullptr);
    if (m_pipeline == nullptr || m_videoSink == nullptr || audioSink == nullptr) {
        if (m_videoSink != nullptr) gst_object_unref(gst_object_ref_sink(m_videoSink));
        if (audioSink != nullptr) gst_object_unref(gst_object_ref_sink(audioSink));
        if (m_pipeline != nullptr) gst_object_unref(m_pipeline);
        m_pipeline = m_videoSink = nullptr;
        return false;
    }
    ++s_state.livePipelines;
    g_object_weak_ref(G_OBJECT(m_pipeline), &PipelineFinalized, nullptr);
    if (!m_audio) g_object_set(audioSink, "sync", TRUE, nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", nullptr);
    // Two frames at most wait for the player: a late one is dropped, never
    // queued without bound.
    g_object_set(m_videoSink, "caps", caps, "max-buffers", 2u, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &OnSample;
    callbacks.new_preroll = &OnPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(m_videoSink), &callbacks, this, nullptr);
    g_object_set(m_pipeline, "uri", uri, "video-sink", m_videoSink, "audio-sink", audioSink, nullptr);

    GstBus* bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, &OnBusMessage, this, nullptr);
    gst_object_unref(bus);

    HandOff(this);
    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(m_pipeline, nullptr, nullptr, kOpenTimeout) != GST_STATE_CHANGE_SUCCESS) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        return false;
    }

    gint64 duration = 0;
    if (gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration) && duration > 0)
        stream->duration = duration / kNanosPerUnit;
    GstPad* pad = gst_element_get_static_pad(m_videoSink, "sink");
    if (GstCaps* current = gst_pad_get_current_caps(pad)) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, current)) {
            stream->hasVideo = true;
            stream->width = GST_VIDEO_INFO_WIDTH(&info);
            stream->height = GST_VIDEO_INFO_HEIGHT(&info);
            stream->h264 = DecodesH264(m_pipeline);
        }
        gst_caps_unref(current);
    }
    gst_object_unref(pad);

    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_opened = true;
    }
    m_control = std::thread([this] { RunControl(); });
    return true;
}

void GstVideoSession::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_listener = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_stop = true;
        m_queue.clear();
    }
    m_queueReady.notify_all();
    if (m_control.joinable()) m_control.join();
    if (m_pipeline != nullptr) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        TakeOver(this);  // the streaming threads have stopped
        GstBus* bus = gst_element_get_bus(m_pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_pipeline);
        m_pipeline = m_videoSink = nullptr;
    }
}

bool GstVideoSession::Position(int64_t* position)
{
    gint64 at = 0;
    if (m_pipeline == nullptr || !gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &at) || at < 0)
        return false;
    *position = at / kNanosPerUnit;
    return true;
}

bool GstVideoSession::GetVolume(float* volume)
{
    if (m_pipeline == nullptr) return false;
    gdouble level = 1.0;
    g_object_get(m_pipeline, "volume", &level, nullptr);
    *volume = float(level);
    return true;
}

bool GstVideoSession::SetVolume(float volume)
{
    if (m_pipeline == nullptr || !(volume >= 0.0f && volume <= 1.0f)) return false;
    g_object_set(m_pipeline, "volume", gdouble(volume), nullptr);
    return true;
}

bool GstVideoSession::Request(const Command& command)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_stop || m_pipeline == nullptr) return false;
        m_queue.push_back(command);
    }
    m_queueReady.notify_one();
    return true;
}

void GstVideoSession::RunControl()
{
    for (;;) {
        Command command;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueReady.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            command = m_queue.front();
            m_queue.pop_front();
        }
        switch (command.kind) {
            case Command::Play:
                gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
                break;
            case Command::Seek:
                gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        command.position < 0 ? 0 : command.position * kNanosPerUnit);
                gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
                break;
            case Command::Pause:
                gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
                break;
            case Command::Close:
                gst_element_set_state(m_pipeline, GST_STATE_NULL);
                Report(HostVideoEvent::Closed);
                break;
        }
    }
}

void GstVideoSession::Report(HostVideoEvent event)
{
    std::lock_guard<std::mutex> lock(m_guard);
    if (m_listener != nullptr && m_opened) m_listener->OnVideoEvent(event);
}

GstBusSyncReply GstVideoSession::OnBusMessage(GstBus*, GstMessage* message, gpointer self)
{
    CallbackScope scope(self);
    static_cast<GstVideoSession*>(self)->HandleMessage(message);
    // A dropped message is the handler's to free.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void GstVideoSession::HandleMessage(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED: {
            // The playbin is the only pipeline on its bus.
            if (!GST_IS_PIPELINE(GST_MESSAGE_SRC(message))) return;
            GstState before, now, pending;
            gst_message_parse_state_changed(message, &before, &now, &pending);
            // A seek passes through PAUSED with PLAYING pending, and a close
            // with NULL pending: only a pause that was asked for settles in
            // PAUSED with nothing pending.
            if (now == GST_STATE_PLAYING)
                Report(HostVideoEvent::Started);
            else if (before == GST_STATE_PLAYING && now == GST_STATE_PAUSED && pending == GST_STATE_VOID_PENDING)
                Report(HostVideoEvent::Paused);
            else if (before == GST_STATE_PAUSED && now == GST_STATE_READY && pending == GST_STATE_VOID_PENDING)
                Report(HostVideoEvent::Stopped);
            return;
        }
        case GST_MESSAGE_EOS:
            Report(HostVideoEvent::EndOfStream);
            return;
        case GST_MESSAGE_ERROR:
            Report(HostVideoEvent::Error);
            return;
        default:
            return;
    }
}

// The playing frames and the one a pause or a seek prerolls are delivered
// alike.
GstFlowReturn GstVideoSession::OnSample(GstAppSink* sink, gpointer self)
{
    CallbackScope scope(self);
    static_cast<GstVideoSession*>(self)->DeliverSample(gst_app_sink_pull_sample(sink));
    return GST_FLOW_OK;
}

GstFlowReturn GstVideoSession::OnPreroll(GstAppSink* sink, gpointer self)
{
    CallbackScope scope(self);
    static_cast<GstVideoSession*>(self)->DeliverSample(gst_app_sink_pull_preroll(sink));
    return GST_FLOW_OK;
}

void GstVideoSession::DeliverSample(GstSample* sample)
{
    if (sample == nullptr) return;
    Convey(sample);
    gst_sample_unref(sample);
}

void GstVideoSession::Convey(GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps)) return;
    gsize offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    gint stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    if (const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer)) {
        offset = meta->offset[0];
        stride = meta->stride[0];
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    if (offset < map.size && stride > 0) {
        HostVideoFrame frame;
        frame.bytes = map.data + offset;
        frame.count = map.size - offset;
        frame.width = GST_VIDEO_INFO_WIDTH(&info);
        frame.height = GST_VIDEO_INFO_HEIGHT(&info);
        frame.stride = stride;
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_listener != nullptr) m_listener->OnVideoFrame(frame);
    }
    gst_buffer_unmap(buffer, &map);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// GLib leaves its old quark table behind on purpose when the table grows
// (readers may still hold it), which GStreamer's start makes it do. Its
// allocator stops the leak checker's fast unwinding, so what is suppressed
// is what GLib's own g_malloc allocates with no caller known; whether this
// program's pipelines are freed is counted (HostVideo_LivePipelines).
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:^g_malloc$\n"; }
#endif

#if defined(__SANITIZE_THREAD__)
// GLib and GStreamer are not built for the race checker: it cannot see their
// own locks, only the calls they make into the C library, so every handoff
// inside them looks like a race. Those calls are ignored; this program's own
// accesses, the callbacks GStreamer's threads make into it included, are
// still checked.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgstreamer-1.0.so\n"
           "called_from_lib:libgstbase-1.0.so\n"
           "called_from_lib:libgstvideo-1.0.so\n"
           "called_from_lib:libgstaudio-1.0.so\n"
           "called_from_lib:libgstapp-1.0.so\n"
           "called_from_lib:libgstpbutils-1.0.so\n"
           "called_from_lib:libgsttag-1.0.so\n"
           "called_from_lib:libgstriff-1.0.so\n"
           "called_from_lib:libgstplayback.so\n"
           "called_from_lib:libgstcoreelements.so\n"
           "called_from_lib:libgsttypefindfunctions.so\n"
           "called_from_lib:libgstapp.so\n"
           "called_from_lib:libgstavi.so\n"
           "called_from_lib:libgstjpeg.so\n"
           "called_from_lib:libgstvideoconvertscale.so\n"
           "called_from_lib:libgstaudioconvert.so\n"
           "called_from_lib:libgstaudioresample.so\n"
           "called_from_lib:libgstvolume.so\n"
           "called_from_lib:libgstautodetect.so\n"
           "called_from_lib:libgstaudiotestsrc.so\n"
           "called_from_lib:libgstvideotestsrc.so\n"
           "called_from_lib:libgstvideofilter.so\n"
           "called_from_lib:libgstlibav.so\n"
           "called_from_lib:libjpeg.so.62\n";
}
#endif

IVideoSession* HostVideo_CreateSession(IVideoListener* listener, bool audio)
{
    if (listener == nullptr || !StartLibrary()) return nullptr;
    return new GstVideoSession(listener, audio);
}

int32_t HostVideo_LivePipelines() { return s_state.livePipelines; }

std::string HostVideo_FileUri(const char* path)
{
    if (path == nullptr || *path == '\0' || !StartLibrary()) return "";
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path, &error);
    if (error != nullptr) g_error_free(error);
    if (uri == nullptr) return "";
    std::string result(uri);
    g_free(uri);
    return result;
}

void HostVideo_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
