// The collector under load: many short-lived structs, arrays, strings and
// methods each frame, a live set that keeps changing, the paced collection
// every frame with the collector thread releasing what it sweeps. Anything
// freed while still reachable shows as a wrong member (pooled structs are
// reused at once) or as a sanitizer report; anything left over shows in the
// world's shutdown check.
#include "core/Array.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using gctest::GCWorldTest;
using gctest::NewStruct;

void ReturnSelfId(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue* id = AsObject(self)->FindMemberByName("id");
    result = RValue_Real(id != nullptr ? id->val : -1);
}

// A struct with an id, its text, an array holding the id and a nested array
// with the text, and a method bound to the struct.
VTObjectBase* MakeEntry(int id)
{
    VTObjectBase* s = NewStruct();
    GC_PushRoot(s);
    s->AddReal("id", id, MEMBER_FLAGS_DATA);
    std::string text = "entry " + std::to_string(id);
    s->AddString("tag", text.c_str(), MEMBER_FLAGS_DATA);
    RValue list = RValue_Undefined();
    list.arr = Array_New();
    list.kind = KIND_ARRAY;
    RValue number = RValue_Real(id);
    list.arr->Append(&number);
    RValue nested = RValue_Undefined();
    nested.arr = Array_New();
    nested.kind = KIND_ARRAY;
    RValue tag = RValue_Undefined();
    RValue_SetString(&tag, text.c_str());
    nested.arr->Append(&tag);
    RValue_Free(&tag);
    GC_PushRoot(list.arr);
    list.arr->Append(&nested);
    GC_PopRoots(1);
    RValue_Free(&nested);
    s->AddRValue("list", &list, MEMBER_FLAGS_DATA);
    RValue_Free(&list);
    CScriptRef* method = JS_CreateNativeFunction(ReturnSelfId, 0);
    method->boundSelf = RValue_Object(s);
    GC_WriteBarrier(method, s);
    s->AddObject("method", method, MEMBER_FLAGS_DATA);
    GC_PopRoots(1);
    return s;
}

::testing::AssertionResult EntryIntact(VTObjectBase* s, int id)
{
    RValue* idValue = s->FindMemberByName("id");
    if (idValue == nullptr || idValue->Kind() != KIND_REAL || idValue->val != id)
        return ::testing::AssertionFailure() << "id of entry " << id;
    std::string text = "entry " + std::to_string(id);
    if (text != RValue_GetCString(s->FindMemberByName("tag"))) return ::testing::AssertionFailure() << "tag " << id;
    RValue* list = s->FindMemberByName("list");
    if (list == nullptr || list->Kind() != KIND_ARRAY || list->arr->length != 2 || list->arr->items[0].val != id)
        return ::testing::AssertionFailure() << "list of entry " << id;
    RValue& nested = list->arr->items[1];
    if (nested.Kind() != KIND_ARRAY || text != RValue_GetCString(&nested.arr->items[0]))
        return ::testing::AssertionFailure() << "nested list of entry " << id;
    RValue* method = s->FindMemberByName("method");
    if (method == nullptr || method->Kind() != KIND_OBJECT) return ::testing::AssertionFailure() << "method " << id;
    RValue result = RValue_Undefined();
    Method_CallValue(nullptr, &result, method, 0, nullptr);
    if (result.val != id) return ::testing::AssertionFailure() << "bound method of entry " << id;
    return ::testing::AssertionSuccess();
}

class GCStressTest : public GCWorldTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GCStressTest, ChangingLiveSetSurvivesPacedCollections)
{
    GC_RequestMultithreaded(GetParam());
    GC_SetTargetFrameTime(50);
    std::mt19937 random(1234);
    constexpr int kLive = 300;
    constexpr int kFrames = 1200;
    constexpr int kGarbagePerFrame = 120;

    VTObjectBase* live = NewStruct();
    global->AddObject("live", live, MEMBER_FLAGS_DATA);
    std::vector<std::string> names;
    std::vector<int> ids(kLive, -1);
    for (int i = 0; i < kLive; ++i)
        names.push_back("slot" + std::to_string(i));
    std::vector<CWeakRef*> watches(kLive, nullptr);
    int nextId = 0;
    int finished = 0;

