// The sprite element and single tile element builtins: creating, finding and
// removing them on layers, and their fields as accessor rows.
#include "world/LayerBuiltins.h"

#include "core/Array.h"
#include "core/Console.h"
#include "script/RuntimeError.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/Track.h"
#include "sprites/Sprite.h"
#include "world/LayerBuiltinRules.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <cmath>

namespace {

// Kinds passed to the lookups and accessor rows; DestroyElement checks neither.
constexpr int32_t kSprite = LAYER_ELEMENT_SPRITE;
constexpr int32_t kTile = LAYER_ELEMENT_TILE;
using Type = LayerFieldType;

// Returns the address of a member after an unchecked cast of the base element to Element; the kind
// passed with each accessor row is what must match Element.
template <class Element, auto Member>
void* FieldOf(CLayerElementBase* element)
{
    return &(static_cast<Element*>(element)->*Member);
}

// Removing goes by id whatever the element's kind, so a sprite builtin can
// take a tile away and the other way round.
void DestroyElement(RValue& result, int argc, RValue* args)
{
    // Result stays -1 even after a successful removal.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    // The id is read straight from argument 0, with no check of its kind and no lookup first.
    CLayerManager::RemoveElement(room, VTGetInt32(args, 0), true, false);
}

// ---------------------------------------------------------------- sprite elements

template <auto Member>
constexpr auto SpriteField = FieldOf<CLayerSpriteElement, Member>;

// The setter rows write one field each. The sprite field is an Int, blend is a Colour and the rest
// are floats.
constexpr LayerAccessor kSpriteChange = LayerAccessor::ElementSetter(
    kSprite, SpriteField<&CLayerSpriteElement::sprite>, Type::Int, "layer_sprite_change() - wrong number of arguments");
constexpr LayerAccessor kSpriteSpeed =
    LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::imageSpeed>, Type::Float,
                                 "layer_sprite_speed() - wrong number of arguments");
constexpr LayerAccessor kSpriteX = LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::x>,
                                                                Type::Float, "layer_sprite_x() - wrong number of arguments");
constexpr LayerAccessor kSpriteY = LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::y>,
                                                                Type::Float, "layer_sprite_y() - wrong number of arguments");
constexpr LayerAccessor kSpriteXscale =
    LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::xscale>, Type::Float,
                                 "layer_sprite_xscale() - wrong number of arguments");
constexpr LayerAccessor kSpriteYscale =
    LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::yscale>, Type::Float,
                                 "layer_sprite_yscale() - wrong number of arguments");
constexpr LayerAccessor kSpriteAngle =
    LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::angle>, Type::Float,
                                 "layer_sprite_angle() - wrong number of arguments");
constexpr LayerAccessor kSpriteBlend =
    LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::blend>, Type::Colour,
                                 "layer_sprite_blend() - wrong number of arguments");
constexpr LayerAccessor kSpriteAlpha =
    LayerAccessor::ElementSetter(kSprite, SpriteField<&CLayerSpriteElement::alpha>, Type::Float,
                                 "layer_sprite_alpha() - wrong number of arguments");

// The value after the type differs by row: -1 for the sprite and index getters, 1 for the two
// scales and 0 for the rest.
constexpr LayerAccessor kSpriteGetSprite =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::sprite>, Type::Int, -1,
                                 "layer_sprite_get_sprite() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetIndex =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::imageIndex>, Type::Float, -1,
                                 "layer_sprite_get_index() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetSpeed =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::imageSpeed>, Type::Float, 0,
                                 "layer_sprite_get_speed() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetX = LayerAccessor::ElementGetter(
    kSprite, SpriteField<&CLayerSpriteElement::x>, Type::Float, 0, "layer_sprite_get_x() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetY = LayerAccessor::ElementGetter(
    kSprite, SpriteField<&CLayerSpriteElement::y>, Type::Float, 0, "layer_sprite_get_y() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetXscale =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::xscale>, Type::Float, 1,
                                 "layer_sprite_get_xscale() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetYscale =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::yscale>, Type::Float, 1,
                                 "layer_sprite_get_yscale() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetAngle =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::angle>, Type::Float, 0,
                                 "layer_sprite_get_angle() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetBlend =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::blend>, Type::Colour, 0,
                                 "layer_sprite_get_blend() - wrong number of arguments");
