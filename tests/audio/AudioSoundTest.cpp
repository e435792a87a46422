// Sound assets from the data file: kinds, ids, names, groups, the data each
// sound keeps, and damaged chunks.
#include "AudioTestUtil.h"

#include "runner/GameChunk.h"

namespace {

using namespace audiotest;
using datafile::SoundRecord;

// Adds nothing to AudioWorld, so each test gets the sandbox, the capture list and an audio system
// started fresh by its SetUp, and torn down again by its TearDown.
class AudioSoundTest : public AudioWorld {};

// Payload offset of the first chunk with the tag (0 when absent).
size_t PayloadOf(const std::vector<uint8_t>& image, const char* tag)
{
    // The walk starts at offset 8. Each chunk is a 4-byte tag, then a 4-byte length, then that
    // many payload bytes. The length is read before the tag is compared, so a chunk of length 20
    // at offset 8 gives payload 16 and the next chunk at 36.
    for (size_t at = 8; at + 8 <= image.size();) {
        uint32_t length;
        std::memcpy(&length, image.data() + at + 4, 4);
        // The returned payload offset is at least 16, so 0 can only mean that no chunk carries the
        // tag.
        if (std::memcmp(image.data() + at, tag, 4) == 0) return at + 8;
        at += 8 + length;
    }
    return 0;
}

// Reads through memcpy in host byte order, so any offset works regardless of alignment. The caller
// must keep at + 4 within the image.
uint32_t U32At(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

// Writes the same way U32At reads, in host byte order and at any alignment.
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

TEST_F(AudioSoundTest, KindsSetTheFlagsAndEntriesTheirFields)
{
    struct Case {
        int32_t kind;
        int streamed, compressed, decodeOnLoad;
    };
    // Expected flags by kind. Kinds 5, 99 and 100 are streamed and compressed. Kind 102 is
    // compressed only and 103 is decompressed on load only. Kinds 0, -3, 101, 104 and 250 set none
    // of the three.
    const Case cases[] = {
        {5, 1, 1, 0},   {99, 1, 1, 0},  {0, 0, 0, 0},   {-3, 0, 0, 0},  {100, 1, 1, 0},
        {101, 0, 0, 0}, {102, 0, 1, 0}, {103, 0, 0, 1}, {104, 0, 0, 0}, {250, 0, 0, 0},
    };
    std::vector<std::optional<SoundRecord>> sounds;
    // Each sound has audio index -1, group 0 and volume 0.25. Its name is snd_<kind>, and Sound
    // makes the file name from the name plus ".wav".
    for (const Case& c : cases)
        sounds.push_back(Sound("snd_" + std::to_string(c.kind), c.kind, -1, 0, 0.25f));
    ASSERT_TRUE(Load(BuildGame(sounds, {})));
    // Sounds get ids in the order they were written, so case i is sound i.
    ASSERT_EQ(Audio_SoundCount(), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const SoundAsset* sound = Audio_GetSound(int32_t(i));
        ASSERT_NE(sound, nullptr) << i;
        EXPECT_EQ(sound->streamed, cases[i].streamed) << "kind " << cases[i].kind;
        EXPECT_EQ(sound->compressed, cases[i].compressed) << "kind " << cases[i].kind;
        EXPECT_EQ(sound->decompressOnLoad, cases[i].decodeOnLoad) << "kind " << cases[i].kind;
        // These hold for every kind: gain is the record's volume, pitch 1, length -1 since no
        // audio entry is read, and one channel.
        EXPECT_FLOAT_EQ(sound->gain, 0.25f);
        EXPECT_FLOAT_EQ(sound->pitch, 1.0f);
        EXPECT_FLOAT_EQ(sound->length, -1.0f);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_STREQ(sound->fileName, ("snd_" + std::to_string(cases[i].kind) + ".wav").c_str());
    }
}

TEST_F(AudioSoundTest, IdsNameOnlyWhatExists)
{
    // Sounds a and c share audio entry 0; the middle slot is written empty.
    ASSERT_TRUE(Load(BuildGame({Sound("a", 101, 0), std::nullopt, Sound("c", 101, 0)}, {WavTone(100)})));
    EXPECT_NE(Audio_GetSound(0), nullptr);
    EXPECT_EQ(Audio_GetSound(1), nullptr) << "an entry offset of 0 leaves the slot empty";
    EXPECT_NE(Audio_GetSound(2), nullptr);
    // Ids past the last slot, negative ids and large ids all give null.
    for (int32_t id : {3, -1, 99999, 100000, 200000, 300000, 500000})
        EXPECT_EQ(Audio_GetSound(id), nullptr) << id;
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(1));
    EXPECT_FALSE(Audio_Exists(3));
    // Kind 101 reports type 0; an empty slot reports -1.
    EXPECT_EQ(Audio_GetType(0), 0);
    EXPECT_EQ(Audio_GetType(1), -1);
    EXPECT_STREQ(Audio_GetName(2), "c");
    // Audio_GetName falls back to "<undefined>" both for an empty slot and for an id past the
    // table.
    EXPECT_STREQ(Audio_GetName(1), "<undefined>");
    EXPECT_STREQ(Audio_GetName(7), "<undefined>");
}

TEST_F(AudioSoundTest, NamesFindTheLastOfEqualNames)
{
    // An empty name; Sound still gives it the file name ".wav".
    SoundRecord unnamed = Sound("", 101, -1);
    ASSERT_TRUE(Load(BuildGame({Sound("boom", 101, -1), Sound("hit", 101, -1), Sound("boom", 101, -1), unnamed}, {})));
    // Two sounds are named "boom", at ids 0 and 2, and the lookup answers 2.
    EXPECT_EQ(Audio_FindSoundByName("boom"), 2);
    EXPECT_EQ(Audio_FindSoundByName("hit"), 1);
    // The match is case-sensitive, and the empty string does not find the unnamed sound 3.
    EXPECT_EQ(Audio_FindSoundByName("Hit"), -1);
    EXPECT_EQ(Audio_FindSoundByName(""), -1);
    EXPECT_EQ(Audio_GetSoundName(3), nullptr);
    EXPECT_STREQ(Audio_GetName(3), "<undefined>");
}

TEST_F(AudioSoundTest, WithoutGroupsEverySoundIsGroupZeroAndGetsItsMixerBuffer)
{
    // 24000 stereo frames at 48000 Hz make half a second, the length checked at the end.
    const std::vector<uint8_t> wav = WavTone(24000, 2, 48000);
    // Group 3 is set on the record, but with no group chunk in the file the sound is still
    // reported as group 0.
    ASSERT_TRUE(Load(BuildGame({Sound("music", 101, 0, 3)}, {wav})));
    const SoundAsset* sound = Audio_GetSound(0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->group, 0);
    ASSERT_NE(sound->data, nullptr);
    // data points at the entry's bytes inside the loaded image, with the whole image's size.
    EXPECT_EQ(sound->dataSize, wav.size());
    EXPECT_EQ(std::memcmp(sound->data, wav.data(), wav.size()), 0) << "the entry's bytes, in place";
    ASSERT_GT(sound->mixerBuffer, 0);
    // mixerBuffer holds an OpenAL buffer name, which alIsBuffer confirms.
    EXPECT_TRUE(alIsBuffer(ALuint(sound->mixerBuffer)));
    EXPECT_DOUBLE_EQ(Audio_GetSoundLength(0), 0.5);
}

TEST_F(AudioSoundTest, AGroupTheManagerDoesNotKnowStaysUnplayable)
{
    const std::vector<std::string> groups = {"audiogroup_default", "music"};
    // Two groups are named; sound "odd" asks for group 7, which the list does not have.
    ASSERT_TRUE(Load(BuildGame({Sound("fx", 101, 0, 0), Sound("odd", 101, 0, 7)}, {WavTone(100)}, &groups)));
    EXPECT_EQ(AudioGroup_Count(), 2);
    EXPECT_STREQ(AudioGroup_Name(1), "music");
    // Only ids 0 and 1 exist, so id 2 falls back to "<undefined>".
    EXPECT_STREQ(AudioGroup_Name(2), "<undefined>");
    EXPECT_GT(Audio_GetSound(0)->mixerBuffer, 0);
    const SoundAsset* odd = Audio_GetSound(1);
    EXPECT_EQ(odd->group, 7);
    EXPECT_EQ(odd->data, nullptr) << "group 7's data is in no file that was read";
    ConsoleCapture log;
    // Playing a sound whose group has no data returns -1 and logs the group number.
    EXPECT_EQ(Audio_PlaySoundSimple(1, 1.0, 0), -1);
    EXPECT_TRUE(log.debug.Contains("odd: Audio Group 7 is not loaded\n"));
}

TEST_F(AudioSoundTest, DamagedChunksFailTheLoad)
{
    const std::vector<std::string> groups = {"audiogroup_default"};
    // Every case damages a copy of this image, which loads cleanly.
    const std::vector<uint8_t> good = BuildGame({Sound("a", 101, 0)}, {WavTone(50)}, &groups);
    struct Case {
        const char* what;
        const char* tag;
        void (*damage)(std::vector<uint8_t>& image, size_t payload);
        const char* message;
    };
    const Case cases[] = {
        {"a table longer than the chunk", "SOND",
         [](std::vector<uint8_t>& image, size_t at) { PutU32(image, at, 1000); }, "does not fit the chunk"},
        {"an entry past the end of the file", "SOND",
         [](std::vector<uint8_t>& image, size_t at) { PutU32(image, at + 4, uint32_t(image.size()) - 8); },
         "sound 0 lies outside the file"},
        {"a name that never ends", "SOND",
         [](std::vector<uint8_t>& image, size_t at) {
             // The file ends in the sample bytes of the last audio entry.
             image[image.size() - 2] = 'x';
             image[image.size() - 1] = 'x';
             // Points sound 0's first word, the record whose offset sits at payload + 4, at the
             // last two bytes of the file. Those bytes are now 'x' with nothing after them, so the
             // name runs off the end.
             PutU32(image, U32At(image, at + 4), uint32_t(image.size()) - 2);
         },
         "a name of sound 0 does not end inside the file"},
        {"a group past the end of the file", "AGRP",
         [](std::vector<uint8_t>& image, size_t at) { PutU32(image, at + 4, uint32_t(image.size()) - 2); },
         "audio group 0 lies outside the file"},
        {"an audio table longer than the chunk", "AUDO",
         [](std::vector<uint8_t>& image, size_t at) { PutU32(image, at, 0x40000000); }, "does not fit the chunk"},
    };
    // 0x40000000 entries of 4 bytes each would need 2^32 bytes, too many for a 32-bit size; the
    // load must still reject it as not fitting.
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        const size_t payload = PayloadOf(image, c.tag);
        // Stops the test if the tag is absent, since the damage would otherwise land on offset 0.
        ASSERT_NE(payload, 0u) << c.what;
        c.damage(image, payload);
        ConsoleCapture log;
        EXPECT_FALSE(Load(image)) << c.what;
        // Only a part of the message is required to appear in the load error.
        EXPECT_NE(std::string(GameFile_LoadError()).find(c.message), std::string::npos)
            << c.what << ": " << GameFile_LoadError();
        // Unloads between cases so that the next Load starts with no game data.
        UnloadGameData();
    }
}

