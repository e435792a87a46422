// The mixer's interface: names, the source and buffer records, error codes.
#include "MixerFixture.h"

#include "core/MemoryManager.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using mixertest::MixerFixture;

// Adds nothing to MixerFixture; it gives these tests their own name.
class MixerApiTest : public MixerFixture {};

// 64 silent samples each: 128 bytes as 16-bit, 256 bytes as float.
const int16_t kSilence16[64] = {};
const float kSilenceFloat[64] = {};

TEST_F(MixerApiTest, NamesStartAtOneAndDeletedSourcesComeBackAsTheyWere)
{
    ALuint buffers[2] = {};
    alGenBuffers(2, buffers);
    EXPECT_EQ(buffers[0], 1u);
    EXPECT_EQ(buffers[1], 2u);
    alBufferData(buffers[0], AL_FORMAT_MONO16, kSilence16, sizeof(kSilence16), 22050);

    ALuint sources[3] = {};
    alGenSources(3, sources);
    EXPECT_EQ(sources[0], 1u);
    EXPECT_EQ(sources[2], 3u);

    alSourceQueueBuffers(sources[1], 1, buffers);
    alSourcef(sources[1], AL_PITCH, 1.5f);
    alSourcePlay(sources[1]);
    // Source 2 is deleted while it is playing with a queued buffer and a pitch of 1.5.
    alDeleteSources(1, &sources[1]);
    // A deleted source name yields -12345 and raises AL_INVALID_NAME.
    EXPECT_EQ(SourceInt(sources[1], AL_SOURCE_STATE), -12345);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);

    ALuint again = 0;
    // Generating again hands back the deleted name with its state, queue and pitch all intact.
    alGenSources(1, &again);
    EXPECT_EQ(again, sources[1]);
    EXPECT_EQ(SourceInt(again, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(SourceInt(again, AL_BUFFERS_QUEUED), 1);
    ALfloat pitch = 0;
    alGetSourcef(again, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 1.5f);

    // Buffer names are never reused.
    alDeleteBuffers(1, &buffers[1]);
    ALuint fresh = 0;
    alGenBuffers(1, &fresh);
    // Buffer 2 was deleted, yet the next name is 3, not 2.
    EXPECT_EQ(fresh, 3u);
    EXPECT_FALSE(alIsBuffer(buffers[1]));
    EXPECT_TRUE(alIsBuffer(fresh));
    EXPECT_FALSE(alIsBuffer(0));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(MixerApiTest, EachOfManyBuffersIsFoundByItsNameUntilItIsDeleted)
{
    constexpr int kBuffers = 300;
    std::vector<ALuint> names(kBuffers);
    alGenBuffers(kBuffers, names.data());
    std::vector<int16_t> samples(kBuffers + 1);
    for (int i = 0; i < kBuffers; ++i)
        alBufferData(names[size_t(i)], AL_FORMAT_MONO16, samples.data(), 2 * (i + 1), 22050);
    // Deletes every third buffer, starting at the first, so live and deleted names interleave
    // across the table.
    for (int i = 0; i < kBuffers; i += 3)
        alDeleteBuffers(1, &names[size_t(i)]);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    for (int i = 0; i < kBuffers; ++i) {
        const bool deleted = i % 3 == 0;
        EXPECT_EQ(alIsBuffer(names[size_t(i)]), deleted ? AL_FALSE : AL_TRUE) << i;
        ALint size = -1;
        alGetBufferi(names[size_t(i)], AL_SIZE, &size);
        EXPECT_EQ(alGetError(), deleted ? AL_INVALID_NAME : AL_NO_ERROR) << i;
        if (!deleted) {
            EXPECT_EQ(size, 2 * (i + 1)) << "the record of its own name, " << i;
        }
    }
    // A deleted name stays gone: new buffers take new names.
    ALuint fresh = 0;
    alGenBuffers(1, &fresh);
    // 300 names were issued, so the fresh one is 301 even though 100 names are free.
    EXPECT_EQ(fresh, names.back() + 1);
    alBufferData(names[0], AL_FORMAT_MONO16, samples.data(), 2, 22050);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(MixerApiTest, UnqueueNeedsProcessedBuffersAndStopProcessesThemAll)
{
    ALuint buffers[3];
    alGenBuffers(3, buffers);
    for (ALuint b : buffers)
        alBufferData(b, AL_FORMAT_MONO16, kSilence16, sizeof(kSilence16), 48000);
    ALuint source = 0;
    alGenSources(1, &source);
    alSourceQueueBuffers(source, 3, buffers);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 3);
    // AL_BUFFER reports the head of the queue, buffer name 1.
    EXPECT_EQ(SourceInt(source, AL_BUFFER), 1);

    ALuint out[3] = {};
    // No buffer has been processed on a source that never played, so the unqueue fails and leaves
    // both the queue and out untouched.
    alSourceUnqueueBuffers(source, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 3);
    EXPECT_EQ(out[0], 0u);

    // Stopping marks all three buffers processed, and they come back in queue order.
    alSourceStop(source);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 3);
    alSourceUnqueueBuffers(source, 3, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], buffers[0]);
    EXPECT_EQ(out[1], buffers[1]);
    EXPECT_EQ(out[2], buffers[2]);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(SourceInt(source, AL_BUFFER), 0);

    // Unknown names are skipped; the same buffer cannot sit in two queues.
    ALuint twice[3] = {buffers[0], 999, buffers[0]};
    // buffers[0] is queued, 999 is skipped, and the second buffers[0] is refused; the error comes
    // back, yet one buffer still ends up queued.
    alSourceQueueBuffers(source, 3, twice);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 1);
    ALuint other = 0;
    alGenSources(1, &other);
    // buffers[0] already sits in source's queue, so the other source may not take it.
    alSourceQueueBuffers(other, 1, buffers);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(SourceInt(other, AL_BUFFERS_QUEUED), 0);
}

