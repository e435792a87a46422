/*
 * Wraps SDL2 audio in two ways. An output device runs a callback that hands SDL's byte buffer to
 * the caller's render function as a frame count. Capture devices have no callback: SDL queues the
 * input and callers drain it by polling. Each open starts the audio subsystem, and each close or
 * failed open quits it, which keeps SDL's subsystem count balanced per device. Both use 32-bit
 * native-order float, with frame size taken from the channel count SDL granted.
 */
#include "host/HostAudio.h"

#include <SDL.h>

#include <cstring>

struct HostAudioOutput {
    SDL_AudioDeviceID device = 0;
    HostAudioRender render = nullptr;
    void* user = nullptr;
    // These are bytes per interleaved frame, which the callback divides by to turn SDL's byte
    // length into frames.
    int frameBytes = 0;
};

struct HostAudioCapture {
    SDL_AudioDeviceID device = 0;
    int frameBytes = 0;
};

namespace {

bool StartAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

// This runs on SDL's audio thread. For stereo float, a frame is 8 bytes, so an 8192-byte buffer
// becomes 1024 frames.
void OutputCallback(void* user, Uint8* stream, int length)
{
    auto* output = static_cast<HostAudioOutput*>(user);
    output->render(output->user, stream, length / output->frameBytes);
}

}  // namespace

HostAudioOutput* Host_OpenAudioOutput(int frequency, int channels, HostAudioRender render, void* user,
                                      HostAudioFormat* obtained)
{
    if (!render || channels < 1 || !StartAudio()) return nullptr;
    const char* driver = SDL_GetCurrentAudioDriver();
    // The dummy driver plays nothing. The subsystem is quit to balance StartAudio, and null tells
    // the caller to use its own timing.
    if (driver && std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // The output is allocated before opening because its address is the callback's userdata. SDL
    // opens devices paused, so no callback runs before frameBytes is set.
    auto* output = new HostAudioOutput();
    output->render = render;
    output->user = user;
    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    want.callback = &OutputCallback;
    want.userdata = output;
    SDL_AudioSpec have{};
    // Only a frequency change is allowed, so SDL converts any other difference and the format
    // stays the requested float.
    output->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (output->device == 0) {
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->frameBytes = static_cast<int>(sizeof(float)) * have.channels;
    if (obtained) {
        obtained->frequency = have.freq;
        obtained->channels = have.channels;
        obtained->bitsPerSample = 32;
        obtained->isFloat = true;
    }
    return output;
}

void Host_StartAudioOutput(HostAudioOutput* output)
{
    if (output) SDL_PauseAudioDevice(output->device, 0);
}

void Host_PauseAudioOutput(HostAudioOutput* output)
{
    if (output) SDL_PauseAudioDevice(output->device, 1);
}

void Host_CloseAudioOutput(HostAudioOutput* output)
{
    if (!output) return;
    SDL_CloseAudioDevice(output->device);
    delete output;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// names is a flat array of maxNames slots, each nameBytes long. With nameBytes 64, the third name
// starts at names+128. The subsystem is started only for the listing.
int Host_ListCaptureDevices(char* names, int nameBytes, int maxNames)
{
    if (!names || nameBytes < 1 || !StartAudio()) return -1;
    int count = SDL_GetNumAudioDevices(1);
    int stored = 0;
    for (int i = 0; i < count && stored < maxNames; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (!name) continue;
        SDL_strlcpy(names + static_cast<size_t>(stored) * static_cast<size_t>(nameBytes), name,
                    static_cast<size_t>(nameBytes));
        ++stored;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return stored;
}

HostAudioCapture* Host_OpenAudioCapture(const char* name, int frequency, HostAudioFormat* obtained, bool* closestMatch)
{
    if (!name || !StartAudio()) return nullptr;
    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // With no callback, SDL queues captured audio for SDL_DequeueAudio.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto* capture = new HostAudioCapture();
    capture->device = device;
    capture->frameBytes = static_cast<int>(sizeof(float)) * have.channels;
    if (obtained) {
        obtained->frequency = have.freq;
        obtained->channels = have.channels;
        obtained->bitsPerSample = 32;
        obtained->isFloat = true;
    }
    // This is true when the granted rate or channel count differs from mono at the requested rate.
    if (closestMatch) *closestMatch = have.freq != frequency || have.channels != 1;
    // The device is unpaused now, so capture starts at once.
    SDL_PauseAudioDevice(device, 0);
    return capture;
}

uint32_t Host_CaptureFramesAvailable(HostAudioCapture* capture)
{
    if (!capture) return 0;
    // With mono float, 4096 queued bytes make 1024 frames.
    return SDL_GetQueuedAudioSize(capture->device) / static_cast<uint32_t>(capture->frameBytes);
}

uint32_t Host_ReadCapture(HostAudioCapture* capture, void* destination, uint32_t frames)
{
    if (!capture || !destination) return 0;
    uint32_t bytes =
        SDL_DequeueAudio(capture->device, destination, frames * static_cast<uint32_t>(capture->frameBytes));
    // SDL returns bytes, which become whole frames.
    return bytes / static_cast<uint32_t>(capture->frameBytes);
}

void Host_CloseAudioCapture(HostAudioCapture* capture)
{
    if (!capture) return;
    SDL_CloseAudioDevice(capture->device);
    delete capture;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
