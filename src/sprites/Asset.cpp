/*
 * Keeps one table of lookup functions per asset kind (find by name, exists, name by index) and
 * answers name-to-index and index-to-name queries through them. Sprites, backgrounds, tilesets,
 * scripts, sequences and animation curves start with lookups; the other kinds stay empty until
 * Asset_RegisterTable fills them. Backgrounds and tilesets always share one set of lookups.
 * Asset_FindByName tries the kinds in a fixed order and the first kind that knows the name wins.
 */
#include "sprites/Asset.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "script/Script.h"
#include "sequences/AnimCurve.h"
#include "sequences/SequenceManager.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"

namespace {

// Local wrappers give the script lookups plain functions to store in the table.
bool ScriptExists(int32_t index) { return Script_Exists(index); }
const char* ScriptName(int32_t index) { return Script_GetName(index); }
int32_t ScriptFind(const char* name) { return Script_FindId(name); }

struct AssetState {
    // Entries are indexed by AssetKind, so their order must follow the enum; an empty entry has
    // null functions, and every lookup below skips it.
    AssetTableLookups tables[ASSET_KIND_COUNT] = {
        {},                                                        // objects
        {Sprite_Find, Sprite_Exists, Sprite_GetName},              // sprites
        {},                                                        // sounds
        {},                                                        // rooms
        {Background_Find, Background_Exists, Background_GetName},  // backgrounds
        {},                                                        // paths
        {ScriptFind, ScriptExists, ScriptName},                    // scripts
        {},                                                        // fonts
        {},                                                        // timelines
        {Background_Find, Background_Exists, Background_GetName},  // tilesets
        {},                                                        // shaders
        {Sequence_Find, Sequence_Exists, Sequence_GetName},        // sequences
        {AnimCurve_Find, AnimCurve_Exists, AnimCurve_GetName},     // animation curves
    };
};
AssetState s_state;
KILN_STATE_TYPE(AssetState, tables)

// The order names are looked up in; backgrounds answer as tilesets in games
// of the newer rules.
const int32_t kSearchOrder[] = {ASSET_OBJECT, ASSET_SPRITE, ASSET_SOUND,    ASSET_BACKGROUND,
                                ASSET_PATH,   ASSET_FONT,   ASSET_TIMELINE, ASSET_SCRIPT,
                                ASSET_ROOM,   ASSET_SHADER, ASSET_SEQUENCE, ASSET_ANIMCURVE};

}  // namespace

void Asset_RegisterTable(int32_t kind, const AssetTableLookups& lookups)
{
    // Kinds outside the enum are ignored.
    if (kind < 0 || kind >= ASSET_KIND_COUNT) return;
    s_state.tables[kind] = lookups;
    // ASSET_BACKGROUND + ASSET_TILESET - kind maps 4 to 9 and 9 to 4, so registering either kind
    // also sets the other.
    if (kind == ASSET_BACKGROUND || kind == ASSET_TILESET)
        s_state.tables[ASSET_BACKGROUND + ASSET_TILESET - kind] = lookups;
}

int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (name == nullptr) return -1;
    // The tileset kind is not in the order; a name found among backgrounds is reported as a
    // tileset under the newer rules.
    for (int32_t table : kSearchOrder) {
        // Kinds with no find function are passed over.
        if (s_state.tables[table].find == nullptr) continue;
        const int32_t index = s_state.tables[table].find(name);
        // A negative index means this kind does not know the name; the search moves on.
        if (index < 0) continue;
        // For example, a background found at index 3 under the newer rules returns 3 and sets the
        // kind to 9.
        if (kind != nullptr) *kind = table == ASSET_BACKGROUND && g_NewerRules ? ASSET_TILESET : table;
        return index;
    }
    return -1;
}

const char* Asset_GetName(int32_t index, int32_t kind)
{
    if (kind < 0 || kind >= ASSET_KIND_COUNT) return nullptr;
    const AssetTableLookups& table = s_state.tables[kind];
    // Null when the kind has no exists or name function, or the index names nothing.
    if (table.exists == nullptr || table.name == nullptr || !table.exists(index)) return nullptr;
    return table.name(index);
}

void Asset_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
