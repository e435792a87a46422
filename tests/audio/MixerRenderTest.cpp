// Offline rendering: panning, distance models, start offsets, resampling,
// looping, queues, gain ramps and output conversion, without any device.
#include "MixerFixture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using mixertest::MixerFixture;

class MixerRenderTest : public MixerFixture {
protected:
    // Gains of a spatial mono source at a position (listener at the origin, default orientation).
    ALuSourceParams ParamsAt(float x, float y, float z, float gain = 1.0f)
    {
        MixerSource source;
        source.position[0] = x;
        source.position[1] = y;
        source.position[2] = z;
        ALuSourceParams params;
        ALu_CalcSourceParams(&source, context, &device, gain, &params);
        return params;
    }

    // The overall gain g of a source (non-spatial sources carry it on every channel).
    float FlatGain(const MixerSource& source)
    {
        ALuSourceParams params;
        ALu_CalcSourceParams(&source, context, &device, 1.0f, &params);
        return params.gains[0];
    }

    // Mono float ramp: frame i holds i / 1000.
    std::vector<float> Ramp(int frames)
    {
        std::vector<float> data(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            data[static_cast<size_t>(i)] = static_cast<float>(i) / 1000.0f;
        return data;
    }
};

TEST_F(MixerRenderTest, PanningGainsOnStereo)
{
    const float h = std::sqrt(0.5f);
    struct Case {
        float x, y, z;
        float left, right;
    };
    const Case cases[] = {
        {0, 0, -5, h, h},                         // straight ahead, beyond the reference distance
        {0, 0, 5, h, h},                          // straight behind
        {5, 0, 0, 0, 1},                          // right
        {-5, 0, 0, 1, 0},                         // left
        {0, 0, 0, h, h},                          // at the listener: ambient only
        {0, 3, 0, h, h},                          // straight above: no direction in the plane
        {0.5f, 0, 0, 0.5f * h, 0.5f * h + 0.5f},  // half way inside the reference distance
    };
    for (const Case& c : cases) {
        ALuSourceParams p = ParamsAt(c.x, c.y, c.z, 0.8f);
        float attenuation = 1.0f / std::max(1.0f, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z));
        EXPECT_NEAR(p.gains[0], c.left * 0.8f * attenuation, 1e-4) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(p.gains[1], c.right * 0.8f * attenuation, 1e-4) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(p.dopplerPitch, 1.0f);
        for (int i = 2; i < 9; ++i)
            EXPECT_EQ(p.gains[i], 0.0f);
    }
}

TEST_F(MixerRenderTest, PanPositionsCoverTheCircle)
{
    EXPECT_EQ(ALu_PanPosition(1, 0), 0);
    EXPECT_EQ(ALu_PanPosition(0, 1), 128);
    EXPECT_EQ(ALu_PanPosition(-1, 0), 256);
    EXPECT_EQ(ALu_PanPosition(0, -1), 384);
    EXPECT_EQ(ALu_PanPosition(1, 1), 64);
    EXPECT_EQ(ALu_PanPosition(-1, -1), 320);
    EXPECT_EQ(ALu_PanPosition(0, 0), 0);
}

