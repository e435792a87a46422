// Devices: the base record, the host output, the null output, capture, and
// the alc entry points that open and close them.
#include "audio/mixer/ALCdevice.h"

#include "audio/mixer/ALContext.h"
#include "audio/mixer/ALu.h"
#include "audio/mixer/RingBuffer.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "host/HostAudio.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The packed capture name list that alcGetString hands out and alcCaptureOpenDevice searches.
// ALCdevice_WriteState writes it out.
struct ALCdeviceState {
    // The process-wide capture device list; the last byte stays 0 so that the
    // list always ends in an empty name, even when the names fill the area.
    char captureList[kCaptureListBytes + 1];
};
ALCdeviceState s_state;
KILN_STATE_TYPE(ALCdeviceState, captureList)

constexpr int kMaxCaptureDevices = 64;
// Sizes the capture thread's packet as 4096 stereo float frames: 8192 floats, which is 4096 frames
// for stereo or 8192 for mono.
constexpr int kCapturePacketFrames = 4096;
// The host layer reports failures without a code: they are logged as the generic failure.
constexpr unsigned kHostFailure = 0x80004005u;

}  // namespace

ALCdevice_struct::~ALCdevice_struct() = default;

// Maps the host's mix to an output format. Channel counts not listed fall back to mono, and a
// non-float depth other than 8 or 16 (24-bit, say) falls back to STEREO_FLOAT32.
ALenum ALCdevice_FormatFromMix(bool isFloat, int bitsPerSample, int channels)
{
    if (isFloat) {
        switch (channels) {
        case 2: return AL_FORMAT_STEREO_FLOAT32;
        case 4: return AL_FORMAT_QUAD32;
        case 6: return AL_FORMAT_51CHN32;
        case 7: return AL_FORMAT_61CHN32;
        case 8: return AL_FORMAT_71CHN32;
        default: return AL_FORMAT_MONO_FLOAT32;
        }
    }
    if (bitsPerSample == 16) {
        switch (channels) {
        case 2: return AL_FORMAT_STEREO16;
        case 4: return AL_FORMAT_QUAD16;
        case 6: return AL_FORMAT_51CHN16;
        case 7: return AL_FORMAT_61CHN16;
        case 8: return AL_FORMAT_71CHN16;
        default: return AL_FORMAT_MONO16;
        }
    }
    if (bitsPerSample == 8) {
        switch (channels) {
        case 2: return AL_FORMAT_STEREO8;
        case 4: return AL_FORMAT_QUAD8;
        case 6: return AL_FORMAT_51CHN8;
        case 7: return AL_FORMAT_61CHN8;
        case 8: return AL_FORMAT_71CHN8;
        default: return AL_FORMAT_MONO8;
        }
    }
    return AL_FORMAT_STEREO_FLOAT32;
}

// ---- host output ----

ALCdevice_wasapi::~ALCdevice_wasapi()
{
    // Setting stopped before the close means any Render call still arriving writes only silence.
    stopped.store(true);
    Host_CloseAudioOutput(output);
    output = nullptr;
}

// Asks for the device's frequency and 2 channels, then adopts whatever mix the host reports, so
// frequency, format and outputChannels may differ from the request. On failure output stays null
// and a global error is set.
void ALCdevice_wasapi::OpenOutput(const char* /*name*/)
{
    HostAudioFormat mix{};
    output = Host_OpenAudioOutput(frequency, 2, &Render, this, &mix);
    if (!output) {
        AL_SetGlobalError(AL_INVALID_VALUE);
        return;
    }
    frequency = mix.frequency;
    format = ALCdevice_FormatFromMix(mix.isFloat, mix.bitsPerSample, mix.channels);
    outputChannels = mix.channels;
}

// Only pauses the stream; the stream is closed in the destructor.
void ALCdevice_wasapi::CloseOutput() { Host_PauseAudioOutput(output); }

void ALCdevice_wasapi::ResetOutput()
{
    // The host stream is ready once opened; StartOutput sets it running.
}

void ALCdevice_wasapi::StartOutput()
{
    stopped.store(false);
    Host_StartAudioOutput(output);
}

void ALCdevice_wasapi::StopOutput() { stopped.store(true); }

