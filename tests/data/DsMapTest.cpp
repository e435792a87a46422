#include "data/DsMap.h"

#include "DsTestUtil.h"
#include "data/DsList.h"
#include "data/DsPool.h"
#include "support/BitwiseCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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
    EXPECT_EQ(g_DsPoolState.lists.Get(list), nullptr);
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

// Two pairs of eight-letter keys whose CRCs coincide: distinct keys that
// share a full hash.
const char* const kSameHashA[] = {"uejgtcuo", "iiwucoup"};
const char* const kSameHashB[] = {"lvtnpxbn", "cxjabgax"};

TEST_F(DsMapTest, KeysSharingAFullHashStayDistinct)
{
    Owned a = Str(kSameHashA[0]), b = Str(kSameHashA[1]);
    ASSERT_EQ(DS_HashKey(a.get()), DS_HashKey(b.get()));
    CDS_Map map;
    RValue one = RValue_Real(1), two = RValue_Real(2);
    EXPECT_TRUE(map.Add(a.get(), &one));
    EXPECT_TRUE(map.Add(b.get(), &two));
    EXPECT_FALSE(map.Add(b.get(), &one));
    EXPECT_EQ(map.Find(a.get())->value.val, 1);
    EXPECT_EQ(map.Find(b.get())->value.val, 2);
    // Deleting the older leaves the younger findable; the older comes back
    // behind it.
    map.Delete(a.get());
    EXPECT_FALSE(map.Exists(a.get()));
    EXPECT_EQ(map.Find(b.get())->value.val, 2);
    map.Set(a.get(), &one, nullptr);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{kSameHashA[1], kSameHashA[0]}));
    map.Delete(a.get());
    map.Delete(b.get());
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.FindFirst(), nullptr);
}

// A key of the model: a number or a text.
struct ModelKey {
    bool isText;
    double number;
    std::string text;

    Owned Make() const { return isText ? Str(text.c_str()) : Owned(RValue_Real(number)); }
    std::string Show() const
    {
        if (isText) return text;
        RValue v = RValue_Real(number);
        return TextOf(&v);
    }
    // The reflected CRC register over the key's bytes, one bit at a time.
    uint32_t Hash() const
    {
        return isText ? testsupport::BitwiseCrc32(text.data(), text.size())
                      : testsupport::BitwiseCrc32(&number, sizeof(number));
    }
};

