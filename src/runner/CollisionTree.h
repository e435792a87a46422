// The collision tree's interface to instances: every change that moves an
// instance's bounding box tells the tree, and instances enter and leave it
// with the room.
//
// Only this much of the tree exists so far: nothing is indexed yet, so a
// dirty mark has nothing to update. The tree's existence and the instances
// in it are kept (flag 0x8000), and what it is asked to do is counted, so
// that its callers can be checked until the tree itself is built.
#pragma once
#include <cstdint>

class CInstance;

// Set by the first collision query on all instances; cleared with every new room record.
extern bool g_AllInstancesInTree;

void CollisionTree_MarkDirty(CInstance* instance);
// Makes the tree when there is none and inserts the instance.
void CollisionTree_AddInstance(CInstance* instance);
void CollisionTree_RemoveInstance(CInstance* instance);
// Drops the whole tree: its instances are in it no longer.
void CollisionTree_Destroy();
// Empties the tree and fills it again from the current room's instances;
// resetQueried also forgets which object types collision queries named.
void CollisionTree_Rebuild(bool resetQueried);

// What the tree was asked to do since the last reset.
struct CollisionTreeCounts {
    int64_t inserted = 0;
    int64_t removed = 0;  // instances that were in the tree
    int64_t destroyed = 0;
    int64_t rebuilt = 0;
};
const CollisionTreeCounts& CollisionTree_Counts();
void CollisionTree_ResetCounts();
