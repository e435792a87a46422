// Small helpers the play-loop units share on top of the conventions of
// GameCode.h: numbers read from variables, comparisons of plain numbers with
// the runner's epsilon, element writes on another object's variables, and
// the wall's picture released when a wall goes.
#pragma once
#include "game/GameCode.h"

#include <cstdint>

class CInstance;

namespace kiln::game {

// The colours the units draw in (as the game's code writes them: BGR numbers).
inline constexpr double kWhite = 16777215;
inline constexpr double kGrey = 8421504;
inline constexpr double kRed = 255;

// Whether the game runs on the portal platform (its os_type).
bool OnPortal(CInstance* self);

// A variable's value as a number (a type error for values that are none).
double SelfNumber(CInstance* self, const VariableRef& variable);
double GlobalNumber(const VariableRef& variable);
double BuiltinNumber(CInstance* self, const VariableRef& variable);
double TargetNumber(int32_t target, const VariableRef& variable);

// The comparisons of compiled code on two numbers.
inline bool NumEqual(double a, double b) { return Equal(Real(a), Real(b)); }
inline bool NumLess(double a, double b) { return Less(Real(a), Real(b)); }
inline bool NumLessEqual(double a, double b) { return LessEqual(Real(a), Real(b)); }
inline bool NumGreater(double a, double b) { return Greater(Real(a), Real(b)); }
inline bool NumGreaterEqual(double a, double b) { return GreaterEqual(Real(a), Real(b)); }

// Element i of a variable of every instance the target names (a builtin such
// as alarm through its setter).
void SetTargetElement(int32_t target, const VariableRef& variable, int32_t i, const RValue& value);

// ApproachFade(a, b, amount, fade) called directly, as a number.
double ApproachFadeNumber(CInstance* self, CInstance* other, double a, double b, double amount, double fade);

// A new instance: its id (-4 or -1 when none was made).
double CreateOnLayer(CInstance* self, CInstance* other, double x, double y, const RValue& layer, int32_t object);
double CreateAtDepth(CInstance* self, CInstance* other, double x, double y, double depth, int32_t object);

// instance_destroy(target) through its direct entry: Destroy events run.
void DestroyAll(CInstance* self, CInstance* other, int32_t target);

// Corner k of the regular polygon of n corners about (cx, cy), corner 0 in
// the direction `angle`; in single precision, as the direct entries of
// lengthdir_x and lengthdir_y compute it.
void PolygonCorner(double cx, double cy, double radius, double n, double angle, double k, double* x, double* y);

// Frees the room-sized picture a wall holds, when it still exists.
void Wall_FreeSurface(CInstance* wall);

}  // namespace kiln::game
