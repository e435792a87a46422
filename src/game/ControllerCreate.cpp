// The game controller's start: the global game state, the two best scores
// (from "score.ini" on the desktop, from the portal's score tables on the
// portal), the background colour and the music; its F4 and Escape keys.
#include "data/IniFile.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "game/PlayCode.h"
#include "runner/GameBuiltins.h"
#include "script/MathBuiltins.h"

namespace kiln::game {

namespace {

// The unit's string constants, in source order.
enum ControllerString {
    kChallengeNormal,  // the portal challenge of the NORMAL mode
    kChallengeHard,    // ... and of the HARD mode
    kChallengeParam,   // the launch parameter naming the running challenge
    kScoreFile,
    kScoreSection,
    kNormalKey,
    kHardKey,
    kControllerStringCount,
};
// These values are filled by Statics_Controller_Create, which has to run before Controller_Create
// reads them.
RValue s_controllerStrings[kControllerStringCount];

// Asks the portal for challenge k's global scores; the callback fills hiScore[k].
void RequestScores(CInstance* self, CInstance* other, VTObjectBase* statics, int32_t k)
{
    Value ids;
    GetGlobal(var::challengeID, ids);
    // k indexes the global challengeID array that Controller_Create builds: 0 is the NORMAL
    // challenge and 1 the HARD challenge.
    RValue& challenge = Element(ids, k);
    Value options(RValue_Undefined());
    // The options struct is made by that mode's constructor, which stores the challenge as its
    // challengeId member.
    if (k == 0)
        NewStruct(statics, var::struct12, Struct12_normalOptions, self, other, options, challenge);
    else
        NewStruct(statics, var::struct13, Struct13_hardOptions, self, other, options, challenge);
    Value callback;
    // The callback is a method bound to self, so the score handler runs with this controller as
    // self.
    MakeMethod(callback, k == 0 ? Anon_normalScores : Anon_hardScores, self);
    Value ignored(RValue_Undefined());
    // Only the callback passed here writes the scores, and the value this call returns is ignored.
    CallDirect(Script_qbx_challenge_get_global_scores, self, other, ignored, callback, options);
}

// A score callback: hiScore[k] = result.data.scores[0].score when the
// request succeeded and the table has a score.
RValue& ScoresArrived(int32_t codeIndex, int32_t k, int32_t firstLine, CInstance* self, CInstance* other,
                      RValue& result, int argc, RValue** args)
{
    ScriptScope scope(codeIndex, self, result);
    RValue& status = Arg(argc, args, 0);
    RValue& reply = Arg(argc, args, 1);
    Try(
        [&] {
            scope.Line(firstLine);
            // A status other than 200 returns early and leaves hiScore[k] as it was, which on the
            // portal is the 0 seeded in Controller_Create.
            if (!Equal(status, RValue_Real(200))) return;
            Value data, scores;
            GetMember(reply, var::data, data);
            GetMember(data, var::scores, scores);
            Value count(RValue_Undefined());
            Call(fn::array_length, self, other, count, scores);
            // When the score table has no entries, the handler stops before indexing element 0.
            if (!Greater(count, RValue_Real(0))) return;
            scope.Line(firstLine + 1);
            Value again, score;
            GetMember(reply, var::data, data);
            GetMember(data, var::scores, again);
            // The path reply.data.scores is read a second time under the next reported step, and
            // the score of element 0 is then taken.
            GetMember(Element(again, 0), var::score, score);
            SetGlobalElement(var::hiScore, k, score);
        },
        [](RValue& caught) { ShowDebugMessage(caught); });
    return result;
}

}  // namespace

RValue& ChallengeOptionsConstructor(int32_t codeIndex, CInstance* self, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(codeIndex, self, result);
    // The constructor is begun before the member is set on the new struct.
    ConstructorBegin(codeIndex, self);
    SetSelf(self, var::challengeId, Arg(argc, args, 0));
    return result;
}

// Each string is built once here, and Controller_Create and RequestScores use them from then on.
void Statics_Controller_Create()
{
    // Placeholders: the portal's challenge identifiers are deployment values.
    Static_MakeString(s_controllerStrings[kChallengeNormal], "00000000-0000-4000-8000-000000000001");
    Static_MakeString(s_controllerStrings[kChallengeHard], "00000000-0000-4000-8000-000000000002");
    Static_MakeString(s_controllerStrings[kChallengeParam], "challenge");
    Static_MakeString(s_controllerStrings[kScoreFile], "score.ini");
    Static_MakeString(s_controllerStrings[kScoreSection], "score");
    Static_MakeString(s_controllerStrings[kNormalKey], "normal");
    Static_MakeString(s_controllerStrings[kHardKey], "hard");
}

void Controller_Create(CInstance* self, CInstance* other)
{
    // Each frame.Line call marks the step that follows, which is the position reported if that
    // step throws.
    FrameScope frame(kController_Create, self);
    VTObjectBase* statics = StaticsOf(kController_Create);
    Value made(RValue_Undefined());
    frame.Line(3);
    // The order of the identifiers, NORMAL then HARD, fixes the k that RequestScores uses as an
    // index.
    NewArray(self, other, made, s_controllerStrings[kChallengeNormal], s_controllerStrings[kChallengeHard]);
    SetGlobal(var::challengeID, made);
    frame.Line(10);
    // The result of randomize goes into made, which is reused as the scratch result of later
    // calls.
    Call(fn::randomize, self, other, made);
    frame.Line(12);
    SetGlobal(var::expandSpeed, RValue_Real(0));
    frame.Line(13);
    SetGlobal(var::smallStart, RValue_Real(14));
    frame.Line(15);
    SetGlobal(var::hardMode, RValue_Real(-1));
    frame.Line(17);
    SetGlobal(var::score, RValue_Real(0));
    frame.Line(19);
    SetSelf(self, var::challengeCurrent, g_StaticUndefined);
    frame.Line(21);
    if (OnPortal(self)) {
        frame.Line(22);
        Value challenge(RValue_Undefined());
        CallDirect(Script_qbx_get_query_param, self, other, challenge, s_controllerStrings[kChallengeParam]);
        SetSelf(self, var::challengeCurrent, challenge);
        frame.Line(23);
        // hiScore starts as [0, 0] so that a request that fails, or a callback that finds no
        // score, still leaves a number in each slot.
        NewArray(self, other, made, RValue_Real(0), RValue_Real(0));
        SetGlobal(var::hiScore, made);
        frame.Line(24);
        RequestScores(self, other, statics, 0);
        // Only the HARD request is guarded: a failing NORMAL request leaves the event.
        Try(
            [&] {
                frame.Line(29);
                RequestScores(self, other, statics, 1);
            },
            [&](RValue& caught) {
                frame.Line(33);
                ShowDebugMessage(caught);
            });
    } else {
        frame.Line(35);
        // On the desktop, the scores come from the section "score" with the keys "normal" and
        // "hard". Ini_ReadReal gives 0 for a key that is missing.
        Ini_Open(RValue_GetCString(&s_controllerStrings[kScoreFile]));
        frame.Line(36);
        const char* section = RValue_GetCString(&s_controllerStrings[kScoreSection]);
        const double normal = Ini_ReadReal(section, RValue_GetCString(&s_controllerStrings[kNormalKey]), 0);
        const double hard = Ini_ReadReal(section, RValue_GetCString(&s_controllerStrings[kHardKey]), 0);
        NewArray(self, other, made, RValue_Real(normal), RValue_Real(hard));
        SetGlobal(var::hiScore, made);
        frame.Line(39);
        // The ini file is closed once both scores have been read.
        Call(fn::ini_close, self, other, made);
    }
    frame.Line(42);
    SetGlobal(var::lives, RValue_Real(6));
    frame.Line(44);
    NewArray(self, other, made);
    SetSelf(self, var::rectangles, made);
    frame.Line(46);
    // Alarm 0 is set to 1.
    SetInstanceBuiltin(self, var::alarm, 0, RValue_Real(1));
    frame.Line(48);
    Value size;
    // The controller's width and height come from the browser_width and browser_height builtins.
    GetBuiltin(self, var::browser_width, size);
    SetSelf(self, var::width, size);
    frame.Line(49);
    GetBuiltin(self, var::browser_height, size);
    SetSelf(self, var::height, size);
    frame.Line(52);
    SetSelf(self, var::lastColor, RValue_Real(0));
    frame.Line(53);
    // A hue is drawn by DirectCall_IRandom(255), and the colour is built at that hue with
    // saturation and value both 255.
    const double hue = DirectCall_IRandom(255);
    Call(fn::make_color_hsv, self, other, made, RValue_Real(hue), RValue_Real(255), RValue_Real(255));
    SetSelf(self, var::currentColor, made);
    // Each Initial pairs a reported step with a variable and its first value. The loops set them
    // in array order, so the reported steps rise just as the writes happen.
    struct Initial {
        int32_t line;
        VariableRef& variable;
        RValue value;
    };
    const Initial initials[] = {
        {55, var::colorPercent, RValue_Real(1)},  {57, var::start, RValue_Bool(false)},
        {59, var::tempStop, RValue_Bool(false)},  {60, var::title, RValue_Bool(true)},
        {62, var::blink, RValue_Bool(false)},     {63, var::blinkSpd, RValue_Real(5)},
        {64, var::newrecord, RValue_Bool(false)},
    };
    for (const Initial& initial : initials) {
        frame.Line(initial.line);
        SetSelf(self, initial.variable, initial.value);
    }
    frame.Line(66);
    // menuPercent is given as a two-element array, with both elements 0.
    NewArray(self, other, made, RValue_Real(0), RValue_Real(0));
    SetSelf(self, var::menuPercent, made);
    const Initial rest[] = {
        {68, var::startPercent, RValue_Real(0)},
        {69, var::titleAlpha, RValue_Real(1)},
        {71, var::menuFadeOut, RValue_Bool(false)},
        {73, var::backAlpha, RValue_Real(0)},
    };
    for (const Initial& initial : rest) {
        frame.Line(initial.line);
        SetSelf(self, initial.variable, initial.value);
    }
    frame.Line(75);
    Call(fn::audio_is_playing, self, other, made, RValue_Real(0));
    // Sound 0 is started only when it is not already playing, so a second controller creation does
    // not start another copy.
    if (!Truth(made)) Call(fn::audio_play_sound, self, other, made, RValue_Real(0), RValue_Real(1), g_StaticTrue);
}

RValue& Anon_normalScores(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // The NORMAL reply fills hiScore[0], and its steps are reported from 25 on.
    return ScoresArrived(kAnon_normalScores, 0, 25, self, other, result, argc, args);
}

RValue& Anon_hardScores(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // The HARD reply fills hiScore[1], and its steps are reported from 30 on.
    return ScoresArrived(kAnon_hardScores, 1, 30, self, other, result, argc, args);
}

RValue& Struct12_normalOptions(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // Both option constructors share ChallengeOptionsConstructor and differ only in the code index
    // they pass.
    return ChallengeOptionsConstructor(kStruct12_normalOptions, self, result, argc, args);
}

RValue& Struct13_hardOptions(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    return ChallengeOptionsConstructor(kStruct13_hardOptions, self, result, argc, args);
}

void Controller_KeyPress_115(CInstance* self, CInstance* other)
{
    FrameScope frame(kController_KeyPress_115, self);
    frame.Line(1);
    // On the portal, F4 does nothing.
    if (OnPortal(self)) return;
    Value state(RValue_Undefined());
    Call(fn::window_get_fullscreen, self, other, state);
    // The next state is the opposite of the current one: a true fullscreen state gives 0, and
    // anything else gives 1.
    const RValue next = RValue_Real(Truth(state) ? 0 : 1);
    Call(fn::window_set_fullscreen, self, other, state, next);
}

void Controller_KeyPress_27(CInstance* self, CInstance*)
{
    FrameScope frame(kController_KeyPress_27, self);
    frame.Line(1);
    // Escape ends the game only off the portal.
    if (OnPortal(self)) return;
    DirectCall_GameEnd(0, nullptr);
}

}  // namespace kiln::game
