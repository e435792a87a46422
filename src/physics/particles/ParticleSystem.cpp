// Particle storage, creation and destruction, groups and the parameters.
// The step's passes are in ParticleSolver.cpp.
#include "physics/particles/ParticleSystem.h"

#include "physics/Physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Both components must be finite; a NaN or an infinity in either one fails the test. This is how
// positions and velocities in a definition are refused.
bool Finite(const b2Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Whether a shape has an inside that particles can fill or be found in.
bool CoversArea(const b2Shape& shape)
{
    // A circle of radius 0 has no inside to fill or test against.
    if (shape.GetType() == b2Shape::e_circle) return shape.m_radius > 0.0f;
    // A polygon with fewer than 3 vertices encloses nothing. Every other shape type, such as edges
    // and chains, falls through to false.
    if (shape.GetType() == b2Shape::e_polygon) return static_cast<const b2PolygonShape&>(shape).m_count >= 3;
    return false;
}

// The span of x where the horizontal line at y crosses a circle or convex
// polygon (local frame); false when it misses.
bool RowSpan(const b2Shape& shape, float y, float* lo, float* hi)
{
    if (shape.GetType() == b2Shape::e_circle) {
        const b2CircleShape& c = static_cast<const b2CircleShape&>(shape);
        const float dy = y - c.m_p.y;
        // h is the squared half-chord, r² − dy². With radius 2 centred at the origin and y = 1, h
        // = 3, so the span is about −1.732..1.732.
        const float h = c.m_radius * c.m_radius - dy * dy;
        // A negative h means the line passes above or below the circle.
        if (h < 0.0f) return false;
        *lo = c.m_p.x - std::sqrt(h);
        *hi = c.m_p.x + std::sqrt(h);
        return true;
    }
    const b2PolygonShape& p = static_cast<const b2PolygonShape&>(shape);
    bool any = false;
    // Each edge whose y-range contains y adds its crossing. The span is the least and greatest
    // crossing, which is the chord for a convex polygon.
    for (int32_t i = 0; i < p.m_count; ++i) {
        const b2Vec2& a = p.m_vertices[i];
        const b2Vec2& b = p.m_vertices[(i + 1) % p.m_count];
        if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
        // The crossing is found by linear interpolation. For the edge (0,0)-(2,4) at y = 1, x = 0
        // + 2·1/4 = 0.5. A horizontal edge skips the division and contributes both of its end x
        // values through x and x2.
        const float x = a.y == b.y ? a.x : a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
        const float x2 = a.y == b.y ? b.x : x;
        if (!any) {
            *lo = std::min(x, x2);
            *hi = std::max(x, x2);
            any = true;
        } else {
            *lo = std::min(*lo, std::min(x, x2));
            *hi = std::max(*hi, std::max(x, x2));
        }
    }
    // False when no edge reaches y, for example above the top vertex.
    return any;
}

}  // namespace

// ---------------------------------------------------------------- groups

float b2ParticleGroup::GetMass() const { return float(GetParticleCount()) * m_system->GetParticleMass(); }

// The centre is the plain mean of the positions in the run [m_firstIndex, m_lastIndex). Sums are
// kept in double to limit rounding over large groups.
b2Vec2 b2ParticleGroup::GetCenter() const
{
    const int32_t n = GetParticleCount();
    // An empty group yields the origin rather than dividing by zero.
    if (n == 0) return b2Vec2(0.0f, 0.0f);
    const b2Vec2* pos = m_system->GetPositionBuffer();
    double x = 0.0, y = 0.0;
    for (int32_t i = m_firstIndex; i < m_lastIndex; ++i) {
        x += pos[i].x;
        y += pos[i].y;
    }
    return b2Vec2(float(x / n), float(y / n));
}

b2Vec2 b2ParticleGroup::GetLinearVelocity() const
{
    const int32_t n = GetParticleCount();
    if (n == 0) return b2Vec2(0.0f, 0.0f);
    const b2Vec2* vel = m_system->GetVelocityBuffer();
    double x = 0.0, y = 0.0;
    for (int32_t i = m_firstIndex; i < m_lastIndex; ++i) {
        x += vel[i].x;
        y += vel[i].y;
    }
    return b2Vec2(float(x / n), float(y / n));
}

