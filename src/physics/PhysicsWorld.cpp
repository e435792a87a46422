// A room's physics world: the library world with its contact listener and
// 32-bit filter, the contact stack, collision categories and binding.
#include "physics/PhysicsLibrary.h"

#include "core/Console.h"
#include "physics/particles/ParticleSystem.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

// Records touching fixtures while the library steps; the events come after.
class PhysicsContactListener final : public b2ContactListener {
public:
    // Keeps the world only to hand each recorded contact to it; the world creates this listener in
    // Init and deletes it in its destructor.
    explicit PhysicsContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override
    {
        // Sensors get no solver callbacks: they are recorded when they begin to overlap.
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) Record(contact);
    }
    // Called for each touching non-sensor pair the solver handled in a step. A frame that runs
    // several steps can record one pair several times, and each call becomes another manifold of
    // the same stack entry.
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { Record(contact); }

private:
    // Converts the contact's local manifold to world coordinates in metres and passes both point
    // slots on. The second slot is copied even when only one point is valid; readers go by
    // pointCount and skip it.
    void Record(b2Contact* contact)
    {
        b2WorldManifold world;
        contact->GetWorldManifold(&world);
        const float normal[2] = {world.normal.x, world.normal.y};
        const float points[2][2] = {{world.points[0].x, world.points[0].y}, {world.points[1].x, world.points[1].y}};
        m_world->RecordContact(contact->GetFixtureA(), contact->GetFixtureB(), contact->GetManifold()->pointCount,
                               normal, points);
    }
    CPhysicsWorld* m_world;
};

// Two fixtures of one non-zero group collide when it is positive; otherwise
// when each one's mask holds the other's category.
class PhysicsContactFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override
    {
        // Used for a fixture without a filter record: category 1, the 16 low mask bits, group 0,
        // not a chain tail. Such a fixture meets anything whose mask holds bit 1.
        const PhysicsFilterRecord kDefault = {1u, 0xFFFFu, 0, false};
        const PhysicsFilterRecord* fa = Physics_FilterOf(a);
        const PhysicsFilterRecord* fb = Physics_FilterOf(b);
        if (fa == nullptr) fa = &kDefault;
        if (fb == nullptr) fb = &kDefault;
        // A shared non-zero group decides alone: positive always collides and negative never does,
        // whatever the bits. Group 0 or different groups fall through to the mask test, which must
        // pass both ways, so a record with category or mask 0 meets nothing outside a shared
        // positive group.
        if (fa->group == fb->group && fa->group != 0) return fa->group > 0;
        return (fa->maskBits & fb->categoryBits) != 0 && (fa->categoryBits & fb->maskBits) != 0;
    }
};

// Where each fixture pair's entry is, so that a frame with many contacts
// does not search the stack for every one.
struct PhysicsContactIndex {
    // An unordered pair of fixtures: Of puts the lower address first, so (a, b) and (b, a) give
    // the same key.
    struct Key {
        const b2Fixture* low;
        const b2Fixture* high;
        bool operator==(const Key& other) const { return low == other.low && high == other.high; }
    };
    struct Hash {
        size_t operator()(const Key& k) const
        {
            const std::hash<const void*> h;
            // The mix depends on which pointer comes first, which is why keys are normalised by Of
            // before hashing.
            return h(k.low) * 31u ^ h(k.high);
        }
    };
    static Key Of(const b2Fixture* a, const b2Fixture* b)
    {
        return std::less<const b2Fixture*>()(a, b) ? Key{a, b} : Key{b, a};
    }
    // Maps a pair to its slot in m_contacts. It must only hold pairs whose entry is still below
    // m_inUse; PopContact and ForgetFixture keep this by erasing.
    std::unordered_map<Key, int32_t, Hash> entries;
};

void Physics_DestroyLibraryFixture(b2Fixture* fixture)
{
    // The record is read before the library destroys the fixture, since the fixture cannot be read
    // afterwards. It is then freed here because the library does not own it.
    PhysicsFilterRecord* record = Physics_FilterOf(fixture);
    fixture->GetBody()->DestroyFixture(fixture);
    delete record;
}

