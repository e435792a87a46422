/*
 * Implements and registers the script builtins for object types, events and alarms. Object
 * builtins look up the type by the index in argument 0; for an unknown index the getters give -1
 * or 0 and the setters do nothing. Builtins that change a type's events or parent rebuild the
 * per-event lists with ObjectLists_Build. The event builtins pass on to PerformEvent,
 * PerformInstanceEvent and AsyncEvent_Post. InitObjectFunctions and InitEventFunctions add every
 * builtin to the function table with its declared argument count.
 */
#include "runner/ObjectBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/VTObject.h"
#include "runner/AsyncEvent.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "runner/ObjectLists.h"
#include "runner/PerformEvent.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

namespace {

using Args = RValue*;

// True only for an instance. A struct passed as self fails this test, so the alarm builtins ignore
// it.
bool IsInstance(CInstance* instance)
{
    return instance != nullptr && AsObject(instance)->objectKind == OBJECT_KIND_INSTANCE;
}

// Null when argument i names no object type. The callers rely on this null to do nothing.
CObject* ObjectArg(const RValue* args, int i) { return Object_Data(VTGetInt32(args, i)); }

// Sets or clears the bits of flag on the type's flags and leaves the other bits as they are; a
// null type is ignored.
void SetFlag(CObject* type, uint32_t flag, bool on)
{
    if (type != nullptr) type->flags = on ? (type->flags | flag) : (type->flags & ~flag);
}

// ---------------------------------------------------------------- object_*

void object_add(RValue& result, CInstance*, CInstance*, int, Args) { result = RValue_Real(Object_Add()); }

void object_delete(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t index = VTGetInt32(args, 0);
    // The result is 0 unless the delete goes through, so both error paths return 0.
    result = RValue_Real(0.0);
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
    // Only after a successful delete, so that the per-event lists no longer name the removed type.
    ObjectLists_Build();
    result = RValue_Real(1.0);
}

void object_event_add(RValue&, CInstance*, CInstance*, int, Args)
{
    // Only logs; the result is left as the caller gave it.
    g_DebugConsole->Output("object_event_add :: deprecated function\n");
}

void object_event_clear(RValue&, CInstance*, CInstance*, int, Args args)
{
    CObject* type = ObjectArg(args, 0);
    // The lists are rebuilt only when the type has its own event of that type and number; an
    // unknown type or a missing event changes nothing.
    if (type != nullptr && type->FindOwnEvent(VTGetInt32(args, 1), VTGetInt32(args, 2)) != nullptr) ObjectLists_Build();
}

void object_exists(RValue& result, CInstance*, CInstance*, int, Args args)
{
    result = RValue_Real(Object_Exists(VTGetInt32(args, 0)) ? 1.0 : 0.0);
}

void object_get_name(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const char* name = Object_GetName(VTGetInt32(args, 0));
    // A type without a name gives the empty string, not an undefined value.
    RValue_SetString(&result, name != nullptr ? name : "");
}

void object_get_sprite(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CObject* type = ObjectArg(args, 0);
    result = RValue_Real(type != nullptr ? type->spriteIndex : -1);
}

void object_get_mask(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CObject* type = ObjectArg(args, 0);
    result = RValue_Real(type != nullptr ? type->maskIndex : -1);
}

void object_get_parent(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CObject* type = ObjectArg(args, 0);
    result = RValue_Real(type != nullptr ? type->parentIndex : -1);
}

// One getter for each flag bit, registered for solid, visible and persistent; the result is 1 only
// when the type exists and the bit is set.
template <uint32_t Flag>
void ObjectGetFlag(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CObject* type = ObjectArg(args, 0);
    result = RValue_Real(type != nullptr && (type->flags & Flag) != 0 ? 1.0 : 0.0);
}

// The value is read as a bool; an unknown type is ignored in SetFlag.
template <uint32_t Flag>
void ObjectSetFlag(RValue&, CInstance*, CInstance*, int, Args args)
{
    SetFlag(ObjectArg(args, 0), Flag, VTGetBool(args, 1));
}

void object_get_physics(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CObject* type = ObjectArg(args, 0);
    result = RValue_Real(type != nullptr && type->usesPhysics ? 1.0 : 0.0);
}

void object_is_ancestor(RValue& result, CInstance*, CInstance*, int, Args args)
{
    CObject* type = ObjectArg(args, 0);
    // Argument 1 is the index of the ancestor to test; the result is 0 when the type itself is
    // unknown.
    result = RValue_Real(type != nullptr && type->HasAncestor(VTGetInt32(args, 1)) ? 1.0 : 0.0);
}

void object_set_sprite(RValue&, CInstance*, CInstance*, int, Args args)
{
    if (CObject* type = ObjectArg(args, 0)) type->spriteIndex = VTGetInt32(args, 1);
}

void object_set_mask(RValue&, CInstance*, CInstance*, int, Args args)
{
    if (CObject* type = ObjectArg(args, 0)) type->maskIndex = VTGetInt32(args, 1);
}

void object_set_parent(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t index = VTGetInt32(args, 0);
    const int32_t parentIndex = VTGetInt32(args, 1);
    CObject* type = Object_Data(index);
    // Making a type its own parent, or naming no type, leaves everything unchanged and raises no
    // error.
    if (index == parentIndex || type == nullptr) return;
    // The inherited events are removed before any branch, so each later path either merges them
    // again or rebuilds the lists.
    type->RemoveInheritedEvents();
    // Any negative parent index detaches the type.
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
    // A cycle check: when the type is already an ancestor of the new parent, linking them would
    // close a loop. For example, B's parent is A, and A's parent would become B.
    if (parent->HasAncestor(index)) {
        type->MergeAncestorEvents();
        RuntimeError("Creating a cycle in the parent relation.");
        return;
    }
    // Both the index and the pointer are set before the merge, so the merge walks the new chain of
    // ancestors.
    type->parentIndex = parentIndex;
    type->parent = parent;
    type->MergeAncestorEvents();
    ObjectLists_Build();
}

// ---------------------------------------------------------------- event_*

void event_perform(RValue&, CInstance* self, CInstance* other, int, Args args)
{
    PerformInstanceEvent(self, other, VTGetInt32(args, 0), VTGetInt32(args, 1));
}

void event_perform_object(RValue&, CInstance* self, CInstance* other, int, Args args)
{
    PerformEvent(self, other, VTGetInt32(args, 0), VTGetInt32(args, 1), VTGetInt32(args, 2));
}

void event_user(RValue&, CInstance* self, CInstance* other, int, Args args)
{
    // User event n is performed as the other event OTHER_USER0 + n on self.
    PerformInstanceEvent(self, other, EVENT_OTHER, OTHER_USER0 + VTGetInt32(args, 0));
}

void event_inherited(RValue&, CInstance* self, CInstance* other, int, Args) { DirectCall_EventInherited(self, other); }

void event_perform_async(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t subType = VTGetInt32(args, 0);
    // Argument 0 is the subtype and argument 1 the map, while AsyncEvent_Post takes the map first.
    AsyncEvent_Post(VTGetInt32(args, 1), subType);
}

// ---------------------------------------------------------------- alarm_*

void alarm_get(RValue& result, CInstance* self, CInstance*, int, Args args)
{
    const int32_t index = VTGetInt32(args, 0);
    // -1 when self is not an instance, the same as for a missing type.
    result = RValue_Real(IsInstance(self) ? self->GetAlarm(index) : -1);
}

void alarm_set(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t index = VTGetInt32(args, 0);
    const int32_t value = VTGetInt32(args, 1);
    if (IsInstance(self)) self->SetAlarm(index, value);
}

}  // namespace

