// oPlayer, the marker that stands for the player: it waits (flown in from
// below, bobbing) while the HUD counts down or shows the game over, follows
// the pointer during play or eases onto the hole a wall has caught it in,
// and with no life left jumps and falls out of the room, which ends the game
// once: sound, the HUD's game-over sequence, and the best score kept in
// "score.ini" (or submitted to the portal's challenge on the portal).
#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "data/IniFile.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "graphics/DrawBuiltins.h"
#include "world/SpriteDrawBuiltins.h"
#include "script/MathBuiltins.h"

#include <cmath>

namespace kiln::game {

namespace {

// Indexes into s_markerStrings; kMarkerStringCount comes last and sizes the array.
enum MarkerString {
    kMarkerNormalKey,
    kMarkerHardKey,
    kMarkerScoreFile,
    kMarkerScoreSection,
    kMarkerStringCount,
};
// Statics_Player_Step fills these strings and GameOver reads them, so Statics_Player_Step must run
// first.
RValue s_markerStrings[kMarkerStringCount];

// Calls Script_Wave with a period of 0.5 and no phase offset, giving a value that swings between
// from and to. The phase comes from current_time, so calls with different ranges made together
// move in step.
double Wave(CInstance* self, CInstance* other, double from, double to)
{
    Value result(RValue_Undefined());
    CallDirect(Script_Wave, self, other, result, Real(from), Real(to), Real(0.5), Real(0));
    return Number(result);
}

// Returns element i of the array SetLock builds: 0 is the x, 1 is the y.
double LockElement(CInstance* self, int32_t i)
{
    Value lock;
    GetSelf(self, var::lock, lock);
    return Number(Element(lock, i));
}

// lock = [x, y]: a new array.
void SetLock(CInstance* self, CInstance* other, double x, double y)
{
    Value lock(RValue_Undefined());
    NewArray(self, other, lock, Real(x), Real(y));
    SetSelf(self, var::lock, lock);
}

// The game is over: the marker has fallen below the room with no life left.
void GameOver(FrameScope& frame, CInstance* self, CInstance* other)
{
    Value ignored(RValue_Undefined());
    frame.Line(22);
    // Plays sound 10 at priority 1, not looped; the call's result is dropped.
    Call(fn::audio_play_sound, self, other, ignored, Real(10), Real(1), g_StaticFalse);
    frame.Line(23);
    SetTargetElement(kObj_oGUI, var::alarm, 1, Real(30));
    frame.Line(24);
    // A nonzero oGUI.start sends Player_Step to its waiting branch from the next step on.
    SetTarget(kObj_oGUI, var::start, Real(6));
    frame.Line(25);
    SetGlobal(var::expandSpeed, Real(0.005));
    // On the portal the score goes to the challenge whose id is challengeID[hardMode]. A thrown
    // error only shows as a debug message, and the record check below still runs.
    if (OnPortal(self)) {
        Try(
            [&] {
                frame.Line(27);
                Value ids, mode, options(RValue_Undefined()), score;
                GetGlobal(var::challengeID, ids);
                GetGlobal(var::hardMode, mode);
                NewStruct(StaticsOf(kPlayer_Step), var::struct14, Struct14_submitOptions, self, other, options,
                          Element(ids, static_cast<int32_t>(Number(mode))));
                GetGlobal(var::score, score);
                Value submitted(RValue_Undefined());
                CallDirect(Script_qbx_challenge_submit_score, self, other, submitted, score, g_StaticUndefined,
                           options);
            },
            [&](RValue& caught) {
                frame.Line(28);
                ShowDebugMessage(caught);
            });
    }
    Value score, best, mode;
    GetGlobal(var::score, score);
    GetGlobal(var::hiScore, best);
    GetGlobal(var::hardMode, mode);
    // hardMode is used as an index: 0 picks hiScore[0] and the key "normal", 1 picks hiScore[1]
    // and "hard".
    const int32_t k = static_cast<int32_t>(Number(mode));
    // An equal score is no record.
    if (!Greater(score, Element(best, k))) return;
    frame.Line(31);
    // The record is kept in memory on every platform; only off the portal is it also written to a
    // file.
    SetGlobalElement(var::hiScore, k, score);
    if (!OnPortal(self)) {
        frame.Line(33);
        Value keys(RValue_Undefined());
        NewArray(self, other, keys, s_markerStrings[kMarkerNormalKey], s_markerStrings[kMarkerHardKey]);
        frame.Line(34);
        // Writes the key normal or hard in the section score of score.ini; for example, hardMode 0
        // with score 42 gives score/normal = 42. ini_close then finishes the write.
        Ini_Open(RValue_GetCString(&s_markerStrings[kMarkerScoreFile]));
        frame.Line(35);
        Ini_WriteReal(RValue_GetCString(&s_markerStrings[kMarkerScoreSection]), RValue_GetCString(&Element(keys, k)),
                      Number(score));
        frame.Line(36);
        Call(fn::ini_close, self, other, ignored);
    }
    frame.Line(38);
    // Reached only when the score beat the old best.
    SetTarget(kObj_oGlobalController, var::newrecord, g_StaticTrue);
}

}  // namespace

// Builds the four string constants GameOver uses; this must run before any Player Step can end the
// game.
void Statics_Player_Step()
{
    Static_MakeString(s_markerStrings[kMarkerNormalKey], "normal");
    Static_MakeString(s_markerStrings[kMarkerHardKey], "hard");
    Static_MakeString(s_markerStrings[kMarkerScoreFile], "score.ini");
    Static_MakeString(s_markerStrings[kMarkerScoreSection], "score");
}

// Starts locked on a point at half the room's width and 64 below its middle, e.g. (320, 304) in a
// 640×480 room. lockPercent starts at 0 so Step eases the marker onto that point, and vsp -10 is
// the upward kick of a later fall.
void Player_Create(CInstance* self, CInstance* other)
{
    FrameScope frame(kPlayer_Create, self);
    frame.Line(0);
    SetLock(self, other, BuiltinNumber(self, var::room_width) / 2, BuiltinNumber(self, var::room_height) / 2 + 64);
    frame.Line(3);
    SetSelf(self, var::locked, g_StaticTrue);
    frame.Line(5);
    SetSelf(self, var::lockPercent, Real(0));
    frame.Line(7);
    SetSelf(self, var::blink, Real(0));
    frame.Line(9);
    SetSelf(self, var::damage, Real(0));
    frame.Line(11);
    SetSelf(self, var::vsp, Real(-10));
}

// Leaves an oAfter after-image at the marker's position on its own layer, but only while blink is
// 0. Player_Step rearms this alarm with 2 whenever it has run out.
void Player_Alarm_0(CInstance* self, CInstance* other)
{
    FrameScope frame(kPlayer_Alarm_0, self);
    frame.Line(1);
    if (!NumEqual(SelfNumber(self, var::blink), 0)) return;
    frame.Line(2);
    Value layer;
    GetInstanceBuiltin(self, var::layer, ARRAY_INDEX_NONE, layer);
    CreateOnLayer(self, other, InstanceNumber(self, var::x), InstanceNumber(self, var::y), layer, kObj_oAfter);
}

// Counts blink down once per alarm. Player_Step rearms this alarm with 5 while blink is above 0,
// so a blink of 4 runs out after about 20 steps.
void Player_Alarm_1(CInstance* self, CInstance*)
{
    FrameScope frame(kPlayer_Alarm_1, self);
    frame.Line(0);
    AddSelf(self, var::blink, -1);
}

// Resets the round: the HUD counts down again (start 6, its alarm 0 in 15 steps), play stops, the
// score returns to 0, and the marker is locked back on the starting point before the background
// changes.
void Player_Alarm_2(CInstance* self, CInstance* other)
{
    FrameScope frame(kPlayer_Alarm_2, self);
    frame.Line(1);
    SetTarget(kObj_oGUI, var::start, Real(6));
    frame.Line(2);
    SetSelf(self, var::locked, g_StaticTrue);
    frame.Line(3);
    SetTarget(kObj_oGlobalController, var::start, g_StaticFalse);
    frame.Line(4);
    SetGlobal(var::score, Real(0));
    frame.Line(5);
    SetTargetElement(kObj_oGUI, var::alarm, 0, Real(15));
    frame.Line(6);
    SetLock(self, other, BuiltinNumber(self, var::room_width) / 2, BuiltinNumber(self, var::room_height) / 2 + 64);
    ChangeBackground(frame, 7, self, other);
}

void Player_Step(CInstance* self, CInstance* other)
{
    FrameScope frame(kPlayer_Step, self);
    frame.Line(1);
    Value locked;
    GetSelf(self, var::locked, locked);
    // lockPercent eases toward 1 while locked and toward 0 while not, by at most 0.1 per step.
    SetSelf(self, var::lockPercent,
            Real(ApproachFadeNumber(self, other, SelfNumber(self, var::lockPercent), Number(locked), 0.1, 0.8)));
    frame.Line(3);
    {
        Value damage, eased(RValue_Undefined());
        GetSelf(self, var::damage, damage);
        // damage decays by 0.01 per step toward 0, which fades the red tint Player_Draw mixes in.
        CallDirect(Script_Approach, self, other, eased, damage, Real(0), Real(0.01));
        SetSelf(self, var::damage, eased);
    }
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    frame.Line(5);
    // There are three states: the HUD's start is nonzero (waiting), lives remain (play), or none
    // remain (fall).
    if (!NumEqual(TargetNumber(kObj_oGUI, var::start), 0)) {
        frame.Line(6);
        SetInstanceNumber(self, var::x, width / 2);
        frame.Line(7);
        const double bob = Wave(self, other, LockElement(self, 1) - 2, LockElement(self, 1) + 2);
        // A lockPercent of 0 puts the marker 50 below the room and 1 puts it on the bob around
        // lock's y, which gives the fly-in from below.
        SetInstanceNumber(self, var::y, LerpNumber(self, other, height + 50, bob, SelfNumber(self, var::lockPercent)));
    } else if (NumGreater(GlobalNumber(var::lives), 0)) {
        frame.Line(8);
        GetSelf(self, var::locked, locked);
        if (!Truth(locked)) {
            Value pressed(RValue_Undefined());
            Call(fn::mouse_check_button_pressed, self, other, pressed, Real(1));
            if (Truth(pressed)) {
                frame.Line(10);
                const double x = InstanceNumber(self, var::x), y = InstanceNumber(self, var::y);
                // Subtracting the current bob offset (Wave(-2, 2)) means the locked bob, which
                // adds the same offset back, starts where the marker is drawn.
                SetLock(self, other, x, y - Wave(self, other, -2, 2));
                frame.Line(11);
                SetSelf(self, var::lockPercent, Real(0));
            }
        }
        const double percent = SelfNumber(self, var::lockPercent);
        frame.Line(14);
        // Places x between pointer and lock by lockPercent: 0 follows the mouse, 1 stays on the
        // lock.
        SetInstanceNumber(self, var::x,
                          LerpNumber(self, other, BuiltinNumber(self, var::mouse_x), LockElement(self, 0), percent));
        frame.Line(15);
        const double mouseY = BuiltinNumber(self, var::mouse_y);
        const double free = Wave(self, other, mouseY - 2, mouseY + 2);
        const double caught = Wave(self, other, LockElement(self, 1) - 2, LockElement(self, 1) + 2);
        SetInstanceNumber(self, var::y, LerpNumber(self, other, free, caught, percent));
    } else if (NumLess(InstanceNumber(self, var::y), height + 64)) {
        frame.Line(18);
        AddSelf(self, var::vsp, 0.3);
        frame.Line(19);
        SetInstanceNumber(self, var::y, InstanceNumber(self, var::y) + SelfNumber(self, var::vsp));
        // Only the step that crosses the line calls GameOver, because the branch condition fails
        // from then on.
        if (NumGreaterEqual(InstanceNumber(self, var::y), height + 64)) GameOver(frame, self, other);
    }
    // Rearmed in every state, so alarm 0 runs every 2 steps.
    if (NumLessEqual(AlarmOf(self, 0), 0)) {
        frame.Line(43);
        SetInstanceBuiltin(self, var::alarm, 0, Real(2));
    }
    // Keeps blink counting down every 5 steps until it reaches 0.
    if (NumGreater(SelfNumber(self, var::blink), 0) && NumLessEqual(AlarmOf(self, 1), 0)) {
        frame.Line(45);
        SetInstanceBuiltin(self, var::alarm, 1, Real(5));
    }
}

// Constructor of the options struct that GameOver passes to the challenge submission.
RValue& Struct14_submitOptions(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    return ChallengeOptionsConstructor(kStruct14_submitOptions, self, result, argc, args);
}

void Player_Draw(CInstance* self, CInstance* other)
{
    FrameScope frame(kPlayer_Draw, self);
    frame.Line(1);
    // Skipped for odd blink values, so a counting-down blink flashes the marker.
    if (!NumEqual(Remainder(SelfNumber(self, var::blink), 2), 0)) return;
    frame.Line(2);
    Value colour(RValue_Undefined()), rx(RValue_Undefined()), ry(RValue_Undefined());
    // The tint goes from white at damage 0 to red at damage 1, and the position is rounded to
    // whole pixels.
    Call(fn::merge_color, self, other, colour, Real(kWhite), Real(kRed), Real(SelfNumber(self, var::damage)));
    Call(fn::round, self, other, rx, Real(InstanceNumber(self, var::x)));
    Call(fn::round, self, other, ry, Real(InstanceNumber(self, var::y)));
    // Draws image 0 at scale 1, no rotation, alpha 1; the colour is cut to its low 24 bits.
    Direct_draw_sprite_ext(self, static_cast<int32_t>(InstanceNumber(self, var::sprite_index)), 0,
                           static_cast<float>(Number(rx)), static_cast<float>(Number(ry)), 1, 1, 0,
                           static_cast<uint32_t>(RValue_ToInt64(&colour.v)) & 0xFFFFFFu, 1);
}

}  // namespace kiln::game