// The whole block is zeroed first, so a stopped device outputs silence. For example, stereo
// float32 frames are 4 * 2 = 8 bytes, so 480 frames clear 3840 bytes. Mixing comes before
// advancing the sources.
void ALCdevice_wasapi::Render(void* user, void* buffer, int frames)
{
    auto* device = static_cast<ALCdevice_wasapi*>(user);
    const int bytes = AL_FormatBytes(device->format) * AL_FormatChannels(device->format);
    std::memset(buffer, 0, static_cast<size_t>(frames) * static_cast<size_t>(bytes));
    if (device->stopped.load()) return;
    ALu_MixData(device, buffer, frames);
    ALu_AdvanceSources(device, frames);
}

// ---- null output ----

ALCdevice_null::~ALCdevice_null()
{
    // The thread is stopped and joined before its buffer is freed, because the thread mixes into
    // deviceBuffer.
    StopOutput();
    thread.WaitForExit();
    MemoryManager::Free(deviceBuffer);
    deviceBuffer = nullptr;
}

void ALCdevice_null::StartOutput() { thread.Start(&ThreadMain, this, "ALCdevice_null thread", 1); }

void ALCdevice_null::StopOutput()
{
    thread.RequestStop();
    // Under the lock, so that the thread cannot miss it between its look at
    // the request and its wait.
    std::lock_guard<std::mutex> guard(wakeLock);
    wake.notify_all();
}

int ALCdevice_null::ThreadMain(Thread* thread)
{
    auto* device = static_cast<ALCdevice_null*>(thread->argument);
    // A zero or negative block size or rate falls back to 1 frame or 48000 Hz, which keeps the
    // divisions below away from zero.
    const int update = device->updateSize > 0 ? device->updateSize : 1;
    const int64_t frequency = device->frequency > 0 ? device->frequency : 48000;
    const uint64_t bytes = static_cast<uint64_t>(AL_FormatBytes(device->format)) *
        static_cast<uint64_t>(AL_FormatChannels(device->format)) * static_cast<uint64_t>(update);
    // The buffer holds one block: bytes per sample times channels times update.
    device->deviceBuffer = MemoryManager::Alloc(bytes, __FILE__, __LINE__, true);

    // A block is due once (now - start) * frequency reaches update * 1e6:
    // after this many microseconds, rounded up.
    const int64_t blockMicros = (static_cast<int64_t>(update) * 1000000 + frequency - 1) / frequency;
    int64_t start = Timing_Time();
    while (!thread->IsStopRequested()) {
        const int64_t now = Timing_Time();
        // The device outlives a run, and every run's start starts the clock
        // again: the blocks are then counted from the new reading, not held
        // back until the clock is back where the last run left it.
        if (now < start) start = now;
        const int64_t elapsed = now - start;
        int64_t available = elapsed * frequency / 1000000;
        if (available < update) {
            // Asleep until the block is due, instead of looking every millisecond.
            const int64_t wait = blockMicros - elapsed;
            std::unique_lock<std::mutex> lock(device->wakeLock);
            // The predicate ends the wait as soon as StopOutput has requested a stop; otherwise
            // the thread wakes at the due time and recomputes available.
            device->wake.wait_for(lock, std::chrono::microseconds(wait),
                                  [thread] { return thread->stopRequested.load(std::memory_order_acquire); });
            continue;
        }
        // A thread that fell behind mixes every due block in one burst. Each block moves start on
        // by update * 1e6 / frequency, truncated (33333 microseconds in the example above).
        while (available >= update) {
            ALu_MixData(device, device->deviceBuffer, update);
            ALu_AdvanceSources(device, update);
            start += static_cast<int64_t>(update) * 1000000 / frequency;
            available -= update;
        }
    }
    return 0;
}

// ---- capture ----

