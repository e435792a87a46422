// The skeleton builtins as game code calls them: on an instance whose sprite
// is skeletal and on one whose sprite is a bitmap (no state), the set-up
// lists of skeleton sprites, and the draw_skeleton* calls read back from the
// recording device.
#include "CollisionTestUtil.h"
#include "sprites/skeleton/SkeletonDrawUtil.h"
#include "support/DsMapContents.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "world/SkeletonBuiltins.h"
#include "world/SpriteDrawBuiltins.h"
#include "world/SpriteDrawHooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace skeleton_builtins_test {

using namespace datafile;
using eventtest::N;
using kiln::test::MapContents;
using kiln::test::ValueTextOf;
using skeldraw::RegionOn;
using testsupport::ErrorOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Bones root and arm (on root at 40, 0); slots body ("head", 20 x 10 on the
// root), hand (nothing, on arm), red (pure red, nothing), hit1 and hit2 (two
// boxes, one on each bone); skin "alt" has "alt_head" for body. "walk" (1 s)
// moves the root 30 to the right and fires "step" at 0.5 s; "idle" lasts 2 s.
RigRecord BuiltinRig(bool polygons = true)
{
    // The slot rows give the slot name, its bone, its colour text, then the attachment to show;
    // "hit1" and "hit2" name their boxes only when polygons is true, so BuiltinRig(false) yields a
    // rig whose slots show no boxes at all.
    RigRecord rig = skeldraw::SlotRig({{"body", "root", "", "", "head", ""},
                                       {"hand", "arm", "", "", "", ""},
                                       {"red", "root", "ff0000ff", "", "", ""},
                                       {"hit1", "root", "", "", polygons ? "box1" : "", ""},
                                       {"hit2", "arm", "", "", polygons ? "box2" : "", ""}},
                                      {RegionOn("body", "head")});
    // Both boxes go into the first skin, the one the instance starts in. box1 is a square of side
    // 10 centred on the root; box2 is a right triangle with legs of 4 starting at the arm's
    // origin.
    if (polygons) {
        rig.skins[0].attachments.push_back(testsupport::Polygon("hit1", "box1", "box", {-5, -5, 5, -5, 5, 5, -5, 5}));
        rig.skins[0].attachments.push_back(testsupport::Polygon("hit2", "box2", "box", {0, 0, 4, 0, 0, 4}));
    }
    // The second skin only replaces what slot body shows, so switching to "alt" leaves every other
    // slot as the first skin has it.
    rig.skins.push_back({"alt", {RegionOn("body", "alt_head", "head_b")}});
    rig.events.push_back({"step", 0, 0, ""});
    RigAnimation walk;
    walk.name = "walk";
    RigBoneTimelines turn{"root", {}, {}, {}, {}};
    // Two keys from x 0 at 0 s to x 30 at 1 s, so walk lasts one second.
    turn.translate = {testsupport::Key(0, {0, 0}), testsupport::Key(1, {30, 0})};
    walk.bones.push_back(turn);
    // At a frame rate of 30 the event at 0.5 s falls on frame 15, the answer EventFramesAndSkins
    // expects.
    walk.events = {testsupport::TextKey(0.5f, "step")};
    rig.animations.push_back(walk);
    RigAnimation idle;
    idle.name = "idle";
    RigBoneTimelines still{"arm", {}, {}, {}, {}};
    // The arm is held at angle 0 from 0 s to 2 s; this gives idle its 2 s length without moving
    // anything.
    still.rotate = {testsupport::Key(0, {0}), testsupport::Key(2, {0})};
    idle.bones.push_back(still);
    rig.animations.push_back(idle);
    return rig;
}

// The fixture makes one world per test with a skeletal instance at (100, 50) and a bitmap instance
// at (10, 10). Its helpers call builtins with the chosen instance as both self and other.
class SkeletonBuiltinsTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        DrawRecordingTest::SetUp();
        // The y direction is global to the skeleton code; it is saved here and restored in
        // TearDown because a test turns it over.
        m_yDown = skel::IsYDown();
        int id = -1;
        // The builtin tables are registered only when a lookup fails, so repeated SetUp calls do
        // not register them twice.
        if (!Function_Find("skeleton_animation_get", &id) || id < 0) InitSkeletonFunctions();
        if (!Function_Find("draw_self", &id) || id < 0) InitDrawSpriteFunctions();
        world = std::make_unique<collisiontest::CollisionWorld>();
        // Other 58 (Animation Update) runs handler 0 whenever a pose is made
        // for the instance.
        ASSERT_TRUE(world->Load({Type("oThing", -1, {eventtest::On(7, SKELETON_EVENT_ANIMATION_UPDATE, 0)})}));
        g_NewerRules = false;  // the room's speed (set after the header's rules) is the frame rate
        // With 30 frames a second, 1 s of animation is 30 frames: idle's 2 s read back as 60
        // frames, and 0.5 s as frame 15.
        world->w.room.speed = 30;
        SpriteDrawHooks_Install();
        skeleton = Skeletal(BuiltinRig());
        bitmap = Bitmap("spr_gem", 8, 6, 2, 3);
        // Both instances use object 0; self is the one most calls act on when no instance is
        // given.
        self = world->Make(0, 100, 50, skeleton);
        plain = world->Make(0, 10, 10, bitmap);
    }
    void TearDown() override
    {
        // The world goes first so that instances and sprites are released while the texture pages
        // they draw from still exist; only then are the pages freed.
        world.reset();  // instances, then the sprites and their pages
        for (int32_t page : pages)
            GR_Texture_Free(page);
        // An empty SkeletonWorld clears whatever world the skeleton states were given, so nothing
        // carries over into the next test.
        SkeletonInstance_SetWorld(SkeletonWorld{});
        skel::SetYDown(m_yDown);
        DrawRecordingTest::TearDown();
    }

    // A skeleton sprite in the table from the rig's skeleton block, its atlas
    // pages white textures.
    int32_t Skeletal(const RigRecord& rig)
    {
        // The block is kept in blocks for the whole test in case the loaded sprite still points
        // into it.
        blocks.push_back(testsupport::RigBlock(rig));
        const int32_t index = Sprite_AddEmpty();
        CSprite* sprite = Sprite_Data(index);
        sprite->kind = SPRITE_SKELETON;
        // A skeleton sprite reports a fixed frame count rather than anything read from the rig.
        sprite->frameCount = SPRITE_SKELETON_FRAMES;
        sprite->skeleton = new CSkeletonSprite();
        // Loading is done with the console captured so that any messages it writes do not reach
        // the output.
        ConsoleCapture quiet;
        sprite->skeleton->LoadFromChunk(blocks.back().data(), blocks.back().size());
        // A rig that fails to load is reported with the sprite's error text; only a valid one gets
        // white pages, and the index is returned either way.
        EXPECT_TRUE(sprite->skeleton->IsValid()) << sprite->skeleton->error;
        if (sprite->skeleton->IsValid()) skeldraw::WhitePages(sprite->skeleton);
        return index;
    }

    // A one-frame bitmap sprite in the table on a page of its own.
    int32_t Bitmap(const char* name, int32_t w, int32_t h, int32_t xOrigin, int32_t yOrigin)
    {
        // Every pixel is 0xFFFFFFFF, so drawn colours come only from the blend colour and alpha,
        // which lets tests compare vertex colours exactly.
        std::vector<uint32_t> white(size_t(w) * size_t(h), 0xFFFFFFFFu);
        const int32_t page = GR_Texture_Create(w, h, white.data(), w * h * 4);
        pages.push_back(page);
        const int32_t index = testsupport::AddBoxSprite(w, h, xOrigin, yOrigin);
        CSprite* s = Sprite_Data(index);
        s->name = name;
        // The entry table and its single entry are allocated zeroed. Because ownsEntries is set
        // with a count of 1, the sprite owns them and frees them itself.
        s->tpageEntries = static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
        auto* e = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
        *e = TPageEntry{0, 0, int16_t(w), int16_t(h), 0, 0, int16_t(w), int16_t(h), int16_t(w), int16_t(h), int16_t(page)};
        s->tpageEntries[0] = e;
        s->ownsEntries = true;
        s->ownedEntryCount = 1;
        return index;
    }

    // A null target means self. The same instance is passed as caller and as other, so "other"
    // inside a builtin is the instance itself.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* on = nullptr)
    {
        CInstance* caller = on != nullptr ? on : self;
        return eventtest::CallBuiltin(name, caller, caller, std::move(args));
    }
    // Every use expects a real result; any other kind fails with the builtin's name, and the value
    // read is returned anyway.
    double Real(const char* name, std::vector<RValue> args = {}, CInstance* on = nullptr)
    {
        RValue r = Call(name, std::move(args), on);
        EXPECT_EQ(r.Kind(), uint32_t(KIND_REAL)) << name;
        const double value = r.val;
        RValue_Free(&r);
        return value;
    }
    // The result as game code would print it.
    std::string Text(const char* name, std::vector<RValue> args = {}, CInstance* on = nullptr)
    {
        RValue r = Call(name, std::move(args), on);
        std::string text = ValueTextOf(&r);
        RValue_Free(&r);
        return text;
    }
    // Runs the call inside ErrorOf and returns the text of the runtime error it raised; the result
    // value is freed in case the call returned normally.
    std::string Error(const char* name, std::vector<RValue> args, CInstance* on = nullptr)
    {
        return ErrorOf([&] {
            RValue r = Call(name, std::move(args), on);
            RValue_Free(&r);
        });
    }
    // Dereferences without a check, so it is only used while self has skeleton state.
    CSkeletonInstance& State() { return *self->GetSkeletonInstance(); }

    std::unique_ptr<collisiontest::CollisionWorld> world;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<int32_t> pages;
    int32_t skeleton = -1, bitmap = -1;
    CInstance* self = nullptr;   // skeletal
    CInstance* plain = nullptr;  // a bitmap sprite: no state
    bool m_yDown = false;
};

