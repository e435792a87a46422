/*
 * Implements the animation-curve builtins. Each handler checks its argument count and the kinds of
 * its arguments; when a check fails it raises a runtime error and keeps its default result, which
 * is -1 for most handlers and 0 for evaluation. CurveArgument resolves a curve given either as a
 * struct or as an id from the curve table. ChannelIndexOf matches channel names.
 * InitAnimCurveFunctions hands the row table to the builtin registry.
 */
#include "sequences/AnimCurveBuiltins.h"

#include "core/BuiltinArgs.h"
#include "script/RuntimeError.h"
#include "sequences/AnimCurve.h"

#include <cstring>

namespace {

// A curve argument: a curve struct, or a curve id. Sets `isObject` for an
// object value (then a null result means a null or a wrong object).
CAnimCurve* CurveArgument(const RValue* args, int i, bool* isObject = nullptr)
{
    const RValue& value = args[i];
    const bool object = value.Kind() == KIND_OBJECT;
    if (isObject != nullptr) *isObject = object;
    // A struct is used as given, without checking that it is still in the curve table. Any other
    // value is converted to an int32 id and looked up there.
    if (object) return CAnimCurve::IsA(value.obj) ? static_cast<CAnimCurve*>(value.obj) : nullptr;
    return CAnimCurveManager::GetCurve(VTGetInt32(args, i));
}

// The first channel whose name is the text, byte for byte; -1.
int32_t ChannelIndexOf(const CAnimCurve* curve, const char* name)
{
    for (int32_t i = 0; i < curve->channelCount; ++i) {
        const CAnimCurveChannel* channel = curve->channels[i];
        // Unnamed channels never match, and when names repeat the lowest index wins.
        if (channel != nullptr && channel->name != nullptr && std::strcmp(channel->name, name) == 0) return i;
    }
    return -1;
}

const char* StringArgument(const RValue* args, int i)
{
    const RefString* text = args[i].str;
    // A missing string or missing text becomes an empty C string, so strcmp is never handed a null
    // pointer.
    return text != nullptr && text->text != nullptr ? text->text : "";
}

KILN_BUILTIN(animcurve_get)
{
    // The -1 is the answer on every failure path; only success replaces it with the curve struct.
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s() - requires a curve ID", CurrentBuiltinName());
        return;
    }
    CAnimCurve* curve = CurveArgument(args, 0);
    if (curve == nullptr) {
        RuntimeError("%s() - specified curve not valid", CurrentBuiltinName());
        return;
    }
    Result_SetObject(result, curve);
}

KILN_BUILTIN(animcurve_get_channel)
{
    Result_SetReal(result, -1.0);
    if (argc != 2) {
        RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
        return;
    }
    bool isObject = false;
    CAnimCurve* curve = CurveArgument(args, 0, &isObject);
    if (curve == nullptr) {
        // Only a bad object is reported; an id that names no curve just returns -1 without an
        // error.
        if (isObject)
            RuntimeError("%s() - invalid object specified as curve object (either null or wrong type)",
                         CurrentBuiltinName());
        return;
    }
    // A name that matches no channel quietly leaves -1, whereas a bad numeric index below raises
    // an error.
    if (args[1].Kind() == KIND_STRING) {
        const int32_t index = ChannelIndexOf(curve, StringArgument(args, 1));
        if (index >= 0) Result_SetObject(result, curve->channels[index]);
        return;
    }
    const int32_t index = VTGetInt32(args, 1);
    if (index < 0 || index >= curve->channelCount) {
        RuntimeError("%s() - specified channel index out of range", CurrentBuiltinName());
        return;
    }
    if (curve->channels[index] == nullptr) {
        RuntimeError("%s() - specified channel is invalid", CurrentBuiltinName());
        return;
    }
    Result_SetObject(result, curve->channels[index]);
}

