// The arcade game's code indices: one table that the data file's recipe
// (tools/pack/game) and the compiled code's link table both read, so code
// index n names the same function in the link table, the "CODE" record n,
// the events, the room and "GLOB", and the "SCPT" slot n.
//
// Plain data only: the packer includes it without linking the runtime.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kiln::game {

// The kind decides whether a function gets a script slot (GameCode_HasScriptSlot) and whether its
// script record is marked as a constructor. In ScriptScope it also decides whether a static struct
// is fetched on entry, which happens for every kind but GlobalScript. The names in kGameCode
// follow the kind: Script, Constructor and Anonymous entries start "ksn_Script_", global scripts
// "ksn_GlobalScript_", room code "ksn_Room_" and events "ksn_Object_".
enum class GameCodeKind : uint8_t {
    // Four entries have this kind, indices 0, 8, 34 and 37, which are exactly the indices
    // kGameGlobalScripts lists; ScriptScope leaves their static struct null.
    GlobalScript,  // a unit's top-level code, run once at start-up
    // Twenty-four entries are plain scripts, each owning the script slot at its own code index.
    Script,        // a function declared in a script unit
    // Fifteen entries, numbered ___struct___0 to ___struct___14 in their names. ConstructorBegin
    // names each new struct after its entry and gives it the entry's static struct as prototype;
    // GameCode_IsConstructor picks out only this kind.
    Constructor,   // the constructor of a struct literal
    // Six entries. MakeMethod turns one of these into a method value bound to self or to nothing,
    // and it has a script slot like a plain script.
    Anonymous,     // an anonymous function
    // A single entry, index 39; like events, it has no script slot, yet ScriptScope would still
    // fetch a static struct for it.
    RoomCreation,  // a room's creation code
    // Forty-three entries, the largest group. They are spread from index 40 onward, with the
    // constructors and anonymous functions they contain listed right after them.
    Event,         // an object event
};

// One row of the table, found by code index. FrameScope uses name as its frame's name and
// ConstructorBegin uses it as a class name, while ScriptScope and the GameCode_ predicates read
// kind.
struct GameCodeEntry {
    // Always a string literal with static storage, so frames and classes can keep the pointer
    // itself without copying the text.
    const char* name;
    // Stored as one byte, matching the enum's underlying type, so the table stays plain constant
    // data the packer can read.
    GameCodeKind kind;
};

