// Layer filters and effects. A room layer may carry an effect instance (a
// collectable object of kind 22) whose host receives "step", "layer_begin",
// "layer_end", "room_start", "room_end" and "cleanup". A filter's host is a
// native FilterHost (kind 21) that runs a game shader over the layer, or over
// everything drawn so far, through pooled temporary surfaces; an effect's
// host is a struct made by a constructor script of the game.
//
// Descriptions come from the game data's "FEDS" chunk, from a global named
// after the effect with "_info" appended, or are made up from the name.
// Instances for the rooms' layers are made at game start, stepped once per
// step, told of room start and end, and released at game end.
#pragma once
#include "core/VTObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChunkReader;
class CRoom;
struct Shader;

enum EffectKind : int32_t {
    EFFECT_KIND_UNKNOWN = 0,
    EFFECT_KIND_FILTER = 1,
    EFFECT_KIND_EFFECT = 2,
};

enum EffectParameterType : int32_t {
    EFFECT_PARAM_UNKNOWN = 0,
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_SAMPLER = 4,
};

// The most values a parameter may hold: a full constant buffer of floats.
constexpr int64_t EFFECT_PARAM_MAX_VALUES = 16384;

// Values of one parameter by its type: floats, ints (bools as 0 or 1) or
// sprite names; `present` is false when the description gave none.
struct EffectValues {
    bool present = false;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<std::string> names;
};

struct EffectParameter {
    std::string name;
    std::string displayName;
    int32_t type = EFFECT_PARAM_UNKNOWN;
    int32_t elements = 0;
    int32_t arraySize = 0;
    EffectValues defaults, min, max;
    bool repeat = false;
    bool filter = false;

    // elements x max(arraySize, 1).
    int64_t ValueCount() const { return int64_t(elements) * (arraySize > 1 ? arraySize : 1); }
};

struct EffectInfo {
    std::string name;
    std::string displayName;
    std::string target;  // the shader (filters) or the constructor script (effects)
    int32_t kind = EFFECT_KIND_UNKNOWN;
    std::vector<EffectParameter> parameters;

    const EffectParameter* FindParameter(const char* parameterName) const;
};

// What parsing a description text tells.
enum class EffectParse {
    Ok,
    BadJson,  // the text is no JSON
};
// Fills the info from a JSON description; a root that is no object leaves it
// empty. Entries of "parameters" that are no objects, or whose value count
// is negative or above EFFECT_PARAM_MAX_VALUES, are skipped with
// "Malformed parameter in filter/effect <name>" on the debug console.
EffectParse EffectInfo_Parse(const char* text, const char* lookupName, EffectInfo* info);

class EffectInstance : public VTObjectBase {
public:
    EffectInstance();
    ~EffectInstance() override;
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;
    void ClearWeakRefs() override;

    VTObjectBase* host = nullptr;
    const EffectInfo* info = nullptr;
    int32_t serial = 0;
    int32_t lastStepFrame = -1;

    // The host member of a parameter's name, or null when the name is no
    // parameter (GetParameter) or the member does not exist (GetHostMember).
    RValue* GetParameter(const char* name);
    RValue* GetHostMember(const char* name);
    // A copy of the value becomes the host member when the name is a
    // parameter; false otherwise.
    bool SetParameter(const char* name, const RValue& value);
    // Every parameter that the struct has a member of takes a copy of it.
    void SetParameters(VTObjectBase* values);
    // Typed values (see EffectValues) written as the host member of that
    // name, parameter or not: one value plain, more as an array.
    void SetParameterRaw(const char* name, int32_t type, int64_t count, const EffectValues& values);
};

class FilterHost : public VTObjectBase {
public:
    FilterHost(Shader* filterShader, const EffectInfo* filterInfo);
    ~FilterHost() override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    Shader* shader = nullptr;
    const EffectInfo* info = nullptr;
    int32_t tempSurface = -1;
    int64_t startTime = -1;
    int64_t elapsed = 0;
    int32_t timeHandles[2] = {-1, -1};  // kn_vTime, kn_pTime
    int32_t dimensionsHandle = -1;
    int32_t texelSizeHandle = -1;
    int32_t camOffsetHandle = -1;
    int32_t preMultiplyHandle = -1;
    // Per parameter: its uniform (a sampler's stage), and a sampler's
    // "<name>Dimensions" and "<name>TexelSize" uniforms (-1 otherwise).
    std::vector<int32_t> parameterHandles, dimensionHandles, texelHandles;

    void Step();
    void LayerBegin();
    void LayerEnd();
    void RoomEnd();
};

class EffectsManager {
public:
    // The "FEDS" chunk: u32 (not read), u32 count, count record offsets; a
    // record is the offsets of the name and of the JSON description. Every
    // offset is checked against the chunk.
    static bool LoadFEDS(ChunkReader& chunk);
    // Forgets every description, the pool and whether the rooms were
    // prepared (a new load, shutdown).
    static void Reset();
    static void ForgetDescriptions();
    // The description of a name: loaded, from "<name>_info", or made up.
    static const EffectInfo* GetInfo(const char* name);
    // A new effect instance, or null when its shader or script is missing.
    static EffectInstance* CreateEffect(const char* name);
    // Game start: effect instances for every room's layers.
    static void PrepareRooms();
    static void SetupLayerEffect(CRoom* room, class CLayer* layer);
    // Once per step (the current room for null).
    static void Step(CRoom* room);
    // Game end: the layers' effects released, the pool freed.
    static void Clear();

    static int32_t StepCounter();
};

// The host's method of that name with the layer id as its one argument
// (negative: none), for every effect-carrying layer of the room (null: the
// current one); visibleOnly skips hidden layers.
void EffectsManager_RoomEvent(const char* event, CRoom* room, bool visibleOnly);

// Surfaces lent to filters between their layer_begin and layer_end; freed
// once idle for more than a step.
int32_t TempSurfacePool_Acquire(int32_t width, int32_t height);
void TempSurfacePool_Release(int32_t surface);
int32_t TempSurfacePool_Count();

bool EffectInstance_IsValue(const RValue& value);
VTObjectBase* EffectInstance_GetHost(const RValue& value);
// Calls the host's member of that name when it is a method.
void Effect_CallMethod(VTObjectBase* host, const char* name, int argc, RValue* args);

// The fx and layer effect builtins, offered to the resource registration.
void InitEffectFunctions();
