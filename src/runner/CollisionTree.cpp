#include "runner/CollisionTree.h"

#include "runner/Instance.h"

bool g_AllInstancesInTree = false;

void CollisionTree_MarkDirty(CInstance*) {}

void CollisionTree_AddInstance(CInstance*) {}

void CollisionTree_RemoveInstance(CInstance* instance)
{
    if (instance) instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
}
