// Uncompressed sounds: finds the PCM data of a RIFF WAVE image and makes a
// mixer buffer that points straight at it. The image must outlive the buffer.
#pragma once
#include <cstdint>

// The buffer name for the image's PCM data, or 0 when the image is refused
// (not a WAVE image, not 8/16-bit integer PCM in one or two channels, or any
// part of it outside the image). Nothing is logged.
uint32_t Audio_LoadWAV(const void* image, int32_t size);
// A buffer over raw interleaved PCM of 1 or 2 channels and 8 or 16 bits; 0 on refusal.
uint32_t Audio_CreatePCMBuffer(const void* data, int32_t size, int channels, int bitsPerSample, float sampleRate);
