/*
 * Resolves the interpreter's variable accesses to storage: VM_ReadVariable and VM_WriteVariable
 * switch on an access's code and reach the self or other instance, the globals, the run's locals
 * struct, the code's static struct, an argument slot or an enclosing scope. Locals structs are
 * made on demand by VM_MakeLocals, and cells found by VM_LocalCellSlow are kept in the run's
 * 32-entry local cache. Values taken from the stack are resolved by VM_ResolveTargetValue,
 * VM_ReadKeyed and VM_WriteKeyed: object values are used directly, arrays are indexed, and other
 * values name an instance by number. Undefined or unset targets become a runtime or reference
 * error unless bad references are ignored.
 */
#include "script/vm/VMTargets.h"

#include "core/Array.h"
#include "core/GC.h"
#include "core/JSConvert.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "script/VariableGlobalSave.h"
#include "script/vm/VMExec.h"

#include <cstdio>
#include <cstring>

namespace {

using HolderScope = VariableHolderScope;

// Resets out to unset first, so a failed Array_GetElement leaves unset rather than a stale value.
// forWrite and grow pass through unchanged. Holder is null for argument slots, which belong to no
// object.
bool ReadElement(VTObjectBase* holder, RValue* member, const VMVariableAccess& a, RValue* out)
{
    HolderScope scope(holder);
    VM_ReplaceValue(out, RValue_Unset());
    return Array_GetElement(out, member, holder, a.index, a.forWrite, a.grow);
}

// Holder is held as a GC root for the whole element store, and the holder scope is opened inside
// that root. A null holder is used for argument slots.
void WriteElement(VTObjectBase* holder, RValue* member, int32_t index, const RValue* value)
{
    GCRootScope root(holder);
    HolderScope scope(holder);
    Array_SetElement(member, value, holder, index);
}

void SetUnset(RValue* out) { VM_ReplaceValue(out, RValue_Unset()); }

// ---------------------------------------------------------------- arguments

// The builtin-variable slots of "argument", "argument0".."argument15" and
// "argument_relative", looked up again whenever the table changed.
struct ArgumentSlots {
    // -1 matches no builtin count, so the first call to Slots always performs the lookups.
    int count = -1;  // the builtin count they were looked up for
    int argument = -1;
    int first = -1;  // argument0
    int last = -1;   // argument15
};

// The table is looked up again only when the builtin count changes. Until then every later call
// returns the cached ids. The range checks that use it treat the ids first through last as
// argument0 onward, in order.
const ArgumentSlots& Slots()
{
    static ArgumentSlots s;
    if (s.count != Variable_BuiltIn_Count()) {
        s.count = Variable_BuiltIn_Count();
        s.argument = Variable_BuiltIn_Find("argument");
        s.first = Variable_BuiltIn_Find("argument0");
        s.last = Variable_BuiltIn_Find("argument15");
    }
    return s;
}

// The argument number an access with code -15 names, or -1.
int32_t ArgumentNumber(const VMVariableAccess& a, bool* wholeIndex)
{
    const ArgumentSlots& s = Slots();
    *wholeIndex = false;
    // This is the array form argument[i]: argument[3] gives 3 with wholeIndex set, and an access
    // without an index gives -1.
    if (a.id >= 0 && a.id == s.argument) {
        *wholeIndex = true;
        return a.index == ARRAY_INDEX_NONE ? -1 : a.index;
    }
    // argument5 gives a.id - s.first = 5. An id outside the range, or a table with no argument0,
    // gives -1.
    if (s.first >= 0 && a.id >= s.first && a.id <= s.last) return a.id - s.first;
    return -1;
}

// ---------------------------------------------------------------- argument scope

// The argument slot an argument-scope access (-13) names: argument (id AND
// 0xFF) of the function (id bits 8-15) levels out. Null when there is none
// (the missing scope is reported).
RValue* ArgumentScopeSlot(VMExec* exec, int id, bool* reported)
{
    // The id packs both numbers: 0x0203 gives argument 3 of the function two levels out.
    const int32_t number = id & 0xFF;
    const int32_t level = (id >> 8) & 0xFF;
    // Level 0 reads the current run's own arguments. A number at or past argCount gives null
    // without an error, and *reported is left untouched.
    if (level == 0) return number < exec->argCount ? &exec->args[number] : nullptr;
    VTObjectBase* scope = exec->locals;
    // The walk stops early when the chain runs out. The scope then stays null, which ends in the
    // error below.
    for (int32_t i = 0; i < level && scope != nullptr; ++i)
        scope = Locals_GetEnclosing(scope);
    // Member 0 of the scope must hold the function object, and member 1 of that object its
    // arguments object. A missing link or a non-object kind at either step counts as no instance.
    RValue* holder = scope != nullptr ? scope->FindOwnMember(0) : nullptr;
    VTObjectBase* function = holder != nullptr && holder->Kind() == KIND_OBJECT ? holder->obj : nullptr;
    RValue* argumentsValue = function != nullptr ? function->FindOwnMember(1) : nullptr;
    VTObjectBase* arguments =
        argumentsValue != nullptr && argumentsValue->Kind() == KIND_OBJECT ? argumentsValue->obj : nullptr;
    if (arguments == nullptr) {
        VM_Error(exec, "Unable to find any instance for argument scope '%d / %d'", number, level);
        *reported = true;
        return nullptr;
    }
    // GetOwnMember gives the slot even when the number is not yet a member, as on the create path
    // of VM_LocalCellSlow.
    return arguments->GetOwnMember(number);
}

// ---------------------------------------------------------------- targets by code

VTObjectBase* Self(VMExec* exec) { return AsObject(exec->self); }
VTObjectBase* Other(VMExec* exec) { return AsObject(exec->other); }

bool IsGlobalFlagged(int id) { return Variable_Global_GetFlag(id) != 0; }
// Ids below the boundary or at or above the limit are stored on self like ordinary members, not
// through a builtin getter or setter.
bool IsSelfBuiltin(int id) { return id < Variable_BuiltIn_Boundary() || id >= VARIABLE_BUILTIN_LIMIT; }

// The local member of the id, created when missing (null without locals).
RValue* LocalMember(VMExec* exec, int id) { return VM_LocalCell(exec, id, true); }

}  // namespace

