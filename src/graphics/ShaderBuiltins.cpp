// The shader builtins' registration. Every row is bound to the shared
// Builtin_NotAvailable until the module that owns the builtins is built; its
// handlers replace it row by row, so the table indices of everything
// registered after them hold meanwhile. The vertex format and vertex buffer
// registrations are in VertexFormatBuiltins.cpp and VertexBufferBuiltins.cpp.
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

}  // namespace

void InitShaderFunctions() { Builtin_AddRows(kShaderBuiltins); }
