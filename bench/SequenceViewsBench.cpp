// Properties of the sequence views through the variable access game code
// takes: an evaluation node's "posx" written and read (the write rebuilds the
// node's matrix) and a keyframe's "channels" written and read (two channels:
// the map refilled, a new array read back sorted), against a plain struct member
// written and read the same way in the same run. The goal is within three
// times the plain member's time.
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "sequences/Keyframe.h"
#include "sequences/SequenceManager.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct Fixture {
    int plain = -1;
    int posx = -1;
    int channels = -1;
    VTObjectBase* holder = nullptr;
    int kept = 0;
};

Fixture& TheFixture()
{
    static Fixture* fixture = [] {
        MemoryManager::Init();
        Timing_Init();
        Variable_InitTables(4, 16);
        GC_CreateGlobals(16);
        auto* f = new Fixture();
        f->plain = Variable_FindOrAddName("hp");
        f->posx = Variable_FindOrAddName("posx");
        f->channels = Variable_FindOrAddName("channels");
        f->holder = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        GC_AddRoot(f->holder);
        return f;
    }();
    return *fixture;
}

// Keeps the object reachable for the whole run.
template <typename T>
T* Kept(T* object)
{
    Fixture& f = TheFixture();
    const std::string name = "kept" + std::to_string(f.kept++);
    f.holder->AddObject(name.c_str(), object, MEMBER_FLAGS_ASSIGNED);
    return object;
}

void BM_PlainMemberWriteRead(benchmark::State& state)
{
    Fixture& f = TheFixture();
    VTObjectBase* s = Kept(VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false));
    RValue value = RValue_Real(1);
    RValue out = RValue_Undefined();
    for (auto _ : state) {
        value.val += 1;
        Variable_SetValue_Direct(s, f.plain, ARRAY_INDEX_NONE, &value);
        Variable_GetValue_Direct(s, f.plain, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.val);
    }
}

void BM_NodePosxWriteRead(benchmark::State& state)
{
    Fixture& f = TheFixture();
    TrackEvalNode* node = Kept(new TrackEvalNode());
    RValue value = RValue_Real(1);
    RValue out = RValue_Undefined();
    for (auto _ : state) {
        value.val += 1;
        Variable_SetValue_Direct(node, f.posx, ARRAY_INDEX_NONE, &value);
        Variable_GetValue_Direct(node, f.posx, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.val);
    }
}

void BM_KeyframeChannelsWriteRead(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Keyframe* keyframe = Kept(new Keyframe(KEY_REAL, nullptr));
    auto* a = new CRealTrackKey();
    auto* b = new CRealTrackKey();
    a->channel = 1;
    b->channel = 0;
    RValue list = RValue_Undefined();
    const RValue first = RValue_Object(a), second = RValue_Object(b);
    Array_SetElement(&list, &first, nullptr, 0);
    Array_SetElement(&list, &second, nullptr, 1);
    Kept(list.arr);
    RValue out = RValue_Undefined();
    int64_t reads = 0;
    for (auto _ : state) {
        Variable_SetValue_Direct(keyframe, f.channels, ARRAY_INDEX_NONE, &list);
        Variable_GetValue_Direct(keyframe, f.channels, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.arr);
        // Released as game code releases a value it read: the next read
        // must find the value empty, not release the array a second time.
        RValue_Clear(&out);
        // Arrays the reads made go to a game's collector between frames,
        // here outside the timing.
        if (++reads % 4096 == 0) {
            state.PauseTiming();
            GC_CollectAll();
            state.ResumeTiming();
        }
    }
}

}  // namespace

BENCHMARK(BM_PlainMemberWriteRead);
BENCHMARK(BM_NodePosxWriteRead);
BENCHMARK(BM_KeyframeChannelsWriteRead);
