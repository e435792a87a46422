// The runner's side of sprite drawing: sprites read instances through the
// reader installed here (instances belong to the runner).
#pragma once

// Installs the instance reader of sprite drawing; called at start-up.
void SpriteDrawHooks_Install();
