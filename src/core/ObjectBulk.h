// Bulk forms of per-object operations, for code that makes or drops many
// collectable objects at once (a saved game's rooms, a room torn down): the
// tables grow or shrink once rather than at every object.
#pragma once
#include <cstdint>

class VTObjectBase;

// Makes room for `count` more roots, new objects, so that adding them rehashes
// nothing (neither the root set nor the remembered set that records them).
void GC_ReserveRoots(int32_t count);
// Removes many roots at once (null entries are skipped); the root set is
// shrunk once, at the end, unless `shrink` is false (as many new roots are
// about to take their places).
void GC_RemoveRoots(VTObjectBase* const* objects, int32_t count, bool shrink = true);
// Gives an object without members the member map that adding `count`
// members one by one would grow it to.
void VTObject_ReserveMembers(VTObjectBase* object, int32_t count);
