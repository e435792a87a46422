// A skeleton state's run-time attachments and attachment lookups, bone data
// and bone state through ds maps, slot colours and lists, bounds, the
// collision tests and slot finding.
#include "SkeletonDrawUtil.h"
#include "support/DsMapContents.h"

#include "core/BuiltinArgs.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "sprites/skeleton/SkelBounds.h"
#include "sprites/skeleton/SkelData.h"

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace skeleton_attach_test {

using namespace skeldraw;
using kiln::test::MapContents;

// Slot "body" shows "head" (20 x 10) on the root; skin "alt" has "alt_head"
// for it; slot "empty" shows nothing.
RigRecord SkinnedRig()
{
    RigRecord rig = SlotRig({{"body", "root", "", "", "head", ""}, {"empty", "arm", "", "", "", ""}},
                            {RegionOn("body", "head")});
    RigAttachment alt = RegionOn("body", "alt_head", "head_b");
    rig.skins.push_back({"alt", {alt}});
    return rig;
}

double Number(const std::map<std::string, std::string>& map, const std::string& key)
{
    auto it = map.find(key);
    return it == map.end() ? std::nan("") : std::stod(it->second);
}

// Map helpers of the bone map tests (the file shares a unity group).
namespace bonemaps {

RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Game code's replace and delete on a map by id.
void Replace(int32_t map, const char* key, RValue value)
{
    RValue k = Text(key);
    {
        DsLock lock;
        DsMap_Get(map)->Replace(&k, &value);
    }
    RValue_Free(&k);
    RValue_Free(&value);
}

void Delete(int32_t map, const char* key)
{
    RValue k = Text(key);
    {
        DsLock lock;
        DsMap_Get(map)->Delete(&k);
    }
    RValue_Free(&k);
}

// Every key, kind word, flags and value of a map in its iteration order
// (numbers by their bits), so that a map written over in place can be told
// from a fresh one.
std::vector<std::string> Ordered(int32_t id)
{
    std::vector<std::string> out;
    DsLock lock;
    if (const CDS_Map* map = DsMap_Get(id))
        map->ForEach([&](const DsMapPair& pair) {
            std::string text = kiln::test::ValueTextOf(&pair.key) + "=" + std::to_string(pair.value.kind) + "/" +
                std::to_string(pair.value.flags) + ":";
            if ((pair.value.kind & KIND_MASK) == KIND_REAL)
                text += std::to_string(pair.value.v64);
            else
                text += kiln::test::ValueTextOf(&pair.value);
            out.push_back(text);
        });
    return out;
}

using Write = bool (CSkeletonInstance::*)(const char*, int32_t) const;

// What a write of the bone leaves in a new map.
std::vector<std::string> Fresh(const CSkeletonInstance& state, Write write, const char* bone)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    EXPECT_TRUE((state.*write)(bone, map));
    std::vector<std::string> out = Ordered(map);
    DsMap_Destroy(map);
    return out;
}

}  // namespace bonemaps

class SkeletonAttachmentTest : public SkeletonDrawTest {};

