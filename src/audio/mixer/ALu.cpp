// Block rendering: fetch and resample each playing source, add it into the
// float mix with its gain ramp, convert to the device format; then advance.
#include "audio/mixer/ALu.h"

#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALContext.h"
#include "core/Console.h"
#include "core/Mutex.h"
#include "core/Timing.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kFractionBits = 14;
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
constexpr float kFractionScale = 1.0f / 16384.0f;

// Process-wide mixing state, guarded by the "ALC" lock. Grown, never shrunk,
// so that the steady state allocates nothing.
std::vector<float> s_mixBuffer;
std::vector<float> s_scratch;
int64_t s_lastMixTime = 0;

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

#if defined(__SSE2__)
// 16-bit frames four lanes at a time. The 1/32768 scale is folded into the
// weights: scaling by a power of two is exact, so the result is the same float.
template <>
inline void Interpolate<int16_t, 2>(const int16_t* s0, const int16_t* s1, uint32_t fraction, float* out)
{
    const float w1 = static_cast<float>(fraction) * kFractionScale;
    const float w0 = 1.0f - w1;
    const float k = 1.0f / 32768.0f;
    int32_t first, second;
    std::memcpy(&first, s0, sizeof(first));
    std::memcpy(&second, s1, sizeof(second));
    __m128i pair = _mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second));
    __m128 values = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pair, pair), 16));
    __m128 weighted = _mm_mul_ps(values, _mm_set_ps(w1 * k, w1 * k, w0 * k, w0 * k));
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_add_ps(weighted, _mm_movehl_ps(weighted, weighted)));
}
#endif

// Interpolates a run of frames whose neighbours all lie in the buffer, as
// many as it has a fast path for; returns how many it did.
template <typename T, int CH>
inline uint64_t InterpolateRun(const T* /*data*/, uint64_t /*p*/, uint32_t /*step*/, uint64_t /*run*/, float* /*out*/)
{
    return 0;
}

#if defined(__SSE2__)
// 16-bit stereo, two output frames per pass (same arithmetic as Interpolate).
template <>
inline uint64_t InterpolateRun<int16_t, 2>(const int16_t* data, uint64_t p, uint32_t step, uint64_t run, float* out)
{
    const float k = 1.0f / 32768.0f;
    uint64_t i = 0;
    for (; i + 1 < run; i += 2) {
        const uint64_t pa = p;
        const uint64_t pb = p + step;
        int64_t a, b;
        std::memcpy(&a, data + (pa >> kFractionBits) * 2, sizeof(a));
        std::memcpy(&b, data + (pb >> kFractionBits) * 2, sizeof(b));
        const __m128i va = _mm_cvtsi64_si128(a);
        const __m128i vb = _mm_cvtsi64_si128(b);
        const __m128 fa = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(va, va), 16));
        const __m128 fb = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(vb, vb), 16));
        const float wa1 = static_cast<float>(pa & kFractionMask) * kFractionScale;
        const float wb1 = static_cast<float>(pb & kFractionMask) * kFractionScale;
        const float wa0 = 1.0f - wa1;
        const float wb0 = 1.0f - wb1;
        const __m128 ma = _mm_mul_ps(fa, _mm_set_ps(wa1 * k, wa1 * k, wa0 * k, wa0 * k));
        const __m128 mb = _mm_mul_ps(fb, _mm_set_ps(wb1 * k, wb1 * k, wb0 * k, wb0 * k));
        _mm_storeu_ps(out + i * 2, _mm_add_ps(_mm_movelh_ps(ma, mb), _mm_movehl_ps(mb, ma)));
        p += 2 * static_cast<uint64_t>(step);
    }
    return i;
}
#endif

// Fills out with up to n frames of the source from its current position;
// returns how many it produced. Writes nothing back to the source.
template <typename T, int CH>
int Resample(float* out, int n, const MixerBuffer* buffer, const MixerSource* source, const ALCdevice* device)
{
    const uint32_t step = StepOf(source, buffer, device);
    uint64_t position = source->bufferPosition;
    uint32_t fraction = source->positionFraction;
    if (position >= buffer->frames && !Wrap(source, buffer, position)) return 0;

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
                const T* from = data + position * CH;
                for (uint64_t i = 0; i < run * CH; ++i)
                    out[i] = SampleToFloat<T>(LoadSample(from + i));
                out += run * CH;
                p += run * step;
            } else {
                uint64_t i = InterpolateRun<T, CH>(data, p, step, run, out);
                out += i * CH;
                p += i * step;
                for (; i < run; ++i) {
                    const T* s0 = data + (p >> kFractionBits) * CH;
                    Interpolate<T, CH>(s0, s0 + CH, static_cast<uint32_t>(p & kFractionMask), out);
                    out += CH;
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
            Interpolate<T, CH>(s0, s1, fraction, out);
            out += CH;
            ++written;
            p = ((position << kFractionBits) | fraction) + step;
            position = p >> kFractionBits;
            fraction = static_cast<uint32_t>(p & kFractionMask);
        }

        if (position >= frames && !Wrap(source, buffer, position)) return written;
    }
    return written;
}

using FetchFunction = int (*)(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice*);

