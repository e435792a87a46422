// The shader builtins and the vertex format and vertex buffer builtins,
// each group registered in its fixed order: vertex buffers at the
// "Buffers.." step, shaders and vertex formats at the "Shaders.." step.
#pragma once

void InitShaderFunctions();
void InitVertexFormatFunctions();
void InitVertexBufferFunctions();
// buffer_create_from_vertex_buffer(_ext) and buffer_copy_from_vertex_buffer,
// offered by name to the runner's buffer registration.
void InitBufferVertexFunctions();
// Installs the checked (true) or the unchecked handlers of the vertex
// element writes, vertex_submit and vertex_freeze (release mode).
void VertexBuiltins_SetChecked(bool checked);