// Sums the squared distances from the centre, times the shared particle mass. An empty group gets
// 0 because the loop never runs.
float b2ParticleGroup::GetInertia() const
{
    const b2Vec2 c = GetCenter();
    const b2Vec2* pos = m_system->GetPositionBuffer();
    double sum = 0.0;
    for (int32_t i = m_firstIndex; i < m_lastIndex; ++i)
        sum += double(b2DistanceSquared(pos[i], c));
    return float(sum * m_system->GetParticleMass());
}

// Finds the mass-weighted sum of r × (v − v̄) and divides it by the inertia. Two particles at
// (±1,0) moving (0,±1) give a sum of 2, times m over an inertia of 2m, which is 1.
float b2ParticleGroup::GetAngularVelocity() const
{
    const float inertia = GetInertia();
    // Zero inertia, as for an empty group or a lone particle, gives 0 instead of dividing by it.
    if (inertia <= 0.0f) return 0.0f;
    const b2Vec2 c = GetCenter();
    const b2Vec2 v = GetLinearVelocity();
    const b2Vec2* pos = m_system->GetPositionBuffer();
    const b2Vec2* vel = m_system->GetVelocityBuffer();
    double sum = 0.0;
    for (int32_t i = m_firstIndex; i < m_lastIndex; ++i)
        sum += double(b2Cross(pos[i] - c, vel[i] - v));
    return float(sum * m_system->GetParticleMass() / inertia);
}

// ---------------------------------------------------------------- life

b2ParticleSystem::b2ParticleSystem(b2World* world) : m_world(world) {}

b2ParticleSystem::~b2ParticleSystem() = default;

float b2ParticleSystem::GetParticleMass() const
{
    const float stride = GetStride();
    // Each particle stands for a square of side stride. With radius 1, the stride is 1.5, and
    // density 1 gives a mass of 2.25.
    return m_density * stride * stride;
}

bool b2ParticleSystem::Refuses() const
{
    // True, with the error reported, while Solve is running or the world is locked. The calls here
    // go on only when Physics_ReportError yields true.
    return !Physics_ReportError(!m_stepping && !m_world->IsLocked(), "IsLocked() == false");
}

// All seven per-particle buffers are reserved together, so they grow in step. reserve never
// shrinks them.
void b2ParticleSystem::SetCapacity(size_t capacity)
{
    m_flags.reserve(capacity);
    m_position.reserve(capacity);
    m_velocity.reserve(capacity);
    m_color.reserve(capacity);
    m_userData.reserve(capacity);
    m_group.reserve(capacity);
    m_local.reserve(capacity);
}

int32_t b2ParticleSystem::AddParticle(const b2ParticleDef& def, b2ParticleGroup* group, const b2Vec2& local)
{
    // The same cap holds for lone particles and for group sampling. A maximum of 0 falls back to
    // kGroupParticleCap.
    const int32_t cap = m_maxCount > 0 ? m_maxCount : kGroupParticleCap;
    if (GetParticleCount() >= cap) return -1;
    // One element is pushed to every buffer, so they keep equal lengths and the new index is the
    // last slot.
    m_flags.push_back(def.flags);
    m_position.push_back(def.position);
    m_velocity.push_back(def.velocity);
    m_color.push_back(def.color);
    m_userData.push_back(def.userData);
    m_group.push_back(group);
    m_local.push_back(local);
    return GetParticleCount() - 1;
}

int32_t b2ParticleSystem::CreateParticle(const b2ParticleDef& def)
{
    if (Refuses()) return -1;
    if (!Physics_ReportError(Finite(def.position) && Finite(def.velocity), "def.position.IsValid()")) return -1;
    // A lone particle has no group. Its world position is stored as its local place.
    return AddParticle(def, nullptr, def.position);
}

void b2ParticleSystem::DestroyParticle(int32_t index, bool callDestructionListener)
{
    if (index < 0 || index >= GetParticleCount()) return;
    // Only the zombie bit, plus the listener bit when asked for, is set. Marking twice changes
    // nothing, and the removal happens in RemoveZombies.
    m_flags[size_t(index)] |= b2_zombieParticle | (callDestructionListener ? uint32_t(b2_destructionListener) : 0u);
}

