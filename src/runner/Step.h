// The game step: one advance of the game per frame, its stages in a fixed
// order (input, bookkeeping, the automatic events in their order, movement,
// collisions, drawing, scrolling, the collector's share of work). After each
// event stage the deferred list changes are applied, and the step ends early
// once a room change is pending, so no event runs in a room being left.
#pragma once
#include <cstdint>

class CInstance;

extern int64_t g_StepStartTime;

void DoAStep();
// One step of image animation; wraps once and performs Animation End.
void AdvanceImageIndex(CInstance* instance);
