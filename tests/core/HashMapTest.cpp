/*
 * Checks the hash helpers against fixed values, then drives HashMap through its public calls: the
 * insert and find variants, Remove and RemoveFound, Reserve, Shrink, Clear and both walks. The
 * long random test replays a seeded stream of operations against std::unordered_map, so any
 * mismatch can be reproduced. Growth is pinned to exact capacities: 16 grows to 32 when an insert
 * finds 10 keys. Several tests rely on that rule to keep a capacity fixed while they probe.
 * ClusteredTraits forces shared homes so that removals must close gaps inside runs.
 */
#include "core/HashMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

class HashMapTest : public ::testing::Test {
protected:
    // Each TEST_F builds a fresh fixture, so Init runs before every test body, not once per
    // program.
    void SetUp() override { MemoryManager::Init(); }
};

TEST_F(HashMapTest, HashFunctions)
{
    EXPECT_EQ(Hash_Int(5), 0x17156076u);
    EXPECT_EQ(Hash_Int(0), 1u);
    // Pins the pointer hash formula: 0x1000 shifted right by 6 is 64, times 7 is 448, plus 1 gives
    // 449.
    EXPECT_EQ(Hash_Pointer(reinterpret_cast<void*>(0x1000)), (0x1000u >> 6) * 7 + 1);

    // Published MurmurHash3 x86 32-bit vectors.
    struct Case {
        const char* text;
        // The length is passed separately because the text can hold zero bytes; for the
        // four-zero-byte case strlen would give 0.
        int32_t length;
        uint32_t seed;
        uint32_t expected;
    } cases[] = {
        {"", 0, 0, 0x00000000u},
        {"", 0, 1, 0x514E28B7u},
        {"", 0, 0xFFFFFFFFu, 0x81F16F39u},
        {"\0\0\0\0", 4, 0, 0x2362F9DEu},
        {"aaaa", 4, 0x9747B28Cu, 0x5A97808Au},
        {"aaa", 3, 0x9747B28Cu, 0x283E0130u},
        {"aa", 2, 0x9747B28Cu, 0x5D211726u},
        {"a", 1, 0x9747B28Cu, 0x7FA09EA6u},
        {"abcd", 4, 0x9747B28Cu, 0xF0478627u},
        {"Hello, world!", 13, 0x9747B28Cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 43, 0x9747B28Cu, 0x2FA826CDu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3_32(c.text, c.length, c.seed), c.expected) << '"' << c.text << '"';
    // For this text, Hash_String must equal the seed-0 MurmurHash3_32 of its 13 characters.
    EXPECT_EQ(Hash_String("Hello, world!"), MurmurHash3_32("Hello, world!", 13, 0));
    EXPECT_TRUE(Hash_StringEqual("abc", "abc"));
    EXPECT_FALSE(Hash_StringEqual("abc", "abd"));
    // A null on one side compares unequal instead of matching.
    EXPECT_FALSE(Hash_StringEqual("abc", nullptr));
}

TEST_F(HashMapTest, InsertReplacesExistingKeysWithoutChangingTheCount)
{
    // Static so the captureless lambda can record into it, and cleared because a static outlives
    // one run of the test when tests are repeated.
    static std::vector<std::pair<int32_t, void*>> dropped;
    dropped.clear();
    HashMap<int32_t, void*> map(8, [](int32_t* key, void** value) { dropped.emplace_back(*key, *value); });
    int a = 0, b = 0;
    EXPECT_TRUE(map.Insert(7, &a));
    // Inserting an existing key still returns true and swaps the value. The old pair goes to the
    // drop callback once, and the count stays 1.
    EXPECT_TRUE(map.Insert(7, &b));
    EXPECT_EQ(map.Count(), 1);
    ASSERT_NE(map.Find(7), nullptr);
    EXPECT_EQ(map.Find(7)->value, &b);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].second, &a);

    // Remove also passes the removed value to the callback. Each value therefore leaves through it
    // once: &a on the replace, &b on the removal.
    EXPECT_TRUE(map.Remove(7));
    EXPECT_FALSE(map.Remove(7));
    EXPECT_EQ(map.Find(7), nullptr);
    EXPECT_EQ(map.Count(), 0);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[1].second, &b);
}