// Installs a fresh locals struct with VM_SetLocals and returns it. A function above the bottom
// (depth above 0) that has code gets exactly its code's localsCount slots. Anything else gets
// Variable_MaxLocals.
VTObjectBase* VM_MakeLocals(VMExec* exec)
{
    // The bottom function of a run sizes its struct as a run's locals always were.
    const int32_t slots = exec->depth > 0 && exec->code != nullptr ? exec->code->localsCount : Variable_MaxLocals();
    VM_SetLocals(exec, Locals_Create(slots), 0);
    return exec->locals;
}

// Only the create path may bring a struct into being, through VM_Locals. Found cells are cached at
// id & 31, tagged with the id and the current localsEpoch, so ids 5 and 37 share entry 5 and the
// stored id tells them apart. A null cell is never cached.
RValue* VM_LocalCellSlow(VMExec* exec, int id, bool create)
{
    // A pending struct holds no member yet: reading one makes nothing.
    VTObjectBase* locals = create ? VM_Locals(exec) : exec->locals;
    if (locals == nullptr) return nullptr;
    RValue* cell = create ? locals->GetOwnMember(id) : locals->FindOwnMember(id);
    if (cell != nullptr) exec->localCache[id & 31] = VMExec::LocalSlot{id, exec->localsEpoch, cell};
    return cell;
}

// Only argument0 to argument15 count. The plain "argument" id gives -1 here.
int32_t VM_ArgumentNumber(int id)
{
    const ArgumentSlots& s = Slots();
    return s.first >= 0 && id >= s.first && id <= s.last ? id - s.first : -1;
}

// Null for ids outside the range and for numbers past the passed arguments: argument2 with
// argCount 2 gives null.
const RValue* VM_ArgumentSlot(VMExec* exec, int id)
{
    const ArgumentSlots& s = Slots();
    if (s.first < 0 || id < s.first || id > s.last) return nullptr;
    const int32_t n = id - s.first;
    return n < exec->argCount ? &exec->args[n] : nullptr;
}

// The static struct is made once per code object, on first use, and kept on the code. Without code
// there is none.
VTObjectBase* VM_StaticStruct(VMExec* exec)
{
    CCode* code = exec->code;
    if (code == nullptr) return nullptr;
    if (code->statics == nullptr) code->statics = Code_CreateStaticStruct();
    return code->statics;
}

