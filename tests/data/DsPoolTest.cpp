/*
 * Tests the pools that hand out integer ids for the data-structure containers, and what happens
 * around them. Covered: slot reuse and growth, destroy errors by kind, maps built from key/value
 * argument lists, and the add services used by extensions. The tests also show that the mark bits
 * on stored values make clearing or destroying a container destroy the containers it names, once
 * each, even through cycles and long chains. The rest covers freeing everything at once,
 * garbage-collector proxies, map creation from several threads, and a hex header tied to the
 * machine id.
 */
#include "data/DsPool.h"

#include "DsTestUtil.h"
#include "core/Array.h"
#include "core/GC.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "host/HostMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace dstest;

namespace {

class DsPoolTest : public DsTest {};

// Builds a value naming container `id` by setting a mark bit on a real, the form the pools follow
// when clearing or destroying.
RValue Marked(int32_t id, uint32_t mark)
{
    RValue v = RValue_Real(id);
    v.kind |= mark;
    return v;
}

// The 17th slot doubles the table from 16 to 32; freed ids come back lowest first.
TEST_F(DsPoolTest, IdsAreReusedLowestFirstAndTablesGrowBySixteen)
{
    DsPool<CDS_Stack> pool;
    std::vector<int32_t> ids;
    for (int i = 0; i < 17; ++i) {
        ids.push_back(pool.AllocSlot());
        pool.items[ids.back()] = new CDS_Stack();
        if (i == 15) {
            EXPECT_EQ(pool.capacity, 16);
        }
    }
    EXPECT_EQ(ids[16], 16);
    EXPECT_EQ(pool.capacity, 32);
    delete pool.items[5];
    pool.Release(5);
    delete pool.items[1];
    pool.Release(1);
    EXPECT_EQ(pool.Get(1), nullptr);
    EXPECT_EQ(pool.Get(-1), nullptr);
    EXPECT_EQ(pool.Get(17), nullptr);
    EXPECT_EQ(pool.AllocSlot(), 1);
    // Seventeen slots less the two released is 15. Slot 1 is allocated again but still holds no
    // item, so it is not counted live.
    EXPECT_EQ(pool.CountLive(), 15);
    EXPECT_EQ(pool.AllocSlot(), 5);  // the next free one
    pool.items[1] = new CDS_Stack();
    pool.items[5] = new CDS_Stack();
    // With ids 1 and 5 taken again and no gap left, allocation moves past the 17 used slots.
    EXPECT_EQ(pool.AllocSlot(), 17);
    // The local pool owns nothing for the test, so each stack is deleted and the table freed by
    // hand.
    for (int i = 0; i < pool.used; ++i)
        delete pool.items[i];
    MemoryManager::Free(pool.items);

    // The global list pool starts each test at id 0. Freed id b is reused, and grids number their
    // own ids from 0.
    int32_t a = DsList_Create(), b = DsList_Create(), c = DsList_Create();
    EXPECT_EQ(a, 0);
    DS_DestroyList(b);
    EXPECT_EQ(DsList_Create(), b);
    EXPECT_EQ(DS_CreateGrid(2, 2), 0);
    int32_t used = 0;
    EXPECT_EQ(DS_CountLists(&used), 3);
    EXPECT_GE(used, 3);  // the table keeps its size from earlier runs
    EXPECT_EQ(c, 2);
}

// A freed list id that is still in range is destroyed again without error. Out-of-range or
// negative ids, a freed stack and a grid never created all report the missing index.
TEST_F(DsPoolTest, DestroyErrorsDependOnTheKind)
{
    int32_t list = DsList_Create();
    DS_DestroyList(list);
    EXPECT_EQ(ErrorOf([&] { DS_DestroyList(list); }), "");
    EXPECT_EQ(ErrorOf([&] { DS_DestroyList(1000000); }), DS_ERROR_NO_INDEX);
    EXPECT_EQ(ErrorOf([&] { DS_DestroyMap(-1); }), DS_ERROR_NO_INDEX);
    int32_t stack = DS_AddStack(new CDS_Stack());
    DS_DestroyStack(stack);
    EXPECT_EQ(ErrorOf([&] { DS_DestroyStack(stack); }), DS_ERROR_NO_INDEX);
    EXPECT_EQ(ErrorOf([&] { DS_DestroyGrid(0); }), DS_ERROR_NO_INDEX);
}

TEST_F(DsPoolTest, MapsFromPairs)
{
    int32_t id = DsMap_CreateFromPairs(0);
    ASSERT_NE(DsMap_Get(id), nullptr);
    EXPECT_EQ(DsMap_Get(id)->Size(), 0);

    // Each triple is key, number, text, and a null text means the number is stored. The repeated
    // "id" keeps its first value 4, so three triples leave two entries.
    int32_t m = DsMap_CreateFromPairs(3, "id", 4.0, (const char*)nullptr, "url", 1.0, "http://x", "id", 9.0,
                                      (const char*)nullptr);
    CDS_Map* map = DsMap_Get(m);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    Owned id_ = Str("id"), url = Str("url"), flag = Str("flag");
    EXPECT_EQ(map->Find(id_.get())->value.val, 4);
    EXPECT_EQ(TextOf(&map->Find(url.get())->value), "http://x");

    EXPECT_TRUE(DsMap_AddBool(m, "flag", true));
    EXPECT_EQ(map->Find(flag.get())->value.kind, KIND_BOOL);
    // A present key is kept and still counts as success here. The locked string add on "big" below
    // instead returns false.
    EXPECT_TRUE(DsMap_AddBool(m, "flag", false));  // present: kept
    EXPECT_EQ(map->Find(flag.get())->value.val, 1);
    EXPECT_FALSE(DsMap_AddBool(77, "flag", true));
    EXPECT_FALSE(DsMap_AddReal(m, nullptr, 1));
    // An unknown map id or a null key fails without raising an error.
    EXPECT_FALSE(DsMap_AddRealLocked(-3, "k", 1));
    EXPECT_TRUE(DsMap_AddInt64Locked(m, "big", int64_t{1} << 40));
    EXPECT_FALSE(DsMap_AddStringLocked(m, "big", "again"));
}

TEST_F(DsPoolTest, ExtensionServices)
{
    int32_t list = DsList_Create();
    int32_t map = DsMap_CreateFromPairs(0);
    // Added maps and lists are stored as their id in a real carrying the kind's mark bit.
    DsList_AddInt64(list, 5);
    DsList_AddMap(list, map);
    CDS_List* l = DsList_Get(list);
    EXPECT_EQ(l->GetItem(0)->kind, KIND_INT64);
    EXPECT_EQ(l->GetItem(1)->kind, KIND_REAL | KIND_MARK_DS_MAP);
    EXPECT_EQ(ErrorOf([&] { DsList_AddInt64(list + 1, 1); }), DS_ERROR_NO_INDEX);
    EXPECT_EQ(ErrorOf([&] { DsList_AddMap(list + 1, map); }), DS_ERROR_NO_INDEX);

    int32_t outer = DsMap_CreateFromPairs(0);
    DsMap_AddListLocked(outer, "l", list);
    Owned key = Str("l");
    EXPECT_EQ(DsMap_Get(outer)->Find(key.get())->value.kind, KIND_REAL | KIND_MARK_DS_LIST);
    EXPECT_EQ(ErrorOf([&] { DsMap_AddListLocked(outer, "x", 99); }), "Invalid list index for value");
    EXPECT_EQ(ErrorOf([&] { DsMap_AddListLocked(99, "x", list); }), DS_ERROR_NO_INDEX);

    // Clearing follows the marks: the list, then the map it marks.
    DsMap_ClearLocked(outer);
    EXPECT_EQ(g_DsPoolState.lists.Get(list), nullptr);
    EXPECT_EQ(DsMap_Get(map), nullptr);
    EXPECT_NE(DsMap_Get(outer), nullptr);
    EXPECT_EQ(ErrorOf([&] { DsList_ClearLocked(list); }), DS_ERROR_NO_INDEX);
    EXPECT_EQ(ErrorOf([&] { DsMap_ClearLocked(map); }), DS_ERROR_NO_INDEX);
}

// Maps 0 to 3 exist, so the list's two marks on 3 name a live map, and the map is destroyed only
// once.
TEST_F(DsPoolTest, NestedDestructionFollowsMarksOnce)
{
    // A list marking map 3 twice destroys it once.
    for (int i = 0; i < 4; ++i)
        DsMap_CreateFromPairs(0);
    int32_t list = DsList_Create();
    RValue m3 = Marked(3, KIND_MARK_DS_MAP);
    DsList_Get(list)->Add(&m3);
    DsList_Get(list)->Add(&m3);
    RValue stale = Marked(40, KIND_MARK_DS_LIST);  // names nothing: ignored
    DsList_Get(list)->Add(&stale);
    DS_DestroyList(list);
    EXPECT_EQ(DsMap_Get(3), nullptr);
    EXPECT_NE(DsMap_Get(2), nullptr);

    // Deleting a marked entry leaves the container alive.
    int32_t inner = DsList_Create();
    CDS_Map* m0 = DsMap_Get(0);
    Owned k = Str("k");
    RValue li = Marked(inner, KIND_MARK_DS_LIST);
    m0->Add(k.get(), &li);
    // Only clearing or destroying follows marks; deleting one entry leaves the list it named
    // alive.
    m0->Delete(k.get());
    EXPECT_NE(g_DsPoolState.lists.Get(inner), nullptr);
}

// The map marks the list, and the list marks both the map and itself. Destroying the map must
// reach each once and end.
TEST_F(DsPoolTest, CyclesOfMarksDestroyEachContainerOnce)
{
    int32_t map = DsMap_CreateFromPairs(0);
    int32_t list = DsList_Create();
    Owned k = Str("k");
    RValue toList = Marked(list, KIND_MARK_DS_LIST), toMap = Marked(map, KIND_MARK_DS_MAP);
    DsMap_Get(map)->Add(k.get(), &toList);
    DsList_Get(list)->Add(&toMap);
    RValue self = Marked(list, KIND_MARK_DS_LIST);
    DsList_Get(list)->Add(&self);
    DS_DestroyMap(map);
    EXPECT_EQ(g_DsPoolState.lists.Get(list), nullptr);

    map = DsMap_CreateFromPairs(0);
    list = DsList_Create();
    toList = Marked(list, KIND_MARK_DS_LIST);
    toMap = Marked(map, KIND_MARK_DS_MAP);
    DsMap_Get(map)->Add(k.get(), &toList);
    DsList_Get(list)->Add(&toMap);
    // Clearing the map destroys the list, whose mark back to the map is skipped.
    DsMap_Get(map)->Clear();
    EXPECT_EQ(g_DsPoolState.lists.Get(list), nullptr);
    EXPECT_NE(DsMap_Get(map), nullptr);
}

// Destroying the head of 20,001 linked lists must reach every one and leave no list live.
TEST_F(DsPoolTest, LongChainsOfMarksDoNotDeepenTheStack)
{
    // 20000 lists, each marking the next.
    int32_t first = DsList_Create();
    int32_t prev = first;
    for (int i = 0; i < 20000; ++i) {
        int32_t next = DsList_Create();
        RValue v = Marked(next, KIND_MARK_DS_LIST);
        DsList_Get(prev)->Add(&v);
        prev = next;
    }
    DS_DestroyList(first);
    int32_t used = 0;
    EXPECT_EQ(DS_CountLists(&used), 0);
}

TEST_F(DsPoolTest, DestroyAllFreesEveryKindAndAsyncLoad)
{
    DsMap_CreateFromPairs(0);
    DsList_Create();
    DS_AddStack(new CDS_Stack());
    DS_AddQueue(new CDS_Queue());
    DS_CreateGrid(3, 3);
    DS_AddPriority(new CDS_Priority());
    // A nonzero async-load id is reset to -1 when everything is destroyed; ids of every kind
    // restart at 0.
    g_DsPoolState.asyncLoadMapId = 0;
    DS_DestroyAll();
    int32_t used = 0;
    EXPECT_EQ(DS_CountMaps(&used) + DS_CountLists(&used) + DS_CountStacks(&used) + DS_CountQueues(&used) +
                  DS_CountGrids(&used) + DS_CountPriorities(&used),
              0);
    EXPECT_EQ(g_DsPoolState.asyncLoadMapId, -1);
    EXPECT_EQ(DsMap_CreateFromPairs(0), 0);
    EXPECT_EQ(DS_CreateGrid(1, 1), 0);
}

TEST_F(DsPoolTest, ProxiesComeWithCollectableValuesAndGoWithClears)
{
    // The global root container is swapped for a fresh one so proxy registration can be counted,
    // and it is restored at the end.
    GCObjectContainer* saved = g_VTObjectState.rootContainer;
    GCObjectContainer* roots = GC_CreateRootContainer(0);
    {
        CDS_List list;
        RValue one = RValue_Real(1);
        Owned text = Str("t");
        list.Add(&one);
        list.Add(text.get());
        // Reals and strings alone create no proxy; the array below does.
        EXPECT_EQ(list.m_proxy, nullptr);

        Owned array(RValue_Undefined());
        Array_SetElement(array.get(), &one, nullptr, 0);
        list.Add(array.get());
        DS_GCProxy* proxy = list.m_proxy;
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->objectKind, OBJECT_KIND_CONTAINER);
        EXPECT_EQ(proxy->containerKind, DS_KIND_LIST);
        EXPECT_TRUE(roots->Contains(proxy));
        // The list holds its own reference to the array, in addition to the test's.
        EXPECT_EQ(array->arr->refCount, 2);

        list.Clear();
        EXPECT_EQ(list.m_proxy, nullptr);
        EXPECT_FALSE(roots->Contains(proxy));
        // Clearing unregisters the proxy, marks it with kind -1 and drops the list's reference.
        // The next collectable value gets a new proxy.
        EXPECT_EQ(proxy->containerKind, -1);
        EXPECT_EQ(array->arr->refCount, 1);
        list.Add(array.get());
        EXPECT_NE(list.m_proxy, nullptr);
        EXPECT_NE(list.m_proxy, proxy);

        // Maps make one for keys too; grids keep theirs across SetSize.
        CDS_Map map;
        map.Add(array.get(), &one);
        EXPECT_NE(map.m_proxy, nullptr);
        CDS_Grid grid(2, 2);
        grid.StoreCell(grid.CellAt(0, 0), array.get());
        DS_GCProxy* gridProxy = grid.m_proxy;
        grid.SetSize(3, 3);
        EXPECT_EQ(grid.m_proxy, gridProxy);
        CDS_Priority pq;
        pq.Add(&one, array.get());
        EXPECT_NE(pq.m_proxy, nullptr);
        CDS_Stack copy, from;
        from.Push(array.get());
        copy.Copy(&from);
        EXPECT_NE(copy.m_proxy, nullptr);
    }
    // Each container leaving scope took its proxy out of the roots.
    EXPECT_EQ(roots->Count(), 0);
    delete roots;
    g_VTObjectState.rootContainer = saved;
}

