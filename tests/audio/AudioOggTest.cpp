// Ogg Vorbis: whole decodes, streaming from memory and from files through
// the voices (the streaming passes polled on the fake clock), seeking,
// looping, and sync groups.
#include "AudioTestUtil.h"

#include "audio/AudioOggDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using namespace audiotest;

constexpr int kRate = 48000;
constexpr int kFramesPerTick = 768;  // 16 ms at 48 kHz
// Matches kFramesPerTick (16 ms), so the fake clock given to Tick and the frames rendered after
// each tick stay in step.
constexpr int64_t kTickMicros = 16000;

// The whole-stream decode that the played output is compared with. A failed decode is recorded
// without stopping the test, and whatever samples were produced are returned.
std::vector<int16_t> Decode(const std::vector<uint8_t>& ogg)
{
    std::vector<int16_t> samples;
    OggStreamInfo info;
    EXPECT_TRUE(OggDecode_Memory(ogg.data(), uint32_t(ogg.size()), &samples, &info));
    return samples;
}

std::vector<uint8_t> MonoOgg(int frames, float hertz = 440.0f)
{
    return oggenc::Encode(oggenc::Tone(frames, 1, kRate, hertz), 1, kRate);
}

// Where `expected` begins in `got`: the shift with the smallest difference
// over a stretch, -1 when none matches sample for sample.
int FindStart(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, int stretch = 2000)
{
    // Returns the first shift at which `stretch` consecutive samples equal `expected` exactly. The
    // index into `expected` wraps, so a looping reference shorter than the stretch still matches.
    // With fewer than `stretch` samples in `got`, the result is -1.
    for (int s = 0; s + stretch <= int(got.size()); ++s) {
        bool same = true;
        for (int i = 0; i < stretch && same; ++i)
            same = got[size_t(s + i)] == expected[size_t(i) % expected.size()];
        if (same) return s;
    }
    return -1;
}

// A tone under steady noise (the same every time): hard to compress, so it
// fills a page of the stream every few hundredths of a second.
std::vector<int16_t> NoisyTone(int frames, int channels, int rate)
{
    std::vector<int16_t> samples = oggenc::Tone(frames, channels, rate, 700.0f, 6000.0f);
    uint32_t seed = 12345;
    for (int16_t& sample : samples) {
        // A linear congruential step, so the noise is the same on every run.
        seed = seed * 1664525u + 1013904223u;
        // The top 14 bits give 0..16383, and subtracting 8192 centres the noise on -8192..8191.
        sample = int16_t(sample + int(seed >> 18) - 8192);
    }
    return samples;
}

// Where the pages of an Ogg stream begin.
std::vector<size_t> PageStarts(const std::vector<uint8_t>& ogg)
{
    std::vector<size_t> starts;
    // A byte scan for the four capture bytes that begin each page.
    for (size_t i = 0; i + 4 <= ogg.size(); ++i)
        if (std::memcmp(ogg.data() + i, "OggS", 4) == 0) starts.push_back(i);
    return starts;
}

// An open decoder over bytes that the test keeps alive, closed with it.
struct OpenStream {
    // The decoder reads `bytes` in place, so the vector must outlive this object. Copying is
    // deleted so that the close runs only once. The decoder is null when the open fails, and the
    // tests check for that.
    explicit OpenStream(const std::vector<uint8_t>& bytes)
        : decoder(OggDecoder_OpenMemory(bytes.data(), uint32_t(bytes.size()), nullptr))
    {
    }
    ~OpenStream() { OggDecoder_Close(decoder); }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
    OggDecoder* decoder;
};

class AudioOggTest : public AudioWorld {
protected:
    // Plays a voice's source without panning, so that the output carries its samples as they are.
    void Flat(int32_t voiceId) { alSourcei(Audio_VoiceSource(Audio_GetVoice(voiceId)), AL_SOURCE_NONSPATIAL, 1); }

    // Frames as the frame loop would run them: a tick, then 16 ms of output.
    std::vector<int16_t> Run(int ticks)
    {
        // Output is interleaved stereo, so only the even-indexed samples (the left channel) are
        // kept, 768 per tick.
        std::vector<int16_t> left;
        for (int t = 0; t < ticks; ++t) {
            Tick(kTickMicros);
            const std::vector<int16_t> out = Render(kFramesPerTick);
            for (size_t i = 0; i < out.size(); i += 2)
                left.push_back(out[i]);
        }
        return left;
    }
};

