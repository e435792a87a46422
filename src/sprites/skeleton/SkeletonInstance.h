// The run-time state of one skeletal sprite as one user sees it: a posable
// skeleton (bones, slots, skin), the animation tracks with their own mix
// table, and the bounding polygons of the current pose. Every instance whose
// sprite is skeletal owns one; layer sprite elements and drawing make their
// own.
//
// Image indices become animation time through the skeleton frame rate: the
// running room's speed in games of the older rules (30 without a room); in
// games of the newer rules the sprite's frame speed when it counts frames per
// second, else the game speed.
#pragma once
#include "core/RValue.h"
#include "host/StateFields.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDS_List;
class CInstance;
class CSprite;
struct CSkeletonSprite;
struct SkeletonRig;
namespace skel {
class Animation;
class Animator;
class Bone;
class Atlas;
class Bounds;
class RegionAttachment;
class MixTable;
class Skeleton;
class SkeletonData;
}  // namespace skel

// What skeleton states need of the game's instances and rooms, which live
// above this module; the world installs it at start-up. Without it poses
// perform no events, instances have no sprite and there is no room.
struct SkeletonWorld {
    // PerformInstanceEvent of the instance on itself.
    void (*performEvent)(CInstance* instance, int32_t type, int32_t number) = nullptr;
    int32_t (*spriteOf)(CInstance* instance) = nullptr;  // its sprite index
    int32_t (*roomSpeed)() = nullptr;                    // -1 without a running room
};
KILN_STATE_TYPE(SkeletonWorld, performEvent, spriteOf, roomSpeed)
void SkeletonInstance_SetWorld(const SkeletonWorld& world);

// Other events performed for skeletons.
constexpr int32_t SKELETON_EVENT_ANIMATION_UPDATE = 58;
constexpr int32_t SKELETON_EVENT_ANIMATION_EVENT = 59;

// Frames per second of skeleton animations, by the rules above (sprite may be null).
double Skeleton_FrameRate(const CSprite* sprite);

class CSkeletonInstance {
public:
    // Empty (every operation answers its empty value) without skeleton data.
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    // Tracks, skin, mixes and the collision-drawing flag of the other, posed
    // where the other was.
    CSkeletonInstance(const CSkeletonInstance& other);
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    ~CSkeletonInstance();
    // Deletes a state (null: nothing). Game code run by the state's own pose
    // (its Other 58 and 59 events) may drop it, by changing the sprite for
    // one: then it goes when that pose returns, and the pose answers null.
    static void Release(CSkeletonInstance* state);

    float lastFrame = 0.0f;  // the image index of the last pose
    int32_t direction = 0;   // seen at the last pose: 1 forwards, -1 backwards, 0 unknown
    bool drawCollision = false;
    bool dirty = false;                          // the next pose advances and re-places even when nothing changed
    float rootScaleX = 1.0f, rootScaleY = 1.0f;  // the root bone's set-up scale

    skel::Skeleton* GetSkeleton() const { return m_skeleton.get(); }
    skel::Animator* GetState() const { return m_state.get(); }
    skel::MixTable* GetMixData() const { return m_mix.get(); }
    skel::Bounds* GetBounds() const { return m_bounds.get(); }
    skel::SkeletonData* GetData() const;
    const skel::Animation* CurrentAnimation() const { return m_current; }

    // Poses the skeleton for an image index, position, scales and angle
    // (degrees). Animation time passes only when the index moved (or the
    // state is dirty); with an instance, its Other 58 event runs after the
    // animation is applied and before the world transform. Null without a
    // skeleton, and when game code released the state meanwhile.
    skel::Skeleton* Pose(float imageIndex, float x, float y, float xscale, float yscale, float angle,
                         CInstance* instance, CSprite* sprite);
    // Frames of the animation on the track at the frame rate; 0 for a track
    // that is out of range or empty.
    float GetAnimationFrameCount(const CSprite* sprite, int32_t track) const;

