// Start-up, the tick, recording, the system event and shutdown.
#include "audio/Audio.h"

#include "audio/AudioEmitter.h"
#include "audio/AudioGroup.h"
#include "audio/AudioOgg.h"
#include "audio/AudioQueue.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "audio/mixer/ALu.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"

#include <algorithm>
#include <cstring>

// Process-wide audio settings; noAudio and audioOptionEnabled are read by Audio_Init.
AudioState g_AudioState;

namespace {

// The sound hardware: one output device and its context for the process.
struct SoundHardware {
    // Created once by the first Audio_Init and kept for the rest of the process.
    float volume = 1.0f;
};

// Time of the first tick since start-up or the last shutdown, which clears ticked.
int64_t s_firstTickTime = 0;

constexpr int32_t kRecordRate = 16000;
// Capture buffer size given to the device, in samples: at 16000 Hz mono this holds 2 seconds.
constexpr int32_t kRecordSamples = 32000;
// Reported as data_format by Audio_GetRecorderInfo.
constexpr int32_t kDataFormatS16 = 4;

// One capture slot; deviceName is a String_Duplicate copy owned by the recorder and freed with
// MemoryManager when it is deleted.
struct AudioRecorder {
    int32_t sampleRate = kRecordRate;
    ALenum format = AL_FORMAT_MONO16;
    char* deviceName = nullptr;
    uint8_t recording = 0;
    ALCdevice* device = nullptr;

    AudioRecorder() = default;
    ~AudioRecorder() { MemoryManager::Free(deviceName); }
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;
};

struct AudioFileState {
    SoundHardware* hardware = nullptr;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool deviceOpen = false;
    int64_t tickTime = 0;
    bool ticked = false;
    cARRAY_CLASS<AudioRecorder> recorders;
    cARRAY_MEMORY<char*> captureNames;
    AudioCaptureBackend mixerCapture;
    // Capture calls go through this pointer; it points at mixerCapture unless
    // Audio_SetCaptureBackend installs another backend.
    AudioCaptureBackend* capture = &mixerCapture;
};
AudioFileState s_state;
KILN_STATE_TYPE(AudioFileState, hardware, device, context, deviceOpen, tickTime, ticked, recorders, captureNames, mixerCapture, capture)

void OpenDevice()
{
    // Opens the default output device; if the context cannot be created or made current, both are
    // released and deviceOpen stays false, so a later Audio_Init tries again.
    s_state.device = alcOpenDevice(nullptr);
    if (s_state.device) {
        s_state.context = alcCreateContext(s_state.device, nullptr);
        if (!s_state.context || !alcMakeContextCurrent(s_state.context)) {
            if (s_state.context) alcDestroyContext(s_state.context);
            alcCloseDevice(s_state.device);
            s_state.context = nullptr;
            s_state.device = nullptr;
        } else {
            s_state.deviceOpen = true;
        }
    }
    // Reading the error also clears it, so later checks only see errors raised after this call.
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_DebugConsole->Output("AL Error : %08x(%d)\n", static_cast<unsigned>(error), static_cast<int>(error));
}

void UpdateRecorders()
{
    for (int32_t slot = 0; slot < s_state.recorders.length; ++slot) {
        AudioRecorder* recorder = s_state.recorders[slot];
        if (!recorder || !recorder->recording) continue;
        ALCint available = 0;
        alcGetIntegerv(recorder->device, ALC_CAPTURE_SAMPLES, 1, &available);
        // Waits until more than a tenth of a second is pending: at 16000 Hz, 1600 samples are not
        // enough and 1601 are.
        if (!(double(available) / recorder->sampleRate > 0.1)) continue;
        // Mono 16-bit samples take two bytes each, so the buffer is sized at twice the sample
        // count.
        const int32_t index = Buffer_Create(2 * available, BUFFER_FAST, 0);
        IBuffer* buffer = Buffer_Get(index);
        if (!buffer) continue;
        alcCaptureSamples(recorder->device, buffer->m_data, available);
        // Clamped so the used size never exceeds the buffer that was actually allocated.
        buffer->SetUsedSize(2 * available < buffer->m_size ? 2 * available : buffer->m_size);
        const char* none = nullptr;
        // Each pair is a key, a number and a string; a null string makes the number the value.
        const int32_t map = DsMap_CreateFromPairs(3, "buffer_id", double(index), none, "channel_index", double(slot),
                                                  none, "data_len", double(buffer->UsedSize()), none);
        AsyncRequest_PostWithBuffer(map, index, kAsyncAudioRecording);
    }
}

void FreeRecorders()
{
    for (int32_t slot = 0; slot < s_state.recorders.length; ++slot) {
        AudioRecorder* recorder = s_state.recorders[slot];
        if (recorder && recorder->device) {
            // Capture is stopped before its device is closed, the same order Audio_StopRecording
            // uses.
            alcCaptureStop(recorder->device);
            alcCaptureCloseDevice(recorder->device);
            recorder->device = nullptr;
        }
    }
    s_state.recorders.setLength(0);
    s_state.captureNames.setLength(0);
}

}  // namespace

