/*
 * Thin numeric wrappers over the builtin call layer, so game units can work in doubles: values
 * come back through a Value and Number, and go out through Real. PolygonOutline makes a new array
 * and fills it through PushSegment, one four-number array per side. ChangeBackground rewrites the
 * controller's colour fields, taking the new colour from RandomHueColour.
 */
#include "game/ShapeCode.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "graphics/Draw.h"
#include "script/MathBuiltins.h"

#include <cmath>

namespace kiln::game {

double LerpNumber(CInstance* self, CInstance* other, double a, double b, double t)
{
    Value result(RValue_Undefined());
    Call(fn::lerp, self, other, result, Real(a), Real(b), Real(t));
    return Number(result);
}

double InstanceNumber(CInstance* self, const VariableRef& variable)
{
    Value value;
    GetInstanceBuiltin(self, variable, ARRAY_INDEX_NONE, value);
    return Number(value);
}

void SetInstanceNumber(CInstance* self, const VariableRef& variable, double value)
{
    SetInstanceBuiltin(self, variable, ARRAY_INDEX_NONE, Real(value));
}

double AlarmOf(CInstance* self, int32_t i)
{
    Value value;
    GetInstanceBuiltin(self, var::alarm, i, value);
    return Number(value);
}

void PushSegment(CInstance* self, CInstance* other, RValue& list, double x1, double y1, double x2, double y2)
{
    Value segment(RValue_Undefined()), ignored(RValue_Undefined());
    NewArray(self, other, segment, Real(x1), Real(y1), Real(x2), Real(y2));
    Call(fn::array_push, self, other, ignored, list, segment);
}

void PolygonOutline(CInstance* self, CInstance* other, RValue& list, double cx, double cy, double num, double radius,
                    double turn)
{
    NewArray(self, other, list);
    // The test runs through Less on two reals, so a fractional num still ends the loop: num 4.5
    // gives sides i = 0 to 4, five in all. The last side ends at corner num, whose direction is
    // 360 + turn, the same as corner 0, so the outline closes.
    for (double i = 0; Less(Real(i), Real(num)); i += 1) {
        double x0, y0, x1, y1;
        PolygonCorner(cx, cy, radius, num, turn, i, &x0, &y0);
        PolygonCorner(cx, cy, radius, num, turn, i + 1, &x1, &y1);
        PushSegment(self, other, list, x0, y0, x1, y1);
    }
}

void AddSelf(CInstance* self, const VariableRef& variable, double amount)
{
    Value value;
    GetSelf(self, variable, value);
    SetSelf(self, variable, Real(Number(value) + amount));
}

void RandomHueColour(CInstance* self, CInstance* other, RValue& out)
{
    const double hue = DirectCall_IRandom(255);
    Call(fn::make_color_hsv, self, other, out, Real(hue), Real(255), Real(255));
}

void ChangeBackground(FrameScope& frame, int32_t firstLine, CInstance* self, CInstance* other)
{
    frame.Line(firstLine);
    Value colour;
    GetTarget(kObj_oGlobalController, var::currentColor, colour);
    // lastColor is saved before currentColor is overwritten below; in the other order the old
    // colour would be lost.
    SetTarget(kObj_oGlobalController, var::lastColor, colour);
    frame.Line(firstLine + 1);
    SetTarget(kObj_oGlobalController, var::colorPercent, Real(0));
    frame.Line(firstLine + 2);
    Value made(RValue_Undefined());
    RandomHueColour(self, other, made);
    SetTarget(kObj_oGlobalController, var::currentColor, made);
}

// The result takes the sign of x: x = -7, y = 3 gives trunc(-2.33) = -2, then -7 + 6 = -1. A y of
// 0 gives NaN.
double Remainder(double x, double y) { return x - std::trunc(x / y) * y; }

// The mask keeps only the low 24 bits of the integer value.
void SetDrawColour(const RValue& colour) { Draw_SetColour(static_cast<uint32_t>(RValue_ToInt64(&colour)) & 0xFFFFFFu); }

}  // namespace kiln::game
