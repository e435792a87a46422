/*
 * Keeps the table of game scripts read from the script chunk, with a parallel array of name
 * copies, and prepares, finds and runs those scripts. Script_Load fills the table. Script_Prepare
 * then gives each script its compiled entry when a link record is installed, or otherwise a
 * bytecode code object, and runs the global initialisation code set beforehand. Lookups go by
 * index, by id (100000 + index), by name, by compiled function or by code index. Name lookups scan
 * from the last script down, so the last script of a name wins.
 */
#include "script/Script.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstring>
#include <vector>

ScriptState g_ScriptState;

namespace {

constexpr char kScriptPrefix[] = "ksn_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;

struct ScriptFileState {
    char** names = nullptr;
    std::vector<int32_t> globalInitIndexes;
    std::vector<CCode*> globalInitCode;
};
ScriptFileState s_state;
KILN_STATE_TYPE(ScriptFileState, names, globalInitIndexes, globalInitCode)

void FreeTable()
{
    // Resolved calls are forgotten first, so the interpreter resolves them again against the
    // rebuilt table. Each script and its name copy are freed, then both arrays, which leaves an
    // empty table.
    Script_ForgetCalls();
    for (int i = 0; i < g_ScriptState.tableCount; ++i) {
        delete g_ScriptState.table[i];
        MemoryManager::Free(s_state.names[i]);
    }
    MemoryManager::Free(g_ScriptState.table);
    MemoryManager::Free(s_state.names);
    g_ScriptState.table = nullptr;
    s_state.names = nullptr;
    g_ScriptState.tableCount = 0;
}

bool ReadU32(const uint8_t* data, uint64_t end, uint64_t at, uint32_t* out)
{
    // The check never computes at + 4, which could overflow. With at 100, an end of 103 fails and
    // an end of 104 succeeds.
    if (at > end || end - at < 4) return false;
    std::memcpy(out, data + at, 4);
    return true;
}

int ToIndex(int indexOrId)
{
    // Ids at or above the script base become indexes, and smaller values are already indexes, so
    // 100003 and 3 both name script 3.
    return indexOrId >= FUNCTION_ID_SCRIPT_BASE ? indexOrId - FUNCTION_ID_SCRIPT_BASE : indexOrId;
}

}  // namespace

CScript::~CScript() { delete code; }

bool CScript::Prepare()
{
    if (g_NativeCodeState.link != nullptr) {
        // Bit 31 is the constructor flag, so it is masked off before the entry is looked up; an
        // entry past the link's count makes preparation fail.
        int32_t entry = codeIndex & 0x7FFFFFFF;
        if (entry >= g_NativeCodeState.link->codeEntryCount) return false;
        compiledEntry = &g_NativeCodeState.link->codeEntries[entry];
        return true;
    }
    // Without a link record, a bytecode chunk must already be loaded; any earlier code object is
    // deleted and replaced.
    if (!g_CodeState.chunkLoaded) return false;
    delete code;
    code = new CCode(codeIndex, 0);
    return true;
}

void Script_Init()
{
    // When a table is already present, its count is logged before the table is freed.
    if (g_ScriptState.table != nullptr)
        g_DebugConsole->Output("Script_Init called with Script_Main_number %d\n", g_ScriptState.tableCount);
    FreeTable();
}

