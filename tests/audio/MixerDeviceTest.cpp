// Output and capture devices without sound hardware: the ring buffer, the
// capture conversion, the device list, the fallback to the null device and
// the null device's pacing on a fake clock.
#include "MixerFixture.h"

#include "audio/mixer/RingBuffer.h"
#include "support/Eventually.h"
#include "support/TimingOrigin.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using mixertest::MixerFixture;
using mixertest::StdoutCapture;

TEST(RingBufferTest, KeepsOneByteFreeAndWrapsAround)
{
    RingBuffer tiny(1);
    uint8_t byte = 7;
    EXPECT_EQ(tiny.Write(&byte, 1), 0u);
    EXPECT_EQ(tiny.Available(), 0u);

    RingBuffer big(64000);
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(big.Write(data.data(), 70000), 63999u);
    EXPECT_EQ(big.Available(), 63999u);
    EXPECT_EQ(big.Write(data.data(), 1), 0u);

    RingBuffer ring(10);
    std::vector<uint8_t> out(16, 0);
    EXPECT_EQ(ring.Write(data.data(), 6), 6u);
    EXPECT_EQ(ring.Read(out.data(), 4), 4u);
    EXPECT_EQ(ring.Write(data.data() + 6, 8), 7u);  // 2 held, 7 fit
    EXPECT_EQ(ring.Available(), 9u);
    EXPECT_EQ(ring.Read(out.data(), 16), 9u);  // asks for more than is there
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], data[static_cast<size_t>(4 + i)]) << i;
    EXPECT_EQ(ring.Available(), 0u);

    RingBuffer none(0);
    EXPECT_EQ(none.Write(&byte, 1), 0u);
    EXPECT_EQ(none.Read(&byte, 1), 0u);
}

TEST(CaptureConversionTest, PacketsBecomeSixteenKilohertzMono)
{
    int16_t out[kCaptureSampleStaging];

    const int16_t pcm[3] = {5, -6, 7};
    EXPECT_EQ(Capture_ConvertPacket(pcm, 3, 1, 16, 44100, out), 3);
    EXPECT_EQ(out[1], -6);

    const float mono[6] = {0.5f, -0.5f, 1.0f, 2.0f, -3.0f, 0.25f};
    EXPECT_EQ(Capture_ConvertPacket(mono, 6, 1, 32, 16000, out), 6);
    const int16_t expectedMono[6] = {16383, -16383, 32767, 32767, -32768, 8191};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expectedMono[i]) << i;

    // 48 kHz stereo (the closest match of an endpoint): every third frame, left and right averaged.
    std::vector<float> stereo(12);
    for (int f = 0; f < 6; ++f) {
        stereo[static_cast<size_t>(f) * 2] = 0.1f * static_cast<float>(f);
        stereo[static_cast<size_t>(f) * 2 + 1] = -0.05f * static_cast<float>(f);
    }
    EXPECT_EQ(Capture_ConvertPacket(stereo.data(), 6, 2, 32, 48000, out), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], static_cast<int16_t>((stereo[6] * 32767.0f + stereo[7] * 32767.0f) * 0.5f));

    StdoutCapture log;
    EXPECT_EQ(Capture_ConvertPacket(mono, 2, 3, 32, 16000, out), 0);
    EXPECT_NE(log.text.find("Unhandled input format : 3 channels, 32 bits per sample\n"), std::string::npos);
    // A packet that would make more samples than the staging area holds makes none.
    std::vector<float> slow(2048, 0.5f);
    EXPECT_EQ(Capture_ConvertPacket(slow.data(), 2048, 1, 32, 8000, out), 0);
}

TEST(CaptureConversionTest, LargePacketsAreConvertedInPieces)
{
    ALCdevice_capture_wasapi device;
    device.ring = new RingBuffer(64000);
    device.captureFrequency = 48000;
    device.channels = 2;
    device.bitsPerSample = 32;
    device.StartInput();

    // 6000 stereo float frames: 48000 bytes, far beyond the 8192-byte staging area.
    std::vector<float> packet(12000);
    for (size_t f = 0; f < 6000; ++f) {
        packet[f * 2] = 0.5f;
        packet[f * 2 + 1] = 0.25f;
    }
    device.ProcessPacket(packet.data(), 6000, false);
    EXPECT_EQ(device.InputAvailable(), 2000);
    std::vector<int16_t> samples(2000);
    device.ReadInput(samples.data(), 2000);
    const auto expected = static_cast<int16_t>((0.5f * 32767.0f + 0.25f * 32767.0f) * 0.5f);
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], expected) << i;

    // Silent packets, and any packet while not capturing, store silence.
    device.ProcessPacket(packet.data(), 300, true);
    device.StopInput();
    device.ProcessPacket(packet.data(), 300, false);
    EXPECT_EQ(device.InputAvailable(), 200);
    device.ReadInput(samples.data(), 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(samples[static_cast<size_t>(i)], 0) << i;

    ALCint available = -1;
    alcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, &available);
    EXPECT_EQ(available, 0);
}

