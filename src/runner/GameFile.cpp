/*
 * Loads the game data image and routes its chunks to readers. HeaderPass goes first and reads the
 * header, variables, string table and code table. LoadGameChunks then resets the asset tables and
 * options and walks every chunk through the dispatch table. For each chunk it either calls a
 * reader or keeps the payload for a subsystem that registers a reader later. All state lives in
 * s_state and g_GameImageState, and many kept pointers point into the image, so the image must
 * stay alive until UnloadGameData. An optional debug companion file is loaded on its own and
 * supplies code debug tables and room instance names.
 */
#include "runner/GameFile.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "host/HostFile.h"
#include "runner/CodeFixups.h"
#include "runner/Header.h"
#include "world/Instance.h"
#include "world/RunCommand.h"
#include "runner/Language.h"
#include "runner/Options.h"
#include "script/Code.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "script/vm/VMDisassemble.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

GameImageState g_GameImageState;

namespace {

enum class Action {
    Read,         // a reader of this module, or one registered for the tag
    Keep,         // kept until its subsystem registers a reader
    AudioGroups,  // like Keep, but only when the audio-groups option is on
    NineSlice,    // logged, nothing read
    Skip,         // read by the header pass or by nothing
};

// One row per known chunk tag. In kDispatch, reader and reset are null except for fixed Read rows;
// registration fills them in for Keep and AudioGroups rows of the mutable copy.
struct DispatchEntry {
    const char* tag;
    Action action;
    GameChunkHandler reader;
    GameResetHandler reset;
};

bool ReadHeaderChunk(ChunkReader& c) { return Header_Load(c); }
bool ReadOptionsChunk(ChunkReader& c) { return Option_Load(c); }
bool ReadLanguageChunk(ChunkReader& c) { return Language_Load(c); }
bool ReadGlobalScripts(ChunkReader& c);
bool ReadGameEndScripts(ChunkReader& c);
bool ReadPageEntries(ChunkReader& c);
bool ReadCode(ChunkReader& c);
bool ReadFunctions(ChunkReader& c) { return FUNC_Load(c); }

// The chunk table, in the order of the file layout the readers expect.
constexpr DispatchEntry kDispatch[] = {
    {"GEN8", Action::Read, ReadHeaderChunk, nullptr},   {"GEN7", Action::Read, ReadHeaderChunk, nullptr},
    {"GENL", Action::Read, ReadHeaderChunk, nullptr},   {"OPTN", Action::Read, ReadOptionsChunk, nullptr},
    {"LANG", Action::Read, ReadLanguageChunk, nullptr}, {"EXTN", Action::Keep, nullptr, nullptr},
    {"SOND", Action::Keep, nullptr, nullptr},           {"AGRP", Action::AudioGroups, nullptr, nullptr},
    {"SPRT", Action::Keep, nullptr, nullptr},           {"BGND", Action::Keep, nullptr, nullptr},
    {"PATH", Action::Keep, nullptr, nullptr},           {"SCPT", Action::Keep, nullptr, nullptr},
    {"GLOB", Action::Read, ReadGlobalScripts, nullptr}, {"SHDR", Action::Keep, nullptr, nullptr},
    {"FONT", Action::Keep, nullptr, nullptr},           {"TMLN", Action::Keep, nullptr, nullptr},
    {"OBJT", Action::Keep, nullptr, nullptr},           {"FEDS", Action::Keep, nullptr, nullptr},
    {"ACRV", Action::Keep, nullptr, nullptr},           {"SEQN", Action::Keep, nullptr, nullptr},
    {"TAGS", Action::Keep, nullptr, nullptr},           {"ROOM", Action::Keep, nullptr, nullptr},
    {"EMBI", Action::Keep, nullptr, nullptr},           {"TPAG", Action::Read, ReadPageEntries, nullptr},
    {"TGIN", Action::Keep, nullptr, nullptr},           {"CODE", Action::Read, ReadCode, nullptr},
    {"FUNC", Action::Read, ReadFunctions, nullptr},     {"TXTR", Action::Keep, nullptr, nullptr},
    {"AUDO", Action::Keep, nullptr, nullptr},           {"KNEN", Action::Read, ReadGameEndScripts, nullptr},
    {"NINE", Action::NineSlice, nullptr, nullptr},      {"STRG", Action::Skip, nullptr, nullptr},
    {"VARI", Action::Skip, nullptr, nullptr},           {"DAFL", Action::Skip, nullptr, nullptr},
    {"HELP", Action::Skip, nullptr, nullptr},           {"RASP", Action::Skip, nullptr, nullptr},
    {"PSPS", Action::Skip, nullptr, nullptr},           {"STAT", Action::Skip, nullptr, nullptr},
};
constexpr size_t kDispatchCount = std::size(kDispatch);

// Asset tables emptied before a load, in this order; the options follow.
const char* const kResetOrder[] = {"SPRT", "BGND", "PATH", "SCPT", "FONT", "TMLN", "OBJT",
                                   "ROOM", "EMBI", "TGIN", "TXTR", "SOND", "TAGS", "ACRV", "SEQN"};
// Tables freed with the data at unload (the objects go earlier in shutdown;
// the sounds play from the image itself; rooms, sprites, backgrounds and tags
// point into it).
const char* const kUnloadOrder[] = {"PATH", "TMLN", "ROOM", "EMBI", "TGIN", "TXTR", "SOND", "SPRT", "BGND", "TAGS"};


struct GameFileState {
    // The chunk table with the readers registered for it.
    std::array<DispatchEntry, kDispatchCount> dispatch = [] {
        // Building a copy of kDispatch lets registration write readers into the rows while the
        // constexpr table stays unchanged, and the immediately invoked lambda keeps the member
        // constant-initialisable for constinit.
        std::array<DispatchEntry, kDispatchCount> table{};
        for (size_t i = 0; i < kDispatchCount; ++i)
            table[i] = kDispatch[i];
        return table;
    }();
    // The image read from disk by this module (freed when replaced or
    // unloaded); an image handed in by GameFile_SetImage belongs to its caller.
    uint8_t* ownedImage = nullptr;

