/*
 * Script builtins for skeletal sprites and the instances that show them. Most work on the calling
 * instance's skeleton state. WithState finds it through StateOf and runs a body. When there is no
 * state, or the body rejects its input, WithState answers with the builtin's NoState value
 * instead. The list builtins and the four draw builtins take a sprite index (or, for
 * draw_skeleton_instance, an instance id) instead of self. kSkeletonRows binds each script name to
 * its function and argument count, and InitSkeletonFunctions registers the whole table.
 */
#include "world/SkeletonBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "data/DsList.h"
#include "data/DsPool.h"
#include "script/RuntimeError.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteTable.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "world/Instance.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- results

// What a builtin of the calling instance's skeleton answers when there is no
// state to work on (self is no instance, or its sprite is not skeletal), and
// also when its input would have it work on nothing (a track past the last,
// a number that is no number): then nothing changes.
enum class NoState : uint8_t {
    Zero,           // 0
    MinusOne,       // -1
    Text,           // ""
    MinusOneArray,  // [-1]
    FourZeros,      // [0, 0, 0, 0]
    NoPolygon,      // [0, ""]
    EmptyArray,     // []
};

// A new array of n elements (each the real 0) in the result.
RefDynamicArrayOfRValue* ArrayResult(RValue& result, int64_t n)
{
    // The old result is cleared before it takes the array. n of 0 or less leaves the array empty.
    RefDynamicArrayOfRValue* array = Array_New();
    if (n > 0) array->Grow(n);
    RValue_Clear(&result);
    result.arr = array;
    result.kind = KIND_ARRAY;
    return array;
}

void SetNoState(RValue& result, NoState none)
{
    // The array shapes match what the builtins answer on success. NoPolygon keeps 0 at index 0 and
    // puts "" at index 1, the [count, name] head of GetBounds.
    switch (none) {
    case NoState::Zero: Result_SetReal(result, 0.0); return;
    case NoState::MinusOne: Result_SetReal(result, -1.0); return;
    case NoState::Text: Result_SetString(result, ""); return;
    case NoState::MinusOneArray: ArrayResult(result, 1)->items[0] = RValue_Real(-1.0); return;
    case NoState::FourZeros: ArrayResult(result, 4); return;
    case NoState::NoPolygon: RValue_SetStringNoFree(&ArrayResult(result, 2)->items[1], ""); return;
    case NoState::EmptyArray: ArrayResult(result, 0); return;
    }
}

