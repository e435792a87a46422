/*
 * Defines the two rule switches and the pending room code, puts all three back to their start
 * values, and writes them as named state fields.
 */
#include "core/GameRules.h"
#include "core/ModuleStates.h"

bool g_NewerRules = false;
bool g_NewerStringRules = false;
int32_t PendingRoom = ROOM_PENDING_NONE;

void GameRules_Reset()
{
    g_NewerRules = false;
    g_NewerStringRules = false;
    PendingRoom = ROOM_PENDING_NONE;
}

void GameRules_WriteState(StateFields& out)
{
    out.Add("g_NewerRules", g_NewerRules);
    out.Add("g_NewerStringRules", g_NewerStringRules);
    out.Add("PendingRoom", PendingRoom);
}
