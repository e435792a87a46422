// The object_*, event_* and alarm_* builtins: thin adapters over the object
// types, event dispatch and the calling instance's alarms.
#include "world/ObjectBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/VTObject.h"
#include "world/AsyncEvent.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/PerformEvent.h"
#include "script/RuntimeError.h"

namespace {

// Alarms exist only on instances, so this checks the object kind of self before any alarm access.
bool IsInstance(CInstance* instance)
{
    return instance != nullptr && AsObject(instance)->objectKind == OBJECT_KIND_INSTANCE;
}

// Returns null for an index that names no type, so every caller checks for it.
CObject* ObjectArg(const BuiltinArgs& a, int i) { return Object_Data(a.Int(i)); }

void SetFlag(CObject* type, uint32_t flag, bool on)
{
    if (type != nullptr) type->flags = on ? (type->flags | flag) : (type->flags & ~flag);
}

// ---------------------------------------------------------------- object_*

KILN_BUILTIN(object_add) { Result_SetReal(result, Object_Add()); }

// The result is set to 0 before the checks, so both error paths return 0.
KILN_BUILTIN(object_delete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Int(0);
    Result_SetReal(result, 0.0);
    CObject* type = Object_Data(index);
    if (type == nullptr) {
        RuntimeError("Trying to delete non-existing object.");
        return;
    }
    // Instances point at their type: it goes only when none is left, and the
    // per-event lists are made again without it.
    if (!Object_Delete(index)) {
        RuntimeError("Trying to delete an object that still has instances.");
        return;
    }
    // The lists are rebuilt only after a successful delete, dropping the deleted type from every
    // per-event list.
    ObjectLists_Build();
    Result_SetReal(result, 1.0);
}

// Prints a message and reads none of its four registered arguments.
KILN_BUILTIN(object_event_add) { g_DebugConsole->Output("object_event_add :: deprecated function\n"); }

KILN_BUILTIN(object_event_clear)
{
    BuiltinArgs a(argc, args, 3);
    CObject* type = ObjectArg(a, 0);
    // Rebuilds the lists only when the type's own record defines a handler for this type and
    // number. A missing type, or a handler that is only inherited, does nothing.
    if (type != nullptr && type->FindOwnEvent(a.Int(1), a.Int(2)) != nullptr) ObjectLists_Build();
}

KILN_BUILTIN(object_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, Object_Exists(a.Int(0)) ? 1.0 : 0.0);
}

KILN_BUILTIN(object_get_name)
{
    BuiltinArgs a(argc, args, 1);
    const char* name = Object_GetName(a.Int(0));
    Result_SetString(result, name != nullptr ? name : "");
}

// The getters of a type's fields: the field, or -1 for a missing type.
template <int32_t CObject::*Field>
KILN_BUILTIN(ObjectGetIndex)
{
    BuiltinArgs a(argc, args, 1);
    CObject* type = ObjectArg(a, 0);
    // For object_get_parent, -1 is returned both for a missing type and for a type with no parent.
    Result_SetReal(result, type != nullptr ? type->*Field : -1);
}

template <uint32_t Flag>
KILN_BUILTIN(ObjectGetFlag)
{
    BuiltinArgs a(argc, args, 1);
    CObject* type = ObjectArg(a, 0);
    // Returns 1 only when the type exists and the flag bit is set.
    Result_SetReal(result, type != nullptr && (type->flags & Flag) != 0 ? 1.0 : 0.0);
}

template <uint32_t Flag>
KILN_BUILTIN(ObjectSetFlag)
{
    BuiltinArgs a(argc, args, 2);
    SetFlag(ObjectArg(a, 0), Flag, a.Bool(1));
}

KILN_BUILTIN(object_get_physics)
{
    BuiltinArgs a(argc, args, 1);
    CObject* type = ObjectArg(a, 0);
    // Reads usesPhysics, not the flags word.
    Result_SetReal(result, type != nullptr && type->usesPhysics ? 1.0 : 0.0);
}

KILN_BUILTIN(object_is_ancestor)
{
    BuiltinArgs a(argc, args, 2);
    CObject* type = ObjectArg(a, 0);
    Result_SetReal(result, type != nullptr && type->HasAncestor(a.Int(1)) ? 1.0 : 0.0);
}

KILN_BUILTIN(object_set_sprite)
{
    BuiltinArgs a(argc, args, 2);
    // The index is stored as given, without checking that it names a sprite.
    if (CObject* type = ObjectArg(a, 0)) type->spriteIndex = a.Int(1);
}

KILN_BUILTIN(object_set_mask)
{
    BuiltinArgs a(argc, args, 2);
    if (CObject* type = ObjectArg(a, 0)) type->maskIndex = a.Int(1);
}