// Returns the innermost scope holding a member id whose value is not unset, so an unset member is
// passed over outward. The guard allows at most 65536 scopes.
VTObjectBase* VM_EnclosingLocalsWith(VMExec* exec, int id)
{
    // Scope chains are short; the bound keeps a walk finite whatever links code made.
    int guard = 1 << 16;
    for (VTObjectBase* scope = exec->locals; scope != nullptr && guard-- > 0; scope = Locals_GetEnclosing(scope)) {
        RValue* member = scope->FindOwnMember(id);
        if (member != nullptr && member->Kind() != KIND_UNSET) return scope;
    }
    return nullptr;
}

// The array index-error flags are cleared first, so after a false return they show only this
// access's cause. *reported turns true only when the argument scope was missing and has already
// been reported.
bool VM_ReadVariable(VMExec* exec, const VMVariableAccess& a, RValue* out, bool* reported)
{
    *reported = false;
    g_ArrayState.indexError.indexError = 0;
    g_ArrayState.indexError.missingInstance = 0;
    switch (a.code) {
    case VM_CODE_SELF:
        if (Self(exec) == nullptr) break;
        return Variable_GetValue_Direct(Self(exec), a.id, a.index, out, a.forWrite, a.grow);
    case VM_CODE_OTHER:
        if (Other(exec) == nullptr) break;
        return Variable_GetValue_Direct(Other(exec), a.id, a.index, out, a.forWrite, a.grow);
    // Noone never resolves: the read fails with the missing-instance flag set.
    case VM_CODE_NOONE: g_ArrayState.indexError.missingInstance = 1; break;
    case VM_CODE_GLOBAL: return Variable_Global_Get(a.id, a.index, out, a.forWrite, a.grow);
    case VM_CODE_BUILTIN:
        // A global-flagged builtin reads from global storage and a self-stored builtin reads from
        // self. Any other builtin goes through its getter, with out reset to unset first.
        if (IsGlobalFlagged(a.id)) return Variable_Global_Get(a.id, a.index, out, a.forWrite, a.grow);
        if (IsSelfBuiltin(a.id)) {
            if (Self(exec) == nullptr) break;
            return Variable_GetValue_Direct(Self(exec), a.id, a.index, out, a.forWrite, a.grow);
        }
        SetUnset(out);
        return Variable_BuiltIn_Get(exec->self, a.id, a.index, out);
    case VM_CODE_LOCAL_OR_SELF:
        // Ids below VARIABLE_ID_BASE, or any id in a run without locals, resolve on self.
        // Otherwise the access falls through to the local path.
        if (a.id < VARIABLE_ID_BASE || !VM_HasLocals(exec)) {
            if (Self(exec) == nullptr) break;
            return Variable_GetValue_Direct(Self(exec), a.id, a.index, out, a.forWrite, a.grow);
        }
        [[fallthrough]];
    case VM_CODE_LOCAL: {
        // The cell is created when missing, so a read of an unknown local still yields a member.
        RValue* member = LocalMember(exec, a.id);
        if (member == nullptr) break;
        // A nested-array access makes the local an array first.
        if (a.forWrite && member->Kind() != KIND_ARRAY) {
            // The new array is stored as the whole value (ARRAY_INDEX_NONE), and the temporary is
            // then freed, leaving the member holding the array.
            RValue array = RValue_Undefined();
            array.arr = Array_New();
            array.kind = KIND_ARRAY;
            WriteElement(exec->locals, member, ARRAY_INDEX_NONE, &array);
            RValue_Free(&array);
        }
        return ReadElement(exec->locals, member, a, out);
    }
    case VM_CODE_GLOBAL_SCOPE: SetUnset(out); return Variable_GlobalScope_Get(a.id, a.index, out);
    case VM_CODE_ENCLOSING_LOCALS: {
        VTObjectBase* scope = VM_EnclosingLocalsWith(exec, a.id);
        if (scope == nullptr) break;
        // The member cannot be null here, because VM_EnclosingLocalsWith only returns a scope that
        // holds it.
        return ReadElement(scope, scope->FindOwnMember(a.id), a, out);
    }
    case VM_CODE_ARGUMENT_SCOPE: {
        RValue* slot = ArgumentScopeSlot(exec, a.id, reported);
        if (slot == nullptr) break;
        return ReadElement(nullptr, slot, a, out);
    }
    case VM_CODE_UNSET: SetUnset(out); return true;
    case VM_CODE_ARGUMENT: {
        bool whole = false;
        const int32_t n = ArgumentNumber(a, &whole);
        // A missing argument reads as undefined and returns false.
        if (n < 0 || n >= exec->argCount) {
            VM_ReplaceValue(out, RValue_Undefined());
            return false;
        }
        // For argument[n] the whole argument n is copied. For argumentN, element a.index of that
        // argument is read.
        if (whole) {
            VM_ReplaceValue(out, RValue_Undefined());
            RValue_CopyConstruct(out, &exec->args[n]);
            return true;
        }
        return ReadElement(nullptr, &exec->args[n], a, out);
    }
    case VM_CODE_STATIC: {
        VTObjectBase* statics = VM_StaticStruct(exec);
        if (statics == nullptr) break;
        RValue* member = statics->FindOwnMember(a.id);
        VTObjectBase* holder = statics;
        // A member the statics lack comes from self's prototype.
        if (member == nullptr && Self(exec) != nullptr && Self(exec)->prototype != nullptr) {
            holder = Self(exec)->prototype;
            member = holder->FindOwnMember(a.id);
        }
        // On a plain read a member found in neither place fails. With forWrite it is created in
        // the statics, never in the prototype.
        if (member == nullptr) {
            if (!a.forWrite) break;
            holder = statics;
            member = statics->GetOwnMember(a.id);
        }
        return ReadElement(holder, member, a, out);
    }
    default:
        // Non-negative codes and VM_CODE_ALL go to Variable_GetValue. Any other negative code
        // fails with the missing-instance flag set.
        if (a.code >= 0 || a.code == VM_CODE_ALL)
            return Variable_GetValue(a.code, a.id, a.index, out, a.forWrite, a.grow);
        g_ArrayState.indexError.missingInstance = 1;
        break;
    }
    return false;
}