TEST_F(MixerRenderTest, SurroundLayouts)
{
    // 5.1: at the listener every channel gets 1/sqrt(6) of the gain, LFE the full gain.
    UseDevice(AL_FORMAT_51CHN16, 48000);
    EXPECT_EQ(device.outputChannels, 6);
    ALuSourceParams p = ParamsAt(0, 0, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(p.gains[i], i == 3 ? 1.0f : 1.0f / std::sqrt(6.0f), 1e-5) << i;
    // Straight ahead lands on the front centre alone (output channel 2).
    p = ParamsAt(0, 0, -10);
    EXPECT_NEAR(p.gains[2], 0.1f, 1e-5);
    EXPECT_NEAR(p.gains[0], 0.0f, 1e-5);
    EXPECT_NEAR(p.gains[1], 0.0f, 1e-5);

    // A stereo buffer on 5.1: left and right on the front and back pairs, half on centre and LFE.
    const float expected[2][6] = {{1, 0, 0.5f, 0.5f, 1, 0}, {0, 1, 0.5f, 0.5f, 0, 1}};
    for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(ALu_ChannelWeight(2, 6, j, k), expected[j][k]) << j << " " << k;
    }
    EXPECT_EQ(ALu_ChannelWeight(2, 1, 1, 0), 0.5f);
    EXPECT_EQ(ALu_ChannelWeight(1, 8, 0, 7), 1.0f);
    EXPECT_EQ(ALu_ChannelWeight(2, 3, 0, 0), 0.0f);
    EXPECT_EQ(ALu_ChannelWeight(4, 2, 0, 0), 0.0f);

    // 6.1: seven channels are mixed but panning fills six, so back centre stays silent.
    UseDevice(AL_FORMAT_61CHN32, 48000);
    EXPECT_EQ(device.outputChannels, 6);
    EXPECT_EQ(AL_FormatChannels(device.format), 7);
    for (int angle = 0; angle < 360; angle += 15) {
        float r = static_cast<float>(angle) * 3.14159265f / 180.0f;
        EXPECT_EQ(ParamsAt(5 * std::sin(r), 0, -5 * std::cos(r)).gains[6], 0.0f) << angle;
    }
    std::vector<float> mono(256, 0.5f);
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(MakeBuffer(AL_FORMAT_MONO_FLOAT32, mono.data(), 1024, 48000)));
    alSource3f(source, AL_POSITION, 0, 0, 3);
    alSourcePlay(source);
    std::vector<float> out = Render(64);
    float backCentre = 0, total = 0;
    for (int f = 0; f < 64; ++f) {
        backCentre += std::fabs(out[static_cast<size_t>(f) * 7 + 6]);
        for (int c = 0; c < 7; ++c)
            total += std::fabs(out[static_cast<size_t>(f) * 7 + c]);
    }
    EXPECT_EQ(backCentre, 0.0f);
    EXPECT_GT(total, 1.0f);
}

TEST_F(MixerRenderTest, SpeakerLayoutTextMovesAndSortsSpeakers)
{
    const float d = 3.1415927f / 180.0f;
    ALuSpeaker speakers[3] = {{-90 * d, kFrontLeft}, {90 * d, kFrontRight}, {0, kFrontCenter}};
    mixertest::StdoutCapture log;
    ALu_ApplySpeakerLayout("layout", " fl = -30 ,front-right=30,bl=-150,xx=10,fc=200,sr", speakers, 3);
    EXPECT_NE(log.text.find("Unknown speaker for layout: \"xx=10\"\n"), std::string::npos);
    EXPECT_NE(log.text.find("Unknown speaker for layout: \"sr\"\n"), std::string::npos);
    EXPECT_NE(log.text.find("Invalid angle for speaker \"fc\": 200\n"), std::string::npos);
    // Back left is not a speaker of this layout: ignored. Sorted by angle afterwards.
    EXPECT_EQ(speakers[0].channel, kFrontLeft);
    EXPECT_FLOAT_EQ(speakers[0].angle, -30 * d);
    EXPECT_EQ(speakers[1].channel, kFrontCenter);
    EXPECT_EQ(speakers[2].channel, kFrontRight);
    EXPECT_FLOAT_EQ(speakers[2].angle, 30 * d);
}

