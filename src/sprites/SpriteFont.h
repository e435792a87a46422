// Sprite fonts: fonts whose glyphs are a sprite's frames. The font table
// (graphics/Font.h) holds them; their glyph records are made here from the
// sprite as it is when the font is made, and their glyphs are drawn as the
// sprite's frames as the sprite is at each draw (sprites/TextDraw.h).
#pragma once
#include <cstdint>

// A new sprite font: one glyph per code of the UTF-8 map, the map's i-th code
// on frame i; a space is added when the map has none. The new index, or -1
// for a missing sprite or one without frames.
int32_t Font_AddSpriteExt(int32_t sprite, const char* stringMap, bool proportional, int32_t separation);
// The same with the consecutive codes firstCode, firstCode + 1, ... one per frame.
int32_t Font_AddSprite(int32_t sprite, int32_t firstCode, bool proportional, int32_t separation);
// Replace the font at an index with a new sprite font; false (the slot kept)
// for an index outside the table or a sprite the font cannot be made from.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t firstCode, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* stringMap, bool proportional, int32_t separation);

// font_add_sprite, font_add_sprite_ext, font_replace_sprite and
// font_replace_sprite_ext, offered by name to the resource registration,
// which places them among the other font builtins.
void InitSpriteFontFunctions();
