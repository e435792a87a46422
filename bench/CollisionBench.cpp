// Collision queries and the step's collision pass over 10,000 instances,
// each measured through the collision tree and, side by side, by a plain
// pass over every instance of the room (what answering without the tree
// costs):
// - collision_rectangle: a 24 by 24 rectangle anywhere in the room, target all;
// - place_meeting: one instance probing a position anywhere, target all;
// - the collision pass: 1,000 instances whose type has a Collision event move
//   a pixel each step among 9,000 still ones that are its targets.
// The instances stand on a 100 by 100 grid, 32 pixels apart, 16 by 16 each.
#include "BenchGame.h"

#include "world/Room.h"
#include "world/CollisionPass.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/InstanceQuery.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "sprites/Sprite.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The grid is 100 by 100 instances, so 10,000 in all, and 100 × 32 = 3,200 pixels is the room's
// span on each axis, which Probe::Next scales to.
constexpr int kSide = 100;  // kSide x kSide instances
constexpr float kSpacing = 32.0f;
// The setup loop makes every 10,000 / 1,000 = 10th instance a mover, so instances 0, 10, 20 … form
// the 1,000 movers.
constexpr int kMovers = 1000;

// These are used as object type indices, both for CreateInstanceAtDepth and for the type the
// mover's event names, in the order the two types are passed to LoadObjectTypes.
enum Types : int32_t {
    MOVER = 0,
    TARGET = 1
};

// The room owns the instances. `all` keeps them in creation order, and `movers` is the subset that
// moves. `ready` stays false when the types fail to load, and every benchmark then skips.
struct World {
    CRoom room;
    std::vector<CInstance*> all;
    std::vector<CInstance*> movers;
    bool ready = false;
};

World& TheWorld()
{
    // The world is built once, on the first call from any benchmark, and is never deleted here.
    static World* world = [] {
        auto* w = new World;
        MemoryManager::Init();
        datafile::ObjectType mover = benchgame::NamedType("oMover");
        // The mover type's single event entry names TARGET. The collision pass and the plain
        // side's FindEvent check look up exactly that pairing.
        mover.events = {{4, TARGET, -1}};
        // On failure the world is returned unbuilt with `ready` false.
        if (!benchgame::LoadObjectTypes({mover, benchgame::NamedType("oTarget")})) return w;
        ObjectLists_Build();
        // One sprite, with a single 16 by 16 frame whose box ends at 15, is shared by every
        // instance.
        const int32_t sprite = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite);
        s->width = s->height = 16;
        s->bbox[2] = s->bbox[3] = 15.0f;
        s->frameCount = 1;
        s->precise = false;
        // Queries and the plain loops reach the room through g_World.room, so it must point here
        // before any instance is made or queried.
        g_World.room = &w->room;
        for (int i = 0; i < kSide * kSide; ++i) {
            // As a worked case, i = 250 gives x = 50 × 32 = 1,600 and y = 2 × 32 = 64, and 250 %
            // 10 == 0 makes it a mover.
            const bool moves = i % (kSide * kSide / kMovers) == 0;
            CInstance* instance =
                w->room.CreateInstanceAtDepth(static_cast<float>(i % kSide) * kSpacing,
                                              static_cast<float>(i / kSide) * kSpacing, 0, moves ? MOVER : TARGET);
            instance->SetSpriteIndex(sprite);
            w->all.push_back(instance);
            if (moves) w->movers.push_back(instance);
        }
        // This is called once after all instances exist, outside any timed loop.
        CollisionTree_Flush();
        w->ready = true;
        return w;
    }();
    return *world;
}

// Positions spread over the room, the same for both sides.
struct Probe {
    // The fixed seed gives both sides of each comparison the same sequence of positions.
    uint32_t state = 12345;
    float Next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which makes this a linear congruential step.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), scaled to [0, 3200). For
        // example, a shifted value of 2^23 gives 0.5 × 3200 = 1,600.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * (kSide * kSpacing);
    }
};

// ---------------------------------------------------------------- collision_rectangle

