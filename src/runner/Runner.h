// Runner start-up and shutdown: the fixed order in which the modules come up
// before the first frame and go down after the last one (Runner_Init's and
// Runner_Shutdown's lists, with the chunk readers and builtin modules they
// register, are in runner/StartUp.cpp). Every start-up step
// writes its line to the start-up log (silent unless "-debugoutput" names a
// log file).
#pragma once
#include "host/StateFields.h"

#include <string>
#include <vector>

// Module tables that do not depend on the game. Always true.
bool Runner_Init();
// Loads the game, opens the window and the device, registers the builtins,
// reads every chunk, prepares the game and enters the first room. The run
// starts only when every step succeeded; a step that fails sets exit code 1.
void Runner_StartUp();
// Registers every builtin module in its fixed order, each group announced on
// the start-up log, then "Fini".
void InitKSNFunctions();
// The graphics steps of start-up; false when no device could be made.
bool Runner_InitGraphics();
// Audio, extensions, scripts, timelines, objects, rooms, sequences and the
// graphics state; false (after a message box) when a step failed.
bool PrepareGame();
// The end-of-run hook before shutdown.
void Runner_End();
// Frees every module in a fixed order, so the next pass starts clean.
void Runner_Shutdown();
// Drops the run's "options.ini" (a step of Runner_Shutdown).
void Runner_FreeOptions();

// What every module holds at this moment, field by field, in the start-up
// file's order of modules: a pass of the restart loop must end with each
// module as the first pass ended it.
struct ModuleState {
    std::string module;  // its file, as "net/ReliableUdp"
    StateFields fields;
};
std::vector<ModuleState> Runner_ModuleStates();

// Says why the run cannot start on standard error, where a user who
// started the program from a shell looks (the window may never have been
// seen): "kiln: " and the text, one line.
void Runner_ReportError(const char* text);

// Reads the game: the game file (or none), "options.ini" and the debug
// companion beside it, the file image. False (after "Unable to find game!!:
// %s" in a message box) when nothing could be read.
bool RunnerLoadGame();
