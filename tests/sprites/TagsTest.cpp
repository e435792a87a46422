// Asset tags: the TAGS reader and the tag builtins.
#include "SpriteTestUtil.h"
#include "support/BuiltinCall.h"
#include "support/GCTestWorld.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "script/Function.h"
#include "sprites/Asset.h"
#include "runner/BuiltinModules.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {
namespace tags_test {

using namespace datafile;
using namespace spritetest;
using testsupport::CallByName;
using testsupport::ErrorOf;

// Makes a script string value. The caller owns it and must free it.
RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Builds a script array of the given strings at indices 0, 1, 2 and so on. Each element's
// temporary is freed right after it is set.
RValue Texts(std::initializer_list<const char*> texts)
{
    RValue array = RValue_Undefined();
    int32_t i = 0;
    for (const char* text : texts) {
        RValue v = Text(text);
        Array_SetElement(&array, &v, nullptr, i++);
        RValue_Free(&v);
    }
    return array;
}

// A non-array fails the expectation and yields an empty vector. Non-string items become "?" so
// that a wrong kind shows up in the comparison.
std::vector<std::string> Strings(const RValue& array)
{
    std::vector<std::string> out;
    EXPECT_EQ(array.Kind(), KIND_ARRAY);
    if (array.Kind() != KIND_ARRAY) return out;
    for (int32_t i = 0; i < array.arr->length; ++i)
        out.push_back(array.arr->items[i].Kind() == KIND_STRING ? array.arr->items[i].str->text : "?");
    return out;
}

// Reads each item's val without checking its kind. Callers only pass arrays returned by CallArray.
std::vector<double> Reals(const RValue& array)
{
    std::vector<double> out;
    for (int32_t i = 0; i < array.arr->length; ++i)
        out.push_back(array.arr->items[i].val);
    return out;
}

class TagsTest : public gctest::GCWorldTest {
protected:
    void SetUp() override
    {
        GCWorldTest::SetUp();
        int id;
        // Registers the resource builtins only if asset_add_tags is not registered yet, so
        // repeated SetUps do not register them twice.
        if (!Function_Find("asset_add_tags", &id)) InitResourceFunctions();
        image = std::make_unique<Image>(Build(1, nullptr));
        // Newer rules hold only while both chunks are read. Sprites are loaded before the tags,
        // and the scope restores the old rules when SetUp returns.
        RulesScope rules(true);
        ASSERT_TRUE(ReadChunk(*image, "SPRT", Sprite_Load));
        ASSERT_TRUE(ReadChunk(*image, "TAGS", TagManager::Load));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: tags, then sprites, then the GC world.
        TagManager::Reset();
        Sprite_FreeAll();
        GCWorldTest::TearDown();
    }

    // Sprites spr_a, spr_b, spr_c, spr_d; tags on spr_a (enemy, boss), spr_b
    // (small), spr_d (x, y, z) and sound 3 (enemy). `extra` sees the chunk.
    static Image Build(uint32_t version, const std::function<void(Chunk&)>& extra)
    {
        DataFile df;
        StartFile(df, true);
        std::vector<std::optional<SpriteRecord>> sprites;
        for (const char* name : {"spr_a", "spr_b", "spr_c", "spr_d"}) {
            SpriteRecord s;
            s.name = name;
            sprites.push_back(s);
        }
        WriteSprites(df, sprites);
        // "unused" is declared but placed on no asset. Index 3 is both the sprite spr_d and a
        // sound, which the by-kind cases rely on. `extra` gets the chunk after it is written, so a
        // test can append raw bytes to it.
        TagsChunk tags;
        tags.version = version;
        tags.tags = {"enemy", "boss", "small", "unused", "x", "y", "z"};
        tags.assets = {{ASSET_SPRITE, 0, {"enemy", "boss"}},
                       {ASSET_SPRITE, 1, {"small"}},
                       {ASSET_SPRITE, 3, {"x", "y", "z"}},
                       {ASSET_SOUND, 3, {"enemy"}}};
        Chunk& c = WriteTags(df, tags);
        if (extra) extra(c);
        return Image(df.Build());
    }

    // Frees the arguments also when the builtin raises.
    struct OwnedArgs {
        std::vector<RValue> values;
        ~OwnedArgs()
        {
            for (RValue& v : values)
                RValue_Free(&v);
        }
    };