    // Track 0, looping; null is the first animation. False when it cannot be
    // set, and also when it was set without a crossfade (the last frame is
    // then 0).
    bool SetAnimation(const char* name);
    // As SetAnimation on track 0; any other track answers false and leaves the
    // current animation alone.
    bool SetAnimationTrack(const char* name, int32_t track);
    void ClearTrack(int32_t track);
    void SetMix(const char* from, const char* to, float seconds);
    std::string GetAnimationName(int32_t track) const;
    // The same as a string value in out (which holds nothing), sharing the
    // rig's text of the name.
    void GetAnimationName(int32_t track, RValue* out) const;
    float GetAnimationFrame(int32_t track) const;
    void SetAnimationFrame(int32_t track, float frame);
    // Seconds and frames of a named animation; 0 with a warning when unknown.
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    // The frames (at the frame rate) of the event's keys in the animation's
    // first event timeline; false with a warning when there are none.
    bool GetEventFrames(const char* animation, const char* event, std::vector<float>& frames) const;

    // Null is the default skin.
    void SetSkin(const char* name);
    std::string GetSkinName() const;

    // ---- run-time attachments (SkeletonAttach.cpp)

    // A region attachment named `name` showing a frame of a bitmap sprite
    // (frame wrapped into the sprite's frames), placed in its bone's space at
    // (x, y) less the frame's crop offset; colour 0xBBGGRR, alpha 0..1.
    // False, and nothing made, for a sprite without frame entries (logged)
    // or a frame whose page is gone or empty.
    bool CreateAttachmentFromSprite(const char* name, CSprite* sprite, int32_t frame, float x, float y, float xscale,
                                    float yscale, float rotation, uint32_t colour, float alpha);
    // The same from a rectangle (width x height, texture coordinates u, v to
    // u2, v2) of a texture page; the atlas page is named `pageName`. The page
    // is borrowed: releasing the state never frees it.
    bool CreateAttachment(const char* name, const char* pageName, int32_t texturePage, int32_t width, int32_t height,
                          float u, float v, float u2, float v2, float x, float y, float xscale, float yscale,
                          float rotation, float red, float green, float blue, float alpha);
    size_t RuntimeAttachmentCount() const { return m_attachments.size(); }
    // Whether any skin has an attachment of that name for the slot, or a
    // run-time attachment has that name.
    bool FindAttachment(const char* slot, const char* name) const;
    // Shows the named attachment on the slot: the current skin's, else the
    // first other skin's with that name for the slot, else the run-time one
    // (only the run-time one when customOnly); null clears the slot. Nothing
    // found changes nothing.
    void SetAttachment(const char* slot, const char* name, bool customOnly);
    // "" when the slot is unknown or shows nothing.
    std::string GetAttachmentName(const char* slot) const;

    // ---- bones and slots through ds maps; false for an unknown bone or a
    // map id that names no live map. boneValue, when given, is the String
    // value whose text bone is (null for a bare text): asked again with the
    // same record, the bone is known without comparing names.
    bool GetBoneData(const char* bone, int32_t map, const RValue* boneValue) const;
    bool GetBoneData(const char* bone, int32_t map) const { return GetBoneData(bone, map, nullptr); }
    // Changes the sprite's shared set-up pose: every state of it sees it.
    bool SetBoneData(const char* bone, int32_t map, const RValue* boneValue);
    bool SetBoneData(const char* bone, int32_t map) { return SetBoneData(bone, map, nullptr); }
    bool GetBoneState(const char* bone, int32_t map, const RValue* boneValue) const;
    bool GetBoneState(const char* bone, int32_t map) const { return GetBoneState(bone, map, nullptr); }
    bool SetBoneState(const char* bone, int32_t map, const RValue* boneValue);
    bool SetBoneState(const char* bone, int32_t map) { return SetBoneState(bone, map, nullptr); }

    float GetSlotAlpha(const char* slot) const;     // 1 for an unknown slot
    uint32_t GetSlotColour(const char* slot) const;  // 0xFFBBGGRR; 0xFFFFFFFF for an unknown slot
    void SetSlotAlpha(const char* slot, float alpha);
    void SetSlotColour(const char* slot, uint32_t colour);  // 0xBBGGRR, alpha kept
    // Per slot a new map of "name", "bone" and "attachment" ("(none)"), its
    // id appended as a real.
    void GetSlotData(CDS_List* list) const;

    // ---- bounds and collisions (SkeletonBounds.cpp)