// Each case starts a 100-byte source at offset 40. SEEK_CUR -5 gives 35 and SEEK_END -10 gives 90.
// Targets past the end fail but leave the offset at 100, while targets before the start and an
// unknown whence fail without moving it.
TEST(OggMemorySourceTest, SeeksCountFromTheEndAndRefuseWhatLiesBeforeTheStart)
{
    const uint8_t data[100] = {};
    const struct {
        int whence;
        int64_t offset;
        int result;
        uint32_t position;
    } cases[] = {
        {SEEK_SET, 10, 0, 10},    {SEEK_CUR, -5, 0, 35},  {SEEK_END, -10, 0, 90},  {SEEK_END, 0, 0, 100},
        {SEEK_END, 5, -1, 100},   {SEEK_SET, -1, -1, 40}, {SEEK_CUR, -41, -1, 40}, {SEEK_END, -101, -1, 40},
        {SEEK_SET, 150, -1, 100}, {7, 0, -1, 40},
    };
    for (const auto& c : cases) {
        // A fresh source for each case, so no seek depends on the one before it.
        OggMemorySource source{data, 100, 40};
        EXPECT_EQ(OggMemory_Seek(&source, c.offset, c.whence), c.result) << c.whence << " " << c.offset;
        EXPECT_EQ(source.offset, c.position) << c.whence << " " << c.offset;
        EXPECT_EQ(OggMemory_Tell(&source), long(c.position));
    }
    OggMemorySource source{data, 100, 90};
    uint8_t out[64];
    // From offset 90 only 10 of the 64 requested bytes remain, and the next read returns 0.
    EXPECT_EQ(OggMemory_Read(out, 1, 64, &source), 10u);
    EXPECT_EQ(OggMemory_Read(out, 1, 64, &source), 0u);
}

TEST_F(AudioOggTest, ASoundDecodedAtLoadHoldsTheWholeStreamInOneMixerBuffer)
{
    const std::vector<int16_t> tone = oggenc::Tone(3000, 2, 44100, 500.0f);
    const std::vector<uint8_t> ogg = oggenc::Encode(tone, 2, 44100);
    std::vector<uint8_t> garbage(200, 0x5A);
    ConsoleCapture log;
    ASSERT_TRUE(
        Load(BuildGame({Sound("whole", datafile::kSoundDecodeOnLoad, 0), Sound("bad", datafile::kSoundDecodeOnLoad, 1)},
                       {ogg, garbage})));
    const SoundAsset* sound = Audio_GetSound(0);
    ASSERT_GT(sound->mixerBuffer, 0);
    ALint size = 0, channels = 0, frequency = 0;
    alGetBufferi(ALuint(sound->mixerBuffer), AL_SIZE, &size);
    alGetBufferi(ALuint(sound->mixerBuffer), AL_CHANNELS, &channels);
    alGetBufferi(ALuint(sound->mixerBuffer), AL_FREQUENCY, &frequency);
    // 3000 stereo frames of 16-bit samples: 3000 x 2 channels x 2 bytes = 12000 bytes, in one
    // buffer.
    EXPECT_EQ(size, 3000 * 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(Decode(ogg).size(), 6000u);
    // 3000 / 44100 is about 0.068 s, taken from the decoded frame count and rate.
    EXPECT_NEAR(Audio_GetSoundLength(0), 3000.0 / 44100.0, 1e-6);
    EXPECT_TRUE(log.debug.Contains("Decoding ogg whole.wav ...\n"));
    // Bytes that are not an Ogg stream leave the second sound with a buffer of 0, and the failure
    // is logged with its name.
    EXPECT_EQ(Audio_GetSound(1)->mixerBuffer, 0);
    EXPECT_TRUE(log.debug.Contains(" opening ogg stream for bad.wav\n"));
}

TEST_F(AudioOggTest, AStreamFromMemoryPlaysTheDecodedSamplesAndEndsItsVoice)
{
    const std::vector<uint8_t> ogg = MonoOgg(20000);
    ASSERT_TRUE(Load(BuildGame({Sound("song", datafile::kSoundCompressed, 0)}, {ogg})));
    const std::vector<int16_t> reference = Decode(ogg);
    ASSERT_EQ(reference.size(), 20000u);

    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 0);
    ASSERT_GE(id, kVoiceBase);
    Flat(id);
    AudioVoice* voice = Audio_GetVoice(id);
    EXPECT_TRUE(Audio_IsPlaying(id));
    // 36 ticks give 27648 frames, enough for the 20000-frame stream plus a start up to one tick
    // late, followed by silence.
    const std::vector<int16_t> out = Run(36);
    const int start = FindStart(out, reference);
    ASSERT_GE(start, 0);
    EXPECT_LE(start, kFramesPerTick);
    for (size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(out[size_t(start) + i], reference[i]) << i;
    for (size_t i = size_t(start) + reference.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "silence after the end, " << i;
    EXPECT_FALSE(voice->IsActive()) << "the stream's end let the voice go";
    EXPECT_FALSE(Audio_IsPlaying(id));
}

TEST_F(AudioOggTest, ALoopingStreamWrapsWithoutAGap)
{
    const std::vector<uint8_t> ogg = MonoOgg(10000, 375.0f);
    ASSERT_TRUE(Load(BuildGame({Sound("loop", datafile::kSoundCompressed, 0)}, {ogg})));
    const std::vector<int16_t> reference = Decode(ogg);
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 1);
    Flat(id);
    const std::vector<int16_t> out = Run(60);  // 46080 frames: more than four laps
    const int start = FindStart(out, reference);
    ASSERT_GE(start, 0);
    for (size_t i = size_t(start); i < out.size(); ++i)
        ASSERT_EQ(out[i], reference[(i - size_t(start)) % reference.size()]) << i;
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_GT(Audio_GetTrackPos(id), 0.0);
    // With the loop, the position stays inside one lap: at most 10000 / 48000, about 0.208 s.
    EXPECT_LE(Audio_GetTrackPos(id), 10000.0 / kRate) << "the position wraps with the loop";
}

TEST_F(AudioOggTest, AStreamShorterThanOneHalfQueuesOneBufferAndEndsItsVoiceAtTheNextUpdate)
{
    ASSERT_TRUE(Load(BuildGame({Sound("blip", datafile::kSoundCompressed, 0)}, {MonoOgg(1000)})));
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 0);
    AudioVoice* voice = Audio_GetVoice(id);
    const ALuint source = Audio_VoiceSource(voice);
    Tick(kTickMicros);
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    // A 1000-frame stream is shorter than one half, so only one buffer is queued.
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(Audio_SourceState(source), AL_PLAYING);
    Render(kFramesPerTick);
    Render(kFramesPerTick);
    // Two renders (1536 frames) drain the source, but the voice stays active until the next tick
    // notices the end and releases it, unqueuing the buffer.
    EXPECT_EQ(Audio_SourceState(source), AL_STOPPED);
    EXPECT_TRUE(voice->IsActive());
    Tick(kTickMicros);
    EXPECT_FALSE(voice->IsActive());
    ALint left = -1;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &left);
    EXPECT_EQ(left, 0);
}

