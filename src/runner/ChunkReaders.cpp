#include "runner/ChunkReaders.h"

#include "core/GameRules.h"
#include "rooms/RoomHooks.h"
#include "rooms/RoomTable.h"
#include "runner/Event.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "runner/Path.h"
#include "runner/RunCommand.h"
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

bool ReadRoomChunk(ChunkReader& c)
{
    RoomLoadSettings settings;
    settings.formatVersion = g_GameInfo.formatVersion;
    settings.gameSpeed = g_GameSpeed;
    settings.gameHasCode = Event_GameHasCode();
    return Room_Load(c, settings);
}

// What rooms and layers ask of the runner's instances.
void InstallRoomHooks()
{
    RoomHooks hooks{};
    hooks.findInstance = [](int32_t id) { return Instance_FindById(id); };
    hooks.instanceDeactivated = [](const CInstance* instance) {
        return (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0;
    };
    hooks.instanceLayer = [](const CInstance* instance) {
        return (instance->instanceFlags & INSTANCE_ON_LAYER) != 0 ? instance->layer : -1;
    };
    hooks.setInstanceLayer = [](CInstance* instance, int32_t layerId, bool onLayer) {
        if (onLayer)
            instance->instanceFlags |= INSTANCE_ON_LAYER;
        else
            instance->instanceFlags &= ~uint32_t(INSTANCE_ON_LAYER);
        instance->layer = onLayer ? layerId : -1;
    };
    hooks.destroyInstance = [](CInstance* instance) { Command_DestroyInstance(instance); };
    Room_SetHooks(hooks);
}

}  // namespace

void GameFile_RegisterChunkReaders()
{
    InstallRoomHooks();
    GameFile_RegisterChunkReader("ROOM", ReadRoomChunk, Room_Init);
    Path_RegisterChunkReader();
    TimeLine_RegisterChunkReader();
    Object_RegisterChunkReader();
    GameFile_RegisterChunkReader("SCPT", ReadScriptChunk, Script_Init);
    TextureChunks_RegisterReaders();
}
