// The game's extension packages brought to life: preparation defines every
// function of every native library file and hands each library the runner
// interface table; every game start runs the files' initialisation functions
// and every game end their finalisation functions; scripts reach function n
// of the packages as function id 500000 + n.
#pragma once
#include "core/RValue.h"

class CInstance;
class IniFile;

// Once per run, after the game data is loaded and before the scripts are
// prepared. Always true: a library that does not load leaves its functions
// answering 0.
bool Extension_Prepare();
// At every game start (restarts included) and game end: the walk over the
// files' initialisation (finalisation) functions, with the temporary
// instance as self and other. A missing function, or a failing script,
// raises its runtime error and stops the walk (false).
bool Extension_Initialise(CInstance* temporary);
bool Extension_Finalise(CInstance* temporary);
// False when n is no prepared library function (out of range, a script
// file's function, or one of the excluded package).
bool Extension_Call(CInstance* self, CInstance* other, int n, int argc, RValue* args, RValue& result);
// The id of the first function of that name over every package, or -1.
int Extension_FindFunction(const char* name);
// Lets the script runtime's name lookups and calls reach the packages.
void Extension_InstallFunctionHooks();
// "options.ini" as read at start-up, for extension_get_string (null: none).
void Extension_SetOptions(IniFile* options);
// Forgets the call tables, the packages and the defined functions.
void Extension_Shutdown();

// Offers external_define, external_call, external_free and
// extension_get_string to the misc registration.
void InitExtensionFunctions();
