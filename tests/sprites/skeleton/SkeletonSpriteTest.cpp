// Skeletal sprites from the skeleton blocks of SPRT records and from ".json"
// files: page textures, damaged blocks, the invalid-sprite reports and their
// count, the read-only queries, and release.
#include "../SpriteTestUtil.h"
#include "data/FileTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/SkeletonRigs.h"

#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "datafile/PageEncoders.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureGroup.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelData.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonScramble.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {
namespace skeleton_sprite_test {

using namespace datafile;
using namespace spritetest;
using namespace filetest;
using testsupport::FullAtlas;
using testsupport::FullRig;
using testsupport::Region;

// A page image w pixels wide and 1 high.
std::vector<uint8_t> Page(int32_t w) { return PngPage(w, 1, std::vector<uint8_t>(size_t(w) * 4, 0xFF)); }

// Builds n atlas pages named p0.png, p1.png and so on, each 64 by 64 with one 4 by 4 region at the
// origin named r0, r1 and so on; Pages(2) gives p0.png with region r0 and p1.png with region r1.
std::vector<AtlasPageRecord> Pages(int n)
{
    std::vector<AtlasPageRecord> pages;
    for (int i = 0; i < n; ++i)
        pages.push_back({"p" + std::to_string(i) + ".png", 64, 64, {Region("r" + std::to_string(i), 0, 0, 4, 4)}});
    return pages;
}

// A bare rig for atlases of any pages; the full rig for FullAtlas.
const char kBareRig[] = "{\"bones\": [{\"name\": \"root\"}]}";

// A two-page atlas whose first page is named "rig.png" is taken to be FullAtlas and gets the full
// rig. Any other page list gets kBareRig, which names no regions, so it loads over whatever
// regions Pages(n) made.
SkeletonRecord Block(uint32_t version, std::vector<AtlasPageRecord> pages,
                     std::vector<SkeletonRecord::Texture> textures)
{
    SkeletonRecord k;
    k.version = version;
    k.json = pages.size() == 2 && pages[0].name == "rig.png" ? RigJson(FullRig()) : kBareRig;
    k.atlas = AtlasText(pages);
    k.textures = std::move(textures);
    return k;
}

// Marks the record versioned and of the skeleton kind and moves the block in; every other field
// keeps its default.
SpriteRecord SkeletonSpriteRecord(std::string name, SkeletonRecord block)
{
    SpriteRecord s;
    s.name = std::move(name);
    s.versioned = true;
    s.kind = SPRITE_SKELETON;
    s.skeleton = std::move(block);
    return s;
}

// StartFile(df, true) begins the file before WriteSprites adds the SPRT chunk. A nullopt entry is
// written as an empty slot, and the returned Image wraps the built bytes.
Image Build(std::vector<std::optional<SpriteRecord>> sprites)
{
    DataFile df;
    StartFile(df, true);
    WriteSprites(df, sprites);
    return Image(df.Build());
}

// Sprite 0 the full rig over two pages, sprite 1 a block of an unknown version.
Image RigAndBroken()
{
    // Sprite 1's version 9 is out of range, so this image always holds one valid and one invalid
    // skeleton sprite.
    return Build({SkeletonSpriteRecord("spr_rig", Block(2, FullAtlas(), {{128, 64, Page(2)}, {32, 32, Page(3)}})),
                  SkeletonSpriteRecord("spr_bad", Block(9, Pages(1), {}))});
}

// A null page from GR_Texture_Get gives -1, so a freed or never-made id never matches a real image
// width.
int32_t TextureWidth(int32_t id)
{
    const TexturePage* page = GR_Texture_Get(id);
    return page != nullptr ? page->width : -1;
}

// The texture slots made since `from` that are still in use.
int32_t LiveTexturesFrom(int32_t from)
{
    // Counts only the slots at or above `from` that still exist. The tests take `from` as the
    // texture count before a load, so any texture the load made and kept is counted.
    int32_t live = 0;
    for (int32_t i = from; i < GR_Texture_Count(); ++i)
        live += GR_Texture_Exists(i) ? 1 : 0;
    return live;
}

// TearDown frees every sprite before the world's own teardown. This also runs when an ASSERT ends
// a test early, so sprites and their page textures do not carry over into the next test.
class SkeletonSpriteTest : public gctest::GCWorldTest {
protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        GCWorldTest::TearDown();
    }
    bool Load(Image& image)
    {
        // The RulesScope lives only for this call, so the SPRT chunk is read through Sprite_Load
        // with the rules flag set and the flag does not leak into other code.
        RulesScope rules(true);
        return ReadChunk(image, "SPRT", Sprite_Load);
    }
};

