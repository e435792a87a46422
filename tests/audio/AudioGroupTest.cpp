// Audio groups: the group files, loading on the loader thread with its one
// event, refusals, and unloading once nothing of the group plays.
#include "AudioTestUtil.h"
#include "support/Eventually.h"

namespace {

using namespace audiotest;

// The main data file holds only the click's WAV, so sound 0 (group 0) is the only sound playable
// at once. Sounds 1..3 (drums, theme, sting) belong to group 1. The third group name gives a group
// 2 that has no sounds.
class AudioGroupTest : public AudioWorld {
protected:
    void SetUp() override
    {
        AudioWorld::SetUp();
        // A one-channel, 48 kHz, 330 Hz tone of 6000 frames, kept so tests can compare the loaded
        // compressed data with these exact bytes.
        ogg = oggenc::Encode(oggenc::Tone(6000, 1, 48000, 330.0f), 1, 48000);
        const std::vector<std::string> groups = {"audiogroup_default", "music", "empty"};
        // Group 1's entries live in its own file: 0 a WAV, 1 an Ogg decoded
        // while playing, 2 the same decoded whole at load.
        ASSERT_TRUE(Load(BuildGame(
            {Sound("click", datafile::kSoundWav, 0, 0), Sound("drums", datafile::kSoundWav, 0, 1),
             Sound("theme", datafile::kSoundCompressed, 1, 1), Sound("sting", datafile::kSoundDecodeOnLoad, 2, 1)},
            {WavTone(480)}, &groups)));
        // Built here but written only by tests that call PutGroupFile, so a test that doesn't call
        // it starts with no group file on disk.
        groupFile = datafile::BuildAudioGroupFile({WavTone(48000), ogg, ogg});
    }

    void PutGroupFile(const std::vector<uint8_t>& bytes)
    {
        // Only group 1's file is written, under the game's directory.
        filetest::Put(Game("audiogroup1.dat"), std::string(bytes.begin(), bytes.end()));
    }

    // Ticks until the group is loaded (the loader runs on its own thread).
    bool TickUntilLoaded(int32_t group)
    {
        // Checking before the tick means a group that is already loaded costs no tick. The tick is
        // what lets the main side notice that the loader thread has finished.
        return kiln::test::Eventually([&] {
            if (AudioGroup_IsLoaded(group)) return true;
            Tick();
            return AudioGroup_IsLoaded(group);
        });
    }

    std::vector<uint8_t> ogg;
    std::vector<uint8_t> groupFile;
};

TEST_F(AudioGroupTest, GroupZeroIsAlwaysLoadedAndOtherRequestsAreChecked)
{
    // Group 0 counts as loaded from the start, so both a load request and an unload of it are
    // refused.
    EXPECT_FALSE(AudioGroup_StartLoad(0));
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_Progress(0), 100);
    EXPECT_FALSE(AudioGroup_Unload(0));
    EXPECT_FALSE(AudioGroup_StartLoad(2)) << "a group without sounds";
    EXPECT_FALSE(AudioGroup_StartLoad(3)) << "no such group";
    EXPECT_STREQ(AudioGroup_Name(3), "<undefined>");
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_EQ(AudioGroup_Progress(1), 0);
    EXPECT_FALSE(AudioGroup_Unload(1)) << "not loaded";
    // Group 1 counts its three sounds even before any of its data is loaded.
    EXPECT_EQ(AudioGroup_Get(1)->soundCount, 3);

    ConsoleCapture log;
    // No group file was written in this test, so opening it fails and the failure is logged.
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    EXPECT_TRUE(log.debug.Contains("Failed to load audiogroup1.dat\n"));
}

TEST_F(AudioGroupTest, GroupFilesThatDoNotHoldTheirChunkAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The header layout these cases damage: "FORM" and a size in bytes 0..7, the chunk tag in
    // 8..11, the chunk size in 12..15, and the entry table from byte 16.
    std::vector<uint8_t> wrongTag = groupFile;
    std::memcpy(wrongTag.data() + 8, "AUDX", 4);
    std::vector<uint8_t> emptyChunk = {'F', 'O', 'R', 'M', 8, 0, 0, 0, 'A', 'U', 'D', 'O', 0, 0, 0, 0};
    std::vector<uint8_t> tooLong = groupFile;
    // Setting bytes 12..14 to 0xFF gives a chunk size far larger than the file.
    tooLong[12] = 0xFF;
    tooLong[13] = 0xFF;
    tooLong[14] = 0xFF;
    std::vector<uint8_t> shortHeader(groupFile.begin(), groupFile.begin() + 12);
    std::vector<uint8_t> badTable = groupFile;
    // Setting bytes 16..17 to 0xFF makes the entry table reach past the end of the chunk.
    badTable[16] = 0xFF;
    badTable[17] = 0xFF;
    const Case cases[] = {
        {"a tag other than AUDO", wrongTag},         {"a chunk size of 0", emptyChunk},
        {"a chunk larger than the file", tooLong},   {"a file shorter than its header", shortHeader},
        {"an entry table past the chunk", badTable},
    };
    for (const Case& c : cases) {
        PutGroupFile(c.bytes);
        ConsoleCapture log;
        EXPECT_FALSE(AudioGroup_StartLoad(1)) << c.what;
        EXPECT_TRUE(log.debug.Contains("Format error loading audiogroup1.dat\n")) << c.what;
        // A refused file leaves the group unloaded and keeps none of its bytes, so the next case
        // starts from the same state.
        EXPECT_EQ(AudioGroup_Get(1)->state, AUDIOGROUP_UNLOADED) << c.what;
        EXPECT_TRUE(AudioGroup_Get(1)->fileData.empty()) << c.what;
    }
    // No refusal posts an async save/load event.
    EXPECT_TRUE(PostsOf(kAsyncSaveLoad).empty());
}

