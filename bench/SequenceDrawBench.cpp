// Drawing sequence elements: N elements of one sequence of 10 graphic tracks
// (10 sprites of one page, each track placed by a "position" sub-track),
// evaluated once, drawn every frame by Sequence_DrawElement. Beside them the
// same sprites drawn as game code draws them with draw_sprite_ext: the world
// matrix set to the same product (track node x element) before each sprite,
// and set back at the end. 1280 x 720, no frame pacing, drawn headless on the
// OpenGL device. Goal: the sequences within 2x of the plain drawing, with
// the same draw calls.
//
// Counters: ns_sequence and ns_plain (per element and frame, the drawing
// alone), their ratio, the draw calls of a frame on each side, and heap_bytes
// grown over the measured frames (the frame loop's own growth included).
#include "BenchDisplay.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/VertexBuilder.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"
#include "sprites/Sprite.h"
#include "world/Layer.h"
#include "world/SequenceDraw.h"
#include "world/SequenceStep.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kTracks = 10;
constexpr int kFrames = 20;

const bool g_started = [] {
    MemoryManager::Init();
    Timing_Init();
    GC_CreateGlobals(16);
    return true;
}();

struct Scene {
    std::vector<int32_t> sprites;
    CSequence* sequence = nullptr;
    std::vector<CLayerSequenceElement> elements;
    // The plain side: per element, per track, the world matrix and sprite.
    std::vector<float> matrices;
};

