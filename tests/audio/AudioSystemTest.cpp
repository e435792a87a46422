// Start-up and its switches, recording and its events, the system status
// event, and the builtin table.
#include "AudioTestUtil.h"

#include "audio/AudioBuiltins.h"
#include "audio/mixer/RingBuffer.h"
#include "data/BufferTestUtil.h"
#include "graphics/DebugOverlay.h"

namespace {

using namespace audiotest;

// A capture backend of two devices; "Line In" cannot be opened. The opened
// microphone is fed by the test.
ALCdevice_capture_wasapi* s_microphone = nullptr;
// A capture backend of two devices. ListDevices hands their names to ALCdevice_SetCaptureList.
// Open fails for "Line In" and builds any other device by hand: 16000 Hz, mono, 16-bit. It keeps
// the device in s_microphone so that Speak can push packets into it.
class FakeCapture : public AudioCaptureBackend {
public:
    const char* ListDevices() override
    {
        const char* names[] = {"Mic A", "Line In"};
        return ALCdevice_SetCaptureList(names, 2);
    }
    // The frequency, format and size asked for are ignored; every opened device reports the same
    // fixed format.
    ALCdevice* Open(const char* name, ALCuint, ALCenum, ALCsizei) override
    {
        if (std::strcmp(name, "Line In") == 0) return nullptr;
        auto* device = new ALCdevice_capture_wasapi();
        // Packets from ProcessPacket are written into this ring buffer, and the recorder takes
        // them from it.
        device->ring = new RingBuffer(64000);
        device->captureFrequency = 16000;
        device->channels = 1;
        device->bitsPerSample = 16;
        // Always the last device opened; TearDown clears it.
        s_microphone = device;
        return device;
    }
};
// One shared instance, installed by each test's SetUp and removed by its TearDown.
FakeCapture s_fakeCapture;

class AudioSystemTest : public AudioWorld {
protected:
    void SetUp() override
    {
        AudioWorld::SetUp();
        Audio_SetCaptureBackend(&s_fakeCapture);
        // Every test in this file starts with sound 0, "tone": 480 frames at the default 48000 Hz,
        // which is 0.01 s.
        ASSERT_TRUE(Load(BuildGame({Sound("tone", datafile::kSoundWav, 0)}, {WavTone(480)})));
    }
    void TearDown() override
    {
        // The audio system is shut down first, while the fake backend is still installed; only
        // then is the backend removed.
        AudioWorld::TearDown();
        Audio_SetCaptureBackend(nullptr);
        s_microphone = nullptr;
    }

    // Sends a ramp of samples: first, first + 1, and so on. This lets a test check both the count
    // and the order of what is posted. A recorder must already be open, since it writes through
    // s_microphone.
    void Speak(int samples, int16_t first)
    {
        std::vector<int16_t> pcm(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i)
            pcm[size_t(i)] = static_cast<int16_t>(first + i);
        s_microphone->ProcessPacket(pcm.data(), uint32_t(samples), false);
    }
};

TEST_F(AudioSystemTest, ARecorderPostsItsSamplesOnceATenthOfASecondWaits)
{
    ASSERT_EQ(Audio_EnumerateRecorders(), 2);
    const int32_t info = Audio_GetRecorderInfo(0);
    EXPECT_EQ(MapText(info, "name"), "Mic A");
    // These are the values the info map reports for the fake device's 16 kHz, mono, 16-bit format.
    EXPECT_DOUBLE_EQ(MapReal(info, "data_format"), 4.0);
    EXPECT_DOUBLE_EQ(MapReal(info, "sample_rate"), 16000.0);
    EXPECT_DOUBLE_EQ(MapReal(info, "channels"), 0.0);
    DS_DestroyMap(info);

    const int32_t slot = Audio_StartRecording(0);
    ASSERT_EQ(slot, 0);
    ASSERT_NE(s_microphone, nullptr);
    // 1500 samples at 16000 Hz is 0.094 s, just under a tenth of a second, so the tick posts
    // nothing.
    Speak(1500, 0);  // 0.094 s
    // The fake clock moves only 16.7 ms per tick, so what decides the post is the amount of
    // recorded sound, not the clock.
    Tick();
    EXPECT_TRUE(PostsOf(kAsyncAudioRecording).empty());
    Speak(200, 1500);  // 0.106 s
    Tick();
    const std::vector<Posted> events = PostsOf(kAsyncAudioRecording);
    ASSERT_EQ(events.size(), 1u);
    // 1500 + 200 = 1700 samples of 2 bytes each make 3400 bytes in one event, in the order they
    // were spoken.
    EXPECT_DOUBLE_EQ(MapReal(events[0].map, "data_len"), 3400.0);
    EXPECT_DOUBLE_EQ(MapReal(events[0].map, "channel_index"), 0.0);
    EXPECT_DOUBLE_EQ(MapReal(events[0].map, "buffer_id"), events[0].buffer);
    const IBuffer* buffer = Buffer_Get(events[0].buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_type, BUFFER_FAST);
    EXPECT_EQ(buffer->UsedSize(), 3400);
    const auto* samples = reinterpret_cast<const int16_t*>(buffer->m_data);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1699], 1699);
    Tick();
    // The post took every waiting sample, so the next tick finds nothing to send.
    EXPECT_EQ(PostsOf(kAsyncAudioRecording).size(), 1u) << "the samples were taken";
    EXPECT_EQ(Audio_StopRecording(slot), 0);
}