TEST_F(MixerRenderTest, DistanceModels)
{
    struct Case {
        ALenum model;
        float ref, max, rolloff, distance;
        float minGain;
        float expected;
    };
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 100, 1, 1000, 0, 0.01f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 100, 1, 0.25f, 0, 1.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 10, 5, 1, 1000, 0, 1.0f},  // reference beyond the maximum
        {AL_INVERSE_DISTANCE, 1, 100, 1, 1000, 0, 0.001f},
        {AL_INVERSE_DISTANCE, 2, 100, 0.5f, 10, 0, 2.0f / 6.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 0, 100, 1, 50, 0, 0.5f},
        {AL_LINEAR_DISTANCE_CLAMPED, 0, 100, 1, 500, 0, 0.0f},
        {AL_LINEAR_DISTANCE, 0, 100, 1, 25, 0, 0.75f},
        {AL_LINEAR_DISTANCE, 0, 100, 2, 75, 0, 0.0f},  // negative, raised to the minimum
        {AL_LINEAR_DISTANCE, 0, 100, 2, 75, 0.2f, 0.2f},
        {AL_LINEAR_DISTANCE, 5, 5, 2, 75, 0, 1.0f},
        {AL_EXPONENT_DISTANCE, 1, 100, 2, 4, 0, 1.0f / 16.0f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 2, 4, 0, 0.25f},
        {AL_INVERSE_DISTANCE_FADE, 1, 100, 1, 50, 0, std::pow(50.0f / 99.0f, 0.5f) / 50.0f},
        {AL_INVERSE_DISTANCE_FADE, 1, 100, 1, 100, 0, 0.0f},
        {AL_EXPONENT_DISTANCE_FADE, 1, 100, 1, 50, 0, std::pow(50.0f / 99.0f, 0.5f) / 50.0f},
        {AL_EXPONENT_DISTANCE_FADE, 0, 100, 1, 50, 0, 1.0f},
        {AL_NONE, 1, 100, 1, 1000, 0, 1.0f},
        {0x1234, 1, 100, 1, 1000, 0, 1.0f},
    };
    for (const Case& c : cases) {
        MixerSource source;
        source.nonSpatial = true;
        source.distanceModel = c.model;
        source.referenceDistance = c.ref;
        source.maxDistance = c.max;
        source.rolloffFactor = c.rolloff;
        source.minGain = c.minGain;
        source.position[2] = -c.distance;
        EXPECT_NEAR(FlatGain(source), c.expected, 1e-5) << std::hex << c.model << std::dec << " d=" << c.distance;
    }

    // The maximum gain caps, the listener gain scales last.
    MixerSource source;
    source.nonSpatial = true;
    source.maxGain = 0.5f;
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_NEAR(FlatGain(source), 0.25f, 1e-6);
}

TEST_F(MixerRenderTest, ConeAndDoppler)
{
    MixerSource source;
    source.nonSpatial = true;
    source.position[2] = -10;  // in front of the listener
    source.direction[2] = -1;  // facing away from it: 180 degrees
    source.coneInnerAngle = 90;
    source.coneOuterAngle = 270;
    source.coneOuterGain = 0.2f;
    EXPECT_NEAR(FlatGain(source), 0.1f * (1.0f + (180.0f - 90.0f) / 180.0f * (0.2f - 1.0f)), 1e-5);
    source.coneOuterAngle = 120;
    EXPECT_NEAR(FlatGain(source), 0.1f * 0.2f, 1e-6);
    source.coneInnerAngle = 180;
    source.coneOuterAngle = 180;  // exactly on both edges
    EXPECT_NEAR(FlatGain(source), 0.1f, 1e-6);

    // Approaching at 34.33 units/s raises the pitch by SS / (SS - v).
    MixerSource moving;
    moving.position[2] = -10;
    moving.velocity[2] = 34.33f;
    ALuSourceParams params;
    ALu_CalcSourceParams(&moving, context, &device, 1.0f, &params);
    EXPECT_NEAR(params.dopplerPitch, 343.3f / (343.3f - 34.33f), 1e-4);
    // Faster than sound is held just below it.
    moving.velocity[2] = 1000.0f;
    ALu_CalcSourceParams(&moving, context, &device, 1.0f, &params);
    EXPECT_NEAR(params.dopplerPitch, 343.3f, 0.05f);
    moving.dopplerFactor = 0.0f;
    ALu_CalcSourceParams(&moving, context, &device, 1.0f, &params);
    EXPECT_EQ(params.dopplerPitch, 1.0f);
}

TEST_F(MixerRenderTest, StartOffsetFollowsTheTickThatStartedTheSource)
{
    std::vector<float> ones(48000, 1.0f);
    ALuint source = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, ones.data(), 48000 * 4, 48000));
    Render(1600);  // the last mix time is now the fake clock
    ALu_SetTickTime(mixertest::g_fakeNow + 10000);
    alSourcePlay(source);
    std::vector<float> out = Render(1600);
    EXPECT_EQ(out[479 * 2], 0.0f);
    EXPECT_EQ(out[480 * 2], 1.0f);
    EXPECT_EQ(out[1599 * 2 + 1], 1.0f);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 1120);
    Render(1600);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 2720);

    // A block too short to hold the offset starts the source at its first frame.
    alSourceStop(source);
    alSourcef(source, AL_SAMPLE_OFFSET, 0);
    alSourcePlay(source);
    out = Render(480);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 480);
}

