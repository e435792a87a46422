// The background element builtins: creating, finding and removing the
// background elements of a layer, and their fields as accessor rows.
#include "world/LayerBuiltins.h"

#include "script/RuntimeError.h"
#include "sprites/Sprite.h"
#include "world/LayerBuiltinRules.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

namespace {

// The element's data, or null when it has none: accessors then find nothing.
template <auto Member>
void* BackgroundField(CLayerElementBase* element)
{
    // The cast is unchecked because the accessor lookup only hands over elements whose kind
    // matched kBg, so element is always a background element here.
    CLayerBackgroundData* data = static_cast<CLayerBackgroundElement*>(element)->data;
    return data != nullptr ? &(data->*Member) : nullptr;
}

// Null-tolerant so a builtin can pass LayerRule_FindElement's result straight in: a missing id, an
// element of another kind or an element without data all come back as null.
CLayerBackgroundData* DataOf(CLayerElementBase* element)
{
    return element != nullptr ? static_cast<CLayerBackgroundElement*>(element)->data : nullptr;
}

constexpr int32_t kBg = LAYER_ELEMENT_BACKGROUND;
using Type = LayerFieldType;

// Setter rows take an element id and a value and write the value into the field with the given
// type; the text is what is reported when the argument count is wrong.
constexpr LayerAccessor kVisible = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::visible>, Type::Bool,
    "layer_background_visible() - wrong number of arguments");
constexpr LayerAccessor kHtiled = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::htiled>, Type::Bool,
    "layer_background_htiled() - wrong number of arguments");
constexpr LayerAccessor kVtiled = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::vtiled>, Type::Bool,
    "layer_background_vtiled() - wrong number of arguments");
constexpr LayerAccessor kStretch = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::stretch>, Type::Bool,
    "layer_background_stretch() - wrong number of arguments");
constexpr LayerAccessor kXscale = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::xscale>, Type::Float,
    "layer_background_xscale() - wrong number of arguments");
constexpr LayerAccessor kYscale = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::yscale>, Type::Float,
    "layer_background_yscale() - wrong number of arguments");
// blend is an int32 but is treated as a colour word, so the setter copies the four bytes of the
// integer and the getter reads them back unsigned: a stored -1 reads back as 4294967295.
constexpr LayerAccessor kBlend = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::blend>, Type::Colour,
    "layer_background_blend() - wrong number of arguments");
constexpr LayerAccessor kAlpha = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::alpha>, Type::Float,
    "layer_background_alpha() - wrong number of arguments");
constexpr LayerAccessor kSpeed = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::imageSpeed>, Type::Float,
    "layer_background_speed() - wrong number of arguments");
constexpr LayerAccessor kSprite = LayerAccessor::ElementSetter(
    kBg, BackgroundField<&CLayerBackgroundData::sprite>, Type::Int,
    "layer_background_sprite() - wrong number of arguments");

// Getter rows take only the element id; the number before the text is the row's fallback result,
// for example 1 for get_visible and the scales and -1 for get_sprite and get_index.
constexpr LayerAccessor kGetVisible = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::visible>, Type::Bool, 1,
    "layer_background_get_visible() - wrong number of arguments");
constexpr LayerAccessor kGetHtiled = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::htiled>, Type::Bool, 0,
    "layer_background_get_htiled() - wrong number of arguments");
constexpr LayerAccessor kGetVtiled = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::vtiled>, Type::Bool, 0,
    "layer_background_get_vtiled() - wrong number of arguments");
constexpr LayerAccessor kGetStretch = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::stretch>, Type::Bool, 0,
    "layer_background_get_stretch() - wrong number of arguments");
constexpr LayerAccessor kGetXscale = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::xscale>, Type::Float, 1,
    "layer_background_get_xscale() - wrong number of arguments");
constexpr LayerAccessor kGetYscale = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::yscale>, Type::Float, 1,
    "layer_background_get_yscale() - wrong number of arguments");
constexpr LayerAccessor kGetBlend = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::blend>, Type::Colour, 0,
    "layer_background_get_blend() - wrong number of arguments");
constexpr LayerAccessor kGetAlpha = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::alpha>, Type::Float, 0,
    "layer_background_get_alpha() - wrong number of arguments");
constexpr LayerAccessor kGetSpeed = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::imageSpeed>, Type::Float, 0,
    "layer_background_get_speed() - wrong number of arguments");
constexpr LayerAccessor kGetSprite = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::sprite>, Type::Int, -1,
    "layer_background_get_sprite() - wrong number of arguments");
// Because layer_background_index wraps the value it stores, this reads an index within the
// sprite's frames unless the field was set some other way.
constexpr LayerAccessor kGetIndex = LayerAccessor::ElementGetter(
    kBg, BackgroundField<&CLayerBackgroundData::imageIndex>, Type::Float, -1,
    "layer_background_get_index() - wrong number of arguments");

// Written by hand rather than as an accessor row because the new index is wrapped into the
// sprite's frame count; the result stays -1 in every case.
KILN_BUILTIN(layer_background_index)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    CLayerBackgroundData* data = DataOf(LayerRule_FindElement(LayerRule_Room(), args, 0, kBg));
    if (data == nullptr) return;
    // The argument is truncated toward zero before wrapping: with a four-frame sprite, 5.7 becomes
    // 5 and is stored as 1.
    const auto index = static_cast<float>(static_cast<int32_t>(VTGetFloat(args, 1)));
    data->imageIndex = PositiveFMod(index, static_cast<float>(Sprite_GetFrameCount(data->sprite)));
}