bool Script_Load(const uint8_t* data, uint64_t dataSize, uint64_t payload, uint64_t length)
{
    // The payload must lie inside the data; the check subtracts instead of adding, so payload +
    // length is never computed before it is known to fit.
    if (data == nullptr || payload > dataSize || length > dataSize - payload) return false;
    uint64_t end = payload + length;
    uint32_t count = 0;
    if (!ReadU32(data, end, payload, &count)) return false;
    // After the four-byte count, each script needs a four-byte record offset, so count may be at
    // most (length - 4) / 4: a length of 20 allows 4 scripts.
    if (count > (length - 4) / 4) return false;
    FreeTable();
    g_ScriptState.table = static_cast<CScript**>(
        MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(CScript*) + 1, __FILE__, __LINE__, true));
    s_state.names = static_cast<char**>(
        MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(char*) + 1, __FILE__, __LINE__, true));
    if (g_ScriptState.table == nullptr || s_state.names == nullptr) return false;
    g_ScriptState.tableCount = static_cast<int>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        ReadU32(data, end, payload + 4 + 4ull * i, &record);
        // A zero record offset creates no script for that slot.
        if (record == 0) continue;
        uint32_t nameOffset = 0;
        uint32_t codeIndex = 0;
        // Record fields and names are checked against the whole data, not the chunk, because their
        // offsets count from the start of the data.
        if (!ReadU32(data, dataSize, record, &nameOffset) || !ReadU32(data, dataSize, record + 4ull, &codeIndex))
            return false;
        auto* script = new CScript();
        if (nameOffset != 0) {
            // A name needs a terminating zero before the end of the data. The script points into
            // the data, while the names array holds a String_Duplicate of the name that FreeTable
            // frees.
            if (nameOffset >= dataSize || std::memchr(data + nameOffset, 0, dataSize - nameOffset) == nullptr) {
                delete script;
                return false;
            }
            script->name = reinterpret_cast<const char*>(data + nameOffset);
        }
        script->codeIndex = static_cast<int32_t>(codeIndex);
        g_ScriptState.table[i] = script;
        s_state.names[i] = String_Duplicate(script->name);
    }
    return true;
}

void Script_SetGlobalInitCode(const int32_t* codeIndexes, int count)
{
    // A count of zero or less stores no indexes.
    s_state.globalInitIndexes.assign(codeIndexes, codeIndexes + (count > 0 ? count : 0));
}

bool Script_Prepare()
{
    JS_FunctionPrototype();
    for (int i = 0; i < g_ScriptState.tableCount; ++i) {
        // Null slots are skipped. The first script that fails stops preparation with a compilation
        // error that gives its name and the pending text.
        if (g_ScriptState.table[i] == nullptr || g_ScriptState.table[i]->Prepare()) continue;
        RuntimeError("COMPILATION ERROR in Script: %s\n%s", s_state.names[i] != nullptr ? s_state.names[i] : "",
                     RValue_GetCString(&g_RuntimeErrorState.pendingText));
        return false;
    }
    // Code that ends the game stops the start-up code that follows it.
    for (int32_t index : s_state.globalInitIndexes) {
        if (PendingRoom == ROOM_PENDING_END) break;
        // Each init code object is kept in the list until Script_Free deletes it.
        auto* code = new CCode(index, 0);
        s_state.globalInitCode.push_back(code);
        RValue result = RValue_Undefined();
        Code_ExecuteChecked(AsInstance(g_GlobalStruct), AsInstance(g_GlobalStruct), code, &result);
        RValue_Free(&result);
    }
    return true;
}

int Script_Count() { return g_ScriptState.tableCount; }

bool Script_Exists(int indexOrId) { return Script_Data(ToIndex(indexOrId)) != nullptr; }

int Script_FindByName(const char* name)
{
    // Returns an index, not an id, and compares the exact stored name with the prefix included.
    if (name == nullptr) return -1;
    for (int i = g_ScriptState.tableCount - 1; i >= 0; --i) {
        if (s_state.names[i] != nullptr && std::strcmp(s_state.names[i], name) == 0) return i;
    }
    return -1;
}

int Script_FindId(const char* name)
{
    // Returns an id, and the stored name may carry the prefix or not: for "foo", both
    // "ksn_Script_foo" and "foo" match. snprintf cuts the prefixed name at 1023 characters.
    if (name == nullptr) return -1;
    char prefixed[1024];
    std::snprintf(prefixed, sizeof prefixed, "%s%s", kScriptPrefix, name);
    for (int i = g_ScriptState.tableCount - 1; i >= 0; --i) {
        if (s_state.names[i] == nullptr) continue;
        if (std::strcmp(s_state.names[i], prefixed) == 0 || std::strcmp(s_state.names[i], name) == 0)
            return FUNCTION_ID_SCRIPT_BASE + i;
    }
    return -1;
}

