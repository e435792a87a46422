/*
 * Implements the core layer builtins and registers the whole layer builtin list. kLayerList fixes
 * each builtin's name, argument count and table position. kLayerBuiltins holds the handlers this
 * module offers. InitLayerFunctions gathers the handlers from every offering module into one
 * catalogue, then registers the list against it by name. Most handlers follow the same path:
 * preset a fallback result, check the argument count, take the target room from LayerRule_Room,
 * find the layer or element, then act; any failure leaves the fallback. Plain field reads and
 * writes are constant LayerAccessor rows served by LayerAccessorBuiltin. The target room and the
 * forced-depth globals are state shared across calls.
 */
#include "world/LayerBuiltins.h"

#include "core/Array.h"
#include "core/Console.h"
#include "script/Registration.h"
#include "script/RuntimeError.h"
#include "sprites/Background.h"
#include "world/Instance.h"
#include "world/LayerBuiltinRules.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/RoomDraw.h"
#include "world/World.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Every row keeps its place in the table (its index follows the order); a
// row whose builtin no module offers yet answers through the shared "not
// available" handler. layer_background_change shares
// layer_background_sprite's handler.
const RegistrationRow kLayerList[] = {
    {"layer_get_id", 1},
    {"layer_get_id_at_depth", 1},
    {"layer_get_depth", 1},
    {"layer_create", 2},
    {"layer_destroy", 1},
    {"layer_destroy_instances", 1},
    {"layer_add_instance", 2},
    {"layer_has_instance", 2},
    {"layer_set_visible", 2},
    {"layer_get_visible", 1},
    {"layer_exists", 1},
    {"layer_x", 2},
    {"layer_y", 2},
    {"layer_get_x", 1},
    {"layer_get_y", 1},
    {"layer_hspeed", 2},
    {"layer_vspeed", 2},
    {"layer_get_hspeed", 1},
    {"layer_get_vspeed", 1},
    {"layer_script_begin", 2},
    {"layer_script_end", 2},
    {"layer_shader", 2},
    {"layer_get_script_begin", 1},
    {"layer_get_script_end", 1},
    {"layer_get_shader", 1},
    {"layer_set_target_room", 1},
    {"layer_get_target_room", 0},
    {"layer_reset_target_room", 0},
    {"layer_get_all", 0},
    {"layer_get_all_elements", 1},
    {"layer_get_name", 1},
    {"layer_depth", 2},
    {"layer_get_element_layer", 1},
    {"layer_get_element_type", 1},
    {"layer_element_move", 2},
    {"layer_force_draw_depth", 2},
    {"layer_is_draw_depth_forced", 0},
    {"layer_get_forced_depth", 0},
    {"layer_background_get_id", 1},
    {"layer_background_exists", 2},
    {"layer_background_create", 2},
    {"layer_background_destroy", 1},
    {"layer_background_visible", 2},
    {"layer_background_htiled", 2},
    {"layer_background_vtiled", 2},
    {"layer_background_xscale", 2},
    {"layer_background_yscale", 2},
    {"layer_background_stretch", 2},
    {"layer_background_blend", 2},
    {"layer_background_alpha", 2},
    {"layer_background_index", 2},
    {"layer_background_speed", 2},
    {"layer_background_sprite", 2},
    {"layer_background_change", 2},
    {"layer_background_get_visible", 1},
    {"layer_background_get_sprite", 1},
    {"layer_background_get_htiled", 1},
    {"layer_background_get_vtiled", 1},
    {"layer_background_get_xscale", 1},
    {"layer_background_get_yscale", 1},
    {"layer_background_get_stretch", 1},
    {"layer_background_get_blend", 1},
    {"layer_background_get_alpha", 1},
    {"layer_background_get_index", 1},
    {"layer_background_get_speed", 1},
    {"layer_sprite_get_id", 2},
    {"layer_sprite_exists", 2},
    {"layer_sprite_create", 4},
    {"layer_sprite_destroy", 1},
    {"layer_sprite_change", 2},
    {"layer_sprite_index", 2},
    {"layer_sprite_speed", 2},
    {"layer_sprite_xscale", 2},
    {"layer_sprite_yscale", 2},
    {"layer_sprite_angle", 2},
    {"layer_sprite_blend", 2},
    {"layer_sprite_alpha", 2},
    {"layer_sprite_x", 2},
    {"layer_sprite_y", 2},
    {"layer_sprite_get_sprite", 1},
    {"layer_sprite_get_index", 1},
    {"layer_sprite_get_speed", 1},
    {"layer_sprite_get_xscale", 1},
    {"layer_sprite_get_yscale", 1},
    {"layer_sprite_get_angle", 1},
    {"layer_sprite_get_blend", 1},
    {"layer_sprite_get_alpha", 1},
    {"layer_sprite_get_x", 1},
    {"layer_sprite_get_y", 1},
    {"instance_activate_layer", 1},
    {"instance_deactivate_layer", 1},
    {"layer_tilemap_get_id", 1},
    {"layer_tilemap_exists", 2},
    {"layer_tilemap_create", 6},
    {"layer_tilemap_destroy", 1},
    {"tilemap_tileset", 2},
    {"tilemap_x", 2},
    {"tilemap_y", 2},
    {"tilemap_set", 4},
    {"tilemap_set_at_pixel", 4},
    {"tileset_get_texture", 1},
    {"tileset_get_uvs", 1},
    {"tileset_get_name", 1},
    {"tilemap_get_tileset", 1},
    {"tilemap_get_tile_width", 1},
    {"tilemap_get_tile_height", 1},
    {"tilemap_get_width", 1},
    {"tilemap_get_height", 1},
    {"tilemap_set_width", 2},
    {"tilemap_set_height", 2},
    {"tilemap_get_x", 1},
    {"tilemap_get_y", 1},
    {"tilemap_get", 3},
    {"tilemap_get_at_pixel", 3},
    {"tilemap_get_cell_x_at_pixel", 3},
    {"tilemap_get_cell_y_at_pixel", 3},
    {"tilemap_clear", 2},
    {"draw_tilemap", 3},
    {"draw_tile", 5},
    {"tilemap_set_global_mask", 1},
    {"tilemap_get_global_mask", 0},
    {"tilemap_set_mask", 2},
    {"tilemap_get_mask", 1},
    {"tilemap_get_frame", 1},
    {"tile_set_empty", 1},
    {"tile_set_index", 2},
    {"tile_set_flip", 2},
    {"tile_set_mirror", 2},
    {"tile_set_rotate", 2},
    {"tile_get_empty", 1},
    {"tile_get_index", 1},
    {"tile_get_flip", 1},
    {"tile_get_mirror", 1},
    {"tile_get_rotate", 1},
    {"layer_tile_exists", 2},
    {"layer_tile_create", 8},
    {"layer_tile_destroy", 1},
    {"layer_tile_change", 2},
    {"layer_tile_xscale", 2},
    {"layer_tile_yscale", 2},
    {"layer_tile_blend", 2},
    {"layer_tile_alpha", 2},
    {"layer_tile_x", 2},
    {"layer_tile_y", 2},
    {"layer_tile_region", 5},
    {"layer_tile_visible", 2},
    {"layer_tile_get_sprite", 1},
    {"layer_tile_get_xscale", 1},
    {"layer_tile_get_yscale", 1},
    {"layer_tile_get_blend", 1},
    {"layer_tile_get_alpha", 1},
    {"layer_tile_get_x", 1},
    {"layer_tile_get_y", 1},
    {"layer_tile_get_region", 1},
    {"layer_tile_get_visible", 1},
    {"layer_instance_get_instance", 1},
    {"layer_sequence_create", 4},
    {"layer_sequence_destroy", 1},
    {"layer_sequence_exists", 2},
    {"layer_sequence_x", 2},
    {"layer_sequence_y", 2},
    {"layer_sequence_angle", 2},
    {"layer_sequence_xscale", 2},
    {"layer_sequence_yscale", 2},
    {"layer_sequence_headpos", 2},
    {"layer_sequence_headdir", 2},
    {"layer_sequence_pause", 1},
    {"layer_sequence_play", 1},
    {"layer_sequence_speedscale", 2},
    {"layer_sequence_get_x", 1},
    {"layer_sequence_get_y", 1},
    {"layer_sequence_get_angle", 1},
    {"layer_sequence_get_xscale", 1},
    {"layer_sequence_get_yscale", 1},
    {"layer_sequence_get_headpos", 1},
    {"layer_sequence_get_headdir", 1},
    {"layer_sequence_get_sequence", 1},
    {"layer_sequence_get_instance", 1},
    {"layer_sequence_is_paused", 1},
    {"layer_sequence_is_finished", 1},
    {"layer_sequence_get_speedscale", 1},
    {"layer_sequence_get_length", 1},
    {"sequence_instance_exists", 1}
};

