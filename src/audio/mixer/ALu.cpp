// Block rendering: fetch and resample each playing source, add it into the
// float mix with its gain ramp, convert to the device format; then advance.
#include "audio/mixer/ALu.h"

#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALContext.h"
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "core/Timing.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kFractionBits = 14;
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
constexpr float kFractionScale = 1.0f / 16384.0f;

struct ALuState {
    // Process-wide mixing state, guarded by the "ALC" lock. Grown, never shrunk,
    // so that the steady state allocates nothing.
    std::vector<float> mixBuffer;
    std::vector<float> scratch;
    int64_t lastMixTime = 0;
};
ALuState s_state;
KILN_STATE_TYPE(ALuState, mixBuffer, scratch, lastMixTime)

void Reserve(std::vector<float>& buffer, size_t count)
{
    if (buffer.size() < count) buffer.assign(count, 0.0f);
}

// Resampling step in 14-bit fixed point; the doppler factor of a source that
// has not been mixed yet (0) counts as 1, so masked sources keep time.
uint32_t StepOf(const MixerSource* source, const MixerBuffer* buffer, const ALCdevice* device)
{
    float doppler = source->lastDopplerPitch > 0.0f ? source->lastDopplerPitch : 1.0f;
    float step = doppler * source->pitch * static_cast<float>(buffer->frequency) /
        static_cast<float>(device->frequency) * 16384.0f;
    if (!(step > 0.0f)) return 0;
    return step >= 2147483647.0f ? 2147483647u : static_cast<uint32_t>(step);
}

// Brings a position at or past the end of `buffer` onto real data: a looping
// source wraps to its loop start (as often as needed), another one moves into
// the next queued buffer. False when the source's data has run out.
bool Wrap(const MixerSource* source, const MixerBuffer*& buffer, uint64_t& position)
{
    while (position >= buffer->frames) {
        if (source->looping) {
            if (buffer->frames <= buffer->loopStart) return false;
            position = buffer->loopStart + (position - buffer->loopStart) % (buffer->frames - buffer->loopStart);
            return true;
        }
        const MixerBuffer* next = AL_NextQueued(source, buffer);
        // A buffer of another layout needs another fetch function: the next
        // block picks it up.
        if (!next || (next->frames > 0 && next->format != buffer->format)) return false;
        position = next->loopStart + (position - buffer->frames);
        buffer = next;
    }
    return true;
}

// One interpolated frame: s0 * (1 - f) + s1 * f per channel, f the fraction.
template <typename T, int CH>
inline void Interpolate(const T* s0, const T* s1, uint32_t fraction, float* out);

