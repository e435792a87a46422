/*
 * Reads and writes script variables by id on plain objects, on instances named by a target, on the
 * global struct and along its scope chain. For instance builtins, reads and writes go through the
 * builtin variable getters and setters. Otherwise they use the object's own member, its
 * prototype's, or the running code's statics, with element access done by the array layer while
 * the owner is the current variable holder. Failures set the array state's error flags, which the
 * Get wrappers turn into runtime errors. A second part keeps the global flag table and restores
 * saved globals.
 */
#include "script/VariableAccess.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "script/VariableGlobalSave.h"

#include <cstring>

VariableAccessState g_VariableAccessState;

// Saves the current holder and installs the new one; the destructor puts the saved one back, so
// nested scopes unwind in order.
VariableHolderScope::VariableHolderScope(VTObjectBase* holder) : m_saved(g_ArrayState.currentVariableHolder)
{
    g_ArrayState.currentVariableHolder = holder;
}

VariableHolderScope::~VariableHolderScope() { g_ArrayState.currentVariableHolder = m_saved; }

namespace {

bool IsInstanceObject(const VTObjectBase* object) { return object->objectKind == OBJECT_KIND_INSTANCE; }

// An id counts as an instance builtin only when it is below both the fixed limit and the builtin
// table's boundary.
bool IsBuiltinInstanceVariable(int id) { return id < VARIABLE_BUILTIN_LIMIT && id < Variable_BuiltIn_Boundary(); }

// The object's own member for the id: its slot array when it has one that
// reaches the id, else its member map. Never creates one.
RValue* OwnMember(VTObjectBase* object, int id)
{
    // The slot array serves only ids within its capacity; any other id falls through to the member
    // map.
    if (object->slots != nullptr && id >= 0 && id < object->slotCapacity) return &object->slots[id];
    if (object->memberMap == nullptr) return nullptr;
    MemberMap::Element* element = object->memberMap->Find(id);
    return element != nullptr ? element->value : nullptr;
}

// The member a read of the object finds: its own, else its prototype's.
RValue* ReadableMember(VTObjectBase* object, int id)
{
    RValue* member = OwnMember(object, id);
    // Only one prototype level is searched; the prototype's own prototype is not followed.
    if (member == nullptr && object->prototype != nullptr) member = OwnMember(object->prototype, id);
    return member;
}

// The member made for a write that found none: a new empty array.
RValue* CreateArrayMember(VTObjectBase* object, int id)
{
    // GetMemberSlot finds or makes the slot and its old content is released. The write barrier
    // then tells the collector that the object refers to the new array.
    RValue* member = object->GetMemberSlot(id);
    RValue_Free(member);
    RefDynamicArrayOfRValue* array = Array_New();
    *member = RValue_Undefined();
    member->arr = array;
    member->kind = KIND_ARRAY;
    GC_WriteBarrier(object, array);
    return member;
}

using HolderScope = VariableHolderScope;

// Keeps an object on the collector's temporary root stack for a scope.
class RootScope {
public:
    // Pushes one root and pops one, so these scopes must nest strictly.
    explicit RootScope(VTObjectBase* object) { GC_PushRoot(object); }
    ~RootScope() { GC_PopRoots(1); }
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;
};

bool ReadElement(VTObjectBase* owner, RValue* member, int32_t arrayIndex, RValue* out, bool forWrite, bool grow)
{
    // The owner is the current holder for this call alone, so the array code knows which object
    // owns the member.
    HolderScope holder(owner);
    return Array_GetElement(out, member, owner, arrayIndex, forWrite, grow);
}

// The read of an instance reached by a target: own member, else the
// prototype's; a write access makes the member when neither has it.
bool ReadMember(VTObjectBase* object, int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow)
{
    RValue* member = ReadableMember(object, id);
    if (member == nullptr) {
        // A read fails without creating anything. Only a write access turns a missing member into
        // a new empty array, made on the object itself and never on its prototype.
        if (!forWrite) return false;
        member = CreateArrayMember(object, id);
    }
    return ReadElement(object, member, arrayIndex, out, forWrite, grow);
}

// A member write without builtin setters, the object rooted meanwhile.
void WriteMemberRaw(VTObjectBase* object, int id, int32_t arrayIndex, const RValue* value)
{
    // The object stays rooted for the whole set. No builtin setter is consulted, so an instance
    // builtin id is written as a plain member.
    RootScope root(object);
    HolderScope holder(object);
    Array_SetElement(object->GetMemberSlot(id), value, object, arrayIndex);
}

void SetUnset(RValue* out)
{
    RValue_Free(out);
    *out = RValue_Unset();
}

const char* ObjectNameOrNull(int32_t objectIndex)
{
    // A missing object gives "(null)" and an existing one without a name gives the empty string;
    // ObjectNameForGet skips the existence check.
    if (!InstanceRef_ObjectExists(objectIndex)) return "(null)";
    const char* name = InstanceRef_ObjectName(objectIndex);
    return name != nullptr ? name : "";
}

const char* ObjectNameForGet(int32_t objectIndex)
{
    const char* name = InstanceRef_ObjectName(objectIndex);
    return name != nullptr ? name : "";
}

// The first live instance a target names by the walk's flags, or null.
CInstance* FirstLive(int32_t target, uint32_t flags)
{
    // LIVE is always added to the caller's flags, and the answer is the walk's first object as an
    // instance.
    InstanceWalk walk;
    walk.Init(target, nullptr, nullptr, INSTANCE_WALK_LIVE | flags);
    return AsInstance(walk.Current());
}

// Reports the failure the element reader or the instance lookup flagged;
// false when neither flagged one.
bool ReportFlaggedFailure(int32_t target, int id, int32_t arrayIndex)
{
    // The index error wins when both flags are set. Index 5 on a length-3 array, target 0 and id
    // 100002 reports "Variable Index [5] out of range [3] - 0.100002(100002,5)".
    if (g_ArrayState.indexError.indexError != 0) {
        RuntimeError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", g_ArrayState.indexError.index,
                     g_ArrayState.indexError.length, target, id, id, arrayIndex);
        return true;
    }
    if (g_ArrayState.indexError.missingInstance != 0) {
        RuntimeError("Unable to find any instance for object index '%d' name '%s'", target, ObjectNameForGet(target));
        return true;
    }
    return false;
}