// Random inserts, replacements and deletes against a model of the chains:
// one list per bucket, new keys at the tail, deletions closing the gap. The
// map visits its keys (first, then next after each) in the order of the
// chains walked bucket by bucket, and finds exactly the model's keys.
TEST_F(DsMapTest, VisitingOrderUnderRandomChangesFollowsTheBucketChains)
{
    for (int32_t buckets : {DS_MAP_DEFAULT_BUCKETS, 1, 6, 4096}) {
        SCOPED_TRACE(buckets);
        std::mt19937 rng(static_cast<uint32_t>(buckets));
        std::vector<ModelKey> pool;
        for (int i = 0; i < 9000; ++i)
            pool.push_back({false, i * 0.25, ""});
        for (int i = 0; i < 5000; ++i)
            pool.push_back({true, 0, "key" + std::to_string(i)});
        for (const char* const* pair : {kSameHashA, kSameHashB}) {
            for (int i = 0; i < 2; ++i)
                pool.push_back({true, 0, pair[i]});
        }
        const uint32_t mask = static_cast<uint32_t>(buckets - 1);
        std::vector<std::vector<size_t>> chains(buckets);
        std::vector<bool> present(pool.size(), false);
        std::vector<double> values(pool.size(), 0);
        size_t live = 0;

        CDS_Map map(buckets);
        for (int op = 0; op < 40000 || live < 10000; ++op) {
            // Now and then one of the keys that share a hash.
            size_t k = rng() % 16 == 0 ? pool.size() - 1 - rng() % 4 : rng() % (pool.size() - 4);
            std::vector<size_t>& chain = chains[pool[k].Hash() & mask];
            Owned key = pool[k].Make();
            const bool insert = live < 10000 ? rng() % 4 != 0 : rng() % 2 != 0;
            if (insert) {
                RValue value = RValue_Real(op);
                map.Set(key.get(), &value, nullptr);
                if (!present[k]) {
                    chain.push_back(k);
                    ++live;
                }
                present[k] = true;
                values[k] = op;
            } else {
                map.Delete(key.get());
                if (present[k]) {
                    chain.erase(std::find(chain.begin(), chain.end(), k));
                    present[k] = false;
                    --live;
                }
            }
        }

        std::vector<std::string> expected;
        for (const std::vector<size_t>& chain : chains) {
            for (size_t k : chain)
                expected.push_back(pool[k].Show());
        }
        EXPECT_EQ(Keys(map), expected);
        if (buckets == DS_MAP_DEFAULT_BUCKETS) {
            // What ds_map_find_first and ds_map_find_next visit (each step a
            // linear walk: the other maps are read whole).
            std::vector<std::string> visited;
            for (DsMapPair* pair = map.FindFirst(); pair != nullptr; pair = map.FindNext(&pair->key))
                visited.push_back(TextOf(&pair->key));
            EXPECT_EQ(visited, expected);
        }
        ASSERT_EQ(map.Size(), static_cast<int32_t>(live));
        for (size_t k = 0; k < pool.size(); ++k) {
            Owned key = pool[k].Make();
            const DsMapPair* pair = map.Find(key.get());
            ASSERT_EQ(pair != nullptr, present[k]) << pool[k].Show();
            if (pair != nullptr) {
                EXPECT_EQ(pair->value.val, values[k]) << pool[k].Show();
            }
        }
    }
}

// Lookups walk a bucket while the map holds few entries per bucket and go
// through the index beyond that. Whichever way, every key added is found
// with its value and no other key is, as keys come and go across that line,
// and after the map has been emptied and filled again.
TEST_F(DsMapTest, LookupsAgreeWhileTheIndexComesAndGoes)
{
    for (int32_t buckets : {1, 3, 8, DS_MAP_DEFAULT_BUCKETS}) {
        SCOPED_TRACE(buckets);
        const int count = buckets * 3 + 20;
        // Numbers, texts and the keys that share a full hash, interleaved.
        std::vector<ModelKey> keys;
        for (int i = 0; i < count; ++i)
            keys.push_back(i % 3 == 0 ? ModelKey{true, 0, "t" + std::to_string(i)} : ModelKey{false, i * 1.5, ""});
        keys.insert(keys.begin() + 1, {true, 0, kSameHashA[0]});
        keys.insert(keys.begin() + count / 2, {true, 0, kSameHashA[1]});
        keys.push_back({true, 0, kSameHashB[0]});
        std::vector<bool> present(keys.size(), false);
        CDS_Map map(buckets);
        auto check = [&](const char* when) {
            for (size_t k = 0; k < keys.size(); ++k) {
                Owned key = keys[k].Make();
                const DsMapPair* pair = map.Find(key.get());
                ASSERT_EQ(pair != nullptr, present[k]) << when << " " << keys[k].Show();
                if (pair != nullptr) {
                    ASSERT_EQ(pair->value.val, double(k)) << when << " " << keys[k].Show();
                }
            }
            Owned absent = Str(kSameHashB[1]);
            ASSERT_FALSE(map.Exists(absent.get())) << when;
        };
        for (int round = 0; round < 2; ++round) {
            for (size_t k = 0; k < keys.size(); ++k) {
                Owned key = keys[k].Make();
                RValue value = RValue_Real(double(k));
                ASSERT_TRUE(map.Add(key.get(), &value));
                present[k] = true;
                check("adding");
            }
            // Every other key, then the rest: the map passes back under the
            // line and ends empty.
            for (size_t start : {size_t(0), size_t(1)}) {
                for (size_t k = start; k < keys.size(); k += 2) {
                    Owned key = keys[k].Make();
                    map.Delete(key.get());
                    present[k] = false;
                    check("deleting");
                }
            }
            ASSERT_TRUE(map.Empty());
            ASSERT_EQ(map.FindFirst(), nullptr);
        }
    }
}

