// The folders the program keeps its files in, after the XDG base-directory
// rules: "%localappdata%" is $XDG_DATA_HOME (else ~/.local/share) and
// "%appdata%", the roaming one, $XDG_CONFIG_HOME (else ~/.config). A variable
// that holds a relative path counts as unset, as those rules say.
#pragma once
#include <string>

// The folder without a trailing '/'; empty when neither the variable nor
// $HOME is set.
std::string HostPaths_LocalAppData();
std::string HostPaths_RoamingAppData();