void ReportGetFailure(int32_t target, int id, int32_t arrayIndex)
{
    if (!ReportFlaggedFailure(target, id, arrayIndex)) RuntimeError("Variable Get %d (%d, %d)", target, id, arrayIndex);
}

void ClearAccessErrors()
{
    g_ArrayState.indexError.indexError = 0;
    g_ArrayState.indexError.missingInstance = 0;
}

// A write that keeps the member's attribute flags; a member that was unset
// becomes enumerable, configurable and writable.
void WriteKeepingFlags(VTObjectBase* object, int id, int32_t arrayIndex, const RValue* value)
{
    RootScope root(object);
    RValue* member = object->GetMemberSlot(id);
    // Captured before the set so they can be put back after it.
    bool wasUnset = member->Kind() == KIND_UNSET;
    uint32_t flags = member->flags;
    {
        HolderScope holder(object);
        Array_SetElement(member, value, object, arrayIndex);
    }
    member->flags = wasUnset ? (RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE) : flags;
}

// Scope chains are short (normally the global struct alone); the bound keeps
// a walk finite whatever links code made.
constexpr int kScopeChainLimit = 1 << 16;

// The first object of the global scope chain whose member for the id is set.
VTObjectBase* ScopeHolder(int id)
{
    // The guard caps the walk at 65536 objects, so a cycle of links ends the walk with null
    // instead of looping forever.
    int guard = kScopeChainLimit;
    for (VTObjectBase* object = g_GlobalStruct; object != nullptr && guard-- > 0; object = object->scopeLink) {
        RValue* member = OwnMember(object, id);
        if (member != nullptr && member->Kind() != KIND_UNSET) return object;
    }
    return nullptr;
}

}  // namespace