// Buffer data may sit at any address (it points into loaded files), so
// samples are read without assuming alignment.
template <typename T>
inline T LoadSample(const T* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
inline float SampleToFloat(T value);
template <>
inline float SampleToFloat<uint8_t>(uint8_t value)
{
    return static_cast<float>(static_cast<int>(value) - 128) * (1.0f / 128.0f);
}
template <>
inline float SampleToFloat<int16_t>(int16_t value)
{
    return static_cast<float>(value) * (1.0f / 32768.0f);
}
template <>
inline float SampleToFloat<float>(float value)
{
    return value;
}

template <typename T, int CH>
inline void Interpolate(const T* s0, const T* s1, uint32_t fraction, float* out)
{
    const float w1 = static_cast<float>(fraction) * kFractionScale;
    const float w0 = 1.0f - w1;
    for (int c = 0; c < CH; ++c)
        out[c] = SampleToFloat<T>(LoadSample(s0 + c)) * w0 + SampleToFloat<T>(LoadSample(s1 + c)) * w1;
}

// 16-bit frames are interpolated in integers: s0 * (16384 - f) + s1 * f is
// exact in 32 bits, so the value is the exact interpolation rounded once to a
// float and scaled by 2^-29 (1/32768 for the sample, 1/16384 for the weight).
constexpr float kSample16WeightScale = 1.0f / (32768.0f * 16384.0f);

template <int CH>
inline void Interpolate16(const int16_t* s0, const int16_t* s1, uint32_t fraction, float* out)
{
    const auto w1 = static_cast<int32_t>(fraction);
    const int32_t w0 = (1 << kFractionBits) - w1;
    for (int c = 0; c < CH; ++c)
        out[c] = static_cast<float>(LoadSample(s0 + c) * w0 + LoadSample(s1 + c) * w1) * kSample16WeightScale;
}
template <>
inline void Interpolate<int16_t, 1>(const int16_t* s0, const int16_t* s1, uint32_t fraction, float* out)
{
    Interpolate16<1>(s0, s1, fraction, out);
}
template <>
inline void Interpolate<int16_t, 2>(const int16_t* s0, const int16_t* s1, uint32_t fraction, float* out)
{
    Interpolate16<2>(s0, s1, fraction, out);
}

// Where resampled frames go. StoreFrames writes them into the scratch block,
// CH floats a frame; AddStereo adds them into stereo float output with a gain
// per output channel (a mono frame feeds both), as the steady stereo mix adds
// the scratch block, so that the two routes give the same sums.
template <int CH>
struct StoreFrames {
    float* out;

    void Put(const float* frame)
    {
        for (int c = 0; c < CH; ++c)
            out[c] = frame[c];
        out += CH;
    }
    // Whole frames taken as they are (no interpolation).
    template <typename T>
    void Copy(const T* from, uint64_t frames)
    {
        for (uint64_t i = 0; i < frames * CH; ++i)
            out[i] = SampleToFloat<T>(LoadSample(from + i));
        out += frames * CH;
    }
#if defined(__SSE2__)
    // Four frames: stereo as two vectors of two interleaved frames, mono as
    // one vector (second unused).
    void Put4(__m128 first, __m128 second)
    {
        _mm_storeu_ps(out, first);
        if constexpr (CH == 2) _mm_storeu_ps(out + 4, second);
        out += 4 * CH;
    }
#endif
};

template <int CH>
struct AddStereo {
    float* out;
    float g0;
    float g1;

    void Put(const float* frame)
    {
        out[0] += g0 * frame[0];
        out[1] += g1 * frame[CH - 1];
        out += 2;
    }
    template <typename T>
    void Copy(const T* from, uint64_t frames)
    {
        for (uint64_t f = 0; f < frames; ++f) {
            out[2 * f] += g0 * SampleToFloat<T>(LoadSample(from + f * CH));
            out[2 * f + 1] += g1 * SampleToFloat<T>(LoadSample(from + f * CH + CH - 1));
        }
        out += 2 * frames;
    }
#if defined(__SSE2__)
    void Put4(__m128 first, __m128 second)
    {
        if constexpr (CH == 1) {
            second = _mm_unpackhi_ps(first, first);
            first = _mm_unpacklo_ps(first, first);
        }
        const __m128 g = _mm_setr_ps(g0, g1, g0, g1);
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(g, first)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(g, second)));
        out += 8;
    }
#endif
};

