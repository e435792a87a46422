#include "data/DsMap.h"

#include "DsTestUtil.h"
#include "data/DsList.h"
#include "data/DsPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace dstest;

namespace {

class DsMapTest : public DsTest {};

std::vector<std::string> Keys(const CDS_Map& map)
{
    std::vector<std::string> keys;
    map.ForEach([&](DsMapPair& pair) { keys.push_back(TextOf(&pair.key)); });
    return keys;
}

TEST_F(DsMapTest, KeyHashesAreTheRuntimeCrcOfTheKeyBytes)
{
    Owned abc = Str("abc"), empty = Str("");
    RValue noText = RValue_Undefined();
    RValue_SetStringNoFree(&noText, nullptr);
    EXPECT_EQ(DS_HashKey(abc.get()), 0xCADBBE3Du);
    EXPECT_EQ(DS_HashKey(empty.get()), 0xFFFFFFFFu);
    EXPECT_EQ(DS_HashKey(&noText), 0xFFFFFFFFu);
    RValue_Free(&noText);
    struct Case {
        RValue key;
        uint32_t hash;
    } cases[] = {
        {RValue_Real(1), 0x3807EC16u},
        {RValue_Real(2), 0xEC016106u},
        {RValue_Real(0), 0x9ADD2096u},
        // Integers and bools hash as the real of the same value.
        {RValue_Int32(1), 0x3807EC16u},
        {RValue_Int64(1), 0x3807EC16u},
        {RValue_Bool(true), 0x3807EC16u},
        {RValue_Undefined(), 0u},
        {RValue_Unset(), 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DS_HashKey(&c.key), c.hash) << RValue_KindName(&c.key);
}

TEST_F(DsMapTest, IterationRunsBucketByBucketInInsertionOrder)
{
    CDS_Map map;
    Owned abc = Str("abc");
    RValue one = RValue_Real(1), two = RValue_Real(2), zero = RValue_Real(0);
    for (const RValue* k : {abc.get(), &one, &two, &zero})
        EXPECT_TRUE(map.Add(k, k));
    // Buckets 61, 22, 6 and 150.
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"2", "1", "abc", "0"}));
    EXPECT_EQ(TextOf(&map.FindFirst()->key), "2");
    EXPECT_EQ(TextOf(&map.FindLast()->key), "0");
    EXPECT_EQ(TextOf(&map.FindNext(&one)->key), "abc");
    EXPECT_EQ(TextOf(&map.FindPrevious(&one)->key), "2");
    EXPECT_EQ(map.FindNext(&zero), nullptr);
    EXPECT_EQ(map.FindPrevious(&two), nullptr);
    RValue absent = RValue_Real(77);
    EXPECT_EQ(map.FindNext(&absent), nullptr);
    EXPECT_EQ(map.FindPrevious(&absent), nullptr);

    // One bucket: insertion order alone; deleting the first leaves the next first.
    CDS_Map single(1);
    for (const RValue* k : {abc.get(), &one, &two})
        single.Add(k, k);
    EXPECT_EQ(Keys(single), (std::vector<std::string>{"abc", "1", "2"}));
    single.Delete(abc.get());
    EXPECT_EQ(Keys(single), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(single.Size(), 2);
}

TEST_F(DsMapTest, KeyEqualityNeedsEqualHashesFirst)
{
    CDS_Map map;
    RValue one = RValue_Real(1), value = RValue_Real(10);
    map.Add(&one, &value);
    RValue int1 = RValue_Int32(1), negZero = RValue_Real(-0.0), zero = RValue_Real(0);
    Owned text1 = Str("1");
    EXPECT_TRUE(map.Exists(&int1));
    EXPECT_FALSE(map.Exists(text1.get()));
    map.Add(&zero, &value);
    EXPECT_FALSE(map.Exists(&negZero));
    // Within the precision but with other bits: another key.
    RValue third = RValue_Real(0.3), sum = RValue_Real(0.1 + 0.2);
    map.Add(&third, &value);
    EXPECT_FALSE(map.Exists(&sum));
    // An undefined key hashes to 0 and finds a stored undefined key.
    RValue undef = RValue_Undefined();
    map.Add(&undef, &value);
    EXPECT_TRUE(map.Exists(&undef));
}