bool Variable_GetValue_Direct(VTObjectBase* object, int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow)
{
    // Every early false return leaves out unset rather than holding its old value.
    SetUnset(out);
    if (object == nullptr) return false;
    // Instance builtins use the getter alone; a builtin without a getter reads as failed and never
    // falls back to a member.
    if (IsInstanceObject(object) && IsBuiltinInstanceVariable(id)) {
        const BuiltinVariable* variable = Variable_BuiltIn_Slot(id);
        if (variable == nullptr || variable->getter == nullptr) return false;
        return variable->getter(AsInstance(object), arrayIndex, out);
    }
    RValue* member = ReadableMember(object, id);
    // The running code's statics are consulted only when neither the object nor its prototype has
    // the member.
    if (member == nullptr && g_VariableAccessState.runningCode != nullptr &&
        g_VariableAccessState.runningCode->statics != nullptr)
        member = OwnMember(g_VariableAccessState.runningCode->statics, id);
    if (member == nullptr) {
        if (!forWrite) return false;
        // A write access with no member anywhere makes the array on the object, not in the
        // statics.
        member = CreateArrayMember(object, id);
    }
    return ReadElement(object, member, arrayIndex, out, forWrite, grow);
}

bool Variable_SetValue_Direct(VTObjectBase* object, int id, int32_t arrayIndex, const RValue* value)
{
    if (object == nullptr) return false;
    if (IsInstanceObject(object) && IsBuiltinInstanceVariable(id)) {
        const BuiltinVariable* variable = Variable_BuiltIn_Slot(id);
        if (variable != nullptr && variable->setter != nullptr)
            return variable->setter(AsInstance(object), arrayIndex, const_cast<RValue*>(value));
        RuntimeError("unable to set built in variable %s\n", Variable_BuiltIn_GetName(id));
        return false;
    }
    RootScope root(object);
    RValue* member = OwnMember(object, id);
    // An own member wins. A prototype member is used only when it is a property object; any other
    // inherited value is shadowed by a new own slot.
    if (member == nullptr && object->prototype != nullptr) {
        // A property the prototype defines is written through its setter.
        RValue* inherited = OwnMember(object->prototype, id);
        if (inherited != nullptr && inherited->Kind() == KIND_OBJECT && inherited->obj != nullptr &&
            inherited->obj->objectKind == OBJECT_KIND_PROPERTY)
            member = inherited;
    }
    if (member == nullptr) member = object->GetMemberSlot(id);
    HolderScope holder(object);
    Array_SetElement(member, value, object, arrayIndex);
    return true;
}

// Dispatches on the target: all instances, the global struct, noone, an instance id, or an object
// index. Noone reads undefined and succeeds without any report. Any other negative target leaves
// ok false and gets the generic report.
bool Variable_GetByTarget(int32_t target, int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow)
{
    ClearAccessErrors();
    bool ok = false;
    if (target == INSTANCE_ALL) {
        bool any = false;
        // Every instance holding the member is read into the same out, so the last one walked
        // decides both out and ok.
        InstanceRef_ForEach(INSTANCE_ALL, nullptr, nullptr, INSTANCE_WALK_LIVE, [&](CInstance* instance) {
            RValue* member = ReadableMember(AsObject(instance), id);
            if (member == nullptr) return;
            any = true;
            ok = ReadElement(AsObject(instance), member, arrayIndex, out, forWrite, grow);
        });
        // When no instance has the member, the missing-instance flag is set, and the report
        // becomes the "Unable to find any instance" message.
        if (!any) {
            ok = false;
            g_ArrayState.indexError.missingInstance = 1;
        }
    } else if (target == INSTANCE_GLOBAL) {
        ok = Variable_GetValue_Direct(g_GlobalStruct, id, arrayIndex, out, forWrite, grow);
    } else if (target == INSTANCE_NOONE) {
        RValue_Free(out);
        *out = RValue_Undefined();
        return true;
    } else if (target >= 0) {
        // An instance id finds that instance unless it is destroyed; an object index takes the
        // first live instance, or else a pending one of the type.
        CInstance* instance =
            target >= INSTANCE_ID_BASE ? InstanceRef_FindUndestroyed(target) : FirstLive(target, INSTANCE_WALK_PENDING);
        if (instance == nullptr)
            g_ArrayState.indexError.missingInstance = 1;
        else
            ok = ReadMember(AsObject(instance), id, arrayIndex, out, forWrite, grow);
    }
    if (!ok) ReportGetFailure(target, id, arrayIndex);
    return ok;
}