// A fresh ds list, destroyed with the world.
int32_t NewList() { return DsList_Create(); }

// Reads the list under the pool lock. A list id that does not exist gives an empty vector rather
// than an error, so tests can also use it to check that a list was destroyed.
std::vector<std::string> ListTexts(int32_t id)
{
    std::vector<std::string> out;
    DsLock lock;
    if (const CDS_List* list = g_DsPoolState.lists.Get(id))
        for (int32_t i = 0; i < list->Size(); ++i)
            out.push_back(ValueTextOf(list->GetItem(i)));
    return out;
}

// plain's sprite is a bitmap and it has no skeleton state. Each builtin must return its empty
// answer, create no state, leave image_index at 3, and add nothing to the list.
TEST_F(SkeletonBuiltinsTest, WithoutAStateEachBuiltinAnswersItsEmptyResultAndChangesNothing)
{
    plain->image_index = 3;
    const int32_t list = NewList();
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string expected;
    };
    // The empty answers differ by builtin: 0, -1, an empty string, [ -1 ] for event frames, [
    // 0,0,0,0 ] for minmax, [ 0,"" ] for a bound, and an empty array for find_slot.
    const std::vector<Case> cases = {
        {"skeleton_animation_set", {S("walk")}, "0"},
        {"skeleton_animation_set_ext", {S("walk"), N(1)}, "-1"},
        {"skeleton_animation_get", {}, ""},
        {"skeleton_animation_get_ext", {N(0)}, ""},
        {"skeleton_animation_mix", {S("walk"), S("idle"), N(1)}, "-1"},
        {"skeleton_animation_get_duration", {S("walk")}, "0"},
        {"skeleton_animation_get_frames", {S("walk")}, "0"},
        {"skeleton_animation_clear", {N(0)}, "0"},
        {"skeleton_animation_get_frame", {N(0)}, "-1"},
        {"skeleton_animation_set_frame", {N(0), N(3)}, "0"},
        {"skeleton_animation_get_event_frames", {S("walk"), S("step")}, "[ -1 ]"},
        {"skeleton_skin_set", {S("alt")}, "-1"},
        {"skeleton_skin_get", {}, ""},
        {"skeleton_attachment_set", {S("body"), N(-1)}, "-1"},
        {"skeleton_attachment_get", {S("body")}, ""},
        {"skeleton_attachment_create", {S("a"), N(bitmap), N(0), N(0), N(0), N(1), N(1), N(0)}, "-1"},
        {"skeleton_attachment_create_colour",
         {S("a"), N(bitmap), N(0), N(0), N(0), N(1), N(1), N(0), N(255), N(1)},
         "-1"},
        {"skeleton_collision_draw_set", {N(1)}, "-1"},
        {"skeleton_bone_data_get", {S("root"), N(0)}, "-1"},
        {"skeleton_bone_state_set", {S("root"), N(0)}, "-1"},
        {"skeleton_slot_colour_set", {S("red"), N(0), N(1)}, "-1"},
        {"skeleton_slot_color_get", {S("red")}, "-1"},
        {"skeleton_slot_alpha_get", {S("red")}, "-1"},
        {"skeleton_slot_data_instance", {N(list)}, "-1"},
        {"skeleton_get_minmax", {}, "[ 0,0,0,0 ]"},
        {"skeleton_get_num_bounds", {}, "0"},
        {"skeleton_get_bounds", {N(0)}, "[ 0,\"\" ]"},
        {"skeleton_find_slot", {N(10), N(10), N(list)}, "[  ]"},
    };
    // SCOPED_TRACE tags any failure with the builtin's name, since all the cases share one line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(c.name, c.args, plain), c.expected);
    }
    EXPECT_EQ(plain->image_index, 3.0f);
    EXPECT_EQ(plain->skeleton, nullptr);
    EXPECT_TRUE(ListTexts(list).empty());
}