    for (int frame = 0; frame < kFrames; ++frame) {
        // Garbage: structs, arrays of strings, methods, linked in small clusters.
        VTObjectBase* cluster = nullptr;
        for (int i = 0; i < kGarbagePerFrame; ++i) {
            VTObjectBase* s = MakeEntry(-1 - i);
            if (cluster != nullptr && i % 4 != 0) s->AddObject("next", cluster, MEMBER_FLAGS_DATA);
            cluster = s;
        }
        // Replace some of the live set; sometimes keep a garbage cluster alive.
        for (int change = 0; change < 8; ++change) {
            int slot = static_cast<int>(random() % kLive);
            VTObjectBase* entry = MakeEntry(nextId);
            if (change == 0) entry->AddObject("extra", cluster, MEMBER_FLAGS_DATA);
            live->AddObject(names[slot].c_str(), entry, MEMBER_FLAGS_DATA);
            ids[slot] = nextId++;
            if (frame % 50 == 0 && change == 1) {
                auto* ref = new CWeakRef();
                ref->SetTarget(entry);
                entry->AddWeakRef(ref);
                entry->AddObject("watch", ref, MEMBER_FLAGS_DATA);
                watches[slot] = ref;
            } else {
                watches[slot] = nullptr;
            }
        }
        if (frame % 200 == 199) GC_RequestCollection();
        GC_Collect(-1);
        if (GC_LastCollectFinished()) ++finished;

        if (frame % 10 == 0) {
            for (int slot = 0; slot < kLive; ++slot) {
                if (ids[slot] < 0) continue;
                RValue* member = live->FindMemberByName(names[slot].c_str());
                ASSERT_TRUE(member != nullptr && member->Kind() == KIND_OBJECT) << "frame " << frame;
                ASSERT_TRUE(EntryIntact(member->obj, ids[slot])) << "frame " << frame;
                if (watches[slot] != nullptr) {
                    ASSERT_EQ(watches[slot]->target, member->obj);
                }
            }
        }
    }
    EXPECT_GT(finished, 10);
    GC_CollectAll();
    GCStats stats;
    GC_GetStats(&stats);
    // What is left is the live set: each entry is a struct, two arrays and a method.
    int young = 0;
    for (int n : stats.objectsInGeneration)
        young += n;
    EXPECT_LT(young, GCObjectTable::LiveCount() + 1);
    for (int slot = 0; slot < kLive; ++slot) {
        if (ids[slot] < 0) continue;
        EXPECT_TRUE(EntryIntact(live->FindMemberByName(names[slot].c_str())->obj, ids[slot]));
    }
}

