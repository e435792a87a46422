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
#include <string>
#include <vector>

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

// The audio debug views are laid out here and drawn by the debug overlay: the
// overlay's line height and the widths of "MMM", "MMMMM" and "MMMMMMMM" in
// its font place the columns.
struct ALuDebugLayout {
    float lineHeight = 0.0f;
    float width3 = 0.0f, width5 = 0.0f, width8 = 0.0f;
};
// One thing a debug view draws: outlined text, or a filled rectangle.
struct ALuDebugItem {
    bool rectangle = false;
    float x = 0.0f, y = 0.0f;
    float width = 0.0f, height = 0.0f;  // rectangles
    uint32_t outline = 0;               // text
    uint32_t colour = 0;
    std::string text;
};
// Appends outlined text, or a filled rectangle, to a view.
void ALu_AddDebugText(std::vector<ALuDebugItem>& items, float x, float y, uint32_t outline, uint32_t colour,
                      const char* text);
void ALu_AddDebugRect(std::vector<ALuDebugItem>& items, float x, float y, float width, float height,
                      uint32_t colour);
// The audio debug view: one row per source with its buffer queue, in drawing
// order. activeVoices[i] tells whether the voice of index i (a source's name
// less 1) is active; a voice past its end is not.
std::vector<ALuDebugItem> ALu_DebugView(const ALuDebugLayout& layout, const std::vector<bool>& activeVoices);

// Configuration hook of the mixer: every key answers its default.
const char* MixerConfig_String(const char* block, const char* key, const char* defaultValue);
int MixerConfig_Int(const char* block, const char* key, int defaultValue);
