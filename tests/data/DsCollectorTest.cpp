// Containers and the collector: what only a container holds survives a full
// collection through the container's proxy, and goes once the container does.
#include "DsTestUtil.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/WeakRef.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dstest::Owned;

class DsCollectorTest : public gctest::GCWorldTest {
protected:
    void SetUp() override
    {
        gctest::GCWorldTest::SetUp();
        DS_DestroyAll();
    }
    void TearDown() override
    {
        DS_DestroyAll();
        gctest::GCWorldTest::TearDown();
    }

    // A new array value holding one real; the caller's value is its only holder.
    static RValue NewArray(double d)
    {
        RValue v = RValue_Undefined();
        Array_CreateReals(&v, 1, d);
        return v;
    }
    static bool Alive(CWeakRef* ref) { return ref->target != nullptr; }
};

TEST_F(DsCollectorTest, ContainersKeepTheirValuesAliveUntilTheyGo)
{
    std::vector<CWeakRef*> watched;
    // Hands a new array (or struct) to `store`, keeping nothing else of it.
    auto give = [&](auto&& store, bool asStruct) {
        RValue v = asStruct ? RValue_Object(gctest::NewStruct()) : NewArray(watched.size());
        watched.push_back(gctest::Watch(static_cast<VTObjectBase*>(v.ptr)));
        store(&v);
        RValue_Free(&v);
    };
    int32_t list = DsList_Create();
    int32_t map = DsMap_CreateFromPairs(0);
    int32_t grid = DS_CreateGrid(2, 2);
    int32_t stack = DS_AddStack(new CDS_Stack());
    int32_t queue = DS_AddQueue(new CDS_Queue());
    int32_t pq = DS_AddPriority(new CDS_Priority());
    RValue one = RValue_Real(1);
    give([&](RValue* v) { DsList_Get(list)->Add(v); }, false);
    give([&](RValue* v) { DsMap_Get(map)->Add(v, &one); }, false);  // a key
    give([&](RValue* v) { DsMap_Get(map)->Add(&one, v); }, true);
    give([&](RValue* v) { g_DsPoolState.grids.Get(grid)->StoreCell(g_DsPoolState.grids.Get(grid)->CellAt(1, 1), v); },
         false);
    give([&](RValue* v) { g_DsPoolState.stacks.Get(stack)->Push(v); }, true);
    give([&](RValue* v) { g_DsPoolState.queues.Get(queue)->Enqueue(v); }, false);
    give([&](RValue* v) { g_DsPoolState.priorities.Get(pq)->Add(&one, v); }, false);  // a priority
    // A dequeued slot still holds its value: it is marked too.
    g_DsPoolState.queues.Get(queue)->Dequeue();

    GC_CollectAll();
    GC_CollectAll();
    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_TRUE(Alive(watched[i])) << i;

    DS_DestroyList(list);
    DS_DestroyMap(map);
    DS_DestroyGrid(grid);
    DS_DestroyStack(stack);
    DS_DestroyQueue(queue);
    DS_DestroyPriority(pq);
    GC_CollectAll();
    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_FALSE(Alive(watched[i])) << i;
}

TEST_F(DsCollectorTest, AClearedContainerLetsGoAndANewStoreRootsAgain)
{
    CDS_List list;
    RValue a = NewArray(1);
    CWeakRef* first = gctest::Watch(a.arr);
    list.Add(&a);
    RValue_Free(&a);
    list.Clear();
    GC_CollectAll();
    EXPECT_FALSE(Alive(first));

    RValue b = NewArray(2);
    CWeakRef* second = gctest::Watch(b.arr);
    list.Add(&b);
    RValue_Free(&b);
    GC_CollectAll();
    EXPECT_TRUE(Alive(second));
    // A copy shares the value; destroying the original leaves it held.
    CDS_List* copy = new CDS_List();
    copy->Copy(&list);
    list.Clear();
    GC_CollectAll();
    EXPECT_TRUE(Alive(second));
    delete copy;
    GC_CollectAll();
    EXPECT_FALSE(Alive(second));
}

TEST_F(DsCollectorTest, NestedContainersGoWithTheirParent)
{
    int32_t outer = DsMap_CreateFromPairs(0);
    int32_t inner = DsList_Create();
    RValue a = NewArray(3);
    CWeakRef* watch = gctest::Watch(a.arr);
    DsList_Get(inner)->Add(&a);
    RValue_Free(&a);
    DsMap_AddListLocked(outer, "inner", inner);
    GC_CollectAll();
    EXPECT_TRUE(Alive(watch));
    DS_DestroyMap(outer);
    EXPECT_EQ(g_DsPoolState.lists.Get(inner), nullptr);
    GC_CollectAll();
    EXPECT_FALSE(Alive(watch));
}

}  // namespace
