// Soft-body particles of a physics world: liquid and wall particles that move
// with and against the world's bodies, and groups of particles made at once
// from a shape. The world steps the system after each of its library steps.
//
// Storage is a set of parallel arrays indexed by particle; a group owns one
// contiguous run of them. Destroying a particle only marks it (the zombie
// flag); the next step removes marked particles and renumbers the rest, so an
// index is valid until then. All lengths are metres, like the library's.
//
// Values from outside that would stall the solver or make it blow up (a
// radius of 0, non-finite numbers, negative density or damping) are refused
// through Physics_ReportError, and the system keeps what it had.
#pragma once
#include <box2d/b2_math.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class b2Body;
class b2Fixture;
class b2Shape;
class b2World;
class b2ParticleSystem;

enum b2ParticleFlag : uint32_t {
    b2_waterParticle = 0,
    b2_zombieParticle = 1u << 1,
    b2_wallParticle = 1u << 2,
    b2_springParticle = 1u << 3,
    b2_elasticParticle = 1u << 4,
    b2_viscousParticle = 1u << 5,
    b2_powderParticle = 1u << 6,
    b2_tensileParticle = 1u << 7,
    b2_colorMixingParticle = 1u << 8,
    b2_destructionListener = 1u << 9,
};

enum b2ParticleGroupFlag : uint32_t {
    b2_solidParticleGroup = 1u << 0,
    b2_rigidParticleGroup = 1u << 1,
};

struct b2ParticleColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
};

struct b2ParticleDef {
    uint32_t flags = 0;
    b2Vec2 position = b2Vec2(0.0f, 0.0f);
    b2Vec2 velocity = b2Vec2(0.0f, 0.0f);
    b2ParticleColor color;
    intptr_t userData = 0;
};

struct b2ParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position = b2Vec2(0.0f, 0.0f);
    float angle = 0.0f;
    b2Vec2 linearVelocity = b2Vec2(0.0f, 0.0f);
    float angularVelocity = 0.0f;
    b2ParticleColor color;
    float strength = 1.0f;
    // In the group's own frame; null makes a group without particles. Only
    // circles and polygons of 3 or more points cover anything.
    const b2Shape* shape = nullptr;
    bool destroyAutomatically = true;
    intptr_t userData = 0;
};

// A run of particles made together. Mass, centre, inertia and velocities come
// from its particles whenever they are asked for.
class b2ParticleGroup {
public:
    int32_t GetBufferIndex() const { return m_firstIndex; }
    int32_t GetParticleCount() const { return m_lastIndex - m_firstIndex; }
    uint32_t GetGroupFlags() const { return m_groupFlags; }
    // Takes effect at the next step.
    void SetGroupFlags(uint32_t flags) { m_groupFlags = flags; }
    float GetStrength() const { return m_strength; }
    bool GetDestroyAutomatically() const { return m_destroyAutomatically; }
    intptr_t GetUserData() const { return m_userData; }
    b2ParticleSystem* GetParticleSystem() const { return m_system; }

    // Where the group was made; a rigid group's follow its motion.
    b2Vec2 GetPosition() const { return m_transform.p; }
    float GetAngle() const { return m_transform.q.GetAngle(); }
    const b2Transform& GetTransform() const { return m_transform; }

    float GetMass() const;
    // About the centre of mass.
    float GetInertia() const;
    b2Vec2 GetCenter() const;
    b2Vec2 GetLinearVelocity() const;
    float GetAngularVelocity() const;

private:
    friend class b2ParticleSystem;
    explicit b2ParticleGroup(b2ParticleSystem* system) : m_system(system) {}

    b2ParticleSystem* m_system;
    int32_t m_firstIndex = 0;
    int32_t m_lastIndex = 0;
    uint32_t m_groupFlags = 0;
    float m_strength = 1.0f;
    bool m_destroyAutomatically = true;
    intptr_t m_userData = 0;
    b2Transform m_transform;
    // A rigid group's particles hold their places in its frame (m_local);
    // false until those places are taken from where the particles stand.
    bool m_rigidReady = false;
};

