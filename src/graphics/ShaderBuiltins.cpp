// The shader, vertex format and vertex buffer builtins' registrations. Every
// row is bound to the shared Builtin_NotAvailable until the module that owns
// the builtins is built; their handlers replace it row by row, so the table
// indices of everything registered after them hold meanwhile.
#include "graphics/ShaderBuiltins.h"

#include "core/BuiltinArgs.h"

namespace {

const BuiltinRow kShaderBuiltins[] = {
    {"shader_set", Builtin_NotAvailable, 1},
    {"shader_get_name", Builtin_NotAvailable, 1},
    {"shader_reset", Builtin_NotAvailable, 1},
    {"shader_current", Builtin_NotAvailable, 0},
    {"shader_get_uniform", Builtin_NotAvailable, 2},
    {"shader_get_sampler_index", Builtin_NotAvailable, 2},
    {"shader_set_uniform_i", Builtin_NotAvailable, -1},
    {"shader_set_uniform_i_array", Builtin_NotAvailable, 2},
    {"shader_set_uniform_f", Builtin_NotAvailable, -1},
    {"shader_set_uniform_f_array", Builtin_NotAvailable, 2},
    {"shader_set_uniform_matrix", Builtin_NotAvailable, 1},
    {"shader_set_uniform_matrix_array", Builtin_NotAvailable, 2},
    {"shader_is_compiled", Builtin_NotAvailable, 1},
    {"shaders_are_supported", Builtin_NotAvailable, 0},
    {"texture_set_stage", Builtin_NotAvailable, 2},
    {"texture_get_texel_width", Builtin_NotAvailable, 1},
    {"texture_get_texel_height", Builtin_NotAvailable, 1},
};

const BuiltinRow kVertexFormatBuiltins[] = {
    {"vertex_format_begin", Builtin_NotAvailable, 0},           {"vertex_format_add_position", Builtin_NotAvailable, 0},
    {"vertex_format_add_position_3d", Builtin_NotAvailable, 0}, {"vertex_format_add_colour", Builtin_NotAvailable, 0},
    {"vertex_format_add_color", Builtin_NotAvailable, 0},       {"vertex_format_add_normal", Builtin_NotAvailable, 0},
    {"vertex_format_add_textcoord", Builtin_NotAvailable, 0},   {"vertex_format_add_texcoord", Builtin_NotAvailable, 0},
    {"vertex_format_add_custom", Builtin_NotAvailable, 2},      {"vertex_format_end", Builtin_NotAvailable, 0},
    {"vertex_format_delete", Builtin_NotAvailable, 1},
};

const BuiltinRow kVertexBufferBuiltins[] = {
    {"vertex_create_buffer", Builtin_NotAvailable, 0},
    {"vertex_create_buffer_ext", Builtin_NotAvailable, 1},
    {"vertex_delete_buffer", Builtin_NotAvailable, 1},
    {"vertex_begin", Builtin_NotAvailable, 2},
    {"vertex_end", Builtin_NotAvailable, 1},
    {"vertex_position", Builtin_NotAvailable, 3},
    {"vertex_position_3d", Builtin_NotAvailable, 4},
    {"vertex_colour", Builtin_NotAvailable, 3},
    {"vertex_color", Builtin_NotAvailable, 3},
    {"vertex_argb", Builtin_NotAvailable, 2},
    {"vertex_texcoord", Builtin_NotAvailable, 3},
    {"vertex_normal", Builtin_NotAvailable, 4},
    {"vertex_float1", Builtin_NotAvailable, 2},
    {"vertex_float2", Builtin_NotAvailable, 3},
    {"vertex_float3", Builtin_NotAvailable, 4},
    {"vertex_float4", Builtin_NotAvailable, 5},
    {"vertex_ubyte4", Builtin_NotAvailable, 5},
    {"vertex_submit", Builtin_NotAvailable, 3},
    {"vertex_freeze", Builtin_NotAvailable, 1},
    {"vertex_get_number", Builtin_NotAvailable, 1},
    {"vertex_get_buffer_size", Builtin_NotAvailable, 1},
    {"vertex_create_buffer_from_buffer", Builtin_NotAvailable, 2},
    {"vertex_create_buffer_from_buffer_ext", Builtin_NotAvailable, 4},
};

}  // namespace

void InitShaderFunctions() { Builtin_AddRows(kShaderBuiltins); }
void InitVertexFormatFunctions() { Builtin_AddRows(kVertexFormatBuiltins); }
void InitVertexBufferFunctions() { Builtin_AddRows(kVertexBufferBuiltins); }