// Adds a background element to a layer of the target room and returns its new id, or -1; a layer
// that cannot be found raises a runtime error rather than only printing a message.
KILN_BUILTIN(layer_background_create)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    CLayer* layer = LayerRule_LayerOrRaise(room, args, 0, "could not find specified layer in current room");
    if (layer == nullptr) return;
    // The element comes from the background pool, while its data is a separate heap object that
    // the element owns.
    CLayerBackgroundElement* element = CLayerManager::Pools().backgrounds.Take();
    // The braces follow CLayerBackgroundData's field order: visible, not foreground, the given
    // sprite, neither tiled, scale 1 by 1, no stretch, blend -1 (every bit set), alpha 1, index 0,
    // speed 1 and speed type 0. Reordering the struct's fields would silently shift these values.
    element->data = new CLayerBackgroundData{true,  false, VTGetInt32(args, 1), false, false, 1.0f, 1.0f,
                                             false, -1,    1.0f,                0.0f,  1.0f,  0};
    // The last argument tells AddNewElement whether the target room is the room that is running
    // now.
    Result_SetReal(result, CLayerManager::AddNewElement(room, layer, element, room == g_World.room));
}

// Removes whatever element has this id in the target room without checking that it is a
// background; the result is always -1.
KILN_BUILTIN(layer_background_destroy)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    CLayerManager::RemoveElement(LayerRule_Room(), VTGetInt32(args, 0), true, false);
}

// Returns 1 only when the named or numbered layer holds an element with this id and that element
// is a background; an unknown layer gives 0.
KILN_BUILTIN(layer_background_exists)
{
    Result_SetReal(result, 0);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    const CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0);
    if (layer == nullptr) return;
    Result_SetReal(result, LayerRule_IdIsOfKind(layer, VTGetInt32(args, 1), kBg));
}

// Looks for the element whose name matches the layer's own name, ignoring case. An unnamed layer,
// such as a dynamic one, gives -1, and so does a first name match that is not a background.
KILN_BUILTIN(layer_background_get_id)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    const CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0);
    if (layer == nullptr || layer->name == nullptr) return;
    Result_SetReal(result, LayerRule_NamedIdOfKind(layer, layer->name, kBg));
}

// Each row gives the script name, the function and its argument count. layer_background_change
// reuses the sprite setter, so it behaves exactly like layer_background_sprite.
const BuiltinRow kBackgroundBuiltins[] = {
    {"layer_background_get_id", layer_background_get_id, 1},
    {"layer_background_exists", layer_background_exists, 2},
    {"layer_background_create", layer_background_create, 2},
    {"layer_background_destroy", layer_background_destroy, 1},
    {"layer_background_visible", LayerAccessorBuiltin<kVisible>, 2},
    {"layer_background_htiled", LayerAccessorBuiltin<kHtiled>, 2},
    {"layer_background_vtiled", LayerAccessorBuiltin<kVtiled>, 2},
    {"layer_background_xscale", LayerAccessorBuiltin<kXscale>, 2},
    {"layer_background_yscale", LayerAccessorBuiltin<kYscale>, 2},
    {"layer_background_stretch", LayerAccessorBuiltin<kStretch>, 2},
    {"layer_background_blend", LayerAccessorBuiltin<kBlend>, 2},
    {"layer_background_alpha", LayerAccessorBuiltin<kAlpha>, 2},
    {"layer_background_index", layer_background_index, 2},
    {"layer_background_speed", LayerAccessorBuiltin<kSpeed>, 2},
    {"layer_background_sprite", LayerAccessorBuiltin<kSprite>, 2},
    {"layer_background_change", LayerAccessorBuiltin<kSprite>, 2},
    {"layer_background_get_visible", LayerAccessorBuiltin<kGetVisible>, 1},
    {"layer_background_get_sprite", LayerAccessorBuiltin<kGetSprite>, 1},
    {"layer_background_get_htiled", LayerAccessorBuiltin<kGetHtiled>, 1},
    {"layer_background_get_vtiled", LayerAccessorBuiltin<kGetVtiled>, 1},
    {"layer_background_get_xscale", LayerAccessorBuiltin<kGetXscale>, 1},
    {"layer_background_get_yscale", LayerAccessorBuiltin<kGetYscale>, 1},
    {"layer_background_get_stretch", LayerAccessorBuiltin<kGetStretch>, 1},
    {"layer_background_get_blend", LayerAccessorBuiltin<kGetBlend>, 1},
    {"layer_background_get_alpha", LayerAccessorBuiltin<kGetAlpha>, 1},
    {"layer_background_get_index", LayerAccessorBuiltin<kGetIndex>, 1},
    {"layer_background_get_speed", LayerAccessorBuiltin<kGetSpeed>, 1},
};

}  // namespace

// Registers every row of the table with the builtin registry.
void OfferLayerBackgroundFunctions() { Builtin_AddRows(kBackgroundBuiltins); }