// A game that makes 1,000 structs a step, one in 50 replacing one of a live
// set of 40,000 held in arrays, for 10,000 steps: the collection keeps up,
// so the table never holds more than twice the live set, and the live set
// stays intact. The budget is wide, so that the collector's own pacing (not
// the speed of the machine running the test) is what is checked.
TEST_P(GCStressTest, HighAllocationRateKeepsTheTableBounded)
{
    GC_RequestMultithreaded(GetParam());
    GC_SetTargetFrameTime(1000000);
    constexpr int kArrays = 40;
    constexpr int kPerArray = 1000;
    constexpr int kSteps = 10000;
    constexpr int kPerStep = 1000;
    std::mt19937 random(99);
    auto newEntry = [](int id) {
        VTObjectBase* s = NewStruct();
        s->AddReal("id", id, MEMBER_FLAGS_DATA);
        return s;
    };
    std::vector<RValue*> arrays;
    std::vector<std::vector<int>> ids(kArrays, std::vector<int>(kPerArray));
    int nextId = 0;
    for (int a = 0; a < kArrays; ++a) {
        std::string name = "live" + std::to_string(a);
        RValue value = RValue_Undefined();
        value.arr = Array_New();
        value.kind = KIND_ARRAY;
        global->AddRValue(name.c_str(), &value, MEMBER_FLAGS_DATA);
        RValue_Free(&value);
        arrays.push_back(global->FindMemberByName(name.c_str()));
    }
    auto store = [&](int a, int i, int id) {
        RValue element = RValue_Object(newEntry(id));
        GC_PushRoot(global);
        Array_SetEntry(arrays[static_cast<size_t>(a)], &element, global, i);
        GC_PopRoots(1);
        ids[static_cast<size_t>(a)][static_cast<size_t>(i)] = id;
    };
    for (int a = 0; a < kArrays; ++a) {
        for (int i = 0; i < kPerArray; ++i)
            store(a, i, nextId++);
    }
    GC_CollectAll();
    const int liveSet = GCObjectTable::LiveCount();
    int mostInTable = 0;
    for (int step = 0; step < kSteps; ++step) {
        for (int n = 0; n < kPerStep; ++n) {
            if (n % 50 == 0)
                store(static_cast<int>(random() % kArrays), static_cast<int>(random() % kPerArray), nextId++);
            else
                NewStruct();
        }
        mostInTable = std::max(mostInTable, GCObjectTable::LiveCount());
        ASSERT_LE(GCObjectTable::LiveCount(), 2 * liveSet) << "step " << step;
        GC_Collect(-1);
        if (step % 1000 == 999) {
            for (int a = 0; a < kArrays; ++a) {
                RefDynamicArrayOfRValue* array = arrays[static_cast<size_t>(a)]->arr;
                for (int i = 0; i < kPerArray; ++i) {
                    RValue* id = array->items[i].obj->FindMemberByName("id");
                    ASSERT_EQ(id->val, ids[static_cast<size_t>(a)][static_cast<size_t>(i)]) << "step " << step;
                }
            }
        }
    }
    RecordProperty("most_in_table_per_live", std::to_string(static_cast<double>(mostInTable) / liveSet));
}

// Dead structs whose slot arrays hold a live array (as a call's locals or an
// array struct's elements do) are let go by the collector while the main
// thread keeps copying and dropping the same array: every count change must
// land, so the array ends with exactly the holders it began with.
TEST_P(GCStressTest, SlotHeldArraysKeepTheirCountWhileTheMainThreadCopiesThem)
{
    GC_RequestMultithreaded(GetParam());
    GC_SetTargetFrameTime(1000000);
    constexpr int kFrames = 60;
    constexpr int kStructsPerFrame = 1500;
    constexpr int kSlotsPerStruct = 4;
    constexpr int kCopiesPerFrame = 40000;

    RValue value = RValue_Undefined();
    value.arr = Array_New();
    value.kind = KIND_ARRAY;
    global->AddRValue("shared", &value, MEMBER_FLAGS_DATA);
    RValue_Free(&value);
    RValue* held = global->FindMemberByName("shared");
    ASSERT_TRUE(held != nullptr && held->Kind() == KIND_ARRAY);
    RefDynamicArrayOfRValue* array = held->arr;
    const int32_t holders = array->refCount;

    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kStructsPerFrame; ++i) {
            VTObjectBase* s = NewStruct();
            for (int slot = 0; slot < kSlotsPerStruct; ++slot)
                ASSERT_TRUE(s->SetIndexed(slot, held));
        }
        GC_Collect(-1);
        // Meanwhile the collector thread may be letting go of the structs
        // the collection just swept.
        for (int copy = 0; copy < kCopiesPerFrame; ++copy) {
            RValue copied = RValue_Undefined();
            RValue_CopyConstruct(&copied, held);
            RValue_Free(&copied);
        }
    }
    GC_CollectAll();
    GC_WaitForThread();
    EXPECT_EQ(array->refCount, holders);
    EXPECT_EQ(held->arr, array);
}

INSTANTIATE_TEST_SUITE_P(Threading, GCStressTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("CollectorThread") : std::string("MainThreadOnly");
                         });

}  // namespace