// The result as a new array of the ids.
void SetIdArray(RValue& result, const std::vector<int32_t>& ids)
{
    // The array is made even for an empty list, so a search that found nothing gives an empty
    // array rather than a number.
    RefDynamicArrayOfRValue* array = Array_New();
    // Items are written only after Grow reports success; if Grow fails, the result is still the
    // new, empty array.
    if (!ids.empty() && array->Grow(static_cast<int64_t>(ids.size())))
        for (size_t i = 0; i < ids.size(); ++i)
            array->items[i] = RValue_Real(ids[i]);
    // v64 is zeroed first so no bytes are left undefined, then the array pointer and kind are
    // filled in before Result_Set stores the value in result.
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.arr = array;
    value.kind = KIND_ARRAY;
    Result_Set(result, value);
}

// ---------------------------------------------------------------- the target room

KILN_BUILTIN(layer_set_target_room)
{
    // A call without the argument chooses no room rather than read past the
    // arguments given.
    CLayerManager::SetTargetRoom(argc >= 1 ? VTGetInt32(args, 0) : -1);
}

// Reports the index kept by CLayerManager, whatever layer_set_target_room or
// layer_reset_target_room last stored.
KILN_BUILTIN(layer_get_target_room) { Result_SetReal(result, CLayerManager::TargetRoomIndex()); }