TEST_F(MixerApiTest, SourceFloatPropertiesAreCheckedAndStored)
{
    ALuint source = 0;
    alGenSources(1, &source);

    struct Case {
        ALenum parameter;
        float value;
        ALenum error;
    };
    // Rejected in turn: a negative gain, a NaN pitch, an infinite distance, an inner angle over
    // 360, min, max and outer-cone gains over 1, and a Doppler factor over 1; 360 degrees and 0.5
    // are accepted, as is a byte offset given as a float, while position and looping are not float
    // properties.
    const Case cases[] = {
        {AL_GAIN, -1.0f, AL_INVALID_VALUE},
        {AL_PITCH, NAN, AL_INVALID_VALUE},
        {AL_REFERENCE_DISTANCE, INFINITY, AL_INVALID_VALUE},
        {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE},
        {AL_CONE_OUTER_ANGLE, 360.0f, AL_NO_ERROR},
        {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE},
        {AL_MAX_GAIN, 1.01f, AL_INVALID_VALUE},
        {AL_CONE_OUTER_GAIN, 2.0f, AL_INVALID_VALUE},
        {AL_DOPPLER_FACTOR, 1.5f, AL_INVALID_VALUE},
        {AL_DOPPLER_FACTOR, 0.5f, AL_NO_ERROR},
        {AL_BYTE_OFFSET, 10.0f, AL_NO_ERROR},
        {AL_POSITION, 1.0f, AL_INVALID_ENUM},
        {AL_LOOPING, 1.0f, AL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        alSourcef(source, c.parameter, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.parameter << " " << c.value;
    }

    ALfloat value = 0;
    alGetSourcef(source, AL_DOPPLER_FACTOR, &value);
    EXPECT_FLOAT_EQ(value, 0.5f);
    // A pitch below 0.001 is raised to 0.001.
    alSourcef(source, AL_PITCH, 0.0005f);
    alGetSourcef(source, AL_PITCH, &value);
    EXPECT_FLOAT_EQ(value, 0.001f);

    // The requested gain reaches the readable gain at the next mix.
    alSourcef(source, AL_GAIN, 0.5f);
    alGetSourcef(source, AL_GAIN, &value);
    // The 0.5 request shows as 1.0 until a playing source has been mixed once.
    EXPECT_FLOAT_EQ(value, 1.0f);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(MakeBuffer(AL_FORMAT_MONO16, kSilence16, 128, 48000)));
    alSourcePlay(source);
    Render(16);
    alGetSourcef(source, AL_GAIN, &value);
    EXPECT_FLOAT_EQ(value, 0.5f);

    // Integer reads: gains and pitch are not readable, the largest distance saturates.
    ALint i = 0;
    alGetSourcei(source, AL_PITCH, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetSourcei(source, AL_GAIN, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetSourcei(source, AL_MAX_DISTANCE, &i);
    // The default maximum distance is too large for an int and reads as INT_MAX.
    EXPECT_EQ(i, INT_MAX);
    EXPECT_EQ(SourceInt(source, AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(SourceInt(source, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_EQ(SourceInt(source, AL_CONE_INNER_ANGLE), 360);
    // A null result pointer is refused with AL_INVALID_VALUE.
    alGetSourcei(source, AL_SOURCE_STATE, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcef(source, AL_POSITION, &value);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(MixerApiTest, SourceIntegerPropertiesAndBufferAttachment)
{
    ALuint buffer = MakeBuffer(AL_FORMAT_MONO16, kSilence16, sizeof(kSilence16), 48000);
    ALuint source = 0;
    alGenSources(1, &source);

    // Looping takes only 0 or 1.
    alSourcei(source, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(source, AL_LOOPING, 1);
    EXPECT_EQ(SourceInt(source, AL_LOOPING), 1);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    EXPECT_EQ(SourceInt(source, AL_SOURCE_RELATIVE), 1);
    alSourcei(source, AL_DISTANCE_MODEL, AL_LINEAR_DISTANCE);
    EXPECT_EQ(SourceInt(source, AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE);
    alSourcei(source, AL_GAIN, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);

    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    EXPECT_EQ(SourceInt(source, AL_BUFFER), 1);
    alSourcePlay(source);
    // Detaching the buffer is refused while the source plays or is paused, and accepted once it is
    // stopped.
    alSourcei(source, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcePause(source);
    EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PAUSED);
    alSourcei(source, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(SourceInt(source, AL_BUFFER), 0);

    // Offsets: the position reads back only while playing or paused.
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    // An offset set while stopped reads as 0 until play, then reads 20.
    alSourcef(source, AL_SAMPLE_OFFSET, 20.0f);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 0);
    alSourcePlay(source);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 20);
    // 0.0005 s at 48000 Hz is 24 samples, and reading the offset back in seconds gives 24/48000.
    alSourcef(source, AL_SEC_OFFSET, 0.0005f);
    EXPECT_EQ(SourceInt(source, AL_SAMPLE_OFFSET), 24);
    ALfloat seconds = 0;
    alGetSourcef(source, AL_SEC_OFFSET, &seconds);
    EXPECT_NEAR(seconds, 24.0f / 48000.0f, 1e-9);
}

TEST_F(MixerApiTest, BufferDataChecksAndBufferQueries)
{
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    struct Case {
        ALuint name;
        ALenum format;
        const void* data;
        int size;
        int frequency;
        ALenum error;
    };
    // In order: names 0 and 77 were never generated; 0 bytes is empty; quad is not a supported
    // format and 0x1234 is no format at all; 3 bytes is not whole 2-byte mono samples, nor 6 bytes
    // whole 4-byte stereo frames; data is null; the frequency is zero; only 12 bytes of mono
    // float, three samples, is accepted.
    const Case cases[] = {
        {0, AL_FORMAT_MONO16, kSilence16, 4, 44100, AL_INVALID_NAME},
        {77, AL_FORMAT_MONO16, kSilence16, 4, 44100, AL_INVALID_NAME},
        {buffer, AL_FORMAT_MONO16, kSilence16, 0, 44100, AL_INVALID_VALUE},
        {buffer, AL_FORMAT_QUAD16, kSilence16, 8, 44100, AL_INVALID_ENUM},
        {buffer, 0x1234, kSilence16, 8, 44100, AL_INVALID_ENUM},
        {buffer, AL_FORMAT_MONO16, kSilence16, 3, 44100, AL_INVALID_VALUE},
        {buffer, AL_FORMAT_STEREO16, kSilence16, 6, 44100, AL_INVALID_VALUE},
        {buffer, AL_FORMAT_MONO16, nullptr, 4, 44100, AL_INVALID_VALUE},
        {buffer, AL_FORMAT_MONO16, kSilence16, 4, 0, AL_INVALID_VALUE},
        {buffer, AL_FORMAT_MONO_FLOAT32, kSilenceFloat, 12, 32000, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        alBufferData(c.name, c.format, c.data, c.size, c.frequency);
        EXPECT_EQ(alGetError(), c.error) << c.name << " " << std::hex << c.format << std::dec << " " << c.size;
    }

    // The queries read back the one accepted upload: 32 bits, 1 channel, 32000 Hz, 12 bytes.
    ALint value = 0;
    alGetBufferi(buffer, AL_BITS, &value);
    EXPECT_EQ(value, 32);
    alGetBufferi(buffer, AL_CHANNELS, &value);
    EXPECT_EQ(value, 1);
    alGetBufferi(buffer, AL_FREQUENCY, &value);
    EXPECT_EQ(value, 32000);
    alGetBufferi(buffer, AL_SIZE, &value);
    EXPECT_EQ(value, 12);
    alGetBufferi(buffer, AL_PITCH, &value);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetBufferi(buffer + 1, AL_SIZE, &value);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alGetBufferi(buffer, AL_SIZE, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(MixerApiTest, ErrorCellIsReadOnceAndTheContextKeepsItsLastError)
{
    // alGetError returns the error once and clears it, while context->error keeps the value.
    alDistanceModel(0x1234);
    EXPECT_EQ(context->error, AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(context->error, AL_INVALID_VALUE);

    for (ALenum model : {AL_NONE, AL_INVERSE_DISTANCE, AL_EXPONENT_DISTANCE_FADE}) {
        alDistanceModel(model);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_EQ(context->distanceModel, model);
    }
    // One past AL_EXPONENT_DISTANCE_FADE is outside the accepted models.
    alDistanceModel(AL_EXPONENT_DISTANCE_FADE + 1);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);

    alListenerf(AL_GAIN, -0.5f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alListenerf(AL_POSITION, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // Orientation takes six floats, the at and up vectors, so the three-float form is refused.
    alListener3f(AL_ORIENTATION, 1, 2, 3);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FLOAT_EQ(context->listenerAt[2], 1.0f);
    EXPECT_FLOAT_EQ(context->listenerUp[1], 1.0f);
    alListenerfv(AL_GAIN, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(MixerApiTest, NothingHappensWithoutACurrentContext)
{
    // With no current context, generating writes no names, the bad model records no error, and
    // mixing leaves the 3.0 fill in place.
    alcMakeContextCurrent(nullptr);
    ALuint names[2] = {0, 0};
    alGenSources(2, names);
    alGenBuffers(2, names);
    EXPECT_EQ(names[0], 0u);
    EXPECT_FALSE(alIsBuffer(1));
    alDistanceModel(0x1234);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    std::vector<float> out(8, 3.0f);
    ALu_MixData(&device, out.data(), 4);
    EXPECT_EQ(out[0], 3.0f);
    // Restores the fixture's context.
    alcMakeContextCurrent(context);
    EXPECT_EQ(alcGetCurrentContext(), context);
}

TEST_F(MixerApiTest, DeletingABufferInUseDetachesItFromItsSources)
{
    std::vector<int16_t> samples(4800, 1000);
    // 9600 bytes of 16-bit mono are 4800 samples, 0.1 s at 48000 Hz.
    ALuint single = MakeBuffer(AL_FORMAT_MONO16, samples.data(), 9600, 48000);
    ALuint queued[2];
    alGenBuffers(2, queued);
    alBufferData(queued[0], AL_FORMAT_MONO16, samples.data(), 9600, 48000);
    alBufferData(queued[1], AL_FORMAT_MONO16, samples.data(), 9600, 48000);

    ALuint a = MakeFlatSource(single);
    ALuint b = 0;
    alGenSources(1, &b);
    alSourceQueueBuffers(b, 2, queued);
    alSourcePlay(a);
    alSourcePlay(b);
    Render(64);

    // The single buffer's source stops and loses it, while b only loses queued[1] and plays on
    // with one buffer.
    alDeleteBuffers(1, &single);
    alDeleteBuffers(1, &queued[1]);
    EXPECT_EQ(SourceInt(a, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(SourceInt(a, AL_BUFFER), 0);
    EXPECT_EQ(SourceInt(b, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(SourceInt(b, AL_BUFFERS_QUEUED), 1);

    // Losing its last queued buffer stops b, and the next mix is all silence.
    alDeleteBuffers(1, &queued[0]);
    EXPECT_EQ(SourceInt(b, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(SourceInt(b, AL_BUFFERS_QUEUED), 0);
    std::vector<float> out = Render(64);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(MixerApiTest, OwnedDataIsFreedWithItsBufferOrWhenReplaced)
{
    // Under the leak checker, an owned block that is not freed fails the run.
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    void* first = MemoryManager::Alloc(64, __FILE__, __LINE__, true);
    // Hands the buffer a block from MemoryManager; alBufferOwnData makes the buffer responsible
    // for freeing it.
    alBufferData(buffer, AL_FORMAT_MONO16, first, 64, 8000);
    alBufferOwnData(buffer);
    void* second = MemoryManager::Alloc(32, __FILE__, __LINE__, true);
    // New data replaces the owned block, and the first block is freed at that point.
    alBufferData(buffer, AL_FORMAT_MONO16, second, 32, 8000);
    EXPECT_FALSE(MemoryManager::IsAllocated(first));
    alBufferOwnData(buffer);
    alBufferName(buffer, "shot.wav");
    EXPECT_EQ(AL_FindBuffer(context, buffer)->debugName, "shot.wav");
    // Deleting the buffer frees the second owned block.
    alDeleteBuffers(1, &buffer);
    EXPECT_FALSE(MemoryManager::IsAllocated(second));

    // A context takes its records with it.
    ALuint left = 0;
    // This owned buffer is never deleted, so only the context's own teardown can free its block.
    alGenBuffers(1, &left);
    alBufferData(left, AL_FORMAT_MONO16, MemoryManager::Alloc(16, __FILE__, __LINE__, true), 16, 8000);
    alBufferOwnData(left);
    ALuint source = 0;
    alGenSources(1, &source);
    alDeleteSources(1, &source);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

}  // namespace
