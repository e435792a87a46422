#include "sprites/skeleton/SkeletonInstance.h"

int32_t CSkeletonInstance::GetAnimationFrameCount(CSprite*, int32_t track) const
{
    return m_data && track == 0 ? m_data->animationFrames : 0;
}