TEST_F(SkeletonSpriteTest, TextsAreUnscrambledWithTheWritersSeed)
{
    std::string text = "{\"bones\":[{\"name\":\"root\"}]}";
    std::string stored = text;
    // Scramble changes the string's own buffer in place over all of its bytes. Unscramble on the
    // same length must restore the text exactly.
    skeleton_scramble::Scramble(reinterpret_cast<uint8_t*>(stored.data()), stored.size());
    EXPECT_NE(stored, text);
    // The key starts at the seed and moves on as key x (key + 1).
    EXPECT_EQ(uint8_t(stored[0]), uint8_t(text[0] + skeleton_scramble::kSeed));
    // The sums and products are cut to uint8_t, so both expected bytes wrap modulo 256, just like
    // the stored bytes.
    const uint8_t second = uint8_t(skeleton_scramble::kSeed * (skeleton_scramble::kSeed + 1));
    EXPECT_EQ(uint8_t(stored[1]), uint8_t(text[1] + second));
    skeleton_scramble::Unscramble(reinterpret_cast<uint8_t*>(stored.data()), stored.size());
    EXPECT_EQ(stored, text);
}

TEST_F(SkeletonSpriteTest, PagesTakeTheBlocksTexturesInOrderTheLastOneShared)
{
    struct Case {
        const char* what;
        SkeletonRecord block;
        std::vector<int32_t> pageWidths;     // from the block's records
        std::vector<int32_t> textureWidths;  // of the decoded page images
    };
    // In the version 3 case, pages 0 to 2 take textures 10, 20 and 30 in order. Page 3 has no
    // texture of its own and reuses the last one: width 30 from the record, image width 3. In the
    // version 1 case, both pages reuse the single texture and get widths 7 and 5.
    const Case cases[] = {
        {"version 1, one texture, two pages", Block(1, Pages(2), {{7, 9, Page(5)}}), {7, 7}, {5, 5}},
        {"version 3, three textures, four pages",
         Block(3, Pages(4), {{10, 1, Page(1)}, {20, 1, Page(2)}, {30, 1, Page(3)}}),
         {10, 20, 30, 30},
         {1, 2, 3, 3}},
        {"version 0, one texture, one page", Block(0, Pages(1), {{3, 3, Page(4)}}), {3}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = Build({SkeletonSpriteRecord("spr_rig", c.block)});
        ConsoleCapture quiet;
        ASSERT_TRUE(Load(image));
        const CSprite* s = Sprite_Data(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, SPRITE_SKELETON);
        EXPECT_EQ(s->frameCount, SPRITE_SKELETON_FRAMES);
        ASSERT_TRUE(s->skeleton->IsValid()) << s->skeleton->error;
        EXPECT_EQ(SkeletonErrors_Get().count, 0);
        const skel::Atlas* atlas = s->skeleton->GetAtlas();
        ASSERT_EQ(atlas->PageCount(), c.pageWidths.size());
        std::vector<int32_t> pageWidths, textureWidths, ids;
        for (size_t i = 0; i < atlas->PageCount(); ++i) {
            pageWidths.push_back(atlas->Page(i).width);
            textureWidths.push_back(TextureWidth(atlas->Page(i).texture));
            ids.push_back(atlas->Page(i).texture);
        }
        EXPECT_EQ(pageWidths, c.pageWidths);
        EXPECT_EQ(textureWidths, c.textureWidths);
        std::sort(ids.begin(), ids.end());
        // The ids are sorted, so unique returns end only when no id repeats. Pages that share one
        // texture record must still each get their own texture page.
        EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "each page its own texture page";
        Sprite_FreeAll();
        // Sprite_FreeAll must release every page texture of the sprite, including those of pages
        // that shared a record.
        for (int32_t id : ids)
            EXPECT_FALSE(GR_Texture_Exists(id));
    }
}

TEST_F(SkeletonSpriteTest, DamagedBlocksMakeOnlyTheirSpriteInvalidAndKeepNothing)
{
    const SkeletonRecord good = Block(3, Pages(2), {{8, 8, Page(2)}, {8, 8, Page(2)}});
    // Each case copies the loadable block and changes one field, so the logged reason can only
    // come from that change.
    auto with = [&](std::function<void(SkeletonRecord&)> change) {
        SkeletonRecord k = good;
        change(k);
        return k;
    };
    struct Case {
        const char* what;
        SkeletonRecord block;
        const char* error;  // part of the logged reason
    };
    // Each length or count is far larger than the built chunk, so reading it must fail the bounds
    // check rather than read past the chunk. The version 1 case also cuts the textures to one so
    // that its single length is the one checked.
    const Case cases[] = {
        {"version 4", with([](auto& k) { k.version = 4; }), "version 4"},
        {"J past the chunk", with([](auto& k) { k.jsonLength = 0xFFFFFF00u; }), "run past its chunk"},
        {"A past the chunk", with([](auto& k) { k.atlasLength = 1u << 30; }), "run past its chunk"},
        {"N past the chunk", with([](auto& k) { k.textureCount = 0x7FFFFFFFu; }), "records run past"},
        {"a texture's L past the chunk", with([](auto& k) { k.textureLengths[1] = 0xFFFFFFF0u; }),
         "texture 1 of the skeleton block"},
        {"version 1, L past the chunk", with([](auto& k) {
             k.version = 1;
             k.textures.resize(1);
             k.textureLengths[0] = 0x80000000u;
         }),
         "texts and texture run past"},
        {"unscrambled texts", with([](auto& k) { k.scramble = false; }), "atlas line 1"},
        {"a bad rig", with([](auto& k) { k.json = "{\"bones\":[{\"name\":\"a\",\"parent\":\"b\"}]}"; }), "bones[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteRecord after;
        after.name = "spr_after";
        after.width = 3;
        Image image = Build({SkeletonSpriteRecord("spr_bad", c.block), after});
        // The texture count is taken before the load, so LiveTexturesFrom sees only slots made by
        // this load. Zero means a failed block keeps no page texture.
        const int32_t textures = GR_Texture_Count();
        ConsoleCapture log;
        ASSERT_TRUE(Load(image)) << "the load goes on";
        const CSprite* bad = Sprite_Data(0);
        ASSERT_NE(bad, nullptr);
        EXPECT_EQ(bad->kind, SPRITE_SKELETON);
        EXPECT_EQ(bad->frameCount, SPRITE_SKELETON_FRAMES);
        ASSERT_NE(bad->skeleton, nullptr);
        EXPECT_FALSE(bad->skeleton->IsValid());
        EXPECT_EQ(bad->skeleton->rig, nullptr) << "nothing half-built stays";
        EXPECT_EQ(LiveTexturesFrom(textures), 0);
        EXPECT_EQ(bad->skeleton->GetAtlasTextureCount(), 0);
        EXPECT_EQ(bad->skeleton->GetAtlasTexture(0), -1);
        EXPECT_NE(bad->skeleton->error.find(c.error), std::string::npos) << bad->skeleton->error;
        EXPECT_TRUE(log.debug.Contains("Error: " + bad->skeleton->error + "\n"));
        EXPECT_TRUE(log.output.Contains("Spine Error Detected: spr_bad - \n"));
        EXPECT_EQ(SkeletonErrors_Get().count, 1);
        // The plain sprite after the bad one loads with its width, so reading carries on past a
        // damaged skeleton block.
        ASSERT_NE(Sprite_Data(1), nullptr);
        EXPECT_EQ(Sprite_Data(1)->width, 3);
        Sprite_FreeAll();
    }
}

TEST_F(SkeletonSpriteTest, EachReportCarriesThePreviousWholeBetweenBars)
{
    SkeletonRecord broken = Block(7, Pages(1), {});
    // A name long enough that the second report passes one console line.
    const std::string longName = "spr_" + std::string(5000, 'a');
    Image image = Build({SkeletonSpriteRecord(longName, broken),
                         SkeletonSpriteRecord("spr_ok", Block(3, Pages(1), {{4, 4, Page(1)}})),
                         SkeletonSpriteRecord("spr_b", broken)});
    ConsoleCapture log;
    ASSERT_TRUE(Load(image));
    const std::string first = "Spine Error Detected: " + longName + " - \n";
    // Each report is the sprite's name followed by the previous report. The first report has
    // nothing before it, so it ends right after " - ".
    const std::string second = "Spine Error Detected: spr_b - " + first + "\n";
    // Every report is framed by two lines of 77 '!' above it and two below, so the expected output
    // is bars, report, bars for each broken sprite. The valid spr_ok sprite adds nothing.
    const std::string bars = std::string(77, '!') + "\n" + std::string(77, '!') + "\n";
    EXPECT_EQ(log.output.Text(), bars + first + bars + bars + second + bars);
    EXPECT_EQ(SkeletonErrors_Get().count, 2);
    EXPECT_EQ(SkeletonErrors_Get().last, second);
    // The next load starts counting afresh.
    Image clean = Build({SkeletonSpriteRecord("spr_ok", Block(3, Pages(1), {{4, 4, Page(1)}}))});
    // Loading a clean image resets both the count and the last report.
    ASSERT_TRUE(Load(clean));
    EXPECT_EQ(SkeletonErrors_Get().count, 0);
    EXPECT_EQ(SkeletonErrors_Get().last, "");
}

TEST_F(SkeletonSpriteTest, QueriesReadTheRigInItsOrder)
{
    Image image = RigAndBroken();
    ConsoleCapture quiet;
    ASSERT_TRUE(Load(image));
    const CSkeletonSprite* rig = Sprite_Data(0)->skeleton;
    const CSkeletonSprite* bad = Sprite_Data(1)->skeleton;
    ASSERT_TRUE(rig->IsValid());

    // Calls any const list query through a member pointer on a fresh CDS_List and reads each item
    // back as a C string, in list order.
    auto names = [](const CSkeletonSprite* s, void (CSkeletonSprite::*query)(CDS_List*) const) {
        CDS_List list;
        (s->*query)(&list);
        std::vector<std::string> out;
        for (int32_t i = 0; i < list.Size(); ++i)
            out.push_back(RValue_GetCString(list.GetItem(i)));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(rig, &CSkeletonSprite::GetAnimationNames), V({"walk", "idle"}));
    EXPECT_EQ(names(rig, &CSkeletonSprite::GetBoneNames), V({"root", "hip", "arm", "tail"}));
    EXPECT_EQ(names(rig, &CSkeletonSprite::GetSkinNames), V({"default", "b"}));
    EXPECT_EQ(names(rig, &CSkeletonSprite::GetSlotNames), V({"body", "arm", "skin", "hitbox", "mask"}));
    // The invalid sprite answers every query, GetSlotData included, with an empty list.
    for (auto query : {&CSkeletonSprite::GetAnimationNames, &CSkeletonSprite::GetBoneNames,
                       &CSkeletonSprite::GetSkinNames, &CSkeletonSprite::GetSlotNames, &CSkeletonSprite::GetSlotData})
        EXPECT_TRUE(names(bad, query).empty());

    CDS_List slots;
    rig->GetSlotData(&slots);
    ASSERT_EQ(slots.Size(), 5);
    // Looks a key up in the ds_map with that id using a temporary string RValue, which is freed
    // before returning. An absent key gives "<missing>" so the comparison fails visibly.
    auto field = [](int32_t map, const char* key) {
        RValue k = RValue_Undefined();
        RValue_SetString(&k, key);
        const DsMapPair* pair = DsMap_Get(map)->Find(&k);
        RValue_Free(&k);
        return pair != nullptr ? std::string(RValue_GetCString(&pair->value)) : std::string("<missing>");
    };
    // GetSlotData fills the list with ds_map ids, one per slot in rig order; item 3 is the hitbox
    // slot.
    const int32_t body = int32_t(slots.GetItem(0)->val), box = int32_t(slots.GetItem(3)->val);
    EXPECT_EQ(field(body, "name"), "body");
    EXPECT_EQ(field(body, "bone"), "hip");
    EXPECT_EQ(field(body, "attachment"), "head");
    EXPECT_EQ(field(box, "attachment"), "box");
    DsMap_Destroy(body);

    // Pages: n <= 0 and past the last give the first; no pages give -1.
    const skel::Atlas* atlas = rig->GetAtlas();
    EXPECT_EQ(rig->GetAtlasTextureCount(), 2);
    EXPECT_GE(atlas->Page(0).texture, 0);
    // The rig has two pages, so 2 and 99 are past the last page and, like -1 and 0, give page 0.
    for (int32_t n : {-1, 0, 2, 99})
        EXPECT_EQ(rig->GetAtlasTexture(n), atlas->Page(0).texture) << n;
    EXPECT_EQ(rig->GetAtlasTexture(1), atlas->Page(1).texture);
    EXPECT_EQ(bad->GetAtlasTextureCount(), 0);
    EXPECT_EQ(bad->GetAtlasTexture(-1), -1);
    EXPECT_FALSE(rig->IsPremultiplied());
}

TEST_F(SkeletonSpriteTest, DeletingTheSpriteFreesEachPageTextureOnceAfterItsLastState)
{
    Image image =
        Build({SkeletonSpriteRecord("spr_rig", Block(2, FullAtlas(), {{128, 64, Page(2)}, {32, 32, Page(3)}}))});
    ConsoleCapture quiet;
    ASSERT_TRUE(Load(image));
    const CSkeletonSprite* rig = Sprite_Data(0)->skeleton;
    const int32_t first = rig->GetAtlasTexture(0), second = rig->GetAtlasTexture(1);
    {
        // A run-time attachment's atlas borrows a sprite page: it frees nothing.
        skel::Atlas borrowed;
        // This atlas is destroyed at the closing brace; the next check shows that its destructor
        // left the sprite's page texture alive.
        borrowed.AddPage("borrowed", 128, 64, first);
    }
    EXPECT_TRUE(GR_Texture_Exists(first));
    // The state holds the rig, so Sprite_Delete must not free the page textures while it exists.
    // Pose still returns a skeleton after the delete, and reset drops the last holder, which frees
    // both pages.
    auto state = std::make_unique<CSkeletonInstance>(rig);
    ASSERT_TRUE(Sprite_Delete(0));
    EXPECT_TRUE(GR_Texture_Exists(first)) << "a state still poses the rig";
    ASSERT_NE(state->Pose(3, 0, 0, 1, 1, 0, nullptr, nullptr), nullptr);
    state.reset();
    EXPECT_FALSE(GR_Texture_Exists(first));
    EXPECT_FALSE(GR_Texture_Exists(second));
    // A new page may take a freed slot; the rig must not free it again.
    std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    // GR_Texture_Create may hand back a slot that the rig just freed. Sprite_FreeAll afterwards
    // must leave that slot alive, which shows the rig freed its pages only once.
    const int32_t reused = GR_Texture_Create(2, 2, pixels.data(), 16);
    Sprite_FreeAll();
    EXPECT_TRUE(GR_Texture_Exists(reused));
    GR_Texture_Free(reused);
}

TEST_F(SkeletonSpriteTest, TheGroupPageLookupReadsTheAtlasPages)
{
    Image image = RigAndBroken();
    ConsoleCapture quiet;
    ASSERT_TRUE(Load(image));
    TextureGroup group;
    group.name = "skeletons";
    // Sprite 1 is the invalid skeleton and sprite 5 does not exist. Neither adds a page, so the
    // group's textures are only sprite 0's two pages, in page order.
    group.spineSprites = {0, 1, 5};
    SkeletonSprite_AddGroupPages(group);
    TextureGroup_Load({group});
    const TextureGroup* loaded = TextureGroup_Find("skeletons");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->textures,
              std::vector<int32_t>(
                  {Sprite_Data(0)->skeleton->GetAtlasTexture(0), Sprite_Data(0)->skeleton->GetAtlasTexture(1)}));
    TextureGroup_Free();
}

// ---------------------------------------------------------------- files

class SkeletonFileTest : public SandboxTest {
protected:
    // The atlas has a single 128 by 64 page, rig.png, with region "head" at 3,4. The PNG is 5 by 3
    // with 60 bytes, four per pixel. These are public members so that the case lambdas can write
    // them as files.
    void SetUp() override
    {
        SandboxTest::SetUp();
        atlas = AtlasText({{"rig.png", 128, 64, {Region("head", 3, 4, 20, 10)}}});
        const std::vector<uint8_t> png = PngPage(5, 3, std::vector<uint8_t>(60, 0xFF));
        image.assign(png.begin(), png.end());
        json = RigJson(FullRig());
    }

public:
    using SandboxTest::Game;
    std::string atlas, json, image;
};

TEST_F(SkeletonFileTest, TheAtlasAndTheRigComeFromTheSaveAreaOrTheBundle)
{
    // The rig text needs the regions the full rig names.
    atlas = AtlasText(FullAtlas());
    // The atlas and the image are in the bundle and the rig text is in the save area, so one load
    // reads from both places.
    Put(Game("art/rig.atlas"), atlas);
    Put(Save("art/rig.json"), json);
    Put(Game("art/rig.png"), image);
    ConsoleCapture log;
    CSkeletonSprite s;
    // The path's extension is given in capitals, yet rig.json and rig.atlas both load.
    s.LoadFromFile("art/rig.JSON");
    ASSERT_TRUE(s.IsValid()) << s.error;
    // The page size logged is 5, 3 from the PNG, not the 128 by 64 the atlas text gives.
    EXPECT_EQ(log.debug.lines,
              std::vector<std::string>({"First region name: head, x: 0, y: 0\n",
                                        "First page name: rig.png, size: 5, 3\n", "Default skin name: default\n"}));
    // The page took the image's size; the page beside it has no file.
    EXPECT_EQ(TextureWidth(s.GetAtlasTexture(0)), 5);
    EXPECT_EQ(s.GetAtlasTexture(1), -1) << "a missing page image is no texture, not page 0";

    // A block without textures: its pages are files too, beside no directory.
    Put(Game("rig.png"), image);
    SkeletonRecord k;
    k.version = 2;
    k.json = json;
    k.atlas = atlas;
    const std::vector<uint8_t> block = SkeletonBlock(k);
    CSkeletonSprite fromBlock;
    fromBlock.LoadFromChunk(block.data(), block.size());
    ASSERT_TRUE(fromBlock.IsValid()) << fromBlock.error;
    EXPECT_EQ(TextureWidth(fromBlock.GetAtlasTexture(0)), 5);
    EXPECT_EQ(fromBlock.GetAtlasTexture(1), -1);
}

TEST_F(SkeletonFileTest, WhatIsMissingOrDamagedLeavesTheSpriteInvalid)
{
    struct Case {
        const char* what;
        std::function<void(SkeletonFileTest&)> files;
        const char* path;
        std::vector<std::string> lines;
        bool valid;
    };
    const Case cases[] = {
        {"no atlas", [](auto& t) { Put(t.Game("a/rig.json"), t.json); }, "a/rig.json", {}, false},
        {"no rig", [](auto& t) { Put(t.Game("b/rig.atlas"), t.atlas); }, "b/rig.json", {}, false},
        {"a bad rig",
         [](auto& t) {
             Put(t.Game("c/rig.atlas"), t.atlas);
             Put(t.Game("c/rig.json"), "{\"bones\": [");
         },
         "c/rig.json",
         {"First region name: head, x: 3, y: 4\n", "First page name: rig.png, size: 128, 64\n"},
         false},
        {"a bad atlas",
         [](auto& t) {
             Put(t.Game("d/rig.atlas"), "region \"x\" 0 0 1 1\n");
             Put(t.Game("d/rig.json"), t.json);
         },
         "d/rig.json",
         {},
         false},
        {"a name without a directory, an atlas without regions",
         [](auto& t) {
             Put(t.Game("bare.atlas"), "page \"bare.png\" 4 4\n");
             Put(t.Game("bare.json"), kBareRig);
         },
         "bare.json",
         {"First page name: bare.png, size: 4, 4\n", "Default skin name: \n"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.files(*this);
        ConsoleCapture log;
        CSkeletonSprite s;
        s.LoadFromFile(c.path);
        EXPECT_EQ(s.IsValid(), c.valid);
        EXPECT_EQ(s.rig != nullptr, c.valid);
        std::vector<std::string> lines = log.debug.lines;
        // When an error is set, the last debug line must be "Error: " followed by the error. That
        // line is removed so the remaining lines can be compared with the case. "no atlas" and "no
        // rig" expect no other lines.
        if (!c.valid && !s.error.empty()) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "Error: " + s.error + "\n");
            lines.pop_back();
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(SkeletonFileTest, PageNamesCannotLeaveTheAtlasDirectory)
{
    Put(At("outside.png"), image);
    Put(Game("in/ok.png"), image);
    // Only ok.png is inside the directory. The other pages climb out with "..", use an absolute
    // path, or pass through "x/.." even though that would end back inside.
    Put(Game("in/rig.atlas"),
        AtlasText({{"ok.png", 1, 1, {Region("a", 0, 0, 1, 1)}},
                   {"../../outside.png", 1, 1, {Region("b", 0, 0, 1, 1)}},
                   {At("outside.png"), 1, 1, {Region("c", 0, 0, 1, 1)}},
                   {"x/../ok.png", 1, 1, {Region("d", 0, 0, 1, 1)}}}));
    Put(Game("in/rig.json"), kBareRig);
    ConsoleCapture quiet;
    CSkeletonSprite s;
    s.LoadFromFile("in/rig.json");
    ASSERT_TRUE(s.IsValid()) << s.error;
    const skel::Atlas* atlas = s.GetAtlas();
    ASSERT_EQ(atlas->PageCount(), 4u);
    EXPECT_GE(atlas->Page(0).texture, 0);
    // Each refused page gets no texture (-1) but keeps the 1 by 1 size from the atlas text, and
    // the sprite stays valid.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(atlas->Page(i).texture, -1) << atlas->Page(i).name;
        EXPECT_EQ(atlas->Page(i).width, 1) << "the size the atlas gives";
    }
}

}  // namespace skeleton_sprite_test
}  // namespace