CInstance* Physics_InstanceOfFixture(const b2Fixture* fixture)
{
    return fixture != nullptr ? Physics_InstanceOfBody(fixture->GetBody()) : nullptr;
}

// ---------------------------------------------------------------- life

CPhysicsWorld::CPhysicsWorld(float scale, int32_t speed) : updateSpeed(speed), pixelToMetreScale(scale)
{
    // Gravity starts at 10 along positive y.
    m_world = new b2World(b2Vec2(0.0f, 10.0f));
    Init();
}

// Copies only the settings and the gravity. The new world starts with no bodies, joints, contacts
// or categories of the source.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
    : updateSpeed(source.updateSpeed), updateIterations(source.updateIterations),
      pixelToMetreScale(source.pixelToMetreScale)
{
    m_world = new b2World(source.m_world->GetGravity());
    Init();
}

void CPhysicsWorld::Init()
{
    paused = false;
    m_current = nullptr;
    // The contact stack starts with ten blank entries and none in use; RecordContact grows it ten
    // at a time.
    m_contacts.assign(10, PhysicsContact{});
    m_inUse = 0;
    m_index = new PhysicsContactIndex();
    m_listener = new PhysicsContactListener(this);
    m_filter = new PhysicsContactFilter();
    m_world->SetContactListener(m_listener);
    m_world->SetContactFilter(m_filter);
    m_debug = new PhysicsDebugRender(this);
    m_world->SetDebugDraw(m_debug);
    m_particles = new b2ParticleSystem(m_world);
    m_groups = PhysicsParticles_Attach(m_particles);
    // Every collision category starts blank; bodies take their bits from these slots by index.
    for (CollisionCategory& slot : categories)
        slot = CollisionCategory{};
}

CPhysicsWorld::~CPhysicsWorld()
{
    // Unhooked first, so the library world torn down below holds no pointer to the listener
    // deleted after it.
    m_world->SetContactListener(nullptr);
    // The library world takes its joints with it: the table must not keep them.
    PhysicsJoint_ForgetWorld(this);
    // Every instance with a body here loses it with the world, wherever it
    // is listed, so that no instance keeps a body that is gone.
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        // The library frees fixtures with the world but not the filter records kept in their user
        // data, so each record is deleted here.
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
            delete Physics_FilterOf(f);
        // An object is deleted only while its slot still points at it, and that slot is cleared
        // first.
        CPhysicsObject* object = Physics_ObjectOfBody(body);
        if (object != nullptr && object->slot != nullptr && *object->slot == object) {
            *object->slot = nullptr;
            delete object;
        }
    }
    // The particle system was built on the library world, so it is detached and deleted before the
    // world.
    PhysicsParticles_Detach(m_groups, m_particles);
    delete m_particles;
    delete m_world;
    delete m_listener;
    delete m_filter;
    delete m_index;
    delete m_debug;
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    // Non-finite gravity is reported and ignored, and the old value stays.
    if (!Physics_ReportError(Physics_Finite(x, y), "gravity.IsValid()")) return;
    m_world->SetGravity(b2Vec2(x, y));
    // Zero gravity wakes nothing. Any other value wakes each sleeping dynamic body, so it starts
    // moving under the new gravity instead of staying asleep.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

float CPhysicsWorld::GravityX() const { return m_world->GetGravity().x; }
float CPhysicsWorld::GravityY() const { return m_world->GetGravity().y; }

void CPhysicsWorld::BodyInstances(std::vector<CInstance*>* out) const
{
    // The output is emptied first. Bodies with no instance add nothing, so the list can be shorter
    // than the body count.
    out->clear();
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext())
        if (CInstance* instance = Physics_InstanceOfBody(body)) out->push_back(instance);
}