// self starts in walk with no mix set; image_index is set to 12 so that a restart to frame 0 can
// be seen.
TEST_F(SkeletonBuiltinsTest, SettingAnAnimationRestartsTheFrameUnlessItCrossfades)
{
    self->image_index = 12;
    EXPECT_EQ(Real("skeleton_animation_set", {S("idle")}), 1.0);
    EXPECT_EQ(self->image_index, 0.0f) << "no mix from walk to idle";
    EXPECT_EQ(Text("skeleton_animation_get"), "idle");

    // A mix from idle to walk lasting 0.5 makes the next set a crossfade, and a crossfade keeps
    // image_index where it was.
    EXPECT_EQ(Real("skeleton_animation_mix", {S("idle"), S("walk"), N(0.5)}), 1.0);
    self->image_index = 12;
    EXPECT_EQ(Real("skeleton_animation_set", {S("walk")}), 1.0);
    EXPECT_EQ(self->image_index, 12.0f) << "crossfading from idle";
    EXPECT_EQ(Text("skeleton_animation_get"), "walk");

    // A mix of no number is refused.
    EXPECT_EQ(Real("skeleton_animation_mix", {S("walk"), S("idle"), N(kNaN)}), -1.0);
    self->image_index = 12;
    Real("skeleton_animation_set", {S("idle")});
    EXPECT_EQ(self->image_index, 0.0f) << "still no mix from walk to idle";
}

// Track 0 holds walk from the start. set_ext on track 1 adds idle beside it without changing what
// skeleton_animation_get, which reads track 0, reports.
TEST_F(SkeletonBuiltinsTest, TracksFramesAndDurations)
{
    // Another track leaves the current animation alone.
    EXPECT_EQ(Real("skeleton_animation_set_ext", {S("idle"), N(1)}), 1.0);
    EXPECT_EQ(Text("skeleton_animation_get"), "walk");
    EXPECT_EQ(Text("skeleton_animation_get_ext", {N(1)}), "idle");
    // A second argument moves the reading back to track 0 instead of reading track 1.
    EXPECT_EQ(Text("skeleton_animation_get_ext", {N(1), N(1)}), "walk") << "two arguments read track 0";
    EXPECT_EQ(Real("skeleton_animation_clear", {N(1)}), 0.0);
    EXPECT_EQ(Text("skeleton_animation_get_ext", {N(1)}), "");

    EXPECT_EQ(Real("skeleton_animation_set_frame", {N(0), N(15)}), 0.0);
    // Frame 15 at 30 fps is 0.5 s into walk; the result may carry float rounding, so it is checked
    // within 1e-4.
    EXPECT_NEAR(Real("skeleton_animation_get_frame", {N(0)}), 15.0, 1e-4);
    EXPECT_EQ(Real("skeleton_animation_get_duration", {S("idle")}), 2.0);
    // 2 s of idle at 30 frames a second is 60 frames.
    EXPECT_EQ(Real("skeleton_animation_get_frames", {S("idle")}), 60.0);
    {
        // An unknown animation is reported through the debug stream, not as a runtime error, and
        // answers 0.
        ConsoleCapture log;
        EXPECT_EQ(Real("skeleton_animation_get_frames", {S("run")}), 0.0);
        EXPECT_EQ(log.debug.Text(), "WARNING: Could not find animation \"run\"\n");
    }

    // Tracks past the last, frames of no number: the empty answer, nothing changed.
    const double huge = 1e6, past = skel::Animator::kMaxTracks;
    EXPECT_EQ(Real("skeleton_animation_set_ext", {S("idle"), N(past)}), -1.0);
    EXPECT_EQ(Real("skeleton_animation_set_ext", {S("idle"), N(-1)}), -1.0);
    EXPECT_EQ(Real("skeleton_animation_get_frame", {N(huge)}), -1.0);
    // set_frame answers 0 whether it worked or not, so the proof that nothing changed is the reads
    // at the end.
    EXPECT_EQ(Real("skeleton_animation_set_frame", {N(0), N(kNaN)}), 0.0);
    EXPECT_EQ(Real("skeleton_animation_set_frame", {N(huge), N(3)}), 0.0);
    EXPECT_EQ(Real("skeleton_animation_clear", {N(-5)}), 0.0);
    EXPECT_EQ(Text("skeleton_animation_get_ext", {N(huge)}), "");
    EXPECT_NEAR(Real("skeleton_animation_get_frame", {N(0)}), 15.0, 1e-4);
    EXPECT_EQ(Text("skeleton_animation_get"), "walk");
}

TEST_F(SkeletonBuiltinsTest, EventFramesAndSkins)
{
    // step fires at 0.5 s of walk: 0.5 × 30 = frame 15.
    EXPECT_EQ(Text("skeleton_animation_get_event_frames", {S("walk"), S("step")}), "[ 15 ]");
    {
        ConsoleCapture log;
        EXPECT_EQ(Text("skeleton_animation_get_event_frames", {S("walk"), S("jump")}), "[ -1 ]");
        EXPECT_EQ(log.debug.Text(), "WARNING: Could not find event with name \"jump\" in animation \"walk\"\n");
    }
    EXPECT_EQ(Text("skeleton_skin_get"), "default");
    // Arguments after the skin name are ignored, as they are for skeleton_skin_get below.
    EXPECT_EQ(Real("skeleton_skin_set", {S("alt"), N(99)}), 1.0);
    EXPECT_EQ(Text("skeleton_skin_get", {N(1), N(2)}), "alt");
}