TEST_F(SkeletonAttachmentTest, SpritesWithoutFrameEntriesOrPagesAreRefused)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    CSprite* vector = NewSprite(8, 8, 0, 0);
    vector->kind = SPRITE_VECTOR;
    vector->name = "spr_vector";
    CSprite* empty = Bitmap(1, 8, 8);
    empty->frameCount = 0;
    empty->name = "spr_empty";
    CSprite* gone = Bitmap(1, 8, 8);
    GR_Texture_Free(gone->tpageEntries[0]->page);
    pages.pop_back();
    for (CSprite* refused : {vector, empty}) {
        ConsoleCapture log;
        EXPECT_FALSE(state.CreateAttachmentFromSprite("a", refused, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
        EXPECT_EQ(log.output.Text(),
                  std::string("ERROR: Sprite '") + refused->name + "' is not valid for use as an attachment\n");
    }
    ConsoleCapture log;
    EXPECT_FALSE(state.CreateAttachmentFromSprite("a", gone, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1)) << "its page is gone";
    EXPECT_EQ(state.RuntimeAttachmentCount(), 0u);
}

TEST_F(SkeletonAttachmentTest, AFrameBecomesARegionOnItsPageAndACroppedOneIsWarnedAbout)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    CSprite* strip = Bitmap(3, 16, 8);  // one 48 x 8 page
    strip->name = "spr_strip";
    {
        ConsoleCapture log;
        // Frame 4 wraps to frame 1.
        ASSERT_TRUE(state.CreateAttachmentFromSprite("gem", strip, 4, 0, 0, 1, 1, 0, 0x0000FF, 2.0f));
        EXPECT_TRUE(log.debug.lines.empty());
    }
    TPageEntry* entry = strip->tpageEntries[2];
    entry->srcW = 12;
    entry->targetX = 3;
    {
        ConsoleCapture log;
        ASSERT_TRUE(state.CreateAttachmentFromSprite("cut", strip, 2, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
        EXPECT_EQ(log.debug.Text(), "WARNING: Sprite 'spr_strip' is cropped, sprites used by Spine must be uncropped\n");
    }
    EXPECT_EQ(state.RuntimeAttachmentCount(), 2u);
    state.SetAttachment("body", "gem", true);
    s->DrawSkeleton("", nullptr, 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1, &state);
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    // The page's texture may be wider than its 48 pixels.
    const float texel = GR_Texture_Get(strip->tpageEntries[1]->page)->invTexWidth;
    for (const EmittedVertex& e : v) {
        EXPECT_EQ(e.colour, 0xFF0000FFu) << "red, alpha clamped to 1";
        EXPECT_GE(e.u, 16.0f * texel - 1e-6f);
        EXPECT_LE(e.u, 32.0f * texel + 1e-6f);
    }
    EXPECT_NEAR(ExtentOf(v).right - ExtentOf(v).left, 16.0f, 1e-3);
    // The cropped frame's attachment is placed less its offset.
    state.SetAttachment("body", "cut", true);
    s->DrawSkeleton("", nullptr, 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1, &state);
    const Extent cut = ExtentOf(AllVertices());
    EXPECT_NEAR((cut.left + cut.right) / 2, 100 - 3, 1e-3);
}

TEST_F(SkeletonAttachmentTest, LookupsGoCurrentSkinThenOtherSkinsThenRuntime)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    const int32_t page = Page(16, 16);
    for (const char* name : {"head", "alt_head", "mine"})
        ASSERT_TRUE(state.CreateAttachment(name, "spr", page, 4, 4, 0, 0, 0.25f, 0.25f, 0, 0, 1, 1, 0, 1, 1, 1, 1));
    skel::Slot* body = state.GetSkeleton()->FindSlot("body");
    const skel::Skin* base = s->Data()->FindSkin("default");
    const skel::Skin* alt = s->Data()->FindSkin("alt");

    state.SetAttachment("body", "alt_head", false);
    EXPECT_EQ(body->GetAttachment(), alt->Get(0, "alt_head")) << "another skin before the run-time one";
    state.SetAttachment("body", "head", false);
    EXPECT_EQ(body->GetAttachment(), base->Get(0, "head"));
    state.SetAttachment("body", "head", true);
    EXPECT_NE(body->GetAttachment(), base->Get(0, "head")) << "custom only: the run-time one";
    EXPECT_EQ(state.GetAttachmentName("body"), "head");
    state.SetAttachment("body", "nosuch", false);
    EXPECT_EQ(state.GetAttachmentName("body"), "head") << "nothing found changes nothing";
    state.SetAttachment("body", nullptr, false);
    EXPECT_EQ(state.GetAttachmentName("body"), "");
    EXPECT_EQ(state.GetAttachmentName("nosuch"), "");

    EXPECT_TRUE(state.FindAttachment("empty", "mine")) << "run-time attachments fit every slot";
    CSkeletonInstance plain(s);
    EXPECT_TRUE(plain.FindAttachment("body", "alt_head"));
    EXPECT_FALSE(plain.FindAttachment("empty", "alt_head")) << "skins hold it for body only";
    EXPECT_FALSE(plain.FindAttachment("nosuch", "alt_head"));

    // A copy makes its own run-time attachments and shows what the original shows.
    state.SetAttachment("body", "mine", false);
    CSkeletonInstance copy(state);
    EXPECT_EQ(copy.RuntimeAttachmentCount(), 3u);
    EXPECT_EQ(copy.GetAttachmentName("body"), "mine");
    EXPECT_NE(copy.GetSkeleton()->FindSlot("body")->GetAttachment(), body->GetAttachment());
}

TEST_F(SkeletonAttachmentTest, SettingAttachmentsNeedsASkin)
{
    RigRecord rig = SkinnedRig();
    rig.skins.clear();
    rig.slots[0].attachment = "";
    CSkeletonSprite* s = Load(rig);
    CSkeletonInstance state(s);
    const int32_t page = Page(16, 16);
    ASSERT_TRUE(state.CreateAttachment("mine", "spr", page, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1))
        << "an attachment on data without skins belongs to no skin";
    ConsoleCapture log;
    state.SetAttachment("body", "mine", false);
    EXPECT_EQ(log.debug.Text(),
              "Skeleton instance has no skin set so cannot set attachment \"mine\" on slot \"body\"\n");
    EXPECT_EQ(state.GetAttachmentName("body"), "");

    CSkeletonInstance invalid(nullptr);
    invalid.SetAttachment("body", "mine", false);
    EXPECT_NE(log.debug.Text().find("Skeleton instance invalid - attempting to set attachment \"mine\" on slot "
                                    "\"body\"\n"),
              std::string::npos);
}

TEST_F(SkeletonAttachmentTest, ReleasingAStateLeavesTheBorrowedPage)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    const int32_t page = Page(16, 16);
    {
        CSkeletonInstance state(s);
        ASSERT_TRUE(state.CreateAttachment("mine", "spr", page, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1));
        CSkeletonInstance copy(state);
    }
    EXPECT_TRUE(GR_Texture_Exists(page));
}

