// The runner's side of sprite drawing: sprites read instances through the
// reader installed here (instances belong to the runner), skeleton states
// perform their instances' events and read the room's speed through it.
#pragma once

// Installs the instance reader and the skeleton services; called at start-up.
void SpriteDrawHooks_Install();
