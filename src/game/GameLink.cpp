/*
 * Defines every variable and function reference the game's compiled code names, two
 * null-terminated tables of pointers to them, one self reference per code entry, and the entry
 * table that pairs each entry's name with its function and self reference. These objects are built
 * by static initialisation in the order they are defined here. NativeCode_GetLink then puts every
 * id back to its starting value and hands all the tables, along with the address of the frame
 * head, to the runner's link record.
 */
#include "game/GameLink.h"

#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "world/ObjectBuiltins.h"

#include <array>
#include <utility>

namespace kiln::game {

// ---------------------------------------------------------------- references

namespace var {
// Each variable reference starts with id -1, the same value NativeCode_GetLink restores before
// every load.
#define KILN_GAME_VARIABLE(ident, name) VariableRef ident{name, -1};
#include "game/GameVariables.inc"
#undef KILN_GAME_VARIABLE
}  // namespace var

namespace fn {
// Each function reference starts with id 0, matching the reset in NativeCode_GetLink.
#define KILN_GAME_FUNCTION(ident, name) FunctionRef ident{name, 0};
#include "game/GameFunctions.inc"
#undef KILN_GAME_FUNCTION
}  // namespace fn

namespace {

// The trailing nullptr is the only end marker, so the reset loops in NativeCode_GetLink stop there
// rather than at a stored count.
VariableRef* s_variableRefs[] = {
#define KILN_GAME_VARIABLE(ident, name) &var::ident,
#include "game/GameVariables.inc"
#undef KILN_GAME_VARIABLE
    nullptr,
};

// Built from the same list as the fn:: definitions above, so every function reference appears here
// once, followed by a null end marker.
FunctionRef* s_functionRefs[] = {
#define KILN_GAME_FUNCTION(ident, name) &fn::ident,
#include "game/GameFunctions.inc"
#undef KILN_GAME_FUNCTION
    nullptr,
};

// Function references no compiled function calls through.
const bool s_markedUnread = [] {
    // The lambda runs once during static initialisation. NativeCode_GetLink resets only ids, never
    // this flag, so these four references stay marked across every load.
    for (FunctionRef* ref : {&fn::keyValueSplit, &fn::structToMap, &fn::l_callback, &fn::l_asyncListener})
        ref->neverCalled = true;
    return true;
}();

// Expands the index pack into one FunctionRef per code entry, taking the name from kGameCode at
// the same index.
template <size_t... N>
std::array<FunctionRef, sizeof...(N)> MakeSelfRefs(std::index_sequence<N...>)
{
    // The starting id is 100000 plus the code index. For example, entry 39 (the room's creation
    // code) starts as 100039.
    return {FunctionRef{kGameCode[N].name, static_cast<int32_t>(100000 + N)}...};
}

}  // namespace

// This sits outside the anonymous namespace because the header declares it extern and SelfRef
// reads it inline from other files.
std::array<FunctionRef, kGameCodeCount> g_SelfRefs = MakeSelfRefs(std::make_index_sequence<kGameCodeCount>{});

namespace {

// ---------------------------------------------------------------- shared events

// Every PreCreate event performs its parent's PreCreate event and nothing more.
template <int32_t N>
void PreCreate(CInstance* self, CInstance* other)
{
    // N is the entry's own code index. Each instantiation, PreCreate<44> up to PreCreate<92>,
    // therefore reports its own entry.
    FrameScope frame(N, self);
    frame.Line(1);
    DirectCall_EventInherited(self, other);
}

// The room's creation code has no statements.
void Room_rGame_Create(CInstance* self, CInstance*) { FrameScope frame(kRoom_rGame_Create, self); }

using Raw = void (*)();
// Converts any function pointer to one common type, so that script-shaped and event-shaped
// functions fit in a single array. By the language rules, a call must go through the function's
// real type, never through Raw.
template <class F>
Raw R(F f)
{
    // The cast only changes the pointer's type, not the function it points to.
    return reinterpret_cast<Raw>(f);
}

// Entry n's function, by code index.
const std::array<Raw, kGameCodeCount> s_functions = {
    R(GlobalScript_Scripts),                    // 0
    R(Script_Approach),                         // 1
    R(Script_ApproachFade),                     // 2
    R(Script_ApproachCircleEase),               // 3
    R(Script_Wave),                             // 4
    R(Script_scale_canvas),                     // 5
    R(Script_draw_line_shadow),                 // 6
    R(Script_setColorOpposite),                 // 7
    R(GlobalScript_qbx_api),                    // 8
    R(Script_qbx_api),                          // 9
    R(Anon_keyValueSplit),                      // 10
    R(Struct0_cachedParams),                    // 11
    R(Script_qbx_get_query_param),              // 12
    R(Script_qbx_profile_get_info),             // 13
    R(Struct1_challengesDefaults),              // 14
    R(Script_qbx_challenge_get_challenges),     // 15
    R(Struct2_submitDefaults),                  // 16
    R(Struct3_scoreBody),                       // 17
    R(Script_qbx_challenge_submit_score),       // 18
    R(Struct4_globalScoresDefaults),            // 19
    R(Script_qbx_challenge_get_global_scores),  // 20
    R(Struct5_userScoresDefaults),              // 21
    R(Script_qbx_challenge_get_user_scores),    // 22
    R(Script_qbx_get_profile),                  // 23
    R(Script_qbx_submit_challenge_score),       // 24
    R(Script___qbx_struct_to_params),           // 25
    R(Struct6_noOptions),                       // 26
    R(Struct7_fromDefault),                     // 27
    R(Script___qbx_struct_from_default),        // 28
    R(Script___qbx_http_request),               // 29
    R(Struct8_emptyReply),                      // 30
    R(Script___qbx_callback_asyncListener),     // 31
    R(Anon_structToMap),                        // 32
    R(Script___qbx_event_asyncListener),        // 33
    R(GlobalScript_http_utils),                 // 34
    R(Script_http_utils),                       // 35
    R(Script_HttpManagerInstance),              // 36
    R(GlobalScript_qbx_api_config),             // 37
    R(Script_qbx_api_config),                   // 38
    R(Room_rGame_Create),                       // 39
    R(Wall_Create),                             // 40
    R(Struct9_hole),                            // 41
    R(Wall_Step),                               // 42
    R(Wall_Draw),                               // 43
    R(PreCreate<44>),                           // 44
    R(ShapeGet_Create),                         // 45
    R(ShapeGet_Alarm_0),                        // 46
    R(ShapeGet_Draw),                           // 47
    R(PreCreate<48>),                           // 48
    R(Score_Create),                            // 49
    R(Score_Step),                              // 50
    R(Score_Draw),                              // 51
    R(PreCreate<52>),                           // 52
    R(Gui_Create),                              // 53
    R(Gui_Alarm_0),                             // 54
    R(Gui_Alarm_1),                             // 55
    R(Gui_Draw),                                // 56
    R(PreCreate<57>),                           // 57
    R(HttpManager_Create),                      // 58
    R(Struct10_requestHandlers),                // 59
    R(Struct11_handler),                        // 60
    R(Anon_register),                           // 61
    R(Anon_unregister),                         // 62
    R(HttpManager_Other_62),                    // 63
    R(PreCreate<64>),                           // 64
    R(Controller_Create),                       // 65
    R(Anon_normalScores),                       // 66
    R(Struct12_normalOptions),                  // 67
    R(Anon_hardScores),                         // 68
    R(Struct13_hardOptions),                    // 69
    R(Controller_Alarm_0),                      // 70
    R(Controller_Alarm_1),                      // 71
    R(Controller_Alarm_2),                      // 72
    R(Controller_Alarm_3),                      // 73
    R(Controller_Alarm_4),                      // 74
    R(Controller_Step),                         // 75
    R(Controller_Draw),                         // 76
    R(Controller_KeyPress_115),                 // 77
    R(Controller_KeyPress_27),                  // 78
    R(PreCreate<79>),                           // 79
    R(ShapeAfter_Create),                       // 80
    R(ShapeAfter_Draw),                         // 81
    R(PreCreate<82>),                           // 82
    R(After_Step),                              // 83
    R(PreCreate<84>),                           // 84
    R(Player_Create),                           // 85
    R(Player_Alarm_0),                          // 86
    R(Player_Alarm_1),                          // 87
    R(Player_Alarm_2),                          // 88
    R(Player_Step),                             // 89
    R(Struct14_submitOptions),                  // 90
    R(Player_Draw),                             // 91
    R(PreCreate<92>),                           // 92
};

// Builds each entry from three tables at the same index. kGameCode, s_functions and g_SelfRefs
// must therefore list entries in one order; an entry out of step would pair a name with another
// entry's function.
template <size_t... N>
std::array<NativeCodeEntry, sizeof...(N)> MakeEntries(std::index_sequence<N...>)
{
    // This stores the address of g_SelfRefs[N], not a copy, so id changes made later through
    // SelfRef are visible through the entry.
    return {NativeCodeEntry{kGameCode[N].name, s_functions[N], &g_SelfRefs[N]}...};
}

// It is defined after g_SelfRefs and s_functions in this file, and dynamic initialisation within
// one translation unit follows definition order, so both tables are filled before this runs.
std::array<NativeCodeEntry, kGameCodeCount> s_entries = MakeEntries(std::make_index_sequence<kGameCodeCount>{});

}  // namespace

// Starts as null. The link passes the address of this variable, not its value, so the runner reads
// whatever head the compiled code holds at that moment.
ScriptFrame* g_GameFrameHead = nullptr;

// Returns the first of kGameCodeCount contiguous entries.
NativeCodeEntry* GameEntries() { return s_entries.data(); }

// Every reset below runs before the runner resolves names, so ids left over from an earlier load
// can never survive into this one.
void NativeCode_GetLink(NativeCodeLink* link)
{
    (void)s_markedUnread;
    // Each load works every id out afresh from the names.
    for (VariableRef** ref = s_variableRefs; *ref; ++ref)
        (*ref)->id = -1;
    // Function ids return to 0, the same as their initialisers.
    for (FunctionRef** ref = s_functionRefs; *ref; ++ref)
        (*ref)->id = 0;
    // Self references return to 100000 plus their index, exactly as MakeSelfRefs built them.
    for (size_t n = 0; n < g_SelfRefs.size(); ++n)
        g_SelfRefs[n].id = static_cast<int32_t>(100000 + n);
    // A null pointer with size 0 gives the runner no embedded data.
    link->embeddedData = nullptr;
    link->embeddedDataSize = 0;
    link->ownVariableCount = kGameOwnVariableCount;
    // The table size equals the own count, so the variable table holds only the game's 108 names.
    link->variableTableSize = kGameOwnVariableCount;
    link->codeEntryCount = kGameCodeCount;
    link->variableRefs = s_variableRefs;
    link->functionRefs = s_functionRefs;
    link->codeEntries = s_entries.data();
    // The runner receives a pointer to g_GameFrameHead itself, as described at its definition.
    link->frameHead = &g_GameFrameHead;
}

}  // namespace kiln::game