#if defined(__SSE2__)
// 16-bit mono and stereo, four output frames per pass with no branch between
// them, in Interpolate16's arithmetic: each frame's samples and its
// neighbour's are one load, regrouped into (s0, s1) pairs per channel, and
// one multiply-add of 16-bit pairs gives s0 * (16384 - f) + s1 * f for four
// channel values at once.
template <int CH, typename Sink>
inline uint64_t InterpolateRun16(const int16_t* data, uint64_t p, uint32_t step, uint64_t run, Sink& sink)
{
    const int16_t* base = data + (p >> kFractionBits) * CH;
    const auto first = static_cast<uint32_t>(p & kFractionMask);
    // Positions are taken relative to base in 32 bits: as many frames as stay
    // in range (a huge step leaves the rest to the frame-by-frame loop).
    const uint64_t fit = step != 0 ? (UINT32_MAX - first) / step + 1 : run;
    const uint64_t count = (run < fit ? run : fit) & ~uint64_t(3);
    const auto at = [&](uint32_t q) { return base + static_cast<uint64_t>(q >> kFractionBits) * CH; };
    const __m128 scale = _mm_set1_ps(kSample16WeightScale);
    const __m128i fractionMask = _mm_set1_epi32(static_cast<int>(kFractionMask));
    const __m128i whole = _mm_set1_epi32(1 << kFractionBits);
    __m128i q = _mm_setr_epi32(static_cast<int>(first), static_cast<int>(first + step),
                               static_cast<int>(first + 2 * step), static_cast<int>(first + 3 * step));
    const __m128i step4 = _mm_set1_epi32(static_cast<int>(4 * step));
    for (uint64_t i = 0; i < count; i += 4) {
        const uint32_t q0 = first + static_cast<uint32_t>(i) * step;
        const uint32_t q1 = q0 + step, q2 = q1 + step, q3 = q2 + step;
        // Per frame the 16-bit pair of weights (16384 - f, f).
        const __m128i f = _mm_and_si128(q, fractionMask);
        const __m128i weights = _mm_or_si128(_mm_sub_epi32(whole, f), _mm_slli_epi32(f, 16));
        q = _mm_add_epi32(q, step4);
        // Voices read their buffers one after another: the stream of the
        // one in hand is fetched ahead (a prefetch past the end is harmless).
        _mm_prefetch(reinterpret_cast<const char*>(at(q0)) + 1024, _MM_HINT_T0);
        if constexpr (CH == 2) {
            // L0 R0 L1 R1 of two frames, regrouped to L0 L1 R0 R1.
            int64_t a, b, c, d;
            std::memcpy(&a, at(q0), 8);
            std::memcpy(&b, at(q1), 8);
            std::memcpy(&c, at(q2), 8);
            std::memcpy(&d, at(q3), 8);
            __m128i ab = _mm_unpacklo_epi64(_mm_cvtsi64_si128(a), _mm_cvtsi64_si128(b));
            __m128i cd = _mm_unpacklo_epi64(_mm_cvtsi64_si128(c), _mm_cvtsi64_si128(d));
            ab = _mm_shufflehi_epi16(_mm_shufflelo_epi16(ab, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
            cd = _mm_shufflehi_epi16(_mm_shufflelo_epi16(cd, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
            sink.Put4(_mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(ab, _mm_unpacklo_epi32(weights, weights))), scale),
                      _mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(cd, _mm_unpackhi_epi32(weights, weights))), scale));
        } else {
            // s0 s1 of each frame are one 32-bit word.
            int32_t a, b, c, d;
            std::memcpy(&a, at(q0), 4);
            std::memcpy(&b, at(q1), 4);
            std::memcpy(&c, at(q2), 4);
            std::memcpy(&d, at(q3), 4);
            const __m128 mono = _mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(_mm_setr_epi32(a, b, c, d), weights)), scale);
            sink.Put4(mono, mono);
        }
    }
    return count;
}

#endif

// Interpolates a run of frames whose neighbours all lie in the buffer, as
// many as it has a fast path for; returns how many it did.
template <typename T, int CH, typename Sink>
inline uint64_t InterpolateRun(const T* data, uint64_t p, uint32_t step, uint64_t run, Sink& sink)
{
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, int16_t>) return InterpolateRun16<CH>(data, p, step, run, sink);
#endif
    (void)data, (void)p, (void)step, (void)run, (void)sink;
    return 0;
}

// Hands the sink up to n frames of the source from its current position;
// returns how many it produced. Writes nothing back to the source.
template <typename T, int CH, typename Sink>
int Resample(Sink sink, int n, const MixerBuffer* buffer, const MixerSource* source, const ALCdevice* device)
{
    const uint32_t step = StepOf(source, buffer, device);
    uint64_t position = source->bufferPosition;
    uint32_t fraction = source->positionFraction;
    if (position >= buffer->frames && !Wrap(source, buffer, position)) return 0;

    float frame[CH];
    int written = 0;
    while (written < n) {
        const T* data = static_cast<const T*>(buffer->data);
        const uint64_t frames = buffer->frames;
        uint64_t p = (position << kFractionBits) | fraction;

        // The run of frames whose following frame lies in this buffer.
        if (position + 1 < frames) {
            const uint64_t limit = (frames - 1) << kFractionBits;
            uint64_t run = step ? (limit - p + step - 1) / step : static_cast<uint64_t>(n - written);
            if (run > static_cast<uint64_t>(n - written)) run = static_cast<uint64_t>(n - written);
            if (step == (1u << kFractionBits) && fraction == 0) {
                sink.Copy(data + position * CH, run);
                p += run * step;
            } else {
                uint64_t i = InterpolateRun<T, CH>(data, p, step, run, sink);
                p += i * step;
                for (; i < run; ++i) {
                    const T* s0 = data + (p >> kFractionBits) * CH;
                    Interpolate<T, CH>(s0, s0 + CH, static_cast<uint32_t>(p & kFractionMask), frame);
                    sink.Put(frame);
                    p += step;
                }
            }
            written += static_cast<int>(run);
            position = p >> kFractionBits;
            fraction = static_cast<uint32_t>(p & kFractionMask);
            if (written >= n) break;
        }

        // The last frame of the buffer: its neighbour is the loop start, the
        // next queued buffer's first frame, or itself.
        if (position < frames) {
            const T* s0 = data + position * CH;
            const T* s1 = s0;
            if (source->looping) {
                if (buffer->loopStart < frames) s1 = data + static_cast<uint64_t>(buffer->loopStart) * CH;
            } else if (const MixerBuffer* next = AL_NextQueued(source, buffer)) {
                if (next->format == buffer->format && next->loopStart < next->frames)
                    s1 = static_cast<const T*>(next->data) + static_cast<uint64_t>(next->loopStart) * CH;
            }
            Interpolate<T, CH>(s0, s1, fraction, frame);
            sink.Put(frame);
            ++written;
            p = ((position << kFractionBits) | fraction) + step;
            position = p >> kFractionBits;
            fraction = static_cast<uint32_t>(p & kFractionMask);
        }

        if (position >= frames && !Wrap(source, buffer, position)) return written;
    }
    return written;
}

