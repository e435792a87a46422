// The world's soft-body particle and particle-group operations: room units
// to the solver's metres, the particle data records written into buffers,
// and the group table that gives game code small integer group ids.
#include "data/Buffer.h"
#include "graphics/DrawState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"
#include "physics/PhysicsLibrary.h"
#include "physics/particles/ParticleSystem.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

// The group table and the definition being built. The table only holds
// groups that still exist: the solver tells the listener about a group it
// drops on its own, and the slot is emptied then.
struct PhysicsParticleGroups final : b2ParticleDestructionListener {
    // With None, EndParticleGroup passes no shape at all.
    enum class Shape { None, Circle, Polygon };

    // The index of a slot is the group id game code sees. A null slot is free, whether the group
    // was deleted, joined away or dropped by the solver, and Store reuses it.
    std::vector<b2ParticleGroup*> slots;
    // Filled by BeginParticleGroup and copied by EndParticleGroup, so the shape pointer set for
    // one group never stays in it.
    b2ParticleGroupDef def;
    Shape shape = Shape::None;
    b2CircleShape circle;
    std::vector<b2Vec2> points;  // the polygon's points so far

    // Clearing the slot keeps ParticleGroup(id) from handing out a group the solver has already
    // destroyed.
    void SayGoodbye(b2ParticleGroup* group) override { Forget(group); }
    // Goodbyes for single particles are not tracked.
    void SayGoodbye(b2ParticleSystem*, int32_t) override {}

    void Forget(const b2ParticleGroup* group)
    {
        for (b2ParticleGroup*& slot : slots)
            if (slot == group) slot = nullptr;
    }

    // Reuses the lowest free slot first; otherwise grows by about half. Sizes run 0, 1, 3, 6, 10:
    // for example (3·3 + 3)/2 = 6. The new group takes the first new slot and the rest stay null.
    int32_t Store(b2ParticleGroup* group)
    {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] == nullptr) {
                slots[i] = group;
                return int32_t(i);
            }
        const size_t first = slots.size();
        slots.resize((3 * first + 3) / 2, nullptr);
        slots[first] = group;
        return int32_t(first);
    }
};

PhysicsParticleGroups* PhysicsParticles_Attach(b2ParticleSystem* system)
{
    auto* groups = new PhysicsParticleGroups();
    // Listening starts as soon as the table exists, so every group the solver drops before Detach
    // is cleared from its slot.
    system->SetDestructionListener(groups);
    return groups;
}

void PhysicsParticles_Detach(PhysicsParticleGroups* groups, b2ParticleSystem* system)
{
    // The world is going: its groups go with the solver, and nobody is told.
    system->SetDestructionListener(nullptr);
    // With the listener removed, destroying a group here makes no SayGoodbye call into the table
    // about to be deleted. The false argument also skips per-particle callbacks.
    for (b2ParticleGroup* group : groups->slots)
        if (group != nullptr) system->DestroyParticlesInGroup(group, false);
    delete groups;
}

namespace {

// The colour word holds red in the low byte, then green, then blue, and its top byte is ignored.
// Alpha 0.5 gives 127.5, truncated to 127; 1.0 gives 255; 2.0 gives 510, whose low byte is 254. A
// non-finite product gives 0.
b2ParticleColor ColourOf(int32_t colour, float alpha)
{
    b2ParticleColor c;
    c.r = uint8_t(colour & 0xFF);
    c.g = uint8_t((colour >> 8) & 0xFF);
    c.b = uint8_t((colour >> 16) & 0xFF);
    // Only the low byte of the truncated product counts; out-of-range
    // products are reduced in 64 bits so that the conversion stays defined.
    const double a = double(alpha) * 255.0;
    c.a = std::isfinite(a) && std::fabs(a) < 9.0e18 ? uint8_t(int64_t(a) & 0xFF) : 0;
    return c;
}

// Category in the user data, sign-extended to the pointer width.
intptr_t UserDataOf(int32_t category) { return intptr_t(category); }
// Drops any high pointer bits, so a category sign-extended on the way in comes back unchanged, for
// example −5 as −5.
int32_t CategoryOf(intptr_t userData) { return int32_t(uint32_t(uintptr_t(userData))); }

// Category 0 selects every particle.
bool Selected(int32_t category, intptr_t userData) { return category == 0 || CategoryOf(userData) == category; }

void WriteNumber(IBuffer* buffer, int32_t type, double value)
{
    // Each value is passed to the buffer as a real RValue together with the type to write it as.
    const RValue v = RValue_Real(value);
    buffer->Write(type, &v);
}

}  // namespace

