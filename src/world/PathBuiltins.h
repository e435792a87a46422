// The path_* builtins: thin adapters over the path table and CPath.
#pragma once

// Registers the path_* builtins in their table order.
void InitPathFunctions();
// path_start and path_end, rows of the game module's registration.
void InitPathGameFunctions();