void MakeSprites(Scene& s)
{
    std::vector<uint32_t> pixels(size_t(16 * 16 * kTracks));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    const int32_t page = GR_Texture_Create(16 * kTracks, 16, pixels.data(), int32_t(pixels.size() * 4));
    for (int t = 0; t < kTracks; ++t) {
        const int32_t index = Sprite_AddEmpty();
        CSprite* sprite = Sprite_Data(index);
        sprite->width = sprite->height = 16;
        sprite->frameCount = 1;
        sprite->tpageEntries =
            static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
        auto* entry = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
        *entry = TPageEntry{int16_t(16 * t), 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
        sprite->tpageEntries[0] = entry;
        sprite->ownsEntries = true;
        sprite->ownedEntryCount = 1;
        sprite->cullRadius = Sprite_CullRadius(16, 16, 0, 0);
        s.sprites.push_back(index);
    }
}

void MakeSequence(Scene& s)
{
    s.sequence = CSequenceManager::CreateSequence();
    s.sequence->length = 100.0f;
    s.sequence->playbackSpeed = 30.0f;
    std::vector<CSequenceBaseTrack*> tracks;
    for (int t = 0; t < kTracks; ++t) {
        CSequenceBaseTrack* graphic = Track_Create(TRACK_GRAPHIC);
        auto* channels = new KeyChannelMap(1);
        auto* key = new CGraphicTrackKey();
        key->channel = 0;
        key->spriteIndex = s.sprites[size_t(t)];
        channels->Insert(0, key);
        graphic->keyframeStore->AddKeyframe(0.0f, 100.0f, false, false, channels);
        auto* position = static_cast<CSequenceParameterTrack*>(Track_Create(TRACK_REAL));
        position->name = String_Duplicate("position");
        position->UpdateSubType();
        auto* rows = new KeyChannelMap(2);
        for (int32_t row = 0; row < 2; ++row) {
            auto* value = new CRealTrackKey();
            value->channel = row;
            value->value = float(row == 0 ? 20 * t : 7 * t);
            rows->Insert(row, value);
        }
        position->keyframeStore->AddKeyframe(0.0f, 100.0f, false, false, rows);
        graphic->firstTrack = graphic->lastTrack = position;
        position->parent = graphic;
        GC_WriteBarrier(graphic, position);
        tracks.push_back(graphic);
    }
    s.sequence->SetTracks(tracks.data(), kTracks);
}

// Each element evaluated once at head 10, as the step leaves it; the plain
// side's matrices are the products drawing uses.
void PlaceElements(Scene& s, int count)
{
    s.elements.resize(size_t(count));
    s.matrices.resize(size_t(count) * kTracks * 16);
    for (int i = 0; i < count; ++i) {
        CLayerSequenceElement& e = s.elements[size_t(i)];
        e.x = float((i * 37) % 1000);
        e.y = float((i * 91) % 600);
        CSequenceInstance* instance = CSequenceManager::CreateInstance();
        instance->sequence = s.sequence->id;
        instance->headPosition = instance->lastHeadPosition = 10.0f;
        e.sequenceInstance = instance->id;
        float world[16];
        Matrix_Identity(world);
        const SequenceEvalContext cx{&e, instance, 30.0, 30.0, nullptr};
        TrackPath_Push(s.sequence);
        Sequence_EvaluateTracks(cx, s.sequence, &instance->activeTracks, instance, world, nullptr,
                                s.sequence->firstTrack, 10.0f, 10.0f, 1.0f, true);
        TrackPath_Pop();
        float placed[16];
        Sequence_PlanarTransform(placed, e.x, e.y, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        int t = 0;
        for (const TrackEvalNode* node = instance->activeTracks; node != nullptr; node = node->next, ++t)
            Matrix_Multiply(&s.matrices[(size_t(i) * kTracks + size_t(t)) * 16], node->matrix, placed);
    }
}

// Made on the benchmark's own display (its pages go with the display).
struct SceneScope {
    explicit SceneScope(int count)
    {
        MakeSprites(scene);
        MakeSequence(scene);
        PlaceElements(scene, count);
    }
    ~SceneScope()
    {
        CSequenceManager::FreeAll();
        Sprite_FreeAll();
    }
    SceneScope(const SceneScope&) = delete;
    SceneScope& operator=(const SceneScope&) = delete;
    Scene scene;
};

// One frame drawn by drawAll: its draw calls, and the seconds from the first
// call to the GPU having finished what it was given (the frame's clear and
// present are not timed).
template <typename F>
int32_t TimedFrame(F&& drawAll, double* seconds)
{
    Start_Frame();
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_D3D_Device()->Finish();
    VertexBuilder_ResetDrawCount();
    const auto start = std::chrono::steady_clock::now();
    drawAll();
    VertexBuilder_Flush();
    GR_D3D_Device()->Finish();
    *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int32_t draws = VertexBuilder_DrawCount();
    End_Frame(true);
    return draws;
}

// Both sides in alternate frames, so that a machine shared with other work
// slows both alike.
void BM_SequenceElementsAgainstPlainSprites(benchmark::State& state)
{
    BenchDisplay display(state, "SequenceDrawBench", kWidth, kHeight);
    if (!g_started || !display.Ready()) return;
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    const int count = int(state.range(0));
    SceneScope scope(count);
    Scene& s = scope.scene;
    std::vector<CSprite*> sprites;
    for (int32_t index : s.sprites)
        sprites.push_back(Sprite_Data(index));
    auto sequences = [&] {
        for (CLayerSequenceElement& e : s.elements)
            Sequence_DrawElement(nullptr, nullptr, &e);
    };
    auto plain = [&] {
        float saved[16];
        GR_GetMatrix(MATRIX_WORLD, saved);
        for (size_t i = 0; i < s.elements.size(); ++i)
            for (size_t t = 0; t < kTracks; ++t) {
                GR_SetMatrixViewDirty(MATRIX_WORLD, &s.matrices[(i * kTracks + t) * 16]);
                sprites[t]->Draw(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
            }
        GR_SetMatrixViewDirty(MATRIX_WORLD, saved);
    };
    double unused = 0.0;
    for (int f = 0; f < 5; ++f) {  // shaders, batch and ring reach their steady state
        TimedFrame(sequences, &unused);
        TimedFrame(plain, &unused);
    }
    double sequenceSeconds = 0.0, plainSeconds = 0.0;
    int64_t frames = 0, sequenceDraws = 0, plainDraws = 0, grown = 0;
    for (auto _ : state) {
        int64_t before = 0, after = 0, pool = 0;
        MemoryManager::HeapUsage(&before, &pool);
        for (int f = 0; f < kFrames; ++f) {
            sequenceDraws += TimedFrame(sequences, &sequenceSeconds);
            plainDraws += TimedFrame(plain, &plainSeconds);
        }
        MemoryManager::HeapUsage(&after, &pool);
        grown += after - before;
        frames += kFrames;
    }
    const double each = double(frames * count) / 1e9;
    state.counters["ns_sequence"] = frames > 0 ? sequenceSeconds / each : 0.0;
    state.counters["ns_plain"] = frames > 0 ? plainSeconds / each : 0.0;
    state.counters["ratio"] = plainSeconds > 0.0 ? sequenceSeconds / plainSeconds : 0.0;
    state.counters["draws_sequence"] = frames > 0 ? double(sequenceDraws) / double(frames) : 0.0;
    state.counters["draws_plain"] = frames > 0 ? double(plainDraws) / double(frames) : 0.0;
    state.counters["heap_bytes"] = double(grown);
}

}  // namespace

BENCHMARK(BM_SequenceElementsAgainstPlainSprites)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
