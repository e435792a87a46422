#include "sprites/skeleton/SkeletonSprite.h"

void CSkeletonSprite::LoadFromChunk(const uint8_t* data, uint32_t size, uint32_t version)
{
    block = data;
    blockSize = size;
    blockVersion = version;
}

bool CSkeletonSprite::IsValid() const { return false; }

void CSkeletonSprite::Draw(float, float, float, float, float, float, uint32_t, float) const
{
    // Posing and drawing come with the rig; until then there is nothing to draw.
    if (!IsValid()) return;
}
