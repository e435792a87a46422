// The process-wide pseudo-random generator (WELL512a, seeded through a 16-bit
// linear congruential spread): the same seed always gives the same sequence.
// The input recorder saves and restores the whole state, in this field order.
#pragma once
#include <cstdint>

struct RandomState {
    uint32_t seed;  // the last seed given to Random_SetSeed
    int32_t index;  // 0..15
    uint32_t state[16];
};

void Random_SetSeed(uint32_t seed);
uint32_t Random_GetSeed();
// One WELL512a step.
uint32_t Random_Next();
// Random_Next modulo |n|; 0 for n = 0.
uint32_t Random_Int(int32_t n);
// A value in [0, x).
double Random_Real(double x);

void Random_GetState(RandomState* out);
void Random_SetState(const RandomState& state);
