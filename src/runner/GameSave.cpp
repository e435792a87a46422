/*
 * Saves and loads a snapshot of the running game. GameSave_Write appends five parts to a buffer in
 * a fixed order: the run's settings, the global variables, the cameras, the running rooms and the
 * input state. ReadSnapshot reads the same parts in the same order into a Snapshot, and
 * ApplySnapshot runs only after every part has parsed. Loads are queued rather than run on the
 * spot: s_state holds the one queued buffer id, and GameLoad_ProcessPending takes it at the start
 * of a step. A buffer made by a file load is also remembered in s_state, so that it is destroyed
 * after the load or on reset.
 */
#include "runner/GameSave.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/FileSandbox.h"
#include "input/VirtualKeys.h"
#include "runner/FrameLoop.h"
#include "script/VariableGlobalSave.h"
#include "world/CameraManager.h"
#include "world/SaveGame.h"
#include "world/World.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Both ids use -1 for none. A file load sets both fields to the same id. A buffer load sets only
// pendingBuffer, so the game's own buffer is never destroyed here.
struct GameSaveState {
    // The buffer of the queued snapshot (-1: none), and the buffer a file
    // load made for it, to be destroyed once read (-1: none).
    int32_t pendingBuffer = -1;
    int32_t fileBuffer = -1;
};
GameSaveState s_state;
KILN_STATE_TYPE(GameSaveState, pendingBuffer, fileBuffer)

// The run's own values at the head of the snapshot.
struct SavedGameState {
    int32_t gameId = 0;
    int32_t room = 0;
    int32_t pendingRoom = 0;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool showScoreSet = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1;
    int32_t cursorFrame = 0;
    bool drawEnabled = true;
};

// Everything a load applies, read before any of it is.
struct Snapshot {
    SavedGameState game;
    std::vector<RValue> globals;
    std::vector<uint8_t> globalFlags;
    SavedCameras cameras;
    SavedRooms rooms;
    SavedInputState input;

    Snapshot() = default;
    // The destructor frees the RValues in globals, so a copy would free them twice. Copying is
    // deleted for that reason.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot()
    {
        for (RValue& value : globals)
            RValue_Free(&value);
    }
};

// The field order here must match GameState_Read exactly, because the format has no tags. Score
// and lives go in as int32 values. The slot after cursorSprite holds stepCounter; it is read back
// as cursorFrame, and GameState_Apply writes it into stepCounter again.
void GameState_Write(IBuffer* buffer)
{
    const RunGlobals& g = g_World.globals;
    SaveWriter w(buffer);
    w.S32(GAME_SAVE_VERSION);
    w.S32(g.gameId);
    w.S32(g_World.roomIndex);
    w.S32(PendingRoom);
    w.S32(g.transitionKind);
    w.S32(Double_ToInt32(g.score));
    w.Flag(g.showScore);
    w.Flag(g.showScoreSet);
    w.Text(g.captionScore.c_str());
    w.S32(Double_ToInt32(g.lives));
    w.Flag(g.showLives);
    w.Text(g.captionLives.c_str());
    w.F64(g.health);
    w.Flag(g.showHealth);
    w.Text(g.captionHealth.c_str());
    w.S32(g.cursorSprite);
    w.S32(g.stepCounter);
    w.Flag(g_FrameLoop.drawEnabled);
}

enum class ReadResult { OK, OTHER_VERSION, DAMAGED };

// Only the version read is checked on its own. A failed read among the later fields shows only
// through r.Ok() at the end. A version other than GAME_SAVE_VERSION stops the read before any
// other field is touched.
ReadResult GameState_Read(SaveReader& r, SavedGameState* s)
{
    int32_t version = 0;
    if (!r.S32(version)) return ReadResult::DAMAGED;
    if (version != GAME_SAVE_VERSION) return ReadResult::OTHER_VERSION;
    r.S32(s->gameId);
    r.S32(s->room);
    r.S32(s->pendingRoom);
    r.S32(s->transitionKind);
    r.S32(s->score);
    r.Flag(s->showScore);
    r.Flag(s->showScoreSet);
    r.Text(s->captionScore);
    r.S32(s->lives);
    r.Flag(s->showLives);
    r.Text(s->captionLives);
    r.F64(s->health);
    r.Flag(s->showHealth);
    r.Text(s->captionHealth);
    r.S32(s->cursorSprite);
    r.S32(s->cursorFrame);
    r.Flag(s->drawEnabled);
    return r.Ok() ? ReadResult::OK : ReadResult::DAMAGED;
}

