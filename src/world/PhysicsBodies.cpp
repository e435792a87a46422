/*
 * Gives each object type that has collision pairs a category slot in the room's physics world,
 * then binds fixtures to instances using that slot. A type gives its slot to the highest ancestor
 * that collides with the same number of types, so related types can share one category. Each time
 * a slot is assigned, its mask bits and those of its partners' slots are ORed together in both
 * directions. PhysicsWorld_BindFixture runs the world's fixture check, assigns the category and
 * then binds.
 */
#include "world/PhysicsBodies.h"

#include "physics/Physics.h"
#include "script/RuntimeError.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/Room.h"
#include "world/World.h"

#include <algorithm>
#include <vector>

namespace {

// The object types the type has a collision pair with, ascending (the type
// itself for a pair with itself).
void PairPartners(int32_t objectIndex, std::vector<int32_t>* partners)
{
    // The vector is cleared first so callers can reuse it, and it stays empty when no pairs exist
    // at all.
    partners->clear();
    if (CollisionPairs_Count() == 0) return;
    const int32_t count = Object_Count();
    for (int32_t other = 0; other < count; ++other)
        if (CollisionPairs_Contains(objectIndex, other)) partners->push_back(other);
}

int32_t ParentOf(int32_t objectIndex)
{
    const CObject* type = Object_Data(objectIndex);
    return type != nullptr ? type->parentIndex : -1;
}

}  // namespace

CPhysicsWorld* PhysicsRoom_World() { return g_World.room != nullptr ? g_World.room->physicsWorld : nullptr; }

int32_t PhysicsWorld_AssignCategory(CPhysicsWorld* world, int32_t objectIndex)
{
    std::vector<int32_t> partners;
    PairPartners(objectIndex, &partners);
    // Any -1 entries are removed before counting.
    partners.erase(std::remove(partners.begin(), partners.end(), -1), partners.end());
    const size_t n = partners.size();
    if (n == 0) return -1;
    // Ancestors that collide with as many types share the category.
    int32_t owner = objectIndex;
    std::vector<int32_t> parentPartners;
    // The guard caps the climb at 10000 steps. Only the number of partners is compared, not which
    // types they are. For example, if the child pairs with {3, 5} and its parent pairs with {3,
    // 5}, the owner becomes the parent; a grandparent with 1 partner stops the climb.
    for (int32_t guard = 0; guard < 10000; ++guard) {
        const int32_t parent = ParentOf(owner);
        if (parent < 0 || !Object_Exists(parent)) break;
        PairPartners(parent, &parentPartners);
        if (parentPartners.size() != n) break;
        owner = parent;
    }
    CollisionCategory* categories = world->categories;
    constexpr int32_t kSlots = CPhysicsWorld::kCategorySlots;
    int32_t slot = -1;
    // A slot already held by the owner is reused. Otherwise the first free slot (objectIndex -1)
    // gets bit 1 << k and an empty mask.
    for (int32_t k = 0; k < kSlots && slot < 0; ++k)
        if (categories[k].objectIndex == owner) slot = k;
    if (slot < 0) {
        for (int32_t k = 0; k < kSlots && slot < 0; ++k) {
            if (categories[k].objectIndex != -1) continue;
            slot = k;
            categories[k] = {owner, 1u << k, 0u};
        }
        // With every slot taken, an error is raised and -1 is returned.
        if (slot < 0) {
            const char* name = Object_GetName(owner);
            RuntimeError("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                         "collision overheads where possible.",
                         name != nullptr ? name : "");
            return -1;
        }
    }
    // Partners that have no slot yet are skipped here. Their bits join this slot only through a
    // later assignment that finds this one.
    for (int32_t partner : partners) {
        for (CollisionCategory& other : world->categories) {
            if (other.objectIndex != partner) continue;
            categories[slot].maskBits |= other.categoryBits;
            other.maskBits |= categories[slot].categoryBits;
        }
    }
    return slot;
}

int32_t PhysicsWorld_BindFixture(CPhysicsWorld* world, const CPhysicsFixture* definition, CInstance* instance,
                                 float offsetX, float offsetY, bool bodyOrigin)
{
    // A null definition or instance, or a refusal by CanBindFixture, returns -1 before any
    // category is assigned.
    if (definition == nullptr || instance == nullptr) return -1;
    const int32_t objectIndex = Instance_GetObjectIndex(instance);
    const char* name = Object_GetName(objectIndex);
    if (!world->CanBindFixture(*definition, name != nullptr ? name : "")) return -1;
    // A category of -1 (no pairs, or no free slot) is still passed on to BindFixture.
    const int32_t category = PhysicsWorld_AssignCategory(world, objectIndex);
    // The owner takes the instance's position and image_angle at the moment of binding.
    const PhysicsBodyOwner owner{instance, &instance->physicsObject, instance->x, instance->y, instance->image_angle};
    return world->BindFixture(*definition, owner, category, offsetX, offsetY, bodyOrigin);
}
