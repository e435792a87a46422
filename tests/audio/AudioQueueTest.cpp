// Buffer sounds, play queues and streams.
#include "AudioTestUtil.h"

#include "data/BufferTestUtil.h"
#include "world/AsyncEvent.h"

namespace {

using namespace audiotest;

// Format and channel arguments passed straight to the audio calls under test; the tests below show
// that kU8 data counts one byte per sample and kS16 data two.
constexpr int32_t kU8 = 1;
constexpr int32_t kS16 = 4;
constexpr int32_t kMono = 0;
constexpr int32_t kStereo = 1;

class AudioQueueTest : public AudioWorld {
protected:
    // Loads a game with one WAV sound, so sound ids handed out by the tests sit beside a real
    // asset.
    void SetUp() override
    {
        AudioWorld::SetUp();
        // Clears buffers left by an earlier test before the buffer builtins are registered again.
        Buffer_DestroyAll();
        buffertest::RegisterBufferBuiltins();
        ASSERT_TRUE(Load(BuildGame({Sound("tone", datafile::kSoundWav, 0)}, {WavTone(480)})));
    }
    void TearDown() override
    {
        AudioWorld::TearDown();
        Buffer_DestroyAll();
    }

    // A binary buffer of the kind holding used bytes of a ramp.
    int32_t MakeBuffer(int32_t used, int32_t type = BUFFER_FIXED)
    {
        const int32_t index = Buffer_Create(used > 0 ? used : 16, type, 1);
        IBuffer* buffer = Buffer_Get(index);
        for (int32_t i = 0; i < used; ++i)
            buffer->m_data[i] = static_cast<uint8_t>(i * 3);
        buffer->SetUsedSize(used);
        return index;
    }

