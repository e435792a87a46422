// oGUI, the head-up display: the best scores on the title screen; during
// play the score, the chosen mode's best, the name of the shape the wall asks
// for, six life icons and the blinking "READY" or "GAME OVER". Its alarms run
// the countdown before a game (a tick every 15 steps, a life back per tick)
// and the game-over sequence (a tick every 30 steps) that resets for the next.
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "graphics/Draw.h"
#include "graphics/DrawBuiltins.h"
#include "world/SpriteDrawBuiltins.h"
#include "graphics/TextBuiltins.h"
#include "world/InstanceBuiltins.h"
#include "script/MathBuiltins.h"

namespace kiln::game {

namespace {

// Made by Statics_Gui_Create. Gui_Create stores it in shapeText, so the shape name starts out
// empty.
RValue s_createEmpty;  // oGUI Create's ""

// The order must match the texts array in Statics_Gui_Draw, because its loop pairs strings with
// these indices by position.
enum HudString {
    kNormalHiScore,  // "NORMAL HI-SCORE\n  "
    // kSpace and kZero are used by Labelled to turn padding spaces into zeros.
    kSpace,
    kZero,
    kHardHiScore,  // "HARD HI-SCORE\n"
    kScoreLabel,   // "SCORE\n  "
    kHighScore,    // "HIGH SCORE\n"
    kReady,
    kGameOver,
    // This is both the array size and the bound of the filling loop.
    kHudStringCount,
};
// Empty until Statics_Gui_Draw runs, so Game_InitStatics must come before the first Gui_Draw.
RValue s_hudStrings[kHudStringCount];

// Subimage 0 of this sprite is drawn for a lost life and subimage 1 for a held one.
constexpr int32_t kLifeSprite = 1;
// Six icons, which matches the cap of six lives in Gui_Alarm_0.
constexpr int32_t kLifeIcons = 6;

// label + F(value, width): the value with no decimals, right-aligned in at
// least `width` characters, its spaces turned into zeros.
void Labelled(CInstance* self, CInstance* other, const RValue& label, const RValue& value, double width, Value& out)
{
    Value formatted(RValue_Undefined()), padded(RValue_Undefined());
    // With score 42 and width 4, string_format gives "  42", the replace gives "0042", and the
    // result is "SCORE\n  0042".
    Call(fn::string_format, self, other, formatted, value, Real(width), Real(0));
    Call(fn::string_replace_all, self, other, padded, formatted, s_hudStrings[kSpace], s_hudStrings[kZero]);
    out = label;
    out.v += padded.v;
}

// The value returned by draw_text is discarded.
void Text(CInstance* self, CInstance* other, double x, double y, const RValue& text)
{
    Value ignored(RValue_Undefined());
    Call(fn::draw_text, self, other, ignored, Real(x), Real(y), text);
}

void TitleScores(FrameScope& frame, CInstance* self, CInstance* other, double width)
{
    // The y position runs from 12 to -32 as titleAlpha goes from 1 to 0, so the title scores slide
    // up and away as the title fades.
    const double y = LerpNumber(self, other, 12, -32, 1 - TargetNumber(kObj_oGlobalController, var::titleAlpha));
    Value best, text;
    frame.Line(8);
    // hiScore is read afresh for each line. Element 0 is the normal best and is drawn at a third
    // of the width; element 1 is the hard best, drawn at two thirds.
    GetGlobal(var::hiScore, best);
    Labelled(self, other, s_hudStrings[kNormalHiScore], Element(best, 0), 5, text);
    Text(self, other, width / 3, y, text);
    frame.Line(9);
    GetGlobal(var::hiScore, best);
    Labelled(self, other, s_hudStrings[kHardHiScore], Element(best, 1), 5, text);
    Text(self, other, (width / 3) * 2, y, text);
}

void PlayHud(FrameScope& frame, CInstance* self, CInstance* other, double width, double height)
{
    const double titleAlpha = TargetNumber(kObj_oGlobalController, var::titleAlpha);
    // This is the opposite interpolation to TitleScores: at titleAlpha 0 the HUD sits at y = 12,
    // and at 1 it is at -32.
    const double y = LerpNumber(self, other, 12, -32, titleAlpha);
    Value value, text;
    frame.Line(13);
    Direct_draw_set_halign(0);
    frame.Line(14);
    GetGlobal(var::score, value);
    Labelled(self, other, s_hudStrings[kScoreLabel], value, 4, text);
    Text(self, other, 64, y, text);
    frame.Line(15);
    Direct_draw_set_halign(1);
    frame.Line(16);
    Value best, view;
    GetGlobal(var::hiScore, best);
    GetSelf(self, var::hiScoreView, view);
    // hiScoreView selects which element of hiScore is shown as the best.
    Labelled(self, other, s_hudStrings[kHighScore], Element(best, static_cast<int32_t>(Number(view))), 5, text);
    Text(self, other, width / 2, y, text);
    frame.Line(17);
    Direct_draw_set_valign(2);
    // The shape name is drawn only while a wall exists. Its alpha is 1 minus the wall's z, so the
    // text fades as z rises toward 1.
    if (DirectCall_InstanceExists(self, other, kObj_oWall)) {
        frame.Line(19);
        Draw_SetAlpha(static_cast<float>(1 - TargetNumber(kObj_oWall, var::z)));
        frame.Line(20);
        Value shape;
        GetSelf(self, var::shapeText, shape);
        Text(self, other, width / 2, height - 12, shape);
        frame.Line(21);
        // Alpha is restored so that the life icons and later drawing are not faded.
        Draw_SetAlpha(1);
    }
    const double lives = GlobalNumber(var::lives);
    for (int32_t i = 0; i < kLifeIcons; ++i) {
        frame.Line(23);
        // Icon i counts as held when lives is greater than i. With 3 lives, icons 0 to 2 are held.
        const double held = NumGreater(lives, i) ? 1 : 0;
        frame.Line(24);
        Value scales;
        GetSelf(self, var::scale, scales);
        // Eases toward full size for a held life and 0.63 for a lost one. The result is written
        // back to scale, so the easing continues from frame to frame.
        const double eased = ApproachFadeNumber(self, other, Number(Element(scales, i)),
                                                LerpNumber(self, other, 0.63, 1, held), 0.1, 0.8);
        SetSelfElement(self, var::scale, i, Real(eased));
        frame.Line(25);
        // With a room width of 640, icon 0 is drawn at x = 564 and icon 5 at x = 404.
        Direct_draw_sprite_ext(self, kLifeSprite, static_cast<int32_t>(held), static_cast<float>(width - 76 - 32 * i),
                               static_cast<float>(LerpNumber(self, other, 24, -48, titleAlpha)),
                               static_cast<float>(eased), static_cast<float>(eased), 0, static_cast<uint32_t>(kWhite),
                               1);
    }
    frame.Line(28);
    Direct_draw_set_valign(1);
    // Text shows only when start is odd. Since the alarms step start down by one each tick, the
    // text blinks. Which text appears depends on the controller's start: false shows READY, true
    // shows GAME OVER.
    if (NumGreater(Remainder(SelfNumber(self, var::start), 2), 0.5)) {
        Value playing;
        GetTarget(kObj_oGlobalController, var::start, playing);
        if (!Truth(playing)) {
            frame.Line(30);
            Text(self, other, width / 2, height / 2, s_hudStrings[kReady]);
        } else {
            frame.Line(31);
            Text(self, other, width / 2, height / 2, s_hudStrings[kGameOver]);
        }
    }
}

}  // namespace

void Statics_Gui_Create() { Static_MakeString(s_createEmpty, ""); }

void Statics_Gui_Draw()
{
    const char* texts[kHudStringCount] = {"NORMAL HI-SCORE\n  ", " ",     "0",        "HARD HI-SCORE\n", "SCORE\n  ",
                                          "HIGH SCORE\n",        "READY", "GAME OVER"};
    for (int i = 0; i < kHudStringCount; ++i)
        Static_MakeString(s_hudStrings[i], texts[i]);
}

void Gui_Create(CInstance* self, CInstance* other)
{
    FrameScope frame(kGui_Create, self);
    frame.Line(0);
    Value lives, scales(RValue_Undefined());
    GetGlobal(var::lives, lives);
    // One scale per life held at creation, each starting at 1.
    Call(fn::array_create, self, other, scales, lives, Real(1));
    SetSelf(self, var::scale, scales);
    frame.Line(3);
    // 8 is the tick count that Gui_Alarm_0 counts down.
    SetSelf(self, var::start, Real(8));
    frame.Line(5);
    SetSelf(self, var::shapeText, s_createEmpty);
    frame.Line(7);
    // Set to -1 here.
    SetSelf(self, var::hiScoreView, Real(-1));
}

void Gui_Alarm_0(CInstance* self, CInstance* other)
{
    FrameScope frame(kGui_Alarm_0, self);
    frame.Line(1);
    AddSelf(self, var::start, -1);
    frame.Line(2);
    {
        // Each tick gives back one life, capped at six: lives = min(6, lives + 1).
        RValue six = Real(6), more = Real(GlobalNumber(var::lives) + 1);
        RValue* values[] = {&six, &more};
        Value lives(RValue_Undefined());
        DirectCall_Min(lives, 2, values);
        SetGlobal(var::lives, lives);
    }
    frame.Line(3);
    // On every tick except the one that reaches 0, the alarm is re-armed for 15 steps and the
    // function returns. The steps below therefore run only once, at the end of the countdown.
    if (!NumEqual(SelfNumber(self, var::start), 0)) {
        SetInstanceBuiltin(self, var::alarm, 0, Real(15));
        return;
    }
    frame.Line(5);
    SetTarget(kObj_oPlayer, var::locked, g_StaticFalse);
    frame.Line(6);
    // Arms the controller's alarm 1 for 60 steps once the player is unlocked.
    SetTargetElement(kObj_oGlobalController, var::alarm, 1, Real(60));
    frame.Line(7);
    Value ignored(RValue_Undefined());
    Call(fn::audio_play_sound, self, other, ignored, Real(2), Real(1), g_StaticFalse);
}

void Gui_Alarm_1(CInstance* self, CInstance* other)
{
    FrameScope frame(kGui_Alarm_1, self);
    frame.Line(1);
    AddSelf(self, var::start, -1);
    frame.Line(2);
    // Ticks every 30 steps until start reaches 0; only then does the reset below run.
    if (!NumEqual(SelfNumber(self, var::start), 0)) {
        SetInstanceBuiltin(self, var::alarm, 1, Real(30));
        return;
    }
    frame.Line(4);
    // Restores the countdown length that Gui_Alarm_0 will count down.
    SetSelf(self, var::start, Real(8));
    frame.Line(5);
    SetTarget(kObj_oPlayer, var::locked, g_StaticTrue);
    frame.Line(6);
    SetTarget(kObj_oGlobalController, var::start, g_StaticFalse);
    frame.Line(7);
    SetGlobal(var::score, Real(0));
    frame.Line(8);
    SetTarget(kObj_oPlayer, var::vsp, Real(-10));
    frame.Line(9);
    // Arming alarm 0 chains straight into the countdown, giving the next game its eight ticks.
    SetInstanceBuiltin(self, var::alarm, 0, Real(30));
    frame.Line(10);
    Value lock(RValue_Undefined());
    // The player's lock point is the room centre, moved 64 down.
    NewArray(self, other, lock, Real(BuiltinNumber(self, var::room_width) / 2),
             Real(BuiltinNumber(self, var::room_height) / 2 + 64));
    SetTarget(kObj_oPlayer, var::lock, lock);
    ChangeBackground(frame, 11, self, other);
    frame.Line(14);
    SetTarget(kObj_oGlobalController, var::newrecord, g_StaticFalse);
    frame.Line(15);
    Value ignored(RValue_Undefined());
    Call(fn::audio_play_sound, self, other, ignored, Real(8), Real(1), g_StaticFalse);
}

void Gui_Draw(CInstance* self, CInstance* other)
{
    FrameScope frame(kGui_Draw, self);
    frame.Line(1);
    Direct_draw_set_font(0);
    frame.Line(2);
    Direct_draw_set_halign(1);
    frame.Line(3);
    Direct_draw_set_valign(0);
    frame.Line(4);
    Draw_SetColour(static_cast<uint32_t>(kWhite));
    // The room size is read once and shared by both drawing helpers.
    const double width = BuiltinNumber(self, var::room_width), height = BuiltinNumber(self, var::room_height);
    Value title;
    GetTarget(kObj_oGlobalController, var::title, title);
    // Both helpers may draw in the same frame while titleAlpha is between 0 and 1. PlayHud is
    // skipped only when titleAlpha is exactly 1.
    if (Truth(title)) TitleScores(frame, self, other, width);
    if (!NumEqual(TargetNumber(kObj_oGlobalController, var::titleAlpha), 1)) PlayHud(frame, self, other, width, height);
}

}  // namespace kiln::game