constexpr LayerAccessor kSpriteGetAlpha =
    LayerAccessor::ElementGetter(kSprite, SpriteField<&CLayerSpriteElement::alpha>, Type::Float, 0,
                                 "layer_sprite_get_alpha() - wrong number of arguments");

KILN_BUILTIN(layer_sprite_create)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 4, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    // A missing layer ends the call here, with the error text passed to LayerRule_LayerOrRaise.
    CLayer* layer = LayerRule_LayerOrRaise(room, args, 0, "could not find specified layer in current room\n");
    if (layer == nullptr) return;
    // Taken from the sprite pool only after the layer is found, so a failed call takes nothing
    // from it.
    CLayerSpriteElement* element = CLayerManager::Pools().sprites.Take();
    // The sprite index is stored as given and is not checked against any sprite here.
    element->sprite = VTGetInt32(args, 3);
    element->x = VTGetFloat(args, 1);
    element->y = VTGetFloat(args, 2);
    Result_SetReal(result, CLayerManager::AddNewElement(room, layer, element, room == g_World.room));
}

KILN_BUILTIN(layer_sprite_destroy) { DestroyElement(result, argc, args); }

KILN_BUILTIN(layer_sprite_exists) { LayerRule_ElementOfKindExists(result, argc, args, kSprite); }

KILN_BUILTIN(layer_sprite_get_id)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    // Result stays -1 when the layer of argument 0 is not found.
    const CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0);
    if (layer == nullptr) return;
    // The name from argument 1 is matched only among sprite-kind elements of that one layer.
    Result_SetReal(result, LayerRule_NamedIdOfKind(layer, VTGetString(args, 1), kSprite));
}

// The keyframe store of the sprite's frames when they are a sequence whose
// first track shows sprite frames with at least one key; null otherwise.
const CKeyFrameStore* FrameKeys(int32_t spriteIndex)
{
    // Each step can fail: no sprite data, frames that are not a sequence, no first track, a first
    // track of another type, no keyframe store, or a store with no keys. Any failure gives null.
    const CSprite* sprite = Sprite_Data(spriteIndex);
    // IsA is checked before the cast on the next line.
    if (sprite == nullptr || !CSequence::IsA(sprite->sequence)) return nullptr;
    const CSequenceBaseTrack* track = static_cast<const CSequence*>(sprite->sequence)->firstTrack;
    if (track == nullptr || track->type != TRACK_SPRITE_FRAMES) return nullptr;
    const CKeyFrameStore* store = track->keyframeStore;
    return store != nullptr && store->count > 0 ? store : nullptr;
}

// On a sprite whose frames are a sequence the index also moves the playhead
// into the keyframe it names, so the next step shows that frame.
KILN_BUILTIN(layer_sprite_index)
{
    // Result is 0 here rather than the -1 most builtins in this file use, and it stays 0.
    Result_SetReal(result, 0);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    auto* element =
        static_cast<CLayerSpriteElement*>(LayerRule_FindElement(LayerRule_Room(), args, 0, kSprite));
    if (element == nullptr) return;
    float index = VTGetFloat(args, 1);
    // The store is known to have at least one key, so n below is never zero and the fmod cannot
    // divide by zero.
    if (const CKeyFrameStore* keys = FrameKeys(element->sprite)) {
        const auto n = static_cast<float>(keys->count);
        // Wraps the index into [0, n) for either sign. With 4 keys, -1 gives fmod(-1,4) = -1, then
        // 3, then 3; and 5.5 gives 1.5, then 5.5, then 1.5.
        index = std::fmod(std::fmod(index, n) + n, n);
        // Rounding of a tiny negative index can land on n itself.
        auto at = static_cast<int32_t>(std::trunc(index));
        // Both clamps keep the key index inside the store's count.
        if (at >= keys->count) at = keys->count - 1;
        if (at < 0) at = 0;
        // A null key leaves the playhead where it was, but the wrapped index is still stored
        // below.
        const Keyframe* key = keys->keys[at];
        // The whole part picks the key and the fractional part moves into it: for index 1.5 with
        // key frame 10 and length 4, the head becomes 10 + 0.5 * 4 = 12.
        if (key != nullptr) element->sequenceHeadPos = key->frame + (index - std::trunc(index)) * key->length;
    }
    // Holds the wrapped value when the frames are a sequence, and the raw argument otherwise.
    element->imageIndex = index;
}

// ---------------------------------------------------------------- tile elements

template <auto Member>
constexpr auto TileField = FieldOf<CLayerTileElement, Member>;

