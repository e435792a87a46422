// json_stringify and json_parse of a tree of about 8 MB of JSON text (an
// array of 50,000 structs, each with numbers, a string, a bool and a small
// array) against json-c alone on the same data:
//   Stringify: script values -> json-c tree -> the runtime's text;
//   JsonC_Print: json-c printing the same data from a tree it already has;
//   JsonC_BuildAndPrint: json-c building that tree from plain C++ data, then printing;
//   Parse: text -> json-c tree -> structs and arrays;
//   JsonC_Parse: json-c parsing the same text into its tree.
// The ratios asked of the runtime: Stringify / JsonC_Print and Parse / JsonC_Parse within 3.
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "data/Json.h"
#include "script/Code.h"

#include <json-c/json_object.h>
#include <json-c/json_tokener.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kRecords = 50000;

struct Record {
    double id, score;
    std::string name;
    bool active;
    double tags[3];
};

std::vector<Record> MakeRecords()
{
    std::vector<Record> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back({double(i), i * 1.25 + 0.1, "player number " + std::to_string(i) + " / \"kiln\"", i % 3 == 0,
                           {double(i % 7), 0.5, -double(i)}});
    return records;
}

json_object* JsonCTree(const std::vector<Record>& records)
{
    json_object* array = json_object_new_array_ext(int(records.size()));
    for (const Record& r : records) {
        json_object* o = json_object_new_object();
        json_object_object_add(o, "id", json_object_new_double(r.id));
        json_object_object_add(o, "score", json_object_new_double(r.score));
        json_object_object_add(o, "name", json_object_new_string(r.name.c_str()));
        json_object_object_add(o, "active", json_object_new_boolean(r.active));
        json_object* tags = json_object_new_array_ext(3);
        for (double t : r.tags)
            json_object_array_add(tags, json_object_new_double(t));
        json_object_object_add(o, "tags", tags);
        json_object_array_add(array, o);
    }
    return array;
}

// The same data as script values, kept alive as a root for the whole run.
struct World {
    std::vector<Record> records = MakeRecords();
    RValue value = RValue_Undefined();
    std::string text;

    World()
    {
        MemoryManager::Init();
        GC_Enable(false);
        GC_CreateGlobals(16);
        RefDynamicArrayOfRValue* array = Array_New();
        value.arr = array;
        value.kind = KIND_ARRAY;
        array->Grow(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            const Record& r = records[size_t(i)];
            RValue* slot = &array->items[i];
            VTObjectBase* s = Struct_CreateObject(slot);
            Struct_InitPlainObject(slot);
            s->AddReal("id", r.id, MEMBER_FLAGS_ASSIGNED);
            s->AddReal("score", r.score, MEMBER_FLAGS_ASSIGNED);
            s->AddString("name", r.name.c_str(), MEMBER_FLAGS_ASSIGNED);
            s->AddBool("active", r.active, MEMBER_FLAGS_ASSIGNED);
            RValue tags = RValue_Undefined();
            Array_CreateReals(&tags, 3, r.tags[0], r.tags[1], r.tags[2]);
            s->AddRValue("tags", &tags, MEMBER_FLAGS_ASSIGNED);
            RValue_Free(&tags);
        }
        GC_AddRoot(array);
        text = RValue_ToJSONText(&value);
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

void BM_Json_Stringify(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        std::string text = RValue_ToJSONText(&w.value);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
    state.counters["text_MB"] = double(w.text.size()) / 1e6;
}
BENCHMARK(BM_Json_Stringify)->Unit(benchmark::kMillisecond);

void BM_Json_JsonC_Print(benchmark::State& state)
{
    World& w = TheWorld();
    json_object* tree = JsonCTree(w.records);
    for (auto _ : state) {
        // Each call prints the whole tree again (into the object's buffer).
        benchmark::DoNotOptimize(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED));
    }
    json_object_put(tree);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_Json_JsonC_Print)->Unit(benchmark::kMillisecond);

void BM_Json_JsonC_BuildAndPrint(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        json_object* tree = JsonCTree(w.records);
        benchmark::DoNotOptimize(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED));
        json_object_put(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_Json_JsonC_BuildAndPrint)->Unit(benchmark::kMillisecond);

void BM_Json_Parse(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        json_object* tree = nullptr;
        JSON_Parse(w.text.c_str(), &tree);
        RValue value;
        JSONObject_ToRValue(&value, tree);
        json_object_put(tree);
        benchmark::DoNotOptimize(value.arr);
        state.PauseTiming();
        RValue_Free(&value);
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_Json_Parse)->Unit(benchmark::kMillisecond);

void BM_Json_JsonC_Parse(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(w.text.c_str());
        benchmark::DoNotOptimize(tree);
        json_object_put(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_Json_JsonC_Parse)->Unit(benchmark::kMillisecond);

}  // namespace
