/*
 * Keeps only whether a tree exists and a per-instance membership flag, and counts what callers ask
 * of the tree; no bounding box is stored or indexed. Adding an instance creates the tree and sets
 * its flag, removing clears the flag, and rebuilding flags every active instance of the current
 * room.
 */
#include "runner/CollisionTree.h"

#include "rooms/Room.h"
#include "runner/Instance.h"

bool g_AllInstancesInTree = false;

namespace {

bool s_treeExists = false;
CollisionTreeCounts s_counts;

}  // namespace

void CollisionTree_MarkDirty(CInstance*) {}

void CollisionTree_AddInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    s_treeExists = true;
    // An instance that is already flagged is neither counted nor flagged again, so adding the same
    // instance twice counts one insertion.
    if (instance->instanceFlags & INSTANCE_IN_COLLISION_TREE) return;
    instance->instanceFlags |= INSTANCE_IN_COLLISION_TREE;
    ++s_counts.inserted;
}

void CollisionTree_RemoveInstance(CInstance* instance)
{
    if (instance == nullptr || !(instance->instanceFlags & INSTANCE_IN_COLLISION_TREE)) return;
    instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    // A removal is counted only while a tree exists, so clearing a flag after
    // CollisionTree_Destroy leaves the removed count unchanged.
    if (s_treeExists) ++s_counts.removed;
}

void CollisionTree_Destroy()
{
    if (!s_treeExists) return;
    s_treeExists = false;
    ++s_counts.destroyed;
}

void CollisionTree_Rebuild(bool)
{
    s_treeExists = true;
    ++s_counts.rebuilt;
    if (Run_Room == nullptr) return;
    for (CInstance* instance = Run_Room->active.first; instance != nullptr; instance = instance->roomNext)
        instance->instanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

const CollisionTreeCounts& CollisionTree_Counts() { return s_counts; }

void CollisionTree_ResetCounts() { s_counts = CollisionTreeCounts{}; }
