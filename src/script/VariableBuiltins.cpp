/*
 * Registers the script builtins that test, read, write, list, count and remove variables by name
 * on the global struct, on instances and on structs. A name becomes an id through the builtin
 * variable table first and the name table second; only stores enter a new name into the table.
 * Reads, writes, listing and counting use the first instance a reference resolves to, while the
 * exists test walks every live instance the reference names. Stores of member ids on anything but
 * the global struct write the member slot directly; other stores go through
 * Variable_SetValue_Direct. The struct_ builtins reuse the instance implementations, and
 * InitVariableFunctions adds them all to the builtin table.
 */
#include "script/VariableBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/MemberMap.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/BuiltinVariable.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------- names and targets

// The id of a name that may exist: a builtin variable's slot, else the name
// table's id; -1 when neither knows it.
int FindId(const char* name)
{
    const int slot = Variable_BuiltIn_Find(name);
    // A builtin slot wins over a name table entry of the same name, so a name such as a builtin's
    // always maps below the builtin boundary here.
    return slot >= 0 ? slot : Variable_LookupName(name);
}

// The id a store uses: the name is entered into the table when new.
int FindOrAddId(const char* name)
{
    const int slot = Variable_BuiltIn_Find(name);
    return slot >= 0 ? slot : Variable_FindOrAddName(name);
}

// Ids in [0, boundary) are per-instance builtins; the global builtins refuse to read or write
// them.
bool IsInstanceBuiltin(int id) { return id >= 0 && id < Variable_BuiltIn_Boundary(); }

// A struct or instance value is the target itself; anything else is an
// instance reference, resolved to the first instance it names.
VTObjectBase* Target(CInstance* self, CInstance* other, const RValue* value)
{
    if (value->Kind() == KIND_OBJECT) return value->obj;
    // A number such as 100005 is taken as an instance id and an object index names that object's
    // first instance; a null result makes every caller below do nothing.
    return GetInstanceForId(self, other, RValue_ToInt32(value));
}

bool IsInternalName(const char* name) { return std::strncmp(name, "@@", 2) == 0; }

RValue* OwnMember(VTObjectBase* object, int id)
{
    // An id inside the slot array's capacity is answered by the slot alone, even when that slot is
    // unset; the member map is consulted only for ids outside it or when there are no slots.
    if (object->slots != nullptr && id >= 0 && id < object->slotCapacity) return &object->slots[id];
    if (object->memberMap == nullptr) return nullptr;
    MemberMap::Element* element = object->memberMap->Find(id);
    return element != nullptr ? element->value : nullptr;
}

bool HasOwnOrPrototypeMember(VTObjectBase* object, int id)
{
    auto has = [id](VTObjectBase* o) {
        const RValue* member = o != nullptr ? OwnMember(o, id) : nullptr;
        return member != nullptr && member->Kind() != KIND_UNSET;
    };
    // Only one prototype level is looked at, and an unset member counts as absent.
    return has(object) || has(object->prototype);
}

// The test of one object: an instance has the variable when a read of it
// gives a value; a struct when it or its prototype holds the member (under
// the builtin slot, or failing that under the name table's id).
bool HasVariable(VTObjectBase* object, int id, const char* name)
{
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        RValue value = RValue_Unset();
        const bool read = Variable_GetValue_Direct(object, id, ARRAY_INDEX_NONE, &value, false, false);
        const bool has = read && value.Kind() != KIND_UNSET;
        RValue_Free(&value);
        return has;
    }
    if (HasOwnOrPrototypeMember(object, id)) return true;
    const int named = Variable_LookupName(name);
    // The second lookup covers a struct member stored under the name table's id while FindId gave
    // a builtin slot; when both ids agree the member was already tested.
    return named >= 0 && named != id && HasOwnOrPrototypeMember(object, named);
}

void SetUndefinedIfUnset(RValue& result)
{
    if (result.Kind() == KIND_UNSET) Result_Set(result, RValue_Undefined());
}

