// The sequence stage of the step: N sequence elements of one looping
// sequence of 10 graphic tracks, each moved by a linear "position"
// sub-track, stepped as the game step steps them (head advanced and wrapped,
// tracks evaluated into node trees, matrices built). Beside them, N plain
// records computing the same positions from the same keys with the same
// track evaluation, the anchor the ratio is read against (goal: within 3x).
//
// Counters: ns_each (per element and step) and heap_bytes grown while
// stepping after the first step (must stay 0).
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/SequenceStep.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kTracks = 10;
constexpr float kLength = 100.0f;

struct Scene {
    CSequence* sequence = nullptr;
    std::vector<CSequenceParameterTrack*> positions;
};

Scene& TheScene()
{
    static Scene scene = [] {
        MemoryManager::Init();
        Timing_Init();
        GC_CreateGlobals(16);
        Scene s;
        s.sequence = CSequenceManager::CreateSequence();
        s.sequence->length = kLength;
        s.sequence->loopmode = SEQUENCE_LOOP;
        s.sequence->playbackSpeed = 1.0f;
        s.sequence->playbackSpeedType = 1;
        std::vector<CSequenceBaseTrack*> tracks;
        for (int t = 0; t < kTracks; ++t) {
            CSequenceBaseTrack* graphic = Track_Create(TRACK_GRAPHIC);
            auto* position = static_cast<CSequenceParameterTrack*>(Track_Create(TRACK_REAL));
            position->name = String_Duplicate("position");
            position->UpdateSubType();
            position->interpolation = 1;
            for (float frame : {0.0f, kLength}) {
                auto* channels = new KeyChannelMap(1);
                for (int32_t row = 0; row < 2; ++row) {
                    auto* key = new CRealTrackKey();
                    key->channel = row;
                    key->value = frame * static_cast<float>(t + row + 1);
                    channels->Insert(row, key);
                }
                position->keyframeStore->AddKeyframe(frame, 1.0f, false, false, channels);
            }
            graphic->firstTrack = graphic->lastTrack = position;
            position->parent = graphic;
            GC_WriteBarrier(graphic, position);
            tracks.push_back(graphic);
            s.positions.push_back(position);
        }
        s.sequence->SetTracks(tracks.data(), kTracks);
        return s;
    }();
    return scene;
}

int64_t HeapUsed()
{
    int64_t used = 0, poolFree = 0;
    MemoryManager::HeapUsage(&used, &poolFree);
    return used;
}

void Report(benchmark::State& state, int64_t elements, int64_t grown)
{
    state.counters["ns_each"] = benchmark::Counter(static_cast<double>(state.iterations() * elements),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes"] = static_cast<double>(grown);
}

void BM_SequenceElements(benchmark::State& state)
{
    Scene& scene = TheScene();
    const auto n = static_cast<int32_t>(state.range(0));
    auto* room = new CRoom();
    CLayer* layer = CLayerManager::AddLayer(room, 0, "Sequences");
    for (int32_t i = 0; i < n; ++i) {
        CLayerSequenceElement* e = CLayerManager::AllocSequenceElement();
        e->sequence = scene.sequence->id;
        e->headPosition = static_cast<float>(i % 100);
        e->x = static_cast<float>(i);
        CLayerManager::AddNewElement(room, layer, e, true);
    }
    const SequenceStepRates rates{60.0, 60.0};
    SequenceManager_UpdateInstances(room, rates);  // the node trees are made
    const int64_t heap = HeapUsed();
    for (auto _ : state)
        SequenceManager_UpdateInstances(room, rates);
    Report(state, n, HeapUsed() - heap);
    CLayerManager::ClearRoomLayers(room);
}
BENCHMARK(BM_SequenceElements)->Arg(100)->Arg(1000);

// The same positions, heads and matrices' translations kept in plain records.
struct Plain {
    float head;
    float x;
    float posx[kTracks];
    float posy[kTracks];
    float world[kTracks][2];
};

void BM_PlainInstances(benchmark::State& state)
{
    Scene& scene = TheScene();
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<Plain> plain(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        plain[size_t(i)].head = static_cast<float>(i % 100);
        plain[size_t(i)].x = static_cast<float>(i);
    }
    const int64_t heap = HeapUsed();
    for (auto _ : state) {
        for (Plain& p : plain) {
            p.head += 1.0f;
            if (p.head >= kLength) p.head = std::fmod(p.head, kLength);
            for (int t = 0; t < kTracks; ++t) {
                TrackValue v;
                if (scene.positions[size_t(t)]->Evaluate(0, p.head, kLength, &v)) p.posx[t] = v.real;
                if (scene.positions[size_t(t)]->Evaluate(1, p.head, kLength, &v)) p.posy[t] = v.real;
                p.world[t][0] = p.posx[t] + p.x;
                p.world[t][1] = p.posy[t];
            }
        }
        benchmark::DoNotOptimize(plain.data());
    }
    Report(state, n, HeapUsed() - heap);
}
BENCHMARK(BM_PlainInstances)->Arg(100)->Arg(1000);

}  // namespace
