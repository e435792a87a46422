// Variable access: how game code reads and writes a variable, given by id
// (a builtin variable's slot below 10000, else a member slot) and an array
// index (ARRAY_INDEX_NONE for the variable itself), on a target.
//
// Targets: -3 all instances, -4 none, -5 the global struct, an instance id
// (100000 or more), an object index (below 100000; the object's instances
// with its descendants'), or a value holding a struct or instance. Self (-1)
// and other (-2) are resolved by the caller.
//
// Iterations over instances skip destroyed and deactivated ones; an instance
// id reaches a deactivated instance too (never a destroyed one).
//
// Out values hold a value on entry (it is released). Failures are reported
// through RuntimeError unless the operation is described as silent.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CCode;
class CInstance;
class VTObjectBase;

// Names the object whose variable an element access goes through (for the
// property and write-barrier rules of array elements) for a scope.
class VariableHolderScope {
public:
    explicit VariableHolderScope(VTObjectBase* holder);
    ~VariableHolderScope();
    VariableHolderScope(const VariableHolderScope&) = delete;
    VariableHolderScope& operator=(const VariableHolderScope&) = delete;

private:
    VTObjectBase* m_saved;
};

struct VariableAccessState {
    // The code object whose bytecode is running (null when none): reads of a
    // variable that an object lacks fall back to its static struct.
    CCode* runningCode = nullptr;
};
extern VariableAccessState g_VariableAccessState;

// One instance or struct.
bool Variable_GetValue_Direct(VTObjectBase* object, int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow);
bool Variable_SetValue_Direct(VTObjectBase* object, int id, int32_t arrayIndex, const RValue* value);

// By target id.
bool Variable_GetByTarget(int32_t target, int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow);
// Silent: the first eligible instance only; sets the missing-instance flag
// of g_ArrayState.indexError when it finds none.
bool Variable_GetValue(int32_t target, int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow);
void Variable_GetByTargetChecked(int32_t target, int id, int32_t arrayIndex, RValue* out);
bool Variable_SetByTarget(int32_t target, int id, int32_t arrayIndex, const RValue* value);
// Member slots only: no builtin setters.
bool Variable_SetByTargetRaw(int32_t target, int id, int32_t arrayIndex, const RValue* value);
CInstance* Object_FindFirstInstance(int32_t target);

// From a target value (an object value, or a number taken as a target id).
void Variable_GetFromTarget(const RValue* target, int id, int32_t arrayIndex, RValue* out);
bool Variable_GetFromTargetChecked(const RValue* target, int id, int32_t arrayIndex, RValue* out, bool forWrite,
                                   bool grow);
void Variable_SetOnTarget(const RValue* target, int id, int32_t arrayIndex, const RValue* value);

// The global variables (members of g_GlobalStruct). Set keeps a member's
// attribute flags; a new member becomes enumerable, configurable and
// writable. An unassigned global named like a builtin reads as a method
// value of that builtin.
bool Variable_Global_Get(int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow);
void Variable_Global_Set(int id, int32_t arrayIndex, const RValue* value);

// The global scope chain: g_GlobalStruct, then the objects linked through
// their scopeLink. Get and set use the first object whose member is set
// (set falls back to the global struct); accessor members run their getter
// or setter. Delete refuses a member that is not configurable.
bool Variable_GlobalScope_Get(int id, int32_t arrayIndex, RValue* out);
void Variable_GlobalScope_Set(int id, int32_t arrayIndex, const RValue* value);
bool Variable_GlobalScope_Delete(int id, int32_t arrayIndex);

// What the interpreter's messages call the target: the object name of an
// instance, "accessor", "function", a struct's class name (without a leading
// "ksn_Script_"; "struct" for anonymous ones), else "<unknown_object>" with
// the missing-instance flag set.
const char* Variable_GetTargetName(CInstance* self, CInstance* other, int32_t target);
