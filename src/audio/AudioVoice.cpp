/*
 * Runs the pool of voices. Each AudioVoice is bound for life to the mixer source whose index
 * equals its slot in the voice table, and this code provides the play, stop, pause, gain, pitch,
 * position and listener-mask calls on them. A start goes through BeginPlay, Audio_AllocVoice
 * (reuse, grow or steal), Audio_AssignVoice, source setup and Audio_StartVoice. That last step
 * plays a mixer buffer or play queue directly, or hands a streamed or compressed sound to the Ogg
 * player. A soft stop mutes a voice and Audio_UpdateVoices ends it two ticks later; a hard stop
 * ends it at once, or for an Ogg voice asks the player. Most entry points take either a voice id,
 * which acts on that voice, or a sound id, which acts on every voice of the sound.
 */
#include "audio/AudioVoice.h"

#include "audio/Audio.h"
#include "audio/AudioEmitter.h"
#include "audio/AudioGroup.h"
#include "audio/AudioOgg.h"
#include "audio/AudioQueue.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "data/FileSandbox.h"

#include <cmath>
#include <vector>

// Shared with other audio files: the voice records and the listener mask that new voices take.
AudioVoiceState g_AudioVoiceState;

namespace {

struct AudioVoiceFileState {
    // These defaults are restored by Audio_ReleaseSources. Audio_CreateSources sets channelCount
    // and maxVoices to the same n, with one source per channel.
    int32_t channelCount = 128;
    std::vector<ALuint> sources;
    // Caps the voice table. Because slot i uses source i, once sources exist the cap keeps every
    // slot inside the sources vector.
    int32_t maxVoices = 127;
    // Voice ids are never reused within the process.
    int32_t nextVoiceId = kVoiceBase;
};
AudioVoiceFileState s_state;
KILN_STATE_TYPE(AudioVoiceFileState, channelCount, sources, maxVoices, nextVoiceId)

constexpr float kMinPitch = 0.0039f;
// The pitch range that Audio_SetSoundPitch enforces.
constexpr float kMaxPitch = 256.0f;

// Logs a pending mixer error with a message that takes its code.
void CheckError(const char* format)
{
    // Reading the error also clears it, so each check covers only the mixer calls since the
    // previous read; the format receives the error code.
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output(format, error);
}

bool GroupLoaded(const SoundAsset* sound, int32_t soundId)
{
    if (AudioGroup_IsLoaded(sound->group)) return true;
    g_DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
    return false;
}

// The checks every start shares: the sound, its group, a voice. Gives the
// voice, or null with *result set to the start's failure code.
AudioVoice* BeginPlay(int32_t soundId, double priority, int32_t groupNotLoaded, SoundAsset** sound, int32_t* result)
{
    *result = -1;
    // Results: -1 when audio is off or no voice can be had, 0 for an unknown sound, and
    // groupNotLoaded for an unloaded group. Simple plays pass -1 for that code; positioned and
    // emitter plays pass 0.
    if (!Audio_Enabled()) return nullptr;
    *sound = Audio_GetSound(soundId);
    if (!*sound) {
        g_DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        *result = 0;
        return nullptr;
    }
    if (!GroupLoaded(*sound, soundId)) {
        *result = groupNotLoaded;
        return nullptr;
    }
    // The voice may be a reused record or one stolen from a lower-priority voice.
    AudioVoice* voice = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (!voice) *result = -1;
    return voice;
}

// A voice in its soft-stop countdown is not live, so voice-id lookups stop finding it as soon as
// it is told to stop.
bool IsLive(const AudioVoice* voice) { return voice->IsActive() && voice->stopCountdown == 0; }

// !(value >= low) also catches NaN, which becomes low; 300 becomes 256.
float Clamp(float value, float low, float high)
{
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

// Every voice of a sound id, in table order.
template <typename Visit>
void ForVoicesOf(int32_t soundId, Visit&& visit)
{
    // Visits inactive records too, since they keep their last sound id; callers check activity
    // themselves where it matters.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (voice && voice->soundId == soundId) visit(voice);
    }
}

// A voice id acts on its voice, a sound id on every voice of the sound.
template <typename Visit>
void ForVoiceOrSound(int32_t id, Visit&& visit)
{
    // A voice id whose voice is not live does nothing; any other id goes to ForVoicesOf.
    if (Audio_IsVoiceId(id)) {
        if (AudioVoice* voice = Audio_GetVoice(id)) visit(voice);
        return;
    }
    ForVoicesOf(id, visit);
}

}  // namespace

// ---------------------------------------------------------------- channels

int32_t Audio_NextVoiceId() { return s_state.nextVoiceId++; }