// Four threads each create 200 maps holding "n" and then add "x". Every add must find its map and
// a fresh key, leaving 800 maps.
TEST_F(DsPoolTest, MapsCanBeMadeFromOtherThreads)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 200; ++i) {
                int32_t id = DsMap_CreateFromPairs(1, "n", double(i), (const char*)nullptr);
                if (!DsMap_AddRealLocked(id, "x", 1)) ++failures;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    int32_t used = 0;
    EXPECT_EQ(DS_CountMaps(&used), 800);
    EXPECT_GE(used, 800);
}

}  // namespace

namespace {

TEST_F(DsPoolTest, SecureHeaderIsBoundToTheMachine)
{
    // The header depends on the overridden machine id. The same id gives the same 80 lowercase hex
    // characters.
    Host_SetMachineIdOverride("machine-one");
    std::string header = Take(DS_SecureMakeHeader());
    ASSERT_EQ(header.size(), 80u);
    EXPECT_EQ(header.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Take(DS_SecureMakeHeader()), header);
    EXPECT_EQ(DS_SecureCheckHeader(header.c_str()), 1);
    // Only the first 80 characters are checked, so trailing payload is accepted. A shorter text,
    // null, one changed character or another machine id is rejected.
    EXPECT_EQ(DS_SecureCheckHeader((header + "payload").c_str()), 1);
    EXPECT_EQ(DS_SecureCheckHeader(header.substr(0, 79).c_str()), 0);
    EXPECT_EQ(DS_SecureCheckHeader(nullptr), 0);
    std::string changed = header;
    changed[45] = changed[45] == '0' ? '1' : '0';
    EXPECT_EQ(DS_SecureCheckHeader(changed.c_str()), 0);

    Host_SetMachineIdOverride("machine-two");
    EXPECT_EQ(DS_SecureCheckHeader(header.c_str()), 0);
    EXPECT_NE(Take(DS_SecureMakeHeader()), header);
    // Clears the override so later tests see the real machine id.
    Host_SetMachineIdOverride(nullptr);
}

}  // namespace