void SetFloatArray(RValue& result, const std::vector<float>& values)
{
    // Each float is widened to a double real, in order.
    RefDynamicArrayOfRValue* array = ArrayResult(result, int64_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        array->items[i] = RValue_Real(double(values[i]));
}

// ---------------------------------------------------------------- arguments

bool Finite(std::initializer_list<float> values)
{
    // A single NaN or infinity fails the whole list. The callers then return false, so the
    // skeleton state never receives such a value.
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Valid tracks run from 0 to kMaxTracks - 1.
bool TrackInRange(int32_t track) { return track >= 0 && track < skel::Animator::kMaxTracks; }

// The kind is masked before the compare, so only the base kind counts.
bool IsText(const BuiltinArgs& a, int i) { return (a.Kind(i) & KIND_MASK) == KIND_STRING; }

// The integer is reinterpreted as unsigned; for example -1 becomes 0xFFFFFFFF.
uint32_t Colour(const BuiltinArgs& a, int i) { return uint32_t(a.Int(i)); }

// A sprite without a name gives "", so messages and attachment names always get a string.
const char* NameOr(const char* name) { return name != nullptr ? name : ""; }

// Null for an index with no sprite, a sprite that is not a skeleton, or a skeleton sprite without
// skeleton data.
CSprite* SkeletalSprite(int32_t index)
{
    CSprite* sprite = Sprite_Exists(index) ? Sprite_Data(index) : nullptr;
    return sprite != nullptr && sprite->kind == SPRITE_SKELETON && sprite->skeleton != nullptr ? sprite : nullptr;
}

// ---------------------------------------------------------------- the calling instance's state

[[gnu::always_inline]] inline CSkeletonInstance* StateOf(CInstance* self)
{
    // Anything that is not an ordinary instance has no state. Without a stored state, the answer
    // is whatever GetSkeletonInstance gives.
    if (self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE) return nullptr;
    // A state once made is self's for as long as its sprite is skeletal:
    // every call checks only that, here.
    if (self->skeleton != nullptr) return Sprite_SkeletalAt(self->sprite_index) != nullptr ? self->skeleton : nullptr;
    return self->GetSkeletonInstance();
}

// A builtin's work on self's state. False when the input names nothing to
// work on: the builtin then answers as without a state, having changed
// nothing.
using StateBody = bool (*)(RValue& result, CInstance* self, CSkeletonInstance& state, int argc, RValue* args);

template <StateBody Body, NoState None>
void WithState(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The other-instance parameter is not used by any stateful builtin.
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || !Body(result, self, *state, argc, args)) SetNoState(result, None);
}

// The track-0 frame and image index start again when an animation was set
// without a crossfade (or could not be set).
void Restart(CInstance* self, CSkeletonInstance& state)
{
    self->image_index = 0.0f;
    state.SetAnimationFrame(0, 0.0f);
}

bool AnimationSet(RValue& result, CInstance* self, CSkeletonInstance& state, int argc, RValue* args)
{
    // Answers 1 whether or not a crossfade happened. Only a missing state gives 0.
    BuiltinArgs a(argc, args, 1);
    if (!state.SetAnimation(a.Text(0))) Restart(self, state);
    Result_SetReal(result, 1.0);
    return true;
}

bool AnimationSetExt(RValue& result, CInstance* self, CSkeletonInstance& state, int argc, RValue* args)
{
    // A track out of range answers -1 and sets nothing. A failed set restarts frame and index only
    // on track 0, because only track 0 drives image_index.
    BuiltinArgs a(argc, args, 2);
    const char* name = a.Text(0);
    const int32_t track = a.Int(1);
    if (!TrackInRange(track)) return false;
    if (!state.SetAnimationTrack(name, track) && track == 0) Restart(self, state);
    Result_SetReal(result, 1.0);
    return true;
}

// skeleton_animation_get and skeleton_animation_get_ext: the track is read
// only from a call of exactly one argument.
bool AnimationGet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    // With no arguments, no argument is read and track 0 is asked. The result is cleared so that
    // GetAnimationName writes into an empty value.
    BuiltinArgs a(argc, args, argc == 1 ? 1 : 0);
    const int32_t track = argc == 1 ? a.Int(0) : 0;
    RValue_Clear(&result);
    state.GetAnimationName(track, &result);
    return true;
}

bool AnimationMix(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 3);
    const char* from = a.Text(0);
    const char* to = a.Text(1);
    // A non-finite mix time answers -1, and no mix is set.
    const float seconds = a.Float(2);
    if (!Finite({seconds})) return false;
    state.SetMix(from, to, seconds);
    Result_SetReal(result, 1.0);
    return true;
}

bool AnimationGetDuration(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(state.GetAnimationDuration(a.Text(0))));
    return true;
}

bool AnimationGetFrames(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(state.GetAnimationFrames(a.Text(0))));
    return true;
}

bool AnimationClear(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // Answers 0 both on success and when rejected or without a state.
    const int32_t track = a.Int(0);
    if (!TrackInRange(track)) return false;
    state.ClearTrack(track);
    Result_SetReal(result, 0.0);
    return true;
}

bool AnimationGetFrame(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t track = a.Int(0);
    if (!TrackInRange(track)) return false;
    Result_SetReal(result, double(state.GetAnimationFrame(track)));
    return true;
}

