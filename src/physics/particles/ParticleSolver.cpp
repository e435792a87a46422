// One step of the particle system: marked particles leave, neighbours are
// found on a grid one diameter wide, bodies nearby are found through the
// world's broad phase, and the velocity passes run before the particles
// move. Particles are points for the fixtures they collide with; their size
// shows in the pressure between neighbours and against bodies.
#include "physics/particles/ParticleSystem.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

bool Finite(const b2Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// How hard crowded particles push apart, as a share of the speed at which a
// particle crosses its diameter in one step.
constexpr float kPressureStrength = 0.2f;
// Summed neighbour weight of a particle at rest in the sampling lattice, and
// the weight above which more crowding no longer raises the pressure.
constexpr float kMinWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;

// Shares of the crossing speed (or of the difference) the binding passes
// use each step.
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
constexpr float kTensilePressureStrength = 0.1f;
constexpr float kTensileNormalStrength = 0.1f;
constexpr float kPowderFriction = 0.5f;
constexpr float kSpringStrength = 0.25f;
constexpr float kElasticStrength = 1.0f;
constexpr int kElasticRounds = 3;
constexpr float kEjectionStrength = 0.5f;
constexpr int32_t kColorMixing256 = 64;  // of 256: a quarter of the difference a step
// Powder only pushes back past the weight of neighbours a stride apart.
constexpr float kPowderMinWeight = 0.25f;

constexpr int64_t kCellLimit = int64_t(1) << 30;

// Grid cell of a coordinate; non-finite and far-away values land in the
// outermost cells instead of overflowing.
int64_t CellOf(float v, float inverseDiameter)
{
    const float c = std::floor(v * inverseDiameter);
    if (!(c > float(-kCellLimit))) return -kCellLimit;
    if (!(c < float(kCellLimit))) return kCellLimit;
    return int64_t(c);
}

uint64_t TagOf(int64_t x, int64_t y)
{
    return (uint64_t(y + (int64_t(1) << 31)) << 32) | uint64_t(x + (int64_t(1) << 31));
}

// The point of segment ab nearest to p.
b2Vec2 NearestOnSegment(const b2Vec2& a, const b2Vec2& b, const b2Vec2& p)
{
    const b2Vec2 e = b - a;
    const float length2 = b2Dot(e, e);
    const float t = length2 > 0.0f ? std::clamp(b2Dot(p - a, e) / length2, 0.0f, 1.0f) : 0.0f;
    return a + t * e;
}

// Distance and unit direction from the segment ab to p; a point on the
// segment takes the side its winding faces.
float SegmentDistance(const b2Vec2& a, const b2Vec2& b, const b2Vec2& p, b2Vec2* normal)
{
    const b2Vec2 d = p - NearestOnSegment(a, b, p);
    const float length = d.Length();
    if (length > b2_epsilon) {
        *normal = (1.0f / length) * d;
    } else {
        b2Vec2 n(b.y - a.y, a.x - b.x);
        if (n.Normalize() < b2_epsilon) n.Set(0.0f, -1.0f);
        *normal = n;
    }
    return length;
}

// Signed distance from the point to the shape's child (negative inside) and
// the unit normal pointing out of the shape toward the point.
void ShapeDistance(const b2Shape& shape, const b2Transform& xf, int32_t child, const b2Vec2& point, float* distance,
                   b2Vec2* normal)
{
    switch (shape.GetType()) {
    case b2Shape::e_circle: {
        const b2CircleShape& c = static_cast<const b2CircleShape&>(shape);
        b2Vec2 d = point - b2Mul(xf, c.m_p);
        const float length = d.Normalize();
        *normal = length > b2_epsilon ? d : b2Vec2(0.0f, -1.0f);
        *distance = length - c.m_radius;
        return;
    }
    case b2Shape::e_polygon: {
        const b2PolygonShape& poly = static_cast<const b2PolygonShape&>(shape);
        const b2Vec2 local = b2MulT(xf, point);
        float best = -b2_maxFloat;
        int32_t face = 0;
        for (int32_t i = 0; i < poly.m_count; ++i) {
            const float s = b2Dot(poly.m_normals[i], local - poly.m_vertices[i]);
            if (s > best) {
                best = s;
                face = i;
            }
        }
        if (best <= 0.0f) {
            *distance = best - poly.m_radius;
            *normal = b2Mul(xf.q, poly.m_normals[face]);
            return;
        }
        float nearest = b2_maxFloat;
        b2Vec2 nearestNormal(0.0f, -1.0f);
        for (int32_t i = 0; i < poly.m_count; ++i) {
            b2Vec2 n;
            const float d = SegmentDistance(poly.m_vertices[i], poly.m_vertices[(i + 1) % poly.m_count], local, &n);
            if (d < nearest) {
                nearest = d;
                nearestNormal = n;
            }
        }
        *distance = nearest - poly.m_radius;
        *normal = b2Mul(xf.q, nearestNormal);
        return;
    }
    case b2Shape::e_edge:
    case b2Shape::e_chain: {
        b2EdgeShape edge;
        if (shape.GetType() == b2Shape::e_chain)
            static_cast<const b2ChainShape&>(shape).GetChildEdge(&edge, child);
        else
            edge = static_cast<const b2EdgeShape&>(shape);
        *distance = SegmentDistance(b2Mul(xf, edge.m_vertex1), b2Mul(xf, edge.m_vertex2), point, normal) - edge.m_radius;
        return;
    }
    default:
        *distance = b2_maxFloat;
        *normal = b2Vec2(0.0f, -1.0f);
        return;
    }
}

// Collects the non-sensor fixtures whose boxes overlap the query.
class FixtureQuery final : public b2QueryCallback {
public:
    std::vector<b2Fixture*> fixtures;
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (!fixture->IsSensor()) fixtures.push_back(fixture);
        return true;
    }
};

