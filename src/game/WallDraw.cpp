// The wall's Draw, where the wall lives: it cuts its holes into a room-sized
// picture once, advances the approach, draws the picture scaled about the
// room's centre, draws the holes' outlines where they will stand on arrival
// and fills the one the pointer holds, locks the marker into a full hole,
// lowers the wall's points, judges the pass once on arrival, and removes the
// wall after a short fade with a new background colour.
#include "core/Array.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "graphics/Draw.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/Surface.h"
#include "world/InstanceBuiltins.h"
#include "script/MathBuiltins.h"

#include <algorithm>
#include <vector>

namespace kiln::game {

namespace {

constexpr double kFadeLength = 0.05;
constexpr double kGrowthAfterArrival = 0.003;
constexpr double kJudged = -10000;  // the wall's depth once the pass is judged
constexpr int32_t kBlendSubtract = 3;
constexpr int32_t kBlendNormal = 0;
constexpr int32_t kTriangleList = 4;

// One hole as the Draw reads it.
struct Hole {
    double x, y, num, angle;
};

Hole ReadHole(RValue& shapes, int32_t i)
{
    RValue& h = Element(shapes, i);
    Value x, y, num, angle;
    GetMember(h, var::x, x);
    GetMember(h, var::y, y);
    GetMember(h, var::num, num);
    GetMember(h, var::angle, angle);
    return {Number(x), Number(y), Number(num), Number(angle)};
}

// Corner k of a hole of radius `size` (corner num is corner 0 again).
void Corner(const Hole& h, double size, int32_t k, double* x, double* y)
{
    PolygonCorner(h.x, h.y, size, h.num, h.angle, k, x, y);
}

// The picture: the background colour, opaque, with every hole cut out.
void BuildPicture(FrameScope& frame, CInstance* self, CInstance* other, RValue& shapes, double size)
{
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    Value made(RValue_Undefined()), ignored(RValue_Undefined());
    frame.Line(6);
    Call(fn::surface_create, self, other, made, Real(width), Real(height));
    SetSelf(self, var::surface, made);
    frame.Line(7);
    Direct_surface_set_target(int32_t(Number(made)));
    frame.Line(8);
    Draw_SetColour(uint32_t(TargetNumber(kObj_oGlobalController, var::currentColor)));
    frame.Line(9);
    Draw_Rectangle(0, 0, float(width), float(height), 0);
    frame.Line(11);
    Call(fn::gpu_set_blendmode, self, other, ignored, Real(kBlendSubtract));
    frame.Line(12);
    Draw_SetColour(uint32_t(kWhite));
    frame.Line(13);
    Call(fn::draw_primitive_begin, self, other, ignored, Real(kTriangleList));
    for (int32_t i = 0; i < Length(shapes); ++i) {
        const Hole h = ReadHole(shapes, i);
        for (int32_t k = 0; k < h.num; ++k) {
            frame.Line(16);
            double x0, y0, x1, y1;
            Corner(h, size, k, &x0, &y0);
            Corner(h, size, k + 1, &x1, &y1);
            Call(fn::draw_vertex, self, other, ignored, Real(h.x), Real(h.y));
            Call(fn::draw_vertex, self, other, ignored, Real(x0), Real(y0));
            Call(fn::draw_vertex, self, other, ignored, Real(x1), Real(y1));
        }
    }
    frame.Line(20);
    Call(fn::draw_primitive_end, self, other, ignored);
    frame.Line(21);
    Call(fn::gpu_set_blendmode, self, other, ignored, Real(kBlendNormal));
    frame.Line(22);
    Surface_PopTarget();
}

// A feedback shape for hole h of the wall: its centre, shape and size, and
// the verdict (with the wall's rounded points when given).
void Feedback(FrameScope& frame, CInstance* self, CInstance* other, const Hole& h, double size, const RValue& correct,
              const RValue* points)
{
    Value depth;
    GetInstanceBuiltin(self, var::depth, ARRAY_INDEX_NONE, depth);
    const double shape = CreateAtDepth(self, other, h.x, h.y, Number(depth), kObj_oShapeGet);
    (void)frame;
    With(self, other, Real(shape), [&](CInstance* s, CInstance*) {
        SetSelf(s, var::num, Real(h.num));
        SetSelf(s, var::angle, Real(h.angle));
        SetSelf(s, var::size, Real(size));
        SetSelf(s, var::correct, correct);
        if (points != nullptr) SetSelf(s, var::points, *points);
    });
}

// The pass, judged once: a shape for what the pointer held, and on a miss
// the target shown, spawning held back and a life lost.
void Judge(FrameScope& frame, CInstance* self, CInstance* other, RValue& shapes, int32_t hovered, double size)
{
    frame.Line(60);
    SetInstanceBuiltin(self, var::depth, ARRAY_INDEX_NONE, Real(kJudged));
    if (hovered != -1) {
        frame.Line(62);
        Value rounded(RValue_Undefined()), points;
        GetSelf(self, var::points, points);
        Call(fn::round, self, other, rounded, points);
        Feedback(frame, self, other, ReadHole(shapes, hovered), size, Real(hovered == 0 ? 1 : 0), &rounded.v);
    } else {
        for (int32_t j = 1; j < Length(shapes); ++j) {
            frame.Line(70);
            Feedback(frame, self, other, ReadHole(shapes, j), size, g_StaticFalse, nullptr);
        }
    }
    if (hovered == 0) return;
    frame.Line(77);
    Feedback(frame, self, other, ReadHole(shapes, 0), size, Real(-1), nullptr);
    frame.Line(83);
    SetTarget(kObj_oGlobalController, var::tempStop, g_StaticTrue);
    frame.Line(84);
    SetTarget(kObj_oPlayer, var::damage, Real(1));
    frame.Line(85);
    Value lives;
    GetGlobal(var::lives, lives);
    lives.v -= Real(1);
    SetGlobal(var::lives, lives);
    frame.Line(86);
    if (NumGreater(Number(lives), 0)) {
        frame.Line(87);
        SetTarget(kObj_oPlayer, var::blink, Real(14));
    }
}

// The wall goes, and the background turns a new colour (grey after the last
// life).
void Remove(FrameScope& frame, CInstance* self, CInstance* other)
{
    frame.Line(92);
    DirectCall_InstanceDestroy(self, other, 0, nullptr);
    // No event of the wall frees its picture: it goes with the wall.
    Wall_FreeSurface(self);
    frame.Line(93);
    SetTarget(kObj_oPlayer, var::locked, g_StaticFalse);
    frame.Line(94);
    Value colour;
    GetTarget(kObj_oGlobalController, var::currentColor, colour);
    SetTarget(kObj_oGlobalController, var::lastColor, colour);
    frame.Line(95);
    SetTarget(kObj_oGlobalController, var::colorPercent, Real(0));
    frame.Line(96);
    if (NumLessEqual(GlobalNumber(var::lives), 0)) {
        frame.Line(97);
        SetTarget(kObj_oGlobalController, var::currentColor, Real(kGrey));
    } else {
        frame.Line(99);
        Value made;
        RandomHueColour(self, other, made);
        SetTarget(kObj_oGlobalController, var::currentColor, made);
    }
}

}  // namespace

void Wall_Draw(CInstance* self, CInstance* other)
{
    FrameScope frame(kWall_Draw, self);
    Value shapes, ignored(RValue_Undefined()), value(RValue_Undefined());
    frame.Line(2);
    int32_t hovered = -1;
    GetSelf(self, var::shapes, shapes);
    const double size = SelfNumber(self, var::size);
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);

