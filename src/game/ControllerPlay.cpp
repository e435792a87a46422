// The game controller's play loop: the title screen's fades and hue changes,
// the start of play once the chosen mode is confirmed, one wall at a time,
// the wall speed, the back button, and the five alarms (background
// rectangles, walls may begin, the blink, the hue cross-fade, the mode's
// confirmation).
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "world/InstanceBuiltins.h"
#include "script/MathBuiltins.h"

namespace kiln::game {

namespace {

// The Step unit's string constants: the room's instance layers.
enum StepString {
    kPlayerLayer,
    kWallLayer,
    kStepStringCount
};
RValue s_stepStrings[kStepStringCount];

// Sounds (by index) the controller plays.
constexpr double kRoundStartSound = 8;

// A 32-pixel square 8 pixels in from the bottom-left corner.
bool PointerOnBackButton(CInstance* self, CInstance* other)
{
    Value mx, my, inside(RValue_Undefined());
    GetBuiltin(self, var::mouse_x, mx);
    GetBuiltin(self, var::mouse_y, my);
    const double height = BuiltinNumber(self, var::room_height);
    Call(fn::point_in_rectangle, self, other, inside, mx, my, Real(8), Real(height - 40), Real(40), Real(height - 8));
    return Truth(inside);
}

// Every walker of the play goes; the title screen comes back with no mode.
void BackToTitle(FrameScope& frame, CInstance* self, CInstance* other)
{
    frame.Line(27);
    DestroyAll(self, other, kObj_oPlayer);
    frame.Line(28);
    DestroyAll(self, other, kObj_oShapeGet);
    frame.Line(29);
    // A wall keeps a room-sized picture that no event of its own frees.
    With(self, other, Real(kObj_oWall), [](CInstance* wall, CInstance*) { Wall_FreeSurface(wall); });
    DestroyAll(self, other, kObj_oWall);
    frame.Line(31);
    SetSelf(self, var::title, g_StaticTrue);
    frame.Line(32);
    SetSelf(self, var::menuFadeOut, g_StaticFalse);
    frame.Line(33);
    SetGlobal(var::hardMode, Real(-1));
    frame.Line(35);
    SetGlobal(var::score, Real(0));
    frame.Line(37);
    Value menu(RValue_Undefined());
    NewArray(self, other, menu, Real(0), Real(0));
    SetSelf(self, var::menuPercent, menu);
    frame.Line(38);
    SetSelf(self, var::tempStop, g_StaticFalse);
    frame.Line(40);
    SetTargetElement(kObj_oGUI, var::alarm, 0, Real(-1));
    frame.Line(41);
    SetTargetElement(kObj_oGUI, var::alarm, 1, Real(-1));
    frame.Line(43);
    SetTarget(kObj_oGUI, var::start, Real(8));
    frame.Line(44);
    SetSelf(self, var::start, g_StaticFalse);
    const struct {
        int32_t line;
        int32_t alarm;
    } cancelled[] = {{46, 1}, {47, 2}, {48, 4}};
    for (const auto& c : cancelled) {
        frame.Line(c.line);
        SetInstanceBuiltin(self, var::alarm, c.alarm, Real(-1));
    }
}

}  // namespace

void Statics_Controller_Step()
{
    Static_MakeString(s_stepStrings[kPlayerLayer], "Player");
    Static_MakeString(s_stepStrings[kWallLayer], "Wall");
}

void Controller_Step(CInstance* self, CInstance* other)
{
    FrameScope frame(kController_Step, self);
    Value value;
    frame.Line(8);
    GetSelf(self, var::title, value);
    if (Truth(value)) {
        frame.Line(9);
        const double chosen = NotEqual(Real(GlobalNumber(var::hardMode)), Real(-1)) ? 1 : 0;
        const double startPercent =
            ApproachFadeNumber(self, other, SelfNumber(self, var::startPercent), chosen, 0.2, 0.8);
        SetSelf(self, var::startPercent, Real(startPercent));
        frame.Line(10);
        GetInstanceBuiltin(self, var::alarm, 3, value);
        if (LessEqual(value, Real(0)) && NumEqual(SelfNumber(self, var::startPercent), 0)) {
            Value period;
            GetBuiltin(self, var::room_speed, period);
            period.v *= Real(5);
            SetInstanceBuiltin(self, var::alarm, 3, period);
        }
        frame.Line(11);
        GetSelf(self, var::menuFadeOut, value);
        const double shown = Truth(value) ? 0 : 1;
        SetSelf(self, var::titleAlpha,
                Real(ApproachFadeNumber(self, other, SelfNumber(self, var::titleAlpha), shown, 0.1, 0.8)));
        frame.Line(12);
        if (NumEqual(SelfNumber(self, var::titleAlpha), 0) && !DirectCall_InstanceExists(self, other, kObj_oShapeGet)) {
            frame.Line(13);
            SetSelf(self, var::title, g_StaticFalse);
            frame.Line(14);
            SetSelf(self, var::newrecord, g_StaticFalse);
            frame.Line(15);
            SetSelf(self, var::menuFadeOut, g_StaticFalse);
            frame.Line(16);
            CreateOnLayer(self, other, BuiltinNumber(self, var::room_width) / 2,
                          BuiltinNumber(self, var::room_height) + 64, s_stepStrings[kPlayerLayer], kObj_oPlayer);
            frame.Line(17);
            SetTargetElement(kObj_oGUI, var::alarm, 0, Real(15));
            frame.Line(18);
            Call(fn::audio_play_sound, self, other, value, Real(kRoundStartSound), Real(1), g_StaticFalse);
        }
    } else {
        frame.Line(19);
        Value start, stop;
        GetSelf(self, var::start, start);
        GetSelf(self, var::tempStop, stop);
        if (!DirectCall_InstanceExists(self, other, kObj_oWall) && NumGreater(GlobalNumber(var::lives), 0) &&
            Truth(start) && !Truth(stop)) {
            frame.Line(20);
            CreateOnLayer(self, other, 0, 0, s_stepStrings[kWallLayer], kObj_oWall);
        }
    }
    frame.Line(22);
    {
        // 0.001 + (0.0001 * score) / 100 + 0.006 * hardMode, in the order the
        // compiled expression evaluates it.
        Value mode, score;
        GetGlobal(var::hardMode, mode);
        GetGlobal(var::score, score);
        Value a(Real(0.006));
        a.v *= mode.v;
        Value b(Real(0.0001));
        b.v *= score.v;
        b.v /= Real(100);
        Value c(Real(0.001));
        c.v += b.v;
        c.v += a.v;
        SetGlobal(var::expandSpeed, c);
    }
    frame.Line(24);
    if (PointerOnBackButton(self, other)) {
        frame.Line(25);
        SetSelf(self, var::backAlpha,
                Real(ApproachFadeNumber(self, other, SelfNumber(self, var::backAlpha), 1, 0.1, 0.8)));
        frame.Line(26);
        Call(fn::mouse_check_button_pressed, self, other, value, Real(1));
        if (Truth(value)) BackToTitle(frame, self, other);
    } else {
        frame.Line(50);
        SetSelf(self, var::backAlpha,
                Real(ApproachFadeNumber(self, other, SelfNumber(self, var::backAlpha), 0, 0.1, 0.8)));
    }
}

// A background rectangle every 40 steps, born at the corridor's far end.
void Controller_Alarm_0(CInstance* self, CInstance* other)
{
    FrameScope frame(kController_Alarm_0, self);
    frame.Line(3);
    Value rectangles, size(Real(1)), small, ignored(RValue_Undefined());
    GetGlobal(var::smallStart, small);
    size.v /= small.v;
    size.v *= Real(2);
    GetSelf(self, var::rectangles, rectangles);
    Call(fn::array_push, self, other, ignored, rectangles, size);
    frame.Line(5);
    SetInstanceBuiltin(self, var::alarm, 0, Real(40));
}

// Walls may begin.
void Controller_Alarm_1(CInstance* self, CInstance*)
{
    FrameScope frame(kController_Alarm_1, self);
    frame.Line(1);
    SetSelf(self, var::start, g_StaticTrue);
}

// The chosen mode blinks every blinkSpd steps.
void Controller_Alarm_2(CInstance* self, CInstance*)
{
    FrameScope frame(kController_Alarm_2, self);
    frame.Line(0);
    Value blink, speed;
    GetSelf(self, var::blink, blink);
    SetSelf(self, var::blink, Real(Truth(blink) ? 0 : 1));
    frame.Line(2);
    GetSelf(self, var::blinkSpd, speed);
    SetInstanceBuiltin(self, var::alarm, 2, speed);
}

// A cross-fade from the present background colour to a new random hue.
void Controller_Alarm_3(CInstance* self, CInstance* other)
{
    FrameScope frame(kController_Alarm_3, self);
    frame.Line(0);
    Value colour;
    GetSelf(self, var::currentColor, colour);
    SetSelf(self, var::lastColor, colour);
    frame.Line(3);
    SetSelf(self, var::colorPercent, Real(0));
    frame.Line(4);
    Value made;
    RandomHueColour(self, other, made);
    SetSelf(self, var::currentColor, made);
}

// The chosen mode is confirmed: the menu fades and its polygon plays the
// "correct" shape where it stands.
void Controller_Alarm_4(CInstance* self, CInstance* other)
{
    FrameScope frame(kController_Alarm_4, self);
    frame.Line(3);
    SetSelf(self, var::menuFadeOut, g_StaticTrue);
    frame.Line(4);
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    const double shape = CreateAtDepth(self, other, width / 2, (height / 4) * 3 + 20, -10000, kObj_oShapeGet);
    With(self, other, Real(shape), [&frame](CInstance* s, CInstance*) {
        frame.Line(5);
        SetSelf(s, var::correct, g_StaticTrue);
        frame.Line(6);
        SetSelf(s, var::num, Real(4 + GlobalNumber(var::hardMode) * 2));
        frame.Line(7);
        SetSelf(s, var::size, Real(80));
        frame.Line(8);
        SetSelf(s, var::angle, Real(90));
    });
}

}  // namespace kiln::game