// Stores the same -1 as layer_set_target_room without an argument, which sends LayerRule_Room back
// to the current room.
KILN_BUILTIN(layer_reset_target_room) { CLayerManager::SetTargetRoom(-1); }

// ---------------------------------------------------------------- creation and destruction

KILN_BUILTIN(layer_create)
{
    // Stays the result when the call gives no arguments.
    Result_SetReal(result, -1);
    // Only a lower bound is checked, so a call with just a depth is accepted and any argument past
    // the second is ignored.
    if (argc < 1) {
        RuntimeError("%s() - must have at least 1 argument", CurrentBuiltinName());
        return;
    }
    const int32_t depth = VTGetInt32(args, 0);
    // A second argument is read as the layer's name; without one the name is made below.
    const char* name = argc >= 2 ? VTGetString(args, 1) : nullptr;
    CLayer* layer = CLayerManager::AddLayer(LayerRule_Room(), depth, name);
    // The made name is "_layer_" followed by the id in lower-case hex. For example, id 26 gives
    // "_layer_1a". It is copied to the heap and marked ownsName, so room copies duplicate it
    // instead of sharing it.
    if (name == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
        // The length includes the terminating zero, so memcpy copies a complete C string.
        const size_t n = std::strlen(text) + 1;
        auto* copy = new char[n];
        std::memcpy(copy, text, n);
        layer->name = copy;
        layer->ownsName = true;
    }
    Result_SetReal(result, layer->id);
}

// The result is -1 on every path, including a successful removal. A missing layer prints one debug
// line and raises no error.
KILN_BUILTIN(layer_destroy)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    CLayer* layer = LayerRule_LayerOrReport(room, args, 0, "layer not found in current room");
    if (layer != nullptr) CLayerManager::RemoveLayerWhenDrawn(room, layer);
}

// ---------------------------------------------------------------- layer fields

constexpr const char* kWrongCount = "wrong number of arguments";

// Each row carries its builtin's full error text, because a row's wrongCount is the whole
// runtime-error message and is not prefixed with the builtin name. kWrongCount serves only the
// hand-written handlers. Setter rows preset -1.
constexpr LayerAccessor kLayerX = LayerAccessor::LayerSetter(LayerFieldAt<&CLayer::x>, LayerFieldType::Float,
                                                             "layer_x() - wrong number of arguments");
