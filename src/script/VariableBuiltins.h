// The variable_* builtins: game code tests, reads, writes, lists and removes
// variables by name, on the global struct, on instances (a struct or
// instance value, or an instance reference: an id, an object index, self ...)
// and on structs. A name becomes a variable id through the builtin-variable
// registry first, then the name table.
#pragma once
#include "core/RValue.h"

class CInstance;
class VTObjectBase;

// variable_global_* .. variable_struct_remove, in their registration order.
void InitVariableFunctions();

// Whether the object has the named variable: an instance when a read of it
// gives a value, a struct when its own members or its prototype's hold it.
bool Struct_HasMember(VTObjectBase* object, const char* name);

// The entries compiled code calls: variable_struct_set and
// variable_struct_remove on a target value with a name value.
void DirectCall_VariableStructSet(CInstance* self, CInstance* other, const RValue* target, const RValue* name,
                                  const RValue* value);
void Variable_StructRemove(CInstance* self, CInstance* other, const RValue* target, const RValue* name);
