// The collectable objects of effects: the effect instance that scripts and
// layers hold, the native filter host with its method members, parameter
// values on a host, and making an instance from a description.
#include "core/ModuleStates.h"
#include "world/Effects.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "graphics/Shader.h"
#include "graphics/ShaderObject.h"
#include "script/Function.h"
#include "script/Script.h"
#include "sprites/Sprite.h"

#include <string>

namespace {

// State written by EffectObjects_WriteState: the serial counter for new effect instances and the
// FilterHost class prototype, which Struct_InitClassObject fills on the first FilterHost.
struct EffectObjectsState {
    // Wraps from INT32_MAX to 0.
    int32_t nextSerial = 0;
    VTObjectBase* filterHostPrototype = nullptr;
};
EffectObjectsState s_state;
KILN_STATE_TYPE(EffectObjectsState, nextSerial, filterHostPrototype)

constexpr char kSingleLayer[] = "knAffectsSingleLayerOnly";

FilterHost* AsFilterHost(CInstance* self)
{
    VTObjectBase* object = AsObject(self);
    // Gives null for any other kind of self, so these methods do nothing when called on another
    // object.
    return object != nullptr && object->objectKind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(object)
                                                                               : nullptr;
}

KILN_BUILTIN(FilterStep)
{
    if (FilterHost* host = AsFilterHost(self)) host->Step();
}

KILN_BUILTIN(FilterLayerBegin)
{
    if (FilterHost* host = AsFilterHost(self)) host->LayerBegin();
}

KILN_BUILTIN(FilterLayerEnd)
{
    if (FilterHost* host = AsFilterHost(self)) host->LayerEnd();
}

// room_start is present so callers find the method, but it does nothing.
KILN_BUILTIN(FilterRoomStart) {}

KILN_BUILTIN(FilterRoomEnd)
{
    if (FilterHost* host = AsFilterHost(self)) host->RoomEnd();
}

// "cleanup" and "@@Dispose@@": the surface belongs to the pool, which frees it.
KILN_BUILTIN(FilterForget)
{
    // -1 marks the host as holding no surface.
    if (FilterHost* host = AsFilterHost(self)) host->tempSurface = -1;
}

// A script effect's dispose runs its own "cleanup".
KILN_BUILTIN(ScriptEffectDispose) { Effect_CallMethod(AsObject(self), "cleanup", 0, nullptr); }

void AddMethod(VTObjectBase* object, const char* name, BuiltinHandler handler, int argc)
{
    object->AddObject(name, JS_CreateNativeFunction(handler, argc), MEMBER_FLAGS_RUNTIME);
}

int32_t UniformOf(const ShaderObject* object, const std::string& name)
{
    // Without a shader object every uniform handle is -1.
    return object != nullptr ? ShaderObject_FindUniform(object, name.c_str()) : -1;
}

// One value of the parameter's type as the host keeps it.
RValue ValueAt(int32_t type, const EffectValues& values, int64_t i)
{
    // An index past the stored list gives 0, or -1 for a sampler.
    const size_t at = size_t(i);
    switch (type) {
    case EFFECT_PARAM_FLOAT: return RValue_Real(at < values.floats.size() ? values.floats[at] : 0.0f);
    case EFFECT_PARAM_INT:
    case EFFECT_PARAM_BOOL: return RValue_Int32(at < values.ints.size() ? values.ints[at] : 0);
    case EFFECT_PARAM_SAMPLER:
        // A sampler's name is resolved to a sprite through Sprite_Find when the value is set.
        return RValue_Int32(at < values.names.size() ? Sprite_Find(values.names[at].c_str()) : -1);
    default: return RValue_Real(0.0);
    }
}

// The constructor script's struct, made as the new operator makes one.
VTObjectBase* NewScriptHost(const EffectInfo& info)
{
    // The description's target is the constructor script's name.
    const int32_t id = Script_FindId(info.target.c_str());
    int row = -1;
    if (id < 0 || !Function_Find("@@NewKSNObject@@", &row)) return nullptr;
    RValue made = RValue_Undefined();
    RValue constructor = RValue_Real(id);
    // The constructor's script id is passed as the one argument.
    Function_CallRow(Function_Row(row), made, nullptr, nullptr, 1, &constructor);
    // A non-object result gives no host, and CreateEffect then returns null.
    if (made.Kind() != KIND_OBJECT || made.obj == nullptr) {
        RValue_Free(&made);
        return nullptr;
    }
    VTObjectBase* host = made.obj;
    // The host is rooted while the dispose member is added. CreateEffect roots the returned host
    // at once.
    GCRootScope root(host);
    AddMethod(host, "@@Dispose@@", ScriptEffectDispose, 0);
    RValue_Free(&made);
    return host;
}

}  // namespace

