#include "core/CArray.h"
#include "core/CHashMap.h"
#include "core/MemoryManager.h"
#include "core/PtrList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Counted {
    static int live;
    explicit Counted(int v) : value(v) { ++live; }
    virtual ~Counted() { --live; }
    int value;
};
int Counted::live = 0;

class ContainersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemoryManager::Init();
        Counted::live = 0;
    }
};

TEST_F(ContainersTest, ClassArrayOwnsItsObjectsButShrinkingKeepsTheDroppedOnes)
{
    auto* kept = new Counted(3);
    auto* dropped = new Counted(4);
    {
        cARRAY_CLASS<Counted> array;
        ASSERT_TRUE(array.setLength(4));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(array[i], nullptr) << "new entries are null";
        array[0] = new Counted(1);
        array[1] = new Counted(2);
        array[2] = kept;
        array[3] = dropped;
        EXPECT_EQ(Counted::live, 4);
        ASSERT_TRUE(array.setLength(2));
        EXPECT_EQ(Counted::live, 4) << "shrinking does not delete";
        EXPECT_EQ(array.Get(2), nullptr);
        ASSERT_TRUE(array.setLength(3));
        EXPECT_EQ(array[2], nullptr);
        EXPECT_FALSE(array.setLength(-1));
        ASSERT_TRUE(array.setLength(0));
        EXPECT_EQ(Counted::live, 2);
        EXPECT_EQ(array.length, 0);
        EXPECT_EQ(array.items, nullptr);
        array.setLength(1);
        array[0] = new Counted(5);
    }  // the destructor releases everything
    EXPECT_EQ(Counted::live, 2);
    delete kept;
    delete dropped;
}

TEST_F(ContainersTest, MemoryArrayFreesOnlyTheManagersBlocks)
{
    auto* image = static_cast<char*>(MemoryManager::Alloc(1024, __FILE__, __LINE__, true));
    std::strcpy(image + 100, "loaded name");
    MemoryManager::SetGameDataRange(image, 1024);
    static char staticName[] = "static";

    cARRAY_MEMORY<char*> names;
    ASSERT_TRUE(names.setLength(5));
    names[0] = String_Duplicate("small owned copy");                                      // pooled
    names[1] = static_cast<char*>(MemoryManager::Alloc(2000, __FILE__, __LINE__, true));  // heap
    names[2] = image + 100;                                                               // inside the loaded data
    names[3] = image;       // the start of the loaded data
    names[4] = staticName;  // not the manager's
    char* owned1 = names[1];
    int64_t poolFreeBefore = MemoryManager::GetBucketBytes();
    ASSERT_TRUE(names.setLength(0));
    // The 17-byte copy (32-byte pool) and the 40-byte item array (64-byte pool).
    EXPECT_EQ(MemoryManager::GetBucketBytes() - poolFreeBefore, 32 + 64) << "the pooled copy went back to its pool";
    EXPECT_FALSE(MemoryManager::IsAllocated(owned1));
    EXPECT_STREQ(image + 100, "loaded name") << "the loaded data is untouched";
    MemoryManager::SetGameDataRange(nullptr, 0);
    EXPECT_TRUE(MemoryManager::IsAllocated(image));
    MemoryManager::Free(image);
}

TEST_F(ContainersTest, StructureArrayGrowsWithZeroedRecords)
{
    struct Record {
        int32_t a;
        double b;
    };
    cARRAY_STRUCTURE<Record> records;
    ASSERT_TRUE(records.setLength(2));
    records[0] = {1, 2.5};
    records[1] = {3, 4.5};
    ASSERT_TRUE(records.setLength(100));
    EXPECT_EQ(records[1].a, 3);
    EXPECT_EQ(records[99].a, 0);
    EXPECT_EQ(records[99].b, 0.0);
    ASSERT_TRUE(records.setLength(0));
    EXPECT_EQ(records.items, nullptr);
}

