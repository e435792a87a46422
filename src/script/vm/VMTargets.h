// Where a variable instruction's instance code sends the access: self,
// other, an instance or object, the globals, the builtin variables, the
// function's locals, arguments and statics, the global scope chain, or a
// target or container value from the stack. The instructions themselves
// (decoding, stack items, error reports) are in VMVariables.cpp.
#pragma once
#include "core/RValue.h"

#include <cstdint>

struct VMExec;
class VTObjectBase;

// Instance codes beyond the shared instance references.
enum VMInstanceCode : int32_t {
    VM_CODE_SELF = -1,
    VM_CODE_OTHER = -2,
    VM_CODE_ALL = -3,
    VM_CODE_NOONE = -4,
    VM_CODE_GLOBAL = -5,
    VM_CODE_BUILTIN = -6,
    VM_CODE_LOCAL = -7,
    VM_CODE_LOCAL_OR_SELF = -8,
    VM_CODE_STACKTOP = -9,
    VM_CODE_CONTAINER = -10,
    VM_CODE_GLOBAL_SCOPE = -11,
    VM_CODE_ENCLOSING_LOCALS = -12,
    VM_CODE_ARGUMENT_SCOPE = -13,
    VM_CODE_UNSET = -14,
    VM_CODE_ARGUMENT = -15,
    VM_CODE_STATIC = -16,
};

// What an access needs besides the target: the variable id, the array index
// (ARRAY_INDEX_NONE for the variable itself) and, for reads, the two flags of
// a nested-array access.
struct VMVariableAccess {
    int32_t code;
    int id;
    int32_t index;
    bool forWrite;
    bool grow;
};

// Reads into out (which holds a value, released first). False when the read
// failed (g_ArrayState.indexError tells why); a failure already reported (a missing
// argument scope) sets `reported`.
bool VM_ReadVariable(VMExec* exec, const VMVariableAccess& access, RValue* out, bool* reported);
// Writes a counted copy of the value. False when the write was refused.
bool VM_WriteVariable(VMExec* exec, const VMVariableAccess& access, const RValue* value);

// The object a stacktop value names (-9). Null when it names none: the
// failure has been reported, or, with `ignored` set, bad references are
// ignored and the access reads as undefined.
VTObjectBase* VM_ResolveTargetValue(VMExec* exec, const RValue& target, const VMVariableAccess& access, bool forPop,
                                    bool* ignored);
// Reads and writes through a container and a key from the stack (-10).
bool VM_ReadKeyed(VMExec* exec, const RValue& container, const RValue& key, const VMVariableAccess& access, RValue* out,
                  bool* ignored);
bool VM_WriteKeyed(VMExec* exec, const RValue& container, const RValue& key, const VMVariableAccess& access,
                   const RValue* value);

// The argument slot that argument0..argument15 (id) names, when the
// function has it; null otherwise.
const RValue* VM_ArgumentSlot(VMExec* exec, int id);
// The argument number argument0..argument15 (id) names, or -1.
int32_t VM_ArgumentNumber(int id);

// The function's static struct (made on first use).
VTObjectBase* VM_StaticStruct(VMExec* exec);
// The locals struct of the enclosing scopes whose member for the id is set
// (the current locals first); null when none has it.
VTObjectBase* VM_EnclosingLocalsWith(VMExec* exec, int id);
