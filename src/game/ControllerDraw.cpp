// The game controller's Draw: the corridor in the cross-faded background
// colour, the rectangles streaming out of it, the title with its mode menu
// (a mode is picked by holding the pointer in its polygon until the trace
// has gone all the way round), the blinking new-record text and the back
// button. Everything it advances moves once per drawn frame.
#include "core/BuiltinArgs.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "graphics/Draw.h"
#include "graphics/DrawBuiltins.h"
#include "world/SpriteDrawBuiltins.h"
#include "graphics/TextBuiltins.h"
#include "script/MathBuiltins.h"

#include <cmath>

namespace kiln::game {

namespace {

// Draws one frame of the controller in a fixed order: the corridor lines and centre rectangle in a
// colour blended between lastColor and currentColor, then the background rectangles growing out
// from the centre, then (only while title is truthy) the title sprite and the two mode polygons,
// then the new-record text and the back-button sprite. Controller_Draw calls each piece in turn.
// They share the instance's colorPercent, rectangles, menuPercent, startPercent and blink fields,
// and colorPercent, every rectangle and menuPercent are advanced as they are drawn. The labels
// come from s_drawStrings, so Statics_Controller_Draw must run before the first draw.
enum DrawString {
    kNormalLabel,
    kHardLabel,
    kNewRecord,
    kDrawStringCount
};
// Indexed by DrawString and filled by Statics_Controller_Draw; draw_text reads these entries every
// frame.
RValue s_drawStrings[kDrawStringCount];

// Each mode polygon's centre starts this far left (mode 0) or right (mode 1) of the room centre;
// the radius and start angle are passed to every PolygonCorner call so hit test and outline match.
constexpr double kMenuOffset = 150;
constexpr double kPolygonRadius = 80;
constexpr double kPolygonStartAngle = 90;
constexpr double kPickSound = 9;
constexpr int32_t kTitleSprite = 2;
constexpr int32_t kBackSprite = 3;

// Colours travel as RValues; this truncates one to the integer that Draw_SetColour takes.
uint32_t ColourOf(const RValue& value) { return static_cast<uint32_t>(RValue_ToInt64(&value)); }

// merge_color(lastColor, currentColor, colorPercent).
void MergedBackground(CInstance* self, CInstance* other, Value& out)
{
    Value last, current, percent;
    GetSelf(self, var::lastColor, last);
    GetSelf(self, var::currentColor, current);
    GetSelf(self, var::colorPercent, percent);
    // out is reset before the call so merge_color writes into a fresh value; Corridor and
    // TitleScreen both use this blend, so the title's tint follows the corridor colour.
    out.Take(RValue_Undefined());
    Call(fn::merge_color, self, other, out, last, current, percent);
}

void Corridor(FrameScope& frame, CInstance* self, CInstance* other)
{
    frame.Line(3);
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    // w and h are half the centre rectangle's size; for example, a 1280-wide room with smallStart
    // 10 gives w = 128, so the rectangle spans x 512 to 768.
    const double w = width / GlobalNumber(var::smallStart);
    frame.Line(4);
    const double h = height / GlobalNumber(var::smallStart);
    frame.Line(6);
    Value percent, eased(RValue_Undefined());
    GetSelf(self, var::colorPercent, percent);
    // colorPercent is passed to Script_Approach with target 1 and 0.05 and stored back, so the
    // cross-fade advances once per drawn frame; Controller_Alarm_3 resets it to 0 to start the
    // next fade.
    CallDirect(Script_Approach, self, other, eased, percent, Real(1), Real(0.05));
    SetSelf(self, var::colorPercent, eased);
    frame.Line(7);
    Value merged;
    MergedBackground(self, other, merged);
    // This colour stays set for the corridor lines, the centre rectangle and every rectangle
    // Rectangles draws next, since Rectangles sets no colour of its own.
    Draw_SetColour(ColourOf(merged));
    Value ignored(RValue_Undefined());
    // Each row joins a room corner to the matching corner of the centre rectangle, giving the four
    // converging corridor edges.
    const double lines[4][4] = {
        {0, 0, width / 2 - w, height / 2 - h},
        {width, 0, width / 2 + w, height / 2 - h},
        {0, height, width / 2 - w, height / 2 + h},
        {width, height, width / 2 + w, height / 2 + h},
    };
    for (int i = 0; i < 4; ++i) {
        frame.Line(8 + i);
        Call(fn::draw_line, self, other, ignored, Real(lines[i][0]), Real(lines[i][1]), Real(lines[i][2]),
             Real(lines[i][3]));
    }
    frame.Line(12);
    Draw_Rectangle(float(width / 2 - w), float(height / 2 - h), float(width / 2 + w), float(height / 2 + h), 1);
}

void Rectangles(FrameScope& frame, CInstance* self, CInstance* other)
{
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    frame.Line(14);
    Value rectangles;
    // The array and its length are re-read on every pass because array_delete can shrink it inside
    // the loop.
    for (int32_t i = 0;; ++i) {
        GetSelf(self, var::rectangles, rectangles);
        Value count(RValue_Undefined());
        Call(fn::array_length, self, other, count, rectangles);
        if (!Less(Real(i), count)) break;
        frame.Line(15);
        // r scales the rectangle against half the room: r = 1 fills the room, and r = 0.2 spans x
        // from 0.4·width to 0.6·width.
        const double r = Number(Element(rectangles, i));
        Draw_Rectangle(float((width / 2) * (1 - r)), float((height / 2) * (1 - r)), float((width / 2) * (1 + r)),
                       float((height / 2) * (1 + r)), 1);
        frame.Line(16);
        Value growth(RValue_Undefined());
        // The median of 0.01, 1.5r − 0.1 and 1 clamps 1.5r − 0.1 into [0.01, 1], and the step is
        // 0.01 times that; r = 0.2 grows by 0.002 and r = 0.5 by 0.0065, so rectangles speed up as
        // they near the edges.
        Call(fn::median, self, other, growth, Real(0.01), Real(r * 1.5 - 0.1), Real(1));
        Value grown(Real(0.01));
        grown.v *= growth.v;
        grown.v += Element(rectangles, i);
        SetSelfElement(self, var::rectangles, i, grown);
        frame.Line(17);
        // Past 1 the rectangle lies outside the room, so it is removed; it was still drawn at its
        // old size this frame.
        if (NumGreater(Number(grown), 1)) {
            frame.Line(18);
            Value ignored(RValue_Undefined());
            GetSelf(self, var::rectangles, rectangles);
            Call(fn::array_delete, self, other, ignored, rectangles, Real(i), Real(1));
            frame.Line(19);
            --i;  // the next rectangle moved into this slot
        }
    }
}

// One mode's polygon of the menu: its hit test, its hold progress, the pick,
// and its picture.
void MenuMode(FrameScope& frame, CInstance* self, CInstance* other, int32_t i, double centreY)
{
    const double width = BuiltinNumber(self, var::room_width);
    Value outline(RValue_Undefined()), trace(RValue_Undefined()), ignored(RValue_Undefined());
    frame.Line(39);
    NewArray(self, other, outline);
    frame.Line(40);
    NewArray(self, other, trace);
    frame.Line(42);
    // n is the corner count, 4 for mode 0 and 6 for mode 1, the same 4 + hardMode·2 that
    // Controller_Alarm_4 gives the confirmation shape.
    const double n = 4 + i * 2;
    frame.Line(43);
    // m is startPercent only for the mode that hardMode names; it slides that polygon from ±150
    // toward the room centre. With m = 0.5, the chosen polygon sits 75 from the centre.
    const double e = NumEqual(GlobalNumber(var::hardMode), i) ? 1 : 0;
    const double m = SelfNumber(self, var::startPercent) * e;
    const double centreX = width / 2 - (kMenuOffset * (1 - i * 2)) * (1 - m);
    frame.Line(45);
    bool picked = false;
    frame.Line(46);
    Value current;
    GetSelf(self, var::challengeCurrent, current);
    // A mode can be hovered only when challengeCurrent is undefined or equals this mode's entry in
    // the global challengeID array; otherwise it is drawn dimmed and cannot be picked.
    bool available = Equal(current, g_StaticUndefined);
    if (!available) {
        Value ids;
        GetGlobal(var::challengeID, ids);
        available = Equal(Element(ids, i), current);
    }
    if (available) {
        Value mx, my;
        GetBuiltin(self, var::mouse_x, mx);
        GetBuiltin(self, var::mouse_y, my);
        // The hit test fans the polygon into n triangles from its centre; the pointer inside any
        // one sets picked and ends the search.
        for (int32_t k = 0; k < n; ++k) {
            frame.Line(47);
            double x0, y0, x1, y1;
            PolygonCorner(centreX, centreY, kPolygonRadius, n, kPolygonStartAngle, k, &x0, &y0);
            PolygonCorner(centreX, centreY, kPolygonRadius, n, kPolygonStartAngle, k + 1, &x1, &y1);
            Value inside(RValue_Undefined());
            Call(fn::point_in_triangle, self, other, inside, mx, my, Real(centreX), Real(centreY), Real(x0), Real(y0),
                 Real(x1), Real(y1));
            if (Truth(inside)) {
                frame.Line(49);
                picked = true;
                frame.Line(50);
                break;
            }
        }
    }
    Value menu;
    // Hold progress moves only while no mode is chosen; it eases toward 1 while hovered and back
    // toward 0 otherwise, and freezes once hardMode is set.
    if (NumEqual(GlobalNumber(var::hardMode), -1)) {
        frame.Line(55);
        GetSelf(self, var::menuPercent, menu);
        Value eased(RValue_Undefined());
        CallDirect(Script_ApproachFade, self, other, eased, Element(menu, i), Bool(picked), Real(0.035), Real(0.7));
        SetSelfElement(self, var::menuPercent, i, eased);
    }
    for (int32_t k = 0; k < n; ++k) {
        frame.Line(57);
        double p0x, p0y, p1x, p1y;
        frame.Line(58);
        PolygonCorner(centreX, centreY, kPolygonRadius, n, kPolygonStartAngle, k, &p0x, &p0y);
        frame.Line(61);
        PolygonCorner(centreX, centreY, kPolygonRadius, n, kPolygonStartAngle, k + 1, &p1x, &p1y);
        frame.Line(64);
        PushSegment(self, other, outline, p0x, p0y, p1x, p1y);
        GetSelf(self, var::menuPercent, menu);
        const double percent = Number(Element(menu, i));
        // Edges fill from last to first: edge k starts once percent passes (n−k−1)/n. With n = 4
        // and percent 0.6, part is 2.4 for edge 3 and 1.4 for edge 2 (both capped to 1, so full),
        // 0.4 for edge 1 (drawn 40% back from its end corner), and edge 0 is not drawn.
        if (NumGreater(percent, (1 / n) * (n - k - 1))) {
            frame.Line(67);
            Value t(RValue_Undefined());
            RValue one = Real(1), part = Real(percent * n - (n - k - 1));
            RValue* values[] = {&one, &part};
            DirectCall_Min(t.v, 2, values);
            frame.Line(68);
            PushSegment(self, other, trace, p1x, p1y, LerpNumber(self, other, p1x, p0x, Number(t)),
                        LerpNumber(self, other, p1y, p0y, Number(t)));
        }
        // The pick needs percent to equal exactly 1. It is tested per edge, but setting hardMode
        // makes the condition false afterwards, so the pick body runs once.
        if (NumEqual(percent, 1) && NumEqual(GlobalNumber(var::hardMode), -1)) {
            frame.Line(72);
            SetGlobal(var::hardMode, Real(i));
            frame.Line(73);
            Value speed;
            GetSelf(self, var::blinkSpd, speed);
            // Alarm 2 starts the blink that Controller_Alarm_2 keeps toggling; alarm 4 fires
            // Controller_Alarm_4 after 60 steps, which fades the menu and creates the confirmation
            // shape.
            SetInstanceBuiltin(self, var::alarm, 2, speed);
            frame.Line(74);
            SetInstanceBuiltin(self, var::alarm, 4, Real(60));
            frame.Line(75);
            Call(fn::audio_play_sound, self, other, ignored, Real(kPickSound), Real(1), g_StaticFalse);
            frame.Line(76);
            Value mode;
            GetGlobal(var::hardMode, mode);
            SetTarget(kObj_oGUI, var::hiScoreView, mode);
        }
    }
    frame.Line(80);
    Value pair(RValue_Undefined());
    // Index 0 (grey) is used for an unavailable mode and index 1 (white) for an available one.
    NewArray(self, other, pair, Real(kGrey), Real(kWhite));
    Value blink;
    GetSelf(self, var::blink, blink);
    const bool chosen = NumEqual(GlobalNumber(var::hardMode), i);
    // The chosen mode's label and outline are skipped while blink is falsy, which makes it blink.
    // Unchosen modes fade as startPercent rises, and unavailable ones draw at half alpha; for
    // example, an available unchosen mode at startPercent 0.5 gets alpha 0.5.
    if (!(chosen && !Truth(blink))) {
        frame.Line(82);
        const double f = chosen ? 0 : 1;
        const double availability = available ? 1 : 0;
        Draw_SetAlpha(float((1 - SelfNumber(self, var::startPercent) * f) * (availability * 0.5 + 0.5)));
        frame.Line(83);
        Draw_SetColour(ColourOf(Element(pair, available ? 1 : 0)));
        frame.Line(i == 0 ? 84 : 85);
        Call(fn::draw_text, self, other, ignored, Real(centreX), Real(centreY),
             s_drawStrings[i == 0 ? kNormalLabel : kHardLabel]);
        frame.Line(86);
        CallDirect(Script_draw_line_shadow, self, other, ignored, outline, g_StaticUndefined, g_StaticUndefined);
        frame.Line(87);
        Draw_SetAlpha(1);
    }
    frame.Line(90);
    // The trace is drawn every frame, even while the blink hides the label, so the progress stays
    // visible.
    CallDirect(Script_setColorOpposite, self, other, ignored);
    frame.Line(91);
    CallDirect(Script_draw_line_shadow, self, other, ignored, trace, Real(4), g_StaticUndefined);
}

void TitleScreen(FrameScope& frame, CInstance* self, CInstance* other)
{
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    frame.Line(24);
    Value merged, hue(RValue_Undefined());
    MergedBackground(self, other, merged);
    Call(fn::color_get_hue, self, other, hue, merged);
    // The tint takes the hue opposite the background's: hue 200 gives 328, which wraps to 73.
    double c = Number(hue) + 128;
    frame.Line(25);
    if (NumGreater(c, 255)) c -= 255;
    frame.Line(26);
    Value tint(RValue_Undefined());
    Call(fn::make_color_hsv, self, other, tint, Real(c), Real(255), Real(255));
    const float alpha = float(SelfNumber(self, var::titleAlpha));
    // Subimage 1 is drawn in the tint and subimage 0 in white over it, both scaled by 4 and faded
    // by titleAlpha.
    Direct_draw_sprite_ext(self, kTitleSprite, 1, float(width / 2), float(height / 2 - 50), 4, 4, 0, ColourOf(tint),
                           alpha);
    frame.Line(27);
    Direct_draw_sprite_ext(self, kTitleSprite, 0, float(width / 2), float(height / 2 - 50), 4, 4, 0, uint32_t(kWhite),
                           alpha);
    frame.Line(28);
    // The alignment and font set here stay in force for the menu labels and the new-record text
    // drawn later in the frame.
    Direct_draw_set_halign(1);
    frame.Line(29);
    Direct_draw_set_valign(1);
    frame.Line(30);
    Direct_draw_set_font(0);
    Value fading;
    GetSelf(self, var::menuFadeOut, fading);
    // Once Controller_Alarm_4 sets menuFadeOut, the polygons are no longer drawn, while the title
    // keeps fading through titleAlpha.
    if (Truth(fading)) return;
    // This is the point where Controller_Alarm_4 places the confirmation shape, so the shape
    // appears where the menu was.
    const double centreY = (height / 4) * 3 + 20;
    for (int32_t i = 0; i < 2; ++i) {
        frame.Line(38);
        MenuMode(frame, self, other, i, centreY);
    }
}

}  // namespace

void Statics_Controller_Draw()
{
    Static_MakeString(s_drawStrings[kNormalLabel], "NORMAL");
    Static_MakeString(s_drawStrings[kHardLabel], "HARD");
    Static_MakeString(s_drawStrings[kNewRecord], "NEW RECORD");
}

void Controller_Draw(CInstance* self, CInstance* other)
{
    FrameScope frame(kController_Draw, self);
    Corridor(frame, self, other);
    Rectangles(frame, self, other);
    Value flag;
    GetSelf(self, var::title, flag);
    // The title is drawn after the corridor and the rectangles, so it lies over them.
    if (Truth(flag)) TitleScreen(frame, self, other);
    // The new-record text shows while the HUD's counter is odd.
    frame.Line(95);
    const double counter = TargetNumber(kObj_oGUI, var::start);
    // A whole counter gives fmod 1 when odd and 0 when even; for example, 7 shows the text and 8
    // hides it.
    if (NumGreater(std::fmod(counter, 2), 0.5)) {
        frame.Line(96);
        GetSelf(self, var::newrecord, flag);
        if (Truth(flag)) {
            frame.Line(98);
            Draw_SetColour(uint32_t(kRed));
            frame.Line(99);
            Value ignored(RValue_Undefined());
            Call(fn::draw_text, self, other, ignored, Real(BuiltinNumber(self, var::room_width) / 2), Real(64),
                 s_drawStrings[kNewRecord]);
        }
    }
    frame.Line(103);
    // backAlpha maps onto 0.2–0.8 and is scaled by 1 − titleAlpha, so the button is hidden on the
    // title screen and appears as the title fades; backAlpha 0.5 with titleAlpha 0 gives 0.5.
    const double shown = LerpNumber(self, other, 0.2, 0.8, SelfNumber(self, var::backAlpha));
    Draw_SetAlpha(float(shown * (1 - SelfNumber(self, var::titleAlpha))));
    frame.Line(104);
    Direct_draw_sprite(self, kBackSprite, 0, 8, float(BuiltinNumber(self, var::room_height) - 8));
    frame.Line(105);
    // Alpha is reset so that drawing after this event is not faded.
    Draw_SetAlpha(1);
}

}  // namespace kiln::game