    // Payloads kept for readers to come, by dispatch index.
    GameChunk kept[kDispatchCount]{};
    // Marks which kept slots hold a chunk of the current load. ForgetChunkState clears only these
    // flags and leaves stale chunks in kept.
    bool keptValid[kDispatchCount]{};

    std::vector<int32_t> globalScripts;
    std::vector<int32_t> gameEndScripts;

    // From the header pass.
    bool hasCode = false;
    const uint8_t* codeTable = nullptr;
    uint32_t codeCount = 0;
    const uint8_t* variables = nullptr;
    uint32_t variableWords = 0;

    // The debug companion.
    uint8_t* debugImage = nullptr;
    uint32_t debugSize = 0;
    const uint8_t* debugInstances = nullptr;
    uint32_t debugInstanceCount = 0;
    // Room instance names by instance id, sorted by id.
    std::vector<std::pair<int32_t, const char*>> debugInstanceNames;
};
constinit GameFileState s_state;
KILN_STATE_TYPE(GameFileState, dispatch, ownedImage, kept, keptValid, globalScripts, gameEndScripts, hasCode, codeTable, codeCount, variables, variableWords, debugImage, debugSize, debugInstances, debugInstanceCount, debugInstanceNames)

DispatchEntry* FindEntry(const char* tag)
{
    for (DispatchEntry& entry : s_state.dispatch)
        if (std::memcmp(entry.tag, tag, 4) == 0) return &entry;
    return nullptr;
}

uint32_t LoadU32(const uint8_t* p)
{
    uint32_t v;
    // memcpy reads the word even when it is unaligned, in host byte order.
    std::memcpy(&v, p, 4);
    return v;
}

void Keep(const GameChunk& chunk)
{
    // Keep is only reached with chunks whose tag is in the table (TPAG, CODE or a dispatched
    // entry), so FindEntry is not null here. The entry's position in dispatch is also its slot in
    // kept.
    size_t index = static_cast<size_t>(FindEntry(chunk.tag) - s_state.dispatch.data());
    s_state.kept[index] = chunk;
    s_state.keptValid[index] = true;
}

bool ReadCodeIdList(ChunkReader& c, std::vector<int32_t>& out)
{
    // The list is a count word followed by count 32-bit code ids. CountFits is asked whether that
    // many 4-byte entries starting at offset 4 fit in the chunk.
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    std::vector<int32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = c.I32(4 + uint64_t(i) * 4);
    // out is replaced only on success, so a failed read leaves the previous list in place.
    out = std::move(ids);
    return true;
}

// The scripts' preparation runs them, in this order.
bool ReadGlobalScripts(ChunkReader& c)
{
    if (!ReadCodeIdList(c, s_state.globalScripts)) return false;
    Script_SetGlobalInitCode(s_state.globalScripts.data(), static_cast<int>(s_state.globalScripts.size()));
    return true;
}
// Game end runs them, from the command module's copy.
bool ReadGameEndScripts(ChunkReader& c)
{
    if (!ReadCodeIdList(c, s_state.gameEndScripts)) return false;
    Command_SetGameEndCode(s_state.gameEndScripts.data(), static_cast<int>(s_state.gameEndScripts.size()));
    return true;
}

// The entries stay in the file for the texture hand-off, which rewrites
// their page numbers in place: every one must lie inside the file.
bool ReadPageEntries(ChunkReader& c)
{
    // Each word after the count is a file offset. FileBytes checks that 22 bytes at that offset
    // lie inside the file, and one bad offset fails the chunk before it is kept.
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!c.FileBytes(c.U32(4 + uint64_t(i) * 4), 22)) return false;
    Keep(c.Chunk());
    return true;
}

