/*
 * Registers the script builtins for the resource families (sprites, textures, fonts, scripts,
 * paths, objects, rooms and more) from one ordered table. Rows that carry no handler are filled
 * from handlers other subsystems hand over. Subsystems pass rows to Resource_ProvideHandlers,
 * which keeps only names found in the table and lets a later row with the same name replace an
 * earlier one. InitResourceFunctions then gathers three more families and registers the table in
 * order. A row's own handler wins over a handed-over one, and a row with neither is bound to
 * Builtin_NotAvailable. Rows marked for the newer rules are registered only when g_NewerRules is
 * set.
 */
#include "sprites/ResourceBuiltins.h"

#include "core/GameRules.h"
#include "graphics/TextBuiltins.h"
#include "graphics/TextureBuiltins.h"
#include "script/ScriptBuiltins.h"
#include "sequences/AnimCurveBuiltins.h"
#include "sprites/Asset.h"
#include "sprites/TagBuiltins.h"

#include <cstring>
#include <vector>

namespace {

// One builtin to register: its name, the arity passed to Function_Add, the rules gate and an
// optional fixed handler. kRows lists these in registration order.
struct ResourceRow {
    const char* name;
    int argc;                // -1: any
    bool newerRules;         // registered only in games of the newer rules
    BuiltinHandler handler;  // null: provided by its owner, or not available yet
};

// In registration order.
const ResourceRow kRows[] = {
    // Sprites
    {"sprite_exists", 1, false, nullptr},
    {"sprite_get_name", 1, false, nullptr},
    {"sprite_get_number", 1, false, nullptr},
    {"sprite_get_width", 1, false, nullptr},
    {"sprite_get_height", 1, false, nullptr},
    {"sprite_get_xoffset", 1, false, nullptr},
    {"sprite_get_yoffset", 1, false, nullptr},
    {"sprite_get_bbox_mode", 1, false, nullptr},
    {"sprite_get_bbox_left", 1, false, nullptr},
    {"sprite_get_bbox_right", 1, false, nullptr},
    {"sprite_get_bbox_top", 1, false, nullptr},
    {"sprite_get_bbox_bottom", 1, false, nullptr},
    {"sprite_collision_mask", 9, false, nullptr},
    {"sprite_set_cache_size", 2, false, nullptr},
    {"sprite_set_cache_size_ext", 3, false, nullptr},
    {"font_set_cache_size", 2, false, nullptr},
    {"sprite_get_tpe", 2, false, nullptr},
    {"sprite_set_offset", 3, false, nullptr},
    {"sprite_set_bbox_mode", 2, false, nullptr},
    {"sprite_set_bbox", 5, false, nullptr},
    {"sprite_set_alpha_from_sprite", 2, false, nullptr},
    {"sprite_add", 6, false, nullptr},
    {"sprite_create_from_surface", 9, false, nullptr},
    {"sprite_add_from_surface", 8, false, nullptr},
    {"sprite_replace", 7, false, nullptr},
    {"sprite_save_strip", 2, false, nullptr},
    {"sprite_delete", 1, false, nullptr},
    {"sprite_duplicate", 1, false, nullptr},
    {"sprite_assign", 2, false, nullptr},
    {"sprite_merge", 2, false, nullptr},
    {"sprite_save", 3, false, nullptr},
    {"sprite_prefetch", 1, false, nullptr},
    {"sprite_prefetch_multi", 1, false, nullptr},
    {"sprite_flush", 1, false, nullptr},
    {"sprite_flush_multi", 1, false, nullptr},
    {"sprite_set_speed", 3, true, nullptr},
    {"sprite_get_speed_type", 1, true, nullptr},
    {"sprite_get_speed", 1, true, nullptr},
    {"sprite_get_nineslice", 1, false, nullptr},
    {"sprite_set_nineslice", 2, false, nullptr},
    {"sprite_nineslice_create", 0, false, nullptr},
    // Textures and texture groups
    {"texture_is_ready", 1, true, nullptr},
    {"texture_prefetch", 1, true, nullptr},
    {"texture_flush", 1, true, nullptr},
    {"texturegroup_get_textures", 1, true, nullptr},
    {"texturegroup_get_sprites", 1, true, nullptr},
    {"texturegroup_get_fonts", 1, true, nullptr},
    {"texturegroup_get_tilesets", 1, true, nullptr},
    {"texture_debug_messages", 1, true, nullptr},
    // Fonts
    {"font_exists", 1, false, nullptr},
    {"font_get_name", 1, false, nullptr},
    {"font_get_fontname", 1, false, nullptr},
    {"font_get_size", 1, false, nullptr},
    {"font_get_bold", 1, false, nullptr},
    {"font_get_italic", 1, false, nullptr},
    {"font_get_first", 1, false, nullptr},
    {"font_get_last", 1, false, nullptr},
    {"font_add_enable_aa", 1, false, nullptr},
    {"font_add_get_enable_aa", 0, false, nullptr},
    {"font_add", 6, false, nullptr},
    {"font_add_sprite", 4, false, nullptr},
    {"font_add_sprite_ext", 4, false, nullptr},
    {"font_replace_sprite", 5, false, nullptr},
    {"font_replace_sprite_ext", 5, false, nullptr},
    {"font_delete", 1, false, nullptr},
    // Scripts
    {"script_exists", 1, false, script_exists},
    {"script_get_name", 1, false, script_get_name},
    {"script_execute", -1, false, script_execute},
    {"script_execute_ext", -1, false, script_execute_ext},
    // Paths
    {"path_exists", 1, false, nullptr},
    {"path_get_name", 1, false, nullptr},
    {"path_get_length", 1, false, nullptr},
    {"path_get_kind", 1, false, nullptr},
    {"path_get_closed", 1, false, nullptr},
    {"path_get_precision", 1, false, nullptr},
    {"path_get_number", 1, false, nullptr},
    {"path_get_point_x", 2, false, nullptr},
    {"path_get_point_y", 2, false, nullptr},
    {"path_get_point_speed", 2, false, nullptr},
    {"path_get_x", 2, false, nullptr},
    {"path_get_y", 2, false, nullptr},
    {"path_get_speed", 2, false, nullptr},
    {"path_set_kind", 2, false, nullptr},
    {"path_set_closed", 2, false, nullptr},
    {"path_set_precision", 2, false, nullptr},
    {"path_add", 0, false, nullptr},
    {"path_duplicate", 1, false, nullptr},
    {"path_assign", 2, false, nullptr},
    {"path_append", 2, false, nullptr},
    {"path_delete", 1, false, nullptr},
    {"path_add_point", 4, false, nullptr},
    {"path_insert_point", 5, false, nullptr},
    {"path_change_point", 5, false, nullptr},
    {"path_delete_point", 2, false, nullptr},
    {"path_clear_points", 1, false, nullptr},
    {"path_reverse", 1, false, nullptr},
    {"path_mirror", 1, false, nullptr},
    {"path_flip", 1, false, nullptr},
    {"path_rotate", 2, false, nullptr},
    {"path_rescale", 3, false, nullptr},
    {"path_shift", 3, false, nullptr},
    // Timelines
    {"timeline_exists", 1, false, nullptr},
    {"timeline_get_name", 1, false, nullptr},
    {"timeline_add", 0, false, nullptr},
    {"timeline_delete", 1, false, nullptr},
    {"timeline_moment_clear", 2, false, nullptr},
    {"timeline_clear", 1, false, nullptr},
    {"timeline_moment_add", 3, false, nullptr},
    {"timeline_moment_add_script", 3, false, nullptr},
    {"timeline_size", 1, false, nullptr},
    {"timeline_max_moment", 1, false, nullptr},
    // Objects
    {"object_exists", 1, false, nullptr},
    {"object_get_name", 1, false, nullptr},
    {"object_get_sprite", 1, false, nullptr},
    {"object_get_solid", 1, false, nullptr},
    {"object_get_visible", 1, false, nullptr},
    {"object_get_persistent", 1, false, nullptr},
    {"object_get_mask", 1, false, nullptr},
    {"object_get_parent", 1, false, nullptr},
    {"object_get_physics", 1, false, nullptr},
    {"object_is_ancestor", 2, false, nullptr},
    {"object_set_sprite", 2, false, nullptr},
    {"object_set_solid", 2, false, nullptr},
    {"object_set_visible", 2, false, nullptr},
    {"object_set_persistent", 2, false, nullptr},
    {"object_set_mask", 2, false, nullptr},
    {"object_set_parent", 2, false, nullptr},
    {"object_add", 0, false, nullptr},
    {"object_delete", 1, false, nullptr},
    {"object_event_clear", 3, false, nullptr},
    {"object_event_add", 4, false, nullptr},
    // Rooms
    {"room_exists", 1, false, nullptr},
    {"room_get_name", 1, false, nullptr},
    {"room_set_width", 2, false, nullptr},
    {"room_set_height", 2, false, nullptr},
    {"room_set_caption", 2, false, nullptr},
    {"room_set_persistent", 2, false, nullptr},
    {"room_set_background_color", 3, false, nullptr},
    {"room_set_background_colour", 3, false, nullptr},
    {"room_set_viewport", 7, true, nullptr},
    {"room_get_viewport", 2, true, nullptr},
    {"room_set_view_enabled", 2, false, nullptr},
    {"room_add", 0, false, nullptr},
    {"room_duplicate", 1, false, nullptr},
    {"room_assign", 2, false, nullptr},
    {"room_instance_add", 4, false, nullptr},
    {"room_instance_clear", 1, false, nullptr},
    {"room_get_camera", 2, true, nullptr},
    {"room_set_camera", 3, true, nullptr},
    // Asset lookup
    {"asset_get_index", 1, false, asset_get_index},
    {"asset_get_type", 1, false, asset_get_type},
    // Sequences and animation curves
    {"sequence_length", 2, true, nullptr},
    {"sequence_fps", 2, true, nullptr},
    {"sequence_loopmode", 2, true, nullptr},
    {"sequence_name", 2, true, nullptr},
    {"sequence_get_length", 1, true, nullptr},
    {"sequence_get_fps", 1, true, nullptr},
    {"sequence_get_loopmode", 1, true, nullptr},
    {"sequence_get_name", 1, true, nullptr},
    {"sequence_get_tracks", 1, true, nullptr},
    {"sequence_track_get_name", 1, true, nullptr},
    {"sequence_track_get_type", 1, true, nullptr},
    {"sequence_track_get_animcurves", 1, true, nullptr},
    {"sequence_track_get_numkeyframes", 1, true, nullptr},
    {"sequence_track_get_keyframe", 2, true, nullptr},
    {"sequence_track_get_tracks", 1, true, nullptr},
    {"animcurve_get", 1, true, nullptr},
    {"animcurve_get_channel", 2, true, nullptr},
    {"animcurve_get_channel_index", 2, true, nullptr},
    {"animcurve_channel_evaluate", 2, true, nullptr},
    {"sequence_create", 0, true, nullptr},
    {"sequence_destroy", 1, true, nullptr},
    {"sequence_get", 1, true, nullptr},
    {"sequence_exists", 1, true, nullptr},
    {"animcurve_create", 0, true, nullptr},
    {"animcurve_destroy", 1, true, nullptr},
    {"animcurve_exists", 1, true, nullptr},
    {"animcurve_channel_new", 0, true, nullptr},
    {"animcurve_point_new", 0, true, nullptr},
    {"sequence_keyframe_new", 1, true, nullptr},
    {"sequence_keyframedata_new", 1, true, nullptr},
    {"sequence_track_new", 1, true, nullptr},
    {"sequence_get_objects", 1, true, nullptr},
    {"sequence_instance_override_object", 3, true, nullptr},
    // Filter effects
    {"fx_create", 1, true, nullptr},
    {"fx_get_name", 1, true, nullptr},
    {"fx_get_parameter_names", 1, true, nullptr},
    {"fx_get_parameter", 2, true, nullptr},
    {"fx_get_parameters", 1, true, nullptr},
    {"fx_get_single_layer", 1, true, nullptr},
    {"fx_set_parameter", -1, true, nullptr},
    {"fx_set_parameters", 2, true, nullptr},
    {"fx_set_single_layer", 2, true, nullptr},
    // Layer effects
    {"layer_set_fx", 2, true, nullptr},
    {"layer_get_fx", 1, true, nullptr},
    {"layer_clear_fx", 1, true, nullptr},
    {"layer_enable_fx", 2, true, nullptr},
    {"layer_fx_is_enabled", 1, true, nullptr},
    // Tags
    {"tag_get_asset_ids", 2, false, tag_get_asset_ids},
    {"tag_get_assets", 1, false, tag_get_assets},
    {"asset_get_tags", 1, false, asset_get_tags},
    {"asset_add_tags", 2, false, asset_add_tags},
    {"asset_remove_tags", 2, false, asset_remove_tags},
    {"asset_has_tags", 2, false, asset_has_tags},
    {"asset_has_any_tag", 2, false, asset_has_any_tag},
    {"asset_clear_tags", 1, false, asset_clear_tags},
};

// Handed-over rows, at most one per name. They are kept across calls so providers can hand theirs
// over at any point before InitResourceFunctions runs its registration loop.
struct ResourceBuiltinsState {
    std::vector<BuiltinRow> provided;
};
ResourceBuiltinsState s_state;

// Linear search by name through the handed-over rows. It returns the first match's handler, or
// null when the name was never handed over; InitResourceFunctions turns that null into
// Builtin_NotAvailable.
BuiltinHandler Provided(const char* name)
{
    for (const BuiltinRow& row : s_state.provided)
        if (std::strcmp(row.name, name) == 0) return row.handler;
    return nullptr;
}

}  // namespace