TEST_F(AudioOggTest, SeekingAPausedStreamRestartsItThereAndLeavesItPaused)
{
    const std::vector<uint8_t> ogg = MonoOgg(48000);
    ASSERT_TRUE(Load(BuildGame({Sound("long", datafile::kSoundCompressed, 0)}, {ogg})));
    const std::vector<int16_t> reference = Decode(ogg);
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 0);
    Flat(id);
    Run(3);
    Audio_PauseSound(id);
    EXPECT_TRUE(Audio_SoundIsPaused(id));
    // A seek to 0.5 s while paused. The tick that follows keeps the voice paused, and its output
    // stays silent.
    Audio_SetTrackPos(id, 0.5f);
    Run(1);
    EXPECT_TRUE(Audio_SoundIsPaused(id)) << "still paused after the seek";
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.5, 1e-6);
    const std::vector<int16_t> silent = Run(2);
    for (int16_t s : silent)
        ASSERT_EQ(s, 0);
    Audio_ResumeSound(id);
    const std::vector<int16_t> out = Run(4);
    const std::vector<int16_t> fromHalf(reference.begin() + 24000, reference.end());
    // The first sample after the resume is sample 24000, half of the 48000-frame stream, with no
    // leftover audio from before the pause.
    EXPECT_EQ(FindStart(out, fromHalf), 0) << "resumed where the seek put it";
    // Four ticks of 768 frames advance the position by 3072 / 48000 = 0.064 s, to about 0.564.
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.5 + 4.0 * kFramesPerTick / kRate, 1e-3);
}

TEST_F(AudioOggTest, StreamsPlayFromTheirFiles)
{
    const std::vector<uint8_t> ogg = MonoOgg(12000, 600.0f);
    filetest::Put(Game("music/theme.ogg"), std::string(ogg.begin(), ogg.end()));
    ASSERT_TRUE(Load(BuildGame({Sound("theme", datafile::kSoundStreamedFile, -1, 0, 1.0f, "music/theme.ogg"),
                                Sound("lost", datafile::kSoundStreamedFile, -1, 0, 1.0f, "music/none.ogg")},
                               {})));
    const std::vector<int16_t> reference = Decode(ogg);

    const int32_t asset = Audio_PlaySoundSimple(0, 1.0, 0);
    Flat(asset);
    EXPECT_NE(std::string(Audio_GetSound(0)->resolvedPath).find("/game/music/theme.ogg"), std::string::npos);
    std::vector<int16_t> out = Run(20);
    // 20 ticks give 15360 frames, so an 11000-sample match may begin up to 4360 frames in.
    EXPECT_GE(FindStart(out, reference, 11000), 0);

    // The created stream is played like a sound asset and gives the same samples.
    const int32_t stream = Audio_CreateStream("music/theme.ogg");
    const int32_t voice = Audio_PlaySoundSimple(stream, 1.0, 0);
    Flat(voice);
    out = Run(20);
    EXPECT_GE(FindStart(out, reference, 11000), 0);

    ConsoleCapture log;
    // A streamed sound whose file is missing is logged with its path, and its id never reports as
    // playing.
    const int32_t lost = Audio_PlaySoundSimple(1, 1.0, 0);
    EXPECT_TRUE(log.debug.Contains("COggAudio::PlaySound- could not find audio file for sound music/none.ogg\n"));
    EXPECT_FALSE(Audio_IsPlaying(lost));
}

