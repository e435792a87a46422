// Fixture definitions and the check reports.
#include "physics/Physics.h"

#include "core/ModuleStates.h"
#include "script/RuntimeError.h"

#include <memory>

namespace {

// The fixture table owns every definition through the map, keyed by id, so a pointer from
// Fixture_Create or Fixture_Find stays valid until Fixture_Delete erases that id.
struct PhysicsState {
    std::map<int32_t, std::unique_ptr<CPhysicsFixture>> fixtures;
    // Ids count for the whole process, across game restarts.
    int32_t nextFixtureId = 1;
    // Set by Physics_SetErrorCallback and cleared by Physics_ResetErrorCallback; it only decides
    // whether a failed check raises a runtime error, never what the check returns.
    bool reportChecks = false;
};
PhysicsState s_state;
KILN_STATE_TYPE(PhysicsState, fixtures, nextFixtureId, reportChecks)

}  // namespace

// ---------------------------------------------------------------- checks

void Physics_SetErrorCallback() { s_state.reportChecks = true; }
void Physics_ResetErrorCallback() { s_state.reportChecks = false; }

// Returns holds unchanged so that checks chain with && and the first failure stops the chain; only
// a failure while reporting is on produces an error.
bool Physics_ReportError(bool holds, const char* checkText)
{
    if (!holds && s_state.reportChecks) RuntimeError("%s ", checkText);
    return holds;
}

// ---------------------------------------------------------------- definitions

CPhysicsFixture* Fixture_Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    // The id is taken before the insert so the map key and the fixture's own id always match; the
    // first fixture of the process gets 1.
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

// erase counts removed entries, so an unknown or already deleted id gives false.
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
    // An edge always holds exactly its two end points, so further AddPoint calls are refused by
    // the default case.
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
        // A full polygon refuses the point with false and raises no error.
        if (int32_t(points.size()) >= kPolygonMaxPoints) return false;
        points.push_back({x, y});
        const size_t count = points.size();
        // One or two points cannot be concave or wrongly ordered, so the check starts at the
        // third.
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
                // Sign of the cross product of edge and point offsets: for (0,0),(10,0),(10,10)
                // the edge (0,0)-(10,0) gives 10*10-10*0 = 100 for the third point, accepted;
                // reversed as (0,0),(10,10),(10,0) the first edge gives 0*10-10*10 = -100,
                // rejected.
                if (wy * ex - wx * ey <= -0.00001f) {
                    RuntimeError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                    return false;
                }
            }
        }
        return true;
    }
    case PHYSICS_SHAPE_CHAIN:
        // Only the recorded capacity grows, by half again when the count reaches it: 8 becomes 12;
        // the vector grows on its own.
        if (int32_t(points.size()) >= pointCapacity) pointCapacity = pointCapacity * 3 / 2;
        points.push_back({x, y});
        return true;
    // Circles, boxes and edges take no added points: false without an error.
    default: return false;
    }
}

void PhysicsFixture_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
