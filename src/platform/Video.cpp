// The video player: its states, the session's events and frames, the
// close-down walked by Video_Update, and video_draw's surface and buffer.
#include "platform/Video.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "graphics/Surface.h"
#include "graphics/SurfaceBufferBuiltins.h"
#include "host/HostVideo.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The async event kind under which PostSocial posts its one-pair map.
constexpr int32_t kAsyncSocial = 70;
// Larger frames are not converted: their buffer alone would pass a gigabyte.
constexpr uint32_t kMaxFrameSide = 16384;

// A function-local static, so the mutex exists as soon as the session's frame thread or the main
// thread first locks it.
Mutex& VideoMutex()
{
    static Mutex mutex("VIDEOMutex");
    return mutex;
}

// The video format, under VIDEOMutex: set at open and by every frame.
struct VideoFormat {
    // The defaults describe a 1280 by 720 frame; the stride 2560 is 2 x 1280, what Video_RowStride
    // gives for that width outside H.264.
    uint32_t width = 1280;
    uint32_t height = 720;
    int32_t stride = 2560;
};
KILN_STATE_TYPE(VideoFormat, width, height, stride)

class VideoPlayer;

// video_draw's own surface, buffer and the size they were made for.
struct DrawTarget {
    double surface = -4;
    double buffer = -4;
    double width = -4;
    double height = -4;
};
KILN_STATE_TYPE(DrawTarget, surface, buffer, width, height)

struct VideoState {
    VideoFormat format;
    // At most one player; Video_Open reuses it only after it has reached VIDEO_SHUT_DOWN.
    VideoPlayer* player = nullptr;
    bool audio = true;
    // Null means HostVideo_CreateSession; OpenSession reads it only when the player has no session
    // yet.
    VideoSessionFactory factory = nullptr;
    DrawTarget draw;
};
VideoState s_state;
KILN_STATE_TYPE(VideoState, format, player, audio, factory, draw)

void PostSocial(const char* type)
{
    AsyncRequest_Post(DsMap_CreateFromPairs(1, "type", 0.0, type), kAsyncSocial);
}

class VideoPlayer final : public IVideoListener {
public:
    ~VideoPlayer() { g_DebugConsole->Output("Video player being freed\n"); }

    // Called on the session's threads; each event writes the atomic state, posts an event or
    // restarts the session, so no lock is taken. At the end of a stream with loop set, playback
    // restarts at 0 and no video_end is posted; an error requests a close without any video_end.
    void OnVideoEvent(HostVideoEvent event) override
    {
        switch (event) {
            case HostVideoEvent::Started:
                state = VIDEO_PLAYING;
                PostSocial("video_start");
                break;
            case HostVideoEvent::Paused:
                state = VIDEO_PAUSED;
                break;
            case HostVideoEvent::Stopped:
                state = VIDEO_STOPPED;
                break;
            case HostVideoEvent::Closed:
                state = VIDEO_CLOSED;
                break;
            case HostVideoEvent::EndOfStream:
                if (loop) {
                    session->StartAt(0);
                } else {
                    PostSocial("video_end");
                    state = VIDEO_CLOSE_REQUESTED;
                }
                break;
            case HostVideoEvent::Error:
                state = VIDEO_CLOSE_REQUESTED;
                break;
        }
    }

    // Holds VIDEOMutex for the whole frame, so Video_Draw never copies a half-written buffer and
    // EndSession cannot free the grabber mid-conversion. A frame with a zero side or a side over
    // 16384 is dropped and leaves the format as it was.
    void OnVideoFrame(const HostVideoFrame& frame) override
    {
        MutexLock lock(&VideoMutex());
        if (grabber == nullptr || frame.width == 0 || frame.height == 0 || frame.width > kMaxFrameSide || frame.height > kMaxFrameSide)
            return;
        s_state.format = {frame.width, frame.height, frame.stride};
        // Sized for exactly the pixels written, whatever the sample holds.
        const size_t bytes = size_t(frame.width) * frame.height * 4;
        // Reallocated and zeroed only when the frame size changes, otherwise overwritten in place;
        // for 1280 x 720 that is 1280 x 720 x 4 = 3,686,400 bytes.
        if (grabber->frame.size() != bytes) grabber->frame.assign(bytes, 0);
        Video_ConvertYUY2(frame.bytes, frame.count, size_t(frame.stride), frame.width, frame.height,
                          grabber->frame.data(), bytes);
    }

