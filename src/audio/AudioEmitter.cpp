/*
 * Keeps the emitter table and the falloff model in file-local state, and the single listener in
 * g_AudioEmitterState; AudioEmitter_WriteState hands both to the state writer. Script-facing
 * setters reach an emitter through Record, which gives nothing while audio is disabled. Voices
 * link to emitters through Attach and Detach. Each tick, Audio_UpdateEmitters copies positions and
 * velocities into the sources of live voices and unlinks finished ones, and Audio_PushListener
 * sends the listener to the mixer when a context exists. Falloff model numbers 0..8 index
 * kDistanceModels to pick the mixer's distance model.
 */
#include "audio/AudioEmitter.h"

#include "audio/Audio.h"
#include "audio/AudioVoice.h"
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/DsPool.h"

AudioEmitterState g_AudioEmitterState;

namespace {

struct AudioEmitterFileState {
    cARRAY_CLASS<AudioEmitter> emitters;
    int32_t falloffModel = 0;
};
AudioEmitterFileState s_state;
KILN_STATE_TYPE(AudioEmitterFileState, emitters, falloffModel)

constexpr ALenum kDistanceModels[] = {
    AL_NONE,
    AL_INVERSE_DISTANCE,
    AL_INVERSE_DISTANCE_CLAMPED,
    AL_LINEAR_DISTANCE,
    AL_LINEAR_DISTANCE_CLAMPED,
    AL_EXPONENT_DISTANCE,
    AL_EXPONENT_DISTANCE_CLAMPED,
    AL_INVERSE_DISTANCE_FADE,
    AL_EXPONENT_DISTANCE_FADE,
};

// The record of an index for the setters and getters: only while audio is on
// and the slot holds a record (slots added by growth may still be empty).
AudioEmitter* Record(int32_t index) { return Audio_Enabled() ? s_state.emitters.Get(index) : nullptr; }

// A voice counts as alive only while it is active and its sound still resolves. A voice played
// through the Ogg player counts as alive without a source query. Any other voice counts only while
// its source is playing or paused, so a stopped or never-started source counts as ended.
bool VoiceAlive(const AudioVoice* voice)
{
    if (!voice->IsActive() || !Audio_GetSound(voice->soundId)) return false;
    if (voice->playsThroughOgg) return true;
    const ALint state = Audio_SourceState(Audio_VoiceSource(voice));
    return state == AL_PLAYING || state == AL_PAUSED;
}

// Only index 0 is written. The doubles are narrowed to float, and the listener is marked changed;
// Audio_PushListener clears that mark.
void ListenerVector(int32_t index, float* target, double x, double y, double z)
{
    if (index != 0 || !g_AudioEmitterState.listener) return;
    target[0] = static_cast<float>(x);
    target[1] = static_cast<float>(y);
    target[2] = static_cast<float>(z);
    g_AudioEmitterState.listener->changed = 1;
}

}  // namespace

// Any voice still pointing back at this emitter is unlinked before the list is emptied. Without
// this, a reused record could be reached through a voice of its earlier life.
void AudioEmitter::Reset(int32_t mask)
{
    for (int i = 0; i < 3; ++i) {
        position[i] = 0.0f;
        velocity[i] = 0.0f;
    }
    active = 1;
    falloffReference = 100.0f;
    falloffMaximum = 100000.0f;
    falloffFactor = 1.0f;
    gain = 1.0f;
    pitch = 1.0f;
    listenerMask = mask;
    for (AudioVoice* voice : voices)
        if (voice && voice->emitter == this) voice->emitter = nullptr;
    voices.clear();
}