CScript* Script_FindByFunction(void (*function)())
{
    // Scans from the first script, unlike the name lookups, so here the first match wins.
    for (int i = 0; i < g_ScriptState.tableCount; ++i) {
        CScript* s = g_ScriptState.table[i];
        if (s != nullptr && s->compiledEntry != nullptr && s->compiledEntry->function == function) return s;
    }
    return nullptr;
}

CScript* Script_FindByCode(int32_t codeIndex)
{
    for (int i = 0; i < g_ScriptState.tableCount; ++i) {
        CScript* s = g_ScriptState.table[i];
        if (s != nullptr && s->code != nullptr && s->code->index == codeIndex) return s;
    }
    return nullptr;
}

const char* Script_GetName(int indexOrId)
{
    int index = ToIndex(indexOrId);
    // An out-of-range index, or a slot with no name, gives "<undefined>"; a stored name carrying
    // the prefix is returned without it.
    if (Script_Data(index) == nullptr || s_state.names[index] == nullptr) return "<undefined>";
    const char* name = s_state.names[index];
    return std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0 ? name + kScriptPrefixLength : name;
}

bool Script_Perform(int indexOrId, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args)
{
    // Returns false only when no script exists at the index; it returns true even when nothing
    // ran.
    CScript* script = Script_Data(ToIndex(indexOrId));
    if (script == nullptr) return false;
    // A code object that has its own compiled entry returns at once and runs nothing here.
    if (script->code != nullptr && script->code->compiledEntry != nullptr) return true;
    // A code object without bytecode runs nothing; the arguments stay the caller's.
    if (script->code != nullptr && script->code->vmBuffer == nullptr) return true;
    // The script argument state is swapped in for the call and restored on both normal and
    // exceptional exit, so nested calls each see their own arguments.
    int32_t savedCount = g_ScriptState.argCount;
    RValue* savedArgs = g_ScriptState.args;
    g_ScriptState.argCount = argc;
    g_ScriptState.args = args;
    try {
        if (script->code != nullptr) {
            Code_ExecuteOrErrorValue(self, other, script->code, result);
            // After a bytecode run the argument values are cleared; the compiled path leaves them
            // as they were.
            for (int i = 0; i < argc; ++i)
                RValue_Clear(&args[i]);
        } else if (script->compiledEntry != nullptr && script->compiledEntry->function != nullptr) {
            // Compiled functions take an array of pointers, so one pointer per argument is built;
            // an argc below one gives an empty array.
            std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
            for (int i = 0; i < argc; ++i)
                pointers[static_cast<size_t>(i)] = &args[i];
            auto function = reinterpret_cast<CompiledScriptFunction>(script->compiledEntry->function);
            function(self, other, *result, argc, pointers.data());
        }
    } catch (...) {
        g_ScriptState.argCount = savedCount;
        g_ScriptState.args = savedArgs;
        throw;
    }
    g_ScriptState.argCount = savedCount;
    g_ScriptState.args = savedArgs;
    return true;
}

void Script_Free()
{
    g_DebugConsole->Output("Script_Free called with %d and global %d\n", g_ScriptState.tableCount,
                           static_cast<int>(s_state.globalInitCode.size()));
    FreeTable();
    // Global init code objects are deleted here rather than in FreeTable, so Script_Init and
    // Script_Load leave them in place.
    for (CCode* code : s_state.globalInitCode)
        delete code;
    s_state.globalInitCode.clear();
    s_state.globalInitIndexes.clear();
}

KILN_STATE_TYPE(ScriptState, argCount, args, table, tableCount, callGeneration)

void Script_WriteState(StateFields& out)
{
    // The file-local state is added under an empty name next to the global state.
    out.Add("g_ScriptState", g_ScriptState);
    out.Add("", s_state);
}
