/*
 * Keeps the table of builtins. Function_Add appends named rows, growing the array in steps of 500,
 * and the finders and callers look rows up by name or index. Function_Find resolves a name to an
 * id by trying scripts first, then the extension lookup hook, then the builtins, so a script or
 * extension hides a builtin with the same name. Calls go through Function_CallRow or
 * Function_CallByIndexMany, which pad short argument lists with undefined and run the handler
 * inside a CurrentBuiltinScope for its row. Function_Free releases the names and the table and
 * resets the counts.
 */
#include "script/Function.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "script/Script.h"

#include <cstring>

FunctionState g_FunctionState;

namespace {

constexpr int kGrowRows = 500;

// Holds the used and allocated row counts of g_FunctionState.rows, plus the two extension hooks.
struct FunctionFileState {
    int count = 0;
    int capacity = 0;
    ExtensionFindFunctionHook extensionLookup = nullptr;
    ExtensionCallHook extensionCall = nullptr;
};
FunctionFileState s_state;
KILN_STATE_TYPE(FunctionFileState, count, capacity, extensionLookup, extensionCall)

}  // namespace

void Function_Add(const char* name, BuiltinHandler handler, int argc, bool /*flag*/)
{
    if (name == nullptr) return;
    // When the table is full it grows by kGrowRows; if the allocation fails, the row is not added
    // and the old table stays in use.
    if (s_state.count == s_state.capacity) {
        int capacity = s_state.capacity + kGrowRows;
        auto* rows = static_cast<BuiltinFunction*>(MemoryManager::ReAlloc(
            g_FunctionState.rows, static_cast<uint64_t>(capacity) * sizeof(BuiltinFunction), __FILE__, __LINE__));
        if (rows == nullptr) return;
        g_FunctionState.rows = rows;
        s_state.capacity = capacity;
    }
    BuiltinFunction& row = g_FunctionState.rows[s_state.count++];
    // row.name belongs to the table, and Function_Free frees it.
    row.name = String_Duplicate(name);
    row.handler = handler;
    row.argc = argc;
    row.reserved = -1;
}

bool Function_Find(const char* name, int* id)
{
    *id = -1;
    // A null or empty name fails, with the id left at -1.
    if (name == nullptr || *name == '\0') return false;
    int script = Script_FindByName(name);
    if (script >= 0) {
        *id = FUNCTION_ID_SCRIPT_BASE + script;
        return true;
    }
    if (s_state.extensionLookup != nullptr) {
        int extension = s_state.extensionLookup(name);
        if (extension >= 0) {
            *id = FUNCTION_ID_EXTENSION_BASE + extension;
            return true;
        }
    }
    // This is a linear search, so when a name was added twice, the first row with that name wins.
    for (int i = 0; i < s_state.count; ++i) {
        if (std::strcmp(g_FunctionState.rows[i].name, name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

void Function_GetByIndex(int index, const BuiltinFunction** row, BuiltinHandler* handler, int* argc)
{
    // An out-of-range index leaves all three outputs as the caller set them.
    if (index < 0 || index >= s_state.count) return;
    if (row != nullptr) *row = &g_FunctionState.rows[index];
    if (handler != nullptr) *handler = g_FunctionState.rows[index].handler;
    if (argc != nullptr) *argc = g_FunctionState.rows[index].argc;
}

void Function_Replace(const char* name, BuiltinHandler handler)
{
    if (name == nullptr) return;
    // Only the first row with the name is changed, and an unknown name changes nothing.
    for (int i = 0; i < s_state.count; ++i) {
        if (std::strcmp(g_FunctionState.rows[i].name, name) == 0) {
            g_FunctionState.rows[i].handler = handler;
            return;
        }
    }
}

void Function_Free()
{
    for (int i = 0; i < s_state.count; ++i)
        MemoryManager::Free(g_FunctionState.rows[i].name);
    MemoryManager::Free(g_FunctionState.rows);
    g_FunctionState.rows = nullptr;
    s_state.count = 0;
    s_state.capacity = 0;
}

int Function_Count() { return s_state.count; }

const BuiltinFunction* Function_Row(int index)
{
    return (index >= 0 && index < s_state.count) ? &g_FunctionState.rows[index] : nullptr;
}

namespace {

// Calls the row's handler on copies whose slots past argc, up to the row's
// declared count, hold undefined; fill writes the first argc.
template <typename Fill>
void CallOnPaddedCopies(const BuiltinFunction& row, RValue& result, CInstance* self, CInstance* other, int argc,
                        Fill&& fill)
{
    // The slots cover the larger of argc and the declared count. At least one slot is allocated,
    // so a row taking no arguments still gets a valid pointer.
    const int slots = argc > row.argc ? argc : row.argc;
    auto* copies = static_cast<RValue*>(
        MemoryManager::Alloc(static_cast<uint64_t>(slots > 0 ? slots : 1) * sizeof(RValue), __FILE__, __LINE__, false));
    fill(copies);
    const RValue undefined = RValue_Undefined();
    // Each slot past the caller's arguments, up to the declared count, receives a copy of
    // undefined.
    for (int i = argc; i < slots; ++i)
        std::memcpy(static_cast<void*>(&copies[i]), &undefined, sizeof(RValue));
    // The copies are freed on both paths, and an exception is rethrown only after they are freed.
    try {
        CurrentBuiltinScope current(&row);
        row.handler(result, self, other, argc, copies);
    } catch (...) {
        MemoryManager::Free(copies);
        throw;
    }
    MemoryManager::Free(copies);
}

}  // namespace

RValue& Function_CallByIndexMany(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args)
{
    // index is not checked here, so it must name an existing row.
    CallOnPaddedCopies(g_FunctionState.rows[index], result, self, other, argc, [&](RValue* copies) {
        for (int i = 0; i < argc; ++i)
            std::memcpy(static_cast<void*>(&copies[i]), args[i], sizeof(RValue));
        // After the copies: the result may be one of the arguments.
        RValue_Clear(&result);
    });
    return result;
}

void Function_CallRow(const BuiltinFunction* row, RValue& result, CInstance* self, CInstance* other, int argc,
                      RValue* args)
{
    // When enough arguments are given, the caller's array is passed straight through; only short
    // lists are copied and padded.
    if (argc >= row->argc) {
        CurrentBuiltinScope current(row);
        row->handler(result, self, other, argc, args);
        return;
    }
    CallOnPaddedCopies(*row, result, self, other, argc, [&](RValue* copies) {
        if (argc > 0) std::memcpy(static_cast<void*>(copies), args, static_cast<size_t>(argc) * sizeof(RValue));
    });
}

void Function_SetExtensionLookup(ExtensionFindFunctionHook hook) { s_state.extensionLookup = hook; }

void Function_SetExtensionCall(ExtensionCallHook hook) { s_state.extensionCall = hook; }

// Without a call hook, result is left untouched.
void Function_CallExtension(RValue& result, CInstance* self, CInstance* other, int function, int argc, RValue* args)
{
    if (s_state.extensionCall != nullptr) s_state.extensionCall(result, self, other, function, argc, args);
}

const char* CurrentBuiltinName()
{
    // Answers the empty text when no row is marked as the current builtin.
    return g_FunctionState.currentBuiltin != nullptr ? g_FunctionState.currentBuiltin->name : "";
}

KILN_STATE_TYPE(FunctionState, currentBuiltin, rows)

void Function_WriteState(StateFields& out)
{
    out.Add("g_FunctionState", g_FunctionState);
    out.Add("", s_state);
}
