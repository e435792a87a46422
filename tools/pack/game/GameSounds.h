// The game's thirteen sounds, synthesised: 44,100 Hz mono 16-bit PCM,
// rounded to the nearest sample value without dither, each note faded in
// over 4 ms and out over its last 10 ms, effects peaking at -3 dBFS and the
// music at -9 dBFS.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kiln::pack {

constexpr int32_t kSoundRate = 44100;

struct SynthSound {
    std::string name;
    float volume = 1.0f;
    std::vector<int16_t> samples;
};

// Sounds 0 to 12, in sound index order.
std::vector<SynthSound> SynthesiseGameSounds();

// The samples as little-endian bytes.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples);

}  // namespace kiln::pack