TEST_F(AudioOggTest, ANewPlayOnABusyChannelStopsTheOldStreamFirst)
{
    const std::vector<uint8_t> first = MonoOgg(30000, 300.0f);
    const std::vector<uint8_t> second = MonoOgg(30000, 900.0f);
    ASSERT_TRUE(Load(BuildGame({Sound("a", datafile::kSoundCompressed, 0), Sound("b", datafile::kSoundCompressed, 1)},
                               {first, second})));
    // Four channels, all filled by looping plays of sound a, so the next play has to take a busy
    // channel.
    Audio_SetChannelCount(4);
    for (int i = 0; i < 4; ++i)
        Flat(Audio_PlaySoundSimple(0, 1.0, 1));
    Run(2);
    // Ogg requests may take Ogg voices: the first one goes to the new sound.
    const int32_t id = Audio_PlaySoundSimple(1, 9.0, 0);
    ASSERT_GE(id, kVoiceBase);
    EXPECT_EQ(Audio_GetVoice(id)->sourceIndex, 0);
    Flat(id);
    std::vector<int16_t> out;
    for (int t = 0; t < 4; ++t) {
        Tick(kTickMicros);
        const std::vector<int16_t> block = Render(kFramesPerTick);
        for (size_t i = 0; i < block.size(); i += 2)
            out.push_back(block[i]);
    }
    SOggChannel* channel = g_AudioOggState.player.GetChannel(0, -1);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->sound, Audio_GetSound(1));
    EXPECT_EQ(channel->mode.load(), OGG_PLAYING);
}

TEST(OggSyncMixTest, SumsClampAndGainsRampAcrossABlock)
{
    int16_t destination[4] = {32000, -32000, 100, 0};
    const int16_t loud[4] = {32767, -32768, -50, 0};
    // Sums are clamped to -32767..32767: 32000 + 32767 gives 32767, -32000 - 32768 gives -32767,
    // and 100 - 50 gives 50.
    Ogg_MixIntoGroup(destination, loud, 4, 1.0f, 1.0f);
    EXPECT_EQ(destination[0], 32767);
    EXPECT_EQ(destination[1], -32767) << "never -32768";
    EXPECT_EQ(destination[2], 50);

    int16_t ramp[4] = {};
    const int16_t level[4] = {10000, 10000, 10000, 10000};
    // The gain steps from the start value by (end - start) / count per sample, so over 4 samples
    // it is 0, 0.25, 0.5, 0.75. The end gain of 1 is not reached inside the block.
    Ogg_MixIntoGroup(ramp, level, 4, 0.0f, 1.0f);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[1], 2500);
    EXPECT_EQ(ramp[2], 5000);
    EXPECT_EQ(ramp[3], 7500);
}

TEST_F(AudioOggTest, ASyncGroupSumsItsStreamsInStep)
{
    const std::vector<uint8_t> low = MonoOgg(9000, 200.0f);
    const std::vector<uint8_t> high = MonoOgg(9000, 700.0f);
    ASSERT_TRUE(Load(BuildGame({Sound("low", datafile::kSoundCompressed, 0),
                                Sound("high", datafile::kSoundCompressed, 1), Sound("wav", datafile::kSoundWav, 2)},
                               {low, high, WavTone(100)})));
    const std::vector<int16_t> a = Decode(low);
    const std::vector<int16_t> b = Decode(high);
    std::vector<int16_t> sum(a.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = static_cast<int16_t>(std::clamp(a[i] + b[i], -32767, 32767));

    const int32_t group = Audio_CreateSyncGroup(false);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), 1);
    ConsoleCapture log;
    // The WAV sound is refused with -1 and logged, while the two Ogg streams took slots 0 and 1.
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 2), -1);
    EXPECT_TRUE(log.debug.Contains("Error: cannot play uncompressed sounds in a sync group\n"));
    EXPECT_FALSE(g_AudioOggState.player.IsSyncGroupPlaying(group));
    g_AudioOggState.player.StartSyncGroup(group);
    // The group plays only after StartSyncGroup, not when its sounds are added.
    EXPECT_TRUE(g_AudioOggState.player.IsSyncGroupPlaying(group));
    const std::vector<int16_t> out = Run(20);
    const int start = FindStart(out, sum);
    ASSERT_GE(start, 0);
    for (size_t i = 0; i < sum.size(); ++i)
        ASSERT_EQ(out[size_t(start) + i], sum[i]) << i;
    EXPECT_FALSE(g_AudioOggState.player.IsSyncGroupPlaying(group)) << "every stream ended";
    // Both streams are 9000 frames, so at the end the position is about 9000 / 48000 = 0.1875 s.
    EXPECT_GT(g_AudioOggState.player.GetSyncGroupTrackPos(group), 0.18);

    // A play request while the group's source plays is reported and ignored.
    g_AudioOggState.player.StartSyncGroup(group);
    Run(2);
    // The second start comes while the group's source is playing, so it is logged and ignored.
    g_AudioOggState.player.StartSyncGroup(group);
    Run(2);
    EXPECT_TRUE(log.debug.Contains("OggSyncThread already playing, ignoring new play request\n"));
    g_AudioOggState.player.DestroySyncGroup(group);
    // After the group is destroyed, its position reads as -1.
    EXPECT_DOUBLE_EQ(g_AudioOggState.player.GetSyncGroupTrackPos(group), -1.0);
}

