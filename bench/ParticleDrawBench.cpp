// N particles of one built-in shape drawn per frame, headless on the OpenGL
// device (SDL's offscreen driver when no display is attached) and presented,
// against the same quads (same corners, texture and colours) pushed through
// the textured-quad primitive. Reports frames per second and draw calls per
// frame: the goal is within 1.5x of the primitive and one draw call per run
// of one texture, up to the vertex batch's capacity.
#include "BenchDisplay.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/TextureDraw.h"
#include "graphics/VertexBuilder.h"
#include "particles/ParticleRecords.h"
#include "world/ParticleElements.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kSize = 0.25f;  // 16 x 16 pixels

int32_t s_system = -1;

// A system of n disks spread over the screen, in several colours and alphas.
void MakeSystem(int32_t n)
{
    Particles_Reset();
    Particle_CreateShapeTextures();
    s_system = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    ParticleType_Get(type)->shape = 1;
    ParticleSystem_CreateParticles(s_system, 0, 0, type, n);
    ParticleSystem& s = *ParticleSystem_Get(s_system);
    for (int32_t i = 0; i < s.count; ++i) {
        Particle& p = s.particles[size_t(i)];
        p.x = float((i * 37) % (kWidth - 16)) + 8.5f;
        p.y = float((i * 91) % (kHeight - 16)) + 8.5f;
        p.size = kSize;
        p.colour = uint32_t(i) * 2654435761u & 0xFFFFFFu;
        p.alpha = 0.5f + float(i % 5) * 0.1f;
        p.life = 100;
    }
}

void DrawParticles() { ParticleSystem_DrawIt(s_system); }

// The same quads through the primitive: corners and colour words made as the
// particle drawing makes them.
void DrawQuads()
{
    const ParticleSystem& s = *ParticleSystem_Get(s_system);
    D3DTexture* texture = g_ParticleState.shapeTextures[1];
    const float uv[4] = {0, 0, 1, 1};
    for (int32_t i = 0; i < s.count; ++i) {
        const Particle& p = s.particles[size_t(i)];
        const float cx = std::trunc(p.x), cy = std::trunc(p.y), d = 32.0f * p.size;
        const float corners[8] = {cx - d, cy - d, cx + d, cy - d, cx + d, cy + d, cx - d, cy + d};
        const uint32_t c = (p.colour & 0xFFFFFFu) | (uint32_t(p.alpha * 255.0f) << 24);
        const uint32_t colours[4] = {c, c, c, c};
        GR_Texture_DrawQuad(texture, corners, uv, colours);
    }
}

void Run(benchmark::State& state, void (*draw)())
{
    BenchDisplay display(state, "ParticleDrawBench", kWidth, kHeight);
    if (!display.Ready()) return;
    MakeSystem(int32_t(state.range(0)));
    BenchFrames(state, draw);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    Particles_Shutdown();
}

void BM_ParticleSystemDraw(benchmark::State& state) { Run(state, DrawParticles); }
void BM_SameQuadsThroughThePrimitive(benchmark::State& state) { Run(state, DrawQuads); }

}  // namespace

BENCHMARK(BM_ParticleSystemDraw)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameQuadsThroughThePrimitive)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