float InverseMass(const b2Body* body) { return body->GetType() == b2_dynamicBody && body->GetMass() > 0.0f ? 1.0f / body->GetMass() : 0.0f; }

// Inverse rotational inertia about the centre of mass.
float InverseInertia(const b2Body* body)
{
    if (body->GetType() != b2_dynamicBody || body->IsFixedRotation()) return 0.0f;
    b2MassData data;
    body->GetMassData(&data);
    const float inertia = data.I - data.mass * b2Dot(data.center, data.center);
    return inertia > 0.0f ? 1.0f / inertia : 0.0f;
}

}  // namespace

void b2ParticleSystem::Solve(float dt)
{
    // The listener hears of removals from inside the step: what it asks of
    // the system meanwhile is refused.
    m_stepping = true;
    RemoveZombies();
    if (!(dt > 0.0f) || GetParticleCount() == 0) {
        m_contacts.clear();
        m_bodyContacts.clear();
        m_stepping = false;
        return;
    }
    m_allFlags = 0;
    for (uint32_t f : m_flags)
        m_allFlags |= f;
    m_allGroupFlags = 0;
    for (auto& group : m_groups) {
        m_allGroupFlags |= group->m_groupFlags;
        // A group that is not rigid this step takes its shape afresh when it becomes so.
        if (!(group->m_groupFlags & b2_rigidParticleGroup)) group->m_rigidReady = false;
    }

    UpdateContacts();
    UpdateBodyContacts();

    const b2Vec2 gravity = (dt * m_gravityScale) * m_world->GetGravity();
    const int32_t count = GetParticleCount();
    for (int32_t i = 0; i < count; ++i)
        m_velocity[size_t(i)] += gravity;

    if (m_allFlags & b2_viscousParticle) SolveViscous();
    if (m_allFlags & b2_powderParticle) SolvePowder(dt);
    if (m_allFlags & b2_tensileParticle) SolveTensile(dt);
    // Triangles share particles: a few rounds bring them all near their shapes.
    for (int round = 0; round < kElasticRounds && !m_triads.empty(); ++round)
        SolveElastic(dt);
    if (!m_pairs.empty()) SolveSpring(dt);
    if (m_allGroupFlags & b2_solidParticleGroup) SolveSolid(dt);
    if (m_allFlags & b2_colorMixingParticle) SolveColorMixing();
    SolvePressure(dt);
    SolveDamping();
    LimitVelocity(dt);
    if (m_allFlags & b2_wallParticle) SolveWallContacts(dt);
    if (m_allGroupFlags & b2_rigidParticleGroup) SolveRigid(dt, false);
    SolveCollision(dt);
    if (m_allGroupFlags & b2_rigidParticleGroup) SolveRigid(dt, true);

    for (int32_t i = 0; i < count; ++i) {
        const size_t s = size_t(i);
        if (m_flags[s] & b2_wallParticle)
            m_velocity[s].SetZero();
        else
            m_position[s] += dt * m_velocity[s];
    }
    m_stepping = false;
}