// ---------------------------------------------------------------- bones and slots

TEST_F(SkeletonAttachmentTest, BoneMapsCarryTheirKeys)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    ASSERT_NE(state.Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr), nullptr);
    const int32_t map = DsMap_CreateFromPairs(1, "stale", 1.0, static_cast<const char*>(nullptr));
    auto keys = [&] {
        std::set<std::string> out;
        for (const auto& [k, v] : MapContents(map))
            out.insert(k);
        return out;
    };
    ASSERT_TRUE(state.GetBoneData("arm", map));
    EXPECT_EQ(keys(), (std::set<std::string>{"length", "x", "y", "angle", "xscale", "yscale", "parent"}));
    EXPECT_EQ(MapContents(map)["parent"], "root");
    EXPECT_EQ(Number(MapContents(map), "x"), 40.0);
    ASSERT_TRUE(state.GetBoneState("arm", map));
    EXPECT_EQ(keys(), (std::set<std::string>{"x", "y", "angle", "xscale", "yscale", "worldX", "worldY", "worldAngleX",
                                             "worldAngleY", "worldScaleX", "worldScaleY", "appliedAngle", "parent"}));
    ASSERT_TRUE(state.GetBoneState("root", map));
    EXPECT_EQ(keys().count("parent"), 0u) << "the root has no parent";
    ASSERT_TRUE(state.GetBoneData("root", map));
    EXPECT_EQ(MapContents(map)["parent"], "");

    EXPECT_FALSE(state.GetBoneData("nosuch", map));
    EXPECT_FALSE(state.GetBoneState("arm", 9999));
    EXPECT_FALSE(state.SetBoneData("arm", 9999));
    DsMap_Destroy(map);
}

