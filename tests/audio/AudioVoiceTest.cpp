// Voices: allocation and stealing, soft and hard stops on the tick clock,
// fades, pitch, pause, track positions, lengths and the channel count.
#include "AudioTestUtil.h"

#include <cmath>

namespace {

using namespace audiotest;

// Builds on AudioWorld with a two-sound game and a way to read the gain the mixer really applies
// to a voice's OpenAL source, rather than the gain the voice asked for.
class AudioVoiceTest : public AudioWorld {
protected:
    // Sound 0: a WAV tone of 0.5 s; sound 1: an Ogg sound decoded while playing.
    void LoadTwoSounds()
    {
        // 4800 mono frames at 48000 Hz make 0.1 s, the length TrackPositionsAndLengths expects for
        // sound 1; sound 0's WavTone(24000) is the 0.5 s tone.
        const std::vector<uint8_t> ogg = oggenc::Encode(oggenc::Tone(4800, 1, 48000, 300.0f), 1, 48000);
        ASSERT_TRUE(
            Load(BuildGame({Sound("tone", datafile::kSoundWav, 0), Sound("song", datafile::kSoundCompressed, 1)},
                           {WavTone(24000), ogg})));
    }

    float SourceGain(const AudioVoice* voice)
    {
        // Without this render the read would still show the gain from before the last request, as
        // MixerApiTest shows for AL_GAIN.
        Render(16);  // the mixer takes a requested gain at its next block
        float gain = -1.0f;
        alGetSourcef(Audio_VoiceSource(voice), AL_GAIN, &gain);
        return gain;
    }
};

TEST_F(AudioVoiceTest, AFullTableStealsOnlyForAHigherPriorityTheEarliestLowestVoice)
{
    LoadTwoSounds();
    std::vector<int32_t> ids;
    // 128 equal-priority voices fill the whole table, so every later request must steal or fail.
    for (int i = 0; i < 128; ++i)
        ids.push_back(Audio_PlaySoundSimple(0, 5.0, 1));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(ids[size_t(i)], ids[0] + i) << "voice ids count up";
    EXPECT_EQ(g_AudioVoiceState.voices.length, 128);
    // Priority 5 against voices all at 5 is not higher, so nothing is stolen and the request gets
    // -1.
    EXPECT_EQ(Audio_PlaySoundSimple(0, 5.0, 1), -1) << "no voice of lower priority";

    // Priority 6 beats every voice, and the one taken is the first in table order: source 0, whose
    // old id then no longer resolves, while the new id counts on past ids.back().
    const int32_t stolen = Audio_PlaySoundSimple(0, 6.0, 1);
    EXPECT_GT(stolen, ids.back());
    EXPECT_EQ(Audio_GetVoice(ids[0]), nullptr) << "the first voice in table order was taken";
    ASSERT_NE(Audio_GetVoice(stolen), nullptr);
    EXPECT_EQ(Audio_GetVoice(stolen)->sourceIndex, 0);
    EXPECT_NE(Audio_GetVoice(ids[1]), nullptr);

    // A soft-stopped voice goes first, to any request above its priority.
    Audio_StopSound(ids[40]);
    // -5 is below every playing voice's 5, so only the soft-stopped voice on source 40 can be
    // taken, which puts kSoftStopPriority below -5.
    const int32_t next = Audio_PlaySoundSimple(0, -5.0, 0);
    ASSERT_NE(Audio_GetVoice(next), nullptr);
    EXPECT_EQ(Audio_GetVoice(next)->sourceIndex, 40);
}

TEST_F(AudioVoiceTest, ARequestForAnUncompressedSoundNeverStealsAnOggVoice)
{
    LoadTwoSounds();
    for (int i = 0; i < 128; ++i)
        ASSERT_GE(Audio_PlaySoundSimple(1, 1.0, 1), kVoiceBase);
    // Even at priority 50 a WAV request finds no voice it may take in a table full of Ogg voices,
    // while the same priority for the Ogg sound steals source 0.
    EXPECT_EQ(Audio_PlaySoundSimple(0, 50.0, 0), -1);
    const int32_t ogg = Audio_PlaySoundSimple(1, 50.0, 0);
    ASSERT_GE(ogg, kVoiceBase);
    EXPECT_EQ(Audio_GetVoice(ogg)->sourceIndex, 0);
}

TEST_F(AudioVoiceTest, ASoftStopSilencesAtOnceAndStopsTheSourceTwoTicksLater)
{
    LoadTwoSounds();
    Tick();
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 1);
    AudioVoice* voice = Audio_GetVoice(id);
    ASSERT_NE(voice, nullptr);
    const ALuint source = Audio_VoiceSource(voice);
    // Renders 10 ms so the voice is truly playing before it is stopped.
    Render(480);
    EXPECT_FLOAT_EQ(SourceGain(voice), 1.0f);