TEST_F(AudioSoundTest, ABadAudioEntryLeavesItsSoundWithoutData)
{
    const std::vector<uint8_t> good =
        BuildGame({Sound("a", 101, 0), Sound("b", 101, 1), Sound("c", 101, 5)}, {WavTone(50), WavTone(60)});
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>& image, size_t payload);
    };
    const Case cases[] = {
        {"a byte count past the end of the file",
         [](std::vector<uint8_t>& image, size_t at) { PutU32(image, U32At(image, at + 8), 0x7FFFFFF0); }},
        {"an entry offset past the end of the file",
         [](std::vector<uint8_t>& image, size_t at) { PutU32(image, at + 8, uint32_t(image.size()) - 2); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        c.damage(image, PayloadOf(image, "AUDO"));
        ConsoleCapture log;
        ASSERT_TRUE(Load(image)) << c.what;
        // Entry 0 is untouched: WavTone(50) is 50 mono 16-bit frames, which is 100 bytes, plus 44
        // more, for 144.
        EXPECT_EQ(Audio_GetSound(0)->dataSize, 50u * 2 + 44) << c.what;
        EXPECT_EQ(Audio_GetSound(1)->data, nullptr) << c.what;
        EXPECT_EQ(Audio_GetSound(1)->mixerBuffer, 0) << c.what;
        EXPECT_TRUE(log.debug.Contains("Audio entry 1 of sound 1 lies outside its file\n")) << c.what;
        EXPECT_EQ(Audio_GetSound(2)->data, nullptr) << "an index past the table: " << c.what;
        // Sound 1 can still be played: the call returns a voice id, yet nothing sounds, and sound
        // 1 does not report as playing.
        EXPECT_EQ(Audio_PlaySoundSimple(1, 1.0, 0) >= kVoiceBase, true) << "a voice, which plays nothing";
        EXPECT_FALSE(Audio_IsPlaying(1));
        UnloadGameData();
    }
}

TEST_F(AudioSoundTest, ARejectedWaveImageLeavesNoMixerBuffer)
{
    std::vector<uint8_t> notWave = WavTone(10);
    // Bytes 8 to 11 of a RIFF image name its form type; "AVI " replaces the wave form.
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    ASSERT_TRUE(Load(BuildGame({Sound("bad", 101, 0)}, {notWave})));
    // The load succeeds, but no mixer buffer is made for the rejected image.
    EXPECT_EQ(Audio_GetSound(0)->mixerBuffer, 0);
    const int32_t voice = Audio_PlaySoundSimple(0, 1.0, 0);
    EXPECT_GE(voice, kVoiceBase);
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

}  // namespace