// Older bytecode is renumbered in place; the records stay for the code objects.
bool ReadCode(ChunkReader& c)
{
    if (!Code_TranslateChunk(c)) return false;
    Keep(c.Chunk());
    return true;
}

// The string table: every entry must hold its length, the text and a NUL
// inside the file, and the text must end exactly at its length, so that users
// can take either the length or the C string and get the same text.
bool ReadStringTable(ChunkReader& c)
{
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = c.U32(4 + uint64_t(i) * 4);
        // An offset of 0 marks an absent entry, which is not checked.
        if (entry == 0) continue;
        const uint32_t length = c.FileU32(entry);
        // The text starts after the 4-byte length and is checked with length + 1 bytes in 64 bits,
        // so a huge length cannot wrap. For example, entry 100 with length 5 needs bytes 104..109
        // in the file, byte 109 NUL and no NUL in 104..108.
        const uint8_t* text = c.FileBytes(uint64_t(entry) + 4, uint64_t(length) + 1);
        if (!text) return false;
        if (text[length] != 0 || std::memchr(text, 0, length) != nullptr)
            return c.Fail("string %u does not end where its length says", i);
    }
    VMGameStrings strings;
    // The VM gets the image and the offset words just after the count rather than copied text, so
    // every lookup reads the image in place. HeaderPass installs the image before this runs.
    strings.image = g_GameImageState.image;
    strings.offsets = c.Payload() + 4;
    strings.count = count;
    VM_SetGameStrings(strings);
    return true;
}

bool ReadCodeTable(ChunkReader& c)
{
    const uint32_t count = c.U32(0);
    // The layout is read only after the count fits, and failure of either fails the header pass.
    if (!c.CountFits(4, count, 4) || !Code_ReadLayout(c)) return false;
    s_state.hasCode = true;
    s_state.codeTable = c.Payload() + 4;
    s_state.codeCount = count;
    // Code objects made from here on carry their entry's bytecode.
    CodeChunkInfo info;
    info.image = c.Chunk().image;
    info.imageSize = c.Chunk().imageSize;
    info.entryOffsets = s_state.codeTable;
    info.count = count;
    info.newFormat = g_NewFormatCode;
    Code_SetChunk(info);
    return true;
}