// Told about particles and groups as the step removes them.
class b2ParticleDestructionListener {
public:
    virtual ~b2ParticleDestructionListener() = default;
    // A group emptied of its particles and dropped automatically; it is freed
    // when this returns.
    virtual void SayGoodbye(b2ParticleGroup* group) = 0;
    // A particle carrying the destruction-listener flag, by the index it had
    // before the removal renumbered the rest.
    virtual void SayGoodbye(b2ParticleSystem* system, int32_t index) = 0;
};

class b2ParticleSystem {
public:
    // Most particles one group creation makes when the system has no
    // maximum count: the sampling of a huge shape stops there.
    constexpr static int32_t kGroupParticleCap = 1 << 22;

    explicit b2ParticleSystem(b2World* world);
    ~b2ParticleSystem();
    b2ParticleSystem(const b2ParticleSystem&) = delete;
    b2ParticleSystem& operator=(const b2ParticleSystem&) = delete;

    // The new particle's index; -1 when the maximum count is reached, the
    // system is in the middle of a step or the definition is refused.
    int32_t CreateParticle(const b2ParticleDef& def);
    // Marks the particle for removal at the next step (an index out of range
    // is ignored); with the listener flag when the callback is wanted.
    void DestroyParticle(int32_t index, bool callDestructionListener = false);
    // Marks every particle inside the shape (placed by the transform); how
    // many were marked.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf,
                                    bool callDestructionListener = false);

    // Null when the definition is refused. The particles past the maximum
    // count (or kGroupParticleCap without one) are not made.
    b2ParticleGroup* CreateParticleGroup(const b2ParticleGroupDef& def);
    // The source's particles join the target's run and the source is freed
    // (the listener is not told: the caller named it). Nothing happens for a
    // group of another system or a group joined with itself.
    void JoinParticleGroups(b2ParticleGroup* target, b2ParticleGroup* source);
    void DestroyParticlesInGroup(b2ParticleGroup* group, bool callDestructionListener = false);
    // Groups in creation order.
    int32_t GetParticleGroupCount() const { return int32_t(m_groups.size()); }
    // Null outside 0..GetParticleGroupCount() - 1.
    b2ParticleGroup* GetParticleGroup(int32_t n) const
    {
        return n >= 0 && n < GetParticleGroupCount() ? m_groups[size_t(n)].get() : nullptr;
    }

    void SetDestructionListener(b2ParticleDestructionListener* listener) { m_listener = listener; }

    // Marked particles included until the next step.
    int32_t GetParticleCount() const { return int32_t(m_flags.size()); }
    // Written flags take effect at the next step.
    uint32_t* GetFlagsBuffer() { return m_flags.data(); }
    b2Vec2* GetPositionBuffer() { return m_position.data(); }
    b2Vec2* GetVelocityBuffer() { return m_velocity.data(); }
    b2ParticleColor* GetColorBuffer() { return m_color.data(); }
    intptr_t* GetUserDataBuffer() { return m_userData.data(); }
    const uint32_t* GetFlagsBuffer() const { return m_flags.data(); }
    const b2Vec2* GetPositionBuffer() const { return m_position.data(); }
    const b2Vec2* GetVelocityBuffer() const { return m_velocity.data(); }
    const b2ParticleColor* GetColorBuffer() const { return m_color.data(); }
    const intptr_t* GetUserDataBuffer() const { return m_userData.data(); }
    // The group of each particle (null for one made alone).
    b2ParticleGroup* const* GetGroupBuffer() const { return m_group.data(); }

    // The five parameters. A refused value leaves the parameter as it was.
    // Maximum count 0 means no limit.
    int32_t GetMaxParticleCount() const { return m_maxCount; }
    void SetMaxParticleCount(int32_t count);
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius);
    float GetDensity() const { return m_density; }
    void SetDensity(float density);
    float GetDamping() const { return m_damping; }
    void SetDamping(float damping);
    float GetGravityScale() const { return m_gravityScale; }
    void SetGravityScale(float scale);

    // Grid spacing of group sampling, and the area each particle stands for.
    float GetStride() const { return 0.75f * 2.0f * m_radius; }
    float GetParticleMass() const;

    // One step of dt seconds, after the world's own step.
    void Solve(float dt);

    // Springs between neighbours and elastic triangles, made with the
    // groups whose particles carry those flags; dropped with any of their
    // particles.
    int32_t GetPairCount() const { return int32_t(m_pairs.size()); }
    int32_t GetTriadCount() const { return int32_t(m_triads.size()); }

    // How many neighbour and body contacts the last step found.
    int32_t GetContactCount() const { return int32_t(m_contacts.size()); }
    int32_t GetBodyContactCount() const { return int32_t(m_bodyContacts.size()); }

