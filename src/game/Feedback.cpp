// oShapeGet: the animated outline a wall leaves for each hole it judges, and
// the controller's confirmation of the chosen mode. `correct` picks the
// animation anew in every drawn frame: passed (true) shrinks the outline onto
// the marker leaving a trail and ends with the points and a popup; the
// reminder (-1) carries the target hole to the room centre, pulses, and lets
// walls resume when it ends; any other value breaks the sides apart. The
// whole animation advances in the Draw event.
#include "core/Array.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "graphics/Draw.h"
#include "world/InstanceBuiltins.h"
#include "script/MathBuiltins.h"

namespace kiln::game {

namespace {

// Runs one oShapeGet from creation to self-destruction. ShapeGet_Create sets defaults and reads
// two animation-curve channels, which whoever creates the shape may then overwrite
// (Controller_Alarm_4 sets correct, num, size and angle). Each ShapeGet_Draw sends the shape to
// Passed, Reminder or Wrong, and each of these draws the outline and raises percent by its own
// step. Once percent reaches 1, the same Draw call awards points or clears the controller's
// tempStop, then destroys the instance. Reminder's pulsing depends on blink, which
// ShapeGet_Alarm_0 counts down and Reminder re-arms.
RValue s_plus;  // "+"

// animcurve_channel_evaluate(channel, percent), read afresh at each use.
double Evaluate(CInstance* self, CInstance* other, const VariableRef& channel)
{
    // The channel and percent are read at every call, so each call evaluates the curve at the
    // shape's current progress.
    Value curve, percent, result(RValue_Undefined());
    GetSelf(self, channel, curve);
    GetSelf(self, var::percent, percent);
    Call(fn::animcurve_channel_evaluate, self, other, result, curve, percent);
    return Number(result);
}

// min(1, e(channel)) through the direct entry.
double Clamped(CInstance* self, CInstance* other, const VariableRef& channel)
{
    // Caps the curve value at 1 from above only; a value below 0 passes through unchanged.
    RValue one = Real(1), value = Real(Evaluate(self, other, channel));
    RValue* values[] = {&one, &value};
    Value result(RValue_Undefined());
    DirectCall_Min(result, 2, values);
    return Number(result);
}

void Passed(FrameScope& frame, CInstance* self, CInstance* other)
{
    frame.Line(4);
    // The outline shrinks as curveCorrect falls and turns by up to a further half turn as the
    // clamped curve rises.
    const double radius = SelfNumber(self, var::size) * Evaluate(self, other, var::curveCorrect);
    frame.Line(5);
    const double turn = Clamped(self, other, var::curveCorrect) * 180 + SelfNumber(self, var::angle) + 180;
    frame.Line(7);
    // With a player present, the outline is white and slides from its start point toward the
    // player. At a clamped curve of 1 it stays at xstart, and at 0 it sits on the player. With no
    // player it keeps its position and uses the opposite colour.
    if (DirectCall_InstanceExists(self, other, kObj_oPlayer)) {
        frame.Line(8);
        Draw_SetColour(static_cast<uint32_t>(kWhite));
        frame.Line(9);
        SetInstanceNumber(self, var::x,
                          LerpNumber(self, other, InstanceNumber(self, var::xstart), TargetNumber(kObj_oPlayer, var::x),
                                     1 - Clamped(self, other, var::curveCorrect)));
        frame.Line(10);
        SetInstanceNumber(self, var::y,
                          LerpNumber(self, other, InstanceNumber(self, var::ystart), TargetNumber(kObj_oPlayer, var::y),
                                     1 - Clamped(self, other, var::curveCorrect)));
    } else {
        frame.Line(11);
        Value ignored(RValue_Undefined());
        CallDirect(Script_setColorOpposite, self, other, ignored);
    }
    frame.Line(13);
    Value list(RValue_Undefined());
    PolygonOutline(self, other, list, InstanceNumber(self, var::x), InstanceNumber(self, var::y),
                   SelfNumber(self, var::num), radius, turn);
    frame.Line(18);
    Value ignored(RValue_Undefined());
    CallDirect(Script_draw_line_shadow, self, other, ignored, list, g_StaticUndefined, g_StaticUndefined);
    frame.Line(19);
    // The trail's depth is this shape's layer value (-1 on a dynamic layer).
    const double copy = CreateAtDepth(self, other, InstanceNumber(self, var::x), InstanceNumber(self, var::y),
                                      InstanceNumber(self, var::layer), kObj_oShapeAfter);
    // Each frame leaves one oShapeAfter holding that frame's outline list, and together these form
    // the trail.
    With(self, other, Real(copy), [&](CInstance* s, CInstance*) {
        frame.Line(20);
        SetSelf(s, var::shapeArray, list);
    });
    frame.Line(21);
    // At 0.03 per frame, percent passes 1 on about the 34th frame.
    AddSelf(self, var::percent, 0.03);
}

void Reminder(FrameScope& frame, CInstance* self, CInstance* other)
{
    frame.Line(24);
    Draw_SetColour(static_cast<uint32_t>(kWhite));
    // percentMove eases from 0 toward 1. It carries the shape from its start point to the room
    // centre, its radius from size toward 200, and its angle toward 0.
    const double move = SelfNumber(self, var::percentMove);
    frame.Line(25);
    const double radius =
        LerpNumber(self, other, SelfNumber(self, var::size), 200, move) * Clamped(self, other, var::curveCorrect);
    frame.Line(26);
    const double turn =
        LerpNumber(self, other, SelfNumber(self, var::angle), 0, move) + Clamped(self, other, var::curveCorrect) * 90;
    frame.Line(27);
    SetInstanceNumber(
        self, var::x,
        LerpNumber(self, other, InstanceNumber(self, var::xstart), BuiltinNumber(self, var::room_width) / 2, move));
    frame.Line(28);
    SetInstanceNumber(
        self, var::y,
        LerpNumber(self, other, InstanceNumber(self, var::ystart), BuiltinNumber(self, var::room_height) / 2, move));
    frame.Line(29);
    Value list(RValue_Undefined());
    PolygonOutline(self, other, list, InstanceNumber(self, var::x), InstanceNumber(self, var::y),
                   SelfNumber(self, var::num), radius, turn);
    frame.Line(34);
    const double blink = SelfNumber(self, var::blink);
    Value outline, ignored(RValue_Undefined());
    GetTarget(kObj_oGlobalController, var::currentColor, outline);
    // An even blink draws the outline at width 2 and an odd blink at width 5, in the global
    // controller's currentColor, which gives the pulse.
    CallDirect(Script_draw_line_shadow, self, other, ignored, list, Real(Remainder(blink, 2) * 3 + 2), outline);
    // The alarm is re-armed with 5 whenever it has run out and blink is positive, so
    // ShapeGet_Alarm_0 lowers blink once every 5 steps; from Create's 20 that is about 100 steps
    // of pulsing.
    if (NumLessEqual(AlarmOf(self, 0), 0) && NumGreater(blink, 0)) {
        frame.Line(36);
        SetInstanceBuiltin(self, var::alarm, 0, Real(5));
    }
    // Progress starts only after the pulsing ends; at 0.05 per frame it finishes in about 20
    // frames.
    if (NumEqual(SelfNumber(self, var::blink), 0)) {
        frame.Line(37);
        AddSelf(self, var::percent, 0.05);
    }
    frame.Line(38);
    SetSelf(self, var::percentMove, Real(ApproachFadeNumber(self, other, move, 1, 0.05, 0.8)));
}

void Wrong(FrameScope& frame, CInstance* self, CInstance* other)
{
    const double percent = SelfNumber(self, var::percent);
    frame.Line(41);
    Value colour(RValue_Undefined());
    // The colour fades from white toward 0 as percent rises.
    Call(fn::merge_color, self, other, colour, Real(kWhite), Real(0), Real(percent));
    SetDrawColour(colour);
    frame.Line(42);
    const double size = SelfNumber(self, var::size), num = SelfNumber(self, var::num),
                 angle = SelfNumber(self, var::angle);
    // The corners move 200 pixels further out over the animation, so the sides fly apart.
    const double reach = size + 200 * percent;
    frame.Line(43);
    Value side(RValue_Undefined());
    // side is the edge length of a regular num-sided polygon of radius size, which is the distance
    // from (size, 0) to the next corner at 360/num degrees. half is half of that, scaled by
    // curveWrong.
    Call(fn::point_distance, self, other, side, Real(size), Real(0),
         Real(DirectCall_LengthDirX(float(size), float(360 / num))),
         Real(DirectCall_LengthDirY(float(size), float(360 / num))));
    const double half = Number(side) / 2 * Evaluate(self, other, var::curveWrong);
    frame.Line(45);
    Value list(RValue_Undefined());
    NewArray(self, other, list);
    const double x = InstanceNumber(self, var::x), y = InstanceNumber(self, var::y);
    for (double i = 0; Less(Real(i), Real(num)); i += 1) {
        frame.Line(47);
        double c0x, c0y, c1x, c1y;
        PolygonCorner(x, y, reach, num, angle, i, &c0x, &c0y);
        frame.Line(50);
        PolygonCorner(x, y, reach, num, angle, i + 1, &c1x, &c1y);
        frame.Line(53);
        const double mx = LerpNumber(self, other, c0x, c1x, 0.5), my = LerpNumber(self, other, c0y, c1y, 0.5);
        frame.Line(55);
        // Each piece is centred on its edge's midpoint and turns a further percent·30 degrees, up
        // to 30 at the end.
        const float s = float((360 / num) * (i + 0.5) + angle + 90 + percent * 30);
        frame.Line(57);
        const double dx = DirectCall_LengthDirX(float(half), s), dy = DirectCall_LengthDirY(float(half), s);
        PushSegment(self, other, list, mx - dx, my - dy, mx + dx, my + dy);
    }
    frame.Line(60);
    Value ignored(RValue_Undefined());
    CallDirect(Script_draw_line_shadow, self, other, ignored, list, g_StaticUndefined, g_StaticUndefined);
    frame.Line(62);
    // At 0.02 per frame the breaking animation lasts about 50 frames.
    AddSelf(self, var::percent, 0.02);
}

}  // namespace

void Statics_ShapeGet_Draw() { Static_MakeString(s_plus, "+"); }

void ShapeGet_Create(CInstance* self, CInstance* other)
{
    FrameScope frame(kShapeGet_Create, self);
    // These are defaults; creators such as Controller_Alarm_4 overwrite them right after creation.
    const struct {
        int32_t line;
        VariableRef& variable;
        double value;
    } initials[] = {
        {3, var::num, 3}, {4, var::size, 100}, {5, var::angle, 0}, {7, var::percent, 0}, {8, var::percentMove, 0}};
    for (const auto& initial : initials) {
        frame.Line(initial.line);
        SetSelf(self, initial.variable, Real(initial.value));
    }
    Value channel(RValue_Undefined());
    frame.Line(9);
    // Channels 0 and 1 of curve 0 drive the passed and broken animations; Reminder also uses
    // curveCorrect.
    Call(fn::animcurve_get_channel, self, other, channel, Real(0), Real(0));
    SetSelf(self, var::curveCorrect, channel);
    frame.Line(10);
    Call(fn::animcurve_get_channel, self, other, channel, Real(0), Real(1));
    SetSelf(self, var::curveWrong, channel);
    frame.Line(12);
    SetSelf(self, var::correct, g_StaticFalse);
    frame.Line(14);
    // blink is the number of pulses the reminder shows before it starts moving on.
    SetSelf(self, var::blink, Real(20));
    frame.Line(16);
    // No points are given unless the creator sets them; they are added to the score when a passed
    // animation completes.
    SetSelf(self, var::points, Real(0));
}

void ShapeGet_Alarm_0(CInstance* self, CInstance*)
{
    FrameScope frame(kShapeGet_Alarm_0, self);
    frame.Line(1);
    // The alarm only counts blink down; Reminder re-arms it while blink stays positive.
    AddSelf(self, var::blink, -1);
}

void ShapeGet_Draw(CInstance* self, CInstance* other)
{
    FrameScope frame(kShapeGet_Draw, self);
    frame.Line(3);
    Value correct;
    GetSelf(self, var::correct, correct);
    if (Truth(correct)) {
        Passed(frame, self, other);
    } else {
        frame.Line(23);
        // Reminder runs only when correct is not truthy and equals −1; every other non-truthy
        // value breaks the sides apart.
        if (Equal(correct, Real(-1)))
            Reminder(frame, self, other);
        else
            Wrong(frame, self, other);
    }
    // The completion check follows the animation step, so the last frame is drawn before the
    // instance ends.
    if (!NumGreaterEqual(SelfNumber(self, var::percent), 1)) return;
    GetSelf(self, var::correct, correct);
    // Points go only to a passed shape while a player exists; the mode confirmation, made without
    // a player, ends with no score.
    if (Truth(correct) && DirectCall_InstanceExists(self, other, kObj_oPlayer)) {
        frame.Line(67);
        const double popup = CreateAtDepth(self, other, InstanceNumber(self, var::x), InstanceNumber(self, var::y) - 20,
                                           InstanceNumber(self, var::depth), kObj_oScore);
        // Inside the with, o is this shape, so the popup text is "+" followed by its points, for
        // example "+5".
        With(self, other, Real(popup), [&](CInstance* s, CInstance* o) {
            frame.Line(68);
            Value points, text(RValue_Undefined()), amount;
            GetSelf(o, var::points, points);
            Call(fn::string, s, o, text, points);
            amount = s_plus;
            amount.v += text.v;
            SetSelf(s, var::amount, amount);
        });
        frame.Line(69);
        Value score, points;
        GetGlobal(var::score, score);
        GetSelf(self, var::points, points);
        score.v += points.v;
        SetGlobal(var::score, score);
    } else if (Equal(correct, Real(-1))) {
        frame.Line(70);
        // Clearing tempStop lets Controller_Step create walls again.
        SetTarget(kObj_oGlobalController, var::tempStop, g_StaticFalse);
    }
    frame.Line(71);
    // Every animation that reaches percent 1 ends here, whichever branch ran.
    DirectCall_InstanceDestroy(self, other, 0, nullptr);
}

}  // namespace kiln::game