// The second argument of skeleton_attachment_set can be -1 to clear the slot, the name of an
// attachment, or a sprite index.
TEST_F(SkeletonBuiltinsTest, AttachmentsBySpriteByNameAndCleared)
{
    EXPECT_EQ(Text("skeleton_attachment_get", {S("body"), N(0)}), "head");
    EXPECT_EQ(Real("skeleton_attachment_set", {S("body"), N(-1)}), 1.0);
    EXPECT_EQ(Text("skeleton_attachment_get", {S("body")}), "") << "cleared";
    EXPECT_EQ(Real("skeleton_attachment_set", {S("body"), S("head")}), 1.0);
    EXPECT_EQ(Text("skeleton_attachment_get", {S("body")}), "head");

    // A bitmap sprite becomes one attachment named after it, made once.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Real("skeleton_attachment_set", {S("hand"), N(bitmap)}), 1.0);
    EXPECT_EQ(State().RuntimeAttachmentCount(), 1u);
    EXPECT_EQ(Text("skeleton_attachment_get", {S("hand")}), "spr_gem");
    // Placed at the sprite's origin on the arm (40, 0 from the root at 100, 50).
    Real("skeleton_attachment_set", {S("body"), N(-1)});
    Call("draw_self", {});
    const Extent shown = ExtentOf(AllVertices());
    // The gem is 8 wide, so it spans ±4 around its centre. The centre lies 2 to the right of the
    // arm's 140, giving 138 to 146.
    EXPECT_NEAR(shown.left, 140 + 2 - 4, 1e-3);
    EXPECT_NEAR(shown.right, 140 + 2 + 4, 1e-3);
}

TEST_F(SkeletonBuiltinsTest, AttachmentsMadeFromBitmapSpritesOnly)
{
    // A vector sprite is used to reach the branch that reports a sprite of the wrong kind.
    const int32_t vector = Sprite_AddEmpty();
    Sprite_Data(vector)->kind = SPRITE_VECTOR;
    Sprite_Data(vector)->name = "spr_shape";
    // The eight arguments are the attachment name "gem", the sprite, the subimage and x, then 0
    // and two 1s and a 0 as in every other create call in this file; only x is varied.
    const auto args = [](double sprite, double subimage, double x = 0) {
        return std::vector<RValue>{S("gem"), N(sprite), N(subimage), N(x), N(0), N(1), N(1), N(0)};
    };
    {
        // An unknown sprite, subimage -1 and an x of NaN are all refused silently; neither output
        // stream gets a line.
        ConsoleCapture log;
        EXPECT_EQ(Real("skeleton_attachment_create", args(999, 0)), -1.0);
        EXPECT_EQ(Real("skeleton_attachment_create", args(bitmap, -1)), -1.0);
        EXPECT_EQ(Real("skeleton_attachment_create", args(bitmap, 0, kNaN)), -1.0);
        EXPECT_TRUE(log.output.lines.empty() && log.debug.lines.empty()) << "silent";
    }
    {
        ConsoleCapture log;
        // A sprite that exists but is not a bitmap is refused with an error on the output stream
        // instead.
        EXPECT_EQ(Real("skeleton_attachment_create", args(vector, 0)), -1.0);
        EXPECT_EQ(log.output.Text(), "ERROR: Sprite 'spr_shape' is not valid for use as an attachment (must be a bitmap)\n");
    }
    // None of the refused calls may have added a runtime attachment.
    EXPECT_EQ(State().RuntimeAttachmentCount(), 0u);

    EXPECT_EQ(Real("skeleton_attachment_create", args(bitmap, 0)), 1.0);
    // The colour variant is called under its American spelling here; the spelling is the only
    // difference between the two names.
    EXPECT_EQ(Real("skeleton_attachment_create_color",
                   {S("blue"), N(bitmap), N(0), N(0), N(0), N(1), N(1), N(0), N(0xFF0000), N(0.5)}),
              1.0);
    EXPECT_EQ(State().RuntimeAttachmentCount(), 2u);
    // Made, not shown: skeleton_attachment_set shows it by name.
    EXPECT_EQ(Text("skeleton_attachment_get", {S("body")}), "head");
    Real("skeleton_attachment_set", {S("body"), S("blue")});
    EXPECT_EQ(Text("skeleton_attachment_get", {S("body")}), "blue");
    Call("draw_self", {});
    const std::vector<EmittedVertex> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    // The page is white, so the vertex colour is the given colour at alpha 0.5, packed as
    // 0x7FFF0000.
    EXPECT_EQ(v[0].colour, 0x7FFF0000u) << "blue at half alpha";
}