    // Stops the session before anything it calls goes away.
    void EndSession()
    {
        if (session != nullptr) {
            session->Shutdown();
            delete session;
            session = nullptr;
        }
        // Reset under the lock that OnVideoFrame tests grabber under, so a frame sees either the
        // old grabber or null.
        MutexLock lock(&VideoMutex());
        grabber.reset();
    }

    struct Grabber {
        std::vector<uint8_t> frame;  // the latest frame; empty before one arrived
    };

    // Owned by the player: made in OpenSession, deleted only by EndSession.
    IVideoSession* session = nullptr;
    std::unique_ptr<Grabber> grabber;
    // One of the VIDEO_* values, written by the session's threads and the main thread alike; its
    // initial 0 matches none of them.
    std::atomic<int32_t> state{0};
    std::atomic<bool> loop{false};
    // Taken from the opened stream; Video_GetDuration divides it by 1000.
    int64_t duration = 0;
};



bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

bool IsWebUrl(const char* path) { return StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "https://"); }

// What the session opens: a web URL as it is, anything else as a file found
// by the sandbox's reading order; "" when there is nothing to open.
std::string UriOf(const char* path)
{
    if (path == nullptr || *path == '\0') return "";
    if (IsWebUrl(path)) return path;
    // An empty result means the sandbox found no file, which becomes "" here and a failed open in
    // OpenSession.
    const std::string file = LoadSave_FindFile(path);
    return file.empty() ? "" : HostVideo_FileUri(file.c_str());
}

bool OpenSession(VideoPlayer* player, const char* path)
{
    // The grabber exists before the session does, so the first frame already has somewhere to go.
    if (player->grabber == nullptr) {
        MutexLock lock(&VideoMutex());
        player->grabber = std::make_unique<VideoPlayer::Grabber>();
    }
    // A reopened player has no session, since EndSession deleted it; the audio flag is read only
    // here, so Video_SetAudioEnabled affects sessions made later.
    if (player->session == nullptr) {
        player->session = s_state.factory != nullptr ? s_state.factory(player, s_state.audio)
                                                     : HostVideo_CreateSession(player, s_state.audio);
        if (player->session == nullptr) return false;
    }
    const std::string uri = UriOf(path);
    HostVideoStream stream;
    if (uri.empty() || !player->session->Open(uri.c_str(), &stream)) return false;
    player->duration = stream.duration;
    // Audio-only streams leave the previous video's format in place.
    if (stream.hasVideo) {
        MutexLock lock(&VideoMutex());
        s_state.format.width = stream.width;
        s_state.format.height = stream.height;
        s_state.format.stride = Video_RowStride(stream.width, stream.h264);
    }
    // Before the request: the start it reports may come at once.
    player->state = VIDEO_STARTING;
    player->session->Start();
    return true;
}

IVideoSession* Session() { return s_state.player != nullptr ? s_state.player->session : nullptr; }

// The range test comes before the cast, because converting a double outside int32_t is undefined;
// buffer ids must also be non-negative.
bool SurfaceExists(double id) { return id >= INT32_MIN && id <= INT32_MAX && Surface_Exists(int32_t(id)); }
bool BufferExists(double id) { return id >= 0 && id <= INT32_MAX && Buffer_Get(int32_t(id)) != nullptr; }

// Frees only what still exists, so it can run again after an earlier free.
void FreeDrawTarget()
{
    if (SurfaceExists(s_state.draw.surface)) Surface_Free(int32_t(s_state.draw.surface), true);
    if (BufferExists(s_state.draw.buffer)) Buffer_Destroy(int32_t(s_state.draw.buffer));
}

// A fixed buffer of width x height pixels; -1 when it cannot be made.
int32_t CreatePixelBuffer(double width, double height)
{
    // Computed in double, so the largest frame, 16384 x 16384 x 4 = 1,073,741,824, cannot
    // overflow; NaN, zero and negative sides fail the first test. A 1 x 1 buffer is 4 bytes.
    const double bytes = width * height * 4;
    if (!(bytes > 0) || bytes > INT32_MAX) return -1;
    return Buffer_Create(int32_t(bytes), 0, 1);
}

}  // namespace