// ---------------------------------------------------------------- particles

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float speedX, float speedY, int32_t colour,
                                      float alpha, int32_t category)
{
    // Room units times pixelToMetreScale give metres; at a scale of 0.1, x = 50 becomes 5. Speeds
    // are scaled the same way.
    const float s = pixelToMetreScale;
    b2ParticleDef def;
    def.flags = flags;
    def.position.Set(x * s, y * s);
    def.velocity.Set(speedX * s, speedY * s);
    def.color = ColourOf(colour, alpha);
    def.userData = UserDataOf(category);
    return m_particles->CreateParticle(def);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    // Indexes outside the current count do nothing.
    if (index < 0 || index >= m_particles->GetParticleCount()) return;
    m_particles->DestroyParticle(index, false);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    const float s = pixelToMetreScale;
    b2PolygonShape box;
    // The sizes are half sizes, so the box spans twice each one, centred on (x, y) and not
    // rotated.
    box.SetAsBox(halfWidth * s, halfHeight * s);
    b2Transform xf;
    xf.Set(b2Vec2(x * s, y * s), 0.0f);
    m_particles->DestroyParticlesInShape(box, xf, false);
}

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    const float s = pixelToMetreScale;
    b2CircleShape circle;
    circle.m_p.SetZero();
    circle.m_radius = radius * s;
    b2Transform xf;
    xf.Set(b2Vec2(x * s, y * s), 0.0f);
    m_particles->DestroyParticlesInShape(circle, xf, false);
}

namespace {

// The convex hull of up to 8 points. Fewer than three points make no area:
// reported, and false, so that no stand-in shape deletes or makes particles
// where nobody asked.
bool SetPolygon(b2PolygonShape* shape, const std::vector<b2Vec2>& points)
{
    if (!Physics_ReportError(points.size() >= 3, "3 <= count && count <= b2_maxPolygonVertices")) return false;
    // Points on one line (or on one spot) have no hull either.
    bool area = false;
    // The points have area if any pair forms, with point 0, a cross product (twice the triangle's
    // area) above slop squared. For example (0,0), (1,0), (2,0) give 0 and are refused.
    for (size_t i = 1; i < points.size() && !area; ++i)
        for (size_t j = i + 1; j < points.size() && !area; ++j)
            area = std::fabs(b2Cross(points[i] - points[0], points[j] - points[0])) > b2_linearSlop * b2_linearSlop;
    if (!Physics_ReportError(area, "n >= 3")) return false;
    shape->Set(points.data(), int32_t(points.size()));
    return true;
}

}  // namespace

void CPhysicsWorld::DeleteParticlesInPolygon(const float* xy, int32_t count)
{
    // A count of 0 or less returns without the report that SetPolygon would make.
    if (count <= 0) return;
    const float s = pixelToMetreScale;
    std::vector<b2Vec2> points;
    // Points beyond b2_maxPolygonVertices are dropped without a report. xy must hold two floats
    // for each point read.
    for (int32_t i = 0; i < count && i < b2_maxPolygonVertices; ++i)
        points.emplace_back(xy[2 * i] * s, xy[2 * i + 1] * s);
    b2PolygonShape polygon;
    if (!SetPolygon(&polygon, points)) return;
    b2Transform xf;
    // The points are already in world metres, so no transform is applied to them.
    xf.SetIdentity();
    m_particles->DestroyParticlesInShape(polygon, xf, false);
}

