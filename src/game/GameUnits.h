// The compiled functions of the game's units, by the code index of their
// link entry, and each unit's start-up initialiser of its string constants.
#pragma once
#include "core/RValue.h"

#include <cstdint>

// This forward declaration lets the signatures below take CInstance pointers without including the
// class's header.
class CInstance;

namespace kiln::game {

// Code indices the units name.
enum GameCodeIndex : int32_t {
    // Each value is the position of its entry in the link's function table. For example,
    // kRoom_rGame_Create = 39 matches the entry Room_rGame_Create in that table.
    kGlobalScript_Scripts = 0,
    kScript_Approach = 1,
    kScript_ApproachFade = 2,
    kScript_ApproachCircleEase = 3,
    kScript_Wave = 4,
    kScript_scale_canvas = 5,
    kScript_draw_line_shadow = 6,
    kScript_setColorOpposite = 7,
    kGlobalScript_qbx_api = 8,
    kScript_qbx_api = 9,
    kAnon_keyValueSplit = 10,
    kStruct0_cachedParams = 11,
    kScript_qbx_get_query_param = 12,
    kScript_qbx_profile_get_info = 13,
    kStruct1_challengesDefaults = 14,
    kScript_qbx_challenge_get_challenges = 15,
    kStruct2_submitDefaults = 16,
    kStruct3_scoreBody = 17,
    kScript_qbx_challenge_submit_score = 18,
    kStruct4_globalScoresDefaults = 19,
    kScript_qbx_challenge_get_global_scores = 20,
    kStruct5_userScoresDefaults = 21,
    kScript_qbx_challenge_get_user_scores = 22,
    kScript_qbx_get_profile = 23,
    kScript_qbx_submit_challenge_score = 24,
    kScript___qbx_struct_to_params = 25,
    kStruct6_noOptions = 26,
    kStruct7_fromDefault = 27,
    kScript___qbx_struct_from_default = 28,
    kScript___qbx_http_request = 29,
    kStruct8_emptyReply = 30,
    kScript___qbx_callback_asyncListener = 31,
    kAnon_structToMap = 32,
    kScript___qbx_event_asyncListener = 33,
    kGlobalScript_http_utils = 34,
    kScript_http_utils = 35,
    kScript_HttpManagerInstance = 36,
    kGlobalScript_qbx_api_config = 37,
    kScript_qbx_api_config = 38,
    kRoom_rGame_Create = 39,
    kWall_Create = 40,
    kStruct9_hole = 41,
    kWall_Step = 42,
    kWall_Draw = 43,
    // The numbering skips 44. The skipped indices (44, 48, 52, 57, 64, 79, 82, 84 and 92) belong
    // to the PreCreate entries, which have no name here, so values cannot be worked out by
    // counting lines.
    kShapeGet_Create = 45,
    kShapeGet_Alarm_0 = 46,
    kShapeGet_Draw = 47,
    kScore_Create = 49,
    kScore_Step = 50,
    kScore_Draw = 51,
    kGui_Create = 53,
    kGui_Alarm_0 = 54,
    kGui_Alarm_1 = 55,
    kGui_Draw = 56,
    kHttpManager_Create = 58,
    kStruct10_requestHandlers = 59,
    kStruct11_handler = 60,
    kAnon_register = 61,
    kAnon_unregister = 62,
    // Its code index is 63; the number in its name is not the index.
    kHttpManager_Other_62 = 63,
    kController_Create = 65,
    kAnon_normalScores = 66,
    kStruct12_normalOptions = 67,
    kAnon_hardScores = 68,
    kStruct13_hardOptions = 69,
    kController_Alarm_0 = 70,
    kController_Alarm_1 = 71,
    kController_Alarm_2 = 72,
    kController_Alarm_3 = 73,
    kController_Alarm_4 = 74,
    kController_Step = 75,
    kController_Draw = 76,
    kController_KeyPress_115 = 77,
    kController_KeyPress_27 = 78,
    // Index 79, between this and kController_KeyPress_27, is one of the unnamed PreCreate entries.
    kShapeAfter_Create = 80,
    kShapeAfter_Draw = 81,
    kAfter_Step = 83,
    kPlayer_Create = 85,
    kPlayer_Alarm_0 = 86,
    kPlayer_Alarm_1 = 87,
    kPlayer_Alarm_2 = 88,
    kPlayer_Step = 89,
    kStruct14_submitOptions = 90,
    // The last named index is 91. The link table's final entry, 92, is a PreCreate entry.
    kPlayer_Draw = 91,
};

// The object indices compiled code names.
enum GameObjectIndex : int32_t {
    // Compiled code passes these to calls such as TargetNumber, GetTarget and
    // DirectCall_InstanceExists to reach an object's instance. For example, kObj_oGlobalController
    // = 5.
    kObj_oWall = 0,
    kObj_oShapeGet = 1,
    kObj_oScore = 2,
    kObj_oGUI = 3,
    kObj_objHttpManager = 4,
    kObj_oGlobalController = 5,
    kObj_oShapeAfter = 6,
    kObj_oAfter = 7,
    kObj_oPlayer = 8,
};

// The script shape takes self, other, a result value, and argc arguments reached through args, and
// returns an RValue reference.
#define KILN_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
// The event shape takes only self and other and produces no result. The link table stores both
// shapes under one pointer type.
#define KILN_EVENT(name) void name(CInstance* self, CInstance* other)

// Unit Scripts.
KILN_SCRIPT(GlobalScript_Scripts);
// Script-shaped functions of the Scripts unit, at code indices 1 to 7.
KILN_SCRIPT(Script_Approach);
KILN_SCRIPT(Script_ApproachFade);
KILN_SCRIPT(Script_ApproachCircleEase);
KILN_SCRIPT(Script_Wave);
KILN_SCRIPT(Script_scale_canvas);
KILN_SCRIPT(Script_draw_line_shadow);
KILN_SCRIPT(Script_setColorOpposite);

// Unit qbx_api.
KILN_SCRIPT(GlobalScript_qbx_api);
// Besides named scripts, this unit's entries include anonymous functions and Struct constructors;
// all of them use the script shape.
KILN_SCRIPT(Script_qbx_api);
KILN_SCRIPT(Anon_keyValueSplit);
KILN_SCRIPT(Struct0_cachedParams);
KILN_SCRIPT(Script_qbx_get_query_param);
KILN_SCRIPT(Script_qbx_profile_get_info);
KILN_SCRIPT(Struct1_challengesDefaults);
KILN_SCRIPT(Script_qbx_challenge_get_challenges);
KILN_SCRIPT(Struct2_submitDefaults);
KILN_SCRIPT(Struct3_scoreBody);
KILN_SCRIPT(Script_qbx_challenge_submit_score);
KILN_SCRIPT(Struct4_globalScoresDefaults);
KILN_SCRIPT(Script_qbx_challenge_get_global_scores);
KILN_SCRIPT(Struct5_userScoresDefaults);
KILN_SCRIPT(Script_qbx_challenge_get_user_scores);
KILN_SCRIPT(Script_qbx_get_profile);
KILN_SCRIPT(Script_qbx_submit_challenge_score);
KILN_SCRIPT(Script___qbx_struct_to_params);
KILN_SCRIPT(Struct6_noOptions);
KILN_SCRIPT(Struct7_fromDefault);
KILN_SCRIPT(Script___qbx_struct_from_default);
KILN_SCRIPT(Script___qbx_http_request);
KILN_SCRIPT(Struct8_emptyReply);
KILN_SCRIPT(Script___qbx_callback_asyncListener);
KILN_SCRIPT(Anon_structToMap);
KILN_SCRIPT(Script___qbx_event_asyncListener);

// Units http_utils and qbx_api_config.
KILN_SCRIPT(GlobalScript_http_utils);
// Code indices 35, 36 and 38 fall between the two global scripts at 34 and 37.
KILN_SCRIPT(Script_http_utils);
KILN_SCRIPT(Script_HttpManagerInstance);
KILN_SCRIPT(GlobalScript_qbx_api_config);
KILN_SCRIPT(Script_qbx_api_config);

// objHttpManager.
KILN_EVENT(HttpManager_Create);
// The objHttpManager entries with the script shape (59 to 62) lie between its two events, at 58
// and 63.
KILN_SCRIPT(Struct10_requestHandlers);
KILN_SCRIPT(Struct11_handler);
KILN_SCRIPT(Anon_register);
KILN_SCRIPT(Anon_unregister);
KILN_EVENT(HttpManager_Other_62);

// oGlobalController: Create and keys.
KILN_EVENT(Controller_Create);
// Controller_Create at 65 is followed by these four script-shaped entries, 66 to 69.
KILN_SCRIPT(Anon_normalScores);
KILN_SCRIPT(Struct12_normalOptions);
KILN_SCRIPT(Anon_hardScores);
KILN_SCRIPT(Struct13_hardOptions);
// The constructor of a struct literal {challengeId: argument 0} (the portal's
// options struct), for the constructor entry of the given code index.
RValue& ChallengeOptionsConstructor(int32_t codeIndex, CInstance* self, RValue& result, int argc, RValue** args);
// The two key-press events take the last named controller indices, 77 and 78.
KILN_EVENT(Controller_KeyPress_115);
KILN_EVENT(Controller_KeyPress_27);

// oGlobalController: the play loop and the title screen.
KILN_EVENT(Controller_Step);
KILN_EVENT(Controller_Alarm_0);
KILN_EVENT(Controller_Alarm_1);
KILN_EVENT(Controller_Alarm_2);
KILN_EVENT(Controller_Alarm_3);
KILN_EVENT(Controller_Alarm_4);
KILN_EVENT(Controller_Draw);

// oWall.
KILN_EVENT(Wall_Create);
// Wall's single script-shaped entry sits at 41, between its Create (40) and Step (42).
KILN_SCRIPT(Struct9_hole);
KILN_EVENT(Wall_Step);
KILN_EVENT(Wall_Draw);
// After a wall: the feedback shapes, their trails and popups, the marker's
// after-images, the HUD and the marker.
KILN_EVENT(ShapeGet_Create);
KILN_EVENT(ShapeGet_Alarm_0);
KILN_EVENT(ShapeGet_Draw);
KILN_EVENT(Score_Create);
KILN_EVENT(Score_Step);
KILN_EVENT(Score_Draw);
KILN_EVENT(ShapeAfter_Create);
KILN_EVENT(ShapeAfter_Draw);
KILN_EVENT(After_Step);
KILN_EVENT(Gui_Create);
KILN_EVENT(Gui_Alarm_0);
KILN_EVENT(Gui_Alarm_1);
KILN_EVENT(Gui_Draw);
KILN_EVENT(Player_Create);
KILN_EVENT(Player_Alarm_0);
KILN_EVENT(Player_Alarm_1);
KILN_EVENT(Player_Alarm_2);
KILN_EVENT(Player_Step);
// The only script-shaped entry among the player's functions, at 90, between Player_Step (89) and
// Player_Draw (91).
KILN_SCRIPT(Struct14_submitOptions);
KILN_EVENT(Player_Draw);
// Game_InitStatics calls each of these, together with the six declared below, once at start-up.
void Statics_ShapeGet_Draw();
void Statics_Score_Create();
void Statics_Gui_Create();
void Statics_Gui_Draw();
void Statics_Player_Step();

// String constants of the units, made at start-up.
void Statics_qbx_api();
// Like the others, this one takes no arguments and is called from Game_InitStatics.
void Statics_HttpManager_Other_62();
void Statics_Wall_Create();
void Statics_Controller_Create();
void Statics_Controller_Step();
void Statics_Controller_Draw();

// The portal origin (scheme and host) that the portal units build their
// URLs on: a deployment setting.
const char* Portal_Origin();

}  // namespace kiln::game
