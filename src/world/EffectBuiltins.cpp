// The fx builtins (effect objects by name, their description and parameter
// values) and the layer builtins that put an effect on a layer, read it,
// take it off and switch it on and off.
#include "core/ModuleStates.h"
#include "world/Effects.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "world/Layer.h"
#include "world/LayerBuiltinRules.h"
#include "world/Room.h"

#include <algorithm>

namespace {

// State written by EffectBuiltins_WriteState: the prototype is made by the first call that reaches
// ParameterPrototype and is then reused by every later one.
struct EffectBuiltinsState {
    // The shared prototype of fx_get_parameters' structs.
    VTObjectBase* parameterPrototype = nullptr;
};
EffectBuiltinsState s_state;
KILN_STATE_TYPE(EffectBuiltinsState, parameterPrototype)

// The preset result, the count (exactly `need`, or at least it), then the
// effect object of argument 0; null after the error naming what is wrong.
EffectInstance* EffectArg(int argc, RValue* args, int need, bool atLeast, const char* notAnEffect)
{
    // With atLeast the count is a minimum, otherwise exact: fx_set_parameter asks for at least 3,
    // so 2 arguments fail while 5 pass, and fx_get_parameter fails on anything but 2.
    if (atLeast ? argc < need : argc != need) {
        RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
        return nullptr;
    }
    // The count is checked first, so args[0] exists here, since every caller asks for at least one
    // argument.
    if (!EffectInstance_IsValue(args[0])) {
        RuntimeError("%s() - %s", CurrentBuiltinName(), notAnEffect);
        return nullptr;
    }
    return static_cast<EffectInstance*>(args[0].obj);
}

constexpr char kParameter[] = "parameter should be an FX object";
constexpr char kFirstParameter[] = "first parameter should be an FX object";

// A false result makes the fx_get_parameter* builtins keep their preset -1 instead of returning an
// empty array or struct.
bool HasParameters(const EffectInstance* effect)
{
    return effect->host != nullptr && effect->info != nullptr && !effect->info->parameters.empty();
}

VTObjectBase* ParameterPrototype()
{
    // Made once. GC_AddRoot keeps it alive although only this field points at it, and the
    // registered reference lets shutdown handle the field.
    if (s_state.parameterPrototype == nullptr) {
        RValue value;
        VTObjectBase* prototype = Struct_CreateObject(&value);
        prototype->flags |= OBJFLAG_EXTENSIBLE;
        prototype->className = "[[EffectParameterObject]]";
        // toString lives on the shared prototype, so every parameter struct has it without
        // carrying its own member.
        prototype->AddObject("toString", JS_CreateNativeFunction(Struct_ToStringBuiltin, 0), MEMBER_FLAGS_RUNTIME);
        GC_AddRoot(prototype);
        s_state.parameterPrototype = prototype;
        GC_RegisterShutdownReference(&s_state.parameterPrototype);
    }
    return s_state.parameterPrototype;
}

KILN_BUILTIN(fx_create)
{
    // Stays -1 on a wrong count, or when CreateEffect finds no host for the name, such as a filter
    // whose shader is missing.
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
        return;
    }
    BuiltinArgs a(argc, args, 1);
    if (EffectInstance* effect = EffectsManager::CreateEffect(a.Text(0))) Result_SetObject(result, effect);
}

KILN_BUILTIN(fx_get_name)
{
    Result_SetReal(result, -1.0);
    EffectInstance* effect = EffectArg(argc, args, 1, false, kParameter);
    // An effect without a description keeps -1 instead of a name.
    if (effect != nullptr && effect->info != nullptr) Result_SetString(result, effect->info->name.c_str());
}

KILN_BUILTIN(fx_get_parameter_names)
{
    Result_SetReal(result, -1.0);
    EffectInstance* effect = EffectArg(argc, args, 1, false, kParameter);
    if (effect == nullptr || !HasParameters(effect)) return;
    RValue names = RValue_Undefined();
    names.arr = Array_New();
    names.kind = KIND_ARRAY;
    // The new array is rooted while names are made and appended, so a collection in between cannot
    // free it.
    GCRootScope root(names.arr);
    for (const EffectParameter& p : effect->info->parameters) {
        RValue name = RValue_Undefined();
        RValue_SetString(&name, p.name.c_str());
        names.arr->Append(&name);
        RValue_Free(&name);
    }
    Result_Set(result, names);
}