int32_t b2ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf,
                                                  bool callDestructionListener)
{
    // A shape without an area marks nothing and returns 0.
    if (!CoversArea(shape)) return 0;
    int32_t destroyed = 0;
    for (int32_t i = 0; i < GetParticleCount(); ++i) {
        // Particles marked by an earlier call are tested and counted again.
        if (!shape.TestPoint(xf, m_position[size_t(i)])) continue;
        DestroyParticle(i, callDestructionListener);
        ++destroyed;
    }
    return destroyed;
}

// ---------------------------------------------------------------- groups

b2ParticleGroup* b2ParticleSystem::CreateParticleGroup(const b2ParticleGroupDef& def)
{
    if (Refuses()) return nullptr;
    // Every numeric field of the definition must be finite. The strength is not checked for sign.
    if (!Physics_ReportError(Finite(def.position) && std::isfinite(def.angle) && Finite(def.linearVelocity) &&
                                 std::isfinite(def.angularVelocity) && std::isfinite(def.strength),
                             "def.position.IsValid()"))
        return nullptr;
    // m_groups owns the group. The returned pointer stays valid until the group is erased by
    // JoinParticleGroups or RemoveZombies.
    m_groups.push_back(std::unique_ptr<b2ParticleGroup>(new b2ParticleGroup(this)));
    b2ParticleGroup* group = m_groups.back().get();
    group->m_groupFlags = def.groupFlags;
    group->m_strength = def.strength;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_userData = def.userData;
    group->m_transform.Set(def.position, def.angle);
    // The run starts empty at the end of the buffers. Particles are only appended below, so the
    // run stays contiguous.
    group->m_firstIndex = group->m_lastIndex = GetParticleCount();
    // Without a shape that covers an area, the group is kept with no particles.
    if (def.shape == nullptr || !CoversArea(*def.shape)) return group;

    const b2Shape& shape = *def.shape;
    const b2Transform identity(b2Vec2(0.0f, 0.0f), b2Rot(0.0f));
    b2AABB box;
    // The box is taken in the group's own frame, so the grid lines up with the shape's axes. The
    // group's rotation is applied to each point afterwards.
    shape.ComputeAABB(&box, identity, 0);
    const double stride = GetStride();
    // Rows are the stride multiples inside the box. With stride 1.5 and y in [−2, 2], firstRow =
    // ceil(−1.33) = −1 and lastRow = 1, giving rows at −1.5, 0 and 1.5.
    const double firstRow = std::ceil(double(box.lowerBound.y) / stride);
    const double lastRow = std::floor(double(box.upperBound.y) / stride);
    const double columns = std::floor(double(box.upperBound.x) / stride) - std::ceil(double(box.lowerBound.x) / stride) + 1.0;
    // The negated comparisons also catch NaN. A box lying between two grid lines yields no points.
    if (!(lastRow >= firstRow) || !(columns >= 1.0)) return group;

    // Reserve for what can be made, never for the whole grid of a huge shape.
    const int64_t cap = m_maxCount > 0 ? m_maxCount : kGroupParticleCap;
    const int64_t room = std::max<int64_t>(0, cap - GetParticleCount());
    const double points = (lastRow - firstRow + 1.0) * columns;
    // points estimates the box's full grid. The reservation is the smaller of that and the room
    // left under the cap.
    SetCapacity(size_t(GetParticleCount()) + size_t(std::min<double>(points, double(room))));

    // A thin shape can span many rows holding no grid point; past this many
    // rows the sampling stops as it does at the particle limit.
    constexpr int64_t kMaxRows = int64_t(1) << 26;
    // The double count is clamped before it is converted to an integer.
    const int64_t rows = int64_t(std::min(lastRow - firstRow + 1.0, double(kMaxRows)));
    const bool bonded = def.flags & (b2_springParticle | b2_elasticParticle);
    std::vector<std::pair<uint64_t, int32_t>> grid;  // (row, column) of each particle made
    b2ParticleDef particle;
    particle.flags = def.flags;
    particle.color = def.color;
    particle.userData = def.userData;
    bool full = false;
    for (int64_t r = 0; r < rows && !full; ++r) {
        const float y = float((firstRow + double(r)) * stride);
        float lo = 0.0f, hi = 0.0f;
        if (!RowSpan(shape, y, &lo, &hi)) continue;
        // One extra column on each side means rounding in lo or hi cannot lose an edge point.
        // TestPoint makes the final choice.
        const double firstColumn = std::ceil(double(lo) / stride) - 1.0;
        const double lastColumn = std::floor(double(hi) / stride) + 1.0;
        for (double c = firstColumn; c <= lastColumn; c += 1.0) {
            const b2Vec2 local(float(c * stride), y);
            if (!shape.TestPoint(identity, local)) continue;
            particle.position = b2Mul(group->m_transform, local);
            // Gives each particle a rigid-body velocity v + ω × r, with r measured from the
            // group's position. For example, ω = 1 and r = (1,0) add (0,1).
            particle.velocity = def.linearVelocity + b2Cross(def.angularVelocity, particle.position - def.position);
            const int32_t index = AddParticle(particle, group, local);
            // Reaching the cap ends all sampling, not just this row.
            if (index < 0) {
                full = true;
                break;
            }
            // The key puts the row in the high 32 bits and the column plus 2³¹ in the low 32 bits,
            // so negative columns still order correctly: −1 becomes 0x7FFFFFFF and 0 becomes
            // 0x80000000. Because rows and columns are walked in increasing order, grid ends up
            // sorted, which MakeBonds needs.
            if (bonded) grid.emplace_back((uint64_t(r) << 32) | uint64_t(uint32_t(int64_t(c) + (int64_t(1) << 31))), index);
        }
    }
    group->m_lastIndex = GetParticleCount();
    // m_local already holds each particle's place in the group frame, so the rigid frame is ready
    // at once.
    group->m_rigidReady = true;
    if (bonded) MakeBonds(grid, def.strength, def.flags);
    return group;
}