TEST_F(MixerRenderTest, PitchStepsAndInterpolates)
{
    std::vector<float> ramp = Ramp(1000);
    ALuint buffer = MakeBuffer(AL_FORMAT_MONO_FLOAT32, ramp.data(), 4000, 48000);
    ALuint source = MakeFlatSource(buffer);
    alSourcef(source, AL_PITCH, 2.0f);
    alSourcePlay(source);
    std::vector<float> out = Render(100);
    for (int f = 0; f < 100; ++f)
        ASSERT_NEAR(out[static_cast<size_t>(f) * 2], 2.0f * f / 1000.0f, 1e-6) << f;
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 200);

    // 1.5: every other frame falls half way between two samples.
    alSourceStop(source);
    alSourcef(source, AL_SAMPLE_OFFSET, 0);
    alSourcef(source, AL_PITCH, 1.5f);
    alSourcePlay(source);
    out = Render(10);
    for (int f = 0; f < 10; ++f)
        EXPECT_NEAR(out[static_cast<size_t>(f) * 2], 1.5f * f / 1000.0f, 1e-6) << f;
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 15);

    // 16-bit stereo at pitch 0.75: both channels interpolated between neighbours.
    std::vector<int16_t> pairs(200);
    for (int f = 0; f < 100; ++f) {
        pairs[static_cast<size_t>(f) * 2] = static_cast<int16_t>(f * 300);
        pairs[static_cast<size_t>(f) * 2 + 1] = static_cast<int16_t>(-f * 100);
    }
    ALuint stereo = MakeFlatSource(MakeBuffer(AL_FORMAT_STEREO16, pairs.data(), 400, 48000));
    alSourcef(stereo, AL_PITCH, 0.75f);
    alSourceStop(source);
    alSourcePlay(stereo);
    out = Render(40);
    for (int f = 0; f < 40; ++f) {
        ASSERT_NEAR(out[static_cast<size_t>(f) * 2], 0.75f * f * 300 / 32768.0f, 1e-6) << f;
        ASSERT_NEAR(out[static_cast<size_t>(f) * 2 + 1], -0.75f * f * 100 / 32768.0f, 1e-6) << f;
    }
    alSourceStop(stereo);

    // A 24 kHz buffer on a 48 kHz device steps half a frame at a time.
    ALuint slow = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, ramp.data(), 4000, 24000));
    alSourceStop(source);
    alSourcePlay(slow);
    out = Render(8);
    for (int f = 0; f < 8; ++f)
        EXPECT_NEAR(out[static_cast<size_t>(f) * 2 + 1], 0.5f * f / 1000.0f, 1e-6) << f;
}

// 16-bit sources at any pitch: every output frame is the exact linear
// interpolation s0 * (1 - f) + s1 * f of its two neighbours, rounded once to
// a float, whether it is added into stereo output with steady gains or goes
// through the scratch block (a quad device), in whole runs, at block edges and
// across the loop point.
TEST_F(MixerRenderTest, SixteenBitResamplingIsTheExactInterpolationRoundedOnce)
{
    constexpr int kFrames = 1000;
    struct Case {
        ALenum format;
        ALenum output;
        float pitch;
    } cases[] = {
        {AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, 1.0f}, {AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, 0.37f},
        {AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, 2.9f}, {AL_FORMAT_MONO16, AL_FORMAT_STEREO_FLOAT32, 1.0f},
        {AL_FORMAT_MONO16, AL_FORMAT_STEREO_FLOAT32, 1.73f},  {AL_FORMAT_STEREO16, AL_FORMAT_QUAD32, 1.0f},
        {AL_FORMAT_MONO16, AL_FORMAT_QUAD32, 0.61f},          {AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, 41.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << "->" << c.output << std::dec << " pitch "
                                        << c.pitch);
        UseDevice(c.output, 48000);
        const int S = c.format == AL_FORMAT_STEREO16 ? 2 : 1;
        const int C = AL_FormatChannels(c.output);
        std::vector<int16_t> samples(static_cast<size_t>(kFrames * S));
        uint32_t seed = 12345;
        for (int16_t& v : samples) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<int16_t>(seed >> 16);
        }
        samples[0] = -32768;
        samples[static_cast<size_t>(S)] = 32767;
        ALuint source = MakeFlatSource(MakeBuffer(c.format, samples.data(), kFrames * S * 2, 44100));
        alSourcei(source, AL_LOOPING, 1);
        alSourcef(source, AL_PITCH, c.pitch);
        alSourcePlay(source);

        // The position as the mixer keeps it: 14 fractional bits, the step
        // from the pitch and the rates, wrapping to the loop start (frame 0).
        const auto step = static_cast<uint32_t>(1.0f * c.pitch * 44100.0f / 48000.0f * 16384.0f);
        uint64_t p = 0;
        for (int block : {1003, 1, 46, 700}) {
            std::vector<float> out = Render(block);
            for (int f = 0; f < block; ++f) {
                const uint64_t i = p >> 14;
                const auto w1 = static_cast<int32_t>(p & 16383);
                const uint64_t next = i + 1 < kFrames ? i + 1 : 0;
                for (int ch = 0; ch < S; ++ch) {
                    const int32_t sum = samples[i * S + ch] * (16384 - w1) + samples[next * S + ch] * w1;
                    const float expected = static_cast<float>(sum) / (32768.0f * 16384.0f);
                    ASSERT_EQ(out[static_cast<size_t>(f * C + ch)], expected) << "frame " << f << " of " << block;
                    if (S == 1) {
                        ASSERT_EQ(out[static_cast<size_t>(f * C + 1)], expected) << "frame " << f;
                    }
                }
                p += step;
                while ((p >> 14) >= kFrames)
                    p -= uint64_t(kFrames) << 14;
            }
        }
        alDeleteSources(1, &source);
    }
}

