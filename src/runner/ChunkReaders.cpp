#include "runner/ChunkReaders.h"

#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "runner/Object.h"
#include "runner/Path.h"
#include "runner/TextureChunks.h"
#include "runner/TimeLine.h"
#include "script/Script.h"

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
    TextureChunks_RegisterReaders();
}