// Neither room nor gameId is set here. ApplySnapshot passes room to SaveGame_ApplyRooms instead.
void GameState_Apply(const SavedGameState& s)
{
    RunGlobals& g = g_World.globals;
    PendingRoom = s.pendingRoom;
    g.transitionKind = s.transitionKind;
    g.score = s.score;
    g.showScore = s.showScore;
    g.showScoreSet = s.showScoreSet;
    g.captionScore = s.captionScore;
    g.lives = s.lives;
    g.showLives = s.showLives;
    g.captionLives = s.captionLives;
    g.health = s.health;
    g.showHealth = s.showHealth;
    g.captionHealth = s.captionHealth;
    g.cursorSprite = s.cursorSprite;
    g.stepCounter = s.cursorFrame;
    g_FrameLoop.drawEnabled = s.drawEnabled;
}

void ReportDamaged(const SaveReader& r, const char* part)
{
    g_DebugConsole->Output("WARNING: Game load failed, the saved game is damaged: %s (%s)\n", part,
                           r.Why() != nullptr ? r.Why() : "unreadable");
}

// Reads the whole snapshot; false (after at most one console line, none for
// another version) when it cannot be applied whole.
bool ReadSnapshot(IBuffer* buffer, Snapshot* snapshot)
{
    // The later parsers read from buffer directly, while the settings and rooms go through r. All
    // of them must follow the write order in GameSave_Write.
    SaveReader r(buffer);
    switch (GameState_Read(r, &snapshot->game)) {
    case ReadResult::OTHER_VERSION: return false;
    case ReadResult::DAMAGED: ReportDamaged(r, "game settings"); return false;
    case ReadResult::OK: break;
    }
    // The owner's report would be a runtime error; a refused load is one line.
    if (!Variable_Global_Parse(buffer, snapshot->globals, snapshot->globalFlags)) {
        g_DebugConsole->Output("WARNING: Game load failed, Save game format has changed\n");
        return false;
    }
    if (!CCameraManager::Parse(buffer, &snapshot->cameras)) return false;
    if (!SaveGame_ParseRooms(r, snapshot->game.room, &snapshot->rooms)) {
        ReportDamaged(r, "rooms");
        return false;
    }
    if (!IO_ParseState(buffer, &snapshot->input)) {
        ReportDamaged(r, "input state");
        return false;
    }
    return true;
}

// Apply order is settings, globals, cameras, rooms, a refresh of the view cameras once the rooms
// are in place, and then input.
void ApplySnapshot(Snapshot& snapshot)
{
    GameState_Apply(snapshot.game);
    Variable_Global_Restore(snapshot.globals, snapshot.globalFlags);
    // Clearing globals after Variable_Global_Restore leaves the Snapshot destructor's loop with no
    // values to free.
    snapshot.globals.clear();
    CCameraManager::Apply(snapshot.cameras);
    SaveGame_ApplyRooms(snapshot.rooms, snapshot.game.room);
    CCameraManager::RefreshViewCameras();
    IO_ApplyState(snapshot.input);
}

// A name inside the save area: neither absolute nor climbing out of it.
bool IsSaveAreaName(const char* name)
{
    // Rejects a name that starts with a separator. The next line rejects a drive prefix such as
    // "c:" in either case, because OR-ing with 0x20 lowercases an ASCII letter.
    if (name[0] == '/' || name[0] == '\\') return false;
    if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return false;
    const char* part = name;
    // Splits the name at each '/' or '\\' and rejects any part that is exactly "..". For
    // "saves/../x", the part "saves" has length 5, the next part ".." has length 2, so the name is
    // refused. A part such as "a..b" or "..." passes.
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') break;
            part = p + 1;
        }
    }
    return true;
}

// The game's file name, or null when the argument is not a text.
const char* NameArgument(const RValue* value) { return value->Kind() == KIND_STRING ? RValue_GetCString(value) : nullptr; }

KILN_BUILTIN(game_save)
{
    BuiltinArgs a(argc, args, 1);
    GameSave_ToFile(NameArgument(a.Value(0)));
}

KILN_BUILTIN(game_save_buffer)
{
    BuiltinArgs a(argc, args, 1);
    GameSave_ToBuffer(a.Int(0));
}

KILN_BUILTIN(game_load)
{
    BuiltinArgs a(argc, args, 1);
    GameLoad_FromFile(NameArgument(a.Value(0)));
}

KILN_BUILTIN(game_load_buffer)
{
    BuiltinArgs a(argc, args, 1);
    GameLoad_FromBuffer(a.Int(0));
}

// Each row gives a builtin name, its function and an argument count of 1.
const BuiltinRow kSaveBuiltins[] = {
    {"game_load", game_load, 1},
    {"game_save", game_save, 1},
    {"game_save_buffer", game_save_buffer, 1},
    {"game_load_buffer", game_load_buffer, 1},
};

}  // namespace