int32_t CPhysicsWorld::ParticleCount() const { return m_particles->GetParticleCount(); }
int32_t CPhysicsWorld::MaxParticleCount() const { return m_particles->GetMaxParticleCount(); }
void CPhysicsWorld::SetMaxParticleCount(int32_t count) { m_particles->SetMaxParticleCount(count); }
float CPhysicsWorld::ParticleRadius() const { return m_particles->GetRadius(); }
// The radius is taken in metres and not scaled, unlike the positions and sizes in the other calls.
void CPhysicsWorld::SetParticleRadius(float metres) { m_particles->SetRadius(metres); }
float CPhysicsWorld::ParticleDensity() const { return m_particles->GetDensity(); }
void CPhysicsWorld::SetParticleDensity(float density) { m_particles->SetDensity(density); }
float CPhysicsWorld::ParticleDamping() const { return m_particles->GetDamping(); }
void CPhysicsWorld::SetParticleDamping(float damping) { m_particles->SetDamping(damping); }
float CPhysicsWorld::ParticleGravityScale() const { return m_particles->GetGravityScale(); }
void CPhysicsWorld::SetParticleGravityScale(float scale) { m_particles->SetGravityScale(scale); }

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    // An index outside the current count does nothing.
    if (index < 0 || index >= m_particles->GetParticleCount()) return;
    m_particles->GetFlagsBuffer()[index] = flags;
}

void CPhysicsWorld::SetParticleFlagsByCategory(int32_t category, uint32_t flags)
{
    // With category 0, every particle gets the flags.
    const int32_t n = m_particles->GetParticleCount();
    uint32_t* f = m_particles->GetFlagsBuffer();
    const intptr_t* user = m_particles->GetUserDataBuffer();
    for (int32_t i = 0; i < n; ++i)
        if (Selected(category, user[i])) f[i] = flags;
}

namespace {

// A sprite frame as the corners of its quad about the particle and its
// texture rectangle.
struct FrameQuad {
    D3DTexture* texture;
    // left and top are the quad's offset from the particle position in pixels, with the sprite
    // origin at the particle.
    float left, top, width, height;
    // The texture coordinates come from the page's inverse size, so they are fractions of the
    // page.
    float uL, vT, uR, vB;
};

bool FrameOf(int32_t spriteIndex, int32_t subimage, FrameQuad* out)
{
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr || sprite->frameCount <= 0 || sprite->tpageEntries == nullptr) return false;
    // Subimages wrap both ways: with 4 frames, 5 gives 1 and −1 gives 3.
    int32_t frame = subimage % sprite->frameCount;
    if (frame < 0) frame += sprite->frameCount;
    const TPageEntry* entry = sprite->tpageEntries[frame];
    if (entry == nullptr) return false;
    const TexturePage* page = GR_Texture_Get(entry->page);
    if (page == nullptr || page->texture == nullptr) return false;
    out->texture = page->texture;
    out->left = float(entry->targetX - sprite->xOrigin);
    out->top = float(entry->targetY - sprite->yOrigin);
    // An empty target is drawn one pixel wide; the entry is shared with every
    // other user of the frame, so it is not changed.
    out->width = entry->targetW == 0 ? 1.0f : float(entry->targetW);
    out->height = entry->targetH == 0 ? 1.0f : float(entry->targetH);
    out->uL = float(entry->srcX) * page->invTexWidth;
    out->uR = float(entry->srcX + entry->srcW) * page->invTexWidth;
    out->vT = float(entry->srcY) * page->invTexHeight;
    out->vB = float(entry->srcY + entry->srcH) * page->invTexHeight;
    return true;
}

// Bitwise rather than short-circuit: the tests are cheaper than the
// branches they would take, in the counting pass and in the fill.
bool DrawSelected(uint32_t flags, intptr_t userData, uint32_t typemask, int32_t category)
{
    // A particle with flags 0 passes any typemask; otherwise it must share a bit with typemask.
    // Category 0 passes every particle. For example, a typemask of 0 draws only particles whose
    // flags are 0.
    return ((flags == 0) | ((flags & typemask) != 0)) & ((category == 0) | (CategoryOf(userData) == category));
}