int Capture_ConvertPacket(const void* data, uint32_t frames, int channels, int bitsPerSample, int captureFrequency,
                          int16_t* out, uint64_t* phase)
{
    // Mono 16-bit data is copied as it is, with no resampling to 16 kHz and no use of phase.
    if (channels == 1 && bitsPerSample == 16) {
        if (frames > static_cast<uint32_t>(kCaptureSampleStaging)) return 0;
        std::memcpy(out, data, frames * sizeof(int16_t));
        return static_cast<int>(frames);
    }
    if ((channels != 1 && channels != 2) || bitsPerSample != 32) {
        g_DebugConsole->Output("Unhandled input format : %d channels, %d bits per sample\n", channels, bitsPerSample);
        return 0;
    }
    // The step is the source frames consumed per output sample, in 14-bit fixed point. At 48000 Hz
    // it is 3 * 16384 = 49152; at 44100 Hz it is 45158. A step below 1, including one from a zero,
    // negative or NaN rate, converts nothing.
    const float stepValue = static_cast<float>(captureFrequency) / 16000.0f * 16384.0f;
    if (!(stepValue >= 1.0f)) return 0;
    const uint32_t step = stepValue >= 2147483647.0f ? 2147483647u : static_cast<uint32_t>(stepValue);
    const auto* samples = static_cast<const float*>(data);
    const uint64_t start = phase ? *phase : 0;
    // The upper bits of phase are whole frames and the low 14 bits are the fraction.
    uint64_t position = start >> 14;
    uint32_t fraction = static_cast<uint32_t>(start & 0x3FFF);
    int count = 0;
    while (position < frames) {
        // Running out of room discards the whole piece's output, not just the excess.
        if (count >= kCaptureSampleStaging) return 0;
        // Stereo is averaged into mono.
        float value = channels == 1 ? samples[position] * 32767.0f
                                    : (samples[position * 2] * 32767.0f + samples[position * 2 + 1] * 32767.0f) * 0.5f;
        // Captured floats may overshoot full scale; keep the conversion in range.
        int16_t sample = 0;
        // NaN fails value == value and stays 0; in-range values truncate toward zero.
        if (value >= 32767.0f)
            sample = 32767;
        else if (value <= -32768.0f)
            sample = -32768;
        else if (value == value)
            sample = static_cast<int16_t>(value);
        out[count++] = sample;
        fraction += step;
        position += fraction >> 14;
        fraction &= 0x3FFF;
    }
    // Carries the overshoot past this piece. With 10 frames at step 3 frames, samples come from
    // frames 0, 3, 6 and 9, position ends at 12, and the next piece starts at its frame 2.
    if (phase) *phase = ((position - frames) << 14) | fraction;
    return count;
}

ALCdevice_capture_wasapi::~ALCdevice_capture_wasapi()
{
    // The thread is joined before capture is closed and ring deleted, since it reads the one and
    // writes the other.
    thread.RequestStop();
    thread.WaitForExit();
    Host_CloseAudioCapture(capture);
    capture = nullptr;
    delete ring;
    ring = nullptr;
}

void ALCdevice_capture_wasapi::OpenInput(int frequency, int bufferBytes)
{
    HostAudioFormat format{};
    bool closestMatch = false;
    // On failure the function returns with capture null, no ring and no thread started;
    // alcCaptureOpenDevice checks both pointers.
    capture = Host_OpenAudioCapture(endpoint, frequency, &format, &closestMatch);
    if (!capture) {
        g_DebugConsole->Output("m_pDevice->Activate failed with return 0x%08x\n", kHostFailure);
        return;
    }
    if (closestMatch) g_DebugConsole->Output("m_pAudioClient->GetMixFormat failed, using closest match\n");
    captureFrequency = format.frequency;
    channels = format.channels;
    bitsPerSample = format.bitsPerSample;
    // The ring gets twice bufferBytes: alcCaptureOpenDevice passes 32000, giving 64000 bytes, or
    // 32000 samples, which is 2 seconds at 16 kHz. A negative size gives an empty ring.
    ring = new RingBuffer(2 * static_cast<uint64_t>(bufferBytes > 0 ? bufferBytes : 0));
    // The thread starts only after ring exists, because ProcessPacket writes into it.
    thread.Start(&ThreadMain, this, "ALCdevice_capture_wasapi recording", 1);
}

void ALCdevice_capture_wasapi::CloseInput()
{
    thread.RequestStop();
    thread.WaitForExit();
    Host_CloseAudioCapture(capture);
    capture = nullptr;
}

void ALCdevice_capture_wasapi::ReadInput(void* buffer, int samples)
{
    // Samples are 16-bit, so the count is doubled into bytes.
    if (ring && buffer && samples > 0) ring->Read(buffer, static_cast<uint32_t>(samples) * 2);
}

int ALCdevice_capture_wasapi::InputAvailable() { return ring ? static_cast<int>(ring->Available() / 2) : 0; }

