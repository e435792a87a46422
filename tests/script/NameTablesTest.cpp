/*
 * Tests three things against a fresh registry of three instance built-ins, then a boundary, then
 * two global built-ins. The first is the built-in variable registry. The second is the run-time
 * name tables, which hand out ids from VARIABLE_ID_BASE upward, in both the normal and the older
 * format. The third is loading local names from a code chunk. The string hash map under the tables
 * has its own test. Each fixture test rebuilds the registry and the tables in SetUp, so ids such
 * as VARIABLE_ID_BASE and VARIABLE_ID_BASE + 1 can be expected exactly.
 */
#include "core/VTObject.h"
#include "script/BuiltinVariable.h"
#include "script/Variable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Writes the index it receives, so each Get shows which index reached the getter.
bool GetConstant(CInstance*, int32_t index, RValue* out)
{
    *out = RValue_Real(index);
    return true;
}

bool SetNothing(CInstance*, int32_t, RValue*) { return true; }

// A fresh registry with a few instance and global variables, and fresh name
// tables, for every test.
class NameTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Instance built-ins take slots 0 to 2. BeginGlobals puts the boundary at 3, so the
        // globals land in slots 3 and 4.
        Variable_BuiltIn_Init();
        Variable_BuiltIn_Add("x", GetConstant, SetNothing, false);
        Variable_BuiltIn_Add("y", GetConstant, SetNothing, false);
        Variable_BuiltIn_Add("id", GetConstant, nullptr, false);
        Variable_BuiltIn_BeginGlobals();
        Variable_BuiltIn_Add("argument_relative", GetConstant, nullptr, false);
        Variable_BuiltIn_Add("score", GetConstant, SetNothing, false);
        Variable_InitTables(4, 4);
        Variable_SetOlderFormat(false);
    }
};

TEST_F(NameTablesTest, BuiltinRegistry)
{
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("argument_relative"), Variable_BuiltIn_Boundary());
    EXPECT_EQ(Variable_BuiltIn_Boundary(), 3);
    EXPECT_EQ(Variable_BuiltIn_Find("not_a_builtin"), -1);
    // "id" was added with no setter, so its slot cannot be set.
    EXPECT_FALSE(Variable_BuiltIn_Slot(2)->canSet);
    EXPECT_TRUE(Variable_BuiltIn_Slot(0)->canSet);
    EXPECT_STREQ(Variable_BuiltIn_GetName(4), "score");
    EXPECT_STREQ(Variable_BuiltIn_GetName(99), "<unknown built-in variable>");

    RValue out = RValue_Real(5);
    // The second number (7) reaches the getter as its index, so it becomes the value. Slot 1 picks
    // which getter runs.
    EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, 1, 7, &out));
    EXPECT_EQ(out.val, 7);
    // A slot outside the registry returns false and leaves the output unset.
    EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, 10000, 0, &out));
    EXPECT_EQ(out.kind, KIND_UNSET);
    EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, -1, 0, &out));

    // The same name twice takes two slots; the name answers with the later one.
    Variable_BuiltIn_Add("score", GetConstant, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Find("score"), 5);
    EXPECT_EQ(Variable_BuiltIn_Count(), 6);
}

TEST_F(NameTablesTest, RegistryRefusesTheFiveHundredFirst)
{
    std::vector<std::string> names;
    // Names are "v" plus the slot they should take. Adding three more than BUILTIN_VARIABLE_SLOTS
    // shows that the extra ones are dropped.
    for (int i = Variable_BuiltIn_Count(); i < BUILTIN_VARIABLE_SLOTS + 3; ++i)
        names.push_back("v" + std::to_string(i));
    for (const std::string& n : names)
        Variable_BuiltIn_Add(n.c_str(), GetConstant, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_SLOTS);
    EXPECT_EQ(Variable_BuiltIn_Find(names.back().c_str()), -1);
    // The last accepted name keeps its own slot, 499.
    EXPECT_EQ(Variable_BuiltIn_Find("v499"), 499);
}

// Two different names whose 31-bit stored hashes are equal.
std::pair<std::string, std::string> CollidingNames()
{
    // Tries "h0", "h1" and so on until two names give the same stored hash, and returns the first
    // one found and the newcomer.
    std::unordered_map<uint32_t, std::string> seen;
    for (int i = 0;; ++i) {
        std::string name = "h" + std::to_string(i);
        auto [it, added] = seen.emplace(StrHashMap::StoredHash(name.c_str()), name);
        if (!added) return {it->second, name};
    }
}