    frame.Line(5);
    Value surface;
    GetSelf(self, var::surface, surface);
    Call(fn::surface_exists, self, other, value, surface);
    if (!Truth(value)) BuildPicture(frame, self, other, shapes, size);

    frame.Line(25);
    double z = SelfNumber(self, var::z);
    z = NumLess(z, 1) ? std::min(1.0, z + SelfNumber(self, var::spd)) : z + kGrowthAfterArrival;
    SetSelf(self, var::z, Real(z));

    frame.Line(28);
    const double alpha = std::min(1.0, (kFadeLength - std::max(0.0, z - 1)) / kFadeLength);
    const double scale = std::min(1.0, z);
    Value tint(RValue_Undefined());
    Call(fn::merge_color, self, other, tint, Real(0), Real(kWhite), Real(std::min(1.0, z * 2)));
    GetSelf(self, var::surface, surface);
    Call(fn::draw_surface_ext, self, other, ignored, surface, Real(width * std::max(0.0, 1 - z) / 2),
         Real(height * std::max(0.0, 1 - z) / 2), Real(scale), Real(scale), Real(0), tint, Real(alpha));
    frame.Line(29);
    Draw_SetAlpha(float(alpha));

    Value mx, my;
    GetBuiltin(self, var::mouse_x, mx);
    GetBuiltin(self, var::mouse_y, my);
    const double finalZ = SelfNumber(self, var::finalZ);
    const bool outlinesArrived = NumEqual(finalZ, 1);
    for (int32_t i = 0; i < Length(shapes); ++i) {
        const Hole h = ReadHole(shapes, i);
        RValue& hole = Element(shapes, i);
        // The pointer is judged against the hole as it will stand on arrival.
        if (hovered == -1) {
            for (int32_t k = 0; k < h.num; ++k) {
                frame.Line(33);
                double x0, y0, x1, y1;
                Corner(h, size, k, &x0, &y0);
                Corner(h, size, k + 1, &x1, &y1);
                Call(fn::point_in_triangle, self, other, value, mx, my, Real(h.x), Real(h.y), Real(x0), Real(y0),
                     Real(x1), Real(y1));
                if (Truth(value)) {
                    frame.Line(34);
                    hovered = i;
                    break;
                }
            }
        }
        if (outlinesArrived) {
            frame.Line(38);
            Value percent;
            GetMember(hole, var::percent, percent);
            Value eased(RValue_Undefined());
            CallDirect(Script_ApproachFade, self, other, eased, percent, Real(i == hovered ? 1 : 0), Real(0.04),
                       Real(0.7));
            SetMember(hole, var::percent, eased);
        }
        frame.Line(41);
        Value outline(RValue_Undefined()), progress(RValue_Undefined());
        NewArray(self, other, outline);
        NewArray(self, other, progress);
        Value percentValue;
        GetMember(hole, var::percent, percentValue);
        const double percent = Number(percentValue);
        for (int32_t k = 0; k < h.num; ++k) {
            frame.Line(43);
            // The outlines move from the wall's scale to full size as finalZ arrives.
            const double w = LerpNumber(self, other, z, 1, std::max(0.0, finalZ));
            double x0, y0, x1, y1;
            Corner(h, size, k, &x0, &y0);
            Corner(h, size, k + 1, &x1, &y1);
            const double sx1 = x0 * w + width * (1 - w) / 2, sy1 = y0 * w + height * (1 - w) / 2;
            const double sx2 = x1 * w + width * (1 - w) / 2, sy2 = y1 * w + height * (1 - w) / 2;
            frame.Line(45);
            PushSegment(self, other, outline, sx1, sy1, sx2, sy2);
            if (NumGreater(percent, (1 / h.num) * (h.num - k - 1))) {
                frame.Line(47);
                const double t = std::min(1.0, percent * h.num - (h.num - k - 1));
                PushSegment(self, other, progress, sx2, sy2, LerpNumber(self, other, sx2, sx1, t),
                            LerpNumber(self, other, sy2, sy1, t));
            }
        }
        frame.Line(50);
        Draw_SetColour(uint32_t(kWhite));
        CallDirect(Script_draw_line_shadow, self, other, ignored, outline, g_StaticUndefined, g_StaticUndefined);
        frame.Line(51);
        CallDirect(Script_setColorOpposite, self, other, ignored);
        CallDirect(Script_draw_line_shadow, self, other, ignored, progress, Real(4), g_StaticUndefined);
        if (NumEqual(percent, 1)) {
            frame.Line(53);
            SetSelf(self, var::fast, g_StaticTrue);
            frame.Line(54);
            Value lock(RValue_Undefined());
            NewArray(self, other, lock, Real(h.x), Real(h.y));
            SetTarget(kObj_oPlayer, var::lock, lock);
            frame.Line(55);
            SetTarget(kObj_oPlayer, var::locked, g_StaticTrue);
        }
    }
    frame.Line(57);
    Draw_SetAlpha(1);

    if (hovered != 0 && outlinesArrived) {
        frame.Line(58);
        const double lowered = SelfNumber(self, var::points) - GlobalNumber(var::expandSpeed) * 300;
        SetSelf(self, var::points, Real(std::max(lowered, 50.0)));
    }
    Value depth;
    GetInstanceBuiltin(self, var::depth, ARRAY_INDEX_NONE, depth);
    if (NumGreaterEqual(z, 1) && NotEqual(depth, Real(kJudged))) Judge(frame, self, other, shapes, hovered, size);
    frame.Line(90);
    if (NumGreaterEqual(z, 1 + kFadeLength)) Remove(frame, self, other);
}

}  // namespace kiln::game
