/*
 * Binds script builtins to runner services. Each one reads its arguments through a BuiltinArgs
 * view, forwards them to a runner or timing function and, when the call yields a value, stores it
 * as a real or string result. The rows form three tables that the Init functions pass to
 * Builtin_AddRows, and game_end is shared with compiled scripts through DirectCall_GameEnd.
 */
#include "runner/GameBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "runner/CommandLine.h"
#include "runner/Entry.h"
#include "runner/FrameLoop.h"
#include "runner/GameSave.h"
#include "world/RunCommand.h"

namespace {

KILN_BUILTIN(parameter_count) { Result_SetReal(result, Parameter_Count()); }

KILN_BUILTIN(parameter_string)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetString(result, Parameter_String(a.Int(0)));
}

KILN_BUILTIN(scheduler_resolution_get) { Result_SetReal(result, Timing_GetSchedulerResolution()); }

KILN_BUILTIN(scheduler_resolution_set)
{
    BuiltinArgs a(argc, args, 1);
    Timing_SetSchedulerResolution(a.Int(0));
}

KILN_BUILTIN(SleepBuiltin)
{
    BuiltinArgs a(argc, args, 1);
    // The argument is widened to 64 bits before it is scaled by 1000, so a large argument cannot
    // overflow a 32-bit int.
    Timing_Sleep(static_cast<int64_t>(a.Int(0)) * 1000, false);
}

KILN_BUILTIN(ksn_release_mode)
{
    BuiltinArgs a(argc, args, 1);
    // Checks are on when the argument is below 0.5, so 0 turns them on and 1 turns them off.
    SetErrorChecking(a.Real(0) < 0.5);
}

}  // namespace

// ---------------------------------------------------------------- game end

namespace {

// game_end: an optional exit code; the line and the end of the game, once.
void GameEnd(int count, const RValue* code)
{
    // A repeated call still stores its exit code, but the console line and Command_GameEnd happen
    // only while no game end is running.
    if (count > 0) g_ExitCode = RValue_ToInt32(code);
    if (Command_GameEndRunning()) return;
    g_OutputConsole->Output("###game_end###%d\n", g_ExitCode);
    Command_GameEnd();
}

KILN_BUILTIN(game_end) { GameEnd(argc, args); }

KILN_BUILTIN(game_restart) { Command_GameRestart(); }

KILN_BUILTIN(game_get_speed)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, Run_GetGameSpeed(a.Int(0)));
}

KILN_BUILTIN(game_set_speed)
{
    BuiltinArgs a(argc, args, 2);
    Run_SetGameSpeed(a.Real(0), a.Int(1));
}

const BuiltinRow kGameBuiltins[] = {
    {"game_end", game_end, -1},
    {"game_restart", game_restart, 0},
    {"sleep", SleepBuiltin, 1},
    {"scheduler_resolution_set", scheduler_resolution_set, 1},
    {"scheduler_resolution_get", scheduler_resolution_get, 0},
};

const BuiltinRow kParameterBuiltins[] = {
    {"parameter_count", parameter_count, 0},
    {"parameter_string", parameter_string, 1},
};

const BuiltinRow kRunnerMiscBuiltins[] = {
    {"game_set_speed", game_set_speed, 2},
    {"game_get_speed", game_get_speed, 2},
    {"ksn_release_mode", ksn_release_mode, 1},
};

}  // namespace

// Compiled scripts pass pointers to values. With no values the exit code is left as it was, and
// the null pointer is never read.
void DirectCall_GameEnd(int count, RValue** values) { GameEnd(count, count > 0 ? values[0] : nullptr); }

void InitGameControlFunctions()
{
    Builtin_AddRows(kGameBuiltins);
    InitGameSaveFunctions();
}
void InitParameterFunctions() { Builtin_AddRows(kParameterBuiltins); }
void InitRunnerMiscFunctions() { Builtin_AddRows(kRunnerMiscBuiltins); }
