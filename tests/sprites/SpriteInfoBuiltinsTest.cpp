// sprite_get_info, sprite_get_uvs and sprite_get_texture in a running game
// made with the data-file writer: the struct of each sprite kind (frames on
// their pages, the skeleton's bones and slots, nine-slice settings, the
// embedded sequence's messages and frames), and the frame a subimage names.
#include "SpriteBuiltinsFixture.h"

#include "core/MemberMap.h"
#include "graphics/GraphicsTexture.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/World.h"

#include <map>

namespace spritebuiltins {
namespace {
namespace sprite_info_builtins_test {

// A member of a struct value, or null.
const RValue* Member(const RValue& holder, const char* name)
{
    // This gives null for a value that is not a struct, or for a struct without the name. It is
    // never undefined.
    if (holder.Kind() != KIND_OBJECT || !holder.obj->HasMember(name)) return nullptr;
    return holder.obj->FindMemberByName(name);
}

double RealOf(const RValue& holder, const char* name)
{
    const RValue* m = Member(holder, name);
    EXPECT_TRUE(m != nullptr && m->Kind() == KIND_REAL) << name;
    // A missing or non-real member records a failure and gives -12345, so any comparison with it
    // also fails.
    return m != nullptr && m->Kind() == KIND_REAL ? m->val : -12345;
}

std::string TextOf(const RValue& holder, const char* name)
{
    const RValue* m = Member(holder, name);
    return m != nullptr && m->Kind() == KIND_STRING ? VTGetString(m, 0) : "<none>";
}

// Element i of an array member.
const RValue& At(const RValue& holder, const char* name, int32_t i)
{
    // Missing members, non-arrays and indices past the end all get this one shared undefined
    // value, so callers can still check its kind.
    static const RValue none = RValue_Undefined();
    const RValue* m = Member(holder, name);
    if (m == nullptr || m->Kind() != KIND_ARRAY || i >= m->arr->length) return none;
    return m->arr->items[i];
}

int32_t LengthOf(const RValue& holder, const char* name)
{
    const RValue* m = Member(holder, name);
    // -1 tells a missing or non-array member apart from an empty array.
    return m != nullptr && m->Kind() == KIND_ARRAY ? m->arr->length : -1;
}

int32_t MemberCount(const RValue& holder)
{
    int32_t n = 0;
    // A struct with no member map counts as having no members.
    if (holder.Kind() == KIND_OBJECT && holder.obj->memberMap != nullptr)
        holder.obj->memberMap->ForEach([&](MemberMap::Element&) { ++n; });
    return n;
}

class SpriteInfoTest : public SpriteBuiltinsTest {
protected:
    RValue Info(int32_t sprite)
    {
        RValue info = Call("sprite_get_info", {N(sprite)});
        // Each struct is kept until TearDown so it is freed once, after every reference to its
        // members has gone.
        kept.push_back(info);
        return info;
    }
    void TearDown() override
    {
        // The values are freed before the base TearDown runs.
        for (RValue& v : kept)
            RValue_Free(&v);
        SpriteBuiltinsTest::TearDown();
    }
    std::vector<RValue> kept;
};

TEST_F(SpriteInfoTest, ABitmapSpriteListsItsFieldsAndFramesOnTheirPages)
{
    const RValue info = Info(kFrames);
    ASSERT_EQ(info.Kind(), KIND_OBJECT);
    const struct {
        const char* name;
        double value;
    } reals[] = {{"width", 8},        {"height", 8},      {"xoffset", 0},    {"yoffset", 0},     {"type", 0},
                 {"bbox_left", 0},    {"bbox_top", 0},    {"bbox_right", 7}, {"bbox_bottom", 7}, {"num_subimages", 4},
                 {"frame_speed", -1}, {"frame_type", -1}, {"num_masks", 0}};
    for (const auto& r : reals)
        EXPECT_EQ(RealOf(info, r.name), r.value) << r.name;
    for (const char* flag : {"transparent", "preload", "smooth", "use_mask"}) {
        const RValue* m = Member(info, flag);
        ASSERT_NE(m, nullptr) << flag;
        EXPECT_EQ(m->Kind(), KIND_BOOL) << flag;
    }
    // This only reads smooth; the loop above has already shown that it is a boolean.
    EXPECT_EQ(Member(info, "smooth")->v64 != 0, false);
    EXPECT_EQ(TextOf(info, "name"), "spr_frames");
    const RValue* nine = Member(info, "nineslice");
    // nineslice is always listed, and it is undefined when the sprite has no settings.
    ASSERT_NE(nine, nullptr) << "the member exists";
    EXPECT_EQ(nine->Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Member(info, "messages"), nullptr);
    EXPECT_EQ(Member(info, "frame_info"), nullptr);
    EXPECT_EQ(Member(info, "bones"), nullptr);

    ASSERT_EQ(LengthOf(info, "frames"), 4);
    // The frames lie side by side on the page, 8 wide each, so frame 2 starts at x 16.
    const RValue& third = At(info, "frames", 2);
    const struct {
        const char* name;
        double value;
    } entry[] = {{"x", 16},
                 {"y", 0},
                 {"w", 8},
                 {"h", 8},
                 {"x_offset", 0},
                 {"y_offset", 0},
                 {"crop_width", 8},
                 {"crop_height", 8},
                 {"original_width", 8},
                 {"original_height", 8},
                 {"texture", double(Sprite_Data(kFrames)->tpageEntries[2]->page)}};
    for (const auto& e : entry)
        EXPECT_EQ(RealOf(third, e.name), e.value) << e.name;

    // A trimmed entry, and a frame the data gave no entry: listed, empty.
    const RValue holes = Info(kHoles);
    ASSERT_EQ(LengthOf(holes, "frames"), 3);
    const RValue& trimmed = At(holes, "frames", 0);
    EXPECT_EQ(RealOf(trimmed, "x"), 4);
    EXPECT_EQ(RealOf(trimmed, "y"), 8);
    EXPECT_EQ(RealOf(trimmed, "x_offset"), 2);
    // The trimmed frame stores 6 of its 8 rows, starting 2 pixels in from the left.
    EXPECT_EQ(RealOf(trimmed, "crop_height"), 6);
    EXPECT_EQ(RealOf(trimmed, "original_width"), 8);
    EXPECT_EQ(At(holes, "frames", 1).Kind(), KIND_OBJECT);
    // The frame with no entry is an empty struct, not undefined.
    EXPECT_EQ(MemberCount(At(holes, "frames", 1)), 0);
    // A frame with an entry has the same 11 members as those checked above.
    EXPECT_EQ(MemberCount(At(holes, "frames", 2)), 11);

    const RValue nineInfo = Info(kNine);
    const RValue* settings = Member(nineInfo, "nineslice");
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->Kind(), KIND_OBJECT);
    // The member is the sprite's own settings object.
    EXPECT_EQ(settings->obj, Sprite_Data(kNine)->nineSlice) << "the sprite's own settings, not a copy";

