/*
 * Keeps the tables that map variable names to ids: a shared name map, the run-time, global and
 * loaded-instance name lists, and the per-code local names read from game data. All of this state
 * lives in one static struct that is exposed for state dumps. Variable_InitTables rebuilds the
 * tables for a load, and Variable_FreeTables empties them. Every change to the name map bumps a
 * generation counter, which VariableNameCache holders compare to decide whether their id is stale.
 */
#include "script/Variable.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/BuiltinVariable.h"

#include <cstring>

namespace {

// A list of owned name copies; positions may be empty (null).
struct NameList {
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // Grows by at least step past the current capacity, or straight to needed when that is larger;
    // capacity 8, step 8, needed 20 gives 20. On failure the old block and capacity stay as they
    // were.
    bool Reserve(int32_t needed, int32_t step)
    {
        if (needed <= capacity) return true;
        int32_t grown = capacity + step;
        if (grown < needed) grown = needed;
        auto* block = static_cast<char**>(
            MemoryManager::ReAlloc(names, static_cast<uint64_t>(grown) * sizeof(char*), __FILE__, __LINE__));
        if (block == nullptr) return false;
        names = block;
        capacity = grown;
        return true;
    }
    // Appends a copy; its position, or -1.
    int32_t Append(const char* name, int32_t step)
    {
        if (!Reserve(count + 1, step)) return -1;
        names[count] = String_Duplicate(name);
        return count++;
    }
    // Puts a copy at a position, growing the list to reach it.
    void Place(int32_t position, const char* name)
    {
        // A negative position or failed growth does nothing; placing at or beyond count extends
        // count to position + 1.
        if (position < 0 || !Reserve(position + 1, 8)) return;
        if (position >= count) count = position + 1;
        MemoryManager::Free(names[position]);
        names[position] = String_Duplicate(name);
    }
    int32_t IndexOf(const char* name) const
    {
        for (int32_t i = 0; i < count; ++i) {
            if (names[i] != nullptr && std::strcmp(names[i], name) == 0) return i;
        }
        return -1;
    }
    void Clear()
    {
        for (int32_t i = 0; i < count; ++i)
            MemoryManager::Free(names[i]);
        // Frees each copy and then the array, leaving the list empty with no capacity, ready for
        // reuse.
        MemoryManager::Free(names);
        names = nullptr;
        count = 0;
        capacity = 0;
    }
    // Clears and allocates room for n names (all empty).
    void Reset(int32_t n)
    {
        Clear();
        // Reserve with step 0 allocates exactly n slots, all nulled, so later Place and Clear
        // calls see empty positions.
        if (n > 0 && Reserve(n, 0)) std::memset(static_cast<void*>(names), 0, static_cast<size_t>(n) * sizeof(char*));
    }
};
KILN_STATE_TYPE(NameList, names, count, capacity)

struct LocalsEntry;

struct VariableState {
    NameList loadedInstanceNames;   // the compiled code's instance references, in order
    NameList runtimeNames;          // id 100000 + n at position n
    NameList globalNames;           // older format: id 100000 + n at position n
    StrHashMap* nameMap = nullptr;  // name -> id; keys are copies owned by the key list
    // Owns the key strings the map points at; the two are cleared together.
    NameList mapKeys;
    bool olderFormat = false;
    // Bumped by every change to the name map, so that ids looked up once
    // (VariableNameCache) are looked up again only after one.
    uint32_t nameGeneration = 1;
    int32_t globalVariableCount = 0;
    int32_t maxLocals = 0;
    // Holds localsCount entries from Code_LoadLocalNames; each entry owns its name and its array
    // of local names.
    LocalsEntry* locals = nullptr;
    int32_t localsCount = 0;
};
VariableState s_state;
KILN_STATE_TYPE(VariableState, loadedInstanceNames, runtimeNames, globalNames, nameMap, mapKeys, olderFormat, nameGeneration, globalVariableCount, maxLocals, locals, localsCount)

StrHashMap& NameMap()
{
    if (s_state.nameMap == nullptr) s_state.nameMap = new StrHashMap(128);
    return *s_state.nameMap;
}

void MapInsert(const char* name, int id)
{
    // The bump comes before the insert, even for a name already present, so every cache looks up
    // again.
    ++s_state.nameGeneration;
    const StrHashMap::Element* existing = NameMap().Find(name);
    if (existing != nullptr) {
        NameMap().Insert(existing->key, id);  // the stored key stays
        return;
    }
    // A new name's key is copied into mapKeys and the map stores that copy's pointer, so the
    // caller's string need not outlive the call. If the copy cannot be appended, nothing is
    // inserted.
    int32_t at = s_state.mapKeys.Append(name, 64);
    if (at < 0) return;
    NameMap().Insert(s_state.mapKeys.names[at], id);
}

int MapFind(const char* name)
{
    if (s_state.nameMap == nullptr || name == nullptr) return -1;
    const StrHashMap::Element* e = s_state.nameMap->Find(name);
    return e != nullptr ? e->value : -1;
}

struct LocalsEntry {
    char* name;
    int32_t count;
    char** locals;
};

// Only localsCount entries are walked, so a partly loaded table is freed exactly as far as it was
// filled.
void FreeLocals()
{
    for (int32_t i = 0; i < s_state.localsCount; ++i) {
        MemoryManager::Free(s_state.locals[i].name);
        for (int32_t j = 0; j < s_state.locals[i].count; ++j)
            MemoryManager::Free(s_state.locals[i].locals[j]);
        MemoryManager::Free(s_state.locals[i].locals);
    }
    MemoryManager::Free(s_state.locals);
    s_state.locals = nullptr;
    s_state.localsCount = 0;
}

}  // namespace