    // The soft stop drops the mixer gain to 0 and the priority to kSoftStopPriority, and the id
    // stops resolving, all before any tick.
    Audio_StopSound(id);  // frame k
    EXPECT_FLOAT_EQ(SourceGain(voice), 0.0f);
    EXPECT_FLOAT_EQ(voice->priority, kSoftStopPriority);
    EXPECT_EQ(Audio_GetVoice(id), nullptr);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_FALSE(Audio_IsPlaying(0)) << "a sound's soft-stopping voices do not count";

    Tick();  // frame k + 1
    // One tick after the stop the source still plays, silenced; only the second tick stops it and
    // brings stopCountdown to 0.
    EXPECT_EQ(Audio_SourceState(source), AL_PLAYING);
    EXPECT_TRUE(voice->IsActive());
    Tick();  // frame k + 2
    EXPECT_EQ(Audio_SourceState(source), AL_STOPPED);
    EXPECT_FALSE(voice->IsActive());
    EXPECT_EQ(voice->stopCountdown, 0);

    // Stopping by sound id stops every voice that is not hard-stopped yet.
    const int32_t a = Audio_PlaySoundSimple(0, 1.0, 1);
    const int32_t b = Audio_PlaySoundSimple(0, 1.0, 1);
    Audio_PauseSound(b);
    // A stop by sound id reaches both the playing voice a and the paused voice b.
    Audio_StopSound(0);
    EXPECT_EQ(Audio_GetVoice(a), nullptr);
    EXPECT_EQ(Audio_GetVoice(b), nullptr) << "paused voices stop too";
}

TEST_F(AudioVoiceTest, FadesRampOnTheTickClockAndATimelessCallEndsThem)
{
    LoadTwoSounds();
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 1);
    AudioVoice* voice = Audio_GetVoice(id);
    // Ticks advance in microseconds, so a 1000 ms fade from 1.0 to 0 loses 0.25 per 250000: 0.75,
    // then 0.5; at 900 ms it is 0.1, and at 1100 ms it stops at 0 instead of going below.
    Audio_SetSoundGain(id, 0.0f, 1000);
    const struct {
        int64_t advance;
        float gain;
    } steps[] = {{250000, 0.75f}, {250000, 0.5f}, {400000, 0.1f}, {200000, 0.0f}};
    for (const auto& step : steps) {
        Tick(step.advance);
        EXPECT_NEAR(voice->gain, step.gain, 1e-5) << "after " << step.advance;
        EXPECT_NEAR(SourceGain(voice), step.gain, 1e-5);
    }
    EXPECT_FALSE(voice->fade.Running());

    Audio_SetSoundGain(id, 1.0f, 1000);
    // Fading up from 0 to 1 over 1000 ms gives 0.5 after 500 ms; the timeless call then holds 0.5
    // through the next 500 ms.
    Tick(500000);
    EXPECT_NEAR(voice->gain, 0.5f, 1e-5);
    Audio_SetSoundGain(id, 0.5f, 0);
    EXPECT_FALSE(voice->fade.Running()) << "a call without time ends the fade";
    Tick(500000);
    EXPECT_FLOAT_EQ(voice->gain, 0.5f);

    // The sound's own gain fades the same way, and every voice of it follows.
    Audio_SetSoundGain(0, 0.2f, 100);
    // The sound's gain runs 1.0 to 0.2 over 100 ms, so at 50 ms it is 0.6, and the source plays
    // 0.6 times the voice's 0.5; at 110 ms it has settled on 0.2.
    Tick(50000);
    EXPECT_NEAR(Audio_GetSound(0)->gain, 0.6f, 1e-5);
    EXPECT_NEAR(SourceGain(voice), 0.6f * 0.5f, 1e-5);
    Tick(60000);
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.2f);
    // A negative sound gain is kept as 0 and leaves the voice's own 0.5 alone.
    Audio_SetSoundGain(0, -3.0f, 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(0), 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(id), 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(kVoiceBase - 1), 0.0f);
}

