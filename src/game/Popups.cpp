// The short-lived objects other objects leave behind: oScore, the points
// text a passed shape leaves, rising and fading over 25 steps; oShapeAfter,
// one fading copy of a shape's outline per drawn frame (its trail); and
// oAfter, the marker's after-image, which the runner draws by default.
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "graphics/Draw.h"
#include "graphics/TextBuiltins.h"
#include "world/InstanceBuiltins.h"

namespace kiln::game {

namespace {

RValue s_empty;  // oScore Create's ""

// image_alpha -= amount; true when it has reached 0 (within the epsilon).
bool Fade(CInstance* self, double amount)
{
    SetInstanceNumber(self, var::image_alpha, InstanceNumber(self, var::image_alpha) - amount);
    return NumLessEqual(InstanceNumber(self, var::image_alpha), 0);
}

}  // namespace

void Statics_Score_Create() { Static_MakeString(s_empty, ""); }

void Score_Create(CInstance* self, CInstance*)
{
    FrameScope frame(kScore_Create, self);
    frame.Line(0);
    SetSelf(self, var::amount, s_empty);
}

void Score_Step(CInstance* self, CInstance* other)
{
    FrameScope frame(kScore_Step, self);
    frame.Line(2);
    // Nothing reads a popup once it is invisible: it goes in the Step in
    // which its alpha reaches 0, instead of drawing nothing for ever.
    if (Fade(self, 0.04)) DirectCall_InstanceDestroy(self, other, 0, nullptr);
}

void Score_Draw(CInstance* self, CInstance* other)
{
    FrameScope frame(kScore_Draw, self);
    frame.Line(1);
    Direct_draw_set_font(0);
    frame.Line(2);
    Direct_draw_set_halign(1);
    frame.Line(3);
    Direct_draw_set_valign(1);
    frame.Line(4);
    Draw_SetColour(static_cast<uint32_t>(kWhite));
    frame.Line(6);
    const double alpha = InstanceNumber(self, var::image_alpha);
    Draw_SetAlpha(static_cast<float>(alpha));
    frame.Line(7);
    Value rise(RValue_Undefined()), amount, ignored(RValue_Undefined());
    Call(fn::floor, self, other, rise, Real((1 - alpha) * 3));
    GetSelf(self, var::amount, amount);
    Call(fn::draw_text, self, other, ignored, Real(InstanceNumber(self, var::x)),
         Real(InstanceNumber(self, var::y) - Number(rise)), amount);
    frame.Line(9);
    Draw_SetAlpha(1);
}

void ShapeAfter_Create(CInstance* self, CInstance* other)
{
    FrameScope frame(kShapeAfter_Create, self);
    frame.Line(0);
    Value list(RValue_Undefined());
    NewArray(self, other, list);
    SetSelf(self, var::shapeArray, list);
}

void ShapeAfter_Draw(CInstance* self, CInstance* other)
{
    FrameScope frame(kShapeAfter_Draw, self);
    frame.Line(1);
    Value ignored(RValue_Undefined());
    if (DirectCall_InstanceExists(self, other, kObj_oPlayer)) {
        Draw_SetColour(static_cast<uint32_t>(kWhite));
    } else {
        frame.Line(2);
        CallDirect(Script_setColorOpposite, self, other, ignored);
    }
    frame.Line(3);
    Draw_SetAlpha(static_cast<float>(InstanceNumber(self, var::image_alpha)));
    frame.Line(4);
    Value list;
    GetSelf(self, var::shapeArray, list);
    CallDirect(Script_draw_line_shadow, self, other, ignored, list, g_StaticUndefined, g_StaticUndefined);
    frame.Line(5);
    Draw_SetAlpha(1);
    frame.Line(7);
    if (Fade(self, 0.1)) {
        frame.Line(8);
        DirectCall_InstanceDestroy(self, other, 0, nullptr);
    }
}

void After_Step(CInstance* self, CInstance* other)
{
    FrameScope frame(kAfter_Step, self);
    frame.Line(0);
    if (Fade(self, 0.1)) {
        frame.Line(2);
        DirectCall_InstanceDestroy(self, other, 0, nullptr);
    }
}

}  // namespace kiln::game
