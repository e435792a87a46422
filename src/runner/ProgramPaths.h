// The program's own paths: where the program is, the game data file and its
// directory (the bundle), the working directory the game was started from,
// and the per-game save area (the application-data folder followed by the
// game's name) where "hiscore.dat", saved games and every file the game
// writes live. Directories end with '/'.
//
// The file sandbox (data/FileSandbox.h) takes its roots from here: setting the
// game file or the working directory connects it (Paths_ConnectSandbox).
#pragma once

// The full path of the running program, cached; "" when it cannot be told.
const char* GetProgramPath();
// The program's directory with its trailing '/' ("" when unknown).
const char* GetProgramDirectory();

// The game data file of this pass, made a full path (a relative name is taken
// from the current directory); null or "" forgets it. Connects the sandbox.
void Paths_SetGameFile(const char* path);
// The game data file, "" when none is set.
const char* Paths_GameFile();
// The game file's directory with its trailing '/'; "" while no game file is set.
const char* GetGameDirectory();

// Sets the working directory from the game file's path when it is not set
// yet (an empty one counts as unset): the text up to and including the last
// '/' (else the last '\'), logged between two lines of 73 '#' as
// "####!!!!$$$$$$ pwd - %s" on the start-up log. A path without a separator
// leaves it empty, without log lines. Connects the sandbox.
void WorkingDirectory_Init(const char* gameFile);
// The working directory, "" when not set.
const char* WorkingDirectory_Get();
// Forgets the working directory (process end).
void WorkingDirectory_Reset();

// "<folder>/<game name>/", built once per run and logged as "SavePrePend = %s";
// empty while the game has no name or no folder is known. The folder is
// $XDG_DATA_HOME (else ~/.local/share), or $XDG_CONFIG_HOME (else ~/.config)
// when the header asks for the roaming folder.
const char* GetSavePrePend();
// Forgets the cached prefix and the game file with its directory (end of a run).
void SavePath_Free();
// Creates every missing directory of a path ending in '/'; false on failure.
bool SavePath_CreateDirectories(const char* directory);

// Hands the sandbox its roots: the game directory, the working directory, the
// save area and the game's sandbox switch (option bit 28).
void Paths_ConnectSandbox();
// Hands them again after one changed, while the sandbox has this runner's
// roots (not a test's).
void Paths_RefreshSandbox();
