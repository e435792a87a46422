// Mixing 64 playing stereo voices into 48 kHz stereo float output, offline.
// The "x_realtime" counter is seconds of audio rendered per second of CPU.
#include "audio/mixer/AL.h"
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALu.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Mixes 64 looping stereo tones, spread in a circle around the listener, into 48 kHz float blocks
// on a device with no output. Setup builds each voice's two-second buffer at the benchmark
// argument's rate, so the 44100 run mixes buffers whose rate differs from the device's. Each
// iteration mixes one block, then advances the sources by that block.
constexpr int kVoices = 64;
// 1600 frames at 48000 Hz is 1/30 of a second per block.
constexpr int kBlock = 1600;

void BM_Mix64StereoVoices(benchmark::State& state)
{
    const int bufferRate = static_cast<int>(state.range(0));
    ALCdevice_struct device;
    device.format = AL_FORMAT_STEREO_FLOAT32;
    device.frequency = 48000;
    ALu_SetupPanning(&device);
    ALCcontext* context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);

    // Two seconds of a different tone per voice, 16-bit stereo.
    std::vector<std::vector<int16_t>> data(kVoices);
    ALuint buffers[kVoices];
    ALuint sources[kVoices];
    alGenBuffers(kVoices, buffers);
    alGenSources(kVoices, sources);
    for (int v = 0; v < kVoices; ++v) {
        // Two seconds at the buffer rate: 48000 gives 96000 frames, or 192000 interleaved samples.
        const int frames = bufferRate * 2;
        data[v].resize(static_cast<size_t>(frames) * 2);
        for (int f = 0; f < frames; ++f) {
            // Voice v plays 200 + 10v Hz, so the 64 tones run from 200 Hz to 830 Hz.
            float phase = static_cast<float>(f) * (200.0f + 10.0f * v) / static_cast<float>(bufferRate);
            auto s = static_cast<int16_t>(8000.0f * std::sin(6.2831853f * phase));
            data[v][static_cast<size_t>(f) * 2] = s;
            data[v][static_cast<size_t>(f) * 2 + 1] = static_cast<int16_t>(-s);
        }
        // The size is in bytes: two channels of two bytes each per frame.
        alBufferData(buffers[v], AL_FORMAT_STEREO16, data[v].data(), frames * 4, bufferRate);
        alSourcei(sources[v], AL_BUFFER, static_cast<ALint>(buffers[v]));
        alSourcei(sources[v], AL_LOOPING, 1);
        float angle = 6.2831853f * static_cast<float>(v) / kVoices;
        // Radius 4 in the x-z plane; voice 0 sits at (0, 0, -4).
        alSource3f(sources[v], AL_POSITION, 4.0f * std::sin(angle), 0.0f, -4.0f * std::cos(angle));
        // Gains cycle through 0.5, 0.75 and 1.0 by voice index.
        alSourcef(sources[v], AL_GAIN, 0.5f + 0.25f * static_cast<float>(v % 3));
        alSourcePlay(sources[v]);
    }

    std::vector<float> out(kBlock * 2);
    int64_t frames = 0;
    int block = 0;
    for (auto _ : state) {
        // A gain change now and then keeps the ramps in the measurement.
        if ((++block & 7) == 0)
            alSourcef(sources[block % kVoices], AL_GAIN, 0.3f + 0.1f * static_cast<float>(block % 5));
        ALu_MixData(&device, out.data(), kBlock);
        ALu_AdvanceSources(&device, kBlock);
        benchmark::DoNotOptimize(out.data());
        frames += kBlock;
    }
    // Seconds of audio mixed, taken as a rate over measured time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
}

BENCHMARK(BM_Mix64StereoVoices)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

}  // namespace
