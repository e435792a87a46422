// The shared script unit Scripts: easing toward a value or an angle, the
// wave of the marker's bob, fitting the window to an aspect ratio, segments
// with a shadow, and the complementary draw colour.
#include "core/BuiltinArgs.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "graphics/Draw.h"

namespace kiln::game {

// Steps a toward b by amount without passing it: a 0, b 1, amount 0.3 gives 0.3, while a 0.9 gives
// 1.2, clamped to 1. With a equal to b, the else branch subtracts and the Less test returns b.
RValue& Script_Approach(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_Approach, self, result);
    ArgCopies a(argc, args, 3);  // a, b, amount
    (void)other;
    scope.Line(2);
    if (Less(a[0], a[1])) {
        scope.Line(4);
        a[0] += a[2];
        scope.Line(5);
        if (Greater(a[0], a[1])) {
            scope.Line(6);
            result = a[1];
            return result;
        }
    } else {
        scope.Line(10);
        a[0] -= a[2];
        scope.Line(11);
        if (Less(a[0], a[1])) {
            scope.Line(12);
            result = a[1];
            return result;
        }
    }
    scope.Line(14);
    result = a[0];
    return result;
}

namespace {

// a + median(-amount, amount, (1 - fade) * distance): the shared step of the
// two easing scripts, on their own copy of a.
void EaseStep(CInstance* self, CInstance* other, ArgCopies& a, const RValue& distance)
{
    // Worked example: amount 0.1, fade 0.8 and distance 1 give a factor of 0.2 and median(-0.1,
    // 0.1, 0.2) = 0.1, while distance 0.25 gives 0.05. So the step shrinks near the target and is
    // capped at amount far from it.
    Value low(Real(-Number(a[2])));
    Value factor(Real(1));
    factor.v -= a[3];
    factor.v *= distance;
    Value step(RValue_Undefined());
    Call(fn::median, self, other, step, low, a[2], factor);
    a[0] += step.v;
}

}  // namespace

RValue& Script_ApproachFade(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_ApproachFade, self, result);
    ArgCopies a(argc, args, 4);  // a, b, amount, fade
    scope.Line(18);
    Value distance;
    distance = a[1];
    distance.v -= a[0];
    EaseStep(self, other, a, distance);
    scope.Line(19);
    result = a[0];
    return result;
}

RValue& Script_ApproachCircleEase(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_ApproachCircleEase, self, result);
    ArgCopies a(argc, args, 4);  // a, b, amount, ease
    scope.Line(23);
    Value distance(RValue_Undefined());
    // angle_difference(b, a) is signed and takes the short way round, so the easing never turns
    // through more than 180 degrees.
    Call(fn::angle_difference, self, other, distance, a[1], a[0]);
    EaseStep(self, other, a, distance);
    scope.Line(24);
    result = a[0];
    return result;
}

RValue& Script_Wave(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // The result is from + h + h·sin(2π(t + duration·offset)/duration), with h = (to - from)/2 and
    // t the current_time in seconds. For example, from 10, to 14 and duration 0.5 swing from 10 to
    // 14 twice a second.
    ScriptScope scope(kScript_Wave, self, result);
    RValue& from = Arg(argc, args, 0);
    RValue& to = Arg(argc, args, 1);
    RValue& duration = Arg(argc, args, 2);
    RValue& offset = Arg(argc, args, 3);
    scope.Line(28);
    {
        Value half;
        half = to;
        half.v -= from;
        Value product(RValue_MultiplyReal(&half.v, 0.5));
        // The half range is stored in the calling instance's variable a4 and read back below, so
        // every Wave call overwrites a4 on self.
        SetSelf(self, var::a4, product);
    }
    scope.Line(29);
    Value now;
    GetBuiltin(self, var::current_time, now);
    Value phase(RValue_MultiplyReal(&now.v, 0.001));  // seconds
    Value shift;
    shift = duration;
    shift.v *= offset;
    phase.v += shift.v;
    phase.v /= duration;
    Value angle(RValue_MultiplyReal(&phase.v, 6.283185307179586));
    Value wave(RValue_Undefined());
    Call(fn::sin, self, other, wave, angle);
    Value a4;
    GetSelf(self, var::a4, a4);
    wave.v *= a4.v;
    Value centre;
    centre = from;
    centre.v += a4.v;
    centre.v += wave.v;
    result = centre.v;
    return result;
}

RValue& Script_scale_canvas(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_scale_canvas, self, result);
    RValue& baseWidth = Arg(argc, args, 0);
    RValue& baseHeight = Arg(argc, args, 1);
    RValue& width = Arg(argc, args, 2);
    RValue& height = Arg(argc, args, 3);
    scope.Line(33);
    // Fits the base aspect inside width × height. Base 16×9 in 1920×1200 gives fitted 1080, not
    // above 1200, so the window becomes 1920×1080; in 2000×1000, fitted 1125 exceeds 1000, so it
    // becomes about 1778×1000.
    Value aspect;
    aspect = baseWidth;
    aspect.v /= baseHeight;
    scope.Line(35);
    Value fitted;
    fitted = width;
    fitted.v /= aspect.v;
    Value ignored(RValue_Undefined());
    if (Greater(fitted, height)) {
        scope.Line(37);
        Value wide;
        wide = height;
        wide.v *= aspect.v;
        Call(fn::window_set_size, self, other, ignored, wide, height);
    } else {
        scope.Line(41);
        Call(fn::window_set_size, self, other, ignored, width, fitted);
    }
    scope.Line(44);
    Call(fn::window_center, self, other, ignored);
    return result;
}