// Gives the record a fresh voice id, so ids handed out for its earlier uses no longer find it.
// loop becomes 0 or 1, and any running fade is dropped.
void Audio_AssignVoice(AudioVoice* voice, int32_t soundId, int32_t loop, double priority)
{
    voice->voiceId = Audio_NextVoiceId();
    voice->soundId = soundId;
    voice->loop = loop > 0 ? 1 : 0;
    voice->priority = static_cast<float>(priority);
    voice->gain = 1.0f;
    voice->fade = AudioFade();
    // A reused record must not carry the pitch or group of its last sound.
    voice->pitch = 1.0f;
    voice->syncGroup = -1;
}

// A relative source at the origin sits on the listener, so the sound plays without positioning.
void Audio_SetupListenerSource(ALuint source, float gain, float pitch)
{
    alSourcef(source, AL_MAX_DISTANCE, kDefaultMaxDistance);
    alSourcef(source, AL_GAIN, gain);
    alSourcef(source, AL_PITCH, pitch);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
}

int32_t Audio_ChannelCount() { return s_state.channelCount; }
int32_t Audio_MaxVoices() { return s_state.maxVoices; }

// A channel outside the vector gives 0, which callers treat as no source.
ALuint Audio_Source(int32_t channel)
{
    return channel >= 0 && channel < static_cast<int32_t>(s_state.sources.size()) ? s_state.sources[size_t(channel)]
                                                                                  : 0;
}

bool Audio_HasSources() { return !s_state.sources.empty(); }

void Audio_ResetSource(ALuint source)
{
    if (source == 0) return;
    // Stopping first marks every queued buffer processed, so the loop unqueues them all. Then the
    // buffer is cleared and the source's settings go back to defaults.
    alSourceStop(source);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
    }
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, 0);
    alSourcei(source, AL_SOURCE_NONSPATIAL, 0);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
}

void Audio_CreateSources(int32_t n)
{
    // At least one source is made. A generation error is logged, but the sources are still reset
    // and the player is still set up for n channels.
    if (n < 1) n = 1;
    s_state.channelCount = n;
    s_state.sources.assign(size_t(n), 0);
    alGenSources(n, s_state.sources.data());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("Error creating audio sources %d\n", error);
    // The mixer hands deleted sources back as they were left.
    for (ALuint source : s_state.sources)
        Audio_ResetSource(source);
    g_AudioOggState.player.Init(4, n);
    s_state.maxVoices = n;
    Audio_CheckALError("Audio_CreateSources");
}

void Audio_ReleaseSources()
{
    // Order matters: voices stop and the Ogg player shuts down while the sources still exist.
    // Buffers are then detached so they can be deleted later, and only after that are the sources
    // deleted.
    Audio_StopAll(true);
    g_AudioOggState.player.Shutdown();
    for (ALuint source : s_state.sources)
        alSourcei(source, AL_BUFFER, 0);
    if (!s_state.sources.empty()) alDeleteSources(static_cast<ALsizei>(s_state.sources.size()), s_state.sources.data());
    s_state.sources.clear();
    // Nothing may keep pointing at the records about to go.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (voice && voice->emitter) voice->emitter->Detach(voice);
    }
    for (int32_t i = 0; i < g_AudioSoundState.playQueues.length; ++i)
        if (SoundAsset* queue = g_AudioSoundState.playQueues[i]) queue->queueVoice = nullptr;
    // Emptying the table drops every voice, so later plays grow new records against the new
    // sources.
    g_AudioVoiceState.voices.setLength(0);
    s_state.channelCount = 128;
    s_state.maxVoices = 127;
    // Clears any error the teardown left pending.
    alGetError();
}

void Audio_StopEverything()
{
    // Without sources nothing can be playing, so there is nothing to do.
    if (!Audio_HasSources()) return;
    Audio_StopAll(true);
    // New thread records: the streams stop, and threads start again on the next play.
    g_AudioOggState.player.Init(g_AudioOggState.player.ThreadCount(), s_state.channelCount);
    // The hard stop only asked the player to stop Ogg voices and left them active. With the player
    // records replaced, those voices are released here without touching their sources.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (voice->IsActive() && voice->playsThroughOgg) Audio_ReleaseVoice(voice);
    }
}

void Audio_SetChannelCount(int32_t n)
{
    if (!Audio_Enabled()) return;
    // The count is at least 2, then raised by its remainder modulo 4: 2 becomes 4, 6 becomes 8,
    // and 5 becomes 6.
    const int32_t atLeastTwo = n < 2 ? 2 : n;
    const int32_t count = atLeastTwo + atLeastTwo % 4;
    // An unchanged count with sources present is kept. Any change releases and recreates every
    // source, which hard-stops all voices and empties the voice table.
    if (count == s_state.channelCount && Audio_HasSources()) return;
    g_DebugConsole->Output("Audio setting channel count to %d\n", count);
    Audio_ReleaseSources();
    Audio_CreateSources(count);
}

// ---------------------------------------------------------------- lookup

AudioVoice* Audio_GetVoice(int32_t voiceId)
{
    // A linear scan in which only live voices match, as IsLive defines them.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (voice && IsLive(voice) && voice->voiceId == voiceId) return voice;
    }
    return nullptr;
}