// Keeps each given row whose name appears in kRows and silently drops the rest; a name already
// held is overwritten, so the last provider wins. Example: handing over "texture_flush" and "foo"
// stores only "texture_flush", and handing "texture_flush" again replaces its handler. Rows handed
// over after InitResourceFunctions has registered a name cannot change the handler already passed
// to Function_Add.
void Resource_ProvideHandlers(const BuiltinRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        bool listed = false;
        // Names are matched with strcmp, so a row counts as listed only when its spelling is
        // exact, case included.
        for (const ResourceRow& row : kRows)
            listed = listed || std::strcmp(row.name, rows[i].name) == 0;
        if (!listed) continue;
        bool replaced = false;
        // Scans every held row rather than stopping at the first match. Because a name is pushed
        // only when no held row has it, at most one row is replaced.
        for (BuiltinRow& provided : s_state.provided) {
            if (std::strcmp(provided.name, rows[i].name) != 0) continue;
            provided = rows[i];
            replaced = true;
        }
        if (!replaced) s_state.provided.push_back(rows[i]);
    }
}

// Provision must come first, because each table row's handler is chosen once, inside the loop
// below, from what s_state holds at that moment.
void InitResourceFunctions()
{
    // The families of the subsystems beside this one hand theirs over here;
    // those above hand theirs over at start-up.
    for (auto rows : {Texture_ResourceBuiltins, Font_ResourceBuiltins, AnimCurve_ResourceBuiltins}) {
        // Each family function reports its row count through the out parameter and returns the
        // rows. A count of zero hands over nothing, since the loop in Resource_ProvideHandlers
        // never runs.
        size_t count = 0;
        const BuiltinRow* provided = rows(&count);
        Resource_ProvideHandlers(provided, count);
    }
    for (const ResourceRow& row : kRows) {
        // A gated row is skipped entirely rather than bound to Builtin_NotAvailable. In a game
        // without the newer rules, "sprite_set_speed" is therefore not registered at all.
        if (row.newerRules && !g_NewerRules) continue;
        BuiltinHandler handler = row.handler;
        // A fixed handler in the table takes precedence, so a handed-over "script_exists" row
        // would be stored but never used.
        if (handler == nullptr) handler = Provided(row.name);
        // Example: "sprite_exists" has no handler in the table; unless some provider handed one
        // over, scripts calling it reach Builtin_NotAvailable.
        if (handler == nullptr) handler = Builtin_NotAvailable;
        Function_Add(row.name, handler, row.argc, true);
    }
}

// Counts every table row, including those the rules skip, so it can exceed the number actually
// registered in an older-rules game.
int Resource_RowCount() { return static_cast<int>(sizeof(kRows) / sizeof(kRows[0])); }

void asset_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // On a wrong argument count, the function returns before writing the result, leaving it
    // untouched.
    if (!Builtin_CheckArgCount(argc, 1)) return;
    int32_t kind = -1;
    // Reports the index Asset_FindByName returns for the name; kind serves here only as the
    // required out slot and is discarded.
    Result_SetReal(result, Asset_FindByName(VTGetString(args, 0), &kind));
}

void asset_get_type(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // kind starts at -1 and is reported as is unless Asset_FindByName writes another value; the
    // index it returns is discarded.
    int32_t kind = -1;
    Asset_FindByName(VTGetString(args, 0), &kind);
    Result_SetReal(result, kind);
}