TEST_F(AudioGroupTest, ALoadPreparesTheSoundsOnItsThreadAndPostsOneEvent)
{
    PutGroupFile(groupFile);
    ConsoleCapture log;
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    EXPECT_TRUE(log.debug.Contains("Audio group 1 -> Loading...\n"));
    // A second request while the load runs is refused, and the group's sounds stay unplayable
    // until it finishes.
    EXPECT_FALSE(AudioGroup_StartLoad(1)) << "already loading";
    EXPECT_EQ(Audio_PlaySoundSimple(1, 1.0, 0), -1) << "not playable before it is loaded";
    ASSERT_TRUE(TickUntilLoaded(1));
    EXPECT_TRUE(log.debug.Contains("Audio group 1 -> Loaded\n"));
    EXPECT_EQ(AudioGroup_Progress(1), 100);
    // One step of progress for each of the group's three sounds.
    EXPECT_EQ(AudioGroup_Get(1)->progressCounter, 3);

    const SoundAsset* drums = Audio_GetSound(1);
    const SoundAsset* theme = Audio_GetSound(2);
    const SoundAsset* sting = Audio_GetSound(3);
    EXPECT_GT(drums->mixerBuffer, 0);
    EXPECT_DOUBLE_EQ(Audio_GetSoundLength(1), 1.0);
    ASSERT_NE(theme->compressedData, nullptr);
    // The Ogg entry is kept compressed, byte for byte as stored, while the WAV and the
    // decode-at-load entries get mixer buffers.
    EXPECT_EQ(theme->compressedSize, ogg.size());
    EXPECT_EQ(std::memcmp(theme->compressedData, ogg.data(), ogg.size()), 0);
    EXPECT_GT(sting->mixerBuffer, 0);

    // Extra ticks after the load must not post the load event again.
    for (int i = 0; i < 5; ++i)
        Tick();
    const std::vector<Posted> events = PostsOf(kAsyncSaveLoad);
    ASSERT_EQ(events.size(), 1u) << "exactly once";
    EXPECT_EQ(MapText(events[0].map, "type"), "audiogroup_load");
    EXPECT_DOUBLE_EQ(MapReal(events[0].map, "group_id"), 1.0);
    EXPECT_GE(Audio_PlaySoundSimple(1, 1.0, 0), kVoiceBase);
}

TEST_F(AudioGroupTest, AnUnloadWaitsUntilNothingOfTheGroupPlays)
{
    PutGroupFile(groupFile);
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    ASSERT_TRUE(TickUntilLoaded(1));
    const int32_t drums = Audio_PlaySoundSimple(1, 1.0, 1);
    const int32_t click = Audio_PlaySoundSimple(0, 1.0, 1);
    ASSERT_TRUE(Audio_IsPlaying(drums));

    ConsoleCapture log;
    // The unload is accepted at once and stops only group 1's voices. The group stays in the
    // unloading state until the stopped voices have finished.
    EXPECT_TRUE(AudioGroup_Unload(1));
    EXPECT_TRUE(log.debug.Contains("Audio group 1 -> Unloading...\n"));
    EXPECT_FALSE(Audio_IsPlaying(drums)) << "its sounds were stopped";
    EXPECT_TRUE(Audio_IsPlaying(click)) << "other groups play on";
    // A second unload while one is under way is refused.
    EXPECT_FALSE(AudioGroup_Unload(1));
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    Tick();
    Tick();
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIOGROUP_UNLOADING) << "the soft stop ends at this tick";
    // The mixer buffer is still held while the soft stop runs. The third tick frees it and clears
    // the compressed-data pointer.
    EXPECT_GT(Audio_GetSound(1)->mixerBuffer, 0);
    Tick();
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIOGROUP_UNLOADED);
    EXPECT_TRUE(log.debug.Contains("Audio group 1 -> Unloaded\n"));
    EXPECT_EQ(Audio_GetSound(1)->mixerBuffer, -1);
    EXPECT_EQ(Audio_GetSound(2)->compressedData, nullptr) << "nothing points into the freed file";
    EXPECT_TRUE(AudioGroup_Get(1)->fileData.empty());

    // Loaded again, it plays again.
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    ASSERT_TRUE(TickUntilLoaded(1));
    EXPECT_GE(Audio_PlaySoundSimple(2, 1.0, 0), kVoiceBase);
    // Two events in all: one for each completed load.
    EXPECT_EQ(PostsOf(kAsyncSaveLoad).size(), 2u);
}

TEST_F(AudioGroupTest, ASyncGroupStillPlayingAGroupSoundHoldsTheUnload)
{
    PutGroupFile(groupFile);
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    ASSERT_TRUE(TickUntilLoaded(1));
    const int32_t sync = Audio_CreateSyncGroup(true);
    // The theme, an Ogg of group 1, takes slot 0 of the sync group.
    ASSERT_EQ(Audio_PlayInSyncGroup(sync, 2), 0);
    g_AudioOggState.player.StartSyncGroup(sync);
    Tick();
    // Rendering after the start puts the sync group's stream into decoding before the unload
    // request.
    Render(768);
    EXPECT_TRUE(AudioGroup_Unload(1));
    for (int i = 0; i < 5; ++i) {
        Tick();
        Render(768);
    }
    // Five ticks do not finish the unload while the sync group still decodes group data.
    // Destroying the group lets the next tick complete it.
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIOGROUP_UNLOADING) << "its data is still being decoded";
    g_AudioOggState.player.DestroySyncGroup(sync);
    Tick();
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIOGROUP_UNLOADED);
}

}  // namespace