// ---------------------------------------------------------------- contacts

void b2ParticleSystem::UpdateContacts()
{
    const float diameter = 2.0f * m_radius;
    const float inverseDiameter = 1.0f / diameter;
    const float diameter2 = diameter * diameter;
    const int32_t count = GetParticleCount();
    m_proxies.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2& p = m_position[size_t(i)];
        m_proxies[size_t(i)] = Proxy{TagOf(CellOf(p.x, inverseDiameter), CellOf(p.y, inverseDiameter)), i};
    }
    std::sort(m_proxies.begin(), m_proxies.end());

    m_contacts.clear();
    auto consider = [&](int32_t a, int32_t b) {
        const b2Vec2 d = m_position[size_t(b)] - m_position[size_t(a)];
        const float d2 = b2Dot(d, d);
        if (!(d2 < diameter2)) return;
        const uint32_t fa = m_flags[size_t(a)], fb = m_flags[size_t(b)];
        // Two walls never move, so nothing passes between them.
        if (fa & fb & b2_wallParticle) return;
        const float distance = std::sqrt(d2);
        // Particles on one spot get a fixed normal so that they can part.
        const b2Vec2 normal = distance > b2_epsilon ? (1.0f / distance) * d : b2Vec2(1.0f, 0.0f);
        m_contacts.push_back(Contact{a, b, 1.0f - distance * inverseDiameter, normal, fa | fb});
    };
    const auto end = m_proxies.end();
    for (auto it = m_proxies.begin(); it != end; ++it) {
        const b2Vec2& p = m_position[size_t(it->index)];
        const int64_t cx = CellOf(p.x, inverseDiameter), cy = CellOf(p.y, inverseDiameter);
        // The rest of this cell and the next one on the row.
        const uint64_t rowEnd = TagOf(cx + 1, cy);
        for (auto other = it + 1; other != end && other->tag <= rowEnd; ++other)
            consider(it->index, other->index);
        // The three cells below.
        const uint64_t below = TagOf(cx - 1, cy + 1), belowEnd = TagOf(cx + 1, cy + 1);
        auto other = std::lower_bound(it + 1, end, Proxy{below, 0});
        for (; other != end && other->tag <= belowEnd; ++other)
            consider(it->index, other->index);
    }

    m_weight.assign(size_t(count), 0.0f);
    for (const Contact& c : m_contacts) {
        m_weight[size_t(c.a)] += c.weight;
        m_weight[size_t(c.b)] += c.weight;
    }
}