TEST_F(SkeletonBuiltinsTest, SpriteListsAndTheirErrors)
{
    // Each list builtin is tried with a bitmap sprite, a sprite index that does not exist, a list
    // id that does not exist, and a list id of -1.
    const int32_t list = NewList();
    struct Case {
        const char* name;
        const char* notSkeleton;
    };
    const Case cases[] = {
        {"skeleton_animation_list", "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton_skin_list", "skeleton_skin_list: Sprite is not a Skeleton"},
        {"skeleton_bone_list", "skeleton_skin_list: Sprite is not a Skeleton"},
        {"skeleton_slot_list", "skeleton_skin_list: Sprite is not a Skeleton"},
        {"skeleton_slot_data", "skeleton_slot_map: Sprite is not a Skeleton"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bitmap sprite and a missing sprite give the same error text, so the sprite check comes
        // before the list check.
        EXPECT_EQ(Error(c.name, {N(bitmap), N(list)}), c.notSkeleton);
        EXPECT_EQ(Error(c.name, {N(9999), N(list)}), c.notSkeleton);
        EXPECT_EQ(Error(c.name, {N(skeleton), N(list + 1)}), "Data structure with index does not exist.");
        EXPECT_EQ(Error(c.name, {N(skeleton), N(-1)}), "Data structure with index does not exist.");
    }
    // None of the refused calls may have written into the one list that does exist.
    EXPECT_TRUE(ListTexts(list).empty());

    // The answer is compared as returned, and the names follow the order of the rig: walk, then
    // idle.
    EXPECT_EQ(Real("skeleton_animation_list", {N(skeleton), N(list)}), -1.0);
    EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"walk", "idle"}));
    const int32_t bones = NewList();
    Real("skeleton_bone_list", {N(skeleton), N(bones)});
    EXPECT_EQ(ListTexts(bones), (std::vector<std::string>{"root", "arm"}));
    const int32_t skins = NewList();
    Real("skeleton_skin_list", {N(skeleton), N(skins)});
    EXPECT_EQ(ListTexts(skins), (std::vector<std::string>{"default", "alt"}));
    const int32_t slots = NewList();
    Real("skeleton_slot_list", {N(skeleton), N(slots)});
    EXPECT_EQ(ListTexts(slots).size(), 5u);

    // skeleton_slot_data appends one ds map id per slot, in slot order, so ids[0] is body and
    // ids[1] is hand.
    const int32_t maps = NewList();
    EXPECT_EQ(Real("skeleton_slot_data", {N(skeleton), N(maps)}), 1.0);
    const std::vector<std::string> ids = ListTexts(maps);
    ASSERT_EQ(ids.size(), 5u);
    const std::map<std::string, std::string> body = MapContents(std::stoi(ids[0]));
    EXPECT_EQ(body.at("name"), "body");
    EXPECT_EQ(body.at("bone"), "root");
    EXPECT_EQ(body.at("attachment"), "head");
    // A slot that shows nothing has "(none)" as its attachment.
    EXPECT_EQ(MapContents(std::stoi(ids[1])).at("attachment"), "(none)");
}

// Unlike skeleton_slot_data, which reads the sprite's setup, this variant reports what the
// instance shows now: body was cleared and hand got the gem.
TEST_F(SkeletonBuiltinsTest, SlotDataOfTheInstanceNamesWhatItShows)
{
    Real("skeleton_attachment_set", {S("hand"), N(bitmap)});
    Real("skeleton_attachment_set", {S("body"), N(-1)});
    const int32_t maps = NewList();
    EXPECT_EQ(Real("skeleton_slot_data_instance", {N(maps)}), 1.0);
    const std::vector<std::string> ids = ListTexts(maps);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(MapContents(std::stoi(ids[0])).at("attachment"), "(none)");
    EXPECT_EQ(MapContents(std::stoi(ids[1])).at("attachment"), "spr_gem");
    EXPECT_EQ(Error("skeleton_slot_data_instance", {N(maps + 1)}), "Data structure with index does not exist.");
}

// Overwrites the map's value for key under the pool lock; a number needs no freeing, so only the
// key string is freed.
void Replace(int32_t map, const char* key, double value)
{
    RValue k = S(key), v = N(value);
    DsLock lock;
    DsMap_Get(map)->Replace(&k, &v);
    RValue_Free(&k);
}