// Tile setters cover the sprite, position, scale and alpha fields; visible, blend and region have
// their own builtins below.
constexpr LayerAccessor kTileChange = LayerAccessor::ElementSetter(
    kTile, TileField<&CLayerTileElement::sprite>, Type::Int, "\"layer_tile_change\"() - wrong number of arguments");
constexpr LayerAccessor kTileX = LayerAccessor::ElementSetter(kTile, TileField<&CLayerTileElement::x>, Type::Float,
                                                              "\"layer_tile_x\"() - wrong number of arguments");
constexpr LayerAccessor kTileY = LayerAccessor::ElementSetter(kTile, TileField<&CLayerTileElement::y>, Type::Float,
                                                              "\"layer_tile_y\"() - wrong number of arguments");
constexpr LayerAccessor kTileXscale = LayerAccessor::ElementSetter(
    kTile, TileField<&CLayerTileElement::xscale>, Type::Float, "\"layer_tile_xscale\"() - wrong number of arguments");
constexpr LayerAccessor kTileYscale = LayerAccessor::ElementSetter(
    kTile, TileField<&CLayerTileElement::yscale>, Type::Float, "\"layer_tile_yscale\"() - wrong number of arguments");
constexpr LayerAccessor kTileAlpha = LayerAccessor::ElementSetter(
    kTile, TileField<&CLayerTileElement::alpha>, Type::Float, "\"layer_tile_alpha\"() - wrong number of arguments");

// As with sprites, the value after the type is -1 for the sprite getter, 1 for the scales and 0
// for the rest, including the Bool visible getter.
constexpr LayerAccessor kTileGetSprite = LayerAccessor::ElementGetter(
    kTile, TileField<&CLayerTileElement::sprite>, Type::Int, -1, "\"layer_tile_get_sprite\"() - wrong number of arguments");
constexpr LayerAccessor kTileGetX = LayerAccessor::ElementGetter(
    kTile, TileField<&CLayerTileElement::x>, Type::Float, 0, "\"layer_tile_get_x\"() - wrong number of arguments");
constexpr LayerAccessor kTileGetY = LayerAccessor::ElementGetter(
    kTile, TileField<&CLayerTileElement::y>, Type::Float, 0, "\"layer_tile_get_y\"() - wrong number of arguments");
constexpr LayerAccessor kTileGetXscale =
    LayerAccessor::ElementGetter(kTile, TileField<&CLayerTileElement::xscale>, Type::Float, 1,
                                 "\"layer_tile_get_xscale\"() - wrong number of arguments");
constexpr LayerAccessor kTileGetYscale =
    LayerAccessor::ElementGetter(kTile, TileField<&CLayerTileElement::yscale>, Type::Float, 1,
                                 "\"layer_tile_get_yscale\"() - wrong number of arguments");
constexpr LayerAccessor kTileGetVisible =
    LayerAccessor::ElementGetter(kTile, TileField<&CLayerTileElement::visible>, Type::Bool, 0,
                                 "\"layer_tile_get_visible\"() - wrong number of arguments");
constexpr LayerAccessor kTileGetBlend =
    LayerAccessor::ElementGetter(kTile, TileField<&CLayerTileElement::blend>, Type::Colour, 0,
                                 "\"layer_tile_get_blend\"() - wrong number of arguments");
constexpr LayerAccessor kTileGetAlpha =
    LayerAccessor::ElementGetter(kTile, TileField<&CLayerTileElement::alpha>, Type::Float, 0,
                                 "\"layer_tile_get_alpha\"() - wrong number of arguments");

// The tile of argument 0 after the two-argument count check with the quoted
// text; null (result -1) when the count is wrong or there is no such tile.
CLayerTileElement* TileToSet(RValue& result, int argc, RValue* args, int need, const char* wrongCount)
{
    // Preset before the count check, so both null paths leave -1 as the result.
    Result_SetReal(result, -1);
    // Compares against need exactly (2 for visible and blend, 5 for region) and raises the whole
    // message text given by the caller.
    if (argc != need) {
        RuntimeError_Text(wrongCount);
        return nullptr;
    }
    // Null here means no tile-kind element was found for argument 0; this path raises no error.
    return static_cast<CLayerTileElement*>(LayerRule_FindElement(LayerRule_Room(), args, 0, kTile));
}