// Position = code index.
inline constexpr GameCodeEntry kGameCode[] = {
    {"ksn_GlobalScript_Scripts", GameCodeKind::GlobalScript},  // 0
    {"ksn_Script_Approach", GameCodeKind::Script},             // 1
    {"ksn_Script_ApproachFade", GameCodeKind::Script},         // 2
    {"ksn_Script_ApproachCircleEase", GameCodeKind::Script},   // 3
    {"ksn_Script_Wave", GameCodeKind::Script},                 // 4
    {"ksn_Script_scale_canvas", GameCodeKind::Script},         // 5
    {"ksn_Script_draw_line_shadow", GameCodeKind::Script},     // 6
    {"ksn_Script_setColorOpposite", GameCodeKind::Script},     // 7
    {"ksn_GlobalScript_qbx_api", GameCodeKind::GlobalScript},  // 8
    {"ksn_Script_qbx_api", GameCodeKind::Script},              // 9
    {"ksn_Script_anon_qbx_get_query_param_ksn_GlobalScript_qbx_api_8940_qbx_get_query_param_ksn_GlobalScript_qbx_api",
     GameCodeKind::Anonymous},                                                                             // 10
    {"ksn_Script____struct___0_qbx_get_query_param_ksn_GlobalScript_qbx_api", GameCodeKind::Constructor},  // 11
    {"ksn_Script_qbx_get_query_param", GameCodeKind::Script},                                              // 12
    {"ksn_Script_qbx_profile_get_info", GameCodeKind::Script},                                             // 13
    {"ksn_Script____struct___1_qbx_challenge_get_challenges_ksn_GlobalScript_qbx_api",
     GameCodeKind::Constructor},                                                                                  // 14
    {"ksn_Script_qbx_challenge_get_challenges", GameCodeKind::Script},                                            // 15
    {"ksn_Script____struct___2_qbx_challenge_submit_score_ksn_GlobalScript_qbx_api", GameCodeKind::Constructor},  // 16
    {"ksn_Script____struct___3_qbx_challenge_submit_score_ksn_GlobalScript_qbx_api", GameCodeKind::Constructor},  // 17
    {"ksn_Script_qbx_challenge_submit_score", GameCodeKind::Script},                                              // 18
    {"ksn_Script____struct___4_qbx_challenge_get_global_scores_ksn_GlobalScript_qbx_api",
     GameCodeKind::Constructor},                                           // 19
    {"ksn_Script_qbx_challenge_get_global_scores", GameCodeKind::Script},  // 20
    {"ksn_Script____struct___5_qbx_challenge_get_user_scores_ksn_GlobalScript_qbx_api",
     GameCodeKind::Constructor},                                                                                 // 21
    {"ksn_Script_qbx_challenge_get_user_scores", GameCodeKind::Script},                                          // 22
    {"ksn_Script_qbx_get_profile", GameCodeKind::Script},                                                        // 23
    {"ksn_Script_qbx_submit_challenge_score", GameCodeKind::Script},                                             // 24
    {"ksn_Script___qbx_struct_to_params", GameCodeKind::Script},                                                 // 25
    {"ksn_Script____struct___6", GameCodeKind::Constructor},                                                     // 26
    {"ksn_Script____struct___7___qbx_struct_from_default_ksn_GlobalScript_qbx_api", GameCodeKind::Constructor},  // 27
    {"ksn_Script___qbx_struct_from_default", GameCodeKind::Script},                                              // 28
    {"ksn_Script___qbx_http_request", GameCodeKind::Script},                                                     // 29
    {"ksn_Script____struct___8___qbx_callback_asyncListener_ksn_GlobalScript_qbx_api",
     GameCodeKind::Constructor},                                        // 30
    {"ksn_Script___qbx_callback_asyncListener", GameCodeKind::Script},  // 31
    {"ksn_Script_anon___qbx_event_asyncListener_ksn_GlobalScript_qbx_api_138051___qbx_event_asyncListener_ksn_"
     "GlobalScript_qbx_api",
     GameCodeKind::Anonymous},                                                                    // 32
    {"ksn_Script___qbx_event_asyncListener", GameCodeKind::Script},                               // 33
    {"ksn_GlobalScript_http_utils", GameCodeKind::GlobalScript},                                  // 34
    {"ksn_Script_http_utils", GameCodeKind::Script},                                              // 35
    {"ksn_Script_HttpManagerInstance", GameCodeKind::Script},                                     // 36
    {"ksn_GlobalScript_qbx_api_config", GameCodeKind::GlobalScript},                              // 37
    {"ksn_Script_qbx_api_config", GameCodeKind::Script},                                          // 38
    {"ksn_Room_rGame_Create", GameCodeKind::RoomCreation},                                        // 39
    {"ksn_Object_oWall_Create_0", GameCodeKind::Event},                                           // 40
    {"ksn_Script____struct___9_ksn_Object_oWall_Create_0", GameCodeKind::Constructor},            // 41
    {"ksn_Object_oWall_Step_0", GameCodeKind::Event},                                             // 42
    {"ksn_Object_oWall_Draw_0", GameCodeKind::Event},                                             // 43
    {"ksn_Object_oWall_PreCreate_0", GameCodeKind::Event},                                        // 44
    {"ksn_Object_oShapeGet_Create_0", GameCodeKind::Event},                                       // 45
    {"ksn_Object_oShapeGet_Alarm_0", GameCodeKind::Event},                                        // 46
    {"ksn_Object_oShapeGet_Draw_0", GameCodeKind::Event},                                         // 47
    {"ksn_Object_oShapeGet_PreCreate_0", GameCodeKind::Event},                                    // 48
    {"ksn_Object_oScore_Create_0", GameCodeKind::Event},                                          // 49
    {"ksn_Object_oScore_Step_0", GameCodeKind::Event},                                            // 50
    {"ksn_Object_oScore_Draw_0", GameCodeKind::Event},                                            // 51
    {"ksn_Object_oScore_PreCreate_0", GameCodeKind::Event},                                       // 52
    {"ksn_Object_oGUI_Create_0", GameCodeKind::Event},                                            // 53
    {"ksn_Object_oGUI_Alarm_0", GameCodeKind::Event},                                             // 54
    {"ksn_Object_oGUI_Alarm_1", GameCodeKind::Event},                                             // 55
    {"ksn_Object_oGUI_Draw_0", GameCodeKind::Event},                                              // 56
    {"ksn_Object_oGUI_PreCreate_0", GameCodeKind::Event},                                         // 57
    {"ksn_Object_objHttpManager_Create_0", GameCodeKind::Event},                                  // 58
    {"ksn_Script____struct___10_ksn_Object_objHttpManager_Create_0", GameCodeKind::Constructor},  // 59
    {"ksn_Script____struct___11_anon_ksn_Object_objHttpManager_Create_0_3822_ksn_Object_objHttpManager_Create_0",
     GameCodeKind::Constructor},  // 60
    {"ksn_Script_anon_ksn_Object_objHttpManager_Create_0_3822_ksn_Object_objHttpManager_Create_0",
     GameCodeKind::Anonymous},  // 61
    {"ksn_Script_anon_ksn_Object_objHttpManager_Create_0_7373_ksn_Object_objHttpManager_Create_0",
     GameCodeKind::Anonymous},                                       // 62
    {"ksn_Object_objHttpManager_Other_62", GameCodeKind::Event},     // 63
    {"ksn_Object_objHttpManager_PreCreate_0", GameCodeKind::Event},  // 64
    {"ksn_Object_oGlobalController_Create_0", GameCodeKind::Event},  // 65
    {"ksn_Script_anon_ksn_Object_oGlobalController_Create_0_4594_ksn_Object_oGlobalController_Create_0",
     GameCodeKind::Anonymous},                                                                       // 66
    {"ksn_Script____struct___12_ksn_Object_oGlobalController_Create_0", GameCodeKind::Constructor},  // 67
    {"ksn_Script_anon_ksn_Object_oGlobalController_Create_0_7365_ksn_Object_oGlobalController_Create_0",
     GameCodeKind::Anonymous},                                                                       // 68
    {"ksn_Script____struct___13_ksn_Object_oGlobalController_Create_0", GameCodeKind::Constructor},  // 69
    {"ksn_Object_oGlobalController_Alarm_0", GameCodeKind::Event},                                   // 70
    {"ksn_Object_oGlobalController_Alarm_1", GameCodeKind::Event},                                   // 71
    {"ksn_Object_oGlobalController_Alarm_2", GameCodeKind::Event},                                   // 72
    {"ksn_Object_oGlobalController_Alarm_3", GameCodeKind::Event},                                   // 73
    {"ksn_Object_oGlobalController_Alarm_4", GameCodeKind::Event},                                   // 74
    {"ksn_Object_oGlobalController_Step_0", GameCodeKind::Event},                                    // 75
    {"ksn_Object_oGlobalController_Draw_0", GameCodeKind::Event},                                    // 76
    {"ksn_Object_oGlobalController_KeyPress_115", GameCodeKind::Event},                              // 77
    {"ksn_Object_oGlobalController_KeyPress_27", GameCodeKind::Event},                               // 78
    {"ksn_Object_oGlobalController_PreCreate_0", GameCodeKind::Event},                               // 79
    {"ksn_Object_oShapeAfter_Create_0", GameCodeKind::Event},                                        // 80
    {"ksn_Object_oShapeAfter_Draw_0", GameCodeKind::Event},                                          // 81
    {"ksn_Object_oShapeAfter_PreCreate_0", GameCodeKind::Event},                                     // 82
    {"ksn_Object_oAfter_Step_0", GameCodeKind::Event},                                               // 83
    {"ksn_Object_oAfter_PreCreate_0", GameCodeKind::Event},                                          // 84
    {"ksn_Object_oPlayer_Create_0", GameCodeKind::Event},                                            // 85
    {"ksn_Object_oPlayer_Alarm_0", GameCodeKind::Event},                                             // 86
    {"ksn_Object_oPlayer_Alarm_1", GameCodeKind::Event},                                             // 87
    {"ksn_Object_oPlayer_Alarm_2", GameCodeKind::Event},                                             // 88
    {"ksn_Object_oPlayer_Step_0", GameCodeKind::Event},                                              // 89
    {"ksn_Script____struct___14_ksn_Object_oPlayer_Step_0", GameCodeKind::Constructor},              // 90
    {"ksn_Object_oPlayer_Draw_0", GameCodeKind::Event},                                              // 91
    {"ksn_Object_oPlayer_PreCreate_0", GameCodeKind::Event},                                         // 92
};
// Taken from the table itself, so it always equals the number of rows in the initializer.
inline constexpr int32_t kGameCodeCount = static_cast<int32_t>(std::size(kGameCode));
// Pins the table at 93 entries. Adding or removing a row fails to compile until this number
// changes, which keeps code index n pointing at the same function in every place the header
// comment lists.
static_assert(kGameCodeCount == 93);

