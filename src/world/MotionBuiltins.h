// The motion and motion-planning builtins: motion_*, move_* and mp_*.
#pragma once

// Offers the rows of the game module's registration, in their table order.
void InitMotionFunctions();
