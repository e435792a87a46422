// The collision tree's interface to instances: every change that moves an
// instance's bounding box tells the tree, and instances enter and leave it
// with the room.
//
// Only this much of the tree exists so far: nothing is indexed yet, so a
// dirty mark has nothing to update and leaving the tree only clears the
// instance's in-tree flag.
#pragma once

class CInstance;

// Set by the first collision query on all instances; cleared with every new room record.
extern bool g_AllInstancesInTree;

void CollisionTree_MarkDirty(CInstance* instance);
void CollisionTree_AddInstance(CInstance* instance);
void CollisionTree_RemoveInstance(CInstance* instance);
