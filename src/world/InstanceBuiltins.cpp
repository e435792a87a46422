/*
 * Script builtins for creating, copying, changing, destroying, finding, counting and activating or
 * deactivating instances. InitInstanceFunctions registers them from a table of name, function and
 * argument count. Most of them forward to Command_ and Instance_ functions. The local helpers walk
 * a target through WithIterator and skip instances that are destroyed or deactivated. Results go
 * back as reals, normally an instance id or INSTANCE_NOONE. The DirectCall functions give the same
 * behaviour to callers that pass values without the builtin argument array.
 */
#include "world/InstanceBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/VTObject.h"
#include "data/DsPool.h"
#include "world/Room.h"
#include "world/CollisionBuiltins.h"
#include "world/Instance.h"
#include "world/InstanceQuery.h"
#include "world/RunCommand.h"
#include "world/WithIterator.h"
#include "script/RuntimeError.h"

namespace {

// Structs and other objects fail this check, which excludes them from instance lookups.
bool IsInstance(const VTObjectBase* object) { return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE; }

bool IsLiveInstance(const VTObjectBase* object)
{
    return IsInstance(object) && static_cast<const CInstance*>(object)->IsLive();
}

void SetInstance(RValue& result, const CInstance* found)
{
    // An empty match is reported as INSTANCE_NOONE, not as a null value.
    Result_SetReal(result, found != nullptr ? found->id : INSTANCE_NOONE);
}

// Visits every live instance the target's with-iteration yields; a visit
// returning true ends the walk.
template <typename F>
void ForEachLive(int32_t target, CInstance* self, CInstance* other, F&& f)
{
    WithIterator it;
    // Destroyed and deactivated instances are skipped without counting as visits.
    for (it.Init(target, self, other); VTObjectBase* named = it.Current(); it.Next())
        if (IsLiveInstance(named) && f(static_cast<CInstance*>(named))) return;
}

bool Exists(CInstance* self, CInstance* other, int32_t target)
{
    bool found = false;
    // The assignment makes the lambda return true, so the walk stops at the first live instance.
    ForEachLive(target, self, other, [&](CInstance*) { return found = true; });
    return found;
}

int32_t Number(CInstance* self, CInstance* other, int32_t target)
{
    // Self and other are checked directly and count as 0 or 1. Every other target goes to
    // Instance_Count.
    if (target == INSTANCE_OTHER) return IsLiveInstance(AsObject(other)) ? 1 : 0;
    if (target == INSTANCE_SELF) return IsLiveInstance(AsObject(self)) ? 1 : 0;
    return Instance_Count(target);
}

KILN_BUILTIN(instance_create_depth)
{
    BuiltinArgs a(argc, args, 4);
    const float x = a.Float(0), y = a.Float(1);
    const int32_t depth = a.Int(2), object = a.Int(3);
    CInstance* made = Command_CreateInstanceAtDepth(object, x, y, depth, nullptr);
    // Failure to create gives -1.
    Result_SetReal(result, made != nullptr ? made->id : -1);
}

KILN_BUILTIN(instance_create_layer)
{
    BuiltinArgs a(argc, args, 4);
    const float x = a.Float(0), y = a.Float(1);
    const int32_t object = a.Int(3);
    // A string names the layer; any other value is its id.
    CInstance* made = a.Kind(2) == KIND_STRING ? Command_CreateInstanceOnLayerName(object, x, y, a.Text(2), nullptr)
                                               : Command_CreateInstanceOnLayerId(object, x, y, a.Int(2), nullptr);
    // Failure to create gives -4.
    Result_SetReal(result, made != nullptr ? made->id : -4);
}

KILN_BUILTIN(instance_copy)
{
    BuiltinArgs a(argc, args, 1);
    // The flag is read before the instance check, so it is taken even when the call fails.
    const bool performEvents = a.Bool(0);
    // A struct has no instance to copy.
    if (!IsInstance(AsObject(self))) {
        RuntimeError("not an instance");
        Result_SetReal(result, -1);
        return;
    }
    Result_SetReal(result, Command_CopyInstance(self, performEvents));
}

KILN_BUILTIN(instance_change)
{
    BuiltinArgs a(argc, args, 2);
    Command_ChangeInstance(self, a.Int(0), a.Bool(1));
}

KILN_BUILTIN(instance_destroy)
{
    BuiltinArgs a(argc, args, 0);
    // With no arguments, self is destroyed and the final flag defaults to true.
    if (a.Count() == 0) {
        Instance_Destroy(self, other, INSTANCE_SELF, true);
        return;
    }
    const int32_t target = a.Int(0);
    Instance_Destroy(self, other, target, a.Count() >= 2 ? a.Bool(1) : true);
}

KILN_BUILTIN(instance_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, Exists(self, other, a.Int(0)) ? 1.0 : 0.0);
}

KILN_BUILTIN(instance_number)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, Number(self, other, a.Int(0)));
}

KILN_BUILTIN(instance_find)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t target = a.Int(0), n = a.Int(1);
    // The count starts at -1, so the first live instance is number 0. For example, n = 2 finds the
    // third one; a negative n or one past the end finds none.
    int32_t count = -1;
    CInstance* found = nullptr;
    ForEachLive(target, self, other, [&](CInstance* instance) {
        if (++count != n) return false;
        found = instance;
        return true;
    });
    SetInstance(result, found);
}

KILN_BUILTIN(instance_nearest)
{
    BuiltinArgs a(argc, args, 3);
    SetInstance(result, Instance_FindNearest(a.Float(0), a.Float(1), a.Int(2)));
}

