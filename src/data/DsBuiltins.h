// The container builtins (ds_*): thin adapters over the pools and containers.
#pragma once

// Registers the ds_* builtins in their table order.
void InitDSFunctions();
// Installs the checked handlers of ds_grid_get and ds_grid_set (checked
// true) or release mode's unchecked ones.
void DS_SetGridChecking(bool checked);
