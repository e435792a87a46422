// The builtin variable table: 500 slots of (name, getter, setter). Slots
// below the boundary are per-instance variables (x, speed, ...); from the
// boundary on they are global (room, mouse_x, ...). Game code reaches a
// variable by its slot, resolved from the name at load.
#pragma once
#include "core/RValue.h"
#include "host/StateFields.h"
#include "script/Variable.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

class CInstance;

using BuiltinVariableGetter = bool (*)(CInstance* instance, int32_t arrayIndex, RValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* instance, int32_t arrayIndex, RValue* value);

struct BuiltinVariable {
    char* name;  // owned copy
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;  // null for read-only variables
    bool canSet;
};
KILN_STATE_TYPE(BuiltinVariable, name, getter, setter, canSet)

constexpr int BUILTIN_VARIABLE_SLOTS = 500;

// Creates the name map and clears every slot; the instance variables and then
// the global ones are registered after it (Variable_BuiltIn_BeginGlobals
// between the two).
void Variable_BuiltIn_Init();
// Records the instance/global boundary: the slots registered so far are the
// per-instance ones.
void Variable_BuiltIn_BeginGlobals();
// Registers one variable; the flag is accepted and ignored.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool flag);
// One row of a section's registration table.
struct BuiltinVariableRow {
    const char* name;
    BuiltinVariableGetter get;
    BuiltinVariableSetter set;  // null: read-only
};
// Registers the rows in their order (their slots follow it).
template <size_t N>
void Variable_BuiltIn_AddRows(const BuiltinVariableRow (&rows)[N])
{
    for (const BuiltinVariableRow& row : rows)
        Variable_BuiltIn_Add(row.name, row.get, row.set, false);
}

// The slot of the name, -1 when it is no builtin variable.
int Variable_BuiltIn_Find(const char* name);
const char* Variable_BuiltIn_GetName(int slot);
// out becomes unset; a registered slot below 10000 answers with its getter.
bool Variable_BuiltIn_Get(CInstance* instance, int slot, int32_t arrayIndex, RValue* out);
const BuiltinVariable* Variable_BuiltIn_Slot(int slot);
int Variable_BuiltIn_Count();
int Variable_BuiltIn_Boundary();
void Variable_BuiltIn_Free();

// ---- the conventions every getter and setter follows ----

// A getter's result: what the out value held is released, the real stored.
inline bool BuiltinVariable_OutReal(RValue* out, double d)
{
    RValue_Free(out);
    *out = RValue_Real(d);
    return true;
}

// What a setter works with: a real as it is, any other kind converted (a
// kind that is no number raises the conversion's error).
double BuiltinVariable_Real(const RValue* value);
// Nearest integer, ties to even, as the x86 conversion gives it: NaN and
// values beyond the int32 range become INT32_MIN.
inline int32_t BuiltinVariable_Round(double x) { return Double_ToInt32(std::nearbyint(x)); }
// The same after the value was taken to single precision first.
inline int32_t BuiltinVariable_RoundFloat(double x)
{
    return Double_ToInt32(std::nearbyint(static_cast<double>(static_cast<float>(x))));
}
// The element an indexed variable of `count` elements reads or writes: the
// index compared unsigned, so a negative one, the no-index value and one past
// the end all select element 0.
inline int32_t BuiltinVariable_Element(int32_t index, int32_t count)
{
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(count) ? index : 0;
}
