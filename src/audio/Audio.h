// The audio system as the runner sees it: the switches that turn it on or
// off, start-up, the per-frame tick, the game-end stop, shutdown, and the
// system-status event.
//
// Order of a run: the chunk walk reads the sounds (AudioSound.h) ->
// Audio_Init (PrepareGame, first) -> Audio_PrepareSounds (PrepareGame, later)
// -> Audio_PostSystemStatus (right after Run_Start) -> Audio_Tick once per
// frame -> Audio_StopAll(true) at game end -> Audio_Shutdown.
//
// Audio failures are logged on the runner console and reported by result
// codes; nothing here raises an error. With "-noaudio" no device is opened,
// no source made, and every entry point returns at once.
#pragma once
#include "audio/mixer/AL.h"

#include <cstdint>
#include <vector>

struct AudioState {
    // The game option that enables audio (bit 2 of the options), set when the
    // options chunk is read; Audio_Init clears it under "-noaudio".
    bool audioOptionEnabled = false;
    // "-noaudio" on the command line.
    bool noAudio = false;
};
extern AudioState g_AudioState;
// Audio counts as enabled when the option is on and "-noaudio" is absent.
inline bool Audio_Enabled() { return g_AudioState.audioOptionEnabled && !g_AudioState.noAudio; }

// The output device and its context, opened once for the process, then the
// listener, the sources and the distance model.
void Audio_Init();
// Once per frame, before the step, while the frame holds the buffer lock.
void Audio_Tick();
// After each stage of the step (UpdateActiveLists): while the Ogg player
// polls on the main thread, its streaming passes run here too.
void Audio_StepPoll();
// The tick clock: the time of the current tick (microseconds of Timing_Time).
int64_t Audio_TickTime();
// The Async System event "audio_system_status" / "available", once per run.
void Audio_PostSystemStatus();
// Every voice stopped (hard: at once; soft: faded out over two ticks).
void Audio_StopAll(bool hard);
// The end of a run: every voice, source, emitter, runtime sound, recorder
// and the Ogg player's threads go. The device and its context stay open.
void Audio_Shutdown();
// The end of the process (after the last run's shutdown): the context and
// the output device close, so that their mixing thread stops before the
// process takes its own state down. A later Audio_Init opens them again.
void Audio_CloseDevice();

// Reads alGetError; a code is logged as "OpenAL error: %d (%s)\n" (or
// without the label when it is null). Returns the code.
ALenum Audio_CheckALError(const char* label);

// The output device the audio system opened (null before Audio_Init or under
// "-noaudio").
ALCdevice* Audio_Device();

// ---------------------------------------------------------------- recording

// The capture side of the mixer: where the recorder builtins find device
// names and open devices. The base class asks the mixer; tests hand in their
// own; null restores the mixer's. The caller's object must outlive its use.
class AudioCaptureBackend {
public:
    virtual ~AudioCaptureBackend() = default;
    // Names, each ended by a zero byte, then an empty name.
    virtual const char* ListDevices();
    virtual ALCdevice* Open(const char* name, ALCuint frequency, ALCenum format, ALCsizei samples);
};
void Audio_SetCaptureBackend(AudioCaptureBackend* backend);

// audio_get_recorder_count: refreshes the device list; its length.
int32_t Audio_EnumerateRecorders();
// audio_get_recorder_info: a new map {"name", "index", "data_format",
// "sample_rate", "channels"}, or -1.
int32_t Audio_GetRecorderInfo(int32_t index);
// The recorder slot, or -1.
int32_t Audio_StartRecording(int32_t index);
// 0, or -1 when the slot is not recording.
int32_t Audio_StopRecording(int32_t slot);

// ---------------------------------------------------------------- debug views

struct ALuDebugItem;
struct ALuDebugLayout;
// The mixer's sources with their buffer queues, laid out for the debug
// overlay (the voice table tells which voices are live).
std::vector<ALuDebugItem> Audio_DebugView(const ALuDebugLayout& layout);
// The sync group chosen by audio_sync_group_debug.
std::vector<ALuDebugItem> AudioGroup_DebugView(const ALuDebugLayout& layout);