TEST(DeviceFormatTest, MixFormatsMapToDeviceFormats)
{
    struct Case {
        bool isFloat;
        int bits;
        int channels;
        ALenum format;
    };
    const Case cases[] = {
        {true, 32, 2, AL_FORMAT_STEREO_FLOAT32},  {true, 32, 6, AL_FORMAT_51CHN32},
        {true, 32, 3, AL_FORMAT_MONO_FLOAT32},    {false, 16, 8, AL_FORMAT_71CHN16},
        {false, 16, 1, AL_FORMAT_MONO16},         {false, 8, 4, AL_FORMAT_QUAD8},
        {false, 8, 7, AL_FORMAT_61CHN8},          {false, 24, 2, AL_FORMAT_STEREO_FLOAT32},
        {false, 24, 6, AL_FORMAT_STEREO_FLOAT32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ALCdevice_FormatFromMix(c.isFloat, c.bits, c.channels), c.format) << c.bits << " " << c.channels;
}

TEST(CaptureListTest, NamesFillTheAreaAndTheListStaysTerminated)
{
    const char* names[3] = {"Mic A", "Line In", "USB"};
    const char* list = ALCdevice_SetCaptureList(names, 3);
    EXPECT_STREQ(list, "Mic A");
    EXPECT_STREQ(list + 6, "Line In");
    EXPECT_STREQ(list + 14, "USB");
    EXPECT_EQ(list[18], '\0');

    // Names that exactly fill the area still leave an empty name after them.
    std::string first(1000, 'a'), second(22, 'b'), third(5, 'c');
    const char* longNames[3] = {first.c_str(), second.c_str(), third.c_str()};
    StdoutCapture log;
    list = ALCdevice_SetCaptureList(longNames, 3);
    EXPECT_EQ(std::strlen(list), 1000u);
    EXPECT_EQ(std::strlen(list + 1001), 22u);
    EXPECT_EQ(list[1024], '\0');
    EXPECT_NE(log.text.find("out of space for device string 2\n"), std::string::npos);

    // Only listed names can be opened.
    EXPECT_EQ(alcCaptureOpenDevice("Speakers", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_NE(log.text.find("could not find device Speakers\n"), std::string::npos);
    EXPECT_EQ(alcCaptureOpenDevice(nullptr, 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_EQ(alcCaptureCloseDevice(nullptr), AL_FALSE);
}

TEST(DeviceApiTest, StringsAndQueries)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ALCdevice_struct device;
    EXPECT_STREQ(alcGetString(&device, ALC_DEVICE_SPECIFIER), "ZODoreDO Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    StdoutCapture log;
    EXPECT_EQ(alcGetString(&device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_NE(log.text.find("ZODoreDo alcGetString currently does not support getting the name of a device\n"),
              std::string::npos);
    EXPECT_EQ(alcGetString(&device, 0x1234), nullptr);
    alcGetIntegerv(&device, 0x1234, 1, nullptr);
    EXPECT_NE(log.text.find("ZODoreDo alcGetIntegerv currently does not support parameter 4660\n"), std::string::npos);
    ALCint samples = -1;
    alcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, &samples);
    EXPECT_EQ(samples, 0);

    // The host's list (empty on a machine without capture devices) ends in an empty name.
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    while (*list)
        list += std::strlen(list) + 1;
}

TEST(DeviceApiTest, OpeningWithoutSoundHardwareFallsBackToTheNullDevice)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    StdoutCapture log;
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_NE(log.text.find("Could not initialize audio output device.  Falling back to use dummy output.\n"),
              std::string::npos);
    EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->frequency, 48000);
    EXPECT_EQ(device->outputChannels, 2);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcCloseDevice(device), AL_TRUE);
    EXPECT_EQ(alcCloseDevice(nullptr), AL_FALSE);
}

// The fake clock, counting how often a thread other than the test's own
// read it: the null device's thread reads it once for its start and once
// each time round its loop.
std::thread::id s_testThread;
std::atomic<int64_t> s_deviceReads{0};
int64_t CountingClock()
{
    if (std::this_thread::get_id() != s_testThread) ++s_deviceReads;
    return mixertest::g_fakeNow.load();
}

class NullDeviceTest : public MixerFixture {
protected:
    void SetUp() override
    {
        MixerFixture::SetUp();
        s_testThread = std::this_thread::get_id();
        s_deviceReads = 0;
        Host_SetClockSource(&CountingClock);
    }
    // Waits (in real time) until the source has reached the sample offset.
    bool WaitForOffset(ALuint source, ALint offset)
    {
        return kiln::test::Eventually([&] { return SourceInt(source, AL_SAMPLE_OFFSET) == offset; });
    }
    // Waits until the device's thread has read the clock twice more: it has
    // seen the time as it stands now and gone once round its loop with it.
    bool WaitForTheDeviceToLook()
    {
        const int64_t seen = s_deviceReads;
        return kiln::test::Eventually([&] { return s_deviceReads >= seen + 2; });
    }

    // A null device with a context current on it, a 10-second tone playing
    // there (`playing`), the device's thread not started yet.
    ALCdevice_null* PlayOnANullDevice()
    {
        auto* device = new ALCdevice_null();
        ALu_SetupPanning(device);
        nullContext = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(nullContext);
        tone.assign(480000, 1000);
        playing = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO16, tone.data(), 960000, 48000));
        alSourcePlay(playing);
        return device;
    }
    void CloseTheNullDevice(ALCdevice_null* device)
    {
        EXPECT_EQ(alcCloseDevice(device), AL_TRUE);
        alcMakeContextCurrent(context);
        alcDestroyContext(nullContext);
        nullContext = nullptr;
    }
    ALCcontext* nullContext = nullptr;
    std::vector<int16_t> tone;
    ALuint playing = 0;

private:
    // A test may start the clock again, as a run's start does.
    timingorigin::Keep m_origin;
};

TEST_F(NullDeviceTest, RendersOneBlockPerUpdatePeriodOfTheClock)
{
    ALCdevice_null* device = PlayOnANullDevice();
    const ALuint source = playing;

    const int64_t start = mixertest::g_fakeNow;
    device->StartOutput();
    ASSERT_TRUE(WaitForTheDeviceToLook());  // the thread has read its start time
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 0);

    // 33,333 microseconds hold 1599.98 frames at 48 kHz: not a whole block yet.
    mixertest::g_fakeNow = start + 33333;
    ASSERT_TRUE(WaitForTheDeviceToLook());
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 0);
    mixertest::g_fakeNow = start + 33334;
    EXPECT_TRUE(WaitForOffset(source, 1600));
    // The next block is due 33,333 microseconds after the first one's start.
    mixertest::g_fakeNow = start + 66666;
    ASSERT_TRUE(WaitForTheDeviceToLook());
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 1600);
    mixertest::g_fakeNow = start + 66667;
    EXPECT_TRUE(WaitForOffset(source, 3200));
    // A late thread catches up block by block.
    mixertest::g_fakeNow = start + 10 * 33333 + 1;
    EXPECT_TRUE(WaitForOffset(source, 16000));

    CloseTheNullDevice(device);
}