void Video_Open(const char* path)
{
    // An existing player may open again only once Video_Update has walked it to VIDEO_SHUT_DOWN;
    // any other state leaves the current video untouched.
    if (s_state.player == nullptr) {
        s_state.player = new VideoPlayer;
    } else if (s_state.player->state != VIDEO_SHUT_DOWN) {
        g_DebugConsole->Output("Please close video player before attempting to play a new one\n");
        return;
    }
    // A failed open ends and deletes the player, so a later Video_Open starts from a fresh one.
    if (!OpenSession(s_state.player, path)) {
        s_state.player->EndSession();
        delete s_state.player;
        s_state.player = nullptr;
    }
}

void Video_Close()
{
    // Only a request: the next Video_Update asks the session to close.
    if (Session() != nullptr) s_state.player->state = VIDEO_CLOSE_REQUESTED;
}

void Video_Pause()
{
    if (IVideoSession* session = Session()) session->Pause();
}

void Video_Resume()
{
    if (IVideoSession* session = Session()) session->Start();
}

void Video_SeekTo(double position)
{
    IVideoSession* session = Session();
    if (session == nullptr) return;
    // Far past any media's end, and still far from overflowing in
    // nanoseconds.
    constexpr double kLatest = 9e15;
    // Example: 2.5 becomes 2500; NaN, zero and negative positions all fail at > 0 and seek to 0.
    const double at = position * 1000.0;
    session->StartAt(!(at > 0) ? 0 : int64_t(std::min(at, kLatest)));
}

double Video_GetDuration() { return s_state.player != nullptr ? double(s_state.player->duration) / 1000.0 : 0.0; }

double Video_GetPosition()
{
    int64_t position = 0;
    IVideoSession* session = Session();
    // 0 when there is no session or the session cannot tell its position.
    return session != nullptr && session->Position(&position) ? double(position) / 1000.0 : 0.0;
}

void Video_EnableLoop(bool loop)
{
    if (s_state.player != nullptr) s_state.player->loop = loop;
}

bool Video_IsLooping() { return s_state.player != nullptr && s_state.player->loop; }

void Video_SetVolume(float volume)
{
    if (IVideoSession* session = Session()) session->SetVolume(volume);
}

double Video_GetVolume()
{
    float volume = 1.0f;
    IVideoSession* session = Session();
    // Gives 1.0 when there is no session or it reports no volume.
    return session != nullptr && session->GetVolume(&volume) ? double(volume) : 1.0;
}

int32_t Video_GetStatus()
{
    // Stopped, the closing states, shut down and -1 without a player all report 0.
    switch (Video_State()) {
        case VIDEO_STARTING: return 1;
        case VIDEO_PLAYING: return 2;
        case VIDEO_PAUSED: return 3;
        default: return 0;
    }
}

