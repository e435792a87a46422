// The machine's audio devices (SDL2): one float output stream that a callback
// renders, and capture devices read in packets. The mixer's devices sit on top.
#pragma once
#include <cstdint>

struct HostAudioOutput;
struct HostAudioCapture;

struct HostAudioFormat {
    int frequency;
    int channels;
    int bitsPerSample;
    bool isFloat;
};

// Called on the audio thread to fill frames of the output format.
using HostAudioRender = void (*)(void* user, void* buffer, int frames);

// Opens the default output as interleaved float at the given channel count;
// the rate may become the device's own (obtained says which). Null when no
// output can be opened, and when the audio driver is one that plays nothing
// ("dummy"): then the mixer keeps time with its own null device.
HostAudioOutput* Host_OpenAudioOutput(int frequency, int channels, HostAudioRender render, void* user,
                                      HostAudioFormat* obtained);
// Starts and pauses the render callbacks.
void Host_StartAudioOutput(HostAudioOutput* output);
void Host_PauseAudioOutput(HostAudioOutput* output);
// Closes the stream; a callback in progress finishes first.
void Host_CloseAudioOutput(HostAudioOutput* output);

// Copies the names of the capture devices into names, one per nameBytes
// (cut to fit, zero-terminated), at most maxNames of them; returns how many it
// copied, or -1 when audio cannot start.
int Host_ListCaptureDevices(char* names, int nameBytes, int maxNames);
// Opens a capture device by name as mono float at the given rate when it can;
// otherwise at the closest rate it offers (closestMatch set). Capturing starts at once.
HostAudioCapture* Host_OpenAudioCapture(const char* name, int frequency, HostAudioFormat* obtained, bool* closestMatch);
// Frames captured and not read yet.
uint32_t Host_CaptureFramesAvailable(HostAudioCapture* capture);
// Reads up to frames frames into destination; returns the frames read.
uint32_t Host_ReadCapture(HostAudioCapture* capture, void* destination, uint32_t frames);
void Host_CloseAudioCapture(HostAudioCapture* capture);