void b2ParticleSystem::UpdateBodyContacts()
{
    m_bodyContacts.clear();
    m_candidates.clear();
    const int32_t count = GetParticleCount();
    const float diameter = 2.0f * m_radius;
    const float inverseDiameter = 1.0f / diameter;

    b2AABB all;
    all.lowerBound.Set(b2_maxFloat, b2_maxFloat);
    all.upperBound.Set(-b2_maxFloat, -b2_maxFloat);
    for (const b2Vec2& p : m_position) {
        all.lowerBound = b2Min(all.lowerBound, p);
        all.upperBound = b2Max(all.upperBound, p);
    }
    if (!Finite(all.lowerBound) || !Finite(all.upperBound)) return;
    const b2Vec2 margin(diameter, diameter);
    all.lowerBound -= margin;
    all.upperBound += margin;

    FixtureQuery query;
    m_world->QueryAABB(&query, all);
    if (query.fixtures.empty()) return;

    const float particleMass = GetParticleMass();
    const float inverseParticleMass = particleMass > 0.0f ? 1.0f / particleMass : 0.0f;
    for (b2Fixture* fixture : query.fixtures) {
        b2Body* body = fixture->GetBody();
        const b2Shape& shape = *fixture->GetShape();
        const b2Transform& xf = body->GetTransform();
        const float invMass = InverseMass(body);
        const float invInertia = InverseInertia(body);
        const b2Vec2 centre = body->GetWorldCenter();
        for (int32_t child = 0; child < shape.GetChildCount(); ++child) {
            b2AABB box = fixture->GetAABB(child);
            box.lowerBound = b2Max(box.lowerBound - margin, all.lowerBound);
            box.upperBound = b2Min(box.upperBound + margin, all.upperBound);
            if (box.lowerBound.x > box.upperBound.x || box.lowerBound.y > box.upperBound.y) continue;
            auto visit = [&](int32_t i) {
                const b2Vec2& p = m_position[size_t(i)];
                if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y ||
                    p.y > box.upperBound.y)
                    return;
                m_candidates.push_back(FixtureCandidate{i, fixture, child});
                float distance;
                b2Vec2 outward;
                ShapeDistance(shape, xf, child, p, &distance, &outward);
                if (!(distance < diameter)) return;
                const b2Vec2 normal = -outward;
                const float rn = b2Cross(p - centre, normal);
                const float inverse = inverseParticleMass + invMass + invInertia * rn * rn;
                BodyContact contact;
                contact.index = i;
                contact.body = body;
                contact.weight = std::min(1.0f - distance * inverseDiameter, 2.0f);
                contact.normal = normal;
                contact.mass = inverse > 0.0f && particleMass > 0.0f ? 1.0f / inverse : 0.0f;
                contact.share = particleMass > 0.0f ? contact.mass * inverseParticleMass : 1.0f;
                m_bodyContacts.push_back(contact);
            };
            const int64_t y0 = CellOf(box.lowerBound.y, inverseDiameter), y1 = CellOf(box.upperBound.y, inverseDiameter);
            const int64_t x0 = CellOf(box.lowerBound.x, inverseDiameter), x1 = CellOf(box.upperBound.x, inverseDiameter);
            if (y1 - y0 + 1 > int64_t(count)) {
                // Sparse particles over a tall box: looking at each is cheaper than each row.
                for (int32_t i = 0; i < count; ++i)
                    visit(i);
                continue;
            }
            for (int64_t y = y0; y <= y1; ++y) {
                auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), Proxy{TagOf(x0, y), 0});
                const uint64_t rowEnd = TagOf(x1, y);
                for (; it != m_proxies.end() && it->tag <= rowEnd; ++it)
                    visit(it->index);
            }
        }
    }
    for (const BodyContact& c : m_bodyContacts)
        m_weight[size_t(c.index)] += c.weight;
}

// ---------------------------------------------------------------- velocity passes

void b2ParticleSystem::PushBody(const BodyContact& c, const b2Vec2& dv)
{
    m_velocity[size_t(c.index)] -= c.share * dv;
    if (c.mass > 0.0f) c.body->ApplyLinearImpulse(c.mass * dv, m_position[size_t(c.index)], true);
}