KILN_BUILTIN(fx_get_parameter)
{
    Result_SetReal(result, -1.0);
    EffectInstance* effect = EffectArg(argc, args, 2, false, kFirstParameter);
    if (effect == nullptr) return;
    BuiltinArgs a(argc, args, 2);
    // GetParameter answers only for names in the description, so an undescribed name, even one the
    // host holds, leaves -1.
    if (const RValue* value = effect->GetParameter(a.Text(1))) Result_SetCopy(result, value);
}

KILN_BUILTIN(fx_get_parameters)
{
    Result_SetReal(result, -1.0);
    EffectInstance* effect = EffectArg(argc, args, 1, false, kParameter);
    if (effect == nullptr || !HasParameters(effect)) return;
    RValue made = RValue_Undefined();
    VTObjectBase* values = Struct_CreateObject(&made);
    GCRootScope root(values);
    values->flags |= OBJFLAG_EXTENSIBLE;
    values->className = "EffectParameterObject";
    values->SetPrototype(ParameterPrototype());
    for (const EffectParameter& p : effect->info->parameters) {
        // Nameless parameters are skipped, since they cannot become members.
        if (p.name.empty()) continue;
        const RValue* value = effect->GetHostMember(p.name.c_str());
        const RValue undefined = RValue_Undefined();
        // A described parameter missing from the host still appears as an undefined member, so the
        // struct has a key for each named parameter.
        values->AddRValue(p.name.c_str(), value != nullptr ? value : &undefined, MEMBER_FLAGS_ASSIGNED);
    }
    Result_Set(result, made);
}

KILN_BUILTIN(fx_get_single_layer)
{
    // Unlike the others this preset is 0: a bad argument or an unset flag gives 0, and only a
    // truthy host member gives 1.
    Result_SetReal(result, 0.0);
    EffectInstance* effect = EffectArg(argc, args, 1, false, kParameter);
    if (effect == nullptr) return;
    const RValue* flag = effect->GetHostMember("knAffectsSingleLayerOnly");
    if (flag != nullptr && RValue_ToBool(flag)) Result_SetReal(result, 1.0);
}

KILN_BUILTIN(fx_set_parameter)
{
    Result_SetReal(result, -1.0);
    EffectInstance* effect = EffectArg(argc, args, 3, true, kFirstParameter);
    if (effect == nullptr) return;
    BuiltinArgs a(argc, args, 3);
    const char* name = a.Text(1);
    // One value is stored as given. More are gathered into an array, so fx_set_parameter(fx,
    // "tint", 1, 0.5, 0) stores [1, 0.5, 0]. A name missing from the description is ignored by
    // SetParameter.
    if (argc == 3) {
        effect->SetParameter(name, args[2]);
        return;
    }
    RValue values = RValue_Undefined();
    values.arr = Array_New();
    values.kind = KIND_ARRAY;
    GCRootScope root(values.arr);
    for (int i = 2; i < argc; ++i)
        values.arr->Append(&args[i]);
    effect->SetParameter(name, values);
    RValue_Free(&values);
}

KILN_BUILTIN(fx_set_parameters)
{
    Result_SetReal(result, -1.0);
    EffectInstance* effect = EffectArg(argc, args, 2, false, kFirstParameter);
    if (effect == nullptr) return;
    const RValue& values = args[1];
    // Only a struct passes, so an array or a number reports the error and nothing changes.
    if (values.Kind() != KIND_OBJECT || values.obj == nullptr || values.obj->objectKind != OBJECT_KIND_STRUCT) {
        RuntimeError("%s() - second parameter should be a parameter struct", CurrentBuiltinName());
        return;
    }
    // Only members naming a described parameter are copied, and the struct's other members are
    // ignored.
    effect->SetParameters(values.obj);
}

KILN_BUILTIN(fx_set_single_layer)
{
    Result_SetReal(result, -1.0);
    EffectInstance* effect = EffectArg(argc, args, 2, false, kFirstParameter);
    // An effect without a host, its weak reference cleared, sets nothing and leaves -1.
    if (effect == nullptr || effect->host == nullptr) return;
    // Stored as an int 0 or 1, which fx_get_single_layer reads back through RValue_ToBool.
    const RValue flag = RValue_Int32(VTGetBool(args, 1) ? 1 : 0);
    effect->host->AddRValue("knAffectsSingleLayerOnly", &flag, MEMBER_FLAGS_ASSIGNED);
}

