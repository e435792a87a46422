// Video playback on the machine: a session plays one file or http(s) URL,
// its sound to the audio output (or nowhere), its pictures as YUY2 frames
// handed to a listener. The session mirrors a media session: starting,
// pausing and seeking are requests whose outcome it reports later as
// events, and everything it reports arrives on the playback library's own
// threads. The player above keeps the states; the session only reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Times are in 100-nanosecond units throughout.
enum class HostVideoEvent {
    Started,      // playback runs (after a start, a resume, a seek or a loop)
    Paused,       // a pause took effect
    Stopped,      // playback stopped without closing
    Closed,       // a close finished: the session plays nothing any more
    EndOfStream,  // the last frame and sound were played
    Error,        // the stream cannot go on (broken data, a lost device)
};

// One picture: rows of YUY2 groups (Y0 U Y1 V), stride bytes apart. The
// bytes are valid during the call only.
struct HostVideoFrame {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t stride = 0;
};

class IVideoListener {
public:
    virtual void OnVideoEvent(HostVideoEvent event) = 0;
    virtual void OnVideoFrame(const HostVideoFrame& frame) = 0;

protected:
    ~IVideoListener() = default;
};

// What an open learnt of the media.
struct HostVideoStream {
    bool hasVideo = false;
    uint32_t width = 0;
    uint32_t height = 0;
    bool h264 = false;     // the video is coded as H.264
    int64_t duration = 0;  // 0 when unknown
};

class IVideoSession {
public:
    virtual ~IVideoSession() = default;
    // Resolves the URI and makes the media ready to play (no event is
    // reported for it); false when it cannot be played.
    virtual bool Open(const char* uri, HostVideoStream* stream) = 0;
    // Requests playback from the current position.
    virtual bool Start() = 0;
    // Requests playback from the position. Safe from the listener's calls.
    virtual bool StartAt(int64_t position) = 0;
    virtual bool Pause() = 0;
    // Requests the end of playback; Closed follows on another thread.
    virtual void Close() = 0;
    // Stops everything at once: when it returns no listener call is running
    // or will come.
    virtual void Shutdown() = 0;
    // The playback position; false when it cannot be read.
    virtual bool Position(int64_t* position) = 0;
    // The output volume, 0 to 1; false when the session has none.
    virtual bool GetVolume(float* volume) = 0;
    // False (nothing changes) for a volume outside 0 to 1.
    virtual bool SetVolume(float volume) = 0;
};

// A session on the machine's media library reporting to the listener, with
// its sound played (audio) or dropped. Null when the library cannot start.
IVideoSession* HostVideo_CreateSession(IVideoListener* listener, bool audio);

// How many sessions' pipelines have been made and not yet freed.
int32_t HostVideo_LivePipelines();

// The "file://" URI of an absolute or relative file path; "" when none can
// be made.
std::string HostVideo_FileUri(const char* path);
