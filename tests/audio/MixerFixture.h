// Offline mixer fixture: a device record with no thread, a current context on
// it, a fake clock, and helpers that render blocks the way a device thread does.
#pragma once
#include "audio/mixer/AL.h"
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALContext.h"
#include "audio/mixer/ALu.h"
#include "host/HostClock.h"
#include "host/HostOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mixertest {

inline std::atomic<int64_t> g_fakeNow{1};
inline int64_t FakeClock() { return g_fakeNow.load(); }

// Collects what the consoles write while it lives.
class StdoutCapture {
public:
    StdoutCapture() { Host_SetStdoutSink(&Sink, this); }
    ~StdoutCapture() { Host_SetStdoutSink(nullptr, nullptr); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text;

private:
    static void Sink(const char* line, size_t length, void* user)
    {
        static_cast<StdoutCapture*>(user)->text.append(line, length);
    }
};

class MixerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakeNow = 1000000;
        Host_SetClockSource(&FakeClock);
        ALu_SetTickTime(0);
        UseDevice(AL_FORMAT_STEREO_FLOAT32, 48000);
        alGetError();
    }

    void TearDown() override
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
        Host_SetClockSource(nullptr);
        alGetError();
    }

    // Replaces the device (and the context on it) by one of another format.
    void UseDevice(ALenum format, int frequency)
    {
        if (context) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        device.format = format;
        device.frequency = frequency;
        ALu_SetupPanning(&device);
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
    }

    // Renders one block and advances, as the device thread does; float output.
    std::vector<float> Render(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * AL_FormatChannels(device.format), -99.0f);
        ALu_MixData(&device, out.data(), frames);
        ALu_AdvanceSources(&device, frames);
        return out;
    }

    ALuint MakeBuffer(ALenum format, const void* data, int bytes, int frequency)
    {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, format, data, bytes, frequency);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return buffer;
    }

    // A source that is heard at gain g on every channel (no panning, no distance).
    ALuint MakeFlatSource(ALuint buffer)
    {
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_SOURCE_NONSPATIAL, 1);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        return source;
    }

    ALint SourceInt(ALuint source, ALenum parameter)
    {
        ALint value = -12345;
        alGetSourcei(source, parameter, &value);
        return value;
    }

    ALCdevice_struct device;
    ALCcontext* context = nullptr;
};

}  // namespace mixertest