void b2ParticleSystem::SolvePressure(float dt)
{
    const float diameter = 2.0f * m_radius;
    const float pressurePerWeight = kPressureStrength * diameter / dt;
    const int32_t count = GetParticleCount();
    // The pressure of each particle, kept in the weight buffer.
    for (int32_t i = 0; i < count; ++i) {
        float& w = m_weight[size_t(i)];
        w = pressurePerWeight * std::max(0.0f, std::min(w, kMaxWeight) - kMinWeight);
    }
    for (const BodyContact& c : m_bodyContacts)
        if (!(m_flags[size_t(c.index)] & b2_powderParticle))
            PushBody(c, (c.weight * m_weight[size_t(c.index)]) * c.normal);
    for (const Contact& c : m_contacts) {
        // Powder has no pressure: it only pushes back where it overlaps.
        if (c.flags & b2_powderParticle) continue;
        const b2Vec2 dv = (c.weight * (m_weight[size_t(c.a)] + m_weight[size_t(c.b)])) * c.normal;
        m_velocity[size_t(c.a)] -= dv;
        m_velocity[size_t(c.b)] += dv;
    }
}

void b2ParticleSystem::SolveDamping()
{
    for (const BodyContact& c : m_bodyContacts) {
        const size_t a = size_t(c.index);
        const b2Vec2 v = c.body->GetLinearVelocityFromWorldPoint(m_position[a]) - m_velocity[a];
        const float vn = b2Dot(v, c.normal);
        if (vn < 0.0f) PushBody(c, (-m_damping * c.weight * vn) * c.normal);
    }
    for (const Contact& c : m_contacts) {
        const size_t a = size_t(c.a), b = size_t(c.b);
        const float vn = b2Dot(m_velocity[b] - m_velocity[a], c.normal);
        if (vn >= 0.0f) continue;
        // A wall takes none of the change: the other particle takes all of it.
        const bool wallA = m_flags[a] & b2_wallParticle, wallB = m_flags[b] & b2_wallParticle;
        const float share = wallA || wallB ? 1.0f : 0.5f;
        const b2Vec2 dv = (m_damping * c.weight * vn * share) * c.normal;
        if (!wallA) m_velocity[a] += dv;
        if (!wallB) m_velocity[b] -= dv;
    }
}

void b2ParticleSystem::LimitVelocity(float dt)
{
    // No particle crosses more than its diameter in a step.
    const float critical = 2.0f * m_radius / dt;
    const float critical2 = critical * critical;
    for (b2Vec2& v : m_velocity) {
        const float v2 = b2Dot(v, v);
        if (v2 > critical2) v *= critical / std::sqrt(v2);
        else if (!(v2 >= 0.0f)) v.SetZero();
    }
}

void b2ParticleSystem::SolveWallContacts(float dt)
{
    // A wall particle is a static circle of the particle radius to the
    // others: their path this step stops where it would enter one. A path
    // is at most a diameter long, so walls up to 1.5 diameters away count.
    const float diameter = 2.0f * m_radius;
    const float inverseDiameter = 1.0f / diameter;
    const float reach2 = 2.25f * diameter * diameter;
    const float radius2 = m_radius * m_radius;
    const float inverseDt = 1.0f / dt;
    m_wallProxies.clear();
    for (const Proxy& proxy : m_proxies)
        if (m_flags[size_t(proxy.index)] & b2_wallParticle) m_wallProxies.push_back(proxy);
    const int32_t count = GetParticleCount();
    for (int32_t i = 0; i < count; ++i) {
        const size_t m = size_t(i);
        if (m_flags[m] & b2_wallParticle) continue;
        const b2Vec2 p = m_position[m];
        const int64_t cx = CellOf(p.x, inverseDiameter), cy = CellOf(p.y, inverseDiameter);
        for (int64_t y = cy - 2; y <= cy + 2; ++y) {
            auto it = std::lower_bound(m_wallProxies.begin(), m_wallProxies.end(), Proxy{TagOf(cx - 2, y), 0});
            const uint64_t rowEnd = TagOf(cx + 2, y);
            for (; it != m_wallProxies.end() && it->tag <= rowEnd; ++it) {
                const b2Vec2 w = m_position[size_t(it->index)];
                const b2Vec2 s = p - w;
                const float c = b2Dot(s, s) - radius2;
                if (b2Dot(s, s) >= reach2) continue;
                const b2Vec2 d = dt * m_velocity[m];
                if (c < 0.0f) {
                    // Already inside: out along the line from the wall's centre.
                    b2Vec2 out = s;
                    if (out.Normalize() < b2_epsilon) out.Set(0.0f, -1.0f);
                    if (b2Dot(d, out) < 0.0f) m_velocity[m] = inverseDt * ((m_radius - s.Length() + b2_linearSlop) * out);
                    continue;
                }
                const float a = b2Dot(d, d);
                const float b = b2Dot(s, d);
                const float disc = b * b - a * c;
                if (a <= 0.0f || b >= 0.0f || disc < 0.0f) continue;
                const float t = (-b - std::sqrt(disc)) / a;
                if (t > 1.0f) continue;
                const b2Vec2 hit = p + t * d;
                b2Vec2 normal = hit - w;
                normal.Normalize();
                m_velocity[m] = inverseDt * (hit + b2_linearSlop * normal - p);
            }
        }
    }
}

