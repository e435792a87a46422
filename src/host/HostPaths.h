// Where the program is and where it keeps its files: the process's current
// directory, the running program's own path, and the folders after the XDG
// base-directory rules: "%localappdata%" is $XDG_DATA_HOME (else
// ~/.local/share) and "%appdata%", the roaming one, $XDG_CONFIG_HOME (else
// ~/.config). A variable that holds a relative path counts as unset, as those
// rules say.
#pragma once
#include <string>

// The folder without a trailing '/'; empty when neither the variable nor
// $HOME is set.
std::string HostPaths_LocalAppData();
std::string HostPaths_RoamingAppData();

// The process's current directory without a trailing '/' ("/" for the root);
// empty when it cannot be told (removed, say).
std::string HostPaths_CurrentDirectory();
// The full path of the running program; empty when it cannot be told.
std::string HostPaths_ProgramPath();
