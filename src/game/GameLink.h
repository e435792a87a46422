// The link record of the arcade game's compiled code: its 93 functions by
// code index, the variable and function names it uses by id, and its
// call-stack head. The runner fills in every id by name while it loads the
// game data; compiled code reads them through var:: and fn::.
#pragma once
#include "game/GameCodeTable.h"
#include "script/NativeCode.h"

#include <array>

namespace kiln::game {

namespace var {
#define KILN_GAME_VARIABLE(ident, name) extern VariableRef ident;
#include "game/GameVariables.inc"
#undef KILN_GAME_VARIABLE
}  // namespace var

namespace fn {
#define KILN_GAME_FUNCTION(ident, name) extern FunctionRef ident;
#include "game/GameFunctions.inc"
#undef KILN_GAME_FUNCTION
}  // namespace fn

// The game's own variable names: the leading part of the variable table.
inline constexpr int32_t kGameOwnVariableCount = 108;

// Entry n's own reference (stored as 100000 + n, then its function id).
// Read on every call of a script-shaped function, so inline.
extern std::array<FunctionRef, kGameCodeCount> g_SelfRefs;
inline FunctionRef& SelfRef(int32_t codeIndex) { return g_SelfRefs[static_cast<size_t>(codeIndex)]; }
// The code entries (kGameCodeCount of them).
NativeCodeEntry* GameEntries();
// The head of the compiled code's call stack.
extern ScriptFrame* g_GameFrameHead;

// Fills the runner's record (the runner's NativeCodeLinkProvider).
void NativeCode_GetLink(NativeCodeLink* link);

}  // namespace kiln::game
