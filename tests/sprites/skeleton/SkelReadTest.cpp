// Reading the atlas and rig texts: what a sound text gives, and that every
// fault is refused whole with one error naming where and what.
#include "SkelTestUtil.h"

#include "support/XorShift.h"

#include <functional>

namespace {
namespace skel_read_test {

using namespace skeltest;

// Reads the full atlas text and checks that pages come back in file order, that each region is
// tied to its page, and that region coordinates follow the page's size.
TEST(SkelAtlasRead, PagesAndRegions)
{
    // The leading comment line and blank line must be skipped before the first page. Otherwise the
    // read would fail, because no page has started yet.
    std::string text = "# made by hand\n\n" + datafile::AtlasText(testsupport::FullAtlas());
    std::string error;
    // On a fault, Read returns null and fills `error`. Streaming `error` into the assertion makes
    // a failed read show the reader's own message.
    std::unique_ptr<skel::Atlas> atlas = skel::Atlas::Read(text.data(), text.size(), error);
    ASSERT_TRUE(atlas) << error;
    ASSERT_EQ(atlas->PageCount(), 2u);
    EXPECT_EQ(atlas->Page(0).name, "rig.png");
    EXPECT_EQ(atlas->Page(1).name, "extra.png");
    // Reading leaves every page's texture at -1; the read never creates a texture itself.
    EXPECT_EQ(atlas->Page(0).texture, -1) << "the owner makes the textures";
    ASSERT_EQ(atlas->RegionCount(), 5u);
    const skel::AtlasRegion* arm = atlas->FindRegion("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_TRUE(arm->rotated);
    EXPECT_EQ(arm->originalWidth, 20);
    EXPECT_EQ(arm->offsetY, 2);
    // The region's page pointer points into the atlas's own page storage, so it is compared by
    // address with `Page(0)`.
    EXPECT_EQ(arm->page, &atlas->Page(0));
    // Coordinates follow the page's size once its texture gave it the real
    // one: "gem" on a page widened to 64.
    const skel::AtlasRegion* gem = atlas->FindRegion("gem");
    // Changing the width alone leaves u and v as they were. `RefreshUVs` recomputes them from the
    // new size: 8 / 64 = 0.125 across, while the unchanged height of 32 gives 8 / 32 = 0.25 down.
    atlas->Page(1).width = 64;
    atlas->RefreshUVs();
    EXPECT_FLOAT_EQ(gem->u2, 8 / 64.0f);
    EXPECT_FLOAT_EQ(gem->v2, 8 / 32.0f);
    // An unknown name gives null rather than failing.
    EXPECT_EQ(atlas->FindRegion("nope"), nullptr);
}

// Each bad text must be refused with no atlas at all. The error only has to contain the expected
// fragment, so some cases check just the tail of the message. Line numbers count from 1.
TEST(SkelAtlasRead, FaultsNameTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Worked cases. Region 8 8 9 2 on a 16-wide page ends at 8 + 9 = 17 > 16. The rotated 4 x 20
    // region fits a 16 x 32 page unrotated, so the rotated footprint must be what gets checked. An
    // offset of 1 plus a width of 4 is 5, past the original width of 4. An overflowing or negative
    // size is quoted back as the token read.
    const Case cases[] = {
        {"", "atlas: no page"},
        {"# only a comment\n", "atlas: no page"},
        {"region \"a\" 0 0 1 1\n", "atlas line 1: a region before the first page"},
        {"page \"p\" 16 16\npage \"p\" 8 8\n", "atlas line 2: page \"p\": a second page of that name"},
        {"page p 16 16\n", "atlas line 1: a name in double quotes is missing"},
        {"page \"p 16 16\n", "atlas line 1: the name's closing quote is missing"},
        {"page \"\" 16 16\n", "atlas line 1: the name is empty"},
        {"page \"p\" 16\n", "atlas line 1: page \"p\": height is missing"},
        {"page \"p\" 0 16\n", "atlas line 1: page \"p\": width 0 is not from 1 to 65536"},
        {"page \"p\" 99999999999999999999 16\n", "is not a whole number from 1 to 65536"},
        {"page \"p\" -5 16\n", "width \"-5\" is not a whole number"},
        {"page \"p\" 16 16 extra\n", "atlas line 1: \"extra\" after the page's size"},
        {"page \"p\" 16 16\nregion \"a\" 8 8 9 2\n", "atlas line 2: region \"a\": the region reaches past its page \"p\""},
        {"page \"p\" 16 32\nregion \"a\" 0 0 4 20 rotate\n", "reaches past its page"},
        {"page \"p\" 16 16\nregion \"a\" 0 0 4 4 orig 4 4 offset 1 0\n", "do not fit inside its original size"},
        {"page \"p\" 16 16\nregion \"a\" 0 0 4 4 rotate rotate\n", "\"rotate\" is not rotate, orig or offset, or comes twice"},
        {"page \"p\" 16 16\nregion \"a\" 0 0 4 4 spin\n", "\"spin\" is not rotate, orig or offset"},
        {"page \"p\" 16 16\nregion \"a\" 0 0 4 4\nregion \"a\" 4 4 4 4\n", "atlas line 3: region \"a\": a second region of that name"},
        {"page \"p\" 16 16\nframe \"a\"\n", "atlas line 2: \"frame\" is neither page nor region"},
        {"page \"p\" 16 16\x01\n", "atlas line 1: a control character"},
    };
    // Each case is copied into a std::string so that Read gets a buffer with a size, even for the
    // empty text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        std::string text = c.text;
        // Even a text whose earlier lines were sound gives null: a fault refuses the whole atlas.
        EXPECT_EQ(skel::Atlas::Read(text.data(), text.size(), error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Page 64 x 32, region at (16, 8) sized 16 x 16. So u = 16 / 64 = 0.25 and v2 = (8 + 16) / 32 =
// 0.75.
TEST(SkelAtlasRead, HandMadeOneRegionAtlas)
{
    skel::Atlas atlas;
    skel::AtlasPage& page = atlas.AddPage("spr_gem", 64, 32, 7);
    skel::AtlasRegion& region = atlas.AddRegion(page, "gem", 16, 8, 16, 16);
    EXPECT_FLOAT_EQ(region.u, 0.25f);
    EXPECT_FLOAT_EQ(region.v2, 0.75f);
    // FindRegion returns the very object whose reference AddRegion gave back.
    EXPECT_EQ(atlas.FindRegion("gem"), &region);
    // A run-time region attachment on it: a 16 x 16 quad scaled, turned and
    // centred on its position.
    skel::AttachmentMaker loader(&atlas);
    // The second argument is the atlas region to look up; the first names the attachment.
    std::unique_ptr<skel::RegionAttachment> a = loader.NewRegionAttachment("gem", "gem");
    ASSERT_TRUE(a);
    a->width = 16;
    a->height = 16;
    a->x = 5;
    a->scaleX = 2;
    a->rotation = 90;
    // The offsets are computed only here, so they reflect width, height, x, scale and rotation
    // only as set before this call.
    a->UpdateOffset();
    // Bottom-left (-16, -8) turned 90 degrees: (8, -16), moved to x 5.
    EXPECT_NEAR(a->Offsets()[0], 13, kTol);
    EXPECT_NEAR(a->Offsets()[1], -16, kTol);
    // The first corner (bottom-left) takes the region's u and v2, so v grows downward on the page.
    EXPECT_FLOAT_EQ(a->UVs()[0], 0.25f);
    EXPECT_FLOAT_EQ(a->UVs()[1], 0.75f);
    // A path with no atlas region gives no attachment.
    EXPECT_EQ(loader.NewRegionAttachment("x", "nope"), nullptr);
    // A page without a size gives no coordinates rather than a division by 0.
    skel::AtlasPage& empty = atlas.AddPage("empty", 0, 0, -1);
    EXPECT_EQ(atlas.AddRegion(empty, "e", 0, 0, 4, 4).u2, 0);
}

// Reads the whole sample rig and checks each kind of part: bones, slots, skins, attachments,
// events and animations.
TEST(SkelJsonRead, FullRigReadsEveryPart)
{
    std::string json = datafile::RigJson(testsupport::FullRig());
    std::string atlasText = datafile::AtlasText(testsupport::FullAtlas());
    // The rig text followed directly by the atlas text, as a sprite block
    // stores them: only the JSON value is read.
    std::string both = json + atlasText;
    std::string error;
    // The atlas is read first because the rig reader resolves region attachment paths through it.
    std::unique_ptr<skel::Atlas> atlas = skel::Atlas::Read(atlasText.data(), atlasText.size(), error);
    ASSERT_TRUE(atlas);
    skel::RigReader reader(atlas.get());
    std::unique_ptr<skel::SkeletonData> data = reader.Read(both.data(), both.size());
    ASSERT_TRUE(data) << reader.Error();
    // ValueLength counts the bytes of the JSON value alone. It equals json.size() exactly, so none
    // of the trailing atlas bytes were read as rig text.
    EXPECT_EQ(reader.ValueLength(), json.size());
    EXPECT_EQ(data->Bones().size(), 4u);
    // Parents are pointers to the bones that Bones() owns, so identity is compared.
    EXPECT_EQ(data->Bones()[2]->parent, data->Bones()[1].get());
    EXPECT_EQ(data->Bones()[2]->inherit, skel::Inherit::NoScale);
    EXPECT_FLOAT_EQ(data->Bones()[1]->length, 12);
    ASSERT_EQ(data->Slots().size(), 5u);
    EXPECT_EQ(data->Slots()[1]->blend, skel::BlendMode::Additive);
    // The slot colour's alpha byte 0xc0 becomes 192 / 255 as a float, hence the tolerance.
    EXPECT_NEAR(data->Slots()[1]->color.a, 0xc0 / 255.0f, kTol);
    EXPECT_FALSE(data->Slots()[1]->hasDark);
    EXPECT_EQ(data->Slots()[4]->blend, skel::BlendMode::Screen);
    ASSERT_EQ(data->Skins().size(), 2u);
    // The default skin is the first one in the list.
    EXPECT_EQ(data->DefaultSkin(), data->Skins()[0].get());
    EXPECT_EQ(data->FindSkin("b"), data->Skins()[1].get());
    EXPECT_EQ(data->Skins()[0]->Entries().size(), 5u);
    // Get takes a slot index and an attachment name. The dynamic_cast confirms the stored
    // attachment's type.
    auto* clip = dynamic_cast<skel::ClipAttachment*>(data->Skins()[0]->Get(4, "clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->endSlot, data->Slots()[2].get());
    auto* mesh = dynamic_cast<skel::MeshAttachment*>(data->Skins()[0]->Get(2, "mesh"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsWeighted());
    // The "deform past the end" fault case below measures deform offsets against this same length
    // of 8.
    EXPECT_EQ(mesh->DeformLength(), 8u);
    EXPECT_EQ(mesh->triangles, (std::vector<uint16_t>{0, 1, 2}));
    ASSERT_EQ(data->Events().size(), 2u);
    EXPECT_EQ(data->FindEvent("step")->stringValue, "left");
    ASSERT_EQ(data->Animations().size(), 2u);
    EXPECT_EQ(data->Animations()[0]->Name(), "walk");
    EXPECT_FLOAT_EQ(data->Animations()[0]->Duration(), 1);
    // rotate, translate, scale, shear, colour, two-colour, attachment,
    // deform, draw order, events.
    EXPECT_EQ(data->Animations()[0]->Timelines().size(), 10u);
    // An unknown bone gives index -1; an unknown animation gives null.
    EXPECT_EQ(data->FindBoneIndex("tail"), 3);
    EXPECT_EQ(data->FindBoneIndex("nope"), -1);
    EXPECT_EQ(data->FindAnimation("nope"), nullptr);
}

// A rig changed by `edit`, read: its error must hold `expected`.
struct Fault {
    const char* name;
    std::function<void(datafile::RigRecord&)> edit;
    const char* expected;
};

// Each case makes one edit to the full rig. The error must name the place as index and name,
// nested with " / ". Worked counts: with 4 bones a weight may name bone 0 to 3. With 3 mesh
// vertices a triangle index runs 0 to 2, and six uv numbers less one is 5. Resizing the box to 4
// numbers leaves 2 vertices. A deform offset of 7 plus 2 numbers is 9, past 8. Five slots less one
// in the draw order names 4.
TEST(SkelJsonRead, FaultsInTheRigAreNamed)
{
    using datafile::RigRecord;
    const Fault faults[] = {
        {"no bones", [](RigRecord& r) { r.bones.clear(); }, "\"bones\" is missing or empty"},
        {"forward parent",
         [](RigRecord& r) { r.bones[1].parent = "arm"; },
         "bones[1] \"hip\": parent \"arm\" is not an earlier bone"},
        {"own parent", [](RigRecord& r) { r.bones[1].parent = "hip"; }, "parent \"hip\" is not an earlier bone"},
        {"second root", [](RigRecord& r) { r.bones[3].parent = ""; }, "bones[3] \"tail\": \"parent\" is missing"},
        {"root with parent", [](RigRecord& r) { r.bones[0].parent = "hip"; }, "the first bone is the root"},
        {"bone twice", [](RigRecord& r) { r.bones[3].name = "hip"; }, "bones[3] \"hip\": a second bone named \"hip\""},
        {"bone unnamed", [](RigRecord& r) { r.bones[2].name = ""; }, "bones[2]: \"name\" is empty"},
        {"inherit", [](RigRecord& r) { r.bones[2].inherit = "normal"; }, "\"inherit\" \"normal\" is not one of"},
        {"slot bone", [](RigRecord& r) { r.slots[1].bone = "leg"; }, "slots[1] \"arm\": there is no bone \"leg\""},
        {"slot colour", [](RigRecord& r) { r.slots[0].color = "fff"; }, "\"color\" \"fff\" is not 8 hex digits"},
        {"dark colour", [](RigRecord& r) { r.slots[0].dark = "12345g"; }, "\"dark\" \"12345g\" is not 6 hex digits"},
        {"blend", [](RigRecord& r) { r.slots[0].blend = "darken"; }, "\"blend\" \"darken\" is not one of"},
        {"slot twice", [](RigRecord& r) { r.slots[4].name = "body"; }, "a second slot named \"body\""},
        {"attachment slot",
         [](RigRecord& r) { r.skins[0].attachments[0].slot = "leg"; },
         "skins[0] \"default\" / attachments[0] \"head\": there is no slot \"leg\""},
        {"region missing",
         [](RigRecord& r) { r.skins[1].attachments[0].path = "nope"; },
         "skins[1] \"b\" / attachments[0] \"head\": region \"nope\" is not in the atlas"},
        {"attachment twice",
         [](RigRecord& r) { r.skins[0].attachments[1] = r.skins[0].attachments[0]; },
         "slot \"body\" already has an attachment of that name"},
        {"attachment type", [](RigRecord& r) { r.skins[0].attachments[0].type = "sprite"; }, "\"type\" \"sprite\""},
        {"weight bone",
         [](RigRecord& r) { r.skins[0].attachments[2].weights[1][1].bone = 4; },
         "attachments[2] \"mesh\" / weights[1]: influence 1 bone 4 is not a whole number from 0 to 3"},
        {"weight bone negative",
         [](RigRecord& r) { r.skins[0].attachments[2].weights[0][0].bone = -1; },
         "influence 0 bone -1 is not a whole number"},
        {"empty vertex",
         [](RigRecord& r) { r.skins[0].attachments[2].weights[2].clear(); },
         "weights[2]: is not an array of [bone, x, y, weight] influences"},
        {"triangle index",
         [](RigRecord& r) { r.skins[0].attachments[2].triangles[2] = 3; },
         "triangles[2] 3 is not a whole number from 0 to 2"},
        {"partial triangle",
         [](RigRecord& r) { r.skins[0].attachments[2].triangles.push_back(0); },
         "not a whole number of triangles"},
        {"uv count",
         [](RigRecord& r) { r.skins[0].attachments[2].uvs.pop_back(); },
         "\"uvs\" holds 5 numbers for 3 vertices"},
        {"box of two",
         [](RigRecord& r) { r.skins[0].attachments[3].vertices.resize(4); },
         "attachments[3] \"box\": fewer than 3 vertices"},
        {"odd vertices",
         [](RigRecord& r) { r.skins[0].attachments[3].vertices.push_back(1); },
         "\"vertices\" holds an odd count of numbers"},
        {"clip end", [](RigRecord& r) { r.skins[0].attachments[4].end = "leg"; }, "there is no slot \"leg\""},
        {"key order",
         [](RigRecord& r) { r.animations[0].bones[0].rotate[1].time = -1; },
         "animations[0] \"walk\" / bones[0] \"hip\" / rotate[1]: \"time\" -1 is negative"},
        {"keys backwards",
         [](RigRecord& r) {
             // Key 0 now lies at time 2, after key 1's time of 1, so the error falls on rotate[1].
             r.animations[0].bones[0].rotate[0].time = 2;
         },
         "rotate[1]: \"time\" 1 comes before the previous key's 2"},
        {"curve x",
         [](RigRecord& r) { r.animations[0].bones[0].rotate[0].curve.cx2 = 1.5f; },
         "rotate[0]: \"curve\" control x values must lie from 0 to 1"},
        {"timeline bone", [](RigRecord& r) { r.animations[0].bones[0].bone = "leg"; }, "there is no bone \"leg\""},
        {"two colours without dark",
         [](RigRecord& r) { r.animations[0].slots[1].slot = "body"; },
         "\"twoColor\" keys for a slot without a dark colour"},
        {"deform attachment",
         [](RigRecord& r) { r.animations[0].deform[0].attachment = "nope"; },
         "skin \"default\" has no attachment \"nope\" for slot \"skin\""},
        {"deform region",
         [](RigRecord& r) {
             // This points the deform at slot "body" and its region "head". A region has no
             // vertices to deform, so it must be refused.
             r.animations[0].deform[0].slot = "body";
             r.animations[0].deform[0].attachment = "head";
         },
         "attachment \"head\" is a region"},
        {"deform past the end",
         [](RigRecord& r) { r.animations[0].deform[0].keys[1].offset = 7; },
         "keys[1]: \"offset\" 7 and 2 numbers reach past the attachment's 8"},
        {"deform offset huge",
         [](RigRecord& r) { r.animations[0].deform[0].keys[1].offset = 2000000000; },
         "\"offset\" 2000000000 is not a whole number from 0 to 8"},
        {"draw order short",
         [](RigRecord& r) { r.animations[0].drawOrder[0].order.pop_back(); },
         "drawOrder[0]: \"order\" names 4 slots, not every one of the 5 once"},
        {"draw order twice",
         [](RigRecord& r) { r.animations[0].drawOrder[0].order[0] = "body"; },
         "\"order\" names slot \"body\" twice"},
        {"draw order slot",
         [](RigRecord& r) { r.animations[0].drawOrder[0].order[0] = "leg"; },
         "there is no slot \"leg\""},
        {"event", [](RigRecord& r) { r.animations[0].events[0].text = "jump"; }, "events[0]: there is no event \"jump\""},
        {"event twice", [](RigRecord& r) { r.events[1].name = "step"; }, "a second event named \"step\""},
        {"animation twice", [](RigRecord& r) { r.animations[1].name = "walk"; }, "a second animation named \"walk\""},
        {"skin twice", [](RigRecord& r) { r.skins[1].name = "default"; }, "a second skin named \"default\""},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // A fresh copy of the full rig per case keeps each edit from leaking into the cases after
        // it.
        datafile::RigRecord r = testsupport::FullRig();
        f.edit(r);
        // Load writes the record to JSON and reads it against the default full atlas. A fault
        // leaves data null with the reader's error.
        Rig rig = Load(r);
        EXPECT_FALSE(rig.data);
        EXPECT_NE(rig.error.find(f.expected), std::string::npos) << rig.error;
    }
}

TEST(SkelJsonRead, FaultsInTheTextAreNamed)
{
    const std::string good = datafile::RigJson(testsupport::FullRig());
    // Only the first match of `from` is replaced. A missing fragment fails the test, since the
    // case would otherwise read the unchanged good text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"empty", "", "the JSON text is empty"},
        {"truncated", good.substr(0, good.size() / 2), "the JSON text ends inside its value"},
        {"not JSON", "{bones:", "JSON text, byte"},
        {"array", "[1, 2]", "the text is an array, not an object"},
        {"NaN", replaced("\"length\":12", "\"length\":NaN"), "bones[1] \"hip\": \"length\" is not a finite number"},
        {"infinity", replaced("\"length\":12", "\"length\":-Infinity"), "\"length\" is not a finite number"},
        {"too big for a float", replaced("\"length\":12", "\"length\":1e39"), "\"length\" is not a finite number"},
        {"string for number", replaced("\"length\":12", "\"length\":\"12\""), "\"length\" is a string, not a number"},
        {"unknown key", replaced("\"length\":12", "\"lenght\":12"), "bones[1] \"hip\": unknown key \"lenght\""},
        {"bones not array", "{\"bones\":{}}", "\"bones\" is an object, not an array"},
        {"NUL in name", replaced("\"name\":\"hip\"", "\"name\":\"h\\u0000ip\""), "\"name\" holds a NUL character"},
        {"fractional index", replaced("\"triangles\":[0,1,2]", "\"triangles\":[0,1.5,2]"), "triangles[1] 1.5 is not a whole number"},
        {"huge index", replaced("\"triangles\":[0,1,2]", "\"triangles\":[0,1e300,2]"), "triangles[1] 1e+300 is not a whole number"},
        {"curve word", replaced("\"curve\":\"stepped\"", "\"curve\":\"smooth\""), "\"curve\" is not \"linear\", \"stepped\""},
        {"element not object", replaced("\"bones\":[", "\"bones\":[7,"), "bones[0]: is a number, not an object"},
        {"deep nesting", std::string(200, '[') + std::string(200, ']'), "JSON text, byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig = LoadText(c.text);
        EXPECT_FALSE(rig.data);
        EXPECT_NE(rig.error.find(c.expected), std::string::npos) << rig.error;
    }
    // Without an atlas, region attachments cannot be read.
    skel::RigReader bare(nullptr);
    EXPECT_FALSE(bare.Read(good.data(), good.size()));
    EXPECT_NE(bare.Error().find("is not in the atlas"), std::string::npos);
}

TEST(SkelJsonRead, MutatedTextsGiveDataOrOneError)
{
    // Every truncation, and random byte changes: each read ends in data or an
    // error (the sanitizers watch for the rest).
    const std::string good = datafile::RigJson(testsupport::FullRig());
    // n stays below good.size(), so every prefix (from empty upward in steps of 3) lacks at least
    // the final byte and must give no data and an error.
    for (size_t n = 0; n < good.size(); n += 3) {
        Rig rig = LoadText(good.substr(0, n));
        ASSERT_FALSE(rig.data) << n;
        ASSERT_FALSE(rig.error.empty()) << n;
    }
    // The fixed seed makes the mutated texts the same on every run.
    testsupport::XorShift rng(49);
    // The bytes are JSON-significant, so the changes hit numbers, strings and structure. `sizeof -
    // 1` leaves out the terminating NUL.
    const char replacements[] = "0123456789-.e\"[]{},:nN";
    int loaded = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string text = good;
        // One to three bytes change per text; the same position may be hit twice.
        for (uint32_t k = 0, n = 1 + rng.Below(3); k < n; ++k)
            text[rng.Below(static_cast<uint32_t>(text.size()))] = replacements[rng.Below(sizeof replacements - 1)];
        Rig rig = LoadText(text);
        if (rig.data) {
            ++loaded;
            // What loads can be posed and animated.
            skel::Skeleton sk(*rig.data);
            skel::MixTable mixes(*rig.data);
            skel::Animator state(mixes);
            for (const auto& a : rig.data->Animations()) {
                state.SetAnimation(0, a.get(), true);
                state.Update(0.37f);
                state.Apply(sk);
                sk.UpdateWorldTransform();
            }
        } else {
            ASSERT_FALSE(rig.error.empty()) << i;
        }
    }
    // At least one mutation must load, so the posing path runs and not only the error paths.
    EXPECT_GT(loaded, 0);
}

TEST(SkelAtlasRead, MutatedTextsGiveAnAtlasOrOneError)
{
    const std::string good = datafile::AtlasText(testsupport::FullAtlas());
    // An accepted atlas has a page, and every region ends within its page: u2 and v2 are at most
    // 1. A refused one must leave an error.
    auto read = [](const std::string& text) {
        std::string error;
        {
            std::unique_ptr<skel::Atlas> atlas = skel::Atlas::Read(text.data(), text.size(), error);
            if (atlas) {
                EXPECT_GT(atlas->PageCount(), 0u);
                for (size_t i = 0; i < atlas->RegionCount(); ++i) {
                    const skel::AtlasRegion& r = atlas->Region(i);
                    EXPECT_LE(r.u2, 1.0f);
                    EXPECT_LE(r.v2, 1.0f);
                }
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    };
    // `n <= size` includes the empty text and the complete one.
    for (size_t n = 0; n <= good.size(); ++n) read(good.substr(0, n));
    testsupport::XorShift rng(125);
    // Space, quote, newline, '#', '-' and 'x' break tokens, names, lines, comments and signs.
    const char replacements[] = "0123456789 \"\n#-x";
    // Two thousand single-byte changes with their own seed, each either read or refused with an
    // error.
    for (int i = 0; i < 2000; ++i) {
        std::string text = good;
        text[rng.Below(static_cast<uint32_t>(text.size()))] = replacements[rng.Below(sizeof replacements - 1)];
        read(text);
    }
}

}  // namespace skel_read_test
}  // namespace