// Reports nothing and reads only one instance: the first live one for all, and for an object index
// the first live or pending one of the type or a descendant. Any target that finds no instance
// fails with the missing-instance flag set.
bool Variable_GetValue(int32_t target, int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow)
{
    g_ArrayState.indexError.missingInstance = 0;
    CInstance* instance = nullptr;
    if (target == INSTANCE_ALL)
        instance = FirstLive(INSTANCE_ALL, 0);
    else if (target >= INSTANCE_ID_BASE)
        instance = InstanceRef_FindUndestroyed(target);
    else if (target >= 0)
        instance = FirstLive(target, INSTANCE_WALK_PENDING | INSTANCE_WALK_PENDING_DESCENDANTS);
    if (instance == nullptr) {
        g_ArrayState.indexError.missingInstance = 1;
        return false;
    }
    return Variable_GetValue_Direct(AsObject(instance), id, arrayIndex, out, forWrite, grow);
}

void Variable_GetByTargetChecked(int32_t target, int id, int32_t arrayIndex, RValue* out)
{
    // Only the index flag is cleared here because Variable_GetValue clears the instance flag;
    // together they ensure the report sees only this read's flags.
    g_ArrayState.indexError.indexError = 0;
    if (!Variable_GetValue(target, id, arrayIndex, out, false, false)) ReportGetFailure(target, id, arrayIndex);
}

// An instance id writes that one instance. An object index or INSTANCE_ALL writes every instance
// the walk yields and returns the result of the last write.
bool Variable_SetByTarget(int32_t target, int id, int32_t arrayIndex, const RValue* value)
{
    if (target >= INSTANCE_ID_BASE) {
        CInstance* instance = InstanceRef_FindUndestroyed(target);
        if (instance != nullptr) return Variable_SetValue_Direct(AsObject(instance), id, arrayIndex, value);
        // A destroyed instance is still known: nothing is written, and nothing reported.
        if (InstanceRef_FindById(target) == nullptr)
            RuntimeError("Unable to find any instance for object index '%d'", target);
        return false;
    }
    // Other negative targets write nothing and report nothing.
    if (target < 0 && target != INSTANCE_ALL) return false;
    // Every live instance the target names; for an object type also the
    // pending instances of the type or a descendant.
    const uint32_t flags = INSTANCE_WALK_LIVE | INSTANCE_WALK_PENDING | INSTANCE_WALK_PENDING_DESCENDANTS;
    bool written = false;
    bool result = false;
    InstanceRef_ForEach(target, nullptr, nullptr, flags,
                        [&result, &written, id, arrayIndex, value](CInstance* instance) {
                            result = Variable_SetValue_Direct(AsObject(instance), id, arrayIndex, value);
                            written = true;
                        });
    if (written) return result;
    // When nothing was written, INSTANCE_ALL is reported only while a room runs. An object index
    // is reported unless the pending part of the walk, after the type's own instances are skipped,
    // still yields an instance.
    if (target == INSTANCE_ALL) {
        if (InstanceRef_RoomRunning()) RuntimeError("Unable to find any instance for object index '%d'", target);
        return result;
    }
    // A pending instance of the type that is not live still counts as found.
    InstanceWalk pending;
    pending.Init(target, nullptr, nullptr, flags & ~INSTANCE_WALK_LIVE);
    if (pending.CurrentSource() == InstanceWalk::SOURCE_TYPE) pending.SkipSource();
    if (pending.Current() == nullptr)
        RuntimeError("Unable to find any instance for object index '%d' name '%s'", target, ObjectNameOrNull(target));
    return result;
}

// Builtin setters are bypassed here. An instance id that finds nothing still returns true, and the
// walk for an object index also covers changed instances.
bool Variable_SetByTargetRaw(int32_t target, int id, int32_t arrayIndex, const RValue* value)
{
    if (target >= INSTANCE_ID_BASE) {
        if (CInstance* instance = InstanceRef_FindUndestroyed(target))
            WriteMemberRaw(AsObject(instance), id, arrayIndex, value);
        return true;
    }
    if (target < 0 && target != INSTANCE_ALL) return false;
    InstanceRef_ForEach(
        target, nullptr, nullptr, INSTANCE_WALK_LIVE | INSTANCE_WALK_CHANGED,
        [id, arrayIndex, value](CInstance* instance) { WriteMemberRaw(AsObject(instance), id, arrayIndex, value); });
    return true;
}

