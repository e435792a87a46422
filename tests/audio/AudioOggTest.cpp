// Ogg Vorbis: whole decodes, streaming from memory and from files through
// the voices (the streaming passes polled on the fake clock), seeking,
// looping, and sync groups.
#include "AudioTestUtil.h"

#include "audio/AudioOggDecoder.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace audiotest;

constexpr int kRate = 48000;
constexpr int kFramesPerTick = 768;  // 16 ms at 48 kHz
constexpr int64_t kTickMicros = 16000;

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
    for (int s = 0; s + stretch <= int(got.size()); ++s) {
        bool same = true;
        for (int i = 0; i < stretch && same; ++i)
            same = got[size_t(s + i)] == expected[size_t(i) % expected.size()];
        if (same) return s;
    }
    return -1;
}

class AudioOggTest : public AudioWorld {
protected:
    // Plays a voice's source without panning, so that the output carries its samples as they are.
    void Flat(int32_t voiceId) { alSourcei(Audio_VoiceSource(Audio_GetVoice(voiceId)), AL_SOURCE_NONSPATIAL, 1); }

    // Frames as the frame loop would run them: a tick, then 16 ms of output.
    std::vector<int16_t> Run(int ticks)
    {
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
        OggMemorySource source{data, 100, 40};
        EXPECT_EQ(OggMemory_Seek(&source, c.offset, c.whence), c.result) << c.whence << " " << c.offset;
        EXPECT_EQ(source.offset, c.position) << c.whence << " " << c.offset;
        EXPECT_EQ(OggMemory_Tell(&source), long(c.position));
    }
    OggMemorySource source{data, 100, 90};
    uint8_t out[64];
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
    EXPECT_EQ(size, 3000 * 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(Decode(ogg).size(), 6000u);
    EXPECT_NEAR(Audio_GetSoundLength(0), 3000.0 / 44100.0, 1e-6);
    EXPECT_TRUE(log.debug.Contains("Decoding ogg whole.wav ...\n"));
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
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(Audio_SourceState(source), AL_PLAYING);
    Render(kFramesPerTick);
    Render(kFramesPerTick);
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
    EXPECT_EQ(FindStart(out, fromHalf), 0) << "resumed where the seek put it";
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
    EXPECT_GE(FindStart(out, reference, 11000), 0);

    const int32_t stream = Audio_CreateStream("music/theme.ogg");
    const int32_t voice = Audio_PlaySoundSimple(stream, 1.0, 0);
    Flat(voice);
    out = Run(20);
    EXPECT_GE(FindStart(out, reference, 11000), 0);

    ConsoleCapture log;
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
    Ogg_MixIntoGroup(destination, loud, 4, 1.0f, 1.0f);
    EXPECT_EQ(destination[0], 32767);
    EXPECT_EQ(destination[1], -32767) << "never -32768";
    EXPECT_EQ(destination[2], 50);

    int16_t ramp[4] = {};
    const int16_t level[4] = {10000, 10000, 10000, 10000};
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
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 2), -1);
    EXPECT_TRUE(log.debug.Contains("Error: cannot play uncompressed sounds in a sync group\n"));
    EXPECT_FALSE(g_AudioOggState.player.IsSyncGroupPlaying(group));
    g_AudioOggState.player.StartSyncGroup(group);
    EXPECT_TRUE(g_AudioOggState.player.IsSyncGroupPlaying(group));
    const std::vector<int16_t> out = Run(20);
    const int start = FindStart(out, sum);
    ASSERT_GE(start, 0);
    for (size_t i = 0; i < sum.size(); ++i)
        ASSERT_EQ(out[size_t(start) + i], sum[i]) << i;
    EXPECT_FALSE(g_AudioOggState.player.IsSyncGroupPlaying(group)) << "every stream ended";
    EXPECT_GT(g_AudioOggState.player.GetSyncGroupTrackPos(group), 0.18);

    // A play request while the group's source plays is reported and ignored.
    g_AudioOggState.player.StartSyncGroup(group);
    Run(2);
    g_AudioOggState.player.StartSyncGroup(group);
    Run(2);
    EXPECT_TRUE(log.debug.Contains("OggSyncThread already playing, ignoring new play request\n"));
    g_AudioOggState.player.DestroySyncGroup(group);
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
    while (same(block))
        ++block;
    ASSERT_GE(block, 1);
    ASSERT_LT(block, 4);
    const float step = -1.0f / float(kBlockSamples);
    for (int i = 0; i < kBlockSamples; ++i) {
        const float gain = 1.0f + step * float(i);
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
    EXPECT_EQ(texts[0], "Audio Sync Count 1 Debug 0, 1 channels, 0 fails");
    EXPECT_EQ(texts[1], "2 buffers queued");
    EXPECT_EQ(texts[2].rfind("Channel 0 : s.wav : 20000 bytes", 0), 0u) << texts[2];
    EXPECT_EQ(rectangles, 3) << "two buffers and the play marker";
    texts.clear();
    g_AudioOggState.player.SetDebugSyncGroup(5);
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
    EXPECT_EQ(record->capacity, 32);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), i);
    ConsoleCapture log;
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 32) << "the refused slot";
    EXPECT_TRUE(log.debug.Contains("Too many sounds added to sync group, not adding this one.\n"));
    EXPECT_EQ(record->added, 32);
    EXPECT_EQ(Audio_CreateSyncGroup(false), group + 1);
    g_AudioOggState.player.DestroySyncGroup(group);
    EXPECT_EQ(Audio_CreateSyncGroup(false), group) << "the lowest free slot";
    EXPECT_EQ(Audio_PlayInSyncGroup(57, 0), -1);
}

}  // namespace