void ALCdevice_capture_wasapi::ProcessPacket(const void* data, uint32_t frames, bool silent)
{
    const uint32_t frameBytes = static_cast<uint32_t>(bitsPerSample / 8 * channels);
    if (frameBytes == 0 || !ring) return;
    // Pieces that fit the float staging area and convert into at most as many
    // samples as the 16-bit staging area holds (a resampling step s makes
    // ceil(frames * 16384 / s) samples).
    uint32_t piece = static_cast<uint32_t>(kCaptureFloatStagingBytes) / frameBytes;
    if (bitsPerSample == 32) {
        const float step = static_cast<float>(captureFrequency) / 16000.0f * 16384.0f;
        // From ceil(n * 16384 / step) <= 2048 it follows that n <= step / 8. At 48000 Hz that is
        // 6144 frames and 1024 still rules; at 4000 Hz it is 512 frames.
        const uint32_t bySamples = step >= 8.0f * 16384.0f ? UINT32_MAX : static_cast<uint32_t>(step) / 8;
        if (bySamples < piece) piece = bySamples;
    } else if (piece > static_cast<uint32_t>(kCaptureSampleStaging)) {
        piece = kCaptureSampleStaging;
    }
    // Frames larger than the float area, or a tiny step, would leave piece at 0 and the loop would
    // never advance.
    if (piece == 0) piece = 1;
    // The resampling phase runs on from piece to piece, as through one packet.
    uint64_t phase = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; done < frames;) {
        uint32_t n = frames - done < piece ? frames - done : piece;
        // Silence is still converted and written, so the ring keeps filling at the capture rate
        // while capturing is off.
        if (silent || !capturing.load() || !data)
            std::memset(floatStaging, 0, n * frameBytes);
        else
            std::memcpy(floatStaging, bytes + static_cast<size_t>(done) * frameBytes, n * frameBytes);
        int count =
            Capture_ConvertPacket(floatStaging, n, channels, bitsPerSample, captureFrequency, sampleStaging, &phase);
        if (count > 0) ring->Write(sampleStaging, static_cast<uint32_t>(count) * 2);
        done += n;
    }
}

int ALCdevice_capture_wasapi::ThreadMain(Thread* thread)
{
    auto* device = static_cast<ALCdevice_capture_wasapi*>(thread->argument);
    std::vector<float> packet(static_cast<size_t>(kCapturePacketFrames) * 2);
    // Stereo gets 4096 frames per read and mono gets 8192.
    const uint32_t packetFrames = static_cast<uint32_t>(packet.size()) / static_cast<uint32_t>(device->channels);
    while (!thread->IsStopRequested()) {
        uint32_t available = Host_CaptureFramesAvailable(device->capture);
        if (available == 0) {
            // Nothing captured yet: wait a little instead of spinning on a core.
            Thread::Sleep(1);
            continue;
        }
        while (available > 0) {
            uint32_t want = available < packetFrames ? available : packetFrames;
            uint32_t got = Host_ReadCapture(device->capture, packet.data(), want);
            // A read that returns nothing ends this round, and the outer loop polls again.
            if (got == 0) break;
            device->ProcessPacket(packet.data(), got, false);
            // The subtraction is clamped so that a read returning more than asked cannot wrap
            // available.
            available -= got < available ? got : available;
        }
    }
    return 0;
}

const char* ALCdevice_SetCaptureList(const char* const* names, int count)
{
    // Zeroing the whole area, terminator byte included, leaves the list ending in an empty name
    // whatever is copied.
    std::memset(s_state.captureList, 0, sizeof(s_state.captureList));
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const char* name = names[i] ? names[i] : "";
        size_t length = std::strlen(name);
        // A name that would reach the last byte stops the list there. With used 1000, a
        // 23-character name fits (bytes 1000 to 1023) and used becomes 1024, so any further name,
        // even an empty one, stops. A null or empty name in the middle ends the list for readers
        // that stop at an empty name.
        if (used + length >= static_cast<size_t>(kCaptureListBytes)) {
            g_DebugConsole->Output("out of space for device string %d\n", i);
            return s_state.captureList;
        }
        std::memcpy(s_state.captureList + used, name, length + 1);
        used += length + 1;
    }
    return s_state.captureList;
}

const char* ALCdevice_ListCaptureDevices()
{
    std::vector<char> names(static_cast<size_t>(kMaxCaptureDevices) * kCaptureListBytes);
    // The host fills fixed 1024-byte slots for up to 64 names, which are then packed into the
    // list. A negative count leaves the list empty.
    int count = Host_ListCaptureDevices(names.data(), kCaptureListBytes, kMaxCaptureDevices);
    if (count < 0) {
        g_DebugConsole->Output("pEnumerator failed with return 0x%08x\n", kHostFailure);
        return ALCdevice_SetCaptureList(nullptr, 0);
    }
    std::vector<const char*> pointers;
    for (int i = 0; i < count; ++i)
        pointers.push_back(names.data() + static_cast<size_t>(i) * kCaptureListBytes);
    return ALCdevice_SetCaptureList(pointers.data(), count);
}

