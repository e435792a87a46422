// The font and text builtins: the text state, measuring text, the font table
// (add, delete, describe) and the fonts' textures and glyphs. Drawing text
// and the sprite fonts' builtins are the sprites' (sprites/TextDraw.h,
// sprites/SpriteFont.h).
#pragma once
#include <cstdint>

// Those of the graphics registration, in its order, each run where the
// registration places it:
// font_get_uvs, font_get_info, font_cache_glyph (after sprite_get_uvs);
void InitFontGlyphFunctions();
// font_get_texture (after sprite_get_info);
void InitFontTextureFunctions();
// draw_get_font, draw_set_font, draw_get_halign, draw_set_halign,
// draw_get_valign, draw_set_valign, string_width, string_height,
// string_width_ext and string_height_ext (after texture_get_uvs).
void InitTextFunctions();
// The font_* builtins of the resource registration (font_exists ...
// font_delete and font_set_cache_size) but the sprite fonts', which the
// registration places in its order.
void InitFontResourceFunctions();

// The direct entries compiled game code calls without the builtin table.
void Direct_draw_set_font(int32_t font);
void Direct_draw_set_halign(int32_t value);
void Direct_draw_set_valign(int32_t value);