TEST_F(AudioSystemTest, RecorderRequestsAreCheckedAgainstTheLastDeviceList)
{
    ConsoleCapture log;
    // No device list has been made yet. Device 0 is reported "not available" and device 1 "out of
    // range", while the info request uses its own message.
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_TRUE(log.debug.Contains("audio_start_recording: device 0 not available\n"));
    EXPECT_EQ(Audio_StartRecording(1), -1);
    EXPECT_TRUE(log.debug.Contains("audio_start_recording: device 1 out of range\n"));
    EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
    EXPECT_TRUE(log.debug.Contains("audio_get_recorder_info: device 0 no longer attached\n"));

    ASSERT_EQ(Audio_EnumerateRecorders(), 2);
    // After listing, index 2 is past the two devices and -1 is rejected as not available.
    EXPECT_EQ(Audio_GetRecorderInfo(2), -1);
    EXPECT_TRUE(log.debug.Contains("audio_get_recorder_info: device 2 no longer attached\n"));
    EXPECT_EQ(Audio_GetRecorderInfo(-1), -1);
    EXPECT_TRUE(log.debug.Contains("audio_get_recorder_info: device -1 not available\n"));
    // Line In is listed, but Open refuses it, so the start fails with its name in the log.
    EXPECT_EQ(Audio_StartRecording(1), -1);
    EXPECT_TRUE(log.debug.Contains("audio_start_recording : Unable to open recording device 'Line In'\n"));
    EXPECT_EQ(Audio_StartRecording(0), 0) << "the failed open left no recorder behind";
    // A device can be recorded by only one recorder at a time.
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_TRUE(log.debug.Contains("audio_start_recording: device 0 already recording\n"));
    EXPECT_EQ(Audio_StopRecording(0), 0);
    // The recorder slot is freed by the first stop; a second stop fails and logs.
    EXPECT_EQ(Audio_StopRecording(0), -1);
    EXPECT_TRUE(log.debug.Contains("audio_stop_recording : recorder 0 is not currently recording\n"));
}

TEST_F(AudioSystemTest, TheSystemStatusEventIsPostedAlsoWithoutAudio)
{
    Audio_PostSystemStatus();
    // Even with noAudio set, the event still goes out and still says "available".
    g_AudioState.noAudio = true;
    Audio_PostSystemStatus();
    const std::vector<Posted> events = PostsOf(kAsyncSystemEvent);
    ASSERT_EQ(events.size(), 2u);
    for (const Posted& event : events) {
        EXPECT_EQ(MapText(event.map, "event_type"), "audio_system_status");
        EXPECT_EQ(MapText(event.map, "status"), "available");
    }
}

