// Video playback: one player for the whole process plays one video at a
// time through a host video session (host/HostVideo.h). The session plays
// the sound itself and hands over YUY2 frames, which the player converts to
// 32-bit pixels in its frame buffer; video_draw copies the latest frame into
// a buffer and a surface the game can draw. Playback start and end reach the
// game as Async Social events ({"type": "video_start"} or "video_end"), and
// Video_Update, once per step, walks a closing player down to its end.
//
// Threads: the session reports events and frames on its own threads; the
// builtins and Video_Update run on the main thread. The frame buffer and the
// video format are guarded by "VIDEOMutex"; the state and the loop flag are
// atomic.
#pragma once
#include <cstddef>
#include <cstdint>

class IVideoSession;
class IVideoListener;

// The player's states (Video_State): starting, playing, stopped, paused,
// close requested, closing, closed, shut down (it may open again).
enum : int32_t {
    VIDEO_STARTING = 1,
    VIDEO_PLAYING = 2,
    VIDEO_STOPPED = 4,
    VIDEO_PAUSED = 5,
    VIDEO_CLOSE_REQUESTED = 6,
    VIDEO_CLOSING = 7,
    VIDEO_CLOSED = 8,
    VIDEO_SHUT_DOWN = 9,
};

// ---- the builtins' module ----

// Opens and starts a video: a file name through the sandbox's reading order,
// or an http or https URL. A failure deletes the player ("Video player being
// freed"); opening while a video is still open only says so.
void Video_Open(const char* path);
void Video_Close();
void Video_Pause();
void Video_Resume();
// Position and duration in 0.1 ms units.
void Video_SeekTo(double position);
double Video_GetDuration();
double Video_GetPosition();
void Video_EnableLoop(bool loop);
bool Video_IsLooping();
void Video_SetVolume(float volume);
double Video_GetVolume();
// 1 starting, 2 playing, 3 paused, else 0.
int32_t Video_GetStatus();
// video_draw's answer: status (0, or -1 without an open video), surface id
// and -1.
void Video_Draw(double result[3]);

// Once per step: a close request asks the session to close; a closed
// session is shut down.
void Video_Update();
// Ends playback at once and frees the player, its surface and its buffer
// (game end).
void Video_Shutdown();

// Whether sessions play the sound ("-noaudio" turns it off).
void Video_SetAudioEnabled(bool enabled);
// The player's state; -1 without a player.
int32_t Video_State();
// Where sessions come from (null: the machine's media library).
using VideoSessionFactory = IVideoSession* (*)(IVideoListener* listener, bool audio);
void Video_SetSessionFactory(VideoSessionFactory factory);
// The process-wide video format: frame width, height and row stride.
void Video_GetFormat(uint32_t* width, uint32_t* height, int32_t* stride);

// ---- frame conversion (pure) ----

// The row stride the format takes at open: twice the width, the width
// rounded up to a multiple of 16 for H.264 video.
int32_t Video_RowStride(uint32_t width, bool h264);

// Converts height rows of YUY2 groups (Y0 U Y1 V), stride bytes apart in the
// sample, to pixels with the bytes R, G, B, 255 (as surfaces hold them),
// width pixels per row in the frame. Stops at the first group the sample does not hold whole; never
// writes past the frame.
void Video_ConvertYUY2(const uint8_t* sample, size_t sampleBytes, size_t stride, uint32_t width, uint32_t height,
                       uint8_t* frame, size_t frameBytes);
