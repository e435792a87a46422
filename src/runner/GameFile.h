// The game data file: read whole into memory, kept for the run, and walked
// chunk by chunk, each chunk handed to the reader of the subsystem that owns
// it. Records inside the file are used in place.
//
// Two walks run over the image: the header pass (HeaderPass) right after
// loading, for the header, the string table, the variable chunk and the code
// table; then LoadGameChunks, which dispatches every chunk in file order.
// Subsystems plug their readers into the dispatch with
// GameFile_RegisterChunkReader; a chunk whose reader is not registered is
// kept (GameFile_KeptChunk) for its subsystem to read later.
#pragma once
#include "runner/GameChunk.h"

#include <cstdint>

// A chunk reader: reads the payload through the checked reader. Its result is
// the reader's own; the load fails when the reader marked the chunk damaged.
using GameChunkHandler = bool (*)(ChunkReader& chunk);
// Empties a subsystem's tables before a load.
using GameResetHandler = void (*)();

// Plugs a reader (and its reset, may be null) into the walk for one tag of the
// chunk table; false for a tag the table does not dispatch.
bool GameFile_RegisterChunkReader(const char* tag, GameChunkHandler reader, GameResetHandler reset);
// Takes every plugged reader out again (the end of a run): a chunk nobody
// reads is kept.
void GameFile_ClearChunkReaders();

struct tagIConsole;
// Writes the walk's line for a chunk: "Process Chunk: %s   %d  (%4.2fMB)".
void GameFile_LogChunk(tagIConsole* console, const GameChunk& chunk);

// True for a tag of the chunk table; otherwise the walk logs
// "unknown Chunk %s:%d" (GameFile_LogUnknownChunk) and the load fails.
bool GameFile_IsKnownTag(const char* tag);
void GameFile_LogUnknownChunk(tagIConsole* console, const GameChunk& chunk);

// The loaded image.
struct GameImageState {
    uint8_t* image = nullptr;
    uint32_t size = 0;
};
extern GameImageState g_GameImageState;

// Reads the whole file into memory and makes it the loaded image (freeing a
// previous one read from disk). Logs "Reading File", then "Loaded File %s(%d)"
// on the start-up log, or "FAILED to load File %s" on the game console when
// the file cannot be read or is empty (nothing was read).
bool GameFile_ReadFile(const char* path);
// Why the game data file at path cannot be read, in the words a user is
// told: "no such file", "is a directory, not a game data file", "is not a
// regular file", "cannot be read (<the system's reason>)" or "is empty:
// there is no game data to load"; null when it can be read. The text stays
// valid until the next call on the thread.
const char* GameFile_Unreadable(const char* path);
// Makes an image in memory the loaded one (not freed by this module) and
// registers its range with the memory manager.
void GameFile_SetImage(uint8_t* image, uint32_t size);
// True when base <= pointer <= end of the loaded image.
bool IsGameDataPointer(const void* pointer);

// The header pass over the loaded image: header, strings, variables, code
// table. False (with a message on the runner console, kept as
// GameFile_LoadError) for a damaged file.
bool HeaderPass(uint8_t* image, uint32_t size);
// Logs "LoadGameData()" and walks the loaded image.
bool LoadGameData();
// Resets the asset tables and dispatches every chunk; false when a chunk was
// unknown or damaged.
bool LoadGameChunks(uint8_t* image, uint32_t size);
// Frees the paths and the timelines (through their registered resets) and
// forgets the image and everything that points into it.
void UnloadGameData();

// The payload of a chunk whose reader was not registered when it was walked
// (and of "TPAG" and "CODE", kept for the textures and the code objects), or null.
const GameChunk* GameFile_KeptChunk(const char* tag);

// "GLOB": the code ids of the global initialisation scripts.
int GameFile_GlobalScriptCount();
int32_t GameFile_GlobalScript(int index);
// "KNEN": the code ids game_end runs before ending the game.
int GameFile_GameEndScriptCount();
int32_t GameFile_GameEndScript(int index);

// "STRG": the game's string table. The text of string n (its u32 length
// precedes it in the file), or null for an entry of 0 or outside the table.
uint32_t GameFile_StringCount();
const char* GameFile_String(uint32_t index);
uint32_t GameFile_StringLength(uint32_t index);

// "CODE" as the header pass found it: the number of code records and the file
// offset of record n (0 outside the table).
bool GameFile_HasCode();
uint32_t GameFile_CodeCount();
uint32_t GameFile_CodeRecord(uint32_t index);

// "VARI" as the header pass found it (null when absent), and its length in words.
const uint8_t* GameFile_VariablePayload();
uint32_t GameFile_VariableWords();

// The debug companion beside the game file ("game.win" -> "game.vtdebug"):
// read when it exists, ignored when missing or malformed.
bool GameFile_LoadDebugCompanion(const char* gamePath);
// The companion path for a game path, or false when the path has no '.'.
bool GameFile_DebugCompanionPath(const char* gamePath, char* out, size_t outSize);
// The companion file's bytes as read (null when none is loaded).
const uint8_t* GameFile_DebugCompanionBytes(uint32_t* size);
// The debug entry of a code index, or null.
const uint8_t* DebugInfo_GetCodeEntry(int codeIndex);
// The name the debug companion gives a room instance (its "INST" table: u32
// count, then per instance u32 id and u32 offset of its name), or null.
const char* DebugInfo_GetInstanceName(int32_t instanceId);
