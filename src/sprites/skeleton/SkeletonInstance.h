// The per-instance state of a skeletal sprite: the animation frame it shows.
// Only what instances need of it exists so far: making it from the sprite's
// skeleton data, copying it, its current frame and the frame count of the
// current animation.
#pragma once
#include "sprites/skeleton/SkeletonSprite.h"

#include <cstdint>

class CSprite;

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