KILN_BUILTIN(animcurve_get_channel_index)
{
    Result_SetReal(result, -1.0);
    if (argc != 2) {
        RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
        return;
    }
    CAnimCurve* curve = CurveArgument(args, 0);
    if (curve == nullptr) {
        RuntimeError("%s() - specified curve not valid", CurrentBuiltinName());
        return;
    }
    if (args[1].Kind() != KIND_STRING) {
        RuntimeError("%s() - channel name must be a string", CurrentBuiltinName());
        return;
    }
    // Gives -1 when no channel has this name, e.g. a curve whose channels are "x" and "y", asked
    // for "z".
    Result_SetReal(result, ChannelIndexOf(curve, StringArgument(args, 1)));
}

// The messages name the builtin without its underscore, as they always have.
KILN_BUILTIN(animcurve_channel_evaluate)
{
    Result_SetReal(result, 0.0);
    if (argc != 2) {
        RuntimeError("animcurvechannel_evaluate() - wrong number of arguments");
        return;
    }
    if (args[0].Kind() != KIND_OBJECT || !CAnimCurveChannel::IsA(args[0].obj)) {
        RuntimeError("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    auto* channel = static_cast<CAnimCurveChannel*>(args[0].obj);
    Result_SetReal(result, channel->Evaluate(VTGetFloat(args, 1)));
}

KILN_BUILTIN(animcurve_create)
{
    Result_SetReal(result, -1.0);
    // CreateCurve places the curve in the first free slot and makes it a collector root, so the
    // struct returned here already has a valid id.
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    if (curve == nullptr) {
        RuntimeError("%s() - could not create new curve", CurrentBuiltinName());
        return;
    }
    Result_SetObject(result, curve);
}

KILN_BUILTIN(animcurve_destroy)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s() - requires a curve ID or object", CurrentBuiltinName());
        return;
    }
    CAnimCurve* curve = CurveArgument(args, 0);
    if (curve == nullptr) {
        RuntimeError("%s() - specified curve not valid", CurrentBuiltinName());
        return;
    }
    // Curves loaded from the "ACRV" chunk carry this flag. Curves from animcurve_create and
    // embedded curves do not, so they can be removed.
    if (curve->createdInIDE) {
        RuntimeError("%s() - can't delete a curve created in the IDE", CurrentBuiltinName());
        return;
    }
    // RemoveCurve does nothing for a curve outside the table. The result stays -1 in every case.
    CAnimCurveManager::RemoveCurve(curve);
}

KILN_BUILTIN(animcurve_exists)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s() - requires an animcurve ID or struct", CurrentBuiltinName());
        return;
    }
    bool exists;
    // A struct counts only while the table still holds it, so a removed curve or one built outside
    // the table gives 0. An id gives 1 only when its slot is occupied.
    if (args[0].Kind() == KIND_OBJECT)
        exists =
            CAnimCurve::IsA(args[0].obj) && CAnimCurveManager::ContainsCurve(static_cast<CAnimCurve*>(args[0].obj));
    else
        exists = CAnimCurveManager::GetCurve(VTGetInt32(args, 0)) != nullptr;
    Result_SetReal(result, exists ? 1.0 : 0.0);
}

// The new channel is linear, with 16 iterations and no points, and is not attached to any curve.
KILN_BUILTIN(animcurve_channel_new) { Result_SetObject(result, new CAnimCurveChannel()); }

KILN_BUILTIN(animcurve_point_new) { Result_SetObject(result, new CCurvePoint()); }

// The third column is the argument count each builtin is registered with.
const BuiltinRow kRows[] = {
    {"animcurve_get", animcurve_get, 1},
    {"animcurve_get_channel", animcurve_get_channel, 2},
    {"animcurve_get_channel_index", animcurve_get_channel_index, 2},
    {"animcurve_channel_evaluate", animcurve_channel_evaluate, 2},
    {"animcurve_create", animcurve_create, 0},
    {"animcurve_destroy", animcurve_destroy, 1},
    {"animcurve_exists", animcurve_exists, 1},
    {"animcurve_channel_new", animcurve_channel_new, 0},
    {"animcurve_point_new", animcurve_point_new, 0},
};

}  // namespace

void InitAnimCurveFunctions() { Builtin_AddRows(kRows); }