void CPhysicsWorld::Step(int32_t frameRate)
{
    // m_lastSteps lists this frame's step lengths and stays empty when no step runs.
    m_lastSteps.clear();
    if (frameRate > 0 && updateSpeed > 0) {
        // Whole steps of 1 / speed and one shorter step for the remainder.
        float d = float(updateSpeed) / float(frameRate);
        // d counts the steps still owed and e is one step's length. With speed 60 at 40 frames, d
        // is 1.5: a step of 1/60 runs, then d of 0.5 gives a step of 0.5/60 = 1/120. At 30 frames,
        // d is 2 and gives two steps of 1/60.
        const float e = 1.0f / float(updateSpeed);
        // A negative iteration setting counts as zero, for both velocity and position iterations.
        const int32_t iterations = std::max(updateIterations, 0);
        while (d > 0.0f) {
            const float dt = d > 1.0f ? e : d * e;
            m_world->Step(dt, iterations, iterations);
            // Particles are solved after each library step with the same length, so they keep pace
            // with the bodies.
            m_particles->Solve(dt);
            m_lastSteps.push_back(dt);
            d -= 1.0f;
        }
    }
    // Forces are cleared on every call, even when a zero frame rate or speed ran no step.
    m_world->ClearForces();
}

// ---------------------------------------------------------------- contacts

void CPhysicsWorld::RecordContact(b2Fixture* a, b2Fixture* b, int32_t pointCount, const float normal[2],
                                  const float points[2][2])
{
    // Appends one manifold to an entry; the callers check the manifold limit before calling it.
    auto store = [&](PhysicsContact& entry) {
        PhysicsContact::Manifold& m = entry.manifolds[entry.manifoldCount++];
        m.pointCount = pointCount;
        m.normal[0] = normal[0];
        m.normal[1] = normal[1];
        for (int k = 0; k < 2; ++k) {
            m.points[k][0] = points[k][0];
            m.points[k][1] = points[k][1];
        }
    };
    // Either pair order gives one key, so both orders of a pair land in a single entry.
    const PhysicsContactIndex::Key key = PhysicsContactIndex::Of(a, b);
    auto found = m_index->entries.find(key);
    if (found != m_index->entries.end()) {
        PhysicsContact& entry = m_contacts[size_t(found->second)];
        // Past kMaxManifolds the new manifold is dropped with a warning, and the entry keeps what
        // it already has.
        if (entry.manifoldCount >= PhysicsContact::kMaxManifolds) {
            g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        store(entry);
        return;
    }
    // When the stack is full, ten blank entries are added. Growing the vector can move its
    // storage, so a PhysicsContact pointer taken earlier is good only until this happens.
    if (m_inUse == int32_t(m_contacts.size())) m_contacts.resize(m_contacts.size() + 10);
    // The index records the slot before m_inUse moves past it.
    m_index->entries.emplace(key, m_inUse);
    PhysicsContact& entry = m_contacts[size_t(m_inUse++)];
    // A reused slot may still hold an older pair's manifolds, so it is blanked before it is
    // filled.
    entry = PhysicsContact{};
    // Fixtures are kept in the order the library gave them, not in key order.
    entry.fixtureA = a;
    entry.fixtureB = b;
    store(entry);
}

PhysicsContact* CPhysicsWorld::PopContact()
{
    // An empty stack gives null. Entries come off in reverse order, last recorded first.
    if (m_inUse == 0) return nullptr;
    PhysicsContact& entry = m_contacts[size_t(--m_inUse)];
    // Erasing the pair lets a later contact of the same fixtures start a fresh entry instead of
    // adding to this popped one. An entry that lost a fixture was already dropped from the index,
    // and its key can no longer be rebuilt.
    if (entry.fixtureA != nullptr && entry.fixtureB != nullptr)
        m_index->entries.erase(PhysicsContactIndex::Of(entry.fixtureA, entry.fixtureB));
    // The pointer addresses stack storage that the next RecordContact may overwrite or move.
    return &entry;
}

void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture)
{
    // Clears only the matching pointers and leaves the other fixture in place; the entry stays on
    // the stack.
    auto forget = [fixture](PhysicsContact& entry) {
        if (entry.fixtureA == fixture) entry.fixtureA = nullptr;
        if (entry.fixtureB == fixture) entry.fixtureB = nullptr;
    };
    // Only entries below m_inUse are scanned; of the popped entries, only m_current is still read.
    for (int32_t i = 0; i < m_inUse; ++i) {
        PhysicsContact& entry = m_contacts[size_t(i)];
        if (entry.fixtureA != fixture && entry.fixtureB != fixture) continue;
        // A later fixture at the same address must not find this entry.
        if (entry.fixtureA != nullptr && entry.fixtureB != nullptr)
            m_index->entries.erase(PhysicsContactIndex::Of(entry.fixtureA, entry.fixtureB));
        forget(entry);
    }
    // The entry whose events run now is off the stack but still read.
    if (m_current != nullptr) forget(*m_current);
}