constexpr LayerAccessor kLayerY = LayerAccessor::LayerSetter(LayerFieldAt<&CLayer::y>, LayerFieldType::Float,
                                                             "layer_y() - wrong number of arguments");
constexpr LayerAccessor kLayerHspeed = LayerAccessor::LayerSetter(
    LayerFieldAt<&CLayer::hspeed>, LayerFieldType::Float, "layer_hspeed() - wrong number of arguments");
constexpr LayerAccessor kLayerVspeed = LayerAccessor::LayerSetter(
    LayerFieldAt<&CLayer::vspeed>, LayerFieldType::Float, "layer_vspeed() - wrong number of arguments");
// Only the visibility rows and the depth getter print a line for a missing layer; the other rows
// give no message.
constexpr LayerAccessor kLayerSetVisible =
    LayerAccessor::LayerSetter(LayerFieldAt<&CLayer::visible>, LayerFieldType::Bool,
                               "layer_set_visible() - wrong number of arguments",
                               "layer_set_visible() - could not find specified layer in current room\n");
constexpr LayerAccessor kLayerShader = LayerAccessor::LayerSetter(
    LayerFieldAt<&CLayer::shaderID>, LayerFieldType::Int, "layer_shader() - wrong number of arguments");
// The position and speed getters preset 0 and keep 0 as the neutral result until the layer is
// found, so a missing layer reads as 0.
constexpr LayerAccessor kLayerGetX = LayerAccessor::LayerGetter(LayerFieldAt<&CLayer::x>, LayerFieldType::Float, 0,
                                                                "layer_get_x() - wrong number of arguments");
constexpr LayerAccessor kLayerGetY = LayerAccessor::LayerGetter(LayerFieldAt<&CLayer::y>, LayerFieldType::Float, 0,
                                                                "layer_get_y() - wrong number of arguments");
constexpr LayerAccessor kLayerGetHspeed = LayerAccessor::LayerGetter(
    LayerFieldAt<&CLayer::hspeed>, LayerFieldType::Float, 0, "layer_get_hspeed() - wrong number of arguments");
constexpr LayerAccessor kLayerGetVspeed = LayerAccessor::LayerGetter(
    LayerFieldAt<&CLayer::vspeed>, LayerFieldType::Float, 0, "layer_get_vspeed() - wrong number of arguments");
constexpr LayerAccessor kLayerGetVisible =
    LayerAccessor::LayerGetter(LayerFieldAt<&CLayer::visible>, LayerFieldType::Bool, 0,
                               "layer_get_visible() - wrong number of arguments",
                               "layer_get_visible() - could not find specified layer in current room\n");
// The depth getter keeps -1 instead of 0, so a missing layer gives -1 and the debug line.
constexpr LayerAccessor kLayerGetDepth = LayerAccessor::LayerGetter(
    LayerFieldAt<&CLayer::depth>, LayerFieldType::Int, -1, "layer_get_depth() - wrong number of arguments",
    "layer_get_depth() - layer not found in current room\n");
// The shader getter presets -1 and prints nothing when the layer is missing.
constexpr LayerAccessor kLayerGetShader = LayerAccessor::LayerGetter(
    LayerFieldAt<&CLayer::shaderID>, LayerFieldType::Int, -1, "layer_get_shader() - wrong number of arguments");

// Takes a layer name in any letter case or an id. The result is 1 only when a layer is found; a
// wrong count raises an error and leaves 0.
KILN_BUILTIN(layer_exists)
{
    Result_SetReal(result, 0);
    if (!LayerRule_Count(argc, 1, kWrongCount)) return;
    if (LayerRule_FindLayer(LayerRule_Room(), args, 0) != nullptr) Result_SetReal(result, 1);
}

// The result stays -1 when there is no layer. A found layer with a null name gives the empty
// string instead.
KILN_BUILTIN(layer_get_name)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "takes a layer name or ID")) return;
    // The name is handed to Result_SetString as stored, in its original letter case.
    if (const CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0))
        Result_SetString(result, layer->name != nullptr ? layer->name : "");
}

