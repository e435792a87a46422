#include "sprites/skeleton/SkeletonSprite.h"

void CSkeletonSprite::LoadFromChunk(const uint8_t* data, uint32_t size, uint32_t version)
{
    block = data;
    blockSize = size;
    blockVersion = version;
}

bool CSkeletonSprite::IsValid() const { return false; }
