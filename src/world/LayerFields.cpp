/*
 * Defines the field tables that the header declares. Each element kind gets a constexpr array of
 * member pointers, which is wrapped with its length in a LayerFieldTable and handed out by a
 * getter. A LayerField takes its kind from the type of the member pointer it is built from, so an
 * entry only has to name the member.
 */
#include "world/LayerFields.h"

#include <iterator>

namespace {

using Bg = CLayerBackgroundData;
// Saving and loading walk these entries in order, so moving an entry changes the position of that
// field in every saved record.
constexpr LayerField<Bg> kBackground[] = {
    &Bg::visible, &Bg::foreground, &Bg::sprite, &Bg::htiled,     &Bg::vtiled,     &Bg::xscale,    &Bg::yscale,
    &Bg::stretch, &Bg::blend,      &Bg::alpha,  &Bg::imageIndex, &Bg::imageSpeed, &Bg::speedType,
};

using Tm = CLayerTilemapElement;
constexpr LayerField<Tm> kTilemapHead[] = {&Tm::tileset};
// Kept apart from the head table, so that a caller can write the tilemap name between tileset and
// x.
constexpr LayerField<Tm> kTilemapTail[] = {&Tm::x, &Tm::y, &Tm::width, &Tm::height, &Tm::frame};

using Sp = CLayerSpriteElement;
constexpr LayerField<Sp> kSprite[] = {
    &Sp::sprite, &Sp::imageSpeed, &Sp::speedType, &Sp::xscale, &Sp::yscale,
    &Sp::angle,  &Sp::blend,      &Sp::alpha,     &Sp::x,      &Sp::y,
};

using Tl = CLayerTileElement;
constexpr LayerField<Tl> kTile[] = {
    &Tl::visible, &Tl::sprite, &Tl::x,     &Tl::y,     &Tl::width, &Tl::height, &Tl::xscale,
    &Tl::yscale,  &Tl::spare,  &Tl::blend, &Tl::alpha, &Tl::left,  &Tl::top,
};

// std::size takes each count from its array, so adding an entry to an array needs no change in
// these lines.
constexpr LayerFieldTable<Bg> kBackgroundTable{kBackground, std::size(kBackground)};
constexpr LayerFieldTable<Tm> kTilemapHeadTable{kTilemapHead, std::size(kTilemapHead)};
constexpr LayerFieldTable<Tm> kTilemapTailTable{kTilemapTail, std::size(kTilemapTail)};
constexpr LayerFieldTable<Sp> kSpriteTable{kSprite, std::size(kSprite)};
constexpr LayerFieldTable<Tl> kTileTable{kTile, std::size(kTile)};

}  // namespace

const LayerFieldTable<CLayerBackgroundData>& LayerFields_Background() { return kBackgroundTable; }
const LayerFieldTable<CLayerTilemapElement>& LayerFields_TilemapHead() { return kTilemapHeadTable; }
const LayerFieldTable<CLayerTilemapElement>& LayerFields_TilemapTail() { return kTilemapTailTable; }
const LayerFieldTable<CLayerSpriteElement>& LayerFields_Sprite() { return kSpriteTable; }
const LayerFieldTable<CLayerTileElement>& LayerFields_Tile() { return kTileTable; }
