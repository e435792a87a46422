// Variable names and their ids.
//
// Game code names variables by number: below 10000 a builtin variable (its
// slot in the builtin variable table), 100000 + n the n-th name of the
// run-time name list (or of the global name list in games of the older
// bytecode format). The ids are given when the game data is loaded; names met
// only at run time (struct members set by name) get new ids on demand.
#pragma once
#include "core/HashMap.h"
#include "host/StateFields.h"

#include <cstdint>

constexpr int VARIABLE_ID_BASE = 100000;
constexpr int VARIABLE_BUILTIN_LIMIT = 10000;

// Text keys (pointers to strings owned elsewhere) to int32 values.
using StrHashMap = HashMap<const char*, int32_t, StringHashTraits>;

// (Re)creates the tables for a load of game data. The global count comes
// first, as the loader passes it: the number of global slots the game
// declares (kept for saved games), which also sizes the list of the compiled
// code's instance names. The table size then sizes the run-time name list.
void Variable_InitTables(int32_t globalCount, int32_t tableSize);
int32_t Variable_GlobalVariableCount();
// The game's maximum local-variable count (the third word of the variable
// chunk): every locals struct of a bytecode call gets as many slots.
void Variable_SetMaxLocals(int32_t count);
int32_t Variable_MaxLocals();
// Games of bytecode version 14 or lower name their variables through the
// global name list.
void Variable_SetOlderFormat(bool older);

// The loader's resolution of an instance variable reference: the id the name
// already has, a builtin variable's slot, or a new id.
int Variable_FindOrAddInstance(const char* name);
// Records a resolved instance variable name in the loaded instance-name list.
void Variable_AddLoadedInstanceName(const char* name);
// The loader's resolution of a global variable reference (older format, and
// the non-instance references of compiled code).
int Variable_FindOrAddGlobal(const char* name);
// The id of the name, a new id when the name was never used; never fails.
int Variable_FindOrAddName(const char* name);
// The id of the name in the shared name map, or -1.
int Variable_FindName(const char* name);
int Variable_LookupName(const char* name);
// A fixed name whose id the hot paths (a struct's free, a method call) want:
// looked up again only after the name map has changed.
struct VariableNameCache {
    const char* name;
    uint32_t generation = 0;
    int id = -1;
};
KILN_STATE_TYPE(VariableNameCache, name, generation, id)
int Variable_CachedName(VariableNameCache& cache);
// The id Variable_FindOrAddName gives the name, without adding it: the shared
// name map, then a builtin variable's slot; -1 otherwise. Members named like
// a builtin variable ("x" of a struct) live under the builtin's slot.
int Variable_FindNameOrBuiltIn(const char* name);
// Enters the name with a given id into the shared name map.
void Variable_AddName(const char* name, int id);
// Places the name at position id - 100000 of the run-time and global lists.
void Variable_PlaceName(const char* name, int id);
// The name of an id: a builtin variable's name below 100000, else the
// list's name (null for an empty position), "<unknown variable>" beyond it.
const char* Variable_GetName(int kind, int id);
// The debugger's lookup: a builtin slot, else (kinds 0, 1, 2, 4) the map's id.
int Variable_FindForDebugger(const char* name, int kind);
// Number of names in the run-time name list.
int Variable_RuntimeNameCount();

// The code-locals part of the function chunk: per code entry its name and
// the names of its locals. Offsets are from the start of the game data; false
// when the part does not fit inside the data.
bool Code_LoadLocalNames(const uint8_t* gameData, uint64_t gameDataSize, uint64_t partOffset);
int Code_LocalsEntryCount();
const char* Code_LocalsEntryName(int entry);
int Code_LocalsCount(int entry);
const char* Code_LocalName(int entry, int local);
void Code_Variable_End();

// Frees every table (shutdown).
void Variable_FreeTables();