void FreeDebugCompanion()
{
    // The VM debug tables and the name vector both point into the companion, so they are cleared
    // with it. shrink_to_fit also releases the vector's storage.
    if (s_state.debugImage) MemoryManager::Free(s_state.debugImage);
    s_state.debugImage = nullptr;
    s_state.debugSize = 0;
    s_state.debugInstances = nullptr;
    s_state.debugInstanceCount = 0;
    Code_SetDebugTables(CodeDebugTables{});
    s_state.debugInstanceNames.clear();
    s_state.debugInstanceNames.shrink_to_fit();
}

// A zero-terminated name at a companion offset, or null when the offset (or
// the text's end) lies outside the companion.
const char* CompanionText(uint32_t offset)
{
    // Offset 0 means no name. The memchr is bounded by the bytes left in the companion, so with
    // size 100 and offset 95 only 5 bytes are searched and a name must end within them.
    if (offset == 0 || offset >= s_state.debugSize) return nullptr;
    const uint8_t* text = s_state.debugImage + offset;
    if (std::memchr(text, 0, s_state.debugSize - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(text);
}

// The instance-name table: per room instance its id and the offset of its
// name. Entries whose name lies outside the file are left out; of two
// entries for one id the first holds.
void IndexInstanceNames(ChunkReader& reader, uint32_t count)
{
    auto& names = s_state.debugInstanceNames;
    names.clear();
    // When count entries of 8 bytes do not fit in the chunk, the index stays empty.
    if (!reader.CountFits(4, count, 8)) return;
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = 4 + uint64_t(i) * 8;
        const auto id = static_cast<int32_t>(reader.U32(at));
        if (const char* name = CompanionText(reader.U32(at + 4))) names.emplace_back(id, name);
    }
    // stable_sort keeps file order among equal ids, and unique keeps the first of each run, so the
    // earliest entry for an id survives.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                names.end());
}

void ForgetHeaderPassState()
{
    // Undoes everything HeaderPass set, so no pointer into an earlier image survives into a new
    // pass or an unload.
    VM_SetGameStrings(VMGameStrings{});
    s_state.hasCode = false;
    s_state.codeTable = nullptr;
    s_state.codeCount = 0;
    s_state.variables = nullptr;
    s_state.variableWords = 0;
    Code_ForgetLayout();
    Code_SetChunk(CodeChunkInfo{});
}

void ForgetChunkState()
{
    for (size_t i = 0; i < kDispatchCount; ++i)
        s_state.keptValid[i] = false;
    s_state.globalScripts.clear();
    // The script module runs its copy of the list at the next preparation.
    Script_SetGlobalInitCode(nullptr, 0);
    s_state.gameEndScripts.clear();
    Command_SetGameEndCode(nullptr, 0);
    Language_Free();
}

// Reads a whole file into a block of the memory manager; null when it cannot
// be read or is too large for the 32-bit offsets of the format.
uint8_t* ReadWholeFile(const char* path, uint32_t* size)
{
    HostFile* file = HostFile_Open(path, HostFileMode::Read);
    if (!file) return nullptr;
    uint8_t* data = nullptr;
    int64_t length = HostFile_Length(file);
    // A negative length (a failed query) or one above INT32_MAX leaves data null. A zero-length
    // file still gets a 1-byte block, so Alloc is never asked for zero bytes.
    if (length >= 0 && length <= std::numeric_limits<int32_t>::max()) {
        data =
            static_cast<uint8_t*>(MemoryManager::Alloc(length > 0 ? uint64_t(length) : 1, __FILE__, __LINE__, false));
        // A short read frees the block and fails the whole read.
        if (data && HostFile_Read(file, data, static_cast<size_t>(length)) != static_cast<size_t>(length)) {
            MemoryManager::Free(data);
            data = nullptr;
        }
    }
    HostFile_Close(file);
    // size is written only on success.
    if (data) *size = static_cast<uint32_t>(length);
    return data;
}

}  // namespace