// Returns whether the value was stored. Global and global-scope stores always report success.
bool VM_WriteVariable(VMExec* exec, const VMVariableAccess& a, const RValue* value)
{
    switch (a.code) {
    case VM_CODE_SELF: return Variable_SetValue_Direct(Self(exec), a.id, a.index, value);
    case VM_CODE_OTHER: return Variable_SetValue_Direct(Other(exec), a.id, a.index, value);
    case VM_CODE_GLOBAL: Variable_Global_Set(a.id, a.index, value); return true;
    case VM_CODE_BUILTIN: {
        if (IsGlobalFlagged(a.id)) {
            Variable_Global_Set(a.id, a.index, value);
            return true;
        }
        if (IsSelfBuiltin(a.id)) return Variable_SetValue_Direct(Self(exec), a.id, a.index, value);
        const BuiltinVariable* variable = Variable_BuiltIn_Slot(a.id);
        if (variable == nullptr) return false;
        // A builtin without a setter, or one marked as not settable, raises a runtime error naming
        // it.
        if (!variable->canSet || variable->setter == nullptr) {
            RuntimeError("unable to set built in variable %s\n", Variable_BuiltIn_GetName(a.id));
            return false;
        }
        return variable->setter(exec->self, a.index, const_cast<RValue*>(value));
    }
    case VM_CODE_LOCAL: {
        RValue* member = LocalMember(exec, a.id);
        if (member == nullptr) return false;
        WriteElement(exec->locals, member, a.index, value);
        return true;
    }
    // Writes with this code never go to locals: global-flagged ids are stored globally and all
    // others on self.
    case VM_CODE_LOCAL_OR_SELF:
        if (IsGlobalFlagged(a.id)) {
            Variable_Global_Set(a.id, a.index, value);
            return true;
        }
        return Variable_SetValue_Direct(Self(exec), a.id, a.index, value);
    case VM_CODE_GLOBAL_SCOPE: Variable_GlobalScope_Set(a.id, a.index, value); return true;
    case VM_CODE_ENCLOSING_LOCALS: {
        VTObjectBase* scope = VM_EnclosingLocalsWith(exec, a.id);
        // When no enclosing scope holds the id, the write goes to the current locals struct, made
        // if needed. The first write to an absent name therefore creates it in the innermost
        // struct.
        if (scope == nullptr) scope = VM_Locals(exec);
        if (scope == nullptr) return false;
        WriteElement(scope, scope->GetOwnMember(a.id), a.index, value);
        return true;
    }
    case VM_CODE_ARGUMENT_SCOPE: {
        bool reported = false;
        // The reported flag is discarded. A missing scope has already raised its error inside
        // ArgumentScopeSlot.
        RValue* slot = ArgumentScopeSlot(exec, a.id, &reported);
        if (slot == nullptr) return false;
        WriteElement(nullptr, slot, a.index, value);
        return true;
    }
    case VM_CODE_ARGUMENT: {
        bool whole = false;
        const int32_t n = ArgumentNumber(a, &whole);
        if (n < 0 || n >= exec->argCount) return false;
        // argument[n] replaces argument n whole, while argumentN writes element a.index of it.
        WriteElement(nullptr, &exec->args[n], whole ? ARRAY_INDEX_NONE : a.index, value);
        return true;
    }
    case VM_CODE_STATIC: {
        VTObjectBase* statics = VM_StaticStruct(exec);
        if (statics == nullptr) return false;
        // Static writes always land in the statics, even when a read would have found the member
        // on self's prototype.
        WriteElement(statics, statics->GetOwnMember(a.id), a.index, value);
        return true;
    }
    default:
        // Non-negative codes store through Variable_SetByTarget. Other unknown negative codes
        // store nothing.
        if (a.code >= 0) return Variable_SetByTarget(a.code, a.id, a.index, value);
        return false;
    }
}

