// The sprite builtins of the graphics registration: a sprite's make-up as a
// struct (sprite_get_info), and the texture coordinates and texture value of
// one frame for game code that draws frames itself. They only read sprites.
#include "sprites/SpriteBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsTexture.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/Track.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelData.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr char kNoSprite[] = "Trying to get texture from non-existing sprite.";
constexpr char kVectorRefused[] = "%s: not supported for vector sprites";
constexpr char kSkeletonRefused[] = "%s: not supported for skeleton based sprites";

// ---------------------------------------------------------------- frames

// The frame a subimage names, wrapped into the sprite's frames: a negative
// subimage stands for self's image index, rounded down. -1 without frames.
int32_t FrameOf(const CSprite& s, int32_t subimage, CInstance* self)
{
    // A count of zero or less means there is no frame to name; EntryOf turns the -1 into a null
    // entry and sprite_get_texture turns it into a -1 texture.
    if (s.frameCount <= 0) return -1;
    int64_t frame = subimage;
    if (subimage < 0) {
        frame = 0;
        // When self is null, image_index is not a builtin, the get fails or the value is not a
        // real, the frame stays 0. Otherwise the value is floored, so an image_index of 3.7 gives
        // frame 3.
        const int slot = Variable_BuiltIn_Find("image_index");
        RValue value = RValue_Undefined();
        if (self != nullptr && slot >= 0 && Variable_BuiltIn_Get(self, slot, ARRAY_INDEX_NONE, &value) &&
            value.Kind() == KIND_REAL)
            frame = Double_ToInt32(std::floor(value.val));
        // Freed on every path, including when the get left the value undefined.
        RValue_Free(&value);
    }
    // The C++ remainder keeps the sign of the dividend, so negatives need the add. With 4 frames,
    // subimage 9 gives 1, and an image_index of -1.2 floors to -2, gives -2 and then 2.
    frame %= s.frameCount;
    if (frame < 0) frame += s.frameCount;
    return static_cast<int32_t>(frame);
}

// The frame's texture-page entry when the sprite has one for it.
const TPageEntry* EntryOf(const CSprite& s, int32_t frame)
{
    if (s.tpageEntries == nullptr || frame < 0 || frame >= s.frameCount) return nullptr;
    // A sprite that owns its entries holds only ownedEntryCount pointers, so later frames have no
    // entry even when they are below frameCount.
    if (s.ownsEntries && frame >= s.ownedEntryCount) return nullptr;
    return s.tpageEntries[frame];
}

// The sprite, or null after the runtime error for a missing one.
const CSprite* SpriteOrError(int32_t index)
{
    // After the error the callers return at once and leave the result untouched.
    const CSprite* s = Sprite_Data(index);
    if (s == nullptr) RuntimeError(kNoSprite);
    return s;
}

