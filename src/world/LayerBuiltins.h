// The layer, tile, tilemap and layer-sequence builtins.
#pragma once

// Registers the 183 builtins in their fixed order (their table ids follow
// it); the last step of the builtin registration.
void InitLayerFunctions();