AudioVoice* Audio_GetQueueVoice(int32_t soundId)
{
    // Unlike Audio_GetVoice, this also finds inactive records as long as they are not
    // soft-stopping, so a play queue finds its voice between plays.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (voice && voice->stopCountdown == 0 && voice->soundId == soundId) return voice;
    }
    return nullptr;
}

ALuint Audio_VoiceSource(const AudioVoice* voice) { return voice ? Audio_Source(voice->sourceIndex) : 0; }

ALint Audio_SourceState(ALuint source)
{
    // 0 stands for no source, and it never equals AL_PLAYING, AL_PAUSED, AL_STOPPED or AL_INITIAL.
    if (source == 0) return 0;
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

namespace {

ALint QueuedBuffers(ALuint source)
{
    if (source == 0) return 0;
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    return queued;
}

}  // namespace

AudioVoice* Audio_AllocVoice(int32_t soundId, float priority)
{
    if (g_AudioState.noAudio) return nullptr;
    const SoundAsset* sound = Audio_GetSound(soundId);
    const bool oggRequest = sound && sound->IsOgg();
    // A play queue keeps one voice, so playing the queue again reuses it.
    if (Audio_IsPlayQueueId(soundId))
        if (AudioVoice* voice = Audio_GetQueueVoice(soundId)) return voice;

    // Takes the first free record in table order. Play-queue voices with buffers still queued are
    // kept, inactive records are taken, and Ogg voices are left to the player. A non-Ogg voice
    // whose source has stopped or never started is reset and reused.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (Audio_IsPlayQueueId(voice->soundId) && QueuedBuffers(Audio_VoiceSource(voice)) > 0) continue;
        if (!voice->IsActive()) return voice;
        if (voice->playsThroughOgg) continue;
        const ALint state = Audio_SourceState(Audio_VoiceSource(voice));
        if (state == AL_STOPPED || state == AL_INITIAL) {
            Audio_ResetVoice(voice);
            return voice;
        }
    }

    // Grows the table; the new record uses the source with the same index as its slot.
    if (g_AudioVoiceState.voices.length < s_state.maxVoices) {
        const int32_t index = g_AudioVoiceState.voices.length;
        if (!g_AudioVoiceState.voices.setLength(index + 1)) return nullptr;
        auto* voice = new AudioVoice();
        voice->sourceIndex = index;
        voice->listenerMask = g_AudioVoiceState.listenerMask;
        g_AudioVoiceState.voices[index] = voice;
        return voice;
    }

    // When the table is full, the voice with the lowest priority strictly below the request is
    // stolen, and never an Ogg voice for a non-Ogg request. With priorities 5, 2 and 3 and a
    // request of 4, the voice at 2 is hard-stopped and returned; with none below 4 the result is
    // null.
    AudioVoice* victim = nullptr;
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (voice->playsThroughOgg && !oggRequest) continue;
        if (voice->priority < priority && (!victim || voice->priority < victim->priority)) victim = voice;
    }
    if (victim) Audio_StopVoice(victim, true);
    return victim;
}

// ---------------------------------------------------------------- starting

int32_t Audio_PlaySoundSimple(int32_t soundId, double priority, int32_t loop)
{
    SoundAsset* sound = nullptr;
    int32_t result = -1;
    AudioVoice* voice = BeginPlay(soundId, priority, -1, &sound, &result);
    if (!voice) return result;
    const ALuint source = Audio_VoiceSource(voice);
    // A play queue that is already playing refuses a second start.
    if (Audio_IsPlayQueueId(soundId) && Audio_SourceState(source) == AL_PLAYING) return -1;
    Audio_AssignVoice(voice, soundId, loop, priority);
    // Set again from the global because a reused record keeps the mask of its last use.
    voice->listenerMask = g_AudioVoiceState.listenerMask;

    // Errors left by earlier calls are logged here, so the check after the start covers only this
    // play.
    CheckError("Error before playing sample %d\n");
    Audio_SetupListenerSource(source, sound->gain, sound->pitch);
    Audio_StartVoice(sound, voice);
    CheckError("Error playing simple sound %d\n");
    return voice->voiceId;
}