// The begin or end script: any value is stored (a wrong kind is reported
// first), and a callable one makes sure layer scripts have their host.
void SetLayerScript(RValue& result, int argc, RValue* args, bool begin)
{
    // The result is -1 on every path, including success; a missing layer changes nothing and
    // reports nothing.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, kWrongCount)) return;
    CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0);
    if (layer == nullptr) return;
    // The new value replaces the old one before any check, so a value that cannot be called is
    // still stored.
    if (begin)
        layer->SetBeginScript(args[1]);
    else
        layer->SetEndScript(args[1]);
    // The script host is requested only when the stored value counts as a script. Storing a
    // non-callable value does not request it.
    if (begin ? layer->HasBeginScript() : layer->HasEndScript()) CLayerManager::EnsureScriptHost();
}

KILN_BUILTIN(layer_script_begin) { SetLayerScript(result, argc, args, true); }

KILN_BUILTIN(layer_script_end) { SetLayerScript(result, argc, args, false); }

// Gives back whatever value was stored, of any kind, or -1 when the layer is not found.
void GetLayerScript(RValue& result, int argc, RValue* args, bool begin)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, kWrongCount)) return;
    if (const CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0))
        Result_SetCopy(result, begin ? &layer->beginScript : &layer->endScript);
}

KILN_BUILTIN(layer_get_script_begin) { GetLayerScript(result, argc, args, true); }

KILN_BUILTIN(layer_get_script_end) { GetLayerScript(result, argc, args, false); }

// A missing room fails silently, but a missing layer prints a debug line.
KILN_BUILTIN(layer_depth)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of parameters")) return;
    CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    CLayer* layer = LayerRule_LayerOrReport(room, args, 0, "can't find specified layer");
    if (layer == nullptr) return;
    const int32_t depth = VTGetInt32(args, 1);
    // An unchanged depth returns before the layer manager is called, so neither the layer nor its
    // instances are touched.
    if (depth == layer->depth) return;
    // After the layer moves, each instance element on it takes the new depth as a float. It is
    // queued in g_World.depthChanges, where AddUnique keeps at most one entry per instance.
    // Elements of other kinds, and instance elements with no instance, are skipped.
    CLayerManager::ChangeLayerDepth(room, layer, depth, false);
    for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (instance == nullptr) continue;
        instance->depth = static_cast<float>(depth);
        g_World.depthChanges.AddUnique(instance);
    }
}

// ---------------------------------------------------------------- lists of ids

KILN_BUILTIN(layer_get_all)
{
    // The result is -1 without a room. A room whose layers are all dynamic gives an empty array.
    Result_SetReal(result, -1);
    if (argc != 0) {
        RuntimeError("%s() - doesn't take any arguments", CurrentBuiltinName());
        return;
    }
    const CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    std::vector<int32_t> ids;
    // Ids follow the room's layer list order, and dynamic layers are left out.
    for (const CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
        if (!layer->dynamic) ids.push_back(layer->id);
    SetIdArray(result, ids);
}

// Lists every element of the layer whatever its kind, in the layer's list order. A missing room
// gives -1 silently; a missing layer gives -1 and a debug line.
KILN_BUILTIN(layer_get_all_elements)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "takes one argument")) return;
    CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    const CLayer* layer = LayerRule_LayerOrReport(room, args, 0, "can't find specified layer");
    if (layer == nullptr) return;
    std::vector<int32_t> ids;
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
        ids.push_back(e->id);
    SetIdArray(result, ids);
}

// Searches by name only, through GetLayerFromName, with the argument read as a string. Unlike
// layer_exists, this path takes no layer id.
KILN_BUILTIN(layer_get_id)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, kWrongCount)) return;
    if (const CLayer* layer = CLayerManager::GetLayerFromName(LayerRule_Room(), VTGetString(args, 0)))
        Result_SetReal(result, layer->id);
}

