/*
 * Implements the play-loop helpers. Most read one variable, or call one script or builtin, into a
 * Value and hand the result back as a double, so callers can compute with plain numbers. The rest
 * write an element on another object's variables, destroy instances, place polygon corners and
 * release a wall's picture.
 */
#include "game/PlayCode.h"
#include "core/BuiltinArgs.h"

#include "game/GameUnits.h"
#include "graphics/Surface.h"
#include "world/InstanceBuiltins.h"
#include "script/BuiltinVariable.h"
#include "script/MathBuiltins.h"
#include "script/VariableAccess.h"

namespace kiln::game {

namespace {

// The portal platform's os_type.
constexpr double kPortalPlatform = 24;

}  // namespace

bool OnPortal(CInstance* self)
{
    Value platform;
    GetBuiltin(self, var::os_type, platform);
    // Uses the runner's equality, so the test uses its epsilon rather than an exact ==.
    return Equal(platform, Real(kPortalPlatform));
}

double SelfNumber(CInstance* self, const VariableRef& variable)
{
    Value value;
    GetSelf(self, variable, value);
    return Number(value);
}

double GlobalNumber(const VariableRef& variable)
{
    Value value;
    GetGlobal(variable, value);
    return Number(value);
}

double BuiltinNumber(CInstance* self, const VariableRef& variable)
{
    Value value;
    GetBuiltin(self, variable, value);
    return Number(value);
}

double TargetNumber(int32_t target, const VariableRef& variable)
{
    Value value;
    GetTarget(target, variable, value);
    return Number(value);
}

void SetTargetElement(int32_t target, const VariableRef& variable, int32_t i, const RValue& value)
{
    // Builtins that have a getter go through Variable_SetByTarget; any other variable is stored
    // raw.
    const BuiltinVariable* slot = Variable_BuiltIn_Slot(variable.id);
    if (slot != nullptr && slot->getter != nullptr)
        Variable_SetByTarget(target, variable.id, i, &value);
    else
        Variable_SetByTargetRaw(target, variable.id, i, &value);
}

double ApproachFadeNumber(CInstance* self, CInstance* other, double a, double b, double amount, double fade)
{
    Value result(RValue_Undefined());
    CallDirect(Script_ApproachFade, self, other, result, Real(a), Real(b), Real(amount), Real(fade));
    return Number(result);
}

double CreateOnLayer(CInstance* self, CInstance* other, double x, double y, const RValue& layer, int32_t object)
{
    Value made(RValue_Undefined());
    Call(fn::instance_create_layer, self, other, made, Real(x), Real(y), layer, Real(object));
    return Number(made);
}

double CreateAtDepth(CInstance* self, CInstance* other, double x, double y, double depth, int32_t object)
{
    Value made(RValue_Undefined());
    Call(fn::instance_create_depth, self, other, made, Real(x), Real(y), Real(depth), Real(object));
    return Number(made);
}

void DestroyAll(CInstance* self, CInstance* other, int32_t target)
{
    RValue which = Real(target);
    // Makes a one-argument call, as instance_destroy(target) would be.
    RValue* values[] = {&which};
    DirectCall_InstanceDestroy(self, other, 1, values);
}

void PolygonCorner(double cx, double cy, double radius, double n, double angle, double k, double* x, double* y)
{
    // Corners are spaced 360/n degrees apart: n 4, angle 45 and k 1 give the direction 135.
    const double direction = (360 / n) * k + angle;
    *x = cx + DirectCall_LengthDirX(float(radius), float(direction));
    *y = cy + DirectCall_LengthDirY(float(radius), float(direction));
}

void Wall_FreeSurface(CInstance* wall)
{
    Value surface;
    GetSelf(wall, var::surface, surface);
    // Only a numeric id names a picture; any other value leaves nothing to free.
    if (surface.v.Kind() != KIND_REAL && surface.v.Kind() != KIND_INT32 && surface.v.Kind() != KIND_INT64) return;
    const int32_t id = static_cast<int32_t>(RValue_ToInt64(&surface.v));
    // A picture still on the target stack stays: freeing it would pull the
    // target from under the drawing.
    if (id < 0 || !Surface_Exists(id) || Surface_IsBound(id)) return;
    Surface_Free(id, false);
}

}  // namespace kiln::game
