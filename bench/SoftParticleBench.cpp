// 10,000 water particles poured into a cup and settling for two seconds at
// 60 steps a second (a world step with the particle system's step after it),
// against the same 10,000 as the library's own circle bodies of the particle
// radius, in the same places and the same cup. Goal: the particles no slower
// than the bodies.
#include "physics/Physics.h"
#include "physics/particles/ParticleSystem.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <vector>

namespace {

constexpr int kSide = 100;  // 100 x 100 particles
// A radius the library's bodies are made for: much smaller circles get
// more broad-phase pairs than neighbours and would measure that instead.
constexpr float kRadius = 0.25f;
constexpr float kSpacing = 2.0f * kRadius;

// A cup 52 m wide with its floor at y = 0 (y grows downward).
void Cup(b2World* world)
{
    b2BodyDef bd;
    b2Body* cup = world->CreateBody(&bd);
    b2PolygonShape part;
    part.SetAsBox(27.0f, 0.5f, b2Vec2(0.0f, 0.5f), 0.0f);
    cup->CreateFixture(&part, 0.0f);
    part.SetAsBox(0.5f, 40.0f, b2Vec2(-26.5f, -40.0f), 0.0f);
    cup->CreateFixture(&part, 0.0f);
    part.SetAsBox(0.5f, 40.0f, b2Vec2(26.5f, -40.0f), 0.0f);
    cup->CreateFixture(&part, 0.0f);
}

std::vector<b2Vec2> Places()
{
    std::vector<b2Vec2> out;
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column)
            out.emplace_back(-25.0f + (float(column) + 0.5f) * kSpacing, -0.2f - float(row) * kSpacing);
    return out;
}

void BM_WaterParticlesSettling(benchmark::State& state)
{
    CPhysicsWorld world(1.0f, 60);
    Cup(world.LibraryWorld());
    b2ParticleSystem* particles = world.ParticleSystem();
    particles->SetRadius(kRadius);
    b2ParticleDef def;
    for (const b2Vec2& p : Places()) {
        def.position = p;
        particles->CreateParticle(def);
    }
    for (auto _ : state)
        world.Step(60);
    state.counters["contacts"] = float(particles->GetContactCount());
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_WaterParticlesSettling)->Unit(benchmark::kMicrosecond)->Iterations(120);

void BM_CircleBodiesSettling(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, 10.0f));
    Cup(&world);
    b2CircleShape circle;
    circle.m_radius = kRadius;
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    for (const b2Vec2& p : Places()) {
        bd.position = p;
        world.CreateBody(&bd)->CreateFixture(&circle, 1.0f);
    }
    for (auto _ : state) {
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
    }
    state.counters["contacts"] = float(world.GetContactCount());
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CircleBodiesSettling)->Unit(benchmark::kMicrosecond)->Iterations(120);

}  // namespace

// The same 10,000 made as one group (100 x 100 at the sampling stride) with
// each binding flag in turn, against the group as plain water. Goal: each
// within 2x of water.
void BM_GroupSettling(benchmark::State& state)
{
    CPhysicsWorld world(1.0f, 60);
    Cup(world.LibraryWorld());
    b2ParticleSystem* particles = world.ParticleSystem();
    particles->SetRadius(kRadius);
    const float stride = particles->GetStride();
    const float half = 0.5f * float(kSide) * stride - 0.01f;
    b2PolygonShape box;
    box.SetAsBox(half, half, b2Vec2(0.5f * stride, 0.5f * stride), 0.0f);  // grid points -49..50 each way
    b2ParticleGroupDef def;
    def.flags = uint32_t(state.range(0));
    def.groupFlags = uint32_t(state.range(1));
    def.position.Set(0.0f, -half - stride - 0.2f);
    def.shape = &box;
    particles->CreateParticleGroup(def);
    if (particles->GetParticleCount() != kSide * kSide) state.SkipWithError("the group is not 100 x 100");
    for (auto _ : state)
        world.Step(60);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_GroupSettling)
    ->ArgNames({"flags", "groupFlags"})
    ->Args({b2_waterParticle, 0})
    ->Args({b2_springParticle, 0})
    ->Args({b2_elasticParticle, 0})
    ->Args({b2_viscousParticle, 0})
    ->Args({b2_powderParticle, 0})
    ->Args({b2_tensileParticle, 0})
    ->Args({b2_colorMixingParticle, 0})
    ->Args({b2_waterParticle, b2_solidParticleGroup})
    ->Args({b2_waterParticle, b2_rigidParticleGroup})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(120);
