// The per-game save area: the application-data folder followed by the game's
// name. Files the game writes for itself ("hiscore.dat", saved games) live here.
#pragma once

// "<folder>/<game name>/", built once per run and logged as "SavePrePend = %s";
// empty while the game has no name or no folder is known. The folder is
// $XDG_DATA_HOME (else ~/.local/share), or $XDG_CONFIG_HOME (else ~/.config)
// when the header asks for the roaming folder.
const char* GetSavePrePend();
// Forgets the cached prefix (end of a run).
void SavePath_Free();
// Creates every missing directory of a path ending in '/'; false on failure.
bool SavePath_CreateDirectories(const char* directory);