// Any value other than 0 shows the tile, not only those above one half.
KILN_BUILTIN(layer_tile_visible)
{
    CLayerTileElement* tile = TileToSet(result, argc, args, 2, "\"layer_tile_visible\"() - wrong number of arguments");
    // NaN also compares unequal to 0, so it shows the tile too.
    if (tile != nullptr) tile->visible = VTGetFloat(args, 1) != 0.0f;
}

// Through a 64-bit integer so that colours written as unsigned words and as
// -1 both keep all 32 bits; a value the integer cannot hold clears them.
KILN_BUILTIN(layer_tile_blend)
{
    CLayerTileElement* tile = TileToSet(result, argc, args, 2, "\"layer_tile_blend\"() - wrong number of arguments");
    if (tile == nullptr) return;
    const double value = VTGetFloat(args, 1);
    // The bounds sit just inside the int64 range, so the cast below never overflows; NaN and
    // infinities fail isfinite.
    const bool fits = std::isfinite(value) && value > -9.2e18 && value < 9.2e18;
    // -1 becomes int64 -1, then all 64 bits set, then 0xFFFFFFFF once narrowed; 4294967295 ends at
    // the same 32 bits. Fractions are truncated toward zero, so 255.7 gives 255.
    tile->blend = fits ? static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))) : 0u;
}

KILN_BUILTIN(layer_tile_region)
{
    CLayerTileElement* tile = TileToSet(result, argc, args, 5, "layer_tile_region() - wrong number of arguments");
    if (tile == nullptr) return;
    // The four region values are stored as given; negative or zero sizes are not rejected here.
    tile->left = VTGetInt32(args, 1);
    tile->top = VTGetInt32(args, 2);
    tile->width = VTGetInt32(args, 3);
    tile->height = VTGetInt32(args, 4);
}

KILN_BUILTIN(layer_tile_get_region)
{
    // The -1 stays when the count is wrong or no tile is found.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    const auto* tile = static_cast<const CLayerTileElement*>(LayerRule_FindElement(LayerRule_Room(), args, 0, kTile));
    if (tile == nullptr) return;
    // The preset real is freed before the array is written into the same result.
    RValue_Free(&result);
    // The array order is left, top, width, height, the same order as the arguments of
    // layer_tile_region.
    Array_CreateReals(&result, 4, double(tile->left), double(tile->top), double(tile->width), double(tile->height));
}

KILN_BUILTIN(layer_tile_create)
{
    // Eight arguments: layer, x, y, sprite, then the left, top, width and height of the region.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 8, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    // Uses LayerRule_LayerOrReport, where layer_sprite_create uses LayerRule_LayerOrRaise.
    CLayer* layer = LayerRule_LayerOrReport(room, args, 0, "could not find specified layer in current room");
    if (layer == nullptr) return;
    // Taken from the tile pool only after the layer is found.
    CLayerTileElement* element = CLayerManager::Pools().tiles.Take();
    element->sprite = VTGetInt32(args, 3);
    element->x = VTGetFloat(args, 1);
    element->y = VTGetFloat(args, 2);
    element->left = VTGetInt32(args, 4);
    element->top = VTGetInt32(args, 5);
    element->width = VTGetInt32(args, 6);
    element->height = VTGetInt32(args, 7);
    // Set here explicitly, so a new tile starts visible whatever the pooled element held before.
    element->visible = true;
    Result_SetReal(result, CLayerManager::AddNewElement(room, layer, element, room == g_World.room));
}

KILN_BUILTIN(layer_tile_destroy) { DestroyElement(result, argc, args); }

KILN_BUILTIN(layer_tile_exists)
{
    // Stays 0 for a wrong count and for a single id that finds nothing.
    Result_SetReal(result, 0);
    // The two-argument form goes through the shared kind-checked exists rule with the tile kind.
    if (argc == 2) {
        LayerRule_ElementOfKindExists(result, argc, args, kTile);
        return;
    }
    // Only one and two arguments are accepted, although the table registers the builtin with 2.
    if (argc != 1) {
        RuntimeError("%s() - takes one or two parameters", CurrentBuiltinName());
        return;
    }
    // The one-argument form looks up argument 0 without the kind argument that every other lookup
    // in this file passes.
    if (LayerRule_FindElement(LayerRule_Room(), args, 0) != nullptr) Result_SetReal(result, 1);
}

