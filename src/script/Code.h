// Code objects: one per piece of runnable game code (a script, an object
// event, creation code, a timeline moment). A code object points either at a
// compiled function of the game (compiled mode) or at the bytecode of one
// entry of the game data's code chunk.
#pragma once
#include "core/RValue.h"
#include "script/NativeCode.h"

#include <cstdint>

class VTObjectBase;
struct VMBuffer;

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

// The code table (creation code of rooms and instances).
int32_t Code_Add(int32_t codeIndex, int32_t kindSelector);
CCode* Code_Get(int32_t tableIndex);

// "-oldexec" switches code execution off for the run.
extern bool g_CodeExecutionEnabled;
// Whether the game data brought a code chunk (bytecode games).
extern bool g_CodeChunkLoaded;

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