void BM_CollisionRectangle_Tree(benchmark::State& state)
{
    World& w = TheWorld();
    // After SkipWithError the range loop below runs no iterations.
    if (!w.ready) state.SkipWithError("the world did not load");
    Probe probe;
    int64_t found = 0;
    for (auto _ : state) {
        const float x = probe.Next(), y = probe.Next();
        found +=
            Collision_RectangleQuery(nullptr, x, y, x + 24, y + 24, INSTANCE_ALL, false, false, nullptr) != nullptr;
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CollisionRectangle_Tree);

void BM_CollisionRectangle_AllInstances(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ready) state.SkipWithError("the world did not load");
    Probe probe;
    int64_t found = 0;
    for (auto _ : state) {
        const float x = probe.Next(), y = probe.Next();
        // The plain side walks the room's active list and stops at the first hit, like the tree
        // query, which returns one instance or null.
        for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext) {
            if (i->IsLive() && i->Collision_Rectangle(x, y, x + 24, y + 24, false)) {
                ++found;
                break;
            }
        }
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CollisionRectangle_AllInstances);

// ---------------------------------------------------------------- place_meeting

void BM_PlaceMeeting_Tree(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ready) state.SkipWithError("the world did not load");
    // Mover 500 is instance 5,000, which stands at (0, 1,600).
    CInstance* self = w.movers[kMovers / 2];
    Probe probe;
    int64_t met = 0;
    for (auto _ : state) {
        const float x = probe.Next(), y = probe.Next();
        met += Instance_PlaceMeeting(self, INSTANCE_ALL, x, y);
    }
    state.counters["met"] = static_cast<double>(met);
}
BENCHMARK(BM_PlaceMeeting_Tree);

void BM_PlaceMeeting_AllInstances(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ready) state.SkipWithError("the world did not load");
    CInstance* self = w.movers[kMovers / 2];
    Probe probe;
    int64_t met = 0;
    for (auto _ : state) {
        const float x = probe.Next(), y = probe.Next();
        // The plain side must move self and recompute its box itself. It then restores both, so
        // the next probe and later benchmarks find the mover at its grid spot.
        const float oldX = self->x, oldY = self->y;
        self->SetPosition(x, y);
        self->Compute_BoundingBox(false);
        for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext) {
            if (i->IsLive() && i->Collision_Instance(self, true)) {
                ++met;
                break;
            }
        }
        self->SetPosition(oldX, oldY);
        self->Compute_BoundingBox(false);
    }
    state.counters["met"] = static_cast<double>(met);
}
BENCHMARK(BM_PlaceMeeting_AllInstances);

// ---------------------------------------------------------------- the collision pass

// Every mover steps a pixel right, then back on the next step.
void MoveMovers(World& w, int64_t step)
{
    // Even steps move +1 and odd steps move −1, so every two steps leave each mover where it
    // started.
    const float dx = (step & 1) ? -1.0f : 1.0f;
    for (CInstance* m : w.movers) {
        m->xprevious = m->x;
        m->yprevious = m->y;
        m->SetPosition(m->x + dx, m->y);
    }
}

void BM_CollisionPass_Tree(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ready) state.SkipWithError("the world did not load");
    int64_t step = 0;
    for (auto _ : state) {
        MoveMovers(w, step++);
        HandleCollision();
    }
    // After an odd number of steps the movers sit a pixel right. For example, with 3 steps (+1,
    // −1, +1), step is 3, so dx = −1 puts them back for the next benchmark.
    if (step & 1) MoveMovers(w, step);
    state.SetItemsProcessed(state.iterations() * kMovers);
}
BENCHMARK(BM_CollisionPass_Tree)->Unit(benchmark::kMicrosecond);

void BM_CollisionPass_AllInstances(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.ready) state.SkipWithError("the world did not load");
    int64_t step = 0;
    int64_t pairs = 0;
    for (auto _ : state) {
        MoveMovers(w, step++);
        for (CInstance* m : w.movers) {
            m->RefreshBoundingBox();
            for (CInstance* other : w.all) {
                if (other == m || !other->IsLive()) continue;
                // A pair counts only when either type has a collision event naming the other,
                // checked both ways, as the overview of the pass describes.
                const bool events = m->object->FindEvent(EVENT_COLLISION, other->object_index) != nullptr ||
                    other->object->FindEvent(EVENT_COLLISION, m->object_index) != nullptr;
                if (events && m->Collision_Instance(other, true)) ++pairs;
            }
        }
    }
    if (step & 1) MoveMovers(w, step);
    state.SetItemsProcessed(state.iterations() * kMovers);
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_CollisionPass_AllInstances)->Unit(benchmark::kMillisecond);

}  // namespace