int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double falloffReference, double falloffMaximum,
                          double falloffFactor, int32_t loop, double priority)
{
    SoundAsset* sound = nullptr;
    int32_t result = -1;
    AudioVoice* voice = BeginPlay(soundId, priority, 0, &sound, &result);
    if (!voice) return result;
    Audio_AssignVoice(voice, soundId, loop, priority);
    voice->listenerMask = g_AudioVoiceState.listenerMask;
    const ALuint source = Audio_VoiceSource(voice);

    CheckError("Error prior to playing sample %d\n");
    // Absolute positioning with per-call falloff under the current falloff model, unlike the
    // listener-relative setup of Audio_PlaySoundSimple.
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    CheckError("Error setting audio sample buffer %d\n");
    alSourcef(source, AL_MAX_DISTANCE, static_cast<float>(falloffMaximum));
    alSourcei(source, AL_DISTANCE_MODEL, Audio_CurrentFalloffModel());
    alSourcef(source, AL_REFERENCE_DISTANCE, static_cast<float>(falloffReference));
    alSourcef(source, AL_ROLLOFF_FACTOR, static_cast<float>(falloffFactor));
    CheckError("Error playing sample %d\n");
    alSource3f(source, AL_POSITION, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    CheckError("Error updating audio sample position %d\n");
    Audio_StartVoice(sound, voice);
    return voice->voiceId;
}

int32_t Audio_PlaySound(int32_t emitterIndex, int32_t soundId, int32_t loop, double priority)
{
    if (!Audio_Enabled()) return -1;
    CheckError("Error prior to playing sample 2 %d\n");
    // The index is range-checked before the lookup; an index in range with no active emitter is
    // logged.
    if (emitterIndex < 0 || emitterIndex >= Audio_EmitterTableSize()) return -1;
    AudioEmitter* emitter = Audio_GetEmitter(emitterIndex);
    if (!emitter) {
        g_DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
        return -1;
    }
    SoundAsset* sound = nullptr;
    int32_t result = -1;
    AudioVoice* voice = BeginPlay(soundId, priority, 0, &sound, &result);
    if (!voice) return result;
    Audio_AssignVoice(voice, soundId, loop, priority);
    // The voice is attached before the source is set up, and Audio_StartVoice detaches it again if
    // the start fails.
    emitter->Attach(voice);
    CheckError("Error prior to playing sample %d\n");
    const ALuint source = Audio_VoiceSource(voice);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    // Gain and pitch are the sound's multiplied by the emitter's; falloff, position and velocity
    // come from the emitter.
    alSourcef(source, AL_GAIN, sound->gain * emitter->gain);
    alSourcef(source, AL_PITCH, emitter->pitch * sound->pitch);
    alSourcef(source, AL_MAX_DISTANCE, emitter->falloffMaximum);
    alSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffReference);
    alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_CurrentFalloffModel());
    alSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
    alSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
    Audio_StartVoice(sound, voice);
    CheckError("Error playing sample %d\n");
    return voice->voiceId;
}

namespace {

// A streamed sound's file, looked up in the bundle the first time it is needed.
void ResolveStreamPath(SoundAsset* sound)
{
    // Only streamed sounds with a file name and no cached path are resolved. A path of 1024
    // characters or more, an empty path or a missing bundle file leaves resolvedPath null, and the
    // next play tries again.
    if (!sound->streamed || sound->resolvedPath || !sound->fileName) return;
    std::string path;
    LoadSave_GetBundlePath(path, sound->fileName);
    if (path.size() >= 1024) return;
    if (!path.empty() && LoadSave_BundleFileExists(sound->fileName))
        sound->resolvedPath = String_Duplicate(path.c_str());
}

}  // namespace

bool Audio_StartVoice(SoundAsset* sound, AudioVoice* voice)
{
    if (g_AudioState.noAudio || !sound || !voice) return false;
    const ALuint source = Audio_VoiceSource(voice);
    bool started = false;
    // Play queues play whatever buffers are queued on their source. The listener mask is set
    // before each alSourcePlay.
    if (sound->isPlayQueue) {
        alSetPlayMask(static_cast<ALuint>(voice->listenerMask));
        alSourcePlay(source);
        started = true;
    } else if (sound->IsOgg()) {
        ResolveStreamPath(sound);
        // The Ogg player takes over the voice; -1 means it did not start.
        started = g_AudioOggState.player.PlaySound(sound, voice, -1) != -1;
    } else if (sound->HasMixerBuffer()) {
        const auto buffer = static_cast<ALuint>(sound->mixerBuffer);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alBufferName(buffer, sound->fileName);
        CheckError("Error setting audio sample buffer %d\n");
        alSourcei(source, AL_LOOPING, voice->loop);
        // startOffset is set by Audio_SetTrackPos on the sound id and applies to every start of
        // the sound.
        alSourcef(source, AL_SEC_OFFSET, sound->startOffset);
        Audio_CheckALError("Failed to set track position");
        alSetPlayMask(static_cast<ALuint>(voice->listenerMask));
        alSourcePlay(source);
        started = true;
    }
    // A failed start only detaches the emitter. playsThroughOgg records which path will have to
    // stop the voice later.
    if (started) {
        voice->stopped = 0;
        voice->playsThroughOgg = sound->IsOgg() ? 1 : 0;
        voice->SetActive(true);
    } else if (voice->emitter) {
        voice->emitter->Detach(voice);
    }
    return started;
}

// ---------------------------------------------------------------- stopping

