// The host output and capture devices end to end, through SDL's "disk" audio
// driver, which plays into a file and records from one: no sound card needed.
#include "audio/MixerFixture.h"
#include "support/Eventually.h"
#include "support/TestPaths.h"

#include "core/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kiln::test::Eventually;
using mixertest::StdoutCapture;

std::string TempPath(const char* name) { return kiln::test::ScratchPath(name); }

// SetUp picks SDL's disk driver through the environment before any device is opened, so output
// goes to the file named by SDL_DISKAUDIOFILE and capture reads the one named by
// SDL_DISKAUDIOFILEIN. TearDown leaves the driver set to dummy rather than restoring what was set
// before the test.
class HostAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
    }
    void TearDown() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(HostAudioTest, OutputDeviceRendersTheMixIntoTheStream)
{
    const std::string file = TempPath("kiln_audio_out.raw");
    // A file left from an earlier run would let stale samples pass the count at the end.
    std::remove(file.c_str());
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

    StdoutCapture log;
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    // The device must open as an ALCdevice_wasapi delivering stereo float, and nothing captured
    // while it opened may contain "Falling back".
    EXPECT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
    EXPECT_EQ(log.text.find("Falling back"), std::string::npos);
    EXPECT_EQ(device->format, AL_FORMAT_STEREO_FLOAT32);
    EXPECT_EQ(device->outputChannels, 2);

    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    // 4800 mono floats at 48000 Hz make a tenth of a second of constant 0.5, and the byte count is
    // 4800 × 4 = 19200. Looping keeps the source playing until its offset passes 2048.
    std::vector<float> level(4800, 0.5f);
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, level.data(), 4800 * 4, 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_SOURCE_NONSPATIAL, 1);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, 1);
    alSourcePlay(source);
    ALint offset = 0;
    const bool mixed = Eventually([&] {
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        return offset >= 2048;
    });
    // The device and context are torn down before the result is asserted, since ASSERT_TRUE
    // returns from the test and would skip them.
    EXPECT_EQ(alcCloseDevice(device), AL_TRUE);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    ASSERT_TRUE(mixed) << "the source stood at sample " << offset;

    FILE* stream = std::fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::vector<float> samples(8192);
    size_t read = std::fread(samples.data(), sizeof(float), samples.size(), stream);
    std::fclose(stream);
    std::remove(file.c_str());
    size_t heard = 0;
    // Only samples exactly equal to 0.5 count, so silence or scaled values in the file do not.
    // More than 1000 of up to 8192 floats read shows the level reached the stream unchanged.
    for (size_t i = 0; i < read; ++i)
        heard += samples[i] == 0.5f ? 1 : 0;
    EXPECT_GT(heard, 1000u);
}

TEST_F(HostAudioTest, CaptureDeviceDeliversSixteenBitSamples)
{
    const std::string file = TempPath("kiln_audio_in.raw");
    // 32000 floats of 0.25 become the driver's recorded input. In 16 bits the expected value 8191
    // matches 0.25 × 32767 = 8191.75 with the fraction dropped.
    std::vector<float> input(32000, 0.25f);
    FILE* stream = std::fopen(file.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fwrite(input.data(), sizeof(float), input.size(), stream);
    std::fclose(stream);
    setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);

    // The specifier list holds names separated by nulls, so copying it into a string keeps only
    // the first capture device.
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(*list, '\0');
    const std::string name = list;
    ALCdevice* device = alcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(device, nullptr);
    alcCaptureStart(device);
    ALCint available = 0;
    // The wait's result is not used. The assertion after it checks the count instead, and 4000
    // frames are a quarter second at 16000 Hz.
    Eventually([&] {
        alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
        return available >= 4000;
    });
    ASSERT_GE(available, 4000);
    std::vector<int16_t> samples(static_cast<size_t>(available));
    alcCaptureSamples(device, samples.data(), available);
    size_t captured = 0;
    for (int16_t s : samples) {
        // Zero is allowed for silence delivered before the file's samples. Any other value means
        // the conversion went wrong.
        EXPECT_TRUE(s == 0 || s == 8191) << s;
        captured += s == 8191 ? 1 : 0;
    }
    EXPECT_GT(captured, 1000u);
    alcCaptureStop(device);
    EXPECT_EQ(alcCaptureCloseDevice(device), AL_TRUE);
    std::remove(file.c_str());
}

}  // namespace
