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
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSprite;
struct CSkeletonSprite;
struct SkeletonRig;
namespace skel {
class Animation;
class Animator;
class Bounds;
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

private:
    void Init(std::shared_ptr<SkeletonRig> rig);
    const skel::Animation* FindAnimation(const char* name) const;

    int32_t m_posing = 0;      // poses under way (events may nest them)
    bool m_released = false;  // Release came while posing
    std::shared_ptr<SkeletonRig> m_rig;  // shared with the sprite
    std::unique_ptr<skel::Skeleton> m_skeleton;
    std::unique_ptr<skel::Bounds> m_bounds;
    std::unique_ptr<skel::MixTable> m_mix;
    std::unique_ptr<skel::Animator> m_state;
    const skel::Animation* m_current = nullptr;  // last set on track 0
};
