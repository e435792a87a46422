#include "script/Function.h"

#include "core/MemoryManager.h"

#include <cstring>

const BuiltinFunction* g_CurrentBuiltin = nullptr;

namespace {

constexpr int kGrowRows = 500;

BuiltinFunction* g_rows = nullptr;
int g_count = 0;
int g_capacity = 0;

}  // namespace

void Function_Add(const char* name, BuiltinHandler handler, int argc, bool /*flag*/)
{
    if (name == nullptr) return;
    if (g_count == g_capacity) {
        int capacity = g_capacity + kGrowRows;
        auto* rows = static_cast<BuiltinFunction*>(MemoryManager::ReAlloc(
            g_rows, static_cast<uint64_t>(capacity) * sizeof(BuiltinFunction), __FILE__, __LINE__));
        if (rows == nullptr) return;
        g_rows = rows;
        g_capacity = capacity;
    }
    BuiltinFunction& row = g_rows[g_count++];
    row.name = String_Duplicate(name);
    row.handler = handler;
    row.argc = argc;
    row.reserved = -1;
}

bool Function_Find(const char* name, int* id)
{
    *id = -1;
    if (name == nullptr || *name == '\0') return false;
    for (int i = 0; i < g_count; ++i) {
        if (std::strcmp(g_rows[i].name, name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

int Function_Count() { return g_count; }

const BuiltinFunction* Function_Row(int index)
{
    return (index >= 0 && index < g_count) ? &g_rows[index] : nullptr;
}

void Function_Free()
{
    for (int i = 0; i < g_count; ++i) MemoryManager::Free(g_rows[i].name);
    MemoryManager::Free(g_rows);
    g_rows = nullptr;
    g_count = 0;
    g_capacity = 0;
}

const char* CurrentBuiltinName()
{
    return g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "";
}