TEST_F(AudioOggTest, AGainChangeInASyncGroupRampsOverTheNextBlock)
{
    const std::vector<uint8_t> ogg = MonoOgg(40000, 440.0f);
    ASSERT_TRUE(Load(BuildGame({Sound("pad", datafile::kSoundCompressed, 0)}, {ogg})));
    const std::vector<int16_t> reference = Decode(ogg);
    const int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    g_AudioOggState.player.StartSyncGroup(group);
    std::vector<int16_t> out = Run(6);
    // Set to 0 after 6 ticks, while the group is playing.
    Audio_SetSoundGain(0, 0.0f, 0);
    const std::vector<int16_t> later = Run(50);
    out.insert(out.end(), later.begin(), later.end());
    const int start = FindStart(out, reference);
    ASSERT_GE(start, 0);

    // Blocks of 8192 samples: whole ones at gain 1, then one ramping down, then silence.
    constexpr int kBlockSamples = kOggHalfBytes / 2;
    int block = 0;
    auto at = [&](int b, int i) { return out[size_t(start + b * kBlockSamples + i)]; };
    auto same = [&](int b) {
        for (int i = 0; i < kBlockSamples; ++i)
            if (at(b, i) != reference[size_t(b * kBlockSamples + i)]) return false;
        return true;
    };
    // Counts the leading blocks played at full gain. The change must land after at least one block
    // and within the first four.
    while (same(block))
        ++block;
    ASSERT_GE(block, 1);
    ASSERT_LT(block, 4);
    const float step = -1.0f / float(kBlockSamples);
    for (int i = 0; i < kBlockSamples; ++i) {
        const float gain = 1.0f + step * float(i);
        // The ramp block scales sample i by 1 - i / 8192, truncated toward zero; at i = 4096 the
        // gain is 0.5. The block after it must be silent.
        ASSERT_EQ(at(block, i), int16_t(int32_t(reference[size_t(block * kBlockSamples + i)] * gain))) << i;
    }
    for (int i = 0; i < kBlockSamples; ++i)
        ASSERT_EQ(at(block + 1, i), 0) << i;
}

TEST_F(AudioOggTest, TheSyncGroupViewDrawsTheGroupItShows)
{
    ASSERT_TRUE(Load(BuildGame({Sound("s", datafile::kSoundCompressed, 0)}, {MonoOgg(20000)})));
    const int32_t group = Audio_CreateSyncGroup(false);
    Audio_PlayInSyncGroup(group, 0);
    g_AudioOggState.player.StartSyncGroup(group);
    Run(2);
    std::vector<std::string> texts;
    int rectangles = 0;
    ALuDebugLayout layout;
    layout.lineHeight = 14.0f;
    // Fixed text widths and line height, so the view's layout does not depend on a font.
    layout.width3 = layout.width5 = layout.width8 = 8.0f;
    const auto draw = [&] {
        for (const ALuDebugItem& item : g_AudioOggState.player.DebugView(layout)) {
            if (item.rectangle)
                ++rectangles;
            else
                texts.push_back(item.text);
        }
    };
    g_AudioOggState.player.SetDebugSyncGroup(group);
    draw();
    ASSERT_GE(texts.size(), 3u);
    // Texts of the group being shown: a header, the queued-buffer count, then one line per channel
    // with its sound name and data size.
    EXPECT_EQ(texts[0], "Audio Sync Count 1 Debug 0, 1 channels, 0 fails");
    EXPECT_EQ(texts[1], "2 buffers queued");
    EXPECT_EQ(texts[2].rfind("Channel 0 : s.wav : 20000 bytes", 0), 0u) << texts[2];
    EXPECT_EQ(rectangles, 3) << "two buffers and the play marker";
    texts.clear();
    g_AudioOggState.player.SetDebugSyncGroup(5);
    // With debug group 5, which does not exist, only the header line is drawn.
    draw();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Audio Sync Count 1");
}

