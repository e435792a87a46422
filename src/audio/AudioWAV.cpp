/*
 * Checks a RIFF WAVE image and finds its integer PCM samples, then builds a mixer buffer over
 * those bytes without copying them. A bounds-checked cursor reads the little-endian header and
 * walks the chunks, skipping unknown ones, until the data chunk. The format chunk must come before
 * the data chunk. Any failed read refuses the whole image.
 */
#include "audio/AudioWAV.h"

#include "audio/mixer/AL.h"

#include <cstring>

namespace {

// A cursor over the image that never reads outside it.
class WavReader {
public:
    WavReader(const uint8_t* data, int64_t size) : m_data(data), m_size(size) {}

    int64_t Remaining() const { return m_size - m_cursor; }
    const uint8_t* Here() const { return m_data + m_cursor; }
    // Moves only when that many bytes remain; on refusal the cursor stays where it was.
    bool Skip(int64_t bytes)
    {
        if (bytes > Remaining()) return false;
        m_cursor += bytes;
        return true;
    }
    bool Tag(char out[4])
    {
        if (Remaining() < 4) return false;
        std::memcpy(out, Here(), 4);
        m_cursor += 4;
        return true;
    }
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    bool U16(uint32_t* out)
    {
        if (Remaining() < 2) return false;
        *out = static_cast<uint32_t>(m_data[m_cursor]) | static_cast<uint32_t>(m_data[m_cursor + 1]) << 8;
        m_cursor += 2;
        return true;
    }
    // Low half first, so bytes 01 00 02 00 give 0x00020001.
    bool U32(uint32_t* out)
    {
        uint32_t low = 0, high = 0;
        if (Remaining() < 4 || !U16(&low) || !U16(&high)) return false;
        *out = low | high << 16;
        return true;
    }

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_cursor = 0;
};

}  // namespace

uint32_t Audio_CreatePCMBuffer(const void* data, int32_t size, int channels, int bitsPerSample, float sampleRate)
{
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return 0;
    ALenum format = 0;
    // Any other channel and bit pairing leaves format 0, so the buffer is deleted below.
    if (channels == 1 && bitsPerSample == 8)
        format = AL_FORMAT_MONO8;
    else if (channels == 1 && bitsPerSample == 16)
        format = AL_FORMAT_MONO16;
    else if (channels == 2 && bitsPerSample == 8)
        format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bitsPerSample == 16)
        format = AL_FORMAT_STEREO16;
    // 44100.0 becomes 44100; a rate below 1 stays 0, and anything from 2^31 up is clamped to the
    // int32 maximum.
    int32_t rate = 0;
    if (sampleRate >= 2147483647.0f)
        rate = 2147483647;
    else if (sampleRate >= 1.0f)
        rate = static_cast<int32_t>(sampleRate);
    if (format != 0) {
        alBufferData(buffer, format, data, size, rate);
        if (alGetError() == AL_NO_ERROR) return buffer;
    }
    // Nobody can ever name a refused buffer: do not leave it behind.
    alDeleteBuffers(1, &buffer);
    return 0;
}

uint32_t Audio_LoadWAV(const void* image, int32_t size)
{
    if (!image || size < 4) return 0;
    WavReader reader(static_cast<const uint8_t*>(image), size);
    char tag[4];
    uint32_t riffSize = 0;
    // The RIFF size is read past but never compared with the image size; only the cursor bounds
    // limit the walk.
    if (!reader.Tag(tag) || std::memcmp(tag, "RIFF", 4) != 0 || !reader.U32(&riffSize) || !reader.Tag(tag) ||
        std::memcmp(tag, "WAVE", 4) != 0)
        return 0;

    bool formatSeen = false;
    uint32_t channels = 0, sampleRate = 0, bitsPerSample = 0;
    // Ends only by returning: a data chunk, or any chunk that does not fit the image.
    for (;;) {
        uint32_t chunkSize = 0;
        if (!reader.Tag(tag) || !reader.U32(&chunkSize)) return 0;
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            uint32_t formatTag = 0, skipped = 0;
            if (chunkSize < 16) return 0;
            // Byte rate and block align are read into skipped and ignored.
            if (!reader.U16(&formatTag) || !reader.U16(&channels) || !reader.U32(&sampleRate) ||
                !reader.U32(&skipped) || !reader.U16(&skipped) || !reader.U16(&bitsPerSample))
                return 0;
            // Bytes past the first 16 (an extended format block) are passed over.
            if (!reader.Skip(static_cast<int64_t>(chunkSize) - 16)) return 0;
            // Only format tag 1 (integer PCM) is kept.
            if (formatTag != 1) return 0;
            formatSeen = true;
        } else if (std::memcmp(tag, "data", 4) == 0) {
            // The samples must lie inside the image: a larger size is refused.
            if (!formatSeen || static_cast<int64_t>(chunkSize) > reader.Remaining()) return 0;
            return Audio_CreatePCMBuffer(reader.Here(), static_cast<int32_t>(chunkSize), static_cast<int>(channels),
                                         static_cast<int>(bitsPerSample), static_cast<float>(sampleRate));
        } else if (!reader.Skip(chunkSize)) {
            return 0;
        }
        // Odd chunks carry one pad byte: a 7-byte chunk advances 8. An image ending on a missing
        // pad byte is refused.
        if ((chunkSize & 1) != 0 && !reader.Skip(1)) return 0;
    }
}
