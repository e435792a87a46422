// The game's shaders: the table read from the game data's "SHDR" chunk (one
// record per shader, linked to its shader object), and the selection of the
// shader that drawing uses. Game code (and layers, clears and effects)
// requests a shader; the request becomes current before the next draw or
// uniform write that needs it, which flushes the batch, feeds the built-in
// uniforms (matrices and lights) and points the batch's texture at the
// shader's base-texture sampler.
//
// Entries come from game data: every offset, count and name in them is
// checked against the chunk; a bad one leaves its shader "not compatible"
// (logged) and the rest of the table loads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ChunkReader;
struct ShaderObject;

// The built-in uniforms a shader may declare.
enum ShaderBuiltinUniform : int32_t {
    SHADER_U_MATRICES = 0,
    SHADER_U_LIGHTS_DIRECTION,
    SHADER_U_LIGHTS_POSRANGE,
    SHADER_U_LIGHTS_COLOUR,
    SHADER_U_AMBIENT_COLOUR,
    SHADER_U_LIGHTING_ENABLED,
    SHADER_U_COUNT
};

struct Shader {
    int32_t index = 0;
    std::string name;
    int32_t type = 0;
    uint32_t otherTargets[6] = {};  // kept, not used
    const uint8_t* vertexBlob = nullptr;
    const uint8_t* pixelBlob = nullptr;
    size_t vertexAvailable = 0, pixelAvailable = 0;  // the bytes left in the chunk from each blob
    uint32_t extensionVersion = 0;
    uint32_t extension[10] = {};  // kept, not used
    bool hasError = false;
    std::string errorText;
    int32_t errorStage = 0;  // 0 vertex, 1 pixel
    std::vector<std::string> attributes;
    int32_t nativeIndex = -1;
    int32_t baseTextureSlot = -1;
    int32_t handles[SHADER_U_COUNT] = {-1, -1, -1, -1, -1, -1};
};

// The chunk reader: frees the table and reads it again; false only when the
// entry list itself does not fit the chunk.
bool Shader_Load(ChunkReader& chunk);
// Frees the table and forgets the selection (and the shader objects).
void Shader_FreeAll();

int32_t Shader_Count();
Shader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
int32_t Shader_Find(const char* name);
// The shader's name, or "<undefined>".
const char* Shader_GetName(int32_t index);

// Requests a shader (null: the built-in ones) without applying it.
void Shader_Set(Shader* shader);
// Makes the request current: flush, the error of a shader that did not
// compile raised as a runtime error, the built-in uniforms fed.
void Shader_ApplyPending();
bool Shader_Pending();
Shader* Shader_Requested();
Shader* Shader_Current();
// The current shader's object, or null (no shader, or one that did not compile).
ShaderObject* Shader_CurrentObject();

// What shader_set and shader_reset do, for callers outside game code
// (layers): shader_set requests and applies; an index out of range raises
// "Illegal shader handle".
void Shader_SelectIndex(int32_t index);
void Shader_Reset();

// Uniform setters on the current shader; false when the handle is negative,
// no shader is current, it has no object or the handle is out of range.
bool Shader_SetUniformI(int32_t handle, int32_t count, const int32_t* values);
bool Shader_SetUniformF(int32_t handle, int32_t count, const float* values);
bool Shader_SetUniformFloatArray(int32_t handle, int32_t count, const float* data);
bool Shader_SetUniformIntArray(int32_t handle, int32_t count, const int32_t* data);
bool Shader_SetUniformMatrices(int32_t handle, int32_t count, const float* data);

// Gives the current shader the transform matrices (the matrix table changed).
void Shader_FeedMatrices();