// Both sprite and tile builtins are registered from this one table; the rows mix accessor template
// instances with the hand-written functions above.
const BuiltinRow kSpriteTileBuiltins[] = {
    {"layer_sprite_get_id", layer_sprite_get_id, 2},
    {"layer_sprite_exists", layer_sprite_exists, 2},
    {"layer_sprite_create", layer_sprite_create, 4},
    {"layer_sprite_destroy", layer_sprite_destroy, 1},
    {"layer_sprite_change", LayerAccessorBuiltin<kSpriteChange>, 2},
    {"layer_sprite_index", layer_sprite_index, 2},
    {"layer_sprite_speed", LayerAccessorBuiltin<kSpriteSpeed>, 2},
    {"layer_sprite_xscale", LayerAccessorBuiltin<kSpriteXscale>, 2},
    {"layer_sprite_yscale", LayerAccessorBuiltin<kSpriteYscale>, 2},
    {"layer_sprite_angle", LayerAccessorBuiltin<kSpriteAngle>, 2},
    {"layer_sprite_blend", LayerAccessorBuiltin<kSpriteBlend>, 2},
    {"layer_sprite_alpha", LayerAccessorBuiltin<kSpriteAlpha>, 2},
    {"layer_sprite_x", LayerAccessorBuiltin<kSpriteX>, 2},
    {"layer_sprite_y", LayerAccessorBuiltin<kSpriteY>, 2},
    {"layer_sprite_get_sprite", LayerAccessorBuiltin<kSpriteGetSprite>, 1},
    {"layer_sprite_get_index", LayerAccessorBuiltin<kSpriteGetIndex>, 1},
    {"layer_sprite_get_speed", LayerAccessorBuiltin<kSpriteGetSpeed>, 1},
    {"layer_sprite_get_xscale", LayerAccessorBuiltin<kSpriteGetXscale>, 1},
    {"layer_sprite_get_yscale", LayerAccessorBuiltin<kSpriteGetYscale>, 1},
    {"layer_sprite_get_angle", LayerAccessorBuiltin<kSpriteGetAngle>, 1},
    {"layer_sprite_get_blend", LayerAccessorBuiltin<kSpriteGetBlend>, 1},
    {"layer_sprite_get_alpha", LayerAccessorBuiltin<kSpriteGetAlpha>, 1},
    {"layer_sprite_get_x", LayerAccessorBuiltin<kSpriteGetX>, 1},
    {"layer_sprite_get_y", LayerAccessorBuiltin<kSpriteGetY>, 1},
    {"layer_tile_exists", layer_tile_exists, 2},
    {"layer_tile_create", layer_tile_create, 8},
    {"layer_tile_destroy", layer_tile_destroy, 1},
    {"layer_tile_change", LayerAccessorBuiltin<kTileChange>, 2},
    {"layer_tile_xscale", LayerAccessorBuiltin<kTileXscale>, 2},
    {"layer_tile_yscale", LayerAccessorBuiltin<kTileYscale>, 2},
    {"layer_tile_blend", layer_tile_blend, 2},
    {"layer_tile_alpha", LayerAccessorBuiltin<kTileAlpha>, 2},
    {"layer_tile_x", LayerAccessorBuiltin<kTileX>, 2},
    {"layer_tile_y", LayerAccessorBuiltin<kTileY>, 2},
    {"layer_tile_region", layer_tile_region, 5},
    {"layer_tile_visible", layer_tile_visible, 2},
    {"layer_tile_get_sprite", LayerAccessorBuiltin<kTileGetSprite>, 1},
    {"layer_tile_get_xscale", LayerAccessorBuiltin<kTileGetXscale>, 1},
    {"layer_tile_get_yscale", LayerAccessorBuiltin<kTileGetYscale>, 1},
    {"layer_tile_get_blend", LayerAccessorBuiltin<kTileGetBlend>, 1},
    {"layer_tile_get_alpha", LayerAccessorBuiltin<kTileGetAlpha>, 1},
    {"layer_tile_get_x", LayerAccessorBuiltin<kTileGetX>, 1},
    {"layer_tile_get_y", LayerAccessorBuiltin<kTileGetY>, 1},
    {"layer_tile_get_region", layer_tile_get_region, 1},
    {"layer_tile_get_visible", LayerAccessorBuiltin<kTileGetVisible>, 1},
};

}  // namespace

// Only this function adds the table's rows to the builtins.
void OfferLayerSpriteFunctions() { Builtin_AddRows(kSpriteTileBuiltins); }
