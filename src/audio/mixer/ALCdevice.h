// Output and capture devices of the mixer.
//
// ALCdevice_struct is the base every device shares (format, rate, block size,
// speaker layout and panning table, its thread record). ALCdevice_wasapi is
// the shared-mode float output, played through the host layer's audio device;
// ALCdevice_null keeps time on its own thread and discards what it renders (the
// fallback when no output can be opened); ALCdevice_capture_wasapi records from
// a capture device into a RingBuffer as 16 kHz mono 16-bit samples.
#pragma once
#include "audio/mixer/AL.h"
#include "core/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class RingBuffer;
struct HostAudioOutput;
struct HostAudioCapture;

// Internal channel identifiers of the speaker tables and the panning table.
enum MixerChannel {
    kFrontLeft = 0,
    kFrontRight = 1,
    kFrontCenter = 2,
    kLFE = 3,
    kBackLeft = 4,
    kBackRight = 5,
    kBackCenter = 6,
    kSideLeft = 7,
    kSideRight = 8,
    kMixerChannels = 9
};

constexpr int kPanningPositions = 512;

struct ALCdevice_struct {
    ALenum format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t updateSize = 1600;  // frames per block
    uint32_t deviceMask = 1;
    int32_t outputChannels = 2;                 // gains that panning fills
    int32_t channelOrder[kMixerChannels] = {};  // output channel i carries channelOrder[i]
    float panning[kPanningPositions][kMixerChannels] = {};
    Thread thread;
    void* deviceBuffer = nullptr;

    ALCdevice_struct() = default;
    virtual ~ALCdevice_struct();
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    virtual void OpenOutput(const char* /*name*/) {}
    virtual void CloseOutput() {}
    virtual void ResetOutput() {}
    virtual void StartOutput() {}
    virtual void StopOutput() {}
    virtual void OpenInput(int /*frequency*/, int /*bufferBytes*/) {}
    virtual void CloseInput() {}
    virtual void StartInput() {}
    virtual void StopInput() {}
    virtual void ReadInput(void* /*buffer*/, int /*samples*/) {}
    virtual int InputAvailable() { return 0; }
};

// Shared-mode float output through the host layer.
struct ALCdevice_wasapi : ALCdevice_struct {
    ~ALCdevice_wasapi() override;
    void OpenOutput(const char* name) override;
    void CloseOutput() override;
    void ResetOutput() override;
    void StartOutput() override;
    void StopOutput() override;

    HostAudioOutput* output = nullptr;
    std::atomic<bool> stopped{false};
    static void Render(void* user, void* buffer, int frames);
};

// Output format of a device from the mix format the endpoint offers.
ALenum ALCdevice_FormatFromMix(bool isFloat, int bitsPerSample, int channels);

// Renders on its own thread, paced by Timing_Time, into a buffer nobody hears.
// Between blocks the thread sleeps until the next one is due; a stop wakes it.
struct ALCdevice_null : ALCdevice_struct {
    ~ALCdevice_null() override;
    void StartOutput() override;
    void StopOutput() override;
    static int ThreadMain(Thread* thread);

    std::mutex wakeLock;
    std::condition_variable wake;
};

// Bytes of the capture device list (names and their zero bytes).
constexpr int kCaptureListBytes = 1024;

// Capture staging limits: a packet is converted in pieces that fit both.
constexpr int kCaptureFloatStagingBytes = 8192;
constexpr int kCaptureSampleStaging = 2048;
constexpr int kCaptureRate = 16000;

// Converts one packet (at most kCaptureFloatStagingBytes of data) of the
// capture stream into 16 kHz mono 16-bit samples; returns the samples
// written into out (room for kCaptureSampleStaging), 0 for formats it cannot
// convert or a packet that would produce more than the staging area holds.
// phase (14-bit fixed-point frames, may be null: 0) is where resampling
// starts in this packet; it receives where it would start in the next one.
int Capture_ConvertPacket(const void* data, uint32_t frames, int channels, int bitsPerSample, int captureFrequency,
                          int16_t* out, uint64_t* phase = nullptr);

struct ALCdevice_capture_wasapi : ALCdevice_struct {
    ~ALCdevice_capture_wasapi() override;
    void OpenInput(int frequency, int bufferBytes) override;
    void CloseInput() override;
    void StartInput() override { capturing.store(true); }
    void StopInput() override { capturing.store(false); }
    void ReadInput(void* buffer, int samples) override;
    int InputAvailable() override;

    // Converts a packet of any size (in pieces that fit the staging areas)
    // and stores the samples in the ring buffer; a silent packet, or any
    // packet while not capturing, stores silence.
    void ProcessPacket(const void* data, uint32_t frames, bool silent);
    static int ThreadMain(Thread* thread);

    char endpoint[kCaptureListBytes] = {};  // the device name it was opened by
    RingBuffer* ring = nullptr;
    HostAudioCapture* capture = nullptr;
    int captureFrequency = kCaptureRate;
    int channels = 1;
    int bitsPerSample = 32;
    std::atomic<bool> capturing{false};
    float floatStaging[kCaptureFloatStagingBytes / sizeof(float)] = {};
    int16_t sampleStaging[kCaptureSampleStaging] = {};
};

// The capture device list: names each followed by a zero byte, then an empty
// name. ListCaptureDevices asks the host; SetCaptureList fills the list from names.
const char* ALCdevice_ListCaptureDevices();
const char* ALCdevice_SetCaptureList(const char* const* names, int count);