void b2ParticleSystem::MakeBonds(const std::vector<std::pair<uint64_t, int32_t>>& grid, float strength,
                                 uint32_t flags)
{
    // The grid is in (row, column) order: a neighbour is found by its key.
    auto at = [&](uint64_t key) -> int32_t {
        // Pairing the key with the smallest int32 finds the first entry carrying that key. The
        // search relies on grid being sorted by key.
        auto it = std::lower_bound(grid.begin(), grid.end(), std::make_pair(key, std::numeric_limits<int32_t>::min()));
        return it != grid.end() && it->first == key ? it->second : -1;
    };
    // 2.01·stride² lets the diagonal neighbour, at 2·stride², through with a little slack. With
    // stride 1.5 the limit is 4.5225 against a diagonal of 4.5.
    const float reach2 = 2.01f * GetStride() * GetStride();
    auto near = [&](int32_t a, int32_t b) {
        return b2DistanceSquared(m_position[size_t(a)], m_position[size_t(b)]) <= reach2;
    };
    for (const auto& [key, a] : grid) {
        // key + 1 is the next column, key + 2³² is the same column in the next row, and their sum
        // is the diagonal cell. -1 marks a cell with no particle.
        const int32_t right = at(key + 1), below = at(key + (uint64_t(1) << 32)),
                      across = at(key + (uint64_t(1) << 32) + 1);
        if (flags & b2_springParticle) {
            // Springs go only to the next-column and next-row neighbours, so each adjacent pair is
            // bonded once. The rest length is the distance at creation.
            for (int32_t b : {right, below})
                if (b >= 0 && near(a, b))
                    m_pairs.push_back(Pair{a, b, strength, b2Distance(m_position[size_t(a)], m_position[size_t(b)])});
        }
        if (!(flags & b2_elasticParticle)) continue;
        // The cell whose top-left corner this is: two triangles, or one when a corner is missing.
        int32_t corners[3][3] = {{a, right, below}, {right, across, below}, {-1, -1, -1}};
        // When a side corner is missing, the diagonal stands in for it in the first triangle and
        // the second triangle is dropped.
        if (right < 0) corners[0][1] = across, corners[1][0] = -1;
        if (below < 0) corners[0][2] = across, corners[1][0] = -1;
        if (across < 0) corners[1][0] = -1;
        for (const auto& t : corners) {
            // Triangles with a missing corner, a repeated corner (both side corners missing makes
            // one), or a side longer than the reach are skipped.
            if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] == t[1] || t[1] == t[2] || t[0] == t[2] || !near(t[0], t[1]) || !near(t[1], t[2]) || !near(t[0], t[2]))
                continue;
            Triad triad;
            const b2Vec2 centre = (1.0f / 3.0f) * (m_position[size_t(t[0])] + m_position[size_t(t[1])] +
                                                   m_position[size_t(t[2])]);
            for (int k = 0; k < 3; ++k) {
                triad.index[k] = t[k];
                triad.rest[k] = m_position[size_t(t[k])] - centre;
            }
            triad.strength = strength;
            m_triads.push_back(triad);
        }
    }
}