KILN_BUILTIN(sprite_get_uvs)
{
    BuiltinArgs a(argc, args, 2);
    const CSprite* s = SpriteOrError(a.Int(0));
    if (s == nullptr) return;
    // Every kind other than bitmap gets the vector message here, skeleton sprites included.
    if (s->kind != SPRITE_BITMAP) {
        RuntimeError(kVectorRefused, CurrentBuiltinName());
        return;
    }
    const TPageEntry* e = EntryOf(*s, FrameOf(*s, a.Int(1), self));
    const TexturePage* page = e != nullptr ? GR_Texture_Get(e->page) : nullptr;
    const D3DTexture* t = page != nullptr ? page->texture : nullptr;
    RValue_Free(&result);
    // Without a usable page the answer is the whole texture: UVs 0,0 to 1,1, no offset and a scale
    // of 1.
    if (t == nullptr || t->width <= 0 || t->height <= 0) {
        Array_CreateReals(&result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    const float w = static_cast<float>(t->width), h = static_cast<float>(t->height);
    // The order is left, top, right and bottom UVs divided by the page size, then the x and y trim
    // offsets in pixels, then source size over original size (0 when the original is 0). On a
    // 1024-wide page, srcX 256 with targetW 128 gives a left of 0.25 and a right of 0.375.
    Array_CreateReals(&result, 8, double(e->srcX / w), double(e->srcY / h), double((e->srcX + e->targetW) / w),
                      double((e->srcY + e->targetH) / h), double(e->targetX), double(e->targetY),
                      e->boundingW != 0 ? double(e->srcW) / e->boundingW : 0.0,
                      e->boundingH != 0 ? double(e->srcH) / e->boundingH : 0.0);
}

KILN_BUILTIN(sprite_get_texture)
{
    BuiltinArgs a(argc, args, 2);
    const CSprite* s = SpriteOrError(a.Int(0));
    if (s == nullptr) return;
    if (s->kind != SPRITE_BITMAP) {
        // The result already holds -1 when the error is raised.
        Result_SetReal(result, -1.0);
        // Unlike sprite_get_uvs, this names the skeleton case separately; any kind other than
        // vector gets the skeleton message.
        RuntimeError(s->kind == SPRITE_VECTOR ? kVectorRefused : kSkeletonRefused, CurrentBuiltinName());
        return;
    }
    const int32_t frame = FrameOf(*s, a.Int(1), self);
    // A sprite without frames gives -1, which is passed back as a pointer value just like a real
    // texture.
    const intptr_t texture = frame >= 0 ? s->GetTexture(frame) : -1;
    Result_Set(result, RValue_Ptr(reinterpret_cast<void*>(texture)));
}

// ---------------------------------------------------------------- the struct

// A new plain struct made in `cell` (storage holding nothing that its owner
// keeps reachable).
VTObjectBase* StructIn(RValue* cell)
{
    // The object is made in the cell first and then set up as a plain struct, so the cell already
    // refers to it.
    VTObjectBase* made = Struct_CreateObject(cell);
    Struct_InitPlainObject(cell);
    return made;
}

// A member holding a new array of `count` elements (reals 0 until written),
// made in the member's own cell so that the owner holds it while it fills.
RefDynamicArrayOfRValue* AddArray(VTObjectBase* owner, const char* name, size_t count)
{
    // The member is added as undefined and then looked up, so the array goes into a cell the owner
    // keeps, and the write barrier records that the owner now refers to the array.
    const RValue none = RValue_Undefined();
    owner->AddRValue(name, &none, MEMBER_FLAGS_DATA);
    RValue* cell = owner->FindMemberByName(name);
    if (cell == nullptr) return nullptr;
    RefDynamicArrayOfRValue* array = Array_New();
    cell->v64 = 0;
    cell->arr = array;
    cell->kind = KIND_ARRAY;
    GC_WriteBarrier(owner, array);
    // When Grow fails, null is returned but the member keeps the empty array, so callers add
    // nothing more to it.
    if (count > 0 && !array->Grow(static_cast<int64_t>(count))) return nullptr;
    return array;
}

void AddStrings(VTObjectBase* owner, const char* name, const std::vector<std::string>& texts)
{
    RefDynamicArrayOfRValue* array = AddArray(owner, name, texts.size());
    if (array == nullptr) return;
    // Counting down with i-- > 0 also ends at once for an empty list, without the index wrapping
    // around.
    for (size_t i = texts.size(); i-- > 0;)
        RValue_SetString(&array->items[i], texts[i].c_str());
}

void AddFrames(VTObjectBase* info, const CSprite& s)
{
    // A negative frame count is clamped to an empty array.
    RefDynamicArrayOfRValue* array = AddArray(info, "frames", size_t(std::max(s.frameCount, 0)));
    if (array == nullptr) return;
    for (int32_t i = s.frameCount; i-- > 0;) {
        // A struct is made for every frame before the entry check, so the array always has
        // frameCount slots, and a frame without an entry stays an empty struct.
        VTObjectBase* frame = StructIn(&array->items[i]);
        const TPageEntry* e = EntryOf(s, i);
        if (e == nullptr) continue;  // a frame the data gave no entry has nothing to tell
        const struct {
            const char* name;
            int32_t value;
        } members[] = {{"x", e->srcX},
                       {"y", e->srcY},
                       {"w", e->srcW},
                       {"h", e->srcH},
                       {"x_offset", e->targetX},
                       {"y_offset", e->targetY},
                       {"crop_width", e->targetW},
                       {"crop_height", e->targetH},
                       {"original_width", e->boundingW},
                       {"original_height", e->boundingH},
                       {"texture", e->page}};
        // Every field goes in as a real; texture holds the entry's page value.
        for (const auto& m : members)
            frame->AddReal(m.name, m.value, MEMBER_FLAGS_DATA);
    }
}

void AddBones(VTObjectBase* info, const skel::SkeletonData& data)
{
    const auto& bones = data.Bones();
    RefDynamicArrayOfRValue* array = AddArray(info, "bones", bones.size());
    if (array == nullptr) return;
    for (size_t i = bones.size(); i-- > 0;) {
        const skel::BoneData& b = *bones[i];
        VTObjectBase* bone = StructIn(&array->items[i]);
        // A root bone's parent is undefined rather than a missing member.
        if (b.parent != nullptr) {
            bone->AddString("parent", b.parent->name.c_str(), MEMBER_FLAGS_DATA);
        } else {
            const RValue none = RValue_Undefined();
            bone->AddRValue("parent", &none, MEMBER_FLAGS_DATA);
        }
        bone->AddString("name", b.name.c_str(), MEMBER_FLAGS_DATA);
        bone->AddReal("index", b.index, MEMBER_FLAGS_DATA);
        bone->AddReal("length", b.length, MEMBER_FLAGS_DATA);
        bone->AddReal("x", b.x, MEMBER_FLAGS_DATA);
        bone->AddReal("y", b.y, MEMBER_FLAGS_DATA);
        bone->AddReal("rotation", b.rotation, MEMBER_FLAGS_DATA);
        bone->AddReal("scale_x", b.scaleX, MEMBER_FLAGS_DATA);
        bone->AddReal("scale_y", b.scaleY, MEMBER_FLAGS_DATA);
        bone->AddReal("shear_x", b.shearX, MEMBER_FLAGS_DATA);
        bone->AddReal("shear_y", b.shearY, MEMBER_FLAGS_DATA);
        // The inherit mode goes out as its number, like the slot's blend mode below.
        bone->AddReal("transform_mode", static_cast<int32_t>(b.inherit), MEMBER_FLAGS_DATA);
    }
}

void AddSlots(VTObjectBase* info, const skel::SkeletonData& data)
{
    const auto& slots = data.Slots();
    RefDynamicArrayOfRValue* array = AddArray(info, "slots", slots.size());
    if (array == nullptr) return;
    for (size_t i = slots.size(); i-- > 0;) {
        const skel::SlotData& d = *slots[i];
        VTObjectBase* slot = StructIn(&array->items[i]);
        slot->AddString("name", d.name.c_str(), MEMBER_FLAGS_DATA);
        slot->AddReal("index", d.index, MEMBER_FLAGS_DATA);
        // A slot with no bone reports the text "(none)".
        slot->AddString("bone", d.bone != nullptr ? d.bone->name.c_str() : "(none)", MEMBER_FLAGS_DATA);
        slot->AddString("attachment", d.attachmentName.c_str(), MEMBER_FLAGS_DATA);
        slot->AddReal("red", d.color.r, MEMBER_FLAGS_DATA);
        slot->AddReal("green", d.color.g, MEMBER_FLAGS_DATA);
        slot->AddReal("blue", d.color.b, MEMBER_FLAGS_DATA);
        slot->AddReal("alpha", d.color.a, MEMBER_FLAGS_DATA);
        slot->AddReal("blend_mode", static_cast<int32_t>(d.blend), MEMBER_FLAGS_DATA);
        // The dark colour members exist only for slots that have one, so scripts must check for
        // them before reading them.
        if (!d.hasDark) continue;
        slot->AddReal("dark_red", d.dark.r, MEMBER_FLAGS_DATA);
        slot->AddReal("dark_green", d.dark.g, MEMBER_FLAGS_DATA);
        slot->AddReal("dark_blue", d.dark.b, MEMBER_FLAGS_DATA);
        slot->AddReal("dark_alpha", d.dark.a, MEMBER_FLAGS_DATA);
    }
}

void AddSkeleton(VTObjectBase* info, const CSkeletonSprite& rig)
{
    const int32_t pages = rig.GetAtlasTextureCount();
    // num_atlas keeps the count as given, even a negative one, while the array below is clamped to
    // empty.
    info->AddReal("num_atlas", pages, MEMBER_FLAGS_DATA);
    if (RefDynamicArrayOfRValue* array = AddArray(info, "atlas_textures", size_t(std::max(pages, 0)))) {
        for (int32_t i = pages; i-- > 0;)
            array->items[i] = RValue_Real(rig.GetAtlasTexture(i));
    }
    info->AddBool("premultiplied", rig.IsPremultiplied(), MEMBER_FLAGS_DATA);
    const skel::SkeletonData* data = rig.Data();
    // Without skeleton data the struct holds only the atlas and premultiplied members.
    if (data == nullptr) return;
    std::vector<std::string> names;
    for (const auto& animation : data->Animations())
        names.push_back(animation->Name());
    AddStrings(info, "animation_names", names);
    names.clear();
    for (const auto& skin : data->Skins())
        names.push_back(skin->Name());
    AddStrings(info, "skin_names", names);
    AddBones(info, *data);
    AddSlots(info, *data);
}

// A keyframe's first channel as a key of the class, or null.
template <typename Key>
Key* FirstKey(const Keyframe* keyframe)
{
    CTrackKeyBase* key = keyframe != nullptr ? keyframe->FirstChannel() : nullptr;
    return key != nullptr ? key->As<Key>() : nullptr;
}

void AddMessages(VTObjectBase* info, const CKeyFrameStore& store)
{
    struct Message {
        float frame;
        const char* text;
    };
    std::vector<Message> messages;
    // Messages are gathered first so that the array can be made at its final size. Each event of a
    // key becomes one entry carrying that keyframe's frame, and a null event becomes an empty
    // string.
    for (int32_t k = 0; k < store.count; ++k) {
        const CMessageEventKey* key = FirstKey<CMessageEventKey>(store.keys[k]);
        if (key == nullptr) continue;
        for (int32_t m = 0; m < key->eventCount; ++m)
            messages.push_back({store.keys[k]->frame, key->events[m] != nullptr ? key->events[m] : ""});
    }
    RefDynamicArrayOfRValue* array = AddArray(info, "messages", messages.size());
    if (array == nullptr) return;
    for (size_t i = messages.size(); i-- > 0;) {
        VTObjectBase* entry = StructIn(&array->items[i]);
        entry->AddReal("frame", messages[i].frame, MEMBER_FLAGS_DATA);
        entry->AddString("message", messages[i].text, MEMBER_FLAGS_DATA);
    }
}

void AddFrameInfo(VTObjectBase* info, const CKeyFrameStore* store)
{
    struct Shown {
        float frame;
        int32_t image;
    };
    std::vector<Shown> shown;
    // A null store still gives an empty frame_info array, because the check sits in the loop
    // condition.
    for (int32_t k = 0; store != nullptr && k < store->count; ++k) {
        // A keyframe without a channel holds no image index to report.
        if (const CSpriteFramesTrackKey* key = FirstKey<CSpriteFramesTrackKey>(store->keys[k]))
            shown.push_back({store->keys[k]->frame, key->imageIndex});
    }
    RefDynamicArrayOfRValue* array = AddArray(info, "frame_info", shown.size());
    if (array == nullptr) return;
    for (size_t i = shown.size(); i-- > 0;) {
        VTObjectBase* entry = StructIn(&array->items[i]);
        entry->AddReal("frame", shown[i].frame, MEMBER_FLAGS_DATA);
        entry->AddReal("image_index", shown[i].image, MEMBER_FLAGS_DATA);
    }
}

KILN_BUILTIN(sprite_get_info)
{
    BuiltinArgs a(argc, args, 1);
    // Unlike the other builtins, a missing sprite raises no error here and leaves the result as it
    // was.
    const CSprite* s = Sprite_Data(a.Int(0));
    if (s == nullptr) return;
    RValue_Free(&result);
    VTObjectBase* info = StructIn(&result);
    // The scope keeps the new struct reachable while the members below allocate.
    GCRootScope root(info);
    // Only a sprite sequence that IsA accepts as a CSequence feeds the speed, message and frame
    // members; otherwise they get -1 or are left out.
    const CSequence* sequence = CSequence::IsA(s->sequence) ? static_cast<const CSequence*>(s->sequence) : nullptr;
    info->AddReal("width", s->width, MEMBER_FLAGS_DATA);
    info->AddReal("height", s->height, MEMBER_FLAGS_DATA);
    info->AddReal("xoffset", s->xOrigin, MEMBER_FLAGS_DATA);
    info->AddReal("yoffset", s->yOrigin, MEMBER_FLAGS_DATA);
    info->AddBool("transparent", s->transparent, MEMBER_FLAGS_DATA);
    info->AddBool("smooth", s->smooth, MEMBER_FLAGS_DATA);
    info->AddBool("preload", s->preload, MEMBER_FLAGS_DATA);
    info->AddReal("type", s->kind, MEMBER_FLAGS_DATA);
    info->AddReal("bbox_left", s->bbox[0], MEMBER_FLAGS_DATA);
    info->AddReal("bbox_top", s->bbox[1], MEMBER_FLAGS_DATA);
    info->AddReal("bbox_right", s->bbox[2], MEMBER_FLAGS_DATA);
    info->AddReal("bbox_bottom", s->bbox[3], MEMBER_FLAGS_DATA);
    info->AddString("name", Sprite_GetName(a.Int(0)), MEMBER_FLAGS_DATA);
    // Skeleton sprites report SPRITE_SKELETON_FRAMES, not a count of their own.
    info->AddReal("num_subimages", s->kind == SPRITE_SKELETON ? SPRITE_SKELETON_FRAMES : s->frameCount,
                  MEMBER_FLAGS_DATA);
    info->AddReal("frame_speed", sequence != nullptr ? sequence->playbackSpeed : -1.0, MEMBER_FLAGS_DATA);
    info->AddReal("frame_type", sequence != nullptr ? sequence->playbackSpeedType : -1, MEMBER_FLAGS_DATA);
    info->AddBool("use_mask", s->precise, MEMBER_FLAGS_DATA);
    // Once masks are built their count is given; before that, it is the count the game data
    // stored.
    info->AddReal("num_masks", s->masksBuilt ? s->maskCount : s->fileMaskCount, MEMBER_FLAGS_DATA);
    // Only bitmap sprites get frames, and only skeleton sprites that have a skeleton get the
    // atlas, animation, skin, bone and slot members.
    if (s->kind == SPRITE_BITMAP) AddFrames(info, *s);
    if (s->kind == SPRITE_SKELETON && s->skeleton != nullptr) AddSkeleton(info, *s->skeleton);
    if (s->nineSlice != nullptr) {
        info->AddObject("nineslice", s->nineSlice, MEMBER_FLAGS_DATA);
    } else {
        const RValue none = RValue_Undefined();
        info->AddRValue("nineslice", &none, MEMBER_FLAGS_DATA);
    }
    if (sequence == nullptr) return;
    if (sequence->messageEventKeyframes != nullptr) AddMessages(info, *sequence->messageEventKeyframes);
    // frame_info comes from the first track only.
    if (sequence->firstTrack != nullptr) AddFrameInfo(info, sequence->firstTrack->keyframeStore);
}

// Each row gives the script name, the function and its argument count, which matches the count
// each function passes to BuiltinArgs.
const BuiltinRow kSpriteInfoBuiltins[] = {
    {"sprite_get_uvs", sprite_get_uvs, 2},
    {"sprite_get_texture", sprite_get_texture, 2},
    {"sprite_get_info", sprite_get_info, 1},
};

}  // namespace

// Adds the three rows to the builtin table.
void InitSpriteInfoFunctions() { Builtin_AddRows(kSpriteInfoBuiltins); }
