// Scripts: the named functions of the game, listed in the game data's script
// chunk ("SCPT"), addressed by index or by id (100000 + index).
#pragma once
#include "core/RValue.h"
#include "script/Function.h"
#include "script/NativeCode.h"

#include <cstdint>

class CCode;
class CInstance;
class VTObjectBase;

struct CScript {
    CCode* code = nullptr;                     // bytecode games: owned
    NativeCodeEntry* compiledEntry = nullptr;  // compiled mode
    VTObjectBase* staticStruct = nullptr;      // created on first use
    int32_t codeIndex = 0;                     // bit 31: constructor
    const char* name = nullptr;                // into the game data

    virtual ~CScript();
    CCode* GetCode() const { return code; }
    bool Prepare();
};

void Script_Init();
// Reads the script chunk: its payload lies at [payloadOffset, +length) in the
// game data; offsets inside are from the start of the data. False when the
// chunk does not fit the data.
bool Script_Load(const uint8_t* gameData, uint64_t gameDataSize, uint64_t payloadOffset, uint64_t length);
// The game data's global initialisation code, run by Script_Prepare.
void Script_SetGlobalInitCode(const int32_t* codeIndexes, int count);
bool Script_Prepare();
struct ScriptState {
    // The script argument state of the running script call (argument0...,
    // argument_count).
    int32_t argCount = 0;
    RValue* args = nullptr;
    // The scripts by index (null outside the table); the interpreter's calls
    // read it inline.
    CScript** table = nullptr;
    int tableCount = 0;
    // Counts the changes to what a script call resolves to: the table, a
    // script's code object, a code object's prepared arrays. The
    // interpreter keeps the callee of each call instruction with the count
    // it was resolved at and resolves it again once the count moved on.
    uint32_t callGeneration = 1;
};
extern ScriptState g_ScriptState;
// Tells the interpreter's resolved calls that a callee may have changed.
inline void Script_ForgetCalls()
{
    // 0 is never current: a call instruction not yet resolved holds it.
    if (++g_ScriptState.callGeneration == 0) g_ScriptState.callGeneration = 1;
}
inline CScript* Script_Data(int index)
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(g_ScriptState.tableCount) ? g_ScriptState.table[index]
                                                                                          : nullptr;
}
int Script_Count();
bool Script_Exists(int indexOrId);
int Script_FindByName(const char* name);
int Script_FindId(const char* name);
CScript* Script_FindByFunction(void (*function)());
CScript* Script_FindByCode(int32_t codeIndex);
const char* Script_GetName(int indexOrId);
bool Script_Perform(int indexOrId, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args);
void Script_Free();
