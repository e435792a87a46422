// The Ogg player on its own threads: streaming threads refilling voices and a
// sync group's thread, while the main thread plays, pauses, seeks, stops and
// mixes. Run under ThreadSanitizer (-DKILN_TSAN=ON) to check the hand-over.
#include "AudioTestUtil.h"

#include "core/Thread.h"

namespace {

using namespace audiotest;

class AudioThreadTest : public AudioWorld {
protected:
    void SetUp() override
    {
        AudioWorld::SetUp();
        COggAudio::SetPolling(false);
        ogg = oggenc::Encode(oggenc::Tone(12000, 2, 48000, 420.0f), 2, 48000);
        filetest::Put(Game("loop.ogg"), std::string(ogg.begin(), ogg.end()));
        ASSERT_TRUE(Load(BuildGame(
            {Sound("loop", datafile::kSoundCompressed, 0), Sound("once", datafile::kSoundCompressed, 0)}, {ogg})));
    }

    // Frames in real time: the threads decode while the main thread mixes.
    int64_t Frames(int count)
    {
        int64_t loud = 0;
        for (int i = 0; i < count; ++i) {
            Tick(16000);
            for (int16_t sample : Render(768))
                if (sample != 0) ++loud;
            Thread::Sleep(2);
        }
        return loud;
    }

    // The first sound of a thread: on a loaded machine the thread may wait a
    // long time for a core, so this gives it seconds, not a handful of frames.
    int64_t FramesUntilLoud()
    {
        int64_t loud = 0;
        for (int i = 0; i < 3000 && loud == 0; ++i)
            loud += Frames(1);
        return loud;
    }

    std::vector<uint8_t> ogg;
};

TEST_F(AudioThreadTest, StreamingThreadsKeepManyVoicesFedWhileTheMainThreadChangesThem)
{
    std::vector<int32_t> voices;
    for (int i = 0; i < 8; ++i)
        voices.push_back(Audio_PlaySoundSimple(0, 1.0, 1));
    const int32_t stream = Audio_CreateStream("loop.ogg");
    voices.push_back(Audio_PlaySoundSimple(stream, 1.0, 1));
    for (int32_t id : voices)
        ASSERT_GE(id, kVoiceBase);
    EXPECT_GT(FramesUntilLoud(), 0);
    for (int32_t id : voices)
        EXPECT_TRUE(Audio_IsPlaying(id)) << id;

    Audio_PauseSound(voices[0]);
    Audio_SetTrackPos(voices[1], 0.1f);
    Audio_SetTrackPos(voices[0], 0.05f);
    Audio_StopSound(voices[2]);
    const int32_t once = Audio_PlaySoundSimple(1, 2.0, 0);
    Frames(40);
    for (int i = 0; i < 3000 && Audio_IsPlaying(once); ++i)
        Frames(1);
    EXPECT_TRUE(Audio_SoundIsPaused(voices[0]));
    EXPECT_EQ(Audio_GetVoice(voices[2]), nullptr);
    EXPECT_FALSE(Audio_IsPlaying(once)) << "played to its end on a thread and let go";
    EXPECT_TRUE(Audio_IsPlaying(voices[1]));

    Audio_StopAll(true);
    // Each stop is taken by its voice's own thread: wait for both sounds'
    // threads, as patiently as for the first sound.
    for (int i = 0; i < 3000 && (Audio_IsPlaying(0) || Audio_IsPlaying(stream)); ++i)
        Frames(1);
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_FALSE(Audio_IsPlaying(stream));
    // Shutdown stops and joins the threads with their channels still open.
    voices.clear();
    for (int i = 0; i < 4; ++i)
        voices.push_back(Audio_PlaySoundSimple(0, 1.0, 1));
    Frames(5);
}

TEST_F(AudioThreadTest, ASyncGroupPlaysOnItsOwnThread)
{
    const int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 1), 1);
    g_AudioOggState.player.StartSyncGroup(group);
    EXPECT_GT(FramesUntilLoud(), 0);
    Audio_SetSoundGain(1, 0.25f, 0);
    g_AudioOggState.player.PauseSyncGroup(group);
    Frames(5);
    g_AudioOggState.player.ResumeSyncGroup(group);
    Frames(20);
    EXPECT_TRUE(g_AudioOggState.player.IsSyncGroupPlaying(group));
    EXPECT_GT(g_AudioOggState.player.GetSyncGroupTrackPos(group), 0.0);
    g_AudioOggState.player.StopSyncGroup(group);
    Frames(3);
    g_AudioOggState.player.DestroySyncGroup(group);
    EXPECT_EQ(g_AudioOggState.player.SyncGroup(group), nullptr);
}

}  // namespace