bool AnimationSetFrame(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    // A bad track or a non-finite frame leaves the track as it was. The answer is 0 in every case.
    BuiltinArgs a(argc, args, 2);
    const int32_t track = a.Int(0);
    const float frame = a.Float(1);
    if (!TrackInRange(track) || !Finite({frame})) return false;
    state.SetAnimationFrame(track, frame);
    Result_SetReal(result, 0.0);
    return true;
}

bool AnimationGetEventFrames(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 2);
    const char* animation = a.Text(0);
    const char* event = a.Text(1);
    // An animation or event that is not found answers [-1].
    std::vector<float> frames;
    if (!state.GetEventFrames(animation, event, frames)) return false;
    SetFloatArray(result, frames);
    return true;
}

bool SkinSet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // Answers 1 without reporting whether the skin exists.
    state.SetSkin(a.Text(0));
    Result_SetReal(result, 1.0);
    return true;
}

bool SkinGet(RValue& result, CInstance*, CSkeletonInstance& state, int, RValue*)
{
    Result_SetString(result, state.GetSkinName().c_str());
    return true;
}

// A sprite as the attachment: made from its first frame at its origin the
// first time the slot meets it, then shown by its name; a sprite that does
// not exist clears the slot.
bool AttachmentSet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    // A text second argument is used as the attachment name as it stands. A sprite index names the
    // attachment after the sprite and makes it at most once per slot: full scale, no rotation,
    // white, opaque. Any other number clears the slot.
    BuiltinArgs a(argc, args, 2);
    const char* slot = a.Text(0);
    std::string name;
    bool clear = false;
    if (IsText(a, 1)) {
        name = a.Text(1);
    } else if (const int32_t index = a.Int(1); Sprite_Exists(index)) {
        CSprite* sprite = Sprite_Data(index);
        name = NameOr(sprite->name);
        if (!state.FindAttachment(slot, name.c_str()))
            state.CreateAttachmentFromSprite(name.c_str(), sprite, 0, float(sprite->xOrigin), float(sprite->yOrigin),
                                             1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    } else {
        clear = true;
    }
    state.SetAttachment(slot, clear ? nullptr : name.c_str(), false);
    Result_SetReal(result, 1.0);
    return true;
}

bool AttachmentGet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetString(result, state.GetAttachmentName(a.Text(0)).c_str());
    return true;
}

// skeleton_attachment_create (white, opaque) and its colour forms.
template <bool Coloured>
bool AttachmentCreate(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    // Colour and alpha are read only in the coloured form, which takes 10 arguments instead of 8.
    // A missing sprite, a negative subimage, a non-bitmap sprite, a non-finite value or a failed
    // creation each answer -1. Only the non-bitmap case writes a console message.
    BuiltinArgs a(argc, args, Coloured ? 10 : 8);
    const char* name = a.Text(0);
    const int32_t index = a.Int(1), subimage = a.Int(2);
    const float x = a.Float(3), y = a.Float(4), xscale = a.Float(5), yscale = a.Float(6), rotation = a.Float(7);
    const uint32_t colour = Coloured ? Colour(a, 8) : 0xFFFFFFFFu;
    const float alpha = Coloured ? a.Float(9) : 1.0f;
    if (!Sprite_Exists(index) || subimage < 0) return false;
    CSprite* sprite = Sprite_Data(index);
    if (sprite->kind != SPRITE_BITMAP) {
        g_OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                                NameOr(sprite->name));
        return false;
    }
    if (!Finite({x, y, xscale, yscale, rotation, alpha})) return false;
    if (!state.CreateAttachmentFromSprite(name, sprite, subimage, x, y, xscale, yscale, rotation, colour, alpha))
        return false;
    Result_SetReal(result, 1.0);
    return true;
}

bool CollisionDrawSet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // Sets only the flag; it has no other effect here.
    state.drawCollision = a.Bool(0);
    Result_SetReal(result, 1.0);
    return true;
}

// The bone builtins: bone name and ds map, 1 when the bone and the map were
// found. The name's value goes along: a constant name is known again by its
// record.
using BoneUse = bool (*)(CSkeletonInstance& state, const char* bone, int32_t map, const RValue* boneValue);

