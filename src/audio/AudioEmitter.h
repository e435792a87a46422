// Positional sound: emitters that voices can be attached to, the one
// listener, and the falloff model.
//
// Emitters live in a table that grows 8 slots at a time; freeing one only
// marks it inactive, and the next creation reuses it. The audio tick copies
// emitter positions and velocities into the attached voices' sources and
// pushes the listener into the mixer; an emitter's gain reaches its voices
// through their combined gain.
#pragma once
#include "audio/mixer/AL.h"
#include "core/CArray.h"

#include <cstdint>
#include <vector>

struct AudioVoice;

struct AudioEmitter {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    uint8_t active = 1;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    // Attached voices, not owned; a slot may be empty.
    std::vector<AudioVoice*> voices;

    // Back to the values of a new emitter (attached list emptied).
    void Reset(int32_t mask);
    void Attach(AudioVoice* voice);
    void Detach(AudioVoice* voice);
};

struct AudioListener {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float lookAt[3] = {0.0f, 0.0f, 1.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float gain = 1.0f;
    uint8_t changed = 0;
};

struct AudioEmitterState {
    // The listener, made by Audio_Init (null before).
    AudioListener* listener = nullptr;
};
extern AudioEmitterState g_AudioEmitterState;
void Audio_CreateListener();

// Emitters.
int32_t Audio_CreateEmitter();
void Audio_EmitterFree(int32_t index);
// The active emitter of an index, or null.
AudioEmitter* Audio_GetEmitter(int32_t index);
// The record of an index in the table (active or not), or null.
AudioEmitter* Audio_EmitterRecord(int32_t index);
int32_t Audio_EmitterTableSize();
// Occupied slots ("Audio Emitters: %d").
int32_t Audio_EmitterCount();
bool Audio_EmitterExists(int32_t index);
void Audio_EmitterPosition(int32_t index, double x, double y, double z);
void Audio_EmitterVelocity(int32_t index, double x, double y, double z);
void Audio_EmitterGain(int32_t index, double gain);
void Audio_EmitterPitch(int32_t index, double pitch);
void Audio_EmitterFalloff(int32_t index, double reference, double maximum, double factor);
int32_t Audio_EmitterGetListenerMask(int32_t index);
void Audio_EmitterSetListenerMask(int32_t index, int32_t mask);
// The tick's emitter pass: positions and velocities into live voices'
// sources; voices whose sound has ended are released.
void Audio_UpdateEmitters();
// Drops every emitter (shutdown).
void Audio_FreeEmitters();

// Listener (only index 0 exists).
void Audio_ListenerSetPosition(int32_t index, double x, double y, double z);
void Audio_ListenerSetVelocity(int32_t index, double x, double y, double z);
void Audio_ListenerSetOrientation(int32_t index, double lookX, double lookY, double lookZ, double upX, double upY,
                                  double upZ);
// A new map of the listener's values, or -1.
int32_t Audio_ListenerGetData(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
void Audio_SetMasterGain(int32_t index, double gain);
double Audio_GetMasterGain(int32_t index);
// The tick's listener push.
void Audio_PushListener();

// Falloff model (0..8 as the game numbers them).
void Audio_SetFalloffModel(int32_t model);
// The stored model as the mixer's distance model, -1 (logged) when unknown.
ALenum Audio_CurrentFalloffModel();
// The mixer's value of a model number, or -1 outside 0..8.
ALenum Audio_FalloffToDistanceModel(int32_t model);
// Back to model 0 (shutdown).
void Audio_ResetFalloffModel();
