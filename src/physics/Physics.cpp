/*
 * Keeps fixture definitions in a map keyed by id, shapes them as circles or polygons, and binds
 * copies onto bodies, making a body on first use and counting it in the world; DestroyBody lowers
 * that count.
 */
#include "physics/Physics.h"


#include <map>

namespace {

// A function-local static, so the map is built on first use.
std::map<int32_t, CPhysicsFixture>& Fixtures()
{
    static std::map<int32_t, CPhysicsFixture> fixtures;
    return fixtures;
}
struct PhysicsState {
    int32_t nextFixture = 0;
};
PhysicsState s_state;

}  // namespace

void CPhysicsWorld::DestroyBody(CPhysicsObject* body)
{
    if (body && bodyCount > 0) --bodyCount;
}

int32_t PhysicsFixture_Create()
{
    // The counter only grows from 0, so a deleted id is never handed out again.
    const int32_t id = s_state.nextFixture++;
    CPhysicsFixture& fixture = Fixtures()[id];
    fixture.id = id;
    return id;
}

CPhysicsFixture* PhysicsFixture_Get(int32_t id)
{
    auto it = Fixtures().find(id);
    return it == Fixtures().end() ? nullptr : &it->second;
}

void PhysicsFixture_Delete(int32_t id) { Fixtures().erase(id); }

void PhysicsFixture_SetCircle(int32_t id, float radius)
{
    if (CPhysicsFixture* fixture = PhysicsFixture_Get(id)) {
        fixture->shape = PHYSICS_SHAPE_CIRCLE;
        fixture->radius = radius;
        // Switching to a circle drops any polygon points.
        fixture->points.clear();
    }
}

void PhysicsFixture_SetPolygon(int32_t id)
{
    if (CPhysicsFixture* fixture = PhysicsFixture_Get(id)) {
        fixture->shape = PHYSICS_SHAPE_POLYGON;
        fixture->points.clear();
    }
}

void PhysicsFixture_AddPoint(int32_t id, float x, float y)
{
    CPhysicsFixture* fixture = PhysicsFixture_Get(id);
    // Points reach polygon fixtures only; others ignore them.
    if (fixture && fixture->shape == PHYSICS_SHAPE_POLYGON) {
        fixture->points.push_back(x);
        fixture->points.push_back(y);
    }
}

CPhysicsObject* Physics_BindFixture(CPhysicsWorld* world, int32_t id, CPhysicsObject** body, float offsetX,
                                    float offsetY, bool)
{
    CPhysicsFixture* fixture = PhysicsFixture_Get(id);
    if (!world || !fixture || !body) return nullptr;
    if (!*body) {
        *body = new CPhysicsObject();
        ++world->bodyCount;
    }
    (*body)->fixtures.push_back({*fixture, offsetX, offsetY});
    return *body;
}