// ---------------------------------------------------------------- EffectInstance

EffectInstance::EffectInstance() : VTObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector();
    objectKind = OBJECT_KIND_EFFECT_INSTANCE;
    className = "EffectInstance";
    // Serials wrap from INT32_MAX to 0, so after that many instances they repeat.
    serial = s_state.nextSerial;
    s_state.nextSerial = s_state.nextSerial == INT32_MAX ? 0 : s_state.nextSerial + 1;
}

EffectInstance::~EffectInstance() = default;

bool EffectInstance::Mark(uint32_t* bitmap, int bitmapSize)
{
    // The host is pushed only when the base marking succeeds, which keeps the host alive as long
    // as the effect is marked.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    if (host != nullptr) GC_PushMark(host, false);
    return true;
}

void EffectInstance::Free(bool keepMap)
{
    // Free clears weak references before deleting, while FreeDeferred deletes without clearing
    // them.
    ClearWeakRefs();
    FreeAndDelete(keepMap, nullptr);
}

void EffectInstance::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

void EffectInstance::ClearWeakRefs()
{
    // With the host nulled every getter and setter below returns null or false.
    host = nullptr;
    VTObjectBase::ClearWeakRefs();
}

RValue* EffectInstance::GetHostMember(const char* name)
{
    // Unlike GetParameter, this reads any host member, described or not.
    if (host == nullptr || name == nullptr || !host->HasMember(name)) return nullptr;
    return host->FindMemberByName(name);
}

RValue* EffectInstance::GetParameter(const char* name)
{
    if (host == nullptr || info == nullptr || info->FindParameter(name) == nullptr) return nullptr;
    return host->GetMemberByName(name);
}

bool EffectInstance::SetParameter(const char* name, const RValue& value)
{
    // Only described parameters can be set, so an unknown name returns false and the host is
    // unchanged.
    if (host == nullptr || info == nullptr || info->FindParameter(name) == nullptr) return false;
    host->AddRValue(name, &value, MEMBER_FLAGS_ASSIGNED);
    return true;
}

void EffectInstance::SetParameters(VTObjectBase* values)
{
    if (values == nullptr || info == nullptr) return;
    for (const EffectParameter& p : info->parameters) {
        // Only members that are both described and present on the struct are copied.
        if (p.name.empty() || !values->HasMember(p.name.c_str())) continue;
        if (const RValue* value = values->FindMemberByName(p.name.c_str())) SetParameter(p.name.c_str(), *value);
    }
}

void EffectInstance::SetParameterRaw(const char* name, int32_t type, int64_t count, const EffectValues& values)
{
    // A count outside 1 to EFFECT_PARAM_MAX_VALUES stores nothing.
    if (host == nullptr || name == nullptr || count < 1 || count > EFFECT_PARAM_MAX_VALUES) return;
    // One value is stored as a scalar. More become an array, so a three-float parameter is stored
    // as three reals.
    if (count == 1) {
        const RValue value = ValueAt(type, values, 0);
        host->AddRValue(name, &value, MEMBER_FLAGS_ASSIGNED);
        return;
    }
    RValue array = RValue_Undefined();
    array.arr = Array_New();
    array.kind = KIND_ARRAY;
    // The array is rooted while values are appended and until the host holds it.
    GCRootScope root(array.arr);
    for (int64_t i = 0; i < count; ++i) {
        const RValue value = ValueAt(type, values, i);
        array.arr->Append(&value);
    }
    host->AddRValue(name, &array, MEMBER_FLAGS_ASSIGNED);
    RValue_Free(&array);
}

bool EffectInstance_IsValue(const RValue& value)
{
    return value.Kind() == KIND_OBJECT && value.obj != nullptr && value.obj->objectKind == OBJECT_KIND_EFFECT_INSTANCE;
}

VTObjectBase* EffectInstance_GetHost(const RValue& value)
{
    return EffectInstance_IsValue(value) ? static_cast<EffectInstance*>(value.obj)->host : nullptr;
}

void Effect_CallMethod(VTObjectBase* host, const char* name, int argc, RValue* args)
{
    if (host == nullptr || name == nullptr || !host->HasMember(name)) return;
    const RValue* member = host->FindMemberByName(name);
    // Only method objects are called, and any other kind of member is silently ignored.
    if (member == nullptr || member->Kind() != KIND_OBJECT || member->obj == nullptr ||
        member->obj->objectKind != OBJECT_KIND_METHOD)
        return;
    // The method may replace the member, or drop the host from its layer.
    const RValue method = *member;
    // Both are rooted for the call, since the host and the copied method value may otherwise lose
    // their last reference while it runs.
    GCRootScope keepHost(host);
    GCRootScope keepMethod(method.obj);
    RValue result = RValue_Undefined();
    Method_CallValue(host, &result, &method, argc, args);
    RValue_Free(&result);
}