// ---------------------------------------------------------------- values from the stack

namespace {

// "Variable %s.%s(%d, %d) cannot be resolved." for an undefined (a runtime
// error) or unset (a reference error) target; nothing while bad references
// are ignored.
void ReportUnresolved(const RValue& target, const VMVariableAccess& a, bool* ignored)
{
    // Only this path sets *ignored, and it produces no message.
    if (g_VMExecState.badRefsIgnore) {
        *ignored = true;
        return;
    }
    char text[RUNTIME_ERROR_MAX];
    std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", RValue_KindName(&target),
                  Variable_GetName(a.code, a.id), a.id, a.index);
    // An unset target raises a reference error, while an undefined one raises a runtime error with
    // the same text.
    if (target.Kind() == KIND_UNSET)
        JS_ThrowReferenceError(text);
    else
        RuntimeError("%s", text);
}

const RValue kUnset = RValue_Unset();

// A pointer or object kind with a null pointer does not count as an object, and falls through to
// the checks that follow.
bool IsObjectValue(const RValue& v) { return (v.Kind() == KIND_OBJECT || v.Kind() == KIND_PTR) && v.ptr != nullptr; }

bool IsArrayObject(const VTObjectBase* object)
{
    return object->className != nullptr && std::strcmp(object->className, "Array") == 0;
}

// The key of a container access as a member name (the text form of the key).
bool KeyName(const RValue& key, RValue* text)
{
    // Callers pass an uninitialized RValue, and copying the bytes of kUnset makes it unset without
    // touching what it held. On failure it is left unset, so the caller returns without freeing
    // it.
    std::memcpy(static_cast<void*>(text), &kUnset, sizeof(RValue));
    if (JS_ToString(text, &key) != JS_STATUS_OK || text->Kind() != KIND_STRING) {
        VM_ReplaceValue(text, RValue_Unset());
        RuntimeError("could not convert array-style access key to a string");
        return false;
    }
    return true;
}

// The key's val field is converted with Double_ToInt32 whatever the key's kind.
int32_t KeyIndex(const RValue& key) { return Double_ToInt32(key.val); }

}  // namespace

// Object values are returned as they are. With forPop only real, int32, int64 and bool targets
// name an instance, and anything else is reported. Without forPop, strings and other kinds are
// also converted to an id. A real 100003 looks up instance 100003, and a failed lookup raises an
// error whose wording depends on whether the target was a number kind.
VTObjectBase* VM_ResolveTargetValue(VMExec* exec, const RValue& target, const VMVariableAccess& a, bool forPop,
                                    bool* ignored)
{
    *ignored = false;
    const uint32_t kind = target.Kind();
    if (IsObjectValue(target)) return target.obj;
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET) {
        ReportUnresolved(target, a, ignored);
        return nullptr;
    }
    const bool number = kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL ||
        (!forPop && kind == KIND_STRING);
    if (forPop && !number) {
        ReportUnresolved(target, a, ignored);
        return nullptr;
    }
    const int32_t id = RValue_ToInt32(&target);
    VTObjectBase* found = GetInstanceForId(exec->self, exec->other, id);
    if (found == nullptr) {
        if (number)
            RuntimeError("Unable to find instance for object index %d", id);
        else
            RuntimeError("Unable to get object for index %d\n", id);
    }
    return found;
}

