// What the loader's users read of the image-asset tables, in one walk, for
// the mutation tests and the loader's fuzz target.
#pragma once
#include "core/MemoryManager.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "world/AssetLookup.h"

#include <cstddef>
#include <cstring>

namespace testsupport {

// Reads everything later users of the sprite, background and tag tables
// read: names, masks (unpacked), frame entries, the ends of the kind blocks,
// boxes, the tile grid and its animation table, tag lists and the assets
// named by the fixture's tags. The sum keeps the reads.
inline size_t TouchImageAssets()
{
    size_t total = 0;
    for (int32_t i = 0; i < Sprite_Count(); ++i) {
        total += std::strlen(Sprite_GetName(i));
        CSprite* s = Sprite_Data(i);
        if (s == nullptr) continue;
        s->UnpackMasks();
        for (int32_t f = 0; f < s->frameCount && f < 64; ++f) {
            total += static_cast<size_t>(s->GetTexture(f));
            if (const SpriteMask* mask = s->MaskForFrame(f)) total += mask->bytes[mask->size - 1];
            // A vector sprite's entries belong to its fills, not its frames.
            if (s->kind != SPRITE_VECTOR && s->tpageEntries != nullptr && s->tpageEntries[f] != nullptr)
                total += reinterpret_cast<const uint8_t*>(s->tpageEntries[f])[21];
        }
        for (int32_t e = 0; s->kind == SPRITE_VECTOR && s->tpageEntries != nullptr && e < s->vectorEntryCount; ++e)
            if (s->tpageEntries[e] != nullptr) total += reinterpret_cast<const uint8_t*>(s->tpageEntries[e])[21];
        if (s->skeleton != nullptr && s->skeleton->IsValid()) {
            // A state of the rig, posed partway into its first animation.
            CSkeletonInstance state(s->skeleton);
            if (const skel::Skeleton* posed = state.Pose(1.5f, 0, 0, -1, 2, 30, nullptr, s))
                total += posed->Bones().size();
            total += static_cast<size_t>(s->skeleton->GetAtlasTexture(1) + 1);
        }
        if (s->vectorBlock != nullptr && s->vectorBlockLimit > 0) total += s->vectorBlock[s->vectorBlockLimit - 1];
        float box[4];
        s->ComputeBoundingBox(box, -1.5f, 2.0f, true);
        total += box[2] > box[0] ? 1 : 0;
    }
    for (int32_t i = 0; i < Background_Count(); ++i) {
        total += std::strlen(Background_GetName(i));
        const CBackground* b = Background_Data(i);
        if (b == nullptr) continue;
        for (int32_t t = 0; t < b->tileCount && t < 64; ++t) {
            int32_t x, y;
            if (b->GetTilePosition(t, &x, &y)) total += static_cast<size_t>(x) + static_cast<size_t>(y);
            for (int32_t f = 0; f < b->framesPerTile && f < 8; ++f)
                total += b->GetAnimatedTile(t, f);
        }
        if (b->entry != nullptr) total += reinterpret_cast<const uint8_t*>(b->entry)[21];
    }
    for (int32_t kind = 0; kind <= 12; ++kind)
        for (int32_t index = 0; index < 8; ++index)
            if (const TagList* list = TagManager::GetTags(index, kind))
                for (int32_t t = 0; t < list->count; ++t)
                    total += std::strlen(list->tags[t]);
    const char* tags[] = {"enemy", "boss", "small"};
    const char** names = nullptr;
    int32_t count = 0;
    if (Asset_GetTaggedNames(tags, 3, &names, &count))
        for (int32_t i = 0; i < count; ++i)
            total += std::strlen(names[i]);
    MemoryManager::Free(names);
    return total;
}

}  // namespace testsupport
