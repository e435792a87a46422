// The listed registrations (graphics, game, file, resource and misc) follow
// their lists (ModuleLists.cpp): the handlers come from the modules that own
// them, gathered by name, and a row whose owner has not been built yet is
// bound to the shared Builtin_NotAvailable, so every later index stays where
// it belongs. The order of all registrations, and the modules offering
// handlers, are listed with the rest of start-up in runner/StartUp.cpp.
#include "runner/BuiltinModules.h"

#include "core/GameRules.h"
#include "data/BufferTable.h"
#include "runner/CommandLine.h"
#include "runner/ErrorReport.h"
#include "runner/Header.h"
#include "runner/ModuleLists.h"
#include "script/DebugBuiltins.h"

namespace {

const BuiltinRow kDebugBuiltins[] = {
    {"show_debug_message", show_debug_message, 1},
    {"show_debug_overlay", show_debug_overlay, 1},
    {"debug_event", debug_event, 1},
    {"debug_get_callstack", debug_get_callstack, 0},
};

}  // namespace

void OfferDebugFunctions() { Builtin_AddRows(kDebugBuiltins); }

bool Builtin_ExternalsOff() { return g_RunSettings.noExternals || (g_GameInfo.infoFlags & kInfoNoExternals) != 0; }

void InitGraphicFunctions() { Registration_AddRows(kGraphicList, Builtin_ModuleHandlers()); }

void InitGameFunctions() { Registration_AddRows(kGameList, Builtin_ModuleHandlers()); }

void InitFileFunctions() { Registration_AddRows(kFileList, Builtin_ModuleHandlers()); }

void InitResourceFunctions() { Registration_AddRows(kResourceList, Builtin_ModuleHandlers()); }

void InitBufferListFunctions()
{
    Buffer_CreateLocks();
    Registration_AddRows(kBufferList, Builtin_ModuleHandlers());
}

void InitActionFunctions() {}

void InitMiscFunctions()
{
    const BuiltinCatalogue& handlers = Builtin_ModuleHandlers();
    Registration_AddRows(kMiscEventList, handlers);
    if (!Builtin_ExternalsOff()) Registration_AddRows(kMiscExternalList, handlers);
    Registration_AddRows(kMiscDebugList, handlers);
    if (g_NewerRules) Registration_AddRows(kMiscGifList, handlers);
    Registration_AddRows(kMiscVariableList, handlers);
    if (g_NewerRules) Registration_AddRows(kMiscGCList, handlers);
    Registration_AddRows(kMiscTailList, handlers);
}

