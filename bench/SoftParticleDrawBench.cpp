// Drawing 10,000 soft-body particles with one physics_particle_draw against
// drawing the same sprite frame at the same 10,000 places one draw_sprite
// at a time (CSprite::DrawSimple, what that builtin calls), 1280 x 720,
// headless on the OpenGL device (SDL's offscreen driver when no display is
// attached). Each iteration times the drawing of one frame's worth (the
// batches it fills on the way are sent inside it); the frame's end and the
// device's rasterising are left out. Compare the two times of one run
// (goal: particles at most 0.25x).
#include "BenchDisplay.h"
#include "core/MemoryManager.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/RecordingDevice.h"
#include "graphics/VertexBuilder.h"
#include "physics/Physics.h"
#include "physics/particles/ParticleSystem.h"
#include "sprites/Sprite.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kCount = 10000;

// A side x side frame on its own page, origin at its centre.
int32_t MakeSprite(int side)
{
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    std::vector<uint32_t> pixels(size_t(side * side), 0xFF3080F0u);
    const int32_t page = GR_Texture_Create(side, side, pixels.data(), side * side * 4);
    const int16_t w = int16_t(side);
    s->width = s->height = side;
    s->xOrigin = s->yOrigin = side / 2;
    s->frameCount = 1;
    s->tpageEntries = static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
    auto* entry = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
    *entry = TPageEntry{0, 0, w, w, 0, 0, w, w, w, w, int16_t(page)};
    s->tpageEntries[0] = entry;
    s->ownsEntries = true;
    s->ownedEntryCount = 1;
    s->cullRadius = Sprite_CullRadius(side, side, side / 2, side / 2);
    return index;
}

float PlaceX(int i) { return float((i * 37) % 1264 + 8); }
float PlaceY(int i) { return float((i * 91) % 704 + 8); }

CRecordingDevice* g_recorder = nullptr;
IGpuDevice* MakeRecorder(HostWindow*)
{
    g_recorder = new CRecordingDevice;
    return g_recorder;
}
IGpuDevice* MakeVertexlessRecorder(HostWindow*)
{
    g_recorder = new CRecordingDevice;
    g_recorder->keepVertexData = false;
    return g_recorder;
}

// Argument 1 picks the device: 0 the OpenGL one, 1 a device that only
// records (no vertex processing, but it copies the 1.4 MB of a frame's
// vertices twice, as uploads and as what each draw read), 2 the same keeping
// no vertex data: what is left is the drawing's own building of vertices.
struct Device {
    explicit Device(benchmark::State& state)
    {
        g_recorder = nullptr;
        const int64_t kind = state.range(1);
        GR_SetDeviceFactory(kind == 1 ? &MakeRecorder : kind == 2 ? &MakeVertexlessRecorder : nullptr);
    }
    ~Device() { GR_SetDeviceFactory(nullptr); }
};

template <typename Draw>
void Frames(benchmark::State& state, Draw&& draw)
{
    for (auto _ : state) {
        // Only the drawing is timed: the rasterising that follows is the
        // device's and the same for both.
        draw();
        state.PauseTiming();
        VertexBuilder_Flush();
        End_Frame(true);
        GR_D3D_Device()->Finish();
        if (g_recorder != nullptr) g_recorder->ClearLog();
        Start_Frame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ParticleDraw(benchmark::State& state)
{
    Device device(state);
    BenchDisplay display(state, "SoftParticleDrawBench", kWidth, kHeight);
    if (!display.Ready()) return;
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    Start_Frame();
    const int32_t sprite = MakeSprite(int(state.range(0)));
    CPhysicsWorld world(0.1f, 60);
    for (int i = 0; i < kCount; ++i) {
        b2ParticleDef def;
        def.position.Set(PlaceX(i) * 0.1f, PlaceY(i) * 0.1f);
        def.color = b2ParticleColor{255, 255, 255, 255};
        world.ParticleSystem()->CreateParticle(def);
    }
    Frames(state, [&] { world.DrawParticles(0, 0, sprite, 0); });
    Sprite_FreeAll();
}

void BM_DrawSpriteAtTheSamePlaces(benchmark::State& state)
{
    Device device(state);
    BenchDisplay display(state, "SoftParticleDrawBench", kWidth, kHeight);
    if (!display.Ready()) return;
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    Start_Frame();
    CSprite* sprite = Sprite_Data(MakeSprite(int(state.range(0))));
    std::vector<float> xs(kCount), ys(kCount);
    for (int i = 0; i < kCount; ++i) {
        // The particles' places after the round trip through metres.
        xs[size_t(i)] = PlaceX(i) * 0.1f * (1.0f / 0.1f);
        ys[size_t(i)] = PlaceY(i) * 0.1f * (1.0f / 0.1f);
    }
    Frames(state, [&] {
        for (int i = 0; i < kCount; ++i)
            sprite->DrawSimple(0, xs[size_t(i)], ys[size_t(i)]);
    });
    Sprite_FreeAll();
}

}  // namespace

// Frame side 16 or 1 pixel; OpenGL (0), the recording device (1), or the
// recording device keeping no vertex data (2).
BENCHMARK(BM_ParticleDraw)->ArgsProduct({{16, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSpriteAtTheSamePlaces)->ArgsProduct({{16, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