void GameFile_LogChunk(tagIConsole* console, const GameChunk& chunk)
{
    char tag[5];
    GameChunk_PrintableTag(chunk.tag, tag);
    // The MB figure is the length times 1/2^20, so 3145728 bytes prints 3.00MB.
    console->Output("Process Chunk: %s   %d  (%4.2fMB)\n", tag, static_cast<int32_t>(chunk.length),
                    chunk.length * (1.0 / (1 << 20)));
}

bool GameFile_IsKnownTag(const char* tag) { return FindEntry(tag) != nullptr; }

void GameFile_LogUnknownChunk(tagIConsole* console, const GameChunk& chunk)
{
    char tag[5];
    GameChunk_PrintableTag(chunk.tag, tag);
    console->Output("unknown Chunk %s:%d\n", tag, static_cast<int32_t>(chunk.tagValue));
}

bool GameFile_RegisterChunkReader(const char* tag, GameChunkHandler reader, GameResetHandler reset)
{
    // The tag must be exactly four characters. Only Keep and AudioGroups rows accept a reader;
    // Read rows have fixed readers and Skip or NineSlice rows are never read, so those return
    // false.
    DispatchEntry* entry = tag && std::strlen(tag) == 4 ? FindEntry(tag) : nullptr;
    if (!entry || (entry->action != Action::Keep && entry->action != Action::AudioGroups)) return false;
    entry->reader = reader;
    entry->reset = reset;
    return true;
}

void GameFile_ClearChunkReaders()
{
    for (DispatchEntry& entry : s_state.dispatch) {
        // Only rows that registration can change are cleared; fixed Read readers stay.
        if (entry.action != Action::Keep && entry.action != Action::AudioGroups) continue;
        entry.reader = nullptr;
        entry.reset = nullptr;
    }
}

void GameFile_SetImage(uint8_t* image, uint32_t size)
{
    // The previous owned image is freed unless the same block is being set again. A block handed
    // in by another caller is never marked owned here, so it is never freed.
    if (s_state.ownedImage && s_state.ownedImage != image) {
        MemoryManager::Free(s_state.ownedImage);
        s_state.ownedImage = nullptr;
    }
    g_GameImageState.image = image;
    g_GameImageState.size = image ? size : 0;
    // The memory manager gets the same range, or an empty one when image is null.
    MemoryManager::SetGameDataRange(image, image ? size : 0);
}

bool GameFile_ReadFile(const char* path)
{
    g_StartupConsole->Output("Reading File %s\n", path);
    uint32_t size = 0;
    uint8_t* data = ReadWholeFile(path, &size);
    // An empty file gives nothing to load, like one that cannot be read.
    if (data && size == 0) {
        MemoryManager::Free(data);
        data = nullptr;
    }
    if (!data) {
        g_OutputConsole->Output("FAILED to load File %s\n", path);
        return false;
    }
    g_StartupConsole->Output("Loaded File %s(%d)\n", path, static_cast<int32_t>(size));
    GameFile_SetImage(data, size);
    // The block is marked owned only after SetImage, which has already freed or kept the previous
    // owned block.
    s_state.ownedImage = data;
    if (GameFile_HasFormTag(data, size)) g_StartupConsole->Output("IFF wad found\n");
    return true;
}

const char* GameFile_Unreadable(const char* path)
{
    const HostFileInfo info = HostFile_Stat(path);
    switch (info.kind) {
    case HostFileKind::Missing: return "no such file";
    case HostFileKind::Directory: return "is a directory, not a game data file";
    case HostFileKind::File: break;
    default: return "is not a regular file";
    }
    HostFile* file = HostFile_Open(path, HostFileMode::Read);
    if (file == nullptr) {
        // thread_local keeps the returned text alive after return and separate per thread; the
        // next failure on the same thread overwrites it.
        thread_local char reason[160];
        std::snprintf(reason, sizeof reason, "cannot be read (%s)", std::strerror(errno));
        return reason;
    }
    HostFile_Close(file);
    // Emptiness is checked after the open test, so an unreadable empty file reports the read
    // error.
    if (info.size == 0) return "is empty: there is no game data to load";
    return nullptr;
}