void DirectCall_EventInherited(CInstance* self, CInstance* other)
{
    // Works from the event now running (g_CurrentEventObject, type and number), not from self's
    // own type. The event is run again on the parent of the object that owns the running event.
    CObject* current = Object_Data(g_CurrentEventObject);
    // Does nothing when no event object is running or when the parent index names no existing
    // type.
    if (current == nullptr || !Object_Exists(current->parentIndex)) return;
    PerformEvent(self, other, current->parentIndex, g_CurrentEventType, g_CurrentEventNumber);
}

void DirectCall_EventPerformAsync(CInstance*, CInstance*, int32_t subType, int32_t map)
{
    // The same post as event_perform_async, with the arguments already unpacked.
    AsyncEvent_Post(map, subType);
}

void InitObjectFunctions()
{
    // The number after each builtin is its declared argument count.
    Function_Add("object_add", object_add, 0, true);
    Function_Add("object_delete", object_delete, 1, true);
    Function_Add("object_event_add", object_event_add, 4, true);
    Function_Add("object_event_clear", object_event_clear, 3, true);
    Function_Add("object_exists", object_exists, 1, true);
    Function_Add("object_get_name", object_get_name, 1, true);
    Function_Add("object_get_sprite", object_get_sprite, 1, true);
    Function_Add("object_get_mask", object_get_mask, 1, true);
    Function_Add("object_get_parent", object_get_parent, 1, true);
    Function_Add("object_get_solid", ObjectGetFlag<OBJECT_SOLID>, 1, true);
    Function_Add("object_get_visible", ObjectGetFlag<OBJECT_VISIBLE>, 1, true);
    Function_Add("object_get_persistent", ObjectGetFlag<OBJECT_PERSISTENT>, 1, true);
    Function_Add("object_get_physics", object_get_physics, 1, true);
    Function_Add("object_is_ancestor", object_is_ancestor, 2, true);
    Function_Add("object_set_sprite", object_set_sprite, 2, true);
    Function_Add("object_set_mask", object_set_mask, 2, true);
    Function_Add("object_set_solid", ObjectSetFlag<OBJECT_SOLID>, 2, true);
    Function_Add("object_set_visible", ObjectSetFlag<OBJECT_VISIBLE>, 2, true);
    Function_Add("object_set_persistent", ObjectSetFlag<OBJECT_PERSISTENT>, 2, true);
    Function_Add("object_set_parent", object_set_parent, 2, true);
}

void InitEventFunctions()
{
    Function_Add("event_perform", event_perform, 2, true);
    Function_Add("event_perform_object", event_perform_object, 3, true);
    Function_Add("event_user", event_user, 1, true);
    Function_Add("event_inherited", event_inherited, 0, true);
    Function_Add("event_perform_async", event_perform_async, 2, true);
    Function_Add("alarm_get", alarm_get, 1, true);
    Function_Add("alarm_set", alarm_set, 2, true);
}