void b2ParticleSystem::SolveCollision(float dt)
{
    const float particleMass = GetParticleMass();
    for (const FixtureCandidate& c : m_candidates) {
        const size_t i = size_t(c.index);
        if (m_flags[i] & b2_wallParticle) continue;
        const b2Vec2 v = m_velocity[i];
        b2RayCastInput input;
        input.p1 = m_position[i];
        input.p2 = m_position[i] + dt * v;
        input.maxFraction = 1.0f;
        if (input.p1 == input.p2) continue;
        b2RayCastOutput output;
        b2Body* body = c.fixture->GetBody();
        if (!c.fixture->GetShape()->RayCast(&output, input, body->GetTransform(), c.child)) continue;
        const b2Vec2 hit = (1.0f - output.fraction) * input.p1 + output.fraction * input.p2;
        const b2Vec2 stop = hit + b2_linearSlop * output.normal;
        m_velocity[i] = (1.0f / dt) * (stop - input.p1);
        // The body takes what the particle lost, at the point of impact.
        if (body->GetType() == b2_dynamicBody && particleMass > 0.0f)
            body->ApplyLinearImpulse(particleMass * (v - m_velocity[i]), hit, true);
    }
}

// ---------------------------------------------------------------- binding passes

void b2ParticleSystem::SolveViscous()
{
    for (const BodyContact& c : m_bodyContacts) {
        const size_t a = size_t(c.index);
        if (m_flags[a] & b2_viscousParticle)
            PushBody(c, (kViscousStrength * c.weight) * (m_velocity[a] - c.body->GetLinearVelocityFromWorldPoint(m_position[a])));
    }
    for (const Contact& c : m_contacts) {
        if (!(c.flags & b2_viscousParticle)) continue;
        const b2Vec2 f = (kViscousStrength * c.weight) * (m_velocity[size_t(c.b)] - m_velocity[size_t(c.a)]);
        m_velocity[size_t(c.a)] += f;
        m_velocity[size_t(c.b)] -= f;
    }
}