// ---- alc entry points ----

ALCdevice* alcOpenDevice(const ALCchar* name)
{
    // Each step runs only if no error followed the one before. The first failure deletes this
    // device and falls back to the null device, whose steps are not checked, so a device is always
    // returned.
    ALCdevice* device = new ALCdevice_wasapi();
    device->OpenOutput(name);
    bool ok = alGetError() == AL_NO_ERROR;
    if (ok) {
        ALu_SetupPanning(device);
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        device->ResetOutput();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        device->StartOutput();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) return device;

    delete device;
    g_OutputConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    device = new ALCdevice_null();
    device->OpenOutput(name);
    ALu_SetupPanning(device);
    device->ResetOutput();
    device->StartOutput();
    return device;
}

// Stopping comes before closing and deleting; for the null device the destructor stops and joins
// its thread again.
ALCboolean alcCloseDevice(ALCdevice* device)
{
    if (!device) return AL_FALSE;
    device->StopOutput();
    device->CloseOutput();
    delete device;
    return AL_TRUE;
}

const ALCchar* alcGetString(ALCdevice* device, ALCenum parameter)
{
    switch (parameter) {
    case ALC_DEVICE_SPECIFIER: return device ? "ZODoreDO Device" : nullptr;
    case ALC_CAPTURE_DEVICE_SPECIFIER:
        // Without a device, this enumerates again and replaces the list that alcCaptureOpenDevice
        // matches names against.
        if (!device) return ALCdevice_ListCaptureDevices();
        g_DebugConsole->Output("ZODoreDo alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    default:
        g_DebugConsole->Output("ZODoreDo alcGetString currently does not support parameter %d\n", parameter);
        return nullptr;
    }
}

void alcGetIntegerv(ALCdevice* device, ALCenum parameter, ALCsizei count, ALCint* out)
{
    if (parameter != ALC_CAPTURE_SAMPLES) {
        g_DebugConsole->Output("ZODoreDo alcGetIntegerv currently does not support parameter %d\n", parameter);
        return;
    }
    // Reports the 16-bit samples waiting in the ring; a null device reports 0.
    if (out && count > 0) out[0] = device ? device->InputAvailable() : 0;
}

// The requested frequency, format and buffer size are ignored: capture is always 16 kHz mono
// 16-bit into a 2-second ring.
ALCdevice* alcCaptureOpenDevice(const ALCchar* name, ALCuint /*frequency*/, ALCenum /*format*/, ALCsizei /*bufferSize*/)
{
    // Only names of the last fetched list can be opened.
    const char* entry = s_state.captureList;
    bool found = false;
    // A null name is never found. Matching is exact and stops at the list's closing empty name.
    while (name && *entry) {
        if (std::strcmp(entry, name) == 0) {
            found = true;
            break;
        }
        entry += std::strlen(entry) + 1;
    }
    if (!found) {
        g_DebugConsole->Output("could not find device %s\n", name ? name : "");
        return nullptr;
    }
    auto* device = new ALCdevice_capture_wasapi();
    device->captureFrequency = kCaptureRate;
    // The copy stops short of the last byte of endpoint so that the name stays terminated.
    const size_t length = strnlen(entry, sizeof(device->endpoint) - 1);
    std::memcpy(device->endpoint, entry, length);
    device->endpoint[length] = '\0';
    device->OpenInput(kCaptureRate, 2 * kCaptureRate);
    // Either pointer being null means OpenInput failed, and the device is discarded.
    if (!device->capture || !device->ring) {
        delete device;
        return nullptr;
    }
    return device;
}

ALCboolean alcCaptureCloseDevice(ALCdevice* device)
{
    if (!device) return AL_FALSE;
    // StopInput only clears capturing; CloseInput joins the thread and closes the stream before
    // the delete.
    device->StopInput();
    device->CloseInput();
    delete device;
    return AL_TRUE;
}

void alcCaptureStart(ALCdevice* device)
{
    // For devices that are not capture devices, the base class's no-op runs.
    if (device) device->StartInput();
}

void alcCaptureStop(ALCdevice* device)
{
    if (device) device->StopInput();
}

void alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples)
{
    // samples counts 16-bit samples, not bytes.
    if (device) device->ReadInput(buffer, samples);
}

void ALCdevice_WriteState(StateFields& out)
{
    // Writes s_state, the capture list, under an empty field name.
    out.Add("", s_state);
}
