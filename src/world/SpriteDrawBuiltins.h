// The builtins that draw sprites as an instance shows them or that tile the
// running room (draw_self, draw_sprite*, draw_surface_tiled*), and the
// direct entries compiled game code calls for sprites.
#pragma once
#include <cstdint>

class CInstance;

// draw_self ... draw_sprite_tiled_ext, shader_enable_corner_id (after the draw_text family);
void InitDrawSpriteFunctions();
// draw_surface_tiled, draw_surface_tiled_ext (right after the other draw_surface forms).
void InitDrawSurfaceTiledFunctions();

// Direct entries.
void Direct_draw_sprite(CInstance* self, int32_t sprite, int32_t frame, float x, float y);
void Direct_draw_sprite_ext(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xscale,
                            float yscale, float angle, uint32_t colour, float alpha);
