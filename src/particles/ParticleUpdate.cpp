// One update of a system: its particles age, die and spawn, move, change
// size, colour and alpha, then its emitters stream. The effects' look
// depends on this order and on single-precision arithmetic throughout.
#include "particles/ParticleRecords.h"

#include "core/Profiler.h"
#include "core/RValue.h"
#include "core/Random.h"
#include "script/RuntimeError.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// How many particles a spawn number makes this time: n itself when
// positive, one with the chance 1 / |n| when negative.
int64_t SpawnCount(int32_t n)
{
    if (n > 0) return n;
    if (n == 0) return 0;
    const double magnitude = -static_cast<double>(n);
    return std::trunc(Random_Real(1) * magnitude) == 0 ? 1 : 0;
}

void Spawn(int32_t system, float x, float y, int32_t type, int64_t n)
{
    // Spawn counts come from an int32 type field, so they fit the call.
    ParticleSystem_CreateParticles(system, x, y, type, static_cast<int32_t>(n));
}

// Removes the dead particles, the live ones keeping their order; also when a
// runtime error leaves the pass early, so that nothing dies twice.
class Compaction {
public:
    explicit Compaction(ParticleSystem& system) : m_system(system) {}
    ~Compaction()
    {
        auto& particles = m_system.particles;
        int32_t kept = 0;
        for (int32_t i = 0; i < m_system.count; ++i) {
            if (!particles[static_cast<size_t>(i)].alive) continue;
            if (kept != i) std::swap(particles[static_cast<size_t>(kept)], particles[static_cast<size_t>(i)]);
            ++kept;
        }
        m_system.count = kept;
    }
    Compaction(const Compaction&) = delete;
    Compaction& operator=(const Compaction&) = delete;

private:
    ParticleSystem& m_system;
};

void LifeStep(int32_t system, ParticleSystem& s)
{
    Compaction compaction(s);
    // The count is read again for every particle: spawns join this pass.
    for (int32_t i = 0; i < s.count; ++i) {
        // Spawning may move the array, so the particle is reached by index.
        Particle& p = s.particles[static_cast<size_t>(i)];
        if (p.age < INT32_MAX) ++p.age;
        const ParticleType* t = ParticleType_Get(p.type);
        const float x = p.x, y = p.y;
        const int32_t ownType = p.type;
        if (p.age >= p.life) {
            p.alive = false;
            if (t == nullptr) continue;
            const int64_t n = SpawnCount(t->deathNumber);
            if (n > 0) Spawn(system, x, y, t->deathType, n);
            continue;
        }
        if (t == nullptr) continue;
        const int64_t n = SpawnCount(t->stepNumber);
        if (n == 0) continue;
        if (t->stepType == ownType) {
            RuntimeError("Error: a particle cannot spawn another of the same type");
            continue;
        }
        Spawn(system, x, y, t->stepType, n);
    }
}

void Move(ParticleSystem& s)
{
    for (int32_t i = 0; i < s.count; ++i) {
        Particle& p = s.particles[static_cast<size_t>(i)];
        const ParticleType* t = ParticleType_Get(p.type);
        if (t == nullptr) continue;
        p.xprevious = p.x;
        p.yprevious = p.y;
        p.speed += t->speedIncrement;
        if (p.speed < 0) p.speed = 0;
        p.direction += t->directionIncrement;
        p.angle += t->orientationIncrement;
        const float g = t->gravity;
        if (g != 0.0f) {  // a NaN amount counts as gravity too
            const float d = Radians(p.direction), e = Radians(t->gravityDirection);
            const float vx = std::cos(d) * p.speed + std::cos(e) * g;
            const float vy = -std::sin(d) * p.speed - std::sin(e) * g;
            if (vx != 0.0f) {
                const float a = std::atan2(vy, vx) * 180.0f / kPi;
                p.direction = a <= 0.0f ? -a : 360.0f - a;
            } else if (vy > 0.0f) {
                p.direction = 270.0f;
            } else if (vy < 0.0f) {
                p.direction = 90.0f;
            }  // no motion at all: the direction is kept
            const int64_t turns = Double_ToInt64(std::floor(p.direction / 360.0f));
            if (turns != INT64_MIN) p.direction -= static_cast<float>(turns) * 360.0f;
            p.speed = std::sqrt(vx * vx + vy * vy);
        }
        // 64-bit phases: the seed and age stay far from overflow.
        const int64_t age = p.age, seed = p.seed;
        const float wd = Particle_Triangle(static_cast<float>((age + 3 * seed) % 24) / 6.0f);
        const float ws = Particle_Triangle(static_cast<float>((age + 4 * seed) % 20) / 5.0f);
        const float m = Radians(wd * t->directionWiggle + p.direction);
        const float v = ws * t->speedWiggle + p.speed;
        p.x += std::cos(m) * v;
        p.y -= std::sin(m) * v;
    }
}

void Appearance(ParticleSystem& s)
{
    for (int32_t i = 0; i < s.count; ++i) {
        Particle& p = s.particles[static_cast<size_t>(i)];
        const ParticleType* t = ParticleType_Get(p.type);
        if (t == nullptr) continue;
        p.size += t->sizeIncrement;
        if (p.size < 0) p.size = 0;
        p.colour = ParticleType_Colour(*t, p.age, p.life, p.colour);
        p.alpha = ParticleType_Alpha(*t, p.age, p.life);
    }
}

}  // namespace

void ParticleSystem_Update(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ParticleCapReport report;
    LifeStep(system, *s);
    Move(*s);
    Appearance(*s);
    for (size_t e = 0; e < s->emitters.size(); ++e) {
        const ParticleEmitter& emitter = s->emitters[e];
        if (emitter.inUse && emitter.number != 0)
            ParticleEmitter_Burst(system, static_cast<int32_t>(e), emitter.type, emitter.number);
    }
}

void ParticleSystem_UpdateAll()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_PARTICLE_UPDATE_ALL);
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i) {
        const ParticleSystem* s = g_ParticleState.systems[i].get();
        if (s != nullptr && s->automaticUpdate) ParticleSystem_Update(static_cast<int32_t>(i));
    }
}