KILN_BUILTIN(object_set_parent)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t index = a.Int(0);
    const int32_t parentIndex = a.Int(1);
    CObject* type = Object_Data(index);
    // Naming the type itself as its parent, or naming a missing type, returns without an error.
    if (index == parentIndex || type == nullptr) return;
    // Handlers from the old parent are stripped first. Each path below merges again: with no
    // parent, with the unchanged parent on error, or with the new parent.
    type->RemoveInheritedEvents();
    if (parentIndex < 0) {
        type->parentIndex = -1;
        type->parent = nullptr;
        ObjectLists_Build();
        return;
    }
    CObject* parent = Object_Data(parentIndex);
    if (parent == nullptr) {
        // The error may unwind into a try block: the type gets its own
        // inheritance back first.
        type->MergeAncestorEvents();
        RuntimeError("Setting a non-existing parent.");
        return;
    }
    // Refuses when the new parent descends from the type. For example, if B's parent is A, setting
    // A's parent to B finds A among B's ancestors.
    if (parent->HasAncestor(index)) {
        type->MergeAncestorEvents();
        RuntimeError("Creating a cycle in the parent relation.");
        return;
    }
    // Both fields are set before the merge, so the merge walks the new chain.
    type->parentIndex = parentIndex;
    type->parent = parent;
    type->MergeAncestorEvents();
    ObjectLists_Build();
}

// ---------------------------------------------------------------- event_*

KILN_BUILTIN(event_perform)
{
    BuiltinArgs a(argc, args, 2);
    // Runs the event of the given type and number on self, using self's own type.
    PerformInstanceEvent(self, other, a.Int(0), a.Int(1));
}

KILN_BUILTIN(event_perform_object)
{
    BuiltinArgs a(argc, args, 3);
    // The first argument picks the object type whose handler runs on self.
    PerformEvent(self, other, a.Int(0), a.Int(1), a.Int(2));
}

KILN_BUILTIN(event_user)
{
    BuiltinArgs a(argc, args, 1);
    // User event n is the Other event numbered OTHER_USER0 + n. For example, event_user(2) runs
    // number OTHER_USER0 + 2.
    PerformInstanceEvent(self, other, EVENT_OTHER, OTHER_USER0 + a.Int(0));
}

KILN_BUILTIN(event_inherited) { DirectCall_EventInherited(self, other); }

KILN_BUILTIN(event_perform_async)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t subType = a.Int(0);
    // The script passes the subtype first, but AsyncEvent_Post takes the map first.
    AsyncEvent_Post(a.Int(1), subType);
}

// ---------------------------------------------------------------- alarm_*

KILN_BUILTIN(alarm_get)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Int(0);
    // Returns -1 when self is not an instance.
    Result_SetReal(result, IsInstance(self) ? self->GetAlarm(index) : -1);
}

KILN_BUILTIN(alarm_set)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t index = a.Int(0);
    const int32_t value = a.Int(1);
    if (IsInstance(self)) self->SetAlarm(index, value);
}

// In registration order.
const BuiltinRow kObjectBuiltins[] = {
    {"object_add", object_add, 0},
    {"object_delete", object_delete, 1},
    {"object_event_add", object_event_add, 4},
    {"object_event_clear", object_event_clear, 3},
    {"object_exists", object_exists, 1},
    {"object_get_name", object_get_name, 1},
    {"object_get_sprite", ObjectGetIndex<&CObject::spriteIndex>, 1},
    {"object_get_mask", ObjectGetIndex<&CObject::maskIndex>, 1},
    {"object_get_parent", ObjectGetIndex<&CObject::parentIndex>, 1},
    {"object_get_solid", ObjectGetFlag<OBJECT_SOLID>, 1},
    {"object_get_visible", ObjectGetFlag<OBJECT_VISIBLE>, 1},
    {"object_get_persistent", ObjectGetFlag<OBJECT_PERSISTENT>, 1},
    {"object_get_physics", object_get_physics, 1},
    {"object_is_ancestor", object_is_ancestor, 2},
    {"object_set_sprite", object_set_sprite, 2},
    {"object_set_mask", object_set_mask, 2},
    {"object_set_solid", ObjectSetFlag<OBJECT_SOLID>, 2},
    {"object_set_visible", ObjectSetFlag<OBJECT_VISIBLE>, 2},
    {"object_set_persistent", ObjectSetFlag<OBJECT_PERSISTENT>, 2},
    {"object_set_parent", object_set_parent, 2},
};

// Also carries the alarm builtins, so InitEventFunctions registers both.
const BuiltinRow kEventBuiltins[] = {
    {"event_perform", event_perform, 2},
    {"event_perform_object", event_perform_object, 3},
    {"event_user", event_user, 1},
    {"event_inherited", event_inherited, 0},
    {"event_perform_async", event_perform_async, 2},
    {"alarm_get", alarm_get, 1},
    {"alarm_set", alarm_set, 2},
};

}  // namespace

// Uses the event now being dispatched: its object, type and number. It runs the same event with
// the parent's handler. Nothing happens when the current type is missing or its parent index names
// no type.
void DirectCall_EventInherited(CInstance* self, CInstance* other)
{
    CObject* current = Object_Data(g_World.event.object);
    if (current == nullptr || !Object_Exists(current->parentIndex)) return;
    PerformEvent(self, other, current->parentIndex, g_World.event.type, g_World.event.number);
}

// Takes the subtype before the map, as the builtin does, and swaps them for AsyncEvent_Post.
void DirectCall_EventPerformAsync(CInstance*, CInstance*, int32_t subType, int32_t map)
{
    AsyncEvent_Post(map, subType);
}

void InitObjectFunctions() { Builtin_AddRows(kObjectBuiltins); }

void InitEventFunctions() { Builtin_AddRows(kEventBuiltins); }