bool IsGameDataPointer(const void* pointer)
{
    if (!g_GameImageState.image) return false;
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    // The comparison uses <=, so a pointer one past the last byte also counts as game data.
    return p >= g_GameImageState.image && p <= g_GameImageState.image + g_GameImageState.size;
}

bool HeaderPass(uint8_t* image, uint32_t size)
{
    // The image is installed and old pass state dropped before any check. A null or mismatched
    // image still leaves a clean empty state and returns true here; LoadGameChunks reports the
    // null case later.
    GameFile_ClearLoadError();
    GameFile_SetImage(image, size);
    ForgetHeaderPassState();
    Header_Reset();
    if (!image || !GameFile_SizeMatches(image, size)) return true;

    return GameFile_WalkChunks(image, size, [](GameChunk& chunk) {
        // Zero-length chunks are passed over without a reader.
        if (chunk.length == 0) return true;
        ChunkReader reader(chunk);
        bool ok = true;
        if (std::memcmp(chunk.tag, "VARI", 4) == 0) {
            g_StartupConsole->Output("VARI_Load()\n");
            VARI_Load(reader);
            s_state.variables = chunk.payload;
            // variableWords counts whole 32-bit words, so length 10 gives 2.
            s_state.variableWords = chunk.length / 4;
        } else if (std::memcmp(chunk.tag, "GEN8", 4) == 0 || std::memcmp(chunk.tag, "GEN7", 4) == 0 ||
                   std::memcmp(chunk.tag, "GENL", 4) == 0) {
            g_StartupConsole->Output("Get Header Information\n");
            ok = Header_Read(reader);
        } else if (std::memcmp(chunk.tag, "STRG", 4) == 0) {
            g_StartupConsole->Output("ID_STRG\n");
            ok = ReadStringTable(reader);
        } else if (std::memcmp(chunk.tag, "CODE", 4) == 0) {
            g_StartupConsole->Output("Code_Load()\n");
            ok = ReadCodeTable(reader);
        }
        // A chunk fails the pass when its reader returned false or the checked reader recorded an
        // out-of-range access, and the walk stops there.
        return ok && !reader.Failed();
    });
}

bool LoadGameData()
{
    g_StartupConsole->Output("LoadGameData()\n");
    return LoadGameChunks(g_GameImageState.image, g_GameImageState.size);
}

bool LoadGameChunks(uint8_t* image, uint32_t size)
{
    g_StartupConsole->Output("initialise everything!\n");
    // Only tags with a registered reset are reset. Every tag in kResetOrder is in the table, so
    // FindEntry is not null.
    for (const char* tag : kResetOrder)
        if (GameResetHandler reset = FindEntry(tag)->reset) reset();
    Option_Reset();
    ForgetChunkState();
    Link_ResolveVariables();
    // Instances are built with a slot for each of the game's own variables.
    g_World.instanceVariableSlots = Variable_GlobalVariableCount();
    // What the load makes lives as long as the game: the oldest generation.
    GC_NumberGenerations();
    // The GC numbers its generations first. New objects then go to the oldest one,
    // GC_NUM_GENERATIONS - 1.
    GC_SetCreationGeneration(GC_NUM_GENERATIONS - 1);
    GC_CreateGlobals(g_World.instanceVariableSlots);
    // The guard puts creation back to generation 0 on every return below, including the early
    // failures.
    struct YoungAgain {
        ~YoungAgain() { GC_SetCreationGeneration(0); }
    } youngAgain;

    if (!image) {
        GameFile_ReportLoadError("Bad game data: no game data was loaded\n");
        return false;
    }
    // An image whose size check fails loads no chunks. References are still resolved, and their
    // outcome is the result.
    if (!GameFile_SizeMatches(image, size)) return Link_ResolveReferences();

    bool unknown = false;
    // The walk stops at the first chunk whose lambda returns false.
    const bool sound = GameFile_WalkChunks(image, size, [&unknown](GameChunk& chunk) {
        GameFile_LogChunk(g_StartupConsole, chunk);
        if (chunk.length == 0) return true;
        DispatchEntry* entry = FindEntry(chunk.tag);
        if (!entry) {
            GameFile_LogUnknownChunk(g_DebugConsole, chunk);
            char tag[20];
            GameChunk_QuotedTag(chunk.tag, tag);
            char error[64];
            std::snprintf(error, sizeof(error), "unknown chunk %s at offset %u", tag, chunk.offset);
            GameFile_NoteLoadError(error);
            // An unknown tag is noted and the walk goes on, so later chunks still load; the flag
            // fails the load only at the end.
            unknown = true;
            return true;
        }
        ChunkReader reader(chunk);
        switch (entry->action) {
        case Action::Skip: return true;
        case Action::NineSlice: g_DebugConsole->Output("Nine-slice resource type not handled yet\n"); return true;
        case Action::AudioGroups:
            // AudioGroups chunks are passed over unless the audio-groups option flag is set in
            // g_Options.
            if (!(g_Options.flags & kOptionAudioGroups)) return true;
            [[fallthrough]];
        case Action::Keep:
        case Action::Read:
            // With no registered reader the chunk is kept, so a subsystem that registers later can
            // fetch it through GameFile_KeptChunk.
            if (entry->reader)
                entry->reader(reader);
            else
                Keep(chunk);
            break;
        }
        return !reader.Failed();
    });
    // References are resolved only after a successful walk, and the unknown-chunk failure is
    // returned only after resolution.
    if (!sound) return false;
    if (!Link_ResolveReferences()) return false;
    return !unknown;
}

