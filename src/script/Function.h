// The builtin function table: every function the runner offers to game code,
// registered once per run by the modules' InitXxxFunctions and called by index.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CInstance;

// Every builtin: the result (preset to undefined by the caller), self, other,
// the argument count and the caller's contiguous argument array, which the
// handler reads but never releases or keeps.
using BuiltinHandler = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A compiled script function (and a property's native getter or setter):
// self, other, result, argument count, array of argument pointers.
using CompiledScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

struct BuiltinFunction {
    char* name;             // owned copy of the registered name
    BuiltinHandler handler;
    int32_t argc;           // declared argument count; -1 for any
    int32_t reserved;       // -1
};

// Appends a row; the flag is accepted for the registrations' sake and ignored.
void Function_Add(const char* name, BuiltinHandler handler, int argc, bool flag);
// The index of the first builtin of that exact name, or -1 (and false).
bool Function_Find(const char* name, int* id);
int Function_Count();
const BuiltinFunction* Function_Row(int index);
void Function_Free();

// The row of the builtin being called (null outside builtin calls); argument
// checks print its name.
extern const BuiltinFunction* g_CurrentBuiltin;
const char* CurrentBuiltinName();