    bool Call(const char* name, std::vector<RValue> values)
    {
        OwnedArgs args{std::move(values)};
        RValue result = CallByName(name, static_cast<int>(args.values.size()), args.values.data());
        // Only a real 1.0 counts as true. The expectation flags any result that is not a real 0 or
        // 1.
        const bool truth = result.Kind() == KIND_REAL && result.val == 1.0;
        EXPECT_TRUE(result.Kind() == KIND_REAL && (result.val == 0.0 || result.val == 1.0)) << name;
        RValue_Free(&result);
        return truth;
    }
    // Unlike Call, this returns the result, so the caller must free it.
    RValue CallArray(const char* name, std::vector<RValue> values)
    {
        OwnedArgs args{std::move(values)};
        RValue result = CallByName(name, static_cast<int>(args.values.size()), args.values.data());
        EXPECT_EQ(result.Kind(), KIND_ARRAY) << name;
        return result;
    }
    std::vector<std::string> TagsOf(const char* asset)
    {
        RValue r = CallArray("asset_get_tags", {Text(asset)});
        std::vector<std::string> tags = Strings(r);
        RValue_Free(&r);
        return tags;
    }

    std::unique_ptr<Image> image;
};

TEST_F(TagsTest, AnAssetsTagsAreTheInternedStrings)
{
    const TagList* list = TagManager::GetTags(0, ASSET_SPRITE);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    const char* texts[] = {"boss"};
    // ResolveTags replaces each text pointer with the stored string. That is why a pointer
    // comparison against the asset's list entry can succeed.
    ASSERT_EQ(TagManager::ResolveTags(texts, 1, false), 1);
    EXPECT_EQ(texts[0], list->tags[1]) << "one string for the tag list and the asset";
    EXPECT_EQ(TagsOf("spr_a"), (std::vector<std::string>{"enemy", "boss"}));
    // Sprite 2 (spr_c) was given no tags, so it has no list at all.
    EXPECT_EQ(TagManager::GetTags(2, ASSET_SPRITE), nullptr);
}

TEST_F(TagsTest, HasAndHasAnyWithKnownAndUnknownTags)
{
    struct Case {
        const char* what;
        // A factory rather than a value, so that each of the two calls below gets its own fresh
        // arguments, which Call takes and frees.
        std::function<std::vector<RValue>()> args;
        bool has, hasAny;
    } cases[] = {
        {"only tags never defined, on a tagged asset",
         [] {
             return std::vector<RValue>{Text("spr_a"), Text("never")};
         },
         true, false},
        {"one tag it has and one unknown",
         [] {
             return std::vector<RValue>{Text("spr_a"), Texts({"boss", "never"})};
         },
         true, true},
        {"a tag of another asset",
         [] {
             return std::vector<RValue>{Text("spr_a"), Text("small")};
         },
         false, false},
        {"both its tags",
         [] {
             return std::vector<RValue>{Text("spr_a"), Texts({"enemy", "boss"})};
         },
         true, true},
        {"an asset without a tag list",
         [] {
             return std::vector<RValue>{Text("spr_c"), Text("never")};
         },
         false, false},
        {"by index and kind",
         [] {
             return std::vector<RValue>{RValue_Real(0), Text("enemy"), RValue_Real(ASSET_SPRITE)};
         },
         true, true},
        {"the same index of another kind",
         [] {
             return std::vector<RValue>{RValue_Real(3), Text("x"), RValue_Real(ASSET_SOUND)};
         },
         false, false},
        {"an unknown name",
         [] {
             return std::vector<RValue>{Text("nothing"), Text("enemy")};
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Call("asset_has_tags", c.args()), c.has);
        EXPECT_EQ(Call("asset_has_any_tag", c.args()), c.hasAny);
    }
}

TEST_F(TagsTest, AddingATagCreatesItAndAddingItAgainChangesNothing)
{
    // The duplicate "fresh" is added once and the empty text is skipped. The call returns true
    // because the list changed.
    EXPECT_TRUE(Call("asset_add_tags", {Text("spr_c"), Texts({"fresh", "fresh", ""})}));
    EXPECT_EQ(TagsOf("spr_c"), (std::vector<std::string>{"fresh"})) << "once, and no empty tag";
    RValue found = CallArray("tag_get_assets", {Text("fresh")});
    EXPECT_EQ(Strings(found), (std::vector<std::string>{"spr_c"}));
    RValue_Free(&found);
    // Returns false when every tag is already present.
    EXPECT_FALSE(Call("asset_add_tags", {Text("spr_c"), Text("fresh")}));
    // True because "fresh" is new even though "boss" is not. New tags go at the end of the list.
    EXPECT_TRUE(Call("asset_add_tags", {Text("spr_a"), Texts({"boss", "fresh"})}));
    EXPECT_EQ(TagsOf("spr_a"), (std::vector<std::string>{"enemy", "boss", "fresh"}));
    EXPECT_FALSE(Call("asset_add_tags", {Text("nothing"), Text("fresh")})) << "an unknown name";
}

TEST_F(TagsTest, RemovingMovesTheLastTagIntoTheGap)
{
    // From {x, y, z}, removing x moves the last tag z into slot 0, giving {z, y}.
    EXPECT_TRUE(Call("asset_remove_tags", {Text("spr_d"), Text("x")}));
    EXPECT_EQ(TagsOf("spr_d"), (std::vector<std::string>{"z", "y"}));
    // x is already gone and "never" is unknown, so nothing is removed and the call returns false.
    EXPECT_FALSE(Call("asset_remove_tags", {Text("spr_d"), Texts({"x", "never"})}));
    EXPECT_FALSE(Call("asset_remove_tags", {Text("spr_c"), Text("x")})) << "no tag list";
}

TEST_F(TagsTest, ClearingEmptiesATagList)
{
    EXPECT_FALSE(Call("asset_clear_tags", {Text("spr_c")})) << "never had tags";
    EXPECT_TRUE(Call("asset_clear_tags", {Text("spr_a")}));
    EXPECT_TRUE(TagsOf("spr_a").empty());
    EXPECT_TRUE(Call("asset_clear_tags", {RValue_Real(1), RValue_Real(ASSET_SPRITE)}));
    // The emptied list still exists, so clearing it again still reports true.
    EXPECT_TRUE(Call("asset_clear_tags", {Text("spr_a")})) << "the list stays, empty";
}

TEST_F(TagsTest, AssetIdsAndNamesByTag)
{
    RValue sprites = CallArray("tag_get_asset_ids", {Text("enemy"), RValue_Real(ASSET_SPRITE)});
    EXPECT_EQ(Reals(sprites), (std::vector<double>{0}));
    RValue_Free(&sprites);
    // Kind -1 matches any kind. The ids are sorted because the test does not pin their order.
    RValue any = CallArray("tag_get_asset_ids", {Texts({"enemy", "small"}), RValue_Real(-1)});
    std::vector<double> ids = Reals(any);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<double>{0, 1, 3})) << "sprites 0 and 1 and sound 3, each once";
    RValue_Free(&any);
    RValue names = CallArray("tag_get_assets", {Texts({"enemy", "boss"})});
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"spr_a"})) << "once; the sound has no name here";
    RValue_Free(&names);
    // A tag that was never defined yields an empty array, not an error.
    RValue none = CallArray("tag_get_assets", {Text("never")});
    EXPECT_EQ(none.arr->length, 0);
    RValue_Free(&none);
}

