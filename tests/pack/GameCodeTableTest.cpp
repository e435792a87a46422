// The game's shared code table: the code indices that the data file and the
// compiled code's link table must agree on.
#include "game/GameCodeTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kiln::game;

namespace {

// Builds the inclusive run first..last, so Range(1, 7) gives the seven values 1 to 7, and a last
// below first gives an empty vector.
std::vector<int32_t> Range(int32_t first, int32_t last)
{
    std::vector<int32_t> out;
    for (int32_t n = first; n <= last; ++n)
        out.push_back(n);
    return out;
}

// Concatenates the parts in the order given, so the expected index lists below can be written as
// runs mixed with single indices.
std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts)
{
    std::vector<int32_t> out;
    for (const std::vector<int32_t>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(GameCodeTableTest, ScriptSlotsConstructorsAndGlobalScriptsAreTheGamesOwn)
{
    // Each index is sorted by its kind into three lists in ascending order. An index can land in
    // both slots and constructors: every expected constructor below also appears among the
    // expected slots, while the four globals appear in neither.
    std::vector<int32_t> slots, constructors, globals;
    for (int32_t n = 0; n < kGameCodeCount; ++n) {
        if (GameCode_HasScriptSlot(kGameCode[n].kind)) slots.push_back(n);
        if (GameCode_IsConstructor(kGameCode[n].kind)) constructors.push_back(n);
        if (kGameCode[n].kind == GameCodeKind::GlobalScript) globals.push_back(n);
    }
    // The count pins the table's size, so adding or removing an entry shifts the indices checked
    // after it.
    EXPECT_EQ(kGameCodeCount, 93);
    // Traced: runs of 7, 25, 4 and 4 indices, plus the five single indices, make 45 script slots.
    EXPECT_EQ(slots, Join({Range(1, 7), Range(9, 33), {35, 36, 38, 41}, Range(59, 62), Range(66, 69), {90}}));
    EXPECT_EQ(constructors, (std::vector<int32_t>{11, 14, 16, 17, 19, 21, 26, 27, 30, 41, 59, 60, 67, 69, 90}));
    EXPECT_EQ(globals, (std::vector<int32_t>{0, 8, 34, 37}));
    // The exported list of global scripts must match, in the same ascending order, what the scan
    // of kinds found.
    EXPECT_EQ(std::vector<int32_t>(std::begin(kGameGlobalScripts), std::end(kGameGlobalScripts)), globals);
}

TEST(GameCodeTableTest, NamesAreUniqueAndFollowTheirKind)
{
    std::set<std::string> names;
    for (int32_t n = 0; n < kGameCodeCount; ++n) {
        const std::string name = kGameCode[n].name;
        // insert reports false for a name already seen, so a duplicate fails with that name
        // printed.
        EXPECT_TRUE(names.insert(name).second) << name;
        // Script-shaped code objects are exactly those with a script prefix.
        const bool scriptShaped = name.rfind("ksn_Script", 0) == 0 || name.rfind("ksn_GlobalScript", 0) == 0;
        // rfind from position 0 can only match at the start, so these are prefix tests.
        EXPECT_EQ(scriptShaped,
                  GameCode_HasScriptSlot(kGameCode[n].kind) || kGameCode[n].kind == GameCodeKind::GlobalScript)
            << name;
    }
    // A few fixed points of the table.
    EXPECT_STREQ(kGameCode[39].name, "ksn_Room_rGame_Create");
    EXPECT_STREQ(kGameCode[40].name, "ksn_Object_oWall_Create_0");
    EXPECT_STREQ(kGameCode[77].name, "ksn_Object_oGlobalController_KeyPress_115");
    EXPECT_STREQ(kGameCode[92].name, "ksn_Object_oPlayer_PreCreate_0");
    EXPECT_EQ(kGameObjectCount, 9);
    EXPECT_STREQ(kGameObjects[5], "oGlobalController");
}

}  // namespace