TEST_F(AudioSystemTest, NoAudioSwitchesTheOptionOffAndTheTickDoesNothing)
{
    // A looped voice is started and stopped so that it is left with a stop countdown.
    const int32_t id = Audio_PlaySoundSimple(0, 1.0, 1);
    Audio_StopSound(id);
    g_AudioState.noAudio = true;
    // Init runs again under noAudio and switches the game's audio option off.
    Audio_Init();
    EXPECT_FALSE(g_AudioState.audioOptionEnabled);
    EXPECT_FALSE(Audio_Enabled());
    Tick();
    Tick();
    // The countdown stays at 1 through two ticks, so the tick did no work.
    EXPECT_EQ(g_AudioVoiceState.voices[0]->stopCountdown, 1) << "no tick ran";
    EXPECT_EQ(Audio_PlaySoundSimple(0, 1.0, 0), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_FALSE(Audio_Exists(0));
    // Sound 0 is still loaded, but queries about it answer as if it did not exist.
    EXPECT_EQ(Audio_GetType(0), -1);
}

// ---- the builtins

class AudioBuiltinsTest : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        int id = -1;
        // Registers the audio builtins only if audio_play_sound is not yet in the function table,
        // so later tests reuse the rows an earlier test added.
        if (!Function_Find("audio_play_sound", &id)) InitAudioFunctions();
    }

    // Calls a builtin by name and fails the test if it raised an error. The arguments are freed
    // after the call, so the caller hands over their ownership; the result goes back to the
    // caller.
    RValue Call(const char* name, std::vector<RValue> args = {})
    {
        RValue result = RValue_Undefined();
        const std::string error = testsupport::ErrorOf(
            [&] { testsupport::CallInto(result, name, static_cast<int>(args.size()), args.data()); });
        EXPECT_EQ(error, "") << name;
        for (RValue& arg : args)
            RValue_Free(&arg);
        return result;
    }
    double Number(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        // On a kind mismatch the test is marked failed, but val is still returned.
        EXPECT_EQ(r.kind & KIND_MASK, uint32_t(KIND_REAL)) << name;
        return r.val;
    }
    std::string Text(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        // Any result that is not a string is turned into a placeholder, and the result is freed
        // either way.
        std::string text = (r.kind & KIND_MASK) == KIND_STRING ? RValue_GetCString(&r) : "<not a string>";
        RValue_Free(&r);
        return text;
    }
    bool Undefined(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        const bool undefined = (r.kind & KIND_MASK) == KIND_UNDEFINED;
        RValue_Free(&r);
        return undefined;
    }
};

using buffertest::N;
using buffertest::S;