TEST_F(TagsTest, ArgumentsTheBuiltinsRefuse)
{
    // A plain number as the asset needs a kind argument. Wrong argument counts raise errors with
    // the messages shown, including the asset_has_tag() message for asset_has_tags.
    EXPECT_EQ(ErrorOf([&] {
                  Call("asset_add_tags", {RValue_Real(3), Text("x")});
              }),
              "asset_add_tags() - asset type argument is required");
    EXPECT_EQ(ErrorOf([&] { Call("asset_get_tags", {RValue_Real(3)}); }),
              "asset_get_tags() - asset type argument is required");
    EXPECT_EQ(ErrorOf([&] { Call("asset_has_tags", {Text("spr_a")}); }), "asset_has_tag() - wrong number of arguments");
    EXPECT_EQ(ErrorOf([&] {
                  Call("asset_has_any_tag", {Text("a"), Text("b"), RValue_Real(1), RValue_Real(2)});
              }),
              "asset_has_any_tag() - wrong number of arguments");
    EXPECT_EQ(ErrorOf([&] { CallArray("tag_get_asset_ids", {Text("x")}); }),
              "tag_get_asset_ids() - wrong number of arguments");
    // From here on, bad values do not raise. Instead they log to the debug console and return an
    // empty array or false.
    ConsoleCapture log;
    RValue numbers = CallArray("tag_get_assets", {RValue_Real(5)});
    EXPECT_EQ(numbers.arr->length, 0);
    RValue_Free(&numbers);
    EXPECT_EQ(log.debug.Text(), "tag_get_assets: parameter 1 should be string or array of strings\n");
    // An array with no elements, built by hand.
    RValue empty = RValue_Undefined();
    empty.arr = Array_New();
    empty.kind = KIND_ARRAY;
    EXPECT_FALSE(Call("asset_has_tags", {Text("spr_a"), empty}));
    EXPECT_TRUE(log.debug.Contains("asset_has_tag: array parameter 2 invalid\n")) << log.debug.Text();
    EXPECT_FALSE(Call("asset_add_tags", {Text("spr_a"), RValue_Undefined()}));
    EXPECT_TRUE(log.debug.Contains("asset_add_tags: parameter 2 should be string or array of strings\n"));
    // None of the refused calls touched spr_a's tags.
    EXPECT_EQ(TagsOf("spr_a"), (std::vector<std::string>{"enemy", "boss"})) << "nothing changed";
}