TEST_F(MixerRenderTest, SampleFormatsConvertToFloat)
{
    const uint8_t mono8[4] = {0, 64, 128, 255};
    const int16_t stereo16[4] = {-32768, 16384, 32767, 0};
    ALuint a = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO8, mono8, 4, 48000));
    alSourcePlay(a);
    std::vector<float> out = Render(4);
    const float expected8[4] = {-1.0f, -0.5f, 0.0f, 127.0f / 128.0f};
    for (int f = 0; f < 4; ++f)
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(f) * 2], expected8[f]);
    EXPECT_EQ(SourceInt(a, AL_SOURCE_STATE), AL_STOPPED);

    ALuint b = MakeFlatSource(MakeBuffer(AL_FORMAT_STEREO16, stereo16, 8, 48000));
    alSourcePlay(b);
    out = Render(2);
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);
}

TEST_F(MixerRenderTest, ShortBufferEndsInsideTheBlockAndLoopingWraps)
{
    std::vector<float> ramp = Ramp(100);
    ALuint buffer = MakeBuffer(AL_FORMAT_MONO_FLOAT32, ramp.data(), 400, 48000);
    ALuint once = MakeFlatSource(buffer);
    alSourcePlay(once);
    std::vector<float> out = Render(250);
    EXPECT_NEAR(out[99 * 2], 0.099f, 1e-6);
    for (int f = 100; f < 250; ++f)
        ASSERT_EQ(out[static_cast<size_t>(f) * 2], 0.0f) << f;
    EXPECT_EQ(SourceInt(once, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(SourceInt(once, AL_BUFFER), 1);  // still attached: it can play again
    alSourcePlay(once);
    EXPECT_EQ(SourceInt(once, AL_SAMPLE_OFFSET), 0);

    alSourceStop(once);
    ALuint looping = MakeFlatSource(buffer);
    alSourcei(looping, AL_LOOPING, 1);
    alSourcePlay(looping);
    out = Render(250);
    for (int f = 0; f < 250; ++f)
        ASSERT_NEAR(out[static_cast<size_t>(f) * 2], (f % 100) / 1000.0f, 1e-6) << f;
    EXPECT_EQ(SourceInt(looping, AL_SAMPLE_OFFSET), 50);
    EXPECT_EQ(SourceInt(looping, AL_SOURCE_STATE), AL_PLAYING);

    // Interpolating across the loop point blends the last frame with the first.
    alSourcef(looping, AL_SAMPLE_OFFSET, 99);
    alSourcef(looping, AL_PITCH, 0.5f);
    out = Render(2);
    EXPECT_NEAR(out[0], 0.099f, 1e-6);
    EXPECT_NEAR(out[2], 0.0495f, 1e-6);
}

TEST_F(MixerRenderTest, QueuedBuffersPlayInOrderAndCountAsProcessed)
{
    std::vector<float> first(100, 0.25f), second(100, 0.75f);
    ALuint buffers[2] = {MakeBuffer(AL_FORMAT_MONO_FLOAT32, first.data(), 400, 48000),
                         MakeBuffer(AL_FORMAT_MONO_FLOAT32, second.data(), 400, 48000)};
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_SOURCE_NONSPATIAL, 1);
    alSourceQueueBuffers(source, 2, buffers);
    alSourcePlay(source);
    std::vector<float> out = Render(150);
    EXPECT_EQ(out[99 * 2], 0.25f);
    EXPECT_EQ(out[100 * 2], 0.75f);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 1);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 50);
    out = Render(150);
    EXPECT_EQ(out[49 * 2], 0.75f);
    EXPECT_EQ(out[50 * 2], 0.0f);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 2);
    EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(SourceInt(source, AL_BUFFER), 0);
}