// The count is taken first so that the vertex space can be reserved before any particle is
// written.
int32_t CountSelected(const uint32_t* flags, const intptr_t* user, int32_t n, uint32_t typemask, int32_t category)
{
    int32_t selected = 0;
    for (int32_t i = 0; i < n; ++i)
        selected += DrawSelected(flags[i], user[i], typemask, category) ? 1 : 0;
    return selected;
}

// One particle's quad is a fixed quad moved to the particle: the six
// vertices (TL, TR, BR, BR, BL, TL) about the origin with their texture
// coordinates and depth, kept as the nine 16-byte blocks they are written
// in, so that a particle costs nine additions and stores rather than
// thirty-six field stores.
class QuadStamp {
public:
    // Corners in the order TL, TR, BR, BL.
    QuadStamp(const FrameQuad& q, const float ox[4], const float oy[4], float z)
    {
        // Texture coordinates per corner: TL (uL,vT), TR (uR,vT), BR (uR,vB), BL (uL,vB).
        const float u[4] = {q.uL, q.uR, q.uR, q.uL}, v[4] = {q.vT, q.vT, q.vB, q.vB};
        // Two triangles, TL-TR-BR and BR-BL-TL.
        static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
        float lanes[36];
        for (int k = 0; k < 6; ++k) {
            const int c = kCorner[k];
            // The colour lane is +0 here and takes the colour's bits later.
            const float vertex[6] = {u[c], v[c], 0.0f, ox[c], oy[c], z};
            std::memcpy(lanes + 6 * k, vertex, sizeof vertex);
        }
        // The 36 floats become the nine blocks, so block j holds lanes 4j to 4j+3.
        std::memcpy(m_blocks, lanes, sizeof lanes);
    }

    void Put(VertexTextured* out, float px, float py, uint32_t colour) const
    {
        // Adding -0 keeps a lane exactly as it is (-0 included); the colour
        // lanes stay +0 and are or-ed with the colour's bits, which are not
        // passed through float arithmetic (they may spell a NaN).
        const F4 addA = {-0.0f, -0.0f, -0.0f, px}, addB = {py, -0.0f, -0.0f, -0.0f},
                 addC = {-0.0f, px, py, -0.0f};
        // The colour lands in lane 2 of A (first vertex) and lane 0 of C (second vertex).
        const U4 colourA = {0, 0, colour, 0}, colourC = {colour, 0, 0, 0};
        auto* o = reinterpret_cast<unsigned char*>(out);
        // Two vertices a step, written out: the optimiser does not unroll
        // this small loop by itself.
        const auto pair = [&](int k) {
            const U4 a = std::bit_cast<U4>(m_blocks[3 * k] + addA) | colourA;
            const F4 b = m_blocks[3 * k + 1] + addB;
            const U4 c = std::bit_cast<U4>(m_blocks[3 * k + 2] + addC) | colourC;
            // Each pair writes 48 bytes, two vertices; three pairs make the particle's six
            // vertices.
            std::memcpy(o + 48 * k, &a, 16);
            std::memcpy(o + 48 * k + 16, &b, 16);
            std::memcpy(o + 48 * k + 32, &c, 16);
        };
        pair(0);
        pair(1);
        pair(2);
    }

private:
    typedef float F4 __attribute__((vector_size(16)));
    typedef uint32_t U4 __attribute__((vector_size(16)));
    static_assert(sizeof(VertexTextured) == 24, "a quad is nine 16-byte blocks");
    F4 m_blocks[9];
};

uint32_t ColourBits(const b2ParticleColor& c)
{
    // Alpha in the top byte and red in the low byte, the same order ColourOf reads its colour word
    // in.
    return uint32_t(c.a) << 24 | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
}

}  // namespace