// MixFunctionTable: by source channel count (1, 2) and bytes per sample (1, 2, 4).
FetchFunction FindFetchFunction(int channels, int bytes)
{
    static const FetchFunction kTable[2][3] = {
        {&Resample<uint8_t, 1>, &Resample<int16_t, 1>, &Resample<float, 1>},
        {&Resample<uint8_t, 2>, &Resample<int16_t, 2>, &Resample<float, 2>},
    };
    if (channels < 1 || channels > 2) return nullptr;
    switch (bytes) {
    case 1: return kTable[channels - 1][0];
    case 2: return kTable[channels - 1][1];
    case 4: return kTable[channels - 1][2];
    default: return nullptr;
    }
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
// channel takes one source channel, so both channels go in one pass. Adds
// exactly what the channel-by-channel loops add.
void MixSteadyStereo(int S, const float* scratch, float* output, const float* current, int frames)
{
    const float g0 = std::fabs(current[0]) > 0.001f ? current[0] : 0.0f;
    const float g1 = std::fabs(current[1]) > 0.001f ? current[1] : 0.0f;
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
    if (C == 2 && (S == 1 || S == 2) && !(std::fabs((target[0] - current[0]) * stepFactor) > 1.1920929e-7f) &&
        !(std::fabs((target[1] - current[1]) * stepFactor) > 1.1920929e-7f)) {
        MixSteadyStereo(S, scratch, output, current, frames);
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

    Reserve(s_mixBuffer, static_cast<size_t>(frames) * C);
    float* mix = s_mixBuffer.data();
    std::memset(mix, 0, sizeof(float) * static_cast<size_t>(frames) * C);

    int maxSourceChannels = 1;
    for (MixerSource* source = context->sourceHead; source; source = source->next) {
        if (IsRendered(source, device)) {
            int channels = AL_FormatChannels(source->currentBuffer->format);
            if (channels > maxSourceChannels) maxSourceChannels = channels;
        }
    }
    Reserve(s_scratch, static_cast<size_t>(frames) * maxSourceChannels);
    float* scratch = s_scratch.data();

    for (MixerSource* source = context->sourceHead; source; source = source->next) {
        if (!IsRendered(source, device)) continue;
        const MixerBuffer* buffer = source->currentBuffer;
        const int S = AL_FormatChannels(buffer->format);
        const int bytes = AL_FormatBytes(buffer->format);

        // A source started during the last tick begins at the matching frame.
        int offset = 0;
        source->subBlockFrames = 0;
        if (source->bufferPosition == 0 && s_lastMixTime > 0) {
            int64_t start = (source->playTime - s_lastMixTime) * static_cast<int64_t>(buffer->frequency) / 1000000;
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
        int produced = fetch(scratch, n, buffer, source, device);
        ALu_MixChannels(S, scratch, C, mix + static_cast<size_t>(offset) * C, source->currentGains, target.gains,
                        first ? 0 : n, produced < n ? produced : n);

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
    s_lastMixTime = Timing_Time();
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

void ALu_DrawDebug(const ALuDebugOverlay& overlay)
{
    if (!overlay.drawTextOutlined || !overlay.drawRect || !overlay.textWidth) return;
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    const float L = overlay.lineHeight;
    const float w3 = overlay.textWidth("MMM");
    const float w5 = overlay.textWidth("MMMMM");
    const float w8 = overlay.textWidth("MMMMMMMM");
    constexpr uint32_t kOutline = 0x0FF00000;
    constexpr uint32_t kMarker = 0xFFFF0000;
    overlay.drawTextOutlined(10.0f, 100.0f, kOutline, 0xFFFFFFFF, "Audio Debug!");
    overlay.drawTextOutlined(10.0f, 100.0f + L, kOutline, 0xFFFFFFFF, "Active Sources");

    char text[64];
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
        const bool known =
            current && overlay.voiceIsActive && overlay.voiceIsActive(static_cast<int>(source->name) - 1);
        float x = 10.0f;
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(source->name));
        overlay.drawTextOutlined(x, y, kOutline, colour, text);
        x += w3;
        std::snprintf(text, sizeof(text), "%d", known ? static_cast<int>(current->name) : -1);
        overlay.drawTextOutlined(x, y, kOutline, colour, text);
        x += w3;
        std::snprintf(text, sizeof(text), "%d", source->buffersProcessed);
        overlay.drawTextOutlined(x, y, kOutline, colour, text);
        x += w3;
        std::snprintf(text, sizeof(text), "%d", source->buffersQueued);
        overlay.drawTextOutlined(x, y, kOutline, colour, text);
        x += w3;
        const float gain = source->appliedGain * 65536.0f;
        std::snprintf(text, sizeof(text), "%d", gain >= 2147483647.0f ? 2147483647 : static_cast<int>(gain));
        overlay.drawTextOutlined(x, y, kOutline, colour, text);
        x += w5;
        std::snprintf(text, sizeof(text), "%-10s", known ? current->debugName.c_str() : "none");
        overlay.drawTextOutlined(x, y, kOutline, colour, text);
        x += 2.0f * w8;
        std::snprintf(text, sizeof(text), "%08x", source->bufferPosition);
        overlay.drawTextOutlined(x, y, kOutline, colour, text);
        x += w8;
        for (const MixerBuffer* buffer = source->queueHead; buffer; buffer = buffer->queueNext) {
            overlay.drawRect(x, y, 100.0f, L, colour);
            std::snprintf(text, sizeof(text), "%d", static_cast<int>(buffer->name));
            overlay.drawTextOutlined(x + 40.0f, y, 0, kMarker, text);
            if (buffer == current && buffer->frames > 0)
                overlay.drawRect(
                    x + static_cast<float>(static_cast<uint64_t>(source->bufferPosition) * 100 / buffer->frames), y,
                    1.0f, L, kMarker);
            x += 105.0f;
        }
        y += L;
    }
}