// Texts of the oldest form add their entries as they come, so a repeated key
// gives two entries: lookups find the older one first, whether the map looks
// its keys up through the index or its buckets, and then the younger one
// once the older is gone.
TEST_F(DsMapTest, RepeatedKeysFindTheOlderEntryFirst)
{
    // "x" -> 1, "y" -> 2, "x" -> 3, "x" -> 4.
    const char* text = "1:78:3FF0,1:79:4000,1:78:4008,1:78:4010";
    // One bucket indexes from the second entry on, two from the fourth (the
    // index is built over entries that repeat a key), 256 never here.
    for (int32_t buckets : {1, 2, DS_MAP_DEFAULT_BUCKETS}) {
        SCOPED_TRACE(buckets);
        CDS_Map map(buckets);
        ASSERT_TRUE(map.ReadText(text));
        ASSERT_EQ(map.Size(), 4);
        Owned x = Str("x"), y = Str("y");
        for (double expected : {1.0, 3.0, 4.0}) {
            ASSERT_NE(map.Find(x.get()), nullptr);
            EXPECT_EQ(map.Find(x.get())->value.val, expected);
            map.Delete(x.get());
        }
        EXPECT_FALSE(map.Exists(x.get()));
        EXPECT_EQ(map.Find(y.get())->value.val, 2);
        // A map copied from one with repeated keys keeps them in that order.
        CDS_Map source(buckets);
        ASSERT_TRUE(source.ReadText(text));
        CDS_Map copy(buckets);
        copy.Copy(&source);
        EXPECT_EQ(Keys(copy), Keys(source));
        EXPECT_EQ(copy.Find(x.get())->value.val, 1);
    }
}

// Clearing and destroying a map let go of every key and value, wherever in
// the map's storage they lie (deleted entries' places reused or not), and
// destroy the containers its values mark; a cleared map takes entries again.
TEST_F(DsMapTest, ClearAndDestructionReleaseEveryEntry)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        Owned text = Str("shared");
        int32_t list = DsList_Create();
        RValue marked = RValue_Real(list);
        marked.kind |= KIND_MARK_DS_LIST;
        auto* map = new CDS_Map(16);
        constexpr int kEntries = 2000;
        for (int i = 0; i < kEntries; ++i) {
            Owned key = i % 2 == 0 ? Str(("k" + std::to_string(i)).c_str()) : Owned(RValue_Real(i));
            map->Set(key.get(), i == kEntries / 2 ? &marked : text.get(), nullptr);
        }
        // Holes, some of them filled again.
        for (int i = 0; i < kEntries; i += 3) {
            Owned key = i % 2 == 0 ? Str(("k" + std::to_string(i)).c_str()) : Owned(RValue_Real(i));
            map->Delete(key.get());
        }
        for (int i = 0; i < 100; ++i) {
            RValue key = RValue_Real(-1 - i);
            map->Set(&key, text.get(), nullptr);
        }
        ASSERT_GT(text->str->refCount, 1);
        ASSERT_NE(g_DsPoolState.lists.Get(list), nullptr);
        if (destroy) {
            delete map;
        } else {
            map->Clear();
            EXPECT_EQ(map->Size(), 0);
            EXPECT_EQ(map->FindFirst(), nullptr);
        }
        EXPECT_EQ(text->str->refCount, 1);
        EXPECT_EQ(g_DsPoolState.lists.Get(list), nullptr);
        if (destroy) continue;
        for (int i = 0; i < 50; ++i) {
            RValue key = RValue_Real(i);
            map->Set(&key, text.get(), nullptr);
        }
        EXPECT_EQ(map->Size(), 50);
        RValue seven = RValue_Real(7);
        EXPECT_EQ(TextOf(&map->Find(&seven)->value), "shared");
        delete map;
        EXPECT_EQ(text->str->refCount, 1);
    }
}

}  // namespace