void UnloadGameData()
{
    for (const char* tag : kUnloadOrder)
        if (GameResetHandler reset = FindEntry(tag)->reset) reset();
    ForgetChunkState();
    FreeDebugCompanion();
    Header_Reset();
    ForgetHeaderPassState();
    // This drops the image range and frees the image when this module owns it.
    GameFile_SetImage(nullptr, 0);
}

const GameChunk* GameFile_KeptChunk(const char* tag)
{
    DispatchEntry* entry = tag && std::strlen(tag) == 4 ? FindEntry(tag) : nullptr;
    if (!entry) return nullptr;
    size_t index = static_cast<size_t>(entry - s_state.dispatch.data());
    // Returns null when the slot holds no chunk from the current load.
    return s_state.keptValid[index] ? &s_state.kept[index] : nullptr;
}

int GameFile_GlobalScriptCount() { return static_cast<int>(s_state.globalScripts.size()); }

int32_t GameFile_GlobalScript(int index)
{
    // -1 marks an index out of range.
    return index >= 0 && index < GameFile_GlobalScriptCount() ? s_state.globalScripts[index] : -1;
}

int GameFile_GameEndScriptCount() { return static_cast<int>(s_state.gameEndScripts.size()); }

int32_t GameFile_GameEndScript(int index)
{
    return index >= 0 && index < GameFile_GameEndScriptCount() ? s_state.gameEndScripts[index] : -1;
}

uint32_t GameFile_StringCount() { return VM_GameStringCount(); }

const char* GameFile_String(uint32_t index) { return VM_LookupGameString(index); }

uint32_t GameFile_StringLength(uint32_t index) { return VM_GameStringLength(index); }

bool GameFile_HasCode() { return s_state.hasCode; }
uint32_t GameFile_CodeCount() { return s_state.codeCount; }

uint32_t GameFile_CodeRecord(uint32_t index)
{
    // Out-of-range indexes give 0. The offset is computed in 64 bits.
    return index < s_state.codeCount ? LoadU32(s_state.codeTable + uint64_t(index) * 4) : 0;
}

const uint8_t* GameFile_VariablePayload() { return s_state.variables; }
uint32_t GameFile_VariableWords() { return s_state.variableWords; }

// ---------------------------------------------------------------- debug companion

bool GameFile_DebugCompanionPath(const char* gamePath, char* out, size_t outSize)
{
    // Everything from the last dot is replaced, so game.win becomes game.vtdebug, and a path with
    // no dot fails. A dot that lies only in a directory name also cuts there.
    const char* dot = gamePath ? std::strrchr(gamePath, '.') : nullptr;
    if (!dot) return false;
    size_t stem = static_cast<size_t>(dot - gamePath);
    static const char kExtension[] = ".vtdebug";
    // sizeof(kExtension) includes the NUL, so out needs stem + 9 bytes.
    if (stem + sizeof(kExtension) > outSize) return false;
    std::memcpy(out, gamePath, stem);
    std::memcpy(out + stem, kExtension, sizeof(kExtension));
    return true;
}

