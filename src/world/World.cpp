#include "world/World.h"

World g_World;