// The preset is the one-item array [-1], not the number -1. Because it is set before any check, a
// missing room, a wrong count or a depth with no layer all give [-1].
KILN_BUILTIN(layer_get_id_at_depth)
{
    const std::vector<int32_t> none = {-1};
    SetIdArray(result, none);
    const CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    // The room is checked before the count, so without a room a wrong count raises no error.
    if (!LayerRule_Count(argc, 1, "takes a single argument")) return;
    const int32_t depth = VTGetInt32(args, 0);
    std::vector<int32_t> ids;
    // Dynamic layers are skipped. For example, non-dynamic layers 3 and 7 at depth 100 give [3,
    // 7].
    for (const CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
        if (layer->depth == depth && !layer->dynamic) ids.push_back(layer->id);
    if (!ids.empty()) SetIdArray(result, ids);
}

// ---------------------------------------------------------------- elements

// The element of argument 0, with the debug line of a missing room or element.
CLayerElementBase* ElementOrReport(CRoom* room, const RValue* args)
{
    // A missing room and a missing element each print their own debug line. LayerRule_FindElement
    // is called with kind 0, so an element of any kind is found.
    if (room == nullptr) {
        LayerRule_Report("room is invalid");
        return nullptr;
    }
    CLayerElementBase* element = LayerRule_FindElement(room, args, 0);
    if (element == nullptr) LayerRule_Report("can't find specified element");
    return element;
}

// An element found through the cache but not attached to a layer is reported, and the result stays
// -1.
KILN_BUILTIN(layer_get_element_layer)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "takes a single parameter")) return;
    const CLayerElementBase* element = ElementOrReport(LayerRule_Room(), args);
    if (element == nullptr) return;
    if (element->layer == nullptr) {
        LayerRule_Report("element is not on a valid layer");
        return;
    }
    Result_SetReal(result, element->layer->id);
}

// The result is the element's kind number as stored; the result is -1 when the element is missing.
KILN_BUILTIN(layer_get_element_type)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "takes a single parameter")) return;
    const CLayerElementBase* element = ElementOrReport(LayerRule_Room(), args);
    if (element == nullptr) return;
    Result_SetReal(result, element->kind);
}

// The result stays -1 even after a successful move.
KILN_BUILTIN(layer_element_move)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "takes two parameters")) return;
    CRoom* room = LayerRule_Room();
    CLayerElementBase* element = ElementOrReport(room, args);
    if (element == nullptr) return;
    // Only an id names the target: a layer name is read as a number.
    CLayer* target = CLayerManager::GetLayerFromID(room, VTGetInt32(args, 1));
    if (target == nullptr) {
        LayerRule_Report("can't find target layer");
        return;
    }
    // Moving an element onto the layer it is already on does nothing.
    if (element->layer == target) return;
    // The element is unlinked from its old list before it is inserted, so it is never on two
    // layers' lists at once.
    if (element->layer != nullptr) element->layer->elements.Unlink(element);
    CInstance* instance = element->kind == LAYER_ELEMENT_INSTANCE
        ? static_cast<CLayerInstanceElement*>(element)->instance
        : nullptr;
    // An instance is told its new layer id before its element joins the target. Its element is
    // reordered only once it is in the target's list.
    if (instance != nullptr) instance->SetOnLayer(target->id, true);
    CLayerManager::InsertElement(room, target, element, false);
    if (instance != nullptr) CLayerManager::ReorderInstanceElement(room, instance);
}

// ---------------------------------------------------------------- forced drawing depth

KILN_BUILTIN(layer_force_draw_depth)
{
    // A wrong count leaves both globals as they were and does not touch the result.
    if (argc != 2) {
        RuntimeError("%s() - takes two parameters", CurrentBuiltinName());
        return;
    }
    g_LayerForceDepth = VTGetBool(args, 0);
    // The depth is read as an integer and clamped to ±16000. For example, 20000 is stored as 16000
    // and -20000 as -16000.
    g_LayerForcedDepth = std::clamp(static_cast<float>(VTGetInt32(args, 1)), -16000.0f, 16000.0f);
}

KILN_BUILTIN(layer_is_draw_depth_forced) { Result_SetReal(result, g_LayerForceDepth ? 1 : 0); }