void b2ParticleSystem::RemapBonds(const std::vector<int32_t>& newIndex)
{
    // Rewrites the index in place and reports whether the particle survived. newIndex must cover
    // every old index.
    auto keep = [&](int32_t& index) {
        index = newIndex[size_t(index)];
        return index >= 0;
    };
    m_pairs.erase(std::remove_if(m_pairs.begin(), m_pairs.end(),
                                 [&](Pair& p) { return !(keep(p.a) & keep(p.b)); }),
                  m_pairs.end());
    m_triads.erase(std::remove_if(m_triads.begin(), m_triads.end(),
                                  [&](Triad& t) { return !(keep(t.index[0]) & keep(t.index[1]) & keep(t.index[2])); }),
                   m_triads.end());
}

// Group ranges are not updated here, so callers must run RefreshGroupRanges afterwards.
void b2ParticleSystem::RotateParticles(int32_t begin, int32_t mid, int32_t end)
{
    auto rotate = [&](auto& buffer) {
        std::rotate(buffer.begin() + begin, buffer.begin() + mid, buffer.begin() + end);
    };
    rotate(m_flags);
    rotate(m_position);
    rotate(m_velocity);
    rotate(m_color);
    rotate(m_userData);
    rotate(m_group);
    rotate(m_local);
    if (m_pairs.empty() && m_triads.empty()) return;
    std::vector<int32_t> newIndex(m_flags.size());
    for (int32_t i = 0; i < GetParticleCount(); ++i)
        newIndex[size_t(i)] = i < begin || i >= end ? i : i < mid ? i + (end - mid) : i - (mid - begin);
    RemapBonds(newIndex);
}

// Each group's range runs from the first particle tagged with it to the last. This is only exact
// while each group's particles are contiguous.
void b2ParticleSystem::RefreshGroupRanges()
{
    for (auto& group : m_groups)
        group->m_firstIndex = group->m_lastIndex = -1;
    for (int32_t i = 0; i < GetParticleCount(); ++i) {
        b2ParticleGroup* group = m_group[size_t(i)];
        if (group == nullptr) continue;
        if (group->m_firstIndex < 0) group->m_firstIndex = i;
        group->m_lastIndex = i + 1;
    }
    for (auto& group : m_groups)
        if (group->m_firstIndex < 0) group->m_firstIndex = group->m_lastIndex = 0;
}

void b2ParticleSystem::JoinParticleGroups(b2ParticleGroup* target, b2ParticleGroup* source)
{
    if (target == nullptr || source == nullptr || target == source) return;
    if (target->m_system != this || source->m_system != this || Refuses()) return;
    if (source->GetParticleCount() > 0 && target->GetParticleCount() > 0) {
        const int32_t a1 = target->m_lastIndex;
        const int32_t b0 = source->m_firstIndex, b1 = source->m_lastIndex;
        // Bring the source's run right after the target's; what lies between moves aside.
        if (b0 >= a1)
            RotateParticles(a1, b0, b1);
        else
            RotateParticles(b0, b1, a1);
    }
    for (int32_t i = 0; i < GetParticleCount(); ++i)
        if (m_group[size_t(i)] == source) m_group[size_t(i)] = target;
    target->m_groupFlags |= source->m_groupFlags;
    // The frame is taken again from the particles' positions, since the joined set changed.
    target->m_rigidReady = false;
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) { return g.get() == source; });
    // The unique_ptr frees the source, so the caller's pointer dangles after this.
    m_groups.erase(it);
    RefreshGroupRanges();
}

void b2ParticleSystem::DestroyParticlesInGroup(b2ParticleGroup* group, bool callDestructionListener)
{
    if (group == nullptr || group->m_system != this) return;
    // Only marks the particles. The group itself goes in RemoveZombies when it empties and is set
    // to be destroyed automatically.
    for (int32_t i = group->m_firstIndex; i < group->m_lastIndex; ++i)
        DestroyParticle(i, callDestructionListener);
}