// ---------------------------------------------------------------- stores

// Writes the variable of the target; gives whether the raw member path was
// taken (for the result of the pre and post forms).
bool Store(VTObjectBase* target, int id, const RValue* value)
{
    // The raw path is kept for non-global targets with member ids; builtin slots and every global
    // store go through the setter path.
    if (target != g_GlobalStruct && id >= Variable_BuiltIn_Boundary()) {
        // The target is rooted while the slot is fetched and written, and held as the element
        // holder so array write barriers see it.
        GCRootScope root(target);
        VariableHolderScope holder(target);
        Array_SetElement(target->GetMemberSlot(id), value, target, ARRAY_INDEX_NONE);
        return true;
    }
    Variable_SetValue_Direct(target, id, ARRAY_INDEX_NONE, value);
    return false;
}

// The value a store would replace (or has made), as the store's path reads it.
void ReadStored(VTObjectBase* target, int id, RValue& result)
{
    if (target != g_GlobalStruct && id >= Variable_BuiltIn_Boundary()) {
        const RValue* member = OwnMember(target, id);
        // Only the target's own member is read here, never its prototype.
        Result_SetCopy(result, member != nullptr && member->Kind() != KIND_UNSET ? member : nullptr);
        return;
    }
    RValue value = RValue_Unset();
    Variable_GetValue_Direct(target, id, ARRAY_INDEX_NONE, &value, false, false);
    Result_Set(result, value);
    SetUndefinedIfUnset(result);
}

enum class StoreResult {
    None,
    Before,
    After
};

void SetByName(RValue& result, CInstance* self, CInstance* other, const RValue* targetValue, const char* name,
               const RValue* value, StoreResult wanted)
{
    if (name == nullptr) return;
    if (IsInternalName(name)) {
        RuntimeError("illegal to use internal names (names that start with @@)");
        return;
    }
    VTObjectBase* target = Target(self, other, targetValue);
    if (target == nullptr) return;
    const int id = FindOrAddId(name);
    if (id < 0) return;
    // Before gives the old value for the post form and After the new one for the pre form; for
    // example, storing 5 over 3 gives 3 for set_post and 5 for set_pre.
    if (wanted == StoreResult::Before) ReadStored(target, id, result);
    Store(target, id, value);
    if (wanted == StoreResult::After) ReadStored(target, id, result);
}

// ---------------------------------------------------------------- globals

KILN_BUILTIN(variable_global_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, false);
    const int id = FindId(a.Text(0));
    if (id < 0) return;
    RValue value = RValue_Unset();
    const bool read = Variable_GetValue_Direct(g_GlobalStruct, id, ARRAY_INDEX_NONE, &value, false, false);
    // Unlike variable_global_get, a builtin slot is read here too, so a builtin variable counts as
    // existing when it reads as set.
    Result_SetBool(result, read && value.Kind() != KIND_UNSET);
    RValue_Free(&value);
}

KILN_BUILTIN(variable_global_get)
{
    BuiltinArgs a(argc, args, 1);
    Result_Set(result, RValue_Unset());
    const int id = FindId(a.Text(0));
    // An instance builtin, or an unknown name, leaves the result unset, which then reads as
    // undefined.
    if (id >= 0 && !IsInstanceBuiltin(id))
        Variable_GetValue_Direct(g_GlobalStruct, id, ARRAY_INDEX_NONE, &result, false, false);
    SetUndefinedIfUnset(result);
}

KILN_BUILTIN(variable_global_set)
{
    BuiltinArgs a(argc, args, 2);
    const char* name = a.Text(0);
    const int slot = Variable_BuiltIn_Find(name);
    if (slot < 0) {
        // A name with no builtin slot goes through Variable_Global_Set, so an existing global
        // keeps its attribute flags.
        Variable_Global_Set(Variable_FindOrAddName(name), ARRAY_INDEX_NONE, a.Value(1));
        return;
    }
    // An instance builtin named as a global is ignored silently; the other builtins use their
    // setter on the global struct.
    if (IsInstanceBuiltin(slot)) return;
    Variable_SetValue_Direct(g_GlobalStruct, slot, ARRAY_INDEX_NONE, a.Value(1));
}