TEST(TagsChunk, AnotherVersionLeavesEveryAssetUntagged)
{
    DataFile df;
    StartFile(df, true);
    // The fields are version, tag texts, then asset records. Version 2 is not the expected 1.
    WriteTags(df, {2, {"a"}, {{ASSET_SPRITE, 0, {"a"}}}});
    Image image(df.Build());
    ConsoleCapture log;
    EXPECT_TRUE(ReadChunk(image, "TAGS", TagManager::Load)) << "the load goes on";
    EXPECT_EQ(log.output.Text(), "unknown TAGS_VERSION:2 expected:1\n");
    EXPECT_EQ(TagManager::GetTags(0, ASSET_SPRITE), nullptr);
    const char* a[] = {"a"};
    // No tag was registered, so even "a" resolves to nothing.
    EXPECT_EQ(TagManager::ResolveTags(a, 1, false), 0);
    TagManager::Reset();
}

TEST(TagsChunk, AnAssetTagNamingItsTextElsewhereIsStillTheTag)
{
    size_t copyAt = 0;
    DataFile df;
    StartFile(df, true);
    Chunk& c = WriteTags(df, {1, {"gem"}, {{ASSET_SPRITE, 2, {"gem"}}}});
    // Before the append, the chunk's size is the payload offset of the copied "gem" text (4 bytes
    // with its terminator).
    copyAt = c.Size();
    c.Raw("gem", 4);
    Image image(df.Build());
    GameChunk chunk = image.Chunk("TAGS");
    const size_t payload = static_cast<size_t>(chunk.payload - image.bytes.data());
    // The asset record's one tag offset: after version, count, tag, asset count and record offset.
    const uint32_t record = image.U32At(payload + 16);
    // Offset 8 of the asset record is its first tag offset (offset 4 is the tag count). It is
    // pointed at the copy as a file offset.
    image.PutU32(record + 8, static_cast<uint32_t>(payload + copyAt));
    ASSERT_TRUE(ReadChunk(image, "TAGS", TagManager::Load));
    // The asset still carries "gem", even though its offset differs from the tag table's entry.
    EXPECT_TRUE(TagManager::HasTags(2, ASSET_SPRITE, std::vector<const char*>{"gem"}.data(), 1, true));
    TagManager::Reset();
}

TEST(TagsChunk, DamagedChunksFailAndLeaveNoTags)
{
    struct Damage {
        const char* what;
        size_t at;  // payload offset
        uint32_t value;
    } cases[] = {
        {"a tag count beyond the chunk", 4, 0x10000000u},
        {"a tag text outside the file", 8, 0xFFFFFFF0u},
        {"an asset record outside the file", 16, 0xFFFFFFF0u},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        DataFile df;
        StartFile(df, true);
        WriteTags(df, {1, {"a"}, {{ASSET_SPRITE, 0, {"a"}}}});
        Image image(df.Build());
        image.PutU32(static_cast<size_t>(image.Chunk("TAGS").payload - image.bytes.data()) + d.at, d.value);
        ConsoleCapture log;
        EXPECT_FALSE(ReadChunk(image, "TAGS", TagManager::Load));
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"TAGS\"")) << log.debug.Text();
        // A failed load registers nothing, not even the tags read before the damage.
        EXPECT_EQ(TagManager::GetTags(0, ASSET_SPRITE), nullptr);
    }
    // Damage in an asset record's tag list.
    DataFile df;
    StartFile(df, true);
    WriteTags(df, {1, {"a"}, {{ASSET_SPRITE, 0, {"a"}}}});
    Image image(df.Build());
    const size_t payload = static_cast<size_t>(image.Chunk("TAGS").payload - image.bytes.data());
    // The asset record's tag count, at its offset 4, is made far too large for the chunk.
    image.PutU32(image.U32At(payload + 16) + 4, 0x40000000u);
    ConsoleCapture log;
    EXPECT_FALSE(ReadChunk(image, "TAGS", TagManager::Load));
    EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"TAGS\"")) << log.debug.Text();
}

}  // namespace tags_test
}  // namespace