// ---------------------------------------------------------------- parameters

void b2ParticleSystem::SetMaxParticleCount(int32_t count)
{
    if (!Physics_ReportError(count >= 0, "count >= 0")) return;
    // Lowering the maximum below the current count removes nothing; AddParticle just refuses new
    // particles.
    m_maxCount = count;
}

void b2ParticleSystem::SetRadius(float radius)
{
    // The stride and the mass derive from the radius, so it must be positive.
    if (!Physics_ReportError(std::isfinite(radius) && radius > 0.0f, "b2IsValid(radius) && radius > 0.0f")) return;
    m_radius = radius;
}

void b2ParticleSystem::SetDensity(float density)
{
    // A density of 0 is allowed and gives massless particles.
    if (!Physics_ReportError(std::isfinite(density) && density >= 0.0f, "b2IsValid(density) && density >= 0.0f"))
        return;
    m_density = density;
}

void b2ParticleSystem::SetDamping(float damping)
{
    if (!Physics_ReportError(std::isfinite(damping) && damping >= 0.0f, "b2IsValid(damping) && damping >= 0.0f"))
        return;
    m_damping = damping;
}

void b2ParticleSystem::SetGravityScale(float scale)
{
    // Any finite scale is accepted, negative ones included.
    if (!Physics_ReportError(std::isfinite(scale), "b2IsValid(gravityScale)")) return;
    m_gravityScale = scale;
}

// ---------------------------------------------------------------- removal

void b2ParticleSystem::RemoveZombies()
{
    const int32_t count = GetParticleCount();
    int32_t kept = 0;
    bool any = false;
    std::vector<int32_t> newIndex;
    // The index map is built only when bonds exist to renumber.
    if (!m_pairs.empty() || !m_triads.empty()) newIndex.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const size_t s = size_t(i);
        if (!newIndex.empty()) newIndex[s] = (m_flags[s] & b2_zombieParticle) ? -1 : kept;
        if (m_flags[s] & b2_zombieParticle) {
            any = true;
            // Slot i is still intact here, because compaction only writes to slots below i. The
            // listener gets the old index with its data readable.
            if ((m_flags[s] & b2_destructionListener) && m_listener != nullptr) m_listener->SayGoodbye(this, i);
            continue;
        }
        if (kept != i) {
            const size_t k = size_t(kept);
            m_flags[k] = m_flags[s];
            m_position[k] = m_position[s];
            m_velocity[k] = m_velocity[s];
            m_color[k] = m_color[s];
            m_userData[k] = m_userData[s];
            m_group[k] = m_group[s];
            m_local[k] = m_local[s];
        }
        ++kept;
    }
    // With nothing marked, no buffer shrinks and the group ranges are left alone.
    if (!any) return;
    std::vector<int32_t> before;
    // Counts taken before removal tell which groups this call emptied. Groups that were already
    // empty, such as shapeless ones, survive.
    before.reserve(m_groups.size());
    for (auto& group : m_groups)
        before.push_back(group->GetParticleCount());
    m_flags.resize(size_t(kept));
    m_position.resize(size_t(kept));
    m_velocity.resize(size_t(kept));
    m_color.resize(size_t(kept));
    m_userData.resize(size_t(kept));
    m_group.resize(size_t(kept));
    m_local.resize(size_t(kept));
    if (!newIndex.empty()) RemapBonds(newIndex);
    RefreshGroupRanges();
    // A group that lost its last particle here goes, when it was made to.
    std::vector<b2ParticleGroup*> emptied;
    // before lines up with m_groups because no group is erased until the next loop.
    for (size_t g = 0; g < m_groups.size(); ++g)
        if (before[g] > 0 && m_groups[g]->GetParticleCount() == 0 && m_groups[g]->m_destroyAutomatically)
            emptied.push_back(m_groups[g].get());
    // Groups are gathered first and erased afterwards, so erasing cannot disturb the scan. The
    // listener is told before the unique_ptr frees the group.
    for (b2ParticleGroup* group : emptied) {
        if (m_listener != nullptr) m_listener->SayGoodbye(group);
        auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) { return g.get() == group; });
        m_groups.erase(it);
    }
}
