// The builtin function table: every function the runner offers to game code,
// registered once per run by the modules' InitXxxFunctions and called by
// index.
//
// Function ids: 0..count-1 a builtin (its table index), 100000 + n script n,
// 499999 (in a call by id) the script named by the first argument, 500000 + e
// extension function e, -1 none.
#pragma once
#include "core/Profiler.h"
#include "core/RValue.h"

#include <cstdint>
#include <cstring>

class CInstance;

// Every builtin: the result (preset to undefined by the caller), self, other,
// the argument count and the caller's contiguous argument array, which the
// handler reads but never releases or keeps.
using BuiltinHandler = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A compiled script function (and a property's native getter or setter):
// self, other, result, argument count, array of argument pointers.
using CompiledScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

struct BuiltinFunction {
    char* name;  // owned copy of the registered name (any length)
    BuiltinHandler handler;
    int32_t argc;      // declared argument count; -1 for any (never checked by calls)
    int32_t reserved;  // -1
};

constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_SCRIPT_INDIRECT = 499999;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;

// Appends a row; the flag is accepted for the registrations' sake and ignored.
void Function_Add(const char* name, BuiltinHandler handler, int argc, bool flag);
// The id of a name: a script (the last of that name), else an extension
// function, else the first builtin of that exact name; false with -1 otherwise.
bool Function_Find(const char* name, int* id);
// Writes the row, handler and argc of a valid index; nothing otherwise.
void Function_GetByIndex(int index, const BuiltinFunction** row, BuiltinHandler* handler, int* argc);
// Replaces the handler of the first row of that name.
void Function_Replace(const char* name, BuiltinHandler handler);
void Function_Free();
int Function_Count();
const BuiltinFunction* Function_Row(int index);

// The extension module answers name lookups through this hook (an extension
// function id, or -1).
using ExtensionFindFunctionHook = int (*)(const char* name);
void Function_SetExtensionLookup(ExtensionFindFunctionHook hook);
// ... and runs extension function calls (the result arrives undefined; without
// a hook it stays so).
using ExtensionCallHook = void (*)(RValue& result, CInstance* self, CInstance* other, int function, int argc,
                                   RValue* args);
void Function_SetExtensionCall(ExtensionCallHook hook);
void Function_CallExtension(RValue& result, CInstance* self, CInstance* other, int function, int argc, RValue* args);

struct FunctionState {
    // The row of the builtin being called (null outside builtin calls); argument
    // checks print its name.
    const BuiltinFunction* currentBuiltin = nullptr;
    // The rows of the table (valid until the next registration).
    BuiltinFunction* rows = nullptr;
};
extern FunctionState g_FunctionState;

const char* CurrentBuiltinName();

// Sets the current builtin for a scope and restores the previous one after,
// also when the handler throws.
class CurrentBuiltinScope {
public:
    explicit CurrentBuiltinScope(const BuiltinFunction* row) : m_saved(g_FunctionState.currentBuiltin)
    {
        g_FunctionState.currentBuiltin = row;
    }
    ~CurrentBuiltinScope() { g_FunctionState.currentBuiltin = m_saved; }
    CurrentBuiltinScope(const CurrentBuiltinScope&) = delete;
    CurrentBuiltinScope& operator=(const CurrentBuiltinScope&) = delete;

private:
    const BuiltinFunction* m_saved;
};

// Function_CallByIndex for more arguments (or declared ones) than fit its
// stack copies.
RValue& Function_CallByIndexMany(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args);

// Calls a row's handler with the caller's contiguous arguments (borrowed),
// the current-builtin marker naming the row. A call with fewer arguments than
// the row declares passes copies padded with undefined, as
// Function_CallByIndex does. The result is left as the caller prepared it.
void Function_CallRow(const BuiltinFunction* row, RValue& result, CInstance* self, CInstance* other, int argc,
                      RValue* args);

// Calls builtin `index` (trusted: resolved at load) with 16-byte copies of
// the pointed arguments, which borrow the caller's payloads. The slots past
// argc, up to the row's declared count, hold undefined, so a handler that
// reads a declared argument the call left out never reads stack garbage (it
// still sees the real argc). The result is released and made undefined
// first. Every builtin call of compiled code comes here, so the common case
// is inline.
inline RValue& Function_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index,
                                    RValue** args)
{
    constexpr int kOnStack = 8;
    ProfilerScope profiled(PROFILER_BUILTIN, static_cast<uint32_t>(index));
    const BuiltinFunction& row = g_FunctionState.rows[index];
    const int slots = argc > row.argc ? argc : row.argc;
    if (slots > kOnStack) return Function_CallByIndexMany(self, other, result, argc, index, args);
    // Raw bytes, every slot the handler may read written below: a value's
    // default construction would store into all eight on every call.
    alignas(RValue) unsigned char slotBytes[kOnStack * sizeof(RValue)];
    auto* copies = reinterpret_cast<RValue*>(slotBytes);
    for (int i = 0; i < argc; ++i)
        std::memcpy(static_cast<void*>(&copies[i]), args[i], sizeof(RValue));
    for (int i = argc; i < slots; ++i) {
        copies[i].v64 = 0;
        copies[i].flags = 0;
        copies[i].kind = KIND_UNDEFINED;
    }
    RValue_Clear(&result);
    CurrentBuiltinScope current(&row);
    row.handler(result, self, other, argc, copies);
    return result;
}
