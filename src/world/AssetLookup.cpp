/*
 * Resolves assets by name, or by index and kind, through a per-kind table of find, exists and name
 * routines supplied by each owning module. Name lookup walks a fixed search order and returns the
 * first hit. Tag lookup asks the tag manager for packed keys, splits each key into index and kind,
 * and names it through the same tables. Kinds with a null table, as sounds have here, are skipped
 * by every lookup.
 */
#include "world/AssetLookup.h"

#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "graphics/Font.h"
#include "graphics/Shader.h"
#include "script/Script.h"
#include "sequences/AnimCurve.h"
#include "sequences/SequenceManager.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"
#include "world/Object.h"
#include "world/Path.h"
#include "world/RoomTable.h"
#include "world/TimeLine.h"

namespace {

// Adapters that give the script module's calls the table's signatures.
bool ScriptExists(int32_t index) { return Script_Exists(index); }
const char* ScriptName(int32_t index) { return Script_GetName(index); }
int32_t ScriptFind(const char* name) { return Script_FindId(name); }

// How one kind's table answers: the index of a name (-1 when unknown),
// whether an index names an asset, and its name.
struct KindTable {
    int32_t (*find)(const char* name);
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
};

// By kind; sounds have no table.
constexpr KindTable kTables[ASSET_KIND_COUNT] = {
    {Object_Find, Object_Exists, Object_GetName},              // objects
    {Sprite_Find, Sprite_Exists, Sprite_GetName},              // sprites
    {nullptr, nullptr, nullptr},                               // sounds
    {Room_Find, Room_Exists, Room_Name},                       // rooms
    {Background_Find, Background_Exists, Background_GetName},  // backgrounds
    {Path_Find, Path_Exists, Path_GetName},                    // paths
    {ScriptFind, ScriptExists, ScriptName},                    // scripts
    {Font_Find, Font_Exists, Font_GetName},                    // fonts
    {TimeLine_Find, TimeLine_Exists, TimeLine_GetName},        // timelines
    {Background_Find, Background_Exists, Background_GetName},  // tilesets
    {Shader_Find, Shader_Exists, Shader_GetName},              // shaders
    {Sequence_Find, Sequence_Exists, Sequence_GetName},        // sequences
    {AnimCurve_Find, AnimCurve_Exists, AnimCurve_GetName},     // animation curves
};

// The order names are looked up in; backgrounds answer as tilesets in games
// of the newer rules.
const int32_t kSearchOrder[] = {ASSET_OBJECT, ASSET_SPRITE, ASSET_SOUND,    ASSET_BACKGROUND,
                                ASSET_PATH,   ASSET_FONT,   ASSET_TIMELINE, ASSET_SCRIPT,
                                ASSET_ROOM,   ASSET_SHADER, ASSET_SEQUENCE, ASSET_ANIMCURVE};

}  // namespace

int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (name == nullptr) return -1;
    for (int32_t table : kSearchOrder) {
        // The sound slot has no find routine, so sounds are passed over and the search goes on.
        if (kTables[table].find == nullptr) continue;
        const int32_t index = kTables[table].find(name);
        if (index < 0) continue;
        // The kind is written only on a hit. A background found under the newer rules is reported
        // as a tileset, which shares the same table.
        if (kind != nullptr) *kind = table == ASSET_BACKGROUND && g_NewerRules ? ASSET_TILESET : table;
        return index;
    }
    return -1;
}

const char* Asset_GetName(int32_t index, int32_t kind)
{
    // A kind outside the table, negative ones included, is rejected before kTables is indexed.
    if (kind < 0 || kind >= ASSET_KIND_COUNT) return nullptr;
    const KindTable& table = kTables[kind];
    // The name routine runs only once exists accepts the index; a kind with no table gives null.
    if (table.exists == nullptr || !table.exists(index)) return nullptr;
    return table.name(index);
}

bool Asset_GetTaggedNames(const char** tags, int32_t count, const char*** names, int32_t* nameCount)
{
    *names = nullptr;
    *nameCount = 0;
    uint32_t* keys = nullptr;
    int32_t keyCount = 0;
    // When no tag is known, false is returned with the outputs already cleared to null and 0.
    if (!TagManager::GetTaggedAssets(tags, count, &keys, &keyCount)) return false;
    for (int32_t i = 0; i < keyCount; ++i) {
        // Each key holds the kind in its top 8 bits and the index in the low 24: key 0x03000005
        // gives index 5 of kind 3.
        const char* name = Asset_GetName(int32_t(keys[i] & 0xFFFFFFu), int32_t(keys[i] >> 24));
        if (name == nullptr) continue;
        // The names never outnumber the keys.
        if (*names == nullptr)
            *names = static_cast<const char**>(
                MemoryManager::Alloc(sizeof(const char*) * uint64_t(keyCount), __FILE__, __LINE__, false));
        (*names)[(*nameCount)++] = name;
    }
    // When no key has a name, *names stays null with a count of 0 and true is still returned.
    MemoryManager::Free(keys);
    return true;
}
