// Fixture definitions, the link to the game's model and the check reports.
#include "core/ModuleStates.h"
#include "physics/Physics.h"

#include "script/RuntimeError.h"

#include <memory>

namespace {

CPhysicsWorld* NoWorld() { return nullptr; }
CPhysicsObject** NoObject(CInstance*) { return nullptr; }
void NoPlacement(CInstance*, float* x, float* y, float* angle) { *x = *y = *angle = 0.0f; }
void NoPartners(int32_t, std::vector<int32_t>* partners) { partners->clear(); }
int32_t NoParent(int32_t) { return -1; }
int32_t NoSpeed() { return 0; }
void NoAttach(CPhysicsWorld* world) { delete world; }

struct PhysicsState {
    std::map<int32_t, std::unique_ptr<CPhysicsFixture>> fixtures;
    // Ids count for the whole process, across game restarts.
    int32_t nextFixtureId = 1;
    bool reportChecks = false;
    PhysicsInstanceLink link = {&NoWorld, &NoObject, &NoPlacement, &NoPartners, &NoParent, &NoSpeed, &NoAttach};
};
PhysicsState s_state;
KILN_STATE_TYPE(PhysicsState, fixtures, nextFixtureId, reportChecks, link)

}  // namespace

void Physics_SetInstanceLink(const PhysicsInstanceLink& link) { s_state.link = link; }
CPhysicsWorld* Physics_CurrentWorld() { return s_state.link.currentWorld(); }

CPhysicsObject* Physics_ObjectOf(CInstance* instance)
{
    CPhysicsObject** slot = instance != nullptr ? s_state.link.objectOf(instance) : nullptr;
    return slot != nullptr ? *slot : nullptr;
}

// The rest of the link is for the world's own use.
CPhysicsObject** Physics_SlotOf(CInstance* instance)
{
    return instance != nullptr ? s_state.link.objectOf(instance) : nullptr;
}
void Physics_PlacementOf(CInstance* instance, float* x, float* y, float* angle)
{
    s_state.link.placement(instance, x, y, angle);
}
void Physics_PairPartners(int32_t objectIndex, std::vector<int32_t>* partners)
{
    s_state.link.pairPartners(objectIndex, partners);
}
int32_t Physics_ParentOf(int32_t objectIndex) { return s_state.link.parentOf(objectIndex); }
int32_t Physics_RoomUpdateSpeed() { return s_state.link.roomUpdateSpeed(); }
void Physics_AttachWorld(CPhysicsWorld* world) { s_state.link.attachWorld(world); }

// ---------------------------------------------------------------- checks

void Physics_SetErrorCallback() { s_state.reportChecks = true; }
void Physics_ResetErrorCallback() { s_state.reportChecks = false; }

bool Physics_ReportError(bool holds, const char* checkText)
{
    if (!holds && s_state.reportChecks) RuntimeError("%s ", checkText);
    return holds;
}

// ---------------------------------------------------------------- definitions

CPhysicsFixture* Fixture_Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    fixture->id = s_state.nextFixtureId++;
    CPhysicsFixture* made = fixture.get();
    s_state.fixtures[made->id] = std::move(fixture);
    return made;
}

CPhysicsFixture* Fixture_Find(int32_t id)
{
    auto it = s_state.fixtures.find(id);
    return it == s_state.fixtures.end() ? nullptr : it->second.get();
}

bool Fixture_Delete(int32_t id) { return s_state.fixtures.erase(id) != 0; }

void CPhysicsFixture::SetCircleShape(float r)
{
    shape = PHYSICS_SHAPE_CIRCLE;
    radius = r;
    points.clear();
    pointCapacity = 0;
}

void CPhysicsFixture::SetBoxShape(float halfW, float halfH)
{
    shape = PHYSICS_SHAPE_BOX;
    halfWidth = halfW;
    halfHeight = halfH;
    points.clear();
    pointCapacity = 0;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    shape = PHYSICS_SHAPE_EDGE;
    points = {{x1, y1}, {x2, y2}};
    pointCapacity = 2;
}

void CPhysicsFixture::SetPolygonShape()
{
    shape = PHYSICS_SHAPE_POLYGON;
    points.clear();
    pointCapacity = kPolygonMaxPoints;
}

void CPhysicsFixture::SetChainShape(bool closed)
{
    shape = PHYSICS_SHAPE_CHAIN;
    loop = closed;
    points.clear();
    pointCapacity = kPolygonMaxPoints;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    switch (shape) {
    case PHYSICS_SHAPE_NONE:
        RuntimeError("physics_fixture_add_point called without shape having been set");
        return false;
    case PHYSICS_SHAPE_POLYGON: {
        if (int32_t(points.size()) >= kPolygonMaxPoints) return false;
        points.push_back({x, y});
        const size_t count = points.size();
        if (count < 3) return true;
        // Clockwise as seen in the room (y down): every point lies on the
        // inner side of every edge, collinear points admitted.
        for (size_t i = 0; i < count; ++i) {
            const PhysicsPoint& a = points[i];
            const PhysicsPoint& b = points[(i + 1) % count];
            const float ex = b.x - a.x, ey = b.y - a.y;
            for (size_t j = 0; j < count; ++j) {
                if (j == i || j == (i + 1) % count) continue;
                const float wx = points[j].x - a.x, wy = points[j].y - a.y;
                if (wy * ex - wx * ey <= -0.00001f) {
                    RuntimeError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                    return false;
                }
            }
        }
        return true;
    }
    case PHYSICS_SHAPE_CHAIN:
        if (int32_t(points.size()) >= pointCapacity) pointCapacity = pointCapacity * 3 / 2;
        points.push_back({x, y});
        return true;
    default: return false;
    }
}

void PhysicsFixture_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
