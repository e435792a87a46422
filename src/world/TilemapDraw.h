// Tilemap cells turned into drawn tiles. A tileset whose texture is a whole
// page or an untrimmed page entry is drawn as triangle lists written straight
// into the vertex batch, visiting only the cells that meet the culling
// rectangle; a tileset on a trimmed entry draws every cell one by one.
//
// A tile word's index (bits 0-18) with the element's animation frame picks
// an image of the tileset through its frame table; bits 28, 29 and 30
// mirror, flip and turn the image a quarter turn clockwise, in that order.
#pragma once
#include <cstdint>

class CBackground;
class CLayer;
class CLayerTilemapElement;
struct CullRect;

// Most quads reserved from the vertex batch at a time.
constexpr int32_t TILEMAP_QUADS_PER_BLOCK = 16384 / 6;

// On a layer: at the element's position plus the layer's, at the current
// draw depth; without one (draw_tilemap): at (x, y) and the depth given.
void Tilemap_Draw(const CullRect& rect, CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth);
// One tile word (draw_tile) with the current draw colour and alpha.
void Tilemap_DrawTile(CBackground* tileset, uint32_t tile, int32_t frame, float x, float y, float depth);