// ---------------------------------------------------------------- FilterHost

FilterHost::FilterHost(Shader* filterShader, const EffectInfo* filterInfo)
    : VTObjectBase(0, KIND_UNSET), shader(filterShader), info(filterInfo)
{
    RegisterWithCollector();
    objectKind = OBJECT_KIND_FILTER_HOST;
    // The new host is rooted while its prototype and members are made.
    GCRootScope root(this);
    Struct_InitClassObject(this, &s_state.filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    AddMethod(this, "cleanup", FilterForget, 0);
    AddMethod(this, "step", FilterStep, 0);
    AddMethod(this, "layer_begin", FilterLayerBegin, 1);
    AddMethod(this, "layer_end", FilterLayerEnd, 1);
    AddMethod(this, "room_start", FilterRoomStart, 0);
    AddMethod(this, "room_end", FilterRoomEnd, 0);
    // Dispose forgets the surface just as cleanup does.
    AddMethod(this, "@@Dispose@@", FilterForget, 0);

    // With no shader or shader object, every handle below is -1.
    const ShaderObject* object = shader != nullptr ? ShaderObject_Get(shader->nativeIndex) : nullptr;
    timeHandles[0] = UniformOf(object, "kn_vTime");
    timeHandles[1] = UniformOf(object, "kn_pTime");
    dimensionsHandle = UniformOf(object, "kn_pSurfaceDimensions");
    texelSizeHandle = UniformOf(object, "kn_pSurfaceTexelSize");
    camOffsetHandle = UniformOf(object, "kn_pCamOffset");
    preMultiplyHandle = UniformOf(object, "kn_pPreMultiplyAlpha");
    if (info == nullptr) return;
    // The three handle lists run parallel to info->parameters: index i belongs to parameter i. A
    // sampler "noise" also looks up "noiseDimensions" and "noiseTexelSize".
    for (const EffectParameter& p : info->parameters) {
        if (p.type == EFFECT_PARAM_SAMPLER) {
            parameterHandles.push_back(object != nullptr ? ShaderObject_FindSampler(object, p.name.c_str()) : -1);
            dimensionHandles.push_back(UniformOf(object, p.name + "Dimensions"));
            texelHandles.push_back(UniformOf(object, p.name + "TexelSize"));
        } else {
            parameterHandles.push_back(UniformOf(object, p.name));
            dimensionHandles.push_back(-1);
            texelHandles.push_back(-1);
        }
    }
}

FilterHost::~FilterHost() = default;

void FilterHost::Free(bool keepMap)
{
    ClearWeakRefs();
    FreeAndDelete(keepMap, nullptr);
}

void FilterHost::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

void FilterHost::Step()
{
    const int64_t now = Timing_Time();
    // A negative startTime means not yet started: the first Step records the time and leaves
    // elapsed, and later Steps measure from that time.
    if (startTime < 0) {
        startTime = now;
        return;
    }
    elapsed = now - startTime;
}

// ---------------------------------------------------------------- making instances

EffectInstance* EffectsManager::CreateEffect(const char* name)
{
    const EffectInfo* info = GetInfo(name);
    if (info == nullptr) return nullptr;
    VTObjectBase* host = nullptr;
    // Effects get their constructor script's struct and filters a FilterHost for the shader named
    // by target, while any other kind gets no host and returns null.
    switch (info->kind) {
    case EFFECT_KIND_EFFECT: host = NewScriptHost(*info); break;
    case EFFECT_KIND_FILTER: {
        Shader* shader = Shader_Get(Shader_Find(info->target.c_str()));
        if (shader != nullptr) host = new FilterHost(shader, info);
        break;
    }
    default: break;
    }
    if (host == nullptr) return nullptr;
    GCRootScope keepHost(host);
    auto* effect = new EffectInstance();
    GCRootScope keepEffect(effect);
    effect->host = host;
    // The write barrier follows the store of the host into the effect.
    GC_WriteBarrier(effect, host);
    effect->info = info;
    // Only defaults present in the description are set, and absent ones leave the member unset.
    for (const EffectParameter& p : info->parameters) {
        if (p.name.empty() || !p.defaults.present) continue;
        effect->SetParameterRaw(p.name.c_str(), p.type, p.ValueCount(), p.defaults);
    }
    // Set after the defaults, so every new effect starts with the single-layer flag at 0.
    const RValue off = RValue_Int32(0);
    host->AddRValue(kSingleLayer, &off, MEMBER_FLAGS_ASSIGNED);
    return effect;
}

void EffectObjects_WriteState(StateFields& out)
{
    // Writes the serial counter and the prototype pointer as this module's state.
    out.Add("", s_state);
}