void b2ParticleSystem::SolvePowder(float dt)
{
    const float scale = kPowderStrength * 2.0f * m_radius / dt;
    for (const BodyContact& c : m_bodyContacts) {
        const size_t a = size_t(c.index);
        if (!(m_flags[a] & b2_powderParticle) || c.weight <= kPowderMinWeight) continue;
        // Grains grip what they press on: their sliding slows.
        const b2Vec2 relative = c.body->GetLinearVelocityFromWorldPoint(m_position[a]) - m_velocity[a];
        const b2Vec2 slide = relative - b2Dot(relative, c.normal) * c.normal;
        PushBody(c, (scale * (c.weight - kPowderMinWeight)) * c.normal - kPowderFriction * slide);
    }
    for (const Contact& c : m_contacts) {
        if (!(c.flags & b2_powderParticle) || c.weight <= kPowderMinWeight) continue;
        const b2Vec2 relative = m_velocity[size_t(c.b)] - m_velocity[size_t(c.a)];
        const b2Vec2 slide = relative - b2Dot(relative, c.normal) * c.normal;
        const b2Vec2 dv = (scale * (c.weight - kPowderMinWeight)) * c.normal - (0.5f * kPowderFriction) * slide;
        m_velocity[size_t(c.a)] -= dv;
        m_velocity[size_t(c.b)] += dv;
    }
}

void b2ParticleSystem::SolveTensile(float dt)
{
    // Each particle's summed direction away from its tensile neighbours:
    // long at a surface, short inside. Pairs with few neighbours, and pairs
    // across a bend of the surface, draw together.
    const int32_t count = GetParticleCount();
    std::vector<b2Vec2> outward(size_t(count), b2Vec2(0.0f, 0.0f));
    std::vector<float> weight(size_t(count), 0.0f);
    for (const Contact& c : m_contacts) {
        if (!(c.flags & b2_tensileParticle)) continue;
        outward[size_t(c.a)] -= c.weight * c.normal;
        outward[size_t(c.b)] += c.weight * c.normal;
        weight[size_t(c.a)] += c.weight;
        weight[size_t(c.b)] += c.weight;
    }
    const float scale = 2.0f * m_radius / dt;
    for (const Contact& c : m_contacts) {
        if (!(c.flags & b2_tensileParticle)) continue;
        const size_t a = size_t(c.a), b = size_t(c.b);
        const float h = std::min(weight[a], kMaxWeight) + std::min(weight[b], kMaxWeight);
        const float fn = kTensilePressureStrength * (h - 2.0f * kMinWeight) +
                         kTensileNormalStrength * b2Dot(outward[b] - outward[a], c.normal);
        const b2Vec2 dv = (scale * fn * c.weight) * c.normal;
        m_velocity[a] -= dv;
        m_velocity[b] += dv;
    }
}

void b2ParticleSystem::SolveSpring(float dt)
{
    const float scale = kSpringStrength / dt;
    for (const Pair& pair : m_pairs) {
        const size_t a = size_t(pair.a), b = size_t(pair.b);
        const b2Vec2 d = (m_position[b] + dt * m_velocity[b]) - (m_position[a] + dt * m_velocity[a]);
        const float length = d.Length();
        if (length < b2_epsilon) continue;
        const b2Vec2 dv = (scale * pair.strength * (pair.rest - length) / length) * d;
        m_velocity[a] -= dv;
        m_velocity[b] += dv;
    }
}

void b2ParticleSystem::SolveElastic(float dt)
{
    const float scale = kElasticStrength / dt;
    for (const Triad& triad : m_triads) {
        b2Vec2 p[3];
        b2Vec2 centre(0.0f, 0.0f);
        for (int k = 0; k < 3; ++k) {
            const size_t i = size_t(triad.index[k]);
            p[k] = m_position[i] + dt * m_velocity[i];
            centre += p[k];
        }
        centre *= 1.0f / 3.0f;
        // The turn that best lays the shape as made over the shape as it is.
        float sine = 0.0f, cosine = 0.0f;
        for (int k = 0; k < 3; ++k) {
            sine += b2Cross(triad.rest[k], p[k] - centre);
            cosine += b2Dot(triad.rest[k], p[k] - centre);
        }
        const float length = std::sqrt(sine * sine + cosine * cosine);
        if (length < b2_epsilon) continue;
        b2Rot turn;
        turn.s = sine / length;
        turn.c = cosine / length;
        for (int k = 0; k < 3; ++k)
            m_velocity[size_t(triad.index[k])] +=
                (scale * triad.strength) * (centre + b2Mul(turn, triad.rest[k]) - p[k]);
    }
}