TEST_F(AudioOggTest, ASyncGroupTakesNoMoreStreamsThanItHasChannels)
{
    ASSERT_TRUE(Load(BuildGame({Sound("s", datafile::kSoundCompressed, 0)}, {MonoOgg(500)})));
    const int32_t group = Audio_CreateSyncGroup(true);
    const SOggSyncGroup* record = g_AudioOggState.player.SyncGroup(group);
    ASSERT_NE(record, nullptr);
    // A group created with true has room for 32 streams.
    EXPECT_EQ(record->capacity, 32);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), i);
    ConsoleCapture log;
    // The 33rd play returns index 32, but the sound is not added: the log reports the refusal and
    // `added` stays 32.
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 32) << "the refused slot";
    EXPECT_TRUE(log.debug.Contains("Too many sounds added to sync group, not adding this one.\n"));
    EXPECT_EQ(record->added, 32);
    EXPECT_EQ(Audio_CreateSyncGroup(false), group + 1);
    g_AudioOggState.player.DestroySyncGroup(group);
    // Group ids take the lowest free slot, so the destroyed group's id is used again.
    EXPECT_EQ(Audio_CreateSyncGroup(false), group) << "the lowest free slot";
    // A play into a group that was never created returns -1.
    EXPECT_EQ(Audio_PlayInSyncGroup(57, 0), -1);
}


TEST(OggPcmTest, DecodedValuesBecomeRoundedClampedInterleavedSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        int16_t sample;
    } values[] = {
        {0.0f, 0},
        {0.5f, 16384},
        {-0.5f, -16384},
        {1.0f, 32767},
        {-1.0f, -32768},
        {1.5f, 32767},
        {-7.0f, -32768},
        {inf, 32767},
        {-inf, -32768},
        {nan, 0},
        {0.3f / 32768.0f, 0},
        {0.7f / 32768.0f, 1},
        {-0.7f / 32768.0f, -1},
        {1000.4f / 32768.0f, 1000},
        {-1000.6f / 32768.0f, -1001},
        {32766.7f / 32768.0f, 32767},
        {-32767.6f / 32768.0f, -32768},
    };
    // 17 values, so (i x 5 + c x 7 + frames) % 17 puts each value in many frames and channels
    // across the loops.
    constexpr int kValues = int(sizeof(values) / sizeof(values[0]));
    // Every value in every channel, at frame counts that end inside and after a run of eight frames.
    for (int channels = 1; channels <= 3; ++channels) {
        for (int frames = 1; frames <= 27; ++frames) {
            std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(size_t(frames), 0.0f));
            std::vector<const float*> pointers;
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < frames; ++i)
                    planes[size_t(c)][size_t(i)] = values[(i * 5 + c * 7 + frames) % kValues].value;
                pointers.push_back(planes[size_t(c)].data());
            }
            // One extra sample set to a marker value catches any write past frames x channels.
            std::vector<int16_t> out(size_t(frames * channels) + 1, int16_t(0x5A5A));
            Ogg_FloatToPcm16(pointers.data(), channels, frames, out.data());
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(out[size_t(i * channels + c)], values[(i * 5 + c * 7 + frames) % kValues].sample)
                        << channels << " channels, " << frames << " frames, frame " << i << ", channel " << c;
            EXPECT_EQ(out.back(), int16_t(0x5A5A)) << "nothing written past the frames";
        }
    }
}

TEST(OggDecodeTest, DecodedStreamsFollowTheSoundThatWasEncoded)
{
    const struct {
        int channels;
        int rate;
        float hertz;
    } cases[] = {{1, 22050, 300.0f}, {1, 48000, 880.0f}, {2, 44100, 500.0f}, {2, 32000, 1200.0f}};
    for (const auto& c : cases) {
        // Half a second of audio at each rate.
        const int frames = c.rate / 2;
        const std::vector<int16_t> tone = oggenc::Tone(frames, c.channels, c.rate, c.hertz);
        const std::vector<uint8_t> ogg = oggenc::Encode(tone, c.channels, c.rate);
        std::vector<int16_t> samples;
        OggStreamInfo info;
        ASSERT_TRUE(OggDecode_Memory(ogg.data(), uint32_t(ogg.size()), &samples, &info)) << c.rate;
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.totalSamples, frames);
        ASSERT_EQ(samples.size(), tone.size()) << c.rate;
        // A lossy copy: close to the tone in every channel (the right one in
        // opposite phase), so channels kept apart, in order, at full scale.
        for (int channel = 0; channel < c.channels; ++channel) {
            double error = 0.0, power = 0.0;
            for (int i = 0; i < frames; ++i) {
                const double want = tone[size_t(i * c.channels + channel)];
                const double got = samples[size_t(i * c.channels + channel)];
                error += (got - want) * (got - want);
                power += want * want;
            }
            // A relative RMS error under 5% for each channel, checked on its own.
            EXPECT_LT(std::sqrt(error / power), 0.05) << c.channels << " channels at " << c.rate << ", " << channel;
        }
    }
}