// A bone written into the map the last write filled reuses that write's
// pairs; whatever game code did to the map in between, it must end as a
// fresh write leaves a new map.
TEST_F(SkeletonAttachmentTest, ABoneMapWrittenAgainEndsAsAFreshWrite)
{
    using namespace bonemaps;
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    skel::Skeleton* sk = state.Pose(0, 10, 20, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(sk, nullptr);
    int32_t marked = -1;
    struct Case {
        const char* name;
        std::function<void(int32_t& map)> between;
        Write write = &CSkeletonInstance::GetBoneState;
        const char* bone = "arm";
    };
    const Case cases[] = {
        {"nothing", [](int32_t&) {}},
        {"the bone moved",
         [&](int32_t&) {
             sk->FindBone("arm")->x = 12.5f;
             sk->UpdateWorldTransform();
         }},
        {"a value replaced by another number", [](int32_t& m) { Replace(m, "x", RValue_Real(99)); }},
        {"a value replaced by a text", [](int32_t& m) { Replace(m, "worldX", Text("text")); }},
        {"the parent's text replaced", [](int32_t& m) { Replace(m, "parent", Text("elsewhere")); }},
        {"a key added", [](int32_t& m) { DsMap_AddReal(m, "extra", 1); }},
        {"a key deleted", [](int32_t& m) { Delete(m, "angle"); }},
        {"a key deleted and added again",
         [](int32_t& m) {
             Delete(m, "x");
             DsMap_AddReal(m, "x", 3);
         }},
        {"a marked list in place of a value",
         [&](int32_t& m) {
             Delete(m, "y");
             marked = DsList_Create();
             DsMap_AddListLocked(m, "y", marked);
         }},
        {"the map cleared", [](int32_t& m) { DsMap_ClearLocked(m); }},
        {"another map in its id",
         [](int32_t& m) {
             DsMap_Destroy(m);
             m = DsMap_CreateFromPairs(0);
         }},
        {"the root, which has no parent", [](int32_t&) {}, &CSkeletonInstance::GetBoneState, "root"},
        {"the set-up pose", [](int32_t&) {}, &CSkeletonInstance::GetBoneData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t map = DsMap_CreateFromPairs(0);
        ASSERT_TRUE(state.GetBoneState("arm", map));
        ASSERT_TRUE(state.GetBoneState("arm", map));
        c.between(map);
        ASSERT_TRUE((state.*c.write)(c.bone, map));
        EXPECT_EQ(Ordered(map), Fresh(state, c.write, c.bone));
        DsMap_Destroy(map);
    }
    DsLock lock;
    EXPECT_EQ(g_DsPoolState.lists.Get(marked), nullptr) << "the list the map marked goes as it would with a clear";
}

// Five maps written in turn (more than the writes remembered), each with a
// bone and kind of write of its own and the first written twice over, one
// of them changed by game code between rounds and one destroyed and made
// again: every map ends as a fresh write of its last bone leaves a new map.
TEST_F(SkeletonAttachmentTest, BoneMapsWrittenInTurnEachEndAsAFreshWrite)
{
    using namespace bonemaps;
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    skel::Skeleton* sk = state.Pose(0, 10, 20, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(sk, nullptr);
    const Write boneState = &CSkeletonInstance::GetBoneState, boneData = &CSkeletonInstance::GetBoneData;
    struct Target {
        Write write;
        const char* bone;
        int map;  // into maps[]
    };
    const Target targets[] = {{boneState, "arm", 0}, {boneState, "root", 1}, {boneData, "arm", 2},
                              {boneState, "arm", 3}, {boneData, "root", 4},  {boneState, "root", 0}};
    constexpr int kRounds = 4;
    auto pose = [&](int round) {
        sk->FindBone("arm")->x = 5.0f + float(round);
        sk->UpdateWorldTransform();
    };
    // What each write leaves, worked out before any of the writes below.
    std::vector<std::vector<std::string>> expected[kRounds];
    for (int round = 0; round < kRounds; ++round) {
        pose(round);
        for (const Target& t : targets)
            expected[round].push_back(Fresh(state, t.write, t.bone));
    }
    int32_t maps[5];
    for (int32_t& map : maps)
        map = DsMap_CreateFromPairs(0);
    for (int round = 0; round < kRounds; ++round) {
        pose(round);
        for (const Target& t : targets)
            ASSERT_TRUE((state.*t.write)(t.bone, maps[t.map]));
        for (size_t i = 0; i < std::size(targets); ++i) {
            if (i == 0) continue;  // map 0 was written again by the last target
            SCOPED_TRACE("round " + std::to_string(round) + ", target " + std::to_string(i));
            EXPECT_EQ(Ordered(maps[targets[i].map]), expected[round][i]);
        }
        Replace(maps[1], "x", RValue_Real(-3));
        DsMap_Destroy(maps[2]);
        maps[2] = DsMap_CreateFromPairs(0);
    }
    for (int32_t map : maps)
        DsMap_Destroy(map);
}

// Bones asked for by String values (as the builtins pass their argument):
// more names in turn than the state keeps, the same text in another record,
// a name whose value was let go and a new one made, and a map last written
// by a state that is gone. Every write ends as the write by the bare text.
TEST_F(SkeletonAttachmentTest, BonesAskedForByTextValuesAreTheBonesOfTheirTexts)
{
    using namespace bonemaps;
    RigRecord rig = SlotRig({}, {});
    for (int i = 0; i < 6; ++i) {
        RigBone b = testsupport::Bone("b" + std::to_string(i), i == 0 ? "arm" : "b" + std::to_string(i - 1));
        b.x = float(i + 1);
        b.rotation = float(15 * i);
        rig.bones.push_back(b);
    }
    CSkeletonSprite* s = Load(rig);
    auto state = std::make_unique<CSkeletonInstance>(s);
    ASSERT_NE(state->Pose(0, 10, 20, 1, 1, 0, nullptr, nullptr), nullptr);
    const Write byText = &CSkeletonInstance::GetBoneState;
    const int32_t map = DsMap_CreateFromPairs(0);
    auto ask = [&](const char* bone, const RValue& value) {
        SCOPED_TRACE(bone);
        ASSERT_TRUE(state->GetBoneState(bone, map, &value));
        EXPECT_EQ(Ordered(map), Fresh(*state, byText, bone));
    };
    std::vector<RValue> names;
    for (const char* name : {"root", "arm", "b0", "b1", "b2", "b3", "b4", "b5"})
        names.push_back(Text(name));
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t at = round == 1 ? names.size() - 1 - i : i;
            ask(names[at].str->text, names[at]);
            ask(names[2].str->text, names[2]);  // one asked for between the others
        }
    RValue again = Text("b3");  // the same text, another record
    ask("b3", again);
    RValue_Free(&again);
    for (const char* name : {"b4", "b5", "b1"}) {
        RValue once = Text(name);  // let go at once: its record may be made again for the next
        ask(name, once);
        RValue_Free(&once);
    }
    ask("b2", names[4]);  // the text passed is the name, whatever the value holds
    {
        SCOPED_TRACE("unknown");
        RValue unknown = Text("none");
        EXPECT_FALSE(state->GetBoneState("none", map, &unknown));
        RValue_Free(&unknown);
    }
    // The map keeps its parent text when the state that wrote it goes.
    ask("b5", names[7]);
    state = std::make_unique<CSkeletonInstance>(s);
    ASSERT_NE(state->Pose(0, 10, 20, 1, 1, 0, nullptr, nullptr), nullptr);
    ask("b5", names[7]);
    ask("b0", names[2]);
    for (RValue& name : names)
        RValue_Free(&name);
    DsMap_Destroy(map);
}

TEST_F(SkeletonAttachmentTest, BoneDataSetThroughAMapReachesEveryStateOfTheSprite)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance first(s);
    const int32_t map = DsMap_CreateFromPairs(2, "x", 7.0, static_cast<const char*>(nullptr), "angle", 45.0,
                                              static_cast<const char*>(nullptr));
    ASSERT_TRUE(first.SetBoneData("arm", map));
    CSkeletonInstance second(s);
    const skel::Bone* arm = second.GetSkeleton()->FindBone("arm");
    EXPECT_EQ(arm->x, 7.0f);
    EXPECT_EQ(arm->rotation, 45.0f);
    EXPECT_EQ(arm->y, 0.0f) << "keys not in the map stay";
    ASSERT_TRUE(first.GetBoneData("arm", map));
    EXPECT_EQ(Number(MapContents(map), "x"), 7.0);
    DsMap_Destroy(map);
}

TEST_F(SkeletonAttachmentTest, BoneStateKeepsTheLocalPositionUnlessTheWorldPositionMoves)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    skel::Skeleton* sk = state.Pose(0, 10, 20, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(sk, nullptr);
    skel::Bone* arm = sk->FindBone("arm");
    const float wx = arm->worldX, wy = arm->worldY;
    // World position within 0.01 of the bone's: "x" and "y" are taken.
    int32_t map = DsMap_CreateFromPairs(4, "worldX", double(wx) + 0.005, static_cast<const char*>(nullptr), "worldY",
                                        double(wy), static_cast<const char*>(nullptr), "x", 3.0,
                                        static_cast<const char*>(nullptr), "y", 4.0, static_cast<const char*>(nullptr));
    ASSERT_TRUE(state.SetBoneState("arm", map));
    EXPECT_EQ(arm->x, 3.0f);
    EXPECT_EQ(arm->y, 4.0f);
    DsMap_Destroy(map);
    // Farther: the local position comes from the world one through the parent.
    map = DsMap_CreateFromPairs(3, "worldX", double(wx) + 5, static_cast<const char*>(nullptr), "x", 3.0,
                                static_cast<const char*>(nullptr), "angle", 30.0, static_cast<const char*>(nullptr));
    ASSERT_TRUE(state.SetBoneState("arm", map));
    float lx = 0, ly = 0;
    sk->FindBone("root")->WorldToLocal(wx + 5, wy, lx, ly);
    EXPECT_NEAR(arm->x, lx, 1e-4);
    EXPECT_NEAR(arm->y, ly, 1e-4);
    EXPECT_EQ(arm->rotation, 30.0f);
    DsMap_Destroy(map);
}

// Each key of a bone's state holds its own field of the bone, when the map
// is written afresh and when it is written over in place: the fields are
// set apart from one another, the local transform moved on since the pose
// applied it.
TEST_F(SkeletonAttachmentTest, EachKeyOfABoneStateHoldsItsOwnField)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    skel::Skeleton* sk = state.Pose(0, 10, 20, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(sk, nullptr);
    skel::Bone& arm = *sk->FindBone("arm");
    struct Key {
        const char* key;
        std::function<float()> field;
    };
    const Key keys[] = {
        {"x", [&] { return arm.x; }},
        {"y", [&] { return arm.y; }},
        {"angle", [&] { return arm.rotation; }},
        {"xscale", [&] { return arm.scaleX; }},
        {"yscale", [&] { return arm.scaleY; }},
        {"worldX", [&] { return arm.worldX; }},
        {"worldY", [&] { return arm.worldY; }},
        {"worldAngleX", [&] { return arm.WorldRotationX(); }},
        {"worldAngleY", [&] { return arm.WorldRotationY(); }},
        {"worldScaleX", [&] { return arm.WorldScaleX(); }},
        {"worldScaleY", [&] { return arm.WorldScaleY(); }},
        {"appliedAngle", [&] { return arm.appliedRotation; }},
    };
    const int32_t map = DsMap_CreateFromPairs(0);
    for (int round = 0; round < 3; ++round) {  // afresh, then twice over the last write
        SCOPED_TRACE("round " + std::to_string(round));
        const float r = float(round);
        arm.x = 3.25f + r;
        arm.y = -4.5f - r;
        arm.rotation = 10 + r;
        arm.scaleX = 1.5f + r;
        arm.scaleY = 0.75f + r;
        arm.shearY = 7;
        sk->FindBone("root")->scaleX = 2;  // world lengths apart from local scales
        sk->UpdateWorldTransform();
        arm.x += 100;
        arm.rotation += 100;
        std::set<float> apart;
        for (const Key& k : keys)
            apart.insert(k.field());
        ASSERT_EQ(apart.size(), std::size(keys)) << "every field a value of its own";
        ASSERT_TRUE(state.GetBoneState("arm", map));
        DsLock lock;
        for (const Key& k : keys) {
            RValue key = bonemaps::Text(k.key);
            const DsMapPair* pair = DsMap_Get(map)->Find(&key);
            RValue_Free(&key);
            ASSERT_NE(pair, nullptr) << k.key;
            EXPECT_EQ(pair->value.Kind(), KIND_REAL) << k.key;
            EXPECT_EQ(pair->value.val, double(k.field())) << k.key;
        }
    }
    DsMap_Destroy(map);
}

TEST_F(SkeletonAttachmentTest, SlotColoursAlphaAndTheSlotList)
{
    CSkeletonSprite* s = Load(SkinnedRig());
    CSkeletonInstance state(s);
    state.SetSlotColour("body", 0x0000FF);
    EXPECT_EQ(state.GetSlotColour("body"), 4278190335u);
    state.SetSlotAlpha("body", 0.25f);
    EXPECT_EQ(state.GetSlotAlpha("body"), 0.25f);
    EXPECT_EQ(state.GetSlotColour("body"), 0xFF0000FFu) << "the alpha is not part of the colour";
    state.SetSlotColour("body", 0x00FF00);
    EXPECT_EQ(state.GetSlotAlpha("body"), 0.25f) << "colour keeps the alpha";
    EXPECT_EQ(state.GetSlotColour("nosuch"), 0xFFFFFFFFu);
    EXPECT_EQ(state.GetSlotAlpha("nosuch"), 1.0f);
    state.SetSlotAlpha("nosuch", 0.5f);

    const int32_t list = DsList_Create();
    state.GetSlotData(DsList_Get(list));
    CDS_List* l = DsList_Get(list);
    ASSERT_EQ(l->Size(), 2);
    const auto first = MapContents(int32_t(RValue_ToReal(l->GetItem(0))));
    const auto second = MapContents(int32_t(RValue_ToReal(l->GetItem(1))));
    EXPECT_EQ(first.at("name"), "body");
    EXPECT_EQ(first.at("bone"), "root");
    EXPECT_EQ(first.at("attachment"), "head");
    EXPECT_EQ(second.at("bone"), "arm");
    EXPECT_EQ(second.at("attachment"), "(none)");
    DS_DestroyList(list);
}

// ---------------------------------------------------------------- bounds and collisions

// A box polygon on the root (bone space, y up) and a region slot.
RigRecord BoxRig(const std::vector<float>& polygon)
{
    return SlotRig({{"body", "root", "", "", "head", ""}, {"hit", "root", "", "", "box", ""}},
                   {RegionOn("body", "head"), testsupport::Polygon("hit", "box", "box", polygon)});
}

TEST_F(SkeletonAttachmentTest, TheBoundingBoxRoundsHalfUpTowardZero)
{
    CSkeletonSprite* s = Load(BoxRig({-3.7f, -2, 5.6f, -2, 5.6f, 4.4f}));
    CSkeletonInstance state(s);
    int32_t box[4] = {};
    ASSERT_TRUE(state.GetBoundingBox(box, 0, 0, 0, 1, 1, 0));
    // y-down: bone-space y -2..4.4 is world y -4.4..2.
    EXPECT_EQ(box[0], -3);
    EXPECT_EQ(box[1], -3);
    EXPECT_EQ(box[2], 6);
    EXPECT_EQ(box[3], 2);
    float minMax[4];
    ASSERT_TRUE(state.GetMinMax(minMax));
    EXPECT_NEAR(minMax[0], -3.7f, 1e-5);
    EXPECT_EQ(state.GetBoundsCount(), 1);
    std::string name;
    std::vector<float> vertices;
    ASSERT_TRUE(state.GetBoundsPolygon(0, name, vertices));
    EXPECT_EQ(name, "box");
    EXPECT_EQ(vertices.size(), 6u);
    EXPECT_FALSE(state.GetBoundsPolygon(1, name, vertices));
    EXPECT_FALSE(state.GetBoundsPolygon(-1, name, vertices));

    CSkeletonInstance none(Load(SkinnedRig()));
    EXPECT_FALSE(none.GetBoundingBox(box, 0, 0, 0, 1, 1, 0)) << "no polygons";
    EXPECT_FALSE(none.GetMinMax(minMax));
}

TEST_F(SkeletonAttachmentTest, ShapeTestsAgainstThePolygons)
{
    // A 20 x 20 square at the origin, posed at (100, 50).
    CSkeletonSprite* s = Load(BoxRig({-10, -10, 10, -10, 10, 10, -10, 10}));
    CSkeletonInstance state(s);
    const auto at = [](float frame) { return CSkeletonInstance::PoseArgs{frame, 100, 50, 1, 1, 0}; };
    EXPECT_TRUE(state.CollidePoint(0, 100, 50, 1, 1, 0, 105, 45));
    EXPECT_FALSE(state.CollidePoint(0, 100, 50, 1, 1, 0, 111, 45));
    EXPECT_TRUE(state.CollideLine(0, 100, 50, 1, 1, 0, 80, 50, 95, 50));
    EXPECT_FALSE(state.CollideLine(0, 100, 50, 1, 1, 0, 95, 45, 105, 55)) << "wholly inside crosses no edge";
    // A rectangle holding the polygon away from its diagonal is no hit;
    // one whose diagonal crosses it is.
    EXPECT_FALSE(state.CollideRectangle(0, 100, 50, 1, 1, 0, 0, 0, 300, 100));
    EXPECT_FALSE(state.CollideRectangle(0, 100, 50, 1, 1, 0, 0, 100, 300, 0));
    EXPECT_TRUE(state.CollideRectangle(0, 100, 50, 1, 1, 0, 0, 0, 200, 100));
    EXPECT_TRUE(state.CollideRectangle(0, 100, 50, 1, 1, 0, 105, 20, 140, 80)) << "an edge crosses";
    // Ellipses: meeting the square, beside it, and with a zero scale.
    EXPECT_TRUE(state.CollideEllipse(0, 100, 50, 1, 1, 0, 85, 40, 105, 60));
    EXPECT_FALSE(state.CollideEllipse(0, 100, 50, 1, 1, 0, 120, 40, 140, 60));
    EXPECT_TRUE(state.CollideEllipse(0, 100, 50, 2, 1, 0, 85, 40, 105, 60)) << "scaled";
    EXPECT_FALSE(state.CollideEllipse(0, 100, 50, 0, 1, 0, 85, 40, 105, 60));

    CSkeletonInstance other(s);
    EXPECT_TRUE(state.CollideSkeleton(at(0), other, {0, 115, 50, 1, 1, 0}));
    EXPECT_FALSE(state.CollideSkeleton(at(0), other, {0, 125, 50, 1, 1, 0}));
    EXPECT_FALSE(state.CollideSkeleton(at(0), other, {0, 100, 50, 0.5f, 0.5f, 0})) << "inside: no edge meets";
}

TEST_F(SkeletonAttachmentTest, AgainstASpriteMaskPixelByPixel)
{
    CSkeletonSprite* s = Load(BoxRig({-10, -10, 10, -10, 10, 10, -10, 10}));
    CSkeletonInstance state(s);
    // An 8 x 8 sprite whose mask holds only its right column.
    CSprite* sprite = Bitmap(1, 8, 8);
    sprite->maskCount = 1;
    sprite->masks = new SpriteMask[1];
    sprite->masks[0].size = 64;
    sprite->masks[0].bytes = new uint8_t[64]();
    for (int y = 0; y < 8; ++y)
        sprite->masks[0].bytes[y * 8 + 7] = 1;
    sprite->masksBuilt = true;
    const CSkeletonInstance::PoseArgs mine{0, 100, 50, 1, 1, 0};
    // Placed so that its left columns overlap the square and its mask does not.
    const float overlapLeft[4] = {106, 46, 113, 53};
    EXPECT_FALSE(state.CollideSprite(mine, sprite, overlapLeft, {0, 106, 46, 1, 1, 0}));
    // Mirrored, the mask column comes first and overlaps.
    const float mirrored[4] = {99, 46, 106, 53};
    EXPECT_TRUE(state.CollideSprite(mine, sprite, mirrored, {0, 107, 46, -1, 1, 0}));
    EXPECT_FALSE(state.CollideSprite(mine, sprite, mirrored, {0, 107, 46, 0, 1, 0})) << "a zero scale";
    EXPECT_FALSE(state.CollideSprite(mine, nullptr, mirrored, {0, 107, 46, 1, 1, 0}));
    delete[] sprite->masks[0].bytes;
    delete[] sprite->masks;
    sprite->masks = nullptr;
    sprite->maskCount = 0;
    sprite->masksBuilt = false;
    // Without masks every pixel of the frame counts.
    EXPECT_TRUE(state.CollideSprite(mine, sprite, overlapLeft, {0, 106, 46, 1, 1, 0}));
}

TEST_F(SkeletonAttachmentTest, SlotSearchNamesTheTopmostFirstWithEachShapesEdgeRule)
{
    // Corners in the order a region's are kept (inside is e < 0 for a mesh).
    RigAttachment mesh = testsupport::Polygon("skin", "mesh", "mesh", {-30, -30, -30, 30, 30, 30, 30, -30});
    mesh.path = "skin";
    mesh.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    mesh.triangles = {0, 1, 2, 2, 3, 0};
    RigRecord rig =
        SlotRig({{"skin", "root", "", "", "mesh", ""}, {"body", "root", "", "", "head", ""},
                 {"hit", "root", "", "", "box", ""}, {"empty", "root", "", "", "", ""}},
                {mesh, RegionOn("body", "head"), testsupport::Polygon("hit", "box", "box", {-5, -5, 5, -5, 5, 5, -5, 5})});
    CSkeletonSprite* s = Load(rig);
    CSkeletonInstance state(s);
    const int32_t list = DsList_Create();
    auto found = [&](float px, float py) {
        CSkeletonSprite::FindSlotsAt(&state, nullptr, 0, 100, 50, 1, 1, 0, px, py, DsList_Get(list));
        std::vector<std::string> names;
        CDS_List* l = DsList_Get(list);
        for (int32_t i = 0; i < l->Size(); ++i)
            names.push_back(RValue_GetCString(l->GetItem(i)));
        return names;
    };
    EXPECT_EQ(found(101, 51), (std::vector<std::string>{"hit", "body", "skin"}));
    EXPECT_EQ(found(108, 51), (std::vector<std::string>{"body", "skin"}));
    EXPECT_EQ(found(125, 75), (std::vector<std::string>{"skin"}));
    EXPECT_TRUE(found(200, 200).empty());
    DS_DestroyList(list);
}

}  // namespace skeleton_attach_test
}  // namespace
