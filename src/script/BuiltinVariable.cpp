#include "script/BuiltinVariable.h"
#include "script/VariableGlobalSave.h"

#include "core/Console.h"
#include "core/MemoryManager.h"

#include <cstring>

namespace {

BuiltinVariable g_slots[BUILTIN_VARIABLE_SLOTS] = {};
int g_count = 0;
int g_boundary = 0;
StrHashMap* g_names = nullptr;

}  // namespace

void Variable_BuiltIn_Init()
{
    delete g_names;
    g_names = new StrHashMap(128);
    for (BuiltinVariable& slot : g_slots) {
        MemoryManager::Free(slot.name);
        slot = BuiltinVariable{};
    }
    g_count = 0;
    g_boundary = 0;
}

void Variable_BuiltIn_BeginGlobals() { g_boundary = g_count; }

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool)
{
    if (name == nullptr) return;
    if (g_count >= BUILTIN_VARIABLE_SLOTS) {
        g_DebugConsole->Output("INTERNAL ERROR: Adding too many variables\n");
        return;
    }
    if (g_names == nullptr) g_names = new StrHashMap(128);
    BuiltinVariable& slot = g_slots[g_count];
    MemoryManager::Free(slot.name);
    slot.name = String_Duplicate(name);
    slot.getter = getter;
    slot.setter = setter;
    slot.canSet = setter != nullptr;
    g_names->Insert(slot.name, g_count);
    ++g_count;
}

int Variable_BuiltIn_Find(const char* name)
{
    if (g_names == nullptr || name == nullptr) return -1;
    const StrHashMap::Element* e = g_names->Find(name);
    return e != nullptr ? e->value : -1;
}

const char* Variable_BuiltIn_GetName(int slot)
{
    if (slot < 0 || slot >= g_count) return "<unknown built-in variable>";
    return g_slots[slot].name;
}

bool Variable_BuiltIn_Get(CInstance* instance, int slot, int32_t arrayIndex, RValue* out)
{
    *out = RValue_Unset();
    if (static_cast<uint32_t>(slot) >= static_cast<uint32_t>(VARIABLE_BUILTIN_LIMIT)) return false;
    if (slot >= g_count || g_slots[slot].getter == nullptr) return false;
    return g_slots[slot].getter(instance, arrayIndex, out);
}

const BuiltinVariable* Variable_BuiltIn_Slot(int slot)
{
    return (slot >= 0 && slot < g_count) ? &g_slots[slot] : nullptr;
}

int Variable_BuiltIn_Count() { return g_count; }
int Variable_BuiltIn_Boundary() { return g_boundary; }

void Variable_BuiltIn_Free()
{
    for (BuiltinVariable& slot : g_slots) {
        MemoryManager::Free(slot.name);
        slot = BuiltinVariable{};
    }
    g_count = 0;
    g_boundary = 0;
    // The name map keeps pointers to the freed names: empty it.
    if (g_names != nullptr) g_names->Clear();
    Variable_Global_FreeFlags();
}
