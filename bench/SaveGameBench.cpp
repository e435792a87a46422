// Saved games: the rooms part of a snapshot holding one room of 10,000
// instances of 10 members each, written and read back (checked into staging,
// then applied: the room torn down and made again from it). Beside them, in
// the same run, the same bytes written and read value by value with the
// buffer's typed access that buffer_write and buffer_read use, so that the
// ratio is what the snapshot's own work adds. The byte count is reported.
#include "BenchGame.h"

#include "core/GameRules.h"
#include "data/Buffer.h"
#include "script/Variable.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/RoomRun.h"
#include "world/SaveGame.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kInstances = 10000;
constexpr int kMembers = 10;

// One object type and ten variable names, loaded once for the process by the
// first benchmark that runs: loading before main would reach runtime state
// whose construction other files' static initialisers may not have done yet.
bool Loaded()
{
    static const bool loaded = [] {
        benchgame::InitRuntime();
        if (!benchgame::LoadObjectTypes({benchgame::NamedType("oThing")})) return false;
        Variable_InitTables(0, 16);
        return true;
    }();
    return loaded;
}

std::vector<int32_t> MemberSlots()
{
    std::vector<int32_t> slots;
    for (int m = 0; m < kMembers; ++m)
        slots.push_back(Variable_FindOrAddName(("m" + std::to_string(m)).c_str()));
    return slots;
}

// The running room of the benchmark, current and alone in the table.
void MakeRoom()
{
    auto* room = new CRoom;
    g_World.runningRooms = {room};
    g_World.roomIndex = 0;
    SetCurrentRoom(room);
    const std::vector<int32_t> slots = MemberSlots();
    for (int i = 0; i < kInstances; ++i) {
        CInstance* instance = room->CreateInstanceAtDepth(float(i % 100), float(i / 100), 0, 0);
        for (int m = 0; m < kMembers; ++m)
            *instance->GetOwnMember(slots[size_t(m)]) = RValue_Real(i * 0.5 + m);
    }
}

void FreeRoom()
{
    for (CRoom*& room : g_World.runningRooms) {
        if (room == nullptr) continue;
        room->Clear();
        delete room;
        room = nullptr;
    }
    g_World.runningRooms.clear();
    SetCurrentRoom(nullptr);
    InstanceIdMap().DeleteAll();
    GC_CollectAll();
}

int32_t SavedSize()
{
    IBuffer buffer(131072, BUFFER_GROW, 1);
    SaveGame_WriteRooms(&buffer);
    return buffer.Position();
}

// Reports what one snapshot of the room holds, and frees the room.
void EndRoomBench(benchmark::State& state)
{
    state.counters["bytes"] = SavedSize();
    state.SetItemsProcessed(state.iterations() * kInstances);
    FreeRoom();
}

void BM_SaveRooms(benchmark::State& state)
{
    if (!Loaded()) {
        state.SkipWithError("the object type did not load");
        return;
    }
    MakeRoom();
    for (auto _ : state) {
        IBuffer buffer(131072, BUFFER_GROW, 1);
        SaveGame_WriteRooms(&buffer);
        benchmark::DoNotOptimize(buffer.Position());
    }
    EndRoomBench(state);
}
BENCHMARK(BM_SaveRooms)->Unit(benchmark::kMillisecond);

// How the instances a load replaces are reclaimed between two loads.
enum class Collection {
    None,      // never: they pile up unreclaimed across the iterations
    Untimed,   // collected outside the time measured, as the collection at
               // the end of a running game's step does
    Timed,     // collected inside it: the load and the reclaiming it causes
};

