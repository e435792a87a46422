// The sprite table: the sprites of the run by index, their names, and the
// map from name to index.
//
// The map's keys are the table's own name strings. It compares the text of a
// name, not only its hash, so two names of equal hash never find or remove
// each other's sprite.
#include "core/Console.h"
#include "core/GameChunk.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "graphics/GraphicsTexture.h"
#include "net/Http.h"
#include "runner/InstanceRef.h"
#include "script/Variable.h"
#include "sprites/NamedRecords.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteTable.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

SpriteTableState g_SpriteTableState;
KILN_STATE_TYPE(SpriteTableState, sprites, names, nameMap)

namespace {

StrHashMap& NameMap()
{
    if (g_SpriteTableState.nameMap == nullptr) g_SpriteTableState.nameMap = new StrHashMap(128);
    return *g_SpriteTableState.nameMap;
}

bool InTable(int32_t index) { return index >= 0 && static_cast<size_t>(index) < g_SpriteTableState.sprites.size(); }

char* NewSpriteName(int32_t index)
{
    char name[256];
    std::snprintf(name, sizeof(name), "__newsprite%d", index);
    return NamedRecords_CopyName(name);
}

// A new default sprite in a new last slot, named "__newsprite<index>" and,
// unless it is still to load, entered in the name map.
int32_t AppendSlot(bool enterName = true)
{
    const int32_t index = static_cast<int32_t>(g_SpriteTableState.sprites.size());
    auto* sprite = new CSprite();
    g_SpriteTableState.sprites.push_back(sprite);
    g_SpriteTableState.names.push_back(NewSpriteName(index));
    sprite->index = index;
    sprite->name = g_SpriteTableState.names.back();
    if (enterName) NameMap().Insert(sprite->name, index);
    return index;
}

// Gives back the last slot, appended for a sprite that did not load (its
// name never entered the map), so the next sprite takes its index.
void GiveBackLastSlot()
{
    delete g_SpriteTableState.sprites.back();
    g_SpriteTableState.sprites.pop_back();
    MemoryManager::Free(g_SpriteTableState.names.back());
    g_SpriteTableState.names.pop_back();
}

// The slot's sprite, made when the slot is empty (a deleted sprite's slot
// gets its run-time name back).
CSprite* FillSlot(int32_t index)
{
    const size_t slot = static_cast<size_t>(index);
    if (g_SpriteTableState.sprites[slot] == nullptr) g_SpriteTableState.sprites[slot] = new CSprite();
    if (g_SpriteTableState.names[slot] == nullptr) g_SpriteTableState.names[slot] = NewSpriteName(index);
    return g_SpriteTableState.sprites[slot];
}

// The sprite answers to its slot again: index, name, and the name in the map.
void Settle(int32_t index)
{
    CSprite* sprite = g_SpriteTableState.sprites[static_cast<size_t>(index)];
    sprite->index = index;
    sprite->name = g_SpriteTableState.names[static_cast<size_t>(index)];
    NameMap().Insert(sprite->name, index);
}

// The request record a download carries (freed by its clean-up).
SpriteAddRequest* NewAddRequest(const SpriteAddRequest& fields)
{
    auto* request =
        static_cast<SpriteAddRequest*>(MemoryManager::Alloc(sizeof(SpriteAddRequest), __FILE__, __LINE__, true));
    *request = fields;
    return request;
}

int32_t OptionBits(const SpriteAddOptions& o)
{
    return (o.precise ? 1 : 0) | (o.removeback ? 2 : 0) | (o.smooth ? 4 : 0) | (o.preload ? 8 : 0);
}

// Starts the download of a URL into the sprite of the slot; false when the
// request list could not take it.
bool StartDownload(int32_t index, const char* url, const SpriteAddOptions& o)
{
    SpriteAddRequest* request =
        NewAddRequest(SpriteAddRequest{index, o.frameCount, o.xOrigin, o.yOrigin, OptionBits(o)});
    g_HttpState.used = true;
    HttpNativeCallbacks callbacks;
    callbacks.completion = &Sprite_AddAsyncComplete;
    callbacks.cleanup = &Sprite_AddAsyncCleanup;
    callbacks.userData = request;
    return HTTP_GetNative(url, callbacks) >= 0;
}

bool IsVectorFile(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".vts";
}

bool LoadImageFile(CSprite* sprite, const std::string& path, const SpriteAddOptions& o)
{
    return sprite->LoadFromFile(path.c_str(), o.frameCount, o.precise, o.removeback, o.smooth, o.preload, o.xOrigin,
                                o.yOrigin, !o.removeback);
}

void DeleteAll()
{
    for (CSprite* sprite : g_SpriteTableState.sprites)
        delete sprite;
    g_SpriteTableState.sprites.clear();
    for (char* name : g_SpriteTableState.names)
        MemoryManager::Free(name);
    g_SpriteTableState.names.clear();
    // The map keeps its capacity for the next load.
    if (g_SpriteTableState.nameMap != nullptr) g_SpriteTableState.nameMap->Clear();
}

}  // namespace

