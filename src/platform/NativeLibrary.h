// Native library functions: libraries loaded by name, their exports defined
// once and called by a small id with script values turned into native
// numbers and texts. external_define / external_call / external_free and the
// extension packages (Extension.h) are the callers.
//
// Libraries load only from the game's own directory, by absolute path: a
// relative name is taken inside it, and a name leading anywhere else (the
// save area, which game code can write, above all) is refused. When a name
// holding a '.' does not load as given, its base name (cut at the first '.')
// is tried in the same directory as "%s.so", "lib%s.so", "%s_x64.so",
// "lib%s_x64.so", "%s_arm.so", "lib%s_arm.so", "%s_arm64.so" and
// "lib%s_arm64.so". Loaded libraries stay loaded for the process (their
// threads may still be running) unless external_free unloads them.
#pragma once
#include "core/RValue.h"
#include "host/StateFields.h"

#include <cstdint>
#include <string>

class CInstance;

enum DLLCallKind : int32_t {
    DLL_CALL_PLAIN = 0,      // the export under its own name
    DLL_CALL_DECORATED = 1,  // "_%s@%d" (the argument bytes)
    DLL_CALL_BUILTIN = 2,    // an export with the builtin signature
};

constexpr int DLL_MAX_ARGS = 16;

struct HostLibrary;

struct DLLFunction;
// Converts the arguments, calls the export and stores its result: one per
// shape of arguments and result, chosen when the function is defined.
using DLLInvoke = void (*)(const DLLFunction& record, const RValue* args, RValue& result);

struct DLLFunction {
    std::string path;               // the library's mapped path
    HostLibrary* handle = nullptr;  // null once the library was freed
    std::string name;
    void* entry = nullptr;
    DLLCallKind callKind = DLL_CALL_PLAIN;
    int32_t argCount = 0;
    int32_t argIsText[DLL_MAX_ARGS] = {};
    uint32_t textMask = 0;  // bit i: argument i is a text (up to four arguments)
    bool resultIsText = false;
    DLLInvoke invoke = nullptr;
};

// Where libraries may come from (the game's directory, ending in '/' or not;
// empty refuses every library) and "-ext" (plain and decorated exports are not
// called; builtin-style ones still are).
struct DLLSettings {
    std::string bundleDirectory;
    bool externalCallsOff = false;
};
KILN_STATE_TYPE(DLLSettings, bundleDirectory, externalCallsOff)
void DLL_Configure(const DLLSettings& settings);

// The library id of the function, or -1 (the console says why). Defining a
// function again answers the same id; after external_free the library is
// loaded again and the export looked up afresh. The convention flag is kept
// for the callers' sake: which export is found decides how it is called.
int DLL_Define(const char* library, const char* function, int convention, int argCount, const int32_t* argIsText,
               bool resultIsText);
// Calls function id with the arguments; the result is always set (real 0
// unless the function gives something else: an unknown id, a freed library,
// a count that does not match, or "-ext").
void DLL_Call(CInstance* self, CInstance* other, int id, int argCount, RValue* args, RValue& result);
const DLLFunction* DLL_GetFunction(int id);
int DLL_FunctionCount();
// Unloads the library and disables its functions (their ids stay taken).
void DLL_Free(const char* library);
// Forgets every record (the libraries stay loaded), for a new run.
void DLL_Reset();