void CPhysicsWorld::DrawParticles(uint32_t typemask, int32_t category, int32_t sprite, int32_t subimage)
{
    FrameQuad q;
    // Without a usable frame, nothing is drawn.
    if (!FrameOf(sprite, subimage, &q)) return;
    const int32_t n = m_particles->GetParticleCount();
    const uint32_t* flags = m_particles->GetFlagsBuffer();
    const intptr_t* user = m_particles->GetUserDataBuffer();
    int32_t selected = CountSelected(flags, user, n, typemask, category);
    if (selected == 0) return;

    const float right = q.left + q.width, bottom = q.top + q.height;
    // The frame offsets are used unscaled and unrotated.
    const float ox[4] = {q.left, right, right, q.left}, oy[4] = {q.top, q.top, bottom, bottom};
    // The draw depth is read once, so every particle gets the same depth.
    const QuadStamp stamp(q, ox, oy, GR_GetDrawDepth());
    const float inv = 1.0f / pixelToMetreScale;
    const b2Vec2* pos = m_particles->GetPositionBuffer();
    const b2ParticleColor* col = m_particles->GetColorBuffer();
    // Whole particles per reservation, at most what one batch holds.
    const int32_t perRun = VertexBuilder_MaxVertices() / 6;
    // Carried across runs, so each run resumes scanning after the last particle the previous run
    // read.
    int32_t next = 0;
    while (selected > 0) {
        const int32_t run = std::min(selected, perRun);
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, q.texture, LAYOUT_TEXTURED, 6 * run));
        // If a reservation fails, the remaining runs are not drawn.
        if (v == nullptr) return;
        // Every particle is written at the next free place and only a
        // selected one moves it on: no branch on the selection, and the slot
        // written is always inside the reservation.
        for (int32_t done = 0; done < run; ++next) {
            // An unselected particle's quad is overwritten by the next particle's. The loop ends
            // just after the run's last selected particle, and the count already taken keeps next
            // below n.
            stamp.Put(v + 6 * done, pos[next].x * inv, pos[next].y * inv, ColourBits(col[next]));
            done += DrawSelected(flags[next], user[next], typemask, category) ? 1 : 0;
        }
        selected -= run;
    }
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typemask, int32_t category, int32_t sprite, int32_t subimage,
                                     float xScale, float yScale, float angle, int32_t colour, float alpha)
{
    FrameQuad q;
    if (!FrameOf(sprite, subimage, &q)) return;
    const int32_t n = m_particles->GetParticleCount();
    const uint32_t* flags = m_particles->GetFlagsBuffer();
    const intptr_t* user = m_particles->GetUserDataBuffer();
    const int32_t selected = CountSelected(flags, user, n, typemask, category);
    if (selected == 0) return;

    // The scale applies to the offsets as well as the size. With xScale −1, left becomes −left and
    // right becomes −left − width, mirroring the quad about the particle.
    const float left = q.left * xScale, right = left + q.width * xScale;
    const float top = q.top * yScale, bottom = top + q.height * yScale;
    float ox[4] = {left, right, right, left};
    float oy[4] = {top, top, bottom, bottom};
    // The angle is used directly as radians, and angles below 0.001 skip rotation. With y pointing
    // down, a positive angle turns the quad anticlockwise on screen: at π/2, (1,0) goes to (0,−1).
    if (!(std::fabs(angle) < 0.001f)) {
        const float c = std::cos(angle), s = std::sin(angle);
        for (int k = 0; k < 4; ++k) {
            const float x = ox[k], y = oy[k];
            ox[k] = c * x + s * y;
            oy[k] = -s * x + c * y;
        }
    }
    const double a255 = double(alpha) * 255.0;
    // Alpha is clamped: 0.5 gives 127, 1.0 and above give 255, and 0 or below gives 0.
    const uint32_t a = a255 >= 255.0 ? 255u : a255 > 0.0 ? uint32_t(a255) : 0u;
    // Only the low 24 bits of colour are kept, red in the low byte. The particles' own colours are
    // not used here.
    const uint32_t vertexColour = a << 24 | (uint32_t(colour) & 0xFFFFFFu);

    const QuadStamp stamp(q, ox, oy, GR_GetDrawDepth());
    const float inv = 1.0f / pixelToMetreScale;
    const b2Vec2* pos = m_particles->GetPositionBuffer();
    auto* v =
        static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, q.texture, LAYOUT_TEXTURED, 6 * selected));
    if (v == nullptr) return;
    for (int32_t i = 0, done = 0; done < selected; ++i) {
        stamp.Put(v + 6 * done, pos[i].x * inv, pos[i].y * inv, vertexColour);
        done += DrawSelected(flags[i], user[i], typemask, category) ? 1 : 0;
    }
}