KILN_BUILTIN(instance_furthest)
{
    BuiltinArgs a(argc, args, 3);
    SetInstance(result, Instance_FindFurthest(a.Float(0), a.Float(1), a.Int(2)));
}

KILN_BUILTIN(instance_place)
{
    BuiltinArgs a(argc, args, 3);
    SetInstance(result, Instance_PlaceQuery(self, a.Float(0), a.Float(1), a.Int(2), nullptr));
}

KILN_BUILTIN(instance_position)
{
    BuiltinArgs a(argc, args, 3);
    SetInstance(result, Instance_PositionQuery(a.Float(0), a.Float(1), a.Int(2), nullptr));
}

// The list forms: the list is checked first; the matches are ordered by
// their distance from (x, y).
template <typename Query>
void ListForm(RValue& result, int argc, RValue* args, Query query)
{
    BuiltinArgs a(argc, args, 5);
    const float x = a.Float(0), y = a.Float(1);
    const int32_t target = a.Int(2);
    CDS_List* list = DsList_Get(a.Int(3));
    // An unknown list leaves the result untouched and the query is never run.
    if (list == nullptr) return;
    InstanceMatches matches;
    query(x, y, target, &matches);
    CollisionList_Fill(result, list, matches, a.Bool(4), x, y);
}

KILN_BUILTIN(instance_place_list)
{
    ListForm(result, argc, args, [self](float x, float y, int32_t target, InstanceMatches* matches) {
        Instance_PlaceQuery(self, x, y, target, matches);
    });
}

KILN_BUILTIN(instance_position_list)
{
    ListForm(result, argc, args, [](float x, float y, int32_t target, InstanceMatches* matches) {
        Instance_PositionQuery(x, y, target, matches);
    });
}

KILN_BUILTIN(instance_id_get)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t n = a.Int(0);
    const CInstance* found = nullptr;
    // Only indices within the active count are walked. For example, n = 0 gives the first instance
    // and n = count gives noone.
    if (g_World.room != nullptr && n >= 0 && n < g_World.room->active.count) {
        found = g_World.room->active.first;
        for (int32_t i = 0; i < n && found != nullptr; ++i)
            found = found->roomNext;
    }
    SetInstance(result, found);
}

KILN_BUILTIN(instance_deactivate_all)
{
    BuiltinArgs a(argc, args, 1);
    Command_DeactivateAll(self, a.Bool(0));
}

KILN_BUILTIN(instance_deactivate_object)
{
    BuiltinArgs a(argc, args, 1);
    ForEachLive(a.Int(0), self, other, [](CInstance* instance) {
        // Returning false makes the walk visit every live match.
        instance->Deactivate();
        return false;
    });
}

KILN_BUILTIN(instance_deactivate_region)
{
    BuiltinArgs a(argc, args, 6);
    Command_DeactivateRegion(self, a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Bool(4), a.Bool(5));
}

KILN_BUILTIN(instance_activate_all) { Command_ActivateAll(); }

KILN_BUILTIN(instance_activate_object)
{
    BuiltinArgs a(argc, args, 1);
    Command_ActivateObject(self, other, a.Int(0));
}

KILN_BUILTIN(instance_activate_region)
{
    BuiltinArgs a(argc, args, 5);
    Command_ActivateRegion(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Bool(4));
}

// A count of -1 lets instance_destroy accept any number of arguments.
const BuiltinRow kInstanceBuiltins[] = {
    {"instance_create_depth", instance_create_depth, 4},
    {"instance_create_layer", instance_create_layer, 4},
    {"instance_copy", instance_copy, 1},
    {"instance_change", instance_change, 2},
    {"instance_destroy", instance_destroy, -1},
    {"instance_exists", instance_exists, 1},
    {"instance_number", instance_number, 1},
    {"instance_find", instance_find, 2},
    {"instance_nearest", instance_nearest, 3},
    {"instance_furthest", instance_furthest, 3},
    {"instance_place", instance_place, 3},
    {"instance_position", instance_position, 3},
    {"instance_place_list", instance_place_list, 5},
    {"instance_position_list", instance_position_list, 5},
    {"instance_id_get", instance_id_get, 1},
    {"instance_deactivate_all", instance_deactivate_all, 1},
    {"instance_deactivate_object", instance_deactivate_object, 1},
    {"instance_deactivate_region", instance_deactivate_region, 6},
    {"instance_activate_all", instance_activate_all, 0},
    {"instance_activate_object", instance_activate_object, 1},
    {"instance_activate_region", instance_activate_region, 5},
};

}  // namespace

void DirectCall_InstanceDestroy(CInstance* self, CInstance* other, int count, RValue** values)
{
    // This mirrors instance_destroy: with no values, self is destroyed with the default flag.
    if (count < 1) {
        Instance_Destroy(self, other, INSTANCE_SELF, true);
        return;
    }
    const int32_t target = RValue_ToInt32(values[0]);
    Instance_Destroy(self, other, target, count >= 2 ? RValue_ToBool(values[1]) : true);
}

bool DirectCall_InstanceExists(CInstance* self, CInstance* other, int32_t target)
{
    return Exists(self, other, target);
}

int32_t DirectCall_InstanceNumber(CInstance* self, CInstance* other, int32_t target)
{
    return Number(self, other, target);
}

void InitInstanceFunctions() { Builtin_AddRows(kInstanceBuiltins); }
