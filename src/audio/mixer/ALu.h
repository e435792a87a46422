// Mixing: renders the playing sources of the current context into a device
// block and moves them on.
//
// Per source: gains per output channel from its place relative to the
// listener (distance model, cone, equal-power panning over the device's
// speakers) and a doppler pitch factor; its buffers are resampled with a
// 14-bit fixed-point step and linear interpolation and added into a float mix
// with a linear gain ramp from the previous block's gains.
#pragma once
#include "audio/mixer/AL.h"

#include <cstdint>

struct MixerSource;
struct MixerBuffer;

// Output of ALu_CalcSourceParams: a gain per output channel and the doppler pitch factor.
struct ALuSourceParams {
    float gains[9];
    float dopplerPitch;
};

// Speaker layout and panning table of a device; called once when it opens.
void ALu_SetupPanning(ALCdevice* device);
// Renders frames into output, in the device's format, interleaved.
void ALu_MixData(ALCdevice* device, void* output, int frames);
// Moves every playing source on by the block just mixed.
void ALu_AdvanceSources(ALCdevice* device, int frames);
void ALu_CalcSourceParams(const MixerSource* source, const ALCcontext* context, const ALCdevice* device, float gain,
                          ALuSourceParams* out);

// Panning-table position (0..511) of a direction given by its front and right parts.
int ALu_PanPosition(float front, float right);
// How much of source channel j (of S) goes to output channel k (of C).
float ALu_ChannelWeight(int sourceChannels, int outputChannels, int j, int k);
// Adds n frames of scratch into output, ramping current gains towards target
// over rampLength frames (0: no ramp).
void ALu_MixChannels(int sourceChannels, const float* scratch, int outputChannels, float* output, float* current,
                     const float* target, int rampLength, int frames);

// A speaker of the panning setup: its angle in radians and internal channel.
struct ALuSpeaker {
    float angle;
    int channel;
};
// Applies a "layout" configuration text ("fl=-30,fr=30,...") to the speakers
// the output format has, then sorts them by ascending angle.
void ALu_ApplySpeakerLayout(const char* key, const char* layout, ALuSpeaker* speakers, int count);

// What the audio debug view draws with: the debug overlay's outlined text,
// filled rectangles, text widths and line height, and the voice table's
// answer to whether the voice with a given index is active.
struct ALuDebugOverlay {
    float lineHeight;
    float (*textWidth)(const char* text);
    void (*drawTextOutlined)(float x, float y, uint32_t outline, uint32_t colour, const char* text);
    void (*drawRect)(float x, float y, float width, float height, uint32_t colour);
    bool (*voiceIsActive)(int index);
};
// The audio debug view: one row per source with its buffer queue.
void ALu_DrawDebug(const ALuDebugOverlay& overlay);

// Configuration hook of the mixer: every key answers its default.
const char* MixerConfig_String(const char* block, const char* key, const char* defaultValue);
int MixerConfig_Int(const char* block, const char* key, int defaultValue);