// Every function whose name begins "ksn_Script_" has a script record in the
// slot of its code index, so that id 100000 + n finds one function whether
// it is looked up as script n or as code n.
constexpr bool GameCode_HasScriptSlot(GameCodeKind kind)
{
    // These are exactly the three kinds whose names begin "ksn_Script_". For example, index 12 (a
    // Script) owns script slot 12, while index 40 (an Event) owns none. Across the table this
    // gives 45 slots: 24 scripts, 15 constructors and 6 anonymous functions.
    return kind == GameCodeKind::Script || kind == GameCodeKind::Constructor || kind == GameCodeKind::Anonymous;
}
// Constructors carry bit 31 on their script record's code index.
constexpr bool GameCode_IsConstructor(GameCodeKind kind) { return kind == GameCodeKind::Constructor; }

// The global scripts, in the order they run.
inline constexpr int32_t kGameGlobalScripts[] = {0, 8, 34, 37};

// The object types by object index, as the compiled code creates and names them.
inline constexpr const char* kGameObjects[] = {
    "oWall", "oShapeGet", "oScore", "oGUI", "objHttpManager", "oGlobalController", "oShapeAfter", "oAfter", "oPlayer",
};
inline constexpr int32_t kGameObjectCount = static_cast<int32_t>(std::size(kGameObjects));

}  // namespace kiln::game