// Each list is emptied and pre-sized (instance names to globalCount, run-time names to tableSize).
// The global list and the map start empty, and the generation bump makes every cached id from the
// previous load stale.
void Variable_InitTables(int32_t globalCount, int32_t tableSize)
{
    s_state.globalVariableCount = globalCount > 0 ? globalCount : 0;
    s_state.maxLocals = 0;
    s_state.loadedInstanceNames.Reset(0);
    if (globalCount > 0) s_state.loadedInstanceNames.Reserve(globalCount, 0);
    s_state.runtimeNames.Reset(0);
    if (tableSize > 0) s_state.runtimeNames.Reserve(tableSize, 0);
    s_state.globalNames.Reset(0);
    delete s_state.nameMap;
    s_state.nameMap = new StrHashMap(128);
    s_state.mapKeys.Clear();
    ++s_state.nameGeneration;
}

void Variable_SetOlderFormat(bool older) { s_state.olderFormat = older; }

int32_t Variable_GlobalVariableCount() { return s_state.globalVariableCount; }

void Variable_SetMaxLocals(int32_t count) { s_state.maxLocals = count > 0 ? count : 0; }
int32_t Variable_MaxLocals() { return s_state.maxLocals; }

// The order is the map, then the builtin slot, then a new run-time name. On an empty list the
// first unknown name gets position 0, id 100000, and is entered into the map.
int Variable_FindOrAddInstance(const char* name)
{
    if (name == nullptr) return -1;
    // A name resolved before answers with the id it was given (never with its
    // position in the loaded list).
    int id = MapFind(name);
    if (id >= 0) return id;
    int slot = Variable_BuiltIn_Find(name);
    if (slot >= 0) return slot;
    int32_t position = s_state.runtimeNames.Append(name, 8);
    if (position < 0) return -1;
    id = VARIABLE_ID_BASE + position;
    MapInsert(name, id);
    return id;
}