void Audio_StopVoice(AudioVoice* voice, bool hard)
{
    if (g_AudioState.noAudio || !voice) return;
    // Inactive voices are ignored, except those of play queues.
    if (!voice->IsActive() && !Audio_IsPlayQueueId(voice->soundId)) return;
    const ALuint source = Audio_VoiceSource(voice);
    // A soft stop mutes the voice now, and Audio_UpdateVoices hard-stops it two ticks later. A
    // voice already counting down is left alone, and its priority becomes kSoftStopPriority for
    // later victim searches.
    if (!hard) {
        if (voice->stopCountdown != 0) return;
        voice->stopCountdown = 1;
        voice->gain = 0.0f;
        voice->priority = kSoftStopPriority;
        if (source) alSourcef(source, AL_GAIN, 0.0f);
        return;
    }
    // A hard stop hands Ogg voices, marked by flag or by their sound, only to the player. The
    // stopped flag then keeps Audio_StopSound from stopping them again.
    voice->stopped = 1;
    const SoundAsset* sound = Audio_GetSound(voice->soundId);
    if (voice->playsThroughOgg || (sound && sound->IsOgg())) {
        // The voice stays active until the Ogg player lets it go.
        g_AudioOggState.player.StopSound(voice->sourceIndex);
        return;
    }
    if (source) alSourceStop(source);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("Error stopping sound %d error code %d\n", voice->soundId, error);
    // Non-Ogg voices become free at once.
    Audio_ResetVoice(voice);
}

// Frees the record for reuse: it is made inactive, its countdown and stopped flag are cleared, and
// its emitter is detached. Its play-queue buffers are reported, and the buffer is detached from
// its source.
void Audio_ResetVoice(AudioVoice* voice)
{
    if (!voice) return;
    voice->SetActive(false);
    voice->stopCountdown = 0;
    voice->stopped = 0;
    if (voice->emitter) voice->emitter->Detach(voice);
    Audio_ReportQueueBuffers(voice, voice->soundId, true);
    if (const ALuint source = Audio_VoiceSource(voice)) alSourcei(source, AL_BUFFER, 0);
}

// Like Audio_ResetVoice, but leaves the source and its buffers alone, for Ogg voices whose player
// records were replaced.
void Audio_ReleaseVoice(AudioVoice* voice)
{
    voice->SetActive(false);
    voice->stopCountdown = 0;
    voice->stopped = 0;
    if (voice->emitter) voice->emitter->Detach(voice);
}

void Audio_StopSound(int32_t id)
{
    if (!Audio_Enabled()) return;
    // A voice id soft-stops that live voice; a sound id soft-stops each of its voices that is not
    // already hard-stopped.
    if (Audio_IsVoiceId(id)) {
        Audio_StopVoice(Audio_GetVoice(id), false);
        return;
    }
    ForVoicesOf(id, [](AudioVoice* voice) {
        if (voice->stopped == 0) Audio_StopVoice(voice, false);
    });
}

void Audio_StopAll(bool hard)
{
    // Visits every record, active or not; Audio_StopVoice skips those with nothing to stop.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i)
        Audio_StopVoice(g_AudioVoiceState.voices[i], hard);
}

void Audio_StopGroup(int32_t group)
{
    if (!Audio_Enabled()) return;
    // Soft-stops each active voice whose sound is in the group.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (!voice->IsActive()) continue;
        const SoundAsset* sound = Audio_GetSound(voice->soundId);
        if (sound && sound->group == group) Audio_StopVoice(voice, false);
    }
}

void Audio_StopVoicesOfSound(int32_t soundId)
{
    // A hard stop, so every voice of the sound ends now rather than after the countdown.
    ForVoicesOf(soundId, [](AudioVoice* voice) { Audio_StopVoice(voice, true); });
}

// ---------------------------------------------------------------- pause and resume

void Audio_PauseVoice(AudioVoice* voice)
{
    if (!voice || !voice->IsActive()) return;
    const SoundAsset* sound = Audio_GetSound(voice->soundId);
    if (!sound) return;
    // Ogg voices pause through the player by source index. Others pause only when their source is
    // playing, so a stopped source is never moved to paused.
    if (sound->IsOgg()) {
        g_AudioOggState.player.PauseSound(voice->sourceIndex);
        return;
    }
    const ALuint source = Audio_VoiceSource(voice);
    if (Audio_SourceState(source) != AL_PLAYING) return;
    alSourcePause(source);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("Error pausing sound %d error code %d\n", voice->soundId, error);
}

void Audio_ResumeVoice(AudioVoice* voice)
{
    if (!voice || !voice->IsActive()) return;
    const SoundAsset* sound = Audio_GetSound(voice->soundId);
    if (!sound) return;
    if (sound->IsOgg()) {
        g_AudioOggState.player.ResumeSound(voice->sourceIndex, voice);
        return;
    }
    const ALuint source = Audio_VoiceSource(voice);
    // Only a paused source is restarted, with the listener mask set first as in Audio_StartVoice.
    if (Audio_SourceState(source) != AL_PAUSED) return;
    alSetPlayMask(static_cast<ALuint>(voice->listenerMask));
    alSourcePlay(source);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("Error resuming sound %d error code %d\n", voice->soundId, error);
}

