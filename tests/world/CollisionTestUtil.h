// A world for the collision tests: the event tests' world (object types
// loaded from a data file, C++ handlers, a running room), box sprites made
// at run time, the game's box convention chosen per test, and a collision
// tree that starts empty and is freed afterwards.
#pragma once
#include "EventTestUtil.h"
#include "support/BoxSprites.h"

#include "world/CollisionBuiltins.h"
#include "world/CollisionMath.h"
#include "world/CollisionTree.h"
#include "world/GeometryBuiltins.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/World.h"

#include <map>
#include <vector>

namespace collisiontest {

using eventtest::On;
using testsupport::AddBoxSprite;
using testsupport::BOX_PRECISE;
using testsupport::BOX_RECTANGLE;
using testsupport::BOX_ROTATED;

// The instance, collision and geometry builtins, registered when the table
// lacks them (a whole run's shutdown empties it).
inline void RegisterQueryBuiltins()
{
    int id = -1;
    if (Function_Find("collision_point", &id) && id >= 0) return;
    InitInstanceFunctions();
    InitCollisionFunctions();
    InitGeometryFunctions();
}

// Sets the whole-pixel box option for a scope.
class BoxConvention {
public:
    explicit BoxConvention(bool integer) : m_saved(g_World.rules.integerBoxes) { g_World.rules.integerBoxes = integer; }
    ~BoxConvention() { g_World.rules.integerBoxes = m_saved; }
    BoxConvention(const BoxConvention&) = delete;
    BoxConvention& operator=(const BoxConvention&) = delete;

private:
    bool m_saved;
};

class CollisionWorld {
public:
    CollisionWorld() { CollisionTree_Shutdown(); }
    ~CollisionWorld() { CollisionTree_Shutdown(); }
    CollisionWorld(const CollisionWorld&) = delete;
    CollisionWorld& operator=(const CollisionWorld&) = delete;

    bool Load(const std::vector<std::optional<datafile::ObjectType>>& types) { return w.Load(types); }

    // An instance of the type at (x, y) with the sprite (-1 for none).
    CInstance* Make(int32_t object, float x, float y, int32_t sprite = -1)
    {
        CInstance* instance = w.Create(object, x, y);
        if (instance != nullptr) instance->SetSpriteIndex(sprite);
        return instance;
    }

    testsupport::SpriteScope sprites;  // freed after the world's instances
    eventtest::World w;
};

// Box as left, top, right, bottom.
struct Box4 {
    float l, t, r, b;
};

inline Box4 BoxOf(CInstance* instance)
{
    instance->RefreshBoundingBox();
    return Box4{instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
}

// Every leaf entry of the tree: instance and rectangle.
inline std::map<CInstance*, std::vector<RTreeRect>> TreeEntries()
{
    std::map<CInstance*, std::vector<RTreeRect>> out;
    if (g_World.collisionTree == nullptr) return out;
    std::vector<const CollisionTreeIndex::Node*> stack{g_World.collisionTree->Root()};
    while (!stack.empty()) {
        const CollisionTreeIndex::Node* node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->count; ++i) {
            if (node->level > 0)
                stack.push_back(node->entries[i].child);
            else
                out[node->entries[i].value].push_back(node->entries[i].rect);
        }
    }
    return out;
}

inline datafile::ObjectType Solid(datafile::ObjectType type)
{
    type.solid = true;
    return type;
}

}  // namespace collisiontest
