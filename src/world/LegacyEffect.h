// The twelve legacy screen effects on two shared particle systems of their
// own, made on first use.
#pragma once
#include <cstdint>

// Effect kinds 0..11 (explosion, ring, ellipse, firework, smoke, rising
// smoke, star, spark, flare, cloud, rain, snow) in sizes 0 small, 2 large,
// anything else medium, on a shared system behind the instances (below) or
// in front of them.
void LegacyEffect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// Both effect systems lose their particles (effect_clear, every room start).
void LegacyEffect_Clear();
// What the effects' speeds, increments and gravities are multiplied by (and
// lives divided by), so that a fast game keeps the pace of 30 frames a
// second: from the game speed and the frames measured in the last second.
float LegacyEffect_SpeedFactorOf(int32_t gameSpeed, int32_t measuredRate);
float LegacyEffect_SpeedFactor();
