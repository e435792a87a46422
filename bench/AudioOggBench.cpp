// 32 Ogg Vorbis streams decoding together on the null device, all on the
// calling thread: the streaming passes run from the audio tick (the Ogg
// player's polling mode) and the test mixes each 1600-frame block itself.
// "x_realtime" is seconds of audio rendered per second of CPU; the goal is at
// least 20. BM_Decode32Streams decodes the same streams without mixing.
#include "audio/Audio.h"
#include "audio/AudioOgg.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALu.h"
#include "datafile/ChunkWriters.h"
#include "host/HostClock.h"
#include "oggenc/OggEncode.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>
#include <vector>

namespace {

constexpr int kStreams = 32;
constexpr int kBlock = 1600;             // frames of the null device's block
constexpr int64_t kBlockMicros = 33333;  // its duration at 48 kHz
constexpr int kSourceSeconds = 5;

std::atomic<int64_t> s_now{1000000};
int64_t Now() { return s_now.load(); }

// Four different five-second stereo tones at 44.1 kHz (resampled by the mixer).
const std::vector<std::vector<uint8_t>>& Streams()
{
    static const std::vector<std::vector<uint8_t>> streams = [] {
        std::vector<std::vector<uint8_t>> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(
                oggenc::Encode(oggenc::Tone(44100 * kSourceSeconds, 2, 44100, 220.0f + 110.0f * i), 2, 44100, 0.4f));
        return out;
    }();
    return streams;
}

// A data file of 32 compressed sounds over the four streams, loaded and prepared.
class OggWorld {
public:
    OggWorld()
    {
        Host_SetClockSource(&Now);
        COggAudio::SetPolling(true);
        g_AudioState.noAudio = false;
        g_AudioState.audioOptionEnabled = true;
        GameFile_RegisterChunkReaders();
        Audio_Init();
        Audio_Device()->StopOutput();
        Audio_Device()->thread.WaitForExit();

        datafile::DataFile df;
        datafile::WriteHeader(df, {});
        datafile::Options options;
        options.flags |= 1u << 2;
        datafile::WriteOptions(df, options);
        std::vector<std::optional<datafile::SoundRecord>> sounds;
        for (int i = 0; i < kStreams; ++i) {
            datafile::SoundRecord sound;
            sound.name = "stream" + std::to_string(i);
            sound.kind = datafile::kSoundCompressed;
            sound.audioIndex = i % 4;
            sounds.push_back(sound);
        }
        datafile::WriteSounds(df, sounds);
        datafile::WriteAudio(df, Streams());
        m_image = df.Build();
        HeaderPass(m_image.data(), uint32_t(m_image.size()));
        LoadGameChunks(m_image.data(), uint32_t(m_image.size()));
        Audio_PrepareSounds();
    }
    ~OggWorld()
    {
        Audio_Shutdown();
        UnloadGameData();
        COggAudio::SetPolling(false);
        Host_SetClockSource(nullptr);
    }

    void Tick()
    {
        s_now += kBlockMicros;
        Audio_Tick();
    }

private:
    std::vector<uint8_t> m_image;
};

void BM_Stream32OggVoices(benchmark::State& state)
{
    OggWorld world;
    for (int i = 0; i < kStreams; ++i)
        Audio_PlaySoundSimple(i, 1.0, 1);
    ALCdevice* device = Audio_Device();
    std::vector<int16_t> out(size_t(kBlock) * 2);
    world.Tick();
    int64_t frames = 0;
    for (auto _ : state) {
        world.Tick();
        ALu_MixData(device, out.data(), kBlock);
        ALu_AdvanceSources(device, kBlock);
        benchmark::DoNotOptimize(out.data());
        frames += kBlock;
    }
    int playing = 0;
    for (int i = 0; i < kStreams; ++i)
        playing += Audio_IsPlaying(i) ? 1 : 0;
    if (playing != kStreams) state.SkipWithError("a stream stopped");
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stream32OggVoices)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Decode32Streams(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>>& streams = Streams();
    int64_t frames = 0;
    std::vector<int16_t> samples;
    for (auto _ : state) {
        for (int i = 0; i < kStreams; ++i) {
            const std::vector<uint8_t>& s = streams[size_t(i % 4)];
            OggStreamInfo info;
            OggDecode_Memory(s.data(), uint32_t(s.size()), &samples, &info);
            benchmark::DoNotOptimize(samples.data());
        }
        frames += int64_t(44100) * kSourceSeconds;
    }
    // Seconds of all 32 streams decoded per second: how far ahead of real time they run together.
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode32Streams)->Unit(benchmark::kMillisecond);

}  // namespace
