// 32 Ogg Vorbis streams decoding together on the null device.
// BM_Stream32OggVoices runs everything on the calling thread: the streaming
// passes run from the audio tick (the Ogg player's polling mode) and the
// bench mixes each 1600-frame block itself; "x_realtime" is seconds of audio
// rendered per second of CPU. BM_Stream32OggThreads runs the same blocks the
// way the runner plays them: each of the player's streaming records makes its
// pass on a thread of its own, all at once (as the streaming threads do, less
// their 16 ms pacing), and the calling thread mixes; "x_realtime" there is per
// second of wall-clock time, "x_cpu" per second of the whole process's CPU
// and "x_critical" per second of the longest path through each block (below).
// BM_Decode32Streams decodes the same streams without mixing.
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
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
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

double Seconds(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) * 1e-9; }

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return Seconds(now);
}

// The pass of every started streaming record, one record per thread, all at
// once; the calling thread takes the first record itself. Run() returns when
// every pass of the round is done, with the most CPU time one pass took.
class PassRounds {
public:
    explicit PassRounds(std::vector<SOggThread*> records) : m_records(std::move(records)), m_cpu(m_records.size())
    {
        for (size_t i = 1; i < m_records.size(); ++i)
            m_workers.emplace_back([this, i] { Work(i); });
    }
    ~PassRounds()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_start.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    double Run()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_round;
            m_left = int(m_workers.size());
        }
        m_start.notify_all();
        if (!m_records.empty()) Pass(0);
        std::unique_lock<std::mutex> guard(m_lock);
        m_done.wait(guard, [this] { return m_left == 0; });
        double most = 0.0;
        for (double cpu : m_cpu)
            most = cpu > most ? cpu : most;
        return most;
    }
    double LastCpu(size_t record) const { return m_cpu[record]; }

private:
    void Pass(size_t i)
    {
        const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        Ogg_ThreadPass(m_records[i]);
        m_cpu[i] = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }

    void Work(size_t i)
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_start.wait(guard, [&] { return m_quit || m_round != seen; });
                if (m_quit) return;
                seen = m_round;
            }
            Pass(i);
            std::lock_guard<std::mutex> guard(m_lock);
            if (--m_left == 0) m_done.notify_one();
        }
    }

    std::vector<SOggThread*> m_records;
    std::vector<double> m_cpu;  // each record's last pass, thread CPU seconds
    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::condition_variable m_start;
    std::condition_variable m_done;
    uint64_t m_round = 0;
    int m_left = 0;
    bool m_quit = false;
};

// "x_critical" counts, per block, the CPU time of the calling thread outside
// its own pass (tick, mixing) plus the longest pass of the round: the
// wall-clock figure on a machine with a free core for each record, which a
// loaded machine cannot show by the clock.
void BM_Stream32OggThreads(benchmark::State& state)
{
    OggWorld world;
    for (int i = 0; i < kStreams; ++i)
        Audio_PlaySoundSimple(i, 1.0, 1);
    // The records started without threads (polling); from here the audio
    // tick leaves their passes to the rounds.
    COggAudio::SetPolling(false);
    std::vector<SOggThread*> records;
    for (int32_t t = 0; t < g_AudioOggState.player.ThreadCount(); ++t) {
        SOggThread* record = g_AudioOggState.player.ThreadRecord(t);
        if (record && record->started) records.push_back(record);
    }
    if (records.empty()) {
        COggAudio::SetPolling(true);
        state.SkipWithError("no streaming record started");
        return;
    }
    ALCdevice* device = Audio_Device();
    std::vector<int16_t> out(size_t(kBlock) * 2);
    double wall = 0.0;
    double cpu = 0.0;
    double critical = 0.0;
    int64_t frames = 0;
    {
        PassRounds rounds(records);
        world.Tick();
        rounds.Run();
        for (auto _ : state) {
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const double ownStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            world.Tick();
            const double longest = rounds.Run();
            ALu_MixData(device, out.data(), kBlock);
            ALu_AdvanceSources(device, kBlock);
            benchmark::DoNotOptimize(out.data());
            const double own = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ownStart;
            cpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            critical += own - rounds.LastCpu(0) + longest;
            frames += kBlock;
        }
    }
    COggAudio::SetPolling(true);
    int playing = 0;
    for (int i = 0; i < kStreams; ++i)
        playing += Audio_IsPlaying(i) ? 1 : 0;
    if (playing != kStreams) state.SkipWithError("a stream stopped");
    const double seconds = double(frames) / 48000.0;
    state.counters["x_realtime"] = wall > 0.0 ? seconds / wall : 0.0;
    state.counters["x_cpu"] = cpu > 0.0 ? seconds / cpu : 0.0;
    state.counters["x_critical"] = critical > 0.0 ? seconds / critical : 0.0;
    state.counters["threads"] = double(records.size());
}
BENCHMARK(BM_Stream32OggThreads)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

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