bool CPhysicsWorld::Involves(CInstance* instance) const
{
    // An entry that lost a fixture involves nobody.
    if (m_current == nullptr || m_current->fixtureA == nullptr || m_current->fixtureB == nullptr) return false;
    // True when either fixture's body belongs to the instance.
    return Physics_InstanceOfBody(m_current->fixtureA->GetBody()) == instance ||
        Physics_InstanceOfBody(m_current->fixtureB->GetBody()) == instance;
}

int32_t CPhysicsWorld::GetCollisionPointCount(CInstance* instance) const
{
    // Manifolds of 2 and 1 points give 3. An instance that is not in the current contact gets 0.
    if (!Involves(instance)) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < m_current->manifoldCount; ++i)
        count += m_current->manifolds[i].pointCount;
    return count;
}

bool CPhysicsWorld::FindPoint(int32_t n, int32_t* manifold, int32_t* point) const
{
    // Turns a flat point number into a manifold and a point within it, walking the manifolds in
    // order. With counts 2 and 1, n = 2 skips the first manifold (n becomes 0) and yields manifold
    // 1, point 0; n = 3 runs out and returns false. m_current is read unchecked, so callers call
    // Involves first.
    if (n < 0) return false;
    for (int32_t i = 0; i < m_current->manifoldCount; ++i) {
        const int32_t here = m_current->manifolds[i].pointCount;
        if (n < here) {
            *manifold = i;
            *point = n;
            return true;
        }
        n -= here;
    }
    return false;
}

bool CPhysicsWorld::GetCollisionPoint(CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t m = 0, k = 0;
    if (!Involves(instance) || !FindPoint(n, &m, &k)) return false;
    // Points are stored in metres, and dividing by the pixel-to-metre scale gives pixels: with a
    // scale of 0.1, a point at 3 metres reads as 30.
    const float inverse = 1.0f / pixelToMetreScale;
    *x = m_current->manifolds[m].points[k][0] * inverse;
    *y = m_current->manifolds[m].points[k][1] * inverse;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(CInstance* instance, int32_t n, float* x, float* y) const
{
    int32_t m = 0, k = 0;
    // The normal is a direction, so it is returned unscaled. Every point of a manifold shares that
    // manifold's normal.
    if (!Involves(instance) || !FindPoint(n, &m, &k)) return false;
    *x = m_current->manifolds[m].normal[0];
    *y = m_current->manifolds[m].normal[1];
    return true;
}

// ---------------------------------------------------------------- categories

void CPhysicsWorld::RefreshFilters()
{
    // Bodies without an object, or with a negative category slot, keep their fixtures' bits as
    // they are.
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CPhysicsObject* object = Physics_ObjectOfBody(body);
        if (object == nullptr || object->categorySlot < 0) continue;
        const CollisionCategory& slot = categories[object->categorySlot];
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            PhysicsFilterRecord* record = Physics_FilterOf(f);
            // Contacts are filtered again only where the bits changed: every
            // new body refreshes the whole world.
            if (record == nullptr || (record->categoryBits == slot.categoryBits && record->maskBits == slot.maskBits))
                continue;
            // Only the category and mask are copied; the group and chain-tail flag stay as binding
            // set them. Refilter makes the library test this fixture's contacts again.
            record->categoryBits = slot.categoryBits;
            record->maskBits = slot.maskBits;
            f->Refilter();
        }
    }
}