// Resampling into the scratch block, and resampling added straight into
// stereo output with steady gains.
using FetchFunction = int (*)(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice*);
using FetchAddFunction = int (*)(float*, float, float, int, const MixerBuffer*, const MixerSource*, const ALCdevice*);

template <typename T, int CH>
int FetchInto(float* out, int n, const MixerBuffer* buffer, const MixerSource* source, const ALCdevice* device)
{
    return Resample<T, CH>(StoreFrames<CH>{out}, n, buffer, source, device);
}

template <typename T, int CH>
int FetchAdding(float* out, float g0, float g1, int n, const MixerBuffer* buffer, const MixerSource* source,
                const ALCdevice* device)
{
    return Resample<T, CH>(AddStereo<CH>{out, g0, g1}, n, buffer, source, device);
}

// MixFunctionTable: a function per sample layout, by source channel count
// (1, 2) and bytes per sample (1, 2, 4); null for a layout with none.
template <typename Function>
Function FromLayoutTable(const Function (&table)[2][3], int channels, int bytes)
{
    if (channels < 1 || channels > 2) return nullptr;
    switch (bytes) {
    case 1: return table[channels - 1][0];
    case 2: return table[channels - 1][1];
    case 4: return table[channels - 1][2];
    default: return nullptr;
    }
}

FetchFunction FindFetchFunction(int channels, int bytes)
{
    static const FetchFunction kTable[2][3] = {
        {&FetchInto<uint8_t, 1>, &FetchInto<int16_t, 1>, &FetchInto<float, 1>},
        {&FetchInto<uint8_t, 2>, &FetchInto<int16_t, 2>, &FetchInto<float, 2>},
    };
    return FromLayoutTable(kTable, channels, bytes);
}

FetchAddFunction FindFetchAddFunction(int channels, int bytes)
{
    static const FetchAddFunction kTable[2][3] = {
        {&FetchAdding<uint8_t, 1>, &FetchAdding<int16_t, 1>, &FetchAdding<float, 1>},
        {&FetchAdding<uint8_t, 2>, &FetchAdding<int16_t, 2>, &FetchAdding<float, 2>},
    };
    return FromLayoutTable(kTable, channels, bytes);
}

bool IsRendered(const MixerSource* source, const ALCdevice* device)
{
    return source->state == AL_PLAYING && source->currentBuffer && (source->playMask & device->deviceMask) != 0;
}

int16_t ToSample16(float value)
{
    float scaled = value * 32768.0f;
    if (scaled != scaled) return 0;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<int16_t>(scaled);
}

}  // namespace

