// WAVE images: the chunk walk, what is accepted and what is refused.
#include "MixerFixture.h"

#include "audio/AudioWAV.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using mixertest::MixerFixture;

// Writes a WAVE image chunk by chunk (little-endian, pad byte after odd chunks).
class WavImage {
public:
    // The RIFF size field is written as zero and never filled in; the images these tests expect to
    // load carry it that way.
    WavImage()
    {
        Tag("RIFF");
        U32(0);
        Tag("WAVE");
    }

    // With declaredSize at -1 the header states the body's true length; a test passes another size
    // to get a header that disagrees with the body. Padding follows the real body length, not the
    // declared one.
    WavImage& Chunk(const char* tag, const std::vector<uint8_t>& body, int64_t declaredSize = -1, bool pad = true)
    {
        Tag(tag);
        U32(static_cast<uint32_t>(declaredSize >= 0 ? declaredSize : static_cast<int64_t>(body.size())));
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (pad && (body.size() & 1)) bytes.push_back(0);
        return *this;
    }

    // Builds the 16-byte PCM fmt body, deriving byte rate and block align: 2 channels of 16 bits
    // at 44100 give 176400 bytes a second and 4-byte blocks. Extra bytes follow as 0xEE; an odd
    // count makes an odd body that Chunk pads.
    WavImage& Fmt(uint32_t formatTag, uint32_t channels, uint32_t rate, uint32_t bits, int extra = 0)
    {
        std::vector<uint8_t> body;
        Put16(body, formatTag);
        Put16(body, channels);
        Put32(body, rate);
        Put32(body, rate * channels * bits / 8);
        Put16(body, channels * bits / 8);
        Put16(body, bits);
        for (int i = 0; i < extra; ++i)
            body.push_back(0xEE);
        return Chunk("fmt ", body);
    }

    // Offset of the next chunk's body.
    size_t NextBody() const { return bytes.size() + 8; }
    // Signed because Audio_LoadWAV takes the length as an int32, which also lets a test pass a
    // negative one.
    int32_t Size() const { return static_cast<int32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;

private:
    static void Put16(std::vector<uint8_t>& out, uint32_t v)
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v)
    {
        Put16(out, v & 0xFFFF);
        Put16(out, v >> 16);
    }
    // Grown and copied into: GCC 12 warns of an impossible overflow when
    // inserting into the empty vector (-Wstringop-overflow).
    void Tag(const char* tag)
    {
        bytes.resize(bytes.size() + 4);
        std::memcpy(bytes.data() + bytes.size() - 4, tag, 4);
    }
    void U32(uint32_t v) { Put32(bytes, v); }
};

// Filler whose only use is its length; byte i is i*13+1 kept to its low eight bits, so byte 20 is
// 261 mod 256, which is 5.
std::vector<uint8_t> Samples(size_t count)
{
    std::vector<uint8_t> body(count);
    for (size_t i = 0; i < count; ++i)
        body[i] = static_cast<uint8_t>(i * 13 + 1);
    return body;
}

class WavTest : public MixerFixture {
protected:
    const MixerBuffer* Buffer(uint32_t name) { return AL_FindBuffer(context, name); }
};