// The caller reads the return value to learn whether a room with physics was written without its
// physics and so needs reporting.
bool GameSave_Write(IBuffer* buffer)
{
    GameState_Write(buffer);
    Variable_Global_Serialise(buffer);
    CCameraManager::Serialise(buffer);
    const bool physics = SaveGame_WriteRooms(buffer);
    IO_SaveState(buffer);
    return physics;
}

bool GameLoad_Check(IBuffer* buffer)
{
    // Parses into a throwaway snapshot that is never applied. Its destructor frees any global
    // values that were parsed.
    Snapshot snapshot;
    return ReadSnapshot(buffer, &snapshot);
}

bool GameLoad_Read(IBuffer* buffer)
{
    Snapshot snapshot;
    if (!ReadSnapshot(buffer, &snapshot)) return false;
    ApplySnapshot(snapshot);
    return true;
}

void GameSave_ToFile(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        g_DebugConsole->Output("WARNING: Game save failed, null filename passed\n");
        return;
    }
    if (!IsSaveAreaName(name)) {
        g_DebugConsole->Output("WARNING: Game save failed, %s is not a file of the save area\n", name);
        return;
    }
    // The buffer starts at 131072 bytes and grows as needed. Only the bytes up to Position() are
    // written to the file.
    const int32_t id = Buffer_Create(131072, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) return;
    const bool physics = GameSave_Write(buffer);
    if (!LoadSave_WriteSaveFile(name, buffer->m_data, size_t(buffer->Position())))
        g_DebugConsole->Output("WARNING: Game save failed, %s could not be written\n", name);
    Buffer_Destroy(id);
    // The physics report comes after the buffer is destroyed. It happens even when writing the
    // file failed.
    if (physics) SaveGame_ReportPhysics();
}

void GameSave_ToBuffer(int32_t bufferId)
{
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer != nullptr && GameSave_Write(buffer)) SaveGame_ReportPhysics();
}

void GameLoad_FromFile(const char* name)
{
    if (name == nullptr) {
        g_DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    std::vector<uint8_t> bytes;
    // A name outside the save area gets the same "not found" warning as a file that is missing.
    if (!IsSaveAreaName(name) || !LoadSave_ReadSaveOrBundleFile(name, bytes)) {
        g_DebugConsole->Output("WARNING: Game load failed, %s not found\n", name);
        return;
    }
    // The size check keeps the int32 cast on the next Buffer_Create from overflowing.
    if (bytes.size() > size_t(BUFFER_MAX_SIZE)) {
        g_DebugConsole->Output("WARNING: Game load failed, %s is too large\n", name);
        return;
    }
    const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) return;
    if (!bytes.empty()) std::memcpy(buffer->m_data, bytes.data(), bytes.size());
    buffer->MarkUsed(int64_t(bytes.size()));
    // The queue check comes only after the buffer has been filled. A second load in the same step
    // therefore destroys its new buffer and leaves the first load queued.
    if (s_state.pendingBuffer >= 0) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        Buffer_Destroy(id);
        return;
    }
    s_state.pendingBuffer = id;
    s_state.fileBuffer = id;
}

void GameLoad_FromBuffer(int32_t bufferId)
{
    if (s_state.pendingBuffer >= 0) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    if (Buffer_Get(bufferId) == nullptr) {
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", bufferId);
        return;
    }
    s_state.pendingBuffer = bufferId;
}

bool GameLoad_IsPending() { return s_state.pendingBuffer >= 0; }

void GameLoad_Reset()
{
    if (s_state.fileBuffer >= 0) Buffer_Destroy(s_state.fileBuffer);
    s_state = GameSaveState{};
}

// pendingBuffer is cleared before the read, so a load that is refused or raises an error is not
// tried again in the next step.
bool GameLoad_ProcessPending()
{
    if (s_state.pendingBuffer < 0) return false;
    const int32_t id = s_state.pendingBuffer;
    s_state.pendingBuffer = -1;
    // The file load's buffer goes whatever happens, an error raised by the
    // events of the rooms torn down included.
    struct ReleaseFileBuffer {
        ~ReleaseFileBuffer()
        {
            if (s_state.fileBuffer < 0) return;
            Buffer_Destroy(s_state.fileBuffer);
            s_state.fileBuffer = -1;
        }
    } release;
    // The game may have deleted its buffer since the load was queued.
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) return false;
    // Reading starts at offset 0 wherever the game left the buffer's position. Both a buffer
    // written with game_save_buffer and a file copy start there.
    buffer->SetPosition(0);
    return GameLoad_Read(buffer);
}

void InitGameSaveFunctions() { Builtin_AddRows(kSaveBuiltins); }

void GameSave_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