void Video_Draw(double result[3])
{
    // All three stay -1 without an open player or without a grabber; otherwise the first two
    // become 0 and the surface id.
    result[0] = result[1] = result[2] = -1;
    // An absent or shut-down player frees the draw target and marks its fields -1, so the next
    // draw after an open creates them again.
    if (s_state.player == nullptr || s_state.player->state == VIDEO_SHUT_DOWN) {
        FreeDrawTarget();
        s_state.draw = {-1, -1, -1, -1};
        return;
    }
    // Makes a 1 x 1 surface and a 4-byte buffer first; the size check below replaces them as soon
    // as the format differs from 1 x 1.
    if (!SurfaceExists(s_state.draw.surface)) {
        s_state.draw.width = s_state.draw.height = 1;
        s_state.draw.surface = Surface_Create(1, 1, -1);
        g_DebugConsole->Output("Surface Created!!! %d", int32_t(s_state.draw.surface));
        if (BufferExists(s_state.draw.buffer)) Buffer_Destroy(int32_t(s_state.draw.buffer));
        s_state.draw.buffer = CreatePixelBuffer(1, 1);
        g_DebugConsole->Output("CreateBuffer!!! %d", int32_t(s_state.draw.buffer));
    }
    VideoFormat format;
    {
        MutexLock lock(&VideoMutex());
        // Copied under the lock, since frames on the session's thread rewrite it; the rest of the
        // method works on the copy.
        format = s_state.format;
    }
    // Zero sides skip the rebuild. Example: a 1280 x 720 format against the 1 x 1 target frees
    // both and makes a 1280 x 720 surface and a 3,686,400-byte buffer.
    if (format.width != 0 && format.height != 0 &&
        (format.width != s_state.draw.width || format.height != s_state.draw.height)) {
        s_state.draw.width = format.width;
        s_state.draw.height = format.height;
        if (SurfaceExists(s_state.draw.surface)) {
            g_DebugConsole->Output("Surface Free");
            Surface_Free(int32_t(s_state.draw.surface), true);
        }
        if (BufferExists(s_state.draw.buffer)) {
            g_DebugConsole->Output("Buffer delete");
            Buffer_Destroy(int32_t(s_state.draw.buffer));
        }
        // The video's surface gets a depth buffer whatever new surfaces get.
        const bool depth = g_SurfaceState.newSurfaceDepth;
        g_SurfaceState.newSurfaceDepth = true;
        s_state.draw.surface = Surface_Create(int32_t(format.width), int32_t(format.height), -1);
        g_SurfaceState.newSurfaceDepth = depth;
        s_state.draw.buffer = CreatePixelBuffer(format.width, format.height);
        g_DebugConsole->Output("Surface Created!!! %d; W: %d H: %d\n", int32_t(s_state.draw.surface), int32_t(format.width),
                               int32_t(format.height));
        g_DebugConsole->Output("CreateBuffer!!! %d; size: %d\n", int32_t(s_state.draw.buffer),
                               BufferExists(s_state.draw.buffer) ? Buffer_Get(int32_t(s_state.draw.buffer))->m_size : 0);
    }
    if (s_state.player->grabber == nullptr) return;
    IBuffer* buffer = BufferExists(s_state.draw.buffer) ? Buffer_Get(int32_t(s_state.draw.buffer)) : nullptr;
    if (buffer != nullptr) {
        {
            MutexLock lock(&VideoMutex());
            // Copies the smallest of the target's size, the frame held and the buffer's own size
            // (a negative size counting as 0), so nothing is read or written past an end; before
            // the first frame the frame is empty and nothing is copied.
            const size_t want = size_t(s_state.draw.width * s_state.draw.height * 4);
            const size_t count = std::min({want, s_state.player->grabber->frame.size(), size_t(std::max(buffer->m_size, 0))});
            if (count > 0) std::memcpy(buffer->m_data, s_state.player->grabber->frame.data(), count);
        }
        if (SurfaceExists(s_state.draw.surface)) Surface_CopyFromBuffer(*buffer, int32_t(s_state.draw.surface), 0);
    }
    // Reached with the surface id even when there was no buffer to copy into.
    result[0] = 0;
    result[1] = s_state.draw.surface;
}

void Video_Update()
{
    if (s_state.player == nullptr) return;
    // Closing takes two stages: a close request asks the session to close, and its Closed event
    // then lets a later call end the session. If Closed arrives during Close, both happen in this
    // one call.
    if (s_state.player->state == VIDEO_CLOSE_REQUESTED && s_state.player->session != nullptr) {
        s_state.player->state = VIDEO_CLOSING;
        s_state.player->session->Close();
    }
    if (s_state.player->state == VIDEO_CLOSED) {
        s_state.player->state = VIDEO_SHUT_DOWN;
        s_state.player->EndSession();
    }
}

void Video_Shutdown()
{
    if (s_state.player != nullptr) {
        // Unlike Video_Update, this does not wait for a Closed event.
        s_state.player->EndSession();
        delete s_state.player;
        s_state.player = nullptr;
    }
    FreeDrawTarget();
    // The draw fields and the format return to their defaults, so a later video starts from 1280 x
    // 720.
    s_state.draw = DrawTarget{};
    MutexLock lock(&VideoMutex());
    s_state.format = VideoFormat{};
}

void Video_SetAudioEnabled(bool enabled) { s_state.audio = enabled; }

int32_t Video_State() { return s_state.player != nullptr ? s_state.player->state.load() : -1; }

void Video_SetSessionFactory(VideoSessionFactory factory) { s_state.factory = factory; }

void Video_GetFormat(uint32_t* width, uint32_t* height, int32_t* stride)
{
    MutexLock lock(&VideoMutex());
    *width = s_state.format.width;
    *height = s_state.format.height;
    *stride = s_state.format.stride;
}

void Video_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