TEST_F(WavTest, PcmImagesLoadWithTheirLayoutAndPointIntoTheImage)
{
    struct Case {
        const char* what;
        uint32_t channels, rate, bits;
        int fmtExtra;
        bool listFirst, factBetween;
        ALint expectedChannels, expectedBits;
    };
    const Case cases[] = {
        {"16-bit mono", 1, 22050, 16, 0, false, false, 1, 16},
        {"8-bit stereo", 2, 11025, 8, 0, false, false, 2, 8},
        {"16-bit stereo, LIST first", 2, 44100, 16, 0, true, false, 2, 16},
        {"fmt with cbSize, fact between", 1, 48000, 16, 2, false, true, 1, 16},
        {"8-bit mono, odd fmt extra", 1, 8000, 8, 3, false, false, 1, 8},
    };
    for (const Case& c : cases) {
        WavImage wav;
        // 27 bytes is odd, so a pad byte follows and the chunk walk has to step over it to reach
        // fmt.
        if (c.listFirst) wav.Chunk("LIST", Samples(27));  // odd: followed by a pad byte
        wav.Fmt(1, c.channels, c.rate, c.bits, c.fmtExtra);
        if (c.factBetween) wav.Chunk("fact", Samples(4));
        // Taken before the data chunk is written, so adding its 8-byte header lands on the data
        // body's first byte.
        size_t dataOffset = wav.NextBody();
        wav.Chunk("data", Samples(400));
        uint32_t name = Audio_LoadWAV(wav.bytes.data(), wav.Size());
        ASSERT_NE(name, 0u) << c.what;
        ALint value = 0;
        alGetBufferi(name, AL_FREQUENCY, &value);
        EXPECT_EQ(value, static_cast<ALint>(c.rate)) << c.what;
        alGetBufferi(name, AL_CHANNELS, &value);
        EXPECT_EQ(value, c.expectedChannels) << c.what;
        alGetBufferi(name, AL_BITS, &value);
        EXPECT_EQ(value, c.expectedBits) << c.what;
        alGetBufferi(name, AL_SIZE, &value);
        EXPECT_EQ(value, 400) << c.what;
        // The buffer points into the image rather than at a copy, so the image must outlive the
        // buffer; here the buffer is deleted before wav goes out of scope.
        EXPECT_EQ(Buffer(name)->data, wav.bytes.data() + dataOffset) << c.what;
        alDeleteBuffers(1, &name);
    }
}

TEST_F(WavTest, RefusedImages)
{
    struct Case {
        const char* what;
        WavImage image;
    };
    std::vector<Case> cases;
    cases.push_back({"float format", WavImage().Fmt(3, 1, 44100, 32).Chunk("data", Samples(8))});
    cases.push_back({"extensible format", WavImage().Fmt(0xFFFE, 2, 44100, 16, 22).Chunk("data", Samples(8))});
    cases.push_back({"24-bit PCM", WavImage().Fmt(1, 1, 44100, 24).Chunk("data", Samples(12))});
    cases.push_back({"three channels", WavImage().Fmt(1, 3, 44100, 16).Chunk("data", Samples(12))});
    cases.push_back({"data before fmt", WavImage().Chunk("data", Samples(8)).Fmt(1, 1, 44100, 16)});
    cases.push_back({"no data chunk", WavImage().Fmt(1, 1, 44100, 16)});
    // Seven bytes is not a whole number of 2-byte mono 16-bit frames.
    cases.push_back({"odd 16-bit mono data", WavImage().Fmt(1, 1, 44100, 16).Chunk("data", Samples(7))});
    cases.push_back({"zero rate", WavImage().Fmt(1, 1, 0, 16).Chunk("data", Samples(8))});
    cases.push_back(
        {"data larger than the image", WavImage().Fmt(1, 1, 44100, 16).Chunk("data", Samples(8), 0x7FFFFFF0)});
    // The declared 9 bytes run one past the 8 actually written, which end the image.
    cases.push_back({"data one byte past the end", WavImage().Fmt(1, 1, 44100, 8).Chunk("data", Samples(8), 9)});
    // Fourteen bytes is short of the 16 a PCM fmt body holds.
    cases.push_back({"short fmt", WavImage().Chunk("fmt ", Samples(14)).Chunk("data", Samples(8))});
    cases.push_back({"fmt rest past the end", WavImage().Chunk("fmt ", Samples(16), 5000)});
    cases.push_back(
        {"other chunk past the end", WavImage().Fmt(1, 1, 44100, 16).Chunk("junk", Samples(4), 0xFFFFFFFF)});
    for (Case& c : cases) {
        EXPECT_EQ(Audio_LoadWAV(c.image.bytes.data(), c.image.Size()), 0u) << c.what;
        // A refused image must also leave no pending AL error.
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << c.what;
    }

    // Headers: too short, wrong tags, a cut chunk header, a negative size.
    WavImage good;
    good.Fmt(1, 1, 44100, 16).Chunk("data", Samples(8));
    std::vector<uint8_t> bytes = good.bytes;
    // Lengths of 3 and 10 fall short of the 12-byte RIFF/WAVE header, and 16 cuts the fmt chunk's
    // 8-byte header in half.
    EXPECT_EQ(Audio_LoadWAV(bytes.data(), 3), 0u);
    EXPECT_EQ(Audio_LoadWAV(bytes.data(), 10), 0u);
    EXPECT_EQ(Audio_LoadWAV(bytes.data(), 16), 0u);
    EXPECT_EQ(Audio_LoadWAV(bytes.data(), -5), 0u);
    EXPECT_EQ(Audio_LoadWAV(nullptr, 100), 0u);
    // Byte 0 starts the RIFF tag and byte 8 the WAVE tag; each copy breaks one of them.
    bytes[0] = 'X';
    EXPECT_EQ(Audio_LoadWAV(bytes.data(), good.Size()), 0u);
    bytes = good.bytes;
    bytes[8] = 'X';
    EXPECT_EQ(Audio_LoadWAV(bytes.data(), good.Size()), 0u);
    ASSERT_NE(Audio_LoadWAV(good.bytes.data(), good.Size()), 0u);

    // Refused images leave no buffer behind: the next name is the only one alive.
    int alive = 0;
    // The scan covers names 1 to 63; the only buffer it should find is the one loaded just above.
    for (ALuint name = 1; name < 64; ++name)
        alive += alIsBuffer(name) ? 1 : 0;
    EXPECT_EQ(alive, 1);
}