// ---------------------------------------------------------------- instances and structs

// A reference names every instance it walks to; the first that has the
// variable answers.
KILN_BUILTIN(variable_instance_exists)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetBool(result, false);
    const char* name = a.Text(1);
    if (a.Kind(0) == KIND_OBJECT) {
        // A struct or instance value is tested on its own, with no walk; a null object gives
        // false.
        Result_SetBool(result, a.Value(0)->obj != nullptr && Struct_HasMember(a.Value(0)->obj, name));
        return;
    }
    const int id = FindId(name);
    // An unknown name gives false before any instance is walked.
    if (id < 0) return;
    InstanceWalk walk;
    for (walk.Init(RValue_ToInt32(a.Value(0)), self, other, INSTANCE_WALK_LIVE | INSTANCE_WALK_WITH_ITERATOR);
         VTObjectBase* object = walk.Current(); walk.Next()) {
        if (HasVariable(object, id, name)) {
            Result_SetBool(result, true);
            return;
        }
    }
}

KILN_BUILTIN(variable_instance_get)
{
    BuiltinArgs a(argc, args, 2);
    Result_Set(result, RValue_Unset());
    VTObjectBase* target = Target(self, other, a.Value(0));
    // A null target skips the name lookup, so the result stays unset and reads as undefined.
    const int id = target != nullptr ? FindId(a.Text(1)) : -1;
    if (id >= 0) Variable_GetValue_Direct(target, id, ARRAY_INDEX_NONE, &result, false, false);
    SetUndefinedIfUnset(result);
}

KILN_BUILTIN(variable_instance_set)
{
    BuiltinArgs a(argc, args, 3);
    SetByName(result, self, other, a.Value(0), a.Text(1), a.Value(2), StoreResult::None);
}

KILN_BUILTIN(variable_struct_set_pre)
{
    BuiltinArgs a(argc, args, 3);
    SetByName(result, self, other, a.Value(0), a.Text(1), a.Value(2), StoreResult::After);
}

KILN_BUILTIN(variable_struct_set_post)
{
    BuiltinArgs a(argc, args, 3);
    SetByName(result, self, other, a.Value(0), a.Text(1), a.Value(2), StoreResult::Before);
}

// The names of the target's members: its slot array's set entries, then its
// member map's in the map's slot order.
KILN_BUILTIN(variable_instance_get_names)
{
    BuiltinArgs a(argc, args, 1);
    RValue names = RValue_Undefined();
    names.arr = Array_New();
    names.kind = KIND_ARRAY;
    // The empty array is stored first, so a null target gives an empty array rather than
    // undefined.
    Result_Set(result, names);
    VTObjectBase* target = Target(self, other, a.Value(0));
    if (target == nullptr) return;
    int32_t next = 0;
    auto add = [&](int id) {
        const char* name = Variable_GetName(0, id);
        RValue text = RValue_Undefined();
        RValue_SetString(&text, name != nullptr ? name : "");
        // next numbers the elements in the order found; with slots 1 and 3 set and one map entry,
        // the two slot names land at 0 and 1 and the map name at 2.
        Array_SetElement(&result, &text, nullptr, next++);
        RValue_Free(&text);
    };
    if (target->slots != nullptr) {
        for (int32_t id = 0; id < target->slotCapacity; ++id)
            if (target->slots[id].Kind() != KIND_UNSET) add(id);
    }
    if (target->memberMap != nullptr) target->memberMap->ForEach([&](MemberMap::Element& e) { add(e.key); });
}