// For an object index, the walk's first object counts only when it comes from the type's own list;
// each later source's first instance then replaces it. Otherwise, or when nothing is found, the
// target is looked up as an instance id, and a miss is reported.
CInstance* Object_FindFirstInstance(int32_t target)
{
    CInstance* found = nullptr;
    if (target >= 0 && target < INSTANCE_ID_BASE && InstanceRef_ObjectExists(target)) {
        InstanceWalk walk;
        walk.Init(target, nullptr, nullptr,
                  INSTANCE_WALK_LIVE | INSTANCE_WALK_PENDING | INSTANCE_WALK_PENDING_DESCENDANTS);
        VTObjectBase* first = walk.Current();
        if (first != nullptr && walk.CurrentSource() == InstanceWalk::SOURCE_TYPE) {
            found = AsInstance(first);
            // Instances that changed object or activation this step are the
            // most recent word on the object: the first of each replaces it.
            for (walk.SkipSource(); VTObjectBase* pending = walk.Current(); walk.SkipSource())
                found = AsInstance(pending);
        }
    }
    if (found == nullptr) found = InstanceRef_FindById(target);
    if (found == nullptr)
        RuntimeError("Unable to find any instance for object index '%d' name '%s'", target, ObjectNameOrNull(target));
    return found;
}

// An object value is read directly and a numeric value is read as a target with reporting; any
// other kind leaves out untouched.
void Variable_GetFromTarget(const RValue* target, int id, int32_t arrayIndex, RValue* out)
{
    if (target->Kind() == KIND_OBJECT) {
        Variable_GetValue_Direct(target->obj, id, arrayIndex, out, false, false);
        return;
    }
    if (!RValue_IsNumericKind(target->kind)) return;
    Variable_GetByTargetChecked(RValue_ToInt32(target), id, arrayIndex, out);
}

// reported holds the instance's object index for an instance object, -1 for other objects, or the
// numeric target, so the flag reports name the right object. Without a flag, the message names the
// variable and the object pointer, which is null for numeric targets.
bool Variable_GetFromTargetChecked(const RValue* target, int id, int32_t arrayIndex, RValue* out, bool forWrite,
                                   bool grow)
{
    int32_t reported = -1;
    VTObjectBase* object = nullptr;
    bool ok;
    if (target->Kind() == KIND_OBJECT) {
        object = target->obj;
        ClearAccessErrors();
        if (object != nullptr && IsInstanceObject(object)) reported = Instance_GetObjectIndex(AsInstance(object));
        ok = Variable_GetValue_Direct(object, id, arrayIndex, out, forWrite, grow);
    } else {
        reported = RValue_ToInt32(target);
        ok = Variable_GetByTarget(reported, id, arrayIndex, out, forWrite, grow);
    }
    if (ok) return true;
    if (!ReportFlaggedFailure(reported, id, arrayIndex))
        RuntimeError("Unable to get variable %s from object %p\n", Variable_GetName(-1, id),
                     static_cast<void*>(object));
    return false;
}

// An object value goes through Variable_SetValue_Direct and its builtin setters; a numeric target
// takes the raw write, which calls no builtin setter.
void Variable_SetOnTarget(const RValue* target, int id, int32_t arrayIndex, const RValue* value)
{
    if (target->Kind() == KIND_OBJECT) {
        Variable_SetValue_Direct(target->obj, id, arrayIndex, value);
        return;
    }
    Variable_SetByTargetRaw(RValue_ToInt32(target), id, arrayIndex, value);
}

// A write access ensures the global's member is an array, replacing any non-array value with a new
// empty one. A read of a missing member reads a local unset value instead.
bool Variable_Global_Get(int id, int32_t arrayIndex, RValue* out, bool forWrite, bool grow)
{
    VTObjectBase* global = g_GlobalStruct;
    if (global == nullptr) return false;
    RValue missing = RValue_Unset();
    RValue* member = OwnMember(global, id);
    if (forWrite) {
        if (member == nullptr) member = global->GetMemberSlot(id);
        if (member->Kind() != KIND_ARRAY) member = CreateArrayMember(global, id);
    }
    if (member == nullptr) member = &missing;
    bool ok = ReadElement(global, member, arrayIndex, out, forWrite, grow);
    if (out->Kind() == KIND_UNSET) {
        // An unassigned global named like a builtin reads as that builtin,
        // callable as a method.
        int function = -1;
        const char* name = Variable_GetName(-1, id);
        // Only function ids below FUNCTION_ID_SCRIPT_BASE qualify, so script functions never stand
        // in; this path returns true even if the element read failed.
        if (name != nullptr && Function_Find(name, &function) && function >= 0 && function < FUNCTION_ID_SCRIPT_BASE) {
            RValue_Free(out);
            CScriptRef* method = Method_CreateEmpty(out);
            method->nativeRoutine = Function_Row(function)->handler;
            return true;
        }
    }
    return ok;
}

