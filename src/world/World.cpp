#include "world/World.h"

#include "core/CHashMap.h"
#include "core/ModuleStates.h"
#include "world/Instance.h"

World g_World;

void World_Init()
{
    g_World.globals = RunGlobals();
    g_World.roomIndex = -1;
    g_World.objectChanges.Clear();
    g_World.depthChanges.Clear();
    g_World.activationChanges.Clear();
}

void World_Free()
{
    g_World.room = nullptr;
    g_World.roomIndex = -1;
    g_World.runningRooms.clear();
    g_World.carried.clear();
    g_World.carriedLayers.clear();
    // An instance still listed here at shutdown was never deleted: the map
    // keeps it (and its memory) rather than leaving it unowned.
    if (g_World.ids != nullptr && g_World.ids->Count() == 0) {
        delete g_World.ids;
        g_World.ids = nullptr;
    }
}

KILN_STATE_TYPE(World, rules, globals, room, roomIndex, runningRooms, carried, carriedLayers, ids, lastInstanceId, instanceVariableSlots, eventPassCounter, pendingDestroyCount, activationChanges, objectChanges, depthChanges, activeCacheDirty, deactivatedCacheDirty, collisionTree, allInstancesInTree, collisionSearchDepth, event)

void World_WriteState(StateFields& out)
{
    out.Add("g_World", g_World);
}