private:
    friend class b2ParticleGroup;

    struct Contact {
        int32_t a;
        int32_t b;
        float weight;
        b2Vec2 normal;  // from a to b
        uint32_t flags;
    };
    struct BodyContact {
        int32_t index;
        b2Body* body;
        float weight;
        b2Vec2 normal;  // from the particle into the body
        float mass;     // effective mass of the pair along the normal
        float share;    // of a change dv the particle takes (mass ÷ particle mass)
    };
    struct FixtureCandidate {
        int32_t index;
        b2Fixture* fixture;
        int32_t child;
    };
    struct Pair {
        int32_t a;
        int32_t b;
        float strength;
        float rest;  // length
    };
    struct Triad {
        int32_t index[3];
        float strength;
        b2Vec2 rest[3];  // about their centre, as made
    };
    struct Proxy {
        uint64_t tag;
        int32_t index;
        bool operator<(const Proxy& other) const { return tag < other.tag; }
    };

    bool Refuses() const;
    int32_t AddParticle(const b2ParticleDef& def, b2ParticleGroup* group, const b2Vec2& local);
    void SetCapacity(size_t capacity);
    // Moves [mid, end) in front of [begin, mid) in every buffer.
    void RotateParticles(int32_t begin, int32_t mid, int32_t end);
    void RefreshGroupRanges();
    // Renumbers pairs and triads by the map (old index to new, -1 for gone),
    // dropping those that lost a particle.
    void RemapBonds(const std::vector<int32_t>& newIndex);
    void MakeBonds(const std::vector<std::pair<uint64_t, int32_t>>& grid, float strength, uint32_t flags);
    void RemoveZombies();
    void UpdateContacts();
    void UpdateBodyContacts();
    // The particle's velocity changes by -share × dv and the body takes
    // mass × dv at the particle: their momentum stays as it was.
    void PushBody(const BodyContact& c, const b2Vec2& dv);
    void SolvePressure(float dt);
    void SolveDamping();
    void LimitVelocity(float dt);
    void SolveWallContacts(float dt);
    void SolveCollision(float dt);
    void SolveViscous();
    void SolvePowder(float dt);
    void SolveTensile(float dt);
    void SolveSpring(float dt);
    void SolveElastic(float dt);
    void SolveSolid(float dt);
    // Before the collisions: particles follow the group's motion; after: the
    // group's frame moves on as its particles do.
    void SolveRigid(float dt, bool advance);
    void SolveColorMixing();

    b2World* m_world;
    b2ParticleDestructionListener* m_listener = nullptr;
    bool m_stepping = false;

    int32_t m_maxCount = 0;
    float m_radius = 1.0f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;

    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position;
    std::vector<b2Vec2> m_velocity;
    std::vector<b2ParticleColor> m_color;
    std::vector<intptr_t> m_userData;
    std::vector<b2ParticleGroup*> m_group;
    std::vector<b2Vec2> m_local;  // place in the group's frame (rigid groups)
    std::vector<std::unique_ptr<b2ParticleGroup>> m_groups;
    std::vector<Pair> m_pairs;
    std::vector<Triad> m_triads;

    // Per-step scratch, kept to save allocations.
    uint32_t m_allFlags = 0;
    uint32_t m_allGroupFlags = 0;
    std::vector<Proxy> m_proxies;
    std::vector<Proxy> m_wallProxies;
    std::vector<Contact> m_contacts;
    std::vector<BodyContact> m_bodyContacts;
    std::vector<FixtureCandidate> m_candidates;
    std::vector<float> m_weight;
};
