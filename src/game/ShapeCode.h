// Helpers of the units that draw and animate outlines after a wall (the
// feedback shapes, their trails, the popups, the HUD and the marker): plain
// numbers through the builtins that compiled code calls, the position
// builtins of an instance, and segment lists in the format draw_line_shadow
// takes.
#pragma once
#include "game/GameCode.h"

#include <cstdint>

class CInstance;

namespace kiln::game {

// lerp(a, b, t) through the builtin.
double LerpNumber(CInstance* self, CInstance* other, double a, double b, double t);

// A per-instance builtin (x, y, depth, image_alpha, ...) as a number, and set.
double InstanceNumber(CInstance* self, const VariableRef& variable);
void SetInstanceNumber(CInstance* self, const VariableRef& variable, double value);
// alarm[i] of self.
double AlarmOf(CInstance* self, int32_t i);

// A segment [x1, y1, x2, y2] pushed onto a list.
void PushSegment(CInstance* self, CInstance* other, RValue& list, double x1, double y1, double x2, double y2);

// The outline of a regular polygon of `num` sides around (cx, cy): side i
// from corner i to corner i + 1, corner k in the direction (360 / num) * k +
// turn at `radius`, computed in single precision as the direct entries of
// lengthdir_x and lengthdir_y do. `list` becomes a new array.
void PolygonOutline(CInstance* self, CInstance* other, RValue& list, double cx, double cy, double num, double radius,
                    double turn);

// variable += amount, on self's own variable.
void AddSelf(CInstance* self, const VariableRef& variable, double amount);

// make_color_hsv(irandom(255), 255, 255): a full colour of a random hue.
void RandomHueColour(CInstance* self, CInstance* other, RValue& out);
// The controller's background moves on to a new random hue: lastColor =
// currentColor, colorPercent = 0, currentColor = a random hue; the three
// statements on lines firstLine to firstLine + 2.
void ChangeBackground(FrameScope& frame, int32_t firstLine, CInstance* self, CInstance* other);

// The floating remainder of compiled code: x - trunc(x / y) * y.
double Remainder(double x, double y);

// draw_set_colour of a colour value (its low 24 bits).
void SetDrawColour(const RValue& colour);

}  // namespace kiln::game