void Variable_Global_Set(int id, int32_t arrayIndex, const RValue* value)
{
    // Writes the global struct itself, ignoring the scope chain and accessors, unlike
    // Variable_GlobalScope_Set.
    if (g_GlobalStruct != nullptr) WriteKeepingFlags(g_GlobalStruct, id, arrayIndex, value);
}

// Walks from the global struct and takes the first object whose member reads as set. An accessor
// found there is replaced in out by its getter's result.
bool Variable_GlobalScope_Get(int id, int32_t arrayIndex, RValue* out)
{
    int guard = kScopeChainLimit;
    for (VTObjectBase* object = g_GlobalStruct; object != nullptr && guard-- > 0; object = object->scopeLink) {
        RValue* member = OwnMember(object, id);
        if (member == nullptr) continue;
        ReadElement(object, member, arrayIndex, out, false, false);
        if (out->Kind() == KIND_UNSET) continue;
        if (JS_IsAccessorObject(out)) {
            RValue accessor = *out;  // object values hold no count: a plain copy
            *out = RValue_Undefined();
            Accessor_CallGetter(object, out, &accessor);
        }
        return true;
    }
    return false;
}

void Variable_GlobalScope_Set(int id, int32_t arrayIndex, const RValue* value)
{
    // The first object holding the member set is written, else the global struct. An accessor
    // member is written through its setter, with arrayIndex ignored.
    VTObjectBase* target = ScopeHolder(id);
    if (target == nullptr) target = g_GlobalStruct;
    if (target == nullptr) return;
    RValue* member = OwnMember(target, id);
    if (member != nullptr && JS_IsAccessorObject(member)) {
        Accessor_CallSetter(target, value, member);
        return;
    }
    WriteKeepingFlags(target, id, arrayIndex, value);
}

// Deleting a name that no object holds succeeds, while a held member without the configurable flag
// refuses. Deletion writes the unset marker into the element rather than removing the member.
bool Variable_GlobalScope_Delete(int id, int32_t arrayIndex)
{
    VTObjectBase* holder = ScopeHolder(id);
    if (holder == nullptr) return true;
    RValue* member = OwnMember(holder, id);
    if ((member->flags & RVFLAG_CONFIGURABLE) == 0) return false;
    RValue unset = RValue_Unset();
    RootScope root(holder);
    HolderScope scope(holder);
    Array_SetElement(member, &unset, holder, arrayIndex);
    return true;
}

// Instances give their object's name and accessors and methods fixed words. Other objects give
// their class name, with the anonymous-struct name shown as "struct" and the script prefix cut
// off. When nothing is found or there is no name, the missing-instance flag is set.
const char* Variable_GetTargetName(CInstance* self, CInstance* other, int32_t target)
{
    const char* name = nullptr;
    VTObjectBase* found = GetInstanceForId(self, other, target);
    if (found != nullptr) {
        if (IsInstanceObject(found)) {
            name = InstanceRef_ObjectName(Instance_GetObjectIndex(AsInstance(found)));
        } else if (found->objectKind == OBJECT_KIND_ACCESSOR) {
            name = "accessor";
        } else if (found->objectKind == OBJECT_KIND_METHOD) {
            name = "function";
        } else if (found->className != nullptr) {
            // Cutting the prefix's length leaves the rest of the class name, so "ksn_Script_Foo"
            // gives "Foo".
            static const char kScriptPrefix[] = "ksn_Script_";
            static const char kAnonymous[] = "___struct___";
            name = found->className;
            if (std::strncmp(name, kAnonymous, sizeof kAnonymous - 1) == 0)
                name = "struct";
            else if (std::strncmp(name, kScriptPrefix, sizeof kScriptPrefix - 1) == 0)
                name += sizeof kScriptPrefix - 1;
        }
    }
    if (name == nullptr) {
        g_ArrayState.indexError.missingInstance = 1;
        return "<unknown_object>";
    }
    return name;
}

