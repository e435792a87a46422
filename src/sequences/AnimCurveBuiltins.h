// The animation-curve builtins: lookups of a curve by id or struct and of a
// channel by index or name, channel evaluation, and the constructors of
// curves, channels and points. The game's shape animation evaluates channels
// every frame through them, so the evaluation path allocates nothing.
//
// They belong to the resource registration (games of the newer rules only),
// which registers them in its own order.
#pragma once

// The handlers the resource registration takes, by name.
void InitAnimCurveFunctions();