TEST_F(MixerRenderTest, GainRampsFromBlockToBlock)
{
    std::vector<float> ones(4800, 1.0f);
    ALuint source = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, ones.data(), 4800 * 4, 48000));
    alSourcef(source, AL_GAIN, 0.5f);
    alSourcePlay(source);
    std::vector<float> out = Render(100);
    EXPECT_FLOAT_EQ(out[0], 0.5f);  // the first block starts at its gain
    EXPECT_FLOAT_EQ(out[99 * 2], 0.5f);
    alSourcef(source, AL_GAIN, 1.0f);
    out = Render(100);
    for (int f = 0; f < 100; ++f)
        ASSERT_NEAR(out[static_cast<size_t>(f) * 2], 0.5f + 0.5f * f / 100.0f, 1e-5) << f;
    out = Render(100);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST_F(MixerRenderTest, MaskedSourceIsSilentButFinishesOnTime)
{
    std::vector<float> ones(300, 1.0f);
    ALuint buffer = MakeBuffer(AL_FORMAT_MONO_FLOAT32, ones.data(), 1200, 48000);
    ALuint heard = MakeFlatSource(buffer);
    ALuint masked = MakeFlatSource(buffer);
    alSetPlayMask(2);
    alSourcePlay(masked);
    alSetPlayMask(1);
    alSourcePlay(heard);
    alSourcef(heard, AL_GAIN, 0.25f);
    std::vector<float> out = Render(200);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    Render(200);
    EXPECT_EQ(SourceInt(heard, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(SourceInt(masked, AL_SOURCE_STATE), AL_STOPPED);

    // Changing a source's mask takes effect at once.
    alSetPlayMask(2);
    alSourcePlay(masked);
    out = Render(10);
    EXPECT_EQ(out[0], 0.0f);
    alSourceMask(masked, 3);
    out = Render(10);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST_F(MixerRenderTest, SixteenBitOutputIsClamped)
{
    UseDevice(AL_FORMAT_STEREO16, 48000);
    const float loud[4] = {2.0f, -2.0f, 0.5f, -0.5f};
    ALuint source = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, loud, 16, 48000));
    alSourcePlay(source);
    int16_t out[8] = {};
    ALu_MixData(&device, out, 4);
    const int16_t expected[8] = {32767, 32767, -32768, -32768, 16384, 16384, -16384, -16384};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(MixerRenderTest, FormatWithoutFetchFunctionIsReportedAndStillAdvances)
{
    const double samples[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ALuint source = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_DOUBLE_EXT, samples, 64, 48000));
    alSourcePlay(source);
    mixertest::StdoutCapture log;
    std::vector<float> out = Render(4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NE(log.text.find("no mixing function for 1 source channels 8 source bytes\n"), std::string::npos);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 4);
    Render(4);
    EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_STOPPED);
}