TEST_F(SkeletonBuiltinsTest, BoneMapsRoundTrip)
{
    // One map is reused for every get, so each read replaces the keys it writes.
    const int32_t map = DsMap_CreateFromPairs(0);
    EXPECT_EQ(Real("skeleton_bone_data_get", {S("arm"), N(map)}), 1.0);
    std::map<std::string, std::string> data = MapContents(map);
    EXPECT_EQ(data.at("x"), "40");
    EXPECT_EQ(data.at("parent"), "root");
    // Replace, then set, then get again: this proves that the value was taken from the map rather
    // than only echoed back.
    Replace(map, "x", 25);
    EXPECT_EQ(Real("skeleton_bone_data_set", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(Real("skeleton_bone_data_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("x"), "25");

    EXPECT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("angle"), "0");
    Replace(map, "angle", 30);
    EXPECT_EQ(Real("skeleton_bone_state_set", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("angle"), "30");

    // Values of no number leave their fields as they were.
    Replace(map, "angle", kNaN);
    Replace(map, "x", std::numeric_limits<double>::infinity());
    EXPECT_EQ(Real("skeleton_bone_state_set", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(Real("skeleton_bone_data_set", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("angle"), "30");
    EXPECT_EQ(State().GetData()->FindBone(std::string("arm"))->rotation, 0.0f);

    // An unknown bone or a dead map: 0, the map as it was.
    const std::map<std::string, std::string> before = MapContents(map);
    // An unknown bone and a map id that does not exist answer 0, and nothing changes: the map read
    // before, and x = 25 in the setup data.
    EXPECT_EQ(Real("skeleton_bone_state_get", {S("leg"), N(map)}), 0.0);
    EXPECT_EQ(Real("skeleton_bone_data_set", {S("arm"), N(map + 7)}), 0.0);
    EXPECT_EQ(MapContents(map), before);
    EXPECT_EQ(State().GetData()->FindBone(std::string("arm"))->x, 25.0f);
}

// The last bone and animation name asked for are kept for the next call:
// answers follow the skeleton the instance shows now, and an answer given
// earlier keeps its text after the sprite that named it is gone.
TEST_F(SkeletonBuiltinsTest, LookupsFollowTheSkeletonTheInstanceShows)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    // Reading arm, then root, then arm again: the parent key is present for arm, absent for root,
    // and present again, so a bone's earlier answer is not reused for another.
    ASSERT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("x"), "40");
    EXPECT_EQ(MapContents(map).at("parent"), "root");
    ASSERT_EQ(Real("skeleton_bone_state_get", {S("root"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).count("parent"), 0u);
    ASSERT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("parent"), "root");
    // The value is kept until the end so it can be read again after its sprite is deleted.
    RValue walk = Call("skeleton_animation_get", {});
    EXPECT_EQ(ValueTextOf(&walk), "walk");

    // The arm at 7; the animations "run" and "idle".
    RigRecord other = BuiltinRig(false);
    // In the second rig the arm sits at 7 instead of 40, and animation 0 is renamed "run", so any
    // answer still drawn from the first sprite would show.
    other.bones[1].x = 7;
    other.animations[0].name = "run";
    const int32_t first = skeleton;
    self->SetSpriteIndex(Skeletal(other));
    ASSERT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("x"), "7");
    ASSERT_EQ(Real("skeleton_bone_data_get", {S("arm"), N(map)}), 1.0);
    EXPECT_EQ(MapContents(map).at("x"), "7");
    // Changing the sprite starts the instance on that sprite's first animation.
    EXPECT_EQ(Text("skeleton_animation_get"), "run");
    EXPECT_EQ(Real("skeleton_animation_set", {S("idle")}), 1.0);
    EXPECT_EQ(Text("skeleton_animation_get"), "idle");

    // After the first sprite is deleted, the saved value must still print "walk", so the text
    // belongs to the value itself.
    ASSERT_TRUE(Sprite_Delete(first));
    EXPECT_EQ(ValueTextOf(&walk), "walk");
    RValue_Free(&walk);
    DsMap_Destroy(map);
}

// A state made for the instance's sprite is not worked on once the sprite in
// that slot is no longer skeletal (made a bitmap in place, or deleted): the
// builtins answer as without a state and the map is left alone.
TEST_F(SkeletonBuiltinsTest, AStateIsLeftAloneOnceItsSpriteIsNoLongerSkeletal)
{
    // Each case makes a fresh skeletal sprite for self, checks that state exists, and then takes
    // away the sprite's skeleton in its own way.
    struct Case {
        const char* what;
        std::function<void(int32_t sprite)> unmake;
    };
    const Case cases[] = {
        {"a bitmap assigned to the slot", [&](int32_t sprite) { ASSERT_TRUE(Sprite_Assign(sprite, bitmap)); }},
        {"the sprite deleted", [](int32_t sprite) { ASSERT_TRUE(Sprite_Delete(sprite)); }},
    };
    const int32_t map = DsMap_CreateFromPairs(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t sprite = Skeletal(BuiltinRig());
        self->SetSpriteIndex(sprite);
        ASSERT_EQ(Text("skeleton_animation_get"), "walk");
        // Reading arm fills the map; this is the content that must survive the -1 answer below.
        ASSERT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
        ASSERT_NE(self->skeleton, nullptr);
        const std::map<std::string, std::string> before = MapContents(map);
        c.unmake(sprite);
        EXPECT_EQ(Text("skeleton_animation_get"), "");
        // Without usable state, bone_state_get answers -1, which differs from the 0 given for an
        // unknown bone, and the map must not be touched.
        EXPECT_EQ(Real("skeleton_bone_state_get", {S("root"), N(map)}), -1.0);
        EXPECT_EQ(MapContents(map), before);
    }
    DsMap_Destroy(map);
}

// The number a map holds under key; no number when it holds none.
double MapNumber(int32_t map, const char* key)
{
    RValue k = S(key);
    DsLock lock;
    const DsMapPair* pair = DsMap_Get(map) != nullptr ? DsMap_Get(map)->Find(&k) : nullptr;
    RValue_Free(&k);
    return pair != nullptr && pair->value.Kind() == KIND_REAL ? pair->value.val : kNaN;
}

// skeleton_bone_state_get after each kind of change of the pose, its bones
// read before the change too, answers the world axes that a skeleton whose
// bones were never read answers for the same world transforms.
TEST_F(SkeletonBuiltinsTest, BoneStateFollowsEveryKindOfPoseChange)
{
    // Only the four world-axis keys are compared; the other keys the builtin writes are ignored.
    const int32_t map = DsMap_CreateFromPairs(0);
    const char* const keys[] = {"worldAngleX", "worldAngleY", "worldScaleX", "worldScaleY"};
    using Axes = std::array<double, 4>;
    auto read = [&](const char* bone) {
        EXPECT_EQ(Real("skeleton_bone_state_get", {S(bone), N(map)}), 1.0);
        Axes axes;
        for (size_t i = 0; i < 4; ++i)
            axes[i] = MapNumber(map, keys[i]);
        return axes;
    };
    // Builds a skeleton from the same data that was never read, copies in the bone's world matrix
    // a, b, c and d, and asks it for its axes. This gives the answer that depends on the current
    // matrix alone.
    auto unread = [&](const char* name) {
        const skel::Bone& bone = *State().GetSkeleton()->FindBone(name);
        skel::Skeleton fresh(*State().GetData());
        skel::Bone& other = *fresh.FindBone(name);
        other.a = bone.a;
        other.b = bone.b;
        other.c = bone.c;
        other.d = bone.d;
        const skel::Bone::Axes axes = other.WorldAxes();
        return Axes{axes.rotationX, axes.rotationY, axes.scaleX, axes.scaleY};
    };
    // The argument list is the sprite, animation, skin, frame, x 100, y 50, x scale, y scale 2,
    // angle, colour white and alpha 1.
    const auto draw = [&](const char* animation, double frame, double xscale, double angle) {
        Real("draw_skeleton", {N(skeleton), S(animation), S(""), N(frame), N(100), N(50), N(xscale), N(2), N(angle),
                               N(0xFFFFFF), N(1)});
    };
    struct Change {
        const char* what;
        std::function<void()> change;
    };
    const Change changes[] = {
        {"drawn with another animation", [&] { draw("idle", 12, 1, 0); }},
        {"drawn flipped and turned", [&] { draw("idle", 12, -1, 33); }},
        {"a bone's state set",
         [&] {
             // The state is read before it is set so that every key except angle stays as it is;
             // minmax then forces a pose with the new angle.
             ASSERT_EQ(Real("skeleton_bone_state_get", {S("arm"), N(map)}), 1.0);
             Replace(map, "angle", 50);
             ASSERT_EQ(Real("skeleton_bone_state_set", {S("arm"), N(map)}), 1.0);
             RValue box = Call("skeleton_get_minmax", {});
             RValue_Free(&box);
         }},
        {"another animation and frame, drawn as the instance",
         [&] {
             Real("skeleton_animation_set", {S("walk")});
             Real("skeleton_animation_set_frame", {N(0), N(20)});
             Call("draw_self", {});
         }},
        {"the instance scaled and turned, drawn",
         [&] {
             // A negative x scale flips the instance, and the angle turns it; draw_self has to
             // pose with both.
             self->image_xscale = -1.5f;
             self->image_angle = 40;
             Call("draw_self", {});
         }},
        {"world y turned over",
         [&] {
             // Turning y over with no draw: minmax alone poses the skeleton again.
             skel::SetYDown(!skel::IsYDown());
             RValue box = Call("skeleton_get_minmax", {});
             RValue_Free(&box);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Reading both bones before each change ensures that any value kept from an earlier read
        // would be stale afterwards.
        const Axes before[2] = {read("root"), read("arm")};
        c.change();
        // Flushes the recorded draws so that the next change starts from an empty recording.
        AllVertices();
        const Axes after[2] = {read("root"), read("arm")};
        EXPECT_EQ(after[0], unread("root"));
        EXPECT_EQ(after[1], unread("arm"));
        // A change that moved nothing would let a stale answer pass, so each change must alter at
        // least one bone's axes.
        EXPECT_TRUE(after[0] != before[0] || after[1] != before[1]) << "the change turns or scales a bone";
    }
    DsMap_Destroy(map);
}

TEST_F(SkeletonBuiltinsTest, SlotColours)
{
    // The slot starts at the colour written in the rig as "ff0000ff", returned as one number.
    EXPECT_EQ(Real("skeleton_slot_colour_get", {S("red")}), 4278190335.0);
    // Sets green at alpha 0.5. The colour read back keeps full alpha, and the alpha is reported
    // apart by skeleton_slot_alpha_get.
    EXPECT_EQ(Real("skeleton_slot_color_set", {S("red"), N(0x00FF00), N(0.5)}), 1.0);
    EXPECT_EQ(Real("skeleton_slot_colour_get", {S("red")}), double(0xFF00FF00u));
    EXPECT_EQ(Real("skeleton_slot_alpha_get", {S("red")}), 0.5);
    // A NaN alpha refuses the whole call, so the colour is not changed either.
    EXPECT_EQ(Real("skeleton_slot_colour_set", {S("red"), N(0xFF), N(kNaN)}), -1.0);
    EXPECT_EQ(Real("skeleton_slot_colour_get", {S("red")}), double(0xFF00FF00u)) << "unchanged";
    EXPECT_EQ(Real("skeleton_slot_alpha_get", {S("red")}), 0.5);
}

TEST_F(SkeletonBuiltinsTest, BoundsOfTheCurrentPose)
{
    // Bounds come from the last pose, so the instance is drawn first.
    Call("draw_self", {});  // posed at (100, 50)
    EXPECT_EQ(Real("skeleton_get_num_bounds"), 2.0);
    // box1 is ±5 around the root at (100, 50), giving x from 95 to 105. Its local y of -5 lands at
    // 55, so y is turned over on the way to the room.
    EXPECT_EQ(Text("skeleton_get_bounds", {N(0)}), "[ 4,\"box1\",95,55,105,55,105,45,95,45 ]");
    // Indices past the end, below zero, or too large to be an index all give a count of 0 and an
    // empty name.
    EXPECT_EQ(Text("skeleton_get_bounds", {N(5)}), "[ 0,\"\" ]");
    EXPECT_EQ(Text("skeleton_get_bounds", {N(-1)}), "[ 0,\"\" ]");
    EXPECT_EQ(Text("skeleton_get_bounds", {N(1e12)}), "[ 0,\"\" ]");
    // The box over every vertex: 95 and 45 from box1; 144 from box2 on the arm at 140 plus its leg
    // of 4; and 55 from box1.
    EXPECT_EQ(Text("skeleton_get_minmax"), "[ 95,45,144,55 ]");

    // A rig with no boxes has no bounds, so minmax is all zeros and the count is 0.
    CInstance* bare = world->Make(0, 0, 0, Skeletal(BuiltinRig(false)));
    EXPECT_EQ(Text("skeleton_get_minmax", {}, bare), "[ 0,0,0,0 ]");
    EXPECT_EQ(Real("skeleton_get_num_bounds", {}, bare), 0.0);
}

TEST_F(SkeletonBuiltinsTest, FindSlotFillsTheListAndAnswersAnEmptyArray)
{
    const int32_t list = NewList();
    // The 7 already in the list must be gone afterwards, so the list is cleared before it is
    // filled.
    DsList_AddInt64(list, 7);
    // (101, 51) lies inside both box1 (95 to 105) and body's 20 × 10 region around the root, but
    // not in box2 near x 140. The return value is an empty array either way.
    EXPECT_EQ(Text("skeleton_find_slot", {N(101), N(51), N(list)}), "[  ]");
    EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"hit1", "body"})) << "topmost first";
    // The list check raises a runtime error even when the point would find nothing.
    EXPECT_EQ(Error("skeleton_find_slot", {N(0), N(0), N(list + 1)}), "Data structure with index does not exist.");
    // A point of no number finds nothing and leaves the list.
    EXPECT_EQ(Text("skeleton_find_slot", {N(kNaN), N(51), N(list)}), "[  ]");
    EXPECT_EQ(ListTexts(list).size(), 2u);
}

// Finding a slot poses the instance, and posing runs the animation-update handler, which may
// destroy the very list being filled.
TEST_F(SkeletonBuiltinsTest, FindSlotSurvivesAnAnimationUpdateThatDestroysTheList)
{
    const int32_t list = NewList();
    int updates = 0;
    world->w.Set(0, [&](CInstance*, CInstance*) {
        ++updates;
        // The handler runs during find_slot, before the list is filled.
        DS_DestroyList(list);
    });
    EXPECT_EQ(Text("skeleton_find_slot", {N(101), N(51), N(list)}), "[  ]");
    EXPECT_EQ(updates, 1);
    // The destroyed list is not made again, and nothing is written to an id that no longer exists.
    EXPECT_EQ(g_DsPoolState.lists.Get(list), nullptr);
    // A list made in the destroyed one's id by the handler is the one filled.
    const int32_t again = NewList();
    int32_t remade = -1;
    // The list made in the handler takes the freed id, so the fill after the update reaches this
    // new list.
    world->w.Set(0, [&](CInstance*, CInstance*) {
        DS_DestroyList(again);
        remade = NewList();
    });
    EXPECT_EQ(Text("skeleton_find_slot", {N(102), N(51), N(again)}), "[  ]");
    EXPECT_EQ(remade, again);
    EXPECT_EQ(ListTexts(remade), (std::vector<std::string>{"hit1", "body"}));
}

TEST_F(SkeletonBuiltinsTest, DrawingSelfsSpriteChangesSelfAndOtherSpritesDoNot)
{
    // A second sprite from the same rig: drawing it must not touch self's state even though the
    // names match.
    const int32_t other = Skeletal(BuiltinRig());
    const auto draw = [&](int32_t sprite, const char* animation) {
        return Real("draw_skeleton", {N(sprite), S(animation), S("alt"), N(5), N(0), N(0), N(1), N(1), N(0),
                                      N(0xFFFFFF), N(1)});
    };
    // draw_skeleton answers -1 even when it draws, so only the vertices and the state show what
    // happened.
    EXPECT_EQ(draw(other, "idle"), -1.0);
    EXPECT_FALSE(AllVertices().empty());
    EXPECT_EQ(Text("skeleton_animation_get"), "walk");
    EXPECT_EQ(Text("skeleton_skin_get"), "default");
    // Drawing self's own sprite changes self: its animation becomes idle and its skin becomes alt.
    EXPECT_EQ(draw(skeleton, "idle"), -1.0);
    EXPECT_EQ(Text("skeleton_animation_get"), "idle");
    EXPECT_EQ(Text("skeleton_skin_get"), "alt");
    AllVertices();
    // A bitmap sprite, or a place of no number, draws nothing.
    EXPECT_EQ(draw(bitmap, "idle"), -1.0);
    EXPECT_EQ(Real("draw_skeleton", {N(skeleton), S("walk"), S(""), N(5), N(kNaN), N(0), N(1), N(1), N(0),
                                     N(0xFFFFFF), N(1)}),
              -1.0);
    EXPECT_TRUE(AllVertices().empty());
    EXPECT_EQ(Text("skeleton_animation_get"), "idle");
}

TEST_F(SkeletonBuiltinsTest, DrawingTimeMatchesDrawingItsFrame)
{
    // Appends x 200, y 100, scales of 2, angle 0, white and alpha 1 to the given head.
    const auto place = [](std::vector<RValue> head) {
        for (double v : {200.0, 100.0, 2.0, 2.0, 0.0, double(0xFFFFFF), 1.0})
            head.push_back(N(v));
        return head;
    };
    // 0.5 s at 30 frames a second is frame 15. The frame draws use plain as caller so that self's
    // state is not touched between the draws.
    Real("draw_skeleton_time", place({N(skeleton), S("walk"), S(""), N(0.5)}));
    const std::vector<EmittedVertex> timed = AllVertices();
    Real("draw_skeleton", place({N(skeleton), S("walk"), S(""), N(15)}), plain);
    const std::vector<EmittedVertex> framed = AllVertices();
    Real("draw_skeleton", place({N(skeleton), S("walk"), S(""), N(10)}), plain);
    const std::vector<EmittedVertex> earlier = AllVertices();
    ASSERT_EQ(timed.size(), 6u);
    ASSERT_EQ(framed.size(), timed.size());
    for (size_t i = 0; i < timed.size(); ++i) {
        EXPECT_NEAR(timed[i].x, framed[i].x, 1e-3) << i;
        EXPECT_NEAR(timed[i].y, framed[i].y, 1e-3) << i;
    }
    // Frame 10 must differ from frame 15 by more than one unit; otherwise the two matching draws
    // above would prove nothing.
    EXPECT_GT(std::fabs(earlier[0].x - framed[0].x) + std::fabs(earlier[0].y - framed[0].y), 1.0f)
        << "the frame matters";
}

TEST_F(SkeletonBuiltinsTest, DrawingAnotherInstanceLeavesItAlone)
{
    // plain is the caller, and the instance to draw is given by id.
    const auto draw = [&](double id) {
        return Real("draw_skeleton_instance", {N(id), S("idle"), S("alt"), N(5), N(0), N(0), N(1), N(1), N(0),
                                               N(0xFFFFFF), N(1)},
                    plain);
    };
    CSkeletonInstance& state = State();
    EXPECT_EQ(draw(self->id), -1.0);
    EXPECT_FALSE(AllVertices().empty());
    // The draw named idle and alt, but self's state, and the pointer to it, stay as they were.
    EXPECT_EQ(state.GetAnimationName(0), "walk");
    EXPECT_EQ(state.GetSkinName(), "default");
    EXPECT_EQ(self->GetSkeletonInstance(), &state);

    ConsoleCapture log;
    // Ids -4 and 123456 match no instance, and plain has no skeleton data; each is reported on the
    // debug stream and draws nothing.
    draw(-4);
    draw(123456);
    draw(plain->id);
    EXPECT_EQ(log.debug.Text(), "skeleton_draw_instance: could not find specified instance -4\n"
                                "skeleton_draw_instance: could not find specified instance 123456\n"
                                "skeleton_draw_instance: specified instance " +
                                    std::to_string(plain->id) + " does not have skeleton data\n");
    EXPECT_TRUE(AllVertices().empty());
}

TEST_F(SkeletonBuiltinsTest, CollisionLinesAfterTheSkeleton)
{
    Call("draw_self", {});
    // The vertex count without collision lines, kept to show that the later triangle draw is the
    // skeleton alone.
    const size_t skeletonOnly = AllVertices().size();
    EXPECT_EQ(Real("skeleton_collision_draw_set", {N(1)}), 1.0);
    Call("draw_self", {});
    // With collision drawing on, the skeleton's triangles come first and the box lines follow in a
    // separate draw.
    const std::vector<CRecordingDevice::DrawRecord> draws = Flushed();
    ASSERT_GE(draws.size(), 2u);
    EXPECT_EQ(draws.front().call.kind, PRIM_TRIANGLELIST);
    EXPECT_EQ(VerticesOf(draws.front()).size(), skeletonOnly);
    EXPECT_EQ(draws.back().call.kind, PRIM_LINELIST) << "bounds drawn after the skeleton";

    // The collision call on its own gives only line lists, with no triangles.
    Real("draw_skeleton_collision", {N(skeleton), S("walk"), N(0), N(0), N(0), N(1), N(1), N(0), N(0)});
    const std::vector<CRecordingDevice::DrawRecord> lines = Flushed();
    ASSERT_FALSE(lines.empty());
    for (const auto& d : lines)
        EXPECT_EQ(d.call.kind, PRIM_LINELIST);
}

}  // namespace skeleton_builtins_test
}  // namespace
