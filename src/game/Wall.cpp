// The wall: its holes chosen and placed when it is made (the first is the
// target, announced by sound and shown by the HUD as a word), and its
// approach eased every step.
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "script/MathBuiltins.h"

#include <algorithm>

namespace kiln::game {

namespace {

// The shapes' words, by hole kind.
constexpr int32_t kKinds = 8;
// Statics_Wall_Create fills these once, and every Wall_Create copies them into wordArray, so the
// statics must be made before any wall.
RValue s_words[kKinds];
const char* const kWordTexts[kKinds] = {"TRIANGLE", "SQUARE",   "HEXAGON", "PENTAGON",
                                        "OCTAGON",  "SEPTAGON", "DECAGON", "NONAGON"};
// Sides and announcement sound, by hole kind.
constexpr double kSides[kKinds] = {3, 4, 6, 5, 8, 7, 10, 9};
// kWordTexts, kSides and kSounds are parallel by index: kind 2 is HEXAGON, 6 sides, sound 5.
// Reordering one table alone would pair the target hole with the wrong sound and HUD word.
constexpr double kSounds[kKinds] = {3, 11, 5, 4, 6, 12, 7, 1};

// How many holes a wall has at this score and mode, and the highest kind.
double HoleCount(double score, double hardMode)
{
    // Score 3500 with hardMode 0 gives 2 + 1 + 1 = 4 holes, and with hardMode 1 gives 5; the min
    // holds the count at 5 at most.
    return std::min(5.0,
                    2 + (NumGreaterEqual(score, 1000) ? 1 : 0) + (NumGreaterEqual(score, 3000) ? 1 : 0) +
                        (NumGreaterEqual(score, 5000) ? 1 : 0) + hardMode);
}

double HighestKind(double score, double hardMode)
{
    // Score 2500 with hardMode 0 gives 4; with hardMode 1, 3 + 1 + 2 = 6 is held to 5. The result
    // is the bound passed to irandom for the kind index.
    return std::min(5.0,
                    3 + (NumGreaterEqual(score, 2000) ? 1 : 0) + (NumGreaterEqual(score, 8000) ? 1 : 0) + 2 * hardMode);
}

double Distance(CInstance* self, CInstance* other, const RValue& x1, const RValue& y1, const RValue& x2,
                const RValue& y2)
{
    Value d(RValue_Undefined());
    Call(fn::point_distance, self, other, d, x1, y1, x2, y2);
    return Number(d);
}

// A candidate centre is kept when it is at least `size` from the pointer and
// more than 2 * size from every placed hole, whose sides all differ from its.
bool Acceptable(CInstance* self, CInstance* other, const RValue& shapes, double x, double y, double sides, double size)
{
    Value mx, my;
    GetBuiltin(self, var::mouse_x, mx);
    GetBuiltin(self, var::mouse_y, my);
    // The test is strict, so a candidate exactly size from the pointer is kept.
    if (NumLess(Distance(self, other, Real(x), Real(y), mx, my), size)) return false;
    // Length and Element take non-const references; the list is only read here.
    RValue& list = const_cast<RValue&>(shapes);
    for (int32_t j = 0; j < Length(list); ++j) {
        Value hx, hy, hn;
        GetMember(Element(list, j), var::x, hx);
        GetMember(Element(list, j), var::y, hy);
        GetMember(Element(list, j), var::num, hn);
        // A candidate exactly 2 * size from a hole is rejected, and so is one that repeats a
        // placed hole's side count, so the holes of one wall all differ in sides.
        if (NumLessEqual(Distance(self, other, Real(x), Real(y), hx, hy), 2 * size) || NumEqual(Number(hn), sides))
            return false;
    }
    return true;
}

}  // namespace

void Statics_Wall_Create()
{
    for (int32_t k = 0; k < kKinds; ++k)
        Static_MakeString(s_words[k], kWordTexts[k]);
}

void Wall_Create(CInstance* self, CInstance* other)
{
    FrameScope frame(kWall_Create, self);
    VTObjectBase* statics = StaticsOf(kWall_Create);
    Value shapes(RValue_Undefined()), ignored(RValue_Undefined());
    frame.Line(2);
    NewArray(self, other, shapes);
    SetSelf(self, var::shapes, shapes);
    frame.Line(3);
    // hardMode 0 gives holes of size 120 and hardMode 1 gives 100; size is also the margin kept
    // from the room's edges.
    const double hardMode = GlobalNumber(var::hardMode);
    const double size = 120 - 20 * hardMode;
    SetSelf(self, var::size, Real(size));
    frame.Line(5);
    Value shapeArray(RValue_Undefined()), soundArray(RValue_Undefined()), wordArray(RValue_Undefined());
    NewArray(self, other, shapeArray, Real(kSides[0]), Real(kSides[1]), Real(kSides[2]), Real(kSides[3]),
             Real(kSides[4]), Real(kSides[5]), Real(kSides[6]), Real(kSides[7]));
    frame.Line(6);
    NewArray(self, other, soundArray, Real(kSounds[0]), Real(kSounds[1]), Real(kSounds[2]), Real(kSounds[3]),
             Real(kSounds[4]), Real(kSounds[5]), Real(kSounds[6]), Real(kSounds[7]));
    frame.Line(7);
    NewArray(self, other, wordArray, s_words[0], s_words[1], s_words[2], s_words[3], s_words[4], s_words[5], s_words[6],
             s_words[7]);
    frame.Line(9);
    int32_t targetKind = -1;
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    for (;;) {
        frame.Line(11);
        // The list is read again on every pass, since a reset during placement replaces the array.
        GetSelf(self, var::shapes, shapes);
        const double score = GlobalNumber(var::score);
        // The score is read afresh for every hole, so the count follows the current global value.
        if (!NumLess(Length(shapes), HoleCount(score, hardMode))) break;
        frame.Line(12);
        double x = -1, y = -1, sides = 0;
        int32_t attempts = 0;
        // An x of -1 marks a missing or rejected candidate. A drawn x starts at size, so it is not
        // -1 while size is not negative.
        while (NumEqual(x, -1)) {
            frame.Line(14);
            // Placement never gives up: past 100 attempts the holes placed
            // so far are dropped and placed again.
            if (++attempts > 100) {
                // After a reset the list is empty again, so the next candidate becomes the target
                // afresh.
                NewArray(self, other, shapes);
                SetSelf(self, var::shapes, shapes);
            }
            frame.Line(16);
            x = DirectCall_IRandomRange(int64_t(size), int64_t(width - size));
            y = DirectCall_IRandomRange(int64_t(size), int64_t(height - size));
            frame.Line(18);
            const int32_t kind = int32_t(DirectCall_IRandom(int64_t(HighestKind(GlobalNumber(var::score), hardMode))));
            sides = Number(Element(shapeArray, kind));
            GetSelf(self, var::shapes, shapes);
            // This is set on every attempt while no hole is placed, rejected attempts included.
            // The last write comes from the accepted first hole, whose kind picks the sound and
            // HUD word after the loop.
            if (Length(shapes) == 0) targetKind = kind;
            frame.Line(21);
            if (!Acceptable(self, other, shapes, x, y, sides, size)) x = -1;
        }
        frame.Line(30);
        const double angle = DirectCall_Random(360);
        Value hole(RValue_Undefined());
        NewStruct(statics, var::struct9, Struct9_hole, self, other, hole, Real(x), Real(y), Real(sides), Real(angle));
        GetSelf(self, var::shapes, shapes);
        Call(fn::array_push, self, other, ignored, shapes, hole);
    }
    frame.Line(33);
    Call(fn::audio_play_sound, self, other, ignored, Element(soundArray, targetKind), Real(1), g_StaticFalse);
    frame.Line(34);
    SetTarget(kObj_oGUI, var::shapeText, Element(wordArray, targetKind));
    frame.Line(36);
    SetSelf(self, var::surface, Real(-4));
    frame.Line(37);
    SetSelf(self, var::z, Real(0));
    frame.Line(38);
    // The floor of 0.01 keeps the wall moving when expandSpeed is zero or negative.
    SetSelf(self, var::spd, Real(std::max(GlobalNumber(var::expandSpeed), 0.01)));
    frame.Line(39);
    SetSelf(self, var::finalZ, Real(-0.1));
    frame.Line(40);
    SetSelf(self, var::fast, g_StaticFalse);
    frame.Line(41);
    SetSelf(self, var::points, Real(200));
}

// The hole struct: new { x, y, num, angle, percent: 0 }.
RValue& Struct9_hole(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // Arguments 0 to 3 are read in the order Wall_Create passes them: x, y, sides, angle.
    ScriptScope scope(kStruct9_hole, self, result);
    ConstructorBegin(kStruct9_hole, self);
    scope.Line(30);
    SetSelf(self, var::x, Arg(argc, args, 0));
    SetSelf(self, var::y, Arg(argc, args, 1));
    SetSelf(self, var::num, Arg(argc, args, 2));
    SetSelf(self, var::angle, Arg(argc, args, 3));
    SetSelf(self, var::percent, Real(0));
    return result;
}

void Wall_Step(CInstance* self, CInstance* other)
{
    FrameScope frame(kWall_Step, self);
    frame.Line(1);
    Value fast;
    GetSelf(self, var::fast, fast);
    // With fast set, spd is eased toward 0.05. Otherwise it is eased toward expandSpeed only once
    // z passes 0.1, so early on spd keeps the value Create gave it.
    if (Truth(fast)) {
        frame.Line(2);
        SetSelf(self, var::spd, Real(ApproachFadeNumber(self, other, SelfNumber(self, var::spd), 0.05, 0.05, 0.8)));
    } else if (NumGreater(SelfNumber(self, var::z), 0.1)) {
        frame.Line(4);
        SetSelf(self, var::spd,
                Real(ApproachFadeNumber(self, other, SelfNumber(self, var::spd), GlobalNumber(var::expandSpeed), 0.05,
                                        0.8)));
    }
    frame.Line(6);
    // finalZ is eased toward 1 on every step, whatever fast is.
    SetSelf(self, var::finalZ, Real(ApproachFadeNumber(self, other, SelfNumber(self, var::finalZ), 1, 0.05, 0.6)));
}

}  // namespace kiln::game
