// The per-instance state of a skeletal sprite: the animation frame it shows.
// Only what instances need of it exists so far: making it from the sprite's
// skeleton data, copying it, its current frame and the frame count of the
// current animation.
#pragma once
#include <cstdint>

class CSprite;

// Skeleton data of a skeletal sprite.
struct CSkeletonSprite {
    int32_t animationFrames = 0;  // frames of the default animation
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* data) : m_data(data) {}
    CSkeletonInstance(const CSkeletonInstance& other) = default;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    float frame = 0.0f;  // current frame of the animation on track 0

    int32_t GetAnimationFrameCount(CSprite* sprite, int32_t track) const;

private:
    CSkeletonSprite* m_data;
};