void CPhysicsWorld::WriteParticleData(int32_t first, int32_t end, IBuffer* buffer, uint32_t dataFlags)
{
    const int32_t count = m_particles->GetParticleCount();
    // The range is [first, end). first must be a valid index, so an empty system writes nothing,
    // while end == first passes the check and writes nothing.
    if (buffer == nullptr || first < 0 || first >= count || end < first || end > count) return;
    // A zero relative seek gives the current position, which is restored at the end. The data
    // therefore sits after that position and the position itself does not move.
    const int32_t kept = buffer->Seek(BUFFER_SEEK_RELATIVE, 0);
    const float inv = 1.0f / pixelToMetreScale;
    const uint32_t* flags = m_particles->GetFlagsBuffer();
    const b2Vec2* pos = m_particles->GetPositionBuffer();
    const b2Vec2* vel = m_particles->GetVelocityBuffer();
    const b2ParticleColor* col = m_particles->GetColorBuffer();
    const intptr_t* user = m_particles->GetUserDataBuffer();
    // For each particle, the fields are written in bit order: flags, position, velocity, colour,
    // category, skipping any field whose bit is off. With dataFlags 0x3 a record is one u32 and
    // two f32, 12 bytes.
    for (int32_t i = first; i < end; ++i) {
        if (dataFlags & 0x1) WriteNumber(buffer, BUFFER_U32, flags[i]);
        if (dataFlags & 0x2) {
            WriteNumber(buffer, BUFFER_F32, pos[i].x * inv);
            WriteNumber(buffer, BUFFER_F32, pos[i].y * inv);
        }
        if (dataFlags & 0x4) {
            WriteNumber(buffer, BUFFER_F32, vel[i].x * inv);
            WriteNumber(buffer, BUFFER_F32, vel[i].y * inv);
        }
        if (dataFlags & 0x8) {
            // Written as ARGB, with red in bits 16 to 23, unlike the colour word given to
            // CreateParticle, which has red in the low byte.
            const uint32_t argb =
                uint32_t(col[i].a) << 24 | uint32_t(col[i].r) << 16 | uint32_t(col[i].g) << 8 | col[i].b;
            WriteNumber(buffer, BUFFER_U32, argb);
        }
        if (dataFlags & 0x10) WriteNumber(buffer, BUFFER_S32, CategoryOf(user[i]));
    }
    buffer->Seek(BUFFER_SEEK_START, kept);
}

void CPhysicsWorld::WriteAllParticleData(IBuffer* buffer, uint32_t dataFlags)
{
    WriteParticleData(0, m_particles->GetParticleCount(), buffer, dataFlags);
}

void CPhysicsWorld::WriteOneParticleData(int32_t index, IBuffer* buffer, uint32_t dataFlags)
{
    // INT32_MAX is refused so that index + 1 cannot overflow.
    if (index < 0 || index == INT32_MAX) return;
    WriteParticleData(index, index + 1, buffer, dataFlags);
}

void CPhysicsWorld::WriteGroupParticleData(int32_t id, IBuffer* buffer, uint32_t dataFlags)
{
    const b2ParticleGroup* group = ParticleGroup(id);
    if (group == nullptr) return;
    // The group's particles are contiguous in the solver's buffers, starting at its buffer index.
    const int32_t first = group->GetBufferIndex();
    WriteParticleData(first, first + group->GetParticleCount(), buffer, dataFlags);
}