    RValue missing = Call("sprite_get_info", {N(kMissing)});
    // A sprite index with nothing in it gives undefined, not an error.
    EXPECT_EQ(missing.Kind(), KIND_UNDEFINED);
}

TEST_F(SpriteInfoTest, ASkeletonSpriteListsItsRigInsteadOfFrames)
{
    const RValue info = Info(kRig);
    EXPECT_EQ(RealOf(info, "type"), 2);
    // A skeleton reports 2147483647 subimages and no frames array.
    EXPECT_EQ(RealOf(info, "num_subimages"), 2147483647);
    EXPECT_EQ(Member(info, "frames"), nullptr);
    EXPECT_EQ(Member(info, "premultiplied")->v64 != 0, false);
    EXPECT_EQ(RealOf(info, "num_atlas"), 2);
    const CSkeletonSprite* rig = Sprite_Data(kRig)->skeleton;
    EXPECT_EQ(At(info, "atlas_textures", 1).val, rig->GetAtlasTexture(1));
    // Each name is a plain string, so TextOf reads it as no struct at all.
    EXPECT_EQ(TextOf(At(info, "animation_names", 0), "x"), "<none>");
    EXPECT_EQ(At(info, "animation_names", 0).Kind(), KIND_STRING);
    EXPECT_GE(LengthOf(info, "skin_names"), 1);

    // Bones: the root has no parent; the others name theirs.
    ASSERT_GE(LengthOf(info, "bones"), 2);
    const RValue& root = At(info, "bones", 0);
    // The root's parent member exists but is undefined.
    ASSERT_NE(Member(root, "parent"), nullptr);
    EXPECT_EQ(Member(root, "parent")->Kind(), KIND_UNDEFINED);
    EXPECT_EQ(TextOf(root, "name"), "root");
    EXPECT_EQ(TextOf(At(info, "bones", 1), "parent"), "root");
    for (const char* key :
         {"index", "length", "x", "y", "rotation", "scale_x", "scale_y", "shear_x", "shear_y", "transform_mode"})
        EXPECT_NE(Member(root, key), nullptr) << key;

    // Slots by name: the arm's colour and blend, dark keys only on the skin.
    std::map<std::string, const RValue*> slots;
    // Slots are looked up by name, so the test does not depend on their order.
    for (int32_t i = 0; i < LengthOf(info, "slots"); ++i)
        slots[TextOf(At(info, "slots", i), "name")] = &At(info, "slots", i);
    ASSERT_TRUE(slots.count("arm") && slots.count("skin") && slots.count("body"));
    const RValue& arm = *slots["arm"];
    EXPECT_EQ(TextOf(arm, "bone"), "arm");
    EXPECT_EQ(TextOf(arm, "attachment"), "arm");
    EXPECT_NEAR(RealOf(arm, "red"), 1.0, 1e-6);
    // Colours are scaled from bytes to 0..1, for example 0x80 becomes 128 / 255.
    EXPECT_NEAR(RealOf(arm, "green"), 0x80 / 255.0, 1e-6);
    EXPECT_NEAR(RealOf(arm, "alpha"), 0xC0 / 255.0, 1e-6);
    EXPECT_EQ(RealOf(arm, "blend_mode"), 1);
    // Only the skin slot has dark colour keys.
    EXPECT_EQ(Member(arm, "dark_red"), nullptr);
    EXPECT_EQ(RealOf(*slots["skin"], "blend_mode"), 2);
    EXPECT_NEAR(RealOf(*slots["skin"], "dark_green"), 0x20 / 255.0, 1e-6);
    EXPECT_NE(Member(*slots["skin"], "dark_alpha"), nullptr);
}

TEST_F(SpriteInfoTest, AnEmbeddedSequenceGivesItsSpeedMessagesAndFrames)
{
    const RValue info = Info(kSeq);
    EXPECT_EQ(RealOf(info, "frame_speed"), 12);
    EXPECT_EQ(RealOf(info, "frame_type"), 1);
    // Keyframe order (2 before 5), then each keyframe's messages in order.
    ASSERT_EQ(LengthOf(info, "messages"), 3);
    const char* texts[] = {"first", "a", "b"};
    const double frames[] = {2, 5, 5};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(TextOf(At(info, "messages", i), "message"), texts[i]);
        EXPECT_EQ(RealOf(At(info, "messages", i), "frame"), frames[i]);
    }
    // The keyframe at 6 has no channel and is left out.
    ASSERT_EQ(LengthOf(info, "frame_info"), 2);
    EXPECT_EQ(RealOf(At(info, "frame_info", 0), "frame"), 0);
    EXPECT_EQ(RealOf(At(info, "frame_info", 0), "image_index"), 1);
    EXPECT_EQ(RealOf(At(info, "frame_info", 1), "frame"), 3);
    EXPECT_EQ(RealOf(At(info, "frame_info", 1), "image_index"), 0);
}

TEST_F(SpriteInfoTest, UvsAndTexturesOfTheFrameASubimageNames)
{
    // Frame 2 of the 32 x 16 page: x 16..24 of 32, y 0..8 of 16.
    const std::vector<double> frame2 = {0.5, 0.0, 0.75, 0.5, 0, 0, 1, 1};
    EXPECT_EQ(Reals("sprite_get_uvs", {N(kFrames), N(2)}), frame2);
    // Subimage 6 wraps to 6 mod 4 = 2.
    EXPECT_EQ(Reals("sprite_get_uvs", {N(kFrames), N(6)}), frame2) << "wrapped";
    // A negative subimage is the caller's image index, rounded down: 6.7 -> 6 -> 2.
    CInstance* shown = g_World.room->active.first;
    ASSERT_NE(shown, nullptr);
    shown->image_index = 6.7f;
    std::vector<RValue> args = {N(kFrames), N(-1)};
    // The instance is passed as both self and other, so a subimage of -1 reads its image index,
    // 6.7. That is rounded down to 6 and wraps to 2.
    RValue uvs = testsupport::CallByName("sprite_get_uvs", 2, args.data(), shown, shown);
    ASSERT_EQ(uvs.Kind(), KIND_ARRAY);
    std::vector<double> got;
    for (int32_t i = 0; i < uvs.arr->length; ++i)
        got.push_back(uvs.arr->items[i].val);
    RValue_Free(&uvs);
    EXPECT_EQ(got, frame2);
    // Trimmed: the crop values are the stored part of the frame.
    EXPECT_EQ(Reals("sprite_get_uvs", {N(kHoles), N(0)}),
              (std::vector<double>{4 / 32.0, 0.5, 8 / 32.0, 14 / 16.0, 2, 1, 0.5, 0.75}));
    EXPECT_EQ(Reals("sprite_get_uvs", {N(kHoles), N(1)}), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1})) << "no entry";
    const int32_t empty = Sprite_AddEmpty();
    // A frame with no entry and an empty sprite both give the full-texture defaults.
    EXPECT_EQ(Reals("sprite_get_uvs", {N(empty), N(0)}), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));

    // Skeleton sprites are refused with the vector sprites' message.
    EXPECT_EQ(ErrorOf("sprite_get_uvs", {N(kRig), N(0)}), "sprite_get_uvs: not supported for vector sprites");
    EXPECT_EQ(ErrorOf("sprite_get_uvs", {N(kVector), N(0)}), "sprite_get_uvs: not supported for vector sprites");
    bool undefined = false;
    EXPECT_EQ(ErrorOf("sprite_get_uvs", {N(kMissing), N(0)}, &undefined),
              "Trying to get texture from non-existing sprite.");
    // For a missing sprite, the result is undefined as well as the error.
    EXPECT_TRUE(undefined);

    // Textures: the frame's entry, as the drawing builtins take it.
    RValue texture = Call("sprite_get_texture", {N(kHoles), N(5)});
    ASSERT_EQ(texture.Kind(), KIND_PTR);
    // Subimage 5 of 3 frames wraps to 5 mod 3 = 2. The value is that entry's own pointer.
    EXPECT_EQ(texture.ptr, static_cast<void*>(Sprite_Data(kHoles)->tpageEntries[2])) << "5 of 3 frames is frame 2";
    const TextureValue named = GR_Texture_Resolve(reinterpret_cast<intptr_t>(texture.ptr));
    EXPECT_EQ(named.kind, TextureValueKind::Entry);
    RValue_Free(&texture);
    RValue holeTexture = Call("sprite_get_texture", {N(kHoles), N(1)});
    // A frame with no entry gives -1 as its texture.
    EXPECT_EQ(reinterpret_cast<intptr_t>(holeTexture.ptr), -1);
    RValue_Free(&holeTexture);
    EXPECT_EQ(ErrorOf("sprite_get_texture", {N(kRig), N(0)}, &undefined),
              "sprite_get_texture: not supported for skeleton based sprites");
    // For a skeleton sprite, the result after the error is -1 rather than undefined.
    EXPECT_FALSE(undefined) << "-1";
    EXPECT_EQ(ErrorOf("sprite_get_texture", {N(kVector), N(0)}),
              "sprite_get_texture: not supported for vector sprites");
    EXPECT_EQ(ErrorOf("sprite_get_texture", {N(kMissing), N(0)}, &undefined),
              "Trying to get texture from non-existing sprite.");
    EXPECT_TRUE(undefined);
}

}  // namespace sprite_info_builtins_test
}  // namespace
}  // namespace spritebuiltins