TEST(OggDecodeTest, DamagedStreamsGiveTheSamplesBeforeTheDamage)
{
    const std::vector<uint8_t> ogg = oggenc::Encode(NoisyTone(44100, 2, 44100), 2, 44100);
    const std::vector<int16_t> whole = Decode(ogg);
    const std::vector<size_t> pages = PageStarts(ogg);
    ASSERT_GE(pages.size(), 6u);
    const size_t middle = pages[pages.size() / 2];
    const size_t next = pages[pages.size() / 2 + 1];

    // Cut halfway between the start of the middle page and the start of the next, so the stream
    // ends inside a page.
    std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + long(middle + (next - middle) / 2));
    std::vector<uint8_t> flipped = ogg;
    // The same offset in an uncut copy.
    flipped[middle + (next - middle) / 2] ^= 0x40;  // the page's checksum no longer holds
    for (const auto* damaged : {&cut, &flipped}) {
        const char* what = damaged == &cut ? "cut short" : "a byte changed";
        std::vector<int16_t> samples;
        OggStreamInfo info;
        ASSERT_TRUE(OggDecode_Memory(damaged->data(), uint32_t(damaged->size()), &samples, &info)) << what;
        // The decode keeps a prefix: more than a quarter of the samples, fewer than all, and equal
        // to the undamaged decode up to where it stops.
        EXPECT_GT(samples.size(), whole.size() / 4) << what;
        EXPECT_LT(samples.size(), whole.size()) << what;
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), whole.begin())) << what;
    }
    // The hole inside the stream is an error of the read, not its end.
    OpenStream stream(flipped);
    ASSERT_NE(stream.decoder, nullptr);
    std::vector<int16_t> block(4096);
    long n = 0;
    // Reads until the first result that is not positive. The damaged page must end the read with
    // OV_HOLE rather than 0.
    while ((n = OggDecoder_Read(stream.decoder, block.data(), int(block.size() * 2))) > 0) {
    }
    EXPECT_EQ(n, OV_HOLE);

    std::vector<uint8_t> garbage(500, 0x33);
    std::memcpy(garbage.data(), ogg.data(), 60);  // a first page's start, then nothing of Vorbis
    std::vector<int16_t> samples;
    OggStreamInfo info;
    // A real page start followed by filler bytes is refused, and no samples are produced.
    EXPECT_FALSE(OggDecode_Memory(garbage.data(), uint32_t(garbage.size()), &samples, &info));
    EXPECT_TRUE(samples.empty());
}

TEST(OggDecodeTest, AChainedStreamIsReadLinkByLinkEachInItsOwnWidth)
{
    const std::vector<uint8_t> mono = oggenc::Encode(oggenc::Tone(30000, 1, 44100, 330.0f), 1, 44100, 0.4f, 1);
    const std::vector<uint8_t> stereo = oggenc::Encode(oggenc::Tone(20000, 2, 22050, 550.0f), 2, 22050, 0.4f, 2);
    std::vector<uint8_t> chained = mono;
    chained.insert(chained.end(), stereo.begin(), stereo.end());
    std::vector<int16_t> expected = Decode(mono);
    const std::vector<int16_t> second = Decode(stereo);
    expected.insert(expected.end(), second.begin(), second.end());

    std::vector<int16_t> samples;
    OggStreamInfo info;
    ASSERT_TRUE(OggDecode_Memory(chained.data(), uint32_t(chained.size()), &samples, &info));
    EXPECT_EQ(info.channels, 1) << "the first link's";
    // Frames of both links, 30000 + 20000, while the channel count is the first link's.
    EXPECT_EQ(info.totalSamples, 50000);
    EXPECT_EQ(samples, expected);

    // A read never writes more than it was given, whichever link it reaches.
    OpenStream stream(chained);
    ASSERT_NE(stream.decoder, nullptr);
    std::vector<int16_t> block(8);
    // 3 bytes would hold one mono frame but not a 4-byte frame of the stereo link, and the read
    // returns 0.
    EXPECT_EQ(OggDecoder_Read(stream.decoder, block.data(), 3), 0) << "less than a frame of the widest link";
    std::vector<int16_t> read;
    for (;;) {
        block.assign(1001, int16_t(0x5A5A));
        // The size is in bytes. 2000 bytes fill at most 1000 samples, so the marker at index 1000
        // must survive every read. A result of 0 ends the stream.
        const long n = OggDecoder_Read(stream.decoder, block.data(), 2000);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        ASSERT_LE(n, 2000);
        ASSERT_EQ(block[1000], int16_t(0x5A5A));
        read.insert(read.end(), block.begin(), block.begin() + n / 2);
    }
    EXPECT_EQ(read, expected);
}