void Audio_PauseSound(int32_t id)
{
    if (!Audio_Enabled()) return;
    ForVoiceOrSound(id, [](AudioVoice* voice) { Audio_PauseVoice(voice); });
}

void Audio_ResumeSound(int32_t id)
{
    if (!Audio_Enabled()) return;
    ForVoiceOrSound(id, [](AudioVoice* voice) { Audio_ResumeVoice(voice); });
}

void Audio_PauseAll()
{
    if (!Audio_Enabled()) return;
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i)
        if (g_AudioVoiceState.voices[i]->IsActive()) Audio_PauseVoice(g_AudioVoiceState.voices[i]);
}

void Audio_ResumeAll()
{
    if (!Audio_Enabled()) return;
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i)
        if (g_AudioVoiceState.voices[i]->IsActive()) Audio_ResumeVoice(g_AudioVoiceState.voices[i]);
}

// ---------------------------------------------------------------- state

bool Audio_VoiceIsPlaying(const AudioVoice* voice)
{
    if (!voice || !voice->IsActive()) return false;
    const SoundAsset* sound = Audio_GetSound(voice->soundId);
    if (!sound) return false;
    // An active Ogg voice counts as playing whatever its source state, paused included.
    if (sound->IsOgg()) return true;
    const ALint state = Audio_SourceState(Audio_VoiceSource(voice));
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_IsPlaying(int32_t id)
{
    if (!Audio_Enabled()) return false;
    if (Audio_IsVoiceId(id)) return Audio_VoiceIsPlaying(Audio_GetVoice(id));
    // For a sound id, soft-stopping voices do not count.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        const AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (voice->soundId == id && voice->stopCountdown == 0 && Audio_VoiceIsPlaying(voice)) return true;
    }
    return false;
}

bool Audio_SoundIsPaused(int32_t id)
{
    bool paused = false;
    ForVoiceOrSound(id, [&paused](AudioVoice* voice) {
        // Only the source state is read, so this reflects a pause of a mixer-buffer voice; a voice
        // id that is not live gives false.
        if (voice->IsActive() && Audio_SourceState(Audio_VoiceSource(voice)) == AL_PAUSED) paused = true;
    });
    return paused;
}

// ---------------------------------------------------------------- gain

float Audio_CombinedGain(const AudioVoice* voice)
{
    const SoundAsset* sound = Audio_GetSound(voice->soundId);
    // Sound gain times voice gain times emitter gain: 0.5, 0.8 and an emitter at 1.0 give 0.4. A
    // sound that no longer resolves counts as 1.
    float gain = (sound ? sound->gain : 1.0f) * voice->gain;
    if (voice->emitter) gain *= voice->emitter->gain;
    return gain;
}

void Audio_ApplyVoiceGain(AudioVoice* voice)
{
    // Soft-stopping voices are skipped so their mute is not undone.
    if (!voice || !voice->IsActive() || voice->stopCountdown != 0) return;
    if (const ALuint source = Audio_VoiceSource(voice)) alSourcef(source, AL_GAIN, Audio_CombinedGain(voice));
}

void Audio_ApplySoundGain(int32_t soundId)
{
    ForVoicesOf(soundId, [](AudioVoice* voice) { Audio_ApplyVoiceGain(voice); });
}

void Audio_SetVoiceGain(AudioVoice* voice, float gain, int32_t milliseconds)
{
    if (g_AudioState.noAudio || !voice) return;
    // Negative and NaN gains become 0.
    if (!(gain >= 0.0f)) gain = 0.0f;
    // With a duration, the fade starts from the voice's current gain and Audio_UpdateVoices
    // advances it each tick; 500 ms is 500000 microseconds. Without a duration, any fade is
    // cancelled and the gain is applied now, unless nothing would change.
    if (milliseconds != 0) {
        const int64_t now = Timing_Time();
        voice->fade.Begin(voice->gain, gain, now, int64_t(milliseconds) * 1000);
        return;
    }
    if (gain == voice->gain && !voice->fade.Running()) return;
    voice->gain = gain;
    voice->fade.end = 0;
    Audio_ApplyVoiceGain(voice);
}

void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds)
{
    if (!Audio_Enabled()) return;
    if (!(gain >= 0.0f)) gain = 0.0f;
    // A voice id sets that voice. A sound id sets the sound's own gain and pushes it to its
    // voices, or starts a fade on the sound.
    if (Audio_IsVoiceId(id)) {
        Audio_SetVoiceGain(Audio_GetVoice(id), gain, milliseconds);
        return;
    }
    SoundAsset* sound = Audio_GetSound(id);
    if (!sound) return;
    if (milliseconds == 0) {
        if (gain != sound->gain || sound->fade.Running()) {
            sound->gain = gain;
            sound->fade.end = 0;
            Audio_ApplySoundGain(id);
        }
        return;
    }
    sound->fade.Begin(sound->gain, gain, Timing_Time(), int64_t(milliseconds) * 1000);
}