// These adapters give the four bone members one signature, so the single BoneMap template serves
// all four rows.
bool GetBoneData(CSkeletonInstance& s, const char* bone, int32_t map, const RValue* v) { return s.GetBoneData(bone, map, v); }
bool SetBoneData(CSkeletonInstance& s, const char* bone, int32_t map, const RValue* v) { return s.SetBoneData(bone, map, v); }
bool GetBoneState(CSkeletonInstance& s, const char* bone, int32_t map, const RValue* v) { return s.GetBoneState(bone, map, v); }
bool SetBoneState(CSkeletonInstance& s, const char* bone, int32_t map, const RValue* v) { return s.SetBoneState(bone, map, v); }

template <BoneUse Use>
bool BoneMap(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    // The bone's own RValue is passed on with its text. The body never rejects its input, so 0 is
    // the answer for a bone or map not found, and -1 comes only when there is no state.
    BuiltinArgs a(argc, args, 2);
    const char* bone = a.Text(0);
    const int32_t map = a.Int(1);
    Result_SetReal(result, Use(state, bone, map, a.Value(0)) ? 1.0 : 0.0);
    return true;
}

bool SlotColourSet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    // The alpha is checked before anything is set, so a non-finite alpha changes neither colour
    // nor alpha.
    BuiltinArgs a(argc, args, 3);
    const char* slot = a.Text(0);
    const uint32_t colour = Colour(a, 1);
    const float alpha = a.Float(2);
    if (!Finite({alpha})) return false;
    state.SetSlotColour(slot, colour);
    state.SetSlotAlpha(slot, alpha);
    Result_SetReal(result, 1.0);
    return true;
}

bool SlotColourGet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // The colour comes back as a real number.
    Result_SetReal(result, double(state.GetSlotColour(a.Text(0))));
    return true;
}

bool SlotAlphaGet(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(state.GetSlotAlpha(a.Text(0))));
    return true;
}

bool SlotDataInstance(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // The lock is held for the whole time the list is looked up and filled.
    DsLock lock;
    // A dead id raises "Data structure with index does not exist." (null
    // when errors are suppressed).
    CDS_List* list = DsList_Get(a.Int(0));
    if (list == nullptr) return false;
    state.GetSlotData(list);
    Result_SetReal(result, 1.0);
    return true;
}

bool GetMinMax(RValue& result, CInstance*, CSkeletonInstance& state, int, RValue*)
{
    // A failure answers [0, 0, 0, 0].
    float box[4];
    if (!state.GetMinMax(box)) return false;
    SetFloatArray(result, {box[0], box[1], box[2], box[3]});
    return true;
}

bool GetNumBounds(RValue& result, CInstance*, CSkeletonInstance& state, int, RValue*)
{
    Result_SetReal(result, double(state.GetBoundsCount()));
    return true;
}

// [count, name, x0, y0, x1, y1, ...] of polygon n.
bool GetBounds(RValue& result, CInstance*, CSkeletonInstance& state, int argc, RValue* args)
{
    // Example: a triangle has 6 vertex floats, so the result is [3, name, x0, y0, x1, y1, x2, y2],
    // 8 elements.
    BuiltinArgs a(argc, args, 1);
    std::string name;
    std::vector<float> vertices;
    if (!state.GetBoundsPolygon(a.Int(0), name, vertices)) return false;
    RefDynamicArrayOfRValue* array = ArrayResult(result, 2 + int64_t(vertices.size()));
    array->items[0] = RValue_Real(double(vertices.size() / 2));
    RValue_SetStringNoFree(&array->items[1], name.c_str());
    for (size_t i = 0; i < vertices.size(); ++i)
        array->items[2 + i] = RValue_Real(double(vertices[i]));
    return true;
}