// Arrays are indexed by the key as a number, without grow or write intent. Objects whose class is
// "Array" take an indexed property, and other objects a property named by the key's text. Any
// other defined value is an instance number: the key's text is looked up as a variable or builtin
// name and read whole, and an unknown name gives false.
bool VM_ReadKeyed(VMExec* exec, const RValue& container, const RValue& key, const VMVariableAccess& a, RValue* out,
                  bool* ignored)
{
    *ignored = false;
    SetUnset(out);
    const uint32_t kind = container.Kind();
    if (kind == KIND_ARRAY) {
        RValue holder = container;
        return Array_GetElement(out, &holder, nullptr, KeyIndex(key), false, false);
    }
    if (IsObjectValue(container)) {
        if (IsArrayObject(container.obj)) return JS_GetIndexedProperty(&container, &key, out);
        RValue name;
        if (!KeyName(key, &name)) return false;
        JS_GetProperty(container.obj, out, RValue_GetCString(&name));
        RValue_Free(&name);
        return true;
    }
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET) {
        ReportUnresolved(container, a, ignored);
        return false;
    }
    // Anything else names an instance by its number.
    VTObjectBase* instance = GetInstanceForId(exec->self, exec->other, RValue_ToInt32(&container));
    if (instance == nullptr) {
        g_ArrayState.indexError.missingInstance = 1;
        return false;
    }
    RValue name;
    if (!KeyName(key, &name)) return false;
    const int id = Variable_FindNameOrBuiltIn(RValue_GetCString(&name));
    RValue_Free(&name);
    return id >= 0 && Variable_GetValue_Direct(instance, id, ARRAY_INDEX_NONE, out, false, false);
}

// Writes follow VM_ReadKeyed's cases, except that an instance number is not resolved and raises
// "cannot be resolved" instead. A numeric key on an "Array" object stores by index. Any other key
// becomes a name, whose accessor member runs its setter, and otherwise the property is put with
// the object rooted.
bool VM_WriteKeyed(VMExec* exec, const RValue& container, const RValue& key, const VMVariableAccess& a,
                   const RValue* value)
{
    (void)exec;
    const uint32_t kind = container.Kind();
    if (kind == KIND_ARRAY) {
        // The array the container value holds is written (never a copy of it).
        RValue holder = container;
        GCRootScope root(holder.arr);
        Array_SetEntry(&holder, value, nullptr, KeyIndex(key));
        return true;
    }
    if (IsObjectValue(container)) {
        VTObjectBase* object = container.obj;
        if (IsArrayObject(object) && RValue_IsNumericKind(key.kind)) {
            GCRootScope root(object);
            return object->SetIndexed(RValue_ToInt32(&key), value);
        }
        RValue name;
        if (!KeyName(key, &name)) return false;
        const char* text = RValue_GetCString(&name);
        RValue* member = object->FindMemberByName(text);
        if (member != nullptr && JS_IsAccessorObject(member)) {
            Accessor_CallSetter(object, value, member);
        } else {
            GCRootScope root(object);
            JS_PutProperty(object, const_cast<RValue*>(value), text, false);
        }
        RValue_Free(&name);
        return true;
    }
    bool ignored = false;
    // Undefined or unset containers return the ignored flag, so the write counts as done only
    // while bad references are ignored.
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET) {
        ReportUnresolved(container, a, &ignored);
        return ignored;
    }
    RValue keyText = RValue_Unset();
    JS_ToString(&keyText, &key);
    RValue containerText = RValue_Unset();
    JS_ToString(&containerText, &container);
    RuntimeError("Variable %s[%s](%d, %d) cannot be resolved.", RValue_GetCString(&containerText),
                 RValue_GetCString(&keyText), a.id, a.index);
    RValue_Free(&keyText);
    RValue_Free(&containerText);
    return false;
}
