// Shader objects: a game shader's two compiled stages made into a device
// program, with one constant buffer per declared constant block (a CPU copy
// that uniform writes change and that is uploaded before a draw when
// written), the uniform, sampler and vertex-input tables of the stages'
// reflection, and a cache of input layouts per vertex layout.
//
// Stage blobs come from game data, so every count, offset and name in them
// is checked against the blob before use; a bad blob makes its shader "not
// compatible" like bytecode the device cannot run.
//
// The device's translation of each stage is kept with the object: after a
// device reset the program is made again from it without translating.
#pragma once
#include "graphics/GpuDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ShaderStageReflection {
    struct Block {
        std::string name;
        int32_t slot = 0;
        int32_t size = 0;
    };
    struct Uniform {
        std::string name;
        int32_t block = 0, offset = 0, size = 0, type = 0, columns = 0, rows = 0, elements = 0;
    };
    struct Sampler {
        std::string name;
        int32_t slot = 0;
    };
    struct Input {
        std::string semantic;
        int32_t index = 0;
    };
    std::vector<Block> blocks;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::vector<uint8_t> bytecode;
};

// Reads a stage blob of at most `available` bytes (the rest of its chunk);
// false with the reason when a table, name or the bytecode lies outside it
// or a slot or uniform does not fit its limits.
bool ShaderObject_ReadStage(const uint8_t* blob, size_t available, ShaderStageReflection* out, std::string* error);

struct ShaderConstantBuffer {
    int32_t slot = 0;
    int32_t size = 0;   // the block's declared bytes
    int32_t stage = 0;  // 0 vertex, 1 pixel
    std::vector<uint8_t> data;  // the declared bytes rounded up to whole registers
    GpuHandle buffer = 0;
    bool dirty = true;
};

struct ShaderUniform {
    std::string name;
    int32_t block = 0;  // index in the object's buffers (pixel blocks follow the vertex ones)
    int32_t offset = 0, size = 0, type = 0, columns = 0, rows = 0, elements = 0;
};

struct ShaderSampler {
    std::string name;
    int32_t slot = 0;
    int32_t stage = 0;
};

struct ShaderObject {
    std::string name;
    int32_t type = 0;  // the shader's type: 1 stores 4 x 4 matrices transposed
    GpuHandle program = 0;
    ShaderStageReflection stages[2];
    std::string source[2];  // the device's translation of each stage
    std::vector<ShaderConstantBuffer> buffers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderSampler> samplers;
    std::vector<std::pair<int32_t, int32_t>> inputs;  // usage code, semantic index
    struct LayoutEntry {
        int32_t layout;
        GpuHandle handle;  // 0: the layout could not be made
    };
    int32_t lastHit = -1;
    std::vector<LayoutEntry> layouts;
};

// Creates an object from the two stage blobs (each with the bytes left in
// its chunk): its index, -1 when the vertex stage cannot be made, -2 when
// the pixel stage (or the program's link) cannot. A failure logs "Shader
// <name>: <stage> stage not translated: <reason>" on the runner console and
// adds no object.
int32_t ShaderObject_Create(const char* name, int32_t type, const uint8_t* vertexBlob, size_t vertexAvailable,
                            const uint8_t* pixelBlob, size_t pixelAvailable);
ShaderObject* ShaderObject_Get(int32_t index);
int32_t ShaderObject_Count();
// Frees every object (a new game data load).
void ShaderObject_FreeAll();

// Uniform and sampler lookups: the name as given or with the prefix the
// shader converter adds ("_" for uniforms, "sampler__" for samplers).
int32_t ShaderObject_FindUniform(const ShaderObject* object, const char* name);
int32_t ShaderObject_FindSampler(const ShaderObject* object, const char* name);

// Writes bytes into a uniform's block copy, with the narrow-array and matrix
// rules; too little or too much data is logged on the game console.
void ShaderObject_WriteUniform(ShaderObject* object, int32_t handle, const void* data, int32_t bytes);

// Before a draw: uploads written buffers and binds them all.
void ShaderObject_ApplyConstantBuffers(ShaderObject* object);
// The input layout for a vertex layout value (cached, failures too); 0 when
// none can be made.
GpuHandle ShaderObject_InputLayout(ShaderObject* object, int32_t layout);
// Forgets the cached layouts of a custom vertex format that is going away.
void ShaderObject_ForgetLayout(int32_t layout);

// Device reset: the device parts go, tables and buffer contents stay; the
// recreate makes them again from the kept translations, marking every
// buffer for upload.
void ShaderObject_ReleaseAll();
void ShaderObject_RecreateAll();
