// Voices: one playing instance of a sound on one mixer source.
//
// The channel table holds the mixer sources (128 by default); the voice
// table grows up to one voice per channel, and a voice created at position i
// owns source i for life. A play takes an inactive or finished voice, a new
// one while the table is short, or steals the voice of lowest priority below
// the request's. Voice ids count up from 400000 and are never reused.
//
// A soft stop silences a voice at once and stops it two ticks later; a hard
// stop stops it now (an Ogg voice stays active until the Ogg player lets it
// go). Gain is sound gain x voice gain x emitter gain, each with timed fades.
// Everything here runs on the main thread.
#pragma once
#include "audio/AudioSound.h"
#include "audio/mixer/AL.h"

#include <atomic>
#include <cstdint>

struct AudioEmitter;

struct AudioVoice {
    uint8_t loop = 0;
    // The voice is in use. The Ogg player's threads clear it when a stream ends.
    std::atomic<uint8_t> active{0};
    int32_t stopCountdown = 0;  // 1..3 while a soft stop runs
    uint8_t playsThroughOgg = 0;
    uint8_t stopped = 0;  // hard-stopped, not yet released
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t syncGroup = -1;
    int32_t listenerMask = 1;
    AudioFade fade;
    AudioEmitter* emitter = nullptr;

    bool IsActive() const { return active.load(std::memory_order_acquire) != 0; }
    void SetActive(bool on) { active.store(on ? 1 : 0, std::memory_order_release); }
};

struct AudioVoiceState {
    // The global listener mask that new simple and positional voices take.
    int32_t listenerMask = 1;
    cARRAY_CLASS<AudioVoice> voices;
};
extern AudioVoiceState g_AudioVoiceState;
constexpr float kDefaultMaxDistance = 100000.0f;
constexpr float kSoftStopPriority = -1000000000.0f;

// Takes the next voice id (ids are never reused in the process).
int32_t Audio_NextVoiceId();
// A voice taken for a sound: a new id, the sound, loop and priority; gain
// and pitch 1, no fade, no sync group.
void Audio_AssignVoice(AudioVoice* voice, int32_t soundId, int32_t loop, double priority);
// A source heard where the listener is (relative, at the origin, not
// moving, the default maximum distance) at a gain and pitch.
void Audio_SetupListenerSource(ALuint source, float gain, float pitch);

// Channels (mixer sources).
int32_t Audio_ChannelCount();
int32_t Audio_MaxVoices();
// The source of a channel, 0 outside the table.
ALuint Audio_Source(int32_t channel);
bool Audio_HasSources();
// A source as a new one plays: stopped and empty, spatial, pitch and gain 1,
// not looping. (The mixer hands deleted sources back as they were left.)
void Audio_ResetSource(ALuint source);
// Makes n sources (and sets up the Ogg player for them).
void Audio_CreateSources(int32_t n);
// Stops everything and deletes the sources and voices (channel count change,
// restart, shutdown); the next Audio_Init makes the default 128 channels.
void Audio_ReleaseSources();
// Every voice stopped at once and every Ogg stream ended (the sounds they
// play are about to go); sources and voices stay.
void Audio_StopEverything();
// audio_channel_num.
void Audio_SetChannelCount(int32_t n);

// Lookup.
AudioVoice* Audio_GetVoice(int32_t voiceId);
AudioVoice* Audio_GetQueueVoice(int32_t soundId);
// The source of a voice, 0 when it has none.
ALuint Audio_VoiceSource(const AudioVoice* voice);
ALint Audio_SourceState(ALuint source);

// Allocation (see the file comment); null when no voice can be had.
AudioVoice* Audio_AllocVoice(int32_t soundId, float priority);

// The three starts: the new voice id, or -1 / 0 on failure.
int32_t Audio_PlaySoundSimple(int32_t soundId, double priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double falloffReference, double falloffMaximum,
                          double falloffFactor, int32_t loop, double priority);
int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, int32_t loop, double priority);
bool Audio_StartVoice(SoundAsset* sound, AudioVoice* voice);

// Stopping.
void Audio_StopVoice(AudioVoice* voice, bool hard);
void Audio_ResetVoice(AudioVoice* voice);
// A voice the Ogg player has let go of becomes free.
void Audio_ReleaseVoice(AudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopGroup(int32_t group);
// Hard-stops every voice bound to a sound id (freeing a runtime sound).
void Audio_StopVoicesOfSound(int32_t soundId);

// Pause and resume.
void Audio_PauseVoice(AudioVoice* voice);
void Audio_ResumeVoice(AudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();

// State.
bool Audio_VoiceIsPlaying(const AudioVoice* voice);
bool Audio_IsPlaying(int32_t id);
bool Audio_SoundIsPaused(int32_t id);

// Gain.
float Audio_CombinedGain(const AudioVoice* voice);
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SetVoiceGain(AudioVoice* voice, float gain, int32_t milliseconds);
void Audio_ApplyVoiceGain(AudioVoice* voice);
void Audio_ApplySoundGain(int32_t soundId);
float Audio_GetSoundGain(int32_t id);
void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds);

// Pitch, clamped to 0.0039 .. 256.
void Audio_SetSoundPitch(int32_t id, float pitch);
float Audio_GetSoundPitch(int32_t id);

// Listener masks of voices.
int32_t Audio_GetVoiceListenerMask(int32_t voiceId);
void Audio_SetVoiceListenerMask(int32_t voiceId, int32_t mask);

// Track position and length in seconds.
double Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
double Audio_GetSoundLength(int32_t id);

// The tick's voice pass: soft-stop countdowns, fades and gains.
void Audio_UpdateVoices(int64_t now);