float ALu_ChannelWeight(int sourceChannels, int outputChannels, int j, int k)
{
    if (sourceChannels == 1) return 1.0f;
    if (sourceChannels != 2) return 0.0f;
    switch (outputChannels) {
    case 1: return 0.5f;
    case 2: return j == k ? 1.0f : 0.0f;
    case 4: return (k == j || k == j + 2) ? 1.0f : 0.0f;
    case 6:
        if (k == j || k == j + 4) return 1.0f;
        return (k == 2 || k == 3) ? 0.5f : 0.0f;
    case 8:
        if (k == j || k == j + 4 || k == j + 6) return 1.0f;
        return (k == 2 || k == 3) ? 0.5f : 0.0f;
    default: return 0.0f;
    }
}

namespace {

// Mono or stereo sources on stereo output when no gain is ramping: each output
// channel takes one source channel with a fixed gain (0 below the audible
// floor), so both channels go in one pass, adding exactly what the
// channel-by-channel loops add. False when a gain ramps or the layout is
// another.
bool SteadyStereoGains(int S, int C, const float* current, const float* target, int rampLength, float* g0, float* g1)
{
    const float stepFactor = rampLength > 0 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
    if (C != 2 || (S != 1 && S != 2) || std::fabs((target[0] - current[0]) * stepFactor) > 1.1920929e-7f ||
        std::fabs((target[1] - current[1]) * stepFactor) > 1.1920929e-7f)
        return false;
    *g0 = std::fabs(current[0]) > 0.001f ? current[0] : 0.0f;
    *g1 = std::fabs(current[1]) > 0.001f ? current[1] : 0.0f;
    return true;
}

void MixSteadyStereo(int S, const float* scratch, float* output, float g0, float g1, int frames)
{
    if (g0 == 0.0f && g1 == 0.0f) return;
    if (S == 2) {
        for (int f = 0; f < frames; ++f) {
            output[2 * f] += g0 * scratch[2 * f];
            output[2 * f + 1] += g1 * scratch[2 * f + 1];
        }
    } else {
        for (int f = 0; f < frames; ++f) {
            output[2 * f] += g0 * scratch[f];
            output[2 * f + 1] += g1 * scratch[f];
        }
    }
}

}  // namespace

void ALu_MixChannels(int sourceChannels, const float* scratch, int outputChannels, float* output, float* current,
                     const float* target, int rampLength, int frames)
{
    const float stepFactor = rampLength > 0 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
    const int S = sourceChannels;
    const int C = outputChannels;
    float g0 = 0.0f, g1 = 0.0f;
    if (SteadyStereoGains(S, C, current, target, rampLength, &g0, &g1)) {
        MixSteadyStereo(S, scratch, output, g0, g1, frames);
        return;
    }
    for (int j = 0; j < S; ++j) {
        for (int k = 0; k < C; ++k) {
            const float w = ALu_ChannelWeight(S, C, j, k);
            float g = w * current[k];
            const float h = (w * target[k] - g) * stepFactor;
            int start = 0;
            if (std::fabs(h) > 1.1920929e-7f) {
                const int m = frames < rampLength ? frames : rampLength;
                for (int f = 0; f < m; ++f) {
                    output[f * C + k] += g * scratch[f * S + j];
                    g += h;
                }
                if (m == rampLength) g = target[k];
                current[k] = g;
                start = m;
            }
            if (std::fabs(g) > 0.001f) {
                for (int f = start; f < frames; ++f)
                    output[f * C + k] += g * scratch[f * S + j];
            }
        }
    }
}