float Audio_GetSoundGain(int32_t id)
{
    if (!Audio_Enabled()) return 0.0f;
    if (Audio_IsVoiceId(id)) {
        const AudioVoice* voice = Audio_GetVoice(id);
        return voice ? voice->gain : 0.0f;
    }
    const SoundAsset* sound = Audio_GetSound(id);
    return sound ? sound->gain : 0.0f;
}

void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds)
{
    if (!Audio_Enabled()) return;
    // Only asset-table sounds of the group are changed, each through its asset id.
    for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i) {
        const SoundAsset* sound = g_AudioSoundState.assets[i];
        if (sound && sound->group == group) Audio_SetSoundGain(i, gain, milliseconds);
    }
}

// ---------------------------------------------------------------- pitch

void Audio_SetSoundPitch(int32_t id, float pitch)
{
    if (!Audio_Enabled()) return;
    pitch = Clamp(pitch, kMinPitch, kMaxPitch);
    // A voice id writes the pitch to the source as given, while a sound id multiplies it by each
    // live voice's emitter pitch.
    if (Audio_IsVoiceId(id)) {
        AudioVoice* voice = Audio_GetVoice(id);
        if (!voice) return;
        voice->pitch = pitch;
        if (const ALuint source = Audio_VoiceSource(voice)) alSourcef(source, AL_PITCH, pitch);
        return;
    }
    SoundAsset* sound = Audio_GetSound(id);
    if (!sound) return;
    sound->pitch = pitch;
    ForVoicesOf(id, [pitch](AudioVoice* voice) {
        if (!voice->IsActive() || voice->stopCountdown != 0) return;
        const float emitterPitch = voice->emitter ? voice->emitter->pitch : 1.0f;
        if (const ALuint source = Audio_VoiceSource(voice)) alSourcef(source, AL_PITCH, pitch * emitterPitch);
    });
}

float Audio_GetSoundPitch(int32_t id)
{
    // 1 is returned when audio is off or nothing matches.
    if (!Audio_Enabled()) return 1.0f;
    if (Audio_IsVoiceId(id)) {
        const AudioVoice* voice = Audio_GetVoice(id);
        return voice ? voice->pitch : 1.0f;
    }
    const SoundAsset* sound = Audio_GetSound(id);
    return sound ? sound->pitch : 1.0f;
}

// ---------------------------------------------------------------- listener masks

int32_t Audio_GetVoiceListenerMask(int32_t voiceId)
{
    // Anything that is not a live voice gets mask 1.
    if (!Audio_Enabled() || !Audio_IsVoiceId(voiceId)) return 1;
    const AudioVoice* voice = Audio_GetVoice(voiceId);
    return voice ? voice->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int32_t voiceId, int32_t mask)
{
    if (!Audio_Enabled() || !Audio_IsVoiceId(voiceId)) return;
    AudioVoice* voice = Audio_GetVoice(voiceId);
    if (!voice) return;
    voice->listenerMask = mask;
    // alSourceMask applies the mask to the running source; Audio_StartVoice and Audio_ResumeVoice
    // set it again with alSetPlayMask on each play.
    if (const ALuint source = Audio_VoiceSource(voice)) alSourceMask(source, static_cast<ALuint>(mask));
}

// ---------------------------------------------------------------- track position and length

