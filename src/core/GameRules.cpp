#include "core/GameRules.h"

bool g_NewerRules = false;
bool g_NewerStringRules = false;
int32_t PendingRoom = ROOM_PENDING_NONE;