TEST_F(WavTest, PcmBufferAcceptsOnlyMonoAndStereoOfEightOrSixteenBits)
{
    const int16_t pcm[8] = {};
    // 16 bytes hold 4 stereo 16-bit frames and 3 bytes hold 3 mono 8-bit frames; a fractional rate
    // is accepted.
    EXPECT_NE(Audio_CreatePCMBuffer(pcm, 16, 2, 16, 44100.0f), 0u);
    EXPECT_NE(Audio_CreatePCMBuffer(pcm, 3, 1, 8, 8000.9f), 0u);
    // Refused: 32 bits, four channels, and 6 bytes, which is not a whole number of 4-byte stereo
    // 16-bit frames.
    EXPECT_EQ(Audio_CreatePCMBuffer(pcm, 16, 1, 32, 44100.0f), 0u);
    EXPECT_EQ(Audio_CreatePCMBuffer(pcm, 16, 4, 16, 44100.0f), 0u);
    EXPECT_EQ(Audio_CreatePCMBuffer(pcm, 6, 2, 16, 44100.0f), 0u);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Without a current context even a valid request fails; the context is made current again for
    // the rest of the fixture.
    alcMakeContextCurrent(nullptr);
    EXPECT_EQ(Audio_CreatePCMBuffer(pcm, 16, 2, 16, 44100.0f), 0u);
    alcMakeContextCurrent(context);
}

TEST_F(WavTest, SamplesAtAnOddAddressPlay)
{
    // Sound data inside a loaded file need not be aligned: place the image at an odd address.
    WavImage wav;
    wav.Fmt(1, 2, 48000, 16);
    std::vector<uint8_t> pcm(400);
    for (size_t f = 0; f < 100; ++f) {
        int16_t left = static_cast<int16_t>(f * 100), right = static_cast<int16_t>(-static_cast<int>(f) * 100);
        std::memcpy(&pcm[f * 4], &left, 2);
        std::memcpy(&pcm[f * 4 + 2], &right, 2);
    }
    wav.Chunk("data", pcm);
    // One spare byte in front puts the image, and with it every 16-bit sample, at an odd address.
    std::vector<uint8_t> storage(wav.bytes.size() + 1);
    std::memcpy(storage.data() + 1, wav.bytes.data(), wav.bytes.size());
    uint32_t name = Audio_LoadWAV(storage.data() + 1, wav.Size());
    ASSERT_NE(name, 0u);
    ALuint source = MakeFlatSource(name);
    alSourcef(source, AL_PITCH, 0.5f);
    alSourcePlay(source);
    std::vector<float> out = Render(20);
    // Output is interleaved stereo, so index 6 is frame 3's left sample. At pitch 0.5 frame 3
    // reads source position 1.5, halfway between frame 1 (100) and frame 2 (200), giving
    // 150/32768; the right channel is its negative.
    EXPECT_NEAR(out[2 * 3], 1.5f * 100 / 32768.0f, 1e-6);
    EXPECT_NEAR(out[2 * 3 + 1], -1.5f * 100 / 32768.0f, 1e-6);
    alSourcef(source, AL_PITCH, 1.0f);
    out = Render(20);
    // The 20 frames at half pitch moved the source on by 10 frames, so at full pitch output starts
    // at frame 10, whose left sample is 1000.
    EXPECT_NEAR(out[0], 10.0f * 100 / 32768.0f, 1e-6);
}

}  // namespace
