// The sprite table: the sprites of the run by index, their names, and the
// map from name to index.
//
// The map's keys are the table's own name strings. It compares the text of a
// name, not only its hash, so two names of equal hash never find or remove
// each other's sprite.
#include "core/Console.h"
#include "core/GameChunk.h"
#include "core/MemoryManager.h"
#include "script/Variable.h"
#include "sprites/NamedRecords.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct SpriteTableState {
    std::vector<CSprite*> sprites;
    std::vector<char*> names;  // owned; null for empty slots
    StrHashMap* nameMap = nullptr;
};
SpriteTableState s_state;

StrHashMap& NameMap()
{
    if (s_state.nameMap == nullptr) s_state.nameMap = new StrHashMap(128);
    return *s_state.nameMap;
}

bool InTable(int32_t index) { return index >= 0 && static_cast<size_t>(index) < s_state.sprites.size(); }

// A new default sprite in a new last slot, named "__newsprite<index>" and
// entered in the name map.
int32_t AppendSlot()
{
    const int32_t index = static_cast<int32_t>(s_state.sprites.size());
    char name[256];
    std::snprintf(name, sizeof(name), "__newsprite%d", index);
    auto* sprite = new CSprite();
    s_state.sprites.push_back(sprite);
    s_state.names.push_back(NamedRecords_CopyName(name));
    sprite->index = index;
    sprite->name = s_state.names.back();
    NameMap().Insert(sprite->name, index);
    return index;
}

void DeleteAll()
{
    for (CSprite* sprite : s_state.sprites)
        delete sprite;
    s_state.sprites.clear();
    for (char* name : s_state.names)
        MemoryManager::Free(name);
    s_state.names.clear();
    // The map keeps its capacity for the next load.
    if (s_state.nameMap != nullptr) s_state.nameMap->Clear();
}

}  // namespace

bool Sprite_Load(ChunkReader& c)
{
    DeleteAll();
    SkeletonErrors_Reset();
    SkeletonSprite_InstallGroupLookup();
    const bool loaded = NamedRecords_Load(c, s_state.sprites, s_state.names);
    for (size_t i = 0; i < s_state.sprites.size(); ++i) {
        if (s_state.sprites[i] == nullptr) continue;
        s_state.sprites[i]->index = static_cast<int32_t>(i);
        s_state.sprites[i]->name = s_state.names[i];
        NameMap().Insert(s_state.names[i], static_cast<int32_t>(i));
    }
    return loaded;
}

void Sprite_FreeAll()
{
    DeleteAll();
    SkeletonErrors_Reset();
}

void Sprite_FreeNames() { DeleteAll(); }

void Sprite_Shutdown() {}

CSprite* Sprite_Data(int32_t index) { return InTable(index) ? s_state.sprites[static_cast<size_t>(index)] : nullptr; }

bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }

int32_t Sprite_Find(const char* name)
{
    if (name == nullptr || s_state.nameMap == nullptr) return -1;
    const StrHashMap::Element* e = s_state.nameMap->Find(name);
    return e != nullptr ? e->value : -1;
}

const char* Sprite_GetName(int32_t index)
{
    return Sprite_Exists(index) && s_state.names[static_cast<size_t>(index)] != nullptr
        ? s_state.names[static_cast<size_t>(index)]
        : "<undefined>";
}

int32_t Sprite_Count() { return static_cast<int32_t>(s_state.sprites.size()); }

int32_t Sprite_CountLive()
{
    int32_t live = 0;
    for (const CSprite* sprite : s_state.sprites)
        live += sprite != nullptr ? 1 : 0;
    return live;
}

int32_t Sprite_AddEmpty() { return AppendSlot(); }

SpriteAddRequest* Sprite_CreateNew(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frameCount,
                                   int32_t options)
{
    const int32_t slot = AppendSlot();
    if (index != nullptr) *index = slot;
    auto* request =
        static_cast<SpriteAddRequest*>(MemoryManager::Alloc(sizeof(SpriteAddRequest), __FILE__, __LINE__, true));
    *request = SpriteAddRequest{slot, frameCount, xOrigin, yOrigin, options};
    return request;
}

bool Sprite_Delete(int32_t index)
{
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return false;
    const size_t slot = static_cast<size_t>(index);
    delete sprite;
    s_state.sprites[slot] = nullptr;
    char* name = s_state.names[slot];
    s_state.names[slot] = nullptr;
    if (name != nullptr) {
        // The map holds the name for the last sprite that has it; when that is
        // this one, another live sprite of the same name takes its place.
        const StrHashMap::Element* e = NameMap().Find(name);
        if (e != nullptr && e->value == index) {
            NameMap().Remove(name);
            for (size_t other = s_state.sprites.size(); other-- > 0;) {
                if (s_state.names[other] != nullptr && std::strcmp(s_state.names[other], name) == 0) {
                    NameMap().Insert(s_state.names[other], static_cast<int32_t>(other));
                    break;
                }
            }
        }
        MemoryManager::Free(name);
    }
    return true;
}