    // Returns -1 when the buffer no longer exists, so a deleted buffer is told apart from one with
    // no readers.
    int32_t AudioCount(int32_t buffer) { return Buffer_Get(buffer) ? Buffer_Get(buffer)->m_audioCount : -1; }
};

TEST_F(AudioQueueTest, BufferSoundsTakeTheirLengthFromFormatRateAndChannels)
{
    // Each case turns the same 96000 bytes into seconds; for example, S16 stereo at 48000 Hz gives
    // 96000 / (2 * 2 * 48000) = 0.5 s.
    const int32_t buffer = MakeBuffer(96000);
    const struct {
        int32_t format, rate, channels;
        double seconds;
        int32_t usedRate;
    } cases[] = {
        {kS16, 48000, kStereo, 0.5, 48000}, {kS16, 48000, kMono, 1.0, 48000}, {kU8, 48000, kMono, 2.0, 48000},
        {kU8, 48000, 2, 2.0, 48000},        {kS16, 96000, kMono, 1.0, 48000}, {kU8, 10, kMono, 96.0, 1000},
    };
    for (const auto& c : cases) {
        const int32_t id = Audio_CreateBufferSound(buffer, c.format, c.rate, 0, 0, c.channels);
        ASSERT_GE(id, kBufferSoundBase) << c.rate;
        EXPECT_NEAR(Audio_GetSoundLength(id), c.seconds, 1e-6) << c.format << " " << c.rate << " " << c.channels;
        EXPECT_EQ(Audio_GetSound(id)->sampleRate, c.usedRate);
        EXPECT_FALSE(Audio_Exists(id)) << "buffer sounds are not reported by audio_exists";
    }
    // Every created sound adds one to the buffer's audio count, and none is freed here.
    EXPECT_EQ(AudioCount(buffer), int32_t(std::size(cases)));

    // Offsets and lengths: the rest of the data, or an exact range.
    const int32_t small = MakeBuffer(100);
    // Length 0 takes the data after the offset: 100 - 10 = 90 bytes at 1000 Hz, which is 0.09 s.
    const int32_t rest = Audio_CreateBufferSound(small, kU8, 1000, 10, 0, kMono);
    EXPECT_NEAR(Audio_GetSoundLength(rest), 0.09, 1e-6);
    // The negative offset counts from the start, so exactly 20 bytes play: 0.02 s.
    const int32_t fromStart = Audio_CreateBufferSound(small, kU8, 1000, -5, 20, kMono);
    EXPECT_NEAR(Audio_GetSoundLength(fromStart), 0.02, 1e-6);

    // The sound plays the buffer's own bytes.
    const int32_t voice = Audio_PlaySoundSimple(rest, 1.0, 0);
    EXPECT_TRUE(Audio_IsPlaying(voice));
}

TEST_F(AudioQueueTest, BufferSoundsRefuseWhatTheyCannotPlay)
{
    const int32_t fixed = MakeBuffer(100);
    const int32_t grow = MakeBuffer(100, BUFFER_GROW);
    const int32_t empty = MakeBuffer(0);
    struct Case {
        int32_t buffer, format, offset, length, channels;
        std::string log;    // on the runner console
        const char* error;  // raised as a runtime error
    };
    // Some refusals raise a runtime error with no console line, and others only log and return. An
    // empty log string is contained in any text, so those cases pass the log check trivially.
    const Case cases[] = {
        {fixed, 2, 0, 0, kMono, "", "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
        {77, kU8, 0, 0, kMono, "audio_create_buffer_sound: Invalid buffer id: 77\n", nullptr},
        {grow, kU8, 0, 0, kMono, "audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n", nullptr},
        {empty, kU8, 0, 0, kMono,
         "audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) + " is empty\n", nullptr},
        {fixed, kU8, 0, 0, 3, "",
         "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
        {fixed, kU8, 50, 60, kMono,
         "audio_create_buffer_sound: not enough data in buffer to create sound with offset 50 length 60", nullptr},
        {fixed, kS16, 0, 33, kMono,
         "audio_create_buffer_sound: can't create buffer from this data - please check the parameters", nullptr},
    };
    for (const Case& c : cases) {
        ConsoleCapture log;
        // When the call raises, the assignment inside the lambda never runs, so -1 marks both
        // kinds of refusal.
        int32_t id = -1;  // stays so when an error is raised
        const std::string error = testsupport::ErrorOf(
            [&] { id = Audio_CreateBufferSound(c.buffer, c.format, 8000, c.offset, c.length, c.channels); });
        EXPECT_EQ(id, -1);
        EXPECT_EQ(error, c.error ? c.error : "");
        EXPECT_TRUE(log.debug.Contains(c.log)) << c.log << " / " << log.debug.Text();
    }
    // The first buffer-sound slot must stay empty, or be absent, since every case above was
    // refused.
    EXPECT_EQ(g_AudioSoundState.bufferSounds.length > 0 ? g_AudioSoundState.bufferSounds[0] : nullptr, nullptr)
        << "a refused sound keeps no slot";
    EXPECT_EQ(AudioCount(fixed), 0);
}

TEST_F(AudioQueueTest, ABufferThatSoundsReadCannotBeDeletedOrResized)
{
    const int32_t buffer = MakeBuffer(200);
    const int32_t id = Audio_CreateBufferSound(buffer, kU8, 8000, 0, 0, kMono);
    const int32_t second = Audio_CreateBufferSound(buffer, kU8, 8000, 100, 0, kMono);
    EXPECT_EQ(AudioCount(buffer), 2);
    // The error quotes the audio count, here 2, and the resize below must also leave the buffer at
    // its full 200 bytes.
    EXPECT_EQ(buffertest::ErrorFrom("buffer_delete", {buffertest::N(buffer)}),
              "Cannot delete buffer, it's in use by 2 others");
    EXPECT_EQ(buffertest::ErrorFrom("buffer_resize", {buffertest::N(buffer), buffertest::N(10)}),
              "Cannot resize buffer, it's in use by 2 others");
    ASSERT_NE(Buffer_Get(buffer), nullptr);
    EXPECT_EQ(Buffer_Get(buffer)->m_size, 200);

    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    // Freeing returns 1 only when a live buffer sound was released. A repeated free and an id
    // below kBufferSoundBase both return 0.
    EXPECT_EQ(Audio_FreeBufferSound(id), 0) << "the second free finds nothing";
    EXPECT_EQ(Audio_FreeBufferSound(kBufferSoundBase - 1), 0);
    EXPECT_EQ(AudioCount(buffer), 1);
    EXPECT_EQ(Audio_FreeBufferSound(second), 1);
    // With the count back to 0, delete succeeds and the buffer id no longer resolves.
    EXPECT_EQ(buffertest::ErrorFrom("buffer_delete", {buffertest::N(buffer)}), "");
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

TEST_F(AudioQueueTest, APlayQueueReportsEachChunkInOrderAndItsShutdown)
{
    ConsoleCapture log;
    const int32_t queue = Audio_CreatePlayQueue(kS16, 48000, kMono);
    ASSERT_EQ(queue, kPlayQueueBase);
    // The log shows that the first queue id is kPlayQueueBase, 200000.
    EXPECT_TRUE(log.debug.Contains("create queue 200000\n"));
    EXPECT_TRUE(Audio_Exists(queue));
    std::vector<int32_t> buffers;
    int32_t voice = -1;
    for (int i = 0; i < 3; ++i) {
        // 4800 bytes of S16 mono make 2400 frames, which is 50 ms at 48000 Hz.
        buffers.push_back(MakeBuffer(4800));  // 2400 frames, 50 ms
        const int32_t v = Audio_QueueSound(queue, buffers.back(), 0, 0);
        if (i == 0) voice = v;
        // Every Audio_QueueSound on the same queue returns the same voice.
        EXPECT_EQ(v, voice) << "one voice per queue";
    }
    EXPECT_EQ(AudioCount(buffers[0]), 1);
    // No playback event is posted until the queue is actually played.
    EXPECT_EQ(PostsOf(kAsyncAudioPlayback).size(), 0u);

    const int32_t playing = Audio_PlaySoundSimple(queue, 1.0, 0);
    ASSERT_GE(playing, kVoiceBase);
    EXPECT_EQ(Audio_PlaySoundSimple(queue, 1.0, 0), -1) << "already playing";
    for (int chunk = 0; chunk < 3; ++chunk) {
        // Rendering exactly one chunk's 2400 frames, then ticking, posts one event for that chunk
        // and frees the buffer sound made for it.
        Render(2400);
        Tick();
        const std::vector<Posted> events = PostsOf(kAsyncAudioPlayback);
        ASSERT_EQ(events.size(), size_t(chunk + 1));
        EXPECT_DOUBLE_EQ(MapReal(events.back().map, "queue_id"), queue);
        EXPECT_DOUBLE_EQ(MapReal(events.back().map, "buffer_id"), buffers[size_t(chunk)]);
        EXPECT_DOUBLE_EQ(MapReal(events.back().map, "queue_shutdown"), 0.0);
        EXPECT_EQ(AudioCount(buffers[size_t(chunk)]), 0) << "its buffer sound was freed";
    }
    // Once all chunks are used up, the queue's track position reads 0.
    EXPECT_DOUBLE_EQ(Audio_GetTrackPos(queue), 0.0);

    // More chunks and another play restart the queue; freeing it reports what is left.
    const int32_t fourth = MakeBuffer(4800);
    const int32_t fifth = MakeBuffer(4800);
    Audio_QueueSound(queue, fourth, 0, 0);
    Audio_QueueSound(queue, fifth, 0, 0);
    // Queuing more chunks after the queue ran dry lets a new play start.
    EXPECT_GE(Audio_PlaySoundSimple(queue, 1.0, 0), kVoiceBase);
    // Freeing a live queue returns 1 and posts an event for each chunk still pending, with
    // queue_shutdown set to 1.
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    const std::vector<Posted> events = PostsOf(kAsyncAudioPlayback);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_DOUBLE_EQ(MapReal(events[3].map, "buffer_id"), fourth);
    EXPECT_DOUBLE_EQ(MapReal(events[4].map, "buffer_id"), fifth);
    EXPECT_DOUBLE_EQ(MapReal(events[3].map, "queue_shutdown"), 1.0);
    EXPECT_DOUBLE_EQ(MapReal(events[4].map, "queue_shutdown"), 1.0);
    EXPECT_EQ(AudioCount(fourth), 0);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
    EXPECT_FALSE(Audio_Exists(queue));
    // The freed queue id is now invalid, so queuing logs an error and returns -1.
    EXPECT_EQ(Audio_QueueSound(queue, fifth, 0, 0), -1);
    EXPECT_TRUE(log.debug.Contains("audio_queue_buffer_sound : Invalid queue id: 200000\n"));
}

TEST_F(AudioQueueTest, AnEventsBufferThatASoundPlaysFromOutlivesTheEvent)
{
    // The runner's own list: after dispatch it lets go of the event's buffer.
    AsyncEvent_Install();
    const int32_t queue = Audio_CreatePlayQueue(kS16, 48000, kMono);
    const int32_t kept = MakeBuffer(4800);
    const int32_t dropped = MakeBuffer(4800);
    ASSERT_GE(Audio_QueueSound(queue, kept, 0, 0), kVoiceBase);
    AsyncRequest_PostWithBuffer(DsMap_CreateFromPairs(0), kept, kAsyncAudioRecording);
    AsyncRequest_PostWithBuffer(DsMap_CreateFromPairs(0), dropped, kAsyncAudioRecording);
    // Dispatch frees each event's buffer unless a sound still reads from it. Here kept has a
    // queued chunk, and dropped has none.
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(Buffer_Get(dropped), nullptr);
    ASSERT_NE(Buffer_Get(kept), nullptr) << "the queued chunk still plays from it";
    // Playing from a buffer that the event has let go of must not raise.
    EXPECT_EQ(testsupport::ErrorOf([&] { Audio_PlaySoundSimple(queue, 1.0, 0); }), "");
    Render(2400);
    Tick();
    // After its chunk plays, the buffer that dispatch spared is freed too.
    EXPECT_EQ(Buffer_Get(kept), nullptr) << "gone with the chunk that played from it";
    AsyncEvent_Clear();
    // Puts the capture list back, undoing the install at the start of the test.
    AsyncRequest_SetList(&kCaptureList);
}

TEST_F(AudioQueueTest, PlayQueuesCheckTheirFormat)
{
    // Channel and format checks raise runtime errors, with the same wording as in
    // audio_create_buffer_sound.
    EXPECT_EQ(testsupport::ErrorOf([] { Audio_CreatePlayQueue(kS16, 48000, 5); }),
              "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    EXPECT_EQ(testsupport::ErrorOf([] { Audio_CreatePlayQueue(3, 48000, kMono); }),
              "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
    const int32_t low = Audio_CreatePlayQueue(kU8, 5, kStereo);
    const int32_t high = Audio_CreatePlayQueue(kU8, 192000, kStereo);
    // Queue rates are held to the same 1000 to 48000 Hz range as buffer sounds.
    EXPECT_EQ(Audio_GetSound(low)->sampleRate, 1000);
    EXPECT_EQ(Audio_GetSound(high)->sampleRate, 48000);
    // Play queue ids are handed out one after another.
    EXPECT_EQ(high, low + 1);
    ConsoleCapture log;
    // An empty buffer gives no buffer sound, so the queue call reports buffer sound id -1 and
    // returns -1.
    EXPECT_EQ(Audio_QueueSound(low, MakeBuffer(0), 0, 0), -1);
    EXPECT_TRUE(log.debug.Contains("audio_queue_buffer_sound : Invalid buffer sound id: -1\n"));
}

TEST_F(AudioQueueTest, StreamsAreFoundInTheSaveAreaBeforeTheBundle)
{
    // 4800 mono samples at 48000 Hz encode 0.1 s of tone.
    const std::vector<uint8_t> ogg = oggenc::Encode(oggenc::Tone(4800, 1, 48000, 300.0f), 1, 48000);
    const std::string bytes(ogg.begin(), ogg.end());
    filetest::Put(Game("both.ogg"), bytes);
    filetest::Put(Save("both.ogg"), bytes);
    filetest::Put(Game("bundle.ogg"), bytes);

    const int32_t both = Audio_CreateStream("both.ogg");
    ASSERT_EQ(both, kStreamBase);
    // A file that exists in both places resolves to the save-area copy.
    EXPECT_NE(std::string(Audio_GetSound(both)->resolvedPath).find("/save/Game/both.ogg"), std::string::npos)
        << Audio_GetSound(both)->resolvedPath;
    const int32_t bundle = Audio_CreateStream("bundle.ogg");
    EXPECT_NE(std::string(Audio_GetSound(bundle)->resolvedPath).find("/game/bundle.ogg"), std::string::npos);
    EXPECT_EQ(Audio_GetType(both), 1);
    EXPECT_NEAR(Audio_GetSoundLength(both), 0.1, 1e-6);

    ConsoleCapture log;
    EXPECT_EQ(Audio_CreateStream("missing.ogg"), -1);
    // The check matches the exact log text as the code prints it, including its wording.
    EXPECT_TRUE(log.debug.Contains("audio_create_stream : could not file file 'missing.ogg'\n"));

    EXPECT_EQ(Audio_DestroyStream(both), 1);
    EXPECT_TRUE(Audio_Exists(both)) << "a destroyed stream keeps its slot";
    // Playing a destroyed stream returns 0 and logs that no sound exists for id 300000, which is
    // kStreamBase.
    EXPECT_EQ(Audio_PlaySoundSimple(both, 1.0, 0), 0);
    EXPECT_TRUE(log.debug.Contains("Error: no sound exists for soundid 300000\n"));
    // Slots 0 and 1 were taken by both.ogg and bundle.ogg. Destroying slot 0 does not free it, so
    // the new stream lands at kStreamBase + 2.
    EXPECT_EQ(Audio_CreateStream("bundle.ogg"), kStreamBase + 2) << "its slot is never reused";
    EXPECT_EQ(Audio_DestroyStream(42), -1);
    EXPECT_TRUE(log.debug.Contains("audio_destroy_stream : Invalid stream id: 42\n"));
    // An id inside the stream range but past the created slots is also rejected with -1.
    EXPECT_EQ(Audio_DestroyStream(kStreamBase + 9), -1);
}

}  // namespace