KILN_BUILTIN(variable_instance_names_count)
{
    BuiltinArgs a(argc, args, 1);
    VTObjectBase* target = Target(self, other, a.Value(0));
    if (target == nullptr) {
        // A null target gives -1, where variable_instance_get_names gives an empty array.
        Result_SetReal(result, -1);
        return;
    }
    // Every map entry is counted, as get_names lists every map entry, so the count matches that
    // array's length.
    int32_t count = target->memberMap != nullptr ? target->memberMap->Count() : 0;
    if (target->slots != nullptr) {
        for (int32_t id = 0; id < target->slotCapacity; ++id)
            if (target->slots[id].Kind() != KIND_UNSET) ++count;
    }
    Result_SetReal(result, count);
}

KILN_BUILTIN(variable_struct_remove)
{
    BuiltinArgs a(argc, args, 2);
    Variable_StructRemove(self, other, a.Value(0), a.Value(1));
}

// The last column is each builtin's argument count, the same count its BuiltinArgs is built with.
const BuiltinRow kVariableBuiltins[] = {
    {"variable_global_exists", variable_global_exists, 1},
    {"variable_global_get", variable_global_get, 1},
    {"variable_global_set", variable_global_set, 2},
    {"variable_instance_exists", variable_instance_exists, 2},
    {"variable_instance_get", variable_instance_get, 2},
    {"variable_instance_set", variable_instance_set, 3},
    {"variable_instance_get_names", variable_instance_get_names, 1},
    {"variable_instance_names_count", variable_instance_names_count, 1},
    {"variable_struct_exists", variable_instance_exists, 2},
    {"variable_struct_get", variable_instance_get, 2},
    {"variable_struct_set", variable_instance_set, 3},
    {"variable_struct_set_pre", variable_struct_set_pre, 3},
    {"variable_struct_set_post", variable_struct_set_post, 3},
    {"variable_struct_get_names", variable_instance_get_names, 1},
    {"variable_struct_names_count", variable_instance_names_count, 1},
    {"variable_struct_remove", variable_struct_remove, 2},
};

}  // namespace

void InitVariableFunctions() { Builtin_AddRows(kVariableBuiltins); }

bool Struct_HasMember(VTObjectBase* object, const char* name)
{
    const int id = FindId(name);
    // A null object or an unknown name gives false.
    return object != nullptr && id >= 0 && HasVariable(object, id, name);
}

void DirectCall_VariableStructSet(CInstance* self, CInstance* other, const RValue* target, const RValue* name,
                                  const RValue* value)
{
    // The store's result is not wanted, so it goes into a local that is released afterwards; a
    // null name makes SetByName return without storing.
    RValue unused = RValue_Undefined();
    SetByName(unused, self, other, target, RValue_GetCString(name), value, StoreResult::None);
    RValue_Free(&unused);
}

// The member leaves the target's map: its value is released and the entries
// after it shift back.
void Variable_StructRemove(CInstance* self, CInstance* other, const RValue* target, const RValue* name)
{
    VTObjectBase* object = Target(self, other, target);
    const char* text = RValue_GetCString(name);
    int id = text != nullptr ? FindId(text) : -1;
    // Only member map entries are removed; a member held in the slot array stays.
    if (object == nullptr || id < 0 || object->memberMap == nullptr) return;
    MemberMap::Element* element = object->memberMap->Find(id);
    if (element == nullptr) {
        id = Variable_LookupName(text);
        // The retry under the name table's id finds a member stored under that id when FindId gave
        // a builtin slot.
        element = id >= 0 ? object->memberMap->Find(id) : nullptr;
    }
    if (element == nullptr) return;
    RValue* cell = element->value;
    // The cell pointer is taken before Remove shifts the entries, so the value is released and the
    // cell returned to the pool through it afterwards.
    RValue_Clear(cell);
    object->memberMap->Remove(id);
    RValuePool_ReturnCell(cell, nullptr);
}