bool Sprite_Load(ChunkReader& c)
{
    DeleteAll();
    SkeletonErrors_Reset();
    const bool loaded = NamedRecords_Load(c, g_SpriteTableState.sprites, g_SpriteTableState.names);
    for (size_t i = 0; i < g_SpriteTableState.sprites.size(); ++i) {
        if (g_SpriteTableState.sprites[i] == nullptr) continue;
        g_SpriteTableState.sprites[i]->index = static_cast<int32_t>(i);
        g_SpriteTableState.sprites[i]->name = g_SpriteTableState.names[i];
        NameMap().Insert(g_SpriteTableState.names[i], static_cast<int32_t>(i));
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

CSprite* Sprite_Data(int32_t index) { return Sprite_At(index); }

bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }

int32_t Sprite_Find(const char* name)
{
    if (name == nullptr || g_SpriteTableState.nameMap == nullptr) return -1;
    const StrHashMap::Element* e = g_SpriteTableState.nameMap->Find(name);
    return e != nullptr ? e->value : -1;
}

const char* Sprite_GetName(int32_t index)
{
    return Sprite_Exists(index) && g_SpriteTableState.names[static_cast<size_t>(index)] != nullptr
        ? g_SpriteTableState.names[static_cast<size_t>(index)]
        : "<undefined>";
}

int32_t Sprite_Count() { return static_cast<int32_t>(g_SpriteTableState.sprites.size()); }

int32_t Sprite_CountLive()
{
    int32_t live = 0;
    for (const CSprite* sprite : g_SpriteTableState.sprites)
        live += sprite != nullptr ? 1 : 0;
    return live;
}

int32_t Sprite_AddEmpty() { return AppendSlot(); }

int32_t Sprite_Add(const char* name, const SpriteAddOptions& options)
{
    if (name == nullptr) return -1;
    const int32_t index = AppendSlot(false);
    CSprite* sprite = g_SpriteTableState.sprites.back();
    if (HTTP_IsRequestUrl(name)) {
        if (!StartDownload(index, name, options)) {
            GiveBackLastSlot();
            return -1;
        }
        Settle(index);
        return index;
    }
    const std::string path = LoadSave_FindFile(name);
    bool loaded = false;
    if (!path.empty()) {
        loaded = IsVectorFile(path) ? Sprite_LoadVectorFile(sprite, path.c_str(), options.xOrigin, options.yOrigin)
                                    : LoadImageFile(sprite, path, options);
    }
    if (!loaded) {
        GiveBackLastSlot();
        return -1;
    }
    Settle(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, const SpriteAddOptions& options)
{
    if (!InTable(index) || name == nullptr) return false;
    if (HTTP_IsRequestUrl(name)) {
        FillSlot(index);
        Settle(index);
        StartDownload(index, name, options);
        return false;
    }
    const std::string path = LoadSave_FindFile(name);
    if (path.empty()) return false;
    CSprite* sprite = FillSlot(index);
    const bool loaded = LoadImageFile(sprite, path, options);
    Settle(index);
    Sprite_RefreshInstanceBBoxes(index);
    return loaded;
}

bool Sprite_Assign(int32_t a, int32_t b)
{
    if (!Sprite_Exists(b) || !InTable(a)) return false;
    if (a == b) return true;
    FillSlot(a)->Assign(*g_SpriteTableState.sprites[static_cast<size_t>(b)]);
    Settle(a);
    return true;
}

int32_t Sprite_Duplicate(int32_t index)
{
    if (!Sprite_Exists(index)) return -1;
    const int32_t copyIndex = AppendSlot();
    CSprite* copy = g_SpriteTableState.sprites.back();
    copy->Assign(*g_SpriteTableState.sprites[static_cast<size_t>(index)]);
    if (copy->bitmapCount == 0 && copy->BitmapsFromTextures()) {
        // The frames were read from pages that may hold them reduced: the new
        // entries draw them at the size the old ones did.
        std::vector<TPageEntry> kept;
        if (copy->tpageEntries != nullptr && copy->frameCount > 0) {
            for (int32_t i = 0; i < copy->frameCount; ++i)
                kept.push_back(copy->tpageEntries[i] != nullptr ? *copy->tpageEntries[i] : TPageEntry{});
        }
        if (copy->EntriesInGameData()) {
            MemoryManager::Free(copy->tpageEntries);
            copy->tpageEntries = nullptr;
        }
        copy->CreateTextures();
        copy->CreateTPageEntries();
        for (int32_t i = 0; i < copy->ownedEntryCount && static_cast<size_t>(i) < kept.size(); ++i) {
            const TPageEntry& old = kept[static_cast<size_t>(i)];
            const int32_t f = std::max(old.srcW != 0 ? old.targetW / old.srcW : 1, 1);
            TPageEntry* entry = copy->tpageEntries[i];
            entry->targetW = static_cast<int16_t>(entry->targetW * f);
            entry->targetH = static_cast<int16_t>(entry->targetH * f);
            entry->boundingW = entry->targetW;
            entry->boundingH = entry->targetH;
        }
    }
    Settle(copyIndex);
    return copyIndex;
}

void Sprite_RefreshInstanceBBoxes(int32_t index) { InstanceRef_MarkSpriteBoxesStale(index); }

SpriteAddRequest* Sprite_CreateNew(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frameCount,
                                   int32_t options)
{
    const int32_t slot = AppendSlot();
    if (index != nullptr) *index = slot;
    return NewAddRequest(SpriteAddRequest{slot, frameCount, xOrigin, yOrigin, options});
}

bool Sprite_Delete(int32_t index)
{
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return false;
    const size_t slot = static_cast<size_t>(index);
    delete sprite;
    g_SpriteTableState.sprites[slot] = nullptr;
    char* name = g_SpriteTableState.names[slot];
    g_SpriteTableState.names[slot] = nullptr;
    if (name != nullptr) {
        // The map holds the name for the last sprite that has it; when that is
        // this one, another live sprite of the same name takes its place.
        const StrHashMap::Element* e = NameMap().Find(name);
        if (e != nullptr && e->value == index) {
            NameMap().Remove(name);
            for (size_t other = g_SpriteTableState.sprites.size(); other-- > 0;) {
                if (g_SpriteTableState.names[other] != nullptr && std::strcmp(g_SpriteTableState.names[other], name) == 0) {
                    NameMap().Insert(g_SpriteTableState.names[other], static_cast<int32_t>(other));
                    break;
                }
            }
        }
        MemoryManager::Free(name);
    }
    return true;
}

void SpriteTable_WriteState(StateFields& out)
{
    out.Add("", g_SpriteTableState);
}
