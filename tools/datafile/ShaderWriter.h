// Game shader fixtures: a small shader-model-4 assembler that writes compiled
// stage bytecode (a DXBC container with its input and output signatures,
// the program and the container checksum), the stage blob that wraps it with
// its reflection tables, and the "SHDR" chunk of shader entries.
//
// The assembler takes one instruction per line; the declarations of inputs
// and outputs name their semantic after a colon, which builds the
// signatures:
//
//     vs_4_0
//     dcl_constantbuffer cb0[4]
//     dcl_input v0.xyz : POSITION0
//     dcl_output_siv o0.xyzw, position : SV_Position0
//     dcl_temps 1
//     mov r0.xyz, v0.xyzx
//     mov r0.w, l(1.0)
//     dp4 o0.x, r0.xyzw, cb0[0].xyzw
//     ret
//
// Instructions: dcl_constantbuffer, dcl_sampler, dcl_resource_texture2d,
// dcl_input, dcl_input_ps (linear), dcl_input_ps_siv, dcl_output,
// dcl_output_siv, dcl_temps, mov, add, mul, dp4, sample, ret. Operands: r#,
// v#, o#, cb#[#], t#, s#, l(...) with up to four numbers, a destination mask
// or source swizzle after a dot, and a leading '-' on a source.
// Anything else is refused with datafile::Error naming the line.
#pragma once
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

// The program's tokens (version, length, instructions) from assembly text.
std::vector<uint32_t> AssembleSm4(const std::string& source);

// A compiled stage: the container with "ISGN", "OSGN" and the program
// chunk ("SHEX"), checksummed.
std::vector<uint8_t> CompileSm4(const std::string& source);

// The container checksum over bytes 20.. of a container (written into bytes
// 4..19 by CompileSm4; tests flip it to see it refused).
void DxbcChecksum(const uint8_t* container, size_t size, uint32_t out[4]);

// The stage blob of one stage: reflection tables and the bytecode, or the
// error text of a stage that did not compile.
struct StageBlob {
    struct Block {
        std::string name;
        uint32_t slot = 0;
        uint32_t size = 0;  // bytes
    };
    struct Uniform {
        std::string name;
        uint32_t block = 0;  // index among this stage's blocks
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t type = 3;  // 3 float, 2 int, 5 matrix
        uint32_t columns = 4;
        uint32_t rows = 1;
        uint32_t elements = 0;
    };
    struct Sampler {
        std::string name;
        uint32_t slot = 0;
    };
    struct Input {
        std::string semantic;
        uint32_t index = 0;
    };
    std::vector<Block> blocks;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::vector<uint8_t> bytecode;
    std::optional<std::string> errorText;  // set: the blob is only this text
};
std::vector<uint8_t> WriteStageBlob(const StageBlob& blob);

// One entry of the "SHDR" chunk. A stage without a blob is written as offset 0.
struct ShaderEntry {
    std::string name;
    uint32_t type = 2;
    std::optional<std::vector<uint8_t>> vertex, pixel;
    std::vector<std::string> attributes;
    std::optional<uint32_t> extensionVersion;  // set: bit 31 of the type word and the extension words
};
// The chunk; an empty optional is an entry offset of 0.
void WriteShaders(DataFile& df, const std::vector<std::optional<ShaderEntry>>& entries);

}  // namespace datafile