double Audio_GetTrackPos(int32_t id)
{
    AudioVoice* voice = nullptr;
    // Voice and play-queue ids read a playing position. Other non-negative ids give the sound's
    // next start offset.
    if (Audio_IsVoiceId(id)) {
        voice = Audio_GetVoice(id);
    } else if (Audio_IsPlayQueueId(id)) {
        voice = Audio_GetQueueVoice(id);
    } else if (id >= 0) {
        const SoundAsset* sound = Audio_GetSound(id);
        return sound ? sound->startOffset : 0.0;
    } else {
        return 0.0;
    }
    if (!voice) return 0.0;
    SoundAsset* sound = Audio_GetSound(voice->soundId);
    if (!sound) return 0.0;
    const ALuint source = Audio_VoiceSource(voice);
    // Mixer-buffer sounds report the source's own offset in seconds.
    if (!sound->IsOgg()) {
        float seconds = 0.0f;
        if (source) alGetSourcef(source, AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (voice->stopped) return 0.0;
    // The sample rate is read on first need; without it the position is 0.
    if (sound->sampleRate == 0) g_AudioOggState.player.ReadSoundInfo(sound);
    ALint sampleOffset = 0;
    if (source) alGetSourcei(source, AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckALError("Audio_GetTrackPos");
    SOggChannel* channel = g_AudioOggState.player.GetChannel(voice->sourceIndex, voice->syncGroup);
    if (!channel || sound->sampleRate == 0) return 0.0;
    ALint processed = 0;
    if (channel->source) alGetSourcei(channel->source, AL_BUFFERS_PROCESSED, &processed);
    // The position is frames per Ogg buffer times buffers finished, plus the sample offset within
    // the current buffer, divided by the rate and added to the channel's start time. Frames per
    // buffer is kOggHalfBytes over channels × 2 bytes, so stereo divides it by 4.
    const int64_t played = int64_t(channel->buffersDone.load()) + processed;
    const int32_t channels = sound->channels > 0 ? sound->channels : 1;
    double position = (double(kOggHalfBytes / (channels * 2)) * double(played) + sampleOffset) / sound->sampleRate +
        channel->startTime.load();
    // Past a known length, a looping voice wraps and others clamp: with length 10, 12.5 gives 2.5
    // when looping and 10 when not.
    if (sound->length > 0.0f && position > sound->length)
        position = voice->loop ? std::fmod(position, double(sound->length)) : double(sound->length);
    return position;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    // Negative and NaN values become 0.
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (Audio_IsVoiceId(id)) {
        AudioVoice* voice = Audio_GetVoice(id);
        if (!voice) return;
        const SoundAsset* sound = Audio_GetSound(voice->soundId);
        if (sound && sound->IsOgg()) {
            g_AudioOggState.player.SetTrackPos(voice->sourceIndex, seconds);
        } else if (Audio_VoiceIsPlaying(voice)) {
            alSourcef(Audio_VoiceSource(voice), AL_SEC_OFFSET, seconds);
            Audio_CheckALError("Set track position failed");
        }
        return;
    }
    if (Audio_IsPlayQueueId(id)) {
        g_DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id < 0) return;
    SoundAsset* sound = Audio_GetSound(id);
    // A sound id only moves the next start, and only to a point before the length; a length of -1
    // rejects every value.
    if (sound && seconds < Audio_GetSoundLength(id)) sound->startOffset = seconds;
}

double Audio_GetSoundLength(int32_t id)
{
    if (!Audio_Enabled()) return -1.0;
    if (Audio_IsVoiceId(id)) {
        const AudioVoice* voice = Audio_GetVoice(id);
        if (!voice) return -1.0;
        id = voice->soundId;
    }
    SoundAsset* sound = Audio_GetSound(id);
    if (!sound) return -1.0;
    // A positive cached length is returned as is; Ogg sounds get theirs from ReadSoundInfo.
    if (sound->length > 0.0f) return sound->length;
    if (sound->IsOgg()) {
        g_AudioOggState.player.ReadSoundInfo(sound);
        return sound->length;
    }
    // Without a mixer buffer the stored length is returned, which stays -1 while unknown.
    if (!sound->HasMixerBuffer()) return sound->length;
    const auto buffer = static_cast<ALuint>(sound->mixerBuffer);
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    // Clears older errors so the check below covers only these four queries.
    alGetError();
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0;
    // The length is bytes / channels / bytes per sample / rate, with integer division in the first
    // two steps. For example, 176400 bytes, 2 channels, 16 bits and 44100 Hz give 88200, then
    // 44100, then 1.0 second.
    sound->length = static_cast<float>(((size / channels) / (bits / 8)) / static_cast<double>(frequency));
    return sound->length;
}

// ---------------------------------------------------------------- the tick's pass

void Audio_UpdateVoices(int64_t now)
{
    const int32_t count = g_AudioVoiceState.voices.length;
    for (int32_t i = 0; i < count; ++i) {
        AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (!voice->IsActive()) continue;
        // The soft-stop countdown starts at 1 from Audio_StopVoice; the first tick makes it 2, and
        // the second makes it 3 and hard-stops. A mixer voice is reset and drops out. An Ogg voice
        // stays active, and the next tick passes 3 and clears the countdown.
        if (voice->stopCountdown != 0) {
            voice->stopCountdown += 1;
            if (voice->stopCountdown > 3)
                voice->stopCountdown = 0;
            else if (voice->stopCountdown == 3)
                Audio_StopVoice(voice, true);
            continue;
        }
        // Live voices advance their fade and get the combined gain every tick, so changes to sound
        // or emitter gain also reach them here.
        voice->fade.Advance(voice->gain, now);
        if (const ALuint source = Audio_VoiceSource(voice)) alSourcef(source, AL_GAIN, Audio_CombinedGain(voice));
    }
}

KILN_STATE_TYPE(AudioVoiceState, listenerMask, voices)

void AudioVoice_WriteState(StateFields& out)
{
    // Writes the global voice state and this file's source and id state into the state output.
    out.Add("g_AudioVoiceState", g_AudioVoiceState);
    out.Add("", s_state);
}