TEST_F(HashMapTest, GrowsWhenAnInsertFindsTheCountAboveSixTenths)
{
    HashMap<int32_t, int64_t> map(16);
    // A threshold of 9 at capacity 16 is six tenths (9.6) rounded down; at 32 it is 19 (19.2).
    EXPECT_EQ(map.GrowThreshold(), 9);
    // On the tenth insert the count is 9, which is not above 9, so capacity stays 16.
    for (int32_t k = 0; k < 10; ++k)
        map.Insert(k, k);
    EXPECT_EQ(map.Capacity(), 16);
    map.Insert(10, 10);  // the 11th insert finds 10 > 9
    EXPECT_EQ(map.Capacity(), 32);
    EXPECT_EQ(map.GrowThreshold(), 19);
    for (int32_t k = 0; k <= 10; ++k) {
        ASSERT_NE(map.Find(k), nullptr);
        EXPECT_EQ(map.Find(k)->value, k);
    }

    // Found-or-inserted keys grow it at the same count; a key already in grows nothing.
    HashMap<int32_t, int64_t> found(16);
    bool inserted = false;
    for (int32_t k = 0; k < 10; ++k)
        found.FindOrInsert(k, k, inserted);
    found.FindOrInsert(3, 99, inserted);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(found.Find(3)->value, 3);
    EXPECT_EQ(found.Capacity(), 16);
    // Key 10 is new and finds 10 keys, above 9, so the map doubles to 32 exactly as Insert would.
    found.FindOrInsert(10, 10, inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(found.Capacity(), 32);
}

TEST_F(HashMapTest, ReserveGrowsOnceToWhereInsertingOneByOneWouldEnd)
{
    // (capacity made with, keys already in, keys reserved for)
    struct Case {
        int32_t capacity, present, more;
    } cases[] = {{16, 0, 10}, {16, 0, 11}, {16, 9, 1}, {16, 9, 2}, {8, 3, 1000}, {4, 0, 1}, {64, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.present << " " << c.more);
        HashMap<int32_t, int32_t> grown(c.capacity), reserved(c.capacity);
        for (int32_t k = 0; k < c.present; ++k) {
            grown.Insert(k, k);
            reserved.Insert(k, k);
        }
        // The capacity is recorded right after Reserve so the later inserts can be shown not to
        // rehash.
        ASSERT_TRUE(reserved.Reserve(c.more));
        const int32_t capacity = reserved.Capacity();
        for (int32_t k = c.present; k < c.present + c.more; ++k) {
            grown.Insert(k, k);
            reserved.Insert(k, k);
        }
        EXPECT_EQ(reserved.Capacity(), capacity) << "rehashed after the reserve";
        // Reserve must match, not exceed, where one-by-one growth ends, so it cannot round up an
        // extra doubling.
        EXPECT_EQ(reserved.Capacity(), grown.Capacity());
        ASSERT_EQ(reserved.Count(), c.present + c.more);
        for (int32_t k = 0; k < c.present + c.more; ++k) {
            ASSERT_NE(reserved.Find(k), nullptr) << k;
            EXPECT_EQ(reserved.Find(k)->value, k);
        }
    }
}

TEST_F(HashMapTest, KeysWhoseHashIsZeroAreKept)
{
    const int32_t zeroKey = 1903481007;
    // The assert guards the premise: if Hash_Int changed, this key would stop having zero low 31
    // bits and the test would pass without exercising that case.
    ASSERT_EQ(Hash_Int(zeroKey) & 0x7FFFFFFFu, 0u);
    HashMap<int32_t, int64_t> map(8);
    map.Insert(zeroKey, 42);
    map.Insert(1, 1);
    EXPECT_EQ(map.Count(), 2);
    ASSERT_NE(map.Find(zeroKey), nullptr);
    EXPECT_EQ(map.Find(zeroKey)->value, 42);
    EXPECT_TRUE(map.Remove(zeroKey));
    EXPECT_EQ(map.Find(zeroKey), nullptr);
    // Key 1 is still found, so removing the zero-hash key took out only that key.
    EXPECT_NE(map.Find(1), nullptr);
}

// Many keys share a home slot so that runs form and removals must shift them back.
struct ClusteredTraits {
    // Integer division puts four keys on each hash: 0–3 hash to 0, 4–7 to 1, and so on. The 30
    // keys therefore use only hashes 0 to 7 and collide heavily.
    static uint32_t Hash(int32_t key) { return static_cast<uint32_t>(key / 4); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

TEST_F(HashMapTest, RemovalShiftsRunsBackSoEveryKeyIsStillFound)
{
    // Capacity 64 holds 30 keys without growing, so the clustered layout stays as inserted
    // throughout the removals.
    HashMap<int32_t, int32_t, ClusteredTraits> map(64);
    std::vector<int32_t> keys;
    for (int32_t k = 0; k < 30; ++k) {
        keys.push_back(k);
        map.Insert(k, k * 10);
    }
    // The order takes a group head (0), middle keys (5, 13) and the last key (29). It then removes
    // 14 and 15, leaving 12 alone in its group, and after each removal looks up every key still
    // in.
    for (int32_t removed : {5, 0, 13, 29, 14, 15}) {
        ASSERT_TRUE(map.Remove(removed));
        keys.erase(std::find(keys.begin(), keys.end(), removed));
        for (int32_t k : keys) {
            const auto* e = map.Find(k);
            ASSERT_NE(e, nullptr) << "key " << k << " lost after removing " << removed;
            EXPECT_EQ(e->value, k * 10);
        }
        EXPECT_EQ(map.Find(removed), nullptr);
    }
    EXPECT_EQ(map.Count(), static_cast<int32_t>(keys.size()));
}

TEST_F(HashMapTest, RandomOperationsAgreeWithAReferenceMap)
{
    std::mt19937 rng(1234);
    HashMap<int32_t, int32_t> map(8);
    std::unordered_map<int32_t, int32_t> reference;
    for (int i = 0; i < 200000; ++i) {
        // Keys come from 5000 values, -2500 to 2499, so 200000 steps revisit each key often and
        // replacements, hits and removals of present keys are all frequent.
        int32_t key = static_cast<int32_t>(rng() % 5000) - 2500;
        // Choices 0 and 1 give Insert two fifths of the steps, so the map keeps filling against
        // the removals in case 4.
        switch (rng() % 5) {
        case 0:
        case 1:
            map.Insert(key, i);
            reference[key] = i;
            break;
        case 2: {
            // Finds what is there, else inserts; either way the element given
            // is the one a lookup finds afterwards.
            bool inserted = false;
            auto* e = map.FindOrInsert(key, i, inserted);
            ASSERT_NE(e, nullptr);
            // emplace leaves an existing entry alone, matching FindOrInsert keeping the old value,
            // so added must mirror inserted.
            const auto [it, added] = reference.emplace(key, i);
            ASSERT_EQ(inserted, added) << key;
            EXPECT_EQ(e->key, key);
            EXPECT_EQ(e->value, it->second);
            EXPECT_EQ(map.Find(key), e);
            break;
        }
        case 3: {
            // Inserted at an empty home only when the key is absent; otherwise
            // nothing changes and FindOrInsert settles it.
            const int32_t count = map.Count();
            // A null result may mean the key is present or only that its home is taken. The test
            // therefore checks just the count and lets FindOrInsert settle it; a non-null result
            // must be a new key.
            auto* e = map.InsertAtEmptyHome(key, i);
            if (e == nullptr) {
                EXPECT_EQ(map.Count(), count);
                bool inserted = false;
                e = map.FindOrInsert(key, i, inserted);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(inserted, reference.count(key) == 0) << key;
            } else {
                EXPECT_EQ(reference.count(key), 0u) << "a present key inserted again: " << key;
                EXPECT_EQ(map.Count(), count + 1);
            }
            // For a new key the map now holds i, which emplace records; for a present key emplace
            // keeps the old value, as the map did.
            reference.emplace(key, i);
            EXPECT_EQ(map.Find(key), e);
            EXPECT_EQ(e->value, reference.at(key));
            break;
        }
        case 4:
            // Removals split between Remove by key and RemoveFound on an element Find returned, so
            // both paths see the same stream.
            if (rng() % 2 == 0) {
                EXPECT_EQ(map.Remove(key), reference.erase(key) == 1);
            } else if (auto* e = map.Find(key)) {
                // Taken out where a lookup found it.
                ASSERT_EQ(reference.erase(key), 1u) << key;
                map.RemoveFound(e);
            } else {
                EXPECT_EQ(reference.count(key), 0u) << key;
            }
            break;
        }
    }
    EXPECT_EQ(map.Count(), static_cast<int32_t>(reference.size()));
    for (const auto& [key, value] : reference) {
        const auto* e = map.Find(key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, value);
    }
    int32_t visited = 0;
    // The count check catches skipped or repeated elements, and the lookup catches stale values.
    map.ForEach([&](auto& e) {
        ++visited;
        EXPECT_EQ(reference.at(e.key), e.value);
    });
    EXPECT_EQ(visited, map.Count());
}

// A walk of the homes a range at a time, with inserts and removals between
// the ranges (the map's capacity kept), sees every key present throughout
// the walk, each once; keys that only come and go meanwhile may be seen or not.
TEST_F(HashMapTest, AWalkByRangesOfHomesSeesEveryKeyPresentThroughout)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // There are 1200 steady keys plus at most 8 inserts in each of 64 ranges, so at most 1712
        // keys. That is far below six tenths of 4096, so the capacity never changes during the
        // walk.
        HashMap<int32_t, int32_t> map(4096);
        const int32_t capacity = map.Capacity();
        std::vector<int32_t> steady;
        for (int32_t key = 0; key < 1200; ++key) {
            map.Insert(key, key);
            steady.push_back(key);
        }
        // Keys that come and go between the ranges, in the runs around the walk's position.
        std::vector<int32_t> passing;
        std::unordered_map<int32_t, int> seen;
        constexpr int32_t kRange = 64;
        for (int32_t first = 0; first < capacity; first += kRange) {
            // Counting per key shows a steady key moved back into an already-walked range as 0, or
            // moved forward into a later one as 2.
            map.ForEachHomeIn(first, first + kRange, [&](const auto& e) { ++seen[e.key]; });
            for (int change = 0; change < 8; ++change) {
                if (rng() % 2 == 0 || passing.empty()) {
                    // Passing keys start at 10000, so they never equal a steady key 0–1199. The
                    // Find check keeps them unique, so Remove can assert success.
                    const auto key = static_cast<int32_t>(10000 + rng() % 100000);
                    if (map.Find(key) == nullptr) {
                        map.Insert(key, key);
                        passing.push_back(key);
                    }
                } else {
                    const size_t i = rng() % passing.size();
                    ASSERT_TRUE(map.Remove(passing[i]));
                    passing.erase(passing.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            ASSERT_EQ(map.Capacity(), capacity);
        }
        for (int32_t key : steady)
            EXPECT_EQ(seen[key], 1) << "key " << key;
    }
}

TEST_F(HashMapTest, StringAndPointerKeys)
{
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back("name_" + std::to_string(i));
    // The map keeps only the pointers. names is filled completely first because growing the vector
    // later could move the strings and invalidate earlier c_str pointers.
    HashMap<const char*, int32_t, StringHashTraits> byName(128);
    for (int i = 0; i < 500; ++i)
        byName.Insert(names[i].c_str(), i);
    std::string probe = "name_321";  // a different pointer with the same text
    ASSERT_NE(byName.Find(probe.c_str()), nullptr);
    EXPECT_EQ(byName.Find(probe.c_str())->value, 321);
    // "name_500" is one past the last name, name_499.
    EXPECT_EQ(byName.Find("name_500"), nullptr);

    std::vector<int> objects(300);
    // Starting at 16 with 300 pointer keys forces several doublings, so pointer hashing is checked
    // across rehashes.
    HashMap<int*, int*> byPointer(16);
    for (int& o : objects)
        byPointer.Insert(&o, &o);
    EXPECT_EQ(byPointer.Count(), 300);
    for (int& o : objects)
        ASSERT_NE(byPointer.Find(&o), nullptr);
    // These sizes pin the Element layout on a 64-bit target. Key and value alone take 16 and 12
    // bytes, so any added or reordered field shows up here.
    EXPECT_EQ(sizeof(HashMap<int*, int*>::Element), 24u);
    EXPECT_EQ(sizeof(HashMap<int32_t, int*>::Element), 16u);
}

TEST_F(HashMapTest, ShrinkRehashesSparseMaps)
{
    HashMap<int32_t, int32_t> map(16);
    for (int32_t k = 0; k < 200; ++k)
        map.Insert(k, k);
    int32_t grown = map.Capacity();
    // 200 inserts from 16 pass the thresholds at 10, 20, 39 and 77 keys, doubling at least four
    // times to 256 or more.
    EXPECT_GE(grown, 256);
    for (int32_t k = 0; k < 195; ++k)
        map.Remove(k);
    // With 5 of 200 keys left, Shrink rehashes down to 16, the capacity the map was made with, and
    // every survivor must still be found.
    map.Shrink();
    EXPECT_EQ(map.Capacity(), 16);
    for (int32_t k = 195; k < 200; ++k)
        ASSERT_NE(map.Find(k), nullptr);

    // Clear empties the map; its capacity afterwards is not checked.
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Find(199), nullptr);
}

}  // namespace
