/*
 * Keeps the builtin variable table as module state: a fixed array of slots filled in registration
 * order, the count of filled slots, the instance/global boundary and a hash map from name to slot.
 * Init and Free clear every slot and reset the counts, Add appends one slot and maps its name, and
 * Find, Get and the slot accessors read entries back by name or slot.
 */
#include "script/BuiltinVariable.h"
#include "core/ModuleStates.h"
#include "script/VariableGlobalSave.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <cstring>

namespace {

struct BuiltinVariableState {
    BuiltinVariable slots[BUILTIN_VARIABLE_SLOTS] = {};
    int count = 0;
    // The count at the moment Variable_BuiltIn_BeginGlobals ran; slots from here up to count are
    // the global ones.
    int boundary = 0;
    // Its keys are the slots' own name copies, so the map has to be emptied whenever those names
    // are freed.
    StrHashMap* names = nullptr;
};
BuiltinVariableState s_state;
KILN_STATE_TYPE(BuiltinVariableState, slots, count, boundary, names)

}  // namespace

void Variable_BuiltIn_Init()
{
    // The old map is replaced and every slot's name released before clearing.
    delete s_state.names;
    s_state.names = new StrHashMap(128);
    for (BuiltinVariable& slot : s_state.slots) {
        MemoryManager::Free(slot.name);
        slot = BuiltinVariable{};
    }
    s_state.count = 0;
    s_state.boundary = 0;
}

void Variable_BuiltIn_BeginGlobals() { s_state.boundary = s_state.count; }

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool)
{
    // A null name is ignored, and past the last slot the variable is reported and dropped, so
    // count never passes BUILTIN_VARIABLE_SLOTS.
    if (name == nullptr) return;
    if (s_state.count >= BUILTIN_VARIABLE_SLOTS) {
        g_DebugConsole->Output("INTERNAL ERROR: Adding too many variables\n");
        return;
    }
    // Registration can reach here before Init, so the map is made on demand.
    if (s_state.names == nullptr) s_state.names = new StrHashMap(128);
    BuiltinVariable& slot = s_state.slots[s_state.count];
    MemoryManager::Free(slot.name);
    slot.name = String_Duplicate(name);
    slot.getter = getter;
    slot.setter = setter;
    slot.canSet = setter != nullptr;
    s_state.names->Insert(slot.name, s_state.count);
    ++s_state.count;
}

int Variable_BuiltIn_Find(const char* name)
{
    if (s_state.names == nullptr || name == nullptr) return -1;
    const StrHashMap::Element* e = s_state.names->Find(name);
    return e != nullptr ? e->value : -1;
}

const char* Variable_BuiltIn_GetName(int slot)
{
    if (slot < 0 || slot >= s_state.count) return "<unknown built-in variable>";
    return s_state.slots[slot].name;
}

bool Variable_BuiltIn_Get(CInstance* instance, int slot, int32_t arrayIndex, RValue* out)
{
    *out = RValue_Unset();
    // The unsigned comparison also rejects negative slots, which wrap to large values; out is
    // already unset whenever false comes back.
    if (static_cast<uint32_t>(slot) >= static_cast<uint32_t>(VARIABLE_BUILTIN_LIMIT)) return false;
    if (slot >= s_state.count || s_state.slots[slot].getter == nullptr) return false;
    return s_state.slots[slot].getter(instance, arrayIndex, out);
}

const BuiltinVariable* Variable_BuiltIn_Slot(int slot)
{
    return (slot >= 0 && slot < s_state.count) ? &s_state.slots[slot] : nullptr;
}

int Variable_BuiltIn_Count() { return s_state.count; }
int Variable_BuiltIn_Boundary() { return s_state.boundary; }

void Variable_BuiltIn_Free()
{
    for (BuiltinVariable& slot : s_state.slots) {
        MemoryManager::Free(slot.name);
        slot = BuiltinVariable{};
    }
    s_state.count = 0;
    s_state.boundary = 0;
    // The name map keeps pointers to the freed names: empty it.
    if (s_state.names != nullptr) s_state.names->Clear();
    Variable_Global_FreeFlags();
}

double BuiltinVariable_Real(const RValue* value)
{
    // A real is returned as it is, so only other kinds pay for the conversion.
    return value->Kind() == KIND_REAL ? value->val : RValue_ToReal(value);
}

void BuiltinVariable_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