TEST_F(AudioBuiltinsTest, NinetySixBuiltinsInTheirOrderWithTheirArgumentCounts)
{
    const std::pair<const char*, int> rows[] = {
        {"MCI_command", 1},
        {"audio_listener_position", 3},
        {"audio_listener_velocity", 3},
        {"audio_listener_orientation", 6},
        {"audio_emitter_position", 4},
        {"audio_emitter_velocity", 4},
        {"audio_system", 0},
        {"audio_emitter_create", 0},
        {"audio_emitter_free", 1},
        {"audio_play_sound", 3},
        {"audio_play_sound_on", 4},
        {"audio_play_sound_at", 9},
        {"audio_falloff_set_model", 1},
        {"audio_stop_sound", 1},
        {"audio_pause_sound", 1},
        {"audio_resume_sound", 1},
        {"audio_pause_all", 0},
        {"audio_resume_all", 0},
        {"audio_is_playing", 1},
        {"audio_is_paused", 1},
        {"audio_exists", 1},
        {"audio_system_is_available", 0},
        {"audio_sound_is_playable", 1},
        {"audio_master_gain", 1},
        {"audio_emitter_exists", 1},
        {"audio_get_type", 1},
        {"audio_emitter_gain", 2},
        {"audio_emitter_pitch", 2},
        {"audio_emitter_falloff", 4},
        {"audio_channel_num", 1},
        {"audio_play_music", 2},
        {"audio_stop_music", 0},
        {"audio_pause_music", 0},
        {"audio_resume_music", 0},
        {"audio_music_is_playing", 0},
        {"audio_music_gain", 2},
        {"audio_sound_gain", 3},
        {"audio_sound_pitch", 2},
        {"audio_stop_all", 0},
        {"audio_sound_length", 1},
        {"audio_emitter_get_gain", 1},
        {"audio_emitter_get_pitch", 1},
        {"audio_emitter_get_x", 1},
        {"audio_emitter_get_y", 1},
        {"audio_emitter_get_z", 1},
        {"audio_emitter_get_vx", 1},
        {"audio_emitter_get_vy", 1},
        {"audio_emitter_get_vz", 1},
        {"audio_listener_set_position", 4},
        {"audio_listener_set_velocity", 4},
        {"audio_listener_set_orientation", 7},
        {"audio_listener_get_data", 1},
        {"audio_set_master_gain", 2},
        {"audio_get_master_gain", 1},
        {"audio_sound_get_gain", 1},
        {"audio_sound_get_pitch", 1},
        {"audio_get_name", 1},
        {"audio_sound_set_track_position", 2},
        {"audio_sound_get_track_position", 1},
        {"audio_group_load", 1},
        {"audio_group_unload", 1},
        {"audio_group_is_loaded", 1},
        {"audio_group_load_progress", 1},
        {"audio_group_name", 1},
        {"audio_group_stop_all", 1},
        {"audio_group_set_gain", 3},
        {"audio_create_buffer_sound", 6},
        {"audio_free_buffer_sound", 1},
        {"audio_create_play_queue", 3},
        {"audio_free_play_queue", 1},
        {"audio_queue_sound", 4},
        {"audio_start_recording", 1},
        {"audio_stop_recording", 1},
        {"audio_get_recorder_count", 0},
        {"audio_get_recorder_info", 1},
        {"audio_sound_get_listener_mask", 1},
        {"audio_sound_set_listener_mask", 2},
        {"audio_emitter_get_listener_mask", 1},
        {"audio_emitter_set_listener_mask", 2},
        {"audio_get_listener_mask", 0},
        {"audio_set_listener_mask", 1},
        {"audio_get_listener_info", 1},
        {"audio_get_listener_count", 0},
        {"audio_create_sync_group", 1},
        {"audio_destroy_sync_group", 1},
        {"audio_play_in_sync_group", 4},
        {"audio_start_sync_group", 1},
        {"audio_pause_sync_group", 1},
        {"audio_resume_sync_group", 1},
        {"audio_stop_sync_group", 1},
        {"audio_sync_group_get_track_pos", 1},
        {"audio_sync_group_debug", 1},
        {"audio_sync_group_is_playing", 1},
        {"audio_create_stream", 1},
        {"audio_destroy_stream", 1},
        {"audio_debug", 1},
    };
    // Checks that the table itself holds 96 rows before it is compared with the registry.
    ASSERT_EQ(std::size(rows), 96u);
    int first = -1;
    ASSERT_TRUE(Function_Find(rows[0].first, &first));
    for (size_t i = 0; i < std::size(rows); ++i) {
        int id = -1;
        ASSERT_TRUE(Function_Find(rows[i].first, &id)) << rows[i].first;
        // Ids must run one after another from the first row, so the builtins are registered as one
        // contiguous run in this exact order.
        EXPECT_EQ(id, first + int(i)) << rows[i].first;
        EXPECT_EQ(Function_Row(id)->argc, rows[i].second) << rows[i].first;
    }
}

TEST_F(AudioBuiltinsTest, UnderNoAudioOnlyFourBuiltinsAnswer)
{
    g_AudioState.noAudio = true;
    // Each builtin is called with the same three arguments, 0, 1 and 0, and returns undefined.
    for (const char* name : {"audio_play_sound", "audio_system", "audio_emitter_create", "audio_is_playing",
                             "audio_sound_length", "audio_get_name", "audio_get_listener_count"})
        EXPECT_TRUE(Undefined(name, {N(0), N(1), N(0)})) << name;
    EXPECT_DOUBLE_EQ(Number("audio_system_is_available"), 1.0);
    EXPECT_DOUBLE_EQ(Number("audio_sound_is_playable", {N(0)}), 0.0);
    ConsoleCapture log;
    EXPECT_DOUBLE_EQ(Number("audio_stop_recording", {N(0)}), -1.0);
    EXPECT_TRUE(log.debug.Contains("audio_stop_recording : recorder 0 is not currently recording\n"));
    EXPECT_EQ(Text("MCI_command", {S("play intro.mid")}), "");
    // Two lines in all: the stop_recording message, plus a single line for the MCI command.
    EXPECT_EQ(log.debug.lines.size(), 2u) << "one line for the MCI command";
}