// The voice takes the emitter's listener mask. It goes into the first slot that is empty or holds
// an inactive voice, and that stale voice's back pointer is cleared if it still names this
// emitter. The list grows only when every slot holds an active voice.
void AudioEmitter::Attach(AudioVoice* voice)
{
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (AudioVoice*& slot : voices) {
        if (!slot || !slot->IsActive()) {
            if (slot && slot->emitter == this) slot->emitter = nullptr;
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

// Every slot equal to the voice is emptied, duplicates included, leaving the slots for Attach to
// reuse.
void AudioEmitter::Detach(AudioVoice* voice)
{
    for (AudioVoice*& slot : voices)
        if (slot == voice) slot = nullptr;
    voice->emitter = nullptr;
}

void Audio_CreateListener()
{
    // Creates the listener once; later calls leave the existing one untouched.
    if (!g_AudioEmitterState.listener) g_AudioEmitterState.listener = new AudioListener();
}

// ---------------------------------------------------------------- emitters

int32_t Audio_CreateEmitter()
{
    if (!Audio_Enabled()) return -1;
    int32_t index = -1;
    // Scans for the first slot that is empty, where it allocates a new record, or that holds an
    // inactive record, which it reuses. The loop stops as soon as a slot is chosen.
    for (int32_t i = 0; i < s_state.emitters.length && index < 0; ++i) {
        if (!s_state.emitters[i]) {
            s_state.emitters[i] = new AudioEmitter();
            index = i;
        } else if (!s_state.emitters[i]->active) {
            index = i;
        }
    }
    // When the table is full it grows by 8. For example, with 8 active emitters the new index is 8
    // and the length becomes 16; slots 9..15 stay empty until later creations fill them.
    if (index < 0) {
        index = s_state.emitters.length;
        if (!s_state.emitters.setLength(index + 8)) return -1;
        s_state.emitters[index] = new AudioEmitter();
    }
    // Reset applies to new and reused records alike, so each starts with default values and the
    // current global listener mask.
    s_state.emitters[index]->Reset(g_AudioVoiceState.listenerMask);
    return index;
}

void Audio_EmitterFree(int32_t index)
{
    AudioEmitter* emitter = Record(index);
    if (!emitter) return;
    // Stops only voices that are active, not already counting down to a stop, and backed by a
    // source. The record is then only marked inactive; its voice list is cleared when Reset runs
    // on reuse.
    for (AudioVoice* voice : emitter->voices) {
        if (voice && voice->IsActive() && voice->stopCountdown == 0 && Audio_VoiceSource(voice))
            Audio_StopSound(voice->voiceId);
    }
    emitter->active = 0;
}

// Unlike Record, this does not check whether audio is enabled.
AudioEmitter* Audio_GetEmitter(int32_t index)
{
    AudioEmitter* emitter = s_state.emitters.Get(index);
    return emitter && emitter->active ? emitter : nullptr;
}

AudioEmitter* Audio_EmitterRecord(int32_t index) { return s_state.emitters.Get(index); }

int32_t Audio_EmitterTableSize() { return s_state.emitters.length; }

// Counts occupied slots, inactive records included, so it can exceed the number of live emitters.
int32_t Audio_EmitterCount()
{
    int32_t count = 0;
    for (int32_t i = 0; i < s_state.emitters.length; ++i)
        if (s_state.emitters[i]) ++count;
    return count;
}

bool Audio_EmitterExists(int32_t index)
{
    // Checks only "-noaudio", not the options bit.
    if (g_AudioState.noAudio) return false;
    const AudioEmitter* emitter = s_state.emitters.Get(index);
    return emitter && emitter->active;
}

void Audio_EmitterPosition(int32_t index, double x, double y, double z)
{
    if (AudioEmitter* emitter = Record(index)) {
        emitter->position[0] = static_cast<float>(x);
        emitter->position[1] = static_cast<float>(y);
        emitter->position[2] = static_cast<float>(z);
    }
}

void Audio_EmitterVelocity(int32_t index, double x, double y, double z)
{
    if (AudioEmitter* emitter = Record(index)) {
        emitter->velocity[0] = static_cast<float>(x);
        emitter->velocity[1] = static_cast<float>(y);
        emitter->velocity[2] = static_cast<float>(z);
    }
}

void Audio_EmitterGain(int32_t index, double gain)
{
    AudioEmitter* emitter = Record(index);
    // The comparison is false for a negative or NaN gain, so such a value is ignored.
    if (emitter && gain >= 0.0) emitter->gain = static_cast<float>(gain);
}

void Audio_EmitterPitch(int32_t index, double pitch)
{
    AudioEmitter* emitter = Record(index);
    // A negative or NaN pitch is ignored. A valid pitch is applied to the source of every active
    // voice that is not counting down to a stop, as emitter pitch times sound pitch; for example,
    // 0.5 × 1.2 gives 0.6.
    if (!emitter || !(pitch >= 0.0)) return;
    emitter->pitch = static_cast<float>(pitch);
    for (AudioVoice* voice : emitter->voices) {
        if (!voice || !voice->IsActive() || voice->stopCountdown != 0) continue;
        const ALuint source = Audio_VoiceSource(voice);
        const SoundAsset* sound = Audio_GetSound(voice->soundId);
        if (source && sound) alSourcef(source, AL_PITCH, emitter->pitch * sound->pitch);
    }
}

void Audio_EmitterFalloff(int32_t index, double reference, double maximum, double factor)
{
    AudioEmitter* emitter = Record(index);
    // The three values are stored without any range check. They are then pushed to the sources of
    // alive voices, with the mixer's error state read after each voice.
    if (!emitter) return;
    emitter->falloffReference = static_cast<float>(reference);
    emitter->falloffMaximum = static_cast<float>(maximum);
    emitter->falloffFactor = static_cast<float>(factor);
    for (AudioVoice* voice : emitter->voices) {
        if (!voice || !VoiceAlive(voice)) continue;
        const ALuint source = Audio_VoiceSource(voice);
        alSourcef(source, AL_MAX_DISTANCE, emitter->falloffMaximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffReference);
        alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) g_DebugConsole->Output("Error updating audio emitter %d\n", error);
    }
}

int32_t Audio_EmitterGetListenerMask(int32_t index)
{
    // Both "-noaudio" and a missing record give 1.
    if (g_AudioState.noAudio) return 1;
    const AudioEmitter* emitter = Record(index);
    return emitter ? emitter->listenerMask : 1;
}

void Audio_EmitterSetListenerMask(int32_t index, int32_t mask)
{
    if (AudioEmitter* emitter = Record(index)) emitter->listenerMask = mask;
}

void Audio_UpdateEmitters()
{
    // Only active emitters are visited. A voice that is no longer alive is reset and its slot
    // emptied, so that Attach can reuse the slot.
    for (int32_t i = 0; i < s_state.emitters.length; ++i) {
        AudioEmitter* emitter = s_state.emitters[i];
        if (!emitter || !emitter->active) continue;
        for (AudioVoice*& slot : emitter->voices) {
            AudioVoice* voice = slot;
            if (!voice) continue;
            if (VoiceAlive(voice)) {
                const ALuint source = Audio_VoiceSource(voice);
                alSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
                alSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
                const ALenum error = alGetError();
                if (error != AL_NO_ERROR) g_DebugConsole->Output("Error updating audio emitter %d\n", error);
                continue;
            }
            voice->SetActive(false);
            voice->stopCountdown = 0;
            voice->stopped = 0;
            voice->emitter = nullptr;
            slot = nullptr;
        }
    }
}

void Audio_FreeEmitters()
{
    // Every voice's emitter pointer is cleared before the table is cut to zero, so that no voice
    // keeps pointing into the dropped table.
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i)
        if (AudioVoice* voice = g_AudioVoiceState.voices[i]) voice->emitter = nullptr;
    s_state.emitters.setLength(0);
}

// ---------------------------------------------------------------- listener

void Audio_ListenerSetPosition(int32_t index, double x, double y, double z)
{
    if (g_AudioEmitterState.listener) ListenerVector(index, g_AudioEmitterState.listener->position, x, y, z);
}

void Audio_ListenerSetVelocity(int32_t index, double x, double y, double z)
{
    if (g_AudioEmitterState.listener) ListenerVector(index, g_AudioEmitterState.listener->velocity, x, y, z);
}

void Audio_ListenerSetOrientation(int32_t index, double lookX, double lookY, double lookZ, double upX, double upY,
                                  double upZ)
{
    if (!g_AudioEmitterState.listener) return;
    ListenerVector(index, g_AudioEmitterState.listener->lookAt, lookX, lookY, lookZ);
    ListenerVector(index, g_AudioEmitterState.listener->up, upX, upY, upZ);
}

int32_t Audio_ListenerGetData(int32_t index)
{
    if (index != 0 || !g_AudioEmitterState.listener) return -1;
    const AudioListener& l = *g_AudioEmitterState.listener;
    const char* none = nullptr;
    // Twelve triples, each made of a key, a number and a null text.
    return DsMap_CreateFromPairs(
        12, "x", double(l.position[0]), none, "y", double(l.position[1]), none, "z", double(l.position[2]), none, "vx",
        double(l.velocity[0]), none, "vy", double(l.velocity[1]), none, "vz", double(l.velocity[2]), none, "lookat_x",
        double(l.lookAt[0]), none, "lookat_y", double(l.lookAt[1]), none, "lookat_z", double(l.lookAt[2]), none, "up_x",
        double(l.up[0]), none, "up_y", double(l.up[1]), none, "up_z", double(l.up[2]), none);
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    if (index != 0) return -1;
    const char* none = nullptr;
    // Three triples of key, number and text; only "name" carries a text, "default".
    return DsMap_CreateFromPairs(3, "name", 0.0, "default", "mask", 1.0, none, "index", 0.0, none);
}

void Audio_SetMasterGain(int32_t index, double gain)
{
    if (!Audio_Enabled() || index != 0 || !g_AudioEmitterState.listener) return;
    // A negative or NaN gain becomes 0 before it is stored and sent to the mixer as the listener
    // gain.
    if (!(gain >= 0.0)) gain = 0.0;
    g_AudioEmitterState.listener->gain = static_cast<float>(gain);
    alListenerf(AL_GAIN, g_AudioEmitterState.listener->gain);
}

double Audio_GetMasterGain(int32_t index)
{
    // There is no enabled check; without a listener the answer is 0.
    return index == 0 && g_AudioEmitterState.listener ? g_AudioEmitterState.listener->gain : 0.0;
}

void Audio_PushListener()
{
    // Without a current context the listener is left marked changed.
    if (!g_AudioEmitterState.listener || !alcGetCurrentContext()) return;
    const AudioListener& l = *g_AudioEmitterState.listener;
    alListener3f(AL_POSITION, l.position[0], l.position[1], l.position[2]);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("Error setting listener position %d\n", error);
    alListener3f(AL_VELOCITY, l.velocity[0], l.velocity[1], l.velocity[2]);
    error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("Error setting listener velocity %d\n", error);
    // The mixer takes the orientation as six floats, the look-at vector and then the up vector.
    const float orientation[6] = {l.lookAt[0], l.lookAt[1], l.lookAt[2], l.up[0], l.up[1], l.up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("Error setting listener orientation %d\n", error);
    g_AudioEmitterState.listener->changed = 0;
}

// ---------------------------------------------------------------- falloff

ALenum Audio_FalloffToDistanceModel(int32_t model) { return model >= 0 && model <= 8 ? kDistanceModels[model] : -1; }

void Audio_SetFalloffModel(int32_t model)
{
    if (g_AudioState.noAudio) return;
    // The model is stored before it is checked, so an unknown number stays stored. For example,
    // model 9 is kept and logged here, the mixer keeps its old distance model, and
    // Audio_CurrentFalloffModel later logs again and returns -1.
    s_state.falloffModel = model;
    const ALenum distance = Audio_FalloffToDistanceModel(model);
    if (distance < 0) {
        g_DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    alDistanceModel(distance);
}

ALenum Audio_CurrentFalloffModel()
{
    const ALenum distance = Audio_FalloffToDistanceModel(s_state.falloffModel);
    if (distance < 0) g_DebugConsole->Output("Audio falloff is an unknown model\n");
    return distance;
}

// Model 0 maps to AL_NONE in kDistanceModels.
void Audio_ResetFalloffModel() { s_state.falloffModel = 0; }

KILN_STATE_TYPE(AudioEmitterState, listener)

void AudioEmitter_WriteState(StateFields& out)
{
    out.Add("g_AudioEmitterState", g_AudioEmitterState);
    // The file-local state is added under an empty name.
    out.Add("", s_state);
}
