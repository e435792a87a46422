// Vertex formats: the layouts game code declares for its own vertices. A
// format is built element by element (position, colour, normal, texture
// coordinates or custom ones) between a begin and an end, which files it in
// the format table under an id carrying LAYOUT_CUSTOM_BIT, so that the vertex
// batch and vertex buffers can name it beside the fixed strides. Ids only
// count up within a run. The builtins are in VertexFormatBuiltins.cpp.
#pragma once
#include <cstdint>

struct GpuInputLayoutDesc;

// Element types: 1..4 that many floats, 5 a colour (four normalised bytes),
// 6 four unsigned bytes.
enum : int32_t {
    VERTEX_TYPE_FLOAT1 = 1,
    VERTEX_TYPE_FLOAT2 = 2,
    VERTEX_TYPE_FLOAT3 = 3,
    VERTEX_TYPE_FLOAT4 = 4,
    VERTEX_TYPE_COLOUR = 5,
    VERTEX_TYPE_UBYTE4 = 6,
};

// Usage codes (the shader input each stands for); 1..14 are valid.
enum : int32_t {
    VERTEX_USAGE_POSITION = 1,
    VERTEX_USAGE_COLOUR = 2,
    VERTEX_USAGE_NORMAL = 3,
    VERTEX_USAGE_TEXCOORD = 4,
    VERTEX_USAGE_BLENDWEIGHT = 5,
    VERTEX_USAGE_BLENDINDICES = 6,
    VERTEX_USAGE_LAST = 14,
};

struct VertexFormatElement {
    int32_t offset;  // bytes before it in the vertex
    int32_t type;
    int32_t usage;
    uint32_t bit;  // 1, 2, 4, ... in order of adding; 0 from the 33rd element on
};

struct VertexFormat {
    int32_t id;
    int32_t count;
    VertexFormatElement* elements;
    GpuInputLayoutDesc* layout;  // the input description, built when the format is finished
    uint32_t mask;               // every element bit
    int32_t stride;              // the sum of the element sizes
    uint32_t usageMask;          // bit `usage` for every usage present
    int32_t capacity;            // elements the array has room for
};

// Bytes of an element type; 0 outside 1..6.
int32_t VertexFormat_TypeSize(int32_t type);

// The finished format of the id, or null. The last format found is cached.
VertexFormat* VertexFormat_Find(int32_t id);
// Appends an element at the current stride and adds its bit and usage.
void VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit);

// Building a format. Begin is false when one is already being built.
bool VertexFormat_Begin();
// The format being built, or null, and the bit its next element gets.
VertexFormat* VertexFormat_Building();
uint32_t VertexFormat_NextBit();
// Adds an element to the format being built with the next bit, moving the
// bit on (it stays 0 once 32 elements have been added).
void VertexFormat_AddNext(int32_t type, int32_t usage);
// Files the format being built and gives its id; -1 when none is being built.
int32_t VertexFormat_End();
// Flushes the batch and frees the format; unknown ids are ignored.
void VertexFormat_Delete(int32_t id);

// Frees every format (and one being built) and starts the ids over: the
// runner's shutdown.
void VertexFormat_FreeAll();
// Lets the vertex batch look custom layouts up in the format table.
void VertexFormat_InstallLookup();
