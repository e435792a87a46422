// The module registrations that InitKSNFunctions (runner/Runner.h) calls in
// its fixed order (listed in runner/StartUp.cpp), and what they share.
#pragma once
#include "script/Registration.h"

// The handlers every module offers to the listed registrations, by name
// (gathered once per process).
const BuiltinCatalogue& Builtin_ModuleHandlers();
// The debugging builtins' rows, offered to the misc registration.
void OfferDebugFunctions();

// external_define, external_call and external_free stay unregistered: "-steam"
// on the command line or bit 12 of the header's info flags.
bool Builtin_ExternalsOff();

// Every builtin module registered in its fixed order, each group announced
// on the start-up log, then "Fini": the functions a game's code can name,
// as they stand for the game data whose header was just read (its rules and
// flags). InitKSNFunctions registers them so for a run, and "kiln-pack
// dump" for the file it judges, so that the two resolve a file's names alike.
void Builtin_RegisterModules();

void InitGraphicFunctions();
void InitGameFunctions();
void InitActionFunctions();  // registers nothing
void InitFileFunctions();
// The buffer builtins (the buffer module's rows and the surface transfers of
// graphics) in their fixed order, after making the buffer table's locks.
void InitBufferListFunctions();
// The asset builtins of every kind, sprites to tags; the rows of the newer
// rules only in games that follow them.
void InitResourceFunctions();
// Events, externals, debugging, GIF recording and the collector (newer rules
// only), alarms, the variable builtins, the clipboard, dates, the game speed.
void InitMiscFunctions();