TEST_F(ContainersTest, ChainedMapOwnsItsValues)
{
    {
        CHashMap<Counted> map(512);
        EXPECT_EQ(map.BucketCount(), 512);
        // Keys 1, 513 and 1025 share bucket 1 and keep their insertion order.
        for (int key : {1, 513, 1025, 7})
            ASSERT_TRUE(map.Insert(key, new Counted(key)));
        EXPECT_EQ(map.Count(), 4);
        EXPECT_EQ(map.Find(513)->value, 513);
        EXPECT_EQ(map.Find(2), nullptr);

        Counted* removed = map.Find(513);
        EXPECT_TRUE(map.Remove(513));
        EXPECT_EQ(Counted::live, 4) << "Remove only unlinks";
        delete removed;
        EXPECT_EQ(map.Find(1)->value, 1);
        EXPECT_EQ(map.Find(1025)->value, 1025);
        EXPECT_FALSE(map.Remove(513));

        std::vector<int> order;
        map.ForEach([&](int32_t key, Counted*) { order.push_back(key); });
        EXPECT_EQ(order, (std::vector<int>{1, 1025, 7}));

        map.DeleteAll();
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(map.Count(), 0);

        // A batch of ids readied at once: the index grows no more while they go in.
        ASSERT_TRUE(map.Reserve(1000));
        const int32_t index = map.IndexCapacity();
        for (int key = 100; key < 1100; ++key)
            ASSERT_TRUE(map.Insert(key, new Counted(key)));
        EXPECT_EQ(map.IndexCapacity(), index);
        EXPECT_EQ(map.Find(600)->value, 600);

        // Emptied key by key (as a room's instances leave), then wholly for
        // as many again: the index keeps its size and finds none of the keys.
        for (int key = 100; key < 1100; ++key) {
            Counted* value = map.Find(key);
            ASSERT_TRUE(map.Remove(key));
            delete value;
        }
        map.DeleteAll(true);
        EXPECT_EQ(map.Count(), 0);
        EXPECT_EQ(map.IndexCapacity(), index);
        EXPECT_EQ(map.Find(600), nullptr);
        for (int key = 2000; key < 3000; ++key)
            ASSERT_TRUE(map.Insert(key, new Counted(key)));
        EXPECT_EQ(map.IndexCapacity(), index);
        EXPECT_EQ(map.Find(2600)->value, 2600);
        EXPECT_EQ(map.Find(600), nullptr);
        // Emptied wholly with its keys in: the values go, the index shrinks.
        map.DeleteAll();
        EXPECT_EQ(Counted::live, 0);
        EXPECT_LT(map.IndexCapacity(), index);
        EXPECT_EQ(map.Find(2600), nullptr);
        map.Insert(3, new Counted(3));
    }
    EXPECT_EQ(Counted::live, 0) << "destroying the map deletes what it holds";
}

// A key inserted twice: lookups find the first in bucket order until it is
// removed, then the second; a removal tied to a value takes only the first
// node of the key, and only when the node holds that value.
TEST_F(ContainersTest, ChainedMapFindsTheFirstOfARepeatedKey)
{
    CHashMap<Counted> map(4);
    Counted* first = new Counted(1);
    Counted* second = new Counted(2);
    ASSERT_TRUE(map.Insert(5, first));
    ASSERT_TRUE(map.Insert(9, new Counted(9)));  // same bucket, between them
    ASSERT_TRUE(map.Insert(5, second));
    EXPECT_EQ(map.Find(5), first);
    EXPECT_FALSE(map.RemoveIfFirst(5, second)) << "the key's first node holds another value";
    EXPECT_FALSE(map.RemoveIfFirst(6, first));
    EXPECT_EQ(map.Find(5), first);
    EXPECT_EQ(map.Count(), 3);
    EXPECT_TRUE(map.RemoveIfFirst(5, first));
    delete first;
    EXPECT_EQ(map.Find(5), second);
    EXPECT_EQ(map.Find(9)->value, 9);
    EXPECT_TRUE(map.Remove(5));
    delete second;
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_FALSE(map.Remove(5));
    EXPECT_EQ(map.Count(), 1);
}

TEST_F(ContainersTest, PointerListDoublesFromThirtyTwo)
{
    PtrList<int> list;
    int values[40];
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(list.Add(&values[i]), i);
    EXPECT_EQ(list.Capacity(), 32);
    list.Add(&values[32]);
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.AddUnique(&values[5]), 5);
    EXPECT_EQ(list.AddUnique(&values[33]), 33);
    EXPECT_EQ(list.Count(), 34);
    EXPECT_TRUE(list.Remove(&values[0]));
    EXPECT_EQ(list[0], &values[1]);
    EXPECT_EQ(list.Count(), 33);
}

}  // namespace
