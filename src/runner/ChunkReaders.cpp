#include "runner/ChunkReaders.h"

#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "runner/Object.h"
#include "runner/ObjectBuiltins.h"
#include "runner/Path.h"
#include "runner/PathBuiltins.h"
#include "runner/TimeLine.h"
#include "runner/TimeLineBuiltins.h"
#include "script/Script.h"
#include "sprites/Asset.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"

namespace {

// The script table reads its chunk in place, by file offsets.
bool ReadScriptChunk(ChunkReader& c)
{
    const GameChunk& chunk = c.Chunk();
    if (Script_Load(chunk.image, chunk.imageSize, uint64_t(chunk.offset) + 8, chunk.length)) return true;
    return c.Fail("the script table does not fit the file");
}

}  // namespace

void GameFile_RegisterChunkReaders()
{
    Path_RegisterChunkReader();
    TimeLine_RegisterChunkReader();
    Object_RegisterChunkReader();
    GameFile_RegisterChunkReader("SCPT", ReadScriptChunk, Script_Init);
    GameFile_RegisterChunkReader("SPRT", Sprite_Load, Sprite_FreeAll);
    GameFile_RegisterChunkReader("BGND", Background_Load, Background_Free);
    GameFile_RegisterChunkReader("TAGS", TagManager::Load, TagManager::Reset);

    Asset_RegisterTable(ASSET_OBJECT, {Object_Find, Object_Exists, Object_GetName});
    Asset_RegisterTable(ASSET_PATH, {Path_Find, Path_Exists, Path_GetName});
    Asset_RegisterTable(ASSET_TIMELINE, {TimeLine_Find, TimeLine_Exists, TimeLine_GetName});
    Object_ProvideResourceBuiltins();
    Path_ProvideResourceBuiltins();
    TimeLine_ProvideResourceBuiltins();
}
