// Feeds arbitrary bytes to the game-data loader as the runner loads a file:
// the header pass, then the chunk walk with every chunk reader of the runtime
// registered, then what the game start does with the tables and what later
// users read from them. The run's shutdown steps (object lists, objects,
// scripts, the data) free it all again.
#include "FuzzSupport.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureGroup.h"

#include "data/DsBuiltins.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Language.h"
#include "runner/Object.h"
#include "runner/ObjectLists.h"
#include "runner/Options.h"
#include "runner/Path.h"
#include "runner/PathBuiltins.h"
#include "runner/TimeLine.h"
#include "script/Script.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cstring>
#include <vector>

namespace {

// Sprites (their masks unpacked, frame entries and kind blocks read to their
// ends), backgrounds (tile grid and animation table) and tags.
size_t TouchImageAssets()
{
    size_t total = 0;
    for (int32_t i = 0; i < Sprite_Count(); ++i) {
        total += std::strlen(Sprite_GetName(i));
        CSprite* s = Sprite_Data(i);
        if (s == nullptr) continue;
        s->UnpackMasks();
        for (int32_t f = 0; f < s->frameCount && f < 64; ++f) {
            if (const SpriteMask* mask = s->MaskForFrame(f)) total += mask->bytes[mask->size - 1];
            if (s->tpageEntries != nullptr && s->tpageEntries[f] != nullptr)
                total += reinterpret_cast<const uint8_t*>(s->tpageEntries[f])[21];
        }
        if (s->skeleton != nullptr && s->skeleton->block != nullptr)
            total += s->skeleton->block[s->skeleton->blockSize - 1];
        if (s->vectorBlock != nullptr && s->vectorBlockLimit > 0) total += s->vectorBlock[s->vectorBlockLimit - 1];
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
    }
    for (int32_t kind = 0; kind <= 12; ++kind)
        for (int32_t index = 0; index < 8; ++index)
            if (const TagList* list = TagManager::GetTags(index, kind))
                for (int32_t t = 0; t < list->count; ++t)
                    total += std::strlen(list->tags[t]);
    return total;
}

// Curves by id, their names, and every channel evaluated (a channel whose
// sampling would take long is passed over: slow, not wrong).
size_t TouchCurves()
{
    size_t total = 0;
    for (int32_t id = 0; id < CAnimCurveManager::Capacity(); ++id) {
        CAnimCurve* curve = CAnimCurveManager::GetCurve(id);
        if (curve == nullptr) continue;
        if (curve->id != id) std::abort();
        if (curve->name != nullptr) total += std::strlen(curve->name);
        for (int32_t c = 0; c < curve->channelCount; ++c) {
            CAnimCurveChannel* channel = curve->channels[c];
            if (channel->name != nullptr) total += std::strlen(channel->name);
            if (int64_t(channel->iterations) * channel->pointCount > 100000) continue;
            for (float x : {0.0f, 0.5f, 1.0f})
                total += static_cast<size_t>(channel->Evaluate(x) > 0.0f);
        }
    }
    return total;
}

// Reads what later users of the loaded tables read; the sum keeps the reads.
size_t TouchTables()
{
    size_t total = 0;
    for (uint32_t i = 0; i < GameFile_StringCount(); ++i)
        if (const char* text = GameFile_String(i)) total += std::strlen(text) + GameFile_StringLength(i);
    for (int l = 0; l < Language_Count(); ++l)
        for (int e = 0; e < Language_EntryCount(); ++e)
            if (const char* text = Language_String(l, e)) total += std::strlen(text);
    for (int i = 0; i < Option_ConstantCount(); ++i)
        total += std::strlen(Option_ConstantValue(i));
    for (uint32_t r = 0; r < g_GameInfo.roomCount; ++r)
        total += static_cast<size_t>(Header_RoomOrderAt(r));
    if (g_GameInfo.displayName) total += std::strlen(g_GameInfo.displayName);
    Object_ForEach([&total](CObject* type) {
        if (type->name) total += std::strlen(type->name);
        total += static_cast<size_t>(type->parentIndex);
    });
    for (int32_t id = 0; id < Path_SlotCount(); ++id) {
        if (const CPath* path = Path_Get(id)) {
            float x, y, speed;
            path->GetPosition(0.5f, &x, &y, &speed);
            total += static_cast<size_t>(path->GetCount()) + std::strlen(Path_GetName(id));
        }
    }
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        const TextureGroup* group = TextureGroup_Get(i);
        total += group->name.size() + group->textures.size() + group->sprites.size() + group->tilesets.size();
    }
    for (int32_t i = 0; i < EmbeddedImage_Count(); ++i) {
        const EmbeddedImage* image = EmbeddedImage_Get(i);
        if (image->name) total += std::strlen(image->name);
        total += static_cast<size_t>(image->entry->page & 0xFF);
    }
    for (int i = 0; i < Script_Count(); ++i)
        total += std::strlen(Script_GetName(i));
    for (int32_t id = 0; id < TimeLine_GetSlotCount(); ++id) {
        if (const CTimeLine* timeline = TimeLine_Get(id)) {
            for (int32_t m = 0; m < timeline->GetCount(); ++m)
                total += static_cast<size_t>(timeline->GetTime(m));
            total += std::strlen(TimeLine_GetName(id));
        }
    }
    return total + TouchImageAssets() + TouchCurves();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 24)) return 0;
    static const bool registered = [] {
        GameFile_RegisterChunkReaders();
        // Builtins for the function chunk to find (names the seeds call).
        InitDSFunctions();
        InitPathFunctions();
        return true;
    }();
    (void)registered;
    fuzz::RunWorld world(16);
    // The loader rewrites parts of the image in place: give it its own copy.
    std::vector<uint8_t> image(data, data + size);
    uint8_t* bytes = image.empty() ? nullptr : image.data();
    if (HeaderPass(bytes, static_cast<uint32_t>(size)) && LoadGameChunks(bytes, static_cast<uint32_t>(size)))
        ObjectLists_Build();
    size_t total = TouchTables();
    Sequence_Shutdown();
    ObjectLists_Free();
    Object_Free();
    Script_Free();
    UnloadGameData();
    __asm__ volatile("" : : "g"(total) : "memory");
    return 0;
}
