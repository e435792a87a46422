// Skeleton drawing: 200 skeletons of 50 region slots each (one atlas page),
// posed once and drawn every frame through CSkeletonSprite::DrawSkeleton,
// beside the anchor, the same triangles (same positions, texture
// coordinates and colours) copied from one prebuilt list into the vertex
// batch. Both run headless on the OpenGL device (SDL's offscreen driver when
// no display is attached), 1280 x 720, the screen cleared every frame, no
// frame pacing.
//
// Counters: fps, draws_per_frame (one per page run is the goal: 1 here) and
// allocations_per_frame (operator new calls while drawing; the goal is none
// once the scratch buffer and the batch have their size).
#include "BenchDisplay.h"
#include "core/MemoryManager.h"
#include "datafile/AssetWriters.h"
#include "datafile/SkeletonWriter.h"
#include "graphics/DrawState.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/VertexBuilder.h"
#include "host/HostMemory.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<int64_t> g_allocations{0};

}  // namespace

// Every allocation of the process is counted (the benchmark reads the count
// around its frames). The replacements pair malloc with free themselves,
// which the compiler cannot see once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void* operator new(size_t size, std::align_val_t align)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const size_t a = static_cast<size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kSkeletons = 200, kSlots = 50, kFrames = 60;

// A root and 50 bones around it, each with a slot showing a 16 x 16 region.
std::vector<uint8_t> RigBlock()
{
    datafile::RigRecord rig;
    datafile::RigBone root;
    root.name = "root";
    rig.bones.push_back(root);
    datafile::RigSkin skin{"default", {}};
    for (int i = 0; i < kSlots; ++i) {
        datafile::RigBone bone;
        bone.name = "b" + std::to_string(i);
        bone.parent = "root";
        bone.x = float(i % 10) * 6.0f - 30.0f;
        bone.y = float(i / 10) * 6.0f - 15.0f;
        bone.rotation = float(i * 7);
        rig.bones.push_back(bone);
        const std::string slot = "s" + std::to_string(i);
        rig.slots.push_back({slot, bone.name, "", "", "r", ""});
        datafile::RigAttachment region;
        region.slot = slot;
        region.name = "r";
        skin.attachments.push_back(region);
    }
    rig.skins.push_back(skin);
    datafile::SkeletonRecord block;
    block.json = datafile::RigJson(rig);
    datafile::AtlasRegionRecord r;
    r.name = "r";
    r.width = r.height = 16;
    block.atlas = datafile::AtlasText({{"rig.png", 64, 64, {r}}});
    block.textures = {{64, 64, {0}}};  // replaced by a page made here
    return datafile::SkeletonBlock(block);
}

struct Scene {
    CSkeletonSprite sprite;
    std::vector<std::unique_ptr<CSkeletonInstance>> states;
    std::vector<VertexTextured> prebuilt;  // the same triangles, all skeletons
    D3DTexture* texture = nullptr;
};

bool MakeScene(Scene& scene)
{
    const std::vector<uint8_t> bytes = RigBlock();
    scene.sprite.LoadFromChunk(bytes.data(), bytes.size());
    if (!scene.sprite.IsValid()) {
        std::fprintf(stderr, "bench_SkeletonDraw: %s\n", scene.sprite.error.c_str());
        return false;
    }
    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
    skel::AtlasPage& page = scene.sprite.GetAtlas()->Page(0);
    if (page.texture >= 0) GR_Texture_Free(page.texture);
    page.texture = GR_Texture_Create(64, 64, pixels.data(), 64 * 64 * 4);  // the rig frees it
    scene.texture = GR_Texture_GetD3D(page.texture);
    skel::SetYDown(true);
    for (int i = 0; i < kSkeletons; ++i) {
        auto state = std::make_unique<CSkeletonInstance>(&scene.sprite);
        skel::Skeleton* posed =
            state->Pose(0, float(40 + (i * 97) % 1200), float(40 + (i * 53) % 640), 1, 1, float(i % 360), nullptr,
                        nullptr);
        if (posed == nullptr) return false;
        for (const skel::Slot* slot : posed->DrawOrder()) {
            const auto* region = static_cast<const skel::RegionAttachment*>(slot->GetAttachment());
            float world[8];
            region->ComputeWorldVertices(slot->GetBone(), world, 0, 2);
            const float* uvs = region->UVs();
            for (uint16_t k : skel::kRegionTriangles)
                scene.prebuilt.push_back(
                    VertexTextured{uvs[k * 2], uvs[k * 2 + 1], 0xFFFFFFFFu, world[k * 2], world[k * 2 + 1], 0.0f});
        }
        scene.states.push_back(std::move(state));
    }
    return true;
}

const bool g_memory = [] {
    HostMemory_KeepFreedMemory();  // as the runner's start-up does
    MemoryManager::Init();
    return true;
}();

template <typename Draw>
void RunFrames(benchmark::State& state, Draw&& draw)
{
    benchmark::DoNotOptimize(g_memory);
    BenchDisplay display(state, "SkeletonDrawBench", kWidth, kHeight);
    if (!display.Ready()) return;
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    auto scene = std::make_unique<Scene>();
    if (!MakeScene(*scene)) {
        state.SkipWithError("the rig did not load");
        return;
    }
    auto frame = [&] {
        Start_Frame();
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        VertexBuilder_ResetDrawCount();
        draw(*scene);
        VertexBuilder_Flush();
        const int32_t draws = VertexBuilder_DrawCount();
        End_Frame(true);
        return draws;
    };
    frame();  // the scratch buffer, the batch and the ring reach their size
    int64_t frames = 0, draws = 0, allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_allocations.load();
        for (int f = 0; f < kFrames; ++f)
            draws += frame();
        GR_D3D_Device()->Finish();
        allocations += g_allocations.load() - before;
        frames += kFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = frames > 0 ? double(draws) / double(frames) : 0.0;
    state.counters["allocations_per_frame"] = frames > 0 ? double(allocations) / double(frames) : 0.0;
    scene.reset();
}

void BM_SkeletonsDrawn(benchmark::State& state)
{
    RunFrames(state, [](Scene& scene) {
        for (const auto& s : scene.states)
            scene.sprite.DrawSkeleton(nullptr, nullptr, 0, s->GetSkeleton()->x, s->GetSkeleton()->y, 1, 1,
                                      s->GetSkeleton()->RootBone()->rotation, 0xFFFFFF, 1.0f, s.get());
    });
}
BENCHMARK(BM_SkeletonsDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same vertices copied into the batch, one skeleton's worth
// per request as the skeleton drawing asks per slot.
void BM_PrebuiltTriangles(benchmark::State& state)
{
    RunFrames(state, [](Scene& scene) {
        const float z = GR_GetDrawDepth();
        constexpr size_t kPerSlot = 6;
        for (size_t at = 0; at < scene.prebuilt.size(); at += kPerSlot) {
            auto* out = static_cast<VertexTextured*>(
                VertexBuilder_Alloc(PRIM_TRIANGLELIST, scene.texture, LAYOUT_TEXTURED, int32_t(kPerSlot)));
            for (size_t k = 0; k < kPerSlot; ++k) {
                out[k] = scene.prebuilt[at + k];
                out[k].z = z;
            }
        }
    });
}
BENCHMARK(BM_PrebuiltTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
