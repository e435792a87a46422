/*
 * Binds the runtime's chunk tags to their readers and resets, and gives the asset and drawing
 * modules the lookups they need. Each kReaders row pairs a tag with a reader taking a ChunkReader
 * and a reset for that table. GameFile_RegisterChunkReaders registers every row, then the texture
 * chunks, extension hooks, six asset tables and draw_path's vertex source;
 * GameFile_RegisterChunkReaderOf registers a single row by tag. Small adapters give readers what
 * the header supplies.
 */
#include "runner/ChunkReaders.h"

#include "audio/AudioSound.h"
#include "core/GameRules.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/Font.h"
#include "graphics/Shader.h"
#include "world/Effects.h"
#include "world/RoomTable.h"
#include "world/Event.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "world/Object.h"
#include "world/Path.h"
#include "runner/TextureChunks.h"
#include "world/TimeLine.h"
#include "script/Script.h"
#include "platform/Extension.h"
#include "platform/ExtensionPackage.h"
#include "sequences/AnimCurve.h"
#include "sequences/SequenceLoad.h"
#include "sprites/Asset.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/Tags.h"

#include <cstring>
#include <string>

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
    // The settings are taken from the globals at the moment the chunk is read, so they reflect the
    // header and game speed as they stand then.
    RoomLoadSettings settings;
    settings.formatVersion = g_GameInfo.formatVersion;
    settings.gameSpeed = g_GameSpeed;
    settings.gameHasCode = Event_GameHasCode();
    return Room_Load(c, settings);
}

// The audio chunks: the audio module checks their offsets against the image
// and tells what it found damaged.
AudioChunk AudioChunkOf(ChunkReader& c)
{
    const GameChunk& chunk = c.Chunk();
    AudioChunk audio;
    audio.body = chunk.payload;
    audio.length = chunk.length;
    audio.file = chunk.image;
    audio.fileSize = chunk.imageSize;
    return audio;
}

// Adapts a reader of the form Read(chunk, &error) to a chunk handler. The module's error text
// reaches Fail through "%s", so a '%' in it is printed as it stands.
template <bool (*Read)(const AudioChunk&, std::string*)>
bool ReadAudioChunk(ChunkReader& c)
{
    std::string error;
    if (Read(AudioChunkOf(c), &error)) return true;
    return c.Fail("%s", error.c_str());
}

bool ReadGameAudio(const AudioChunk& chunk, std::string* error) { return Audio_WAVs(chunk, 0, error); }

// The record layouts of fonts and object types follow the header's format version.
bool ReadFontChunk(ChunkReader& c) { return Font_Load(c, g_GameInfo.formatVersion); }
bool ReadObjectChunk(ChunkReader& c) { return Object_Load(c, g_GameInfo.formatVersion); }

// The reset may be null, as it is for AGRP and AUDO.
struct ReaderRow {
    const char* tag;
    GameChunkHandler reader;
    GameResetHandler reset;
};

// The readers of the chunks the runtime reads beyond the game file's own,
// with the resets that empty their tables before a load.
const ReaderRow kReaders[] = {
    {"ROOM", ReadRoomChunk, Room_Init},
    {"PATH", Path_Load, Path_FreeAll},
    {"TMLN", TimeLine_Load, TimeLine_Free},
    {"OBJT", ReadObjectChunk, Object_Reset},
    {"SCPT", ReadScriptChunk, Script_Init},
    {"SOND", ReadAudioChunk<Audio_Load>, Audio_FreeSounds},
    {"AGRP", ReadAudioChunk<AudioGroup_Load>, nullptr},
    {"AUDO", ReadAudioChunk<ReadGameAudio>, nullptr},
    {"SPRT", Sprite_Load, Sprite_FreeAll},
    {"BGND", Background_Load, Background_Free},
    {"TAGS", TagManager::Load, TagManager::Reset},
    {"FONT", ReadFontChunk, Font_Init},
    {"ACRV", AnimCurve_Load, AnimCurve_Reset},
    {"SEQN", Sequence_Load, Sequence_Reset},
    {"SHDR", Shader_Load, Shader_FreeAll},
    {"FEDS", EffectsManager::LoadFEDS, EffectsManager::Reset},
    {"EXTN", Extension_Load, Extension_FreePackages},
};

// draw_path's line strip.
int32_t PathVertices(int32_t path, float x, float y, bool absolute, float* xy, int32_t max)
{
    // Returns -1 when the index names no path; otherwise it returns what the path's DrawVertices
    // gives for at most max vertices written to xy.
    const CPath* p = Path_Get(path);
    return p != nullptr ? p->DrawVertices(x, y, absolute, xy, max) : -1;
}

}  // namespace

void GameFile_RegisterChunkReaders()
{
    for (const ReaderRow& row : kReaders)
        GameFile_RegisterChunkReader(row.tag, row.reader, row.reset);
    TextureChunks_RegisterReaders();
    Extension_InstallFunctionHooks();

    // Each asset table gets its module's find, exists and name functions.
    Asset_RegisterTable(ASSET_OBJECT, {Object_Find, Object_Exists, Object_GetName});
    Asset_RegisterTable(ASSET_ROOM, {Room_Find, Room_Exists, Room_Name});
    Asset_RegisterTable(ASSET_PATH, {Path_Find, Path_Exists, Path_GetName});
    Asset_RegisterTable(ASSET_TIMELINE, {TimeLine_Find, TimeLine_Exists, TimeLine_GetName});
    Asset_RegisterTable(ASSET_FONT, {Font_Find, Font_Exists, Font_GetName});
    Asset_RegisterTable(ASSET_SHADER, {Shader_Find, Shader_Exists, Shader_GetName});
    // The braces value-initialise every other service; only pathVertices is given.
    DrawBuiltinServices draw{};
    draw.pathVertices = PathVertices;
    DrawBuiltins_SetServices(draw);
}

bool GameFile_RegisterChunkReaderOf(const char* tag)
{
    // The tag must match exactly. A tag not in kReaders registers nothing and returns false;
    // otherwise the registration's own result is returned.
    for (const ReaderRow& row : kReaders)
        if (std::strcmp(row.tag, tag) == 0) return GameFile_RegisterChunkReader(row.tag, row.reader, row.reset);
    return false;
}