// The slots under a point, topmost first, into the list; the result is an
// empty array whatever happens.
bool FindSlot(RValue& result, CInstance* self, CSkeletonInstance& state, int argc, RValue* args)
{
    // The empty array is set first and every path returns true, so NoState applies only when there
    // is no state. The first lock ends before the pose is computed, because the pose runs game
    // code.
    ArrayResult(result, 0);
    BuiltinArgs a(argc, args, 3);
    const float px = a.Float(0), py = a.Float(1);
    const int32_t listId = a.Int(2);
    {
        DsLock lock;
        if (DsList_Get(listId) == nullptr) return true;
    }
    CSprite* sprite = Sprite_Data(self->sprite_index);
    if (sprite == nullptr || sprite->kind != SPRITE_SKELETON || !Finite({px, py})) return true;
    // The frame to test is image_index folded into track 0's frame count.
    const float frames = state.GetAnimationFrameCount(sprite, 0);
    const float index = PositiveFMod(self->image_index, frames);
    // The pose runs the instance's Animation Update, whose code may destroy
    // the list (or the state): the slots are gathered apart and copied into
    // the list only if its id still names one.
    CDS_List found;
    CSkeletonSprite::FindSlotsAt(&state, self, index, self->x, self->y, self->image_xscale, self->image_yscale,
                                 self->image_angle, px, py, &found);
    DsLock lock;
    // The list is looked up in the pool directly rather than through DsList_Get, so a list
    // destroyed during the pose gets nothing and raises no error.
    if (CDS_List* list = g_DsPoolState.lists.Get(listId)) list->Copy(&found);
    return true;
}

// ---------------------------------------------------------------- set-up data of skeleton sprites

using SpriteLister = void (CSkeletonSprite::*)(CDS_List*) const;

constexpr char kAnimationListError[] = "skeleton_animation_list: Sprite is not a Skeleton";
constexpr char kSkinListError[] = "skeleton_skin_list: Sprite is not a Skeleton";
constexpr char kSlotMapError[] = "skeleton_slot_map: Sprite is not a Skeleton";

// The names (or slot maps) of a skeleton sprite appended to a ds list. Only
// the slot maps answer 1, once appended.
template <SpriteLister List, const char* NotSkeleton, bool AnswersDone>
void SpriteList(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The answer is -1 unless the slot-map row finishes with a valid skeleton. A sprite that is
    // not skeletal raises a runtime error. A list id that names none answers -1 without appending.
    BuiltinArgs a(argc, args, 2);
    const int32_t index = a.Int(0), listId = a.Int(1);
    Result_SetReal(result, -1.0);
    CSprite* sprite = SkeletalSprite(index);
    if (sprite == nullptr) {
        RuntimeError("%s", NotSkeleton);
        return;
    }
    DsLock lock;
    CDS_List* list = DsList_Get(listId);
    if (list == nullptr) return;
    (sprite->skeleton->*List)(list);
    if (AnswersDone && sprite->skeleton->IsValid()) Result_SetReal(result, 1.0);
}

// ---------------------------------------------------------------- drawing

struct DrawPlace {
    // The five drawing place values, read from consecutive arguments.
    float x, y, xscale, yscale, angle;
    bool Finite() const { return ::Finite({x, y, xscale, yscale, angle}); }
};

DrawPlace PlaceAt(const BuiltinArgs& a, int first)
{
    // Arguments first through first + 4, in x, y, xscale, yscale, angle order.
    return DrawPlace{a.Float(first), a.Float(first + 1), a.Float(first + 2), a.Float(first + 3), a.Float(first + 4)};
}

// Self's own state is drawn (and changed) when the sprite is self's.
KILN_BUILTIN(draw_skeleton)
{
    // Every draw builtin answers -1. The frame is read as an integer. When the sprite is not
    // self's, no state is passed and nothing of self changes.
    BuiltinArgs a(argc, args, 11);
    Result_SetReal(result, -1.0);
    CSprite* sprite = SkeletalSprite(a.Int(0));
    const char* animation = a.Text(1);
    const char* skin = a.Text(2);
    const int32_t frame = a.Int(3);
    const DrawPlace at = PlaceAt(a, 4);
    const uint32_t colour = Colour(a, 9);
    const float alpha = a.Float(10);
    if (sprite == nullptr || !at.Finite() || !Finite({alpha})) return;
    CSkeletonInstance* state = nullptr;
    if (self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE && self->sprite_index == sprite->index)
        state = self->GetSkeletonInstance();
    sprite->skeleton->DrawSkeleton(animation, skin, float(frame), at.x, at.y, at.xscale, at.yscale, at.angle, colour,
                                   alpha, state);
}

