// The sprite table: names, the name map, and slots that are never reused.
#include "SpriteTestUtil.h"

#include "core/MemoryManager.h"
#include "script/Variable.h"
#include "sprites/Sprite.h"

namespace {
namespace sprite_table_test {

using namespace datafile;
using namespace spritetest;

// Both SetUp and TearDown call Sprite_FreeAll, so every test starts on an empty table and its
// first loaded sprite is index 0.
class SpriteTableTest : public ::testing::Test {
protected:
    void SetUp() override { Sprite_FreeAll(); }
    void TearDown() override { Sprite_FreeAll(); }

    // Sprites named as given, each with no frames.
    Image LoadNamed(const std::vector<std::string>& names)
    {
        // Builds a data file with the newer-rules header and one frameless SpriteRecord per name,
        // in order, so sprite i is named names[i]. It then reads the SPRT chunk under newer rules.
        // Each test keeps the returned Image for the rest of its body.
        DataFile df;
        StartFile(df, true);
        std::vector<std::optional<SpriteRecord>> records;
        for (const std::string& name : names) {
            SpriteRecord s;
            s.name = name;
            records.push_back(s);
        }
        WriteSprites(df, records);
        Image image(df.Build());
        RulesScope rules(true);
        EXPECT_TRUE(ReadChunk(image, "SPRT", Sprite_Load));
        return image;
    }
};

// The name map holds the later duplicate (index 2). Lookup is case-sensitive, and a null name
// finds nothing.
TEST_F(SpriteTableTest, TheLaterOfTwoSpritesOfOneNameIsFound)
{
    Image image = LoadNamed({"spr_twin", "spr_other", "spr_twin"});
    EXPECT_EQ(Sprite_Find("spr_twin"), 2);
    EXPECT_EQ(Sprite_Find("spr_other"), 1);
    EXPECT_EQ(Sprite_Find("SPR_TWIN"), -1);
    EXPECT_EQ(Sprite_Find(nullptr), -1);
    // Deleting the one the map holds hands the name to the other.
    EXPECT_TRUE(Sprite_Delete(2));
    // After slot 2 is deleted, the name resolves to the earlier sprite of the same name, slot 0.
    EXPECT_EQ(Sprite_Find("spr_twin"), 0);
    EXPECT_TRUE(Sprite_Delete(0));
    EXPECT_EQ(Sprite_Find("spr_twin"), -1);
}

TEST_F(SpriteTableTest, NamesOfEqualHashNeverFindOrRemoveEachOther)
{
    // Two names whose 31-bit hashes are equal.
    const char* a = "spr_64232";
    const char* b = "spr_73307";
    // This guards the premise. If the two names stop colliding, the rest of the test would prove
    // nothing, so it stops here.
    ASSERT_EQ(StrHashMap::StoredHash(a), StrHashMap::StoredHash(b)) << "the pair must collide";
    Image image = LoadNamed({a});
    EXPECT_EQ(Sprite_Find(a), 0);
    EXPECT_EQ(Sprite_Find(b), -1) << "the hash alone finds nothing";

    // The expectations show that this second load starts a fresh table rather than appending to
    // the first: a is slot 0 and b is slot 1.
    Image both = LoadNamed({a, b});
    EXPECT_EQ(Sprite_Find(a), 0);
    EXPECT_EQ(Sprite_Find(b), 1);
    EXPECT_TRUE(Sprite_Delete(1));
    EXPECT_EQ(Sprite_Find(a), 0) << "removing one name keeps the other";
    EXPECT_EQ(Sprite_Find(b), -1);
}

TEST_F(SpriteTableTest, ADeletedSpritesSlotIsNeverReused)
{
    Image image = LoadNamed({"spr_0", "spr_1", "spr_2", "spr_3", "spr_4", "spr_5"});
    // A second delete of slot 5 fails. Indices past the end (6) and negative indices (-1) also
    // fail.
    EXPECT_TRUE(Sprite_Delete(5));
    EXPECT_FALSE(Sprite_Delete(5)) << "already empty";
    EXPECT_FALSE(Sprite_Delete(6));
    EXPECT_FALSE(Sprite_Delete(-1));
    EXPECT_EQ(Sprite_Count(), 6) << "the slot stays";
    EXPECT_STREQ(Sprite_GetName(5), "<undefined>");
    EXPECT_EQ(Sprite_Find("spr_5"), -1);

    // The new sprite is appended at slot 6, not in the freed slot 5. Its generated name is
    // "__newsprite" followed by its index.
    const int32_t added = Sprite_AddEmpty();
    EXPECT_EQ(added, 6);
    EXPECT_STREQ(Sprite_GetName(6), "__newsprite6");
    EXPECT_EQ(Sprite_Find("__newsprite6"), 6);
    EXPECT_EQ(Sprite_Data(6)->index, 6);
    EXPECT_EQ(Sprite_Data(5), nullptr);

    int32_t index = -1;
    // The option bits 1 | 8 come back as 9. Slot 7 is the next after 6. The caller frees the
    // request with MemoryManager::Free.
    SpriteAddRequest* request = Sprite_CreateNew(&index, 3, 4, 2, 1 | 8);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(request->index, 7);
    EXPECT_EQ(request->frameCount, 2);
    EXPECT_EQ(request->xOrigin, 3);
    EXPECT_EQ(request->yOrigin, 4);
    EXPECT_EQ(request->options, 9);
    EXPECT_EQ(Sprite_Find("__newsprite7"), 7);
    MemoryManager::Free(request);
    // Sprite_Count counts slots (8 here), while Sprite_CountLive counts filled ones: 6 loaded - 1
    // deleted + 2 added = 7.
    EXPECT_EQ(Sprite_CountLive(), 7);
}

TEST_F(SpriteTableTest, ANewSpriteHasTheDefaults)
{
    const CSprite* s = Sprite_Data(Sprite_AddEmpty());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 1);
    EXPECT_EQ(s->height, 1);
    EXPECT_EQ(s->frameCount, 0);
    EXPECT_EQ(s->frameSpeed, 30.0f);
    EXPECT_TRUE(s->precise);
    EXPECT_TRUE(s->transparent);
    EXPECT_TRUE(s->preload);
    EXPECT_TRUE(s->oneMaskPerFrame);
    EXPECT_FALSE(s->smooth);
    EXPECT_EQ(s->kind, SPRITE_BITMAP);
}

// For example, 5.5 mod 4 gives 1.5, -1 gives 3, and -8 lands exactly on 0. A zero or negative
// period returns a unchanged.
TEST(PositiveFModTest, WrapsIntoRangeAndLeavesNonPositivePeriodsAlone)
{
    struct Case {
        float a, b, wrapped;
    } cases[] = {
        {5.5f, 4.0f, 1.5f}, {-1.0f, 4.0f, 3.0f}, {-8.0f, 4.0f, 0.0f}, {3.0f, 0.0f, 3.0f}, {-3.0f, -2.0f, -3.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(PositiveFMod(c.a, c.b), c.wrapped) << c.a << " mod " << c.b;
}

}  // namespace sprite_table_test
}  // namespace
