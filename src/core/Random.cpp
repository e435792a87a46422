/*
 * Keeps one process-wide WELL512a state, constant-initialised to the seed-0 state. Seeding fills
 * its 16 words from a linear congruential sequence, Random_Next advances it, and Random_Int and
 * Random_Real map each output onto a range. The whole state can be copied out and written back.
 */
#include "core/Random.h"
#include "core/ModuleStates.h"

namespace {

// Each word is the previous LCG value times 214013 plus 2531011, shifted right 16, with unsigned
// wrap. Seed 0 gives 38, then 162 for the first two words.
constexpr RandomState SeededState(uint32_t seed)
{
    RandomState s{};
    s.seed = seed;
    uint32_t v = seed;
    for (uint32_t& word : s.state) {
        v = (v * 214013u + 2531011u) >> 16;
        word = v;
    }
    s.index = 0;
    return s;
}

// The state at program start is the one of seed 0.
constinit RandomState s_state = SeededState(0);

}  // namespace

void Random_SetSeed(uint32_t seed) { s_state = SeededState(seed); }

uint32_t Random_GetSeed() { return s_state.seed; }

uint32_t Random_Next()
{
    uint32_t* s = s_state.state;
    uint32_t i = static_cast<uint32_t>(s_state.index) & 15u;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    // The index steps down by one mod 16 per call, 0 then 15 then 14, and the word written there
    // is the output.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    s_state.index = static_cast<int32_t>(i);
    return s[i];
}

uint32_t Random_Int(int32_t n)
{
    // |INT32_MIN| only fits unsigned; 0 would trap in the division.
    uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    if (range == 0) return 0;
    return Random_Next() % range;
}

double Random_Real(double x)
{
    // Scaling by 2^-32 maps the 32-bit output into [0, 1).
    double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    return x == 1.0 ? unit : unit * x;
}

void Random_GetState(RandomState* out)
{
    if (out) *out = s_state;
}

void Random_SetState(const RandomState& state)
{
    s_state = state;
    // Masking keeps a restored index inside 0..15.
    s_state.index &= 15;
}

KILN_STATE_TYPE(RandomState, seed, index, state)

void Random_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
