// Saved games: game_save and game_save_buffer write a snapshot of the running
// game (the run's globals, the global variables, the cameras, the running
// rooms with their layers and instances, the input state); game_load and
// game_load_buffer queue one, and the next step reads it before anything
// else (GameLoad_ProcessPending).
//
// A queued snapshot is read and checked whole before any of it is applied:
// a damaged one is refused with one line on the debug console and the game
// goes on as it was. A snapshot of another format version is ignored.
#pragma once
#include <cstdint>

class IBuffer;

// The snapshot's format version, its first value.
constexpr int32_t GAME_SAVE_VERSION = 852;

// The snapshot written into a new file of the save area. A name that is
// absolute or climbs out with ".." is refused with a warning.
void GameSave_ToFile(const char* name);
// The snapshot written into the buffer at its position; nothing for a
// missing buffer.
void GameSave_ToBuffer(int32_t bufferId);
// Queue the snapshot of a file (save area first, then the bundle) or of a
// buffer for the next step; at most one load waits at a time.
void GameLoad_FromFile(const char* name);
void GameLoad_FromBuffer(int32_t bufferId);
// The start of a step: reads and applies the queued snapshot; true when one
// was loaded. A file load's buffer goes afterwards; a game's buffer stays.
bool GameLoad_ProcessPending();
bool GameLoad_IsPending();
// Drops a queued load (and the buffer a file load made for it): a load
// queued in a run's last step must not reach the next run, whose buffer
// table starts afresh.
void GameLoad_Reset();

// The whole snapshot into a buffer at its position (true when a room with
// physics was written without it: the caller reports that), and read back
// from the buffer's position (false, the game unchanged, when refused).
bool GameSave_Write(IBuffer* buffer);
bool GameLoad_Read(IBuffer* buffer);

// The snapshot read and checked from the reader's buffer without applying
// it: what a load would accept. For fuzzing and tests of the checks.
bool GameLoad_Check(IBuffer* buffer);

// game_save, game_save_buffer, game_load and game_load_buffer.
void InitGameSaveFunctions();