TEST_F(AudioVoiceTest, PitchIsClampedForSoundsAndVoices)
{
    LoadTwoSounds();
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 1);
    const ALuint source = Audio_VoiceSource(Audio_GetVoice(id));
    const struct {
        float asked, kept;
    } cases[] = {{1000.0f, 256.0f}, {0.0f, 0.0039f}, {-2.0f, 0.0039f}, {NAN, 0.0039f}, {1.5f, 1.5f}};
    for (const auto& c : cases) {
        Audio_SetSoundPitch(id, c.asked);
        EXPECT_FLOAT_EQ(Audio_GetSoundPitch(id), c.kept) << c.asked;
        float pitch = 0.0f;
        alGetSourcef(source, AL_PITCH, &pitch);
        EXPECT_FLOAT_EQ(pitch, c.kept) << c.asked;
        Audio_SetSoundPitch(0, c.asked);
        EXPECT_FLOAT_EQ(Audio_GetSoundPitch(0), c.kept) << c.asked;
    }
    // A sound id with no loaded sound reads the neutral pitch 1.0.
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(99), 1.0f);
    // A new voice of the sound starts at the sound's pitch, not the last voice's.
    const int32_t again = Audio_PlaySoundSimple(0, 1.0, 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(again), 1.0f);
}

TEST_F(AudioVoiceTest, TheChannelCountRoundsUpAndStartsAfresh)
{
    LoadTwoSounds();
    EXPECT_EQ(Audio_ChannelCount(), 128);
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 1);
    const struct {
        int32_t asked, made;
    } cases[] = {{5, 6}, {8, 8}, {1, 4}, {7, 10}, {2, 4}, {128, 128}};
    // The debug line is expected only when the count changes, so asking 2 right after 1 keeps 4
    // and logs nothing.
    int32_t current = 128;
    for (const auto& c : cases) {
        ConsoleCapture log;
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_ChannelCount(), c.made) << c.asked;
        EXPECT_EQ(Audio_MaxVoices(), c.made) << c.asked;
        EXPECT_EQ(log.debug.Contains("Audio setting channel count to " + std::to_string(c.made) + "\n"),
                  c.made != current)
            << c.asked;
        current = c.made;
    }
    EXPECT_EQ(Audio_GetVoice(id), nullptr) << "every voice went with the old channels";
    Audio_SetChannelCount(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(Audio_PlaySoundSimple(0, 1.0, 1), kVoiceBase);
    // With four channels exactly four equal-priority voices fit and a fifth gets -1.
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1.0, 1), -1);
}

TEST_F(AudioVoiceTest, PauseResumeAndTheStateQueries)
{
    LoadTwoSounds();
    const int32_t a = Audio_PlaySoundSimple(0, 1.0, 1);
    const int32_t b = Audio_PlaySoundSimple(0, 1.0, 1);
    EXPECT_TRUE(Audio_IsPlaying(a));
    EXPECT_TRUE(Audio_IsPlaying(0));
    EXPECT_TRUE(Audio_Exists(a));
    Audio_PauseSound(a);
    EXPECT_EQ(SourceState(a), AL_PAUSED);
    EXPECT_TRUE(Audio_SoundIsPaused(a));
    EXPECT_TRUE(Audio_SoundIsPaused(0));
    EXPECT_FALSE(Audio_SoundIsPaused(b));
    EXPECT_TRUE(Audio_IsPlaying(a)) << "paused still counts as playing";
    // Resuming by sound id restarts the paused voice a.
    Audio_ResumeSound(0);
    EXPECT_EQ(SourceState(a), AL_PLAYING);
    Audio_PauseAll();
    EXPECT_EQ(SourceState(b), AL_PAUSED);
    Audio_ResumeAll();
    EXPECT_EQ(SourceState(b), AL_PLAYING);
    // An id 100 past a live voice belongs to no voice and reads as not playing.
    EXPECT_FALSE(Audio_IsPlaying(a + 100));
}

