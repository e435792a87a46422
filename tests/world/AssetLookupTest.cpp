// Asset lookup by name and kind, and the registration of the resource builtins.
#include "sprites/SpriteTestUtil.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include "datafile/ChunkWriters.h"
#include "runner/BuiltinModules.h"
#include "script/Function.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "world/AssetLookup.h"
#include "world/Object.h"
#include "world/ObjectLists.h"

#include <optional>
#include <string>
#include <vector>

namespace {
namespace asset_lookup_test {

using namespace datafile;
using namespace spritetest;
using testsupport::CallByName;

// Object 7 of eight is named "thing", as sprite 1 is.
std::vector<uint8_t> ThingObject()
{
    // Only slot 7 of the eight-slot object table is filled; the other seven stay empty.
    DataFile df;
    StartFile(df, true);
    std::vector<std::optional<ObjectType>> objects(8);
    objects[7] = ObjectType{};
    objects[7]->name = "thing";
    WriteObjects(df, objects);
    return df.Build();
}

class AssetLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataFile df;
        StartFile(df, true);
        SpriteRecord thing, ship;
        thing.name = "thing";
        ship.name = "spr_ship";
        // Written in this order, spr_ship is sprite 0 and thing is sprite 1.
        WriteSprites(df, {ship, thing});
        BackgroundRecord sky;
        sky.name = "bg_sky";
        // Two empty slots put bg_sky at index 2, leaving 0 and 1 as empty slots.
        WriteBackgrounds(df, {std::nullopt, std::nullopt, sky});
        image = std::make_unique<Image>(df.Build());
        // Both chunks are read while this RulesScope is alive; it ends with SetUp.
        RulesScope rules(true);
        ASSERT_TRUE(ReadChunk(*image, "SPRT", Sprite_Load));
        ASSERT_TRUE(ReadChunk(*image, "BGND", Background_Load));
    }
    void TearDown() override
    {
        // Every table the tests fill is freed, so the next test starts with no objects, sprites or
        // backgrounds.
        ObjectLists_Free();
        Object_Free();
        Sprite_FreeAll();
        Background_Free();
    }

    std::unique_ptr<Image> image;
};

TEST_F(AssetLookupTest, ObjectsAreAskedBeforeSprites)
{
    int32_t kind = -1;
    // Before any object table exists, the name can only match sprite 1.
    EXPECT_EQ(Asset_FindByName("thing", &kind), 1);
    EXPECT_EQ(kind, ASSET_SPRITE) << "no object table yet";
    Image objects(ThingObject());
    // Once the object table is read, the same name resolves to object 7, which shows objects are
    // searched before sprites.
    ASSERT_TRUE(ReadChunk(objects, "OBJT", [](ChunkReader& c) { return Object_Load(c, 17); }));
    kind = -1;
    EXPECT_EQ(Asset_FindByName("thing", &kind), 7);
    EXPECT_EQ(kind, ASSET_OBJECT);
    EXPECT_STREQ(Asset_GetName(7, ASSET_OBJECT), "thing");
    kind = 99;
    // A missing name returns -1 and leaves the kind exactly as the caller set it.
    EXPECT_EQ(Asset_FindByName("nothing", &kind), -1);
    EXPECT_EQ(kind, 99) << "left as the caller set it";
}

TEST_F(AssetLookupTest, BackgroundsAreTilesetsUnderTheNewerRules)
{
    // The same slot is reported as a tileset under the newer rules and as a background otherwise.
    for (bool newer : {true, false}) {
        RulesScope rules(newer);
        int32_t kind = -1;
        EXPECT_EQ(Asset_FindByName("bg_sky", &kind), 2);
        EXPECT_EQ(kind, newer ? ASSET_TILESET : ASSET_BACKGROUND);
    }
    EXPECT_STREQ(Asset_GetName(2, ASSET_BACKGROUND), "bg_sky");
    EXPECT_STREQ(Asset_GetName(2, ASSET_TILESET), "bg_sky");
    // Slot 1 is empty, so asking for its name gives null rather than a name.
    EXPECT_EQ(Asset_GetName(1, ASSET_TILESET), nullptr) << "an empty slot";
}

TEST_F(AssetLookupTest, NamesByKind)
{
    // The null cases cover an index past the last sprite, a kind with no entries, and the kinds 13
    // and -1.
    struct Case {
        int32_t index, kind;
        const char* name;
    } cases[] = {{0, ASSET_SPRITE, "spr_ship"}, {1, ASSET_SPRITE, "thing"}, {2, ASSET_SPRITE, nullptr},
                 {0, ASSET_SOUND, nullptr},     {2, 13, nullptr},           {2, -1, nullptr}};
    for (const Case& c : cases) {
        const char* name = Asset_GetName(c.index, c.kind);
        EXPECT_STREQ(name, c.name) << c.index << " of kind " << c.kind;
    }
}

TEST_F(AssetLookupTest, AssetGetIndexAndType)
{
    int id;
    // The resource builtins are registered only when asset_get_index is not already known, so a
    // repeated run does not register them twice.
    if (!Function_Find("asset_get_index", &id)) InitResourceFunctions();
    // The helper passes the name as a string argument, frees both the argument and the result, and
    // returns the numeric value after checking that the result is real.
    auto call = [](const char* builtin, const char* name) {
        RValue arg = RValue_Undefined();
        RValue_SetString(&arg, name);
        RValue result = CallByName(builtin, 1, &arg);
        RValue_Free(&arg);
        const double value = result.val;
        EXPECT_EQ(result.Kind(), KIND_REAL);
        RValue_Free(&result);
        return value;
    };
    EXPECT_EQ(call("asset_get_index", "spr_ship"), 0.0);
    EXPECT_EQ(call("asset_get_type", "spr_ship"), double(ASSET_SPRITE));
    // An unknown name gives -1 for both its index and its type.
    EXPECT_EQ(call("asset_get_index", "nothing"), -1.0);
    EXPECT_EQ(call("asset_get_type", "nothing"), -1.0);
}

}  // namespace asset_lookup_test
}  // namespace