// Fills the first null position before appending; it checks for no duplicates and leaves the map
// alone.
void Variable_AddLoadedInstanceName(const char* name)
{
    if (name == nullptr) return;
    for (int32_t i = 0; i < s_state.loadedInstanceNames.count; ++i) {
        if (s_state.loadedInstanceNames.names[i] == nullptr) {
            s_state.loadedInstanceNames.names[i] = String_Duplicate(name);
            return;
        }
    }
    s_state.loadedInstanceNames.Append(name, 8);
}

// Bypasses the name map: it searches the global list itself and appends with step 1, so the id is
// 100000 plus the name's position there.
int Variable_FindOrAddGlobal(const char* name)
{
    if (name == nullptr) return -1;
    int slot = Variable_BuiltIn_Find(name);
    if (slot >= 0) return slot;
    int32_t position = s_state.globalNames.IndexOf(name);
    if (position < 0) position = s_state.globalNames.Append(name, 1);
    return position < 0 ? -1 : VARIABLE_ID_BASE + position;
}

// The first null position of the run-time list is reused before anything is appended, and the id
// follows that position.
int Variable_FindOrAddName(const char* name)
{
    if (name == nullptr) return -1;
    int id = MapFind(name);
    if (id >= 0) return id;
    int slot = Variable_BuiltIn_Find(name);
    if (slot >= 0) return slot;
    int32_t position = -1;
    for (int32_t i = 0; i < s_state.runtimeNames.count; ++i) {
        if (s_state.runtimeNames.names[i] == nullptr) {
            position = i;
            break;
        }
    }
    if (position >= 0)
        s_state.runtimeNames.Place(position, name);
    else
        position = s_state.runtimeNames.Append(name, 8);
    if (position < 0) return -1;
    id = VARIABLE_ID_BASE + position;
    MapInsert(name, id);
    return id;
}

int Variable_FindName(const char* name) { return MapFind(name); }
int Variable_LookupName(const char* name) { return MapFind(name); }

// A fresh cache (generation 0) always looks up on first use because the state's counter starts at
// 1. A name missing from the map caches -1 until the map next changes.
int Variable_CachedName(VariableNameCache& cache)
{
    if (cache.generation != s_state.nameGeneration) {
        cache.id = MapFind(cache.name);
        cache.generation = s_state.nameGeneration;
    }
    return cache.id;
}

int Variable_FindNameOrBuiltIn(const char* name)
{
    int id = MapFind(name);
    return id >= 0 ? id : Variable_BuiltIn_Find(name);
}

void Variable_AddName(const char* name, int id)
{
    if (name != nullptr) MapInsert(name, id);
}

// Writes the same position in both lists whatever the format, growing each as needed, and leaves
// the name map untouched.
void Variable_PlaceName(const char* name, int id)
{
    if (name == nullptr || id < VARIABLE_ID_BASE) return;
    s_state.runtimeNames.Place(id - VARIABLE_ID_BASE, name);
    s_state.globalNames.Place(id - VARIABLE_ID_BASE, name);
}

const char* Variable_GetName(int /*kind*/, int id)
{
    // The format flag picks the list: globalNames for the older format, runtimeNames otherwise;
    // kind is not used.
    if (id < VARIABLE_ID_BASE) return Variable_BuiltIn_GetName(id);
    const NameList& list = s_state.olderFormat ? s_state.globalNames : s_state.runtimeNames;
    int32_t n = id - VARIABLE_ID_BASE;
    if (n >= list.count) return "<unknown variable>";
    return list.names[n];
}

int Variable_FindForDebugger(const char* name, int kind)
{
    int slot = Variable_BuiltIn_Find(name);
    if (slot >= 0) return slot;
    // Other kinds answer -1 even for a mapped name.
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return MapFind(name);
    return -1;
}

int Variable_RuntimeNameCount() { return s_state.runtimeNames.count; }