// Gives the clamped value that layer_force_draw_depth last stored.
KILN_BUILTIN(layer_get_forced_depth) { Result_SetReal(result, g_LayerForcedDepth); }

// Checks the count with Builtin_CheckArgCount instead of LayerRule_Count. A wrong count returns
// before the result is set.
KILN_BUILTIN(tileset_get_name)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    Result_SetString(result, Background_GetName(VTGetInt32(args, 0)));
}

// These are the handlers this module offers. They are matched to kLayerList by name, so the order
// of these rows does not affect table ids. layer_get_depth, the visibility rows and the x, y,
// speed and shader rows go through LayerAccessorBuiltin with their constant rows.
const BuiltinRow kLayerBuiltins[] = {
    {"layer_get_id", layer_get_id, 1},
    {"layer_get_id_at_depth", layer_get_id_at_depth, 1},
    {"layer_get_depth", LayerAccessorBuiltin<kLayerGetDepth>, 1},
    {"layer_create", layer_create, 2},
    {"layer_destroy", layer_destroy, 1},
    {"layer_set_visible", LayerAccessorBuiltin<kLayerSetVisible>, 2},
    {"layer_get_visible", LayerAccessorBuiltin<kLayerGetVisible>, 1},
    {"layer_exists", layer_exists, 1},
    {"layer_x", LayerAccessorBuiltin<kLayerX>, 2},
    {"layer_y", LayerAccessorBuiltin<kLayerY>, 2},
    {"layer_get_x", LayerAccessorBuiltin<kLayerGetX>, 1},
    {"layer_get_y", LayerAccessorBuiltin<kLayerGetY>, 1},
    {"layer_hspeed", LayerAccessorBuiltin<kLayerHspeed>, 2},
    {"layer_vspeed", LayerAccessorBuiltin<kLayerVspeed>, 2},
    {"layer_get_hspeed", LayerAccessorBuiltin<kLayerGetHspeed>, 1},
    {"layer_get_vspeed", LayerAccessorBuiltin<kLayerGetVspeed>, 1},
    {"layer_script_begin", layer_script_begin, 2},
    {"layer_script_end", layer_script_end, 2},
    {"layer_shader", LayerAccessorBuiltin<kLayerShader>, 2},
    {"layer_get_script_begin", layer_get_script_begin, 1},
    {"layer_get_script_end", layer_get_script_end, 1},
    {"layer_get_shader", LayerAccessorBuiltin<kLayerGetShader>, 1},
    {"layer_set_target_room", layer_set_target_room, 1},
    {"layer_get_target_room", layer_get_target_room, 0},
    {"layer_reset_target_room", layer_reset_target_room, 0},
    {"layer_get_all", layer_get_all, 0},
    {"layer_get_all_elements", layer_get_all_elements, 1},
    {"layer_get_name", layer_get_name, 1},
    {"layer_depth", layer_depth, 2},
    {"layer_get_element_layer", layer_get_element_layer, 1},
    {"layer_get_element_type", layer_get_element_type, 1},
    {"layer_element_move", layer_element_move, 2},
    {"layer_force_draw_depth", layer_force_draw_depth, 2},
    {"layer_is_draw_depth_forced", layer_is_draw_depth_forced, 0},
    {"layer_get_forced_depth", layer_get_forced_depth, 0},
    {"tileset_get_name", tileset_get_name, 1},
};

// The modules that offer handlers to the layer list.
void (*const kLayerOfferings[])() = {OfferLayerFunctions, OfferLayerBackgroundFunctions,
                                     OfferLayerInstanceFunctions, OfferLayerSpriteFunctions,
                                     OfferLayerTilemapFunctions, OfferLayerSequenceFunctions};

}  // namespace

// Runs as one of the kLayerOfferings entries while InitLayerFunctions gathers handlers.
void OfferLayerFunctions() { Builtin_AddRows(kLayerBuiltins); }

void InitLayerFunctions()
{
    // The catalogue lives only for this call: each offering fills it, and Registration_AddRows
    // looks the list's names up in it.
    BuiltinCatalogue handlers;
    for (void (*offer)() : kLayerOfferings)
        handlers.Gather(offer);
    Registration_AddRows(kLayerList, handlers);
}
