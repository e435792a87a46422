// A physics room of 1,000 dynamic boxes falling into a closed box: one frame
// of the movement stage (PhysicsWorldUpdate: last positions, the library
// steps, instances put on their bodies, the contacts' events) against the
// library's own step of the same scene alone. Goal: within 1.2x of it.
//
// And a chain of 500 boxes hanging from a fixed one by revolute joints made
// with the joint operations, against the same chain built directly in a
// library world of its own. Goal: within 1.2x of it.
#include "BenchGame.h"

#include "physics/Physics.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/PhysicsBodies.h"
#include "world/PhysicsWorldUpdate.h"
#include "world/Room.h"
#include "world/World.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBodies = 1000;
constexpr float kScale = 0.1f;

// Loaded on first use, inside main: the game data's loading hands values to
// modules whose state a static initializer of this file could reach before
// it is constructed.
bool Loaded()
{
    static const bool loaded = [] {
        MemoryManager::Init();
        return benchgame::LoadObjectTypes({benchgame::NamedType("oBox")});
    }();
    return loaded;
}

// A running physics room whose world runs at 60 steps a second, and the
// instances made in it.
struct PhysicsRoom {
    CRoom room;
    std::vector<CInstance*> instances;

    PhysicsRoom()
    {
        room.physicsWorld = new CPhysicsWorld(kScale, 60);
        g_World.room = &room;
    }
    ~PhysicsRoom()
    {
        for (CInstance* instance : instances) {
            InstanceIdMap().Remove(instance->id);
            delete instance;
        }
        delete room.physicsWorld;
        room.physicsWorld = nullptr;
        g_World.room = nullptr;
    }
    CInstance* Add(float x, float y)
    {
        auto* instance = new CInstance(x, y, ++g_World.lastInstanceId, 0, true);
        InstanceIdMap().Insert(instance->id, instance);
        instances.push_back(instance);
        return instance;
    }
};

// Walls of a 400 by 400 pixel box and the boxes, 25 to a row.
struct Scene : PhysicsRoom {
    Scene()
    {
        // Without Collision events no type has a category: one positive
        // group makes everything collide.
        CPhysicsFixture* wall = Fixture_Create();
        wall->SetChainShape(true);
        wall->group = 1;
        const float corners[4][2] = {{0, 0}, {400, 0}, {400, 400}, {0, 400}};
        for (const auto& p : corners)
            wall->AddPoint(p[0] * kScale, p[1] * kScale);
        CPhysicsFixture* box = Fixture_Create();
        box->SetBoxShape(4 * kScale, 4 * kScale);
        box->density = 1.0f;
        box->group = 1;
        PhysicsWorld_BindFixture(room.physicsWorld, wall, Add(0, 0), 0, 0, false);
        for (int i = 0; i < kBodies; ++i)
            PhysicsWorld_BindFixture(room.physicsWorld, box, Add(20 + float(i % 25) * 14, 20 + float(i / 25) * 9), 0,
                                     0, false);
        Fixture_Delete(wall->id);
        Fixture_Delete(box->id);
    }
};

void BM_PhysicsWorldUpdate(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    Scene scene;
    for (auto _ : state)
        PhysicsWorldUpdate(scene.room.physicsWorld, 60, false);
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsWorldUpdate)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_LibraryStepAlone(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    Scene scene;
    b2World* world = scene.room.physicsWorld->LibraryWorld();
    // The library as it comes: its own filter (which lets everything here
    // collide as the one group does) and no listener.
    b2ContactFilter libraryFilter;
    world->SetContactFilter(&libraryFilter);
    world->SetContactListener(nullptr);
    for (auto _ : state) {
        world->Step(1.0f / 60.0f, 10, 10);
        world->ClearForces();
    }
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_LibraryStepAlone)->Unit(benchmark::kMicrosecond)->Iterations(600);

// The chain: 500 links of 8 pixels side by side from a static link at the
// room's origin, each hinged to the one before at their shared edge; links
// never collide with one another (one negative group).
constexpr int kLinks = 500;
constexpr float kLinkHalf = 4.0f;  // pixels

struct ChainScene : PhysicsRoom {
    ChainScene()
    {
        CPhysicsFixture* link = Fixture_Create();
        link->SetBoxShape(kLinkHalf * kScale, kLinkHalf * kScale);
        link->group = -1;
        link->density = 1.0f;
        CPhysicsFixture* anchor = Fixture_Create();
        anchor->SetBoxShape(kLinkHalf * kScale, kLinkHalf * kScale);
        anchor->group = -1;
        CPhysicsWorld* world = room.physicsWorld;
        CInstance* previous = Add(0, 0);
        PhysicsWorld_BindFixture(world, anchor, previous, 0, 0, false);
        for (int i = 1; i <= kLinks; ++i) {
            CInstance* next = Add(float(i) * 2 * kLinkHalf, 0);
            PhysicsWorld_BindFixture(world, link, next, 0, 0, false);
            world->CreateRevoluteJoint(previous->physicsObject->body, next->physicsObject->body,
                                       (float(i) - 0.5f) * 2 * kLinkHalf, 0, 0, 0, false, 0, 0, false, false);
            previous = next;
        }
        Fixture_Delete(link->id);
        Fixture_Delete(anchor->id);
    }
};

void BM_JointChainWorldUpdate(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    ChainScene scene;
    if (scene.room.physicsWorld->LibraryWorld()->GetJointCount() != kLinks) state.SkipWithError("the chain is short");
    for (auto _ : state)
        PhysicsWorldUpdate(scene.room.physicsWorld, 60, false);
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_JointChainWorldUpdate)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_JointChainLibraryAlone(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, 10.0f));
    b2PolygonShape box;
    const float half = kLinkHalf * kScale;
    box.SetAsBox(half, half);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.filter.groupIndex = -1;
    b2BodyDef bd;
    b2Body* previous = world.CreateBody(&bd);
    previous->CreateFixture(&fd);
    fd.density = 1.0f;
    bd.type = b2_dynamicBody;
    for (int i = 1; i <= kLinks; ++i) {
        bd.position.Set(float(i) * 2 * half, 0.0f);
        b2Body* next = world.CreateBody(&bd);
        next->CreateFixture(&fd);
        b2RevoluteJointDef jd;
        jd.Initialize(previous, next, b2Vec2((float(i) - 0.5f) * 2 * half, 0.0f));
        world.CreateJoint(&jd);
        previous = next;
    }
    for (auto _ : state) {
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
    }
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_JointChainLibraryAlone)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