// ---------------------------------------------------------------- groups

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle,
                                       float speedX, float speedY, float angularSpeed, int32_t colour, float alpha,
                                       float strength, int32_t category)
{
    const float s = pixelToMetreScale;
    b2ParticleGroupDef& def = m_groups->def;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position.Set(x * s, y * s);
    // Screen angles turn the other way round from the library's.
    def.angle = -(angle * kPhysicsPi / 180.0f);
    def.linearVelocity.Set(speedX * s, speedY * s);
    // The angular speed is not negated, unlike the angle.
    def.angularVelocity = angularSpeed * kPhysicsPi / 180.0f;
    def.color = ColourOf(colour, alpha);
    def.strength = strength;
    // An emptied group is then removed by the solver, which reaches SayGoodbye and frees its slot.
    def.destroyAutomatically = true;
    def.userData = UserDataOf(category);
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    m_groups->shape = PhysicsParticleGroups::Shape::Circle;
    m_groups->circle.m_p.SetZero();
    // The absolute value lets a negative radius make the same circle.
    m_groups->circle.m_radius = std::fabs(radius * pixelToMetreScale);
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    // A half size of exactly 0 becomes 1 room unit before scaling; negative sizes are kept.
    if (halfWidth == 0.0f) halfWidth = 1.0f;
    if (halfHeight == 0.0f) halfHeight = 1.0f;
    const float w = halfWidth * pixelToMetreScale, h = halfHeight * pixelToMetreScale;
    m_groups->shape = PhysicsParticleGroups::Shape::Polygon;
    // The corners run from (−w,−h) around to (−w,h).
    m_groups->points = {b2Vec2(-w, -h), b2Vec2(w, -h), b2Vec2(w, h), b2Vec2(-w, h)};
}

void CPhysicsWorld::SetParticleGroupPolygon()
{
    m_groups->shape = PhysicsParticleGroups::Shape::Polygon;
    m_groups->points.clear();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    // Points are ignored unless a polygon is under way. After SetParticleGroupBox, they are
    // appended to the box's four corners.
    if (m_groups->shape != PhysicsParticleGroups::Shape::Polygon ||
        m_groups->points.size() >= size_t(b2_maxPolygonVertices))
        return;
    m_groups->points.emplace_back(x * pixelToMetreScale, y * pixelToMetreScale);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    // Works on a copy, so the stored definition never points at the local polygon, which lives
    // only until CreateParticleGroup returns.
    b2ParticleGroupDef def = m_groups->def;
    b2PolygonShape polygon;
    switch (m_groups->shape) {
    // No shape, or a polygon that SetPolygon refused, is passed as a null shape.
    case PhysicsParticleGroups::Shape::None: def.shape = nullptr; break;
    case PhysicsParticleGroups::Shape::Circle: def.shape = &m_groups->circle; break;
    case PhysicsParticleGroups::Shape::Polygon:
        def.shape = SetPolygon(&polygon, m_groups->points) ? &polygon : nullptr;
        break;
    }
    b2ParticleGroup* group = m_particles->CreateParticleGroup(def);
    // −1 means the library made no group; the table is left unchanged.
    if (group == nullptr) return -1;
    return m_groups->Store(group);
}

b2ParticleGroup* CPhysicsWorld::ParticleGroup(int32_t id) const
{
    // Negative ids, ids beyond the table and freed slots all give null.
    if (id < 0 || size_t(id) >= m_groups->slots.size()) return nullptr;
    return m_groups->slots[size_t(id)];
}

// Counts empty slots too, so every valid id is below it.
int32_t CPhysicsWorld::ParticleGroupSlots() const { return int32_t(m_groups->slots.size()); }