namespace {

bool ReadU32(const uint8_t* data, uint64_t size, uint64_t at, uint32_t* out)
{
    // Testing at > size first keeps size - at from wrapping; with size 10 and at 7 only 3 bytes
    // remain, so the read fails.
    if (at > size || size - at < 4) return false;
    std::memcpy(out, data + at, 4);
    return true;
}

// A zero-terminated text at an offset inside the data, or null.
const char* TextAt(const uint8_t* data, uint64_t size, uint32_t offset)
{
    // Offset 0 counts as no text. The memchr requires a terminator inside the data, so the
    // returned string cannot run past it.
    if (offset == 0 || offset >= size) return nullptr;
    if (std::memchr(data + offset, 0, size - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(data + offset);
}

}  // namespace

// Reads a word with the entry count, then per entry a local count and a name offset, then per
// local two words of which only the second (a name offset) is kept. The old entries are freed
// first; on failure the entries read so far stay loaded.
bool Code_LoadLocalNames(const uint8_t* data, uint64_t size, uint64_t at)
{
    FreeLocals();
    uint32_t entries = 0;
    if (!ReadU32(data, size, at, &entries)) return false;
    at += 4;
    // Each entry takes at least 8 bytes: a count beyond the data is damaged.
    if (entries > (size - at) / 8) return false;
    // The extra byte keeps the requested size above zero when entries is 0.
    s_state.locals = static_cast<LocalsEntry*>(
        MemoryManager::Alloc(static_cast<uint64_t>(entries) * sizeof(LocalsEntry) + 1, __FILE__, __LINE__, true));
    if (s_state.locals == nullptr) return false;
    for (uint32_t e = 0; e < entries; ++e) {
        uint32_t count = 0;
        uint32_t nameOffset = 0;
        if (!ReadU32(data, size, at, &count) || !ReadU32(data, size, at + 4, &nameOffset)) return false;
        at += 8;
        if (count > (size - at) / 8) return false;
        LocalsEntry& entry = s_state.locals[e];
        // The count grows before the entry is filled, so a failure further on still leaves this
        // entry counted for the next FreeLocals.
        ++s_state.localsCount;
        entry.name = String_Duplicate(TextAt(data, size, nameOffset));
        entry.locals = static_cast<char**>(
            MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(char*) + 1, __FILE__, __LINE__, true));
        if (entry.locals == nullptr) return false;
        for (uint32_t l = 0; l < count; ++l) {
            uint32_t localName = 0;
            if (!ReadU32(data, size, at + 4, &localName)) return false;  // the first word (index) is not used
            at += 8;
            entry.locals[l] = String_Duplicate(TextAt(data, size, localName));
            // The count follows the locals read so far, so an entry cut short by bad data is freed
            // only as far as it was filled.
            entry.count = static_cast<int32_t>(l) + 1;
        }
    }
    return true;
}

int Code_LocalsEntryCount() { return s_state.localsCount; }
const char* Code_LocalsEntryName(int entry)
{
    return (entry >= 0 && entry < s_state.localsCount) ? s_state.locals[entry].name : nullptr;
}
int Code_LocalsCount(int entry)
{
    return (entry >= 0 && entry < s_state.localsCount) ? s_state.locals[entry].count : 0;
}
const char* Code_LocalName(int entry, int local)
{
    if (entry < 0 || entry >= s_state.localsCount || local < 0 || local >= s_state.locals[entry].count) return nullptr;
    return s_state.locals[entry].locals[local];
}

void Code_Variable_End() {}

// Unlike Variable_InitTables, this leaves the map null rather than recreating it; NameMap or the
// next init makes it again.
void Variable_FreeTables()
{
    s_state.loadedInstanceNames.Clear();
    s_state.runtimeNames.Clear();
    s_state.globalNames.Clear();
    delete s_state.nameMap;
    s_state.nameMap = nullptr;
    s_state.mapKeys.Clear();
    ++s_state.nameGeneration;
    FreeLocals();
    // The next game's code says which format it has; a game without code
    // must not inherit the last one's.
    s_state.olderFormat = false;
}

void Variable_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
