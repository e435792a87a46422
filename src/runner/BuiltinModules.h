// The module registrations that InitKSNFunctions (runner/Runner.h) calls in
// its fixed order, and what they share.
#pragma once
#include "script/Registration.h"

// The handlers every module offers to the listed registrations, by name
// (gathered once per process).
const BuiltinCatalogue& Builtin_ModuleHandlers();

// external_define, external_call and external_free stay unregistered: "-steam"
// on the command line or bit 12 of the header's info flags.
bool Builtin_ExternalsOff();

void InitGraphicFunctions();
void InitGameFunctions();
void InitActionFunctions();  // registers nothing
void InitFileFunctions();
// Events, externals, debugging, GIF recording and the collector (newer rules
// only), alarms, the variable builtins, the clipboard, dates, the game speed.
void InitMiscFunctions();