void CPhysicsWorld::JoinParticleGroups(int32_t target, int32_t source)
{
    b2ParticleGroup* a = ParticleGroup(target);
    b2ParticleGroup* b = ParticleGroup(source);
    if (a == nullptr || b == nullptr || a == b) return;
    m_particles->JoinParticleGroups(a, b);
    // The source group no longer exists after the join, so its id is freed for Store.
    m_groups->slots[size_t(source)] = nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t id)
{
    b2ParticleGroup* group = ParticleGroup(id);
    if (group == nullptr) return;
    m_particles->DestroyParticlesInGroup(group, false);
    // The slot is freed at once, so the id reads as empty and may be reused.
    m_groups->slots[size_t(id)] = nullptr;
}

namespace {

template <typename F>
float GroupQuery(const b2ParticleGroup* group, F f)
{
    // An absent group gives 0 for every query, the same as a real value of 0.
    return group != nullptr ? f(group) : 0.0f;
}

// Radians to degrees. The sign is not flipped back, so a group begun at 90 degrees reports the
// library's −π/2 as −90.
constexpr float kDegrees = 180.0f / kPhysicsPi;

}  // namespace

int32_t CPhysicsWorld::GetParticleGroupCount(int32_t id) const
{
    const b2ParticleGroup* group = ParticleGroup(id);
    return group != nullptr ? group->GetParticleCount() : 0;
}

float CPhysicsWorld::GetParticleGroupX(int32_t id) const
{
    // Metres divided by the scale give room units again.
    return GroupQuery(ParticleGroup(id), [&](const b2ParticleGroup* g) { return g->GetPosition().x / pixelToMetreScale; });
}

float CPhysicsWorld::GetParticleGroupY(int32_t id) const
{
    return GroupQuery(ParticleGroup(id), [&](const b2ParticleGroup* g) { return g->GetPosition().y / pixelToMetreScale; });
}

float CPhysicsWorld::GetParticleGroupAngle(int32_t id) const
{
    return GroupQuery(ParticleGroup(id), [](const b2ParticleGroup* g) { return g->GetAngle() * kDegrees; });
}

float CPhysicsWorld::GetParticleGroupCentreX(int32_t id) const
{
    return GroupQuery(ParticleGroup(id), [&](const b2ParticleGroup* g) { return g->GetCenter().x / pixelToMetreScale; });
}

float CPhysicsWorld::GetParticleGroupCentreY(int32_t id) const
{
    return GroupQuery(ParticleGroup(id), [&](const b2ParticleGroup* g) { return g->GetCenter().y / pixelToMetreScale; });
}

float CPhysicsWorld::GetParticleGroupVelocityX(int32_t id) const
{
    return GroupQuery(ParticleGroup(id),
                      [&](const b2ParticleGroup* g) { return g->GetLinearVelocity().x / pixelToMetreScale; });
}

float CPhysicsWorld::GetParticleGroupVelocityY(int32_t id) const
{
    return GroupQuery(ParticleGroup(id),
                      [&](const b2ParticleGroup* g) { return g->GetLinearVelocity().y / pixelToMetreScale; });
}

float CPhysicsWorld::GetParticleGroupAngularVelocity(int32_t id) const
{
    return GroupQuery(ParticleGroup(id), [](const b2ParticleGroup* g) { return g->GetAngularVelocity() * kDegrees; });
}

float CPhysicsWorld::GetParticleGroupMass(int32_t id) const
{
    // Mass and inertia are the library's values, unscaled.
    return GroupQuery(ParticleGroup(id), [](const b2ParticleGroup* g) { return g->GetMass(); });
}

float CPhysicsWorld::GetParticleGroupInertia(int32_t id) const
{
    return GroupQuery(ParticleGroup(id), [](const b2ParticleGroup* g) { return g->GetInertia(); });
}

uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t id) const
{
    const b2ParticleGroup* group = ParticleGroup(id);
    return group != nullptr ? group->GetGroupFlags() : 0;
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t id, uint32_t flags)
{
    if (b2ParticleGroup* group = ParticleGroup(id)) group->SetGroupFlags(flags);
}