// Reads the room's snapshot back into staging each iteration, and with
// `apply` replaces the running room by what it staged.
void ReadRooms(benchmark::State& state, bool apply, Collection collect = Collection::None)
{
    if (!Loaded()) {
        state.SkipWithError("the object type did not load");
        return;
    }
    MakeRoom();
    IBuffer buffer(131072, BUFFER_GROW, 1);
    SaveGame_WriteRooms(&buffer);
    for (auto _ : state) {
        buffer.SetPosition(0);
        SaveReader reader(&buffer);
        SavedRooms rooms;
        if (!SaveGame_ParseRooms(reader, 0, &rooms)) state.SkipWithError("the rooms did not read back");
        if (apply) SaveGame_ApplyRooms(rooms, 0);
        if (collect == Collection::Untimed) {
            state.PauseTiming();
            GC_CollectAll();
            state.ResumeTiming();
        } else if (collect == Collection::Timed) {
            GC_CollectAll();
        }
    }
    EndRoomBench(state);
}

// Staging only: what every load does before it applies anything.
void BM_CheckRooms(benchmark::State& state) { ReadRooms(state, false); }
BENCHMARK(BM_CheckRooms)->Unit(benchmark::kMillisecond);

// The whole load: staging, then the running room replaced by the saved one.
void BM_LoadRooms(benchmark::State& state) { ReadRooms(state, true); }
BENCHMARK(BM_LoadRooms)->Unit(benchmark::kMillisecond);

// The whole load, each one into a heap the collector has tidied since the last.
void BM_LoadRoomsCollected(benchmark::State& state) { ReadRooms(state, true, Collection::Untimed); }
BENCHMARK(BM_LoadRoomsCollected)->Unit(benchmark::kMillisecond);

// The whole load and the collection of the room it replaced, both timed.
void BM_LoadRoomsThenCollect(benchmark::State& state) { ReadRooms(state, true, Collection::Timed); }
BENCHMARK(BM_LoadRoomsThenCollect)->Unit(benchmark::kMillisecond);

// The instance record's values in order (s32, u32, f32, f64), then each member.
enum : int32_t { S = BUFFER_S32, U = BUFFER_U32, F = BUFFER_F32, D = BUFFER_F64 };
const std::vector<int32_t>& RecordTypes()
{
    static const std::vector<int32_t> types = [] {
        std::vector<int32_t> t = {S, U, S, S, F, F, F, F, F, F, U, S, F};
        t.insert(t.end(), 6 + 7 + 4, F);
        t.insert(t.end(), 1 + 12 + 1 + 1 + 1, S);
        for (int m = 0; m < kMembers; ++m)
            t.insert(t.end(), {S, U, D});
        return t;
    }();
    return types;
}

void WritePlain(IBuffer& buffer)
{
    const std::vector<int32_t>& types = RecordTypes();
    for (int i = 0; i < kInstances; ++i)
        for (int32_t type : types) {
            const RValue v = RValue_Real(double(i & 0xFF));
            buffer.Write(type, &v);
        }
}

void BM_BufferWriteSameValues(benchmark::State& state)
{
    if (!Loaded()) {
        state.SkipWithError("the object type did not load");
        return;
    }
    for (auto _ : state) {
        IBuffer buffer(131072, BUFFER_GROW, 1);
        WritePlain(buffer);
        benchmark::DoNotOptimize(buffer.Position());
    }
    IBuffer buffer(131072, BUFFER_GROW, 1);
    WritePlain(buffer);
    state.counters["bytes"] = buffer.Position();
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_BufferWriteSameValues)->Unit(benchmark::kMillisecond);

// Out of line so that an instruction count can be taken of the read alone.
[[gnu::noinline]] double ReadPlain(IBuffer& buffer)
{
    const std::vector<int32_t>& types = RecordTypes();
    buffer.SetPosition(0);
    double sum = 0;
    RValue v = RValue_Undefined();
    for (int i = 0; i < kInstances; ++i)
        for (int32_t type : types) {
            buffer.Read(type, &v);
            sum += v.val;
        }
    return sum;
}

void BM_BufferReadSameValues(benchmark::State& state)
{
    if (!Loaded()) {
        state.SkipWithError("the object type did not load");
        return;
    }
    IBuffer buffer(131072, BUFFER_GROW, 1);
    WritePlain(buffer);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPlain(buffer));
    state.counters["bytes"] = buffer.Position();
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_BufferReadSameValues)->Unit(benchmark::kMillisecond);

}  // namespace