namespace {

// One pass of draw_line_shadow over every segment: `draw` called with the
// segment's four coordinates; array_length read again before every pass.
template <class Draw>
void EachSegment(CInstance* self, CInstance* other, RValue& lines, Draw&& draw)
{
    // lines is an array of [x1, y1, x2, y2] arrays; i stays a runner number and is truncated to
    // int only for indexing.
    Value i(Real(0));
    for (;;) {
        Value count(RValue_Undefined());
        Call(fn::array_length, self, other, count, lines);
        if (!Less(i, count)) break;
        RValue& segment = Element(lines, Double_ToInt32(Number(i)));
        RValue* x1 = &Element(segment, 0);
        RValue* y1 = &Element(segment, 1);
        RValue* x2 = &Element(segment, 2);
        RValue* y2 = &Element(segment, 3);
        draw(*x1, *y1, *x2, *y2);
        i.v += RValue_Real(1);
    }
}

}  // namespace

// Draws up to three layers over the same segments: an outline at width + 4 in the outline colour,
// a black shadow at width + 2, then the line at width in the current draw colour. A missing width
// defaults to 2 and a missing outline to 0.
RValue& Script_draw_line_shadow(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_draw_line_shadow, self, result);
    ArgCopies a(argc, args, 3);  // lines, width = 2, outline = 0
    RValue& lines = a[0];
    RValue& width = a[1];
    RValue& outline = a[2];
    scope.Line(47);
    if (Equal(width, g_StaticUndefined)) width = RValue_Real(2);
    if (Equal(outline, g_StaticUndefined)) outline = RValue_Real(0);
    Value ignored(RValue_Undefined());
    scope.Line(48);
    // An outline colour of 0 skips the outline pass.
    if (NotEqual(outline, RValue_Real(0))) {
        Value wide;
        wide = width;
        wide.v += RValue_Real(4);
        EachSegment(self, other, lines, [&](RValue& x1, RValue& y1, RValue& x2, RValue& y2) {
            Call(fn::draw_line_width_color, self, other, ignored, x1, y1, x2, y2, wide, outline, outline);
        });
    }
    scope.Line(49);
    {
        Value wide;
        wide = width;
        wide.v += RValue_Real(2);
        EachSegment(self, other, lines, [&](RValue& x1, RValue& y1, RValue& x2, RValue& y2) {
            Call(fn::draw_line_width_color, self, other, ignored, x1, y1, x2, y2, wide, RValue_Real(0), RValue_Real(0));
        });
    }
    scope.Line(50);
    EachSegment(self, other, lines, [&](RValue& x1, RValue& y1, RValue& x2, RValue& y2) {
        Call(fn::draw_line_width, self, other, ignored, x1, y1, x2, y2, width);
    });
    return result;
}

RValue& Script_setColorOpposite(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_setColorOpposite, self, result);
    scope.Line(54);
    Value background;
    GetTarget(kObj_oGlobalController, var::currentColor, background);
    Value hue(RValue_Undefined());
    Call(fn::color_get_hue, self, other, hue, background);
    // Takes the hue half way round the 0..255 wheel: 200 becomes 328, which is over 255, so it
    // becomes 73.
    hue.v += RValue_Real(128);
    scope.Line(55);
    if (Greater(hue, RValue_Real(255))) hue.v -= RValue_Real(255);
    scope.Line(56);
    Value colour(RValue_Undefined());
    Call(fn::make_color_hsv, self, other, colour, hue, RValue_Real(255), RValue_Real(255));
    // Sets the draw colour at full saturation and value; the script returns nothing.
    Draw_SetColour(static_cast<uint32_t>(RValue_ToInt64(&colour.v)));
    return result;
}

// Stores each script as a method bound to self in its global variable, so game code can call
// Approach and the others by name. Each binding's line is the script's place in the unit.
RValue& GlobalScript_Scripts(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kGlobalScript_Scripts, self, result);
    struct Binding {
        int32_t line;
        VariableRef& variable;
        CompiledScriptFunction function;
    };
    const Binding bindings[] = {
        {1, var::Approach, Script_Approach},
        {17, var::ApproachFade, Script_ApproachFade},
        {22, var::ApproachCircleEase, Script_ApproachCircleEase},
        {27, var::Wave, Script_Wave},
        {32, var::scale_canvas, Script_scale_canvas},
        {47, var::draw_line_shadow, Script_draw_line_shadow},
        {53, var::setColorOpposite, Script_setColorOpposite},
    };
    for (const Binding& binding : bindings) {
        scope.Line(binding.line);
        Value method;
        MakeMethod(method, binding.function, self);
        SetGlobal(binding.variable, method);
    }
    return result;
}

}  // namespace kiln::game
