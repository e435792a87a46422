// Variable access: a member read and write on a struct by id, a read of an
// instance through its id, a write to every instance of an object type (100
// instances through the with-descendants list), and a compiled with-statement
// over them.
#include "core/Array.h"
#include "core/MemoryManager.h"
#include "core/VTObject.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "script/WithState.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Count of instances the world creates; the per-object benchmarks report items as iterations times
// this.
constexpr int kInstances = 100;

// Shared world for every benchmark here: a variable name slot for "hp", a parent object type with
// one child type, and a room whose active list holds all instances.
struct World {
    int32_t parent = 0;
    int hp = 0;
    CRoom room;
    std::vector<CInstance*> instances;

    // Order matters: memory and variable tables come first, then objects; parentIndex must be set
    // before Object_ResolveParents so the child type is linked under the parent.
    World()
    {
        MemoryManager::Init();
        Variable_InitTables(4, 16);
        hp = Variable_FindOrAddName("hp");
        Object_Init();
        parent = Object_Add();
        int32_t child = Object_Add();
        Object_Data(child)->parentIndex = parent;
        Object_ResolveParents();
        g_World.room = &room;
        for (int i = 0; i < kInstances; ++i) {
            // Even i gives the parent type and odd i the child, so 50 of each; ids run 100001 to
            // 100100, and each is put in the id map and the room.
            auto* instance = new CInstance(0, 0, 100001 + i, i % 2 == 0 ? parent : child, true);
            InstanceIdMap().Insert(instance->id, instance);
            room.active.Append(instance);
            instances.push_back(instance);
        }
    }
};

World& TheWorld()
{
    // Built on first use and never deleted, so every benchmark in the process shares one world and
    // no teardown runs at exit.
    static World* world = new World();
    return *world;
}

void BM_StructMemberWriteRead(benchmark::State& state)
{
    World& world = TheWorld();
    VTObjectBase* s = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue value = RValue_Real(1);
    RValue out = RValue_Undefined();
    for (auto _ : state) {
        // The value changes each iteration so each write stores a new number, and the read that
        // follows must return it.
        value.val += 1;
        Variable_SetValue_Direct(s, world.hp, ARRAY_INDEX_NONE, &value);
        Variable_GetValue_Direct(s, world.hp, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_StructMemberWriteRead);

void BM_ReadByInstanceId(benchmark::State& state)
{
    World& world = TheWorld();
    RValue value = RValue_Real(3);
    // instances[50] has id 100001 + 50 = 100051, the id read by target below, so the read finds
    // this 3.
    Variable_SetValue_Direct(world.instances[50], world.hp, ARRAY_INDEX_NONE, &value);
    RValue out = RValue_Undefined();
    for (auto _ : state) {
        Variable_GetByTarget(100051, world.hp, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_ReadByInstanceId);

void BM_WriteEveryInstanceOfAnObject(benchmark::State& state)
{
    World& world = TheWorld();
    RValue value = RValue_Real(0);
    for (auto _ : state) {
        value.val += 1;
        // The target is the parent type's index, so the write goes to instances of that type
        // rather than to one instance.
        Variable_SetByTarget(world.parent, world.hp, ARRAY_INDEX_NONE, &value);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_WriteEveryInstanceOfAnObject);

void BM_WithOverAnObject(benchmark::State& state)
{
    World& world = TheWorld();
    RValue target = RValue_Real(world.parent);
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    for (auto _ : state) {
        WithState with;
        int visited = 0;
        // Begin returns a positive count when there is a first instance and sets self to it; the
        // do-while counts that one, then Next moves self until it reports none left.
        if (WithState_Begin(&with, &self, &other, &target) > 0) {
            do
                ++visited;
            while (WithState_Next(&with, &self));
        }
        // End is called whether or not Begin found instances, restoring self and other.
        WithState_End(&with, &self, &other);
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_WithOverAnObject);

}  // namespace