TEST_F(NameTablesTest, ANameSharingABuiltinsHashIsAnotherName)
{
    auto [registered, stranger] = CollidingNames();
    // The registered name takes the last slot. Its hash twin must not be taken for it, and so gets
    // a run-time id instead.
    Variable_BuiltIn_Add(registered.c_str(), GetConstant, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Find(registered.c_str()), Variable_BuiltIn_Count() - 1);
    EXPECT_EQ(Variable_BuiltIn_Find(stranger.c_str()), -1);
    EXPECT_GE(Variable_FindOrAddName(stranger.c_str()), VARIABLE_ID_BASE);
}

TEST_F(NameTablesTest, MembersNamedLikeABuiltinAreFoundByName)
{
    // A member named like the built-in "x" is stored and found on the object. It is not redirected
    // to the built-in, and "y", never added, is absent.
    VTObjectBase object(0, KIND_UNSET);
    object.AddReal("x", 3, MEMBER_FLAGS_ASSIGNED);
    object.AddReal("nt_own", 4, MEMBER_FLAGS_ASSIGNED);
    ASSERT_NE(object.FindMemberByName("x"), nullptr);
    EXPECT_EQ(object.FindMemberByName("x")->val, 3);
    EXPECT_TRUE(object.HasMember("x"));
    EXPECT_FALSE(object.HasMember("y"));
    EXPECT_EQ(object.FindMemberByName("nt_own")->val, 4);
    // Built-in names resolve to their slot, other names to their run-time id, and unknown names to
    // -1.
    EXPECT_EQ(Variable_FindNameOrBuiltIn("x"), 0);
    EXPECT_EQ(Variable_FindNameOrBuiltIn("nt_own"), Variable_FindName("nt_own"));
    EXPECT_EQ(Variable_FindNameOrBuiltIn("nt_nobody"), -1);
}

TEST_F(NameTablesTest, RunTimeNames)
{
    EXPECT_EQ(Variable_FindOrAddName("x"), 0);  // a builtin, never a run-time id
    int a = Variable_FindOrAddName("nt_alpha");
    EXPECT_EQ(a, VARIABLE_ID_BASE);
    EXPECT_EQ(Variable_FindOrAddName("nt_alpha"), a);
    int b = Variable_FindOrAddName("nt_beta");
    EXPECT_EQ(b, VARIABLE_ID_BASE + 1);
    EXPECT_EQ(Variable_FindName("nt_beta"), b);
    EXPECT_EQ(Variable_FindName("nt_never"), -1);
    EXPECT_STREQ(Variable_GetName(0, b), "nt_beta");
    EXPECT_STREQ(Variable_GetName(0, 1), "y");
    EXPECT_STREQ(Variable_GetName(0, 99), "<unknown built-in variable>");
    // The first id past the run-time names is unknown, and it has its own text, different from an
    // unknown built-in.
    EXPECT_STREQ(Variable_GetName(0, VARIABLE_ID_BASE + Variable_RuntimeNameCount()), "<unknown variable>");
    // The second argument decides what is searched. With 3, the run-time name is not found, but
    // the global built-in "score" (slot 4) is.
    EXPECT_EQ(Variable_FindForDebugger("nt_alpha", 3), -1);
    EXPECT_EQ(Variable_FindForDebugger("nt_alpha", 1), a);
    EXPECT_EQ(Variable_FindForDebugger("score", 3), 4);
}

TEST_F(NameTablesTest, OlderFormatGlobals)
{
    // In the older format, globals get run-time ids in order of first use. A repeated name keeps
    // its id, and a built-in global answers with its slot.
    Variable_SetOlderFormat(true);
    EXPECT_EQ(Variable_FindOrAddGlobal("g_one"), VARIABLE_ID_BASE);
    EXPECT_EQ(Variable_FindOrAddGlobal("g_two"), VARIABLE_ID_BASE + 1);
    EXPECT_EQ(Variable_FindOrAddGlobal("g_three"), VARIABLE_ID_BASE + 2);
    EXPECT_EQ(Variable_FindOrAddGlobal("g_two"), VARIABLE_ID_BASE + 1);
    EXPECT_EQ(Variable_FindOrAddGlobal("score"), 4);
    EXPECT_STREQ(Variable_GetName(0, VARIABLE_ID_BASE + 2), "g_three");
    EXPECT_STREQ(Variable_GetName(0, VARIABLE_ID_BASE + 3), "<unknown variable>");
}

// A run's end forgets the older format: the next game, even one without
// code, names its variables through the run-time list.
TEST_F(NameTablesTest, TheOlderFormatEndsWithTheRun)
{
    Variable_SetOlderFormat(true);
    // Freeing and re-creating the tables must also clear the older-format switch that SetUp had
    // turned off.
    Variable_FreeTables();
    Variable_InitTables(4, 4);
    const int id = Variable_FindOrAddName("nt_after");
    EXPECT_STREQ(Variable_GetName(0, id), "nt_after");
}