ALenum Audio_CheckALError(const char* label)
{
    // Returns the error it read, which is AL_NO_ERROR when there was none; the read clears it
    // either way.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return error;
    if (label)
        g_DebugConsole->Output("OpenAL error: %d (%s)\n", error, label);
    else
        g_DebugConsole->Output("OpenAL error: %d\n", error);
    return error;
}

ALCdevice* Audio_Device() { return s_state.device; }

void Audio_Init()
{
    if (!s_state.hardware) s_state.hardware = new SoundHardware();
    // With noAudio set, no device is opened, but the hardware record is still created.
    if (!g_AudioState.noAudio && !s_state.deviceOpen) OpenDevice();
    // The context stays ours for the process, also when it was put aside.
    if (s_state.deviceOpen && alcGetCurrentContext() != s_state.context) alcMakeContextCurrent(s_state.context);
    if (g_AudioState.noAudio) {
        g_AudioState.audioOptionEnabled = false;
        return;
    }
    // With the option off, the listener and sources are not created, though an opened device stays
    // open.
    if (!g_AudioState.audioOptionEnabled) return;
    Audio_CreateListener();
    // A restart within the process begins with fresh sources and voices.
    if (Audio_HasSources()) Audio_ReleaseSources();
    // One source per voice plus one more.
    Audio_CreateSources(Audio_MaxVoices() + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    // Listener faces +z with +y up.
    const float orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    Audio_CheckALError("Audio_Init");
}

int64_t Audio_TickTime() { return s_state.tickTime; }

void Audio_Tick()
{
    // Does nothing while audio is disabled, so the tick time then stays at its last value.
    if (!Audio_Enabled()) return;
    s_state.tickTime = Timing_Time();
    if (!s_state.ticked) {
        s_firstTickTime = s_state.tickTime;
        s_state.ticked = true;
    }
    ALu_SetTickTime(s_state.tickTime);
    AudioGroup_PostLoaded();
    Audio_PushListener();
    Audio_CheckALError("Audio_Tick Start");
    g_AudioOggState.player.Update();
    // Fades advance on all three sound tables before voices update, so voices see this tick's
    // gains.
    for (cARRAY_CLASS<SoundAsset>* table :
         {&g_AudioSoundState.assets, &g_AudioSoundState.bufferSounds, &g_AudioSoundState.playQueues})
        for (int32_t i = 0; i < table->length; ++i)
            if (SoundAsset* sound = (*table)[i]) sound->fade.Advance(sound->gain, s_state.tickTime);
    Audio_UpdateVoices(s_state.tickTime);
    Audio_UpdateEmitters();
    UpdateRecorders();
    Audio_UpdateQueues();
    Audio_CheckALError("Audio_Tick End");
}

void Audio_StepPoll()
{
    // Only while the Ogg player is in polling mode; otherwise it is updated once per tick by
    // Audio_Tick.
    if (Audio_Enabled() && COggAudio::Polling()) g_AudioOggState.player.Update();
}

void Audio_PostSystemStatus()
{
    // Two pairs whose values are strings, so the numbers are ignored: event_type is
    // "audio_system_status", status is "available".
    const int32_t map = DsMap_CreateFromPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
    AsyncRequest_Post(map, kAsyncSystemEvent);
}

void Audio_Shutdown()
{
    // Shutdown leaves the device and context open; Audio_CloseDevice releases them separately.
    Audio_FreeRuntimeSounds();
    FreeRecorders();
    Audio_ReleaseSources();
    Audio_FreeEmitters();
    Audio_FreeSounds();
    Audio_ResetFalloffModel();
    g_AudioVoiceState.listenerMask = 1;
    // Clearing ticked makes the next tick record a new first-tick time.
    s_state.ticked = false;
    s_state.tickTime = 0;
}

void Audio_CloseDevice()
{
    if (!s_state.deviceOpen) return;
    // The context is released as current before it is destroyed.
    if (alcGetCurrentContext() == s_state.context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(s_state.context);
    alcCloseDevice(s_state.device);
    s_state.context = nullptr;
    s_state.device = nullptr;
    s_state.deviceOpen = false;
}

// ---------------------------------------------------------------- recording

const char* AudioCaptureBackend::ListDevices() { return alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER); }

ALCdevice* AudioCaptureBackend::Open(const char* name, ALCuint frequency, ALCenum format, ALCsizei samples)
{
    return alcCaptureOpenDevice(name, frequency, format, samples);
}

void Audio_SetCaptureBackend(AudioCaptureBackend* backend)
{
    // Passing null goes back to the built-in backend.
    s_state.capture = backend ? backend : &s_state.mixerCapture;
}

int32_t Audio_EnumerateRecorders()
{
    // The old names are cleared first, so on failure or with no devices the list is empty.
    s_state.captureNames.setLength(0);
    const char* list = s_state.capture->ListDevices();
    int32_t count = 0;
    // The device list is a run of NUL-terminated names ending in an empty one; the first pass only
    // counts them so the array can be sized once.
    for (const char* name = list; name && *name; name += std::strlen(name) + 1)
        ++count;
    if (count == 0 || !s_state.captureNames.setLength(count)) return 0;
    int32_t i = 0;
    for (const char* name = list; name && *name; name += std::strlen(name) + 1)
        s_state.captureNames[i++] = String_Duplicate(name);
    return count;
}

int32_t Audio_GetRecorderInfo(int32_t index)
{
    const int32_t count = s_state.captureNames.length;
    if (index < 0 || index > count) {
        g_DebugConsole->Output("audio_get_recorder_info: device %d not available\n", index);
        return -1;
    }
    const char* name = s_state.captureNames.Get(index);
    if (!name) {
        g_DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", index);
        return -1;
    }
    const char* none = nullptr;
    return DsMap_CreateFromPairs(5, "name", 0.0, name, "index", double(index), none, "data_format",
                                 double(kDataFormatS16), none, "sample_rate", double(kRecordRate), none, "channels",
                                 0.0, none);
}

int32_t Audio_StartRecording(int32_t index)
{
    const int32_t count = s_state.captureNames.length;
    if (index < 0 || index > count) {
        g_DebugConsole->Output("audio_start_recording: device %d out of range\n", index);
        return -1;
    }
    const char* name = s_state.captureNames.Get(index);
    if (!name) {
        g_DebugConsole->Output("audio_start_recording: device %d not available\n", index);
        return -1;
    }
    // A device name that a live recorder is already capturing from is refused.
    for (int32_t slot = 0; slot < s_state.recorders.length; ++slot) {
        const AudioRecorder* recorder = s_state.recorders[slot];
        if (recorder && recorder->recording && recorder->deviceName && std::strcmp(recorder->deviceName, name) == 0) {
            g_DebugConsole->Output("audio_start_recording: device %d already recording\n", index);
            return -1;
        }
    }
    // Reuses the first empty slot; when every slot is taken, the array grows by one.
    int32_t slot = 0;
    while (slot < s_state.recorders.length && s_state.recorders[slot])
        ++slot;
    if (slot == s_state.recorders.length && !s_state.recorders.setLength(slot + 1)) return -1;
    auto* recorder = new AudioRecorder();
    s_state.recorders[slot] = recorder;
    recorder->device = s_state.capture->Open(name, kRecordRate, AL_FORMAT_MONO16, kRecordSamples);
    Audio_CheckALError("alcCaptureOpenDevice");
    // On failure the slot is cleared again so it can be reused.
    if (!recorder->device) {
        s_state.recorders[slot] = nullptr;
        delete recorder;
        g_DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name);
        return -1;
    }
    recorder->sampleRate = kRecordRate;
    recorder->format = AL_FORMAT_MONO16;
    recorder->deviceName = String_Duplicate(name);
    alcCaptureStart(recorder->device);
    Audio_CheckALError("alcCaptureStart");
    recorder->recording = 1;
    // The slot number is found by searching for the new recorder, and that number is what
    // Audio_StopRecording takes.
    for (int32_t i = 0; i < s_state.recorders.length; ++i)
        if (s_state.recorders[i] == recorder) return i;
    g_DebugConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

int32_t Audio_StopRecording(int32_t slot)
{
    // Get is used for the lookup, so the slot is checked before it is touched.
    AudioRecorder* recorder = s_state.recorders.Get(slot);
    if (!recorder || !recorder->recording) {
        g_DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", slot);
        return -1;
    }
    alcCaptureStop(recorder->device);
    alcCaptureCloseDevice(recorder->device);
    delete recorder;
    // Cleared so Audio_StartRecording can reuse the slot.
    s_state.recorders[slot] = nullptr;
    return 0;
}

// ---------------------------------------------------------------- debug views

std::vector<ALuDebugItem> Audio_DebugView(const ALuDebugLayout& layout)
{
    // One flag per voice index; a negative voice count gives an empty list.
    std::vector<bool> active(size_t(std::max<int32_t>(g_AudioVoiceState.voices.length, 0)));
    for (size_t i = 0; i < active.size(); ++i) {
        const AudioVoice* voice = g_AudioVoiceState.voices.Get(int32_t(i));
        active[i] = voice != nullptr && voice->IsActive();
    }
    return ALu_DebugView(layout, active);
}

std::vector<ALuDebugItem> AudioGroup_DebugView(const ALuDebugLayout& layout)
{
    return g_AudioOggState.player.DebugView(layout);
}

KILN_STATE_TYPE(AudioState, audioOptionEnabled, noAudio)

void Audio_WriteState(StateFields& out)
{
    // The global settings and this file's state are written together, the latter under an empty
    // name.
    out.Add("g_AudioState", g_AudioState);
    out.Add("", s_state);
}
