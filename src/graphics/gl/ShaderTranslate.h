// Game shader bytecode (compiled stage bytecode in a DXBC container) as GLSL
// 330 for the GL device: the bytecode becomes SPIR-V, and the SPIR-V GLSL.
// The text uses names the device binds by:
//   - constant buffers: std140 blocks "kn_cb_v<slot>" (vertex stage) and
//     "kn_cb_p<slot>" (pixel stage), each an array of vec4 registers, so a
//     CPU copy of the buffer uploads byte for byte;
//   - textures: combined samplers "kn_tex<texture register>_s<sampler register>";
//   - vertex inputs: "kn_in_<usage code>_<semantic index>";
//   - values passed from the vertex to the pixel stage: "kn_var_<SEMANTIC>_<index>",
//     named from the signatures of both stages so that they meet;
//   - vertex positions flipped in y with depth mapped onto GL's range, as
//     the built-in shaders do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// stage: 0 vertex, 1 pixel. False with the libraries' reason in `error`.
bool ShaderTranslate_Glsl(int32_t stage, const void* code, size_t size, std::string* glsl, std::string* error);