TEST_F(AudioVoiceTest, VoicesThatPlayedToTheirEndAreReused)
{
    LoadTwoSounds();
    const int32_t first = Audio_PlaySoundSimple(0, 1.0, 0);
    // 100 frames past the tone's 24000 lets the non-looping voice run out and be released.
    Render(24000 + 100);
    EXPECT_FALSE(Audio_IsPlaying(first));
    EXPECT_FALSE(Audio_Exists(first));
    const int32_t second = Audio_PlaySoundSimple(0, 1.0, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(g_AudioVoiceState.voices.length, 1) << "the finished voice was taken again";
    EXPECT_EQ(Audio_GetVoice(first), nullptr);
    EXPECT_TRUE(Audio_IsPlaying(second));
}

TEST_F(AudioVoiceTest, TrackPositionsAndLengths)
{
    LoadTwoSounds();
    EXPECT_DOUBLE_EQ(Audio_GetSoundLength(0), 0.5);
    EXPECT_NEAR(Audio_GetSoundLength(1), 0.1, 1e-6) << "read from the Ogg stream";
    EXPECT_DOUBLE_EQ(Audio_GetSoundLength(55), -1.0);

    // Setting a position on a sound id sets the start offset for later plays; a value at the
    // length is ignored, and a negative one is kept as 0.
    Audio_SetTrackPos(0, 0.25f);
    EXPECT_DOUBLE_EQ(Audio_GetTrackPos(0), 0.25);
    Audio_SetTrackPos(0, 0.5f);
    EXPECT_DOUBLE_EQ(Audio_GetTrackPos(0), 0.25) << "at the length: ignored";
    Audio_SetTrackPos(0, -1.0f);
    EXPECT_DOUBLE_EQ(Audio_GetTrackPos(0), 0.0);
    Audio_SetTrackPos(0, 0.125f);

    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 0);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.125, 1e-6) << "a play starts at the sound's start offset";
    // 4800 frames at 48000 Hz are 0.1 s, taking the voice from 0.125 to 0.225.
    Render(4800);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.225, 1e-4);
    Audio_SetTrackPos(id, 0.4f);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.4, 1e-4);
    EXPECT_DOUBLE_EQ(Audio_GetSoundLength(id), 0.5) << "a voice answers for its sound";

    ConsoleCapture log;
    // Play-queue ids refuse seeking with a logged error; -4 names nothing and reads 0.
    Audio_SetTrackPos(kPlayQueueBase, 1.0f);
    EXPECT_TRUE(log.debug.Contains("Error: audio_sound_set_track_position not supported on sound queues.\n"));
    EXPECT_DOUBLE_EQ(Audio_GetTrackPos(-4), 0.0);
}

TEST_F(AudioVoiceTest, AGroupThatIsNotLoadedRefusesEachStartWithItsOwnCode)
{
    const std::vector<std::string> groups = {"audiogroup_default", "music"};
    ASSERT_TRUE(Load(BuildGame({Sound("later", datafile::kSoundWav, 0, 1)}, {}, &groups)));
    const int32_t emitter = Audio_CreateEmitter();
    ConsoleCapture log;
    // With group 1 not loaded, the simple play returns -1 while the positioned and emitter plays
    // return 0; an unknown sound id also returns 0 and logs its own error.
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1.0, 0), -1);
    EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 100, 300, 1, 0, 1.0), 0);
    EXPECT_EQ(Audio_PlaySound(emitter, 0, 0, 1.0), 0);
    EXPECT_TRUE(log.debug.Contains("later: Audio Group 1 is not loaded\n"));
    EXPECT_EQ(Audio_PlaySoundSimple(7, 1.0, 0), 0);
    EXPECT_TRUE(log.debug.Contains("Error: no sound exists for soundid 7\n"));
}

}  // namespace