// The device stays open from one run to the next while every run's start
// starts the clock again: the thread goes on a block per period from the new
// start instead of waiting for the clock to come back to its old reading.
TEST_F(NullDeviceTest, GoesOnRenderingWhenTheClockStartsAgain)
{
    ALCdevice_null* device = PlayOnANullDevice();
    const ALuint source = playing;

    device->StartOutput();
    ASSERT_TRUE(WaitForTheDeviceToLook());
    mixertest::g_fakeNow += 20 * 33334;
    ASSERT_TRUE(WaitForOffset(source, 32000));

    // The next run starts its clock: the time read falls back by 0.67 s.
    Timing_Init();
    ASSERT_TRUE(WaitForTheDeviceToLook());
    mixertest::g_fakeNow += 33334;
    EXPECT_TRUE(WaitForOffset(source, 33600));
    mixertest::g_fakeNow += 33333;
    EXPECT_TRUE(WaitForOffset(source, 35200));

    CloseTheNullDevice(device);
}

// Between blocks the thread sleeps until the next one is due instead of
// looking at the clock every millisecond; a stop wakes it from that sleep.
TEST_F(NullDeviceTest, SleepsUntilItsBlockIsDueAndAStopWakesIt)
{
    {
        // The clock stands still: the first block stays 33.3 ms away.
        auto* device = new ALCdevice_null();
        device->StartOutput();
        ASSERT_TRUE(WaitForTheDeviceToLook());
        const int64_t before = s_deviceReads;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // About one look a block (six in 200 ms); a look every millisecond
        // would be near 200 here.
        EXPECT_LE(s_deviceReads - before, 12);
        EXPECT_EQ(alcCloseDevice(device), AL_TRUE);
    }
    {
        // A block two minutes long: the close must not wait for it. The
        // thread reads the clock for its start and once more before it
        // sleeps; a wait for two reads after that would wait out the block.
        s_deviceReads = 0;
        auto* device = new ALCdevice_null();
        device->updateSize = 48000 * 120;
        device->StartOutput();
        ASSERT_TRUE(kiln::test::Eventually([] { return s_deviceReads >= 2; }));
        const auto closing = std::chrono::steady_clock::now();
        EXPECT_EQ(alcCloseDevice(device), AL_TRUE);
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(60));
    }
}

}  // namespace