// ---------------------------------------------------------------- binding

namespace {

// The library's own steps for a polygon (welding, hull, area), made first so
// that a degenerate outline is refused instead of failing a library check.
bool ValidHull(const std::vector<b2Vec2>& input)
{
    // Needs at least three points and no more than a library polygon holds; a longer input would
    // overrun ps.
    if (input.size() < 3 || input.size() > size_t(b2_maxPolygonVertices)) return false;
    b2Vec2 ps[b2_maxPolygonVertices];
    int32 n = 0;
    for (const b2Vec2& v : input) {
        if (!Physics_Finite(v.x, v.y)) return false;
        // A point closer than half the linear slop to a kept point is welded into it, and the
        // first one is kept.
        bool unique = true;
        for (int32 j = 0; j < n && unique; ++j)
            unique = b2DistanceSquared(v, ps[j]) >= (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
        if (unique) ps[n++] = v;
    }
    if (n < 3) return false;
    // Starts from the rightmost point, taking the lowest among points tied on x; that point is on
    // the hull.
    int32 i0 = 0;
    float x0 = ps[0].x;
    for (int32 i = 1; i < n; ++i) {
        if (ps[i].x > x0 || (ps[i].x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = ps[i].x;
        }
    }
    int32 hull[b2_maxPolygonVertices];
    int32 m = 0;
    int32 ih = i0;
    // Gift wrapping: from the last hull point, pick the candidate with no other point on its wrong
    // side, preferring the farther of collinear points, until the start comes round again.
    // Reaching the vertex limit first fails rather than overrunning hull.
    for (;;) {
        if (m >= b2_maxPolygonVertices) return false;
        hull[m] = ih;
        int32 ie = 0;
        for (int32 j = 1; j < n; ++j) {
            // ie must begin on a point other than the current hull point.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return false;
    float area = 0.0f;
    // The signed area is summed as a fan of triangles from the first hull point.
    const b2Vec2 s = ps[hull[0]];
    for (int32 i = 0; i < m; ++i) {
        const b2Vec2 e = ps[hull[(i + 1) % m]] - ps[hull[i]];
        // Any hull edge of near-zero length fails the whole outline.
        if (e.LengthSquared() <= b2_epsilon * b2_epsilon) return false;
        const b2Vec2 p2 = ps[hull[i]] - s;
        const b2Vec2 p3 = (i + 1 < m ? ps[hull[i + 1]] : ps[hull[0]]) - s;
        area += 0.5f * b2Cross(p2, p3);
    }
    return area > b2_epsilon;
}

bool FarEnough(const b2Vec2& a, const b2Vec2& b)
{
    // Reports an error and fails when the two points are no more than the linear slop apart.
    return Physics_ReportError(b2DistanceSquared(a, b) > b2_linearSlop * b2_linearSlop,
                               "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
}

// The library shapes of a definition, moved by (dx, dy) metres; a chain is
// one two-sided edge per segment. False (nothing made) when a check refuses.
// A polygon definition holds no more points than a library polygon takes.
static_assert(CPhysicsFixture::kPolygonMaxPoints == b2_maxPolygonVertices);

bool BuildShapes(const CPhysicsFixture& def, float dx, float dy, std::vector<std::unique_ptr<b2Shape>>* out)
{
    // Every point is checked and shifted before the shape is chosen, so a non-finite point fails
    // even a circle or a box, which use no points.
    const b2Vec2 d(dx, dy);
    std::vector<b2Vec2> pts;
    for (const PhysicsPoint& p : def.points) {
        if (!Physics_ReportError(Physics_Finite(p.x, p.y), "v.IsValid()")) return false;
        pts.push_back(b2Vec2(p.x, p.y) + d);
    }
    switch (def.shape) {
    case PHYSICS_SHAPE_CIRCLE: {
        // A zero radius passes.
        if (!Physics_ReportError(Physics_Finite(def.radius) && def.radius >= 0.0f, "m_radius >= 0.0f")) return false;
        auto circle = std::make_unique<b2CircleShape>();
        circle->m_radius = def.radius;
        circle->m_p = d;
        out->push_back(std::move(circle));
        return true;
    }
    case PHYSICS_SHAPE_BOX: {
        const float hw = def.halfWidth, hh = def.halfHeight;
        // Both half extents must be positive and the full area 4·hw·hh must exceed b2_epsilon. The
        // box is centred at the shift and is not rotated.
        if (!Physics_ReportError(Physics_Finite(hw, hh) && hw > 0.0f && hh > 0.0f && 4.0f * hw * hh > b2_epsilon,
                                 "area > b2_epsilon"))
            return false;
        auto box = std::make_unique<b2PolygonShape>();
        box->SetAsBox(hw, hh, d, 0.0f);
        out->push_back(std::move(box));
        return true;
    }
    case PHYSICS_SHAPE_EDGE: {
        // A point count other than two fails without a report; ends that are too close are
        // reported by FarEnough.
        if (pts.size() != 2 || !FarEnough(pts[0], pts[1])) return false;
        auto edge = std::make_unique<b2EdgeShape>();
        edge->SetTwoSided(pts[0], pts[1]);
        out->push_back(std::move(edge));
        return true;
    }
    case PHYSICS_SHAPE_POLYGON: {
        // Any failed hull step is reported under one message.
        if (!Physics_ReportError(ValidHull(pts), "area > b2_epsilon")) return false;
        auto polygon = std::make_unique<b2PolygonShape>();
        polygon->Set(pts.data(), int32(pts.size()));
        out->push_back(std::move(polygon));
        return true;
    }
    case PHYSICS_SHAPE_CHAIN: {
        const size_t count = pts.size();
        // An open chain needs two points and a loop needs three.
        if (!Physics_ReportError(def.loop ? count >= 3 : count >= 2, def.loop ? "count >= 3" : "count >= 2"))
            return false;
        // A loop adds the closing segment from the last point back to the first through the
        // modulo: four points give three edges when open and four in a loop.
        const size_t segments = def.loop ? count : count - 1;
        // Every segment is checked before any edge is made, so a failure leaves out as it was.
        for (size_t i = 0; i < segments; ++i)
            if (!FarEnough(pts[i], pts[(i + 1) % count])) return false;
        for (size_t i = 0; i < segments; ++i) {
            auto edge = std::make_unique<b2EdgeShape>();
            edge->SetTwoSided(pts[i], pts[(i + 1) % count]);
            out->push_back(std::move(edge));
        }
        return true;
    }
    default: return false;
    }
}

bool InertiaHoldsWith(const b2Body* body, const std::vector<std::unique_ptr<b2Shape>>& shapes, float density)
{
    // Each new shape is paired with the definition's single density. Existing fixtures report
    // their own density through the lambda.
    std::vector<std::pair<const b2Shape*, float>> added;
    for (const auto& shape : shapes)
        added.emplace_back(shape.get(), density);
    // body is null for a body not yet created, and such a body counts as not fixed-rotation.
    return Physics_InertiaHolds(
        body, added, [](const b2Fixture* f) { return f->GetDensity(); },
        body != nullptr && body->IsFixedRotation());
}

bool ChainTail(const b2Fixture* fixture)
{
    // A fixture without a record is never a chain tail.
    const PhysicsFilterRecord* record = Physics_FilterOf(fixture);
    return record != nullptr && record->chainTail;
}

b2Vec2 Rotate(float angle, float x, float y)
{
    // A plain 2D rotation by angle radians. Units pass through unchanged, so callers rotate pixels
    // or metres alike.
    const float c = std::cos(angle), s = std::sin(angle);
    return b2Vec2(x * c - y * s, x * s + y * c);
}

}  // namespace

bool CPhysicsWorld::CanBindFixture(const CPhysicsFixture& def, const char* objectName) const
{
    // Tested before the missing-shape case, so a polygon definition with too few points gets this
    // message.
    if (def.shape == PHYSICS_SHAPE_POLYGON && def.points.size() < 3) {
        // Binding the empty polygon would fail the library's checks: nothing is made.
        RuntimeError("Too few vertices in polygon shape fixture for %s", objectName);
        return false;
    }
    if (def.shape == PHYSICS_SHAPE_NONE) {
        RuntimeError("No fixture shape data present for %s\n", objectName);
        return false;
    }
    // When the world refuses binding here, false is returned with no message from this function.
    if (!Physics_Unlocked(m_world)) return false;
    // The checks stop at the first failure, so only one error is reported.
    return Physics_ReportError(Physics_Finite(def.density) && def.density >= 0.0f,
                               "b2IsValid(density) && density >= 0.0f") &&
        Physics_ReportError(Physics_Finite(def.friction) && def.friction >= 0.0f, "friction >= 0.0f") &&
        Physics_ReportError(Physics_Finite(def.restitution), "b2IsValid(restitution)");
}

int32_t CPhysicsWorld::BindFixture(const CPhysicsFixture& def, const PhysicsBodyOwner& owner,
                                   int32_t category, float ox, float oy, bool bodyOrigin)
{
    CPhysicsObject** slot = owner.slot;
    // A positive density makes the body dynamic; otherwise the kinematic flag chooses between
    // kinematic and static.
    const b2BodyType type = def.density > 0.0f ? b2_dynamicBody : def.kinematic ? b2_kinematicBody : b2_staticBody;
    const float x = owner.x, y = owner.y, imageAngle = owner.imageAngle;
    // The image angle in degrees becomes radians with its sign flipped, so 90 gives −π/2.
    const float theta = -imageAngle * kPhysicsPi / 180.0f;
    // The pixel offset is scaled to metres and then rotated: scale 0.1, offset (10, 0) and angle 0
    // give (1, 0).
    const b2Vec2 shift = Rotate(theta, ox * pixelToMetreScale, oy * pixelToMetreScale);

    // Makes one fixture per shape with the definition's material. Category −1 gives category and
    // mask 0, which the contact filter lets meet only a shared positive group.
    auto makeFixtures = [&](b2Body* body, const b2Vec2& by, std::vector<b2Fixture*>* made) {
        std::vector<std::unique_ptr<b2Shape>> shapes;
        if (!BuildShapes(def, by.x, by.y, &shapes)) return false;
        for (const auto& shape : shapes) {
            b2FixtureDef fd;
            fd.shape = shape.get();
            fd.friction = def.friction;
            fd.restitution = def.restitution;
            fd.density = def.density;
            fd.isSensor = def.sensor;
            auto* record = new PhysicsFilterRecord{category >= 0 ? categories[category].categoryBits : 0u,
                                                   category >= 0 ? categories[category].maskBits : 0u, def.group,
                                                   !made->empty()};
            fd.userData.pointer = reinterpret_cast<uintptr_t>(record);
            made->push_back(body->CreateFixture(&fd));
        }
        return true;
    };

    std::vector<b2Fixture*> made;
    // An instance that already has an object gets the new fixtures on its existing body.
    if (CPhysicsObject* object = *slot) {
        b2Body* body = object->body;
        std::vector<std::unique_ptr<b2Shape>> probe;
        // The shapes are built once as a probe, so a failure returns −1 before the body changes.
        if (!BuildShapes(def, shift.x, shift.y, &probe)) return -1;
        // A body with no fixtures takes the definition's type; otherwise it keeps its own. The
        // inertia check applies only when the resulting type is dynamic.
        const b2BodyType after = body->GetFixtureList() == nullptr ? type : body->GetType();
        if (after == b2_dynamicBody && !InertiaHoldsWith(body, probe, def.density)) return -1;
        if (body->GetFixtureList() == nullptr) body->SetType(type);
        // The result is not checked, since the probe already succeeded with the same definition
        // and shift.
        makeFixtures(body, shift, &made);
        // Filters are refreshed only on the new-body path below.
        return object->AddFixture(made);
    }

    b2BodyDef bd;
    bd.type = type;
    bd.angle = theta;
    bd.linearDamping = def.linearDamping;
    bd.angularDamping = def.angularDamping;
    bd.awake = def.awake;
    bd.allowSleep = true;
    // With bodyOrigin, the body origin goes to the owner position minus the rotated offset, and
    // the fixtures need no shift. For example, x = 100, ox = 10, angle 0 and scale 0.1 give a body
    // x of (100 − 10) × 0.1 = 9.
    if (bodyOrigin) {
        const b2Vec2 back = Rotate(theta, ox, oy);
        bd.position.Set((x - back.x) * pixelToMetreScale, (y - back.y) * pixelToMetreScale);
    } else {
        bd.position.Set(x * pixelToMetreScale, y * pixelToMetreScale);
    }
    // All body values are checked before CreateBody, so a failure leaves no body in the world.
    if (!Physics_ReportError(bd.position.IsValid(), "bd->position.IsValid()") ||
        !Physics_ReportError(b2IsValid(bd.angle), "b2IsValid(bd->angle)") ||
        !Physics_ReportError(b2IsValid(bd.linearDamping) && bd.linearDamping >= 0.0f,
                             "b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f") ||
        !Physics_ReportError(b2IsValid(bd.angularDamping) && bd.angularDamping >= 0.0f,
                             "b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f"))
        return -1;
    const b2Vec2 fixtureShift = bodyOrigin ? b2Vec2(0.0f, 0.0f) : shift;
    std::vector<std::unique_ptr<b2Shape>> probe;
    if (!BuildShapes(def, fixtureShift.x, fixtureShift.y, &probe)) return -1;
    // With a null body, the inertia check sees only the new shapes.
    if (type == b2_dynamicBody && !InertiaHoldsWith(nullptr, probe, def.density)) return -1;

    b2Body* body = m_world->CreateBody(&bd);
    makeFixtures(body, fixtureShift, &made);
    auto* object = new CPhysicsObject(this, body);
    object->instance = owner.instance;
    object->slot = slot;
    // The body's user data holds the object, and the destructor looks the object up from the body
    // this way.
    body->GetUserData().pointer = reinterpret_cast<uintptr_t>(object);
    if (bodyOrigin) {
        object->offsetX = ox;
        object->offsetY = oy;
    }
    // The last position is kept in metres, read from the created body.
    object->lastX = body->GetPosition().x;
    object->lastY = body->GetPosition().y;
    object->categorySlot = category;
    *slot = object;
    const int32_t id = object->AddFixture(made);
    // Brings the fixtures of every body into line with its category slot, not only this body's.
    RefreshFilters();
    return id;
}

// ---------------------------------------------------------------- overlap

bool CPhysicsWorld::TestOverlap(const CPhysicsObject* a, const CPhysicsObject* b, float x, float y, float angle) const
{
    // A missing object overlaps nothing.
    if (a == nullptr || b == nullptr) return false;
    b2Transform placed;
    // a is tested as if placed at (x, y) and angle, passed straight in as library units (metres
    // and radians), while b stays where it is now.
    placed.Set(b2Vec2(x, y), angle);
    const b2Transform& there = b->body->GetTransform();
    for (b2Fixture* fa = a->body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (b2Fixture* fb = b->body->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            if (!ChainTail(fa) && !ChainTail(fb) && b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, placed, there)) return true;
    return false;
}