TEST_F(DsMapTest, AddReplaceSetAndDelete)
{
    CDS_Map map;
    Owned key = Str("k");
    RValue four = RValue_Real(4), five = RValue_Real(5);
    EXPECT_TRUE(map.Add(key.get(), &four));
    EXPECT_FALSE(map.Add(key.get(), &five));
    EXPECT_EQ(map.Find(key.get())->value.val, 4);
    Owned other = Str("other");
    EXPECT_FALSE(map.Replace(other.get(), &five));  // absent: added
    EXPECT_TRUE(map.Replace(key.get(), &five));
    EXPECT_EQ(map.Find(key.get())->value.val, 5);

    RValue previous;
    map.Set(key.get(), &four, &previous);
    EXPECT_EQ(previous.val, 5);
    Owned fresh = Str("fresh");
    map.Set(fresh.get(), &five, &previous);
    EXPECT_EQ(previous.val, 5);  // absent key: the new value
    EXPECT_EQ(map.Size(), 3);

    map.Delete(other.get());
    map.Delete(other.get());
    EXPECT_EQ(map.Size(), 2);
    EXPECT_FALSE(map.Exists(other.get()));
}

TEST_F(DsMapTest, SetRefusesKeysThatCannotBeKeys)
{
    CDS_Map map;
    RValue vec3 = RValue_Undefined();
    vec3.kind = KIND_VEC3;
    RValue v = RValue_Real(1);
    for (RValue key : {vec3, RValue_Null(), RValue_Unset()})
        EXPECT_EQ(ErrorOf([&] { map.Set(&key, &v, nullptr); }), "Illegal key type for ds_map") << key.kind;
    // When the error returns (suppressed), the store goes on.
    RuntimeErrorSuppressor quiet;
    map.Set(&vec3, &v, nullptr);
    EXPECT_TRUE(quiet.ErrorOccurred());
    EXPECT_EQ(map.Size(), 1);
}

TEST_F(DsMapTest, StringValuesAreSharedNotCopied)
{
    Owned text = Str("shared");
    {
        CDS_Map map;
        RValue key = RValue_Real(1);
        map.Add(&key, text.get());
        EXPECT_EQ(text->str->refCount, 2);
        map.Replace(&key, &key);
        EXPECT_EQ(text->str->refCount, 1);
        map.Add(text.get(), text.get());
        EXPECT_EQ(text->str->refCount, 3);
    }
    EXPECT_EQ(text->str->refCount, 1);
}

TEST_F(DsMapTest, CopyKeepsOrderMarksAndNestedNames)
{
    CDS_Map source;
    int32_t list = DsList_Create();
    Owned a = Str("a");
    RValue marked = RValue_Real(list);
    marked.kind |= KIND_MARK_DS_LIST;
    RValue one = RValue_Real(1);
    source.Add(a.get(), &marked);
    source.Add(&one, a.get());

    CDS_Map copy;
    Owned stale = Str("stale");
    copy.Add(stale.get(), stale.get());
    copy.Copy(&source);
    EXPECT_EQ(Keys(copy), Keys(source));
    EXPECT_FALSE(copy.Exists(stale.get()));
    EXPECT_EQ(copy.Find(a.get())->value.kind, KIND_REAL | KIND_MARK_DS_LIST);
    copy.Copy(&copy);  // a copy of itself changes nothing
    EXPECT_EQ(copy.Size(), 2);

    // Both name the same list: clearing the copy destroys it for both.
    copy.Clear();
    EXPECT_EQ(g_DsLists.Get(list), nullptr);
    EXPECT_EQ(source.Size(), 2);
}

TEST_F(DsMapTest, BucketCountIsClamped)
{
    EXPECT_EQ(CDS_Map(0).BucketCount(), 1);
    EXPECT_EQ(CDS_Map(-5).BucketCount(), 1);
    EXPECT_EQ(CDS_Map(INT32_MAX).BucketCount(), DS_MAP_MAX_BUCKETS);
    // A count that is no power of two uses the buckets its mask reaches.
    CDS_Map odd(6);
    for (int i = 0; i < 50; ++i) {
        RValue k = RValue_Real(i);
        odd.Add(&k, &k);
    }
    EXPECT_EQ(odd.Size(), 50);
    for (int i = 0; i < 50; ++i) {
        RValue k = RValue_Real(i);
        EXPECT_TRUE(odd.Exists(&k)) << i;
    }
}

}  // namespace