// ---------------------------------------------------------------- layer effects

bool WrongCount(int argc, int need)
{
    // True means the error has already been reported and the caller should return.
    if (argc == need) return false;
    RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
    return true;
}

KILN_BUILTIN(layer_set_fx)
{
    Result_SetReal(result, -1.0);
    if (WrongCount(argc, 2)) return;
    // The value is checked before any layer is looked up.
    if (!EffectInstance_IsValue(args[1])) {
        RuntimeError("%s() - second parameter should be an FX object", CurrentBuiltinName());
        return;
    }
    CRoom* room = LayerRule_Room();
    CLayer* layer = LayerRule_FindLayer(room, args, 0);
    if (layer == nullptr) return;
    layer->SetEffect(args[1]);
    // A layer id is listed at most once, so setting a second effect on the same layer adds no
    // duplicate.
    auto& ids = room->effectLayerIds;
    if (std::find(ids.begin(), ids.end(), layer->id) == ids.end()) ids.push_back(layer->id);
}

KILN_BUILTIN(layer_get_fx)
{
    Result_SetReal(result, -1.0);
    if (WrongCount(argc, 1)) return;
    const CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0);
    // A layer whose effect field holds no effect object leaves -1.
    if (layer != nullptr && EffectInstance_IsValue(layer->effect)) Result_SetCopy(result, &layer->effect);
}

KILN_BUILTIN(layer_clear_fx)
{
    Result_SetReal(result, -1.0);
    if (WrongCount(argc, 1)) return;
    CRoom* room = LayerRule_Room();
    CLayer* layer = LayerRule_FindLayer(room, args, 0);
    if (layer == nullptr) return;
    // The old effect may run its dispose while the field changes.
    if (layer->gcProxy != nullptr) GC_PushRoot(layer->gcProxy);
    layer->SetEffect(RValue_Undefined());
    if (layer->gcProxy != nullptr) GC_PopRoots(1);
    auto& ids = room->effectLayerIds;
    // Removed by moving the last id into the found slot, so order is not kept: clearing layer 3
    // from [3, 7, 9] leaves [9, 7].
    if (auto at = std::find(ids.begin(), ids.end(), layer->id); at != ids.end()) {
        *at = ids.back();
        ids.pop_back();
    }
}

// layer_enable_fx is the generic layer setter applied to effectEnabled as a bool, with its own
// message for a wrong count.
constexpr LayerAccessor kLayerEnableFx = LayerAccessor::LayerSetter(
    LayerFieldAt<&CLayer::effectEnabled>, LayerFieldType::Bool, "layer_enable_fx() - wrong number of arguments");
constexpr LayerAccessor kLayerFxIsEnabled =
    LayerAccessor::LayerGetter(LayerFieldAt<&CLayer::effectEnabled>, LayerFieldType::Bool, 1.0,
                               "layer_fx_is_enabled() - wrong number of arguments");

// Each row gives the name, the handler and an argument count. fx_set_parameter's -1 leaves the
// count to its handler, which asks for at least three.
const BuiltinRow kEffectBuiltins[] = {
    {"fx_create", fx_create, 1},
    {"fx_get_name", fx_get_name, 1},
    {"fx_get_parameter_names", fx_get_parameter_names, 1},
    {"fx_get_parameter", fx_get_parameter, 2},
    {"fx_get_parameters", fx_get_parameters, 1},
    {"fx_get_single_layer", fx_get_single_layer, 1},
    {"fx_set_parameter", fx_set_parameter, -1},
    {"fx_set_parameters", fx_set_parameters, 2},
    {"fx_set_single_layer", fx_set_single_layer, 2},
    {"layer_set_fx", layer_set_fx, 2},
    {"layer_get_fx", layer_get_fx, 1},
    {"layer_clear_fx", layer_clear_fx, 1},
    {"layer_enable_fx", LayerAccessorBuiltin<kLayerEnableFx>, 2},
    {"layer_fx_is_enabled", LayerAccessorBuiltin<kLayerFxIsEnabled>, 1},
};

}  // namespace

// Registers every row of the table above.
void InitEffectFunctions() { Builtin_AddRows(kEffectBuiltins); }

void EffectBuiltins_WriteState(StateFields& out)
{
    // Writes the prototype pointer as this module's state.
    out.Add("", s_state);
}
