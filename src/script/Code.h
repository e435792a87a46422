// Code objects: one per piece of runnable game code (a script, an object
// event, creation code, a timeline moment). A code object points either at a
// compiled function of the game (compiled mode) or at the bytecode of one
// entry of the game data's code chunk.
#pragma once
#include "core/RValue.h"
#include "host/StateFields.h"
#include "script/NativeCode.h"

#include <cstdint>

class VTObjectBase;
class VMBuffer;

class CCode {
public:
    CCode* next = nullptr;  // run-wide list, newest first
    int32_t kind = 0;       // 1: executable code
    const char* sourceText = nullptr;
    VMBuffer* vmBuffer = nullptr;  // bytecode (null in compiled mode)
    VMBuffer* lineBuffer = nullptr;
    const char* sourceCopy = nullptr;
    const char* name = nullptr;  // never owned
    int32_t index = 0;           // code index, top bit removed
    NativeCodeEntry* compiledEntry = nullptr;
    int32_t isScriptOrStart = 0;
    int32_t localsCount = 0;
    int32_t argCount = 0;
    uint32_t flags = 0;
    VTObjectBase* statics = nullptr;  // created on first use
    VTObjectBase* methodPrototype = nullptr;

    CCode(int32_t codeIndex, int32_t kindSelector);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;
};

// Code objects of the run: the list and its count.
CCode* Code_ListHead();
int Code_ListCount();
// The first code index past the link record's entries that a code object
// was made for since the link was installed (-1: none). Such an object runs
// nothing; the load refuses the game.
int32_t Code_IndexPastLink();

// The code table (creation code of rooms and instances).
int32_t Code_Add(int32_t codeIndex, int32_t kindSelector);
// Deletes the code objects of the table and empties it (the end of a run):
// none of them stays in the run-wide list naming code of a game that is gone.
void Code_FreeTable();
CCode* Code_Get(int32_t tableIndex);

struct CodeState {
    // Whether the game data brought a code chunk (bytecode games).
    bool chunkLoaded = false;
    // "-oldexec" switches code execution off for the run.
    bool executionEnabled = true;
};
extern CodeState g_CodeState;

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result);
bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* code, RValue* result);
bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result);

// The static struct of a function id (null for 99999 and below).
VTObjectBase* Code_GetStaticStruct(int32_t functionId);
VTObjectBase* Code_CreateStaticStruct();
// The "[[Method]]" prototype shared by the method values of one code object.
VTObjectBase* Code_GetMethodPrototype(CCode* code);
// The native "toString" of method objects: "function" and the name.
void Code_FunctionToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A property object: bound self (null: the object read), getter, setter.
VTObjectBase* Property_Create(VTObjectBase* boundSelf, CompiledScriptFunction getter, CompiledScriptFunction setter);
// out (fresh storage) becomes an Object holding a new plain struct.
VTObjectBase* Struct_CreateObject(RValue* out);
void Code_End();

// ---------------------------------------------------------------- bytecode

// The code chunk of the loaded game data, handed over by the loader: the
// image, the table of entry offsets (file offsets; 0 = no entry) and the
// layout of the entries. Code objects made afterwards for an index below the
// count carry that entry's bytecode. A null image (or count 0) forgets it.
struct CodeChunkInfo {
    const uint8_t* image = nullptr;
    uint64_t imageSize = 0;
    const uint8_t* entryOffsets = nullptr;
    uint32_t count = 0;
    bool newFormat = true;  // 20-byte entries with locals, arguments and a code position
};
KILN_STATE_TYPE(CodeChunkInfo, image, imageSize, entryOffsets, count, newFormat)
void Code_SetChunk(const CodeChunkInfo& chunk);
// The debug companion's tables, handed down by the data-file loader when it
// reads the companion and cleared when it frees it: per code index an entry
// index (map), per entry an offset (entries) to a count of 32-bit words and
// the line table; per code index an offset (scripts) to an offset to the
// source text. Every offset is into the companion's image.
struct CodeDebugTables {
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    const uint8_t* map = nullptr;
    uint32_t mapCount = 0;
    const uint8_t* entries = nullptr;
    uint32_t entryCount = 0;
    const uint8_t* scripts = nullptr;
    uint32_t scriptCount = 0;
};
KILN_STATE_TYPE(CodeDebugTables, image, size, map, mapCount, entries, entryCount, scripts, scriptCount)
void Code_SetDebugTables(const CodeDebugTables& tables);
// The companion's debug entry of a code index, or null when it has none.
const uint8_t* Code_DebugEntry(int32_t codeIndex);
// The companion's part of a code object: its line table (8-byte entries) and
// its source text; false when the companion has neither for it.
bool Code_DebugInfo(int32_t codeIndex, const uint8_t** lineTable, int32_t* lineBytes, const char** source);

// Runs a code object's bytecode (or its compiled function) with self, other,
// a locals struct to use (null: the run makes one) and the arguments, which
// are moved in and handed back (the caller's array gets the values the code
// left in them). The result (may be null) receives the value the code
// returned. False when nothing could run.
bool VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, VTObjectBase* locals, int argc,
             RValue* args);

// Try blocks of bytecode: a try record hung on the current interpreter call
// frame, and the search for the innermost handler when a value is thrown.
// Without interpreter frames there is nothing to hook and no handler.
void VM_TryHook(int32_t catchOffset, int32_t finallyOffset);
void VM_TryUnhook();
// Whether a frame of any running context has a try block with a catch or
// finally target.
bool VM_HasTryHandler();
// Transfers control to the innermost interpreter frame with a catch or
// finally target (setting the unwinding state); false when none has one.
bool VM_UnwindToHandler();
// The location lines of an error report for the running bytecode (" at
// NAME (line N) - TEXT", or "at NAME" without line information) into the
// buffer, with its function name and line (0 when unknown); false when no
// bytecode runs.
bool VM_DescribeRunningCode(char* buffer, int size, const char** functionName, int32_t* line);