// ---------------------------------------------------------------- the flag table and saved globals

namespace {

// One flag byte per global position counted from VARIABLE_ID_BASE.
constexpr int32_t kFlagTableLength = 10000;

struct VariableAccessFileState {
    uint8_t* globalFlags = nullptr;
    int32_t globalFlagCount = 0;
};
VariableAccessFileState s_state;
KILN_STATE_TYPE(VariableAccessFileState, globalFlags, globalFlagCount)

}  // namespace

// Any previous table is freed first. A failed allocation leaves the count at 0, so every flag
// lookup returns 0.
void Variable_Global_InitFlags()
{
    MemoryManager::Free(s_state.globalFlags);
    s_state.globalFlags = static_cast<uint8_t*>(MemoryManager::Alloc(kFlagTableLength, __FILE__, __LINE__, true));
    s_state.globalFlagCount = s_state.globalFlags != nullptr ? kFlagTableLength : 0;
}

void Variable_Global_FreeFlags()
{
    MemoryManager::Free(s_state.globalFlags);
    s_state.globalFlags = nullptr;
    s_state.globalFlagCount = 0;
}

uint8_t Variable_Global_GetFlag(int id)
{
    // 64-bit arithmetic keeps the subtraction from overflowing for ids near the int range; ids
    // outside the table read 0.
    int64_t n = static_cast<int64_t>(id) - VARIABLE_ID_BASE;
    return (n >= 0 && n < s_state.globalFlagCount) ? s_state.globalFlags[n] : 0;
}

int32_t Variable_Global_FlagCount() { return s_state.globalFlagCount; }

const RValue* Variable_Global_SavedValue(int32_t n)
{
    // The saved value of global n is the global struct's own member 100000 + n, or null when there
    // is no global struct.
    return g_GlobalStruct != nullptr ? OwnMember(g_GlobalStruct, VARIABLE_ID_BASE + n) : nullptr;
}

// Each loaded value moves into the global member at the same position and takes its reference
// along. A value with no member to go to is freed; an unset value creates no new member, while any
// other value does. The flag table is then replaced by a copy of the saved flags.
void Variable_Global_Restore(std::vector<RValue>& values, const std::vector<uint8_t>& flags)
{
    VTObjectBase* global = g_GlobalStruct;
    for (size_t n = 0; n < values.size(); ++n) {
        RValue& value = values[n];
        int id = VARIABLE_ID_BASE + static_cast<int>(n);
        RValue* member = global != nullptr ? OwnMember(global, id) : nullptr;
        if (member == nullptr && global != nullptr && value.Kind() != KIND_UNSET) member = global->GetMemberSlot(id);
        // The collector's root container hangs off the global struct by a
        // member that a game's global can share the slot of: a saved game
        // never replaces it (saved, it reads back as an object of no
        // address).
        if (member != nullptr && member->Kind() == KIND_OBJECT && member->obj != nullptr &&
            member->obj == g_VTObjectState.rootContainer) {
            RValue_Free(&value);
            continue;
        }
        if (member == nullptr) {
            RValue_Free(&value);
            continue;
        }
        // The loaded value moves in with its reference.
        RValue_Free(member);
        *member = value;
        member->flags = 0;
        if (value.Kind() == KIND_ARRAY && value.arr != nullptr) GC_WriteBarrier(global, value.arr);
        // The moved-out value is left undefined, so the vector no longer holds the reference the
        // member took.
        value = RValue_Undefined();
    }
    MemoryManager::Free(s_state.globalFlags);
    s_state.globalFlags = nullptr;
    s_state.globalFlagCount = 0;
    if (!flags.empty()) {
        s_state.globalFlags = static_cast<uint8_t*>(MemoryManager::Alloc(flags.size(), __FILE__, __LINE__, false));
        if (s_state.globalFlags != nullptr) {
            std::memcpy(s_state.globalFlags, flags.data(), flags.size());
            s_state.globalFlagCount = static_cast<int32_t>(flags.size());
        }
    }
}

void Variable_Global_ReportFormatChanged() { RuntimeError("Save game format has changed"); }

KILN_STATE_TYPE(VariableAccessState, runningCode)

void VariableAccess_WriteState(StateFields& out)
{
    out.Add("g_VariableAccessState", g_VariableAccessState);
    out.Add("", s_state);
}
