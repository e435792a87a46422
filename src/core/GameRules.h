// Game-wide rule switches taken from the game data's header at load. They are
// kept in the core because the consoles and text helpers branch on them from
// the first line the runtime prints; the loader sets them.
#pragma once

// The game follows the newer rules (header major version above 1).
extern bool g_NewerRules;
// The game's strings follow the newer rules: '#' is a plain character.
extern bool g_NewerStringRules;
