#include "core/GameRules.h"

bool g_NewerRules = false;
bool g_NewerStringRules = false;