const uint8_t* GameFile_DebugCompanionBytes(uint32_t* size)
{
    *size = s_state.debugImage != nullptr ? s_state.debugSize : 0;
    return s_state.debugImage;
}

bool GameFile_LoadDebugCompanion(const char* gamePath)
{
    // The previous companion is dropped first, so a failed load leaves none.
    FreeDebugCompanion();
    char path[4096];
    if (!GameFile_DebugCompanionPath(gamePath, path, sizeof(path))) return false;
    uint32_t size = 0;
    uint8_t* image = ReadWholeFile(path, &size);
    if (!image) return false;
    // A block that fails the size check is freed and never installed.
    if (!GameFile_SizeMatches(image, size)) {
        MemoryManager::Free(image);
        return false;
    }
    s_state.debugImage = image;
    s_state.debugSize = size;
    CodeDebugTables tables;
    tables.image = image;
    tables.size = size;
    GameFile_WalkChunks(image, size, [&tables](GameChunk& chunk) {
        char tag[5];
        GameChunk_PrintableTag(chunk.tag, tag);
        g_StartupConsole->Output("Process Chunk: %s   %d\n", tag, static_cast<int32_t>(chunk.length));
        if (chunk.length == 0) return true;
        // Damaged tables are dropped quietly: the companion is optional.
        ChunkReader reader(chunk);
        if (std::memcmp(chunk.tag, "DBGI", 4) == 0) {
            uint32_t n = reader.U32(0);
            // DBGI holds a count n and n map words, then a second count m and m 4-byte entries.
            // For example, n 2 puts m at offset 12 and the entries at 16, and the tables are set
            // only when both parts fit.
            uint32_t m = reader.CountFits(4, n, 4) ? reader.U32(4 + uint64_t(n) * 4) : 0;
            if (!reader.Failed() && reader.CountFits(8 + uint64_t(n) * 4, m, 4)) {
                tables.map = chunk.payload + 4;
                tables.mapCount = n;
                tables.entries = chunk.payload + 8 + uint64_t(n) * 4;
                tables.entryCount = m;
            }
        } else if (std::memcmp(chunk.tag, "SCPT", 4) == 0) {
            uint32_t count = reader.U32(0);
            // Only the count word is read and checked here.
            if (!reader.Failed()) {
                tables.scripts = chunk.payload + 4;
                tables.scriptCount = count;
            }
        } else if (std::memcmp(chunk.tag, "INST", 4) == 0) {
            uint32_t count = reader.U32(0);
            if (!reader.Failed()) {
                s_state.debugInstances = chunk.payload + 4;
                s_state.debugInstanceCount = count;
                IndexInstanceNames(reader, count);
            }
        }
        return true;
    });
    // The tables are installed even when some chunks were missing or dropped; those parts keep
    // their default values.
    Code_SetDebugTables(tables);
    return true;
}

const uint8_t* DebugInfo_GetCodeEntry(int codeIndex) { return Code_DebugEntry(codeIndex); }

const char* DebugInfo_GetInstanceName(int32_t instanceId)
{
    const auto& names = s_state.debugInstanceNames;
    // The binary search relies on the sorted, de-duplicated order built by IndexInstanceNames.
    auto it = std::lower_bound(names.begin(), names.end(), instanceId,
                               [](const auto& entry, int32_t id) { return entry.first < id; });
    return it != names.end() && it->first == instanceId ? it->second : nullptr;
}

KILN_STATE_TYPE(GameImageState, image, size)

void GameFile_WriteState(StateFields& out)
{
    // The image state is written under its own name and the module state under an empty name.
    out.Add("g_GameImageState", g_GameImageState);
    out.Add("", s_state);
}
