// The sprite builtins: game code queries sprites, makes and changes them at
// run time, saves their frames as PNG files, manages the texture pages they
// use, attaches nine-slice settings, and reads a sprite's make-up (its frames
// on their pages, its skeleton, its embedded sequence).
#pragma once

// Those of the resource registration, sprite_exists to sprite_nineslice_create
// (the speed builtins exist only in games of the newer rules).
void InitSpriteFunctions();
// Those of the graphics registration: sprite_get_uvs, sprite_get_texture and
// sprite_get_info.
void InitSpriteInfoFunctions();