void ALu_MixData(ALCdevice* device, void* output, int frames)
{
    if (!device || !output || frames <= 0) return;
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    const int C = AL_FormatChannels(device->format);
    const int outputBytes = AL_FormatBytes(device->format);
    if (C <= 0) return;

    Reserve(s_state.mixBuffer, static_cast<size_t>(frames) * C);
    float* mix = s_state.mixBuffer.data();
    std::memset(mix, 0, sizeof(float) * static_cast<size_t>(frames) * C);

    int maxSourceChannels = 1;
    for (MixerSource* source = context->sourceHead; source; source = source->next) {
        if (IsRendered(source, device)) {
            int channels = AL_FormatChannels(source->currentBuffer->format);
            if (channels > maxSourceChannels) maxSourceChannels = channels;
        }
    }
    Reserve(s_state.scratch, static_cast<size_t>(frames) * maxSourceChannels);
    float* scratch = s_state.scratch.data();

    for (MixerSource* source = context->sourceHead; source; source = source->next) {
        if (!IsRendered(source, device)) continue;
        const MixerBuffer* buffer = source->currentBuffer;
        const int S = AL_FormatChannels(buffer->format);
        const int bytes = AL_FormatBytes(buffer->format);

        // A source started during the last tick begins at the matching frame.
        int offset = 0;
        source->subBlockFrames = 0;
        if (source->bufferPosition == 0 && s_state.lastMixTime > 0) {
            int64_t start =
                (source->playTime - s_state.lastMixTime) * static_cast<int64_t>(buffer->frequency) / 1000000;
            if (start > 0 && start < frames) {
                offset = static_cast<int>(start);
                source->subBlockFrames = frames - offset;
            }
        }
        const int n = frames - offset;

        bool first = false;
        if (source->firstMix) {
            source->appliedGain = source->requestedGain;
            ALuSourceParams initial;
            ALu_CalcSourceParams(source, context, device, source->requestedGain, &initial);
            std::memcpy(source->currentGains, initial.gains, sizeof(initial.gains));
            source->currentDopplerPitch = initial.dopplerPitch;
            source->firstMix = false;
            first = true;
        }

        ALuSourceParams target;
        ALu_CalcSourceParams(source, context, device, source->requestedGain, &target);

        FetchFunction fetch = FindFetchFunction(S, bytes);
        if (!fetch) {
            g_DebugConsole->Output("no mixing function for %d source channels %d source bytes\n", S, bytes);
            continue;
        }
        source->lastDopplerPitch = target.dopplerPitch;
        float* into = mix + static_cast<size_t>(offset) * C;
        const int rampLength = first ? 0 : n;
        float g0 = 0.0f, g1 = 0.0f;
        if (SteadyStereoGains(S, C, source->currentGains, target.gains, rampLength, &g0, &g1)) {
            // Resampled straight into the mix (silent sources need no data).
            if (g0 != 0.0f || g1 != 0.0f) FindFetchAddFunction(S, bytes)(into, g0, g1, n, buffer, source, device);
        } else {
            int produced = fetch(scratch, n, buffer, source, device);
            ALu_MixChannels(S, scratch, C, into, source->currentGains, target.gains, rampLength,
                            produced < n ? produced : n);
        }

        std::memcpy(source->currentGains, target.gains, sizeof(target.gains));
        source->currentDopplerPitch = target.dopplerPitch;
        source->appliedGain = source->requestedGain;
    }

    const size_t samples = static_cast<size_t>(frames) * C;
    if (outputBytes == 2) {
        auto* out = static_cast<int16_t*>(output);
        for (size_t i = 0; i < samples; ++i)
            out[i] = ToSample16(mix[i]);
    } else if (outputBytes == 4) {
        std::memcpy(output, mix, samples * sizeof(float));
    }
    s_state.lastMixTime = Timing_Time();
}

void ALu_AdvanceSources(ALCdevice* device, int frames)
{
    if (!device || frames <= 0) return;
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    for (MixerSource* source = context->sourceHead; source; source = source->next) {
        if (source->state != AL_PLAYING || !source->currentBuffer) continue;
        const uint64_t count =
            source->subBlockFrames > 0 ? static_cast<uint64_t>(source->subBlockFrames) : static_cast<uint64_t>(frames);
        const uint64_t moved = source->positionFraction + count * StepOf(source, source->currentBuffer, device);
        uint64_t position = source->bufferPosition + (moved >> kFractionBits);
        source->positionFraction = static_cast<uint32_t>(moved & kFractionMask);

        while (source->currentBuffer && position >= source->currentBuffer->frames) {
            const MixerBuffer* buffer = source->currentBuffer;
            if (source->looping && buffer->frames > buffer->loopStart) {
                position = buffer->loopStart + (position - buffer->loopStart) % (buffer->frames - buffer->loopStart);
            } else if (source->queueHead && !source->looping) {
                position -= buffer->frames;
                source->currentBuffer = AL_NextQueued(source, buffer);
                source->buffersProcessed += 1;
                if (!source->currentBuffer) {
                    source->state = AL_STOPPED;
                    position = 0;
                    source->positionFraction = 0;
                }
            } else {
                // The end of a single attached buffer, or a looping buffer with nothing to loop over.
                source->state = AL_STOPPED;
                position = 0;
                source->positionFraction = 0;
                break;
            }
        }
        source->bufferPosition = static_cast<uint32_t>(position);
    }
}

