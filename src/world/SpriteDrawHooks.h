// The runner's side of sprite drawing: sprites read instances through the
// reader installed here (instances belong to the runner), skeleton states
// perform their instances' events and read the room's speed through it, and
// the frame draws the cursor sprite of the run-loop globals at the mouse.
#pragma once

// Installs the instance reader, the skeleton services and the frame's cursor
// drawing; called at start-up.
void SpriteDrawHooks_Install();
