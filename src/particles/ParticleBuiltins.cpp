// The particle builtins' registration. Every row is bound to the shared
// Builtin_NotAvailable until the module that owns the builtins is built; their
// handlers replace it row by row, so the table indices of everything
// registered after them hold meanwhile.
#include "particles/ParticleBuiltins.h"

#include "core/BuiltinArgs.h"

namespace {

// Each row pairs a script name with the handler it is bound to and a number kept as the row gives
// it. Both spellings of the colour names, color and colour, are separate rows, each with its own
// place. The rows' order is part of the table. Inserting, removing or moving a row shifts the
// index of every row after it and of everything registered after this table. A real handler
// therefore takes over its row in place, without moving it.
const BuiltinRow kParticleBuiltins[] = {
    {"part_type_create", Builtin_NotAvailable, 0},
    {"part_type_destroy", Builtin_NotAvailable, 1},
    {"part_type_exists", Builtin_NotAvailable, 1},
    {"part_type_clear", Builtin_NotAvailable, 1},
    {"part_type_shape", Builtin_NotAvailable, 2},
    {"part_type_sprite", Builtin_NotAvailable, 5},
    {"part_type_size", Builtin_NotAvailable, 5},
    {"part_type_scale", Builtin_NotAvailable, 3},
    {"part_type_life", Builtin_NotAvailable, 3},
    {"part_type_step", Builtin_NotAvailable, 3},
    {"part_type_death", Builtin_NotAvailable, 3},
    {"part_type_speed", Builtin_NotAvailable, 5},
    {"part_type_direction", Builtin_NotAvailable, 5},
    {"part_type_orientation", Builtin_NotAvailable, 6},
    {"part_type_gravity", Builtin_NotAvailable, 3},
    {"part_type_color_mix", Builtin_NotAvailable, 3},
    {"part_type_color_rgb", Builtin_NotAvailable, 7},
    {"part_type_color_hsv", Builtin_NotAvailable, 7},
    {"part_type_color1", Builtin_NotAvailable, 2},
    {"part_type_color2", Builtin_NotAvailable, 3},
    {"part_type_color3", Builtin_NotAvailable, 4},
    {"part_type_colour_mix", Builtin_NotAvailable, 3},
    {"part_type_colour_rgb", Builtin_NotAvailable, 7},
    {"part_type_colour_hsv", Builtin_NotAvailable, 7},
    {"part_type_colour1", Builtin_NotAvailable, 2},
    {"part_type_colour2", Builtin_NotAvailable, 3},
    {"part_type_colour3", Builtin_NotAvailable, 4},
    {"part_type_alpha1", Builtin_NotAvailable, 2},
    {"part_type_alpha2", Builtin_NotAvailable, 3},
    {"part_type_alpha3", Builtin_NotAvailable, 4},
    {"part_type_blend", Builtin_NotAvailable, 2},
    {"part_system_create", Builtin_NotAvailable, 0},
    {"part_system_destroy", Builtin_NotAvailable, 1},
    {"part_system_exists", Builtin_NotAvailable, 1},
    {"part_system_clear", Builtin_NotAvailable, 1},
    {"part_system_draw_order", Builtin_NotAvailable, 2},
    {"part_system_depth", Builtin_NotAvailable, 2},
    {"part_system_position", Builtin_NotAvailable, 3},
    {"part_system_automatic_update", Builtin_NotAvailable, 2},
    {"part_system_automatic_draw", Builtin_NotAvailable, 2},
    {"part_system_update", Builtin_NotAvailable, 1},
    {"part_system_drawit", Builtin_NotAvailable, 1},
    {"part_system_create_layer", Builtin_NotAvailable, 2},
    {"part_system_get_layer", Builtin_NotAvailable, 1},
    {"part_system_layer", Builtin_NotAvailable, 2},
    {"part_particles_create", Builtin_NotAvailable, 5},
    {"part_particles_create_color", Builtin_NotAvailable, 6},
    {"part_particles_create_colour", Builtin_NotAvailable, 6},
    {"part_particles_clear", Builtin_NotAvailable, 1},
    {"part_particles_count", Builtin_NotAvailable, 1},
    {"part_emitter_create", Builtin_NotAvailable, 1},
    {"part_emitter_destroy", Builtin_NotAvailable, 2},
    {"part_emitter_destroy_all", Builtin_NotAvailable, 1},
    {"part_emitter_exists", Builtin_NotAvailable, 2},
    {"part_emitter_clear", Builtin_NotAvailable, 2},
    {"part_emitter_region", Builtin_NotAvailable, 8},
    {"part_emitter_burst", Builtin_NotAvailable, 4},
    {"part_emitter_stream", Builtin_NotAvailable, 4},
    {"effect_create_below", Builtin_NotAvailable, 5},
    {"effect_create_above", Builtin_NotAvailable, 5},
    {"effect_clear", Builtin_NotAvailable, 0},
};

}  // namespace

// Hands the whole table to Builtin_AddRows in one call, with the rows in the order written. Where
// this call falls among the other registrations decides where the particle names' indices begin,
// so it keeps its place whether the handlers are real or not.
void InitParticleFunctions() { Builtin_AddRows(kParticleBuiltins); }