void ALu_AddDebugText(std::vector<ALuDebugItem>& items, float x, float y, uint32_t outline, uint32_t colour,
                      const char* text)
{
    ALuDebugItem item;
    item.x = x;
    item.y = y;
    item.outline = outline;
    item.colour = colour;
    item.text = text;
    items.push_back(std::move(item));
}

void ALu_AddDebugRect(std::vector<ALuDebugItem>& items, float x, float y, float width, float height, uint32_t colour)
{
    ALuDebugItem item;
    item.rectangle = true;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.colour = colour;
    items.push_back(std::move(item));
}

std::vector<ALuDebugItem> ALu_DebugView(const ALuDebugLayout& layout, const std::vector<bool>& activeVoices)
{
    std::vector<ALuDebugItem> items;
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return items;
    auto active = [&activeVoices](int index) {
        return index >= 0 && size_t(index) < activeVoices.size() && activeVoices[size_t(index)];
    };
    const float L = layout.lineHeight;
    const float w3 = layout.width3;
    const float w5 = layout.width5;
    const float w8 = layout.width8;
    constexpr uint32_t kOutline = 0x0FF00000;
    constexpr uint32_t kMarker = 0xFFFF0000;
    ALu_AddDebugText(items, 10.0f, 100.0f, kOutline, 0xFFFFFFFF, "Audio Debug!");
    ALu_AddDebugText(items, 10.0f, 100.0f + L, kOutline, 0xFFFFFFFF, "Active Sources");

    char line[64];
    float y = 100.0f + 2.0f * L;
    for (const MixerSource* source = context->sourceHead; source; source = source->next) {
        uint32_t colour;
        if (source->state == AL_PLAYING)
            colour = 0xFFFFFFFF;
        else if (source->state == AL_PAUSED)
            colour = 0xFF00FFFF;
        else if (source->state == AL_STOPPED)
            colour = 0xFF0000FF;
        else
            continue;
        const MixerBuffer* current = source->currentBuffer;
        const bool known = current && active(static_cast<int>(source->name) - 1);
        float x = 10.0f;
        std::snprintf(line, sizeof(line), "%d", static_cast<int>(source->name));
        ALu_AddDebugText(items, x, y, kOutline, colour, line);
        x += w3;
        std::snprintf(line, sizeof(line), "%d", known ? static_cast<int>(current->name) : -1);
        ALu_AddDebugText(items, x, y, kOutline, colour, line);
        x += w3;
        std::snprintf(line, sizeof(line), "%d", source->buffersProcessed);
        ALu_AddDebugText(items, x, y, kOutline, colour, line);
        x += w3;
        std::snprintf(line, sizeof(line), "%d", source->buffersQueued);
        ALu_AddDebugText(items, x, y, kOutline, colour, line);
        x += w3;
        const float gain = source->appliedGain * 65536.0f;
        std::snprintf(line, sizeof(line), "%d", gain >= 2147483647.0f ? 2147483647 : static_cast<int>(gain));
        ALu_AddDebugText(items, x, y, kOutline, colour, line);
        x += w5;
        std::snprintf(line, sizeof(line), "%-10s", known ? current->debugName.c_str() : "none");
        ALu_AddDebugText(items, x, y, kOutline, colour, line);
        x += 2.0f * w8;
        std::snprintf(line, sizeof(line), "%08x", source->bufferPosition);
        ALu_AddDebugText(items, x, y, kOutline, colour, line);
        x += w8;
        for (const MixerBuffer* buffer = source->queueHead; buffer; buffer = buffer->queueNext) {
            ALu_AddDebugRect(items, x, y, 100.0f, L, colour);
            std::snprintf(line, sizeof(line), "%d", static_cast<int>(buffer->name));
            ALu_AddDebugText(items, x + 40.0f, y, 0, kMarker, line);
            if (buffer == current && buffer->frames > 0)
                ALu_AddDebugRect(items, 
                    x + static_cast<float>(static_cast<uint64_t>(source->bufferPosition) * 100 / buffer->frames), y,
                    1.0f, L, kMarker);
            x += 105.0f;
        }
        y += L;
    }
    return items;
}

void ALu_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
