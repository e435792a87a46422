// Builtin variables: x and y of an instance read and written through the
// variable access game code uses (slot id -> the registry's getter and
// setter), 10M accesses per run. Side by side, the same pattern on two plain
// members of a struct: the cost of going through the registry is the ratio
// of the two.
#include "core/Array.h"
#include "core/MemoryManager.h"
#include "core/VTObject.h"
#include "world/BuiltinVariables.h"
#include "world/Instance.h"
#include "script/BuiltinVariable.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int64_t kAccesses = 10'000'000;
constexpr int64_t kPerIteration = 4;  // write x, read x, write y, read y

struct World {
    int x = -1;
    int y = -1;
    int a = -1;
    int b = -1;
    CInstance* instance = nullptr;
    VTObjectBase* plain = nullptr;

    World()
    {
        MemoryManager::Init();
        Variable_InitTables(4, 16);
        Variable_BuiltIn_Init();
        Variable_BuiltIn_RegisterAll();
        x = Variable_BuiltIn_Find("x");
        y = Variable_BuiltIn_Find("y");
        a = Variable_FindOrAddName("a");
        b = Variable_FindOrAddName("b");
        instance = new CInstance(0, 0, 100001, -1, false);
        plain = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

void Run(benchmark::State& state, VTObjectBase* object, int first, int second)
{
    RValue value = RValue_Real(0);
    RValue out = RValue_Undefined();
    for (auto _ : state) {
        value.val += 1;
        Variable_SetValue_Direct(object, first, ARRAY_INDEX_NONE, &value);
        Variable_GetValue_Direct(object, first, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.val);
        Variable_SetValue_Direct(object, second, ARRAY_INDEX_NONE, &value);
        Variable_GetValue_Direct(object, second, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.val);
    }
    state.SetItemsProcessed(state.iterations() * kPerIteration);
    // Seconds per access, shown with its SI prefix ("12.3n" is 12.3 ns).
    state.counters["per_access"] = benchmark::Counter(static_cast<double>(state.iterations() * kPerIteration),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BuiltinXY(benchmark::State& state)
{
    World& world = TheWorld();
    Run(state, AsObject(world.instance), world.x, world.y);
}
BENCHMARK(BM_BuiltinXY)->Iterations(kAccesses / kPerIteration);

void BM_StructMembersAB(benchmark::State& state)
{
    World& world = TheWorld();
    Run(state, world.plain, world.a, world.b);
}
BENCHMARK(BM_StructMembersAB)->Iterations(kAccesses / kPerIteration);

}  // namespace
