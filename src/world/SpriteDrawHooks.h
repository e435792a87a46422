// The world's side of sprite drawing: what an instance shows, handed to the
// sprite's instance forms, and the services skeleton states call up for
// (their instances' events, the room's speed).
#pragma once
#include "sprites/SpriteDraw.h"

// Installs the skeleton services; called at start-up.
void SpriteDrawHooks_Install();
// What an instance shows: place, scale, angle, blend, alpha, image index,
// skeleton state and sprite.
SpriteInstanceView Instance_SpriteView(CInstance* instance);
