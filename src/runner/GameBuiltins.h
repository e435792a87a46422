// The game builtins of the runner: ending and restarting the game, the game
// speed, the command-line parameters, the scheduler's timer period, sleeping
// and the runtime's argument checks.
#pragma once
#include "core/RValue.h"

class CInstance;

// game_end for compiled scripts: an optional exit code (the first value).
void DirectCall_GameEnd(int count, RValue** values);

// Offers game_end, game_restart, sleep and the scheduler's period to the
// game module's registration.
void InitGameControlFunctions();
// parameter_count and parameter_string (the file module's rows).
void InitParameterFunctions();
// game_set_speed, game_get_speed and ksn_release_mode (rows of the misc and
// platform modules).
void InitRunnerMiscFunctions();