KILN_BUILTIN(draw_skeleton_time)
{
    // The animation time is given in seconds, not frames, and no instance state is involved.
    BuiltinArgs a(argc, args, 11);
    Result_SetReal(result, -1.0);
    CSprite* sprite = SkeletalSprite(a.Int(0));
    const char* animation = a.Text(1);
    const char* skin = a.Text(2);
    const float seconds = a.Float(3);
    const DrawPlace at = PlaceAt(a, 4);
    const uint32_t colour = Colour(a, 9);
    const float alpha = a.Float(10);
    if (sprite == nullptr || !at.Finite() || !Finite({seconds, alpha})) return;
    sprite->skeleton->DrawTime(animation, skin, seconds, at.x, at.y, at.xscale, at.yscale, at.angle, colour, alpha);
}

// Another instance's skeleton as it shows it, that instance left unchanged.
KILN_BUILTIN(draw_skeleton_instance)
{
    // The sprite drawn is the instance's own sprite. The first argument is an instance id, not a
    // sprite. Missing instances and instances without skeleton data are reported on the debug
    // console.
    BuiltinArgs a(argc, args, 11);
    Result_SetReal(result, -1.0);
    const int32_t id = a.Int(0);
    const char* animation = a.Text(1);
    const char* skin = a.Text(2);
    const float frame = a.Float(3);
    const DrawPlace at = PlaceAt(a, 4);
    const uint32_t colour = Colour(a, 9);
    const float alpha = a.Float(10);
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (instance == nullptr) {
        g_DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    if (state == nullptr) {
        g_DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    CSprite* sprite = SkeletalSprite(instance->sprite_index);
    if (sprite == nullptr || !at.Finite() || !Finite({frame, alpha})) return;
    sprite->skeleton->DrawInstance(state, animation, skin, frame, at.x, at.y, at.xscale, at.yscale, at.angle, colour,
                                   alpha);
}

KILN_BUILTIN(draw_skeleton_collision)
{
    // Takes nine arguments, with the colour at argument 8. The sprite is passed along with its
    // skeleton.
    BuiltinArgs a(argc, args, 9);
    Result_SetReal(result, -1.0);
    CSprite* sprite = SkeletalSprite(a.Int(0));
    const char* animation = a.Text(1);
    const float frame = a.Float(2);
    const DrawPlace at = PlaceAt(a, 3);
    const uint32_t colour = Colour(a, 8);
    if (sprite == nullptr || !at.Finite() || !Finite({frame})) return;
    sprite->skeleton->DrawCollision(animation, frame, at.x, at.y, at.xscale, at.yscale, at.angle, colour, sprite);
}

// ---------------------------------------------------------------- rows

using NS = NoState;

// Each row gives a script name, its function and its argument count. The colour and color
// spellings share one function. The get and get_ext rows share AnimationGet and differ only in
// count (0 and 1), which decides whether a track is read.
const BuiltinRow kSkeletonRows[] = {
    {"skeleton_animation_set", WithState<AnimationSet, NS::Zero>, 1},
    {"skeleton_animation_get", WithState<AnimationGet, NS::Text>, 0},
    {"skeleton_animation_mix", WithState<AnimationMix, NS::MinusOne>, 3},
    {"skeleton_animation_set_ext", WithState<AnimationSetExt, NS::MinusOne>, 2},
    {"skeleton_animation_get_ext", WithState<AnimationGet, NS::Text>, 1},
    {"skeleton_animation_get_duration", WithState<AnimationGetDuration, NS::Zero>, 1},
    {"skeleton_animation_get_frames", WithState<AnimationGetFrames, NS::Zero>, 1},
    {"skeleton_animation_clear", WithState<AnimationClear, NS::Zero>, 1},
    {"skeleton_skin_set", WithState<SkinSet, NS::MinusOne>, 2},
    {"skeleton_skin_get", WithState<SkinGet, NS::Text>, 2},
    {"skeleton_attachment_set", WithState<AttachmentSet, NS::MinusOne>, 2},
    {"skeleton_attachment_get", WithState<AttachmentGet, NS::Text>, 2},
    {"skeleton_attachment_create", WithState<AttachmentCreate<false>, NS::MinusOne>, 8},
    {"skeleton_attachment_create_colour", WithState<AttachmentCreate<true>, NS::MinusOne>, 10},
    {"skeleton_attachment_create_color", WithState<AttachmentCreate<true>, NS::MinusOne>, 10},
    {"skeleton_collision_draw_set", WithState<CollisionDrawSet, NS::MinusOne>, 1},
    {"skeleton_bone_data_get", WithState<BoneMap<GetBoneData>, NS::MinusOne>, 2},
    {"skeleton_bone_data_set", WithState<BoneMap<SetBoneData>, NS::MinusOne>, 2},
    {"skeleton_bone_state_get", WithState<BoneMap<GetBoneState>, NS::MinusOne>, 2},
    {"skeleton_bone_state_set", WithState<BoneMap<SetBoneState>, NS::MinusOne>, 2},
    {"draw_skeleton", draw_skeleton, 11},
    {"draw_skeleton_time", draw_skeleton_time, 11},
    {"draw_skeleton_instance", draw_skeleton_instance, 11},
    {"draw_skeleton_collision", draw_skeleton_collision, 9},
    {"skeleton_animation_list", SpriteList<&CSkeletonSprite::GetAnimationNames, kAnimationListError, false>, 2},
    {"skeleton_skin_list", SpriteList<&CSkeletonSprite::GetSkinNames, kSkinListError, false>, 2},
    {"skeleton_bone_list", SpriteList<&CSkeletonSprite::GetBoneNames, kSkinListError, false>, 2},
    {"skeleton_slot_list", SpriteList<&CSkeletonSprite::GetSlotNames, kSkinListError, false>, 2},
    {"skeleton_slot_data", SpriteList<&CSkeletonSprite::GetSlotData, kSlotMapError, true>, 2},
    {"skeleton_slot_data_instance", WithState<SlotDataInstance, NS::MinusOne>, 1},
    {"skeleton_slot_colour_set", WithState<SlotColourSet, NS::MinusOne>, 3},
    {"skeleton_slot_color_set", WithState<SlotColourSet, NS::MinusOne>, 3},
    {"skeleton_slot_colour_get", WithState<SlotColourGet, NS::MinusOne>, 1},
    {"skeleton_slot_color_get", WithState<SlotColourGet, NS::MinusOne>, 1},
    {"skeleton_slot_alpha_get", WithState<SlotAlphaGet, NS::MinusOne>, 1},
    {"skeleton_animation_get_frame", WithState<AnimationGetFrame, NS::MinusOne>, 1},
    {"skeleton_animation_set_frame", WithState<AnimationSetFrame, NS::Zero>, 2},
    {"skeleton_animation_get_event_frames", WithState<AnimationGetEventFrames, NS::MinusOneArray>, 2},
    {"skeleton_get_minmax", WithState<GetMinMax, NS::FourZeros>, 0},
    {"skeleton_get_num_bounds", WithState<GetNumBounds, NS::Zero>, 0},
    {"skeleton_get_bounds", WithState<GetBounds, NS::NoPolygon>, 1},
    {"skeleton_find_slot", WithState<FindSlot, NS::EmptyArray>, 3},
};

}  // namespace

// Adds every row of kSkeletonRows.
void InitSkeletonFunctions() { Builtin_AddRows(kSkeletonRows); }