TEST_F(MixerRenderTest, OffsetsBeyondTheBufferNeverReadOutsideIt)
{
    std::vector<float> ramp = Ramp(100);
    ALuint buffer = MakeBuffer(AL_FORMAT_MONO_FLOAT32, ramp.data(), 400, 48000);
    ALuint once = MakeFlatSource(buffer);
    alSourcePlay(once);
    alSourcef(once, AL_SAMPLE_OFFSET, 5000.0f);
    std::vector<float> out = Render(16);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(SourceInt(once, AL_SOURCE_STATE), AL_STOPPED);

    ALuint looping = MakeFlatSource(buffer);
    alSourcei(looping, AL_LOOPING, 1);
    alSourcePlay(looping);
    alSourcef(looping, AL_SAMPLE_OFFSET, 1e12f);  // clamps, then wraps into the buffer
    out = Render(16);
    EXPECT_EQ(SourceInt(looping, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_LT(SourceInt(looping, AL_SAMPLE_OFFSET), 100);

    // Huge pitches neither overflow the position nor stall the loop.
    alSourcef(looping, AL_PITCH, 1e6f);
    Render(1600);
    EXPECT_LT(SourceInt(looping, AL_SAMPLE_OFFSET), 100);

    // A buffer that never received data is played as silence and ends.
    ALuint empty = 0;
    alGenBuffers(1, &empty);
    ALuint silent = MakeFlatSource(empty);
    alSourcei(silent, AL_LOOPING, 1);
    alSourcePlay(silent);
    Render(16);
    EXPECT_EQ(SourceInt(silent, AL_SOURCE_STATE), AL_STOPPED);
}

}  // namespace

namespace {

struct DrawCall {
    char kind;  // 'T' text, 'R' rectangle
    float x, y, w, h;
    uint32_t outline, colour;
    std::string text;
};
std::vector<DrawCall> g_calls;

TEST_F(MixerRenderTest, DebugViewListsSourcesWithTheirQueues)
{
    g_calls.clear();
    // Text 6 pixels a character; only the voice of index 0 is active.
    ALuDebugLayout layout;
    layout.lineHeight = 16.0f;
    layout.width3 = 18.0f;
    layout.width5 = 30.0f;
    layout.width8 = 48.0f;
    const std::vector<bool> activeVoices = {true};

    std::vector<float> data(100, 0.1f);
    ALuint buffers[2] = {MakeBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), 400, 48000),
                         MakeBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), 400, 48000)};
    alBufferName(buffers[0], "music.ogg");
    ALuint sources[3];
    alGenSources(3, sources);
    alSourceQueueBuffers(sources[0], 2, buffers);
    alSourcef(sources[0], AL_GAIN, 0.5f);
    alSourcePlay(sources[0]);
    alSourcePause(sources[1]);  // paused, nothing attached
    Render(25);                 // source 1 is a quarter into its first buffer

    for (const ALuDebugItem& item : ALu_DebugView(layout, activeVoices)) {
        if (item.rectangle)
            g_calls.push_back({'R', item.x, item.y, item.width, item.height, 0, item.colour, ""});
        else
            g_calls.push_back({'T', item.x, item.y, 0, 0, item.outline, item.colour, item.text});
    }
    ASSERT_GE(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].text, "Audio Debug!");
    EXPECT_EQ(g_calls[1].text, "Active Sources");
    EXPECT_EQ(g_calls[1].y, 116.0f);

    std::vector<std::string> row;
    for (const DrawCall& call : g_calls) {
        if (call.kind == 'T' && call.y == 132.0f) row.push_back(call.text);
    }
    const std::vector<std::string> expected = {"1", "1", "0", "2", "32768", "music.ogg ", "00000019", "1", "2"};
    EXPECT_EQ(row, expected);

    // Queue boxes 105 apart after the columns, with the play marker a quarter into the first.
    const float queueX = 10 + 4 * 18 + 30 + 2 * 48 + 48;
    std::vector<const DrawCall*> rects;
    for (const DrawCall& call : g_calls) {
        if (call.kind == 'R') rects.push_back(&call);
    }
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0]->x, queueX);
    EXPECT_EQ(rects[0]->w, 100.0f);
    EXPECT_EQ(rects[1]->x, queueX + 25.0f);
    EXPECT_EQ(rects[1]->colour, 0xFFFF0000u);
    EXPECT_EQ(rects[2]->x, queueX + 105.0f);

    // The paused source's row: magenta, no buffer, unknown to the voice table.
    std::vector<std::string> paused;
    for (const DrawCall& call : g_calls) {
        if (call.kind == 'T' && call.y == 148.0f) {
            paused.push_back(call.text);
            EXPECT_EQ(call.colour, 0xFF00FFFFu);
        }
    }
    const std::vector<std::string> expectedPaused = {"2", "-1", "0", "0", "65536", "none      ", "00000000"};
    EXPECT_EQ(paused, expectedPaused);
    // The third source was never started: no row.
    for (const DrawCall& call : g_calls)
        EXPECT_LT(call.y, 164.0f);
}

}  // namespace
