// Bulk forms of per-object operations, for code that makes or drops many
// collectable objects at once (a saved game's rooms, a room torn down): the
// tables grow or shrink once rather than at every object.
#pragma once
#include "core/GC.h"
#include "core/RValue.h"

#include <cstdint>

class VTObjectBase;

// Makes room for `count` more roots, new objects, so that adding them rehashes
// nothing (neither the root set nor the remembered set that records them).
void GC_ReserveRoots(int32_t count);
// Removes many roots at once (null entries are skipped); the root set is
// shrunk once, at the end, unless `shrink` is false (as many new roots are
// about to take their places).
void GC_RemoveRoots(VTObjectBase* const* objects, int32_t count, bool shrink = true);
// GC_AddRoot for many objects at once, with nothing collecting in between:
// they join the root set in order (null entries are skipped) and are
// recorded as GC_WriteBarrierMany records them; the root set and remembered
// sets hold what GC_AddRoot on each would leave.
void GC_AddRoots(VTObjectBase* const* objects, int32_t count);

// Gives an object without members the member map that adding `count`
// members one by one would grow it to.
void VTObject_ReserveMembers(VTObjectBase* object, int32_t count);

// A member as a bulk load stages it: its slot and a value without flags
// (a value read from stored data has none), 16 bytes.
struct BulkMember {
    int64_t payload = 0;
    int32_t slot = 0;
    uint32_t kind = KIND_UNDEFINED;

    RValue Value() const
    {
        RValue v;
        v.v64 = payload;
        v.flags = 0;
        v.kind = kind;
        return v;
    }
    // Takes the value over as it is (its reference, if any, moves here).
    void Hold(const RValue& v)
    {
        payload = v.v64;
        kind = v.kind;
    }
};
static_assert(sizeof(BulkMember) == 16, "a staged member is as large as its value");

// Gives an object its members, in order, as setting each by its slot would:
// each value moves in with its reference (a slot given twice keeps the later
// value, the earlier one released). An object without members gets its map
// at the size that adding them one by one would grow it to, at once.
void VTObject_MoveInMembers(VTObjectBase* object, const BulkMember* members, int32_t count);