void b2ParticleSystem::SolveSolid(float dt)
{
    // Particles of different groups, one of them solid, part until a
    // diameter lies between them.
    const float diameter = 2.0f * m_radius;
    for (const Contact& c : m_contacts) {
        const b2ParticleGroup* ga = m_group[size_t(c.a)];
        const b2ParticleGroup* gb = m_group[size_t(c.b)];
        if (ga == gb) continue;
        const bool solid = (ga != nullptr && (ga->m_groupFlags & b2_solidParticleGroup)) ||
                           (gb != nullptr && (gb->m_groupFlags & b2_solidParticleGroup));
        if (!solid) continue;
        const float gap = c.weight * diameter;  // how far inside a diameter they are
        const float wanted = kEjectionStrength * gap / dt;
        const float vn = b2Dot(m_velocity[size_t(c.b)] - m_velocity[size_t(c.a)], c.normal);
        if (vn >= wanted) continue;
        const b2Vec2 dv = (0.5f * (wanted - vn)) * c.normal;
        m_velocity[size_t(c.a)] -= dv;
        m_velocity[size_t(c.b)] += dv;
    }
}

void b2ParticleSystem::SolveRigid(float dt, bool advance)
{
    for (auto& owned : m_groups) {
        b2ParticleGroup* group = owned.get();
        if (!(group->m_groupFlags & b2_rigidParticleGroup) || group->GetParticleCount() == 0) continue;
        const b2Vec2 centre = group->GetCenter();
        if (!group->m_rigidReady) {
            // Its shape is where its particles stand now, about their centre.
            group->m_transform.p = centre;
            for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i)
                m_local[size_t(i)] = b2MulT(group->m_transform.q, m_position[size_t(i)] - centre);
            group->m_rigidReady = true;
        }
        // One motion from the particles' momentum.
        const b2Vec2 v = group->GetLinearVelocity();
        const float w = group->GetAngularVelocity();
        b2Transform next = group->m_transform;
        next.p += dt * (v + b2Cross(w, next.p - centre));
        next.q.Set(next.q.GetAngle() + dt * w);
        if (advance) {
            // After the collisions: the frame moves as the particles now do.
            group->m_transform = next;
            continue;
        }
        // Every particle heads for its place in the moved frame, which also
        // takes out what the last collisions bent.
        for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i) {
            const size_t s = size_t(i);
            m_velocity[s] = (1.0f / dt) * (b2Mul(next, m_local[s]) - m_position[s]);
        }
    }
}

void b2ParticleSystem::SolveColorMixing()
{
    // From the colours as the step found them, so that a colour moves one
    // neighbour a step whatever order the contacts come in.
    std::vector<std::array<int32_t, 4>> change(m_color.size(), {0, 0, 0, 0});
    for (const Contact& c : m_contacts) {
        const size_t a = size_t(c.a), b = size_t(c.b);
        if (!(m_flags[a] & m_flags[b] & b2_colorMixingParticle)) continue;
        const uint8_t from[4] = {m_color[a].r, m_color[a].g, m_color[a].b, m_color[a].a};
        const uint8_t to[4] = {m_color[b].r, m_color[b].g, m_color[b].b, m_color[b].a};
        for (int k = 0; k < 4; ++k) {
            const int32_t d = (int32_t(to[k]) - int32_t(from[k])) * kColorMixing256 / 256;
            change[a][size_t(k)] += d;
            change[b][size_t(k)] -= d;
        }
    }
    auto apply = [](uint8_t& channel, int32_t d) { channel = uint8_t(std::clamp(int32_t(channel) + d, 0, 255)); };
    for (size_t i = 0; i < m_color.size(); ++i) {
        apply(m_color[i].r, change[i][0]);
        apply(m_color[i].g, change[i][1]);
        apply(m_color[i].b, change[i][2]);
        apply(m_color[i].a, change[i][3]);
    }
}