TEST_F(NameTablesTest, RepeatedInstanceNamesGetTheirIdNotAPosition)
{
    // The loader resolves each instance reference, then lists its name.
    int speed = Variable_FindOrAddInstance("nt_speed");
    Variable_AddLoadedInstanceName("nt_speed");
    int hp = Variable_FindOrAddInstance("nt_hp");
    Variable_AddLoadedInstanceName("nt_hp");
    EXPECT_EQ(speed, VARIABLE_ID_BASE);
    EXPECT_EQ(hp, VARIABLE_ID_BASE + 1);
    // A name already listed answers with its id, and a built-in with its slot, never with a new
    // position.
    EXPECT_EQ(Variable_FindOrAddInstance("nt_hp"), hp);  // a repeated name: its id
    EXPECT_EQ(Variable_FindOrAddInstance("y"), 1);
}

TEST_F(NameTablesTest, NamesPlacedByIdAndLocalsOfTheFunctionChunk)
{
    // Placing a name at VARIABLE_ID_BASE + 6 leaves positions 0 to 5 of the run-time list empty.
    Variable_PlaceName("nt_placed", VARIABLE_ID_BASE + 6);
    Variable_AddName("nt_placed", VARIABLE_ID_BASE + 6);
    EXPECT_EQ(Variable_FindName("nt_placed"), VARIABLE_ID_BASE + 6);
    EXPECT_STREQ(Variable_GetName(0, VARIABLE_ID_BASE + 6), "nt_placed");
    // The empty positions before it are reused by new names.
    EXPECT_EQ(Variable_FindOrAddName("nt_fill"), VARIABLE_ID_BASE);

    // Code locals: one entry "f" with locals "a" and "b".
    std::vector<uint8_t> data(64, 0);
    // Writes 32-bit fields in native byte order at a given offset.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); };
    // The names sit at offsets 40 ("f"), 42 ("a") and 44 ("b").
    std::memcpy(&data[40], "f\0a\0b\0", 6);
    put(4, 1);    // one entry
    put(8, 2);    // two locals
    put(12, 40);  // its name
    put(16, 0);
    // Each local is a pair of index and name offset: local 0 is "a" at 42, local 1 is "b" at 44.
    put(20, 42);
    put(24, 1);
    put(28, 44);
    // The last argument tells the loader to start reading at offset 4, where the entry count sits.
    ASSERT_TRUE(Code_LoadLocalNames(data.data(), data.size(), 4));
    EXPECT_EQ(Code_LocalsEntryCount(), 1);
    EXPECT_STREQ(Code_LocalsEntryName(0), "f");
    EXPECT_EQ(Code_LocalsCount(0), 2);
    EXPECT_STREQ(Code_LocalName(0, 1), "b");
    // An index past the entry's local count gives null.
    EXPECT_EQ(Code_LocalName(0, 2), nullptr);
    // A count beyond the data is refused, not read.
    put(8, 1000000);
    EXPECT_FALSE(Code_LoadLocalNames(data.data(), data.size(), 4));
}

TEST(StrHashMapTest, DoublesAfterSeventySevenKeysAndKeepsEveryKey)
{
    // Keys are multiples of 7919, to spread them. The capacity stays 128 through 77 keys and
    // doubles to 256 on the 78th.
    StrHashMap map(128);
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i)
        keys.push_back("key_" + std::to_string(i * 7919));
    for (int i = 0; i < 77; ++i)
        map.Insert(keys[static_cast<size_t>(i)].c_str(), i);
    EXPECT_EQ(map.Capacity(), 128);
    map.Insert(keys[77].c_str(), 77);
    EXPECT_EQ(map.Capacity(), 256);
    for (int i = 78; i < 300; ++i)
        map.Insert(keys[static_cast<size_t>(i)].c_str(), i);
    // Every key must still be found with its value after all the growth, up to 300 keys.
    for (int i = 0; i < 300; ++i) {
        const StrHashMap::Element* e = map.Find(keys[static_cast<size_t>(i)].c_str());
        ASSERT_NE(e, nullptr) << keys[static_cast<size_t>(i)];
        EXPECT_EQ(e->value, i);
    }
    // Equal texts at other addresses find the same entry; re-inserting replaces.
    std::string again = keys[5];
    // A copy of key 5 at another address finds the same entry and replaces its value, so the count
    // stays 300.
    map.Insert(again.c_str(), -5);
    EXPECT_EQ(map.Count(), 300);
    EXPECT_EQ(map.Find(keys[5].c_str())->value, -5);
}

}  // namespace
