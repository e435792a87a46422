// The path_* builtins: thin adapters over the path table and CPath.
#pragma once

// Registers the path_* builtins in their table order.
void InitPathFunctions();
// Hands the handlers of the path rows of the resource builtins to their registration.
void Path_ProvideResourceBuiltins();
// path_start and path_end, rows of the game module's registration.
void InitPathGameFunctions();
