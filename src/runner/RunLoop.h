// The run loop's pending room code: what the frame does once the current step
// has ended; event dispatch refuses most events while a change is pending.
// The code itself lives in core/GameRules.h, where the script runtime sees it.
#pragma once
#include "core/GameRules.h"