TEST_F(AudioBuiltinsTest, HandlersReadTheirArgumentsAndAnswerAsTheirWorkers)
{
    EXPECT_DOUBLE_EQ(Number("audio_system"), 1.0);
    // The arguments are sound 0, priority 3 and loop 1; the voice keeps both the priority and the
    // loop flag.
    const double voice = Number("audio_play_sound", {N(0), N(3), N(1)});
    EXPECT_GE(voice, kVoiceBase);
    EXPECT_FLOAT_EQ(Audio_GetVoice(int32_t(voice))->priority, 3.0f);
    EXPECT_EQ(Audio_GetVoice(int32_t(voice))->loop, 1);
    EXPECT_DOUBLE_EQ(Number("audio_is_playing", {N(voice)}), 1.0);
    // Given a voice id, audio_get_name answers with the name of its sound.
    EXPECT_EQ(Text("audio_get_name", {N(voice)}), "tone");
    EXPECT_EQ(Text("audio_group_name", {N(4)}), "<undefined>");
    // 480 frames at 48000 Hz make 0.01 s.
    EXPECT_NEAR(Number("audio_sound_length", {N(0)}), 0.01, 1e-6);
    // Setting the gain returns 0.0, but the new gain can be read back right away.
    EXPECT_DOUBLE_EQ(Number("audio_sound_gain", {N(voice), N(0.5), N(0)}), 0.0) << "no meaningful answer";
    EXPECT_DOUBLE_EQ(Number("audio_sound_get_gain", {N(voice)}), 0.5);
    // An unknown id still gives pitch 1.0.
    EXPECT_DOUBLE_EQ(Number("audio_sound_get_pitch", {N(12345)}), 1.0);
    EXPECT_DOUBLE_EQ(Number("audio_get_listener_count"), 1.0);
    // Emitter 3 was never created: its pitch reads 1.0 and its gain 0.0.
    EXPECT_DOUBLE_EQ(Number("audio_emitter_get_pitch", {N(3)}), 1.0);
    EXPECT_DOUBLE_EQ(Number("audio_emitter_get_gain", {N(3)}), 0.0);
    const double emitter = Number("audio_emitter_create");
    Call("audio_emitter_position", {N(emitter), N(1), N(2), N(3)});
    EXPECT_DOUBLE_EQ(Number("audio_emitter_get_y", {N(emitter)}), 2.0);
    Call("audio_set_listener_mask", {N(5)});
    EXPECT_DOUBLE_EQ(Number("audio_get_listener_mask"), 5.0);
    g_AudioVoiceState.listenerMask = 1;
    // Only the sound and the group are read; the two further arguments are not.
    EXPECT_DOUBLE_EQ(Number("audio_play_in_sync_group", {N(0), N(0)}), -1.0);

    ConsoleCapture log;
    EXPECT_DOUBLE_EQ(Number("audio_music_is_playing"), 0.0);
    // The deprecated music builtins only log that they are deprecated.
    Call("audio_play_music", {N(0), N(1)});
    EXPECT_TRUE(log.debug.Contains("audio_music_is_playing :: deprecated function\n"));
    EXPECT_TRUE(log.debug.Contains("audio_play_music :: deprecated function\n"));

    // All flag bits are set first, to show that each call below replaces the whole word rather
    // than adding a bit.
    g_DebugBuiltinsState.overlayFlags = 0xFF;
    Call("audio_debug", {N(1)});
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, uint32_t(DEBUG_OVERLAY_AUDIO)) << "the whole word is replaced";
    Call("audio_sync_group_debug", {N(2)});
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, uint32_t(DEBUG_OVERLAY_SYNC_GROUP));
    // The sync group debug call also passes the group number to the Ogg player.
    EXPECT_EQ(g_AudioOggState.player.DebugSyncGroup(), 2);
    Call("audio_sync_group_debug", {N(-1)});
    Call("audio_debug", {N(0)});
    // Passing -1 and then 0 leaves no overlay bits set.
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, 0u);

    // With the game's audio option off, the builtins answer for a missing audio system.
    g_AudioState.audioOptionEnabled = false;
    // Unlike under noAudio, these answer with numbers: 0 for the system, -1 for a play, and 0 for
    // a gain.
    EXPECT_DOUBLE_EQ(Number("audio_system"), 0.0);
    EXPECT_DOUBLE_EQ(Number("audio_play_sound", {N(0), N(1), N(0)}), -1.0);
    EXPECT_DOUBLE_EQ(Number("audio_sound_get_gain", {N(0)}), 0.0);
}

}  // namespace
