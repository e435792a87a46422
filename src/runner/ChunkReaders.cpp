#include "runner/ChunkReaders.h"

#include "runner/Object.h"
#include "runner/Path.h"
#include "runner/TimeLine.h"

void GameFile_RegisterChunkReaders()
{
    Path_RegisterChunkReader();
    TimeLine_RegisterChunkReader();
    Object_RegisterChunkReader();
}
