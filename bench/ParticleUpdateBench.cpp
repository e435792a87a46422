// One update of a particle system of N particles (motion with gravity and
// both wiggles, speed and size increments, two colours over the life, three
// alphas), through ParticleSystem_Update; beside it, the same single-precision
// arithmetic written plainly over an array of structs, the anchor the ratio
// is read against (goal: within 1.5x of it).
//
// Counters: ns_each (per particle and update) and regrowths of the particle
// array while updating (must stay 0: no allocation after growth).
#include "graphics/Colour.h"
#include "particles/ParticleRecords.h"
#include "world/ParticleElements.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;

int32_t MakeSystem(int64_t n)
{
    Particles_Reset();
    const int32_t type = ParticleType_Create();
    ParticleType& t = *ParticleType_Get(type);
    t.lifeMin = t.lifeMax = 1000000000;
    t.speedMin = 1;
    t.speedMax = 3;
    t.speedIncrement = 0.001f;
    t.speedWiggle = 0.5f;
    t.directionMin = 0;
    t.directionMax = 360;
    t.directionWiggle = 10;
    t.gravity = 0.05f;
    t.gravityDirection = 270;
    t.sizeIncrement = 0.001f;
    t.colourMode = PARTICLE_COLOUR_TWO;
    t.colours[0] = 0x0000FF;
    t.colours[1] = 0xFF0000;
    t.alpha1 = 1;
    t.alpha2 = 0.5f;
    t.alpha3 = 0;
    const int32_t system = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(system, 100, 100, type, static_cast<int32_t>(n));
    return system;
}

void BM_ParticleSystemUpdate(benchmark::State& state)
{
    const int32_t system = MakeSystem(state.range(0));
    ParticleSystem& s = *ParticleSystem_Get(system);
    ParticleSystem_Update(system);  // grown once; later updates reuse the array
    const Particle* storage = s.particles.data();
    int64_t regrowths = 0;
    for (auto _ : state) {
        ParticleSystem_Update(system);
        regrowths += s.particles.data() != storage;
        benchmark::DoNotOptimize(s.particles.data());
    }
    const double per = double(state.iterations()) * double(state.range(0));
    state.counters["ns_each"] = benchmark::Counter(per, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["regrowths"] = double(regrowths);
    state.SetItemsProcessed(int64_t(per));
    Particles_Reset();
}
BENCHMARK(BM_ParticleSystemUpdate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The anchor: the same passes and arithmetic, nothing looked up.
struct Plain {
    bool alive;
    int32_t age, life, seed;
    float x, y, xp, yp, speed, direction, angle, size, alpha;
    uint32_t colour;
};

void BM_PlainArrayUpdate(benchmark::State& state)
{
    const int32_t system = MakeSystem(state.range(0));
    const ParticleSystem& s = *ParticleSystem_Get(system);
    const ParticleType t = *ParticleType_Get(0);  // the tables are emptied below
    std::vector<Plain> ps;
    for (int32_t i = 0; i < s.count; ++i) {
        const Particle& p = s.particles[size_t(i)];
        ps.push_back(Plain{true, p.age, p.life, p.seed, p.x, p.y, p.x, p.y, p.speed, p.direction, p.angle, p.size,
                           p.alpha, p.colour});
    }
    Particles_Reset();
    const auto tri = [](float f) { return (f > 2.0f ? 4.0f - f : f) - 1.0f; };
    for (auto _ : state) {
        for (Plain& p : ps) {
            ++p.age;
            if (p.age >= p.life) p.alive = false;
        }
        for (Plain& p : ps) {
            p.xp = p.x;
            p.yp = p.y;
            p.speed = std::max(0.0f, p.speed + t.speedIncrement);
            p.direction += t.directionIncrement;
            p.angle += t.orientationIncrement;
            const float d = p.direction * kPi / 180.0f, e = t.gravityDirection * kPi / 180.0f;
            const float vx = std::cos(d) * p.speed + std::cos(e) * t.gravity;
            const float vy = -std::sin(d) * p.speed - std::sin(e) * t.gravity;
            const float a = std::atan2(vy, vx) * 180.0f / kPi;
            p.direction = a <= 0 ? -a : 360.0f - a;
            p.direction -= std::floor(p.direction / 360.0f) * 360.0f;
            p.speed = std::sqrt(vx * vx + vy * vy);
            const int64_t age = p.age, seed = p.seed;
            const float wd = tri(float((age + 3 * seed) % 24) / 6.0f);
            const float ws = tri(float((age + 4 * seed) % 20) / 5.0f);
            const float m = (wd * t.directionWiggle + p.direction) * kPi / 180.0f;
            const float v = ws * t.speedWiggle + p.speed;
            p.x += std::cos(m) * v;
            p.y -= std::sin(m) * v;
        }
        for (Plain& p : ps) {
            p.size = std::max(0.0f, p.size + t.sizeIncrement);
            p.colour = Colour_Merge(uint32_t(t.colours[0]), uint32_t(t.colours[1]),
                                    std::min(1.0f, float(p.age) / float(p.life)));
            const float a = 2.0f * float(p.age) / float(p.life);
            p.alpha = a < 1 ? (1 - a) * t.alpha1 + a * t.alpha2 : (a - 1) * t.alpha3 + (2 - a) * t.alpha2;
        }
        benchmark::DoNotOptimize(ps.data());
    }
    const double per = double(state.iterations()) * double(state.range(0));
    state.counters["ns_each"] = benchmark::Counter(per, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(per));
}
BENCHMARK(BM_PlainArrayUpdate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