    // The rectangle around the bounding polygons of the current pose (world
    // transform recomputed); false without polygons.
    bool GetMinMax(float out[4]);
    // Polygon n: its attachment's name and x, y pairs; false past the last.
    bool GetBoundsPolygon(int32_t n, std::string& name, std::vector<float>& vertices);
    // Polygons of the skeleton's current world transform (not recomputed).
    int32_t GetBoundsCount();
    // Posed for the drawing instance (its Animation Update runs); the
    // polygons' rectangle rounded to whole pixels as left, top, right,
    // bottom. False without polygons.
    bool GetBoundingBox(int32_t out[4], float imageIndex, float x, float y, float xscale, float yscale, float angle);
    // Collision tests of the polygons posed at the given index and transform.
    bool CollidePoint(float imageIndex, float x, float y, float xscale, float yscale, float angle, float px, float py);
    bool CollideLine(float imageIndex, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                     float x2, float y2);
    // Only the rectangle's edges and diagonal count: a polygon wholly inside
    // it away from the diagonal is no hit.
    bool CollideRectangle(float imageIndex, float x, float y, float xscale, float yscale, float angle, float x1,
                          float y1, float x2, float y2);
    bool CollideEllipse(float imageIndex, float x, float y, float xscale, float yscale, float angle, float left,
                        float top, float right, float bottom);
    struct PoseArgs {
        float imageIndex, x, y, xscale, yscale, angle;
    };
    bool CollideSkeleton(const PoseArgs& mine, CSkeletonInstance& other, const PoseArgs& theirs);
    // Against a sprite's mask (every pixel of its frame when it has none)
    // placed by the other instance's box, index and transform. A zero scale
    // of the other answers false.
    bool CollideSprite(const PoseArgs& mine, CSprite* sprite, const float box[4], const PoseArgs& theirs);

private:
    friend struct CSkeletonSprite;
    void Init(std::shared_ptr<SkeletonRig> rig);
    skel::Skeleton* PoseFor(const PoseArgs& p) { return Pose(p.imageIndex, p.x, p.y, p.xscale, p.yscale, p.angle, nullptr, nullptr); }
    // Run-time attachment of that name, or null.
    skel::RegionAttachment* RuntimeAttachment(const std::string& name) const;
    const skel::Animation* FindAnimation(const char* name) const;
    // The bone of that name, or null (see GetBoneData for value); the last
    // one found is known at once, others are looked up.
    skel::Bone* BoneNamed(const char* name, const RValue* value) const;
    skel::Bone* FindBoneNamed(const char* name, const RValue* value) const;
    // A bone's name as a String value, made when first asked for; the index
    // past the last bone gives "". Maps take these records, so a map
    // rewritten with the same name is known by its record.
    const RValue& BoneText(size_t index) const;
    const RValue& MakeBoneText(size_t index) const;

    int32_t m_posing = 0;      // poses under way (events may nest them)
    bool m_released = false;  // Release came while posing
    bool m_posed = false;     // the first pose computes everything
    std::shared_ptr<SkeletonRig> m_rig;  // shared with the sprite
    std::unique_ptr<skel::Skeleton> m_skeleton;
    std::unique_ptr<skel::Bounds> m_bounds;
    std::unique_ptr<skel::MixTable> m_mix;
    std::unique_ptr<skel::Animator> m_state;
    const skel::Animation* m_current = nullptr;  // last set on track 0
    mutable skel::Bone* m_namedBone = nullptr;   // the last bone found by name
    // The bones last found by String values, with the values (held): a
    // record's text never changes, so the same record names the same bone.
    // A few, for game code that keeps a map per bone and reads them in turn.
    struct NamedBone {
        RValue name;
        skel::Bone* bone = nullptr;
        const RValue* parentText = nullptr;  // its parent's name (see BoneText); null for a root
    };
    // The entry of a bone last found by this String value; null for none.
    const NamedBone* KnownBone(const char* name, const RValue* value) const;
    // The bone's parent's name as BoneText gives it; null for a root.
    const RValue* ParentText(const skel::Bone& bone) const;
    static constexpr size_t kNamedBones = 4;
    mutable NamedBone m_namedBones[kNamedBones];
    mutable size_t m_nextNamed = 0;  // the entry the next bone found by a value takes
    mutable std::vector<RValue> m_boneTexts;  // see BoneText (held)
    // Run-time attachments, each on its own one-page atlas (same index).
    std::vector<std::unique_ptr<skel::Atlas>> m_attachmentAtlases;
    std::vector<std::unique_ptr<skel::RegionAttachment>> m_attachments;
};
