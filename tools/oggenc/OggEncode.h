// Ogg Vorbis encoding in memory, for tests, benchmarks and fuzz seeds that
// need compressed sounds. Not part of the runtime (which only decodes).
#pragma once
#include <cstdint>
#include <vector>

namespace oggenc {

// Interleaved 16-bit samples (frames x channels, 1 or 2 channels) encoded as
// one Ogg Vorbis stream at the rate; quality from -0.1 to 1. Empty when the
// encoder refuses the parameters. Streams of different serial numbers laid
// end to end make one chained stream.
std::vector<uint8_t> Encode(const std::vector<int16_t>& samples, int channels, int rate, float quality = 0.4f,
                            uint32_t serial = 0x4B494C4E);

// frames of a sine tone (interleaved; the right channel, when there is one,
// in opposite phase), peak amplitude in sample units.
std::vector<int16_t> Tone(int frames, int channels, int rate, float hertz, float amplitude = 12000.0f);

}  // namespace oggenc