TEST(OggDecodeTest, ATimeSeekLandsOnTheSampleItsMillisecondFallsIn)
{
    // 88200 mono frames at 44.1 kHz make a 2 s first link; 22050 stereo frames at 22.05 kHz make a
    // 1 s second link, 3 s in all.
    const std::vector<uint8_t> first = oggenc::Encode(oggenc::Tone(88200, 1, 44100, 440.0f), 1, 44100, 0.4f, 1);
    const std::vector<uint8_t> second = oggenc::Encode(oggenc::Tone(22050, 2, 22050, 250.0f), 2, 22050, 0.4f, 2);
    std::vector<uint8_t> chained = first;
    chained.insert(chained.end(), second.begin(), second.end());
    const std::vector<int16_t> reference = Decode(first);
    const struct {
        int64_t milliseconds;
        int result;
        int64_t sample;
    } cases[] = {
        {0, 0, 0},
        {333, 0, 14685},
        {1999, 0, 88155},
        {2000, 0, 88200},     // the second link's first sample
        {2001, 0, 88222},     // 22.05 samples a millisecond there, truncated
        {2999, 0, 110227},
        {3000, OV_EINVAL, -1},  // the end
        {-1, OV_EINVAL, -1},
    };
    for (const auto& c : cases) {
        // A fresh decoder for each case, so each seek starts from the beginning.
        OpenStream stream(chained);
        ASSERT_NE(stream.decoder, nullptr);
        EXPECT_EQ(OggDecoder_TimeSeek(stream.decoder, c.milliseconds), c.result) << c.milliseconds;
        if (c.result != 0) continue;
        EXPECT_EQ(ov_pcm_tell(&stream.decoder->file), c.sample) << c.milliseconds;
        // The reference is the first link's decode alone, so samples are compared only for
        // positions inside it.
        if (c.sample >= int64_t(reference.size())) continue;
        int16_t block[256];
        const long n = OggDecoder_Read(stream.decoder, block, sizeof(block));
        ASSERT_GT(n, 0);
        for (long i = 0; i < n / 2; ++i)
            ASSERT_EQ(block[i], reference[size_t(c.sample + i)]) << c.milliseconds << " " << i;
    }
}

TEST_F(AudioOggTest, ADamagedStreamReportsItsReadErrorAndEndsItsVoice)
{
    const std::vector<uint8_t> ogg = oggenc::Encode(NoisyTone(96000, 1, kRate), 1, kRate);
    const std::vector<size_t> pages = PageStarts(ogg);
    ASSERT_GE(pages.size(), 6u);
    std::vector<uint8_t> damaged = ogg;
    // One byte 40 bytes into the middle page is changed, damaging that page.
    damaged[pages[pages.size() / 2] + 40] ^= 0x11;
    // Both sounds use data entry 0: one decoded whole at load, the other streamed from the same
    // bytes.
    ASSERT_TRUE(Load(BuildGame({Sound("whole", datafile::kSoundDecodeOnLoad, 0),
                                Sound("stream", datafile::kSoundCompressed, 0)},
                               {damaged})));
    const std::vector<int16_t> before = Decode(damaged);
    ASSERT_GT(before.size(), 4000u);
    ASSERT_LT(before.size(), 96000u);

    ALint size = 0;
    alGetBufferi(ALuint(Audio_GetSound(0)->mixerBuffer), AL_SIZE, &size);
    // Mono 16-bit, so the buffer holds 2 bytes for each sample decoded before the damage.
    EXPECT_EQ(size_t(size), before.size() * 2) << "the whole decode keeps what came before the damage";

    ConsoleCapture log;
    const int32_t id = Audio_PlaySoundSimple(1, 1.0, 0);
    Flat(id);
    // Ticks enough for the good prefix plus 20 more. The 4000-sample stretch fits the prefix,
    // which is checked to be longer than 4000.
    const std::vector<int16_t> out = Run(int(before.size()) / kFramesPerTick + 20);
    const int start = FindStart(out, before, 4000);
    ASSERT_GE(start, 0);
    // The halves read whole before the damage play; then silence.
    size_t played = 0;
    while (size_t(start) + played < out.size() && played < before.size() &&
           out[size_t(start) + played] == before[played])
        ++played;
    // At least one half, 8192 samples, matches before the output falls silent.
    EXPECT_GE(played, size_t(kOggHalfBytes / 2));
    for (size_t i = size_t(start) + played; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
    // -3 is OV_HOLE in libvorbisfile, the read error the damaged page gives.
    EXPECT_TRUE(log.debug.Contains("ov_read error: -3\n")) << log.debug.Text();
    EXPECT_FALSE(Audio_IsPlaying(id)) << "the stream ended at the damage";
}

}  // namespace
